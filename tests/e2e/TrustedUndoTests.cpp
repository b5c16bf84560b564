// The undo trusts only what the run did, through the real Update.exe: a name
// left beside a file by anything earlier is never taken for an original, a
// torn record does not block the next start, a planted record loads nothing,
// a second start while a run works touches nothing, and a read-only delivery
// is put on the disk like any other.
#include "CopyRunSteps.h"
#include "Expectations.h"
#include "Scenario.h"

#include <gtest/gtest.h>

#include <string>

namespace e2e {
namespace {

const std::wstring kRecordName = L"KESTROVA-Update.journal";

std::string Build() { return UpdaterIs32Bit() ? "i686" : "x86_64"; }

// A record as a run of `build` writes it before its first change, for one target.
std::string RecordOf(const std::string& build, const std::wstring& target, bool existed, bool control) {
    const std::string path = Narrow(target);
    return "KESTROVA Update: Aufzeichnung eines laufenden Updates\r\nAusgabe\t" + build + "\r\nZiel\t" +
           (existed ? "1" : "0") + "\t0\t" + (control ? "1" : "0") + "\t" + path + "\t" + path + ".~orig\t" + path +
           ".~bak\r\nBegonnen\r\n";
}

// An installation as a run left it that was ended after replacing its file:
// the original waits aside, a half-made new file stands under its name.
std::string EndedAfterReplacing(const std::wstring& target) {
    const std::string original = ReadBytes(target);
    MoveFileW(target.c_str(), (target + L".~orig").c_str());
    WriteBytes(target, "halb fertig");
    return original;
}

struct World {
    Scenario scenario;
    TempFolder logs{L"kestrova-log"};
    std::wstring log = Join(logs.Path(), L"update.log");
    std::wstring record() const { return Join(scenario.InstallDir(), kRecordName); }
    Process Silent(const std::wstring& switches, Rights rights = Rights::Elevated) {
        return scenario.StartWith(L"/VERYSILENT " + switches + L" /LOG=\"" + log + L"\"", {}, rights);
    }
    std::string Log() const { return Exists(log) ? ReadBytes(log) : std::string(); }
};

struct LeftoverCase {
    const char* name;
    const wchar_t* switches;
    bool backupThere;
    const wchar_t* leftover;
};

class LeftoverName : public testing::TestWithParam<LeftoverCase> {};

TEST_P(LeftoverName, StaysAsItIsAndTheOriginalIsKeptOrBackedUp) {
    const LeftoverCase& c = GetParam();
    World w;
    w.scenario.InstallProduct({L"Kestrova.dat"});
    const std::wstring target = Installed(w.scenario, L"Kestrova.dat");
    const std::string original = ReadBytes(target);
    if (c.backupThere) WriteBytes(target + L".BAK", "alte Sicherung");
    WriteBytes(target + c.leftover, "liegengeblieben");
    w.scenario.AddFile(L"Kestrova.dat", 3000);
    w.scenario.WriteList({L"[FILES]", L"Kestrova.dat"});
    auto updater = w.Silent(c.switches);
    EXPECT_EQ(updater.ExpectExit(kRunWait), 0u) << w.Log();
    EXPECT_EQ(ReadBytes(target), ReadBytes(Delivered(w.scenario, L"Kestrova.dat")));
    EXPECT_EQ(ReadBytes(target + c.leftover), "liegengeblieben");
    if (std::wstring(c.switches) == L"/BACKUP") {
        EXPECT_EQ(ReadBytes(target + L".BAK"), original);
    }
    EXPECT_FALSE(Exists(w.record()));
    EXPECT_EQ(w.Log().find("R\xC3\xBC" "ckg\xC3\xA4ngig"), std::string::npos) << w.Log();
}

INSTANTIATE_TEST_SUITE_P(Cases, LeftoverName,
                         testing::Values(LeftoverCase{"OrigWithoutBackups", L"/NOBACKUP", false, L".~orig"},
                                         LeftoverCase{"BakUnderBackups", L"/BACKUP", true, L".~bak"}),
                         [](const testing::TestParamInfo<LeftoverCase>& info) { return std::string(info.param.name); });

// The record as a power cut leaves it when its first write never reached the disk.
TEST(TornRecord, OfZeroBytesIsRemovedAndTheRunGoesOn) {
    World w;
    w.scenario.InstallProduct({L"Kestrova.dat"});
    WriteBytes(w.record(), std::string(4096, '\0'));
    w.scenario.AddFile(L"Kestrova.dat", 1500);
    w.scenario.WriteList({L"[FILES]", L"Kestrova.dat"});
    auto updater = w.Silent(L"/NOBACKUP");
    EXPECT_EQ(updater.ExpectExit(kRunWait), 0u) << w.Log();
    EXPECT_NE(w.Log().find("noch nichts ver\xC3\xA4ndert hatte"), std::string::npos) << w.Log();
    EXPECT_FALSE(Exists(w.record()));
    EXPECT_EQ(ReadBytes(Installed(w.scenario, L"Kestrova.dat")), ReadBytes(Delivered(w.scenario, L"Kestrova.dat")));
}

// A record planted in the installation directory that names a library there
// as a control the run added: recovery would unregister it, that is, load it.
TEST(PlantedRecord, NamingAControlOutsideTheSystemFolderLoadsNothing) {
    World w;
    w.scenario.InstallProduct({L"Kestrova.dat"});
    const std::wstring probe = Installed(w.scenario, L"p.ocx");
    ASSERT_TRUE(CopyFileW(TestControlPath().c_str(), probe.c_str(), FALSE));
    const std::string planted = RecordOf(Build(), probe, false, true);
    WriteBytes(w.record(), planted);
    w.scenario.AddFile(L"Kestrova.dat", 1500);
    w.scenario.WriteList({L"[FILES]", L"Kestrova.dat"});
    const std::string before = ReadBytes(Installed(w.scenario, L"Kestrova.dat"));
    auto updater = w.Silent(L"");
    EXPECT_EQ(updater.ExpectExit(kRunWait), 1603u) << w.Log();
    const std::string log = w.Log();
    EXPECT_NE(log.find("Aufzeichnung eines Updates nicht lesbar"), std::string::npos) << log;
    EXPECT_EQ(log.find("abgemeldet"), std::string::npos) << log;
    EXPECT_TRUE(Exists(probe));
    EXPECT_EQ(ReadBytes(w.record()), planted);
    EXPECT_EQ(ReadBytes(Installed(w.scenario, L"Kestrova.dat")), before);
}

// While one run waits at its question, a second start, without elevation,
// touches nothing. (Windows gives the two different locks of the machine,
// Wine the same; either way the second finds the installation's lock held.)
TEST(OneAtATime, ASecondStartWhileARunWorksEndsWith1618) {
    World w;
    w.scenario.InstallProduct({L"Kestrova.dat"});
    w.scenario.AddFile(L"Kestrova.dat", 1500);
    w.scenario.WriteList({L"[FILES]", L"Kestrova.dat"});
    const std::wstring target = Installed(w.scenario, L"Kestrova.dat");
    const std::string original = ReadBytes(target);
    auto first = w.scenario.Start();
    StartRun(first, {.backup = true, .ask = true});
    auto question = WaitForMessageBox(first.Id(), kDialogTitle, kRunWait);
    ASSERT_TRUE(Exists(w.record()));
    {
        auto second = w.Silent(L"/NOBACKUP", Rights::Standard);
        EXPECT_EQ(second.ExpectExit(kRunWait), 1618u) << w.Log();
    }
    EXPECT_EQ(ReadBytes(target), original);
    EXPECT_TRUE(Exists(w.record()));
    // The first run goes on as if nothing had happened.
    question.Press(IDYES);
    WaitForMessageBox(first.Id(), kDialogTitle, kRunWait).Press(IDOK);
    EXPECT_EQ(first.ExpectExit(kRunWait), 0u);
    EXPECT_EQ(ReadBytes(target + L".BAK"), original);
    EXPECT_FALSE(Exists(w.record()));
}

// A run of another kind (Windows gives a standard and an elevated run
// different locks) holds its record open for writing, as every run does: a
// start finds it held and leaves it and the installation alone.
TEST(OneAtATime, ARecordHeldByAWorkingRunIsNeitherUndoneNorTouched) {
    World w;
    w.scenario.InstallProduct({L"Kestrova.dat"});
    const std::wstring target = Installed(w.scenario, L"Kestrova.dat");
    const std::string original = EndedAfterReplacing(target);
    const std::string record = RecordOf(Build(), target, true, false);
    WriteBytes(w.record(), record);
    w.scenario.AddFile(L"Kestrova.dat", 1500);
    w.scenario.WriteList({L"[FILES]", L"Kestrova.dat"});
    {
        FileHandle working = HoldOpen(w.record(), FILE_SHARE_READ, GENERIC_WRITE);
        auto updater = w.Silent(L"/NOBACKUP");
        EXPECT_EQ(updater.ExpectExit(kRunWait), 1618u) << w.Log();
        EXPECT_NE(w.Log().find("ein anderes Update arbeitet"), std::string::npos) << w.Log();
        EXPECT_EQ(ReadBytes(target), "halb fertig");
        EXPECT_EQ(ReadBytes(target + L".~orig"), original);
    }
    // Once it is let go (that run was ended), the next start puts it right.
    auto updater = w.Silent(L"/NOBACKUP");
    EXPECT_EQ(updater.ExpectExit(kRunWait), 0u) << w.Log();
    EXPECT_FALSE(Exists(target + L".~orig"));
    EXPECT_EQ(ReadBytes(target), ReadBytes(Delivered(w.scenario, L"Kestrova.dat")));
}

// An installation as an ended run left it, a recovery due, and a delivery.
std::string RecoveryDue(World& w, const std::wstring& target) {
    w.scenario.InstallProduct({L"Kestrova.dat"});
    const std::string original = EndedAfterReplacing(target);
    WriteBytes(w.record(), RecordOf(Build(), target, true, false));
    w.scenario.AddFile(L"Kestrova.dat", 1500);
    w.scenario.WriteList({L"[FILES]", L"Kestrova.dat"});
    return original;
}

// A recovery is due, and another start holds the installation's lock (a
// start of the other kind: Windows gives an elevated and a standard start
// different locks of the machine). Elevated or not, this start ends with
// 1618 before it looks at the record, and touches nothing; once the other
// has ended, the next start puts the installation right.
class HeldInstallation : public testing::TestWithParam<Rights> {};

TEST_P(HeldInstallation, IsNeitherRecoveredNorTouched) {
    World w;
    const std::wstring target = Installed(w.scenario, L"Kestrova.dat");
    const std::string original = RecoveryDue(w, target);
    const std::wstring lock = Join(w.scenario.InstallDir(), L"KESTROVA-Update.lock");
    WriteBytes(lock, "");
    {
        FileHandle other = HoldOpen(lock, 0);
        auto updater = w.Silent(L"/NOBACKUP", GetParam());
        EXPECT_EQ(updater.ExpectExit(kRunWait), 1618u) << w.Log();
        EXPECT_NE(w.Log().find("Ein anderes Update arbeitet in diesem Installationsverzeichnis"), std::string::npos)
            << w.Log();
        EXPECT_EQ(ReadBytes(target), "halb fertig");
        EXPECT_EQ(ReadBytes(target + L".~orig"), original);
        EXPECT_TRUE(Exists(w.record()));
    }
    auto updater = w.Silent(L"/NOBACKUP");
    EXPECT_EQ(updater.ExpectExit(kRunWait), 0u) << w.Log();
    EXPECT_FALSE(Exists(target + L".~orig"));
    EXPECT_EQ(ReadBytes(target), ReadBytes(Delivered(w.scenario, L"Kestrova.dat")));
    EXPECT_FALSE(Exists(w.record()));
    // The lock goes with the start that held it.
    EXPECT_FALSE(Exists(lock));
}

INSTANTIATE_TEST_SUITE_P(Starts, HeldInstallation, testing::Values(Rights::Elevated, Rights::Standard),
                         [](const testing::TestParamInfo<Rights>& info) {
                             return std::string(info.param == Rights::Elevated ? "Elevated" : "Standard");
                         });

// Two starts at once while a recovery is due: the first (elevated) puts the
// installation back and says so; the second (standard), started while the
// first still holds the installation, ends with 1618. The installation is
// wholly old, recovered once.
TEST(OneAtATime, TwoStartsWhileARecoveryIsDueRecoverItOnce) {
    World w;
    const std::wstring target = Installed(w.scenario, L"Kestrova.dat");
    const std::string original = RecoveryDue(w, target);
    auto first = w.scenario.Start();
    auto told = WaitForMessageBox(first.Id(), kDialogTitle, kRunWait);
    EXPECT_EQ(Narrow(told.Text()), Narrow(kRecoveredText));
    {
        auto second = w.Silent(L"/NOBACKUP", Rights::Standard);
        EXPECT_EQ(second.ExpectExit(kRunWait), 1618u) << w.Log();
    }
    EXPECT_EQ(ReadBytes(target), original);
    EXPECT_FALSE(Exists(target + L".~orig"));
    told.Press(IDOK);
    PostClose(WaitForStartDialog(first));
    EXPECT_EQ(first.ExpectExit(kRunWait), 1602u);
    EXPECT_EQ(ReadBytes(target), original);
    EXPECT_FALSE(Exists(target + L".~orig"));
    EXPECT_FALSE(Exists(w.record()));
    EXPECT_FALSE(Exists(Join(w.scenario.InstallDir(), L"KESTROVA-Update.lock")));
}

// A run of the other build (64-bit beside 32-bit sees another system folder)
// was ended: this build leaves its record alone and names the build to start.
TEST(OtherBuildsRecord, IsLeftAloneAndTheBoxNamesTheBuildToStart) {
    World w;
    w.scenario.InstallProduct({L"Kestrova.dat"});
    const std::wstring target = Installed(w.scenario, L"Kestrova.dat");
    const std::string original = EndedAfterReplacing(target);
    const std::string record = RecordOf(UpdaterIs32Bit() ? "x86_64" : "i686", target, true, false);
    WriteBytes(w.record(), record);
    w.scenario.AddFile(L"Kestrova.dat", 1500);
    w.scenario.WriteList({L"[FILES]", L"Kestrova.dat"});
    auto updater = w.scenario.Start();
    AcknowledgeStop(updater, L"Ein unterbrochenes Update von KESTROVA lie\u00df sich nicht r\u00fcckg\u00e4ngig machen.\r\n"
                             L"Es wurde von der " + std::wstring(UpdaterIs32Bit() ? L"64" : L"32") +
                                 L"-Bit-Ausgabe des Updates begonnen; nur diese kann es r\u00fcckg\u00e4ngig machen.");
    EXPECT_EQ(updater.ExpectExit(kRunWait), 1603u);
    EXPECT_EQ(ReadBytes(w.record()), record);
    EXPECT_EQ(ReadBytes(target), "halb fertig");
    EXPECT_EQ(ReadBytes(target + L".~orig"), original);
}

// Deliveries from CDs and read-only shares keep the read-only attribute.
TEST(ReadOnlyDelivery, IsPutOnTheDiskWithoutAFailure) {
    World w;
    w.scenario.InstallProduct({L"Kestrova.dat"});
    w.scenario.AddFile(L"Kestrova.dat", 2500);
    w.scenario.AddFile(L"Neu.dat", 2500);
    for (const wchar_t* name : {L"Kestrova.dat", L"Neu.dat"})
        ASSERT_TRUE(SetFileAttributesW(Delivered(w.scenario, name).c_str(), FILE_ATTRIBUTE_READONLY));
    w.scenario.WriteList({L"[FILES]", L"Kestrova.dat", L"Neu.dat"});
    auto updater = w.Silent(L"/NOBACKUP");
    const DWORD code = updater.ExpectExit(kRunWait);
    const std::string log = w.Log();
    EXPECT_EQ(code, 0u) << log;
    EXPECT_EQ(log.find("fehlgeschlagen"), std::string::npos) << log;
    for (const wchar_t* name : {L"Kestrova.dat", L"Neu.dat"}) {
        EXPECT_TRUE(GetFileAttributesW(Installed(w.scenario, name).c_str()) & FILE_ATTRIBUTE_READONLY);
        SetFileAttributesW(Installed(w.scenario, name).c_str(), FILE_ATTRIBUTE_NORMAL);
        SetFileAttributesW(Delivered(w.scenario, name).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

}  // namespace
}  // namespace e2e
