// The exit code of a whole run, interactive and silent, as the number that
// deployment tools read, and that a silent run never shows a message box.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/Text.h"
#include "support/Delivery.h"

using namespace upd;
using namespace upd::test;

namespace {

// Runs the updater as a whole through Delivery, whose fake platform and headless forms record
// boxes, console text, locks and writes for the tests to read afterwards. The table tests start
// from one common arrangement, let a case change it, then compare the exit code as a number and
// whether a box appeared. The RunMessages tests arrange their own Delivery and look closer at one
// matter: the lock, the wording of a box, or the help. Whatever a run depends on, such as the
// list, the answers and what the user does in a form, has to be set before Run, which returns only
// once the run has ended.
struct ExitCase {
    const char* name;
    const wchar_t* arguments;
    // May be null: the test checks before calling it, and such a case runs the common arrangement
    // as it stands.
    std::function<void(Delivery&)> arrange;
    ExitCode expected;
    // Covers message boxes and the fixed-width help window, but not the start dialog: the case
    // that closes the dialog expects 1602 and false here.
    bool boxesShown;
};
// googletest finds this by argument-dependent lookup and prints the case's name in a failure;
// without it the struct would be printed as raw bytes.
void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

// The numbers deployment tools compare with, written out here: a name
// compared with itself would let 87 become 88 unnoticed.
std::uint32_t DocumentedNumber(ExitCode code) {
    // There is no default on purpose of the check below: an enumerator without a case falls out of
    // the switch and is reported as a failure.
    switch (code) {
        case ExitCode::Success: return 0;
        case ExitCode::BadCommandLine: return 87;
        case ExitCode::UserCancelled: return 1602;
        case ExitCode::Failed: return 1603;
        case ExitCode::ProductNotInstalled: return 1605;
        case ExitCode::AlreadyRunning: return 1618;
        case ExitCode::NothingToInstall: return 1619;
        case ExitCode::DeliveryNotVerified: return 1620;
        case ExitCode::RestartRequired: return 3010;
    }
    // ADD_FAILURE records the failure but does not leave the function, so a value must still be
    // returned; 0xFFFFFFFF equals none of the numbers above.
    ADD_FAILURE() << "an exit code without its documented number";
    return 0xFFFFFFFF;
}

class RunExitCode : public ::testing::TestWithParam<ExitCase> {};

TEST_P(RunExitCode, TellsHowTheRunEnded) {
    const ExitCase& c = GetParam();
    Delivery d;
    // One file and one action, so that a run reaching its end has both copied and started
    // something; /NOACTIONS and the failing batch need the action to be there.
    d.List("[FILES]\r\nApp.exe\r\n[ACTIONS]\r\nRUN echo fertig;Abschluss\r\n");
    d.Deliver(L"App.exe");
    d.Install(L"App.exe");
    // Comes after the common arrangement, so a case can take away or replace what was set up, as
    // kNoList does with the list file.
    if (c.arrange) c.arrange(d);
    // Both sides are plain numbers, so a changed enumerator value shows up here although its name
    // stays the same.
    EXPECT_EQ(Number(d.Run(c.arguments)), DocumentedNumber(c.expected));
    EXPECT_EQ(!d.platform.messages.empty() || !d.platform.fixedWidthTexts.empty(), c.boxesShown);
}

// Stands for the user who starts the update in the dialog. Without it an interactive run ends as
// cancelled, which is what the case "dialog closed" expects.
const auto kPressUpdate = [](Delivery& d) { d.PressUpdate(); };
const auto kNoList = [](Delivery& d) { d.platform.RemoveFiles(L"C:\\Delivery\\Update.LST"); };
// The button is pressed as well, so an interactive run that overlooked the lock would go on
// updating rather than end as cancelled. The silent case shares this arrangement.
const auto kAnotherUpdater = [](Delivery& d) {
    d.PressUpdate();
    d.platform.locksHeldElsewhere.insert(kSingleRunLock);
};

// The cases come in pairs that differ in one point. An unregistered product gives 1605 in a silent
// run, but 0 once /DIR names the installation. A /DIR of blanks is a bad command line, while
// blanks around a real path are dropped. /FAST /SILENT shows no box, so the silent switch counts
// even behind the unknown one. Help is the exception: /SILENT still shows it in a window,
// /VERYSILENT does not.
INSTANTIATE_TEST_SUITE_P(
    Runs, RunExitCode,
    ::testing::Values(
        ExitCase{"interactive to the end", L"", kPressUpdate, ExitCode::Success, true},
        ExitCase{"dialog closed", L"", nullptr, ExitCode::UserCancelled, false},
        ExitCase{"no to the not-registered warning", L"",
                 [](Delivery& d) {
                     // Without the registration the interactive run asks whether to go on, before
                     // the dialog; the queued No ends it there, so no button press is arranged.
                     d.Unregister();
                     d.platform.answers = {Answer::No};
                 },
                 ExitCode::UserCancelled, true},
        ExitCase{"actions cancelled", L"",
                 [](Delivery& d) {
                     // The dialog is passed first, so the single queued answer is left for the
                     // question about the actions.
                     d.PressUpdate();
                     d.platform.answers = {Answer::Cancel};
                 },
                 ExitCode::UserCancelled, true},
        ExitCase{"silent to the end", L"/SILENT", nullptr, ExitCode::Success, false},
        ExitCase{"very silent to the end", L"/VERYSILENT", nullptr, ExitCode::Success, false},
        ExitCase{"silent, actions left out", L"/SILENT /NOACTIONS", nullptr, ExitCode::Success, false},
        ExitCase{"silent, not registered", L"/SILENT", [](Delivery& d) { d.Unregister(); },
                 ExitCode::ProductNotInstalled, false},
        ExitCase{"silent, not registered, directory given", L"/VERYSILENT /DIR=D:\\Prog",
                 [](Delivery& d) { d.Unregister(); }, ExitCode::Success, false},
        ExitCase{"silent, directory without the product", L"/SILENT /DIR=C:\\Delivery", nullptr,
                 ExitCode::ProductNotInstalled, false},
        ExitCase{"silent, directory missing", L"/SILENT /DIR=D:\\Nirgends", nullptr, ExitCode::ProductNotInstalled,
                 false},
        ExitCase{"list missing", L"", kNoList, ExitCode::NothingToInstall, true},
        ExitCase{"silent, list missing", L"/VERYSILENT", kNoList, ExitCode::NothingToInstall, false},
        ExitCase{"silent, copy fails", L"/SILENT /NOBACKUP",
                 [](Delivery& d) { d.platform.FailNext(L"CopyOver", L"D:\\Prog\\App.exe", Denied()); },
                 ExitCode::Failed, false},
        ExitCase{"silent, backup rename fails", L"/SILENT",
                 [](Delivery& d) { d.platform.FailNext(L"RenameFile", L"D:\\Prog\\App.exe", SharingViolation()); },
                 ExitCode::Failed, false},
        ExitCase{"silent, registration fails", L"/SILENT",
                 [](Delivery& d) {
                     // This list replaces the common one and names no action, so the expected 1603
                     // cannot come from the batch. App.exe was delivered before; only the control
                     // is still to be added.
                     d.List("[FILES]\r\nGrid.ocx\r\nApp.exe\r\n");
                     d.Deliver(L"Grid.ocx");
                 },
                 ExitCode::Failed, false},
        ExitCase{"silent, batch cannot start", L"/SILENT", [](Delivery& d) { d.platform.onStart = nullptr; },
                 ExitCode::Failed, false},
        ExitCase{"another updater runs", L"", kAnotherUpdater, ExitCode::AlreadyRunning, true},
        ExitCase{"silent, another updater runs", L"/VERYSILENT", kAnotherUpdater, ExitCode::AlreadyRunning, false},
        ExitCase{"unknown switch", L"/FAST", nullptr, ExitCode::BadCommandLine, true},
        ExitCase{"silent, unknown switch", L"/FAST /SILENT", nullptr, ExitCode::BadCommandLine, false},
        ExitCase{"a switch contradicted with another between", L"/BACKUP /SILENT /NOBACKUP", nullptr,
                 ExitCode::BadCommandLine, false},
        ExitCase{"silent, directory of blanks", L"/SILENT /DIR=\" \"", nullptr, ExitCode::BadCommandLine, false},
        ExitCase{"silent, log of blanks", L"/VERYSILENT /LOG=\" \"", nullptr, ExitCode::BadCommandLine, false},
        ExitCase{"directory relative to the current folder", L"/DIR=Prog", nullptr, ExitCode::BadCommandLine, true},
        ExitCase{"silent, directory with blanks around it", L"/SILENT /DIR=\" D:\\Prog \"", nullptr, ExitCode::Success,
                 false},
        ExitCase{"help", L"/?", nullptr, ExitCode::Success, true},
        ExitCase{"help, silent", L"/SILENT /?", nullptr, ExitCode::Success, true},
        ExitCase{"help, very silent: nothing waits for a person", L"/VERYSILENT /?", nullptr, ExitCode::Success,
                 false}));

TEST(RunMessages, AnotherUpdaterIsNamedWithTheExclamationIcon) {
    Delivery d;
    d.List("[FILES]\r\nApp.exe\r\n");
    d.Deliver(L"App.exe");
    d.platform.locksHeldElsewhere.insert(kSingleRunLock);
    // The handler runs only if the start dialog is shown, so reaching it is already the failure.
    // The empty host.shown at the end checks the same from the other side.
    d.host.users[L"frmUpdate"] = [](HeadlessForm&) { FAIL() << "no dialog may open"; };
    EXPECT_EQ(d.Run(L""), ExitCode::AlreadyRunning);
    ASSERT_EQ(d.platform.messages.size(), 1u);
    EXPECT_EQ(d.platform.messages[0].text,
              L"Ein Update von KESTROVA l\u00e4uft bereits. Bitte warten Sie, bis es beendet ist, und starten Sie "
              L"das Programm dann erneut.");
    EXPECT_EQ(d.platform.messages[0].title, L"KESTROVA Update");
    // The whole style is compared, so an added button or another icon fails too.
    EXPECT_EQ(d.platform.messages[0].style, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_TRUE(d.host.shown.empty());
}

TEST(RunMessages, TheLockIsHeldForTheWholeRunAndLetGoAfter) {
    Delivery d;
    d.List("[FILES]\r\nApp.exe\r\n");
    d.Deliver(L"App.exe");
    bool heldWhileCopying = false;
    // The handler runs inside Run, while the dialog is open, which is the one moment the test can
    // look at the lock during the run. The value is taken before the click that starts the update.
    d.host.users[L"frmUpdate"] = [&](HeadlessForm& form) {
        heldWhileCopying = d.platform.locksHeld.count(kSingleRunLock) == 1;
        form.Click(L"cmdStart");
    };
    EXPECT_EQ(d.Run(L""), ExitCode::Success);
    EXPECT_TRUE(heldWhileCopying);
    // Looked at after Run has returned: a lock left behind would make the next updater end with
    // 1618.
    EXPECT_TRUE(d.platform.locksHeld.empty());
}

// A deployment tool that starts a dry run or a logged run while another
// updater works: the plan is still made, the log still says how it ended.
TEST(RunMessages, AnotherUpdaterLetsADryRunPlanAndEndsALoggedRunWith1618) {
    Delivery d;
    d.List("[FILES]\r\nApp.exe\r\n");
    d.Deliver(L"App.exe");
    d.platform.locksHeldElsewhere.insert(kSingleRunLock);
    // The lock is held elsewhere, yet the dry run ends with 0, because it only plans.
    EXPECT_EQ(Number(d.Run(L"/VERYSILENT /PLAN /LOG=C:\\Temp\\plan.log")), 0u);
    const auto plan = d.LogEvents(L"C:\\Temp\\plan.log");
    // App.exe is delivered but was not installed in this test, which is why the plan calls it
    // "neu".
    EXPECT_NE(std::find(plan.begin(), plan.end(),
                        L"Plan: App.exe -> D:\\Prog\\App.exe (Installationsverzeichnis), neu"),
              plan.end());

    // The same Delivery with the lock still held elsewhere; only /PLAN is gone, and that alone
    // turns 0 into 1618.
    EXPECT_EQ(Number(d.Run(L"/VERYSILENT /LOG=C:\\Temp\\run.log")), 1618u);
    const auto run = d.LogEvents(L"C:\\Temp\\run.log");
    // Has to stop the test here, as back() on an empty vector is undefined.
    ASSERT_FALSE(run.empty());
    EXPECT_EQ(run.back(), L"Exit-Code: 1618");
    // Checked after both runs and so covers the two of them.
    EXPECT_TRUE(d.Writes().empty()) << testing::PrintToString(d.Writes());
}

TEST(RunMessages, AnUnknownSwitchIsNamed) {
    Delivery d;
    EXPECT_EQ(d.Run(L"/SILENT=ja"), ExitCode::BadCommandLine);
    // /SILENT with a value is not taken as the silent switch, so the box is shown and names the
    // argument as it was typed.
    ASSERT_EQ(d.platform.messages.size(), 1u);
    EXPECT_NE(d.platform.messages[0].text.find(L"/SILENT=ja"), std::wstring::npos);
    EXPECT_TRUE(d.Writes().empty());
}

TEST(RunMessages, HelpListsEverySwitchAndExitCode) {
    Delivery d;
    // The dash and the long form are accepted like /?.
    EXPECT_EQ(d.Run(L"-HELP"), ExitCode::Success);
    ASSERT_EQ(d.platform.fixedWidthTexts.size(), 1u);
    EXPECT_TRUE(d.platform.messages.empty());
    const std::wstring& help = d.platform.fixedWidthTexts[0].text;
    // A word only has to occur somewhere in the text. The leading slash matters: it keeps /SILENT
    // from being found inside /VERYSILENT, and /BACKUP inside /NOBACKUP.
    for (const wchar_t* word : {L"/SILENT", L"/VERYSILENT", L"/DIR", L"/BACKUP", L"/NOBACKUP", L"/REPLACENEWER",
                                L"/NOACTIONS", L"/LOG", L"/PLAN", L"/?", L"/HELP", L"87", L"1602", L"1603", L"1605",
                                L"1618", L"1619"})
        EXPECT_NE(help.find(word), std::wstring::npos) << "missing " << testing::PrintToString(std::wstring(word));
    EXPECT_TRUE(d.host.shown.empty());
}

// The help is a table: every line fits an 80-column console and the window
// without wrapping, and each section's descriptions start in one column.
TEST(RunMessages, HelpIsATableOfLinesThatFit) {
    Delivery d;
    ASSERT_EQ(d.Run(L"/?"), ExitCode::Success);
    ASSERT_EQ(d.platform.fixedWidthTexts.size(), 1u);
    const std::vector<std::wstring> lines = SplitLines(d.platform.fixedWidthTexts[0].text);
    // Zero means that no row of the section has been seen yet. It cannot be a real column, since
    // the rows are indented by two blanks.
    std::size_t switchColumn = 0, codeColumn = 0, rows = 0;
    for (const auto& line : lines) {
        EXPECT_LE(line.size(), 79u) << testing::PrintToString(line);
        EXPECT_EQ(line.find(L'\t'), std::wstring::npos) << testing::PrintToString(line);
        // rfind with position 0 tests for a prefix. Rows are told by two blanks and the first
        // character of a switch or a code; headings and continued descriptions are passed over.
        if (line.rfind(L"  /", 0) != 0 && line.rfind(L"  1", 0) != 0 && line.rfind(L"  0", 0) != 0 &&
            line.rfind(L"  8", 0) != 0)
            continue;
        // Searching from position 2 skips the indent, finds the gap behind the first cell and then
        // the text after it. For "  /DIR   text" the gap starts at 6 and the column is 9.
        const std::size_t column = line.find_first_not_of(L' ', line.find(L"  ", 2));
        // A reference, so that the first row of a section stores its column for the rows that
        // follow.
        std::size_t& expected = line[2] == L'/' ? switchColumn : codeColumn;
        if (expected == 0) expected = column;
        EXPECT_EQ(column, expected) << testing::PrintToString(line);
        ++rows;
    }
    // Without a minimum the loop would also pass if it had recognised no row at all.
    EXPECT_GE(rows, 16u);  // 9 switches, 7 exit codes
    // A description too long for one line goes on below itself, not below the switch.
    const auto first = std::find_if(lines.begin(), lines.end(),
                                    [](const std::wstring& l) { return l.rfind(L"  /SILENT ", 0) == 0; });
    // Must come before the next check: first + 1 may not be formed from the end iterator.
    ASSERT_NE(first, lines.end());
    ASSERT_NE(first + 1, lines.end());
    EXPECT_EQ((first + 1)->find_first_not_of(L' '), switchColumn) << testing::PrintToString(*(first + 1));
}

// The help names the program as the administrator has to type it, and says
// the same on the console it was started from.
TEST(RunMessages, HelpIsTitledWithTheProgramsFileNameAndPrintedToTheConsole) {
    Delivery d;
    // A file name unlike the product's usual one, so a title or usage line with a fixed name would
    // fail.
    d.platform.executablePath = L"C:\\Delivery\\Kestrova-Update-2.exe";
    ASSERT_EQ(d.Run(L"/SILENT /?"), ExitCode::Success);
    ASSERT_EQ(d.platform.fixedWidthTexts.size(), 1u);
    EXPECT_EQ(d.platform.fixedWidthTexts[0].title, L"Kestrova-Update-2.exe");
    const std::wstring& help = d.platform.fixedWidthTexts[0].text;
    EXPECT_EQ(help.rfind(L"Aufruf: Kestrova-Update-2.exe [Schalter]\r\n", 0), 0u) << testing::PrintToString(help);
    // The console gets the same text as the window, character for character.
    EXPECT_EQ(d.platform.console, help);
}

// Nothing may wait for a person in a very silent run: the help goes to the
// console alone, and without a console it is simply not shown.
TEST(RunMessages, VerySilentHelpGoesToTheConsoleOnly) {
    Delivery d;
    ASSERT_EQ(d.Run(L"/VERYSILENT /?"), ExitCode::Success);
    EXPECT_TRUE(d.platform.fixedWidthTexts.empty());
    EXPECT_TRUE(d.platform.messages.empty());
    // Shows that the help really was printed, as the two checks before it would also pass if
    // nothing had been shown anywhere.
    EXPECT_NE(d.platform.console.find(L"/VERYSILENT"), std::wstring::npos);

    // A fresh Delivery, so that nothing recorded by the first run is mixed in. The missing console
    // does not change the exit code.
    Delivery alone;
    alone.platform.hasConsole = false;
    EXPECT_EQ(alone.Run(L"/VERYSILENT /HELP"), ExitCode::Success);
    EXPECT_TRUE(alone.platform.fixedWidthTexts.empty());
    EXPECT_TRUE(alone.platform.messages.empty());
}

}  // namespace
