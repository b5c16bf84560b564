#pragma once
// Files for the scenarios: update lists in the ANSI code page (cp1252),
// payload files with chosen times, and snapshots that show whether anything
// on disk changed.
#include "platform/win32/WindowsApi.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace e2e {

std::wstring Join(const std::wstring& folder, const std::wstring& name);
// Text as cp1252 bytes, the way an update list is stored; characters that
// cp1252 cannot hold are an error rather than a silent "?".
std::string ToCp1252(const std::wstring& text);
// Lines joined and ended by CR LF, in cp1252.
std::string ListText(const std::vector<std::wstring>& lines);

// Writes the bytes, creating missing parent folders.
void WriteBytes(const std::wstring& path, const std::string& bytes);
std::string ReadBytes(const std::wstring& path);
void MakeFolders(const std::wstring& path);
void CopyOrFail(const std::wstring& from, const std::wstring& to);
bool Exists(const std::wstring& path);
// A file of `size` zero bytes, made without writing them (sparse where the file system allows).
void MakeLargeFile(const std::wstring& path, std::uint64_t size);
std::uint64_t SizeOf(const std::wstring& path);

// Last-write time as 100 ns units since 1601 (FILETIME).
std::uint64_t LastWriteTime(const std::wstring& path);
void SetLastWriteTime(const std::wstring& path, std::uint64_t fileTime);
// A fixed local date, for files that must be older or newer than others.
// A local date and time, as SYSTEMTIME and as a FILETIME value (UTC).
SYSTEMTIME LocalSystemTime(int year, int month, int day, int hour, int minute);
std::uint64_t FileTimeOf(int year, int month, int day, int hour = 12, int minute = 0);

struct FileState {
    bool folder = false;
    std::string bytes;
    std::uint64_t writeTime = 0;
    DWORD attributes = 0;
    bool operator==(const FileState&) const = default;
};
// Every file and folder below a folder, by relative path.
using TreeSnapshot = std::map<std::wstring, FileState>;
TreeSnapshot Snapshot(const std::wstring& folder);
// One line per path that was added, removed or changed; empty when equal.
std::wstring Differences(const TreeSnapshot& before, const TreeSnapshot& after);

// A new, empty folder under the temporary folder (or under `parent`), removed
// with its contents when the object goes.
// Removes a folder and everything in it.
void RemoveTree(const std::wstring& folder);

class TempFolder {
public:
    explicit TempFolder(const std::wstring& prefix, const std::wstring& parent = L"");
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

}  // namespace e2e
