#pragma once
// A new file that takes another's place takes its security descriptor too,
// as Windows' own replacement of a file does: whoever may read, run or
// change the product's file keeps exactly those rights after the update.
#include <optional>
#include <string>

#include "platform/Result.h"
#include "platform/win32/WindowsApi.h"

namespace upd::win32 {

// Gives `to` the access list of `from`, protected from its folder's or
// inheriting as `from`'s is, and `from`'s owner and group where the process
// may give them (`ownerNotKept` tells why not). 0, or the error that kept the
// access list from `to`. A volume that keeps no access lists has nothing to give.
DWORD TakeSecurity(const std::wstring& from, const std::wstring& to, std::optional<Failure>& ownerNotKept);

}  // namespace upd::win32
