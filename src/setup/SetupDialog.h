#pragma once
// frmUpdate, the start dialog: the user confirms the installation directory
// and the two options, may look at the file list and the about text, and
// starts the update.
#include <string>

#include "platform/Form.h"

namespace upd {

class Platform;
struct UpdateState;

FormSpec SetupDialogSpec();

class SetupDialog : public FormEvents {
public:
    // presetDir: a directory given on the command line; it fills the box
    // instead of the registry lookup.
    SetupDialog(Platform& platform, UpdateState& state, std::wstring presetDir = {})
        : platform_(platform), state_(state), presetDir_(std::move(presetDir)) {}

    // Loads the dialog (installation lookup), writes the summary and waits for
    // the user. True when the user started the update; false when the dialog
    // was closed.
    bool Run(FormHost& host);

    void Form_Load() override;
    void Changed(const std::wstring& control) override;
    void Clicked(const std::wstring& control) override;

    void tbInstpath_Change();
    void cmdStart_Click();
    void cmdFiles_Click();
    void cmdInfo_Click();

private:
    Platform& platform_;
    UpdateState& state_;
    std::wstring presetDir_;
    bool started_ = false;
};

}  // namespace upd
