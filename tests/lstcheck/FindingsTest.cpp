// One small delivery per finding: the list, the files beside it, and the
// findings (code and line) that the checker must give, no more and no fewer.
#include <gtest/gtest.h>

#include <sstream>

#include "Delivery.h"

namespace upd::lstcheck::test {
namespace {

using Env = std::vector<std::pair<std::wstring, std::wstring>>;

struct Expected {
    std::string code;
    std::size_t line;
    bool operator==(const Expected&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Expected& e) { return out << e.code << "@" << e.line; }

struct FindingCase {
    const char* name;
    std::string list;  // "" leaves the list out
    std::vector<DeliveryFile> files;
    Env environment;
    std::vector<Expected> expected;  // in the order the report gives them
};
void PrintTo(const FindingCase& c, std::ostream* out) { *out << c.name; }

std::string Lines(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) text += std::string(line) + "\r\n";
    return text;
}

std::string ManyActions(std::size_t count) {
    std::string text = "[ACTIONS]\r\n";
    for (std::size_t i = 0; i < count; ++i) text += "MSG Schritt;Schritt\r\n";
    return text;
}

const DeliveryFile kA{"A.txt", 10};

class Findings : public testing::TestWithParam<FindingCase> {};

TEST_P(Findings, AreNamedWithCodeAndLine) {
    const auto& c = GetParam();
    Delivery delivery;
    delivery.Add(c.files);
    if (!c.list.empty()) delivery.WriteList(c.list);

    const CheckOutcome outcome = delivery.Check(c.environment);
    ASSERT_FALSE(outcome.unreadable.has_value());
    std::vector<Expected> found;
    for (const auto& f : outcome.report.findings) found.push_back({f.code, f.line});
    EXPECT_EQ(found, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lstcheck, Findings,
    testing::Values(
        // ---- errors ----
        FindingCase{"ListMissing", "", {kA}, {}, {{"list-missing", 0}}},
        FindingCase{"NothingToDo", Lines({"[FILES]", "Fehlt.txt"}), {}, {},
                    {{"file-missing", 2}, {"nothing-to-do", 0}}},
        FindingCase{"FileMissing", Lines({"[FILES]", "A.txt", "Hilfe\\Fehlt.chm"}), {kA}, {}, {{"file-missing", 3}}},
        FindingCase{"FileEmpty", Lines({"[FILES]", "A.txt", "Leer.txt"}), {kA, {"Leer.txt", 0}}, {},
                    {{"file-empty", 3}}},
        FindingCase{"FileIsAFolder", Lines({"[FILES]", "Hilfe", "A.txt"}), {kA, {"Hilfe", kFolder}}, {},
                    {{"file-is-folder", 2}}},
        FindingCase{"NameEmptyAfterExpansion", Lines({"[FILES]", "A.txt", "%LEER%"}), {kA}, {},
                    {{"variable-unset", 3}, {"file-name-empty", 3}}},
        FindingCase{"DroppedBeforeFirstHeader", Lines({"A.txt", "[FILES]", "A.txt"}), {kA}, {},
                    {{"dropped-before-header", 1}}},
        FindingCase{"DroppedAfterHeaderWithComment",
                    Lines({"[FILES]", "A.txt", "[FILES] ; neu", "B.txt", "[ACTIONS]", "MSG x;y"}),
                    {kA, {"B.txt", 5}}, {},
                    {{"dropped-after-unknown-header", 4}, {"file-not-listed", 0}}},
        FindingCase{"NameLeavesTheDelivery", Lines({"[FILES]", "A.txt", "Sub\\..\\..\\Nachbar.txt"}),
                    {kA, {"../Nachbar.txt", 4}}, {}, {{"name-leaves-delivery", 3}}},
        FindingCase{"NameWithADrive", Lines({"[FILES]", "A.txt", "C:\\Windows\\win.ini"}), {kA}, {},
                    {{"name-leaves-delivery", 3}, {"file-missing", 3}}},
        FindingCase{"ActionsWithoutAnyDescription", Lines({"[ACTIONS]", "RUN setup.exe", "MSG Fertig"}), {}, {},
                    {{"actions-never-run", 2}}},
        // ---- warnings ----
        FindingCase{"VariableUnset", Lines({"[FILES]", "A%NICHT_GESETZT%.txt"}), {kA}, {},
                    {{"variable-unset", 2}}},
        FindingCase{"VariableGivenWithEnv", Lines({"[FILES]", "%ORDNER%\\A.txt"}), {{"Hilfe/A.txt", 3}},
                    {{L"ordner", L"Hilfe"}}, {}},
        FindingCase{"ReferenceNameEmpty", Lines({"[FILES]", "A% %.txt"}), {kA}, {}, {{"reference-name-empty", 2}}},
        FindingCase{"LonePercent", Lines({"[FILES]", "A.txt", "[ABOUT]", "100% sicher"}), {kA}, {},
                    {{"lone-percent", 4}}},
        FindingCase{"ActionNeitherMessageNorRun", Lines({"[ACTIONS]", "setup.exe;Einrichten"}), {}, {},
                    {{"action-ignored", 2}}},
        FindingCase{"RunLineWithTabOrWithoutSpace",
                    Lines({"[ACTIONS]", "RUN\tsetup.exe;Einrichten", "RUNsetup.exe;Einrichten", "Run  ok.exe;Gut"}),
                    {}, {}, {{"run-line-malformed", 2}, {"run-line-malformed", 3}}},
        FindingCase{"DescriptionEmpty", Lines({"[ACTIONS]", "RUN setup.exe;"}), {}, {},
                    {{"description-empty", 2}}},
        // Windows reads "/" as "\\": one file, listed twice.
        FindingCase{"FileListedTwiceWithEitherSlash", Lines({"[FILES]", "Hilfe/A.txt", "Hilfe\\A.txt"}),
                    {{"Hilfe/A.txt", 3}}, {}, {{"file-listed-twice", 3}}},
        FindingCase{"FileListedTwice", Lines({"[FILES]", "A.txt", "a.TXT"}), {kA}, {},
                    {{"file-listed-twice", 3}}},
        FindingCase{"Utf8ByteOrderMark", "\xEF\xBB\xBF[FILES]\r\nA.txt\r\n", {kA}, {},
                    {{"utf8-bom", 1}, {"dropped-before-header", 1}, {"dropped-before-header", 2},
                     {"nothing-to-do", 0}, {"file-not-listed", 0}}},
        FindingCase{"Utf8Umlaut", Lines({"[FILES]", "A.txt", "[ABOUT]", "Neu f\xC3\xBCr 2024"}), {kA}, {},
                    {{"utf8-text", 4}}},
        FindingCase{"NulByte", std::string("[FILES]\r\nA.txt\r\n[ABOUT]\r\nx\0y\r\n", 30), {kA}, {},
                    {{"nul-byte", 4}}},
        FindingCase{"ByteUndefinedInCp1252", Lines({"[FILES]", "A.txt", "[ABOUT]", "Ung\x81ltig"}), {kA}, {},
                    {{"undefined-byte", 4}}},
        FindingCase{"LineOf32767Characters", "[FILES]\r\nA.txt\r\n[ABOUT]\r\n" + std::string(32767, 'x') + "\r\n",
                    {kA}, {}, {{"line-too-long", 4}}},
        FindingCase{"LineTooLongThroughItsValue", Lines({"[FILES]", "A.txt", "[ABOUT]", "%LANG%"}), {kA},
                    {{L"LANG", std::wstring(32767, L'y')}}, {{"line-too-long", 4}}},
        FindingCase{"MoreThan32767Entries", ManyActions(32768), {}, {}, {{"too-many-entries", 32769}}},
        FindingCase{"FilesOf2GiB", Lines({"[FILES]", "A.txt", "Gross.bin"}), {kA, {"Gross.bin", 2147483638}}, {},
                    {{"total-too-large", 3}}},
        FindingCase{"DllGoesToTheSystemFolder", Lines({"[FILES]", "Lib.dll"}), {{"Lib.dll", 3}}, {},
                    {{"system-file", 2}}},
        FindingCase{"OcxIsRegistered", Lines({"[FILES]", "Grid.ocx"}), {{"Grid.ocx", 3}}, {},
                    {{"system-control", 2}}},
        // ---- notes, and what is fine ----
        FindingCase{"FileNotListed", Lines({"[FILES]", "A.txt"}),
                    {kA, {"Extra.txt", 1}, {"Update.exe", 1}, {"lstcheck.exe", 1}}, {},
                    {{"file-not-listed", 0}}},
        FindingCase{"NamesMatchWithoutRegardToCase", Lines({"[FILES]", "hilfe\\HANDBUCH.txt"}),
                    {{"Hilfe/Handbuch.txt", 3}}, {}, {}},
        // Windows takes "/" as "\" too: the delivered file is the listed one.
        FindingCase{"ForwardSlashNamesTheSameFile", Lines({"[FILES]", "Hilfe/Handbuch.txt"}),
                    {{"Hilfe/Handbuch.txt", 3}}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The finding names the file it is about, and the header that swallowed a line.
TEST(FindingTexts, NameWhatTheyAreAbout) {
    Delivery delivery;
    delivery.Add({{"A.txt", 1}, {"Extra.txt", 1}});
    delivery.WriteList(Lines({"[FILES]", "A.txt", "Hilfe\\Handbuch.chm", "[FILES] ; neu", "B.txt"}));
    const Report report = delivery.Check().report;
    ASSERT_EQ(report.findings.size(), 3u);
    EXPECT_EQ(report.findings[0].text,
              L"aufgeführte Datei \"Hilfe\\Handbuch.chm\" gibt es in der Lieferung nicht; das Update übergeht sie "
              L"ohne Meldung");
    EXPECT_EQ(report.findings[1].text,
              L"die Zeile \"B.txt\" folgt auf die unbekannte Überschrift in Zeile 4; das Update übergeht sie bis "
              L"zur nächsten bekannten Überschrift");
    EXPECT_EQ(report.findings[2].file, L"Extra.txt");
}

// However often a file comes again, the finding points back to where it was
// listed first, where the delivery's author looks.
TEST(FindingTexts, AFileListedAgainNamesTheFirstLine) {
    Delivery delivery;
    delivery.Add({{"A.txt", 1}, {"B.txt", 1}});
    delivery.WriteList(Lines({"[FILES]", "A.txt", "B.txt", "a.TXT", "A.txt"}));
    const Report report = delivery.Check().report;
    ASSERT_EQ(report.findings.size(), 2u);
    for (const auto& finding : report.findings)
        EXPECT_EQ(finding.text, L"die Datei \"" + std::wstring(finding.line == 4 ? L"a.TXT" : L"A.txt") +
                                    L"\" steht schon in Zeile 2; das Update kopiert und z\u00e4hlt sie zweimal");
}

}  // namespace
}  // namespace upd::lstcheck::test
