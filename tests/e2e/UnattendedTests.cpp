// The updater started by a deployment tool: silent runs, exit codes, the log,
// the dry run and one updater at a time, through the real Update.exe.
#include "AccessList.h"
#include "CopyRunSteps.h"
#include "Expectations.h"
#include "Scenario.h"
#include "platform/ControlIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

namespace e2e {
namespace {

// The log, as lines without their date and time (UTF-8 kept as it is).
std::vector<std::string> LogEvents(const std::wstring& path) {
    std::vector<std::string> events;
    const std::string bytes = ReadBytes(path);
    constexpr size_t kStamp = 20;  // "yyyy-mm-dd hh:mm:ss "
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(at, end - at);
        events.push_back(line.size() >= kStamp ? line.substr(kStamp) : line);
        at = end + 2;
    }
    return events;
}

bool HasEvent(const std::vector<std::string>& events, const std::string& wanted) {
    return std::find(events.begin(), events.end(), wanted) != events.end();
}

bool HasEventStarting(const std::vector<std::string>& events, const std::string& start) {
    return std::any_of(events.begin(), events.end(), [&](const std::string& e) { return e.rfind(start, 0) == 0; });
}

// Waits for the end and gives the exit code, noting the title of every window
// of the updater that became visible meanwhile.
DWORD WatchUntilExit(Process& updater, std::set<std::wstring>& seen, Duration timeout = kRunWait) {
    const auto until = std::chrono::steady_clock::now() + Scaled(timeout);
    for (;;) {
        for (HWND window : TopLevelWindows(updater.Id()))
            if (IsWindowVisible(window)) seen.insert(WindowClass(window) + L" " + WindowTitle(window));
        if (auto code = updater.WaitForExit(5ms)) return *code;
        if (std::chrono::steady_clock::now() > until) throw RobotError(L"the updater did not end");
    }
}

// A product with two older files, a delivery that replaces one and adds one.
struct Delivery {
    Scenario scenario;
    TempFolder logs{L"kestrova-log"};
    std::wstring log = Join(logs.Path(), L"update.log");

    explicit Delivery(std::vector<std::wstring> actions = {}) {
        scenario.InstallProduct({L"Kestrova.dat"});
        scenario.AddFile(L"Kestrova.dat", 2000);
        scenario.AddFile(L"Neu.dat", 500);
        std::vector<std::wstring> list = {L"[FILES]", L"Kestrova.dat", L"Neu.dat"};
        if (!actions.empty()) list.push_back(L"[ACTIONS]");
        list.insert(list.end(), actions.begin(), actions.end());
        scenario.WriteList(list);
    }
    std::wstring Installed(const std::wstring& name) const { return e2e::Installed(scenario, name); }
    std::wstring Delivered(const std::wstring& name) const { return e2e::Delivered(scenario, name); }
    std::wstring LogSwitch() const { return L"/LOG=\"" + log + L"\""; }
};

TEST(Unattended, VerySilentUpdatesWithoutAnyWindowAndLogsEveryFile) {
    Delivery d;
    auto updater = d.scenario.StartWith(L"/VERYSILENT " + d.LogSwitch());
    std::set<std::wstring> seen;
    EXPECT_EQ(WatchUntilExit(updater, seen), 0u);
    EXPECT_TRUE(seen.empty()) << Narrow(*seen.begin());

    EXPECT_EQ(ReadBytes(d.Installed(L"Kestrova.dat")), ReadBytes(d.Delivered(L"Kestrova.dat")));
    EXPECT_EQ(ReadBytes(d.Installed(L"Kestrova.dat.BAK")), "alte Version von Kestrova.dat\r\n");
    EXPECT_EQ(ReadBytes(d.Installed(L"Neu.dat")), ReadBytes(d.Delivered(L"Neu.dat")));
    const auto events = LogEvents(d.log);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "Protokoll: " + Narrow(d.log));
    const std::string install = Narrow(d.scenario.InstallDir());
    const std::string delivery = Narrow(d.scenario.DeliveryDir());
    EXPECT_TRUE(HasEvent(events, "Datei Kestrova.dat: " + delivery + "\\Kestrova.dat -> " + install +
                                     "\\Kestrova.dat: ersetzt, gesichert als " + install + "\\Kestrova.dat.BAK"));
    EXPECT_TRUE(HasEvent(events, "Datei Neu.dat: " + delivery + "\\Neu.dat -> " + install + "\\Neu.dat: neu"));
    EXPECT_TRUE(HasEvent(events, "Exit-Code: 0"));
}

// A replaced file keeps who may read, run and change it, as its original
// had it; a file the update adds gets what its folder gives. Here only
// SYSTEM and the administrators may use the file, nobody else. (Wine keeps
// an access list as the file's mode: who may read and write shows, the owner
// and a list protected from the folder's do not.)
TEST(Unattended, AReplacedFileKeepsTheAccessListOfItsOriginal) {
    Delivery d;
    ASSERT_TRUE(upd::test::SetAccessList(d.Installed(L"Kestrova.dat"), L"D:P(A;;FA;;;SY)(A;;FA;;;BA)"));
    const std::wstring original = upd::test::AccessListText(d.Installed(L"Kestrova.dat"));
    auto updater = d.scenario.StartWith(L"/VERYSILENT " + d.LogSwitch());
    std::set<std::wstring> seen;
    ASSERT_EQ(WatchUntilExit(updater, seen), 0u);
    EXPECT_EQ(ReadBytes(d.Installed(L"Kestrova.dat")), ReadBytes(d.Delivered(L"Kestrova.dat")));
    EXPECT_EQ(upd::test::AccessListText(d.Installed(L"Kestrova.dat")), original);
    EXPECT_EQ(upd::test::AccessListText(d.Installed(L"Kestrova.dat.BAK")), original);
    EXPECT_NE(upd::test::AccessListText(d.Installed(L"Neu.dat")), original);
}

struct NewerCase {
    const char* name;
    const wchar_t* arguments;
    bool replaced;
};
void PrintTo(const NewerCase& c, std::ostream* out) { *out << c.name; }

class UnattendedNewer : public testing::TestWithParam<NewerCase> {};

TEST_P(UnattendedNewer, KeepsANewerTargetUnlessTold) {
    Delivery d;
    const std::wstring target = d.Installed(L"Kestrova.dat");
    SetLastWriteTime(target, FileTimeOf(2030, 1, 1));  // newer than the delivered file
    auto updater = d.scenario.StartWith(std::wstring(GetParam().arguments) + L" " + d.LogSwitch());
    EXPECT_EQ(updater.ExpectExit(kRunWait), 0u);
    EXPECT_EQ(ReadBytes(target) == ReadBytes(d.Delivered(L"Kestrova.dat")), GetParam().replaced);
    const auto events = LogEvents(d.log);
    EXPECT_EQ(HasEventStarting(events, "Frage (nicht gestellt): " + Narrow(target) + " (Original)"), true);
    EXPECT_EQ(HasEvent(events, "Datei Kestrova.dat: " + Narrow(d.Delivered(L"Kestrova.dat")) + " -> " +
                                   Narrow(target) + ": behalten, die vorhandene Datei ist neuer"),
              !GetParam().replaced);
}

INSTANTIATE_TEST_SUITE_P(Switches, UnattendedNewer,
                         testing::Values(NewerCase{"kept", L"/VERYSILENT", false},
                                         NewerCase{"replaced", L"/VERYSILENT /REPLACENEWER", true}));

TEST(Unattended, SilentShowsTheCopyWindowButNoBox) {
    // The action keeps the copy window up for a second, long enough to be seen.
    Delivery d({L"MSG Bitte neu anmelden", L"RUN ping -n 2 127.0.0.1 > nul;Warten"});
    auto updater = d.scenario.StartWith(L"/SILENT " + d.LogSwitch());
    std::set<std::wstring> seen;
    EXPECT_EQ(WatchUntilExit(updater, seen), 0u);
    EXPECT_EQ(seen, std::set<std::wstring>{L"#32770 KESTROVA Update (ausf\u00fchren)"});
    const auto events = LogEvents(d.log);
    EXPECT_TRUE(HasEvent(events, "Meldung (nicht angezeigt): Bitte neu anmelden \xE2\x80\x93 Antwort: OK"));
    EXPECT_TRUE(HasEventStarting(events, "Stapeldatei "));
}

struct EndCase {
    const char* name;
    const wchar_t* arguments;
    std::function<void(Delivery&)> arrange;
    DWORD expected;
};
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class UnattendedEnd : public testing::TestWithParam<EndCase> {};

TEST_P(UnattendedEnd, TouchesNothingAndSaysWhy) {
    Delivery d;
    GetParam().arrange(d);
    const TreeSnapshot before = d.scenario.DiskState();
    auto updater = d.scenario.StartWith(GetParam().arguments);
    std::set<std::wstring> seen;
    EXPECT_EQ(WatchUntilExit(updater, seen), GetParam().expected);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(Narrow(Differences(before, d.scenario.DiskState())), "");
}

INSTANTIATE_TEST_SUITE_P(
    Endings, UnattendedEnd,
    testing::Values(
        EndCase{"product not registered", L"/VERYSILENT", [](Delivery& d) { d.scenario.Registration().Remove(); },
                1605},
        EndCase{"directory without the product", L"/SILENT /DIR=C:\\windows", [](Delivery&) {}, 1605},
        EndCase{"update list missing", L"/VERYSILENT", [](Delivery& d) { DeleteFileW(d.scenario.ListPath().c_str()); },
                1619},
        EndCase{"unknown switch, silent", L"/VERYSILENT /SCHNELL", [](Delivery&) {}, 87},
        EndCase{"switch contradicted with another between", L"/BACKUP /VERYSILENT /NOBACKUP", [](Delivery&) {},
                87},
        EndCase{"directory of blanks", L"/VERYSILENT /DIR=\" \"", [](Delivery&) {}, 87},
        EndCase{"log of blanks", L"/VERYSILENT /LOG=\" \"", [](Delivery&) {}, 87},
        EndCase{"directory relative to the current folder", L"/VERYSILENT /DIR=Kestrova", [](Delivery&) {}, 87},
        EndCase{"directory relative to a drive", L"/VERYSILENT /DIR=C:Kestrova", [](Delivery&) {}, 87}));

// A locked target is found before the run starts (see FilesInUseTests.cpp);
// an older backup that another program holds stops the rename itself.
TEST(Unattended, ALockedOldBackupFailsWithThePlatformsErrorAndLosesNothing) {
    Delivery d;
    const std::wstring target = d.Installed(L"Kestrova.dat");
    WriteBytes(target + L".BAK", "Sicherung vom letzten Mal");
    FileHandle held = HoldOpen(target + L".BAK", FILE_SHARE_READ | FILE_SHARE_WRITE);
    auto updater = d.scenario.StartWith(L"/VERYSILENT " + d.LogSwitch());
    EXPECT_EQ(updater.ExpectExit(kRunWait), 1603u);
    held.Reset();
    EXPECT_EQ(ReadBytes(target), "alte Version von Kestrova.dat\r\n");
    const auto events = LogEvents(d.log);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back(), "Exit-Code: 1603");
    EXPECT_TRUE(HasEventStarting(events, "Datei Kestrova.dat: " + Narrow(d.Delivered(L"Kestrova.dat")) + " -> " +
                                             Narrow(target) + ": Umbenennen in " + Narrow(target) +
                                             ".BAK fehlgeschlagen, Fehler 32: " +
                                             Narrow(ErrorText(ERROR_SHARING_VIOLATION))));
}

TEST(Unattended, PlanLeavesEveryFileAndListsEach) {
    Delivery d({L"RUN cmd /c echo x> marker.txt;Markieren"});
    const TreeSnapshot before = d.scenario.DiskState();
    auto updater = d.scenario.StartWith(L"/VERYSILENT /PLAN " + d.LogSwitch());
    EXPECT_EQ(updater.ExpectExit(kRunWait), 0u);
    EXPECT_EQ(Narrow(Differences(before, d.scenario.DiskState())), "");
    const auto events = LogEvents(d.log);
    const std::string install = Narrow(d.scenario.InstallDir());
    EXPECT_TRUE(HasEvent(events, "Plan: Kestrova.dat -> " + install +
                                     "\\Kestrova.dat (Installationsverzeichnis), ersetzt, Sicherung als " + install +
                                     "\\Kestrova.dat.BAK"));
    EXPECT_TRUE(HasEvent(events, "Plan: Neu.dat -> " + install + "\\Neu.dat (Installationsverzeichnis), neu"));
    EXPECT_TRUE(HasEvent(events, "Plan: Stapeldatei cmd /c echo x> marker.txt"));
}

TEST(Unattended, InteractivePlanShowsItAfterTheDialog) {
    Delivery d;
    const TreeSnapshot before = d.scenario.DiskState();
    auto updater = d.scenario.StartWith(L"/PLAN " + d.LogSwitch());
    StartRun(updater, {});
    auto box = WaitForMessageBox(updater.Id(), kDialogTitle, kRunWait);
    const std::wstring install = d.scenario.InstallDir();
    EXPECT_NE(box.Text().find(L"Neu.dat -> " + install + L"\\Neu.dat (Installationsverzeichnis), neu"),
              std::wstring::npos)
        << Narrow(box.Text());
    EXPECT_NE(box.Text().find(L"Protokoll: " + d.log), std::wstring::npos);
    box.Press(IDOK);
    EXPECT_EQ(updater.ExpectExit(kRunWait), 0u);
    EXPECT_EQ(Narrow(Differences(before, d.scenario.DiskState())), "");
}

TEST(Unattended, ASecondUpdaterEndsAtOnce) {
    Delivery d;
    auto first = d.scenario.Start();
    HWND dialog = WaitForStartDialog(first);

    auto second = d.scenario.Start();
    auto box = WaitForMessageBox(second.Id(), kDialogTitle);
    EXPECT_EQ(Narrow(box.Text()),
              Narrow(L"Ein Update von KESTROVA l\u00e4uft bereits. Bitte warten Sie, bis es beendet ist, und starten "
                     L"Sie das Programm dann erneut."));
    EXPECT_EQ(box.Buttons(), std::vector<int>{IDOK});
    EXPECT_EQ(box.Icon(), BoxIcon::Exclamation);
    box.Press(IDOK);
    EXPECT_EQ(second.ExpectExit(), 1618u);

    auto silent = d.scenario.StartWith(L"/VERYSILENT");
    std::set<std::wstring> seen;
    EXPECT_EQ(WatchUntilExit(silent, seen), 1618u);
    EXPECT_TRUE(seen.empty());

    PostSystemClose(dialog);  // the first one is closed without starting
    EXPECT_EQ(first.ExpectExit(), 1602u);
    EXPECT_FALSE(Exists(d.Installed(L"Neu.dat")));
}

// What the user does in the interactive run, and the exit code it gives.
struct UserCase {
    const char* name;
    bool registered;
    std::function<void(Process&)> act;
    DWORD expected;
};
void PrintTo(const UserCase& c, std::ostream* out) { *out << c.name; }

class InteractiveExitCode : public testing::TestWithParam<UserCase> {};

TEST_P(InteractiveExitCode, TellsWhatTheUserDid) {
    Delivery d({L"RUN cmd /c echo x> marker.txt;Markieren"});
    if (!GetParam().registered) d.scenario.Registration().Remove();
    auto updater = d.scenario.Start();
    GetParam().act(updater);
    EXPECT_EQ(updater.ExpectExit(kRunWait), GetParam().expected);
    EXPECT_FALSE(Exists(Delivered(d.scenario, L"marker.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, InteractiveExitCode,
    testing::Values(
        UserCase{"dialog closed", true, [](Process& updater) { PostSystemClose(WaitForStartDialog(updater)); },
                 1602},
        UserCase{"no to the not-registered warning", false,
                 [](Process& updater) { WaitForMessageBox(updater.Id(), kSearchTitle).Press(IDNO); }, 1602},
        UserCase{"cancel to the actions", true,
                 [](Process& updater) {
                     StartRun(updater, {});
                     WaitForMessageBox(updater.Id(), kDialogTitle, kRunWait).Press(IDCANCEL);
                 },
                 1602}));

TEST(Unattended, AKilledUpdaterLeavesNoLockBehind) {
    Delivery d;
    {
        auto first = d.scenario.Start();
        WaitForStartDialog(first);
    }  // ended from outside while it waits at its dialog
    auto next = d.scenario.StartWith(L"/VERYSILENT");
    EXPECT_EQ(next.ExpectExit(kRunWait), 0u);
    EXPECT_TRUE(Exists(d.Installed(L"Neu.dat")));
}

TEST(Unattended, AnUnknownSwitchIsNamedInABox) {
    Delivery d;
    auto updater = d.scenario.StartWith(L"/SCHNELL");
    auto box = WaitForMessageBox(updater.Id(), kDialogTitle);
    EXPECT_NE(box.Text().find(L"/SCHNELL"), std::wstring::npos) << Narrow(box.Text());
    box.Press(IDOK);
    EXPECT_EQ(updater.ExpectExit(), 87u);
}

// Where the updater's output goes: a file that the updater inherits as its
// standard output, as "Update.exe /? > hilfe.txt" or a deployment tool's pipe.
struct CapturedOutput {
    TempFolder folder{L"kestrova-out"};
    std::wstring path = Join(folder.Path(), L"ausgabe.txt");
    FileHandle file;
    CapturedOutput() {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        file.Reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr));
        if (!file) throw RobotError(L"cannot create " + path);
    }
    // What was written, read as console programs write a file: in the OEM code page.
    std::wstring Text() {
        file.Reset();
        const std::string bytes = ReadBytes(path);
        std::wstring text(bytes.size(), L'\0');
        text.resize(static_cast<size_t>(MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                                            text.data(), static_cast<int>(text.size()))));
        return text;
    }
};

size_t LineCount(const std::wstring& text) {
    size_t lines = 1;
    for (size_t at = text.find(L"\r\n"); at != std::wstring::npos; at = text.find(L"\r\n", at + 2)) ++lines;
    return lines;
}

// The help is a table in a window of its own, titled with the name the
// updater was delivered under, every line on one line of the window; the
// same text goes to the output it was started with.
TEST(Unattended, HelpIsATableTitledWithTheProgramsNameAndPrintedToo) {
    Scenario renamed(L"Kestrova-Update-7.exe");
    CapturedOutput output;
    auto updater =
        Process::Start(renamed.UpdaterPath(), L"/?", renamed.DeliveryDir(), {}, output.file.Get());
    HWND window = WaitForDialogWithControl(updater.Id(), ID_HELP_TEXT);
    WaitUntilReady(window, {ID_HELP_TEXT, IDOK});
    EXPECT_EQ(WindowTitle(window), L"Kestrova-Update-7.exe");
    const std::wstring shown = ControlText(window, ID_HELP_TEXT);
    EXPECT_EQ(shown.rfind(L"Aufruf: Kestrova-Update-7.exe [Schalter]\r\n", 0), 0u) << Narrow(shown);
    for (const wchar_t* word : {L"/VERYSILENT", L"/NOBACKUP", L"1618", L"1619"})
        EXPECT_NE(shown.find(word), std::wstring::npos) << Narrow(word);
    // A line the window wraps would make more lines than the text has.
    HWND text = Control(window, ID_HELP_TEXT);
    EXPECT_EQ(static_cast<size_t>(SendMessageW(text, EM_GETLINECOUNT, 0, 0)), LineCount(shown));
    // The window opens at the first line, with nothing selected.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(SendMessageW(text, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    const LRESULT selection = SendMessageW(text, EM_GETSEL, 0, 0);  // start and end, as the help is short
    EXPECT_EQ(LOWORD(selection), HIWORD(selection));
    Click(window, IDOK);
    WaitUntilGone(window);
    EXPECT_EQ(updater.ExpectExit(), 0u);
    EXPECT_EQ(Narrow(output.Text()), Narrow(shown));
}

// Nothing waits for a person in a very silent run: the help goes to the
// output alone.
TEST(Unattended, VerySilentHelpShowsNoWindowAndPrintsTheHelp) {
    Scenario scenario;
    CapturedOutput output;
    auto updater =
        Process::Start(scenario.UpdaterPath(), L"/VERYSILENT /?", scenario.DeliveryDir(), {}, output.file.Get());
    std::set<std::wstring> seen;
    EXPECT_EQ(WatchUntilExit(updater, seen), 0u);
    EXPECT_TRUE(seen.empty()) << Narrow(*seen.begin());
    const std::wstring printed = output.Text();
    EXPECT_EQ(printed.rfind(L"Aufruf: Update.exe [Schalter]\r\n", 0), 0u) << Narrow(printed);
    EXPECT_NE(printed.find(L"die Folgeaktionen nicht ausf\u00fchren"), std::wstring::npos) << Narrow(printed);
}

// A directory given with blanks around it is the directory, as in the dialog.
TEST(Unattended, DirectoryWithBlanksAroundItIsTrimmed) {
    Delivery d;
    auto updater = d.scenario.StartWith(L"/VERYSILENT /DIR=\"  " + d.scenario.InstallDir() + L" \" " + d.LogSwitch());
    EXPECT_EQ(updater.ExpectExit(kRunWait), 0u);
    EXPECT_EQ(ReadBytes(d.Installed(L"Neu.dat")), ReadBytes(d.Delivered(L"Neu.dat")));
    EXPECT_TRUE(HasEvent(LogEvents(d.log), "Verzeichnis: " + Narrow(d.scenario.InstallDir()) +
                                               ", Dateien umbenennen: ja, vor jedem \xC3\x9C" "berschreiben fragen: nein"));
}

TEST(Unattended, InteractiveRunWithALogIsTheSameRun) {
    Delivery d;
    auto updater = d.scenario.StartWith(d.LogSwitch());
    StartRun(updater, {});
    FinishWithReport(updater, 2, 2);
    EXPECT_EQ(updater.ExpectExit(), 0u);
    const auto events = LogEvents(d.log);
    EXPECT_TRUE(HasEventStarting(events, "Meldung: KESTROVA wurde erfolgreich"));
    EXPECT_TRUE(HasEvent(events, "Exit-Code: 0"));
}

}  // namespace
}  // namespace e2e
