#pragma once
// Forms without windows: the same control state in memory, so native tests
// can type, click and read captions, enabled flags and focus.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Form.h"

namespace upd::test {

class HeadlessForm : public FormView {
public:
    HeadlessForm(const FormSpec& layout, FormEvents& events);

    // What a user does.
    void Type(const std::wstring& control, const std::wstring& text);  // replaces the text
    void Click(const std::wstring& control);                           // only when enabled
    void SetChecked(const std::wstring& control, bool checked);
    void PressEnter();  // presses the default button when it is enabled
    void Close() { Unload(); }
    void Activate() { events_.Form_Activate(); }

    // What a test reads.
    bool IsDefault(const std::wstring& control) const { return controls_.at(control).isDefault; }
    const std::wstring& Focus() const { return focus_; }
    bool Loaded() const { return loaded_; }
    const std::vector<int>& IconFrames() const { return iconFrames_; }
    const std::vector<std::int64_t>& ProgressValues() const { return progressValues_; }
    std::int64_t ProgressMax() const { return progressMax_; }

    // FormView
    void SetCaption(const std::wstring& control, const std::wstring& text) override;
    std::wstring Caption(const std::wstring& control) override;
    void SetEnabled(const std::wstring& control, bool enabled) override;
    bool Enabled(const std::wstring& control) override { return controls_.at(control).enabled; }
    bool Checked(const std::wstring& control) override { return controls_.at(control).checked; }
    void SetFocus(const std::wstring& control) override { focus_ = control; }
    void SetDefaultButton(const std::wstring& control, bool isDefault) override;
    void SetIconFrame(int frame) override { iconFrames_.push_back(frame); }
    void SetProgressMax(std::int64_t maximum) override { progressMax_ = maximum; }
    void SetProgressValue(std::int64_t value) override { progressValues_.push_back(value); }
    void ShowModal() override;
    void Unload() override { loaded_ = false; }

    std::function<void(HeadlessForm&)> user;  // what the user does while the form is shown

private:
    struct Control {
        ControlKind kind;
        std::wstring caption;
        bool enabled;
        bool checked;
        bool isDefault;
        int tabIndex;
    };
    std::map<std::wstring, Control> controls_;
    std::wstring caption_;
    std::wstring focus_;
    FormEvents& events_;
    bool loaded_ = true;
    std::vector<int> iconFrames_;
    std::vector<std::int64_t> progressValues_;
    std::int64_t progressMax_ = -1;
};

class HeadlessFormHost : public FormHost {
public:
    std::unique_ptr<FormView> Load(const FormSpec& layout, FormEvents& events) override;

    // What the user does while the named form is shown.
    std::map<std::wstring, std::function<void(HeadlessForm&)>> users;
    // Every form that was loaded, by name, kept after it is unloaded.
    std::map<std::wstring, std::shared_ptr<HeadlessForm>> forms;
    HeadlessForm& Form(const std::wstring& name) { return *forms.at(name); }
    std::vector<std::wstring> shown;
};

}  // namespace upd::test
