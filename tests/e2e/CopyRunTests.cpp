// The copy run as the user meets it: press "&Update", answer the questions,
// read the messages and the report; then check the installation, the system
// folder and the registry.
#include "CopyRunSteps.h"
#include "Expectations.h"
#include "Scenario.h"
#include "platform/ControlIds.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <iomanip>
#include <regex>

namespace e2e {
namespace {

// ---- texts the run shows ------------------------------------------------------------

std::wstring RegistrationFailureText(const std::wstring& target) {
    return L"Bei der Registrierung der Systemdatei " + target + L" ist es zu einem Problem gekommen !\r\n"
           L"Die Datei ist im Original als " + target +
           L".BAK erhalten, wenn die Datei schon vorhanden gewesen ist. M\u00f6glicherweise ist das Programm "
           L"ohne diesen Update nicht voll funktionsf\u00e4hig !";
}

struct LocalTime {
    int year, month, day, hour, minute;
    std::uint64_t FileTime() const { return FileTimeOf(year, month, day, hour, minute); }
    // The locale's short date, a space and its time, as the question shows a file time.
    std::wstring Text() const {
        const SYSTEMTIME local = LocalSystemTime(year, month, day, hour, minute);
        wchar_t date[80] = L"", time[80] = L"";
        GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, date, 80, nullptr);
        GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &local, nullptr, time, 80);
        return std::wstring(date) + L" " + time;
    }
};

std::wstring QuestionText(const std::wstring& target, std::uint64_t targetSize, const LocalTime& targetTime,
                          const std::wstring& name, std::uint64_t sourceSize, const LocalTime& sourceTime,
                          const std::wstring& reason) {
    return target + L" (Original)\r\n\t" + Grouped(targetSize) + L", " + targetTime.Text() + L"\r\n\r\n" + name +
           L" (neue Version)\r\n\t" + Grouped(sourceSize) + L", " + sourceTime.Text() + L"\r\n\r\n\r\n" + reason +
           L"\r\n\r\nSoll die Datei ersetzt werden ?";
}

// ---- driving the run ----------------------------------------------------------------

// ---- files ----------------------------------------------------------------------------

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

void SetReadOnly(const std::wstring& path) {
    if (!SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY)) throw RobotError(L"cannot protect " + path);
}

DWORD Attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

// ---- a complete run ---------------------------------------------------------------------

struct RealRunCase {
    const char* name;
    bool backup;
};
void PrintTo(const RealRunCase& c, std::ostream* out) { *out << c.name; }

class CopyRunComplete : public testing::TestWithParam<RealRunCase> {};

TEST_P(CopyRunComplete, CopiesIntoInstallationAndSystemFolder) {
    const bool backup = GetParam().backup;
    Scenario scenario;
    SystemFile dll(L".DLL");
    RegistrationMarker marker;
    scenario.InstallProduct({L"Kestrova.dat", L"Hilfe\\Handbuch.txt"});
    // A backup of an earlier update beside a file that is new to the installation.
    WriteBytes(Installed(scenario, L"Neu.txt.BAK"), "Sicherung vom letzten Mal");
    // An older DLL in the system folder. The delivered one is the test control:
    // were a ".DLL" registered, the marker would show it.
    WriteBytes(dll.Path(), "alte DLL");
    SetLastWriteTime(dll.Path(), FileTimeOf(2003, 5, 1));
    scenario.AddFile(L"Kestrova.dat", 5000);
    scenario.AddFile(L"Hilfe\\Handbuch.txt", 3000);
    scenario.AddFile(L"Neu.txt", 700);
    CopyOrFail(TestControlPath(), Delivered(scenario, dll.Name()));
    scenario.WriteList({L"[FILES]", L"Kestrova.dat", L"Hilfe\\Handbuch.txt", L"Neu.txt", dll.Name()});

    auto updater = scenario.Start();
    StartRun(updater, {.backup = backup, .ask = false});
    FinishWithReport(updater, 4, 4);

    for (const auto* f : {L"Kestrova.dat", L"Hilfe\\Handbuch.txt", L"Neu.txt"}) {
        EXPECT_EQ(ReadBytes(Installed(scenario, f)), ReadBytes(Delivered(scenario, f))) << Narrow(f);
        EXPECT_EQ(LastWriteTime(Installed(scenario, f)), LastWriteTime(Delivered(scenario, f))) << Narrow(f);
    }
    for (const auto* f : {L"Kestrova.dat", L"Hilfe\\Handbuch.txt"}) {
        const std::wstring bak = Installed(scenario, std::wstring(f) + L".BAK");
        ASSERT_EQ(Exists(bak), backup) << Narrow(bak);
        if (backup) { EXPECT_EQ(ReadBytes(bak), "alte Version von " + ToCp1252(f) + "\r\n"); }
    }
    // The old backup beside the new file goes only when backups are made.
    EXPECT_EQ(Exists(Installed(scenario, L"Neu.txt.BAK")), !backup);
    // A DLL is always backed up, and never registered.
    EXPECT_EQ(ReadBytes(dll.Path()), ReadBytes(Delivered(scenario, dll.Name())));
    ASSERT_TRUE(Exists(dll.Backup()));
    EXPECT_EQ(ReadBytes(dll.Backup()), "alte DLL");
    EXPECT_FALSE(Exists(Installed(scenario, dll.Name()))) << "the DLL went into the installation";
    EXPECT_FALSE(Exists(Join(OtherSystemFolder(), dll.Name()))) << "the DLL went into the other bitness's folder";
    EXPECT_EQ(marker.RegisteredPath(), std::nullopt) << "a .DLL was registered";
    EXPECT_TRUE(marker.OtherViewUntouched()) << "a .DLL was registered";
    EXPECT_EQ(Leftovers(scenario.InstallDir(), L"Kestrova.dat"), std::vector<std::wstring>{});
    EXPECT_EQ(Leftovers(SystemFolder(), dll.Name()), std::vector<std::wstring>{});
}

INSTANTIATE_TEST_SUITE_P(CopyRun, CopyRunComplete,
                         testing::Values(RealRunCase{"WithBackup", true}, RealRunCase{"WithoutBackup", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the question before a replacement --------------------------------------------------

struct QuestionCase {
    const char* name;
    bool systemFile;  // a ".DLL" for the system folder instead of a file of the installation
    Options options;
    std::uint64_t targetSize;
    LocalTime targetTime;
    std::uint64_t sourceSize;
    LocalTime sourceTime;
    bool identicalBytes;  // the target is a copy of the new file (sizes then equal)
    std::wstring reason;
    int answer;
};
void PrintTo(const QuestionCase& c, std::ostream* out) { *out << c.name; }

const std::wstring kOlderReason = L"Die neue Datei ist \u00e4lter als das Original !";
const std::wstring kExistsReason = L"Die Zieldatei existiert !";
const std::wstring kIdenticalReason = L"Die Zieldatei existiert ! (die Dateien scheinen identisch zu sein)";

class CopyRunQuestion : public testing::TestWithParam<QuestionCase> {};

TEST_P(CopyRunQuestion, AsksAndFollowsTheAnswer) {
    const auto& c = GetParam();
    Scenario scenario;
    SystemFile dll(L".dll");
    const std::wstring name = c.systemFile ? dll.Name() : L"Kestrova.dat";
    const std::wstring target = c.systemFile ? dll.Path() : Installed(scenario, name);
    const std::wstring named = c.systemFile ? dll.Named() : target;  // in the question
    scenario.InstallProduct();
    scenario.AddFile(name, c.sourceSize);
    const std::string oldBytes =
        c.identicalBytes ? ReadBytes(Delivered(scenario, name)) : std::string(c.targetSize, 'a');
    WriteBytes(target, oldBytes);
    SetLastWriteTime(target, c.targetTime.FileTime());
    SetLastWriteTime(Delivered(scenario, name), c.sourceTime.FileTime());
    scenario.WriteList({L"[FILES]", name});

    auto updater = scenario.Start();
    StartRun(updater, c.options);
    auto box = WaitForMessageBox(updater.Id(), kDialogTitle, kRunWait);
    EXPECT_EQ(Narrow(box.Text()), Narrow(QuestionText(named, c.targetSize, c.targetTime, name, c.sourceSize,
                                                       c.sourceTime, c.reason)));
    EXPECT_EQ(box.Buttons(), (std::vector<int>{IDYES, IDNO}));
    EXPECT_EQ(box.DefaultButton(), IDYES);
    EXPECT_EQ(box.Icon(), BoxIcon::None);
    // While the question is open the copy window names the file and, also for
    // a file of the system folder, the installation directory.
    HWND copyWindow = WaitForDialogTitled(updater.Id(), kCopyTitle);
    EXPECT_EQ(Narrow(ControlText(copyWindow, ID_COPY_FROM)), Narrow(name));
    EXPECT_EQ(Narrow(ControlText(copyWindow, ID_COPY_TO)), Narrow(scenario.InstallDir() + L"\\" + name));
    EXPECT_FALSE(Exists(target + L".BAK")) << "touched before the answer";
    box.Press(c.answer);
    const bool replaced = c.answer == IDYES;
    FinishWithReport(updater, replaced ? 1 : 0, 1);

    if (replaced) {
        EXPECT_EQ(ReadBytes(target), ReadBytes(Delivered(scenario, name)));
        EXPECT_EQ(LastWriteTime(target), c.sourceTime.FileTime());
        const bool backedUp = c.options.backup || c.systemFile;
        ASSERT_EQ(Exists(target + L".BAK"), backedUp);
        if (backedUp) { EXPECT_EQ(ReadBytes(target + L".BAK"), oldBytes); }
    } else {
        EXPECT_EQ(ReadBytes(target), oldBytes);
        EXPECT_EQ(LastWriteTime(target), c.targetTime.FileTime());
        EXPECT_FALSE(Exists(target + L".BAK"));
    }
}

constexpr LocalTime kMarch2024{2024, 3, 1, 12, 0};
constexpr LocalTime kJanuary2020{2020, 1, 2, 8, 30};

INSTANTIATE_TEST_SUITE_P(
    CopyRun, CopyRunQuestion,
    testing::Values(
        // A newer target is asked about also without the option.
        QuestionCase{"NewerTargetNoKeepsIt", false, {true, false}, 1234567, kMarch2024, 20000, kJanuary2020, false,
                     kOlderReason, IDNO},
        QuestionCase{"NewerTargetYesReplacesIt", false, {true, false}, 1234567, kMarch2024, 20000, kJanuary2020,
                     false, kOlderReason, IDYES},
        QuestionCase{"NewerTargetWithoutBackup", false, {false, false}, 999, kMarch2024, 1000, kJanuary2020, false,
                     kOlderReason, IDYES},
        QuestionCase{"AskIdenticalFiles", false, {true, true}, 4321, kJanuary2020, 4321, kJanuary2020, true,
                     kIdenticalReason, IDNO},
        QuestionCase{"AskSameTimeOtherSize", false, {true, true}, 4320, kJanuary2020, 4321, kJanuary2020, false,
                     kExistsReason, IDNO},
        QuestionCase{"AskOlderTarget", false, {false, true}, 12, kJanuary2020, 65536, kMarch2024, false,
                     kExistsReason, IDYES},
        // A ".DLL" goes to the system folder and is backed up without the option.
        QuestionCase{"NewerDllInSystemFolder", true, {false, false}, 2048, kMarch2024, 1500, kJanuary2020, false,
                     kOlderReason, IDYES},
        QuestionCase{"NewerDllNoKeepsIt", true, {false, false}, 2048, kMarch2024, 1500, kJanuary2020, false,
                     kOlderReason, IDNO}),
    [](const auto& info) { return std::string(info.param.name); });

// The expected times above come from the locale, as the updater's do; this
// keeps them from matching in any locale: the harness runs German (Wine
// writes the day and month without a leading zero, Windows with one).
TEST(CopyRunQuestionTime, LocaleWritesGermanDateAndTime) {
    EXPECT_TRUE(std::regex_match(kMarch2024.Text(), std::wregex(LR"(0?1\.0?3\.2024 12:00:00)")))
        << Narrow(kMarch2024.Text());
}

// ---- read-only targets ------------------------------------------------------------------

class CopyRunReadOnly : public testing::TestWithParam<RealRunCase> {};

TEST_P(CopyRunReadOnly, ReplacesAProtectedTarget) {
    const bool backup = GetParam().backup;
    Scenario scenario;
    scenario.InstallProduct({L"Kestrova.dat"});
    SetReadOnly(Installed(scenario, L"Kestrova.dat"));
    ASSERT_NE(Attributes(Installed(scenario, L"Kestrova.dat")) & FILE_ATTRIBUTE_READONLY, 0u);
    scenario.AddFile(L"Kestrova.dat", 4096);
    scenario.WriteList({L"[FILES]", L"Kestrova.dat"});

    auto updater = scenario.Start();
    StartRun(updater, {.backup = backup, .ask = false});
    FinishWithReport(updater, 1, 1);

    const std::wstring target = Installed(scenario, L"Kestrova.dat");
    EXPECT_EQ(ReadBytes(target), ReadBytes(Delivered(scenario, L"Kestrova.dat")));
    EXPECT_EQ(Attributes(target) & FILE_ATTRIBUTE_READONLY, 0u);
    ASSERT_EQ(Exists(target + L".BAK"), backup);
    if (backup) { EXPECT_EQ(ReadBytes(target + L".BAK"), "alte Version von Kestrova.dat\r\n"); }
    EXPECT_EQ(Leftovers(scenario.InstallDir(), L"Kestrova.dat"), std::vector<std::wstring>{});
}

INSTANTIATE_TEST_SUITE_P(CopyRun, CopyRunReadOnly,
                         testing::Values(RealRunCase{"WithBackup", true}, RealRunCase{"WithoutBackup", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- registration of controls -------------------------------------------------------------

struct RegistrationCase {
    const char* name;
    std::optional<std::wstring> result;  // TEST_CONTROL_RESULT; none: unset, the control answers 0
    bool existedBefore;
    bool failureShown;
};
void PrintTo(const RegistrationCase& c, std::ostream* out) { *out << c.name; }

class CopyRunRegistration : public testing::TestWithParam<RegistrationCase> {};

TEST_P(CopyRunRegistration, RegistersTheCopiedControlAndGoesOn) {
    const auto& c = GetParam();
    Scenario scenario;
    SystemFile ocx(L".ocx");
    RegistrationMarker marker;
    scenario.InstallProduct({L"Kestrova.dat"});
    if (c.existedBefore) {
        WriteBytes(ocx.Path(), "altes Steuerelement");
        SetLastWriteTime(ocx.Path(), FileTimeOf(2003, 5, 1));
    }
    CopyOrFail(TestControlPath(), Delivered(scenario, ocx.Name()));
    scenario.AddFile(L"Kestrova.dat", 2500);
    // The control first: the file after it shows that the run goes on.
    scenario.WriteList({L"[FILES]", ocx.Name(), L"Kestrova.dat"});

    auto updater = scenario.Start({{L"TEST_CONTROL_RESULT", c.result}});
    StartRun(updater, {.backup = false, .ask = false});
    if (c.failureShown) AcknowledgeStop(updater, RegistrationFailureText(ocx.Named()));
    FinishWithReport(updater, 2, 2);

    auto registered = marker.RegisteredPath();
    ASSERT_TRUE(registered.has_value()) << "the control was not registered in the updater's registry view";
    // The control sees its system folder as SYSTEM32 also where this program sees SysWOW64.
    EXPECT_TRUE(SamePath(*registered, ocx.Path()) || SamePath(*registered, ocx.Named()))
        << Narrow(*registered);
    EXPECT_TRUE(marker.OtherViewUntouched()) << "the control ran in a process of the other bitness";
    EXPECT_FALSE(Exists(Join(OtherSystemFolder(), ocx.Name()))) << "the control went into the other bitness's folder";
    EXPECT_EQ(ReadBytes(ocx.Path()), ReadBytes(Delivered(scenario, ocx.Name())));
    ASSERT_EQ(Exists(ocx.Backup()), c.existedBefore);
    if (c.existedBefore) { EXPECT_EQ(ReadBytes(ocx.Backup()), "altes Steuerelement"); }
    EXPECT_EQ(ReadBytes(Installed(scenario, L"Kestrova.dat")), ReadBytes(Delivered(scenario, L"Kestrova.dat")));
}

INSTANTIATE_TEST_SUITE_P(
    CopyRun, CopyRunRegistration,
    testing::Values(RegistrationCase{"Succeeds", std::nullopt, false, false},
                    RegistrationCase{"ReturnsOne", L"1", true, true},
                    RegistrationCase{"ReturnsFailureHresult", L"80004005", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a target that cannot be renamed --------------------------------------------------------

TEST(CopyRunRenameFailure, StopsAndKeepsTheOriginal) {
    Scenario scenario;
    scenario.InstallProduct({L"Erste.dat", L"Kestrova.dat"});
    WriteBytes(Installed(scenario, L"Kestrova.dat.BAK"), "Sicherung vom letzten Mal");
    scenario.AddFile(L"Erste.dat", 1000);
    scenario.AddFile(L"Kestrova.dat", 2000);
    scenario.WriteList({L"[FILES]", L"Erste.dat", L"Kestrova.dat"});
    const std::wstring target = Installed(scenario, L"Kestrova.dat");

    // A target held before the start is found before the run (see
    // FilesInUseTests.cpp); held once the run has begun, it stops the rename.
    auto updater = scenario.Start();
    StartRun(updater, {.backup = true, .ask = true});
    auto first = WaitForMessageBox(updater.Id(), kDialogTitle, kRunWait);
    FileHandle held = HoldOpen(target, FILE_SHARE_READ | FILE_SHARE_WRITE);
    first.Press(IDYES);
    WaitForMessageBox(updater.Id(), kDialogTitle, kRunWait).Press(IDYES);
    AcknowledgeStop(updater, RenameFailureText(target, ERROR_SHARING_VIOLATION));
    ExpectEndedCleanly(updater, kRunWait);
    held.Reset();

    EXPECT_EQ(ReadBytes(target), "alte Version von Kestrova.dat\r\n");
    // The older backup is kept: the run is undone as a whole.
    EXPECT_EQ(ReadBytes(target + L".BAK"), "Sicherung vom letzten Mal");
    EXPECT_EQ(Leftovers(scenario.InstallDir(), L"Kestrova.dat"), std::vector<std::wstring>{});
    // The file before it is put back, without a backup, as it was.
    EXPECT_EQ(ReadBytes(Installed(scenario, L"Erste.dat")), "alte Version von Erste.dat\r\n");
    EXPECT_EQ(LastWriteTime(Installed(scenario, L"Erste.dat")), FileTimeOf(2003, 5, 1));
    EXPECT_FALSE(Exists(Installed(scenario, L"Erste.dat.BAK")));
    EXPECT_FALSE(Exists(RunRecord(scenario)));
}

// ---- a copy that fails ------------------------------------------------------------------------

struct CopyFailureCase {
    const char* name;
    std::wstring listed;  // the file whose copy fails; listed after Erste.dat
    bool installed;       // an older version is in the installation
    // Makes the copy fail once the start dialog is up; what it returns is held until the end.
    std::function<FileHandle(const Scenario&)> fault;
    DWORD error;
};
void PrintTo(const CopyFailureCase& c, std::ostream* out) { *out << c.name; }

class CopyRunCopyFailure : public testing::TestWithParam<CopyFailureCase> {};

TEST_P(CopyRunCopyFailure, StopsAndLeavesTheTargetWhole) {
    const auto& c = GetParam();
    Scenario scenario;
    std::vector<std::wstring> installed = {L"Erste.dat"};
    if (c.installed) installed.push_back(c.listed);
    scenario.InstallProduct(installed);
    scenario.AddFile(L"Erste.dat", 1000);
    scenario.AddFile(c.listed, 3000);
    scenario.WriteList({L"[FILES]", L"Erste.dat", c.listed});
    const std::wstring target = Installed(scenario, c.listed);
    const std::wstring targetFolder = target.substr(0, target.find_last_of(L'\\'));
    const auto targetName = target.substr(target.find_last_of(L'\\') + 1);
    // A backup of an earlier update: its removal shows that the backup step ran.
    if (c.installed) WriteBytes(target + L".BAK", "Sicherung vom letzten Mal");

    auto updater = scenario.Start();
    FileHandle held;
    StartRun(updater, {.backup = true, .ask = false}, [&] { held = c.fault(scenario); });
    AcknowledgeStop(updater, CopyFailureText(target, scenario.InstallDir() + L"\\", c.error));
    ExpectEndedCleanly(updater, kRunWait);
    held.Reset();

    if (c.installed) {
        // The original is under its own name again, and the earlier backup is kept.
        EXPECT_EQ(ReadBytes(target), "alte Version von " + ToCp1252(c.listed) + "\r\n");
        EXPECT_EQ(LastWriteTime(target), FileTimeOf(2003, 5, 1));
        EXPECT_EQ(ReadBytes(target + L".BAK"), "Sicherung vom letzten Mal");
        EXPECT_EQ(Leftovers(targetFolder, targetName), std::vector<std::wstring>{});
    } else {
        EXPECT_FALSE(Exists(targetFolder)) << "the missing folder was created";
    }
    // The whole run is undone: the file before it is as it was.
    EXPECT_EQ(ReadBytes(Installed(scenario, L"Erste.dat")), "alte Version von Erste.dat\r\n");
    EXPECT_FALSE(Exists(Installed(scenario, L"Erste.dat.BAK")));
    EXPECT_FALSE(Exists(RunRecord(scenario)));
}

// The copy failure message asks for a second run. The first run was undone
// as a whole; the second keeps the originals in their backups.
TEST(CopyRunAfterAFailure, SecondRunKeepsTheOriginalsInTheirBackups) {
    Scenario scenario;
    scenario.InstallProduct({L"Erste.dat"});
    scenario.AddFile(L"Erste.dat", 1000);
    scenario.AddFile(L"Neu\\Zusatz.txt", 3000);
    scenario.WriteList({L"[FILES]", L"Erste.dat", L"Neu\\Zusatz.txt"});
    const std::string original = "alte Version von Erste.dat\r\n";
    const std::wstring backup = Installed(scenario, L"Erste.dat.BAK");
    {
        auto updater = scenario.Start();
        StartRun(updater, {.backup = true, .ask = false});
        AcknowledgeStop(updater, CopyFailureText(Installed(scenario, L"Neu\\Zusatz.txt"),
                                                 scenario.InstallDir() + L"\\", ERROR_PATH_NOT_FOUND));
        ExpectEndedCleanly(updater, kRunWait);
    }
    ASSERT_EQ(ReadBytes(Installed(scenario, L"Erste.dat")), original);
    ASSERT_FALSE(Exists(backup));

    MakeFolders(Installed(scenario, L"Neu"));  // the fault mended, the user starts again
    auto updater = scenario.Start();
    StartRun(updater, {.backup = true, .ask = false});
    FinishWithReport(updater, 2, 2);
    EXPECT_EQ(ReadBytes(backup), original) << "the second run replaced the original in the backup";
    EXPECT_EQ(ReadBytes(Installed(scenario, L"Erste.dat")), ReadBytes(Delivered(scenario, L"Erste.dat")));
    EXPECT_EQ(ReadBytes(Installed(scenario, L"Neu\\Zusatz.txt")), ReadBytes(Delivered(scenario, L"Neu\\Zusatz.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    CopyRun, CopyRunCopyFailure,
    testing::Values(
        // No backup is possible: the target's folder is missing in the installation.
        CopyFailureCase{"MissingSubfolder", L"Neu\\Zusatz.txt", false,
                        [](const Scenario&) { return FileHandle(); }, ERROR_PATH_NOT_FOUND},
        // The new file cannot be read: the copy fails after the backup rename.
        CopyFailureCase{"AfterTheBackupRename", L"Kestrova.dat", true,
                        [](const Scenario& s) { return HoldOpen(Delivered(s, L"Kestrova.dat"), 0); },
                        ERROR_SHARING_VIOLATION}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the directory as typed --------------------------------------------------------------------

// Windows drops trailing spaces from a path's last part, so the start checks
// pass; the files must then reach that same folder, system files and all.
TEST(CopyRunDirectory, TrailingSpacesInTheBoxStillReachTheInstallation) {
    Scenario scenario;
    SystemFile dll(L".DLL");
    scenario.InstallProduct({L"Kestrova.dat"});
    scenario.AddFile(dll.Name(), 100);
    scenario.AddFile(L"Kestrova.dat", 2000);
    scenario.WriteList({L"[FILES]", dll.Name(), L"Kestrova.dat"});

    auto updater = scenario.Start();
    SetControlText(WaitForStartDialog(updater), ID_SETUP_INSTPATH, scenario.InstallDir() + L"  ");
    StartRun(updater, {.backup = true, .ask = false});
    FinishWithReport(updater, 2, 2);
    EXPECT_EQ(ReadBytes(dll.Path()), ReadBytes(Delivered(scenario, dll.Name())));
    EXPECT_EQ(ReadBytes(Installed(scenario, L"Kestrova.dat")), ReadBytes(Delivered(scenario, L"Kestrova.dat")));
    EXPECT_EQ(ReadBytes(Installed(scenario, L"Kestrova.dat.BAK")), "alte Version von Kestrova.dat\r\n");
}

// ---- a long copy -----------------------------------------------------------------------------------

// Windows greys out a window that has not answered for 5 s, and the user may
// end it; a copy from a network share can take minutes.
TEST(CopyRunWindow, AnswersAndMovesItsBarDuringALongCopy) {
    constexpr std::uint64_t kSize = std::uint64_t{1536} << 20;
    Scenario scenario;
    scenario.InstallProduct();
    MakeLargeFile(Delivered(scenario, L"Gross.dat"), kSize);
    scenario.WriteList({L"[FILES]", L"Gross.dat"});
    const std::wstring temporary = Installed(scenario, L"Gross.dat") + L".~upd";

    auto updater = scenario.Start();
    StartRun(updater, {.backup = true, .ask = false});
    HWND window = WaitForDialogTitled(updater.Id(), kCopyTitle, kRunWait);
    HWND bar = Control(window, ID_COPY_STATUS);
    WaitFor([&] { return Exists(temporary); }, L"the copy under its temporary name", kRunWait);
    std::set<DWORD_PTR> positions;
    long long longest = 0;
    int probes = 0;
    for (;;) {
        const auto sent = std::chrono::steady_clock::now();
        DWORD_PTR answer = 0;
        EXPECT_TRUE(SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answer)) << "no answer at all";
        const long long took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
        // The copy is over once it has been moved into place; a probe that
        // ran past that moment waited for the report box as well.
        if (!Exists(temporary)) break;
        longest = std::max(longest, took);
        DWORD_PTR position = 0;
        if (SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, 5000, &position)) positions.insert(position);
        ++probes;
        Sleep(20);
    }
    FinishWithReport(updater, 1, 1);
    EXPECT_EQ(SizeOf(Installed(scenario, L"Gross.dat")), kSize);
    EXPECT_GT(probes, 1) << "the copy was over before it could be watched";
    EXPECT_LT(longest, 500) << "the window stood still for " << longest << " ms";
    EXPECT_GE(positions.size(), 2u) << "the bar did not move within the file";
}

// ---- labels that show data ----------------------------------------------------------------------

// "D:\Forschung & Entwicklung" must not lose its "&" to an access key.
TEST(CopyRunLabels, ShowAmpersandsAsTheyAre) {
    Scenario scenario;
    scenario.InstallProduct({L"F&E.dat"});
    scenario.AddFile(L"F&E.dat", 100);
    SetLastWriteTime(Installed(scenario, L"F&E.dat"), FileTimeOf(2030, 1, 1));  // newer: a question holds the run
    scenario.WriteList({L"[FILES]", L"F&E.dat"});
    auto isData = [](HWND window, int id) {
        return (GetWindowLongW(Control(window, id), GWL_STYLE) & SS_NOPREFIX) != 0;
    };

    auto updater = scenario.Start();
    HWND dialog = WaitForStartDialog(updater);
    EXPECT_TRUE(isData(dialog, ID_SETUP_INFO_LABEL)) << "lblInfo";
    StartRun(updater, {.backup = true, .ask = false});
    auto question = WaitForMessageBox(updater.Id(), kDialogTitle, kRunWait);
    HWND copyWindow = WaitForDialogTitled(updater.Id(), kCopyTitle);
    EXPECT_EQ(Narrow(ControlText(copyWindow, ID_COPY_FROM)), "F&E.dat");
    EXPECT_TRUE(isData(copyWindow, ID_COPY_FROM)) << "lblVon";
    EXPECT_TRUE(isData(copyWindow, ID_COPY_TO)) << "lblNach";
    EXPECT_FALSE(isData(copyWindow, ID_COPY_LABEL1)) << "a fixed caption";
    question.Press(IDNO);
    FinishWithReport(updater, 0, 1);
}

}  // namespace
}  // namespace e2e
