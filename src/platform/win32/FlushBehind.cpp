#include "platform/win32/FlushBehind.h"

#include "platform/Text.h"
#include "platform/win32/FileWorker.h"

namespace upd::win32 {

namespace {

DWORD FlushOpened(const std::wstring& path) {
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return ::GetLastError();
    return ::FlushFileBuffers(file.get()) ? 0 : ::GetLastError();
}

}  // namespace

DWORD FlushFileAt(const std::wstring& path) {
    const DWORD error = FlushOpened(path);
    if (error != ERROR_ACCESS_DENIED) return error;
    // A flush needs a handle that may write, which a read-only file refuses
    // (deliveries from CDs and read-only shares keep that attribute): the
    // file is flushed as a writable one, then takes its attributes again.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return error;
    if (!::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) return ::GetLastError();
    const DWORD flushed = FlushOpened(path);
    const DWORD restored = ::SetFileAttributesW(path.c_str(), attributes) ? 0 : ::GetLastError();
    return flushed ? flushed : restored;
}

FlushBehind& FlushBehind::Shared() {
    static FlushBehind flushes;
    return flushes;
}

FlushBehind::~FlushBehind() { Finish(); }

DWORD WINAPI FlushBehind::Run(void* self) {
    auto& flushes = *static_cast<FlushBehind*>(self);
    flushes.error_ = FlushFileAt(flushes.path_);
    return 0;
}

void FlushBehind::Finish() {
    if (!thread_) return;
    ::WaitForSingleObject(thread_.get(), INFINITE);
    thread_.reset();
    if (error_ == 0) flushed_.insert(underWay_);
    underWay_.clear();
}

void FlushBehind::Placed(const std::wstring& path, std::int64_t size) {
    const std::wstring name = UpperCase(path);
    Release(path);
    flushed_.erase(name);
    if (size < kLargeFile) return;
    Finish();
    underWay_ = name;
    path_ = path;
    error_ = 0;
    thread_.reset(::CreateThread(nullptr, 64 * 1024, &FlushBehind::Run, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    // Without a thread it is flushed here and now: the end need not do it again.
    if (!thread_) {
        if (FlushFileAt(path) == 0) flushed_.insert(name);
        underWay_.clear();
    }
}

bool FlushBehind::Holds(const std::wstring& path) const { return thread_ && UpperCase(path) == underWay_; }

void FlushBehind::Release(const std::wstring& path) {
    if (Holds(path)) Finish();
}

bool FlushBehind::Flushed(const std::wstring& path) {
    Finish();
    return flushed_.count(UpperCase(path)) != 0;
}

void ReleaseFromFlush(const std::wstring& path) {
    FlushBehind& flushes = FlushBehind::Shared();
    if (!flushes.Holds(path)) return;
    FileWorker::Shared().Run(
        [&]() -> DWORD {
            flushes.Release(path);
            return 0;
        },
        nullptr);
}

}  // namespace upd::win32
