#pragma once
// One file of the copy run: decide (and ask), back up, copy, register.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Platform.h"

namespace upd {

struct UpdateState;

enum class ReplaceOutcome { Declined, Copied };

// The reason for asking before a target is replaced, or nothing when no
// question is needed. Sizes that cannot be read count as equal.
std::wstring ConflictReason(FileStamp targetTime, FileStamp sourceTime, std::optional<std::int64_t> targetSize,
                            std::optional<std::int64_t> sourceSize, bool askBeforeReplace);

// What the decision finds out about the target, before anyone is asked.
struct ReplaceCheck {
    bool targetFound = false;
    FileStamp targetTime, sourceTime;
    bool identical = false;  // the target already has the new file's size and time: no backup
    std::wstring reason;  // empty: replaced without a question
    bool TargetNewer() const { return targetTime > sourceTime; }
};
ReplaceCheck CheckReplace(Platform& platform, const UpdateState& state, const std::wstring& sourcePath,
                          const std::wstring& targetPath);

// The question's text, or nothing when a size cannot be read for it.
std::optional<std::wstring> ReplaceQuestion(Platform& platform, const std::wstring& name,
                                            const std::wstring& sourcePath, const std::wstring& targetPath,
                                            FileStamp targetTime, FileStamp sourceTime, const std::wstring& reason);

// Ends the program when the backup rename or the copy fails.
ReplaceOutcome ReplaceFile(Platform& platform, UpdateState& state, const std::wstring& name,
                           const std::wstring& sourcePath, const std::wstring& targetPath, std::int64_t& copiedCount);

}  // namespace upd
