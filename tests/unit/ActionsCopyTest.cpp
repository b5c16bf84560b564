// Where a build with keys runs the confirmed actions: from a copy of the
// delivery that was proven against the manifest checked first, never from the
// delivery folder, which anyone who may write it can change while an action
// runs. The copy goes once the batch has ended. A build without keys runs
// them in the delivery folder, as before.
#include <gtest/gtest.h>

#include <algorithm>

#include "unit/SignedDelivery.h"

using namespace upd;
using namespace upd::test;

namespace {

class ActionsFromCopy : public SignedRun {
protected:
    ActionsFromCopy() {
        // While the batch runs: where it went, and what it finds there.
        d.platform.onStart = [this](const std::wstring& commandLine) -> Result<FakeProcessScript> {
            d.startedCommands.push_back(commandLine);
            batchFolder = BatchFolder();
            if (whileTheBatchRuns) whileTheBatchRuns();
            scriptSeen = ScriptIn(batchFolder);
            return FakeProcessScript{};
        };
    }

    // The folder the batch's CD line names.
    std::wstring BatchFolder() const {
        for (const auto& [path, bytes] : d.platform.createdFiles) {
            if (!path.ends_with(L".BAT")) continue;
            const std::size_t cd = bytes.find("\r\nCD \"");
            const std::size_t end = bytes.find("\"\r\n", cd + 6);
            if (cd == std::string::npos || end == std::string::npos) return {};
            const std::string folder = bytes.substr(cd + 6, end - cd - 6);
            return std::wstring(folder.begin(), folder.end());
        }
        return {};
    }
    std::string ScriptIn(const std::wstring& folder) {
        const std::wstring path = folder + L"\\Abschluss.cmd";
        return d.platform.HasFile(path) ? d.platform.File(path).bytes : std::string("(fehlt)");
    }
    bool AnyFileBelow(const std::wstring& folder) {
        const auto files = proof.FilesBelow(folder);
        return !files.ok() || !files.value().empty();
    }

    std::function<void()> whileTheBatchRuns;
    std::wstring batchFolder;
    std::string scriptSeen;
};

struct PlaceCase {
    const char* name;
    bool keyed;
    bool elevated;
    std::wstring made;    // the log's entry for the copy's folder; empty: no copy
    std::wstring folder;  // where the batch runs
};
void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }

class ActionsPlace : public ActionsFromCopy, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(ActionsPlace, TheBatchRunsInTheCopyWhereKeysAreBuiltInAndInTheDeliveryOtherwise) {
    const PlaceCase& c = GetParam();
    d.platform.elevated = c.elevated;
    Sign();
    EXPECT_EQ(RunSilently(c.keyed ? Keyed() : DeliveryTrust{}), ExitCode::Success);
    ASSERT_EQ(d.startedCommands.size(), 1u);
    EXPECT_EQ(batchFolder, c.folder);
    EXPECT_EQ(scriptSeen, "echo fertig");
    const auto& log = d.platform.log;
    const bool copied = std::any_of(log.begin(), log.end(),
                                    [](const std::wstring& e) { return e.starts_with(L"CopyFolderTree "); });
    EXPECT_EQ(copied, !c.made.empty());
    if (c.made.empty()) return;
    EXPECT_NE(std::find(log.begin(), log.end(), c.made), log.end()) << ToUtf8(c.made);
    // Gone, with everything in it, once the batch has ended.
    EXPECT_FALSE(d.platform.HasDirectory(c.folder));
    EXPECT_FALSE(AnyFileBelow(c.folder));
    EXPECT_TRUE(LoggedWithin(L"Die Aktionen laufen aus der gepr\u00fcften Kopie der Lieferung: " + c.folder));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ActionsPlace,
    ::testing::Values(
        PlaceCase{"WithoutKeys", false, false, L"", L"C:\\Delivery"},
        PlaceCase{"WithoutKeysElevated", false, true, L"", L"C:\\Delivery"},
        // The user's own temporary folder: no other user may write there.
        PlaceCase{"Keyed", true, false, L"CreateUserFolder C:\\Temp\\KESTROVA-Lieferung-1",
                  L"C:\\Temp\\KESTROVA-Lieferung-1\\Lieferung"},
        // The user's programs may write the user's folders: a folder only
        // administrators and SYSTEM may write.
        PlaceCase{"KeyedElevated", true, true, L"CreatePrivateFolder C:\\Windows\\Temp\\KESTROVA-Lieferung-1",
                  L"C:\\Windows\\Temp\\KESTROVA-Lieferung-1\\Lieferung"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SwapCase {
    const char* name;
    bool whileABoxWaits;  // else while the batch runs
};
void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.name; }

class SwappedLater : public ActionsFromCopy, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwappedLater, AScriptSwappedInTheDeliveryAfterTheCopyIsNotWhatTheBatchFinds) {
    const auto swap = [this] {
        d.Deliver(L"Abschluss.cmd", "format c:");
        d.Deliver(L"version.dll", "MZ planted");
    };
    const bool whileABoxWaits = GetParam().whileABoxWaits;
    if (whileABoxWaits)
        // A message of the actions waits for its OK before the batch starts.
        d.List("[FILES]\r\nPreise.txt\r\nHilfe\\Handbuch.txt\r\n[ACTIONS]\r\nMSG Gleich geht es weiter.;Hinweis\r\n"
               "RUN Abschluss.cmd;Abschluss\r\n");
    Sign();
    if (whileABoxWaits) {
        d.platform.onMessage = [&](const ShownMessage& shown) {
            if (shown.text == L"Gleich geht es weiter.") swap();
        };
        d.PressUpdate();
        EXPECT_EQ(d.Run(L"", Keyed()), ExitCode::Success);
    } else {
        whileTheBatchRuns = swap;
        EXPECT_EQ(RunSilently(Keyed()), ExitCode::Success);
    }
    ASSERT_EQ(d.startedCommands.size(), 1u);
    EXPECT_EQ(ScriptIn(L"C:\\Delivery"), "format c:") << "the swap happened";
    EXPECT_EQ(scriptSeen, "echo fertig");
    EXPECT_FALSE(d.platform.HasFile(batchFolder + L"\\version.dll"));
}

INSTANTIATE_TEST_SUITE_P(Moments, SwappedLater,
                         ::testing::Values(SwapCase{"WhileAMessageBeforeTheBatchWaits", true},
                                           SwapCase{"WhileTheBatchRuns", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ActionsFromCopy, ACopyThatIsNotTheSignedDeliveryIsRefusedAndNothingRuns) {
    Sign();
    // The folder is changed as the copy begins, after every earlier look at it.
    d.platform.failWhen = [this](const std::wstring& call, const std::wstring&) -> std::optional<Failure> {
        if (call == L"CopyFolderTree") d.Deliver(L"Abschluss.cmd", "format c:");
        return std::nullopt;
    };
    d.PressUpdate();
    EXPECT_EQ(d.Run(L"", Keyed()), ExitCode::DeliveryNotVerified);
    EXPECT_TRUE(d.startedCommands.empty()) << "no action ran";
    EXPECT_EQ(d.Installed(L"Preise.txt"), "Preise 2027") << "the files stay updated";
    ASSERT_FALSE(d.platform.messages.empty());
    EXPECT_EQ(d.platform.messages.back().text, kRefusal + L"Die Datei Abschluss.cmd ist ver\u00e4ndert.");
    EXPECT_EQ(d.platform.messages.back().style, MB_OK | MB_ICONSTOP);
    EXPECT_FALSE(d.platform.HasDirectory(L"C:\\Temp\\KESTROVA-Lieferung-1")) << "the copy went";
}

struct CopyFailureCase {
    const char* name;
    const wchar_t* call;
    const wchar_t* path;
};
void PrintTo(const CopyFailureCase& c, std::ostream* out) { *out << c.name; }

class CopyFails : public ActionsFromCopy, public ::testing::WithParamInterface<CopyFailureCase> {};

TEST_P(CopyFails, ACopyThatCannotBeMadeFailsTheActionsAndNothingRuns) {
    Sign();
    d.platform.FailNext(GetParam().call, GetParam().path,
                        Failure{112, L"Auf dem Datentr\u00e4ger ist nicht gen\u00fcgend Speicherplatz."});
    EXPECT_EQ(RunSilently(Keyed()), ExitCode::Failed);
    EXPECT_TRUE(d.startedCommands.empty()) << "no action ran";
    EXPECT_EQ(d.Installed(L"Preise.txt"), "Preise 2027");
    EXPECT_TRUE(LoggedWithin(L"Die Lieferung kann f\u00fcr die Aktionen nicht kopiert werden, sie werden nicht "
                             L"ausgef\u00fchrt: Fehler 112: Auf dem Datentr\u00e4ger ist nicht gen\u00fcgend Speicherplatz."));
    EXPECT_TRUE(Logged(L"Exit-Code: 1603"));
    EXPECT_FALSE(d.platform.HasDirectory(L"C:\\Temp\\KESTROVA-Lieferung-1"));
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyFails,
                         ::testing::Values(CopyFailureCase{"NoFolder", L"CreateUserFolder", L"C:\\Temp\\"},
                                           CopyFailureCase{"NoCopy", L"CopyFolderTree", L"C:\\Delivery"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
