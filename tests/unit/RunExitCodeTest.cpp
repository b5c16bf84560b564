// The exit code of a whole run, interactive and silent, and that a silent run
// never shows a message box.
#include <gtest/gtest.h>

#include <functional>

#include "support/Delivery.h"

using namespace upd;
using namespace upd::test;

namespace {

struct ExitCase {
    const char* name;
    const wchar_t* arguments;
    std::function<void(Delivery&)> arrange;
    ExitCode expected;
    bool boxesShown;
};
void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class RunExitCode : public ::testing::TestWithParam<ExitCase> {};

TEST_P(RunExitCode, TellsHowTheRunEnded) {
    const ExitCase& c = GetParam();
    Delivery d;
    d.List("[FILES]\r\nApp.exe\r\n[ACTIONS]\r\nRUN echo fertig;Abschluss\r\n");
    d.Deliver(L"App.exe");
    d.Install(L"App.exe");
    if (c.arrange) c.arrange(d);
    EXPECT_EQ(d.Run(c.arguments), c.expected);
    EXPECT_EQ(!d.platform.messages.empty(), c.boxesShown);
}

const auto kPressUpdate = [](Delivery& d) { d.PressUpdate(); };
const auto kNoList = [](Delivery& d) { d.platform.RemoveFiles(L"C:\\Delivery\\Update.LST"); };
const auto kAnotherUpdater = [](Delivery& d) {
    d.PressUpdate();
    d.platform.locksHeldElsewhere.insert(kSingleRunLock);
};

INSTANTIATE_TEST_SUITE_P(
    Runs, RunExitCode,
    ::testing::Values(
        ExitCase{"interactive to the end", L"", kPressUpdate, ExitCode::Success, true},
        ExitCase{"dialog closed", L"", nullptr, ExitCode::UserCancelled, false},
        ExitCase{"no to the not-registered warning", L"",
                 [](Delivery& d) {
                     d.Unregister();
                     d.platform.answers = {Answer::No};
                 },
                 ExitCode::UserCancelled, true},
        ExitCase{"actions cancelled", L"",
                 [](Delivery& d) {
                     d.PressUpdate();
                     d.platform.answers = {Answer::Cancel};
                 },
                 ExitCode::UserCancelled, true},
        ExitCase{"silent to the end", L"/SILENT", nullptr, ExitCode::Success, false},
        ExitCase{"very silent to the end", L"/VERYSILENT", nullptr, ExitCode::Success, false},
        ExitCase{"silent, actions left out", L"/SILENT /NOACTIONS", nullptr, ExitCode::Success, false},
        ExitCase{"silent, not registered", L"/SILENT", [](Delivery& d) { d.Unregister(); },
                 ExitCode::ProductNotInstalled, false},
        ExitCase{"silent, not registered, directory given", L"/VERYSILENT /DIR=D:\\Prog",
                 [](Delivery& d) { d.Unregister(); }, ExitCode::Success, false},
        ExitCase{"silent, directory without the product", L"/SILENT /DIR=C:\\Delivery", nullptr,
                 ExitCode::ProductNotInstalled, false},
        ExitCase{"silent, directory missing", L"/SILENT /DIR=D:\\Nirgends", nullptr, ExitCode::ProductNotInstalled,
                 false},
        ExitCase{"list missing", L"", kNoList, ExitCode::NothingToInstall, true},
        ExitCase{"silent, list missing", L"/VERYSILENT", kNoList, ExitCode::NothingToInstall, false},
        ExitCase{"silent, copy fails", L"/SILENT /NOBACKUP",
                 [](Delivery& d) { d.platform.FailNext(L"CopyOver", L"D:\\Prog\\App.exe", Denied()); },
                 ExitCode::Failed, false},
        ExitCase{"silent, backup rename fails", L"/SILENT",
                 [](Delivery& d) { d.platform.FailNext(L"RenameFile", L"D:\\Prog\\App.exe", SharingViolation()); },
                 ExitCode::Failed, false},
        ExitCase{"silent, registration fails", L"/SILENT",
                 [](Delivery& d) {
                     d.List("[FILES]\r\nGrid.ocx\r\nApp.exe\r\n");
                     d.Deliver(L"Grid.ocx");
                 },
                 ExitCode::Failed, false},
        ExitCase{"silent, batch cannot start", L"/SILENT", [](Delivery& d) { d.platform.onStart = nullptr; },
                 ExitCode::Failed, false},
        ExitCase{"another updater runs", L"", kAnotherUpdater, ExitCode::AlreadyRunning, true},
        ExitCase{"silent, another updater runs", L"/VERYSILENT", kAnotherUpdater, ExitCode::AlreadyRunning, false},
        ExitCase{"unknown switch", L"/FAST", nullptr, ExitCode::BadCommandLine, true},
        ExitCase{"silent, unknown switch", L"/FAST /SILENT", nullptr, ExitCode::BadCommandLine, false},
        ExitCase{"help", L"/?", nullptr, ExitCode::Success, true}));

TEST(RunMessages, AnotherUpdaterIsNamedWithTheExclamationIcon) {
    Delivery d;
    d.List("[FILES]\r\nApp.exe\r\n");
    d.Deliver(L"App.exe");
    d.platform.locksHeldElsewhere.insert(kSingleRunLock);
    d.host.users[L"frmUpdate"] = [](HeadlessForm&) { FAIL() << "no dialog may open"; };
    EXPECT_EQ(d.Run(L""), ExitCode::AlreadyRunning);
    ASSERT_EQ(d.platform.messages.size(), 1u);
    EXPECT_EQ(d.platform.messages[0].text,
              L"Ein Update von KESTROVA l\u00e4uft bereits. Bitte warten Sie, bis es beendet ist, und starten Sie "
              L"das Programm dann erneut.");
    EXPECT_EQ(d.platform.messages[0].title, L"KESTROVA Update");
    EXPECT_EQ(d.platform.messages[0].style, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_TRUE(d.host.shown.empty());
}

TEST(RunMessages, TheLockIsHeldForTheWholeRunAndLetGoAfter) {
    Delivery d;
    d.List("[FILES]\r\nApp.exe\r\n");
    d.Deliver(L"App.exe");
    bool heldWhileCopying = false;
    d.host.users[L"frmUpdate"] = [&](HeadlessForm& form) {
        heldWhileCopying = d.platform.locksHeld.count(kSingleRunLock) == 1;
        form.Click(L"cmdStart");
    };
    EXPECT_EQ(d.Run(L""), ExitCode::Success);
    EXPECT_TRUE(heldWhileCopying);
    EXPECT_TRUE(d.platform.locksHeld.empty());
}

TEST(RunMessages, AnUnknownSwitchIsNamed) {
    Delivery d;
    EXPECT_EQ(d.Run(L"/SILENT=ja"), ExitCode::BadCommandLine);
    ASSERT_EQ(d.platform.messages.size(), 1u);
    EXPECT_NE(d.platform.messages[0].text.find(L"/SILENT=ja"), std::wstring::npos);
    EXPECT_TRUE(d.Writes().empty());
}

TEST(RunMessages, HelpListsEverySwitchAndExitCode) {
    Delivery d;
    EXPECT_EQ(d.Run(L"-HELP"), ExitCode::Success);
    ASSERT_EQ(d.platform.messages.size(), 1u);
    const std::wstring& help = d.platform.messages[0].text;
    for (const wchar_t* word : {L"/SILENT", L"/VERYSILENT", L"/DIR", L"/BACKUP", L"/NOBACKUP", L"/REPLACENEWER",
                                L"/NOACTIONS", L"/LOG", L"/PLAN", L"/?", L"/HELP", L"87", L"1602", L"1603", L"1605",
                                L"1618", L"1619"})
        EXPECT_NE(help.find(word), std::wstring::npos) << "missing " << testing::PrintToString(std::wstring(word));
    EXPECT_TRUE(d.host.shown.empty());
}

}  // namespace
