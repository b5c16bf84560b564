#pragma once
// The forms as real windows: each form a dialog built from its table.
#include "platform/Form.h"

namespace upd::win32 {

class Win32FormHost : public FormHost {
public:
    // Throws WindowNotCreated (a std::exception) when the window cannot be created (no desktop).
    std::unique_ptr<FormView> Load(const FormSpec& layout, FormEvents& events) override;
};

}  // namespace upd::win32
