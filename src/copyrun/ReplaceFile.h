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

// The question's text, or nothing when the new file's size is not known.
std::optional<std::wstring> ReplaceQuestion(Platform& platform, const std::wstring& name, const std::wstring& targetPath,
                                            std::int64_t targetSize, FileStamp targetTime,
                                            std::optional<std::int64_t> sourceSize, FileStamp sourceTime,
                                            const std::wstring& reason);

// Ends the program when the backup rename or the copy fails. `progress`
// hears of the bytes copied during a long copy.
ReplaceOutcome ReplaceFile(Platform& platform, UpdateState& state, const std::wstring& name,
                           const std::wstring& sourcePath, const std::wstring& targetPath, std::int64_t& copiedCount,
                           const CopyProgress& progress = {});

}  // namespace upd
