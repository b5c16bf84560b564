// Reading the update list: sections, line kinds, percent references, the
// checks on listed files, and the two endings.
#include <gtest/gtest.h>

#include "platform/Text.h"
#include "state/UpdateState.h"
#include "support/FakePlatform.h"
#include "updatelist/PercentExpansion.h"
#include "updatelist/UpdateListReader.h"

using namespace upd;
using namespace upd::test;

namespace {

const std::wstring kList = L"C:\\Delivery\\Update.LST";

struct ListReading : ::testing::Test {
    FakePlatform platform;
    UpdateState state;

    void WriteList(const std::string& text) { platform.AddFile(kList, text); }
    bool Read() {
        try {
            ReadUpdateList(platform, state);
            return true;
        } catch (const ProgramEnded&) {
            return false;
        }
    }
    std::vector<std::wstring> Actions() const {
        std::vector<std::wstring> all;
        for (std::size_t i = 1; i <= state.UpdateActions.UpperBound(); ++i) all.push_back(state.UpdateActions[i]);
        return all;
    }
    std::vector<std::wstring> Files() const {
        std::vector<std::wstring> all;
        for (std::size_t i = 1; i <= state.UpdateFiles.UpperBound(); ++i) all.push_back(state.UpdateFiles[i]);
        return all;
    }
};

TEST_F(ListReading, MissingListEndsWithItsMessage) {
    EXPECT_FALSE(Read());
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text,
              L"Das Programm wird nicht im gedachten Umfeld eingesetzt, da wesentliche "
              L"Initialisierungs/Informations-Dateien fehlen !");
    EXPECT_EQ(platform.messages[0].style, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(platform.messages[0].title, L"KESTROVA UPDATE-SERVICE");
}

TEST_F(ListReading, HiddenListCountsAsMissing) {
    platform.AddFile(kList, "[ACTIONS]\r\nRUN x\r\n").hidden = true;
    EXPECT_FALSE(Read());
    EXPECT_EQ(platform.messages.at(0).style, MB_OK | MB_ICONEXCLAMATION);
}

TEST_F(ListReading, RenamedUpdaterReadsItsOwnList) {
    platform.executablePath = L"C:\\Delivery\\Setup2.exe";
    WriteList("[ACTIONS]\r\nRUN from update\r\n");
    platform.AddFile(L"C:\\Delivery\\Setup2.LST", "[ACTIONS]\r\nRUN from setup2\r\n");
    ASSERT_TRUE(Read());
    EXPECT_EQ(Actions(), std::vector<std::wstring>{L"RUN from setup2"});
}

TEST_F(ListReading, UpdaterNamedWithSeveralDotsReadsTheListOfItsWholeName) {
    platform.executablePath = L"C:\\Delivery\\Setup.v2.exe";
    platform.AddFile(L"C:\\Delivery\\Setup.LST", "[ACTIONS]\r\nRUN from setup\r\n");
    platform.AddFile(L"C:\\Delivery\\Setup.v2.LST", "[ACTIONS]\r\nRUN from setup.v2\r\n");
    ASSERT_TRUE(Read());
    EXPECT_EQ(Actions(), std::vector<std::wstring>{L"RUN from setup.v2"});
}

TEST_F(ListReading, UpdaterInDriveRootReadsListThere) {
    platform.executablePath = L"D:\\Update.exe";
    platform.AddFile(L"D:\\Update.LST", "[ACTIONS]\r\nRUN x\r\n");
    ASSERT_TRUE(Read());
    EXPECT_EQ(AppDir(platform), L"D:\\");
}

struct NothingToDoCase {
    const char* name;
    std::string list;
};

class NothingToDo : public ListReading, public ::testing::WithParamInterface<NothingToDoCase> {};

TEST_P(NothingToDo, EndsWithStopMessage) {
    WriteList(GetParam().list);
    EXPECT_FALSE(Read());
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text,
              L"Es gibt nichts zu tun und es sind keine Dateien gefunden worden, die ersetzt werden m\u00fcssten");
    EXPECT_EQ(platform.messages[0].style, MB_OK | MB_ICONSTOP);
    EXPECT_EQ(platform.messages[0].title, L"KESTROVA UPDATE-SERVICE");
}

INSTANTIATE_TEST_SUITE_P(
    Lists, NothingToDo,
    ::testing::Values(NothingToDoCase{"Empty", ""}, NothingToDoCase{"CommentsAndHeaders", "; x\r\n[FILES]\r\n[ACTIONS]\r\n"},
                      NothingToDoCase{"OnlyAbout", "[ABOUT]\r\nHallo\r\n"},
                      NothingToDoCase{"FilesAllDropped", "[FILES]\r\nmissing.txt\r\nempty.txt\r\n"},
                      NothingToDoCase{"ContentBeforeHeader", "RUN x\r\nlisted.txt\r\n"},
                      NothingToDoCase{"UnknownHeaderDropsLines", "[ACTIONS] ; comment\r\nRUN x\r\n[ FILES ]\r\nRUN y\r\n"},
                      NothingToDoCase{"BinaryGarbage", std::string("\x00\xff\x81[\x00%%%\r\x9d\x00", 12)},
                      NothingToDoCase{"UnbalancedBrackets", "[[FILES]\r\n[FILES\r\nRUN x\r\n]\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListReading, ListThatCannotBeOpenedIsNothingToDo) {
    platform.AddFile(kList, "[ACTIONS]\r\nRUN x\r\n").locked = true;
    EXPECT_FALSE(Read());
    EXPECT_EQ(platform.messages.at(0).style, MB_OK | MB_ICONSTOP);
}

TEST_F(ListReading, HeadersInAnyCaseAndWithSpacesAround) {
    WriteList("  [files]  \r\na.txt\r\n[Actions]\r\nRUN x\r\n\t[ABOUT]\r\n");
    platform.AddFile(L"C:\\Delivery\\a.txt", "123");
    ASSERT_TRUE(Read());
    EXPECT_EQ(Files(), std::vector<std::wstring>{L"a.txt"});
    // A line that begins with a tab is content, never a header.
    EXPECT_EQ(Actions(), (std::vector<std::wstring>{L"RUN x", L"\t[ABOUT]"}));
}

TEST_F(ListReading, UnknownHeaderEndsTheCurrentSection) {
    WriteList("[FILES]\r\na.txt\r\n[FILES] ; neu\r\nb.txt\r\n[ACTIONS]\r\n   ; Kommentar mit Leerzeichen davor\r\nRUN x\r\n");
    platform.AddFile(L"C:\\Delivery\\a.txt", "1");
    platform.AddFile(L"C:\\Delivery\\b.txt", "2");
    ASSERT_TRUE(Read());
    EXPECT_EQ(Files(), std::vector<std::wstring>{L"a.txt"});
    EXPECT_EQ(Actions(), std::vector<std::wstring>{L"RUN x"});
}

TEST_F(ListReading, SectionsAccumulateAndTabLinesAreContent) {
    WriteList("[ACTIONS]\r\nRUN a\r\n[ABOUT]\r\nEins\r\n[ACTIONS]\r\n\t;tab first\r\n;comment\r\n   \r\nRUN b  \r\n");
    ASSERT_TRUE(Read());
    EXPECT_EQ(Actions(), (std::vector<std::wstring>{L"RUN a", L"\t;tab first", L"RUN b"}));
    EXPECT_EQ(state.AboutText, L"Eins");
}

TEST_F(ListReading, FilesAreCheckedCountedAndSummed) {
    platform.SetEnv(L"SUB", L"lib");
    WriteList(
        "[FILES]\r\none.txt\r\nmissing.txt\r\nempty.txt\r\none.txt\r\nlib\\two.dll\r\n%SUB%\\three.ocx\r\n"
        "hidden.txt\r\n[ACTIONS]\r\nRUN x\r\n");
    platform.AddFile(L"C:\\Delivery\\one.txt", std::string(1000, 'a'));
    platform.AddFile(L"C:\\Delivery\\empty.txt", "");
    platform.AddFile(L"C:\\Delivery\\lib\\two.dll", std::string(2000, 'b'));
    platform.AddFile(L"C:\\Delivery\\lib\\three.ocx", std::string(3, 'c'));
    platform.AddFile(L"C:\\Delivery\\hidden.txt", "h").hidden = true;
    ASSERT_TRUE(Read());
    // A hidden file is still a file with a size: only missing, empty and unreadable ones drop out.
    EXPECT_EQ(Files(), (std::vector<std::wstring>{L"one.txt", L"one.txt", L"lib\\two.dll", L"lib\\three.ocx",
                                                   L"hidden.txt"}));
    EXPECT_EQ(state.FileCount, 5);
    EXPECT_EQ(state.TotalBytes, 1000 + 1000 + 2000 + 3 + 1);
    EXPECT_EQ(UpdateListSummary(platform, state), L"5 Dateien, 4.004 Bytes");
}

TEST_F(ListReading, ActionsWithoutFilesGiveZeroSummary) {
    WriteList("[ACTIONS]\r\nRUN x\r\n");
    ASSERT_TRUE(Read());
    EXPECT_EQ(UpdateListSummary(platform, state), L"0 Dateien,  Bytes");
}

TEST_F(ListReading, LargeTotalsAreCountedBeyondTwoGigabytes) {
    state.FileCount = 3;
    state.TotalBytes = 5'000'000'000;
    EXPECT_EQ(UpdateListSummary(platform, state), L"3 Dateien, 5.000.000.000 Bytes");
}

TEST_F(ListReading, AboutLinesJoinWithoutLeadingBreak) {
    platform.SetEnv(L"EMPTY_NOT_SET_X", L"");
    WriteList("[ABOUT]\r\n%NOPE%\r\nErste Zeile\r\n%NOPE%\r\nDritte\r\n[ACTIONS]\r\n%NOPE%\r\n");
    ASSERT_TRUE(Read());
    EXPECT_EQ(state.AboutText, L"Erste Zeile\r\n\r\nDritte");
    EXPECT_EQ(Actions(), std::vector<std::wstring>{L""});
}

TEST_F(ListReading, LineEndsFollowTheTextFileRules) {
    // CR LF and a lone CR end a line; a lone LF stays inside it.
    WriteList("[ACTIONS]\rRUN a\nstill a\r\nRUN b\r");
    ASSERT_TRUE(Read());
    EXPECT_EQ(Actions(), (std::vector<std::wstring>{L"RUN a\nstill a", L"RUN b"}));
}

TEST_F(ListReading, UmlautsComeFromTheAnsiCodePage) {
    WriteList("[ABOUT]\r\nGr\xfc\xdf" "e\r\n[ACTIONS]\r\nx\r\n");
    ASSERT_TRUE(Read());
    EXPECT_EQ(state.AboutText, L"Gr\u00fc\u00dfe");
}

TEST_F(ListReading, HugeListsAndLinesAreReadToTheEnd) {
    std::string list = "[ACTIONS]\r\n";
    for (int i = 0; i < 100000; ++i) list += "RUN " + std::to_string(i) + "\r\n";
    list += std::string(1 << 20, 'x') + "\r\n";
    WriteList(list);
    ASSERT_TRUE(Read());
    EXPECT_EQ(state.UpdateActions.UpperBound(), 100001u);
    EXPECT_EQ(state.UpdateActions[100001].size(), std::size_t{1} << 20);
}

struct ExpansionCase {
    const wchar_t* line;
    const wchar_t* expanded;
};

class PercentReferences : public ::testing::TestWithParam<ExpansionCase> {};

TEST_P(PercentReferences, ExpandAsWritten) {
    const EnvLookup lookup = [](const std::wstring& name) -> std::wstring {
        if (name == L"A") return L"alpha";
        if (name == L"P") return L"50%X%";
        if (name == L"B C") return L"spaced";
        return L"";
    };
    EXPECT_EQ(ExpandPercentReferences(GetParam().line, lookup), GetParam().expanded);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PercentReferences,
    ::testing::Values(ExpansionCase{L"plain", L"plain"}, ExpansionCase{L"%A%", L"alpha"},
                      ExpansionCase{L"x%A%y", L"xalphay"}, ExpansionCase{L"%A%%A%", L"alphaalpha"},
                      ExpansionCase{L"%A%%%", L"alpha%"}, ExpansionCase{L"100%% sicher", L"100% sicher"},
                      ExpansionCase{L"%%A%", L"%A%"}, ExpansionCase{L"a%NOPE%b", L"ab"},
                      ExpansionCase{L"% A %", L"alpha"}, ExpansionCase{L"%B C%", L"spaced"},
                      ExpansionCase{L"%$A%", L"%$A%"}, ExpansionCase{L"% $A %x%A%", L"% $A %xalpha"},
                      ExpansionCase{L"50% und %A", L"50A"}, ExpansionCase{L"ende %", L"ende %"},
                      ExpansionCase{L"%P%", L"50%X%"}, ExpansionCase{L"%%", L"%"}, ExpansionCase{L"%  %", L""},
                      ExpansionCase{L"%%%", L"%%"}, ExpansionCase{L"%A%%A", L"alpha%A"}));

}  // namespace

namespace {

// Writes down what the reader tells, one line per event.
class ListEventLog : public UpdateListObserver {
public:
    std::vector<std::wstring> events;
    void ListMissing() override { events.push_back(L"missing"); }
    void HeaderRead(std::size_t line, const std::wstring& header, ListSection section) override {
        Add(line, L"header " + header + (section == ListSection::None ? L" unknown" : L""));
    }
    void LineDropped(std::size_t line, const std::wstring& text, std::size_t headerLine) override {
        Add(line, L"dropped " + text + L" after " + std::to_wstring(headerLine));
    }
    void ReferenceReplaced(std::size_t line, const std::wstring& name, const std::wstring& value) override {
        Add(line, L"reference " + name + L"=" + value);
    }
    void ReferenceNameEmpty(std::size_t line) override { Add(line, L"empty name"); }
    void LonePercent(std::size_t line, std::size_t position) override {
        Add(line, L"lone % at " + std::to_wstring(position));
    }
    void FileKept(std::size_t line, const std::wstring& name, std::int64_t size) override {
        Add(line, L"kept " + name + L" " + std::to_wstring(size));
    }
    void FileDropped(std::size_t line, const std::wstring& name, FileDropReason reason) override {
        Add(line, L"file dropped " + name + (reason == FileDropReason::Empty ? L" empty" : L" no size"));
    }
    void ActionStored(std::size_t line, const std::wstring& entry) override { Add(line, L"action " + entry); }
    void AboutStored(std::size_t line, const std::wstring& text) override { Add(line, L"about " + text); }
    void NothingToDo() override { events.push_back(L"nothing to do"); }

private:
    void Add(std::size_t line, const std::wstring& what) { events.push_back(std::to_wstring(line) + L": " + what); }
};

TEST_F(ListReading, ObserverHearsEachLinesFate) {
    platform.AddFile(L"C:\\Delivery\\A.txt", "abc");
    platform.AddFile(L"C:\\Delivery\\Leer.txt", "");
    platform.SetEnv(L"ORT", L"A");
    WriteList("vorher\r\n; Kommentar\r\n[files]\r\n%ORT%.txt\r\nLeer.txt\r\nFehlt%NIX%.txt\r\n[FILES] ; neu\r\n"
              "weg\r\n[ACTIONS]\r\nRUN x;% %y\r\n[ABOUT]\r\n100% mehr\r\n");
    ListEventLog log;
    ReadUpdateList(platform, state, log);
    EXPECT_EQ(log.events, (std::vector<std::wstring>{
                              L"1: dropped vorher after 0", L"3: header [files]", L"4: reference ORT=A",
                              L"4: kept A.txt 3", L"5: file dropped Leer.txt empty", L"6: reference NIX=",
                              L"6: file dropped Fehlt.txt no size", L"7: header [FILES] ; neu unknown",
                              L"8: dropped weg after 7", L"9: header [ACTIONS]", L"10: empty name",
                              L"10: action RUN x;y", L"11: header [ABOUT]", L"12: lone % at 3",
                              L"12: about 100% mehr"}));
    // What the updater keeps does not depend on who listens.
    EXPECT_EQ(Files(), std::vector<std::wstring>{L"A.txt"});
}

TEST_F(ListReading, ObserverHearsTheTwoEndings) {
    ListEventLog missing;
    EXPECT_THROW(ReadUpdateList(platform, state, missing), ProgramEnded);
    EXPECT_EQ(missing.events, std::vector<std::wstring>{L"missing"});

    WriteList("[FILES]\r\nFehlt.txt\r\n");
    ListEventLog nothing;
    EXPECT_THROW(ReadUpdateList(platform, state, nothing), ProgramEnded);
    EXPECT_EQ(nothing.events, (std::vector<std::wstring>{L"1: header [FILES]", L"2: file dropped Fehlt.txt no size",
                                                          L"nothing to do"}));
}

}  // namespace
