// A run is one whole, wherever it is ended. The fake platform records the
// disk after every change a run makes; for each of those points a new start
// on that disk must first find the installation exactly as it was before the
// run (or, once the run had put every file in place, exactly as after it),
// and a complete run from there must give exactly what an undisturbed run
// gives. The same for a run that fails at its third file, and for a
// recovery that is itself ended at any of its changes. A crash is a killed
// process, and, under the crash model, a power cut, which may lose every
// byte written since its file's last flush.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "support/Delivery.h"
#include "transaction/Recovery.h"
#include "transaction/RunRecord.h"

using namespace upd;
using namespace upd::test;

namespace {

const std::wstring kSystem = L"C:\\WINDOWS\\SYSTEM32\\";
const std::wstring kRecord = L"D:\\Prog\\KESTROVA-Update.journal";

// A new file beside a stale backup, a file with an old backup, a .DLL into
// the system folder, a control that registers, a control that is new to the
// machine, a file in a subfolder, a file listed twice and a hidden target.
void LayOut(Delivery& d) {
    d.List("[FILES]\r\nNeu.txt\r\nApp.exe\r\nGrid.dll\r\nChart.ocx\r\nHilfe\\k.chm\r\nApp.exe\r\nVersteckt.dat\r\n"
           "Karte.ocx\r\n");
    for (const wchar_t* name :
         {L"Neu.txt", L"App.exe", L"Grid.dll", L"Chart.ocx", L"Hilfe\\k.chm", L"Versteckt.dat", L"Karte.ocx"})
        d.Deliver(name, "neu: " + d.platform.ToAnsi(name));
    d.Install(L"Neu.txt.BAK", "veraltete Sicherung");
    d.Install(L"App.exe", "alte App").security = L"nur Administratoren";
    d.Install(L"App.exe.BAK", "noch \u00e4ltere App");
    d.platform.AddFile(kSystem + L"Grid.dll", "alte DLL", kOlder).readOnly = true;
    d.platform.AddFile(kSystem + L"Chart.ocx", "altes Steuerelement", kOlder);
    d.Install(L"Hilfe\\k.chm", "alte Hilfe");
    d.Install(L"Versteckt.dat", "alt und versteckt").hidden = true;
    d.platform.RegisterControl(kSystem + L"Chart.ocx");
}

void MayRegister(Delivery& d) {
    for (const wchar_t* control : {L"Chart.ocx", L"Karte.ocx"})
        d.platform.selfRegisterResults[FakePlatform::Key(kSystem + control)] = 0;
}

// The installation and the system folder, one line per file and control,
// with the version each control's registration came from.
std::vector<std::wstring> Describe(const DiskImage& disk) {
    std::vector<std::wstring> lines;
    for (const auto& [key, file] : disk.files) {
        if (key.rfind(L"D:\\", 0) != 0 && key.rfind(L"C:\\WINDOWS\\", 0) != 0) continue;
        std::wstring bytes;
        for (unsigned char ch : file.bytes) bytes += static_cast<wchar_t>(ch);
        lines.push_back(disk.fileNames.at(key) + L" \"" + bytes + L"\" " + std::to_wstring(file.seconds) +
                        (file.hidden ? L" H" : L"") + (file.system ? L" S" : L"") + (file.readOnly ? L" R" : L"") +
                        (file.security.empty() ? L"" : L" [" + file.security + L"]"));
    }
    for (const auto& control : disk.registeredControls) {
        const auto from = disk.registeredFrom.find(control);
        std::wstring bytes;
        if (from != disk.registeredFrom.end())
            for (unsigned char ch : from->second) bytes += static_cast<wchar_t>(ch);
        lines.push_back(L"registriert " + control + L" aus \"" + bytes + L"\"");
    }
    return lines;
}

bool HasRecord(const DiskImage& disk) { return disk.files.count(FakePlatform::Key(kRecord)) != 0; }

// A record whose list of targets reached the disk: from then on changes may
// have been made, and undoing them is worth telling. Before, nothing was.
bool RecordBegun(const DiskImage& disk) {
    const auto it = disk.files.find(FakePlatform::Key(kRecord));
    if (it == disk.files.end()) return false;
    const auto record = ReadRunRecord(it->second.bytes);
    return record && record->begun;
}

bool RecordSaysComplete(const DiskImage& disk) {
    const auto it = disk.files.find(FakePlatform::Key(kRecord));
    if (it == disk.files.end()) return false;
    const auto record = ReadRunRecord(it->second.bytes);
    return record && record->complete;
}

// Every file was in place: the record says so, or it is gone (a run makes
// its record before its first change and removes it after its last).
bool RunWasWhole(const DiskImage& disk) { return !HasRecord(disk) || RecordSaysComplete(disk); }

// A start that only puts the installation right: the user closes the start dialog.
struct Restart {
    Delivery d;
    explicit Restart(const DiskImage& disk, bool recordDisk = false) {
        d.platform.SetDisk(disk);
        MayRegister(d);
        d.platform.recordDisk = recordDisk;
        d.host.users[L"frmUpdate"] = [](HeadlessForm& form) { form.Close(); };
        EXPECT_EQ(d.Run(L""), ExitCode::UserCancelled);
    }
    bool ToldOfTheUndo() const {
        return std::any_of(d.platform.messages.begin(), d.platform.messages.end(), [](const ShownMessage& m) {
            return m.text == RecoveredText() && m.style == (MB_OK | MB_ICONINFORMATION) && m.title == L"KESTROVA Update";
        });
    }
};

struct SweepCase {
    const char* name;
    const wchar_t* switches;
    bool powerCut;  // the crash model: data written since its file's last flush may be lost
};
void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

// A disk as a crash left it, and where in the run that was.
struct CrashPoint {
    DiskImage disk;
    std::string where;
};

struct Sweep : ::testing::TestWithParam<SweepCase> {
    std::wstring Switches() const { return std::wstring(L"/VERYSILENT /DIR=D:\\Prog ") + GetParam().switches; }

    // What a crash after each of these changes may leave.
    std::vector<CrashPoint> CrashPoints(const std::vector<DiskImage>& changes, const std::string& what) const {
        std::vector<CrashPoint> points;
        for (std::size_t k = 0; k < changes.size(); ++k)
            for (auto& outcome : CrashOutcomes(changes[k], GetParam().powerCut))
                points.push_back({std::move(outcome.disk), what + " after change " + std::to_string(k + 1) + " of " +
                                                               std::to_string(changes.size()) + outcome.what});
        return points;
    }

    // The disk before and after an undisturbed run, after a second run over
    // that, and what a crash after each change of the undisturbed run leaves.
    DiskImage before, after, afterRerun;
    std::vector<CrashPoint> crashPoints;
    std::size_t changes = 0;

    void RunUndisturbed() {
        Delivery d;
        LayOut(d);
        MayRegister(d);
        before = d.platform.Disk();
        d.platform.recordDisk = true;
        ASSERT_EQ(d.Run(Switches()), ExitCode::Success);
        after = d.platform.Disk();
        changes = d.platform.disks.size();
        crashPoints = CrashPoints(d.platform.disks, "run ended");
        ASSERT_NE(Describe(before), Describe(after));
        d.platform.recordDisk = false;
        ASSERT_EQ(d.Run(Switches()), ExitCode::Success);
        afterRerun = d.platform.Disk();
    }

    // From this disk, a start puts the installation right: as before the run,
    // or, once the record says every file was in place, as after it. A
    // complete run from there gives what an undisturbed one gives (or, when
    // the first was finished, what a second run over it gives).
    void RecoverAndComplete(const CrashPoint& point) { RecoverAndComplete(point, RunWasWhole(point.disk)); }
    void RecoverAndComplete(const CrashPoint& point, bool complete) {
        SCOPED_TRACE(point.where);
        Restart restart(point.disk);
        EXPECT_EQ(Describe(restart.d.platform.Disk()), Describe(complete ? after : before));
        EXPECT_EQ(restart.ToldOfTheUndo(), !complete && RecordBegun(point.disk));
        EXPECT_EQ(restart.d.Run(Switches()), ExitCode::Success);
        EXPECT_EQ(Describe(restart.d.platform.Disk()), Describe(complete ? afterRerun : after));
    }
};

TEST_P(Sweep, EveryCrashPointLeavesTheInstallationAsBeforeOrAsAfter) {
    RunUndisturbed();
    ASSERT_GE(crashPoints.size(), 15u);
    for (const auto& point : crashPoints) RecoverAndComplete(point);
    std::printf("[ sweep    ] %zu crash points after %zu changes\n", crashPoints.size(), changes);
}

TEST_P(Sweep, ARunThatFailsAtItsThirdFileIsUndoneAndSoIsEachOfItsCrashPoints) {
    RunUndisturbed();
    Delivery d;
    LayOut(d);
    MayRegister(d);
    d.platform.FailNext(L"CopyOver", kSystem + L"Grid.dll", Failure{112, L"Nicht gen\u00fcgend Speicherplatz."});
    d.platform.recordDisk = true;
    ASSERT_EQ(d.Run(Switches() + L" /LOG=C:\\Temp\\u.log"), ExitCode::Failed);
    EXPECT_EQ(Describe(d.platform.Disk()), Describe(before));
    const auto events = d.LogEvents(L"C:\\Temp\\u.log");
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::wstring& event) {
        return event.rfind(L"Meldung (nicht angezeigt): Fehler: " + kSystem + L"Grid.dll konnte nicht kopiert", 0) == 0;
    }));
    // Until the last step of the undo, a crash leaves a record that says the run was not whole.
    d.platform.disks.pop_back();
    for (const auto& point : CrashPoints(d.platform.disks, "undo path,")) RecoverAndComplete(point);
}

TEST_P(Sweep, ARecoveryThatIsEndedItselfIsTakenUpAgain) {
    RunUndisturbed();
    std::size_t points = 0;
    for (const auto& ended : crashPoints) {
        Restart recovering(ended.disk, true);
        for (const auto& point : CrashPoints(recovering.d.platform.disks, ended.where + ", its recovery ended")) {
            RecoverAndComplete(point, RunWasWhole(ended.disk));
            ++points;
        }
    }
    EXPECT_GT(points, crashPoints.size());
    std::printf("[ sweep    ] %zu crash points within recoveries\n", points);
}

// After a crash, and before the next start, another file comes under one of
// the names the run uses beside a target, where that name is free: an
// administrator's copy as "<name>.BAK", or any file as "<name>.~orig" or
// "<name>.~bak". The start tells it from the run's own files by what the look
// before the run saw: it stays exactly as it is, never takes an original's
// place, is never removed as a leftover of a complete run, and no original is lost. Where it takes the name a file of the run
// must go back to, the undo cannot end: the record stays, the start says so.
TEST_P(Sweep, AFileThatComesUnderAFreeNameOfTheRunIsLeftAsItIs) {
    RunUndisturbed();
    const std::vector<std::wstring> targets = {L"D:\\Prog\\Neu.txt",     L"D:\\Prog\\App.exe",
                                               kSystem + L"Grid.dll",      kSystem + L"Chart.ocx",
                                               L"D:\\Prog\\Hilfe\\k.chm", L"D:\\Prog\\Versteckt.dat",
                                               kSystem + L"Karte.ocx"};
    std::vector<std::string> beforeBytes;
    for (const auto& [key, file] : before.files) beforeBytes.push_back(file.bytes);
    std::size_t undone = 0, refused = 0;
    for (const auto& point : crashPoints) {
        if (!RecordBegun(point.disk)) continue;
        const bool complete = RecordSaysComplete(point.disk);
        for (const auto& target : targets)
            for (const wchar_t* suffix : {L".BAK", L".~orig", L".~bak"}) {
                const std::wstring name = target + suffix;
                const std::wstring key = FakePlatform::Key(name);
                if (point.disk.files.count(key)) continue;
                SCOPED_TRACE(point.where + ", " + std::string(name.begin(), name.end()));
                DiskImage disk = point.disk;
                FakeFile foreign;
                foreign.bytes = "fremd";
                foreign.seconds = 14'000'000'000;
                disk.files[key] = foreign;
                disk.fileNames[key] = name;
                Delivery d;
                d.platform.SetDisk(disk);
                MayRegister(d);
                d.host.users[L"frmUpdate"] = [](HeadlessForm& form) { form.Close(); };
                const ExitCode code = d.Run(L"");
                DiskImage now = d.platform.Disk();
                ASSERT_TRUE(now.files.count(key));
                EXPECT_EQ(now.files[key].bytes, "fremd");
                EXPECT_EQ(now.files[key].seconds, foreign.seconds);
                now.files.erase(key);
                now.fileNames.erase(key);
                if (code == ExitCode::UserCancelled) {
                    ++undone;
                    EXPECT_EQ(Describe(now), Describe(complete ? after : before));
                    continue;
                }
                ++refused;
                EXPECT_EQ(code, ExitCode::Failed);
                EXPECT_TRUE(HasRecord(now));
                // Nothing lost: every file of before is still there, under some name.
                for (const auto& bytes : beforeBytes)
                    EXPECT_TRUE(std::any_of(now.files.begin(), now.files.end(),
                                            [&](const auto& file) { return file.second.bytes == bytes; }))
                        << bytes;
            }
    }
    EXPECT_GT(undone, 0u);
    std::printf("[ sweep    ] a file under a free name of the run: %zu undone or finished around it, %zu refused\n", undone,
                refused);
}

// The mark that says every file is in place cannot be put on the disk, yet
// it may reach the disk later all the same: the run takes it back before
// its undo. Wherever the undo is ended, the next start undoes, never
// finishes forward over a half-undone installation; a power cut that leaves
// zeros after the record's targets is no record of a run that changed nothing.
TEST_P(Sweep, ARunWhoseMarkCannotBePutOnTheDiskIsUndoneAndSoIsEachOfItsCrashPoints) {
    RunUndisturbed();
    Delivery d;
    LayOut(d);
    MayRegister(d);
    int recordFlushes = 0;
    d.platform.failWhen = [&](const std::wstring& call, const std::wstring& path) -> std::optional<Failure> {
        // The first flush puts the targets on the disk, the second the mark.
        if (call != L"Flush" || path != kRecord || ++recordFlushes != 2) return std::nullopt;
        return Failure{1117, L"E/A-Fehler"};
    };
    d.platform.recordDisk = true;
    ASSERT_EQ(d.Run(Switches()), ExitCode::Failed);
    EXPECT_EQ(Describe(d.platform.Disk()), Describe(before));
    ASSERT_GT(recordFlushes, 2);
    d.platform.disks.pop_back();  // the record gone: the undo was whole
    for (const auto& point : CrashPoints(d.platform.disks, "mark not flushed,")) RecoverAndComplete(point);
}

// A recovery's own step can fail as well: a look, a rename, a removal, a
// flush. It is then not done: its record stays and the next start takes it
// up. The record never goes over an installation that is neither as before
// the run nor as after it, and nobody is told of an undo that did not happen.
struct FailingRecoveryStep : Sweep {};

TEST_P(FailingRecoveryStep, LeavesItsRecordForTheNextStartOrTheInstallationWhole) {
    RunUndisturbed();
    static const std::set<std::wstring> kSteps = {L"LookAt",      L"RenameFile",     L"RemoveFiles",
                                                  L"ClearAttributes", L"FlushFiles", L"Flush", L"ReadRecordFile",
                                                  L"OpenRecordFile"};
    std::size_t failures = 0, stayed = 0;
    for (const auto& point : crashPoints) {
        if (!HasRecord(point.disk)) continue;
        const bool complete = RunWasWhole(point.disk);
        for (std::size_t k = 1;; ++k) {
            Delivery d;
            d.platform.SetDisk(point.disk);
            MayRegister(d);
            d.host.users[L"frmUpdate"] = [](HeadlessForm& form) { form.Close(); };
            std::size_t seen = 0;
            std::wstring failed;
            d.platform.failWhen = [&](const std::wstring& call, const std::wstring& path) -> std::optional<Failure> {
                if (!kSteps.count(call) || path.rfind(L"C:\\Delivery\\", 0) == 0 || ++seen != k) return std::nullopt;
                failed = call + L" " + path;
                return Failure{5, L"Zugriff verweigert"};
            };
            const ExitCode code = d.Run(L"");
            if (failed.empty()) break;  // past its last step
            ++failures;
            SCOPED_TRACE(point.where + ", step " + std::to_string(k) + " of its recovery fails: " +
                         testing::PrintToString(failed));
            if (!HasRecord(d.platform.Disk())) {
                DiskImage expected = complete ? after : before;
                // A backup whose attributes could not be cleared (or looked at) keeps them: nothing is lost.
                if (complete && failed.ends_with(L".BAK") &&
                    (failed.rfind(L"ClearAttributes ", 0) == 0 || failed.rfind(L"LookAt ", 0) == 0)) {
                    const std::wstring path = failed.substr(failed.find(L' ') + 1);
                    const FakeFile& left = d.platform.File(path);
                    FakeFile& file = expected.files.at(FakePlatform::Key(path));
                    std::tie(file.hidden, file.system, file.readOnly) = std::tie(left.hidden, left.system, left.readOnly);
                }
                EXPECT_EQ(Describe(d.platform.Disk()), Describe(expected));
                continue;
            }
            ++stayed;
            EXPECT_TRUE(code == ExitCode::Failed || code == ExitCode::UserCancelled) << static_cast<int>(code);
            EXPECT_FALSE(std::any_of(d.platform.messages.begin(), d.platform.messages.end(),
                                     [](const ShownMessage& m) { return m.text == RecoveredText(); }));
            Restart next(d.platform.Disk());
            EXPECT_EQ(Describe(next.d.platform.Disk()), Describe(complete ? after : before));
        }
    }
    EXPECT_GT(stayed, 0u);
    std::printf("[ sweep    ] %zu failing recovery steps, %zu left their record\n", failures, stayed);
}

// Beside every point where a run can be ended, the step itself can fail:
// a look, a rename, a copy, taking the original's security, a flush, the
// record's writing, a removal, an attribute. However it fails, the run ends
// wholly old with 1603 or wholly new with 0; what it leaves for a clean-up
// the next start finishes. Never mixed, never an original lost.
// A failure is not a crash: no crash model here.
struct FailingStep : Sweep {};

TEST_P(FailingStep, LeavesTheInstallationWhollyOldOrWhollyNew) {
    RunUndisturbed();
    static const std::set<std::wstring> kSteps = {
        L"LookAt",      L"LookAtWithBackup", L"RenameFile",       L"CopyOver",       L"TakeSecurity", L"FlushFiles",
        L"Append",      L"Flush",            L"CreateRecordFile", L"ReadRecordFile", L"RemoveFiles",  L"ClearAttributes",
        L"HoldMachineLock"};
    std::size_t steps = 0;
    {
        Delivery d;
        LayOut(d);
        MayRegister(d);
        d.platform.failWhen = [&](const std::wstring& call, const std::wstring& path) -> std::optional<Failure> {
            steps += kSteps.count(call) && path.rfind(L"C:\\Delivery\\", 0) != 0;
            return std::nullopt;
        };
        ASSERT_EQ(d.Run(Switches()), ExitCode::Success);
    }
    ASSERT_GE(steps, 30u);
    std::size_t undone = 0, whole = 0;
    for (std::size_t k = 1; k <= steps; ++k) {
        Delivery d;
        LayOut(d);
        MayRegister(d);
        std::size_t seen = 0;
        std::wstring failed;
        d.platform.failWhen = [&](const std::wstring& call, const std::wstring& path) -> std::optional<Failure> {
            // A new file that cannot be looked at counts as a No in the
            // question before replacing (the file is kept, the run goes on).
            if (!kSteps.count(call) || path.rfind(L"C:\\Delivery\\", 0) == 0 || ++seen != k) return std::nullopt;
            failed = call + L" " + path;
            return Failure{5, L"Zugriff verweigert"};
        };
        const ExitCode code = d.Run(Switches());
        SCOPED_TRACE("step " + std::to_string(k) + " of " + std::to_string(steps) + " fails: " +
                     testing::PrintToString(failed));
        ASSERT_TRUE(code == ExitCode::Success || code == ExitCode::Failed || code == ExitCode::AlreadyRunning)
            << static_cast<int>(code);
        if (code != ExitCode::Success) {
            // Undone before the run ended: nothing for the next start to do.
            EXPECT_EQ(Describe(d.platform.Disk()), Describe(before));
            ++undone;
        } else {
            // Success only where the failed step was a clean-up after every
            // new file was in place and on the disk, or a stale backup that
            // stays: a failed look, copy, flush or mark is never a success.
            const bool cleanUp = failed.rfind(L"RemoveFiles ", 0) == 0 || failed.rfind(L"ClearAttributes ", 0) == 0 ||
                                 (failed.rfind(L"RenameFile ", 0) == 0 && failed.ends_with(L".BAK"));
            EXPECT_TRUE(cleanUp);
            ++whole;
        }
        DiskImage expected = code == ExitCode::Success ? after : before;
        // An old backup beside a target that is not there, which cannot be
        // set aside, stays where it is; the run goes on and says so.
        if (code == ExitCode::Success && failed.rfind(L"RenameFile ", 0) == 0 && failed.ends_with(L".BAK")) {
            const std::wstring key = FakePlatform::Key(failed.substr(11));
            expected.files[key] = before.files.at(key);
            expected.fileNames[key] = before.fileNames.at(key);
        }
        // A backup whose attributes cannot be cleared keeps them: nothing is lost.
        if (code == ExitCode::Success && failed.rfind(L"ClearAttributes ", 0) == 0 && failed.ends_with(L".BAK")) {
            const std::wstring key = FakePlatform::Key(failed.substr(16));
            const FakeFile& left = d.platform.File(failed.substr(16));
            FakeFile& file = expected.files.at(key);
            std::tie(file.hidden, file.system, file.readOnly) = std::tie(left.hidden, left.system, left.readOnly);
        }
        Restart restart(d.platform.Disk());
        EXPECT_FALSE(restart.ToldOfTheUndo());
        EXPECT_EQ(Describe(restart.d.platform.Disk()), Describe(expected));
    }
    EXPECT_GT(undone, 0u);
    EXPECT_GT(whole, 0u);
    std::printf("[ sweep    ] %zu failing steps: %zu undone, %zu whole\n", steps, undone, whole);
}

INSTANTIATE_TEST_SUITE_P(BackupSettings, Sweep,
                         ::testing::Values(SweepCase{"Backups", L"/BACKUP", false},
                                           SweepCase{"NoBackups", L"/NOBACKUP", false},
                                           SweepCase{"BackupsPowerCut", L"/BACKUP", true},
                                           SweepCase{"NoBackupsPowerCut", L"/NOBACKUP", true}),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(BackupSettings, FailingRecoveryStep,
                         ::testing::Values(SweepCase{"Backups", L"/BACKUP", false},
                                           SweepCase{"NoBackups", L"/NOBACKUP", false}),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(BackupSettings, FailingStep,
                         ::testing::Values(SweepCase{"Backups", L"/BACKUP", false},
                                           SweepCase{"NoBackups", L"/NOBACKUP", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// From the run's first change to the installation until its record says that
// every new file is in place, the installation is neither as before nor
// complete, and a logoff or shutdown would leave it so: it is held off all
// that time, and let go after the run.
TEST(EndOfSession, IsHeldOffFromTheFirstChangeUntilTheRecordIsComplete) {
    Delivery d;
    LayOut(d);
    MayRegister(d);
    const auto installation = [](DiskImage disk) {
        disk.files.erase(FakePlatform::Key(kRecord));
        return Describe(disk);
    };
    const std::vector<std::wstring> before = installation(d.platform.Disk());
    std::vector<std::pair<DiskImage, bool>> changes;  // the disk after each change, and whether a logoff waited
    d.platform.onChange = [&] { changes.emplace_back(d.platform.Disk(), d.platform.endOfSessionHolds > 0); };
    ASSERT_EQ(d.Run(L"/VERYSILENT"), ExitCode::Success);
    bool complete = false;
    std::size_t held = 0;
    for (std::size_t k = 0; k < changes.size() && !complete; ++k) {
        const auto& [disk, heldOff] = changes[k];
        if (installation(disk) != before) {
            EXPECT_TRUE(heldOff) << "change " << k + 1 << " of " << changes.size();
            ++held;
        }
        complete = RecordSaysComplete(disk);
    }
    EXPECT_TRUE(complete);
    EXPECT_GT(held, 0u);
    EXPECT_EQ(d.platform.endOfSessionHolds, 0);
}

// A delivered hidden file stays hidden once installed; a second run over
// it must still keep the original in the backup.
TEST(Rerun, KeepsTheOriginalInTheBackupAlsoForAHiddenFile) {
    Delivery d;
    d.List("[FILES]\r\nVersteckt.dat\r\n");
    d.Deliver(L"Versteckt.dat", "neu").hidden = true;
    d.Install(L"Versteckt.dat", "original");
    ASSERT_EQ(d.Run(L"/VERYSILENT /BACKUP"), ExitCode::Success);
    EXPECT_TRUE(d.platform.File(L"D:\\Prog\\Versteckt.dat").hidden);
    ASSERT_EQ(d.Run(L"/VERYSILENT /BACKUP"), ExitCode::Success);
    EXPECT_EQ(d.Installed(L"Versteckt.dat.BAK"), "original");
    EXPECT_EQ(d.Installed(L"Versteckt.dat"), "neu");
}

}  // namespace
