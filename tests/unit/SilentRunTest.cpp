// The silent run: the fixed answers to every question, the options it takes
// from the command line, and the windows it shows (the copy window with
// /SILENT, none with /VERYSILENT).
#include <gtest/gtest.h>

#include <algorithm>

#include "face/Decisions.h"
#include "run/SilentDecisions.h"
#include "support/Delivery.h"

using namespace upd;
using namespace upd::test;

namespace {

struct AnswerCase {
    const char* name;
    Question question;
    const wchar_t* arguments;
    Answer expected;
};
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class SilentAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(SilentAnswers, FollowTheSwitches) {
    const AnswerCase& c = GetParam();
    EXPECT_EQ(SilentAnswer(c.question, ParseCommandLine(c.arguments).options), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Questions, SilentAnswers,
    ::testing::Values(
        AnswerCase{"newer target kept", Question::ReplaceNewerTarget, L"/SILENT", Answer::No},
        AnswerCase{"newer target replaced", Question::ReplaceNewerTarget, L"/SILENT /REPLACENEWER", Answer::Yes},
        AnswerCase{"no installation: stop", Question::ContinueWithoutInstallation, L"/SILENT", Answer::No},
        AnswerCase{"actions run", Question::RunFollowUpActions, L"/VERYSILENT", Answer::Ok},
        AnswerCase{"actions left out", Question::RunFollowUpActions, L"/VERYSILENT /NOACTIONS", Answer::Cancel}));

void DeliverUnderANewerTarget(Delivery& d) {
    d.List("[FILES]\r\nApp.exe\r\nNeu.txt\r\n");
    d.Deliver(L"App.exe", "neu", kOlder);
    d.Install(L"App.exe", "alt, aber neuer", kNewer);  // newer than the delivered one
    d.Deliver(L"Neu.txt", "neue Datei");
}

struct SilentRun : ::testing::Test {
    Delivery d;
    SilentRun() { DeliverUnderANewerTarget(d); }
};

TEST_F(SilentRun, KeepsANewerTargetAndSaysSoInTheLog) {
    EXPECT_EQ(d.Run(L"/VERYSILENT /LOG=C:\\Temp\\u.log"), ExitCode::Success);
    EXPECT_EQ(d.Installed(L"App.exe"), "alt, aber neuer");
    EXPECT_EQ(d.Installed(L"Neu.txt"), "neue Datei");
    const auto events = d.LogEvents(L"C:\\Temp\\u.log");
    EXPECT_NE(std::find(events.begin(), events.end(),
                        L"Datei App.exe: C:\\Delivery\\App.exe -> D:\\Prog\\App.exe: behalten, die vorhandene Datei "
                        L"ist neuer"),
              events.end());
}

// The log is an administrator's only record of what the silent run decided.
struct RecordCase {
    const char* name;
    const wchar_t* arguments;
    const wchar_t* answer;
    const char* installed;
};
void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }

class SilentRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(SilentRecord, LogsTheQuestionNobodyWasAskedAndItsAnswer) {
    const RecordCase& c = GetParam();
    Delivery d;
    DeliverUnderANewerTarget(d);
    EXPECT_EQ(d.Run(std::wstring(c.arguments) + L" /LOG=C:\\Temp\\u.log"), ExitCode::Success);
    EXPECT_EQ(d.Installed(L"App.exe"), c.installed);
    const auto events = d.LogEvents(L"C:\\Temp\\u.log");
    const auto question = std::find_if(events.begin(), events.end(), [](const std::wstring& e) {
        return e.rfind(L"Frage (nicht gestellt): D:\\Prog\\App.exe (Original)", 0) == 0;
    });
    ASSERT_NE(question, events.end());
    EXPECT_NE(question->find(L"Die neue Datei ist \u00e4lter als das Original !"), std::wstring::npos);
    const std::wstring ending = std::wstring(L"Soll die Datei ersetzt werden ? \u2013 Antwort: ") + c.answer;
    EXPECT_TRUE(question->ends_with(ending)) << testing::PrintToString(*question);
}

INSTANTIATE_TEST_SUITE_P(NewerTarget, SilentRecord,
                         ::testing::Values(RecordCase{"kept", L"/VERYSILENT", L"Nein", "alt, aber neuer"},
                                           RecordCase{"replaced", L"/VERYSILENT /REPLACENEWER", L"Ja", "neu"}));

// Two questions a silent run never reaches: asking before every replace is
// off, and a directory from the command line needs no registered product.
struct UnaskedCase {
    const char* name;
    const wchar_t* arguments;
    bool registered;
};
void PrintTo(const UnaskedCase& c, std::ostream* out) { *out << c.name; }

class SilentUnasked : public ::testing::TestWithParam<UnaskedCase> {};

TEST_P(SilentUnasked, NoQuestionReachesTheLog) {
    Delivery d;
    DeliverUnderANewerTarget(d);
    d.Install(L"App.exe", "alt", kOlder - 1);  // older now: replaced without the newer-file question
    if (!GetParam().registered) d.Unregister();
    EXPECT_EQ(d.Run(std::wstring(GetParam().arguments) + L" /LOG=C:\\Temp\\u.log"), ExitCode::Success);
    EXPECT_EQ(d.Installed(L"App.exe"), "neu");
    EXPECT_EQ(d.Installed(L"Neu.txt"), "neue Datei");
    for (const auto& e : d.LogEvents(L"C:\\Temp\\u.log"))
        EXPECT_NE(e.rfind(L"Frage", 0), 0u) << testing::PrintToString(e);
}

INSTANTIATE_TEST_SUITE_P(
    Questions, SilentUnasked,
    ::testing::Values(UnaskedCase{"before replacing an older target", L"/VERYSILENT", true},
                      UnaskedCase{"about a missing registration, with a directory", L"/VERYSILENT /DIR=D:\\Prog",
                                  false}));

TEST_F(SilentRun, ReplacesANewerTargetWhenAskedTo) {
    EXPECT_EQ(d.Run(L"/VERYSILENT /REPLACENEWER"), ExitCode::Success);
    EXPECT_EQ(d.Installed(L"App.exe"), "neu");
    EXPECT_EQ(d.Installed(L"App.exe.BAK"), "alt, aber neuer");  // backups are on by default
}

TEST_F(SilentRun, NoBackupLeavesNoBakFile) {
    EXPECT_EQ(d.Run(L"/VERYSILENT /REPLACENEWER /NOBACKUP"), ExitCode::Success);
    EXPECT_EQ(d.Installed(L"App.exe"), "neu");
    EXPECT_FALSE(d.platform.HasFile(L"D:\\Prog\\App.exe.BAK"));
}

TEST_F(SilentRun, VerySilentShowsNoWindowAtAll) {
    EXPECT_EQ(d.Run(L"/VERYSILENT"), ExitCode::Success);
    EXPECT_TRUE(d.host.shown.empty());
    EXPECT_TRUE(d.platform.messages.empty());
}

TEST_F(SilentRun, SilentShowsTheCopyWindowOnly) {
    EXPECT_EQ(d.Run(L"/SILENT"), ExitCode::Success);
    EXPECT_EQ(d.host.shown, std::vector<std::wstring>{L"frmUpdateDo"});
    EXPECT_EQ(d.host.Form(L"frmUpdateDo").Caption(L"lblVon"), L"Neu.txt");
    EXPECT_TRUE(d.platform.messages.empty());
}

TEST_F(SilentRun, NotRegisteredTouchesNothing) {
    d.Unregister();
    EXPECT_EQ(d.Run(L"/VERYSILENT"), ExitCode::ProductNotInstalled);
    EXPECT_TRUE(d.Writes().empty());
}

TEST_F(SilentRun, ARegistrationFailureDoesNotStopTheRun) {
    d.List("[FILES]\r\nGrid.ocx\r\nNeu.txt\r\n");
    d.Deliver(L"Grid.ocx");
    EXPECT_EQ(d.Run(L"/VERYSILENT"), ExitCode::Failed);
    EXPECT_EQ(d.Installed(L"Neu.txt"), "neue Datei");
}

TEST_F(SilentRun, ActionsRunWithMessagesInTheLog) {
    d.List("[FILES]\r\nNeu.txt\r\n[ACTIONS]\r\nMSG Bitte neu anmelden\r\nRUN regedit /s a.reg;Einstellungen\r\n");
    EXPECT_EQ(d.Run(L"/VERYSILENT /LOG=C:\\Temp\\u.log"), ExitCode::Success);
    EXPECT_EQ(d.startedCommands.size(), 1u);
    const auto events = d.LogEvents(L"C:\\Temp\\u.log");
    EXPECT_NE(std::find(events.begin(), events.end(),
                        L"Meldung (nicht angezeigt): Bitte neu anmelden \u2013 Antwort: OK"),
              events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), L"Aktion 2 von 2: RUN regedit /s a.reg"), events.end());
}

TEST_F(SilentRun, NoActionsRunsNoBatch) {
    d.List("[FILES]\r\nNeu.txt\r\n[ACTIONS]\r\nRUN regedit /s a.reg;Einstellungen\r\n");
    EXPECT_EQ(d.Run(L"/VERYSILENT /NOACTIONS"), ExitCode::Success);
    EXPECT_TRUE(d.startedCommands.empty());
}

TEST(InteractiveRun, DirSwitchFillsTheBoxInsteadOfTheLookup) {
    Delivery d;
    d.List("[FILES]\r\nApp.exe\r\n");
    d.Deliver(L"App.exe");
    d.Unregister();  // no warning: the command line named the directory
    d.platform.AddFile(L"E:\\Andere\\KESTROVA.EXE");
    d.PressUpdate();
    EXPECT_EQ(d.Run(L"/DIR=E:\\Andere"), ExitCode::Success);
    EXPECT_EQ(d.host.Form(L"frmUpdate").Caption(L"tbInstpath"), L"E:\\Andere");
    EXPECT_TRUE(d.platform.HasFile(L"E:\\Andere\\App.exe"));
    EXPECT_EQ(d.platform.messages.size(), 1u);  // the report alone
}

}  // namespace
