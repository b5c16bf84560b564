// A run is one whole: a run that fails, or that is ended from outside, leaves
// the installation exactly as it was; the next start says so. Through the
// real Update.exe, as a user or a deployment tool meets it.
#include "CopyRunSteps.h"
#include "Expectations.h"
#include "Scenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace e2e {
namespace {

std::string OldBytesOf(const std::wstring& name) { return "alte Version von " + ToCp1252(name) + "\r\n"; }

// Every file of the installation (and its folders), with bytes, time and attributes.
std::string Everything(const Scenario& s) {
    std::string all;
    for (const auto& name : FilesMatching(s.InstallDir(), L"*")) {
        // The lock of a start that works here, opened by nobody else, gone when it ends.
        if (name == L"KESTROVA-Update.lock") continue;
        const std::wstring path = Installed(s, name);
        const DWORD attributes = GetFileAttributesW(path.c_str());
        all += Narrow(name) + " " + std::to_string(attributes & ~FILE_ATTRIBUTE_ARCHIVE);
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            all += " " + std::to_string(LastWriteTime(path)) + " " + ReadBytes(path);
        all += "\n";
    }
    return all;
}

// A start that finds an ended run: the box first, then the start dialog,
// which the user closes; the installation is looked at meanwhile.
void StartAndCloseAfterTheRecovery(Scenario& scenario, const std::function<void()>& whileTheDialogIsUp) {
    auto updater = scenario.Start();
    AcknowledgeRecovery(updater);
    const HWND dialog = WaitForStartDialog(updater, kRunWait);
    whileTheDialogIsUp();
    PostClose(dialog);
    EXPECT_EQ(updater.ExpectExit(kRunWait), 1602u);
}

// The product's executable is replaced, then the help file cannot be copied
// (its folder is missing): the executable is the old one again.
TEST(WholeRun, AFailingSilentRunLeavesNoHalfUpdatedProduct) {
    Scenario scenario;
    scenario.InstallProduct({L"Kestrova.dat"});
    scenario.AddFile(L"Kestrova.dat", 2000);
    scenario.AddFile(L"Hilfe\\k.chm", 1000);
    scenario.WriteList({L"[FILES]", L"Kestrova.dat", L"Hilfe\\k.chm"});
    const std::string before = Everything(scenario);
    auto updater = scenario.StartWith(L"/VERYSILENT /DIR=\"" + scenario.InstallDir() + L"\"");
    EXPECT_EQ(updater.ExpectExit(kRunWait), 1603u);
    EXPECT_EQ(Everything(scenario), before);
}

// Same size and the same second, other bytes: the old bytes are kept as the backup.
TEST(WholeRun, ATargetThatLooksLikeTheNewFileIsStillBackedUp) {
    Scenario scenario;
    scenario.InstallProduct({L"Kestrova.dat"});
    const std::wstring target = Installed(scenario, L"Kestrova.dat");
    const std::string old = ReadBytes(target);
    std::string other(old.size(), 'n');
    WriteBytes(Delivered(scenario, L"Kestrova.dat"), other);
    SetLastWriteTime(Delivered(scenario, L"Kestrova.dat"), LastWriteTime(target));
    scenario.WriteList({L"[FILES]", L"Kestrova.dat"});
    auto updater = scenario.StartWith(L"/VERYSILENT /BACKUP");
    EXPECT_EQ(updater.ExpectExit(kRunWait), 0u);
    EXPECT_EQ(ReadBytes(target), other);
    EXPECT_EQ(ReadBytes(target + L".BAK"), old);
}

// A delivered hidden file is hidden once installed; a second run still keeps
// the original in the backup.
TEST(WholeRun, AHiddenFileKeepsItsOriginalInTheBackupOverTwoRuns) {
    Scenario scenario;
    scenario.InstallProduct({L"Versteckt.dat"});
    scenario.AddFile(L"Versteckt.dat", 700);
    ASSERT_TRUE(SetFileAttributesW(Delivered(scenario, L"Versteckt.dat").c_str(), FILE_ATTRIBUTE_HIDDEN));
    scenario.WriteList({L"[FILES]", L"Versteckt.dat"});
    const std::wstring target = Installed(scenario, L"Versteckt.dat");
    for (int run = 1; run <= 2; ++run) {
        auto updater = scenario.StartWith(L"/VERYSILENT /BACKUP");
        EXPECT_EQ(updater.ExpectExit(kRunWait), 0u) << "run " << run;
        EXPECT_TRUE(GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_HIDDEN) << "run " << run;
        EXPECT_EQ(ReadBytes(target + L".BAK"), OldBytesOf(L"Versteckt.dat")) << "run " << run;
    }
}

// The fourth of six files is held open by the product: the rename failure,
// and the three before it are as they were.
TEST(WholeRun, ALockedFourthFileOfSixPutsTheFirstThreeBack) {
    Scenario scenario;
    std::vector<std::wstring> names, list = {L"[FILES]"};
    for (int i = 1; i <= 6; ++i) names.push_back(L"Datei" + std::to_wstring(i) + L".dat");
    scenario.InstallProduct(names);
    for (const auto& name : names) {
        scenario.AddFile(name, 1200);
        list.push_back(name);
    }
    scenario.WriteList(list);
    const std::string before = Everything(scenario);
    const std::wstring fourth = Installed(scenario, names[3]);

    // A file held before the start is found before the run begins (see
    // FilesInUseTests.cpp); held once the run has begun, it stops the rename.
    auto updater = scenario.Start();
    StartRun(updater, {.backup = true, .ask = true});
    auto first = WaitForMessageBox(updater.Id(), kDialogTitle, kRunWait);
    FileHandle held = HoldOpen(fourth, FILE_SHARE_READ | FILE_SHARE_WRITE);
    first.Press(IDYES);
    for (int answered = 1; answered < 4; ++answered) {
        WaitForMessageBox(updater.Id(), kDialogTitle, kRunWait).Press(IDYES);
    }
    AcknowledgeStop(updater, RenameFailureText(fourth, ERROR_SHARING_VIOLATION));
    ExpectEndedCleanly(updater, kRunWait);
    held.Reset();
    EXPECT_EQ(Everything(scenario), before);
}

// Ended in the middle of a run over many files: the next start puts every
// file back and says so, before the start dialog.
TEST(WholeRun, AKillInTheMiddleIsUndoneByTheNextStart) {
    Scenario scenario;
    std::vector<std::wstring> names, list = {L"[FILES]"};
    for (int i = 1; i <= 40; ++i) names.push_back(L"Datei" + std::to_wstring(i) + L".dat");
    scenario.InstallProduct(names);
    for (const auto& name : names) scenario.AddFile(name, 900);
    MakeLargeFile(Delivered(scenario, L"Gross.dat"), std::uint64_t{256} << 20);
    list.insert(list.end(), names.begin(), names.begin() + 20);
    list.push_back(L"Gross.dat");
    list.insert(list.end(), names.begin() + 20, names.end());
    scenario.WriteList(list);
    const std::string before = Everything(scenario);
    {
        auto updater = scenario.Start();
        StartRun(updater, {.backup = true, .ask = false});
        WaitFor([&] { return Exists(Installed(scenario, L"Gross.dat.~upd")); }, L"the large file's copy", kRunWait);
        updater.Kill();
    }
    ASSERT_NE(Everything(scenario), before) << "the run was ended before it changed anything";
    StartAndCloseAfterTheRecovery(scenario, [&] { EXPECT_EQ(Everything(scenario), before); });
    EXPECT_EQ(Everything(scenario), before);
}

// Ended while the second of two files waits for its question: the first is
// replaced, the second's original still stands in its place. Before the next
// start another file comes under the name that original was to move to (a
// copy an administrator keeps as its backup; without backups any file under
// its waiting name). The start puts the first file back and leaves the other
// file exactly as it is: it never takes the second original's place.
struct ForeignNameCase {
    const char* name;
    bool backup;
    const wchar_t* suffix;
};

class NameTakenAfterTheEnd : public testing::TestWithParam<ForeignNameCase> {};

TEST_P(NameTakenAfterTheEnd, IsLeftAsItIsAndNeverTakesTheOriginalsPlace) {
    const ForeignNameCase& c = GetParam();
    Scenario scenario;
    const std::vector<std::wstring> names = {L"Datei1.dat", L"Datei2.dat"};
    scenario.InstallProduct(names);
    for (const auto& name : names) scenario.AddFile(name, 1200);
    scenario.WriteList({L"[FILES]", names[0], names[1]});
    const std::string before = Everything(scenario);
    const std::wstring foreign = Installed(scenario, names[1]) + c.suffix;
    {
        auto updater = scenario.Start();
        StartRun(updater, {.backup = c.backup, .ask = true});
        WaitForMessageBox(updater.Id(), kDialogTitle, kRunWait).Press(IDYES);
        WaitForMessageBox(updater.Id(), kDialogTitle, kRunWait);
        WriteBytes(foreign, "eine andere Datei\r\n");
        updater.Kill();
    }
    ASSERT_TRUE(Exists(RunRecord(scenario)));
    ASSERT_NE(ReadBytes(Installed(scenario, names[0])), OldBytesOf(names[0])) << "the first file was not replaced";
    StartAndCloseAfterTheRecovery(scenario, [] {});
    EXPECT_EQ(ReadBytes(foreign), "eine andere Datei\r\n");
    ASSERT_TRUE(DeleteFileW(foreign.c_str()));
    EXPECT_EQ(Everything(scenario), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, NameTakenAfterTheEnd,
                         testing::Values(ForeignNameCase{"AsTheBackup", true, L".BAK"},
                                         ForeignNameCase{"AsTheWaitingNameWithoutBackups", false, L".~orig"}),
                         [](const testing::TestParamInfo<ForeignNameCase>& info) { return std::string(info.param.name); });

// The robot ends the real updater at twenty moments of a run over 200 small
// and two large files. After each, a start puts the installation back (it is
// wholly old), and a silent run then makes it wholly new, with the originals
// in their backups.
TEST(WholeRun, EndedAtTwentyMomentsAndStartedAgain) {
    Scenario scenario;
    std::vector<std::wstring> names, list = {L"[FILES]"};
    for (int i = 1; i <= 200; ++i) names.push_back(L"Klein" + std::to_wstring(i) + L".dat");
    for (const auto& name : names) scenario.AddFile(name, 1024);
    MakeLargeFile(Delivered(scenario, L"Gross1.dat"), std::uint64_t{16} << 20);
    MakeLargeFile(Delivered(scenario, L"Gross2.dat"), std::uint64_t{16} << 20);
    list.insert(list.end(), names.begin(), names.begin() + 100);
    list.push_back(L"Gross1.dat");
    list.insert(list.end(), names.begin() + 100, names.end());
    list.push_back(L"Gross2.dat");
    scenario.WriteList(list);
    std::vector<std::wstring> all = names;
    all.push_back(L"Gross1.dat");
    all.push_back(L"Gross2.dat");

    const auto wholly = [&](bool updated) {
        for (const auto& name : all) {
            const std::wstring target = Installed(scenario, name);
            if (!updated) {
                if (ReadBytes(target) != OldBytesOf(name) || Exists(target + L".BAK")) return Narrow(name) + " not old";
            } else if (SizeOf(target) != SizeOf(Delivered(scenario, name)) ||
                       ReadBytes(target + L".BAK") != OldBytesOf(name)) {
                return Narrow(name) + " not new";
            }
        }
        return std::string(Exists(RunRecord(scenario)) ? "record left" : "");
    };
    for (int moment = 0; moment < 20; ++moment) {
        SCOPED_TRACE("moment " + std::to_string(moment));
        scenario.InstallProduct(all);
        for (const auto& name : all) DeleteFileW((Installed(scenario, name) + L".BAK").c_str());
        {
            // Moments spread over the run: after so many backups, or inside a large copy.
            auto updater = scenario.StartWith(L"/VERYSILENT /BACKUP");
            const int backups = moment * 11;
            if (moment == 9 || moment == 19) {
                const std::wstring large = Installed(scenario, moment == 9 ? L"Gross1.dat.~upd" : L"Gross2.dat.~upd");
                WaitFor([&] { return Exists(large) || updater.WaitForExit(0ms).has_value(); }, L"a large copy",
                        kRunWait);
            } else {
                WaitFor([&] { return FilesMatching(scenario.InstallDir(), L"*.BAK").size() >= size_t(backups); },
                        L"the backups so far", kRunWait);
            }
            updater.Kill();
        }
        if (Exists(RunRecord(scenario))) {
            StartAndCloseAfterTheRecovery(scenario, [&] { EXPECT_EQ(wholly(false), ""); });
        } else {
            // Ended before the run began, or after it was done.
            EXPECT_TRUE(wholly(false).empty() || wholly(true).empty()) << wholly(false) << " / " << wholly(true);
        }
        auto rerun = scenario.StartWith(L"/VERYSILENT /BACKUP");
        EXPECT_EQ(rerun.ExpectExit(kRunWait), 0u);
        EXPECT_EQ(wholly(true), "");
    }
}

}  // namespace
}  // namespace e2e
