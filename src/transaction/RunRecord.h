#pragma once
// The record of a run that changes the installation: every target the run
// may touch and whether a file was there before it, and, once every new file
// is in place, what becomes of each original. It lies in the installation
// directory, so that any later start of any updater for that installation
// finds it; it is written before the changes it describes and goes last.
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace upd {

// What becomes of a target's original once the whole run has succeeded.
enum class Afterwards { KeepAsBackup, Discard, RemoveOldBackup };

struct RecordedTarget {
    std::wstring path;     // full path, also for a file in the system folder
    bool existed = false;        // a file (whatever its attributes) was there before the run
    bool backupExisted = false;  // a backup was there before the run
    bool control = false;        // registers itself
};

struct Afterward {
    Afterwards what = Afterwards::Discard;
    std::wstring target;
    // Known to the run that set the original aside, so that it need not look
    // again; read from a record, they are looked at.
    std::optional<FileFacts> original;   // the original where it waits
    std::optional<FileFacts> oldBackup;  // an old backup where it waits
};

struct RunRecord {
    std::vector<RecordedTarget> targets;
    bool begun = false;     // the list of targets is whole: changes may have been made
    bool complete = false;  // every new file is in place: finish forward, never back
    std::vector<Afterward> afterwards;
};

// The record's name in the installation directory (which ends in "\").
std::wstring RecordPath(const std::wstring& installDir);
// Where an original that is not to become the backup waits until the run is
// complete (one that is goes to the backup name at once).
std::wstring AsideName(const std::wstring& target);
// Where an old backup waits that the run's backup replaces.
std::wstring OldBackupName(const std::wstring& target);
std::wstring BackupName(const std::wstring& target);

// The record's opening, up to the line that says it is whole.
std::string BeginningText(const std::vector<RecordedTarget>& targets);
// What is added once every new file is in place, up to its closing line.
std::string CompletionText(const std::vector<Afterward>& afterwards);
// Nothing when the bytes are not such a record. A part cut short by a crash
// counts as not written.
std::optional<RunRecord> ReadRunRecord(const std::string& bytes);

}  // namespace upd
