// Files that nobody frees, completed at the next restart of Windows: the
// renames handed to Windows and their order, the installation untouched until
// the restart, a start before it, and the finishing step after it that
// completes the run or puts the whole installation back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "copyrun/AtRestart.h"
#include "filesinuse/FilesInUse.h"
#include "platform/Cp1252.h"
#include "platform/Text.h"
#include "support/Delivery.h"
#include "face/RunFace.h"
#include "transaction/Recovery.h"

using namespace upd;
using namespace upd::test;

namespace {

const std::wstring kLog = L"C:\\Temp\\update.log";
const std::wstring kRecord = L"D:\\Prog\\KESTROVA-Update.journal";
const std::wstring kOcx = L"C:\\Windows\\System32\\Grid.ocx";
const FileUser kHolder{1234, L"", L"D:\\Prog\\KESTROVA.EXE"};

// An elevated administrator's delivery: the product's executable, a data
// file, a new file and a control in the system folder; the product runs and
// will not close.
struct HeldDelivery : ::testing::Test {
    Delivery d;
    HeldDelivery() {
        d.platform.elevated = true;
        d.platform.AddDirectory(L"C:\\Windows\\Temp");
        d.platform.AddDirectory(L"C:\\Windows\\System32");
        d.platform.SetEnv(L"PATH", L"C:\\Windows\\System32");
        d.platform.AddFile(L"C:\\Windows\\System32\\cmd.exe");
        d.platform.AddFile(L"C:\\Delivery\\Update.exe", "das Update-Programm");
        d.List("[FILES]\r\nKESTROVA.EXE\r\nKestrova.dat\r\nNeu.txt\r\nGrid.ocx\r\n"
               "[ACTIONS]\r\nrun aufraeumen.cmd;Aufr\xE4umen\r\n");
        for (const wchar_t* name : {L"KESTROVA.EXE", L"Kestrova.dat", L"Neu.txt", L"Grid.ocx"}) d.Deliver(name);
        d.Install(L"KESTROVA.EXE", "alt-exe").locked = true;
        d.Install(L"Kestrova.dat", "alt-dat");
        d.Install(L"Kestrova.dat.BAK", "alte Sicherung");
        d.platform.AddFile(kOcx, "alt-ocx");
        d.platform.selfRegisterResults[FakePlatform::Key(kOcx)] = 0;
        d.platform.fileUsers = {{kHolder}};
    }
    ExitCode Prepare(const std::wstring& switches) {
        return d.Run(L"/VERYSILENT /WAITCLOSE=0 /RESTARTREPLACE " + switches + L" /LOG=\"" + kLog + L"\"");
    }
    // Windows starts again and runs the finishing step as RunOnce names it.
    ExitCode RestartAndFinish() {
        d.platform.Restart();
        return Finish();
    }
    ExitCode Finish() {
        const auto entry = d.platform.runOnce.find(kRunOnceName);
        if (entry == d.platform.runOnce.end()) return static_cast<ExitCode>(0xDEAD);
        const std::wstring command = entry->second;  // a copy: the entry goes next
        const std::size_t programEnd = command.find(L'"', 1);
        d.platform.executablePath = command.substr(1, programEnd - 1);
        d.platform.runOnce.erase(entry);  // Windows takes the entry away as it starts it
        d.platform.fileUsers.clear();
        return d.Run(command.substr(programEnd + 1));
    }
    bool Logged(const std::wstring& text) {
        const auto events = d.LogEvents(kLog);
        return std::any_of(events.begin(), events.end(),
                           [&](const std::wstring& e) { return e.find(text) != std::wstring::npos; });
    }
    void ExpectWhollyOld() {
        EXPECT_EQ(d.Installed(L"KESTROVA.EXE"), "alt-exe");
        EXPECT_EQ(d.Installed(L"Kestrova.dat"), "alt-dat");
        EXPECT_EQ(d.Installed(L"Kestrova.dat.BAK"), "alte Sicherung");
        EXPECT_FALSE(d.platform.HasFile(L"D:\\Prog\\Neu.txt"));
        EXPECT_EQ(d.platform.File(kOcx).bytes, "alt-ocx");
    }
};

struct OrderCase {
    const char* name;
    const wchar_t* switches;
    std::vector<std::pair<std::wstring, std::wstring>> renames;
};
void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

class RestartOrder : public HeldDelivery, public ::testing::WithParamInterface<OrderCase> {};

// Per target in list order: the old backup aside, the original to its backup
// (or aside), then the new file into its place. A control in the system
// folder is always backed up.
TEST_P(RestartOrder, HandsTheRunsRenamesToWindowsInListOrderAndChangesNothingNow) {
    const OrderCase& c = GetParam();
    EXPECT_EQ(Prepare(c.switches), ExitCode::RestartRequired);
    EXPECT_EQ(d.platform.renamesAtRestart, c.renames);
    ExpectWhollyOld();
    EXPECT_EQ(d.platform.File(L"D:\\Prog\\Kestrova.dat.~upd").bytes, "neu");
    const auto record = ReadRunRecord(d.platform.File(kRecord).bytes);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->waitsForRestart);
    EXPECT_FALSE(record->complete);
    ASSERT_TRUE(record->actionsFolder);
    EXPECT_EQ(*record->actionsFolder, L"C:\\Delivery");
    EXPECT_EQ(record->actions, std::vector<std::wstring>{L"run aufraeumen.cmd"});
    EXPECT_TRUE(Logged(L"Datei Neu.txt: C:\\Delivery\\Neu.txt -> D:\\Prog\\Neu.txt: vorbereitet f\u00fcr den Neustart"));
    EXPECT_TRUE(d.platform.registeredControls.empty());
    EXPECT_TRUE(d.startedCommands.empty()) << "no action before the restart";
    // The record waits before the first rename is handed over, and the finishing step is there before it.
    const auto at = [&](const std::wstring& prefix) {
        return std::find_if(d.platform.log.begin(), d.platform.log.end(),
                            [&](const std::wstring& e) { return e.starts_with(prefix); });
    };
    const auto runOnce = at(L"SetRunOnce ");
    const auto waiting = std::find(runOnce, d.platform.log.end(), L"Flush " + kRecord);
    EXPECT_LT(waiting, at(L"RenameAtRestart "));
    EXPECT_LT(at(L"FlushFiles 4"), runOnce) << "the new files are on the disk first";
}

const std::wstring kProg = L"D:\\Prog\\";
INSTANTIATE_TEST_SUITE_P(
    Backups, RestartOrder,
    ::testing::Values(
        OrderCase{"WithBackups",
                  L"/BACKUP",
                  {{kProg + L"KESTROVA.EXE", kProg + L"KESTROVA.EXE.BAK"},
                   {kProg + L"KESTROVA.EXE.~upd", kProg + L"KESTROVA.EXE"},
                   {kProg + L"Kestrova.dat.BAK", kProg + L"Kestrova.dat.~bak"},
                   {kProg + L"Kestrova.dat", kProg + L"Kestrova.dat.BAK"},
                   {kProg + L"Kestrova.dat.~upd", kProg + L"Kestrova.dat"},
                   {kProg + L"Neu.txt.~upd", kProg + L"Neu.txt"},
                   {kOcx, kOcx + L".BAK"},
                   {kOcx + L".~upd", kOcx}}},
        OrderCase{"WithoutBackups",
                  L"/NOBACKUP",
                  {{kProg + L"KESTROVA.EXE", kProg + L"KESTROVA.EXE.~orig"},
                   {kProg + L"KESTROVA.EXE.~upd", kProg + L"KESTROVA.EXE"},
                   {kProg + L"Kestrova.dat", kProg + L"Kestrova.dat.~orig"},
                   {kProg + L"Kestrova.dat.~upd", kProg + L"Kestrova.dat"},
                   {kProg + L"Neu.txt.~upd", kProg + L"Neu.txt"},
                   {kOcx, kOcx + L".BAK"},
                   {kOcx + L".~upd", kOcx}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeldDelivery, AStartBeforeTheRestartTellsSoAndTouchesNothing) {
    ASSERT_EQ(Prepare(L"/BACKUP"), ExitCode::RestartRequired);
    const DiskImage before = d.platform.Disk();
    d.platform.log.clear();
    d.platform.messages.clear();
    d.platform.fileUsers.clear();
    EXPECT_EQ(d.Run(L""), ExitCode::FilesStillInUse);
    ASSERT_EQ(d.platform.messages.size(), 1u);
    EXPECT_EQ(d.platform.messages[0].text,
              L"Ein Update von KESTROVA wartet auf den Neustart von Windows. Bitte starten Sie Windows neu, bevor Sie "
              L"erneut aktualisieren.");
    EXPECT_EQ(d.platform.messages[0].style, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_TRUE(d.Writes().empty()) << testing::PrintToString(d.Writes());
    EXPECT_EQ(d.platform.Disk().files.size(), before.files.size());
    EXPECT_TRUE(d.platform.HasFile(kRecord));
}

TEST_F(HeldDelivery, TheFinishingStepCompletesTheRunAfterTheRestart) {
    ASSERT_EQ(Prepare(L"/BACKUP"), ExitCode::RestartRequired);
    const std::wstring finisher = d.platform.runOnce.at(kRunOnceName);
    EXPECT_EQ(RestartAndFinish(), ExitCode::Success);
    for (const wchar_t* name : {L"KESTROVA.EXE", L"Kestrova.dat", L"Neu.txt"}) EXPECT_EQ(d.Installed(name), "neu");
    EXPECT_EQ(d.Installed(L"KESTROVA.EXE.BAK"), "alt-exe");
    EXPECT_EQ(d.Installed(L"Kestrova.dat.BAK"), "alt-dat");
    EXPECT_FALSE(d.platform.HasFile(L"D:\\Prog\\Kestrova.dat.~bak"));
    EXPECT_EQ(d.platform.File(kOcx).bytes, "neu");
    EXPECT_EQ(d.platform.File(kOcx + L".BAK").bytes, "alt-ocx");
    EXPECT_TRUE(d.platform.registeredControls.count(FakePlatform::Key(kOcx)));
    EXPECT_FALSE(d.platform.HasFile(kRecord));
    EXPECT_TRUE(d.platform.runOnce.empty());
    // The batch ran, and then the interpreter that removes the finishing step's copy.
    ASSERT_EQ(d.startedCommands.size(), 2u);
    EXPECT_NE(d.startedCommands[0].find(L".BAT"), std::wstring::npos);
    EXPECT_NE(d.startedCommands[1].find(L"del /F /Q \"" + d.platform.executablePath + L"\""), std::wstring::npos);
    EXPECT_TRUE(Logged(L"Aktion 1 von 1: run aufraeumen.cmd"));
    EXPECT_TRUE(Logged(L"Registriert: " + kOcx));
    EXPECT_TRUE(Logged(L"KESTROVA wurde beim Neustart auf den aktuellen Stand gebracht."));
    EXPECT_NE(finisher.find(L" /AFTERRESTART /DIR=\"D:\\Prog\" /LOG=\"" + kLog + L"\""), std::wstring::npos);
}

// While the finishing step works, its record is held: another start (another
// user's, or without elevation, with a lock of its own) leaves it alone.
TEST_F(HeldDelivery, TheFinishingStepHoldsItsRecordWhileItWorks) {
    ASSERT_EQ(Prepare(L"/NOBACKUP"), ExitCode::RestartRequired);
    std::optional<Recovery> meanwhile;
    d.platform.onStart = [&](const std::wstring& commandLine) -> Result<FakeProcessScript> {
        // The confirmed action runs: a second start looks at the installation now.
        if (!meanwhile) meanwhile = RecoverUnfinishedRun(d.platform, {}, L"D:\\Prog\\");
        d.startedCommands.push_back(commandLine);
        return FakeProcessScript{};
    };
    EXPECT_EQ(RestartAndFinish(), ExitCode::Success);
    ASSERT_TRUE(meanwhile.has_value());
    EXPECT_EQ(*meanwhile, Recovery::Busy);
    EXPECT_FALSE(d.platform.HasFile(kRecord));
}

// The installation and the system folder, one line per file, and the controls registered.
std::vector<std::wstring> Installation(const DiskImage& disk) {
    std::vector<std::wstring> lines;
    for (const auto& [key, file] : disk.files)
        if (key.rfind(L"D:\\", 0) == 0 || key.rfind(L"C:\\WINDOWS\\SYSTEM32\\", 0) == 0)
            lines.push_back(key + L" \"" + FromUtf8(file.bytes) + L"\"");
    for (const auto& control : disk.registeredControls) lines.push_back(L"registriert " + control);
    return lines;
}

// The finishing step ended after any of its changes (a kill, or Windows
// starting again): the entry it wrote first starts it once more, and the run
// ends as one whole, exactly as an undisturbed finishing step ends it.
TEST_F(HeldDelivery, AFinishingStepEndedAfterAnyOfItsChangesIsTakenUpAgain) {
    ASSERT_EQ(Prepare(L"/BACKUP"), ExitCode::RestartRequired);
    d.platform.Restart();
    const std::wstring entry = d.platform.runOnce.at(kRunOnceName);
    d.platform.recordDisk = true;
    ASSERT_EQ(Finish(), ExitCode::Success);
    d.platform.recordDisk = false;
    const std::vector<std::wstring> whole = Installation(d.platform.Disk());
    const std::vector<DiskImage> points = d.platform.disks;
    ASSERT_GE(points.size(), 4u);
    const std::wstring program = d.platform.executablePath;
    for (std::size_t k = 0; k < points.size(); ++k) {
        SCOPED_TRACE("ended after change " + std::to_string(k + 1) + " of " + std::to_string(points.size()));
        d.platform.SetDisk(points[k]);
        d.platform.executablePath = program;
        d.platform.runOnce[kRunOnceName] = entry;
        const ExitCode code = Finish();
        EXPECT_TRUE(code == ExitCode::Success || code == ExitCode::Failed) << static_cast<int>(code);
        EXPECT_EQ(Installation(d.platform.Disk()), whole);
        EXPECT_FALSE(d.platform.HasFile(kRecord));
    }
    std::printf("[ sweep    ] %zu points within the finishing step\n", points.size());
}

// One new file gone before the restart: its rename fails at the start of
// Windows, and the finishing step puts every file back.
TEST_F(HeldDelivery, ARenameThatFailedAtTheRestartPutsTheWholeInstallationBack) {
    ASSERT_EQ(Prepare(L"/BACKUP"), ExitCode::RestartRequired);
    ASSERT_TRUE(d.platform.RemoveFiles(L"D:\\Prog\\Kestrova.dat.~upd").ok());
    EXPECT_EQ(RestartAndFinish(), ExitCode::Failed);
    ExpectWhollyOld();
    EXPECT_FALSE(d.platform.HasFile(L"D:\\Prog\\KESTROVA.EXE.BAK"));
    EXPECT_FALSE(d.platform.HasFile(kOcx + L".BAK"));
    EXPECT_FALSE(d.platform.HasFile(kRecord));
    EXPECT_TRUE(d.platform.runOnce.empty());
    EXPECT_TRUE(Logged(L"Datei D:\\Prog\\Kestrova.dat: beim Neustart nicht ersetzt"));
    EXPECT_TRUE(Logged(L"Die Installation ist wieder auf dem Stand vor dem Update."));
    EXPECT_EQ(d.startedCommands.size(), 1u) << "no action, only the clean-up";
}

// A delivery folder gone by the restart: the files are put in place, the actions are left out and logged.
TEST_F(HeldDelivery, WithoutItsDeliveryFolderTheFinishingStepRunsNoAction) {
    ASSERT_EQ(Prepare(L"/NOBACKUP"), ExitCode::RestartRequired);
    // The folder goes with everything in it.
    d.platform.Restart();
    DiskImage disk = d.platform.Disk();
    std::erase_if(disk.files, [](const auto& file) { return file.first.starts_with(L"C:\\DELIVERY\\"); });
    disk.directories.erase(L"C:\\DELIVERY");
    d.platform.SetDisk(disk);
    EXPECT_EQ(RestartAndFinish(), ExitCode::Success);
    EXPECT_EQ(d.Installed(L"Kestrova.dat"), "neu");
    EXPECT_FALSE(d.platform.HasFile(L"D:\\Prog\\Kestrova.dat.~orig"));
    EXPECT_TRUE(Logged(L"Der Ordner der Lieferung fehlt, die Aktionen werden nicht ausgef\u00fchrt: C:\\Delivery"))
        << ToUtf8(JoinLines(d.LogEvents(kLog)));
    EXPECT_EQ(d.startedCommands.size(), 1u);
}

TEST_F(HeldDelivery, WithoutAdministratorRightsTheSilentRunEndsWith1618AndSaysWhy) {
    d.platform.elevated = false;
    EXPECT_EQ(Prepare(L"/BACKUP"), ExitCode::FilesStillInUse);
    EXPECT_TRUE(d.platform.renamesAtRestart.empty());
    EXPECT_TRUE(d.platform.runOnce.empty());
    ExpectWhollyOld();
    EXPECT_TRUE(Logged(L"/RESTARTREPLACE: ohne Administratorrechte kann nichts f\u00fcr den Neustart von Windows "
                       L"vorgemerkt werden"));
}

const std::wstring kBoxEnd =
    L"Bitte beenden Sie diese Programme und w\u00e4hlen Sie dann \u201eWiederholen\u201c. \u201eWeiter\u201c bereitet "
    L"das Update jetzt vor und schlie\u00dft es beim n\u00e4chsten Neustart von Windows ab. \u201eAbbrechen\u201c "
    L"beendet das Update, ohne etwas zu ver\u00e4ndern.";

TEST_F(HeldDelivery, ContinueInTheElevatedBoxPreparesReportsAndEndsWith3010) {
    d.PressUpdate();
    d.platform.answers = {Answer::Continue, Answer::Ok};
    EXPECT_EQ(d.Run(L""), ExitCode::RestartRequired);
    ASSERT_GE(d.platform.messages.size(), 2u);
    EXPECT_TRUE(d.platform.messages[0].text.ends_with(kBoxEnd)) << ToUtf8(d.platform.messages[0].text);
    EXPECT_EQ(d.platform.messages[0].style, MB_CANCELTRYCONTINUE | MB_ICONEXCLAMATION);
    EXPECT_TRUE(d.platform.messages[1].text.starts_with(
        L"KESTROVA wird beim n\u00e4chsten Neustart von Windows auf den aktuellen Stand gebracht.\r\n"
        L"4 Dateien von 4 sind daf\u00fcr vorbereitet\r\n\r\nDas Update erfordert"));
    EXPECT_EQ(d.platform.messages[1].style, MB_OKCANCEL | MB_ICONQUESTION);
    ExpectWhollyOld();
    EXPECT_FALSE(d.platform.renamesAtRestart.empty());
}

TEST_F(HeldDelivery, WithoutAdministratorRightsTheBoxStaysAsItWas) {
    d.platform.elevated = false;
    d.PressUpdate();
    d.platform.answers = {Answer::Cancel};
    EXPECT_EQ(d.Run(L""), ExitCode::UserCancelled);
    ASSERT_EQ(d.platform.messages.size(), 1u);
    EXPECT_EQ(d.platform.messages[0].style, MB_RETRYCANCEL | MB_ICONEXCLAMATION);
    EXPECT_EQ(d.platform.messages[0].text.find(L"Weiter"), std::wstring::npos);
}

}  // namespace
