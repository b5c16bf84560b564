// The dry run: for a small delivery (new, replace, newer, system file,
// control) it says what the run would do, and writes nothing but the log.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/Delivery.h"

using namespace upd;
using namespace upd::test;

namespace {

struct DryRun : ::testing::Test {
    Delivery d;
    DryRun() {
        d.List("[FILES]\r\nNeu.txt\r\nApp.exe\r\nHilfe.chm\r\nTools.dll\r\nGrid.ocx\r\n"
               "[ACTIONS]\r\nMSG Bitte neu anmelden;Hinweis\r\nRUN regedit /s a.reg;Einstellungen\r\n");
        d.Deliver(L"Neu.txt");
        d.Deliver(L"App.exe");
        d.Install(L"App.exe");                          // older: replaced
        d.Deliver(L"Hilfe.chm", "neu", kOlder);
        d.Install(L"Hilfe.chm", "alt", kNewer);         // newer: a question
        d.Deliver(L"Tools.dll");
        d.platform.AddFile(L"C:\\WINDOWS\\SYSTEM32\\Tools.dll", "alt", kOlder);
        d.Deliver(L"Grid.ocx");
    }
    std::vector<std::wstring> PlanEvents(const std::wstring& logPath) {
        std::vector<std::wstring> plan;
        for (const auto& e : d.LogEvents(logPath))
            if (e.rfind(L"Plan: ", 0) == 0) plan.push_back(e);
        return plan;
    }
};

TEST_F(DryRun, ListsEachFileAndTheActions) {
    ASSERT_EQ(d.Run(L"/VERYSILENT /PLAN /LOG=C:\\Temp\\plan.log"), ExitCode::Success);
    const std::vector<std::wstring> expected = {
        L"Plan: Neu.txt -> D:\\Prog\\Neu.txt (Installationsverzeichnis), neu",
        L"Plan: App.exe -> D:\\Prog\\App.exe (Installationsverzeichnis), ersetzt, Sicherung als D:\\Prog\\App.exe.BAK",
        L"Plan: Hilfe.chm -> D:\\Prog\\Hilfe.chm (Installationsverzeichnis), ersetzt, Sicherung als "
        L"D:\\Prog\\Hilfe.chm.BAK, fragt: Die neue Datei ist \u00e4lter als das Original ! (still: behalten)",
        L"Plan: Tools.dll -> C:\\WINDOWS\\SYSTEM32\\Tools.dll (Systemordner), ersetzt, Sicherung als "
        L"C:\\WINDOWS\\SYSTEM32\\Tools.dll.BAK",
        L"Plan: Grid.ocx -> C:\\WINDOWS\\SYSTEM32\\Grid.ocx (Systemordner), neu, wird registriert",
        L"Plan: Meldung Bitte neu anmelden",
    };
    const auto plan = PlanEvents(L"C:\\Temp\\plan.log");
    ASSERT_GE(plan.size(), expected.size());
    EXPECT_EQ(std::vector<std::wstring>(plan.begin(), plan.begin() + expected.size()), expected);
    EXPECT_NE(std::find(plan.begin(), plan.end(), L"Plan: Stapeldatei regedit /s a.reg"), plan.end());
}

TEST_F(DryRun, WritesNothingButTheLog) {
    ASSERT_EQ(d.Run(L"/SILENT /PLAN"), ExitCode::Success);
    EXPECT_TRUE(d.Writes().empty()) << testing::PrintToString(d.Writes());
    EXPECT_TRUE(d.host.shown.empty());  // not even the copy window
    // An unattended dry run has nobody to press OK.
    EXPECT_TRUE(d.platform.messages.empty()) << testing::PrintToString(d.platform.messages.front().text);
    EXPECT_FALSE(PlanEvents(L"C:\\Temp\\KESTROVA-Update-20260304-050607.log").empty());
}

TEST_F(DryRun, WithoutBackupsAndWithReplaceNewer) {
    ASSERT_EQ(d.Run(L"/SILENT /PLAN /NOBACKUP /REPLACENEWER /NOACTIONS /LOG=C:\\Temp\\plan.log"), ExitCode::Success);
    const auto plan = PlanEvents(L"C:\\Temp\\plan.log");
    ASSERT_EQ(plan.size(), 6u);
    EXPECT_EQ(plan[1], L"Plan: App.exe -> D:\\Prog\\App.exe (Installationsverzeichnis), ersetzt");
    EXPECT_EQ(plan[2], L"Plan: Hilfe.chm -> D:\\Prog\\Hilfe.chm (Installationsverzeichnis), ersetzt, fragt: Die neue "
                       L"Datei ist \u00e4lter als das Original ! (still: ersetzen)");
    // System files are backed up whatever the switch says.
    EXPECT_NE(plan[3].find(L"Sicherung als C:\\WINDOWS\\SYSTEM32\\Tools.dll.BAK"), std::wstring::npos);
    EXPECT_EQ(plan[5], L"Plan: keine Aktionen (/NOACTIONS)");
}

TEST_F(DryRun, InteractiveShowsThePlanAfterTheDialog) {
    d.host.users[L"frmUpdate"] = [](HeadlessForm& form) {
        form.SetChecked(L"chkAsk", true);
        form.Click(L"cmdStart");
    };
    ASSERT_EQ(d.Run(L"/PLAN /LOG=C:\\Temp\\plan.log"), ExitCode::Success);
    EXPECT_TRUE(d.Writes().empty());
    ASSERT_EQ(d.platform.messages.size(), 1u);
    const std::wstring& box = d.platform.messages[0].text;
    EXPECT_NE(box.find(L"App.exe -> D:\\Prog\\App.exe (Installationsverzeichnis), ersetzt, Sicherung als "
                       L"D:\\Prog\\App.exe.BAK, fragt: Die Zieldatei existiert !"),
              std::wstring::npos);
    EXPECT_NE(box.find(L"Protokoll: C:\\Temp\\plan.log"), std::wstring::npos);
}

// The switches /BACKUP, /NOBACKUP, /REPLACENEWER and /NOACTIONS are the silent
// run's answers; in the interactive run a person answers the actions question,
// so the interactive plan lists the actions that OK would run.
TEST_F(DryRun, InteractiveWithNoActionsListsTheActionsThePersonIsAskedAbout) {
    d.PressUpdate();
    ASSERT_EQ(d.Run(L"/PLAN /NOACTIONS /LOG=C:\\Temp\\plan.log"), ExitCode::Success);
    const auto plan = PlanEvents(L"C:\\Temp\\plan.log");
    EXPECT_NE(std::find(plan.begin(), plan.end(), L"Plan: Meldung Bitte neu anmelden"), plan.end());
    EXPECT_NE(std::find(plan.begin(), plan.end(), L"Plan: Stapeldatei regedit /s a.reg"), plan.end());
    EXPECT_EQ(std::find(plan.begin(), plan.end(), L"Plan: keine Aktionen (/NOACTIONS)"), plan.end());
    ASSERT_EQ(d.platform.messages.size(), 1u);
    EXPECT_NE(d.platform.messages[0].text.find(L"Stapeldatei regedit /s a.reg"), std::wstring::npos);
}

TEST_F(DryRun, ALongPlanShowsItsFirstLinesInTheBox) {
    std::string list = "[FILES]\r\n";
    for (int i = 0; i < 30; ++i) {
        const std::wstring name = L"f" + std::to_wstring(i) + L".txt";
        list += "f" + std::to_string(i) + ".txt\r\n";
        d.Deliver(name);
    }
    d.List(list);
    d.PressUpdate();
    ASSERT_EQ(d.Run(L"/PLAN /LOG=C:\\Temp\\plan.log"), ExitCode::Success);
    const std::wstring& box = d.platform.messages.at(0).text;
    EXPECT_NE(box.find(L"f19.txt"), std::wstring::npos);
    EXPECT_EQ(box.find(L"f20.txt"), std::wstring::npos);
    EXPECT_NE(box.find(L"... und 11 weitere"), std::wstring::npos);  // 10 more files and the actions line
    EXPECT_EQ(PlanEvents(L"C:\\Temp\\plan.log").size(), 31u);
}

}  // namespace

namespace {

// A target that already has the new file's size and time keeps a backup
// that is there (it holds the original); where there is none, it gets one.
TEST(DryRunBackup, ATargetThatIsAlreadyTheNewFileKeepsItsBackupOrGetsOne) {
    for (const bool backupThere : {true, false}) {
        Delivery d;
        d.List("[FILES]\r\nGleich.txt\r\n");
        d.Deliver(L"Gleich.txt", "gleich", kOlder);
        d.Install(L"Gleich.txt", "gleich", kOlder);
        if (backupThere) d.Install(L"Gleich.txt.BAK", "original");
        ASSERT_EQ(d.Run(L"/VERYSILENT /PLAN /LOG=C:\\Temp\\plan.log"), ExitCode::Success);
        const auto events = d.LogEvents(L"C:\\Temp\\plan.log");
        const std::wstring line = L"Plan: Gleich.txt -> D:\\Prog\\Gleich.txt (Installationsverzeichnis), ersetzt" +
                                  std::wstring(backupThere ? L"" : L", Sicherung als D:\\Prog\\Gleich.txt.BAK");
        EXPECT_NE(std::find(events.begin(), events.end(), line), events.end()) << backupThere;
    }
}

}  // namespace

namespace {

// A system file is always backed up; the file after it follows /NOBACKUP again.
TEST(DryRunBackup, AFileAfterASystemFilePromisesNoBackupWithNoBackup) {
    Delivery d;
    d.List("[FILES]\r\nTools.dll\r\nApp.exe\r\n");
    d.Deliver(L"Tools.dll");
    d.platform.AddFile(L"C:\\WINDOWS\\SYSTEM32\\Tools.dll", "alt", kOlder);
    d.Deliver(L"App.exe");
    d.Install(L"App.exe");
    ASSERT_EQ(d.Run(L"/VERYSILENT /PLAN /NOBACKUP /LOG=C:\\Temp\\plan.log"), ExitCode::Success);
    const auto events = d.LogEvents(L"C:\\Temp\\plan.log");
    EXPECT_NE(std::find(events.begin(), events.end(),
                        L"Plan: Tools.dll -> C:\\WINDOWS\\SYSTEM32\\Tools.dll (Systemordner), ersetzt, Sicherung als "
                        L"C:\\WINDOWS\\SYSTEM32\\Tools.dll.BAK"),
              events.end());
    EXPECT_NE(std::find(events.begin(), events.end(),
                        L"Plan: App.exe -> D:\\Prog\\App.exe (Installationsverzeichnis), ersetzt"),
              events.end());
}

// Actions without any description never run, so the plan promises none.
TEST(DryRunActions, ARunLineWithoutDescriptionIsNoAction) {
    Delivery d;
    d.List("[FILES]\r\nApp.exe\r\n[ACTIONS]\r\nRUN regedit /s a.reg\r\n");
    d.Deliver(L"App.exe");
    ASSERT_EQ(d.Run(L"/VERYSILENT /PLAN /LOG=C:\\Temp\\plan.log"), ExitCode::Success);
    const auto events = d.LogEvents(L"C:\\Temp\\plan.log");
    EXPECT_NE(std::find(events.begin(), events.end(), L"Plan: keine Aktionen"), events.end());
    for (const auto& e : events) EXPECT_EQ(e.find(L"Stapeldatei"), std::wstring::npos) << testing::PrintToString(e);
}

}  // namespace
