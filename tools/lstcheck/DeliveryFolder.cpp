#include "DeliveryFolder.h"

#include <system_error>

#include "platform/Cp1252.h"

namespace fs = std::filesystem;

namespace upd::lstcheck {

fs::path FsPath(const std::wstring& path) {
#ifdef _WIN32
    return fs::path(path);
#else
    return fs::path(ToUtf8(path));
#endif
}

std::wstring WidePath(const fs::path& path) {
#ifdef _WIN32
    return path.wstring();
#else
    return FromUtf8(path.string());
#endif
}

std::wstring InFolder(const std::wstring& folder, const std::wstring& name) {
#ifdef _WIN32
    constexpr wchar_t kSeparator = L'\\';
#else
    constexpr wchar_t kSeparator = L'/';
#endif
    if (folder.empty()) return name;
    const wchar_t last = folder.back();
    return last == L'/' || last == L'\\' ? folder + name : folder + kSeparator + name;
}

FolderState InspectFolder(const std::wstring& folder) {
    std::error_code error;
    const fs::file_status status = fs::status(FsPath(folder), error);
    if (!fs::exists(status)) return FolderState::Missing;
    return fs::is_directory(status) ? FolderState::Folder : FolderState::NotAFolder;
}

std::vector<std::wstring> FilesBelow(const std::wstring& folder) {
    std::vector<std::wstring> files;
    std::error_code error;
    const fs::path root = FsPath(folder);
    fs::recursive_directory_iterator entries(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && entries != fs::recursive_directory_iterator(); entries.increment(error)) {
        std::error_code typeError;
        if (!entries->is_regular_file(typeError)) continue;
        std::wstring relative = WidePath(entries->path().lexically_relative(root));
        for (auto& ch : relative) {
            if (ch == L'/') ch = L'\\';
        }
        files.push_back(std::move(relative));
    }
    return files;
}

}  // namespace upd::lstcheck
