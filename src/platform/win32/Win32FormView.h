#pragma once
// One form as a real dialog window, built from its table of controls.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Form.h"
#include "platform/win32/GdiHandles.h"
#include "platform/win32/WindowsApi.h"

namespace upd::win32 {

class Win32FormView final : public FormView {
public:
    Win32FormView(const FormSpec& layout, FormEvents& events);
    ~Win32FormView() override;
    Win32FormView(const Win32FormView&) = delete;
    Win32FormView& operator=(const Win32FormView&) = delete;

    // Creates the hidden window and its controls; throws when Windows refuses.
    void Create();
    // Binds the events and raises Form_Load.
    void Load();

    void SetCaption(const std::wstring& control, const std::wstring& text) override;
    std::wstring Caption(const std::wstring& control) override;
    void SetEnabled(const std::wstring& control, bool enabled) override;
    bool Enabled(const std::wstring& control) override;
    bool Checked(const std::wstring& control) override;
    void SetFocus(const std::wstring& control) override;
    void SetDefaultButton(const std::wstring& control, bool isDefault) override;
    void SetIconFrame(int frame) override;
    void SetProgressMax(std::int64_t maximum) override;
    void SetProgressValue(std::int64_t value) override;
    void ShowModal() override;
    void Unload() override;

private:
    struct Control {
        ControlSpec layout;
        HWND window = nullptr;
    };

    // Posted from the first WM_ACTIVATE so that Form_Activate runs from the
    // message loop and not inside the activation.
    static constexpr UINT kActivateMessage = WM_APP + 1;

    // Messages and events (Win32FormView.cpp).
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(int id, int code, HWND sender);

    // Building (Win32FormBuild.cpp).
    void CreateControls();

    // Layout and DPI (Win32FormLayout.cpp).
    void Layout(UINT dpi);
    RECT ControlRect(const ControlSpec& layout, UINT dpi) const;
    SIZE WindowSize(UINT dpi) const;
    void CentreOnWorkArea(UINT dpi);
    void OnDpiChanged(UINT dpi, const RECT& suggested);

    // Focus (Win32FormFocus.cpp).
    void FocusControl(HWND control);
    HWND InitialFocus() const;

    // Icon and bar (Win32FormVisuals.cpp).
    void LoadIcons(UINT dpi);
    void LoadIconFrame(int frame);
    // Draws the icon frame and bar position set since the last drawing, when
    // 40 ms have passed since then or when forced (before a box is shown).
    void DrawIfDue(bool force);
    friend void FlushFormVisuals();
    friend void DrawFormVisualsIfDue();

    const Control* Find(const std::wstring& name) const;
    const Control* FindById(int id) const;
    HWND Window(const std::wstring& name) const;

    // Runs an event handler. While one runs, a close request is ignored, and
    // the view may be gone when it returns (see alive_).
    template <class Handler>
    void Raise(Handler&& handler);

    FormSpec layout_;
    FormEvents& events_;
    std::vector<Control> controls_;  // in tab order
    HWND window_ = nullptr;
    FontHandle font_;
    std::array<IconHandle, 4> bigIcons_;
    std::array<IconHandle, 4> smallIcons_;
    int iconFrame_ = 0;
    UINT iconDpi_ = USER_DEFAULT_SCREEN_DPI;
    int progressPosition_ = 0;
    bool iconPending_ = false;
    bool positionPending_ = false;
    std::map<HWND, std::wstring> pendingTexts_;  // data labels' texts not drawn yet
    ULONGLONG lastDrawn_ = 0;
    int defaultId_ = 0;
    std::int64_t progressMax_ = 0;
    int handlersRunning_ = 0;
    int settingText_ = 0;        // a programmatic text change raises its own event
    bool ready_ = false;         // events flow once the form is bound
    bool activatePosted_ = false;
    bool activated_ = false;
    HWND pendingFocus_ = nullptr;  // asked for before the form was shown
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace upd::win32
