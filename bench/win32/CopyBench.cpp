// The copy run against the same work done with the fewest calls, and against
// plain CopyFileW, in the same run under the same conditions. The real
// Update.exe is driven through its dialog by the robot; its time runs from
// its copy window appearing (the first file's label) to the report box, so
// the fixed cost of the dialog and the boxes is left out.
//
//   copy_bench.exe --updater=PATH [--without-transaction=PATH] [--repeat=N]
//                  [--only=new|replace|large]
//
// Prints the times, their medians and the ratios, and whether each goal is met:
// at most 1.3 times the same-work loop for the small files, at most 1.05
// times plain CopyFileW for the large ones. Given the same build with the
// run's transaction left out, it runs that too and prints what the
// transaction costs.
#include "CopyRunSteps.h"
#include "Scenario.h"
#include "platform/ControlIds.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

enum class Contender { Loop, Plain };

struct Workload {
    const char* name;
    int files;
    std::uint64_t size;
    bool installed;  // older versions are installed and get backed up
    Contender against;
    double goal;     // the updater may take at most this many times as long
};

const Workload kWorkloads[] = {
    {"new", 5000, 1024, false, Contender::Loop, 1.3},
    {"replace", 5000, 1024, true, Contender::Loop, 1.3},
    {"large", 4, std::uint64_t{512} << 20, false, Contender::Plain, 1.05},
};

struct BenchOptions {
    std::wstring updater;
    std::wstring withoutTransaction;
    int repeat = 3;
    std::string only;
};

BenchOptions ParseOptions(int argc, wchar_t** argv) {
    BenchOptions options;
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        if (a.rfind(L"--updater=", 0) == 0) options.updater = a.substr(10);
        else if (a.rfind(L"--without-transaction=", 0) == 0) options.withoutTransaction = a.substr(22);
        else if (a.rfind(L"--repeat=", 0) == 0) options.repeat = std::max(1, _wtoi(a.c_str() + 9));
        else if (a.rfind(L"--only=", 0) == 0) options.only = Narrow(a.substr(7));
    }
    return options;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double TimeIt(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return Seconds(Clock::now() - start);
}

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

std::wstring FileName(int index) {
    wchar_t name[32];
    std::swprintf(name, 32, L"Datei%05d.bin", index);
    return name;
}

void Check(BOOL done, const std::wstring& what) {
    if (!done) throw RobotError(what + L" failed (error " + std::to_wstring(GetLastError()) + L")");
}

bool LookAt(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != 0;
}

// The installation as each contender meets it: empty, or the older versions
// without backups.
void ResetInstallation(const std::wstring& folder, const std::vector<std::wstring>& names, bool installed) {
    for (const auto& name : names) {
        const std::wstring target = Join(folder, name);
        DeleteFileW((target + L".BAK").c_str());
        DeleteFileW((target + L".~upd").c_str());
        if (installed) {
            WriteBytes(target, "alt");
            SetLastWriteTime(target, FileTimeOf(2003, 5, 1));
        } else {
            DeleteFileW(target.c_str());
        }
    }
}

// What the run does for each file, with no call more than that needs: look at
// the target (and, where there is one, the new file), move the target to its
// backup, copy under a temporary name and move that into place.
double SameWorkLoop(const std::wstring& from, const std::wstring& to, const std::vector<std::wstring>& names) {
    return TimeIt([&] {
        for (const auto& name : names) {
            const std::wstring source = Join(from, name), target = Join(to, name), temporary = target + L".~upd";
            if (LookAt(target)) {
                LookAt(source);
                Check(MoveFileW(target.c_str(), (target + L".BAK").c_str()), L"backup of " + name);
            }
            Check(CopyFileW(source.c_str(), temporary.c_str(), FALSE), L"copy of " + name);
            Check(MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH),
                  L"move of " + name);
        }
    });
}

double PlainCopy(const std::wstring& from, const std::wstring& to, const std::vector<std::wstring>& names) {
    return TimeIt([&] {
        for (const auto& name : names)
            Check(CopyFileW(Join(from, name).c_str(), Join(to, name).c_str(), FALSE), L"copy of " + name);
    });
}

// The real run: from the copy window's appearance to the report box.
double UpdaterRun(Scenario& scenario, const std::vector<std::wstring>& names) {
    auto updater = scenario.Start();
    StartRun(updater, {.backup = true, .ask = false});
    WaitForDialogTitled(updater.Id(), kCopyTitle, 60s);
    const auto start = Clock::now();
    auto report = WaitForMessageBox(updater.Id(), kDialogTitle, 1800s);
    const double seconds = Seconds(Clock::now() - start);
    const std::wstring expected = std::to_wstring(names.size()) + L" Dateien von " + std::to_wstring(names.size());
    if (report.Text().find(expected) == std::wstring::npos)
        throw RobotError(L"unexpected box instead of the report: " + report.Text());
    report.Press(IDOK);
    updater.ExpectExit();
    return seconds;
}

bool RunWorkload(const Workload& w, int repeat, const std::wstring& withoutTransaction) {
    Scenario scenario;
    std::vector<std::wstring> names;
    std::vector<std::wstring> list = {L"[FILES]"};
    for (int i = 1; i <= w.files; ++i) {
        names.push_back(FileName(i));
        list.push_back(names.back());
        if (w.size > (1u << 20)) MakeLargeFile(Delivered(scenario, names.back()), w.size);
        else scenario.AddFile(names.back(), static_cast<size_t>(w.size));
    }
    scenario.WriteList(list);
    scenario.InstallProduct();
    const std::wstring& from = scenario.DeliveryDir();
    TempFolder other(L"kestrova-bench");

    std::vector<double> updater, contender, bare;
    for (int r = 0; r < repeat; ++r) {
        if (!withoutTransaction.empty()) {
            // The same build without the transaction, under the same name in the same delivery.
            ResetInstallation(scenario.InstallDir(), names, w.installed);
            CopyOrFail(withoutTransaction, scenario.UpdaterPath());
            bare.push_back(UpdaterRun(scenario, names));
            CopyOrFail(UpdaterExe(), scenario.UpdaterPath());
        }
        ResetInstallation(scenario.InstallDir(), names, w.installed);
        ResetInstallation(other.Path(), names, w.installed && w.against == Contender::Loop);
        auto theirs = [&] {
            contender.push_back(w.against == Contender::Loop ? SameWorkLoop(from, other.Path(), names)
                                                             : PlainCopy(from, other.Path(), names));
        };
        auto ours = [&] { updater.push_back(UpdaterRun(scenario, names)); };
        // Alternate the order, so neither side always meets a busy disk.
        if (r % 2 == 0) theirs(), ours();
        else ours(), theirs();
    }
    ResetInstallation(scenario.InstallDir(), names, false);
    ResetInstallation(other.Path(), names, false);

    const char* against = w.against == Contender::Loop ? "same-work loop" : "CopyFileW";
    const double ratio = Median(updater) / Median(contender);
    const bool met = ratio <= w.goal;
    std::printf("%s: %d files of %llu bytes%s\n", w.name, w.files, static_cast<unsigned long long>(w.size),
                w.installed ? ", each replacing an older one with a backup" : ", new to the installation");
    std::printf("  %-15s median %8.3f s  (%s)\n", against, Median(contender), List(contender).c_str());
    std::printf("  %-15s median %8.3f s  (%s)\n", "Update.exe", Median(updater), List(updater).c_str());
    std::printf("  ratio %.2f, goal <= %.2f: %s\n", ratio, w.goal, met ? "met" : "MISSED");
    if (!bare.empty()) {
        std::printf("  %-15s median %8.3f s  (%s)\n", "without transaction", Median(bare), List(bare).c_str());
        std::printf("  the transaction costs %.2f times the run without it (%.2f against the %s)\n",
                    Median(updater) / Median(bare), Median(bare) / Median(contender), against);
    }
    std::fflush(stdout);
    return met;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const BenchOptions options = ParseOptions(argc, argv);
    if (options.updater.empty() || !Exists(options.updater)) {
        std::fprintf(stderr, "copy_bench: give the updater as --updater=PATH\n");
        return 2;
    }
    try {
        SetUpdaterExe(options.updater);
        bool allMet = true;
        for (const auto& w : kWorkloads) {
            if (!options.only.empty() && options.only != w.name) continue;
            allMet = RunWorkload(w, options.repeat, options.withoutTransaction) && allMet;
        }
        return allMet ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "copy_bench: %s\n", e.what());
        return 2;
    }
}
