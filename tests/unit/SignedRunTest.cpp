// A whole run of an updater built with keys, on the fake platform: a signed
// delivery runs as before; one that is not the signed one is refused before
// the dialog with nothing touched; a file swapped after that check is caught
// in the bytes the run wrote, and the run is undone; the actions run only
// while the delivery is still the signed one.
#include <gtest/gtest.h>

#include <algorithm>

#include "delivery/DeliveryProof.h"
#include "unit/SignedDelivery.h"

using namespace upd;
using namespace upd::test;

namespace {

const std::wstring kLog = kSignedRunLog;

TEST_F(SignedRun, ASignedDeliveryRunsAsBeforeAndTheLogSaysItWasChecked) {
    Sign();
    EXPECT_EQ(RunSilently(Keyed()), ExitCode::Success);
    EXPECT_EQ(d.Installed(L"Preise.txt"), "Preise 2027");
    EXPECT_EQ(d.Installed(L"Hilfe\\Handbuch.txt"), "Kapitel 1");
    EXPECT_EQ(d.startedCommands.size(), 1u);
    const auto events = Log();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::wstring& e) {
        return e.rfind(L"Signatur: Update.SIG in Ordnung, Schl\u00fcssel ", 0) == 0 &&
               e.find(L", 4 Dateien gepr\u00fcft") != std::wstring::npos;
    }));
}

TEST_F(SignedRun, ADeliveryThatIsNotTheSignedOneIsRefusedBeforeTheDialogAndNothingIsTouched) {
    Sign();
    d.Deliver(L"version.dll", "MZ planted");
    d.PressUpdate();
    EXPECT_EQ(d.Run(L"", Keyed()), ExitCode::DeliveryNotVerified);
    ASSERT_EQ(d.platform.messages.size(), 1u);
    EXPECT_EQ(d.platform.messages[0].text, kRefusal + L"Die Datei version.dll geh\u00f6rt nicht zur Lieferung.");
    EXPECT_EQ(d.platform.messages[0].style, MB_OK | MB_ICONSTOP);
    EXPECT_EQ(d.platform.messages[0].title, L"KESTROVA Update");
    EXPECT_TRUE(d.host.shown.empty()) << "no dialog";
    EXPECT_TRUE(d.Writes().empty());
    EXPECT_EQ(d.Installed(L"Preise.txt"), "alt");
}

TEST_F(SignedRun, SilentlyTheRefusalIsInTheLog) {
    Sign("test-only-unknown-key.pem");
    EXPECT_EQ(RunSilently(Keyed()), ExitCode::DeliveryNotVerified);
    EXPECT_TRUE(d.platform.messages.empty());
    const auto events = Log();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::wstring& e) {
        return e.find(L"Die Signatur stammt nicht von einem bekannten Schl\u00fcssel.") != std::wstring::npos;
    }));
    EXPECT_TRUE(Logged(L"Exit-Code: 1620"));
    EXPECT_TRUE(d.Writes().empty());
}

TEST_F(SignedRun, AFileSwappedAfterTheCheckIsCaughtInTheBytesWrittenAndTheRunIsUndone) {
    Sign();
    // While the run goes on, before its first copy: someone writes into the delivery folder.
    d.platform.onPump = [this] { d.Deliver(L"Hilfe\\Handbuch.txt", "Kapitel X"); };
    EXPECT_EQ(RunSilently(Keyed()), ExitCode::DeliveryNotVerified);
    const auto events = Log();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::wstring& e) {
        return e.find(L"Kopieren fehlgeschlagen") != std::wstring::npos &&
               e.find(L"Die Datei Hilfe\\Handbuch.txt ist ver\u00e4ndert.") != std::wstring::npos;
    }));
    EXPECT_EQ(d.Installed(L"Preise.txt"), "alt") << "the installation is wholly old";
    EXPECT_EQ(d.Installed(L"Hilfe\\Handbuch.txt"), "");
    EXPECT_TRUE(d.startedCommands.empty());
}

TEST_F(SignedRun, TheActionsRunOnlyWhileTheDeliveryIsStillTheSignedOne) {
    Sign();
    // After the files, before the actions: the command they run is changed.
    d.platform.onPump = [this] {
        d.platform.onPump = [this] { d.Deliver(L"Abschluss.cmd", "format c:"); };
    };
    EXPECT_EQ(RunSilently(Keyed()), ExitCode::DeliveryNotVerified);
    EXPECT_EQ(d.Installed(L"Preise.txt"), "Preise 2027");
    EXPECT_TRUE(d.startedCommands.empty()) << "no action ran";
    const auto events = Log();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::wstring& e) {
        return e.find(L"Die Datei Abschluss.cmd ist ver\u00e4ndert.") != std::wstring::npos;
    }));
}

TEST_F(SignedRun, TheCheckReadsEveryFileOnceAndEachCopyOnce) {
    Sign();
    proof.digestedFiles = 0;
    EXPECT_EQ(RunSilently(Keyed()), ExitCode::Success);
    // Before the dialog the three files beside the list (the list is proven by the
    // bytes the run read and parses), the two copies, and all four again before the actions.
    EXPECT_EQ(proof.digestedFiles, 3 + 2 + 4);
}

TEST_F(SignedRun, AnUpdaterWithoutKeysRunsAnUnsignedDeliveryAsBeforeAndSaysSoOnce) {
    EXPECT_EQ(RunSilently({}), ExitCode::Success);
    EXPECT_EQ(d.Installed(L"Preise.txt"), "Preise 2027");
    const auto events = Log();
    EXPECT_EQ(std::count(events.begin(), events.end(),
                         L"Signatur: nicht gepr\u00fcft (dieses Update kennt keinen Schl\u00fcssel)"),
              1);
}

TEST_F(SignedRun, TheDryRunSaysWhatItWouldCheck) {
    Sign();
    EXPECT_EQ(d.Run(L"/VERYSILENT /PLAN /LOG=\"" + kLog + L"\"", Keyed()), ExitCode::Success);
    const auto events = Log();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::wstring& e) {
        return e.rfind(L"Signatur: Update.SIG in Ordnung", 0) == 0;
    }));
    EXPECT_TRUE(d.Writes().empty());
}

}  // namespace
