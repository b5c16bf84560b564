// ANSI conversion, environment, executable path, locale and random numbers.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "TestFolder.h"
#include "platform/win32/Win32Platform.h"

namespace upd::test {
namespace {

class TextAndEnvironmentTest : public testing::Test {
protected:
    win32::Win32Platform platform;
};

TEST_F(TextAndEnvironmentTest, AnsiRoundTripUnderCodePage1252) {
    ASSERT_EQ(::GetACP(), 1252u) << "these cases are written for code page 1252";
    const struct {
        std::string ansi;
        std::wstring wide;
    } cases[] = {
        {"", L""},
        {"Gr\xF6\xDF" "e \xC4\xD6\xDC\xE4\xF6\xFC\xDF", L"Gr\u00F6\u00DFe \u00C4\u00D6\u00DC\u00E4\u00F6\u00FC\u00DF"},
        {std::string("a\0b\0", 4), std::wstring(L"a\0b\0", 4)},
        {"\x80 \x96 \x84\x93", L"\u20AC \u2013 \u201E\u201C"},  // euro sign, dash, German quotes
        {"C:\\Programme\\Kestrova\\", L"C:\\Programme\\Kestrova\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform.FromAnsi(c.ansi), c.wide) << testing::PrintToString(c.ansi);
        EXPECT_EQ(platform.ToAnsi(c.wide), c.ansi) << testing::PrintToString(c.ansi);
    }
}

TEST_F(TextAndEnvironmentTest, EveryByteGivesOneCharacter) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    const std::wstring wide = platform.FromAnsi(all);
    ASSERT_EQ(wide.size(), 256u);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(wide[i], static_cast<wchar_t>(i));
}

TEST_F(TextAndEnvironmentTest, CharactersOutsideTheCodePageBecomeSubstitutes) {
    // One byte per character: no character is lost or split, whatever the substitute.
    const std::string ansi = platform.ToAnsi(L"a\u4E2Db\xD800" L"c");
    ASSERT_EQ(ansi.size(), 5u);
    EXPECT_EQ(ansi[0], 'a');
    EXPECT_EQ(ansi[2], 'b');
    EXPECT_EQ(ansi[4], 'c');
}

TEST_F(TextAndEnvironmentTest, EnvironmentValues) {
    const std::wstring longValue(5000, L'x');
    ASSERT_TRUE(::SetEnvironmentVariableW(L"H1_LONG", longValue.c_str()));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"H1_UMLAUT", L"M\u00FCnchen"));
    ::SetEnvironmentVariableW(L"H1_UNSET", nullptr);
    const std::map<std::wstring, std::wstring> cases = {
        {L"H1_LONG", longValue}, {L"h1_umlaut", L"M\u00FCnchen"}, {L"H1_UNSET", L""}, {L"", L""},
    };
    for (const auto& [name, value] : cases) EXPECT_EQ(platform.EnvValue(name), value) << testing::PrintToString(name);
    EXPECT_EQ(platform.EnvValue(L"COMSPEC"), L"C:\\windows\\system32\\cmd.exe");
}

TEST_F(TextAndEnvironmentTest, ExecutablePathNamesThisProgram) {
    const std::wstring path = platform.ExecutablePath();
    ASSERT_GT(path.size(), 16u);
    EXPECT_EQ(path.substr(path.size() - 16), L"\\win32_tests.exe");
    EXPECT_EQ(path[1], L':');
    EXPECT_EQ(::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST_F(TextAndEnvironmentTest, ThousandsSeparatorOfTheLocale) {
    const std::map<std::wstring, std::wstring> expected = {{L"de-DE", L"."}, {L"en-US", L","}};
    const auto known = expected.find(UserLocaleName());
    if (known == expected.end()) GTEST_SKIP() << "no expectation for this locale";
    EXPECT_EQ(platform.ThousandsSeparator(), known->second);
}

TEST_F(TextAndEnvironmentTest, RandomFractionsCoverTheUnitInterval) {
    std::set<double> seen;
    double sum = 0;
    int low = 0;
    for (int i = 0; i < 4000; ++i) {
        const double x = platform.NextRandom();
        ASSERT_GE(x, 0.0);
        ASSERT_LT(x, 1.0);
        seen.insert(x);
        sum += x;
        low += x < 0.5;
    }
    EXPECT_EQ(seen.size(), 4000u);  // 53 random bits: a repeat would be a broken source
    EXPECT_NEAR(sum / 4000, 0.5, 0.03);
    EXPECT_NEAR(low, 2000, 200);
}

}  // namespace
}  // namespace upd::test
