#pragma once
// Forms that never reach the screen, for the run that shows no window at
// all: the events run as they would, every caption and progress value goes
// nowhere.
#include "platform/Form.h"

namespace upd {

class NoWindowHost : public FormHost {
public:
    std::unique_ptr<FormView> Load(const FormSpec& layout, FormEvents& events) override;
};

}  // namespace upd
