#pragma once
// Starts one command line and waits for the process to end, keeping the
// windows repainted meanwhile.
#include <cstdint>
#include <string>

#include "run/RunFace.h"

namespace upd {

class Platform;

inline constexpr std::uint32_t kWaitSliceMilliseconds = 300;

// -1: the start failed (after a message); 0: the exit code was negative or
// unreadable; otherwise the process's exit code.
// startFolder: the process's current folder; empty leaves it the updater's.
std::int32_t RunAndWait(Platform& platform, const std::wstring& commandLine, int windowStyle,
                        const std::wstring& startFolder = {}, const RunFace& face = {});

}  // namespace upd
