#pragma once
// An in-memory dialog template without controls: the form creates its
// controls itself, in pixels, once it knows the DPI.
#include <string>
#include <vector>

#include "platform/win32/WindowsApi.h"

namespace upd::win32 {

class EmptyDialogTemplate {
public:
    EmptyDialogTemplate(DWORD style, DWORD exStyle, const std::wstring& title);
    // The buffer comes from operator new, so it is DWORD-aligned as required.
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

private:
    std::vector<WORD> words_;
};

}  // namespace upd::win32
