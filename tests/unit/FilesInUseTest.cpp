// Files in use at the run's start: the decision between starting, asking
// again, waiting and ending, against the fake platform's answers; the lines
// and the box that name the holders; the switches that set the wait.
#include <gtest/gtest.h>

#include <algorithm>

#include "filesinuse/FilesInUse.h"
#include "state/UpdateState.h"
#include "support/Delivery.h"

using namespace upd;
using namespace upd::test;

namespace {

const FileUser kProgram{1234, L"", L"D:\\Prog\\KESTROVA.EXE"};
const FileUser kUnknownHolder{0, L"", L"C:\\WINDOWS\\SYSTEM32\\Grid.ocx"};
const FileUser kService{55, L"KestrovaDienst", L"", true, HolderKind::Service};
using Looks = std::vector<std::vector<FileUser>>;

const std::wstring kBoxText =
    L"Folgende Programme verwenden Dateien, die das Update ersetzen muss:\r\n\r\n"
    L"KESTROVA.EXE (Prozess 1234)\r\n"
    L"C:\\WINDOWS\\SYSTEM32\\Grid.ocx (von einem unbekannten Programm ge\u00f6ffnet)\r\n\r\n"
    L"Bitte beenden Sie diese Programme und w\u00e4hlen Sie dann \u201eWiederholen\u201c. "
    L"\u201eAbbrechen\u201c beendet das Update, ohne etwas zu ver\u00e4ndern.";

struct InUseCase {
    const char* name;
    const wchar_t* arguments;
    Looks looks;                   // what each look finds; the last one stays
    std::vector<Answer> answers;   // to the box, in order
    Looks afterAskToEnd;           // what the looks find once the programs were asked to end
    ExitCode exit;
    std::size_t boxes;             // how often the box was shown
    std::uint64_t pausedMs;
    bool askedToEnd;
};
void PrintTo(const InUseCase& c, std::ostream* out) { *out << c.name; }

class FilesInUseRun : public ::testing::TestWithParam<InUseCase> {
protected:
    Delivery d;
    FilesInUseRun() {
        d.List("[FILES]\r\nKESTROVA.EXE\r\nGrid.ocx\r\n");
        d.Deliver(L"KESTROVA.EXE");
        d.Deliver(L"Grid.ocx");
        d.platform.AddFile(L"C:\\WINDOWS\\SYSTEM32\\Grid.ocx", "alt", kOlder);
        d.platform.selfRegisterResults[FakePlatform::Key(L"C:\\WINDOWS\\SYSTEM32\\Grid.ocx")] = 0;
        d.PressUpdate();
    }
    std::size_t Boxes() const {
        return static_cast<std::size_t>(std::count_if(d.platform.messages.begin(), d.platform.messages.end(),
                                                      [](const ShownMessage& m) { return m.text == kBoxText; }));
    }
};

TEST_P(FilesInUseRun, StartsWaitsOrEndsWithNothingChanged) {
    const InUseCase& c = GetParam();
    d.platform.fileUsers.assign(c.looks.begin(), c.looks.end());
    d.platform.afterAskToEnd.assign(c.afterAskToEnd.begin(), c.afterAskToEnd.end());
    d.platform.answers.assign(c.answers.begin(), c.answers.end());
    d.platform.answers.push_back(Answer::Ok);  // the completion report

    EXPECT_EQ(d.Run(c.arguments), c.exit);
    EXPECT_EQ(Boxes(), c.boxes);
    for (const auto& message : d.platform.messages)
        if (message.text == kBoxText) EXPECT_EQ(message.style, MB_RETRYCANCEL | MB_ICONEXCLAMATION);
    EXPECT_EQ(d.platform.pausedMs, c.pausedMs);
    EXPECT_EQ(std::count_if(d.platform.log.begin(), d.platform.log.end(),
                            [](const std::wstring& e) { return e.rfind(L"AskToEnd ", 0) == 0; }),
              c.askedToEnd ? 1 : 0);
    if (c.exit == ExitCode::Success) {
        EXPECT_EQ(d.Installed(L"KESTROVA.EXE"), "neu");
    } else {
        EXPECT_TRUE(d.Writes().empty()) << testing::PrintToString(d.Writes());
        EXPECT_TRUE(d.host.shown.size() <= 1) << "no copy window";
    }
}

const std::vector<FileUser> kBoth = {kProgram, kUnknownHolder};
using A = Answer;
constexpr ExitCode kOk = ExitCode::Success;
constexpr ExitCode kStillInUse = ExitCode::FilesStillInUse;

INSTANTIATE_TEST_SUITE_P(
    Decisions, FilesInUseRun,
    ::testing::Values(
        InUseCase{"nothing in use, interactive", L"", {}, {}, {}, kOk, 0, 0, false},
        InUseCase{"nothing in use, silent", L"/VERYSILENT", {}, {}, {}, kOk, 0, 0, false},
        InUseCase{"freed before Retry", L"", {kBoth, {}}, {A::Retry}, {}, kOk, 1, 0, false},
        InUseCase{"Retry while still in use asks again", L"", {kBoth, kBoth, {}}, {A::Retry, A::Retry}, {}, kOk, 2,
                  0, false},
        InUseCase{"Cancel", L"", {kBoth}, {A::Cancel}, {}, ExitCode::UserCancelled, 1, 0, false},
        InUseCase{"Retry, then Cancel", L"", {kBoth}, {A::Retry, A::Cancel}, {}, ExitCode::UserCancelled, 2, 0,
                  false},
        InUseCase{"silent: freed after two looks", L"/VERYSILENT", {kBoth, kBoth, {}}, {}, {}, kOk, 0, 4000, false},
        InUseCase{"silent: in use till the default limit", L"/SILENT", {kBoth}, {}, {}, kStillInUse, 0, 60000,
                  false},
        InUseCase{"silent: in use till a limit that is no multiple of 2 s", L"/VERYSILENT /WAITCLOSE=5", {kBoth},
                  {}, {}, kStillInUse, 0, 5000, false},
        InUseCase{"silent: a limit of 0 looks once", L"/VERYSILENT /WAITCLOSE=0", {kBoth}, {}, {}, kStillInUse, 0,
                  0, false},
        InUseCase{"silent: free on the last look", L"/VERYSILENT /WAITCLOSE=4", {kBoth, kBoth, {}}, {}, {}, kOk, 0,
                  4000, false},
        InUseCase{"silent: asked to end, they end", L"/VERYSILENT /CLOSEAPPLICATIONS", {kBoth}, {}, {{}}, kOk, 0,
                  2000, true},
        InUseCase{"silent: asked to end with a limit of 0, they end", L"/VERYSILENT /CLOSEAPPLICATIONS /WAITCLOSE=0",
                  {kBoth}, {}, {{}}, kOk, 0, 2000, true},
        InUseCase{"silent: asked to end, they end during the grace", L"/VERYSILENT /CLOSEAPPLICATIONS /WAITCLOSE=0",
                  {kBoth}, {}, {kBoth, kBoth, kBoth, {}}, kOk, 0, 8000, true},
        InUseCase{"silent: asked to end, they stay past the grace", L"/VERYSILENT /CLOSEAPPLICATIONS /WAITCLOSE=3",
                  {kBoth}, {}, {}, kStillInUse, 0, 10000, true},
        InUseCase{"silent: asked to end, a limit over the grace counts",
                  L"/VERYSILENT /CLOSEAPPLICATIONS /WAITCLOSE=15", {kBoth}, {}, {}, kStillInUse, 0, 15000, true},
        InUseCase{"silent: only a service holds: nobody is asked, no grace",
                  L"/VERYSILENT /CLOSEAPPLICATIONS /WAITCLOSE=0", {{kService}}, {}, {}, kStillInUse, 0, 0, false},
        InUseCase{"interactive ignores the silent switches", L"/CLOSEAPPLICATIONS /WAITCLOSE=9", {kBoth, {}},
                  {A::Retry}, {}, kOk, 1, 0, false}),
    [](const auto& info) {
        std::string name;
        for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(FilesInUseLines, NameEachHolderOnce) {
    const FileUser sameProgramAgain{1234, L"KESTROVA.EXE", L"D:\\Prog\\KESTROVA.EXE", true};
    const FileUser itsExecutableUnknown{0, L"", L"d:\\prog\\kestrova.exe"};
    const FileUser helper{77, L"", L"D:\\Prog\\Tools\\Helfer.exe"};
    const FileUser service{55, L"Druckwarteschlange", L""};  // named by the system, its executable unknown
    EXPECT_EQ(FileUserLines({kUnknownHolder, kProgram, sameProgramAgain, itsExecutableUnknown, kUnknownHolder,
                             helper, service}),
              (std::vector<std::wstring>{
                  L"KESTROVA.EXE (Prozess 1234)", L"Helfer.exe (Prozess 77)", L"Druckwarteschlange (Prozess 55)",
                  L"C:\\WINDOWS\\SYSTEM32\\Grid.ocx (von einem unbekannten Programm ge\u00f6ffnet)"}));
    EXPECT_TRUE(FileUserLines({}).empty());
}

TEST(FilesInUseText, ShowsAtMostTwentyLines) {
    struct Case {
        std::size_t lines;
        const wchar_t* more;  // nullptr: no such line
    };
    for (const Case c : {Case{19, nullptr}, Case{20, nullptr}, Case{21, L"\u2026 und 1 weitere"},
                         Case{57, L"\u2026 und 37 weitere"}}) {
        std::vector<std::wstring> lines;
        for (std::size_t i = 1; i <= c.lines; ++i) lines.push_back(L"P" + std::to_wstring(i) + L".EXE (Prozess 1)");
        const std::wstring text = FilesInUseText(lines);
        SCOPED_TRACE(c.lines);
        EXPECT_NE(text.find(L"\r\nP" + std::to_wstring(std::min<std::size_t>(c.lines, 20)) + L".EXE (Prozess 1)\r\n"),
                  std::wstring::npos);
        EXPECT_EQ(text.find(L"P21.EXE"), std::wstring::npos);
        if (c.more)
            EXPECT_NE(text.find(L".EXE (Prozess 1)\r\n" + std::wstring(c.more) + L"\r\n\r\nBitte beenden"),
                      std::wstring::npos);
        else
            EXPECT_EQ(text.find(L"weitere"), std::wstring::npos);
    }
}

TEST(FilesInUseTargets, AreEveryListedTargetInTheInstallationAndTheSystemFolder) {
    Delivery d;
    UpdateState state;
    state.InstallDir = L"D:\\Prog";
    for (const wchar_t* name : {L"KESTROVA.EXE", L"Hilfe\\kestrova.chm", L"Grid.ocx", L"Tools.dll"})
        state.UpdateFiles.Append(name);
    EXPECT_EQ(ReplacedTargets(d.platform, state),
              (std::vector<std::wstring>{L"D:\\Prog\\KESTROVA.EXE", L"D:\\Prog\\Hilfe\\kestrova.chm",
                                         L"C:\\WINDOWS\\SYSTEM32\\Grid.ocx", L"C:\\WINDOWS\\SYSTEM32\\Tools.dll"}));
    // The look leaves the run's own state as it was.
    EXPECT_EQ(state.InstallDir, L"D:\\Prog");
    EXPECT_FALSE(state.BackupOld);
}

std::vector<std::wstring> Matching(const std::vector<std::wstring>& events, const std::wstring& start) {
    std::vector<std::wstring> found;
    for (const auto& e : events)
        if (e.rfind(start, 0) == 0) found.push_back(e);
    return found;
}

struct FilesInUseLog : ::testing::Test {
    Delivery d;
    FilesInUseLog() {
        d.List("[FILES]\r\nKESTROVA.EXE\r\n");
        d.Deliver(L"KESTROVA.EXE");
        d.PressUpdate();
        d.platform.fileUsers = {{kProgram, kUnknownHolder}};
    }
};

TEST_F(FilesInUseLog, NamesEveryProgramAndFileAndTheUsersChoice) {
    d.platform.answers = {Answer::Cancel};
    EXPECT_EQ(d.Run(L"/LOG=C:\\Temp\\u.log"), ExitCode::UserCancelled);
    const auto events = d.LogEvents(L"C:\\Temp\\u.log");
    EXPECT_EQ(Matching(events, L"In Verwendung: "),
              (std::vector<std::wstring>{
                  L"In Verwendung: KESTROVA.EXE (Prozess 1234)",
                  L"In Verwendung: C:\\WINDOWS\\SYSTEM32\\Grid.ocx (von einem unbekannten Programm ge\u00f6ffnet)"}));
    EXPECT_EQ(Matching(events, L"Programm "),
              std::vector<std::wstring>{L"Programm KESTROVA.EXE (Prozess 1234): D:\\Prog\\KESTROVA.EXE"});
    EXPECT_EQ(Matching(events, L"Frage: " + kBoxText.substr(0, 20)).size(), 1u);
    EXPECT_EQ(Matching(events, L"Frage: ").back().substr(Matching(events, L"Frage: ").back().size() - 9),
              L"Abbrechen");
    EXPECT_EQ(events.back(), L"Protokoll: C:\\Temp\\u.log");
    EXPECT_NE(std::find(events.begin(), events.end(), L"Exit-Code: 1602"), events.end());
}

TEST_F(FilesInUseLog, SilentSaysHowLongItWaitedAndWhatStillHoldsTheFiles) {
    EXPECT_EQ(d.Run(L"/VERYSILENT /WAITCLOSE=2 /LOG=C:\\Temp\\u.log"), ExitCode::FilesStillInUse);
    const auto events = d.LogEvents(L"C:\\Temp\\u.log");
    EXPECT_TRUE(Matching(events, L"/CLOSEAPPLICATIONS").empty());
    EXPECT_EQ(Matching(events, L"Warten, bis die Dateien frei sind: bis zu 2 s (/WAITCLOSE), alle 2 s").size(), 1u);
    EXPECT_EQ(Matching(events, L"In Verwendung: KESTROVA.EXE (Prozess 1234)").size(), 2u);  // at the start and the end
    EXPECT_EQ(Matching(events, L"Dateien nach 2 s noch in Verwendung").size(), 1u);
    EXPECT_NE(std::find(events.begin(), events.end(), L"Exit-Code: 1618"), events.end());
}

TEST_F(FilesInUseLog, AskedToEndTheProgramsGetTheGraceHoweverShortTheLimit) {
    EXPECT_EQ(d.Run(L"/VERYSILENT /CLOSEAPPLICATIONS /WAITCLOSE=2 /LOG=C:\\Temp\\u.log"), ExitCode::FilesStillInUse);
    const auto events = d.LogEvents(L"C:\\Temp\\u.log");
    EXPECT_EQ(Matching(events, L"/CLOSEAPPLICATIONS").size(), 1u);
    EXPECT_EQ(Matching(events, L"Gebeten, sich zu beenden: "),
              std::vector<std::wstring>{L"Gebeten, sich zu beenden: KESTROVA.EXE (Prozess 1234)"});
    EXPECT_EQ(Matching(events, L"Warten, bis die Dateien frei sind: "),
              std::vector<std::wstring>{L"Warten, bis die Dateien frei sind: bis zu 10 s (/WAITCLOSE=2, nach der "
                                        L"Bitte mindestens 10 s), alle 2 s pr\u00fcfen"});
    EXPECT_EQ(Matching(events, L"Dateien nach 10 s noch in Verwendung").size(), 1u);
    EXPECT_EQ(d.platform.pausedMs, 10000u);
}

// Under /CLOSEAPPLICATIONS only applications in users' sessions are asked to
// end; a service, Explorer, a process Windows cannot do without and one the
// system cannot classify are named in the log and waited for, never stopped.
TEST_F(FilesInUseLog, OnlyApplicationsAreAskedTheOtherHoldersAreNamedAndWaitedFor) {
    const FileUser window{10, L"", L"D:\\Prog\\KESTROVA.EXE", true, HolderKind::Application};
    const FileUser console{11, L"", L"D:\\Prog\\Import.exe", false, HolderKind::Application};
    const FileUser explorer{30, L"", L"C:\\WINDOWS\\explorer.exe", true, HolderKind::Explorer};
    const FileUser critical{40, L"", L"C:\\WINDOWS\\SYSTEM32\\csrss.exe", true, HolderKind::Critical};
    const FileUser unclassified{50, L"Fremd", L"", true, HolderKind::Unknown};
    // One process seen twice: a service to the restart manager, a program by its executable.
    const FileUser serviceByItsExecutable{55, L"", L"D:\\Prog\\Dienst.exe", false, HolderKind::Application};
    const std::vector<FileUser> holders = {window,   kService,     serviceByItsExecutable, explorer,
                                           critical, unclassified, console,                kUnknownHolder};
    d.platform.fileUsers = {holders};

    EXPECT_EQ(d.Run(L"/VERYSILENT /CLOSEAPPLICATIONS /WAITCLOSE=0 /LOG=C:\\Temp\\u.log"), ExitCode::FilesStillInUse);
    const auto events = d.LogEvents(L"C:\\Temp\\u.log");
    EXPECT_EQ(Matching(events, L"Gebeten, sich zu beenden: "),
              (std::vector<std::wstring>{L"Gebeten, sich zu beenden: KESTROVA.EXE (Prozess 10)",
                                         L"Gebeten, sich zu beenden: Import.exe (Prozess 11)"}));
    EXPECT_EQ(Matching(events, L"Nicht gebeten, sich zu beenden "),
              (std::vector<std::wstring>{
                  L"Nicht gebeten, sich zu beenden (Dienst), es wird nur gewartet: KestrovaDienst (Prozess 55)",
                  L"Nicht gebeten, sich zu beenden (Explorer), es wird nur gewartet: explorer.exe (Prozess 30)",
                  L"Nicht gebeten, sich zu beenden (f\u00fcr Windows unentbehrlich), es wird nur gewartet: csrss.exe "
                  L"(Prozess 40)",
                  L"Nicht gebeten, sich zu beenden (Art unbekannt), es wird nur gewartet: Fremd (Prozess 50)"}));
    EXPECT_EQ(Matching(d.platform.log, L"AskToEnd "), std::vector<std::wstring>{L"AskToEnd 2"});
    EXPECT_EQ(AskedToEnd(holders).size(), 2u);
    for (const auto& asked : AskedToEnd(holders)) EXPECT_TRUE(asked.processId == 10 || asked.processId == 11);
    EXPECT_EQ(d.platform.pausedMs, 10000u);  // the asked ones had their grace; the others held on
}

TEST_F(FilesInUseLog, ACheckThatCannotBeMadeLetsTheRunGoOn) {
    d.platform.FailNext(L"FindFileUsers", L"D:\\Prog\\", Failure{5, L"Zugriff verweigert"});
    d.platform.fileUsers.clear();
    EXPECT_EQ(d.Run(L"/VERYSILENT /LOG=C:\\Temp\\u.log"), ExitCode::Success);
    EXPECT_EQ(Matching(d.LogEvents(L"C:\\Temp\\u.log"), L"Verwendete Dateien nicht gepr\u00fcft: Zugriff verweigert")
                  .size(),
              1u);
    EXPECT_EQ(d.Installed(L"KESTROVA.EXE"), "neu");
}

TEST(FilesInUsePlan, ListsWhatIsInUseWithoutWaiting) {
    Delivery d;
    d.List("[FILES]\r\nKESTROVA.EXE\r\n");
    d.Deliver(L"KESTROVA.EXE");
    d.platform.fileUsers = {{kProgram}};
    EXPECT_EQ(d.Run(L"/VERYSILENT /PLAN /LOG=C:\\Temp\\p.log"), ExitCode::Success);
    const auto events = d.LogEvents(L"C:\\Temp\\p.log");
    EXPECT_NE(std::find(events.begin(), events.end(), L"Plan: in Verwendung: KESTROVA.EXE (Prozess 1234)"),
              events.end());
    EXPECT_EQ(d.platform.pausedMs, 0u);
    EXPECT_TRUE(d.Writes().empty());
}

struct WaitSwitchCase {
    const wchar_t* arguments;
    const wchar_t* bad;  // the argument refused; empty when good
    std::uint32_t seconds;
    bool close;
};

TEST(FilesInUseSwitches, AreParsedOrRefused) {
    for (const auto& c : {WaitSwitchCase{L"", L"", 60, false}, WaitSwitchCase{L"/WAITCLOSE=0", L"", 0, false},
                          WaitSwitchCase{L"-waitclose:120 /closeapplications", L"", 120, true},
                          WaitSwitchCase{L"/WAITCLOSE=999999", L"", 999999, false},
                          WaitSwitchCase{L"/WAITCLOSE=1000000", L"/WAITCLOSE=1000000", 60, false},
                          WaitSwitchCase{L"/WAITCLOSE", L"/WAITCLOSE", 60, false},
                          WaitSwitchCase{L"/WAITCLOSE=", L"/WAITCLOSE=", 60, false},
                          WaitSwitchCase{L"/WAITCLOSE=-1", L"/WAITCLOSE=-1", 60, false},
                          WaitSwitchCase{L"/WAITCLOSE=2s", L"/WAITCLOSE=2s", 60, false},
                          WaitSwitchCase{L"/CLOSEAPPLICATIONS=1", L"/CLOSEAPPLICATIONS=1", 60, false},
                          WaitSwitchCase{L"/WAITCLOSE=1 /WAITCLOSE=2", L"/WAITCLOSE=2", 1, false}}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.arguments)));
        const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
        EXPECT_EQ(parsed.badArgument, c.bad);
        EXPECT_EQ(parsed.options.waitCloseSeconds, c.seconds);
        EXPECT_EQ(parsed.options.closeApplications, c.close);
    }
}

}  // namespace
