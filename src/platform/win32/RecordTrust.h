#pragma once
// The security of a run's record. An elevated run acts on what its record
// says: renames, removes, registers. So it writes the record for
// administrators only, and believes a record only where nobody but them
// could have written it.
#include "platform/win32/Handles.h"
#include "platform/win32/WindowsApi.h"

namespace upd::win32 {

// A descriptor for a new record: SYSTEM and the administrators may do
// anything, everyone else may read; nothing inherited from the folder.
// Empty where it cannot be made.
LocalMemory AdministratorsOnlyDescriptor();

// Whether the open file's owner is SYSTEM or the administrators and its
// access list lets nobody else change it (write, append, change its rights
// or owner, delete it). Read through the handle, so it is the file read.
bool OnlyAdministratorsMayWrite(HANDLE file);

}  // namespace upd::win32
