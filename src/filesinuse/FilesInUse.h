#pragma once
// Files in use, found before the run touches the first file: a program that
// still runs from the installation, or keeps a listed file open, would stop
// the run half-way. The interactive run names the programs and lets the user
// end them and try again; the silent run waits for them (and may ask them to
// end) and otherwise ends with nothing changed.
#include <cstdint>
#include <string>
#include <vector>

#include "face/ExitCode.h"
#include "platform/Platform.h"

namespace upd {

struct UpdateState;

// How the run meets files in use: the interactive run asks the user, the
// silent run waits as its switches say.
struct FilesInUseWait {
    bool silent = false;
    bool closeApplications = false;  // ask the programs to end before waiting
    std::uint32_t waitCloseSeconds = 0;  // 0: look once
    bool restartReplace = false;  // silent: files still held are replaced at the restart
    bool elevated = false;        // only an elevated run can hand renames to Windows
    bool onShare = false;         // the installation is on a share: Windows renames nothing there at its start
    // The installation's volume keeps no owners (FAT32, exFAT) and the run
    // names a file outside it or actions: after the restart nobody could
    // tell who wrote such a record, and it would be refused.
    bool recordWouldBeRefused = false;
};

// The target of every listed file, in list order: what the run would replace.
std::vector<std::wstring> ReplacedTargets(Platform& platform, UpdateState& state);

// One line per program ("KESTROVA.EXE (Prozess 1234)"), then one per file
// whose holder is unknown; each holder once. `executables`, when given, hears
// of each program's executable, for the log.
std::vector<std::wstring> FileUserLines(const std::vector<FileUser>& users,
                                        std::vector<std::wstring>* executables = nullptr);

// The entries of `users` that /CLOSEAPPLICATIONS asks to end: applications
// in users' sessions. A service, Explorer, a process the system cannot do
// without, or one whose kind is not known is never asked (a process is asked
// only where no entry of it says otherwise), nor a file whose holder is
// unknown: they are named and waited for.
std::vector<FileUser> AskedToEnd(const std::vector<FileUser>& users);

// The box: the first 20 lines, then how many more there are; `atRestart`
// tells of "Weiter", which completes the update at the restart.
std::wstring FilesInUseText(const std::vector<std::wstring>& lines, bool atRestart = false);

// Success when the run may start; UserCancelled (interactive) or
// FilesStillInUse (silent) when programs still hold files;
// RestartRequired when the run is to complete at the restart of Windows
// ("Weiter", or /RESTARTREPLACE). Nothing is changed on disk either way.
ExitCode WaitForFilesInUse(Platform& platform, UpdateState& state, const FilesInUseWait& wait);

// For the dry run: what is in use now, without waiting; nothing when nothing is.
std::vector<std::wstring> FilesInUsePlanLines(Platform& platform, UpdateState& state);

}  // namespace upd
