#pragma once
// One whole run of the updater, as the command line asks for it: the
// interactive run (the start dialog, then the copy window with its report and
// actions), the silent run, the dry run, or the help. Gives the exit code.
#include "face/ExitCode.h"
#include "run/DeliveryCheck.h"

namespace upd {

class Platform;
class FormHost;
struct ParsedCommandLine;

// windows: where the forms appear (real windows, or a test's headless ones);
// trust: the keys a delivery must be signed with (none: it is not checked).
ExitCode RunUpdater(Platform& platform, FormHost& windows, const ParsedCommandLine& commandLine,
                    const DeliveryTrust& trust = {});

// The name of the lock that keeps a second updater from running at once.
inline constexpr wchar_t kSingleRunLock[] = L"KESTROVA-Update";

}  // namespace upd
