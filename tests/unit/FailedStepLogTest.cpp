// Every step that fails leaves its line in the log with the platform's error
// number and text, also where the run goes on after it or is being undone:
// an administrator reading the log of a silent run learns what failed and why.
// And what it leaves, the next start puts right.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/Delivery.h"
#include "transaction/Recovery.h"

using namespace upd;
using namespace upd::test;

namespace {

const std::wstring kApp = L"D:\\Prog\\App.exe";
const std::wstring kRecord = L"D:\\Prog\\KESTROVA-Update.journal";
const std::wstring kAppStep = L"Datei App.exe: C:\\Delivery\\App.exe -> D:\\Prog\\App.exe: ";
const std::wstring kDenied = L" fehlgeschlagen, Fehler 5: " + Denied().text;
const std::wstring kInUse = L" fehlgeschlagen, Fehler 32: " + SharingViolation().text;

// What the run leaves for the next start.
enum class Left {
    Nothing,       // no record: the next start finds nothing to do
    ARunToFinish,  // a record of a run whose every new file was in place: finished without a word
    ARunToUndo,    // a record of a run whose undo could not finish: undone, and the user is told
};

struct FailedStepCase {
    const char* name;
    const char* list;
    std::function<void(Delivery&)> arrange;  // the installation and the fault
    const wchar_t* arguments;
    ExitCode code;
    std::wstring line;  // the log line that must be there
    Left left = Left::Nothing;
};

void PrintTo(const FailedStepCase& c, std::ostream* out) { *out << c.name; }

class FailedStep : public ::testing::TestWithParam<FailedStepCase> {};

ExitCode RunWithTheFault(Delivery& d, const FailedStepCase& c) {
    d.List(c.list);
    d.Deliver(L"App.exe");
    d.Deliver(L"Neu.txt");
    c.arrange(d);
    return d.Run(std::wstring(c.arguments) + L" /LOG=C:\\Temp\\run.log");
}

TEST_P(FailedStep, IsLoggedWithThePlatformsNumberAndText) {
    const auto& c = GetParam();
    Delivery d;
    EXPECT_EQ(RunWithTheFault(d, c), c.code);
    const auto events = d.LogEvents(L"C:\\Temp\\run.log");
    EXPECT_NE(std::find(events.begin(), events.end(), c.line), events.end())
        << testing::PrintToString(c.line) << "\nnot in\n" << testing::PrintToString(events);
}

// A record stays only for a run that the next start must still finish or
// undo; after that start no record and no name set aside are left.
TEST_P(FailedStep, LeavesWhatTheNextStartPutsRight) {
    const auto& c = GetParam();
    Delivery d;
    RunWithTheFault(d, c);
    EXPECT_EQ(d.platform.HasFile(kRecord), c.left != Left::Nothing);
    // The next start, interactive: the user closes the start dialog.
    d.platform.messages.clear();
    d.platform.log.clear();
    d.host.users[L"frmUpdate"] = [](HeadlessForm& form) { form.Close(); };
    EXPECT_EQ(d.Run(L""), ExitCode::UserCancelled);
    // It finds nothing to do, or it removes the record last.
    const std::vector<std::wstring> writes = d.Writes();
    if (c.left == Left::Nothing) EXPECT_TRUE(writes.empty()) << testing::PrintToString(writes);
    else EXPECT_EQ(writes.empty() ? L"" : writes.back(), L"RemoveFiles " + kRecord) << testing::PrintToString(writes);
    if (c.left == Left::ARunToUndo) {
        ASSERT_EQ(d.platform.messages.size(), 1u);
        EXPECT_EQ(d.platform.messages[0].text, RecoveredText());
    } else {
        EXPECT_TRUE(d.platform.messages.empty()) << testing::PrintToString(d.platform.messages[0].text);
    }
    EXPECT_FALSE(d.platform.HasFile(kRecord));
    for (const auto& [key, file] : d.platform.Disk().files)
        for (const wchar_t* aside : {L".~ORIG", L".~BAK", L".~UPD"})
            EXPECT_FALSE(key.ends_with(aside)) << testing::PrintToString(key);
}

// A run whose second file cannot be copied: the first one is put back.
void SecondCopyFails(Delivery& d) {
    d.Install(L"App.exe");
    d.platform.FailNext(L"CopyOver", L"D:\\Prog\\Neu.txt", Denied());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedStep,
    ::testing::Values(
        // Clearing attributes.
        FailedStepCase{"ClearingTheFirstCopyOfAFileListedTwice", "[FILES]\r\nApp.exe\r\nApp.exe\r\n",
                       [](Delivery& d) {
                           d.platform.File(L"C:\\Delivery\\App.exe").readOnly = true;  // the first copy is too
                           d.platform.FailNext(L"ClearAttributes", kApp, Denied());
                       },
                       L"/VERYSILENT", ExitCode::Failed, kAppStep + L"Attribute zur\u00fccksetzen" + kDenied},
        FailedStepCase{"ClearingTheBackupAfterTheRun", "[FILES]\r\nApp.exe\r\n",
                       [](Delivery& d) {
                           d.Install(L"App.exe").hidden = true;
                           d.platform.FailNext(L"ClearAttributes", kApp + L".BAK", Denied());
                       },
                       L"/VERYSILENT", ExitCode::Success,
                       L"Abschluss: Attribute von D:\\Prog\\App.exe.BAK zur\u00fccksetzen" + kDenied},
        FailedStepCase{"ClearingAnOriginalThatGoesAfterTheRun", "[FILES]\r\nApp.exe\r\n",
                       [](Delivery& d) {
                           d.Install(L"App.exe").readOnly = true;
                           d.platform.FailNext(L"ClearAttributes", kApp + L".~orig", Denied());
                       },
                       L"/VERYSILENT /NOBACKUP", ExitCode::Success,
                       L"Abschluss: Attribute von D:\\Prog\\App.exe.~orig zur\u00fccksetzen" + kDenied,
                       Left::ARunToFinish},
        FailedStepCase{"ClearingANewFileThatTheUndoRemoves", "[FILES]\r\nApp.exe\r\nNeu.txt\r\n",
                       [](Delivery& d) {
                           d.platform.File(L"C:\\Delivery\\App.exe").readOnly = true;
                           d.platform.FailNext(L"CopyOver", L"D:\\Prog\\Neu.txt", Denied());
                           d.platform.FailNext(L"ClearAttributes", kApp, Denied());
                       },
                       L"/VERYSILENT", ExitCode::Failed,
                       L"R\u00fcckg\u00e4ngig: Attribute von D:\\Prog\\App.exe zur\u00fccksetzen" + kDenied,
                       Left::ARunToUndo},
        // Deleting the old backup.
        FailedStepCase{"DeletingTheOldBackupAfterTheRun", "[FILES]\r\nApp.exe\r\n",
                       [](Delivery& d) {
                           d.Install(L"App.exe");
                           d.Install(L"App.exe.BAK", "\u00e4lter");
                           d.platform.FailNext(L"RemoveFiles", kApp + L".~bak", SharingViolation());
                       },
                       L"/VERYSILENT", ExitCode::Success,
                       L"Abschluss: D:\\Prog\\App.exe.~bak entfernen" + kInUse, Left::ARunToFinish},
        FailedStepCase{"SettingTheOldBackupAsideBesideANewFile", "[FILES]\r\nApp.exe\r\n",
                       [](Delivery& d) {
                           d.Install(L"App.exe.BAK", "\u00e4lter");
                           d.platform.FailNext(L"RenameFile", kApp + L".BAK", SharingViolation());
                       },
                       L"/VERYSILENT", ExitCode::Success,
                       L"Alte Sicherung beiseitelegen: D:\\Prog\\App.exe.BAK -> D:\\Prog\\App.exe.~bak" + kInUse},
        // Putting an original back: in the undo, and in the recovery at the next start.
        FailedStepCase{"RemovingWhatTheRunPlacedOnUndo", "[FILES]\r\nApp.exe\r\nNeu.txt\r\n",
                       [](Delivery& d) {
                           SecondCopyFails(d);
                           d.platform.FailNext(L"RemoveFiles", kApp, SharingViolation());
                       },
                       L"/VERYSILENT", ExitCode::Failed,
                       L"R\u00fcckg\u00e4ngig: D:\\Prog\\App.exe entfernen" + kInUse, Left::ARunToUndo},
        FailedStepCase{"PuttingTheOriginalBackOnUndo", "[FILES]\r\nApp.exe\r\nNeu.txt\r\n",
                       [](Delivery& d) {
                           SecondCopyFails(d);
                           d.platform.FailNext(L"RenameFile", kApp + L".BAK", SharingViolation());
                       },
                       L"/VERYSILENT", ExitCode::Failed,
                       L"R\u00fcckg\u00e4ngig: Original zur\u00fcck: D:\\Prog\\App.exe.BAK -> D:\\Prog\\App.exe" +
                           kInUse,
                       Left::ARunToUndo},
        FailedStepCase{"PuttingTheOriginalBackAtTheNextStart", "[FILES]\r\nApp.exe\r\nNeu.txt\r\n",
                       [](Delivery& d) {
                           // A first run whose undo could not finish leaves its record.
                           SecondCopyFails(d);
                           d.platform.FailNext(L"RenameFile", kApp + L".BAK", SharingViolation());
                           ASSERT_EQ(d.Run(L"/VERYSILENT"), ExitCode::Failed);
                           ASSERT_TRUE(d.platform.HasFile(L"D:\\Prog\\KESTROVA-Update.journal"));
                           d.platform.FailNext(L"RenameFile", kApp + L".BAK", Denied());
                       },
                       L"/VERYSILENT", ExitCode::Failed,
                       L"R\u00fcckg\u00e4ngig: Original zur\u00fcck: D:\\Prog\\App.exe.BAK -> D:\\Prog\\App.exe" +
                           kDenied,
                       Left::ARunToUndo},
        // Making the record of the run, and the batch file.
        FailedStepCase{"CreatingTheRecordOfTheRun", "[FILES]\r\nApp.exe\r\n",
                       [](Delivery& d) {
                           d.platform.FailNext(L"CreateRecordFile", L"D:\\Prog\\KESTROVA-Update.journal", Denied());
                       },
                       L"/VERYSILENT", ExitCode::Failed,
                       L"Aufzeichnung des Updates anlegen: D:\\Prog\\KESTROVA-Update.journal" + kDenied},
        // Made, but its first lines never reached the disk: nothing was changed, and it goes.
        FailedStepCase{"FlushingTheRecordOfTheRun", "[FILES]\r\nApp.exe\r\n",
                       [](Delivery& d) {
                           d.Install(L"App.exe");
                           d.platform.FailNext(L"Flush", kRecord, Denied());
                       },
                       L"/VERYSILENT", ExitCode::Failed,
                       L"Aufzeichnung des Updates anlegen: D:\\Prog\\KESTROVA-Update.journal" + kDenied},
        FailedStepCase{"CreatingTheBatchFile", "[FILES]\r\nApp.exe\r\n[ACTIONS]\r\nRUN a;Erstens\r\n",
                       [](Delivery& d) { d.platform.FailNext(L"CreateHeldFile", L"C:\\Temp\\40000000.BAT", Denied()); },
                       L"/VERYSILENT", ExitCode::Failed,
                       L"Die Stapeldatei kann nicht angelegt werden: Fehler 5: " + Denied().text}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
