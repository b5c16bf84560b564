#pragma once
// One thread that does the file work of the run, so that the window's thread
// never waits on the disk: it hands a piece of work over and answers its
// window messages until the work is done. A USB stick or a network share can
// hold a single write for seconds; the window must not stand still meanwhile.
// A second thread looks aside while the work runs (how far a copy is), where
// the work itself cannot tell.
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
    // its window messages and calls `everyTick` (may be empty) every 50 ms,
    // and the look-aside thread calls `look` (may be empty) every 50 ms: one
    // look at a time, each 50 ms after the last one ended, so that a look
    // that a stalling disk holds never piles up more. Returns what the work
    // gave, never before the work and the look under way are over: an
    // exception from a message handler or from `everyTick` is thrown once they are.
    DWORD Run(const Work& work, const std::function<void()>& everyTick, const std::function<void()>& look = {});

private:
    static DWORD WINAPI WorkLoop(void* self);
    static DWORD WINAPI LookLoop(void* self);

    EventHandle start_;
    EventHandle done_;
    EventHandle lookStart_;
    EventHandle lookStop_;
    EventHandle lookDone_;
    ThreadHandle lookThread_;
    ThreadHandle thread_;
    // Handed over through the events, which order the memory as well.
    const Work* work_ = nullptr;
    const std::function<void()>* look_ = nullptr;
    DWORD result_ = 0;
    bool stopping_ = false;
    bool busy_ = false;  // the window's thread waits for a piece of work
};

}  // namespace upd::win32
