// ReadRegistry against keys made for the test, SelfRegister and SelfUnregister.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "TestFolder.h"
#include "platform/win32/FlushBehind.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Win32Platform.h"

namespace upd::test {
namespace {

class RegistryTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.receive(),
                                    nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        key.reset();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot);
    }

    void SetText(const wchar_t* name, DWORD type, const std::wstring& text) {
        ASSERT_EQ(::RegSetValueExW(key.get(), name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }

    Result<RegistryValue> Read(const std::wstring& valueName) {
        return platform.ReadRegistry(RegistryRoot::CurrentUser, kKey, valueName);
    }

    static constexpr const wchar_t* kTestRoot = L"Software\\H1PlatformTest";
    static constexpr const wchar_t* kKey = L"Software\\H1PlatformTest\\App Paths\\KESTROVA.EXE";
    win32::RegistryKey key;
    win32::Win32Platform platform;
};

TEST_F(RegistryTest, ValuesComeWithTheirTypeAndStoredBytes) {
    SetText(L"PATH", REG_SZ, L"C:\\Programme\\Kestrova\\");
    SetText(nullptr, REG_SZ, L"C:\\Programme\\Kestrova\\KESTROVA.EXE");
    SetText(L"Expand", REG_EXPAND_SZ, L"%SystemRoot%\\Kestrova");
    SetText(L"Gr\u00F6\u00DFe", REG_SZ, L"\u00C4rger");
    SetText(L"Fits", REG_SZ, std::wstring(1023, L'f'));  // with its NUL exactly the buffer
    const DWORD number = 0x01020304;
    ASSERT_EQ(::RegSetValueExW(key.get(), L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), 0);

    const struct {
        std::wstring name;
        std::uint32_t type;
        std::string data;
    } cases[] = {
        {L"PATH", kRegSz, std::string("C:\\Programme\\Kestrova\\\0", 23)},
        {L"path", kRegSz, std::string("C:\\Programme\\Kestrova\\\0", 23)},
        {L"", kRegSz, std::string("C:\\Programme\\Kestrova\\KESTROVA.EXE\0", 35)},
        {L"Expand", kRegExpandSz, std::string("%SystemRoot%\\Kestrova\0", 22)},  // not expanded
        {L"Gr\u00F6\u00DFe", kRegSz, std::string("\xC4rger\0", 6)},
        {L"Number", kRegDword, std::string("\x04\x03\x02\x01", 4)},
        {L"Fits", kRegSz, std::string(1023, 'f') + '\0'},
    };
    for (const auto& c : cases) {
        const auto value = Read(c.name);
        ASSERT_TRUE(value.ok()) << testing::PrintToString(c.name) << " fails with " << value.failure().number;
        EXPECT_EQ(value.value().type, c.type) << testing::PrintToString(c.name);
        EXPECT_EQ(value.value().data, c.data) << testing::PrintToString(c.name);
    }
}

TEST_F(RegistryTest, WhatIsNotThereOrTooLargeIsAFailure) {
    SetText(L"TooLong", REG_SZ, std::wstring(1024, L'x'));  // 1025 bytes with its NUL
    const struct {
        std::wstring subKey, name;
        DWORD number;
    } cases[] = {
        {kKey, L"TooLong", ERROR_MORE_DATA},
        {kKey, L"Missing", ERROR_FILE_NOT_FOUND},
        {kKey, L"", ERROR_FILE_NOT_FOUND},  // no default value set
        {std::wstring(kKey) + L"\\Missing", L"PATH", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        const auto value = platform.ReadRegistry(RegistryRoot::CurrentUser, c.subKey, c.name);
        ASSERT_FALSE(value.ok()) << testing::PrintToString(c.name);
        EXPECT_EQ(value.failure().number, static_cast<std::int32_t>(c.number)) << testing::PrintToString(c.name);
        EXPECT_FALSE(value.failure().text.empty());
    }
}

TEST_F(RegistryTest, LocalMachineIsRead) {
    const auto value = platform.ReadRegistry(RegistryRoot::LocalMachine,
                                             L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"SystemRoot");
    ASSERT_TRUE(value.ok()) << value.failure().number;
    EXPECT_EQ(value.value().type, kRegSz);
    EXPECT_EQ(value.value().data, platform.ToAnsi(platform.EnvValue(L"SystemRoot")) + '\0');
}

// A key that 64-bit Windows keeps apart for each bitness (as "App Paths" on
// 64-bit Vista and Server 2008; since Windows 7 that one is shared): a key of
// the program's own view is read alone, one missing there in the other view.
TEST(RegistryViewTest, TheOwnViewFirstThenTheOther) {
    constexpr const wchar_t* kRoot = L"SOFTWARE\\H1PlatformViewTest";
    const std::wstring key = std::wstring(kRoot) + L"\\App Paths\\KESTROVA.EXE";
    const REGSAM own = sizeof(void*) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    const REGSAM other = own == KEY_WOW64_64KEY ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    auto clear = [&] {
        for (REGSAM view : {own, other}) {
            win32::RegistryKey root;
            if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRoot, 0, KEY_ALL_ACCESS | view, root.receive()) == 0)
                ::RegDeleteTreeW(root.get(), nullptr);
            ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kRoot, view, 0);
        }
    };
    auto set = [&](REGSAM view, const wchar_t* name, const std::wstring& text) {
        win32::RegistryKey opened;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr,
                                    opened.receive(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(::RegSetValueExW(opened.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    };
    const struct {
        const char* name;
        std::optional<std::wstring> ownPath, ownDefault, otherPath;
        std::optional<std::string> read;  // the value "PATH" as read; none: not found
    } cases[] = {
        {"other view alone", std::nullopt, std::nullopt, L"C:\\Andere", std::string("C:\\Andere\0", 10)},
        {"own view first", L"C:\\Eigene", std::nullopt, L"C:\\Andere", std::string("C:\\Eigene\0", 10)},
        {"own key without the value", std::nullopt, L"C:\\Eigene\\KESTROVA.EXE", L"C:\\Andere", std::nullopt},
        {"no key in either view", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    win32::Win32Platform platform;
    for (const auto& c : cases) {
        clear();
        if (c.ownPath) set(own, L"PATH", *c.ownPath);
        if (c.ownDefault) set(own, nullptr, *c.ownDefault);
        if (c.otherPath) set(other, L"PATH", *c.otherPath);
        const auto value = platform.ReadRegistry(RegistryRoot::LocalMachine, key, L"PATH");
        EXPECT_EQ(value.ok(), c.read.has_value()) << c.name;
        if (value.ok() && c.read) { EXPECT_EQ(value.value().data, *c.read) << c.name; }
    }
    clear();
}

std::wstring SystemFile(const wchar_t* name) {
    wchar_t folder[MAX_PATH] = L"";
    ::GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder) + L"\\" + name;
}

// A file built beside the test program.
std::wstring BesideTests(const wchar_t* name) {
    const std::wstring self = win32::Win32Platform().ExecutablePath();
    return self.substr(0, self.rfind(L'\\') + 1) + name;
}

std::wstring ProbeControl() { return BesideTests(L"register_probe.ocx"); }

TEST(SelfRegisterTest, CallsDllRegisterServerWithOleInitialised) {
    win32::Win32Platform platform;
    const auto result = platform.SelfRegister(ProbeControl());
    ASSERT_TRUE(result.ok()) << result.failure().number;
    EXPECT_EQ(result.value(), S_OK);
}

TEST(SelfRegisterTest, GivesBackWhatTheControlReturned) {
    win32::Win32Platform platform;
    ::SetEnvironmentVariableW(L"REGISTER_PROBE_RESULT", L"80004005");
    const auto result = platform.SelfRegister(ProbeControl());
    ::SetEnvironmentVariableW(L"REGISTER_PROBE_RESULT", nullptr);
    ASSERT_TRUE(result.ok()) << result.failure().number;
    EXPECT_EQ(result.value(), static_cast<std::int32_t>(E_FAIL));
}

TEST(SelfRegisterTest, FailsWhenTheControlCannotBeCalled) {
    win32::Win32Platform platform;
    const struct {
        std::wstring path;
        DWORD number;
    } cases[] = {
        {SystemFile(L"no-such-control.ocx"), ERROR_MOD_NOT_FOUND},
        {SystemFile(L"kernel32.dll"), ERROR_PROC_NOT_FOUND},  // loads, but has no such export
    };
    for (const auto& c : cases) {
        const auto result = platform.SelfRegister(c.path);
        ASSERT_FALSE(result.ok()) << testing::PrintToString(c.path);
        EXPECT_EQ(result.failure().number, static_cast<std::int32_t>(c.number)) << testing::PrintToString(c.path);
        EXPECT_FALSE(result.failure().text.empty());
    }
}

// The updater's folder may be a download folder, and the updater may run
// elevated: a control's libraries come from its own folder and the system
// folder, never from beside the running program.
TEST(SelfRegisterTest, LibrariesBesideTheProgramAreNotLoaded) {
    win32::Win32Platform platform;
    TestFolder folder;
    const std::wstring control = folder / L"dependent_probe.ocx";
    ASSERT_TRUE(::CopyFileW(BesideTests(L"dependent_probe.ocx").c_str(), control.c_str(), TRUE));
    ASSERT_EQ(::GetFileAttributesW(BesideTests(L"probe_dependency.dll").c_str()) == INVALID_FILE_ATTRIBUTES, false);

    const auto alone = platform.SelfRegister(control);
    ASSERT_FALSE(alone.ok()) << "loaded the library that lies beside the program";
    EXPECT_EQ(alone.failure().number, static_cast<std::int32_t>(ERROR_MOD_NOT_FOUND));

    ASSERT_TRUE(::CopyFileW(BesideTests(L"probe_dependency.dll").c_str(), (folder / L"probe_dependency.dll").c_str(),
                            TRUE));
    const auto beside = platform.SelfRegister(control);
    ASSERT_TRUE(beside.ok()) << beside.failure().number;
    EXPECT_EQ(beside.value(), S_OK);
}

// A large control is flushed behind its copy, on a thread that holds it open
// for writing, and the loader refuses a file that anyone may write to: the
// registration, and the undo's unregistration, wait for that flush first.
struct FlushedControlCase {
    const char* name;
    bool unregister;
};
void PrintTo(const FlushedControlCase& c, std::ostream* out) { *out << c.name; }

class ControlUnderFlush : public testing::TestWithParam<FlushedControlCase> {
protected:
    win32::Win32Platform platform;
    TestFolder folder;
    win32::FlushBehind& flushes = win32::FlushBehind::Shared();

    // The probe, padded at its end (the loader ignores what follows the
    // image) to a size that is flushed behind the copy.
    std::wstring LargeProbe() {
        std::string bytes = ReadTestFile(ProbeControl());
        bytes.resize(static_cast<std::size_t>(win32::FlushBehind::kLargeFile), '\0');
        const std::wstring path = folder / L"gross-quelle.ocx";
        WriteTestFile(path, bytes);
        return path;
    }
    Result<std::int32_t> Call(const std::wstring& control) {
        return GetParam().unregister ? platform.SelfUnregister(control) : platform.SelfRegister(control);
    }
};

TEST_P(ControlUnderFlush, IsLoadedOnceItsFlushIsOver) {
    const std::wstring control = folder / L"Gross.ocx";
    ASSERT_TRUE(platform.CopyOver(LargeProbe(), control, {}, {}).ok());
    ASSERT_TRUE(flushes.Holds(control)) << "the copy did not start a flush behind it";

    const auto result = Call(control);
    ASSERT_TRUE(result.ok()) << result.failure().number;
    EXPECT_EQ(result.value(), S_OK);
    EXPECT_FALSE(flushes.Holds(control));
    EXPECT_TRUE(flushes.Flushed(control));
}

TEST_P(ControlUnderFlush, AFlushThatFailedIsStillToBeDone) {
    const std::wstring control = folder / L"Gross.ocx";
    ASSERT_TRUE(::CopyFileW(LargeProbe().c_str(), control.c_str(), TRUE));
    {
        // Another reader who lets nobody write: the flush cannot open the
        // file, the loader (which only reads) still can.
        win32::FileHandle reader(::CreateFileW(control.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(reader);
        flushes.Placed(control, win32::FlushBehind::kLargeFile);
        const auto result = Call(control);
        ASSERT_TRUE(result.ok()) << result.failure().number;
        EXPECT_EQ(result.value(), S_OK);
        EXPECT_FALSE(flushes.Holds(control));
    }
    // The end of the run flushes it again, and says so if that fails too.
    EXPECT_FALSE(flushes.Flushed(control));
}

INSTANTIATE_TEST_SUITE_P(Entries, ControlUnderFlush,
                         testing::Values(FlushedControlCase{"Register", false}, FlushedControlCase{"Unregister", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SelfUnregisterTest, CallsDllUnregisterServerWithOleInitialised) {
    win32::Win32Platform platform;
    ::SetEnvironmentVariableW(L"REGISTER_PROBE_RESULT", L"1");
    const auto answered = platform.SelfUnregister(ProbeControl());
    ::SetEnvironmentVariableW(L"REGISTER_PROBE_RESULT", nullptr);
    ASSERT_TRUE(answered.ok()) << answered.failure().number;
    EXPECT_EQ(answered.value(), 1);
    const auto result = platform.SelfUnregister(ProbeControl());
    ASSERT_TRUE(result.ok()) << result.failure().number;
    EXPECT_EQ(result.value(), S_OK);
}

}  // namespace
}  // namespace upd::test
