#include "platform/posix/PosixPlatform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "platform/Cp1252.h"
#include "platform/Text.h"

extern char** environ;

namespace upd::posix {
namespace {

constexpr std::int32_t kFileNotFound = 2;
constexpr std::int32_t kInvalidName = 123;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

class Directory {
public:
    explicit Directory(const std::string& path) : dir_(::opendir(path.c_str())) {}
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    ~Directory() {
        if (dir_) ::closedir(dir_);
    }
    // The next entry's name, none at the end; "." and ".." are left out.
    std::optional<std::string> Next() {
        while (dir_) {
            const dirent* entry = ::readdir(dir_);
            if (!entry) return std::nullopt;
            const std::string name = entry->d_name;
            if (name != "." && name != "..") return name;
        }
        return std::nullopt;
    }

private:
    DIR* dir_;
};

Failure FailureOfErrno() {
    return Failure{errno == ENOENT || errno == ENOTDIR ? kFileNotFound : 5, FromUtf8(std::strerror(errno))};
}

bool RefusedByWindows(std::wstring_view name) {
    for (wchar_t ch : name) {
        if (ch < 32 || std::wstring_view(L"<>:\"|?*").find(ch) != std::wstring_view::npos) return true;
    }
    return false;
}

// Windows drops trailing dots and spaces from a name.
std::wstring_view WindowsName(std::wstring_view name) {
    if (name == L"." || name == L"..") return name;
    const auto last = name.find_last_not_of(L". ");
    return last == std::wstring_view::npos ? std::wstring_view() : name.substr(0, last + 1);
}

std::vector<std::wstring_view> Names(std::wstring_view path) {
    std::vector<std::wstring_view> names;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != L'\\' && path[i] != L'/') continue;
        if (i > start) names.push_back(path.substr(start, i - start));
        start = i + 1;
    }
    return names;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

std::optional<std::string> FolderIndex::Find(const std::string& folder, const std::wstring& upperName) {
    const std::string path = folder.empty() ? "." : folder;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    Listing& listing = listings_[path];
    const bool current = listing.read && listing.inode == info.st_ino &&
                         listing.changed.tv_sec == info.st_mtim.tv_sec &&
                         listing.changed.tv_nsec == info.st_mtim.tv_nsec;
    if (!current) {
        listing = Listing{true, info.st_ino, info.st_mtim, {}};
        Directory entries(path);
        while (auto entry = entries.Next()) listing.byUpperName.emplace(UpperCase(FromUtf8(*entry)), *entry);
    }
    const auto found = listing.byUpperName.find(upperName);
    if (found == listing.byUpperName.end()) return std::nullopt;
    return found->second;
}

namespace {

bool Fits(const struct stat& info, bool directoriesToo) {
    return S_ISREG(info.st_mode) || (directoriesToo && S_ISDIR(info.st_mode));
}

std::wstring LastName(const std::string& path) { return FromUtf8(path.substr(path.find_last_of('/') + 1)); }

}  // namespace

std::optional<std::string> PosixPlatform::NativePath(const std::wstring& path) {
    // ".." is taken away by the text, before any name is looked up, as Windows does.
    const bool absolute = !path.empty() && (path.front() == L'\\' || path.front() == L'/');
    std::vector<std::wstring_view> names;
    for (std::wstring_view name : Names(path)) {
        name = WindowsName(name);
        if (name.empty() || name == L".") continue;
        if (RefusedByWindows(name)) return std::nullopt;
        if (name == L".." && !names.empty() && names.back() != L"..") {
            names.pop_back();
        } else if (name != L".." || !absolute) {
            names.push_back(name);
        }
    }
    std::string native = absolute ? "/" : "";
    for (std::wstring_view name : names) {
        if (name == L"..") {
            native = Join(native, "..");
            continue;
        }
        // The exact spelling first: it needs no reading of the folder.
        const std::string exact = Join(native, ToUtf8(name));
        struct stat info {};
        const auto matched = ::lstat(exact.c_str(), &info) == 0 ? std::nullopt : folders_.Find(native, UpperCase(name));
        native = matched ? Join(native, *matched) : exact;
    }
    return native.empty() ? "." : native;
}

Result<std::wstring> PosixPlatform::FindFile(const std::wstring& pattern, bool directoriesToo) {
    const auto slash = pattern.find_last_of(L"\\/");
    const std::wstring last = pattern.substr(slash == std::wstring::npos ? 0 : slash + 1);
    if (last.find_first_of(L"*?") == std::wstring::npos) {
        const auto native = NativePath(pattern);
        struct stat info {};
        if (!native || ::stat(native->c_str(), &info) != 0 || !Fits(info, directoriesToo)) return std::wstring();
        return LastName(*native);
    }
    const auto folder = NativePath(slash == std::wstring::npos ? L"." : pattern.substr(0, slash + 1));
    if (!folder) return std::wstring();
    const std::wstring wanted = UpperCase(last);
    Directory entries(*folder);
    while (auto entry = entries.Next()) {
        struct stat info {};
        const std::wstring name = FromUtf8(*entry);
        if (WildcardMatch(wanted, UpperCase(name)) && ::stat(Join(*folder, *entry).c_str(), &info) == 0 &&
            Fits(info, directoriesToo)) {
            return name;
        }
    }
    return std::wstring();
}

Result<std::int64_t> PosixPlatform::FileSize(const std::wstring& path) {
    const auto native = NativePath(path);
    if (!native) return Failure{kInvalidName, L"invalid name"};
    struct stat info {};
    if (::stat(native->c_str(), &info) != 0) return FailureOfErrno();
    return S_ISDIR(info.st_mode) ? 0 : static_cast<std::int64_t>(info.st_size);
}

Result<FileFacts> PosixPlatform::LookAt(const std::wstring& path) {
    const auto native = NativePath(path);
    if (!native) return Failure{kInvalidName, L"invalid name"};
    struct stat info {};
    if (::stat(native->c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return FileFacts{};
        return FailureOfErrno();
    }
    constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
    FileFacts facts;
    facts.exists = true;
    facts.directory = S_ISDIR(info.st_mode);
    facts.size = facts.directory ? 0 : static_cast<std::int64_t>(info.st_size);
    facts.stamp = FileStamp{static_cast<std::int64_t>(info.st_mtime) + kSecondsFrom1601To1970};
    facts.written = facts.stamp.seconds * 10'000'000 + static_cast<std::int64_t>(info.st_mtim.tv_nsec) / 100;
    return facts;
}

Result<TargetFacts> PosixPlatform::LookAtWithBackup(const std::wstring& path) {
    auto file = LookAt(path);
    if (!file.ok()) return file.failure();
    auto backup = LookAt(path + L".BAK");
    if (!backup.ok()) return backup.failure();
    return TargetFacts{file.value(), backup.value()};
}

Result<std::string> PosixPlatform::ReadFileBytes(const std::wstring& path) {
    const auto native = NativePath(path);
    if (!native) return Failure{kInvalidName, L"invalid name"};
    Descriptor file(::open(native->c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return FailureOfErrno();
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return FailureOfErrno();
    if (!S_ISREG(info.st_mode)) return Failure{5, L"not a file"};
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t read = ::read(file.get(), chunk, sizeof chunk);
        if (read < 0) return FailureOfErrno();
        if (read == 0) return bytes;
        bytes.append(chunk, static_cast<std::size_t>(read));
    }
}

std::wstring PosixPlatform::FromAnsi(const std::string& bytes) { return DecodeCp1252(bytes); }

std::string PosixPlatform::ToAnsi(const std::wstring& text) { return EncodeCp1252(text); }

std::wstring PosixPlatform::EnvValue(const std::wstring& name) {
    const std::wstring wanted = UpperCase(name);
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view variable = *entry;
        const auto equals = variable.find('=');
        if (equals != std::string_view::npos && UpperCase(FromUtf8(variable.substr(0, equals))) == wanted) {
            return FromUtf8(variable.substr(equals + 1));
        }
    }
    return {};
}

void PosixPlatform::EndProgram(std::uint32_t) { throw std::runtime_error("the program was ended"); }

}  // namespace upd::posix
