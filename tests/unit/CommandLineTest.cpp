// The command line: switches in any case and order, "/" or "-", quoted
// values, and what is refused (unknown, value missing or out of place, a
// switch given twice or contradicted).
#include <gtest/gtest.h>

#include "run/RunOptions.h"

using namespace upd;

namespace {

struct ParseCase {
    const char* name;
    const wchar_t* arguments;
    const wchar_t* badArgument;  // empty: accepted
    Quietness quietness = Quietness::Interactive;
    const wchar_t* installDir = nullptr;
    std::optional<bool> backupOld = std::nullopt;
    bool replaceNewer = false, noActions = false, log = false;
    const wchar_t* logFile = L"";
    bool plan = false, help = false;
};
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class CommandLine : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandLine, GivesTheOptionsOrNamesTheBadArgument) {
    const ParseCase& c = GetParam();
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    EXPECT_EQ(parsed.badArgument, c.badArgument);
    const RunOptions& o = parsed.options;
    EXPECT_EQ(o.quietness, c.quietness);
    EXPECT_EQ(o.installDir, c.installDir ? std::optional<std::wstring>(c.installDir) : std::nullopt);
    EXPECT_EQ(o.backupOld, c.backupOld);
    EXPECT_EQ(o.replaceNewer, c.replaceNewer);
    EXPECT_EQ(o.noActions, c.noActions);
    EXPECT_EQ(o.log, c.log);
    EXPECT_EQ(o.logFile, c.logFile);
    EXPECT_EQ(o.plan, c.plan);
    EXPECT_EQ(o.help, c.help);
}

using Q = Quietness;
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    ::testing::Values(
        ParseCase{"empty", L"", L""},
        ParseCase{"blanks only", L"  \t ", L""},
        ParseCase{"silent", L"/SILENT", L"", Q::Silent},
        ParseCase{"lower case and dash", L"-verysilent", L"", Q::VerySilent},
        ParseCase{"mixed case", L"/VerySilent", L"", Q::VerySilent},
        ParseCase{"quoted dir with blanks", L"/DIR=\"C:\\Program Files\\Kestrova\"", L"", Q::Interactive,
                  L"C:\\Program Files\\Kestrova"},
        ParseCase{"whole switch quoted", L"\"/DIR=C:\\Program Files\\K\"", L"", Q::Interactive,
                  L"C:\\Program Files\\K"},
        ParseCase{"a backslash before the closing quote stays", L"/DIR=\"C:\\\"", L"", Q::Interactive, L"C:\\"},
        ParseCase{"colon as separator", L"/dir:D:\\Prog", L"", Q::Interactive, L"D:\\Prog"},
        ParseCase{"backup", L"/BACKUP", L"", Q::Interactive, nullptr, true},
        ParseCase{"no backup", L"-nobackup", L"", Q::Interactive, nullptr, false},
        ParseCase{"all together in any order", L"/NOACTIONS /replacenewer -Log /silent /NOBACKUP /DIR=C:\\P", L"",
                  Q::Silent, L"C:\\P", false, true, true, true},
        ParseCase{"log with a file", L"/LOG=\"C:\\Temp\\u p.log\"", L"", Q::Interactive, nullptr, std::nullopt, false,
                  false, true, L"C:\\Temp\\u p.log"},
        ParseCase{"plan", L"/PLAN", L"", Q::Interactive, nullptr, std::nullopt, false, false, false, L"", true},
        ParseCase{"question mark", L"/?", L"", Q::Interactive, nullptr, std::nullopt, false, false, false, L"", false,
                  true},
        ParseCase{"help", L"-HELP", L"", Q::Interactive, nullptr, std::nullopt, false, false, false, L"", false, true},
        ParseCase{"unknown switch", L"/FAST", L"/FAST"},
        ParseCase{"not a switch", L"C:\\Prog", L"C:\\Prog"},
        ParseCase{"a lone slash", L"/", L"/"},
        ParseCase{"dir without value", L"/DIR", L"/DIR"},
        ParseCase{"dir with an empty value", L"/DIR=\"\"", L"/DIR="},
        ParseCase{"log with an empty value", L"/LOG=", L"/LOG="},
        ParseCase{"dir of blanks", L"/DIR=\" \"", L"/DIR= "},
        ParseCase{"log of blanks", L"/LOG=\" \"", L"/LOG= "},
        ParseCase{"dir trimmed as the dialog trims", L"/DIR=\"  D:\\Prog \"", L"", Q::Interactive, L"D:\\Prog"},
        ParseCase{"dir on a network share", L"/DIR=\\\\server\\share\\K", L"", Q::Interactive,
                  L"\\\\server\\share\\K"},
        ParseCase{"dir relative to a drive's current folder", L"/DIR=C:Prog", L"/DIR=C:Prog"},
        ParseCase{"dir relative to the current drive", L"/DIR=\\Prog", L"/DIR=\\Prog"},
        ParseCase{"dir relative to the current folder", L"/SILENT /DIR=Prog", L"/DIR=Prog", Q::Silent},
        ParseCase{"dir of a drive alone", L"/DIR=D:", L"/DIR=D:"},
        ParseCase{"value on a plain switch", L"/SILENT=1", L"/SILENT=1"},
        ParseCase{"given twice", L"/PLAN /plan", L"/plan", Q::Interactive, nullptr, std::nullopt, false, false, false,
                  L"", true},
        ParseCase{"backup contradicted", L"/BACKUP /NOBACKUP", L"/NOBACKUP", Q::Interactive, nullptr, true},
        ParseCase{"backup contradicted with another switch between", L"/BACKUP /SILENT /NOBACKUP", L"/NOBACKUP",
                  Q::Silent, nullptr, true},
        ParseCase{"silent and very silent", L"/SILENT /VERYSILENT", L"/VERYSILENT", Q::Silent},
        // The complaint is kept quiet by a silent switch that comes after it.
        ParseCase{"bad before silent", L"/FAST /VERYSILENT", L"/FAST", Q::VerySilent},
        ParseCase{"first bad one is named", L"/A /B", L"/A"}));

TEST(CommandLineText, IsKeptForTheLog) {
    EXPECT_EQ(ParseCommandLine(L"  /SILENT  /LOG ").options.commandLine, L"/SILENT  /LOG");
}

}  // namespace
