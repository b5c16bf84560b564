#include "platform/win32/FileWorker.h"

#include <exception>

#include "platform/win32/MessagePump.h"

namespace upd::win32 {
namespace {

constexpr ULONGLONG kTickMs = 50;

EventHandle NewEvent() { return EventHandle(::CreateEventW(nullptr, FALSE, FALSE, nullptr)); }

}  // namespace

FileWorker& FileWorker::Shared() {
    static FileWorker worker;
    return worker;
}

FileWorker::FileWorker()
    : start_(NewEvent()), done_(NewEvent()), lookStart_(NewEvent()), lookStop_(NewEvent()), lookDone_(NewEvent()) {
    if (!start_ || !done_) return;
    // The look-aside thread first, running before the next one starts, and
    // the worker last, which is what the i686 build needed where it was tested
    // under qemu 7.2's user-mode emulation: there Wine's 32-bit threads share one
    // thread-area slot, and a thread that reloads its segment (while it
    // starts, or on return from a signal, as the volume flush's completion
    // brings) gets the thread started last. The worker, which does all the
    // device work, must be that thread. Windows does not care.
    if (lookStart_ && lookStop_ && lookDone_) {
        lookThread_.reset(::CreateThread(nullptr, 0, &FileWorker::LookLoop, this, 0, nullptr));
        if (lookThread_) {
            const HANDLE running[] = {lookDone_.get(), lookThread_.get()};
            ::WaitForMultipleObjects(2, running, FALSE, INFINITE);
        }
    }
    thread_.reset(::CreateThread(nullptr, 0, &FileWorker::WorkLoop, this, 0, nullptr));
}

FileWorker::~FileWorker() {
    stopping_ = true;
    if (thread_) {
        ::SetEvent(start_.get());
        ::WaitForSingleObject(thread_.get(), INFINITE);
    }
    if (lookThread_) {
        ::SetEvent(lookStart_.get());
        ::WaitForSingleObject(lookThread_.get(), INFINITE);
    }
}

DWORD WINAPI FileWorker::WorkLoop(void* self) {
    auto& worker = *static_cast<FileWorker*>(self);
    for (;;) {
        ::WaitForSingleObject(worker.start_.get(), INFINITE);
        if (worker.stopping_) return 0;
        const bool looking = worker.look_ != nullptr;
        if (looking) ::SetEvent(worker.lookStart_.get());
        try {
            worker.result_ = (*worker.work_)();
        } catch (...) {
            worker.result_ = ERROR_NOT_ENOUGH_MEMORY;  // all that a file copy's own code can throw
        }
        // Whatever the look reads lives only as long as the work: the look
        // under way ends before the window's thread hears that the work did.
        if (looking) {
            ::SetEvent(worker.lookStop_.get());
            ::WaitForSingleObject(worker.lookDone_.get(), INFINITE);
        }
        ::SetEvent(worker.done_.get());
    }
}

DWORD WINAPI FileWorker::LookLoop(void* self) {
    auto& worker = *static_cast<FileWorker*>(self);
    ::SetEvent(worker.lookDone_.get());  // running: the worker may start
    for (;;) {
        ::WaitForSingleObject(worker.lookStart_.get(), INFINITE);
        if (worker.stopping_) return 0;
        while (::WaitForSingleObject(worker.lookStop_.get(), static_cast<DWORD>(kTickMs)) == WAIT_TIMEOUT) {
            try {
                (*worker.look_)();
            } catch (...) {
                // A look that fails only leaves the bar where it was.
            }
        }
        ::SetEvent(worker.lookDone_.get());
    }
}

DWORD FileWorker::Run(const Work& work, const std::function<void()>& everyTick, const std::function<void()>& look) {
    // Without a thread of its own (none could be made), or asked again from a
    // message handler while it works, the work is done here.
    if (!thread_ || busy_) return work();
    busy_ = true;
    work_ = &work;
    look_ = look && lookThread_ ? &look : nullptr;
    ::SetEvent(start_.get());
    std::exception_ptr failure;
    ULONGLONG nextTick = ::GetTickCount64() + kTickMs;
    HANDLE done = done_.get();
    for (;;) {
        // After a failure nothing more is dispatched: only the end of the work is awaited.
        if (failure) {
            ::WaitForSingleObject(done, INFINITE);
            break;
        }
        const ULONGLONG now = ::GetTickCount64();
        const DWORD wait = now >= nextTick ? 0 : static_cast<DWORD>(nextTick - now);
        const DWORD woke = ::MsgWaitForMultipleObjectsEx(1, &done, wait, QS_ALLINPUT, 0);
        if (woke == WAIT_OBJECT_0) break;
        if (woke == WAIT_FAILED) {
            ::WaitForSingleObject(done, INFINITE);
            break;
        }
        try {
            if (woke == WAIT_OBJECT_0 + 1) PumpWindowMessages();
            if (::GetTickCount64() >= nextTick) {
                if (everyTick) everyTick();
                DrawFormVisualsIfDue();
                nextTick = ::GetTickCount64() + kTickMs;
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    busy_ = false;
    if (failure) std::rethrow_exception(failure);
    return result_;
}

}  // namespace upd::win32
