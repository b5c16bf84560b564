#pragma once
// What the updater says about its command line and about a second updater.
#include <string>

#include "transaction/Recovery.h"  // AlreadyRunningText

namespace upd {

// The help of /? and /HELP: the switches and the exit codes as a table of
// fixed-width lines, for the console and for a window in a fixed-width font.
// programName: the updater's file name as it was delivered (it may be renamed).
std::wstring HelpText(const std::wstring& programName);
// The box for an unknown switch or a bad value, naming it.
std::wstring BadArgumentText(const std::wstring& argument);

}  // namespace upd
