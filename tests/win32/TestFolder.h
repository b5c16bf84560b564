#pragma once
// A fresh folder under %TEMP% for one test, removed with everything in it.
#include <string>
#include <vector>

#include "platform/win32/WindowsApi.h"

namespace upd::test {

class TestFolder {
public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    // The folder, without trailing backslash.
    const std::wstring& path() const { return path_; }
    // The folder, a backslash and the name.
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }
    std::vector<std::wstring> Names() const;

private:
    std::wstring path_;
};

// The names in a folder, sorted, without "." and "..".
std::vector<std::wstring> NamesIn(const std::wstring& folder);

// Test files made and read with the W API directly, not with the code under test.
void WriteTestFile(const std::wstring& path, const std::string& bytes);
std::string ReadTestFile(const std::wstring& path);
void SetWriteTime(const std::wstring& path, std::uint64_t ticks);
std::uint64_t WriteTime(const std::wstring& path);

// The name of the user's locale, such as "de-DE".
std::wstring UserLocaleName();

}  // namespace upd::test
