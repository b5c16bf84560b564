#pragma once
// The record of a run that changes the installation: which build wrote it,
// every target the run may touch, whether a file was there before it and the
// names its original and old backup will wait under, and, once every new
// file is in place, what becomes of each original. It lies in the
// installation directory, so that any later start of any updater for that
// installation finds it; it is written before the changes it describes and
// goes last.
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace upd {

// What becomes of a target's original once the whole run has succeeded.
enum class Afterwards { KeepAsBackup, Discard, RemoveOldBackup };

// Which files a run that waits for the restart knew before it handed its
// renames to Windows: the original, the old backup its backup replaces and
// the new file. After the restart they tell the run's own files from any
// other, whatever name each has then.
struct KnownFiles {
    std::optional<FileIdentity> original;
    std::optional<FileIdentity> oldBackup;
    std::optional<FileIdentity> fresh;
};

// What the look before the run saw of a file: its size and last-write
// time, which a rename keeps. A file under one of the names the run uses
// that does not show them is not the one the run set there.
struct FirstLook {
    std::int64_t size = 0;
    std::int64_t written = 0;  // 100-ns units
    bool operator==(const FirstLook&) const = default;
};

struct RecordedTarget {
    std::wstring path;           // full path, also for a file in the system folder
    bool existed = false;        // a file (whatever its attributes) was there before the run
    bool backupExisted = false;  // a backup was there before the run
    bool control = false;        // registers itself
    // Where the original waits when it is not to become the backup, and
    // where an old backup waits that the run's backup replaces: names that
    // were free when the record was written, so only this run uses them.
    std::wstring aside;
    std::wstring oldBackup;
    KnownFiles known;  // only in a run that waits for the restart
    // The original and the old backup as the look before the run saw them;
    // nothing where there was none (or the record is older than this).
    std::optional<FirstLook> originalSeen;
    std::optional<FirstLook> oldBackupSeen;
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
    std::wstring build;  // the build that wrote it (kThisBuild)
    std::vector<RecordedTarget> targets;
    bool begun = false;     // the list of targets is whole: changes may have been made
    bool complete = false;  // every new file is in place: finish forward, never back
    std::vector<Afterward> afterwards;
    // Every new file waits beside its target; Windows renames them at its
    // next start, and the finishing step completes the run after it.
    bool waitsForRestart = false;
    // The follow-up actions the user confirmed for after the restart, and
    // the delivery folder they run in; nothing where none were confirmed.
    std::optional<std::wstring> actionsFolder;
    std::vector<std::wstring> actions;
    // The run is being put back (begun by the finishing step, or by a run
    // whose hand-over failed): it is only ever continued, never finished forward.
    bool undoing = false;
};

// The build of this program: a 32-bit build sees another system folder
// (and other registry views) than a 64-bit one on the same machine.
inline const wchar_t* const kThisBuild = sizeof(void*) == 8 ? L"x86_64" : L"i686";

// The record's name in the installation directory (which ends in "\").
std::wstring RecordPath(const std::wstring& installDir);
// The lock that every start holds while it recovers or updates that installation.
std::wstring LockPath(const std::wstring& installDir);
std::wstring BackupName(const std::wstring& target);
// A target as the record names it, with the names its original and its old
// backup will wait under: "<name>.~orig" and "<name>.~bak", or, where such a
// name is taken (`facts.leftovers`), the first free one with a number after it.
RecordedTarget RecordTarget(const std::wstring& path, const TargetFacts& facts, bool control);
// Whether `name` is one that RecordTarget can give `target` for `suffix`
// (".~orig" or ".~bak"): a record names no other file to rename or remove.
bool IsWaitingName(const std::wstring& target, const std::wstring& name, const std::wstring& suffix);
inline constexpr wchar_t kAsideSuffix[] = L".~orig";
inline constexpr wchar_t kOldBackupSuffix[] = L".~bak";

// The record's opening, up to the line that says it is whole.
std::string BeginningText(const std::vector<RecordedTarget>& targets, const std::wstring& build = kThisBuild);
// What is added once every new file is in place, up to its closing line.
std::string CompletionText(const std::vector<Afterward>& afterwards);
// What takes that back where the run is undone after all.
std::string WithdrawalText();
// What is added once every new file waits beside its target, before the
// first rename is handed to Windows: what becomes of each original, which
// file each one is (`targets`' known files), and the confirmed actions with
// the folder they run in, up to the line that says the run waits.
std::string RestartText(const std::vector<Afterward>& afterwards, const std::vector<RecordedTarget>& targets,
                        const std::optional<std::wstring>& actionsFolder, const std::vector<std::wstring>& actions);
// Nothing when the bytes are not such a record. A record that never got
// past its opening (empty, all zero bytes as a power cut leaves a file whose
// first write never reached the disk, or cut short) is one whose run changed
// nothing: `begun` is false. A later part cut short counts as not written.
std::optional<RunRecord> ReadRunRecord(const std::string& bytes);

}  // namespace upd
