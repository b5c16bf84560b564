#pragma once
// The follow-up actions: a temporary batch file made from the action lines,
// run through the command interpreter, waited for and removed.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "face/RunFace.h"
#include "platform/Result.h"

namespace upd {

class Platform;
class TextList;
class Held;
class OwnFolder;

// Trims spaces and appends one "\" unless the text is empty or ends in one.
std::wstring AddBackslash(const std::wstring& text);

// TEMP, else TMP, else SYSTEMROOT, else "C:\", with a trailing backslash.
std::wstring TempFolder(Platform& platform);

// A random name: up to eight upper-case hex digits, ".", the extension.
std::wstring DrawTempName(Platform& platform, const std::wstring& extension);

// A path in the temporary folder that names no file yet.
std::wstring MakeTempFileName(Platform& platform, const std::wstring& extension);
// The same in `folder` (ending in a backslash).
std::wstring MakeTempFileName(Platform& platform, const std::wstring& folder, const std::wstring& extension);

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

// Where the batch file lies and which interpreter runs it. An elevated run
// takes both from Windows, never from the environment, which the user's other
// programs can write: the system's own cmd.exe, and a folder of its own that
// only administrators and SYSTEM can write to. What the environment named
// instead is logged.
struct BatchPlace {
    std::wstring folder;       // ends in a backslash
    std::wstring interpreter;  // the program file that runs the batch
    std::unique_ptr<OwnFolder> own;  // the elevated run's folder, removed after the run
};
Result<BatchPlace> ChooseBatchPlace(Platform& platform, const RunFace& face);

struct BatchFile {
    std::wstring path;
    std::unique_ptr<Held> hold;  // nobody can change the file while this lives
};

// Creates the batch file in `folder` exclusively under a fresh random name and
// holds it; the failure of the last try when it cannot be created.
Result<BatchFile> CreateBatchFile(Platform& platform, const std::wstring& folder, const std::string& bytes);

// Shows the messages and runs the batch. False when the batch file could not
// be made or started, or the batch did not end with exit code 0 as far as the
// updater could see.
// `folder`: where the batch runs; empty: the updater's own folder.
bool RunActions(Platform& platform, const TextList& actions, const RunFace& face = {}, const std::wstring& folder = {});

}  // namespace upd
