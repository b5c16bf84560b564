// Start-up and memory of the real Update.exe under the same conditions as a
// yardstick:
//   start-up: from the process's start to the start dialog visible with its
//   summary, against empty_window.exe (one window with a line of text),
//   median of 20 starts each, alternating; goal at most 1.2 times; given
//   --themed, also against the same window with the updater's manifest
//   (common controls 6, DPI awareness), for what every such program pays;
//   memory: the peak working set of a whole run over a list of 32,767 files.
//
//   startup_bench.exe --updater=PATH --empty=PATH [--themed=PATH] [--starts=N] [--memory-files=N]
#include "CopyRunSteps.h"
#include "Scenario.h"
#include "platform/ControlIds.h"

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

struct BenchOptions {
    std::wstring updater, empty, themed;
    int starts = 20;
    int memoryFiles = 32767;
};

BenchOptions ParseOptions(int argc, wchar_t** argv) {
    BenchOptions options;
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        if (a.rfind(L"--updater=", 0) == 0) options.updater = a.substr(10);
        else if (a.rfind(L"--empty=", 0) == 0) options.empty = a.substr(8);
        else if (a.rfind(L"--themed=", 0) == 0) options.themed = a.substr(9);
        else if (a.rfind(L"--starts=", 0) == 0) options.starts = std::max(1, _wtoi(a.c_str() + 9));
        else if (a.rfind(L"--memory-files=", 0) == 0) options.memoryFiles = std::max(0, _wtoi(a.c_str() + 15));
    }
    return options;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A visible top-level window of the process that has the control, and whose
// control shows text; polled every millisecond, so the poll costs no time.
HWND WaitForShownText(DWORD processId, int controlId) {
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline) {
        for (HWND window : TopLevelWindows(processId)) {
            HWND control = FindControl(window, controlId);
            if (IsWindowVisible(window) && control && GetWindowTextLengthW(control) > 0) return window;
        }
        Sleep(1);
    }
    throw RobotError(L"no window with its text in time");
}

double TimeToWindow(const std::wstring& exe, const std::wstring& folder, int controlId) {
    const auto start = Clock::now();
    auto process = Process::Start(exe, L"", folder);
    HWND window = WaitForShownText(process.Id(), controlId);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    PostClose(window);
    process.ExpectExit(30s);
    return seconds;
}

void StartUp(const BenchOptions& options) {
    Scenario scenario;
    scenario.InstallProduct({L"Kestrova.dat"});
    scenario.AddFile(L"Kestrova.dat", 5000);
    scenario.AddFile(L"Hilfe\\Handbuch.txt", 3000);
    scenario.WriteList({L"[FILES]", L"Kestrova.dat", L"Hilfe\\Handbuch.txt", L"[ABOUT]", L"Wartungsstand"});
    std::vector<double> updater, empty, themed;
    for (int i = 0; i < options.starts; ++i) {
        auto ours = [&] { updater.push_back(TimeToWindow(scenario.UpdaterPath(), scenario.DeliveryDir(), ID_SETUP_INFO_LABEL)); };
        auto theirs = [&] { empty.push_back(TimeToWindow(options.empty, scenario.DeliveryDir(), 1)); };
        auto themedOne = [&] { themed.push_back(TimeToWindow(options.themed, scenario.DeliveryDir(), 1)); };
        // Each program goes first in turn, so that none always meets what the one before left behind.
        std::vector<std::function<void()>> sides = {ours, theirs};
        if (!options.themed.empty()) sides.push_back(themedOne);
        std::rotate(sides.begin(), sides.begin() + static_cast<std::ptrdiff_t>(i % sides.size()), sides.end());
        for (const auto& side : sides) side();
    }
    const double ratio = Median(updater) / Median(empty);
    std::printf("start-up to the visible window with its text, median of %d starts\n", options.starts);
    std::printf("  empty window  %7.1f ms\n", 1000 * Median(empty));
    std::printf("  Update.exe    %7.1f ms\n", 1000 * Median(updater));
    std::printf("  ratio %.2f, goal <= 1.20: %s\n", ratio, ratio <= 1.2 ? "met" : "MISSED");
    if (!themed.empty())
        std::printf("  for comparison, the empty window with the updater's manifest %.1f ms: ratio %.2f\n",
                    1000 * Median(themed), Median(updater) / Median(themed));
    std::fflush(stdout);
}

SIZE_T PeakWorkingSet(const Process& process) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process.Handle(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}

void Memory(int files) {
    if (files == 0) return;
    Scenario scenario;
    scenario.InstallProduct();
    std::vector<std::wstring> list = {L"[FILES]"};
    for (int i = 1; i <= files; ++i) {
        wchar_t name[32];
        std::swprintf(name, 32, L"D%05d.bin", i);
        WriteBytes(Join(scenario.DeliveryDir(), name), "x");
        list.push_back(name);
    }
    scenario.WriteList(list);
    auto updater = scenario.Start();
    StartRun(updater, {.backup = true, .ask = false});
    WaitForDialogTitled(updater.Id(), kCopyTitle, 120s);
    const SIZE_T atStart = PeakWorkingSet(updater);
    auto report = WaitForMessageBox(updater.Id(), kDialogTitle, 3600s);
    const SIZE_T atEnd = PeakWorkingSet(updater);
    report.Press(IDOK);
    updater.ExpectExit(60s);
    std::printf("peak working set over a list of %d files: %.1f MB when the copy began, %.1f MB at the report\n", files,
                atStart / 1048576.0, atEnd / 1048576.0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const BenchOptions options = ParseOptions(argc, argv);
    if (options.updater.empty() || !Exists(options.updater) || options.empty.empty() || !Exists(options.empty)) {
        std::fprintf(stderr, "startup_bench: give --updater=PATH and --empty=PATH\n");
        return 2;
    }
    try {
        SetUpdaterExe(options.updater);
        StartUp(options);
        Memory(options.memoryFiles);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "startup_bench: %s\n", e.what());
        return 2;
    }
}
