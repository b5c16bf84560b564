#include "platform/win32/Win32Forms.h"

#include "platform/win32/Win32FormView.h"

namespace upd::win32 {

std::unique_ptr<FormView> Win32FormHost::Load(const FormSpec& layout, FormEvents& events) {
    auto view = std::make_unique<Win32FormView>(layout, events);
    view->Create();
    view->Load();
    return view;
}

}  // namespace upd::win32
