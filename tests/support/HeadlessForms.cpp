#include "support/HeadlessForms.h"

#include <algorithm>

namespace upd::test {

HeadlessForm::HeadlessForm(const FormSpec& layout, FormEvents& events) : caption_(layout.caption), events_(events) {
    for (const auto& c : layout.controls)
        controls_[c.name] = Control{c.kind, c.caption, c.enabled, c.checked, c.defaultButton, c.tabIndex};
}

void HeadlessForm::SetCaption(const std::wstring& control, const std::wstring& text) {
    if (control.empty()) {
        caption_ = text;
        return;
    }
    Control& c = controls_.at(control);
    const bool changed = c.caption != text;
    c.caption = text;
    // A text box raises its change event whenever its text changes, as a real one does.
    if (c.kind == ControlKind::TextBox && changed) events_.Changed(control);
}

std::wstring HeadlessForm::Caption(const std::wstring& control) {
    return control.empty() ? caption_ : controls_.at(control).caption;
}

void HeadlessForm::SetEnabled(const std::wstring& control, bool enabled) { controls_.at(control).enabled = enabled; }

void HeadlessForm::SetDefaultButton(const std::wstring& control, bool isDefault) {
    controls_.at(control).isDefault = isDefault;
}

void HeadlessForm::Type(const std::wstring& control, const std::wstring& text) {
    focus_ = control;
    SetCaption(control, text);
}

void HeadlessForm::Click(const std::wstring& control) {
    if (!loaded_ || !controls_.at(control).enabled) return;
    focus_ = control;
    events_.Clicked(control);
}

void HeadlessForm::SetChecked(const std::wstring& control, bool checked) { controls_.at(control).checked = checked; }

void HeadlessForm::PressEnter() {
    for (const auto& [name, c] : controls_) {
        if (c.kind == ControlKind::Button && c.isDefault) {
            Click(name);
            return;
        }
    }
}

void HeadlessForm::ShowModal() {
    // The first control in tab order that can take the focus gets it.
    std::vector<std::pair<int, std::wstring>> order;
    for (const auto& [name, c] : controls_) {
        const bool focusable = c.kind == ControlKind::Button || c.kind == ControlKind::TextBox ||
                               c.kind == ControlKind::CheckBox;
        if (focusable && c.enabled) order.emplace_back(c.tabIndex, name);
    }
    std::sort(order.begin(), order.end());
    if (!order.empty()) focus_ = order.front().second;
    events_.Form_Activate();
    if (loaded_ && user) user(*this);
}

namespace {

// The program owns its view; the host keeps the form so a test can read it afterwards.
class SharedView : public FormView {
public:
    explicit SharedView(std::shared_ptr<HeadlessForm> form) : form_(std::move(form)) {}
    void SetCaption(const std::wstring& c, const std::wstring& t) override { form_->SetCaption(c, t); }
    std::wstring Caption(const std::wstring& c) override { return form_->Caption(c); }
    void SetEnabled(const std::wstring& c, bool e) override { form_->SetEnabled(c, e); }
    bool Enabled(const std::wstring& c) override { return form_->Enabled(c); }
    bool Checked(const std::wstring& c) override { return form_->Checked(c); }
    void SetFocus(const std::wstring& c) override { form_->SetFocus(c); }
    void SetDefaultButton(const std::wstring& c, bool d) override { form_->SetDefaultButton(c, d); }
    void SetIconFrame(int f) override { form_->SetIconFrame(f); }
    void SetProgressMax(std::int64_t m) override { form_->SetProgressMax(m); }
    void SetProgressValue(std::int64_t v) override { form_->SetProgressValue(v); }
    void ShowModal() override { form_->ShowModal(); }
    void Unload() override { form_->Unload(); }

private:
    std::shared_ptr<HeadlessForm> form_;
};

}  // namespace

std::unique_ptr<FormView> HeadlessFormHost::Load(const FormSpec& layout, FormEvents& events) {
    auto form = std::make_shared<HeadlessForm>(layout, events);
    forms[layout.name] = form;
    if (auto it = users.find(layout.name); it != users.end()) form->user = it->second;
    shown.push_back(layout.name);
    events.Bind(*form);
    events.Form_Load();
    return std::make_unique<SharedView>(form);
}

}  // namespace upd::test
