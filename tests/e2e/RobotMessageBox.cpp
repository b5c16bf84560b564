// Reading and answering another process's message boxes.
#include "Pixels.h"
#include "Robot.h"
#include "platform/ControlIds.h"

#include <thread>

namespace e2e {

namespace {

constexpr int kBoxTextId = 0xFFFF;  // the static text of a message box

// The static control that shows the box's icon: Windows and Wine give it
// different ids, so it is found by its style.
HWND IconControl(HWND box) {
    HWND found = nullptr;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM param) -> BOOL {
            wchar_t cls[32] = {};
            GetClassNameW(child, cls, 32);
            LONG style = GetWindowLongW(child, GWL_STYLE);
            if (lstrcmpiW(cls, L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
                *reinterpret_cast<HWND*>(param) = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

bool Uniform(const Pixels& p) {
    for (auto v : p.rgb) {
        if (v != p.rgb.front()) return false;
    }
    return true;
}

struct Candidate {
    BoxIcon icon;
    const wchar_t* resource;
};

}  // namespace

const wchar_t* IconName(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::None: return L"none";
        case BoxIcon::Stop: return L"stop";
        case BoxIcon::Exclamation: return L"exclamation";
        case BoxIcon::Information: return L"information";
        case BoxIcon::Question: return L"question";
        case BoxIcon::Unknown: break;
    }
    return L"unknown";
}

MessageBoxView::MessageBoxView(HWND box) : box_(box) {}

std::wstring MessageBoxView::Title() const { return WindowTitle(box_); }

std::wstring MessageBoxView::Text() const { return ControlText(box_, kBoxTextId); }

std::vector<int> MessageBoxView::Buttons() const {
    std::vector<int> present;
    for (int id : {IDOK, IDRETRY, IDCANCEL, IDTRYAGAIN, IDCONTINUE, IDYES, IDNO}) {
        HWND button = GetDlgItem(box_, id);
        if (button && IsWindowVisible(button)) present.push_back(id);
    }
    return present;
}

int MessageBoxView::DefaultButton() const {
    // The default button carries the BS_DEFPUSHBUTTON style. Wine 8 answers
    // DM_GETDEFID of a message box with IDOK whatever its buttons (measured),
    // so the style decides and DM_GETDEFID is only the fallback.
    for (int id : Buttons()) {
        LONG style = GetWindowLongW(GetDlgItem(box_, id), GWL_STYLE);
        if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) return id;
    }
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(box_, DM_GETDEFID, 0, 0, SMTO_ABORTIFHUNG, 5000, &result))
        throw RobotError(L"no answer to DM_GETDEFID");
    return HIWORD(result) == DC_HASDEFID ? LOWORD(result) : 0;
}

BoxIcon MessageBoxView::Icon() const {
    HWND control = IconControl(box_);
    if (!control || !IsWindowVisible(control)) return BoxIcon::None;
    // Without an icon Wine keeps the control visible, over the text; it then
    // holds no icon. The handle itself belongs to the other process and
    // serves only for this test; the pixels tell which icon it is.
    DWORD_PTR held = 0;
    if (!SendMessageTimeoutW(control, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 5000, &held))
        throw RobotError(L"no answer to STM_GETICON");
    if (held == 0) return BoxIcon::None;
    RECT area{};
    GetWindowRect(control, &area);
    if (area.right <= area.left || area.bottom <= area.top) return BoxIcon::None;

    static const Candidate candidates[] = {
        {BoxIcon::Stop, IDI_HAND},
        {BoxIcon::Exclamation, IDI_EXCLAMATION},
        {BoxIcon::Information, IDI_ASTERISK},
        {BoxIcon::Question, IDI_QUESTION},
    };
    // The box may still be painting: look again for a while before giving up.
    BoxIcon best = BoxIcon::Unknown;
    for (int attempt = 0; attempt < 25; ++attempt) {
        Pixels shown = CaptureScreen(area);
        if (shown.rgb.empty()) return BoxIcon::None;
        if (Uniform(shown)) {
            best = BoxIcon::None;
        } else {
            double bestScore = 1.0;
            for (const auto& c : candidates) {
                HICON icon = LoadIconW(nullptr, c.resource);
                double score = Difference(shown, RenderIcon(icon, shown.width, shown.height, shown.At(0, 0)));
                if (score < bestScore) {
                    bestScore = score;
                    best = c.icon;
                }
            }
            if (bestScore < 0.05) return best;
            best = BoxIcon::Unknown;
        }
        std::this_thread::sleep_for(40ms);
    }
    return best;
}

void MessageBoxView::Press(int buttonId, Duration timeout) {
    HWND button = GetDlgItem(box_, buttonId);
    if (!button || !IsWindowVisible(button))
        throw RobotError(L"the box \"" + Title() + L"\" has no button " + std::to_wstring(buttonId));
    if (!PostMessageW(button, BM_CLICK, 0, 0))
        throw RobotError(L"cannot press button " + std::to_wstring(buttonId));
    WaitUntilGone(box_, timeout);
}

bool LooksLikeMessageBox(HWND window) {
    return IsDialogClass(window) && HasControl(window, kBoxTextId) && !HasControl(window, ID_SETUP_INSTPATH);
}

MessageBoxView WaitForMessageBox(DWORD processId, const std::wstring& title, Duration timeout) {
    HWND box = WaitForWindow(
        processId,
        [&](HWND w) { return IsWindowVisible(w) && LooksLikeMessageBox(w) && WindowTitle(w) == title; },
        L"a message box titled \"" + title + L"\"", timeout);
    WaitUntilReady(box, {kBoxTextId});
    return MessageBoxView(box);
}

}  // namespace e2e
