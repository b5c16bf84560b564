// Whatever the list holds and whatever the folder is, the checker answers
// with findings or with exit code 2 and a reason, never with a crash.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Delivery.h"
#include "CheckingPlatform.h"
#include "DeliveryFolder.h"
#include "SystemPlatform.h"

namespace upd::lstcheck::test {
namespace {

using nlohmann::json;

// Deterministic noise, NUL bytes and line breaks included.
std::string Garbage(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    for (auto& b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<char>(seed >> 24);
    }
    return out;
}

class AnyBytes : public testing::TestWithParam<unsigned> {};

TEST_P(AnyBytes, GiveAReportThatParses) {
    Delivery delivery;
    delivery.Add({"A.txt", 3});
    // Headers in front, so that the noise reaches every section.
    delivery.WriteList("[FILES]\r\nA.txt\r\n" + Garbage(16 * 1024, GetParam()) + "\r\n[ACTIONS]\r\n" +
                       Garbage(4 * 1024, GetParam() + 1) + "\r\n[ABOUT]\r\n" + Garbage(4 * 1024, GetParam() + 2));
    const RunResult run = RunChecker({L"--json", L"--no-env", delivery.Folder()});
    ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.err;
    const json parsed = json::parse(run.out);
    EXPECT_EQ(parsed.at("summary").at("files").at(0).at("name"), "A.txt");
}

INSTANTIATE_TEST_SUITE_P(Lstcheck, AnyBytes, testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

// Names no Windows file can have, control characters, names that come back
// to the folder itself, very long names: the updater drops them, and the
// checker says why, on Windows and here alike.
struct OddNameCase {
    const char* name;
    std::string listed;
    std::vector<std::string> codes;
};
void PrintTo(const OddNameCase& c, std::ostream* out) { *out << c.name; }

class OddName : public testing::TestWithParam<OddNameCase> {};

TEST_P(OddName, IsDroppedWithAReason) {
    Delivery delivery;
    delivery.Add({"A.txt", 3});
    delivery.WriteList("[FILES]\r\nA.txt\r\n" + GetParam().listed + "\r\n");
    const Report report = delivery.Check().report;
    std::vector<std::string> codes;
    for (const auto& f : report.findings) codes.push_back(f.code);
    EXPECT_EQ(codes, GetParam().codes);
    ASSERT_EQ(report.summary.files.size(), 1u);
}

const std::vector<std::string> kMissing{"file-missing"};

INSTANTIATE_TEST_SUITE_P(
    Lstcheck, OddName,
    testing::Values(OddNameCase{"LessThan", "a<b", kMissing}, OddNameCase{"GreaterThan", "a>b", kMissing},
                    OddNameCase{"Bar", "a|b", kMissing}, OddNameCase{"Quote", "a\"b", kMissing},
                    OddNameCase{"Question", "a?b", kMissing}, OddNameCase{"Star", "a*b", kMissing},
                    OddNameCase{"Control", "x\x01y", kMissing},
                    OddNameCase{"Long", std::string(5000, 'n'), kMissing},
                    OddNameCase{"DriveLike", "a:b", {"name-leaves-delivery", "file-missing"}},
                    OddNameCase{"Network", "\\\\server\\share\\x", {"name-leaves-delivery", "file-missing"}},
                    OddNameCase{"Dots", "...", {"file-is-folder"}},
                    OddNameCase{"Backslash", "\\", {"name-leaves-delivery", "file-is-folder"}},
                    OddNameCase{"Slash", "/", {"name-leaves-delivery", "file-is-folder"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FolderCase {
    const char* name;
    std::function<std::wstring(Delivery&)> folder;
    std::string reason;
};
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class UnusableFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(UnusableFolder, ExitsWithTwoAndSaysWhy) {
    Delivery delivery;
    delivery.WriteList("[ACTIONS]\r\nMSG x;y\r\n");
    const RunResult run = RunChecker({GetParam().folder(delivery)});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(GetParam().reason), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Lstcheck, UnusableFolder,
    testing::Values(FolderCase{"Missing", [](Delivery& d) { return d.Folder() + L"-fehlt"; },
                               "den Lieferordner gibt es nicht"},
                    FolderCase{"AFileInsteadOfAFolder",
                               [](Delivery& d) { return WidePath(d.Path() / "Update.LST"); },
                               "der Lieferordner ist eine Datei"}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder where the list should be is no list: the updater finds no file of that name.
TEST(ListThatIsAFolder, IsMissing) {
    Delivery delivery;
    delivery.Add({"Update.LST", kFolder});
    const Report report = delivery.Check().report;
    ASSERT_EQ(report.findings.size(), 1u);
    EXPECT_EQ(report.findings[0].code, "list-missing");
}

TEST(RenamedUpdater, ReadsTheListOfItsName) {
    Delivery delivery;
    delivery.Add({{"A.txt", 3}, {"Setup.exe", 3}});
    delivery.WriteList("[FILES]\r\nA.txt\r\n", "Setup.LST");
    EXPECT_EQ(RunChecker({delivery.Folder(), L"Setup.LST"}).exitCode, 0);
    EXPECT_EQ(RunChecker({delivery.Folder()}).exitCode, 2);  // no Update.LST there: as unreadable as a missing folder
}

struct CommandCase {
    const char* name;
    std::vector<std::wstring> arguments;  // "DIR" stands for the delivery folder
    int exitCode;
    std::string said;  // a part of what is printed
};
void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class CommandLineUse : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLineUse, GivesItsExitCode) {
    Delivery delivery;
    delivery.Add({"A.txt", 3});
    delivery.WriteList("[FILES]\r\nA.txt\r\n[ABOUT]\r\n%GRUSS%\r\n");
    std::vector<std::wstring> arguments = GetParam().arguments;
    for (auto& argument : arguments) {
        if (argument == L"DIR") argument = delivery.Folder();
    }
    const RunResult run = RunChecker(arguments);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(GetParam().said), std::string::npos) << run.out << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Lstcheck, CommandLineUse,
    testing::Values(
        CommandCase{"NoArguments", {}, 2, "der Lieferordner fehlt"},
        CommandCase{"Help", {L"--help"}, 0, "Aufruf: lstcheck"},
        CommandCase{"UnknownOption", {L"--schnell", L"DIR"}, 2, "unbekannte Option"},
        CommandCase{"EnvWithoutValue", {L"--env", L"GRUSS", L"DIR"}, 2, "NAME=WERT"},
        CommandCase{"EnvAtTheEnd", {L"DIR", L"--env"}, 2, "NAME=WERT"},
        CommandCase{"TooMany", {L"DIR", L"Update.LST", L"mehr"}, 2, "zu viele Angaben"},
        CommandCase{"ListNameNotLst", {L"DIR", L"Update.txt"}, 2, "muss auf .LST enden"},
        CommandCase{"ListNameWithFolder", {L"DIR", L"sub/Update.LST"}, 2, "ohne Ordner"},
        CommandCase{"UnsetVariableWarns", {L"--no-env", L"DIR"}, 0, "[variable-unset]"},
        CommandCase{"EnvSetsIt", {L"--no-env", L"--env", L"GRUSS=Hallo", L"DIR"}, 0, "0 Warnungen"},
        CommandCase{"ListNameInLowerCase", {L"--env", L"GRUSS=Hallo", L"DIR", L"update.lst"}, 0, "1 Dateien"},
        CommandCase{"MissingList", {L"DIR", L"Fehlt.LST"}, 2, "[list-missing]"},
        // After "--" an argument is a name even where it looks like an option.
        CommandCase{"DoubleDashEndsTheOptions", {L"--", L"--json"}, 2, "den Lieferordner gibt es nicht"},
        CommandCase{"DoubleDashThenFolder", {L"--no-env", L"--env", L"GRUSS=Hallo", L"--", L"DIR"}, 0, "0 Warnungen"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace upd::lstcheck::test

namespace upd::lstcheck::test {
namespace {

// A build server without Windows has no TEMP or WINDIR of a Windows PC: the
// checker assumes what every Windows PC has, so %TEMP% draws no warning there,
// unless --no-env asks for the given values alone.
TEST(AssumedEnvironment, AHostWithoutWindowsAssumesWhatEveryWindowsPcHas) {
    const auto system = MakeSystemPlatform();
    AssumedEnvironment assumed(*system, true, false);
    for (const wchar_t* name : {L"TEMP", L"tmp", L"SystemRoot", L"WINDIR", L"COMSPEC", L"PATH", L"ProgramFiles",
                                L"USERPROFILE", L"APPDATA", L"LOCALAPPDATA", L"USERNAME", L"COMPUTERNAME"})
        EXPECT_FALSE(assumed.Value(name).empty()) << testing::PrintToString(std::wstring(name));
    EXPECT_EQ(assumed.Value(L"windir"), L"C:\\Windows");
    assumed.Set(L"TEMP", L"D:\\T");
    EXPECT_EQ(assumed.Value(L"temp"), L"D:\\T");  // --env wins
    AssumedEnvironment givenOnly(*system, false, false);
    EXPECT_EQ(givenOnly.Value(L"TEMP"), L"");
}

TEST(AssumedEnvironment, TheDefaultRunWarnsOfNoWindowsVariable) {
    Delivery delivery;
    delivery.Add({"A.txt", 3});
    delivery.WriteList("[FILES]\r\nA.txt\r\n[ABOUT]\r\n%TEMP% %WINDIR% %COMPUTERNAME%\r\n");
    const RunResult run = RunChecker({delivery.Folder()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("[variable-unset]"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace upd::lstcheck::test
