#pragma once
// One owning wrapper for every kind of Windows handle. The traits say what
// "no handle" looks like and how to give the handle back.
#include <utility>

#include "platform/win32/WindowsApi.h"

#include <winsvc.h>

namespace upd::win32 {

template <class Traits>
class ScopedHandle {
public:
    using Type = typename Traits::Type;

    ScopedHandle() = default;
    explicit ScopedHandle(Type handle) : handle_(handle) {}
    ~ScopedHandle() { reset(); }
    ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    Type get() const { return handle_; }
    explicit operator bool() const { return handle_ != Traits::None(); }

    // For calls that hand out a handle through a pointer argument.
    Type* receive() {
        reset();
        return &handle_;
    }
    Type release() { return std::exchange(handle_, Traits::None()); }
    void reset(Type handle = Traits::None()) {
        if (handle_ != Traits::None()) Traits::Close(handle_);
        handle_ = handle;
    }

private:
    Type handle_ = Traits::None();
};

struct FileHandleTraits {
    using Type = HANDLE;
    static Type None() { return INVALID_HANDLE_VALUE; }
    static void Close(Type handle) { ::CloseHandle(handle); }
};

struct FindHandleTraits {
    using Type = HANDLE;
    static Type None() { return INVALID_HANDLE_VALUE; }
    static void Close(Type handle) { ::FindClose(handle); }
};

struct RegistryKeyTraits {
    using Type = HKEY;
    static Type None() { return nullptr; }
    static void Close(Type key) { ::RegCloseKey(key); }
};

// Process and thread handles: "no handle" is null, not INVALID_HANDLE_VALUE.
struct KernelHandleTraits {
    using Type = HANDLE;
    static Type None() { return nullptr; }
    static void Close(Type handle) { ::CloseHandle(handle); }
};

struct ModuleTraits {
    using Type = HMODULE;
    static Type None() { return nullptr; }
    static void Close(Type module) { ::FreeLibrary(module); }
};

// Memory that Windows allocated for the caller with LocalAlloc (a security descriptor).
struct LocalMemoryTraits {
    using Type = void*;
    static Type None() { return nullptr; }
    static void Close(Type memory) { ::LocalFree(memory); }
};

// The service control manager and its services.
struct ServiceHandleTraits {
    using Type = SC_HANDLE;
    static Type None() { return nullptr; }
    static void Close(Type handle) { ::CloseServiceHandle(handle); }
};

using FileHandle = ScopedHandle<FileHandleTraits>;
using FindHandle = ScopedHandle<FindHandleTraits>;
using RegistryKey = ScopedHandle<RegistryKeyTraits>;
using ProcessHandle = ScopedHandle<KernelHandleTraits>;
using ThreadHandle = ScopedHandle<KernelHandleTraits>;
using EventHandle = ScopedHandle<KernelHandleTraits>;
using ModuleHandle = ScopedHandle<ModuleTraits>;
using LocalMemory = ScopedHandle<LocalMemoryTraits>;
using ServiceHandle = ScopedHandle<ServiceHandleTraits>;

}  // namespace upd::win32
