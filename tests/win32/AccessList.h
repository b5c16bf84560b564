#pragma once
// A file's access list as an administrator sees and sets it, in the system's
// text form (SDDL: "D:P(A;;FA;;;SY)", where "P" marks a list protected from
// what its folder hands down). For the tests of the Win32 layer and the
// scenarios alike.
#include <string>

namespace upd::test {

// The access list of the file, or "?" and the error number where it cannot be read.
std::wstring AccessListText(const std::wstring& path);
// Gives the file the access list; false where that is refused.
bool SetAccessList(const std::wstring& path, const std::wstring& sddl);

}  // namespace upd::test
