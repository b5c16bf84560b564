#include "platform/win32/FileWorker.h"

#include <exception>

#include "platform/win32/MessagePump.h"

namespace upd::win32 {
namespace {

constexpr ULONGLONG kTickMs = 50;

}  // namespace

FileWorker& FileWorker::Shared() {
    static FileWorker worker;
    return worker;
}

FileWorker::FileWorker()
    : start_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)), done_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    if (start_ && done_) thread_.reset(::CreateThread(nullptr, 0, &FileWorker::Loop, this, 0, nullptr));
}

FileWorker::~FileWorker() {
    if (!thread_) return;
    stopping_ = true;
    ::SetEvent(start_.get());
    ::WaitForSingleObject(thread_.get(), INFINITE);
}

DWORD WINAPI FileWorker::Loop(void* self) {
    auto& worker = *static_cast<FileWorker*>(self);
    for (;;) {
        ::WaitForSingleObject(worker.start_.get(), INFINITE);
        if (worker.stopping_) return 0;
        try {
            worker.result_ = (*worker.work_)();
        } catch (...) {
            worker.result_ = ERROR_NOT_ENOUGH_MEMORY;  // all that a file copy's own code can throw
        }
        ::SetEvent(worker.done_.get());
    }
}

DWORD FileWorker::Run(const Work& work, const std::function<void()>& everyTick) {
    // Without a thread of its own (none could be made), or asked again from a
    // message handler while it works, the work is done here.
    if (!thread_ || busy_) return work();
    busy_ = true;
    work_ = &work;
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
