#pragma once
// Starts one command line and waits for the process to end, keeping the
// windows repainted meanwhile.
#include <cstdint>
#include <string>

#include "face/RunFace.h"

namespace upd {

class Platform;

inline constexpr std::uint32_t kWaitSliceMilliseconds = 300;

// How a started process ended, as far as the updater could see it. Only an end
// that was seen, with a code that was read, tells that the process succeeded:
// a crash (such as 0xC0000005), a wait that failed or a code that could not be
// read all count as failures.
struct ProcessEnd {
    enum class Kind { NotStarted, Ended, WaitFailed, CodeUnreadable };
    Kind kind = Kind::NotStarted;
    std::uint32_t code = 0;  // as the process returned it; only for Ended
    bool Succeeded() const { return kind == Kind::Ended && code == 0; }
};

// A start that fails is shown in a message box. program: the program file
// that runs (empty: the first word of the command line names it).
// startFolder: the process's current folder; empty leaves it the updater's.
ProcessEnd RunAndWait(Platform& platform, const std::wstring& program, const std::wstring& commandLine,
                      int windowStyle, const std::wstring& startFolder = {}, const RunFace& face = {});

}  // namespace upd
