// Finding the installation through the product's App Paths entry.
#include <gtest/gtest.h>

#include "setup/InstallLookup.h"
#include "state/UpdateState.h"
#include "support/FakePlatform.h"

using namespace upd;
using namespace upd::test;

namespace {

const std::wstring kKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\KESTROVA.EXE";

std::string Sz(const std::string& text) { return text + std::string(1, '\0'); }

struct PathCase {
    const char* name;
    std::uint32_t type;
    std::string data;
    const wchar_t* directory;
};

class PathValue : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathValue, PrefillsTheCleanedDirectory) {
    FakePlatform platform;
    UpdateState state;
    platform.SetRegistry(kKey, L"PATH", GetParam().type, GetParam().data);
    platform.SetRegistry(kKey, L"", kRegSz, Sz("C:\\Default\\OTHER.EXE"));
    const LookupResult result = LookUpInstallation(platform, state);
    EXPECT_TRUE(result.registered);
    EXPECT_EQ(result.directory, GetParam().directory);
    EXPECT_EQ(state.ProductExe, L"KESTROVA.EXE");  // the default value is not read
}

INSTANTIATE_TEST_SUITE_P(
    Values, PathValue,
    ::testing::Values(PathCase{"Plain", kRegSz, Sz("C:\\Prog\\Kestrova"), L"C:\\Prog\\Kestrova"},
                      PathCase{"Several", kRegSz, Sz("C:\\A;C:\\B"), L"C:\\A"},
                      PathCase{"ExeInAnyCase", kRegSz, Sz("C:\\Prog\\kestrova.Exe"), L"C:\\Prog\\"},
                      PathCase{"SpacesAround", kRegSz, Sz("  C:\\Prog  "), L"C:\\Prog"},
                      // The ".EXE" cut looks at the whole value, before the ";" cut.
                      PathCase{"ExeCutBeforeSemicolonCut", kRegSz, Sz("C:\\Prog\\KESTROVA.EXE;C:\\B"),
                               L"C:\\Prog\\KESTROVA.EXE"},
                      PathCase{"NulInside", kRegSz, std::string("C:\\Prog\0junk\0", 13), L"C:\\Prog"},
                      PathCase{"Empty", kRegSz, Sz(""), L""},
                      PathCase{"ZeroBytes", kRegSz, "", L""},
                      PathCase{"ExpandSz", kRegExpandSz, Sz("%ProgramFiles%\\K"), L""},
                      PathCase{"Quoted", kRegSz, Sz("\"C:\\Prog Files\\K\""), L"\"C:\\Prog Files\\K\""},
                      PathCase{"Dword", kRegDword, std::string("\x2a\0\0\0", 4), L"42"},
                      PathCase{"Umlaut", kRegSz, Sz("C:\\Programme\\B\xfc" "ro"), L"C:\\Programme\\B\u00fcro"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DefaultCase {
    const char* name;
    std::string data;
    const wchar_t* directory;
    const wchar_t* productExe;
};

class DefaultValue : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultValue, GivesDirectoryAndProgramName) {
    FakePlatform platform;
    UpdateState state;
    platform.SetRegistry(kKey, L"", kRegSz, GetParam().data);
    const LookupResult result = LookUpInstallation(platform, state);
    EXPECT_TRUE(result.registered);
    EXPECT_EQ(result.directory, GetParam().directory);
    EXPECT_EQ(state.ProductExe, GetParam().productExe);
}

INSTANTIATE_TEST_SUITE_P(
    Values, DefaultValue,
    ::testing::Values(DefaultCase{"Usual", Sz("C:\\Programme\\Kestrova\\KESTROVA.EXE"), L"C:\\Programme\\Kestrova\\",
                                  L"KESTROVA.EXE"},
                      DefaultCase{"OtherFile", Sz("D:\\K\\Start.exe"), L"D:\\K\\", L"Start.exe"},
                      DefaultCase{"NoBackslash", Sz("KESTROVA2.EXE"), L"", L"KESTROVA2.EXE"},
                      DefaultCase{"Quoted", Sz("\"C:\\P\\KESTROVA.EXE\""), L"\"C:\\P\\", L"KESTROVA.EXE\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstallLookup, TooLargeValueCountsAsNotFound) {
    FakePlatform platform;
    UpdateState state;
    platform.SetRegistry(kKey, L"PATH", kRegSz, Sz(std::string(1100, 'x')));
    EXPECT_FALSE(LookUpInstallation(platform, state).registered);
}

TEST(InstallLookup, ValueNamesMatchWithoutRegardToCase) {
    FakePlatform platform;
    UpdateState state;
    platform.SetRegistry(kKey, L"Path", kRegSz, Sz("C:\\P"));
    EXPECT_EQ(LookUpInstallation(platform, state).directory, L"C:\\P");
}

TEST(InstallLookup, NothingRegistered) {
    FakePlatform platform;
    UpdateState state;
    const LookupResult result = LookUpInstallation(platform, state);
    EXPECT_FALSE(result.registered);
    EXPECT_EQ(result.directory, L"");
    EXPECT_EQ(state.ProductExe, L"KESTROVA.EXE");
}

}  // namespace
