// File helpers of the scenarios, on the wide Win32 API.
#include "Files.h"

#include "Robot.h"

#include <atomic>
#include <filesystem>

namespace e2e {

namespace fs = std::filesystem;

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty() || folder.back() == L'\\') return folder + name;
    return folder + L"\\" + name;
}

std::string ToCp1252(const std::wstring& text) {
    if (text.empty()) return {};
    BOOL lossy = FALSE;
    int size = WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0, nullptr, &lossy);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                        out.data(), size, nullptr, &lossy);
    if (lossy) throw RobotError(L"not representable in cp1252: " + text);
    return out;
}

std::string ListText(const std::vector<std::wstring>& lines) {
    std::string out;
    for (const auto& line : lines) out += ToCp1252(line) + "\r\n";
    return out;
}

void MakeFolders(const std::wstring& path) {
    std::error_code error;
    fs::create_directories(fs::path(path), error);
    if (error) throw RobotError(L"cannot create folder " + path);
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
    auto parent = fs::path(path).parent_path();
    if (!parent.empty()) MakeFolders(parent.wstring());
    FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw RobotError(L"cannot create " + path);
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file.Get(), bytes.data() + done, chunk, &written, nullptr) || written == 0)
            throw RobotError(L"cannot write " + path);
        done += written;
    }
}

std::string ReadBytes(const std::wstring& path) {
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw RobotError(L"cannot open " + path);
    std::string out;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0)
        out.append(buffer, read);
    return out;
}

void CopyOrFail(const std::wstring& from, const std::wstring& to) {
    auto parent = fs::path(to).parent_path();
    if (!parent.empty()) MakeFolders(parent.wstring());
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE))
        throw RobotError(L"cannot copy " + from + L" to " + to + L" (error " +
                         std::to_wstring(GetLastError()) + L")");
}

void MakeLargeFile(const std::wstring& path, std::uint64_t size) {
    MakeFolders(path.substr(0, path.find_last_of(L'\\')));
    FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    if (!file || !SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(file.Get()))
        throw RobotError(L"cannot make the large file " + path);
}

std::uint64_t SizeOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) throw RobotError(L"no size of " + path);
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::uint64_t LastWriteTime(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        throw RobotError(L"cannot read the time of " + path);
    return (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
           data.ftLastWriteTime.dwLowDateTime;
}

void SetLastWriteTime(const std::wstring& path, std::uint64_t fileTime) {
    FileHandle file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) throw RobotError(L"cannot open " + path + L" to set its time");
    FILETIME time{static_cast<DWORD>(fileTime), static_cast<DWORD>(fileTime >> 32)};
    if (!SetFileTime(file.Get(), nullptr, nullptr, &time))
        throw RobotError(L"cannot set the time of " + path);
}

SYSTEMTIME LocalSystemTime(int year, int month, int day, int hour, int minute) {
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(year);
    local.wMonth = static_cast<WORD>(month);
    local.wDay = static_cast<WORD>(day);
    local.wHour = static_cast<WORD>(hour);
    local.wMinute = static_cast<WORD>(minute);
    return local;
}

std::uint64_t FileTimeOf(int year, int month, int day, int hour, int minute) {
    const SYSTEMTIME local = LocalSystemTime(year, month, day, hour, minute);
    SYSTEMTIME utc{};
    TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc);
    FILETIME time{};
    SystemTimeToFileTime(&utc, &time);
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

TreeSnapshot Snapshot(const std::wstring& folder) {
    TreeSnapshot tree;
    std::error_code error;
    for (fs::recursive_directory_iterator it(fs::path(folder), error), end; !error && it != end;
         it.increment(error)) {
        std::wstring path = it->path().wstring();
        // The lock of a start that works here is opened by nobody else and goes
        // when that start ends; one that can be opened is a leftover and counts.
        if (it->path().filename() == L"KESTROVA-Update.lock") {
            const HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, 0, nullptr);
            if (held == INVALID_HANDLE_VALUE) continue;
            CloseHandle(held);
        }
        FileState state;
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
            state.attributes = data.dwFileAttributes;
            state.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            state.writeTime = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                              data.ftLastWriteTime.dwLowDateTime;
        }
        if (!state.folder) {
            state.bytes = ReadBytes(path);
        } else {
            state.writeTime = 0;  // a folder's time follows its entries; the entries are compared
        }
        tree[fs::relative(it->path(), fs::path(folder)).wstring()] = state;
    }
    if (error) throw RobotError(L"cannot list " + folder);
    return tree;
}

std::wstring Differences(const TreeSnapshot& before, const TreeSnapshot& after) {
    std::wstring out;
    for (const auto& [path, state] : before) {
        auto it = after.find(path);
        if (it == after.end()) {
            out += L"removed: " + path + L"\n";
        } else if (!(it->second == state)) {
            out += L"changed: " + path;
            if (it->second.bytes != state.bytes) out += L" (contents)";
            if (it->second.writeTime != state.writeTime) out += L" (time)";
            if (it->second.attributes != state.attributes) out += L" (attributes)";
            out += L"\n";
        }
    }
    for (const auto& [path, state] : after) {
        if (!before.count(path)) out += L"added: " + path + L"\n";
    }
    return out;
}

TempFolder::TempFolder(const std::wstring& prefix, const std::wstring& parent) {
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH + 1] = {};
    if (parent.empty()) GetTempPathW(MAX_PATH, temp);
    const std::wstring base = parent.empty() ? std::wstring(temp) : parent;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring candidate = Join(base, prefix + L"-" + std::to_wstring(GetCurrentProcessId()) +
                                                L"-" + std::to_wstring(++counter));
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
    }
    throw RobotError(L"cannot create a temporary folder for " + prefix);
}

// Removes a folder and everything in it, read-only files too; give the
// "\\?\" form for long paths: std::filesystem gives up on paths over 260 characters.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW(Join(folder, L"*").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = Join(folder, name);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &data));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

TempFolder::~TempFolder() { RemoveTree(L"\\\\?\\" + path_); }

}  // namespace e2e
