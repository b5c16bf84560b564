#pragma once
// A large file just put in place is flushed to the disk on a thread of its
// own while the next file is copied: the disk writes the one while the
// program reads the other. Left to the end, the disk would wait for the
// copies and the run for the disk; a gigabyte costs the better part of a
// second each way. Small files are left for the end, where many are flushed
// at once (see FlushFiles), as a thread for each would cost more than it saves.
#include <cstdint>
#include <set>
#include <string>

#include "platform/win32/Handles.h"

namespace upd::win32 {

// Opens the file under `path` and flushes it: 0, or the system's error.
DWORD FlushFileAt(const std::wstring& path);

class FlushBehind {
public:
    // From this size on a file is flushed as soon as it is in place.
    static constexpr std::int64_t kLargeFile = std::int64_t{8} << 20;

    // The program's one, used by the worker that copies (one piece of work at a time).
    static FlushBehind& Shared();

    FlushBehind() = default;
    ~FlushBehind();
    FlushBehind(const FlushBehind&) = delete;
    FlushBehind& operator=(const FlushBehind&) = delete;

    // New content of `size` bytes is in place under `path`: an earlier flush
    // of that name no longer counts, and a large file is flushed now, behind
    // the next copy (after the flush under way, if any, has ended).
    void Placed(const std::wstring& path, std::int64_t size);

    // Before anything else is done with `path` (renamed, removed, replaced,
    // loaded): waits for its flush, if that is the one under way. A flush that
    // failed still does not count: the end flushes that name again.
    void Release(const std::wstring& path);
    // Whether the flush under way is that of `path`.
    bool Holds(const std::wstring& path) const;

    // Waits for the flush under way; then tells whether the content now under
    // `path` is on the disk.
    bool Flushed(const std::wstring& path);

private:
    static DWORD WINAPI Run(void* self);
    void Finish();

    ThreadHandle thread_;
    std::wstring underWay_;  // the name (folded) whose flush runs
    std::wstring path_;      // as given, for the thread
    DWORD error_ = 0;
    std::set<std::wstring> flushed_;  // folded names
};

// Release for a caller on the window's thread: the wait, if any, is done on
// the file worker, so that the window answers meanwhile. The flush holds the
// file open for writing, and while it does, the file can be neither renamed
// nor removed nor loaded as a library (the loader shares reading only).
void ReleaseFromFlush(const std::wstring& path);

}  // namespace upd::win32
