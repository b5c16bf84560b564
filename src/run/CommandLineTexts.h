#pragma once
// What the updater says about its command line and about a second updater.
#include <string>

namespace upd {

// The box of /? and /HELP: the switches and the exit codes.
std::wstring HelpText();
// The box for an unknown switch or a bad value, naming it.
std::wstring BadArgumentText(const std::wstring& argument);
std::wstring AlreadyRunningText();

}  // namespace upd
