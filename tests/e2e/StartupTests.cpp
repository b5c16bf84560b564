// What the user meets when the updater starts: the messages that end it
// early, and the start dialog filled from the update list and the registry.
#include "Scenario.h"
#include "platform/ControlIds.h"

#include <gtest/gtest.h>

#include <iomanip>

namespace e2e {
namespace {

void ExpectEndedCleanly(Process& updater, Duration timeout = kDefaultWait) {
    DWORD code = updater.ExpectExit(timeout);
    EXPECT_FALSE(IsCrashExitCode(code)) << "the updater crashed, exit code 0x" << std::hex << code;
}

void ExpectNoChanges(const TreeSnapshot& before, const Scenario& scenario) {
    EXPECT_EQ(Narrow(Differences(before, scenario.DiskState())), "")
        << "the updater changed files although nothing was started";
}

void ExpectServiceMessage(Process& updater, const std::wstring& text, BoxIcon icon) {
    auto box = WaitForMessageBox(updater.Id(), kServiceTitle);
    EXPECT_EQ(Narrow(box.Text()), Narrow(text));
    EXPECT_EQ(box.Buttons(), std::vector<int>{IDOK});
    EXPECT_EQ(box.Icon(), icon);
    // The message comes before the dialog: the start dialog must not be shown.
    for (HWND w : TopLevelWindows(updater.Id())) {
        EXPECT_FALSE(IsWindowVisible(w) && HasControl(w, ID_SETUP_INSTPATH))
            << "the start dialog is shown together with the message";
    }
    box.Press(IDOK);
    ExpectEndedCleanly(updater);
}

// ---- the list is missing -----------------------------------------------------

struct MissingListCase {
    const char* name;
    std::wstring updaterName;
    std::vector<std::wstring> otherLists;  // lists beside it under other names
};
void PrintTo(const MissingListCase& c, std::ostream* out) { *out << c.name; }

class MissingList : public testing::TestWithParam<MissingListCase> {};

TEST_P(MissingList, WarnsWithExclamationAndEnds) {
    const auto& c = GetParam();
    Scenario scenario(c.updaterName);
    scenario.InstallProduct({L"Kestrova.dat"});
    scenario.AddFile(L"Kestrova.dat", 1000);
    for (const auto& other : c.otherLists)
        WriteBytes(Join(scenario.DeliveryDir(), other), ListText({L"[FILES]", L"Kestrova.dat"}));
    auto before = scenario.DiskState();

    auto updater = scenario.Start();
    ExpectServiceMessage(updater, kListMissingText, BoxIcon::Exclamation);
    ExpectNoChanges(before, scenario);
}

INSTANTIATE_TEST_SUITE_P(
    Startup, MissingList,
    testing::Values(MissingListCase{"NoListAtAll", L"Update.exe", {}},
                    MissingListCase{"OnlyAListOfAnotherName", L"Update.exe", {L"Setup.LST", L"Update.TXT"}},
                    MissingListCase{"RenamedUpdaterIgnoresUpdateLst", L"Setup2.exe", {L"Update.LST"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the list leaves nothing to do ---------------------------------------------

struct NothingToDoCase {
    const char* name;
    std::vector<std::wstring> list;
};
void PrintTo(const NothingToDoCase& c, std::ostream* out) { *out << c.name; }

class NothingToDo : public testing::TestWithParam<NothingToDoCase> {};

TEST_P(NothingToDo, StopsWithMessageAndEnds) {
    Scenario scenario;
    scenario.InstallProduct({L"Kestrova.dat"});
    scenario.AddFile(L"Leer.dat", 0);
    scenario.AddFile(L"Kestrova.dat", 1000);
    scenario.WriteList(GetParam().list);
    auto before = scenario.DiskState();

    auto updater = scenario.Start();
    ExpectServiceMessage(updater, kNothingToDoText, BoxIcon::Stop);
    ExpectNoChanges(before, scenario);
}

INSTANTIATE_TEST_SUITE_P(
    Startup, NothingToDo,
    testing::Values(
        NothingToDoCase{"EmptyList", {}},
        NothingToDoCase{"CommentsHeadersAndAboutOnly",
                        {L"; nur Kommentare", L"[FILES]", L"[ACTIONS]", L"[ABOUT]", L"Version 2.0"}},
        NothingToDoCase{"FilesMissingOrEmpty", {L"[FILES]", L"Fehlt.dat", L"Leer.dat", L"Unterordner\\Fehlt.dll"}},
        NothingToDoCase{"LinesBeforeTheFirstHeader", {L"Kestrova.dat", L"MSG Hallo", L"[ABOUT]", L"Text"}},
        NothingToDoCase{"ContentAfterAnUnknownHeader",
                        {L"[DATEIEN]", L"Kestrova.dat", L"[FILES] ; Kommentar", L"Kestrova.dat",
                         L"[ ACTIONS ]", L"MSG Hallo"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the start dialog ------------------------------------------------------------

// A delivery with one file of each kind that the list reading has to sort out.
void LayOutMixedDelivery(Scenario& scenario, bool withAbout) {
    scenario.AddFile(L"Kestrova.dat", 600000);
    scenario.AddFile(L"Leer.txt", 0);
    scenario.AddFile(L"Hilfe\\Handbuch.txt", 30000);
    scenario.AddFile(L"Daten\\Zusatz.bin", 4567);
    std::vector<std::wstring> list = {
        L"; Lieferung f\u00fcr KESTROVA",
        L"[FILES]",
        L"Kestrova.dat",
        L"Fehlt.dll",
        L"Leer.txt",
        L"  Kestrova.dat  ",
        L"Hilfe\\Handbuch.txt",
        L"%E2E_DATEN%\\Zusatz.bin",
        L"[ACTIONS]",
        L"MSG Die Lieferung ist eingespielt.;Hinweis anzeigen",
    };
    if (withAbout) {
        list.insert(list.end(), {L"[ABOUT]", L"KESTROVA Update 2.0", L"Neue Formulare f\u00fcr \u00d6sterreich"});
    }
    scenario.WriteList(list);
    scenario.InstallProduct({L"Kestrova.dat", L"Hilfe\\Handbuch.txt"});
}

const std::vector<EnvChange> kMixedEnvironment = {{L"E2E_DATEN", L"Daten"}};

TEST(StartDialog, ShowsSummaryOfKeptFilesAndPrefilledOptions) {
    Scenario scenario;
    LayOutMixedDelivery(scenario, true);

    auto updater = scenario.Start(kMixedEnvironment);
    HWND dialog = WaitForStartDialog(updater);
    EXPECT_EQ(Narrow(WindowTitle(dialog)), "KESTROVA Update");
    // Kept: Kestrova.dat twice, the subfolder's file and the one reached
    // through %E2E_DATEN%; the missing and the empty file are dropped.
    EXPECT_EQ(Narrow(ControlText(dialog, ID_SETUP_INFO_LABEL)), "4 Dateien, 1.234.567 Bytes");
    EXPECT_TRUE(ControlEnabled(dialog, ID_SETUP_INFO));
    EXPECT_TRUE(ControlEnabled(dialog, ID_SETUP_FILES));
    EXPECT_EQ(Narrow(ControlText(dialog, ID_SETUP_INSTPATH)), Narrow(scenario.InstallDir()));
    EXPECT_TRUE(ControlEnabled(dialog, ID_SETUP_START));
    EXPECT_EQ(FocusedControlId(dialog), ID_SETUP_START);
    EXPECT_TRUE(Checked(dialog, ID_SETUP_BACKUP));
    EXPECT_FALSE(Checked(dialog, ID_SETUP_ASK));

    PostClose(dialog);
    ExpectEndedCleanly(updater);
}

struct AboutCase {
    const char* name;
    std::vector<std::wstring> aboutLines;
    bool infoEnabled;
};
void PrintTo(const AboutCase& c, std::ostream* out) { *out << c.name; }

class AboutButton : public testing::TestWithParam<AboutCase> {};

TEST_P(AboutButton, IsEnabledExactlyWhenTheListHasAboutText) {
    Scenario scenario;
    scenario.InstallProduct();
    scenario.AddFile(L"Kestrova.dat", 1000);
    std::vector<std::wstring> list = {L"[FILES]", L"Kestrova.dat"};
    list.insert(list.end(), GetParam().aboutLines.begin(), GetParam().aboutLines.end());
    scenario.WriteList(list);

    auto updater = scenario.Start({{L"E2E_LEER", std::nullopt}, {L"E2E_TEXT", L"Hallo"}});
    HWND dialog = WaitForStartDialog(updater);
    EXPECT_EQ(Narrow(ControlText(dialog, ID_SETUP_INFO_LABEL)), "1 Dateien, 1.000 Bytes");
    EXPECT_EQ(ControlEnabled(dialog, ID_SETUP_INFO), GetParam().infoEnabled);
    PostClose(dialog);
    ExpectEndedCleanly(updater);
}

INSTANTIATE_TEST_SUITE_P(
    StartDialog, AboutButton,
    testing::Values(AboutCase{"NoAboutSection", {}, false},
                    AboutCase{"AboutExpandsToNothing", {L"[ABOUT]", L"%E2E_LEER%", L"% E2E_LEER %"}, false},
                    AboutCase{"AboutOnlyComments", {L"[ABOUT]", L"; kein Text"}, false},
                    AboutCase{"AboutFromVariable", {L"[ABOUT]", L"%E2E_LEER%", L"%E2E_TEXT%"}, true},
                    AboutCase{"AboutText", {L"[about]", L"Version 2.0"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartDialog, ActionsAloneAreEnoughToGoOn) {
    Scenario scenario;
    scenario.InstallProduct();
    scenario.WriteList({L"[ACTIONS]", L"MSG Hallo"});
    auto updater = scenario.Start();
    HWND dialog = WaitForStartDialog(updater);
    // A zero total formats as empty text.
    EXPECT_EQ(Narrow(ControlText(dialog, ID_SETUP_INFO_LABEL)), "0 Dateien,  Bytes");
    PostClose(dialog);
    ExpectEndedCleanly(updater);
}

TEST(StartDialog, RenamedUpdaterReadsTheListOfItsOwnName) {
    Scenario scenario(L"Setup2.exe");
    scenario.InstallProduct();
    scenario.AddFile(L"Eigene.dat", 100);
    scenario.AddFile(L"Fremde.dat", 5000);
    scenario.WriteList({L"[FILES]", L"Eigene.dat"});
    WriteBytes(Join(scenario.DeliveryDir(), L"Update.LST"),
               ListText({L"[FILES]", L"Fremde.dat", L"Fremde.dat"}));

    auto updater = scenario.Start();
    HWND dialog = WaitForStartDialog(updater);
    EXPECT_EQ(Narrow(ControlText(dialog, ID_SETUP_INFO_LABEL)), "1 Dateien, 100 Bytes");
    EXPECT_FALSE(ControlEnabled(dialog, ID_SETUP_INFO));
    PostClose(dialog);
    ExpectEndedCleanly(updater);
}

// ---- closing the dialog ------------------------------------------------------------

enum class CloseWay { Message, SystemCommand };

class ClosingTheDialog : public testing::TestWithParam<CloseWay> {};

TEST_P(ClosingTheDialog, EndsWithoutTouchingAnyFile) {
    Scenario scenario;
    LayOutMixedDelivery(scenario, true);
    // Delivered files newer than the installed ones, so an update would replace them.
    for (const auto* f : {L"Kestrova.dat", L"Hilfe\\Handbuch.txt", L"Daten\\Zusatz.bin"})
        SetLastWriteTime(Join(scenario.DeliveryDir(), f), FileTimeOf(2024, 3, 1));
    auto before = scenario.DiskState();
    auto registered = RegistryText(HKEY_LOCAL_MACHINE, kAppPathsKey, L"PATH");

    auto updater = scenario.Start(kMixedEnvironment);
    HWND dialog = WaitForStartDialog(updater);
    if (GetParam() == CloseWay::Message) {
        PostClose(dialog);
    } else {
        PostSystemClose(dialog);
    }
    ExpectEndedCleanly(updater);
    ExpectNoChanges(before, scenario);
    EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, kAppPathsKey, L"PATH"), registered);
}

INSTANTIATE_TEST_SUITE_P(StartDialog, ClosingTheDialog,
                         testing::Values(CloseWay::Message, CloseWay::SystemCommand),
                         [](const auto& info) {
                             return info.param == CloseWay::Message ? "WmClose" : "ScClose";
                         });

// ---- the installation lookup ----------------------------------------------------------

const std::wstring kNotRegisteredText =
    L"Es scheint so, als wenn keine offizielle Installation von KESTROVA vorliegt. Das Bearbeiten "
    L"dieses Updates k\u00f6nnte daher zu Problemen f\u00fchren. Wir empfehlen, nicht forzufahren "
    L"!\r\n\r\nSoll fortgefahren werden ?";

struct RegistrationCase {
    const char* name;
    // Registers the product in the scenario; returns the expected directory box text.
    std::function<std::wstring(Scenario&)> registerProduct;
};
void PrintTo(const RegistrationCase& c, std::ostream* out) { *out << c.name; }

class Registration : public testing::TestWithParam<RegistrationCase> {};

TEST_P(Registration, PrefillsTheDirectoryBox) {
    Scenario scenario;
    scenario.InstallProduct();
    scenario.Registration().Remove();
    scenario.AddFile(L"Kestrova.dat", 1000);
    scenario.WriteList({L"[FILES]", L"Kestrova.dat"});
    std::wstring expected = GetParam().registerProduct(scenario);

    auto updater = scenario.Start();
    HWND dialog = WaitForStartDialog(updater);
    EXPECT_EQ(Narrow(ControlText(dialog, ID_SETUP_INSTPATH)), Narrow(expected));
    EXPECT_TRUE(ControlEnabled(dialog, ID_SETUP_START));
    PostClose(dialog);
    ExpectEndedCleanly(updater);
}

INSTANTIATE_TEST_SUITE_P(
    StartDialog, Registration,
    testing::Values(
        RegistrationCase{"PathValue",
                         [](Scenario& s) {
                             s.Registration().SetPath(s.InstallDir());
                             return s.InstallDir();
                         }},
        RegistrationCase{"FirstOfSeveralDirectories",
                         [](Scenario& s) {
                             s.Registration().SetPath(s.InstallDir() + L";C:\\windows");
                             return s.InstallDir();
                         }},
        RegistrationCase{"DefaultValueNamesTheExe",
                         [](Scenario& s) {
                             s.Registration().SetDefault(Join(s.InstallDir(), L"KESTROVA.EXE"));
                             return s.InstallDir() + L"\\";
                         }},
        // A product of the other bitness, registered by its installer through
        // the other registry view: a 64-bit product updated by the i686 build,
        // which it needs for its 32-bit controls, or a 32-bit one by the x86_64
        // build. (The other cases write through the updater's own view.)
        RegistrationCase{"OtherRegistryView",
                         [](Scenario& s) {
                             s.Registration().InView(OtherView());
                             s.Registration().SetPath(s.InstallDir());
                             return s.InstallDir();
                         }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartDialog, UnregisteredProductWarnsAndYesOpensAnEmptyDialog) {
    Scenario scenario;
    scenario.AddFile(L"Kestrova.dat", 1000);
    scenario.WriteList({L"[FILES]", L"Kestrova.dat"});

    auto updater = scenario.Start();
    auto box = WaitForMessageBox(updater.Id(), kSearchTitle);
    EXPECT_EQ(Narrow(box.Text()), Narrow(kNotRegisteredText));
    EXPECT_EQ(box.Buttons(), (std::vector<int>{IDYES, IDNO}));
    EXPECT_EQ(box.DefaultButton(), IDNO);
    EXPECT_EQ(box.Icon(), BoxIcon::None);
    box.Press(IDYES);

    HWND dialog = WaitForStartDialog(updater);
    EXPECT_EQ(Narrow(ControlText(dialog, ID_SETUP_INSTPATH)), "");
    EXPECT_FALSE(ControlEnabled(dialog, ID_SETUP_START));
    EXPECT_EQ(FocusedControlId(dialog), ID_SETUP_INSTPATH);
    PostClose(dialog);
    ExpectEndedCleanly(updater);
}

TEST(StartDialog, UnregisteredProductNoEndsTheUpdater) {
    Scenario scenario;
    scenario.AddFile(L"Kestrova.dat", 1000);
    scenario.WriteList({L"[FILES]", L"Kestrova.dat"});
    auto before = scenario.DiskState();

    auto updater = scenario.Start();
    auto box = WaitForMessageBox(updater.Id(), kSearchTitle);
    box.Press(IDNO);
    ExpectEndedCleanly(updater);
    ExpectNoChanges(before, scenario);
}

}  // namespace
}  // namespace e2e
