#include "transaction/RunTransaction.h"

#include <set>

#include "platform/Text.h"
#include "state/UpdateState.h"
#include "transaction/Recovery.h"
#include "transaction/RestartRecovery.h"

namespace upd {

RunTransaction::RunTransaction(Platform& platform, const RunFace& face, std::wstring installDir)
    : platform_(platform), face_(face), path_(RecordPath(installDir)) {}

RunTransaction::~RunTransaction() = default;

RunTransaction::Done* RunTransaction::Find(const std::wstring& target) {
    const auto it = byTarget_.find(UpperCase(target));
    return it == byTarget_.end() ? nullptr : &done_[it->second];
}

const RunTransaction::Done* RunTransaction::Find(const std::wstring& target) const {
    const auto it = byTarget_.find(UpperCase(target));
    return it == byTarget_.end() ? nullptr : &done_[it->second];
}

#ifndef UPDATER_WITHOUT_TRANSACTION

Status RunTransaction::Begin(const std::vector<RecordedTarget>& targets) {
    // One entry per target: a file listed twice is put back once.
    std::vector<RecordedTarget> recorded;
    for (const auto& target : targets)
        if (byTarget_.emplace(UpperCase(target.path), recorded.size()).second) recorded.push_back(target);
    auto created = platform_.CreateRecordFile(path_);
    if (!created.ok()) {
        byTarget_.clear();
        return created.failure();
    }
    std::unique_ptr<RecordFile> file = created.take();
    Status written = file->Append(BeginningText(recorded));
    if (written.ok()) written = file->Flush();
    if (!written.ok()) {
        // Nothing was changed: a record that may be torn must not outlive the run.
        file.reset();
        if (const Status removed = platform_.RemoveFiles(path_); !removed.ok())
            Record(face_, L"Aufzeichnung entfernen" + Because(removed.failure()));
        byTarget_.clear();
        return written;
    }
    for (auto& target : recorded) done_.push_back({std::move(target), {}, false});
    file_ = std::move(file);
    // From here until the record goes, the files are not consistent on their own.
    sessionHold_ = platform_.HoldOffEndOfSession(TargetProduct + L" wird gerade aktualisiert.");
    Record(face_, L"Aufzeichnung des Updates: " + path_);
    return Status::Ok();
}

Status RunTransaction::SetAside(const std::wstring& target, const TargetFacts& facts, Afterwards afterwards) {
    Done* done = Find(target);
    if (!done) return Failure{87, L"Das Ziel " + target + L" steht nicht in der Aufzeichnung des Updates."};
    if (done->handled) return Status::Ok();  // listed before: the original is aside already
    const FileFacts& original = facts.file;
    const bool targetThere = original.exists && !original.directory;
    const bool oldBackupThere = facts.backup.exists && !facts.backup.directory;
    // What this run knows without looking: nothing waits aside yet.
    Afterward after{afterwards, target, FileFacts{}, FileFacts{}};
    // An old backup that the run replaces waits under a name of its own: it
    // comes back if the run does not succeed. One that cannot be moved keeps
    // the target from taking its name.
    const std::wstring backup = BackupName(target);
    if (oldBackupThere && afterwards != Afterwards::Discard) {
        const Status moved = platform_.RenameFile(backup, done->target.oldBackup);
        if (!moved.ok()) {
            // Without a target it stays where it is: the run goes on, the log says why.
            Record(face_, L"Alte Sicherung beiseitelegen: " + backup + L" -> " + done->target.oldBackup +
                              Because(moved.failure()));
            if (targetThere) return moved;
        } else {
            after.oldBackup = facts.backup;
            done->state.oldBackupAt = done->target.oldBackup;
        }
    }
    if (targetThere) {
        // Renamed with its attributes and its security: putting it back gives them back too.
        const std::wstring place = afterwards == Afterwards::KeepAsBackup ? backup : done->target.aside;
        if (const Status renamed = platform_.RenameFile(target, place); !renamed.ok()) return renamed;
        after.original = original;
        done->state.originalAt = place;
    }
    done->handled = true;
    afterwards_.push_back(after);
    return Status::Ok();
}

bool RunTransaction::Handled(const std::wstring& target) const {
    const Done* done = Find(target);
    return done && done->handled;
}

void RunTransaction::Placed(const std::wstring& target) {
    placed_.push_back(target);
    if (Done* done = Find(target); done && done->state.originalAt.empty()) done->state.addedFileThere = true;
}

Status RunTransaction::Commit() {
    Status committed;
    // Every new file to the disk and thousands of originals gone: the window answers meanwhile.
    platform_.WorkAside([&] { committed = CommitHere(); });
    // The hold belongs to this thread (a window of it): it goes here, once the record has.
    if (!file_) sessionHold_.reset();
    return committed;
}

Status RunTransaction::CommitHere() {
    if (!file_) return Status::Ok();
    // Before the record says "complete", every new file must be whole on the
    // disk: from then on the originals may go.
    if (const Status flushed = platform_.FlushFiles(placed_); !flushed.ok()) {
        Record(face_, L"Neue Dateien auf die Platte schreiben" + Because(flushed.failure()));
        return flushed;
    }
    const Status appended = file_->Append(CompletionText(afterwards_));
    const Status written = appended.ok() ? file_->Flush() : appended;
    if (!written.ok()) {
        Record(face_, L"Aufzeichnung abschlie\u00dfen" + Because(written.failure()));
        // The mark may still reach the disk later: it is taken back first, so
        // that a start after an undo that was itself ended never finishes forward.
        if (appended.ok() && file_->Append(WithdrawalText()).ok()) file_->Flush();
        return written;
    }
    std::vector<RecordedTarget> targets;
    targets.reserve(done_.size());
    for (const auto& done : done_) targets.push_back(done.target);
    // A clean-up that fails leaves the record: the next start finishes it.
    if (FinishRun(platform_, face_, afterwards_, targets)) Close();
    else Record(face_, L"Nicht alles lie\u00df sich aufr\u00e4umen; der n\u00e4chste Start versucht es wieder: " + path_);
    file_.reset();
    return Status::Ok();
}

void RunTransaction::PlanForRestart(const std::wstring& target, const TargetFacts& facts, Afterwards afterwards) {
    Done* done = Find(target);
    if (!done || done->handled) return;
    const bool targetThere = facts.file.exists && !facts.file.directory;
    const std::wstring backup = BackupName(target);
    if (facts.backup.exists && !facts.backup.directory && afterwards != Afterwards::Discard)
        atRestart_.push_back({backup, done->target.oldBackup, target, Moves::OldBackup});
    if (targetThere)
        atRestart_.push_back(
            {target, afterwards == Afterwards::KeepAsBackup ? backup : done->target.aside, target, Moves::Original});
    atRestart_.push_back({TemporaryCopyName(target), target, target, Moves::Fresh});
    done->handled = true;
    afterwards_.push_back({afterwards, target, std::nullopt, std::nullopt});
}

void RunTransaction::Staged(const std::wstring& target) { placed_.push_back(TemporaryCopyName(target)); }

void RunTransaction::Unplan(const std::wstring& target) {
    Done* done = Find(target);
    if (!done || !done->handled) return;
    const std::wstring upper = UpperCase(target);
    std::erase_if(atRestart_, [&](const AtRestart& step) { return UpperCase(step.target) == upper; });
    std::erase_if(afterwards_, [&](const Afterward& after) { return UpperCase(after.target) == upper; });
    std::erase_if(placed_, [&](const std::wstring& path) { return UpperCase(path) == UpperCase(TemporaryCopyName(target)); });
    done->handled = false;
}

Status RunTransaction::FlushStaged() {
    if (!file_) return Status::Ok();
    const Status flushed = platform_.FlushFiles(placed_);
    if (!flushed.ok()) Record(face_, L"Neue Dateien auf die Platte schreiben" + Because(flushed.failure()));
    return flushed;
}

Status RunTransaction::ScheduleForRestart(const std::wstring& finisher, const std::wstring& command,
                                          const std::optional<std::wstring>& actionsFolder,
                                          const std::vector<std::wstring>& actions, std::size_t& handedOver) {
    handedOver = 0;
    if (!file_) return Status::Ok();
    // Which file is which, told before Windows moves any of them.
    for (const auto& step : atRestart_) {
        const auto identified = IdentifyAcrossRenames(platform_, step.from);
        const Status known = !identified.ok()       ? Status(identified.failure())
                             : !identified.value() ? Status(Failure{2, L"Die Datei ist nicht mehr da: " + step.from})
                                                   : Status::Ok();
        if (!known.ok()) {
            Record(face_, L"Datei f\u00fcr den Neustart erkennen: " + step.from + Because(known.failure()));
            return known;
        }
        KnownFiles& files = Find(step.target)->target.known;
        (step.what == Moves::Fresh ? files.fresh : step.what == Moves::Original ? files.original : files.oldBackup) =
            *identified.value();
    }
    // The finishing step is there before anything waits for it.
    if (const Status set = platform_.InstallFinisher(finisher, command); !set.ok()) {
        Record(face_, L"Abschluss nach dem Neustart eintragen" + Because(set.failure()));
        return set;
    }
    entered_ = true;
    Record(face_, L"Abschluss nach dem Neustart, Dienst " + finisher + L": " + command);
    std::vector<RecordedTarget> targets;
    for (const auto& done : done_) targets.push_back(done.target);
    const Status appended = file_->Append(RestartText(afterwards_, targets, actionsFolder, actions));
    const Status written = appended.ok() ? file_->Flush() : appended;
    if (!written.ok()) {
        Record(face_, L"Aufzeichnung: auf den Neustart warten" + Because(written.failure()));
        // What did not reach the disk for sure may still get there: it is taken back first.
        if (appended.ok() && file_->Append(WithdrawalText()).ok()) file_->Flush();
        return written;
    }
    waiting_ = true;
    for (const auto& step : atRestart_) {
        const Status handed = platform_.RenameAtRestart(step.from, step.to);
        Record(face_, L"Beim Neustart umbenennen: " + step.from + L" -> " + step.to +
                          (handed.ok() ? L"" : Because(handed.failure())));
        if (!handed.ok()) return handed;
        ++handedOver;
    }
    return Status::Ok();
}

RunTransaction::Withdrawal RunTransaction::WithdrawFromRestart(const std::wstring& finisher,
                                                               std::size_t handedOver) {
    if (!file_) return Withdrawal::Now;
    if (waiting_) {
        // From here the run is only ever put back, whoever takes it up.
        Status marked = file_->Append(WithdrawalText());
        if (marked.ok()) marked = file_->Flush();
        if (!marked.ok()) Record(face_, L"Aufzeichnung: zur\u00fccknehmen" + Because(marked.failure()));
        if (handedOver > 0) {
            Record(face_, L"Windows h\u00e4lt schon Umbenennungen dieses Updates: der Abschluss nach dem Neustart "
                          L"macht es r\u00fcckg\u00e4ngig.");
            LeaveForRestart();
            return Withdrawal::AtRestart;
        }
    }
    Record(face_, L"Das Update wird r\u00fcckg\u00e4ngig gemacht.");
    bool undone = true;
    for (auto it = done_.rbegin(); it != done_.rend(); ++it)
        undone &= UndoTarget(platform_, face_, it->target, it->state);
    file_.reset();
    sessionHold_.reset();
    if (undone) {
        const Status removed = platform_.RemoveFiles(path_);
        if (!removed.ok()) Record(face_, L"Aufzeichnung entfernen" + Because(removed.failure()));
        undone = removed.ok();
    }
    if (!undone) {
        // The entry stays with the record it may be needed for.
        Record(face_, L"Nicht alles lie\u00df sich zur\u00fcckholen; der n\u00e4chste Start versucht es wieder: " + path_);
        return waiting_ ? Withdrawal::AtRestart : Withdrawal::AtNextStart;
    }
    if (entered_) {
        if (const Status removed = platform_.RemoveFinisher(finisher); !removed.ok())
            Record(face_, L"Abschluss nach dem Neustart austragen" + Because(removed.failure()));
        else entered_ = false;
    }
    return Withdrawal::Now;
}

void RunTransaction::LeaveForRestart() {
    file_.reset();
    sessionHold_.reset();
}

void RunTransaction::Undo() {
    // A look and a rename or two for each target: the window answers meanwhile.
    platform_.WorkAside([this] { UndoHere(); });
    if (!file_) sessionHold_.reset();
}

void RunTransaction::UndoHere() {
    if (!file_ || waiting_) return;
    Record(face_, L"Das Update wird r\u00fcckg\u00e4ngig gemacht.");
    bool undone = true;
    // Last changed first, from what this run itself did.
    for (auto it = done_.rbegin(); it != done_.rend(); ++it)
        undone &= UndoTarget(platform_, face_, it->target, it->state);
    if (undone) Close();
    else Record(face_, L"Nicht alles lie\u00df sich zur\u00fcckholen; der n\u00e4chste Start versucht es wieder: " + path_);
    file_.reset();
}

void RunTransaction::Close() {
    file_.reset();
    if (const Status removed = platform_.RemoveFiles(path_); !removed.ok())
        Record(face_, L"Aufzeichnung entfernen" + Because(removed.failure()));
}

std::wstring RunTransaction::OriginalOf(const std::wstring& target) const {
    const Done* done = Find(target);
    return done ? done->state.originalAt : std::wstring();
}

std::wstring RunTransaction::AsideOf(const std::wstring& target) const {
    const Done* done = Find(target);
    return done ? done->target.aside : target + kAsideSuffix;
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

void RunTransaction::Placed(const std::wstring&) {}
void RunTransaction::PlanForRestart(const std::wstring&, const TargetFacts&, Afterwards) {}
void RunTransaction::Staged(const std::wstring&) {}
void RunTransaction::Unplan(const std::wstring&) {}
Status RunTransaction::FlushStaged() { return Status::Ok(); }
Status RunTransaction::ScheduleForRestart(const std::wstring&, const std::wstring&, const std::optional<std::wstring>&,
                                          const std::vector<std::wstring>&, std::size_t& handedOver) {
    handedOver = 0;
    return Failure{50, L"Ohne Aufzeichnung wartet nichts auf den Neustart."};
}
RunTransaction::Withdrawal RunTransaction::WithdrawFromRestart(const std::wstring&, std::size_t) {
    return Withdrawal::Now;
}
void RunTransaction::LeaveForRestart() {}
Status RunTransaction::Commit() { return Status::Ok(); }
void RunTransaction::Undo() {}
void RunTransaction::Close() {}

std::wstring RunTransaction::OriginalOf(const std::wstring& target) const {
    const auto it = handled_.find(UpperCase(target));
    return it == handled_.end() ? std::wstring() : it->second;
}

std::wstring RunTransaction::AsideOf(const std::wstring& target) const { return target + kAsideSuffix; }

#endif

}  // namespace upd
