#pragma once
// One file of the copy run: decide (and ask), back up, copy, register.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Platform.h"
#include "transaction/RunRecord.h"

namespace upd {

struct RunFace;
struct UpdateState;
class RunTransaction;

enum class ReplaceOutcome { Declined, Copied };

// The reason for asking before a target is replaced, or nothing when no
// question is needed. Sizes that cannot be read count as equal.
std::wstring ConflictReason(FileStamp targetTime, FileStamp sourceTime, std::optional<std::int64_t> targetSize,
                            std::optional<std::int64_t> sourceSize, bool askBeforeReplace);

// What one look at the target (and its backup) and, where there is a
// target, one at the new file tell, before anyone is asked. The run acts on
// it; the dry run prints it.
struct ReplaceCheck {
    TargetFacts facts;
    std::optional<Failure> lookFailed;        // the look at the target failed: nothing is known of it
    std::optional<Failure> sourceLookFailed;  // the look at the new file failed
    bool targetFound = false;  // a file search would report the target
    FileStamp targetTime, sourceTime;
    std::optional<std::int64_t> sourceSize;  // nothing when the new file could not be looked at
    bool identical = false;  // the target (hidden or not) already has the new file's size and time
    std::wstring reason;     // empty: replaced without a question
    bool TargetNewer() const { return targetTime > sourceTime; }
};
// `known`: what a look at the target just told, instead of looking again.
ReplaceCheck CheckReplace(Platform& platform, const UpdateState& state, const std::wstring& sourcePath,
                          const std::wstring& targetPath, const TargetFacts* known = nullptr);

// The question's text, or nothing when the new file's size is not known.
std::optional<std::wstring> ReplaceQuestion(Platform& platform, const std::wstring& name, const std::wstring& targetPath,
                                            std::int64_t targetSize, FileStamp targetTime,
                                            std::optional<std::int64_t> sourceSize, FileStamp sourceTime,
                                            const std::wstring& reason);

// What becomes of an existing target's original once the run has succeeded.
Afterwards WhatBecomesOfTheOriginal(const ReplaceCheck& check, bool backupOld);

// The rename failure message, then the program ends.
[[noreturn]] void StopOnRenameFailure(Platform& platform, const UpdateState& state, const std::wstring& targetPath,
                                      const Failure& failure);
// The copy failure message, then the program ends.
[[noreturn]] void StopOnCopyFailure(Platform& platform, const UpdateState& state, const std::wstring& targetPath,
                                    const Failure& failure);

// Registers the control at `path`, in the log either way; true when it did.
bool RegisterControl(Platform& platform, const RunFace& face, const std::wstring& path);

// After the run's last file: every new file and the record's mark on the
// disk, the originals made backups or removed. Where the disk refuses, the
// run is undone and the program ends with the copy failure message.
void CompleteRun(Platform& platform, const UpdateState& state, RunTransaction& transaction);

// Within the run's transaction: when setting the original aside or the copy
// fails, the run is undone and the program ends. `progress` hears of the
// bytes copied during a long copy; `known` is what a look at the target told.
ReplaceOutcome ReplaceFile(Platform& platform, UpdateState& state, const std::wstring& name,
                           const std::wstring& sourcePath, const std::wstring& targetPath, std::int64_t& copiedCount,
                           RunTransaction& transaction, const CopyProgress& progress = {},
                           const TargetFacts* known = nullptr);

}  // namespace upd
