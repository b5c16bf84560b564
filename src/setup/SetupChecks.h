#pragma once
// The start dialog's rules, apart from its window: the directory check while
// typing, the checks on start, and the file list text.
#include <string>

namespace upd {

class Platform;
struct UpdateState;

// True when the text may name an installation directory: at least 4
// characters, a drive or network path, and found as a directory or file.
bool DirectoryLooksValid(Platform& platform, const std::wstring& text);

enum class StartRefusal { None, NoDirectory, NoProgram };

// The checks made when the user starts the update.
StartRefusal CheckStartDirectory(Platform& platform, const std::wstring& text, const std::wstring& productExe);
std::wstring StartRefusalText(StartRefusal refusal);

// One line per listed file: its name, ", " and its size in KB or MB.
std::wstring FileListText(Platform& platform, const UpdateState& state);

inline const std::wstring kAboutTitle = L"Update Information - Tavo Updater v1.20.003 (Jan 2004)";

}  // namespace upd
