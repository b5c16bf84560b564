// Faults a real PC adds to the ones the updater names itself. Whatever the
// fault, no installed file is lost, and none is ever left torn.
#include "CopyRunSteps.h"
#include "Expectations.h"
#include "Scenario.h"

#include "platform/ControlIds.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

// ---- the updater ended in the middle of a copy ----------------------------------------------

// One file under a fault: whether an older version is installed, and the backup option.
struct FaultCase {
    const char* name;
    bool installed;  // an older version of the file is installed
    bool backup;
};
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class KilledMidCopy : public testing::TestWithParam<FaultCase> {};

TEST_P(KilledMidCopy, LeavesTheOldOrTheWholeNewFileAndTheNextRunFinishes) {
    const auto& c = GetParam();
    constexpr std::uint64_t kSize = std::uint64_t{512} << 20;
    const std::string old = "alte Version von Gross.dat\r\n";
    Scenario scenario;
    scenario.InstallProduct(c.installed ? std::vector<std::wstring>{L"Gross.dat"} : std::vector<std::wstring>{});
    MakeLargeFile(Delivered(scenario, L"Gross.dat"), kSize);
    scenario.WriteList({L"[FILES]", L"Gross.dat"});
    const std::wstring target = Installed(scenario, L"Gross.dat");
    const std::wstring temporary = target + L".~upd";
    {
        auto updater = scenario.Start();
        StartRun(updater, {.backup = c.backup, .ask = false});
        WaitFor([&] { return Exists(temporary) && SizeOf(temporary) > 0; }, L"the copy under its temporary name",
                kRunWait);
        updater.Kill();
    }
    ASSERT_TRUE(Exists(temporary)) << "the copy was over before the updater was ended";
    EXPECT_LT(SizeOf(temporary), kSize);
    // Under the file's own name never part of the new one; the original waits aside.
    EXPECT_FALSE(Exists(target));
    ASSERT_TRUE(Exists(RunRecord(scenario)));

    // The next start puts the installation back first and says so, then the run goes through.
    auto updater = scenario.Start();
    AcknowledgeRecovery(updater);
    WaitForStartDialog(updater);
    if (c.installed) {
        EXPECT_EQ(ReadBytes(target), old);
    } else {
        EXPECT_FALSE(Exists(target));
    }
    EXPECT_FALSE(Exists(target + L".BAK"));
    EXPECT_EQ(Leftovers(scenario.InstallDir(), L"Gross.dat"), std::vector<std::wstring>{});
    StartRun(updater, {.backup = c.backup, .ask = false});
    FinishWithReport(updater, 1, 1);
    EXPECT_EQ(SizeOf(target), kSize);
    EXPECT_EQ(Leftovers(scenario.InstallDir(), L"Gross.dat"), std::vector<std::wstring>{});
    // The original in the backup after the second run, as the option says.
    if (c.installed && c.backup) {
        EXPECT_EQ(ReadBytes(target + L".BAK"), old);
    } else {
        EXPECT_FALSE(Exists(target + L".BAK"));
    }
    EXPECT_FALSE(Exists(RunRecord(scenario)));
}

INSTANTIATE_TEST_SUITE_P(Faults, KilledMidCopy,
                         testing::Values(FaultCase{"NewFile", false, true}, FaultCase{"ReplacedWithBackup", true, true},
                                         FaultCase{"ReplacedWithoutBackup", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a delivery file that is gone by the time it is copied ---------------------------------

// After the copy of `name`, listed after Erste.dat, failed: its original under
// its own name (nothing for a file new to the installation), no backup and no
// temporary copy of it; Erste.dat is put back as it was: the run is undone whole.
void ExpectOriginalKept(const Scenario& scenario, const std::wstring& name, const FaultCase& c) {
    const std::wstring target = Installed(scenario, name);
    if (c.installed) {
        EXPECT_EQ(ReadBytes(target), OldBytesOf(name));
        EXPECT_EQ(LastWriteTime(target), FileTimeOf(2003, 5, 1));
    } else {
        EXPECT_FALSE(Exists(target));
    }
    EXPECT_FALSE(Exists(target + L".BAK"));
    EXPECT_EQ(Leftovers(scenario.InstallDir(), name), std::vector<std::wstring>{});
    EXPECT_EQ(ReadBytes(Installed(scenario, L"Erste.dat")), OldBytesOf(L"Erste.dat"));
    EXPECT_FALSE(Exists(Installed(scenario, L"Erste.dat.BAK")));
    EXPECT_FALSE(Exists(RunRecord(scenario)));
}

class VanishedDeliveryFile : public testing::TestWithParam<FaultCase> {};

// The list was read while the file was there; it goes while the start dialog
// waits. The run must say so, not skip the file as if the user had declined it.
TEST_P(VanishedDeliveryFile, StopsWithTheCopyFailureAndKeepsTheOriginal) {
    const auto& c = GetParam();
    Scenario scenario;
    std::vector<std::wstring> installed = {L"Erste.dat"};
    if (c.installed) installed.push_back(L"Weg.dat");
    scenario.InstallProduct(installed);
    scenario.AddFile(L"Erste.dat", 1000);
    scenario.AddFile(L"Weg.dat", 2000);
    scenario.WriteList({L"[FILES]", L"Erste.dat", L"Weg.dat"});
    const std::wstring target = Installed(scenario, L"Weg.dat");

    auto updater = scenario.Start();
    StartRun(updater, {.backup = c.backup, .ask = false},
             [&] { ASSERT_TRUE(DeleteFileW(Delivered(scenario, L"Weg.dat").c_str())); });
    AcknowledgeStop(updater, CopyFailureText(target, scenario.InstallDir() + L"\\", ERROR_FILE_NOT_FOUND));
    ExpectEndedCleanly(updater, kRunWait);

    ExpectOriginalKept(scenario, L"Weg.dat", c);
}

INSTANTIATE_TEST_SUITE_P(Faults, VanishedDeliveryFile,
                         testing::Values(FaultCase{"InstalledWithBackup", true, true},
                                         FaultCase{"InstalledWithoutBackup", true, false},
                                         FaultCase{"NewToTheInstallation", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the backup of an earlier update -------------------------------------------------------

// One installed file with a backup from an earlier update beside it.
struct EarlierBackup {
    Scenario scenario;
    std::wstring target;
    std::wstring backup;
    EarlierBackup() {
        scenario.InstallProduct({L"Kestrova.dat"});
        scenario.AddFile(L"Kestrova.dat", 3000);
        scenario.WriteList({L"[FILES]", L"Kestrova.dat"});
        target = Installed(scenario, L"Kestrova.dat");
        backup = target + L".BAK";
        WriteBytes(backup, "Sicherung vom letzten Mal");
    }
};

TEST(OldBackup, ReadOnlyOneIsReplaced) {
    EarlierBackup world;
    ASSERT_TRUE(SetFileAttributesW(world.backup.c_str(), FILE_ATTRIBUTE_READONLY));

    auto updater = world.scenario.Start();
    StartRun(updater, {.backup = true, .ask = false});
    FinishWithReport(updater, 1, 1);

    EXPECT_EQ(ReadBytes(world.target), ReadBytes(Delivered(world.scenario, L"Kestrova.dat")));
    EXPECT_EQ(ReadBytes(world.backup), OldBytesOf(L"Kestrova.dat"));
    EXPECT_EQ(Leftovers(world.scenario.InstallDir(), L"Kestrova.dat"), std::vector<std::wstring>{});
}

// Another program holds the old backup open: it cannot make room, so the
// target cannot take its name, and nothing is changed.
TEST(OldBackup, LockedOneStopsWithTheRenameFailureAndLeavesTheTarget) {
    EarlierBackup world;
    const auto before = world.scenario.DiskState();
    FileHandle held = HoldOpen(world.backup, FILE_SHARE_READ | FILE_SHARE_WRITE);

    auto updater = world.scenario.Start();
    StartRun(updater, {.backup = true, .ask = false});
    AcknowledgeStop(updater, RenameFailureText(world.target, ERROR_SHARING_VIOLATION));
    ExpectEndedCleanly(updater, kRunWait);
    held.Reset();

    EXPECT_EQ(Narrow(Differences(before, world.scenario.DiskState())), "");
}

// ---- follow-up actions that cannot run -----------------------------------------------------

// An update of one file whose described actions write a marker into the
// delivery folder; the updater gets the given environment.
struct ActionsWorld {
    Scenario scenario;
    TempFolder temp{L"kestrova-temp"};
    ActionsWorld() {
        scenario.InstallProduct({L"Eins.dat"});
        scenario.AddFile(L"Eins.dat", 1500);
        scenario.WriteList({L"[FILES]", L"Eins.dat", L"[ACTIONS]", L"MSG Nachricht;Hinweis anzeigen",
                            L"RUN cmd /c echo eins> marker.txt;Markieren"});
    }
    std::wstring Marker() const { return Delivered(scenario, L"marker.txt"); }
    // Runs until the actions question and answers OK.
    // Without elevation: only then do TEMP and COMSPEC choose where the batch
    // lies and what runs it.
    Process RunAndConfirm(const std::vector<EnvChange>& env) {
        auto updater = scenario.Start(env, Rights::Standard);
        StartRun(updater, {.backup = true, .ask = false});
        auto question = WaitForMessageBox(updater.Id(), kDialogTitle, kRunWait);
        EXPECT_EQ(question.Icon(), BoxIcon::Question);
        question.Press(IDOK);
        return updater;
    }
};

// No batch file can be made: no message, no command; the window closes and
// the updater ends as after any run.
void ExpectNoBatchRuns(const std::wstring& tempValue) {
    ActionsWorld world;
    auto updater = world.RunAndConfirm({{L"TEMP", tempValue}, {L"TMP", tempValue}});
    ExpectEndedCleanly(updater, kRunWait);  // a message box would hold it open
    EXPECT_EQ(ReadBytes(Installed(world.scenario, L"Eins.dat")), ReadBytes(Delivered(world.scenario, L"Eins.dat")));
    EXPECT_FALSE(Exists(world.Marker()));
}

TEST(TemporaryFolder, NamingAFileRunsNoBatchAndLeavesNothing) {
    TempFolder folder(L"kestrova-temp-datei");
    const std::wstring file = Join(folder.Path(), L"keinOrdner.tmp");
    WriteBytes(file, "eine Datei, kein Ordner");
    const auto before = Snapshot(folder.Path());
    ExpectNoBatchRuns(file);
    EXPECT_EQ(Narrow(Differences(before, Snapshot(folder.Path()))), "");
}

TEST(CommandInterpreter, MissingProgramReportsTheStartFailureAndTheBatchGoes) {
    ActionsWorld world;
    const std::wstring comspec = Join(SystemFolder(), L"gibtesnicht.exe");
    ASSERT_FALSE(Exists(comspec));
    auto updater = world.RunAndConfirm({{L"TEMP", world.temp.Path()}, {L"TMP", world.temp.Path()},
                                        {L"COMSPEC", comspec}});
    auto message = WaitForMessageBox(updater.Id(), kDialogTitle, kRunWait);
    EXPECT_EQ(Narrow(message.Text()), "Nachricht");
    message.Press(IDOK);

    auto failure = WaitForMessageBox(updater.Id(), kDialogTitle, kRunWait);
    EXPECT_EQ(Narrow(failure.Text()), Narrow(L"Beim Start ist der folgende Fehler aufgetreten:\r\n" +
                                             std::to_wstring(ERROR_FILE_NOT_FOUND) + L", " +
                                             ErrorText(ERROR_FILE_NOT_FOUND)));
    EXPECT_EQ(failure.Buttons(), std::vector<int>{IDOK});
    EXPECT_EQ(failure.Icon(), BoxIcon::Information);
    EXPECT_EQ(FilesMatching(world.temp.Path(), L"*.BAT").size(), 1u) << "the batch file goes after the start";
    failure.Press(IDOK);

    ExpectEndedCleanly(updater, kRunWait);
    EXPECT_FALSE(Exists(world.Marker()));
    EXPECT_EQ(FilesMatching(world.temp.Path(), L"*"), std::vector<std::wstring>{}) << "something was left behind";
}

// ---- registry values the lookup cannot use -------------------------------------------------

// The registry reads values through a 1024-byte buffer, in the ANSI code page:
// a text of n characters takes n + 1 bytes.
std::wstring TextOfBytes(const std::wstring& start, std::size_t bytes) {
    return start + std::wstring(bytes - 1 - start.size(), L'x');
}

struct RegistryCase {
    const char* name;
    DWORD pathType;  // 0: no value "PATH"
    std::function<std::wstring(const Scenario&)> path;
    DWORD defaultType;  // 0: no default value
    bool warning;
    std::function<std::wstring(const Scenario&)> box;  // the directory box afterwards
};
void PrintTo(const RegistryCase& c, std::ostream* out) { *out << c.name; }

class UnusualRegistryValue : public testing::TestWithParam<RegistryCase> {};

TEST_P(UnusualRegistryValue, CountsAsNotFoundOrAsItsTypeReads) {
    const auto& c = GetParam();
    Scenario scenario;
    scenario.InstallProduct();
    scenario.AddFile(L"Kestrova.dat", 100);
    scenario.WriteList({L"[FILES]", L"Kestrova.dat"});
    scenario.Registration().Remove();
    if (c.pathType) scenario.Registration().SetPath(c.path(scenario), c.pathType);
    if (c.defaultType) scenario.Registration().SetDefault(Installed(scenario, L"KESTROVA.EXE"), c.defaultType);

    auto updater = scenario.Start();
    if (c.warning) {
        auto warning = WaitForMessageBox(updater.Id(), kSearchTitle);
        EXPECT_EQ(warning.Buttons(), (std::vector<int>{IDYES, IDNO}));
        warning.Press(IDYES);
    }
    // The dialog shows only once the lookup is over: a warning would have come first.
    HWND dialog = WaitForStartDialog(updater);
    const std::wstring box = c.box(scenario);
    EXPECT_EQ(Narrow(ControlText(dialog, ID_SETUP_INSTPATH)), Narrow(box));
    EXPECT_EQ(ControlEnabled(dialog, ID_SETUP_START), !box.empty());
    PostClose(dialog);
    ExpectEndedCleanly(updater);
}

const auto kInstallDir = [](const Scenario& s) { return s.InstallDir(); };
const auto kInstallDirWithBackslash = [](const Scenario& s) { return s.InstallDir() + L"\\"; };
const auto kEmpty = [](const Scenario&) { return std::wstring(); };
// The installation, then ";" and filling up to the given size.
std::function<std::wstring(const Scenario&)> PathOfBytes(std::size_t bytes) {
    return [bytes](const Scenario& s) { return TextOfBytes(s.InstallDir() + L";", bytes); };
}
// Two strings: REG_MULTI_SZ ends with an empty one.
const auto kTwoStrings = [](const Scenario& s) {
    return s.InstallDir() + L'\0' + L"D:\\Anderes" + L'\0';
};

INSTANTIATE_TEST_SUITE_P(
    Faults, UnusualRegistryValue,
    testing::Values(
        RegistryCase{"PathOf1024BytesIsRead", REG_SZ, PathOfBytes(1024), 0, false, kInstallDir},
        RegistryCase{"PathOf1025BytesLeadsToTheDefault", REG_SZ, PathOfBytes(1025), REG_SZ, false,
                     kInstallDirWithBackslash},
        RegistryCase{"PathOf1025BytesAloneWarns", REG_SZ, PathOfBytes(1025), 0, true, kEmpty},
        // Other types count as found, with empty text: the default is not read.
        RegistryCase{"BinaryPath", REG_BINARY, kInstallDir, REG_SZ, false, kEmpty},
        RegistryCase{"MultiStringPath", REG_MULTI_SZ, kTwoStrings, REG_SZ, false, kEmpty},
        RegistryCase{"BinaryDefault", 0, kEmpty, REG_BINARY, false, kEmpty},
        RegistryCase{"MultiStringDefault", 0, kEmpty, REG_MULTI_SZ, false, kEmpty}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a disk that fills up ------------------------------------------------------------------

class DiskFull : public testing::TestWithParam<FaultCase> {};

// The harness mounts a small drive (E2E_SMALL_DRIVE, 8 MB); a 20 MB file cannot fit.
TEST_P(DiskFull, StopsWithTheDiskFullTextAndPutsTheOriginalBack) {
    const auto& c = GetParam();
    const std::wstring drive = HarnessSetting(L"E2E_SMALL_DRIVE");
    if (drive.empty()) GTEST_SKIP() << "no small drive given (E2E_SMALL_DRIVE)";
    Scenario scenario;
    scenario.InstallElsewhere(drive, L"Kestrova Buero");
    scenario.InstallProduct({L"Erste.dat", L"Gross.dat"});
    scenario.AddFile(L"Erste.dat", 1000);
    MakeLargeFile(Delivered(scenario, L"Gross.dat"), 20u << 20);
    scenario.WriteList({L"[FILES]", L"Erste.dat", L"Gross.dat"});
    const std::wstring target = Installed(scenario, L"Gross.dat");

    auto updater = scenario.Start();
    StartRun(updater, {.backup = c.backup, .ask = false});
    AcknowledgeStop(updater, CopyFailureText(target, scenario.InstallDir() + L"\\", ERROR_DISK_FULL));
    ExpectEndedCleanly(updater, kRunWait);

    ExpectOriginalKept(scenario, L"Gross.dat", c);
}

INSTANTIATE_TEST_SUITE_P(Faults, DiskFull,
                         testing::Values(FaultCase{"WithBackup", true, true},
                                         FaultCase{"WithoutBackup", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a file over 4 GB ----------------------------------------------------------------------

// Sizes past 32 bits in the start dialog, in the question and in the
// progress; the copy is whole. Both files are sparse; the copy is not.
TEST(LargeFile, OverFourGigabytesIsShownCountedAndCopiedWhole) {
    constexpr std::uint64_t kBig = std::uint64_t{5} << 30;
    constexpr std::uint64_t kInstalledSize = std::uint64_t{9} << 29;  // 4.5 GB
    constexpr std::uint64_t kSmall = 5000;
    Scenario scenario;
    scenario.InstallProduct({L"Klein.dat"});
    const std::wstring big = Installed(scenario, L"Gross.dat");
    MakeLargeFile(big, kInstalledSize);
    MakeLargeFile(Delivered(scenario, L"Gross.dat"), kBig);
    scenario.AddFile(L"Klein.dat", kSmall);
    // Both installed files are newer, so each is asked about and the run waits there.
    SetLastWriteTime(big, FileTimeOf(2030, 1, 1));
    SetLastWriteTime(Installed(scenario, L"Klein.dat"), FileTimeOf(2030, 1, 1));
    scenario.WriteList({L"[FILES]", L"Gross.dat", L"Klein.dat"});

    auto updater = scenario.Start();
    HWND dialog = WaitForStartDialog(updater);
    EXPECT_EQ(Narrow(ControlText(dialog, ID_SETUP_INFO_LABEL)),
              Narrow(L"2 Dateien, " + Grouped(kBig + kSmall) + L" Bytes"));
    Click(dialog, ID_SETUP_FILES);
    auto list = WaitForMessageBox(updater.Id(), kDialogTitle);
    EXPECT_EQ(Narrow(list.Text()), "Gross.dat, 5120MB\r\nKlein.dat, 4KB\r\n");
    list.Press(IDOK);
    StartRun(updater, {.backup = true, .ask = false});

    auto first = WaitForMessageBox(updater.Id(), kDialogTitle, kRunWait);
    const std::wstring firstText = first.Text();
    EXPECT_TRUE(firstText.starts_with(big + L" (Original)\r\n\t" + Grouped(kInstalledSize) + L", "))
        << Narrow(firstText);
    EXPECT_NE(firstText.find(L"\r\n\r\nGross.dat (neue Version)\r\n\t" + Grouped(kBig) + L", "), std::wstring::npos)
        << Narrow(firstText);
    HWND copyWindow = WaitForDialogTitled(updater.Id(), kCopyTitle);
    const auto atStart = ReadProgress(copyWindow, ID_COPY_STATUS);
    EXPECT_EQ(atStart.position, atStart.low);
    first.Press(IDYES);

    // The second question comes once the big copy is done: the bar stands
    // at 5 GB of 5 GB and 5000 bytes, within its range.
    auto second = WaitForMessageBox(updater.Id(), kDialogTitle, 5min);
    // The box is there a moment before its loop takes messages; until then a
    // window that was busy copying for a while counts as hung.
    ProgressReading afterBig{};
    WaitFor(
        [&] {
            try {
                afterBig = ReadProgress(copyWindow, ID_COPY_STATUS);
                return true;
            } catch (const RobotError&) {
                return false;
            }
        },
        L"the copy window to answer after the copy");
    EXPECT_LT(afterBig.low, afterBig.high);
    EXPECT_LE(afterBig.position, afterBig.high);
    EXPECT_GE(afterBig.position - afterBig.low, (afterBig.high - afterBig.low) / 100 * 99)
        << "position " << afterBig.position << " of " << afterBig.low << ".." << afterBig.high;
    EXPECT_TRUE(second.Text().starts_with(Installed(scenario, L"Klein.dat") + L" (Original)"));
    second.Press(IDNO);
    FinishWithReport(updater, 1, 2);

    EXPECT_EQ(SizeOf(big), kBig);
    EXPECT_EQ(SizeOf(big + L".BAK"), kInstalledSize);
    EXPECT_EQ(Leftovers(scenario.InstallDir(), L"Gross.dat"), std::vector<std::wstring>{});
    EXPECT_EQ(ReadBytes(Installed(scenario, L"Klein.dat")), OldBytesOf(L"Klein.dat"));
}

// ---- a path longer than 260 characters -----------------------------------------------------

// Deep folders, as a user's profile or a network share makes them.
TEST(LongPath, DeepInstallationIsCopiedAndNeverSkipped) {
    std::wstring deep;
    for (int level = 1; level <= 8; ++level) deep += L"Ordner mit einem langen Namen " + std::to_wstring(level) + L"\\";
    Scenario scenario;
    scenario.InstallElsewhere(L"", deep + L"Kestrova Buero");
    scenario.InstallProduct({L"Kestrova.dat"});
    scenario.AddFile(L"Kestrova.dat", 4000);
    scenario.WriteList({L"[FILES]", L"Kestrova.dat"});
    const std::wstring target = Installed(scenario, L"Kestrova.dat");
    ASSERT_GT(target.size(), 260u);

    auto updater = scenario.Start();
    StartRun(updater, {.backup = true, .ask = false});
    FinishWithReport(updater, 1, 1);
    EXPECT_EQ(ReadBytes(target), ReadBytes(Delivered(scenario, L"Kestrova.dat")));
    EXPECT_EQ(ReadBytes(target + L".BAK"), OldBytesOf(L"Kestrova.dat"));
    EXPECT_EQ(Leftovers(scenario.InstallDir(), L"Kestrova.dat"), std::vector<std::wstring>{});
}

// ---- a user who may read but not write -----------------------------------------------------
// These run only in the harness's second pass, as a user without rights on
// folders that root laid out: E2E_READONLY_INSTALL holds KESTROVA.EXE and an
// older Kestrova.dat, E2E_READONLY_TEMP is empty.

class UnprivilegedInstallation : public testing::TestWithParam<FaultCase> {};

TEST_P(UnprivilegedInstallation, StopsWithItsMessageAndChangesNothing) {
    const std::wstring install = HarnessSetting(L"E2E_READONLY_INSTALL");
    if (install.empty()) GTEST_SKIP() << "not the unprivileged pass (E2E_READONLY_INSTALL)";
    Scenario scenario;
    scenario.UseInstallation(install);
    scenario.AddFile(L"Kestrova.dat", 3000);
    scenario.WriteList({L"[FILES]", L"Kestrova.dat"});
    const std::wstring target = Installed(scenario, L"Kestrova.dat");
    const auto before = Snapshot(install);

    auto updater = scenario.Start();
    StartRun(updater, {.backup = GetParam().backup, .ask = false});
    // The record of the run cannot be made there: the first file cannot be copied.
    AcknowledgeStop(updater, CopyFailureText(target, install + L"\\", ERROR_ACCESS_DENIED));
    ExpectEndedCleanly(updater, kRunWait);
    EXPECT_EQ(Narrow(Differences(before, Snapshot(install))), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, UnprivilegedInstallation,
                         testing::Values(FaultCase{"WithBackup", true, true},
                                         FaultCase{"WithoutBackup", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UnprivilegedTemporaryFolder, ReadOnlyOneRunsNoBatchAndLeavesNothing) {
    const std::wstring temp = HarnessSetting(L"E2E_READONLY_TEMP");
    if (temp.empty()) GTEST_SKIP() << "not the unprivileged pass (E2E_READONLY_TEMP)";
    ExpectNoBatchRuns(temp);
    EXPECT_EQ(FilesMatching(temp, L"*"), std::vector<std::wstring>{});
}

}  // namespace
}  // namespace e2e
