#pragma once
// A form is a table of controls; a back end (real windows, or the headless
// one of the tests) builds it and raises its events.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace upd {

enum class ControlKind { Label, TextBox, Frame, CheckBox, Button, ProgressBar };

struct ControlSpec {
    ControlKind kind;
    std::wstring name;
    int id;  // Win32 control id; the end-to-end robot finds controls by it
    std::wstring caption;
    int left, top, width, height;  // twips, relative to the parent's client area
    int tabIndex;
    bool enabled = true;
    bool checked = false;
    bool defaultButton = false;
    std::wstring parent;  // a frame's name, or empty for the form
    // A label that shows data (a path, a name): an "&" in it is shown as it is,
    // never taken for an access key.
    bool showsData = false;
};

// A label whose caption the program fills with data.
inline ControlSpec DataLabel(std::wstring name, int id, int left, int top, int width, int height, int tabIndex) {
    ControlSpec label{ControlKind::Label, std::move(name), id, L"", left, top, width, height, tabIndex};
    label.showsData = true;
    return label;
}

struct FormSpec {
    std::wstring name;
    std::wstring caption;
    int clientWidth, clientHeight;  // twips
    std::vector<ControlSpec> controls;
};

class FormView;

class FormEvents {
public:
    virtual ~FormEvents() = default;
    // The host binds the view before it raises Form_Load.
    void Bind(FormView& view) { form_ = &view; }
    virtual void Form_Load() {}
    virtual void Form_Activate() {}
    virtual void Changed(const std::wstring& /*control*/) {}
    virtual void Clicked(const std::wstring& /*control*/) {}

protected:
    FormView& form() { return *form_; }

private:
    FormView* form_ = nullptr;
};

class FormView {
public:
    virtual ~FormView() = default;
    // An empty control name means the form itself (its title bar).
    virtual void SetCaption(const std::wstring& control, const std::wstring& text) = 0;
    virtual std::wstring Caption(const std::wstring& control) = 0;
    virtual void SetEnabled(const std::wstring& control, bool enabled) = 0;
    virtual bool Enabled(const std::wstring& control) = 0;
    virtual bool Checked(const std::wstring& control) = 0;
    virtual void SetFocus(const std::wstring& control) = 0;
    virtual void SetDefaultButton(const std::wstring& control, bool isDefault) = 0;
    // Window icon: frame 0..3 of the turning arrow.
    virtual void SetIconFrame(int frame) = 0;
    // Progress in bytes; the back end scales to its control's range.
    virtual void SetProgressMax(std::int64_t maximum) = 0;
    virtual void SetProgressValue(std::int64_t value) = 0;
    // Shows the form and returns once it has been unloaded or closed.
    virtual void ShowModal() = 0;
    virtual void Unload() = 0;
};

class FormHost {
public:
    virtual ~FormHost() = default;
    // Creates the form hidden, binds the events to it and raises Form_Load;
    // Form_Load may end the program.
    virtual std::unique_ptr<FormView> Load(const FormSpec& layout, FormEvents& events) = 0;
};

}  // namespace upd
