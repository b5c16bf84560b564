// The undo puts back only what the run itself set aside, and a record is
// believed only as far as a run of ours could have written it: a leftover
// name, a torn or planted record, a failed look, flush or mark never costs
// an original.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "support/Delivery.h"
#include "transaction/Recovery.h"
#include "transaction/RunRecord.h"

using namespace upd;
using namespace upd::test;

namespace {

const std::wstring kRecord = L"D:\\Prog\\KESTROVA-Update.journal";
const std::wstring kLog = L"C:\\Temp\\u.log";

bool Logged(Delivery& d, const std::wstring& part) {
    const auto events = d.LogEvents(kLog);
    return std::any_of(events.begin(), events.end(),
                       [&](const std::wstring& event) { return event.find(part) != std::wstring::npos; });
}

// A run that was ended after replacing App.exe: its original waits aside.
void EndedAfterReplacing(Delivery& d) {
    d.List("[FILES]\r\nApp.exe\r\n");
    d.Deliver(L"App.exe", "neu");
    d.Install(L"App.exe", "neu");
    d.Install(L"App.exe.~orig", "original");
}

bool ToldOfTheUndo(const Delivery& d) {
    return std::any_of(d.platform.messages.begin(), d.platform.messages.end(),
                       [](const ShownMessage& m) { return m.text == RecoveredText(); });
}

// ---- names left beside a target by anything earlier ----------------------------------------

struct LeftoverCase {
    const char* name;
    const wchar_t* backupSwitch;
    bool backupThere;                   // App.exe.BAK before the run
    std::vector<const wchar_t*> leftovers;  // beside App.exe before the run
    bool secondFileFails;               // the run is undone after App.exe was replaced
};

class Leftovers : public testing::TestWithParam<LeftoverCase> {};

TEST_P(Leftovers, AreLeftAsTheyAreAndNeverTakeTheOriginalsPlace) {
    const LeftoverCase& c = GetParam();
    Delivery d;
    d.List("[FILES]\r\nApp.exe\r\nZwei.txt\r\n");
    d.Deliver(L"App.exe", "neu");
    d.Deliver(L"Zwei.txt", "zwei");
    d.Install(L"App.exe", "original");
    if (c.backupThere) d.Install(L"App.exe.BAK", "alte Sicherung");
    for (const wchar_t* leftover : c.leftovers) d.Install(leftover, "liegengeblieben");
    if (c.secondFileFails) d.platform.FailNext(L"CopyOver", L"D:\\Prog\\Zwei.txt", Denied());
    const DiskImage before = d.platform.Disk();

    const ExitCode code = d.Run(std::wstring(L"/VERYSILENT /LOG=") + kLog + L" " + c.backupSwitch);

    for (const wchar_t* leftover : c.leftovers) EXPECT_EQ(d.Installed(leftover), "liegengeblieben") << leftover;
    if (c.secondFileFails) {
        EXPECT_EQ(code, ExitCode::Failed);
        EXPECT_EQ(d.Installed(L"App.exe"), "original");
        EXPECT_EQ(d.Installed(L"App.exe.BAK"), c.backupThere ? "alte Sicherung" : "");
        EXPECT_FALSE(d.platform.HasFile(L"D:\\Prog\\Zwei.txt"));
    } else {
        EXPECT_EQ(code, ExitCode::Success);
        EXPECT_EQ(d.Installed(L"App.exe"), "neu");
        const bool keeps = std::wstring(c.backupSwitch) == L"/BACKUP";
        EXPECT_EQ(d.Installed(L"App.exe.BAK"), keeps ? "original" : c.backupThere ? "alte Sicherung" : "");
    }
    // Nothing of the run's own is left: every name there now was there before, or is the run's result.
    for (const auto& [key, file] : d.platform.Disk().files)
        if (key.rfind(L"D:\\PROG\\APP.EXE.~", 0) == 0) {
            EXPECT_TRUE(before.files.count(key)) << key;
        }
    EXPECT_FALSE(d.platform.HasFile(kRecord));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Leftovers,
    testing::Values(LeftoverCase{"OrigWithoutBackups", L"/NOBACKUP", false, {L"App.exe.~orig"}, false},
                    LeftoverCase{"OrigWithBackups", L"/BACKUP", false, {L"App.exe.~orig"}, false},
                    LeftoverCase{"BakWithAnOldBackup", L"/BACKUP", true, {L"App.exe.~bak"}, false},
                    LeftoverCase{"ManyWithoutBackups", L"/NOBACKUP", true,
                                 {L"App.exe.~orig", L"App.exe.~ORIG2", L"App.exe.~bak"}, false},
                    LeftoverCase{"OrigWithoutBackupsUndone", L"/NOBACKUP", false, {L"App.exe.~orig"}, true},
                    LeftoverCase{"BakWithAnOldBackupUndone", L"/BACKUP", true,
                                 {L"App.exe.~bak", L"App.exe.~orig"}, true}),
    [](const testing::TestParamInfo<LeftoverCase>& info) { return std::string(info.param.name); });

// ---- another file under a name that holds a file of the run ----------------------------------

// A run with backups was ended after App.exe was replaced: its original
// waits as App.exe.BAK. Before the next start another file may take that
// name (a copy an administrator keeps, another version). Only the file that
// the look before the run saw goes back; otherwise nothing is touched, the
// record stays and the start says that the undo failed.
struct NameTakenCase {
    const char* name;
    const char* atBackup;  // what App.exe.BAK holds at the next start
    std::int64_t seconds;
    bool undone;
};

class NameTakenAfterTheEnd : public testing::TestWithParam<NameTakenCase> {};

TEST_P(NameTakenAfterTheEnd, OnlyTheFileTheRunSetThereGoesBack) {
    const NameTakenCase& c = GetParam();
    Delivery d;
    d.List("[FILES]\r\nApp.exe\r\n");
    d.Deliver(L"App.exe", "neu");
    d.Install(L"App.exe", "neu");
    TargetFacts seen;
    seen.file.exists = true;
    seen.file.size = 8;  // "original"
    seen.file.written = kOlder * 10'000'000;
    d.Install(L"KESTROVA-Update.journal", BeginningText({RecordTarget(L"D:\\Prog\\App.exe", seen, false)}));
    d.Install(L"App.exe.BAK", c.atBackup, c.seconds);
    d.host.users[L"frmUpdate"] = [](HeadlessForm& form) { form.Close(); };

    const ExitCode code = d.Run(std::wstring(L"/LOG=") + kLog);

    EXPECT_EQ(ToldOfTheUndo(d), c.undone);
    if (c.undone) {
        EXPECT_EQ(code, ExitCode::UserCancelled);
        EXPECT_EQ(d.Installed(L"App.exe"), "original");
        EXPECT_FALSE(d.platform.HasFile(L"D:\\Prog\\App.exe.BAK"));
        EXPECT_FALSE(d.platform.HasFile(kRecord));
    } else {
        EXPECT_EQ(code, ExitCode::Failed);
        EXPECT_EQ(d.Installed(L"App.exe"), "neu");
        EXPECT_EQ(d.Installed(L"App.exe.BAK"), c.atBackup);
        EXPECT_EQ(d.platform.Disk().files.at(FakePlatform::Key(L"D:\\Prog\\App.exe.BAK")).seconds, c.seconds);
        EXPECT_TRUE(d.platform.HasFile(kRecord));
        EXPECT_TRUE(Logged(d, L"Nicht vom Update, bleibt unver\u00e4ndert: D:\\Prog\\App.exe.BAK"));
        EXPECT_TRUE(Logged(d, L"Original nicht gefunden: D:\\Prog\\App.exe"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameTakenAfterTheEnd,
    testing::Values(NameTakenCase{"TheOriginal", "original", kOlder, true},
                    NameTakenCase{"AnotherFile", "eine andere Version", kOlder, false},
                    NameTakenCase{"TheSameBytesWrittenLater", "original", kOlder + 60, false}),
    [](const testing::TestParamInfo<NameTakenCase>& info) { return std::string(info.param.name); });

// ---- a step that fails is a failure -----------------------------------------------------------

struct StepFailure : testing::Test {
    Delivery d;
    StepFailure() {
        d.List("[FILES]\r\nApp.exe\r\nNeu.txt\r\n");
        d.Deliver(L"App.exe", "neu");
        d.Deliver(L"Neu.txt", "neu");
        d.Install(L"App.exe", "original");
        d.Install(L"App.exe.BAK", "alte Sicherung");
    }
    ExitCode Run() { return d.Run(std::wstring(L"/VERYSILENT /BACKUP /LOG=") + kLog); }
    void ExpectAllOld() {
        EXPECT_EQ(d.Installed(L"App.exe"), "original");
        EXPECT_EQ(d.Installed(L"App.exe.BAK"), "alte Sicherung");
        EXPECT_FALSE(d.platform.HasFile(L"D:\\Prog\\Neu.txt"));
        EXPECT_FALSE(d.platform.HasFile(kRecord));
    }
};

TEST_F(StepFailure, ALookThatFailsStopsTheRunBeforeItsFirstChange) {
    d.platform.FailNext(L"LookAtWithBackup", L"D:\\Prog\\App.exe", Denied());
    EXPECT_EQ(Run(), ExitCode::Failed);
    ExpectAllOld();
    EXPECT_TRUE(Logged(d, L"D:\\Prog\\App.exe kann nicht umbenannt/gel\u00f6scht werden"));
    EXPECT_TRUE(Logged(d, L"Zugriff verweigert"));
    EXPECT_TRUE(d.Writes().empty()) << testing::PrintToString(d.Writes());
}

TEST_F(StepFailure, AFlushThatFailsUndoesTheRun) {
    d.platform.FailNext(L"FlushFiles", L"", {1117, L"E/A-Fehler"});
    EXPECT_EQ(Run(), ExitCode::Failed);
    ExpectAllOld();
    EXPECT_TRUE(Logged(d, L"Neue Dateien auf die Platte schreiben fehlgeschlagen"));
}

TEST_F(StepFailure, AMarkThatCannotBeWrittenUndoesTheRun) {
    // Once the record's beginning is on the disk, its completion is refused.
    d.platform.onPump = [this] { d.platform.FailNext(L"Append", kRecord, {112, L"Zu wenig Speicherplatz"}); };
    EXPECT_EQ(Run(), ExitCode::Failed);
    ExpectAllOld();
    EXPECT_TRUE(Logged(d, L"Aufzeichnung abschlie\u00dfen fehlgeschlagen"));
}

TEST_F(StepFailure, AnExceptionAfterTheFirstChangeUndoesTheRunFirst) {
    int pumps = 0;
    // The second file's step: App.exe is replaced by then.
    d.platform.onPump = [&] {
        d.platform.onPump = [&] {
            if (++pumps == 1) throw std::runtime_error("unerwartet");
        };
    };
    EXPECT_THROW(Run(), std::runtime_error);
    ExpectAllOld();
    EXPECT_TRUE(Logged(d, L"Das Update wird r\u00fcckg\u00e4ngig gemacht."));
}

// ---- records that are torn, planted or not this build's --------------------------------------

std::string Zeros(std::size_t count) { return std::string(count, '\0'); }

struct RecordCase {
    const char* name;
    std::string record;
    bool elevated = false;
    bool adminsOnly = false;
    // Outcome: the run goes on (0) or stops (1603), the record goes or stays.
    ExitCode code = ExitCode::Success;
    bool recordStays = false;
    const wchar_t* logged = L"";
    const wchar_t* told = L"";  // a part of the box's text, where one is shown
};

std::string BeginningOf(std::vector<RecordedTarget> targets, const std::wstring& build = kThisBuild) {
    return BeginningText(targets, build);
}

std::vector<RecordCase> RecordCases() {
    const std::string whole = BeginningOf({Recorded(L"D:\\Prog\\App.exe", true)});
    const std::string heading = whole.substr(0, whole.find("\r\n") + 2);
    const wchar_t* notUndone = L"lie\u00df sich nicht r\u00fcckg\u00e4ngig machen";
    return {
        {"Empty", "", false, false, ExitCode::Success, false, L"noch nichts ver\u00e4ndert hatte"},
        {"AllZeros", Zeros(4096), false, false, ExitCode::Success, false, L"noch nichts ver\u00e4ndert hatte"},
        {"CutInItsHeading", heading.substr(0, 9), false, false, ExitCode::Success, false,
         L"noch nichts ver\u00e4ndert hatte"},
        {"CutBeforeItsTargetsWereWhole", whole.substr(0, whole.size() - 12), false, false, ExitCode::Success, false,
         L"noch nichts ver\u00e4ndert hatte"},
        {"ZerosAfterItsHeading", heading + Zeros(512), true, false, ExitCode::Success, false,
         L"noch nichts ver\u00e4ndert hatte"},
        // The record's length reached the disk, its last blocks did not: changes may have been made.
        {"ZerosAfterItsTargets", whole + Zeros(512), false, false, ExitCode::Success, false,
         L"Aufzeichnung eines unterbrochenen Updates gefunden"},
        {"TargetOutsideTheInstallation", BeginningOf({Recorded(L"C:\\Daten\\X.dat", true)}), false, false,
         ExitCode::Failed, true, L"nicht lesbar", notUndone},
        {"StepUpOutOfTheInstallation", BeginningOf({Recorded(L"D:\\Prog\\..\\Daten\\X.dat", true)}), false, false,
         ExitCode::Failed, true, L"nicht lesbar"},
        {"ControlOutsideTheSystemFolder", BeginningOf({Recorded(L"D:\\Prog\\p.ocx", false, false, true)}), false,
         false, ExitCode::Failed, true, L"nicht lesbar"},
        {"WaitingNameOfAnotherFile",
         BeginningText({{L"D:\\Prog\\App.exe", true, false, false, L"D:\\Prog\\Wichtig.dat", L"D:\\Prog\\App.exe.~bak"}}),
         false, false, ExitCode::Failed, true, L"nicht lesbar"},
        // A waiting name is the target's own name with its suffix and a number, nothing else.
        {"AsideNameSteppingOut",
         BeginningText({{L"D:\\Prog\\App.exe", true, false, false, L"D:\\Prog\\App.exe.~orig\\..\\..\\x",
                         L"D:\\Prog\\App.exe.~bak"}}),
         false, false, ExitCode::Failed, true, L"nicht lesbar"},
        {"OldBackupNameSteppingOut",
         BeginningText({{L"D:\\Prog\\App.exe", true, true, false, L"D:\\Prog\\App.exe.~orig",
                         L"D:\\Prog\\App.exe.~bak\\..\\x"}}),
         false, false, ExitCode::Failed, true, L"nicht lesbar"},
        {"AsideNameWithALetterAfterIt",
         BeginningText({{L"D:\\Prog\\App.exe", true, false, false, L"D:\\Prog\\App.exe.~origx",
                         L"D:\\Prog\\App.exe.~bak"}}),
         false, false, ExitCode::Failed, true, L"nicht lesbar"},
        // What the look before the run saw is two whole numbers, or nothing.
        {"ALookThatIsNotANumber", [&] {
             std::string torn = whole;
             const std::string empty = ".~bak\t\t\t\t\r\n";
             return torn.replace(torn.find(empty), empty.size(), ".~bak\t8x\t1\t\t\r\n");
         }(), false, false, ExitCode::Success, false, L"noch nichts ver\u00e4ndert hatte"},
        {"OtherBuild", BeginningOf({Recorded(L"D:\\Prog\\App.exe", true)}, L"i686"), false, false, ExitCode::Failed,
         true, L"Ausgabe \"i686\"", L"32-Bit-Ausgabe"},
        {"NamingNoBuildOfOurs", BeginningOf({Recorded(L"D:\\Prog\\App.exe", true)}, L""), false, false,
         ExitCode::Failed, true, L"Ausgabe \"\"", L"starten das Programm erneut !"},
        {"ElevatedWrittenByAUser", whole, true, false, ExitCode::Failed, true,
         L"nicht allein von Administratoren geschrieben", L"kann auch ohne Administratorrechte geschrieben worden sein"},
        {"ElevatedWrittenByAdministrators", whole, true, true, ExitCode::Success, false,
         L"Aufzeichnung eines unterbrochenen Updates gefunden"},
    };
}

class Records : public testing::TestWithParam<RecordCase> {};

TEST_P(Records, AreActedOnOnlyAsFarAsARunOfOursCouldHaveWrittenThem) {
    const RecordCase& c = GetParam();
    Delivery d;
    d.List("[FILES]\r\nApp.exe\r\n");
    d.Deliver(L"App.exe", "neu");
    d.Install(L"App.exe", "original");
    d.platform.AddFile(L"C:\\Daten\\X.dat", "fremd");
    d.Install(L"Wichtig.dat", "wichtig");
    d.Install(L"p.ocx", "fremde Bibliothek");
    d.platform.selfRegisterResults[FakePlatform::Key(L"D:\\Prog\\p.ocx")] = 0;
    d.platform.elevated = c.elevated;
    d.Install(L"KESTROVA-Update.journal", c.record).adminsOnly = c.adminsOnly;

    EXPECT_EQ(d.Run(std::wstring(L"/VERYSILENT /LOG=") + kLog), c.code);
    EXPECT_EQ(d.platform.HasFile(kRecord), c.recordStays);
    EXPECT_TRUE(Logged(d, c.logged)) << testing::PrintToString(d.LogEvents(kLog));
    if (*c.told) {
        EXPECT_TRUE(Logged(d, c.told)) << testing::PrintToString(d.LogEvents(kLog));
    }
    // Nothing the record names outside the run's own files is touched, nothing is loaded.
    EXPECT_EQ(d.platform.File(L"C:\\Daten\\X.dat").bytes, "fremd");
    EXPECT_EQ(d.Installed(L"Wichtig.dat"), "wichtig");
    EXPECT_EQ(d.Installed(L"p.ocx"), "fremde Bibliothek");
    for (const auto& call : d.platform.log) EXPECT_EQ(call.find(L"p.ocx"), std::wstring::npos) << call;
    EXPECT_EQ(d.Installed(L"App.exe"), c.code == ExitCode::Success ? "neu" : "original");
    // A run that changed nothing has nothing to be told about.
    EXPECT_FALSE(ToldOfTheUndo(d));
}

INSTANTIATE_TEST_SUITE_P(Cases, Records, testing::ValuesIn(RecordCases()),
                         [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// ---- records where no owner tells who wrote them ----------------------------------------------

// On a volume that keeps no owners (FAT32, exFAT) or on a share, whoever may
// write the installation could have written its record: an elevated start
// follows it only as far as they could go themselves, within the
// installation directory, loading nothing and running nothing.
struct OwnerlessCase {
    const char* name;
    std::vector<RecordedTarget> targets;
    bool elevated = true;
    bool actions = false;  // the record waits for the restart with confirmed actions
    bool followed = true;
};

std::vector<OwnerlessCase> OwnerlessCases() {
    const RecordedTarget app = Recorded(L"D:\\Prog\\App.exe", true);
    const RecordedTarget dll = Recorded(L"C:\\Windows\\System32\\Grid.dll", true);
    const RecordedTarget control = Recorded(L"C:\\Windows\\System32\\Chart.ocx", true, false, true);
    return {
        {"InstallationFilesOnly", {app}},
        {"AFileInTheSystemFolder", {app, dll}, true, false, false},
        {"AControl", {control}, true, false, false},
        {"ActionsAfterTheRestart", {app}, true, true, false},
        {"NotElevatedAsFarAsTheUsersRightsGo", {app, dll}, false, false, true},
    };
}

class OwnerlessRecords : public testing::TestWithParam<OwnerlessCase> {};

TEST_P(OwnerlessRecords, SteerAnElevatedStartOnlyWithinTheInstallation) {
    const OwnerlessCase& c = GetParam();
    Delivery d;
    EndedAfterReplacing(d);
    d.platform.AddFile(L"C:\\Windows\\System32\\Grid.dll", "neue DLL");
    d.platform.AddFile(L"C:\\Windows\\System32\\Grid.dll.~orig", "alte DLL");
    d.platform.AddFile(L"C:\\Windows\\System32\\Chart.ocx", "Steuerelement");
    d.platform.AddFile(L"C:\\Windows\\System32\\Chart.ocx.~orig", "altes Steuerelement");
    d.platform.selfRegisterResults[FakePlatform::Key(L"C:\\Windows\\System32\\Chart.ocx")] = 0;
    d.platform.elevated = c.elevated;
    d.platform.volumesWithoutOwners.insert(L"D:\\");
    std::string record = BeginningText(c.targets);
    if (c.actions) record += RestartText({}, c.targets, std::wstring(L"C:\\Delivery"), {L"cmd /c echo"});
    d.Install(L"KESTROVA-Update.journal", record);

    const ExitCode code = d.Run(std::wstring(L"/VERYSILENT /LOG=") + kLog);
    const auto events = d.LogEvents(kLog);
    if (c.followed) {
        EXPECT_EQ(code, ExitCode::Success) << testing::PrintToString(events);
        EXPECT_FALSE(d.platform.HasFile(kRecord));
        EXPECT_FALSE(d.platform.HasFile(L"D:\\Prog\\App.exe.~orig"));
        return;
    }
    EXPECT_EQ(code, ExitCode::Failed);
    EXPECT_TRUE(d.platform.HasFile(kRecord));
    EXPECT_TRUE(Logged(d, L"auf einem Laufwerk ohne Besitzer oder einer Freigabe nennt sie mehr als Dateien"))
        << testing::PrintToString(events);
    // The box says why, and what an administrator can do.
    EXPECT_TRUE(Logged(d, L"Ein Administrator kann sie pr\u00fcfen und entfernen")) << testing::PrintToString(events);
    // Nothing is touched, nothing is loaded or run.
    EXPECT_EQ(d.Installed(L"App.exe.~orig"), "original");
    EXPECT_EQ(d.platform.File(L"C:\\Windows\\System32\\Grid.dll.~orig").bytes, "alte DLL");
    EXPECT_TRUE(d.Writes().empty()) << testing::PrintToString(d.Writes());
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnerlessRecords, testing::ValuesIn(OwnerlessCases()),
                         [](const testing::TestParamInfo<OwnerlessCase>& info) { return std::string(info.param.name); });

// A complete run whose clean-up failed is finished, never reported as an undo that failed.
TEST(CompleteRecord, WhoseCleanUpFailsIsFinishedLaterNeverUndone) {
    Delivery d;
    d.List("[FILES]\r\nApp.exe\r\n");
    d.Deliver(L"App.exe", "neu");
    d.Install(L"App.exe", "original");
    // The original cannot go at the end: the run has succeeded, its record stays.
    d.platform.FailNext(L"RemoveFiles", L"D:\\Prog\\App.exe.~orig", SharingViolation());
    ASSERT_EQ(d.Run(std::wstring(L"/VERYSILENT /NOBACKUP /LOG=") + kLog), ExitCode::Success);
    EXPECT_EQ(d.Installed(L"App.exe"), "neu");
    EXPECT_TRUE(d.platform.HasFile(kRecord));
    // Still held at the next start: it says so and touches nothing.
    d.platform.FailNext(L"RemoveFiles", L"D:\\Prog\\App.exe.~orig", SharingViolation());
    d.PressUpdate();
    EXPECT_EQ(d.Run(L""), ExitCode::Failed);
    ASSERT_EQ(d.platform.messages.size(), 1u);
    EXPECT_NE(d.platform.messages[0].text.find(L"lie\u00df sich nicht ganz aufr\u00e4umen"), std::wstring::npos);
    EXPECT_EQ(d.Installed(L"App.exe"), "neu");
    // Then it is finished, without the recovery box, and the run goes on.
    d.platform.messages.clear();
    EXPECT_EQ(d.Run(std::wstring(L"/VERYSILENT /NOBACKUP /LOG=") + kLog), ExitCode::Success);
    EXPECT_FALSE(d.platform.HasFile(L"D:\\Prog\\App.exe.~orig"));
    EXPECT_FALSE(d.platform.HasFile(kRecord));
    EXPECT_FALSE(ToldOfTheUndo(d));
}

// ---- one update of an installation at a time -------------------------------------------------

TEST(OneAtATime, ARecordThatAWorkingRunHoldsEndsTheStartWith1618) {
    Delivery d;
    EndedAfterReplacing(d);
    d.Install(L"KESTROVA-Update.journal", BeginningOf({Recorded(L"D:\\Prog\\App.exe", true)}));
    d.platform.recordsHeldElsewhere.insert(FakePlatform::Key(kRecord));
    d.PressUpdate();
    EXPECT_EQ(d.Run(L""), ExitCode::AlreadyRunning);
    ASSERT_EQ(d.platform.messages.size(), 1u);
    EXPECT_EQ(d.platform.messages[0].text, AlreadyRunningText());
    EXPECT_EQ(d.platform.messages[0].style, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(d.Installed(L"App.exe.~orig"), "original");
    EXPECT_TRUE(d.platform.HasFile(kRecord));
    EXPECT_TRUE(d.Writes().empty());
}

TEST(OneAtATime, ALockThatCannotBeMadeEndsTheStartWith1618) {
    Delivery d;
    d.List("[FILES]\r\nApp.exe\r\n");
    d.Deliver(L"App.exe", "neu");
    d.Install(L"App.exe", "original");
    d.platform.FailNext(L"HoldMachineLock", L"KESTROVA-Update", Denied());
    EXPECT_EQ(d.Run(std::wstring(L"/VERYSILENT /LOG=") + kLog), ExitCode::AlreadyRunning);
    EXPECT_TRUE(Logged(d, L"Sperre gegen ein zweites Update anlegen fehlgeschlagen"));
    EXPECT_EQ(d.Installed(L"App.exe"), "original");
}

// A recovery is due, and another start works on the installation: elevated
// or not, this start ends with 1618 before it looks at the record.
class HeldInstallation : public testing::TestWithParam<bool> {};

TEST_P(HeldInstallation, EndsTheStartWith1618WhoeverStartsIt) {
    Delivery d;
    EndedAfterReplacing(d);
    d.Install(L"KESTROVA-Update.journal", BeginningOf({Recorded(L"D:\\Prog\\App.exe", true)})).adminsOnly = true;
    d.platform.elevated = GetParam();
    d.platform.lockFilesHeldElsewhere.insert(FakePlatform::Key(L"D:\\Prog\\KESTROVA-Update.lock"));
    EXPECT_EQ(d.Run(std::wstring(L"/VERYSILENT /LOG=") + kLog), ExitCode::AlreadyRunning);
    EXPECT_TRUE(Logged(d, L"Ein anderes Update arbeitet in diesem Installationsverzeichnis"));
    EXPECT_EQ(d.Installed(L"App.exe.~orig"), "original");
    EXPECT_TRUE(d.platform.HasFile(kRecord));
    EXPECT_TRUE(d.Writes().empty()) << testing::PrintToString(d.Writes());
}

INSTANTIATE_TEST_SUITE_P(Starts, HeldInstallation, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Elevated" : "Standard"; });

TEST(OneAtATime, ARecoveryHoldsTheInstallationAndItsRecordWhileItWorks) {
    Delivery d;
    d.List("[FILES]\r\nApp.exe\r\nNeu.txt\r\n");
    d.Deliver(L"App.exe", "neu");
    d.Deliver(L"Neu.txt", "neu");
    d.Install(L"App.exe", "neu");
    d.Install(L"App.exe.~orig", "original");
    d.Install(L"Neu.txt", "neu");
    d.Install(L"KESTROVA-Update.journal", BeginningOf({Recorded(L"D:\\Prog\\App.exe", true),
                                                       Recorded(L"D:\\Prog\\Neu.txt", false)}));
    const std::wstring lock = FakePlatform::Key(L"D:\\Prog\\KESTROVA-Update.lock");
    std::size_t changes = 0;
    d.platform.onChange = [&] {
        if (!d.platform.HasFile(kRecord)) return;  // its removal is the last change
        ++changes;
        EXPECT_TRUE(d.platform.lockFilesHeld.count(lock));
        EXPECT_TRUE(d.platform.recordsHeld.count(FakePlatform::Key(kRecord)));
    };
    d.host.users[L"frmUpdate"] = [](HeadlessForm& form) { form.Close(); };
    EXPECT_EQ(d.Run(L""), ExitCode::UserCancelled);
    EXPECT_TRUE(ToldOfTheUndo(d));
    EXPECT_EQ(d.Installed(L"App.exe"), "original");
    EXPECT_GE(changes, 2u);
}

TEST(OneAtATime, ARecoveryThatCannotHoldItsRecordTouchesNothing) {
    Delivery d;
    EndedAfterReplacing(d);
    d.Install(L"KESTROVA-Update.journal", BeginningOf({Recorded(L"D:\\Prog\\App.exe", true)}));
    d.platform.FailNext(L"OpenRecordFile", kRecord, Denied());
    EXPECT_EQ(d.Run(std::wstring(L"/VERYSILENT /LOG=") + kLog), ExitCode::Failed);
    EXPECT_TRUE(Logged(d, L"Aufzeichnung \u00f6ffnen fehlgeschlagen"));
    EXPECT_TRUE(d.platform.HasFile(kRecord));
    EXPECT_TRUE(d.Writes().empty()) << testing::PrintToString(d.Writes());
}

// A start that may not create a file in the installation directory can
// change nothing there either: it goes on, and says why it holds no lock.
TEST(OneAtATime, AnInstallationLockThatCannotBeMadeStopsNothing) {
    Delivery d;
    d.List("[FILES]\r\nApp.exe\r\n");
    d.Deliver(L"App.exe", "neu");
    d.Install(L"App.exe", "original");
    d.platform.FailAlways(L"HoldLockFile", L"D:\\Prog\\KESTROVA-Update.lock", Denied());
    EXPECT_EQ(d.Run(std::wstring(L"/VERYSILENT /LOG=") + kLog), ExitCode::Success);
    EXPECT_TRUE(Logged(d, L"Sperre des Installationsverzeichnisses anlegen: D:\\Prog\\KESTROVA-Update.lock"));
    EXPECT_EQ(d.Installed(L"App.exe"), "neu");
}

// The record's mark could not be put on the disk; the run took it back before
// its undo, which was itself ended: the next start undoes, never finishes.
TEST(WithdrawnMark, IsUndoneAtTheNextStartNotFinished) {
    Delivery d;
    EndedAfterReplacing(d);
    d.Install(L"KESTROVA-Update.journal",
              BeginningOf({Recorded(L"D:\\Prog\\App.exe", true)}) +
                  CompletionText({{Afterwards::Discard, L"D:\\Prog\\App.exe"}}) + WithdrawalText());
    d.PressUpdate();
    d.host.users[L"frmUpdate"] = [](HeadlessForm& form) { form.Close(); };
    EXPECT_EQ(d.Run(L""), ExitCode::UserCancelled);
    EXPECT_TRUE(ToldOfTheUndo(d));
    EXPECT_EQ(d.Installed(L"App.exe"), "original");
    EXPECT_FALSE(d.platform.HasFile(kRecord));
}

// A run ended right after appending its mark may have left it in the cache
// only: the start that finishes the run puts it on the disk before any
// original goes, or a power cut then could leave originals gone under a
// record that no longer says the run was complete.
TEST(CompleteRecord, GoesToTheDiskBeforeAnyOriginalGoes) {
    Delivery d;
    EndedAfterReplacing(d);
    d.Install(L"KESTROVA-Update.journal", BeginningOf({Recorded(L"D:\\Prog\\App.exe", true)}) +
                                              CompletionText({{Afterwards::Discard, L"D:\\Prog\\App.exe"}}));
    ASSERT_EQ(d.Run(std::wstring(L"/VERYSILENT /NOBACKUP /LOG=") + kLog), ExitCode::Success);
    EXPECT_FALSE(d.platform.HasFile(L"D:\\Prog\\App.exe.~orig"));
    const auto& log = d.platform.log;
    const auto flushed = std::find(log.begin(), log.end(), L"Flush " + kRecord);
    const auto removed = std::find(log.begin(), log.end(), L"RemoveFiles D:\\Prog\\App.exe.~orig");
    ASSERT_NE(removed, log.end());
    EXPECT_LT(flushed, removed);
}

}  // namespace
