#pragma once
// The test executable doubles as the child program of the process tests:
//   win32_tests.exe --child <sleep ms> <exit code>    sleeps, then ends with the code
//   win32_tests.exe --child-show                       ends with the wShowWindow it was given
//   win32_tests.exe --child-window                     shows a window and ends with 0 once it is
//                                                      closed (by itself after 60 s)
#include <optional>
#include <string>

namespace upd::test {

// The exit code when the arguments ask for child behaviour, else nothing.
std::optional<unsigned> RunAsChild(int argc, wchar_t** argv);

// The command line that starts this executable as a child.
std::wstring ChildCommand(const std::wstring& arguments);

}  // namespace upd::test
