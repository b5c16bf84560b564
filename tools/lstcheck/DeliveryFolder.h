#pragma once
// The delivery folder as a whole: is it there, which files does it hold.
// The updater never looks at the folder this way; only the checker does.
#include <filesystem>
#include <string>
#include <vector>

namespace upd::lstcheck {

std::filesystem::path FsPath(const std::wstring& path);
std::wstring WidePath(const std::filesystem::path& path);

// The name inside the folder, joined with this system's separator.
std::wstring InFolder(const std::wstring& folder, const std::wstring& name);

enum class FolderState { Folder, Missing, NotAFolder };
FolderState InspectFolder(const std::wstring& folder);

// Every file below the folder, named relative to it with "\" between names.
// What cannot be read is left out.
std::vector<std::wstring> FilesBelow(const std::wstring& folder);

}  // namespace upd::lstcheck
