// Every step that fails leaves its line in the log with the platform's error
// number and text, also where the run goes on after it or is being undone:
// an administrator reading the log of a silent run learns what failed and why.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/Delivery.h"

using namespace upd;
using namespace upd::test;

namespace {

const std::wstring kApp = L"D:\\Prog\\App.exe";
const std::wstring kAppStep = L"Datei App.exe: C:\\Delivery\\App.exe -> D:\\Prog\\App.exe: ";
const std::wstring kDenied = L" fehlgeschlagen, Fehler 5: " + Denied().text;
const std::wstring kInUse = L" fehlgeschlagen, Fehler 32: " + SharingViolation().text;

struct FailedStepCase {
    const char* name;
    const char* list;
    std::function<void(Delivery&)> arrange;  // the installation and the fault
    const wchar_t* arguments;
    ExitCode code;
    std::wstring line;  // the log line that must be there
};

void PrintTo(const FailedStepCase& c, std::ostream* out) { *out << c.name; }

class FailedStep : public ::testing::TestWithParam<FailedStepCase> {};

TEST_P(FailedStep, IsLoggedWithThePlatformsNumberAndText) {
    const auto& c = GetParam();
    Delivery d;
    d.List(c.list);
    d.Deliver(L"App.exe");
    d.Deliver(L"Neu.txt");
    c.arrange(d);
    EXPECT_EQ(d.Run(std::wstring(c.arguments) + L" /LOG=C:\\Temp\\run.log"), c.code);
    const auto events = d.LogEvents(L"C:\\Temp\\run.log");
    EXPECT_NE(std::find(events.begin(), events.end(), c.line), events.end())
        << testing::PrintToString(c.line) << "\nnot in\n" << testing::PrintToString(events);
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
                       L"Abschluss: Attribute von D:\\Prog\\App.exe.~orig zur\u00fccksetzen" + kDenied},
        FailedStepCase{"ClearingANewFileThatTheUndoRemoves", "[FILES]\r\nApp.exe\r\nNeu.txt\r\n",
                       [](Delivery& d) {
                           d.platform.File(L"C:\\Delivery\\App.exe").readOnly = true;
                           d.platform.FailNext(L"CopyOver", L"D:\\Prog\\Neu.txt", Denied());
                           d.platform.FailNext(L"ClearAttributes", kApp, Denied());
                       },
                       L"/VERYSILENT", ExitCode::Failed,
                       L"R\u00fcckg\u00e4ngig: Attribute von D:\\Prog\\App.exe zur\u00fccksetzen" + kDenied},
        // Deleting the old backup.
        FailedStepCase{"DeletingTheOldBackupAfterTheRun", "[FILES]\r\nApp.exe\r\n",
                       [](Delivery& d) {
                           d.Install(L"App.exe");
                           d.Install(L"App.exe.BAK", "\u00e4lter");
                           d.platform.FailNext(L"RemoveFiles", kApp + L".~bak", SharingViolation());
                       },
                       L"/VERYSILENT", ExitCode::Success,
                       L"Abschluss: D:\\Prog\\App.exe.~bak entfernen" + kInUse},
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
                       L"R\u00fcckg\u00e4ngig: D:\\Prog\\App.exe entfernen" + kInUse},
        FailedStepCase{"PuttingTheOriginalBackOnUndo", "[FILES]\r\nApp.exe\r\nNeu.txt\r\n",
                       [](Delivery& d) {
                           SecondCopyFails(d);
                           d.platform.FailNext(L"RenameFile", kApp + L".BAK", SharingViolation());
                       },
                       L"/VERYSILENT", ExitCode::Failed,
                       L"R\u00fcckg\u00e4ngig: Original zur\u00fcck: D:\\Prog\\App.exe.BAK -> D:\\Prog\\App.exe" +
                           kInUse},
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
                           kDenied},
        // Making the record of the run, and the batch file.
        FailedStepCase{"CreatingTheRecordOfTheRun", "[FILES]\r\nApp.exe\r\n",
                       [](Delivery& d) {
                           d.platform.FailNext(L"CreateRecordFile", L"D:\\Prog\\KESTROVA-Update.journal", Denied());
                       },
                       L"/VERYSILENT", ExitCode::Failed,
                       L"Aufzeichnung des Updates anlegen: D:\\Prog\\KESTROVA-Update.journal" + kDenied},
        FailedStepCase{"CreatingTheBatchFile", "[FILES]\r\nApp.exe\r\n[ACTIONS]\r\nRUN a;Erstens\r\n",
                       [](Delivery& d) { d.platform.FailNext(L"CreateHeldFile", L"C:\\Temp\\40000000.BAT", Denied()); },
                       L"/VERYSILENT", ExitCode::Failed,
                       L"Die Stapeldatei kann nicht angelegt werden: Fehler 5: " + Denied().text}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
