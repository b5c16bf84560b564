#pragma once
// The follow-up actions: a temporary batch file made from the action lines,
// run through the command interpreter, waited for and removed.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "run/RunFace.h"

namespace upd {

class Platform;
class TextList;
class Held;

// Trims spaces and appends one "\" unless the text is empty or ends in one.
std::wstring AddBackslash(const std::wstring& text);

// TEMP, else TMP, else SYSTEMROOT, else "C:\", with a trailing backslash.
std::wstring TempFolder(Platform& platform);

// A random name: up to eight upper-case hex digits, ".", the extension.
std::wstring DrawTempName(Platform& platform, const std::wstring& extension);

// A path in the temporary folder that names no file yet.
std::wstring MakeTempFileName(Platform& platform, const std::wstring& extension);

struct ActionBatch {
    std::vector<std::wstring> lines;     // the batch file, line by line
    std::vector<std::wstring> messages;  // shown in this order before it runs
};

// appFolder: the updater's folder as the platform reports it (no trailing
// backslash but for a drive's root).
ActionBatch BuildActionBatch(const TextList& actions, const std::wstring& appFolder);

// Batch line 3: takes the interpreter to exactly that folder.
std::wstring ChangeFolderLine(const std::wstring& folder);

// The command interpreter's command line that runs the batch file.
std::wstring BatchCommandLine(const std::wstring& comspec, const std::wstring& batchPath);

struct BatchFile {
    std::wstring path;
    std::unique_ptr<Held> hold;  // nobody can change the file while this lives
};

// Creates the batch file exclusively under a fresh random name and holds it;
// nothing when it cannot be created.
std::optional<BatchFile> CreateBatchFile(Platform& platform, const std::string& bytes);

// Shows the messages and runs the batch. False when the batch file could not
// be made or started.
bool RunActions(Platform& platform, const TextList& actions, const RunFace& face = {});

}  // namespace upd
