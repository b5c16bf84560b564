#pragma once
// Owners for the GDI and user objects a form creates: its font and icons.
#include "platform/win32/Handles.h"

namespace upd::win32 {

struct FontTraits {
    using Type = HFONT;
    static Type None() { return nullptr; }
    static void Close(Type font) { ::DeleteObject(font); }
};

struct IconTraits {
    using Type = HICON;
    static Type None() { return nullptr; }
    static void Close(Type icon) { ::DestroyIcon(icon); }
};

using FontHandle = ScopedHandle<FontTraits>;
using IconHandle = ScopedHandle<IconTraits>;

}  // namespace upd::win32
