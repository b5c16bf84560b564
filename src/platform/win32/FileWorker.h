#pragma once
// One thread that does the file work of the run, so that the window's thread
// never waits on the disk: it hands a piece of work over and answers its
// window messages until the work is done. A USB stick or a network share can
// hold a single write for seconds; the window must not stand still meanwhile.
#include <functional>

#include "platform/win32/Handles.h"

namespace upd::win32 {

class FileWorker {
public:
    // The work gives 0 when it succeeded, else the system's error number.
    using Work = std::function<DWORD()>;

    // The program's one worker, started at its first use.
    static FileWorker& Shared();

    FileWorker();
    ~FileWorker();
    FileWorker(const FileWorker&) = delete;
    FileWorker& operator=(const FileWorker&) = delete;

    // Does `work` on the worker thread. Meanwhile the calling thread answers
    // its window messages and calls `everyTick` (may be empty) every 50 ms.
    // Returns what the work gave, never before the work is over: an exception
    // from a message handler or from `everyTick` is thrown once it is.
    DWORD Run(const Work& work, const std::function<void()>& everyTick);

private:
    static DWORD WINAPI Loop(void* self);

    EventHandle start_;
    EventHandle done_;
    ThreadHandle thread_;
    // Handed over through the two events, which order the memory as well.
    const Work* work_ = nullptr;
    DWORD result_ = 0;
    bool stopping_ = false;
    bool busy_ = false;  // the window's thread waits for a piece of work
};

}  // namespace upd::win32
