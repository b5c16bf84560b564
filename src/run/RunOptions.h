#pragma once
// What the command line asks a run to do. wWinMain parses it; the rest of the
// updater sees only these options.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace upd {

enum class Quietness { Interactive, Silent, VerySilent };

struct RunOptions {
    Quietness quietness = Quietness::Interactive;
    std::optional<std::wstring> installDir;  // /DIR
    std::optional<bool> backupOld;           // /BACKUP, /NOBACKUP
    bool replaceNewer = false;               // /REPLACENEWER
    bool noActions = false;                  // /NOACTIONS
    bool log = false;                        // /LOG
    std::wstring logFile;                    // /LOG="file"; empty: a name of its own in TEMP
    bool plan = false;                       // /PLAN
    bool closeApplications = false;          // /CLOSEAPPLICATIONS
    std::uint32_t waitCloseSeconds = 60;     // /WAITCLOSE=seconds; 0: look once
    bool restartReplace = false;             // /RESTARTREPLACE: files still held are replaced at the restart
    bool afterRestart = false;               // /AFTERRESTART: the finishing step, started once after the restart
    bool help = false;                       // /?, /HELP
    std::wstring commandLine;                // as given, for the log

    bool Silent() const { return quietness != Quietness::Interactive; }
    // The dry run writes its plan into the log, so it always has one.
    bool WritesLog() const { return log || plan; }
};

struct ParsedCommandLine {
    RunOptions options;
    // The argument that is unknown, lacks its value or contradicts another;
    // empty when the command line is good.
    std::wstring badArgument;
};

// The arguments after the program's name. Switches begin with "/" or "-",
// are case-insensitive and come in any order; a value follows "=" or ":" and
// may be quoted. A quote only groups: backslashes before it stay as they are,
// so /DIR="C:\" means C:\.
ParsedCommandLine ParseCommandLine(std::wstring_view arguments);

}  // namespace upd
