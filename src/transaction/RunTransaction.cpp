#include "transaction/RunTransaction.h"

#include <set>

#include "platform/Text.h"
#include "state/UpdateState.h"
#include "transaction/Recovery.h"

namespace upd {

RunTransaction::RunTransaction(Platform& platform, const RunFace& face, std::wstring installDir)
    : platform_(platform), face_(face), path_(RecordPath(installDir)) {}

RunTransaction::~RunTransaction() = default;

#ifndef UPDATER_WITHOUT_TRANSACTION

Status RunTransaction::Begin(const std::vector<RecordedTarget>& targets) {
    // One entry per target: a file listed twice is put back once.
    std::set<std::wstring> seen;
    for (const auto& target : targets)
        if (seen.insert(UpperCase(target.path)).second) recorded_.targets.push_back(target);
    auto created = platform_.CreateRecordFile(path_);
    if (!created.ok()) return created.failure();
    std::unique_ptr<RecordFile> file = created.take();
    Status written = file->Append(BeginningText(recorded_.targets));
    if (written.ok()) written = file->Flush();
    if (!written.ok()) {
        file.reset();
        platform_.RemoveFiles(path_);
        return written;
    }
    file_ = std::move(file);
    recorded_.begun = true;
    // From here until the record goes, the files are not consistent on their own.
    sessionHold_ = platform_.HoldOffEndOfSession(TargetProduct + L" wird gerade aktualisiert.");
    Record(face_, L"Aufzeichnung des Updates: " + path_);
    return Status::Ok();
}

Status RunTransaction::SetAside(const std::wstring& target, const TargetFacts& facts, Afterwards afterwards) {
    auto [entry, first] = handled_.emplace(UpperCase(target), std::wstring());
    if (!first) return Status::Ok();  // listed before: the original is aside already
    const FileFacts& original = facts.file;
    const bool targetThere = original.exists && !original.directory;
    const bool oldBackupThere = facts.backup.exists && !facts.backup.directory;
    // What this run knows without looking: nothing waits aside yet.
    Afterward after{afterwards, target, FileFacts{}, FileFacts{}};
    // An old backup that the run replaces waits under a name of its own: it
    // comes back if the run does not succeed. One that cannot be moved keeps
    // the target from taking its name.
    if (oldBackupThere && afterwards != Afterwards::Discard) {
        const Status moved = platform_.RenameFile(BackupName(target), OldBackupName(target));
        if (!moved.ok()) {
            // Without a target it stays where it is: the run goes on, the log says why.
            Record(face_, L"Alte Sicherung beiseitelegen: " + BackupName(target) + L" -> " + OldBackupName(target) +
                              Because(moved.failure()));
            if (targetThere) {
                handled_.erase(entry);
                return moved;
            }
        }
        if (moved.ok()) after.oldBackup = facts.backup;
    }
    if (targetThere) {
        // Renamed with its attributes and its security: putting it back gives them back too.
        const bool asBackup = afterwards == Afterwards::KeepAsBackup;
        const std::wstring place = asBackup ? BackupName(target) : AsideName(target);
        const Status renamed = platform_.RenameFile(target, place);
        if (!renamed.ok()) {
            handled_.erase(entry);
            return renamed;
        }
        after.original = original;
        entry->second = place;
    }
    afterwards_.push_back(after);
    return Status::Ok();
}

bool RunTransaction::Handled(const std::wstring& target) const { return handled_.count(UpperCase(target)) != 0; }

void RunTransaction::Commit() {
    if (!file_) return;
    // Before the record says "complete", every new file must be whole on the
    // disk: from then on the originals may go.
    if (const Status flushed = platform_.FlushFiles(placed_); !flushed.ok())
        Record(face_, L"Neue Dateien auf die Platte schreiben" + Because(flushed.failure()));
    Status written = file_->Append(CompletionText(afterwards_));
    if (written.ok()) written = file_->Flush();
    if (!written.ok()) Record(face_, L"Aufzeichnung abschlie\u00dfen" + Because(written.failure()));
    if (FinishRun(platform_, face_, afterwards_)) Close();
    sessionHold_.reset();
}

void RunTransaction::Undo() {
    if (!file_) return;
    Record(face_, L"Das Update wird r\u00fcckg\u00e4ngig gemacht.");
    if (UndoRun(platform_, face_, recorded_)) Close();
    else Record(face_, L"Nicht alles lie\u00df sich zur\u00fcckholen; der n\u00e4chste Start versucht es wieder: " + path_);
    sessionHold_.reset();
}

void RunTransaction::Close() {
    file_.reset();
    if (const Status removed = platform_.RemoveFiles(path_); !removed.ok())
        Record(face_, L"Aufzeichnung entfernen" + Because(removed.failure()));
}

#else

// For the copy benchmark only (the target UpdateWithoutTransaction): the same
// program with the transaction left out, to measure what it costs. Backups
// as before it: an old backup is deleted, the target renamed to it, the copy
// replaces the target; no record, no flush, no undo.
Status RunTransaction::Begin(const std::vector<RecordedTarget>&) {
    begun_ = true;
    return Status::Ok();
}

bool RunTransaction::Handled(const std::wstring& target) const { return handled_.count(UpperCase(target)) != 0; }

Status RunTransaction::SetAside(const std::wstring& target, const TargetFacts& facts, Afterwards afterwards) {
    const bool targetThere = facts.file.exists && !facts.file.directory;
    // Without a backup the copy replaces the original where it stands.
    const auto [entry, first] = handled_.emplace(UpperCase(target), targetThere ? target : std::wstring());
    if (!first || afterwards == Afterwards::Discard) return Status::Ok();
    if (facts.backup.exists) platform_.RemoveFiles(BackupName(target));
    if (!targetThere) return Status::Ok();
    entry->second = BackupName(target);
    return platform_.RenameFile(target, BackupName(target));
}

void RunTransaction::Commit() {}
void RunTransaction::Undo() {}
void RunTransaction::Close() {}

#endif

std::wstring RunTransaction::OriginalOf(const std::wstring& target) const {
    const auto it = handled_.find(UpperCase(target));
    return it == handled_.end() ? std::wstring() : it->second;
}

}  // namespace upd
