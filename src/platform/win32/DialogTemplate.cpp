#include "platform/win32/DialogTemplate.h"

namespace upd::win32 {

EmptyDialogTemplate::EmptyDialogTemplate(DWORD style, DWORD exStyle, const std::wstring& title) {
    auto putDword = [this](DWORD value) {
        words_.push_back(LOWORD(value));
        words_.push_back(HIWORD(value));
    };
    putDword(style);
    putDword(exStyle);
    words_.push_back(0);                   // no controls
    words_.insert(words_.end(), 4, 0);     // x, y, cx, cy: placed in pixels later
    words_.push_back(0);                   // no menu
    words_.push_back(0);                   // the standard dialog class
    words_.insert(words_.end(), title.begin(), title.end());
    words_.push_back(0);
}

}  // namespace upd::win32
