#pragma once
// A run that waited for the restart of Windows, put back or finished after
// it. Between the run and the finishing step anyone may have put a file at
// any name, and each rename Windows carried out may have succeeded or
// failed: every step here decides from the identities the record wrote
// before the hand-over, never from a name alone. A file that is not the
// run's own is left exactly as it is and named in the log.
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "transaction/RunRecord.h"

namespace upd {

struct RunFace;

// Where one target's files are now, by identity.
struct RestartWhereabouts {
    bool freshInPlace = false;  // the target's name holds the new file
    bool freshWaiting = false;  // the new file still waits beside the target
    std::wstring originalAt;    // where the original is; empty: nowhere the run knows
    std::wstring oldBackupAt;   // where the old backup is; empty: nowhere the run knows
    std::vector<std::wstring> foreign;  // names of the run's that hold a file not its own
};

// Which file `path` stands for, as far as that lasts across the run's
// renames. On a volume without owners (FAT32, exFAT) a file's number comes
// from its directory entry, and a rename to a longer name (the original's
// to ".BAK" or ".~orig") may give it a new one: there only the volume, size
// and last-write time tell it, and its number is left out (0).
Result<std::optional<FileIdentity>> IdentifyAcrossRenames(Platform& platform, const std::wstring& path);

// Nothing where a look failed (logged): not knowing, nothing may be changed.
std::optional<RestartWhereabouts> LocateAfterRestart(Platform& platform, const RunFace& face, const RunRecord& record,
                                                     const RecordedTarget& target);
// Every target back as before the run, from the files that are its own,
// last target first. True when nothing is left to put back.
bool UndoRestartRun(Platform& platform, const RunFace& face, const RunRecord& record);
// Every target holds its new file: the originals not to be kept and the
// old backups go, where they are the run's. True when done.
bool FinishRestartRun(Platform& platform, const RunFace& face, const RunRecord& record);

}  // namespace upd
