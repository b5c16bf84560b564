#include "run/NoWindows.h"

namespace upd {
namespace {

class NoWindowForm : public FormView {
public:
    explicit NoWindowForm(FormEvents& events) : events_(events) {}
    void SetCaption(const std::wstring&, const std::wstring&) override {}
    std::wstring Caption(const std::wstring&) override { return {}; }
    void SetEnabled(const std::wstring&, bool) override {}
    bool Enabled(const std::wstring&) override { return false; }
    bool Checked(const std::wstring&) override { return false; }
    void SetFocus(const std::wstring&) override {}
    void SetDefaultButton(const std::wstring&, bool) override {}
    void SetIconFrame(int) override {}
    void SetProgressMax(std::int64_t) override {}
    void SetProgressValue(std::int64_t) override {}
    // Nobody can act on an invisible form: its activation is all that runs.
    void ShowModal() override { events_.Form_Activate(); }
    void Unload() override {}

private:
    FormEvents& events_;
};

}  // namespace

std::unique_ptr<FormView> NoWindowHost::Load(const FormSpec&, FormEvents& events) {
    auto form = std::make_unique<NoWindowForm>(events);
    events.Bind(*form);
    events.Form_Load();
    return form;
}

}  // namespace upd
