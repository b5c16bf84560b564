// Drives the updater for the demo: starts it, and in a loop waits for the
// next window that wants the user, saves a screenshot of it and answers it
// the way a user would. Ends when the updater has ended.
//
//   demo_robot.exe --updater=PATH --out=FOLDER [--press-update]
//
// Answers: a question gets Yes, a message OK; the start dialog first shows
// the about text and the file list, then, with --press-update and "&Update"
// enabled, starts the update, and otherwise is closed.
#include "Robot.h"
#include "platform/ControlIds.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

namespace {

using namespace e2e;

struct Options {
    std::wstring updater;
    std::wstring out;
    bool pressUpdate = false;
};

Options ParseOptions(int argc, wchar_t** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        if (a.rfind(L"--updater=", 0) == 0) options.updater = a.substr(10);
        else if (a.rfind(L"--out=", 0) == 0) options.out = a.substr(6);
        else if (a == L"--press-update") options.pressUpdate = true;
    }
    return options;
}

// The window that wants the user now: visible and enabled (a modal box
// disables the window it belongs to).
HWND ActiveWindow(DWORD processId) {
    for (HWND w : TopLevelWindows(processId)) {
        if (IsWindowVisible(w) && IsWindowEnabled(w) && IsDialogClass(w)) return w;
    }
    return nullptr;
}

class DemoDriver {
public:
    explicit DemoDriver(Options options) : options_(std::move(options)) {}

    int Run() {
        std::wstring folder = options_.updater.substr(0, options_.updater.find_last_of(L'\\'));
        Process updater = Process::Start(options_.updater, L"", folder);
        auto deadline = std::chrono::steady_clock::now() + 120s;
        while (updater.Running()) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "demo_robot: the updater did not end in time\n");
                return 1;
            }
            HWND window = ActiveWindow(updater.Id());
            if (!window) {
                std::this_thread::sleep_for(50ms);
                continue;
            }
            WaitUntilReady(window);
            std::this_thread::sleep_for(300ms);  // let it paint before the screenshot
            if (!IsWindow(window) || !IsWindowEnabled(window)) continue;
            // A window met again (the start dialog after each box) is not shot again.
            if (shot_.insert(window).second) Shoot(window);
            Answer(window);
        }
        auto code = updater.WaitForExit(0ms);
        std::printf("demo_robot: the updater ended (exit code %lu), %d screenshots\n",
                    static_cast<unsigned long>(code.value_or(0)), shots_);
        return 0;
    }

private:
    void Shoot(HWND window) {
        std::wstring title = WindowTitle(window);
        std::wstring name = std::to_wstring(++shots_);
        if (name.size() < 2) name = L"0" + name;
        std::wstring path = options_.out + L"\\" + name + L"-" + FileNamePart(title) + L".bmp";
        SaveScreenshot(path);
        std::printf("demo_robot: %s: \"%s\"\n", Narrow(path).c_str(), Narrow(title).c_str());
    }

    static std::wstring FileNamePart(const std::wstring& title) {
        std::wstring out;
        for (wchar_t c : title) {
            bool plain = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9');
            out += plain ? c : L'_';
        }
        return out.empty() ? L"fenster" : out;
    }

    void Answer(HWND window) {
        if (HasControl(window, ID_SETUP_INSTPATH)) {
            AnswerStartDialog(window);
            return;
        }
        if (HasControl(window, ID_COPY_FROM) || !LooksLikeMessageBox(window)) {
            // The copy window works by itself; the boxes it opens are answered in turn.
            std::this_thread::sleep_for(50ms);
            return;
        }
        MessageBoxView box(window);
        auto buttons = box.Buttons();
        auto has = [&](int id) { return std::find(buttons.begin(), buttons.end(), id) != buttons.end(); };
        std::printf("demo_robot:   text: %s\n", Narrow(box.Text()).c_str());
        int answer = has(IDYES) ? IDYES : has(IDOK) ? IDOK : has(IDCANCEL) ? IDCANCEL : 0;
        if (!answer) {
            PostClose(window);
            WaitUntilGone(window);
            return;
        }
        box.Press(answer);
    }

    // Each visit to the start dialog takes its next step.
    void AnswerStartDialog(HWND dialog) {
        int& step = steps_[dialog];
        ++step;
        if (step == 1 && ControlEnabled(dialog, ID_SETUP_INFO)) {
            Click(dialog, ID_SETUP_INFO);
            WaitForBoxOver(dialog);
        } else if (step <= 2) {
            step = 2;
            Click(dialog, ID_SETUP_FILES);
            WaitForBoxOver(dialog);
        } else if (options_.pressUpdate && ControlEnabled(dialog, ID_SETUP_START)) {
            Click(dialog, ID_SETUP_START);
            WaitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); },
                    L"the start dialog to give way to the copy window");
        } else {
            PostClose(dialog);
            WaitUntilGone(dialog);
        }
    }

    // After a click that opens a box the dialog is disabled until the box goes.
    static void WaitForBoxOver(HWND dialog) {
        WaitFor([&] { return !IsWindow(dialog) || !IsWindowEnabled(dialog); },
                L"a box over the start dialog");
    }

    Options options_;
    int shots_ = 0;
    std::set<HWND> shot_;
    std::map<HWND, int> steps_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options options = ParseOptions(argc, argv);
    if (options.updater.empty() || options.out.empty()) {
        std::fprintf(stderr, "usage: demo_robot --updater=PATH --out=FOLDER [--press-update]\n");
        return 2;
    }
    try {
        CreateDirectoryW(options.out.c_str(), nullptr);
        return DemoDriver(options).Run();
    } catch (const RobotError& error) {
        std::fprintf(stderr, "demo_robot: %s\n", error.what());
        return 1;
    }
}
