// The start dialog at work: how the registry lookup prepares it, how the
// directory box drives "&Update", the refusals on start, the file list and
// the about box, Enter and the default button, and the two options on their
// way into the copy run.
#include "Expectations.h"
#include "Scenario.h"
#include "platform/ControlIds.h"

#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <thread>

namespace e2e {
namespace {

const std::wstring kCopyTitle = L"KESTROVA Update (ausf\u00fchren)";
const std::wstring kNoDirectoryText = L"Das Verzeichnis existiert nicht !";
const std::wstring kNoProgramText = L"Das Programm ist in diesem Verzeichnis nicht zu finden !";
const std::wstring kAboutTitle = L"Update Information - Tavo Updater v1.20.003 (Jan 2004)";

// Enter as the keyboard gives it: posted into the updater's queue for the
// control with the focus, so that its dialog manager sees it.
void PressEnter(HWND dialog) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info) || !info.hwndFocus)
        throw RobotError(L"no control of the start dialog has the focus");
    PostMessageW(info.hwndFocus, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    PostMessageW(info.hwndFocus, WM_KEYUP, VK_RETURN, 0xC01C0001);
}

HWND FindCopyWindow(const Process& updater) {
    for (HWND w : TopLevelWindows(updater.Id())) {
        if (IsWindowVisible(w) && WindowTitle(w) == kCopyTitle) return w;
    }
    return nullptr;
}

// After the start: the copy window comes, its report box is answered with
// OK, and the updater ends.
void ExpectRunToFinish(Process& updater, const std::wstring& summary) {
    HWND copy = WaitForWindow(
        updater.Id(), [](HWND w) { return IsWindowVisible(w) && WindowTitle(w) == kCopyTitle; },
        L"the copy window");
    auto report = WaitForMessageBox(updater.Id(), kDialogTitle);
    EXPECT_TRUE(IsWindow(copy)) << "the report box must come while the copy window is open";
    EXPECT_EQ(Narrow(report.Text()), Narrow(summary));
    EXPECT_EQ(report.Icon(), BoxIcon::Information);
    report.Press(IDOK);
    ExpectEndedCleanly(updater);
}

// Nothing of the copy run starts within a second: no copy window, no box.
void ExpectNothingStarts(const Process& updater, HWND dialog) {
    auto until = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(FindCopyWindow(updater), nullptr) << "the copy window appeared";
        for (HWND w : TopLevelWindows(updater.Id()))
            ASSERT_FALSE(IsWindowVisible(w) && LooksLikeMessageBox(w))
                << "a box appeared: \"" << Narrow(WindowTitle(w)) << "\"";
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog)) << "the start dialog went away";
}

std::string Contents(const std::wstring& path) { return Exists(path) ? ReadBytes(path) : "(missing)"; }

// One delivered file that is newer than the installed one.
void LayOutOneFileUpdate(Scenario& scenario) {
    scenario.InstallProduct({L"Kestrova.dat"});
    scenario.AddFile(L"Kestrova.dat", 1000);
    scenario.WriteList({L"[FILES]", L"Kestrova.dat"});
}

std::wstring Installed(const Scenario& scenario, const std::wstring& name) {
    return Join(scenario.InstallDir(), name);
}
std::wstring Delivered(const Scenario& scenario, const std::wstring& name) {
    return Join(scenario.DeliveryDir(), name);
}

// ---- the installation lookup, seen through a whole start --------------------------

TEST(SetupDialog, PathValuePrefillsAndEnterOnTheFocusedButtonStarts) {
    Scenario scenario;
    LayOutOneFileUpdate(scenario);

    auto updater = scenario.Start();
    HWND dialog = WaitForStartDialog(updater);
    EXPECT_EQ(Narrow(ControlText(dialog, ID_SETUP_INSTPATH)), Narrow(scenario.InstallDir()));
    EXPECT_TRUE(ControlEnabled(dialog, ID_SETUP_START));
    ASSERT_EQ(FocusedControlId(dialog), ID_SETUP_START);

    PressEnter(dialog);
    ExpectRunToFinish(updater, ReportText(1, 1));
    EXPECT_EQ(Contents(Installed(scenario, L"Kestrova.dat")), Contents(Delivered(scenario, L"Kestrova.dat")));
}

TEST(SetupDialog, DefaultValueNamesTheProgramThatTheStartLooksFor) {
    Scenario scenario;
    scenario.AddFile(L"Kestrova.dat", 1000);
    scenario.WriteList({L"[FILES]", L"Kestrova.dat"});
    // The product's program is registered as Start.exe; its folder holds no KESTROVA.EXE.
    CopyOrFail(UpdaterExe(), Installed(scenario, L"Start.exe"));
    scenario.Registration().SetDefault(Installed(scenario, L"Start.exe"));
    // A folder with only KESTROVA.EXE is the wrong one once the registry names Start.exe.
    TempFolder other(L"kestrova-andere");
    CopyOrFail(UpdaterExe(), Join(other.Path(), L"KESTROVA.EXE"));

    auto updater = scenario.Start();
    HWND dialog = WaitForStartDialog(updater);
    const std::wstring folder = scenario.InstallDir() + L"\\";
    EXPECT_EQ(Narrow(ControlText(dialog, ID_SETUP_INSTPATH)), Narrow(folder));
    EXPECT_TRUE(ControlEnabled(dialog, ID_SETUP_START));

    SetControlText(dialog, ID_SETUP_INSTPATH, other.Path());
    ASSERT_TRUE(ControlEnabled(dialog, ID_SETUP_START));
    Click(dialog, ID_SETUP_START);
    auto refusal = WaitForMessageBox(updater.Id(), kDialogTitle);
    EXPECT_EQ(Narrow(refusal.Text()), Narrow(kNoProgramText));
    refusal.Press(IDOK);

    SetControlText(dialog, ID_SETUP_INSTPATH, folder);
    Click(dialog, ID_SETUP_START);
    ExpectRunToFinish(updater, ReportText(1, 1));
    EXPECT_EQ(Contents(Installed(scenario, L"Kestrova.dat")), Contents(Delivered(scenario, L"Kestrova.dat")));
    EXPECT_FALSE(Exists(Join(other.Path(), L"Kestrova.dat")));
}

TEST(SetupDialog, UnregisteredProductYesTakesEnterAwayButTheButtonStillStarts) {
    Scenario scenario;
    LayOutOneFileUpdate(scenario);
    scenario.Registration().Remove();

    auto updater = scenario.Start();
    WaitForMessageBox(updater.Id(), kSearchTitle).Press(IDYES);
    HWND dialog = WaitForStartDialog(updater);
    SetControlText(dialog, ID_SETUP_INSTPATH, scenario.InstallDir());
    ASSERT_TRUE(ControlEnabled(dialog, ID_SETUP_START));
    ASSERT_EQ(FocusedControlId(dialog), ID_SETUP_INSTPATH);

    PressEnter(dialog);
    ExpectNothingStarts(updater, dialog);
    EXPECT_EQ(Contents(Installed(scenario, L"Kestrova.dat")), "alte Version von Kestrova.dat\r\n");

    Click(dialog, ID_SETUP_START);
    ExpectRunToFinish(updater, ReportText(1, 1));
    EXPECT_EQ(Contents(Installed(scenario, L"Kestrova.dat")), Contents(Delivered(scenario, L"Kestrova.dat")));
}

// ---- the directory box while the user types ------------------------------------------

TEST(SetupDialog, TypingEnablesTheStartButtonOnlyForAnExistingPath) {
    Scenario scenario;
    LayOutOneFileUpdate(scenario);
    ASSERT_FALSE(Exists(L"C:\\X")) << "the check needs C:\\X to be missing";
    const std::wstring dir = scenario.InstallDir();
    const std::wstring file = Installed(scenario, L"Kestrova.dat");

    struct Step {
        const char* what;
        std::wstring text;
        bool enabled;
    };
    const Step steps[] = {
        {"a drive root is too short", L"C:\\", false},
        {"an existing folder", dir, true},
        {"the shortest form, but missing", L"C:\\X", false},
        {"an existing file", file, true},
        {"a leading space hides the drive colon", L" " + dir, false},
        {"one trailing backslash is dropped", dir + L"\\", true},
        {"of two trailing backslashes one stays", dir + L"\\\\", false},
        {"a missing name in an existing folder", Join(dir, L"Fehlt"), false},
        {"back to the folder", dir, true},
        {"emptied", L"", false},
    };

    auto updater = scenario.Start();
    HWND dialog = WaitForStartDialog(updater);
    for (const auto& step : steps) {
        SetControlText(dialog, ID_SETUP_INSTPATH, step.text);
        EXPECT_EQ(ControlEnabled(dialog, ID_SETUP_START), step.enabled)
            << step.what << ": \"" << Narrow(step.text) << "\"";
    }
    PostClose(dialog);
    ExpectEndedCleanly(updater);
}

// ---- refusals on start ------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::function<std::wstring(Scenario&)> typed;  // prepares the folder, gives the text to type
    std::wstring message;
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class StartRefusal : public testing::TestWithParam<RefusalCase> {};

// After the refusal the user corrects the text in the box, where the focus
// now is, and Enter there starts through the default button.
TEST_P(StartRefusal, ShowsThePlainMessageAndKeepsTheDialog) {
    Scenario scenario;
    LayOutOneFileUpdate(scenario);
    const std::wstring typed = GetParam().typed(scenario);
    auto before = scenario.DiskState();

    auto updater = scenario.Start();
    HWND dialog = WaitForStartDialog(updater);
    SetControlText(dialog, ID_SETUP_INSTPATH, typed);
    ASSERT_TRUE(ControlEnabled(dialog, ID_SETUP_START)) << "the typed text should pass the directory check";
    ASSERT_EQ(FocusedControlId(dialog), ID_SETUP_START);
    Click(dialog, ID_SETUP_START);

    auto box = WaitForMessageBox(updater.Id(), kDialogTitle);
    EXPECT_EQ(Narrow(box.Text()), Narrow(GetParam().message));
    EXPECT_EQ(box.Buttons(), std::vector<int>{IDOK});
    EXPECT_EQ(box.Icon(), BoxIcon::None);
    box.Press(IDOK);

    WaitFor([&] { return FocusedControlId(dialog) == ID_SETUP_INSTPATH; }, L"the focus in the directory box");
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(Narrow(ControlText(dialog, ID_SETUP_INSTPATH)), Narrow(typed));
    EXPECT_EQ(FindCopyWindow(updater), nullptr);
    EXPECT_EQ(Narrow(Differences(before, scenario.DiskState())), "");

    SetControlText(dialog, ID_SETUP_INSTPATH, scenario.InstallDir());
    PressEnter(dialog);
    ExpectRunToFinish(updater, ReportText(1, 1));
}

INSTANTIATE_TEST_SUITE_P(
    SetupDialog, StartRefusal,
    testing::Values(
        RefusalCase{"FolderWithoutAnyExe",
                    [](Scenario& s) {
                        std::wstring folder = Join(s.DeliveryDir(), L"Ohne Programm");
                        WriteBytes(Join(folder, L"Liesmich.txt"), "kein Programm\r\n");
                        return folder;
                    },
                    kNoDirectoryText},
        RefusalCase{"FileInsteadOfFolder",
                    [](Scenario& s) { return Join(s.InstallDir(), L"Kestrova.dat"); }, kNoDirectoryText},
        // The delivery folder holds an .exe (the updater), but not KESTROVA.EXE.
        RefusalCase{"FolderWithoutTheProgram", [](Scenario& s) { return s.DeliveryDir(); }, kNoProgramText}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- file list and about box ---------------------------------------------------------------

TEST(SetupDialog, FileListShowsSizesAndLeavesOutAFileDeletedMeanwhile) {
    Scenario scenario;
    scenario.InstallProduct();
    scenario.AddFile(L"a.bin", 500);
    scenario.AddFile(L"weg.bin", 3000);
    scenario.AddFile(L"b.bin", 1048576);
    scenario.AddFile(L"Daten\\c.bin", 1049600);
    scenario.AddFile(L"d.bin", 5000000);
    scenario.WriteList({L"[FILES]", L"a.bin", L"weg.bin", L"b.bin", L"Daten\\c.bin", L"d.bin"});

    auto updater = scenario.Start();
    HWND dialog = WaitForStartDialog(updater);
    ASSERT_TRUE(DeleteFileW(Delivered(scenario, L"weg.bin").c_str()));
    Click(dialog, ID_SETUP_FILES);
    auto box = WaitForMessageBox(updater.Id(), kDialogTitle);
    // A zero kilobyte figure formats as nothing; 1024 KB keeps the German
    // thousands separator; from 1025 KB on whole megabytes.
    EXPECT_EQ(Narrow(box.Text()),
              Narrow(L"a.bin, KB\r\nb.bin, 1.024KB\r\nDaten\\c.bin, 1MB\r\nd.bin, 4MB\r\n"));
    EXPECT_EQ(box.Buttons(), std::vector<int>{IDOK});
    EXPECT_EQ(box.Icon(), BoxIcon::Information);
    box.Press(IDOK);
    EXPECT_TRUE(IsWindowVisible(dialog));
    PostClose(dialog);
    ExpectEndedCleanly(updater);
}

TEST(SetupDialog, AboutBoxShowsTheListsTextUnderItsOwnTitle) {
    Scenario scenario;
    scenario.InstallProduct();
    scenario.AddFile(L"Kestrova.dat", 1000);
    scenario.WriteList({L"[FILES]", L"Kestrova.dat", L"[ABOUT]", L"KESTROVA Update 2.0", L"; Kommentar",
                        L"Neue Formulare f\u00fcr \u00d6sterreich", L"Stand: M\u00e4rz"});

    auto updater = scenario.Start();
    HWND dialog = WaitForStartDialog(updater);
    Click(dialog, ID_SETUP_INFO);
    auto box = WaitForMessageBox(updater.Id(), kAboutTitle);
    EXPECT_EQ(Narrow(box.Text()),
              Narrow(L"KESTROVA Update 2.0\r\nNeue Formulare f\u00fcr \u00d6sterreich\r\nStand: M\u00e4rz"));
    EXPECT_EQ(box.Buttons(), std::vector<int>{IDOK});
    EXPECT_EQ(box.Icon(), BoxIcon::None);
    box.Press(IDOK);
    PostClose(dialog);
    ExpectEndedCleanly(updater);
}

// ---- the options reach the copy run -----------------------------------------------------------

enum class Question { None, AnswerYes, AnswerNo };

struct OptionsCase {
    const char* name;
    bool backup;
    bool ask;
    Question question;
    bool replaced;
    bool backupMade;
};
void PrintTo(const OptionsCase& c, std::ostream* out) { *out << c.name; }

class OptionsReachTheRun : public testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsReachTheRun, BackupAndQuestionFollowTheCheckBoxes) {
    const auto& c = GetParam();
    Scenario scenario;
    LayOutOneFileUpdate(scenario);
    const std::wstring target = Installed(scenario, L"Kestrova.dat");
    const std::string oldBytes = ReadBytes(target);
    const std::string newBytes = ReadBytes(Delivered(scenario, L"Kestrova.dat"));

    auto updater = scenario.Start();
    HWND dialog = WaitForStartDialog(updater);
    SetChecked(dialog, ID_SETUP_BACKUP, c.backup);
    SetChecked(dialog, ID_SETUP_ASK, c.ask);
    Click(dialog, ID_SETUP_START);

    // The first box of the run is the question when one is due, else the report.
    auto first = WaitForMessageBox(updater.Id(), kDialogTitle);
    if (c.question != Question::None) {
        const std::wstring text = first.Text();
        const std::wstring opening = target + L" (Original)\r\n";
        EXPECT_EQ(Narrow(text.substr(0, opening.size())), Narrow(opening));
        EXPECT_NE(text.find(L"Die Zieldatei existiert !"), std::wstring::npos) << Narrow(text);
        EXPECT_TRUE(text.ends_with(L"Soll die Datei ersetzt werden ?")) << Narrow(text);
        EXPECT_EQ(first.Buttons(), (std::vector<int>{IDYES, IDNO}));
        first.Press(c.question == Question::AnswerYes ? IDYES : IDNO);
        first = WaitForMessageBox(updater.Id(), kDialogTitle);
    }
    EXPECT_EQ(Narrow(first.Text()), Narrow(ReportText(c.replaced ? 1 : 0, 1)));
    first.Press(IDOK);
    ExpectEndedCleanly(updater);

    EXPECT_EQ(ReadBytes(target) == newBytes, c.replaced);
    EXPECT_EQ(Exists(target + L".BAK"), c.backupMade);
    if (c.backupMade) {
        EXPECT_EQ(ReadBytes(target + L".BAK"), oldBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(SetupDialog, OptionsReachTheRun,
                         testing::Values(OptionsCase{"BackupClearedNoBak", false, false, Question::None, true, false},
                                         OptionsCase{"BackupTickedMakesBak", true, false, Question::None, true, true},
                                         OptionsCase{"AskTickedYesReplaces", true, true, Question::AnswerYes, true, true},
                                         OptionsCase{"AskTickedNoKeeps", false, true, Question::AnswerNo, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
