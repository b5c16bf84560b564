#pragma once
// A run that changes the installation as one whole: when it ends in any way
// but success, the installation is put back as it was before it.
//
// File by file, with a record kept in the installation directory: the record
// names every target before the first change; an original is never
// overwritten or deleted during the run but renamed aside, so that undoing
// is renaming back; only when every new file is in place (and on the disk)
// does the record say so, and the originals become backups or go.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "face/RunFace.h"
#include "platform/Platform.h"
#include "transaction/Recovery.h"
#include "transaction/RunRecord.h"

namespace upd {

class RunTransaction {
public:
    RunTransaction(Platform& platform, const RunFace& face, std::wstring installDir);
    ~RunTransaction();
    RunTransaction(const RunTransaction&) = delete;
    RunTransaction& operator=(const RunTransaction&) = delete;

    // Writes the record of every target the run may change, as it is now,
    // and puts it on the disk. Before any change. The record stays open
    // until the run ends: no other start takes it for an unfinished run's.
    Status Begin(const std::vector<RecordedTarget>& targets);
    bool Begun() const { return file_ != nullptr || begun_; }

    // Before a new file is copied to `target`: the original there (if any)
    // is renamed aside, once per target, under the name the record gives
    // it, and what becomes of it after success is noted. A failure is the
    // rename's.
    Status SetAside(const std::wstring& target, const TargetFacts& facts, Afterwards afterwards);
    // Where the target's original waits while it is not to be kept: the
    // name the record gives it.
    std::wstring AsideOf(const std::wstring& target) const;
    // Whether a file for this target was handled before in this run.
    bool Handled(const std::wstring& target) const;
    // Where the target's original is now, so that the new file takes its
    // security; empty where there was none.
    std::wstring OriginalOf(const std::wstring& target) const;
    // A new file stands under the target's name (its data goes to the disk at the end).
    void Placed(const std::wstring& target);

    // After the last file: every new file's data on the disk, the record
    // marked complete, the originals made backups or removed, the record gone.
    // A failure to put the new files or the mark on the disk is the run's:
    // nothing is complete then, and the caller undoes the run.
    Status Commit();
    // Every target back as before, from what this run did; the record goes
    // when that succeeded. Nothing once the run waits for the restart.
    void Undo();

    // A run completed at the restart of Windows: instead of setting the
    // original aside now, the renames a run would make are planned (the old
    // backup aside, the original to its backup or aside, the new file from
    // beside the target into its place), and what becomes of the original.
    void PlanForRestart(const std::wstring& target, const TargetFacts& facts, Afterwards afterwards);
    // The new file waits beside the target (its data goes to the disk before the renames are handed over).
    void Staged(const std::wstring& target);
    // A planned target that needs no renames after all (its waiting copy is
    // gone again): nothing waits for it, and the record names nothing of it.
    void Unplan(const std::wstring& target);
    // Every new file that waits beside its target on the disk.
    Status FlushStaged();
    // Which file each original, old backup and new file is, the finishing
    // step's service `finisher` with its command, the record's part that
    // says the run waits (with the confirmed actions and the folder they run
    // in), then the renames handed to Windows in order; `handedOver` counts
    // those Windows took. Once the part is on the disk only the finishing
    // step after the restart completes the run or puts it back.
    Status ScheduleForRestart(const std::wstring& finisher, const std::wstring& command,
                              const std::optional<std::wstring>& actionsFolder,
                              const std::vector<std::wstring>& actions, std::size_t& handedOver);
    bool WaitsForRestart() const { return waiting_; }
    // Whether the finishing step's entry is set (and the record may need it).
    bool FinisherEntered() const { return entered_; }
    enum class Withdrawal {
        Now,        // nothing is left: the installation, the record and the entry are as before the run
        AtRestart,  // Windows holds renames of the run: the finishing step puts it back after the restart
        AtNextStart // the undo failed before the run waited: the next start puts it back
    };
    // After a failed ScheduleForRestart. From the moment the record says the
    // run waits it is marked as being put back, so that nothing later
    // finishes it forward.
    Withdrawal WithdrawFromRestart(const std::wstring& finisher, std::size_t handedOver);
    // The run ends; its record stays for the finishing step.
    void LeaveForRestart();

private:
    // What the run did to one target, for its undo.
    struct Done {
        RecordedTarget target;
        TargetState state;
        bool handled = false;
    };
    Done* Find(const std::wstring& target);
    const Done* Find(const std::wstring& target) const;
    void Close();
    // Commit and Undo, done on the thread that WorkAside gives them.
    Status CommitHere();
    void UndoHere();

    Platform& platform_;
    RunFace face_;
    std::wstring path_;
    std::vector<Done> done_;  // in the record's order
    std::map<std::wstring, std::size_t> byTarget_;  // upper-case target -> index in done_
    std::unique_ptr<RecordFile> file_;
    bool begun_ = false;  // without a record: only where the transaction is left out
    std::unique_ptr<Held> sessionHold_;
    // Without the transaction: by upper-case target, where its original is (empty: none).
    std::map<std::wstring, std::wstring> handled_;
    std::vector<Afterward> afterwards_;
    std::vector<std::wstring> placed_;
    // A rename for the restart: which of the target's files moves.
    enum class Moves { OldBackup, Original, Fresh };
    struct AtRestart {
        std::wstring from, to, target;
        Moves what;
    };
    std::vector<AtRestart> atRestart_;  // in order
    bool waiting_ = false;
    bool entered_ = false;
};

}  // namespace upd
