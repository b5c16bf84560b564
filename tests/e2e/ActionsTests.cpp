// The end of a run: the completion report, the question that lists the
// follow-up actions, their messages and the batch file that runs their
// commands through the command interpreter, in the updater's own folder.
#include "CopyRunSteps.h"
#include "Expectations.h"
#include "Scenario.h"
#include "platform/ControlIds.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <iomanip>
#include <thread>

namespace e2e {
namespace {

const std::wstring kHeading =
    L"Das Update erfordert noch weitere Aktivit\u00e4ten, um vollst\u00e4ndig zu sein.\r\n"
    L"Die folgenden Aktivit\u00e4ten sind vorgesehen:";
const std::wstring kStartFailure = L"Beim Start ist der folgende Fehler aufgetreten:\r\n";

// The batch files in a folder, by name.
std::vector<std::wstring> BatchFiles(const std::wstring& folder) { return FilesMatching(folder, L"*.BAT"); }

std::string Contents(const std::wstring& path) { return Exists(path) ? ReadBytes(path) : "(missing)"; }

// A delivery of two files newer than the installed ones, with the given
// actions; the updater gets a temporary folder of its own.
class ActionRun {
public:
    explicit ActionRun(const std::vector<std::wstring>& actions, const std::wstring& deliveryName = L"Lieferung",
                       const std::wstring& tempName = L"kestrova-temp")
        : scenario_(L"Update.exe", deliveryName), temp_(tempName) {
        scenario_.InstallProduct({L"Eins.dat", L"Zwei.dat"});
        scenario_.AddFile(L"Eins.dat", 1500);
        scenario_.AddFile(L"Zwei.dat", 2500);
        std::vector<std::wstring> list = {L"[FILES]", L"Eins.dat", L"Zwei.dat"};
        if (!actions.empty()) {
            list.push_back(L"[ACTIONS]");
            list.insert(list.end(), actions.begin(), actions.end());
        }
        scenario_.WriteList(list);
    }

    Scenario& World() { return scenario_; }
    const std::wstring& Temp() const { return temp_.Path(); }
    std::wstring Delivered(const std::wstring& name) const { return Join(scenario_.DeliveryDir(), name); }

    // Starts the updater, presses "&Update" and gives the first box of the end
    // of the run (the report or the question). Without elevation unless asked:
    // only then do TEMP and COMSPEC choose where the batch lies and what runs it.
    MessageBoxView StartAndRun(std::vector<EnvChange> env = {}, Rights rights = Rights::Standard) {
        std::vector<EnvChange> all = {{L"TEMP", temp_.Path()}, {L"TMP", temp_.Path()}};
        all.insert(all.end(), env.begin(), env.end());
        updater_.emplace(scenario_.Start(all, rights));
        HWND dialog = WaitForStartDialog(*updater_);
        Click(dialog, ID_SETUP_START);
        return WaitForMessageBox(updater_->Id(), kDialogTitle);
    }
    Process& Updater() { return *updater_; }

    void ExpectFilesCopied() {
        for (const auto* name : {L"Eins.dat", L"Zwei.dat"})
            EXPECT_EQ(Contents(Join(scenario_.InstallDir(), name)), Contents(Delivered(name))) << Narrow(name);
    }

private:
    Scenario scenario_;
    TempFolder temp_;
    std::optional<Process> updater_;
};

// ---- confirmed actions -----------------------------------------------------------

TEST(Actions, ConfirmedActionsShowTheirMessagesFirstThenRunAndAreAwaited) {
    ActionRun run({
        L"MSG Erste Nachricht;Hinweis eins",
        L"RUN cmd /c echo eins> marker1.txt;Markierung schreiben",
        L"msg Zweite Nachricht",
        L"RUN ping -n 3 127.0.0.1 > nul ; Warten",
        L"RUN cmd /c echo zwei> marker2.txt;  Zweite Markierung  ",
    });
    const std::wstring marker1 = run.Delivered(L"marker1.txt");
    const std::wstring marker2 = run.Delivered(L"marker2.txt");

    auto question = run.StartAndRun();
    EXPECT_EQ(Narrow(question.Text()),
              Narrow(ReportText(2, 2) + L"\r\n\r\n" + kHeading +
                     L"\r\nHinweis eins\r\nMarkierung schreiben\r\nWarten\r\nZweite Markierung"));
    EXPECT_EQ(question.Buttons(), (std::vector<int>{IDOK, IDCANCEL}));
    EXPECT_EQ(question.DefaultButton(), IDOK);
    EXPECT_EQ(question.Icon(), BoxIcon::Question);
    run.ExpectFilesCopied();
    question.Press(IDOK);

    // The messages come in list order while the batch file waits unrun.
    for (const auto* message : {L"Erste Nachricht", L"Zweite Nachricht"}) {
        auto box = WaitForMessageBox(run.Updater().Id(), kDialogTitle);
        EXPECT_EQ(Narrow(box.Text()), Narrow(message));
        EXPECT_EQ(box.Buttons(), std::vector<int>{IDOK});
        EXPECT_EQ(box.Icon(), BoxIcon::Information);
        EXPECT_FALSE(Exists(marker1)) << "a command ran while a message was shown";
        EXPECT_FALSE(Exists(marker2)) << "a command ran while a message was shown";
        auto batches = BatchFiles(run.Temp());
        EXPECT_EQ(batches.size(), 1u);
        if (batches.size() == 1) {
            const std::wstring delivery = run.World().DeliveryDir();
            EXPECT_EQ(ReadBytes(Join(run.Temp(), batches[0])),
                      ListText({L"@ECHO OFF", delivery.substr(0, 2), L"CD \"" + delivery + L"\"",
                                L"TITLE Kestrova Update - nicht unterbrechen!", L"CLS", L"ECHO Aktion 2 von 5",
                                L"cmd /c echo eins> marker1.txt", L"ECHO Aktion 4 von 5",
                                L"ping -n 3 127.0.0.1 > nul ", L"ECHO Aktion 5 von 5",
                                L"cmd /c echo zwei> marker2.txt"}));
        }
        box.Press(IDOK);
    }

    // The first command has run in the updater's folder; the updater waits
    // for the second (about 2 s) before the last one and its own end.
    auto started = std::chrono::steady_clock::now();
    WaitFor([&] { return Exists(marker1); }, L"marker1.txt in the delivery folder");
    EXPECT_TRUE(run.Updater().Running()) << "the updater did not wait for the batch";
    EXPECT_FALSE(Exists(marker2));
    ExpectEndedCleanly(run.Updater(), 20s);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_GE(waited.count(), 1500) << "the updater ended before the batch could have finished";
    EXPECT_EQ(Contents(marker1), "eins\r\n");
    EXPECT_EQ(Contents(marker2), "zwei\r\n");
    EXPECT_EQ(BatchFiles(run.Temp()), std::vector<std::wstring>{}) << "the batch file was left behind";
}

TEST(Actions, CancelRunsNothing) {
    ActionRun run({L"MSG Nachricht;Hinweis anzeigen", L"RUN cmd /c echo eins> marker1.txt;Markieren"});

    auto question = run.StartAndRun();
    EXPECT_EQ(Narrow(question.Text()),
              Narrow(ReportText(2, 2) + L"\r\n\r\n" + kHeading + L"\r\nHinweis anzeigen\r\nMarkieren"));
    question.Press(IDCANCEL);
    // A message box would hold the updater open: its end shows that none came.
    ExpectEndedCleanly(run.Updater());
    run.ExpectFilesCopied();
    EXPECT_FALSE(Exists(run.Delivered(L"marker1.txt")));
    EXPECT_EQ(BatchFiles(run.Temp()), std::vector<std::wstring>{});
}

// Folder names as users have them ("Tom&Jerry" as a user name puts "&" into
// TEMP): the batch still runs, in exactly the updater's folder.
TEST(Actions, RunInFoldersWhoseNamesAreBatchSyntax) {
    ActionRun run({L"MSG Hallo;Hinweis anzeigen", L"RUN cmd /c echo eins> marker1.txt;Markieren"},
                  L"Lief&rung (50%) Gr\u00fc\u00dfe^", L"Tom&Jerry (x) 100% \u00fc");

    auto question = run.StartAndRun();
    question.Press(IDOK);
    auto message = WaitForMessageBox(run.Updater().Id(), kDialogTitle);
    EXPECT_EQ(Narrow(message.Text()), "Hallo");
    message.Press(IDOK);
    ExpectEndedCleanly(run.Updater(), 20s);
    run.ExpectFilesCopied();
    EXPECT_EQ(Contents(run.Delivered(L"marker1.txt")), "eins\r\n");
    EXPECT_EQ(BatchFiles(run.Temp()), std::vector<std::wstring>{}) << "the batch file was left behind";
}

// The batch runs with the updater's rights, maybe an administrator's; it lies
// in the user's TEMP. While it runs nobody may change, replace or remove it.
TEST(Actions, BatchCannotBeChangedWhileItRuns) {
    ActionRun run({L"RUN ping -n 4 127.0.0.1 > nul;Warten", L"RUN cmd /c echo eins> marker1.txt;Markieren"});
    auto question = run.StartAndRun();
    question.Press(IDOK);

    std::wstring batch;
    WaitFor(
        [&] {
            const auto found = BatchFiles(run.Temp());
            if (found.size() == 1) batch = Join(run.Temp(), found[0]);
            return !batch.empty();
        },
        L"the batch file");
    const std::string written = ReadBytes(batch);
    const std::wstring planted = Join(run.Temp(), L"planted.bat");
    WriteBytes(planted, "echo fremd> fremd.txt\r\n");
    ASSERT_TRUE(run.Updater().Running());
    ASSERT_FALSE(Exists(run.Delivered(L"marker1.txt"))) << "the batch ended before it could be tried";

    const DWORD everyone = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE writer = CreateFileW(batch.c_str(), GENERIC_WRITE, everyone, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "the running batch could be opened for writing";
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(DeleteFileW(batch.c_str())) << "the running batch could be deleted";
    EXPECT_FALSE(MoveFileExW(planted.c_str(), batch.c_str(), MOVEFILE_REPLACE_EXISTING))
        << "the running batch could be replaced";
    EXPECT_EQ(ReadBytes(batch), written);

    ExpectEndedCleanly(run.Updater(), 20s);
    EXPECT_EQ(Contents(run.Delivered(L"marker1.txt")), "eins\r\n");
    EXPECT_FALSE(Exists(run.Delivered(L"fremd.txt")));
    EXPECT_FALSE(Exists(batch)) << "the batch file was left behind";
}

// ---- the summary alone -------------------------------------------------------------

struct SummaryCase {
    const char* name;
    std::vector<std::wstring> actions;
};
void PrintTo(const SummaryCase& c, std::ostream* out) { *out << c.name; }

class SummaryAlone : public testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryAlone, IsReportedWithInformationIconAndNothingRuns) {
    ActionRun run(GetParam().actions);

    auto report = run.StartAndRun();
    EXPECT_EQ(Narrow(report.Text()), Narrow(ReportText(2, 2)));
    EXPECT_EQ(report.Buttons(), std::vector<int>{IDOK});
    EXPECT_EQ(report.Icon(), BoxIcon::Information);
    report.Press(IDOK);
    ExpectEndedCleanly(run.Updater());
    run.ExpectFilesCopied();
    EXPECT_FALSE(Exists(run.Delivered(L"marker1.txt")));
    EXPECT_EQ(BatchFiles(run.Temp()), std::vector<std::wstring>{});
}

INSTANTIATE_TEST_SUITE_P(
    Actions, SummaryAlone,
    testing::Values(SummaryCase{"NoActions", {}},
                    SummaryCase{"ActionsWithoutDescriptions",
                                {L"MSG Nachricht ohne Beschreibung", L"RUN cmd /c echo eins> marker1.txt"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- an elevated run ---------------------------------------------------------------------

std::vector<std::wstring> OwnBatchFolders() {
    wchar_t windows[MAX_PATH] = L"";
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    std::vector<std::wstring> folders;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((std::wstring(windows) + L"\\Temp\\KESTROVA-Update-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return folders;
    do folders.push_back(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    return folders;
}

// The environment of an elevated run is the user's to write: COMSPEC naming a
// program that is not there and TEMP naming the user's folder change nothing.
// The system's cmd.exe runs the batch from a folder of the run's own under the
// Windows folder's Temp, which is gone afterwards.
TEST(Actions, AnElevatedRunTakesInterpreterAndBatchFolderFromWindows) {
    ActionRun run({L"RUN cmd /c echo eins> marker1.txt;Markieren"});
    const auto before = OwnBatchFolders();
    auto question = run.StartAndRun({{L"COMSPEC", Join(run.Temp(), L"gibtesnicht.exe")}}, Rights::Elevated);
    question.Press(IDOK);
    WaitFor([&] { return Exists(run.Delivered(L"marker1.txt")); }, L"marker1.txt in the delivery folder");
    EXPECT_EQ(run.Updater().ExpectExit(20s), 0u);
    EXPECT_EQ(Contents(run.Delivered(L"marker1.txt")), "eins\r\n");
    EXPECT_EQ(FilesMatching(run.Temp(), L"*"), std::vector<std::wstring>{}) << "the batch lay in TEMP";
    EXPECT_EQ(OwnBatchFolders(), before) << "the run's own folder was left behind";
}

// The batch's exit code counts: a batch that fails ends the run with 1603;
// the windows are those of any run.
TEST(Actions, ABatchThatFailsEndsTheRunWith1603) {
    ActionRun run({L"RUN cmd /c echo eins> marker1.txt;Markieren", L"RUN exit /b 3"});
    auto question = run.StartAndRun();
    question.Press(IDOK);
    EXPECT_EQ(run.Updater().ExpectExit(20s), 1603u);
    EXPECT_EQ(Contents(run.Delivered(L"marker1.txt")), "eins\r\n");
}

// ---- failures on the way ---------------------------------------------------------------

TEST(Actions, MissingComspecReportsTheStartFailureAndStillDeletesTheBatch) {
    ActionRun run({L"RUN cmd /c echo eins> marker1.txt;Markieren"});

    auto question = run.StartAndRun({{L"COMSPEC", std::nullopt}});
    question.Press(IDOK);
    auto failure = WaitForMessageBox(run.Updater().Id(), kDialogTitle);
    const std::wstring text = failure.Text();
    ASSERT_TRUE(text.starts_with(kStartFailure)) << Narrow(text);
    // Then the error number, ", " and the system's text for it.
    const std::wstring rest = text.substr(kStartFailure.size());
    size_t digits = 0;
    while (digits < rest.size() && std::iswdigit(rest[digits])) ++digits;
    EXPECT_GT(digits, 0u) << Narrow(text);
    EXPECT_EQ(Narrow(rest.substr(digits, 2)), ", ") << Narrow(text);
    EXPECT_GT(rest.size(), digits + 2) << "no error text: " << Narrow(text);
    EXPECT_EQ(failure.Buttons(), std::vector<int>{IDOK});
    EXPECT_EQ(failure.Icon(), BoxIcon::Information);
    EXPECT_EQ(BatchFiles(run.Temp()).size(), 1u) << "the batch file should exist until the start has failed";
    failure.Press(IDOK);

    ExpectEndedCleanly(run.Updater());
    EXPECT_FALSE(Exists(run.Delivered(L"marker1.txt")));
    EXPECT_EQ(BatchFiles(run.Temp()), std::vector<std::wstring>{}) << "the batch file was left behind";
}

TEST(Actions, MissingTemporaryFolderRunsNothingAndShowsNoMessage) {
    ActionRun run({L"MSG Nachricht;Hinweis anzeigen", L"RUN cmd /c echo eins> marker1.txt;Markieren"});
    const std::wstring missing = Join(run.Temp(), L"gibt es nicht");

    auto question = run.StartAndRun({{L"TEMP", missing}, {L"TMP", missing}});
    question.Press(IDOK);
    // A message box would hold the updater open: its end shows that none came.
    ExpectEndedCleanly(run.Updater());
    run.ExpectFilesCopied();
    EXPECT_FALSE(Exists(run.Delivered(L"marker1.txt")));
    EXPECT_FALSE(Exists(missing));
    EXPECT_EQ(BatchFiles(run.Temp()), std::vector<std::wstring>{});
}

}  // namespace
}  // namespace e2e
