// The follow-up actions: the batch file's exact bytes, its temporary name,
// the messages before anything runs, and the start and wait of the process.
#include <gtest/gtest.h>

#include "actions/RunActions.h"
#include "actions/RunAndWait.h"
#include "state/UpdateState.h"
#include "support/FakePlatform.h"

using namespace upd;
using namespace upd::test;

namespace {

const std::string kHeader =
    "@ECHO OFF\r\nC:\r\nCD \"C:\\Delivery\"\r\nTITLE Kestrova Update - nicht unterbrechen!\r\nCLS\r\n";

struct Actions : ::testing::Test {
    FakePlatform platform;
    TextList actions;
    std::vector<std::wstring> started;

    Actions() {
        platform.AddDirectory(L"C:\\Temp");
        platform.SetEnv(L"TEMP", L"C:\\Temp");
        platform.SetEnv(L"COMSPEC", L"C:\\windows\\system32\\cmd.exe");
        platform.onStart = [this](const std::wstring& commandLine) -> Result<FakeProcessScript> {
            started.push_back(commandLine);
            return FakeProcessScript{};
        };
    }
    void Add(std::initializer_list<const wchar_t*> lines) {
        for (const auto* line : lines) actions.Append(line);
    }
    std::string Batch() const { return platform.createdFiles.at(0).second; }
};

struct BatchCase {
    const char* name;
    std::vector<std::wstring> actions;
    std::string body;                    // after the five header lines
    std::vector<std::wstring> messages;  // in order
};

class BatchFiles : public Actions, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(BatchFiles, HoldHeaderAndRunLines) {
    for (const auto& line : GetParam().actions) actions.Append(line);
    RunActions(platform, actions);
    EXPECT_EQ(Batch(), kHeader + GetParam().body);
    std::vector<std::wstring> shown;
    for (const auto& m : platform.messages) {
        shown.push_back(m.text);
        EXPECT_EQ(m.style, MB_OK | MB_ICONINFORMATION);
        EXPECT_EQ(m.title, L"KESTROVA Update");
    }
    EXPECT_EQ(shown, GetParam().messages);
    EXPECT_EQ(started.size(), 1u);
    EXPECT_FALSE(platform.HasFile(platform.createdFiles.at(0).first));  // removed after the run
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchFiles,
    ::testing::Values(
        BatchCase{"MessageRunOther", {L"MSG Hallo", L"RUN copy a b", L"something else"},
                  "ECHO Aktion 2 von 3\r\ncopy a b\r\n", {L"Hallo"}},
        BatchCase{"CapitalsAndTwoSpaces", {L"RUN  echo x  "}, "ECHO Aktion 1 von 1\r\necho x  \r\n", {}},
        BatchCase{"LeadingSpacesBeforeMarker", {L"  run x"}, "ECHO Aktion 1 von 1\r\nx\r\n", {}},
        BatchCase{"NoSpaceOrTabIsNoRunLine", {L"RUNx", L"RUN\tx", L"RUN"}, "", {}},
        BatchCase{"LowerCaseMsg", {L"msg klein", L" MSG nicht am Anfang", L"MSG  zwei Leer "}, "",
                  {L"klein", L" zwei Leer "}},
        BatchCase{"OnlyMessages", {L"MSG eins", L"MSG zwei"}, "", {L"eins", L"zwei"}},
        // The interpreter reads the OEM code page; what it cannot hold becomes "?", never
        // a look-alike: a full-width ampersand must not turn into a command separator.
        BatchCase{"UmlautsInTheOemCodePage", {L"RUN echo gr\u00fc\u00dfe"}, "ECHO Aktion 1 von 1\r\necho gr\x81\xe1" "e\r\n",
                  {}},
        BatchCase{"NoBestFit", {L"RUN echo a\uff06b \u20ac"}, "ECHO Aktion 1 von 1\r\necho a?b ?\r\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Actions, MessagesComeBeforeTheBatchRuns) {
    Add({L"RUN a", L"MSG Achtung"});
    RunActions(platform, actions);
    const auto message = std::find(platform.log.begin(), platform.log.end(), L"ShowMessage Achtung");
    const auto start = std::find_if(platform.log.begin(), platform.log.end(),
                                    [](const std::wstring& e) { return e.rfind(L"StartProgram", 0) == 0; });
    ASSERT_NE(message, platform.log.end());
    ASSERT_NE(start, platform.log.end());
    EXPECT_LT(message, start);
    // No AutoRun commands; no delayed expansion; the outer quotes taken off as they are, whatever the path holds;
    // started in the updater's folder.
    EXPECT_EQ(*start, L"StartProgram C:\\windows\\system32\\cmd.exe /D /V:OFF /S /C \"\"" +
                          platform.createdFiles[0].first + L"\"\" style 6 in C:\\Delivery");
}

TEST_F(Actions, BatchIsHeldUntilTheInterpreterHasEnded) {
    Add({L"RUN a"});
    bool heldWhileRunning = false;
    platform.onStart = [&](const std::wstring&) -> Result<FakeProcessScript> {
        heldWhileRunning = platform.File(platform.createdFiles.at(0).first).locked;
        return FakeProcessScript{2, 0};  // runs through two waits
    };
    RunActions(platform, actions);
    EXPECT_TRUE(heldWhileRunning);
    const std::wstring path = platform.createdFiles.at(0).first;
    const auto lastWait = std::find(platform.log.rbegin(), platform.log.rend(), L"Wait 300");
    const auto release = std::find(platform.log.begin(), platform.log.end(), L"ReleaseHold " + path);
    const auto removal = std::find(platform.log.begin(), platform.log.end(), L"RemoveFiles " + path);
    ASSERT_NE(lastWait, platform.log.rend());
    ASSERT_NE(release, platform.log.end());
    ASSERT_NE(removal, platform.log.end());
    EXPECT_LT(lastWait.base() - 1, release);
    EXPECT_LT(release, removal);
    EXPECT_FALSE(platform.HasFile(path));
}

struct FolderCase {
    const char* name;
    const wchar_t* exe;
    std::string lines;  // lines 2 and 3
};

class UpdaterFolders : public Actions, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(UpdaterFolders, SwitchDriveAndFolder) {
    platform.executablePath = GetParam().exe;
    RunActions(platform, actions);
    EXPECT_EQ(Batch(), "@ECHO OFF\r\n" + GetParam().lines + "TITLE Kestrova Update - nicht unterbrechen!\r\nCLS\r\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdaterFolders,
                         ::testing::Values(FolderCase{"Root", L"D:\\Update.exe", "D:\r\nCD \"D:\\\"\r\n"},
                                           // The interpreter cannot go to a network folder with CD.
                                           FolderCase{"Network", L"\\\\server\\share\\upd\\Update.exe",
                                                      "\\\\\r\nPUSHD \"\\\\server\\share\\upd\"\r\n"},
                                           FolderCase{"Deep", L"E:\\a b\\c\\Update.exe", "E:\r\nCD \"E:\\a b\\c\"\r\n"},
                                           // Quoted, "%" doubled, in the OEM code page.
                                           FolderCase{"BatchSyntaxInTheName",
                                                      L"F:\\Tom&Jerry (50%) Gr\u00fc\u00dfe^\\Update.exe",
                                                      "F:\r\nCD \"F:\\Tom&Jerry (50%%) Gr\x81\xe1" "e^\"\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TempCase {
    const char* name;
    const wchar_t* temp;
    const wchar_t* tmp;
    const wchar_t* systemRoot;
    const wchar_t* folder;
};

class TempFolders : public ::testing::TestWithParam<TempCase> {};

TEST_P(TempFolders, FollowTheVariablesInOrder) {
    FakePlatform platform;
    if (GetParam().temp) platform.SetEnv(L"TEMP", GetParam().temp);
    if (GetParam().tmp) platform.SetEnv(L"TMP", GetParam().tmp);
    if (GetParam().systemRoot) platform.SetEnv(L"SYSTEMROOT", GetParam().systemRoot);
    EXPECT_EQ(TempFolder(platform), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TempFolders,
    ::testing::Values(TempCase{"Temp", L"C:\\T", L"C:\\X", nullptr, L"C:\\T\\"},
                      TempCase{"TempSpacesNoBackslash", L"  C:\\T  ", nullptr, nullptr, L"C:\\T\\"},
                      TempCase{"Tmp", nullptr, L"C:\\X\\", nullptr, L"C:\\X\\"},
                      TempCase{"SystemRoot", nullptr, nullptr, L"C:\\WINDOWS", L"C:\\WINDOWS\\"},
                      TempCase{"Nothing", nullptr, nullptr, nullptr, L"C:\\"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AddBackslash, TrimsAndAppendsOnce) {
    EXPECT_EQ(AddBackslash(L""), L"");
    EXPECT_EQ(AddBackslash(L"   "), L"");
    EXPECT_EQ(AddBackslash(L" C:\\A "), L"C:\\A\\");
    EXPECT_EQ(AddBackslash(L"C:\\A\\"), L"C:\\A\\");
}

TEST_F(Actions, NamesAreHexOfTheDrawnFraction) {
    platform.randomNumbers = {0.0, 0.5, 0.9999999999};
    EXPECT_EQ(DrawTempName(platform, L"BAT"), L"0.BAT");
    EXPECT_EQ(DrawTempName(platform, L"BAT"), L"40000000.BAT");
    EXPECT_EQ(DrawTempName(platform, L"BAT"), L"7FFFFFFF.BAT");
}

TEST_F(Actions, ExistingNameIsNeverReused) {
    platform.AddFile(L"C:\\Temp\\40000000.BAT", "planted");
    platform.randomNumbers = {0.5, 0.25};
    RunActions(platform, actions);
    EXPECT_EQ(platform.createdFiles.at(0).first, L"C:\\Temp\\20000000.BAT");
    EXPECT_EQ(platform.File(L"C:\\Temp\\40000000.BAT").bytes, "planted");
}

TEST_F(Actions, FileAppearingBetweenLookAndCreateIsNotUsed) {
    // Someone places the file after the look-up: exclusive creation notices and draws again.
    platform.FailNext(L"CreateHeldFile", L"C:\\Temp\\40000000.BAT", Failure{80, L"Die Datei ist vorhanden."});
    platform.randomNumbers = {0.5, 0.25};
    RunActions(platform, actions);
    EXPECT_EQ(platform.createdFiles.at(0).first, L"C:\\Temp\\20000000.BAT");
}

TEST_F(Actions, MissingTempFolderRunsNothing) {
    platform.SetEnv(L"TEMP", L"C:\\NoSuchFolder");
    Add({L"MSG Hallo", L"RUN x"});
    RunActions(platform, actions);
    EXPECT_TRUE(platform.createdFiles.empty());
    EXPECT_TRUE(platform.messages.empty());
    EXPECT_TRUE(started.empty());
}

TEST_F(Actions, MissingComspecShowsStartFailureAndStillRemovesBatch) {
    platform.UnsetEnv(L"COMSPEC");
    platform.onStart = nullptr;  // nothing can be started
    RunActions(platform, actions);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text,
              L"Beim Start ist der folgende Fehler aufgetreten:\r\n2, Das System kann die angegebene Datei nicht "
              L"finden.");
    EXPECT_FALSE(platform.HasFile(platform.createdFiles.at(0).first));
}

struct WaitCase {
    const char* name;
    FakeProcessScript script;
    ProcessEnd::Kind kind;
    std::uint32_t code;
    bool succeeded;
    int waits;
};

class Waiting : public ::testing::TestWithParam<WaitCase> {};

TEST_P(Waiting, TellsHowTheProcessEnded) {
    FakePlatform platform;
    platform.onStart = [&](const std::wstring&) -> Result<FakeProcessScript> { return GetParam().script; };
    const ProcessEnd end = RunAndWait(platform, L"C:\\x\\cmd.exe", L"cmd /c x", 6);
    EXPECT_EQ(end.kind, GetParam().kind);
    EXPECT_EQ(end.code, GetParam().code);
    EXPECT_EQ(end.Succeeded(), GetParam().succeeded);
    EXPECT_EQ(platform.startedPrograms, std::vector<std::wstring>{L"C:\\x\\cmd.exe"});
    EXPECT_EQ(platform.waitCount, GetParam().waits);
    EXPECT_EQ(platform.pumpCount, GetParam().waits);  // messages pumped before every wait
    ASSERT_GE(platform.log.size(), 3u);
    EXPECT_EQ(platform.log[1], L"PumpEvents");  // after the start, before the first wait
    EXPECT_EQ(platform.log[2], L"Wait 300");
    EXPECT_TRUE(platform.messages.empty());
}

// Only an end that was seen, with exit code 0, is a success: a crash's status
// (negative as a signed number), a code that cannot be read and a wait that
// fails are failures, never 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Waiting,
    ::testing::Values(WaitCase{"ExitZero", {0, 0}, ProcessEnd::Kind::Ended, 0, true, 1},
                      WaitCase{"ExitThree", {0, 3}, ProcessEnd::Kind::Ended, 3, false, 1},
                      WaitCase{"Crashed", {0, 0xC0000005u}, ProcessEnd::Kind::Ended, 0xC0000005u, false, 1},
                      WaitCase{"Unreadable", {0, 7, true}, ProcessEnd::Kind::CodeUnreadable, 0, false, 1},
                      WaitCase{"OneSecond", {3, 0}, ProcessEnd::Kind::Ended, 0, true, 4},
                      WaitCase{"FailedWaitEndsTheLoop", {0, 5, false, true}, ProcessEnd::Kind::WaitFailed, 0, false,
                               1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Waiting, StartFailureIsShownAndIsNoSuccess) {
    FakePlatform platform;
    platform.onStart = [](const std::wstring&) -> Result<FakeProcessScript> {
        return Failure{193, L"Ist keine zul\u00e4ssige Win32-Anwendung."};
    };
    EXPECT_EQ(RunAndWait(platform, L"C:\\bad.exe", L"C:\\bad.exe", 6).kind, ProcessEnd::Kind::NotStarted);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text,
              L"Beim Start ist der folgende Fehler aufgetreten:\r\n193, Ist keine zul\u00e4ssige Win32-Anwendung.");
    EXPECT_EQ(platform.messages[0].style, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(platform.waitCount, 0);
}

}  // namespace
