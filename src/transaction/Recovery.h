#pragma once
// Putting an installation back as it was before a run that did not end
// well, or finishing one that had put every file in place. Every step looks
// at the disk first, so that a recovery that is itself ended can be started
// again and goes on where it was.
#include <string>
#include <vector>

#include "platform/Result.h"
#include "transaction/RunRecord.h"

namespace upd {

class Platform;
struct RunFace;

// Every target back as before the run, each step in the log. True when
// nothing is left to put back.
bool UndoRun(Platform& platform, const RunFace& face, const RunRecord& record);
// The originals of a complete run become backups or go. True when done.
bool FinishRun(Platform& platform, const RunFace& face, const std::vector<Afterward>& afterwards);

enum class Recovery { NoneFound, Undone, Finished, Failed };

// Whether a run left its record in that installation directory.
bool UnfinishedRunIn(Platform& platform, const std::wstring& installDir);
// Undoes (or finishes) a run that left its record there, then removes the record.
Recovery RecoverUnfinishedRun(Platform& platform, const RunFace& face, const std::wstring& installDir);

// Before a run changes anything in that directory: a run that was ended
// there is undone (the user is told) or finished; where that cannot be
// done, the program ends with a message.
void RecoverBeforeRun(Platform& platform, const RunFace& face, const std::wstring& installDir);

// What the user is told after an interrupted run was undone.
std::wstring RecoveredText();

}  // namespace upd
