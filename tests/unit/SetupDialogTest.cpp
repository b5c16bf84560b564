// The start dialog: the directory check while typing, the checks on start
// and what is handed over, the file list and the about box.
#include <gtest/gtest.h>

#include "app/RunUpdater.h"
#include "run/RunOptions.h"
#include "setup/SetupChecks.h"
#include "setup/SetupDialog.h"
#include "state/UpdateState.h"
#include "support/FakePlatform.h"
#include "support/HeadlessForms.h"

using namespace upd;
using namespace upd::test;

namespace {

// Checks the start dialog from its single rules up to the whole program. Two table tests put texts
// to the check made while typing and to the stricter one made on start, against a small fake file
// system. The SetupRun tests let a scripted user work in a headless form and then read the
// messages on the platform and the choices left in the UpdateState. Registration and answers have
// to be set before the dialog runs, because it reads the one and may ask for the other before the
// user gets to act. The remaining tests cover a cancelled whole run and the text of the file list.
struct DirectoryCase {
    const wchar_t* text;
    bool enabled;
};

class DirectoryCheck : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(DirectoryCheck, EnablesStartOnlyForPlausibleDirectories) {
    FakePlatform platform;
    platform.AddDirectory(L"C:\\X");
    platform.AddDirectory(L"C:A");  // drive-relative: the current folder of C: holds "A"
    // Added without a closing backslash; the case that ends in one passes because that one is
    // removed before the look.
    platform.AddDirectory(L"C:\\PROG");
    platform.AddDirectory(L"\\\\server\\share");
    platform.AddFile(L"C:\\PROG\\readme.txt");
    EXPECT_EQ(DirectoryLooksValid(platform, GetParam().text), GetParam().enabled) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DirectoryCheck,
    ::testing::Values(DirectoryCase{L"C:\\", false},           // too short although it exists
                      DirectoryCase{L"C:A", false},           // too short although it exists
                      DirectoryCase{L"C:\\X", true},           // the shortest that can pass
                      DirectoryCase{L" C:\\X", false},         // a leading space moves the colon
                      DirectoryCase{L"C:\\PROG", true}, DirectoryCase{L"C:\\PROG\\", true},
                      DirectoryCase{L"C:\\PROG\\\\", false},   // only one backslash is removed
                      DirectoryCase{L"\\\\server\\share", true},
                      DirectoryCase{L"\\\\server\\gone", false},
                      DirectoryCase{L"C:\\PROG\\readme.txt", true},  // a file passes here, is refused on start
                      DirectoryCase{L"C:\\NOPE", false}, DirectoryCase{L"CC:\\PROG", false},
                      DirectoryCase{L"", false}));

struct StartCase {
    const wchar_t* text;
    StartRefusal refusal;
};

class StartCheck : public ::testing::TestWithParam<StartCase> {};

// The program's file name is handed in, so the check looks for that file and not for just any
// program.
TEST_P(StartCheck, RefusesWhatCannotBeTheInstallation) {
    FakePlatform platform;
    platform.AddFile(L"C:\\PROG\\KESTROVA.EXE");
    platform.AddFile(L"C:\\PROG\\readme.txt");
    // A directory with a file in it, but not the product: this is what sets NoProgram apart from
    // NoDirectory.
    platform.AddFile(L"C:\\OTHER\\tool.exe");
    // Holds no file and is therefore expected to be refused like a missing directory, although it
    // exists.
    platform.AddDirectory(L"C:\\EMPTY");
    EXPECT_EQ(CheckStartDirectory(platform, GetParam().text, L"KESTROVA.EXE"), GetParam().refusal) << GetParam().text;
}

// The second text carries blanks on both sides and a closing backslash and still passes, so both
// are dropped before the look.
INSTANTIATE_TEST_SUITE_P(
    Texts, StartCheck,
    ::testing::Values(StartCase{L"C:\\PROG", StartRefusal::None}, StartCase{L"  C:\\PROG\\  ", StartRefusal::None},
                      StartCase{L"C:\\OTHER", StartRefusal::NoProgram},
                      StartCase{L"C:\\EMPTY", StartRefusal::NoDirectory},
                      StartCase{L"C:\\PROG\\readme.txt", StartRefusal::NoDirectory},
                      StartCase{L"C:\\MISSING", StartRefusal::NoDirectory}));

// googletest builds a new fixture for each test, so files, answers and state never carry over from
// one to the next.
struct SetupRun : ::testing::Test {
    FakePlatform platform;
    HeadlessFormHost host;
    UpdateState state;

    // The program is on the disk but not registered; a test that wants the directory filled in
    // calls Register before Run.
    SetupRun() {
        platform.AddFile(L"C:\\PROG\\KESTROVA.EXE");
        state.UpdateFiles.Append(L"a.txt");
        platform.AddFile(L"C:\\Delivery\\a.txt", std::string(500, 'a'));
    }
    // Writes the App Paths value from which the dialog fills in its directory.
    void Register(const std::wstring& value = L"C:\\PROG") {
        platform.SetRegistryString(
            L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\KESTROVA.EXE", L"PATH", value);
    }
    // The user's script runs while the dialog is open. The result is true when the update was
    // started and false when the dialog was closed; the dialog object is gone by then, but its
    // choices remain in state.
    bool Run(std::function<void(HeadlessForm&)> user) {
        host.users[L"frmUpdate"] = std::move(user);
        SetupDialog dialog(platform, state);
        return dialog.Run(host);
    }
    // Still usable after Run, since the host keeps the form; that is how the tests look at a
    // closed dialog.
    HeadlessForm& Form() { return host.Form(L"frmUpdate"); }
};

TEST_F(SetupRun, PrefilledDirectoryEnablesAndFocusesStart) {
    Register();
    const bool started = Run([](HeadlessForm& form) {
        EXPECT_EQ(form.Caption(L"tbInstpath"), L"C:\\PROG");
        EXPECT_TRUE(form.Enabled(L"cmdStart"));
        EXPECT_EQ(form.Focus(), L"cmdStart");
        // Enter works here because cmdStart is still the default button, unlike after a Yes to the
        // warning.
        form.PressEnter();
    });
    EXPECT_TRUE(started);
    EXPECT_EQ(Form().Caption(L""), L"KESTROVA Update");
    EXPECT_EQ(state.InstallDir, L"C:\\PROG");
    EXPECT_TRUE(state.BackupOld);  // ticked at the start
    EXPECT_FALSE(state.AskBeforeReplace);
    EXPECT_FALSE(Form().Loaded());
}

TEST_F(SetupRun, OptionsAndTrimmedDirectoryAreHandedOver) {
    Register();
    ASSERT_TRUE(Run([](HeadlessForm& form) {
        form.Type(L"tbInstpath", L"C:\\PROG  ");
        // Both options are turned away from their values at the start, ticked and not ticked, so
        // neither check below can pass on an untouched default.
        form.SetChecked(L"chkBackup", false);
        form.SetChecked(L"chkAsk", true);
        form.Click(L"cmdStart");
    }));
    // Stored as the checks saw it: "C:\PROG  \" would name a folder that does not exist.
    EXPECT_EQ(state.InstallDir, L"C:\\PROG");
    EXPECT_FALSE(state.BackupOld);
    EXPECT_TRUE(state.AskBeforeReplace);
}

TEST_F(SetupRun, TypingEnablesAndDisablesStart) {
    Register();
    Run([](HeadlessForm& form) {
        // One letter short of the existing directory. The button follows the text at once, with no
        // click or change of focus between.
        form.Type(L"tbInstpath", L"C:\\PRO");
        EXPECT_FALSE(form.Enabled(L"cmdStart"));
        form.Type(L"tbInstpath", L"C:\\PROG");
        EXPECT_TRUE(form.Enabled(L"cmdStart"));
        form.Close();
    });
}

TEST(WholeRun, ClosingTheStartDialogTouchesNothing) {
    FakePlatform platform;
    HeadlessFormHost host;
    // The list names a file and an action, so there is something the run could have done had it
    // not been cancelled.
    platform.AddFile(L"C:\\Delivery\\Update.LST", "[FILES]\r\na.txt\r\n[ACTIONS]\r\nRUN x;Beschreibung\r\n");
    platform.AddFile(L"C:\\Delivery\\a.txt", "new");
    platform.AddFile(L"C:\\PROG\\KESTROVA.EXE");
    platform.AddFile(L"C:\\PROG\\a.txt", "old");
    platform.SetRegistryString(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\KESTROVA.EXE", L"PATH",
                               L"C:\\PROG");
    host.users[L"frmUpdate"] = [](HeadlessForm& form) {
        EXPECT_TRUE(form.Enabled(L"cmdStart"));
        form.Close();
    };
    EXPECT_EQ(RunUpdater(platform, host, ParseCommandLine(L"")), ExitCode::UserCancelled);
    // Only the start dialog was opened; no later form of the run appeared.
    EXPECT_EQ(host.shown, std::vector<std::wstring>{L"frmUpdate"});
    // The installation's lock, held until the program ends (its file goes
    // with it), one look for the record of an ended run, and nothing else.
    EXPECT_EQ(platform.log, (std::vector<std::wstring>{L"HoldLockFile C:\\PROG\\KESTROVA-Update.lock",
                                                       L"LookAt C:\\PROG\\KESTROVA-Update.journal"}));
    EXPECT_EQ(platform.File(L"C:\\PROG\\a.txt").bytes, "old");
}

TEST_F(SetupRun, RefusedStartShowsMessageAndKeepsDialog) {
    Register();
    platform.AddFile(L"C:\\OTHER\\tool.exe");
    platform.AddDirectory(L"C:\\EMPTY");
    const bool started = Run([](HeadlessForm& form) {
        // The empty directory exists and so passes the check while typing, which leaves the button
        // enabled; only the check on start refuses it.
        form.Type(L"tbInstpath", L"C:\\EMPTY");
        form.Click(L"cmdStart");
        // The focus goes back to the directory, where the user has to correct it.
        EXPECT_EQ(form.Focus(), L"tbInstpath");
        form.Type(L"tbInstpath", L"C:\\OTHER");
        form.Click(L"cmdStart");
        // A refusal leaves the dialog open, so the user can try again or close it.
        EXPECT_TRUE(form.Loaded());
        form.Close();
    });
    EXPECT_FALSE(started);
    ASSERT_EQ(platform.messages.size(), 2u);
    EXPECT_EQ(platform.messages[0].text, L"Das Verzeichnis existiert nicht !");
    EXPECT_EQ(platform.messages[1].text, L"Das Programm ist in diesem Verzeichnis nicht zu finden !");
    for (const auto& m : platform.messages) {
        EXPECT_EQ(m.style, MB_OK);
        EXPECT_EQ(m.title, L"KESTROVA Update");
    }
    // A refused directory is never handed over: InstallDir is set only by a start that passed the
    // checks.
    EXPECT_TRUE(state.InstallDir.empty());
}

TEST_F(SetupRun, UnregisteredProductWarnsAndNoEnds) {
    platform.answers = {Answer::No};
    // The No ends the program by an exception out of Run, before the form is shown. The script
    // would fail the test if it were reached.
    EXPECT_THROW(Run([](HeadlessForm&) { FAIL() << "the dialog must not show"; }), ProgramEnded);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].title, L"Suche nach KESTROVA");
    // The second button, No, is the default, so pressing Enter without reading does not go on.
    EXPECT_EQ(platform.messages[0].style, MB_YESNO | MB_DEFBUTTON2);
    EXPECT_EQ(platform.messages[0].text,
              L"Es scheint so, als wenn keine offizielle Installation von KESTROVA vorliegt. Das Bearbeiten dieses "
              L"Updates k\u00f6nnte daher zu Problemen f\u00fchren. Wir empfehlen, nicht forzufahren !\r\n\r\n"
              L"Soll fortgefahren werden ?");
}

TEST_F(SetupRun, UnregisteredProductYesTakesEnterAway) {
    platform.answers = {Answer::Yes};
    const bool started = Run([](HeadlessForm& form) {
        // Without a registration there is nothing to fill in: the field is empty, the start button
        // is disabled and the focus is where the directory has to be typed.
        EXPECT_EQ(form.Caption(L"tbInstpath"), L"");
        EXPECT_FALSE(form.Enabled(L"cmdStart"));
        EXPECT_EQ(form.Focus(), L"tbInstpath");
        form.Type(L"tbInstpath", L"C:\\PROG");
        EXPECT_TRUE(form.Enabled(L"cmdStart"));
        form.PressEnter();  // no longer the default button
        EXPECT_TRUE(form.Loaded());
        form.Click(L"cmdStart");
    });
    EXPECT_TRUE(started);
    // Enter had no effect above although the button was enabled, because it is no longer the
    // default one; a click still starts.
    EXPECT_FALSE(Form().IsDefault(L"cmdStart"));
}

TEST_F(SetupRun, FileListAndAboutBox) {
    Register();
    state.AboutText = L"Zeile 1\r\nZeile 2";
    Run([](HeadlessForm& form) {
        // Both buttons only show a box and leave the dialog open, so the script can go on to the
        // next one.
        form.Click(L"cmdFiles");
        form.Click(L"cmdInfo");
        form.Close();
    });
    ASSERT_EQ(platform.messages.size(), 2u);
    // The delivered file has 500 bytes, less than one kilobyte, so no digit stands before the
    // unit.
    EXPECT_EQ(platform.messages[0].text, L"a.txt, KB\r\n");
    EXPECT_EQ(platform.messages[0].style, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(platform.messages[0].title, L"KESTROVA Update");
    EXPECT_EQ(platform.messages[1].text, L"Zeile 1\r\nZeile 2");
    EXPECT_EQ(platform.messages[1].style, MB_OK);
    EXPECT_EQ(platform.messages[1].title, L"Update Information - Tavo Updater v1.20.003 (Jan 2004)");
}

TEST(FileList, SizesInKilobytesAndMegabytes) {
    FakePlatform platform;
    UpdateState state;
    const std::pair<const wchar_t*, std::size_t> files[] = {
        {L"small.txt", 500}, {L"exact.bin", 1048576}, {L"over.bin", 1049600}, {L"five.bin", 5000000},
        {L"gone.txt", 0}, {L"k.txt", 2048}};
    for (const auto& [name, size] : files) {
        state.UpdateFiles.Append(name);
        // A size of 0 marks a file that is listed but not put on the disk: gone.txt gets no line
        // in the text.
        if (size) platform.AddFile(std::wstring(L"C:\\Delivery\\") + name, std::string(size, 'x'));
    }
    // Sizes are cut to whole units. 1048576 bytes are 1024 KB and stay in kilobytes, with a point
    // between the thousands; 1049600 bytes are 1025 KB and become 1MB. 5000000 bytes are about
    // 4.77 megabytes and show as 4MB.
    EXPECT_EQ(FileListText(platform, state),
              L"small.txt, KB\r\nexact.bin, 1.024KB\r\nover.bin, 1MB\r\nfive.bin, 4MB\r\nk.txt, 2KB\r\n");
    // An empty list gives an empty text, without a line break.
    state.UpdateFiles = TextList();
    EXPECT_EQ(FileListText(platform, state), L"");
}

}  // namespace
