/*
 * Each wrapper undoes its acquisition in its destructor: Scoped asks its traits which value means
 * empty and which call closes the rest, while ScreenDc and Selection pair one fixed call with its
 * counterpart. Ownership can move between Scoped objects but is never shared. Locals are destroyed
 * in reverse order, so a Selection declared after its DC and object restores the old object before
 * either is deleted.
 */
#pragma once
// Scoped ownership of the Win32 handles that the robot opens: one template,
// one traits struct per kind of handle.
#include "platform/win32/WindowsApi.h"

#include <utility>

namespace e2e {

template <typename Traits>
class Scoped {
public:
    using Value = typename Traits::Value;
    Scoped() = default;
    explicit Scoped(Value value) : value_(value) {}
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;
    Scoped(Scoped&& other) noexcept : value_(std::exchange(other.value_, Traits::Invalid())) {}
    Scoped& operator=(Scoped&& other) noexcept {
        // Without this check a self-move would close the handle and leave the object empty.
        if (this != &other) {
            Reset();
            value_ = std::exchange(other.value_, Traits::Invalid());
        }
        return *this;
    }
    ~Scoped() { Reset(); }

    Value Get() const { return value_; }
    explicit operator bool() const { return value_ != Traits::Invalid(); }
    // Closes the held handle before storing the new one, so the argument must not be the handle
    // already held.
    void Reset(Value value = Traits::Invalid()) {
        if (value_ != Traits::Invalid()) Traits::Close(value_);
        value_ = value;
    }

private:
    Value value_ = Traits::Invalid();
};

struct KernelHandleTraits {
    using Value = HANDLE;
    static Value Invalid() { return nullptr; }
    static void Close(Value h) { CloseHandle(h); }
};
// CreateFileW reports failure as INVALID_HANDLE_VALUE, not null; with KernelHandle a failed open
// would test as true.
struct FileHandleTraits {
    using Value = HANDLE;
    static Value Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Value h) { CloseHandle(h); }
};
struct RegKeyTraits {
    using Value = HKEY;
    static Value Invalid() { return nullptr; }
    static void Close(Value h) { RegCloseKey(h); }
};
// For DCs that were created; one from GetDC must go back through ReleaseDC, as ScreenDc does.
struct MemoryDcTraits {
    using Value = HDC;
    static Value Invalid() { return nullptr; }
    static void Close(Value h) { DeleteDC(h); }
};
struct GdiObjectTraits {
    using Value = HGDIOBJ;
    static Value Invalid() { return nullptr; }
    static void Close(Value h) { DeleteObject(h); }
};

using KernelHandle = Scoped<KernelHandleTraits>;
using FileHandle = Scoped<FileHandleTraits>;
using RegKey = Scoped<RegKeyTraits>;
using MemoryDc = Scoped<MemoryDcTraits>;
using GdiObject = Scoped<GdiObjectTraits>;

// The screen's device context, released on scope exit.
class ScreenDc {
public:
    ScreenDc() : dc_(GetDC(nullptr)) {}
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    ~ScreenDc() {
        if (dc_) ReleaseDC(nullptr, dc_);
    }
    HDC Get() const { return dc_; }

private:
    HDC dc_;
};

// Selects an object into a DC and puts the old one back on scope exit.
class Selection {
public:
    Selection(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;
    // The DC must still exist here.
    ~Selection() { SelectObject(dc_, old_); }

private:
    HDC dc_;
    HGDIOBJ old_;
};

}  // namespace e2e
