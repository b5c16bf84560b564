// The log: its line form, UTF-8, the events of a run from the command line to
// the exit code, and a log that cannot be written.
#include <gtest/gtest.h>

#include <algorithm>

#include "run/LogFile.h"
#include "support/Delivery.h"

using namespace upd;
using namespace upd::test;

namespace {

TEST(LogLine, StartsWithTheLocalTimeAndStaysOneLine) {
    EXPECT_EQ(LogLine({2026, 3, 4, 5, 6, 7}, L"Frage: a\r\nb\tc\nd"), L"2026-03-04 05:06:07 Frage: a b c d");
}

TEST(LogFileBytes, AreUtf8WithCrLf) {
    FakePlatform platform;
    platform.AddDirectory(L"C:\\Temp");
    LogFile log(platform, L"C:\\Temp\\u.log", nullptr);
    log.Record(L"Gr\u00fc\u00dfe \u20ac \u2013 \u0141\u00f3d\u017a");
    EXPECT_EQ(platform.File(L"C:\\Temp\\u.log").bytes,
              "2026-03-04 05:06:07 Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xE2\x80\x93 \xC5\x81\xC3\xB3" "d\xC5\xBA\r\n");
}

TEST(LogPath, HasTheProductAndTheTimeInTheTemporaryFolder) {
    FakePlatform platform;
    platform.SetEnv(L"TEMP", L"C:\\Temp");
    const LocalTime time{2026, 12, 1, 9, 5, 3};
    EXPECT_EQ(DefaultLogName(platform, time, 1), L"C:\\Temp\\KESTROVA-Update-20261201-090503.log");
    EXPECT_EQ(DefaultLogName(platform, time, 3), L"C:\\Temp\\KESTROVA-Update-20261201-090503-3.log");
}

struct LoggedRun : ::testing::Test {
    Delivery d;
    LoggedRun() {
        d.List("[FILES]\r\nApp.exe\r\nNeu.txt\r\n");
        d.Deliver(L"App.exe");
        d.Install(L"App.exe");
        d.Deliver(L"Neu.txt");
    }
    std::vector<std::wstring> Events() { return d.LogEvents(L"C:\\Temp\\run.log"); }
};

TEST_F(LoggedRun, NamesEveryStepFromCommandLineToExitCode) {
    d.PressUpdate();
    ASSERT_EQ(d.Run(L"/LOG=C:\\Temp\\run.log"), ExitCode::Success);
    const auto events = Events();
    ASSERT_GE(events.size(), 8u);
    EXPECT_EQ(events[0], L"Protokoll: C:\\Temp\\run.log");
    EXPECT_EQ(events[1], L"Aufruf: /LOG=C:\\Temp\\run.log");
    EXPECT_EQ(events[2], L"KESTROVA Update 1.20.3.0: C:\\Delivery\\Update.exe");
    for (const wchar_t* expected :
         {L"Listeneintrag: App.exe", L"Listeneintrag: Neu.txt",
          L"Verzeichnis: D:\\Prog, Dateien umbenennen: ja, vor jedem \u00dcberschreiben fragen: nein",
          L"Datei App.exe: C:\\Delivery\\App.exe -> D:\\Prog\\App.exe: ersetzt, gesichert als D:\\Prog\\App.exe.BAK",
          L"Datei Neu.txt: C:\\Delivery\\Neu.txt -> D:\\Prog\\Neu.txt: neu",
          L"Meldung: KESTROVA wurde erfolgreich auf den aktuellen Stand gebracht 2 Dateien von 2 wurden kopiert"})
        EXPECT_NE(std::find(events.begin(), events.end(), expected), events.end())
            << testing::PrintToString(std::wstring(expected));
    EXPECT_EQ(events[events.size() - 2], L"Exit-Code: 0");
    EXPECT_EQ(events.back(), L"Protokoll: C:\\Temp\\run.log");
}

TEST_F(LoggedRun, ATargetThatIsAlreadyTheNewFileKeepsTheBackupThere) {
    d.Install(L"Neu.txt", "neu", kNewer);  // as the delivery has it
    d.Install(L"Neu.txt.BAK", "original");
    ASSERT_EQ(d.Run(L"/VERYSILENT /LOG=C:\\Temp\\run.log"), ExitCode::Success);
    const auto events = Events();
    EXPECT_NE(std::find(events.begin(), events.end(),
                        L"Datei Neu.txt: C:\\Delivery\\Neu.txt -> D:\\Prog\\Neu.txt: ersetzt, keine Sicherung: schon "
                        L"die neue Version"),
              events.end());
    EXPECT_EQ(d.Installed(L"Neu.txt.BAK"), "original");
}

// Same size and second, other bytes: where there is no backup yet, the
// installed bytes are kept as one like any other's.
TEST_F(LoggedRun, ATargetThatLooksLikeTheNewFileGetsABackupWhereThereIsNone) {
    d.Install(L"Neu.txt", "alt", kNewer);  // the delivered "neu" has as many bytes
    ASSERT_EQ(d.Run(L"/VERYSILENT /LOG=C:\\Temp\\run.log"), ExitCode::Success);
    const auto events = Events();
    EXPECT_NE(std::find(events.begin(), events.end(),
                        L"Datei Neu.txt: C:\\Delivery\\Neu.txt -> D:\\Prog\\Neu.txt: ersetzt, gesichert als "
                        L"D:\\Prog\\Neu.txt.BAK"),
              events.end());
    EXPECT_EQ(d.Installed(L"Neu.txt.BAK"), "alt");
    EXPECT_EQ(d.Installed(L"Neu.txt"), "neu");
}

TEST_F(LoggedRun, WithNoBackupATargetThatIsAlreadyTheNewFileIsJustReplaced) {
    d.Install(L"Neu.txt", "neu", kNewer);  // as the delivery has it
    ASSERT_EQ(d.Run(L"/VERYSILENT /NOBACKUP /LOG=C:\\Temp\\run.log"), ExitCode::Success);
    const auto events = Events();
    EXPECT_NE(std::find(events.begin(), events.end(),
                        L"Datei Neu.txt: C:\\Delivery\\Neu.txt -> D:\\Prog\\Neu.txt: ersetzt"),
              events.end());
}

TEST_F(LoggedRun, AFailureEndsWithThePlatformsErrorAndTheExitCode) {
    d.platform.FailNext(L"CopyOver", L"D:\\Prog\\Neu.txt", SharingViolation());
    ASSERT_EQ(d.Run(L"/VERYSILENT /LOG=C:\\Temp\\run.log"), ExitCode::Failed);
    const auto events = Events();
    ASSERT_GE(events.size(), 6u);
    // The failure, then every step of putting the installation back, then the message.
    EXPECT_EQ(std::vector<std::wstring>(events.end() - 6, events.end() - 2),
              (std::vector<std::wstring>{
                  L"Datei Neu.txt: C:\\Delivery\\Neu.txt -> D:\\Prog\\Neu.txt: Kopieren fehlgeschlagen, Fehler 32: " +
                      SharingViolation().text,
                  L"Das Update wird r\u00fcckg\u00e4ngig gemacht.",
                  L"R\u00fcckg\u00e4ngig: D:\\Prog\\App.exe entfernt",
                  L"R\u00fcckg\u00e4ngig: Original zur\u00fcck: D:\\Prog\\App.exe.BAK -> D:\\Prog\\App.exe"}));
    EXPECT_EQ(d.Installed(L"App.exe"), "alt");
    EXPECT_FALSE(d.platform.HasFile(L"D:\\Prog\\App.exe.BAK"));
    EXPECT_EQ(events[events.size() - 2].rfind(L"Meldung (nicht angezeigt): Fehler: D:\\Prog\\Neu.txt konnte nicht", 0),
              0u);
    EXPECT_EQ(events.back(), L"Exit-Code: 1603");
}

TEST_F(LoggedRun, QuestionAndAnswerAreLogged) {
    d.PressUpdate();
    d.Install(L"App.exe", "neuer", kNewer + 1);
    d.platform.answers = {Answer::No};
    ASSERT_EQ(d.Run(L"/LOG=C:\\Temp\\run.log"), ExitCode::Success);
    const auto events = Events();
    const auto question = std::find_if(events.begin(), events.end(), [](const std::wstring& e) {
        return e.rfind(L"Frage: D:\\Prog\\App.exe (Original)", 0) == 0;
    });
    ASSERT_NE(question, events.end());
    EXPECT_NE(question->find(L"Soll die Datei ersetzt werden ? \u2013 Antwort: Nein"), std::wstring::npos);
    EXPECT_EQ(d.Installed(L"App.exe"), "neuer");
}

TEST_F(LoggedRun, WithoutAFileNameGoesIntoTheTemporaryFolder) {
    ASSERT_EQ(d.Run(L"/VERYSILENT /LOG"), ExitCode::Success);
    EXPECT_EQ(d.LogEvents(L"C:\\Temp\\KESTROVA-Update-20260304-050607.log").back(),
              L"Protokoll: C:\\Temp\\KESTROVA-Update-20260304-050607.log");
}

const std::wstring kDefaultLog = L"C:\\Temp\\KESTROVA-Update-20260304-050607";

// The temporary folder may be one every user writes (the Windows folder's
// Temp, for SYSTEM): a name someone made first, file or folder, is left as it
// is, and the log goes under the next free name.
TEST_F(LoggedRun, ADefaultNameSomeoneTookFirstIsNeverWritten) {
    d.platform.AddFile(kDefaultLog + L".log", "fremd");
    d.platform.AddDirectory(kDefaultLog + L"-2.log");
    ASSERT_EQ(d.Run(L"/VERYSILENT /LOG"), ExitCode::Success);
    EXPECT_EQ(d.platform.File(kDefaultLog + L".log").bytes, "fremd");
    EXPECT_EQ(d.LogEvents(kDefaultLog + L"-3.log").back(), L"Protokoll: " + kDefaultLog + L"-3.log");
}

TEST_F(LoggedRun, AllDefaultNamesTakenLeavesThemAloneAndTheRunGoesOn) {
    d.platform.AddFile(kDefaultLog + L".log", "fremd");
    for (int n = 2; n <= 99; ++n) d.platform.AddFile(kDefaultLog + L"-" + std::to_wstring(n) + L".log", "fremd");
    ASSERT_EQ(d.Run(L"/VERYSILENT /LOG"), ExitCode::Success);
    EXPECT_EQ(d.Installed(L"Neu.txt"), "neu");
    EXPECT_EQ(d.platform.File(kDefaultLog + L"-99.log").bytes, "fremd");
    EXPECT_FALSE(d.platform.HasFile(kDefaultLog + L"-100.log"));
}

// A file the administrator named is appended to, so one log can gather
// several runs; but only an ordinary file, never a link, device or second name.
TEST_F(LoggedRun, AGivenLogFileIsAppendedTo) {
    d.platform.AddFile(L"C:\\Temp\\run.log", "fr\xC3\xBCher\r\n");
    ASSERT_EQ(d.Run(L"/VERYSILENT /LOG=C:\\Temp\\run.log"), ExitCode::Success);
    const auto events = Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(d.platform.File(L"C:\\Temp\\run.log").bytes.rfind("fr\xC3\xBCher\r\n", 0), 0u);
    EXPECT_EQ(events.back(), L"Protokoll: C:\\Temp\\run.log");
}

TEST_F(LoggedRun, AGivenLogThatIsNoOrdinaryFileIsNotWritten) {
    d.platform.AddFile(L"C:\\Temp\\run.log", "fremd").special = true;
    d.PressUpdate();
    ASSERT_EQ(d.Run(L"/LOG=C:\\Temp\\run.log"), ExitCode::Success);
    EXPECT_EQ(d.platform.File(L"C:\\Temp\\run.log").bytes, "fremd");
    ASSERT_EQ(d.platform.messages.size(), 2u);  // the refusal, then the report
    EXPECT_EQ(d.platform.messages[0].text.rfind(L"Das Protokoll C:\\Temp\\run.log kann nicht geschrieben werden.", 0),
              0u);
    EXPECT_EQ(d.Installed(L"Neu.txt"), "neu");
}

struct LogFaultCase {
    const char* name;
    const wchar_t* call;
};
void PrintTo(const LogFaultCase& c, std::ostream* out) { *out << c.name; }

class LogFault : public ::testing::TestWithParam<LogFaultCase> {};

TEST_P(LogFault, IsReportedOnceAndTheUpdateGoesOn) {
    Delivery d;
    d.List("[FILES]\r\nNeu.txt\r\n");
    d.Deliver(L"Neu.txt");
    d.PressUpdate();
    // A full disk refuses every write, not only the first.
    d.platform.FailAlways(GetParam().call, L"C:\\Temp\\run.log", Denied());
    EXPECT_EQ(d.Run(L"/LOG=C:\\Temp\\run.log"), ExitCode::Success);
    EXPECT_EQ(d.Installed(L"Neu.txt"), "neu");
    ASSERT_EQ(d.platform.messages.size(), 2u);  // the fault, then the report
    EXPECT_EQ(d.platform.messages[0].text,
              L"Das Protokoll C:\\Temp\\run.log kann nicht geschrieben werden. Das Update wird ohne Protokoll "
              L"fortgesetzt.\r\n\r\nFehlergrund: Zugriff verweigert");
}

TEST_P(LogFault, StaysQuietInASilentRun) {
    Delivery d;
    d.List("[FILES]\r\nNeu.txt\r\n");
    d.Deliver(L"Neu.txt");
    d.platform.FailAlways(GetParam().call, L"C:\\Temp\\run.log", Denied());
    EXPECT_EQ(d.Run(L"/SILENT /LOG=C:\\Temp\\run.log"), ExitCode::Success);
    EXPECT_EQ(d.Installed(L"Neu.txt"), "neu");
    EXPECT_TRUE(d.platform.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, LogFault,
                         ::testing::Values(LogFaultCase{"cannot be created", L"CreateAppendFile"},
                                           LogFaultCase{"cannot be written", L"Append"}));

}  // namespace
