// How fast the copy run is against plain CopyFileW: the real Update.exe,
// driven through its dialog by the robot, copies a delivery into an empty
// installation; a loop of CopyFileW copies the same files into a fresh folder.
// Prints both times and their ratio for each workload.
//
//   copy_bench.exe --updater=PATH [--repeat=N] [--only=large|small] [--breakdown] [--window-only=FILES]
//
// The updater's time runs from the press of "&Update" to the report box.
// --breakdown also times the per-file file-system work of the run without its
// window, step by step, to show where the difference goes.
#include "Scenario.h"
#include "platform/ControlIds.h"
// After <windows.h>: the random generator the updater names its temporary files with.
#include <ntsecapi.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

struct Workload {
    const char* name;
    int files;
    size_t size;
    double goal;  // the updater may take at most this many times as long
};

const Workload kWorkloads[] = {
    {"large", 20, 10u << 20, 1.10},
    {"small", 5000, 1024, 1.5},
};

struct Options {
    std::wstring updater;
    int repeat = 3;
    std::string only;
    bool breakdown = false;
    int windowOnly = 0;  // time only the window model over this many files
};

Options ParseOptions(int argc, wchar_t** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        if (a.rfind(L"--updater=", 0) == 0) options.updater = a.substr(10);
        else if (a.rfind(L"--repeat=", 0) == 0) options.repeat = std::max(1, _wtoi(a.c_str() + 9));
        else if (a.rfind(L"--only=", 0) == 0) options.only = Narrow(a.substr(7));
        else if (a == L"--breakdown") options.breakdown = true;
        else if (a.rfind(L"--window-only=", 0) == 0) options.windowOnly = _wtoi(a.c_str() + 14);
    }
    return options;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::wstring FileName(int index) {
    wchar_t name[32];
    std::swprintf(name, 32, L"Datei%05d.bin", index);
    return name;
}

double TimeIt(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return Seconds(Clock::now() - start);
}

// The baseline: CopyFileW of every file into a fresh folder.
double PlainCopy(const Scenario& scenario, const std::vector<std::wstring>& names) {
    TempFolder target(L"kestrova-bench-plain");
    return TimeIt([&] {
        for (const auto& name : names) {
            if (!CopyFileW(Join(scenario.DeliveryDir(), name).c_str(), Join(target.Path(), name).c_str(), FALSE))
                throw RobotError(L"CopyFileW failed for " + name);
        }
    });
}

void EmptyInstallation(const Scenario& scenario, const std::vector<std::wstring>& names) {
    for (const auto& name : names) {
        DeleteFileW(Join(scenario.InstallDir(), name).c_str());
        DeleteFileW(Join(scenario.InstallDir(), name + L".BAK").c_str());
    }
}

// The real run: start, press "&Update" in the start dialog, wait for the report.
double UpdaterRun(Scenario& scenario, const std::vector<std::wstring>& names) {
    EmptyInstallation(scenario, names);
    auto updater = scenario.Start();
    HWND dialog = WaitForStartDialog(updater);
    const auto start = Clock::now();
    Click(dialog, ID_SETUP_START);
    auto report = WaitForMessageBox(updater.Id(), kDialogTitle, 900s);
    const double seconds = Seconds(Clock::now() - start);
    const std::wstring expected = std::to_wstring(names.size()) + L" Dateien von " + std::to_wstring(names.size());
    if (report.Text().find(expected) == std::wstring::npos)
        throw RobotError(L"unexpected box instead of the report: " + report.Text());
    report.Press(IDOK);
    updater.ExpectExit();
    for (const auto& name : names) {
        if (!Exists(Join(scenario.InstallDir(), name))) throw RobotError(L"not copied: " + name);
    }
    return seconds;
}

double Best(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::string List(const std::vector<double>& times) {
    std::string out;
    char one[32];
    for (double t : times) {
        std::snprintf(one, sizeof one, out.empty() ? "%.3f" : " %.3f", t);
        out += one;
    }
    return out;
}

// ---- where the time goes: the run's file-system steps without its window ----

// One file's work as the updater does it, cut into steps that can be left out.
struct Steps {
    bool probes;         // existence tests, attribute clearing, backup removal, size
    bool temporaryName;  // copy to "<target>.~xxxxxxxx", then rename over the target
    bool writeThrough;   // the rename with MOVEFILE_WRITE_THROUGH
};

void OneFile(const std::wstring& source, const std::wstring& target, const Steps& steps) {
    const std::wstring backup = target + L".BAK";
    if (steps.probes) {
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileExW(target.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
        if (search != INVALID_HANDLE_VALUE) FindClose(search);
        SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        SetFileAttributesW(backup.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(backup.c_str());
        search = FindFirstFileExW(target.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
        if (search != INVALID_HANDLE_VALUE) FindClose(search);
        SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    if (!steps.temporaryName) {
        if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) throw RobotError(L"copy failed: " + target);
    } else {
        unsigned value = 0;
        RtlGenRandom(&value, sizeof value);
        wchar_t suffix[16];
        std::swprintf(suffix, 16, L".~%08x", value);
        const std::wstring temporary = target + suffix;
        if (!CopyFileW(source.c_str(), temporary.c_str(), TRUE)) throw RobotError(L"copy failed: " + temporary);
        const DWORD flags = MOVEFILE_REPLACE_EXISTING | (steps.writeThrough ? MOVEFILE_WRITE_THROUGH : 0);
        if (!MoveFileExW(temporary.c_str(), target.c_str(), flags)) throw RobotError(L"rename failed: " + target);
    }
    if (steps.probes) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        GetFileAttributesExW(source.c_str(), GetFileExInfoStandard, &data);
    }
}

// What the copy window does per file, without any file work: a dialog with
// the two labels and the progress bar, both icons changed, both labels set,
// the bar moved, pending messages handled. A model of the window, built here.
struct WindowSteps {
    bool icons = true;
    bool labels = true;
    bool bar = true;
};

double WindowWork(size_t files, WindowSteps steps = {}) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    HWND window = CreateWindowExW(WS_EX_DLGMODALFRAME, L"#32770", L"Modell", WS_POPUP | WS_CAPTION | WS_VISIBLE, 100,
                                  100, 320, 140, nullptr, nullptr, nullptr, nullptr);
    HWND from = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 20, 20, 280, 17, window, nullptr, nullptr,
                                nullptr);
    HWND to = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 20, 60, 280, 17, window, nullptr, nullptr,
                              nullptr);
    HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 8, 88, 297, 25, window, nullptr,
                               nullptr, nullptr);
    SendMessageW(bar, PBM_SETRANGE32, 0, 30000);
    const HICON icons[2] = {LoadIconW(nullptr, IDI_APPLICATION), LoadIconW(nullptr, IDI_WINLOGO)};
    const double seconds = TimeIt([&] {
        for (size_t i = 0; i < files; ++i) {
            if (steps.icons) {
                SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons[i % 2]));
                SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons[i % 2]));
            }
            const std::wstring name = FileName(static_cast<int>(i));
            if (steps.labels) SetWindowTextW(from, name.c_str());
            if (steps.bar) SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(i * 30000 / files), 0);
            if (steps.labels) SetWindowTextW(to, (L"C:\\Programme\\Kestrova\\" + name).c_str());
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    });
    DestroyWindow(window);
    return seconds;
}

void WindowBreakdown(size_t files) {
    std::printf("    %-34s %7.3f s\n", "window work alone (model)", WindowWork(files));
    std::printf("    %-34s %7.3f s\n", "  icons only", WindowWork(files, {true, false, false}));
    std::printf("    %-34s %7.3f s\n", "  labels only", WindowWork(files, {false, true, false}));
    std::printf("    %-34s %7.3f s\n", "  progress bar only", WindowWork(files, {false, false, true}));
}

void Breakdown(const Scenario& scenario, const std::vector<std::wstring>& names, int repeat) {
    struct Variant {
        const char* name;
        Steps steps;
    };
    const Variant variants[] = {
        {"CopyFileW alone", {false, false, false}},
        {"+ temporary name, rename", {false, true, false}},
        {"+ write-through rename", {false, true, true}},
        {"+ probes (the run's file work)", {true, true, true}},
        {"probes + CopyFileW, no temporary", {true, false, false}},
    };
    const size_t tenth = std::max<size_t>(1, names.size() / 10);
    for (const auto& v : variants) {
        std::vector<double> times;
        double first = 0, last = 0;  // the first and the last tenth of the files, last repetition
        for (int r = 0; r < repeat; ++r) {
            TempFolder target(L"kestrova-bench-steps");
            const auto start = Clock::now();
            for (size_t i = 0; i < names.size(); ++i) {
                const auto t0 = Clock::now();
                OneFile(Join(scenario.DeliveryDir(), names[i]), Join(target.Path(), names[i]), v.steps);
                const double took = Seconds(Clock::now() - t0);
                if (i == 0) first = last = 0;
                if (i < tenth) first += took;
                if (i >= names.size() - tenth) last += took;
            }
            times.push_back(Seconds(Clock::now() - start));
        }
        std::printf("    %-34s best %7.3f s  median %7.3f s  (%s)  ms/file first tenth %.2f, last %.2f\n", v.name,
                    Best(times), Median(times), List(times).c_str(), 1000 * first / tenth, 1000 * last / tenth);
    }
    WindowBreakdown(names.size());
}

int Run(const Options& options) {
    SetUpdaterExe(options.updater);
    if (options.windowOnly > 0) {
        WindowBreakdown(static_cast<size_t>(options.windowOnly));
        return 0;
    }
    bool allMet = true;
    for (const auto& w : kWorkloads) {
        if (!options.only.empty() && options.only != w.name) continue;
        Scenario scenario;
        std::vector<std::wstring> names;
        std::vector<std::wstring> list = {L"[FILES]"};
        for (int i = 1; i <= w.files; ++i) {
            names.push_back(FileName(i));
            list.push_back(names.back());
            scenario.AddFile(names.back(), w.size);
        }
        scenario.WriteList(list);
        scenario.InstallProduct();

        std::vector<double> plain, updater;
        for (int r = 0; r < options.repeat; ++r) {
            // Alternate the order, so neither side always meets a busy disk.
            if (r % 2 == 0) {
                plain.push_back(PlainCopy(scenario, names));
                updater.push_back(UpdaterRun(scenario, names));
            } else {
                updater.push_back(UpdaterRun(scenario, names));
                plain.push_back(PlainCopy(scenario, names));
            }
        }
        const double ratio = Median(updater) / Median(plain);
        const bool met = ratio <= w.goal;
        allMet = allMet && met;
        std::printf("%s: %d files of %zu bytes\n", w.name, w.files, w.size);
        std::printf("  CopyFileW  best %7.3f s  median %7.3f s  (%s)\n", Best(plain), Median(plain),
                    List(plain).c_str());
        std::printf("  Update.exe best %7.3f s  median %7.3f s  (%s)\n", Best(updater), Median(updater),
                    List(updater).c_str());
        std::printf("  ratio of medians %.2f (best %.2f), goal <= %.2f: %s\n", ratio, Best(updater) / Best(plain),
                    w.goal, met ? "met" : "MISSED");
        if (options.breakdown) {
            Scenario single;
            single.AddFile(FileName(1), 1024);
            single.WriteList({L"[FILES]", FileName(1)});
            single.InstallProduct();
            std::vector<double> fixed;
            for (int r = 0; r < options.repeat; ++r) fixed.push_back(UpdaterRun(single, {FileName(1)}));
            std::printf("  Update.exe with a single 1 KB file (the run's fixed cost): median %.3f s\n", Median(fixed));
            std::printf("  the run's file steps without the window:\n");
            Breakdown(scenario, names, options.repeat);
        }
        std::fflush(stdout);
    }
    return allMet ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const Options options = ParseOptions(argc, argv);
    if (options.updater.empty() || !Exists(options.updater)) {
        std::fprintf(stderr, "copy_bench: give the updater as --updater=PATH\n");
        return 2;
    }
    try {
        return Run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "copy_bench: %s\n", e.what());
        return 2;
    }
}
