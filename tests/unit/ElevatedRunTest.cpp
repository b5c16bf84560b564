// An elevated run, and the exit code and log that tell the whole truth: what
// the user's environment names is not what the elevated run runs, loads or
// writes; a batch that fails, cannot be waited for or crashes fails the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "support/Delivery.h"

using namespace upd;
using namespace upd::test;

namespace {

bool Has(const std::vector<std::wstring>& events, const std::wstring& event) {
    return std::find(events.begin(), events.end(), event) != events.end();
}

struct ActionDelivery : ::testing::Test {
    Delivery d;
    ActionDelivery() {
        d.Deliver(L"Neu.txt");
        d.List("[FILES]\r\nNeu.txt\r\n[ACTIONS]\r\nRUN a;Erstens\r\n");
    }
    std::vector<std::wstring> Events() { return d.LogEvents(L"C:\\Temp\\run.log"); }
};

// The user's programs can write HKCU\Environment, from which an elevated
// run's environment is built.
TEST_F(ActionDelivery, ElevatedTakesTheSystemsInterpreterAndItsOwnFolder) {
    d.platform.elevated = true;
    d.platform.SetEnv(L"COMSPEC", L"C:\\Users\\Tom\\cmd.exe");
    d.platform.SetEnv(L"TEMP", L"C:\\Users\\Tom\\Temp");
    d.platform.AddDirectory(L"C:\\Users\\Tom\\Temp");
    ASSERT_EQ(d.Run(L"/VERYSILENT /LOG=C:\\Temp\\run.log"), ExitCode::Success);
    ASSERT_EQ(d.platform.createdFiles.size(), 1u);
    const std::wstring batch = d.platform.createdFiles[0].first;
    EXPECT_EQ(batch.rfind(L"C:\\Windows\\Temp\\KESTROVA-Update-1\\", 0), 0u) << batch;
    EXPECT_EQ(d.platform.startedPrograms, std::vector<std::wstring>{L"C:\\Windows\\System32\\cmd.exe"});
    EXPECT_EQ(d.startedCommands,
              std::vector<std::wstring>{L"C:\\Windows\\System32\\cmd.exe /D /V:OFF /S /C \"\"" + batch + L"\"\""});
    EXPECT_FALSE(d.platform.HasDirectory(L"C:\\Windows\\Temp\\KESTROVA-Update-1"));  // removed after the run
    const auto events = Events();
    EXPECT_TRUE(Has(events, L"Erh\u00f6hte Rechte: COMSPEC nennt \"C:\\Users\\Tom\\cmd.exe\", das bleibt unbeachtet; "
                            L"Befehlsinterpreter: C:\\Windows\\System32\\cmd.exe"));
    EXPECT_TRUE(Has(events, L"Erh\u00f6hte Rechte: die Stapeldatei liegt in C:\\Windows\\Temp\\KESTROVA-Update-1\\; "
                            L"TEMP nennt \"C:\\Users\\Tom\\Temp\", TMP \"\", das bleibt unbeachtet"));
}

// Without elevation the environment's rules hold as they always did.
TEST_F(ActionDelivery, NotElevatedFollowsTheEnvironment) {
    d.platform.SetEnv(L"COMSPEC", L"C:\\Program Files\\Shell\\cmd.exe");
    ASSERT_EQ(d.Run(L"/VERYSILENT"), ExitCode::Success);
    const std::wstring batch = d.platform.createdFiles.at(0).first;
    EXPECT_EQ(batch.rfind(L"C:\\Temp\\", 0), 0u) << batch;
    // Named as the program, so never split at the space; quoted in the line for the interpreter.
    EXPECT_EQ(d.platform.startedPrograms, std::vector<std::wstring>{L"C:\\Program Files\\Shell\\cmd.exe"});
    EXPECT_EQ(d.startedCommands.at(0).rfind(L"\"C:\\Program Files\\Shell\\cmd.exe\" /D /V:OFF /S /C ", 0), 0u);
}

TEST_F(ActionDelivery, ElevatedWithoutItsOwnFolderRunsNothingAndFails) {
    d.platform.elevated = true;
    d.platform.FailNext(L"CreatePrivateFolder", L"", Failure{5, L"Zugriff verweigert"});
    EXPECT_EQ(d.Run(L"/VERYSILENT /LOG=C:\\Temp\\run.log"), ExitCode::Failed);
    EXPECT_TRUE(d.startedCommands.empty());
    EXPECT_TRUE(Has(Events(),
                    L"Der Ordner f\u00fcr die Stapeldatei kann nicht angelegt werden: Fehler 5: Zugriff verweigert"));
}

struct BatchEndCase {
    const char* name;
    FakeProcessScript script;
    ExitCode code;
    const wchar_t* event;
};

class BatchEnds : public ::testing::TestWithParam<BatchEndCase> {};

// A crash, a code that cannot be read or a wait that fails never read as 0.
TEST_P(BatchEnds, CountInTheExitCode) {
    Delivery d;
    d.Deliver(L"Neu.txt");
    d.List("[FILES]\r\nNeu.txt\r\n[ACTIONS]\r\nRUN a;Erstens\r\n");
    d.platform.onStart = [&](const std::wstring&) -> Result<FakeProcessScript> { return GetParam().script; };
    EXPECT_EQ(d.Run(L"/VERYSILENT /LOG=C:\\Temp\\run.log"), GetParam().code);
    const auto events = d.LogEvents(L"C:\\Temp\\run.log");
    const std::wstring batch = d.platform.createdFiles.at(0).first;
    std::wstring expected = GetParam().event;  // "#" stands for the batch file
    expected.replace(expected.find(L"#"), 1, batch);
    EXPECT_TRUE(Has(events, expected)) << testing::PrintToString(events);
    EXPECT_FALSE(d.platform.HasFile(batch));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchEnds,
    ::testing::Values(
        BatchEndCase{"Zero", {0, 0}, ExitCode::Success, L"Stapeldatei # beendet, Exit-Code 0"},
        BatchEndCase{"Three", {0, 3}, ExitCode::Failed, L"Stapeldatei # beendet, Exit-Code 3"},
        BatchEndCase{"Crashed", {0, 0xC0000005u}, ExitCode::Failed,
                     L"Stapeldatei # beendet, Exit-Code 3221225477 (0xC0000005)"},
        BatchEndCase{"Unreadable", {0, 0, true}, ExitCode::Failed,
                     L"Der Exit-Code der Stapeldatei # kann nicht gelesen werden."},
        BatchEndCase{"WaitFailed", {0, 0, false, true}, ExitCode::Failed,
                     L"Auf die Stapeldatei # kann nicht gewartet werden."}),
    [](const auto& info) { return std::string(info.param.name); });

// The worse outcome wins: a failed registration followed by Cancel is 1603, not 1602.
TEST(Outcome, RegistrationFailureThenCancelStaysFailed) {
    Delivery d;
    d.Deliver(L"Grid.ocx");
    d.List("[FILES]\r\nGrid.ocx\r\n[ACTIONS]\r\nRUN a;Erstens\r\n");
    d.PressUpdate();
    d.platform.answers = {Answer::Ok, Answer::Cancel};  // the registration message, then the actions
    EXPECT_EQ(d.Run(L""), ExitCode::Failed);
    EXPECT_TRUE(d.startedCommands.empty());
}

TEST(Outcome, CancelAloneIsCancelled) {
    Delivery d;
    d.Deliver(L"Neu.txt");
    d.List("[FILES]\r\nNeu.txt\r\n[ACTIONS]\r\nRUN a;Erstens\r\n");
    d.PressUpdate();
    d.platform.answers = {Answer::Cancel};
    EXPECT_EQ(d.Run(L""), ExitCode::UserCancelled);
}

TEST(Outcome, ActionsWithoutADescriptionAreLoggedAsNotRun) {
    Delivery d;
    d.Deliver(L"Neu.txt");
    d.List("[FILES]\r\nNeu.txt\r\n[ACTIONS]\r\nRUN a\r\nMSG b\r\n");
    ASSERT_EQ(d.Run(L"/VERYSILENT /LOG=C:\\Temp\\run.log"), ExitCode::Success);
    const auto events = d.LogEvents(L"C:\\Temp\\run.log");
    EXPECT_TRUE(Has(events, L"Aktion ohne Beschreibung, nicht ausgef\u00fchrt: RUN a"));
    EXPECT_TRUE(Has(events, L"Aktion ohne Beschreibung, nicht ausgef\u00fchrt: MSG b"));
    EXPECT_TRUE(d.startedCommands.empty());
}

// ".DLL" and ".OCX" files are loaded for their registration by the elevated
// run: their folder is Windows' own, not what WINDIR and PATH say.
TEST(SystemFolder, ElevatedIsWindowsOwn) {
    Delivery d;
    d.platform.elevated = true;
    d.platform.SetEnv(L"WINDIR", L"C:\\Users\\Tom\\Win");
    d.platform.AddFile(L"C:\\Users\\Tom\\Win\\SYSTEM32\\x.dll");
    d.platform.SetEnv(L"PATH", L"C:\\Users\\Tom\\Win\\SYSTEM32");
    d.platform.AddDirectory(L"C:\\Windows\\System32");
    d.Deliver(L"Grid.dll");
    d.List("[FILES]\r\nGrid.dll\r\n");
    ASSERT_EQ(d.Run(L"/VERYSILENT /LOG=C:\\Temp\\run.log"), ExitCode::Success);
    EXPECT_EQ(d.platform.File(L"C:\\Windows\\System32\\Grid.dll").bytes, "neu");
    EXPECT_FALSE(d.platform.HasFile(L"C:\\Users\\Tom\\Win\\SYSTEM32\\Grid.dll"));
    EXPECT_TRUE(Has(d.LogEvents(L"C:\\Temp\\run.log"),
                    L"Erh\u00f6hte Rechte: der Systemordner ist C:\\Windows\\System32; WINDIR und PATH nennen "
                    L"C:\\Users\\Tom\\Win\\SYSTEM32, das bleibt unbeachtet"));
}

}  // namespace

namespace {

// Every line of the list and its fate, in the log through the reader's own account.
TEST(ListInTheLog, TellsEveryLinesFate) {
    Delivery d;
    d.Deliver(L"Neu.txt");
    d.Deliver(L"Leer.txt", "");
    d.List("; Kommentar\r\n\r\nvorher\r\n[FILES]\r\nNeu.txt\r\nFehlt.txt\r\nLeer.txt\r\n[X]\r\nweg\r\n[ACTIONS]\r\n"
           "MSG a;b\r\n[ABOUT]\r\nText\r\n");
    ASSERT_EQ(d.Run(L"/VERYSILENT /NOACTIONS /LOG=C:\\Temp\\run.log"), ExitCode::Success);
    const auto events = d.LogEvents(L"C:\\Temp\\run.log");
    for (const wchar_t* expected : {
             L"Liste Zeile 1: Kommentar", L"Liste Zeile 2: leer",
             L"Liste Zeile 3: au\u00dferhalb eines bekannten Abschnitts, \u00fcbergangen: vorher",
             L"Liste Zeile 4: \u00dcberschrift [FILES]", L"Liste Zeile 5: Datei Neu.txt (3 Bytes)",
             L"Liste Zeile 6: Datei Fehlt.txt gibt es in der Lieferung nicht, \u00fcbergangen",
             L"Liste Zeile 7: Datei Leer.txt ist leer, \u00fcbergangen",
             L"Liste Zeile 8: unbekannte \u00dcberschrift [X], die Zeilen bis zur n\u00e4chsten bekannten werden "
             L"\u00fcbergangen",
             L"Liste Zeile 9: au\u00dferhalb eines bekannten Abschnitts, \u00fcbergangen: weg",
             L"Liste Zeile 11: Aktion MSG a;b", L"Liste Zeile 13: Info-Text"})
        EXPECT_TRUE(Has(events, expected)) << testing::PrintToString(std::wstring(expected));
}

// An exception that stops the run is in the log before the exit code.
TEST(Outcome, AnUnforeseenFailureIsLoggedBeforeTheExitCode) {
    Delivery d;
    d.Deliver(L"Neu.txt");
    d.List("[FILES]\r\nNeu.txt\r\n");
    d.platform.onPump = [] { throw std::runtime_error("kein Speicher"); };
    EXPECT_THROW(d.Run(L"/VERYSILENT /LOG=C:\\Temp\\run.log"), std::runtime_error);
    const auto events = d.LogEvents(L"C:\\Temp\\run.log");
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], L"Abbruch durch einen unerwarteten Fehler: kein Speicher");
    EXPECT_EQ(events.back(), L"Exit-Code: 1603");
}

}  // namespace

