// Drives that misbehave the way a busy USB stick or a network share does:
// writes that stall for seconds, reads that fail halfway through a file. The
// harness makes them (scripts/e2e-faults, a file system in user space) and
// names them in the environment; without them these scenarios are skipped.
#include "CopyRunSteps.h"
#include "Expectations.h"
#include "Scenario.h"

#include "platform/ControlIds.h"

#include <commctrl.h>

#include <chrono>
#include <set>

#include <gtest/gtest.h>

namespace e2e {
namespace {

// The drive whose every 8th write stalls for 2 s.
std::wstring StallingDrive() { return HarnessSetting(L"E2E_STALLING_DRIVE"); }

// A probe of the window every 20 ms while the copy of one file runs: the
// longest it took to answer, and where its bar stood.
struct Watch {
    long long longestMs = 0;
    long long watchedMs = 0;
    int probes = 0;
    std::set<DWORD_PTR> positions;
};

Watch WatchCopy(HWND window, const std::wstring& temporary) {
    Watch watch;
    HWND bar = Control(window, ID_COPY_STATUS);
    const auto start = std::chrono::steady_clock::now();
    auto since = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
    };
    for (;;) {
        const auto sent = std::chrono::steady_clock::now();
        DWORD_PTR answer = 0;
        EXPECT_TRUE(SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answer)) << "no answer at all";
        const long long took = since(sent);
        // Once the copy has taken the file's place, a probe may have waited
        // for the report box as well.
        if (!Exists(temporary)) break;
        watch.longestMs = std::max(watch.longestMs, took);
        DWORD_PTR position = 0;
        if (SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, 5000, &position)) watch.positions.insert(position);
        ++watch.probes;
        Sleep(20);
    }
    watch.watchedMs = since(start);
    return watch;
}

// A copy whose writes stall for 2 s again and again: the window answers at
// once all the while, and its bar moves within the file.
TEST(StallingDrive, WindowAnswersAndItsBarMovesWhileWritesStall) {
    const std::wstring drive = StallingDrive();
    if (drive.empty()) GTEST_SKIP() << "no stalling drive given (E2E_STALLING_DRIVE)";
    constexpr std::size_t kSize = std::size_t{2} << 20;
    Scenario scenario;
    scenario.InstallElsewhere(drive, L"Kestrova Buero");
    scenario.InstallProduct();
    scenario.AddFile(L"Gross.dat", kSize);
    scenario.WriteList({L"[FILES]", L"Gross.dat"});
    const std::wstring target = Installed(scenario, L"Gross.dat");
    const std::wstring temporary = target + L".~upd";

    auto updater = scenario.Start();
    StartRun(updater, {.backup = true, .ask = false});
    HWND window = WaitForDialogTitled(updater.Id(), kCopyTitle, kRunWait);
    WaitFor([&] { return Exists(temporary); }, L"the copy under its temporary name", kRunWait);
    const Watch watch = WatchCopy(window, temporary);
    FinishWithReport(updater, 1, 1);

    EXPECT_EQ(ReadBytes(target), ReadBytes(Delivered(scenario, L"Gross.dat")));
    EXPECT_GE(watch.watchedMs, 2000) << "no stall fell into the copy";
    EXPECT_LT(watch.longestMs, 100) << "the window stood still for " << watch.longestMs << " ms";
    EXPECT_GE(watch.positions.size(), 3u) << "the bar did not move within the file";
}

// A whole installation on that drive, new files, replaced ones and backups:
// slow, but complete, and nothing torn.
TEST(StallingDrive, UpdateCompletesWithEveryFileWhole) {
    const std::wstring drive = StallingDrive();
    if (drive.empty()) GTEST_SKIP() << "no stalling drive given (E2E_STALLING_DRIVE)";
    const std::vector<std::pair<std::wstring, std::size_t>> files = {
        {L"Kestrova.dat", 300'000}, {L"Hilfe.chm", 700'000}, {L"Neu.dat", 20'000}};
    Scenario scenario;
    scenario.InstallElsewhere(drive, L"Kestrova Buero");
    scenario.InstallProduct({L"Kestrova.dat", L"Hilfe.chm"});
    std::vector<std::wstring> list = {L"[FILES]"};
    for (const auto& [name, size] : files) {
        scenario.AddFile(name, size);
        list.push_back(name);
    }
    scenario.WriteList(list);

    auto updater = scenario.Start();
    StartRun(updater, {.backup = true, .ask = false});
    FinishWithReport(updater, 3, 3);

    for (const auto& [name, size] : files) {
        EXPECT_EQ(ReadBytes(Installed(scenario, name)), ReadBytes(Delivered(scenario, name))) << Narrow(name);
        EXPECT_EQ(Leftovers(scenario.InstallDir(), name), std::vector<std::wstring>{}) << Narrow(name);
    }
    EXPECT_EQ(ReadBytes(Installed(scenario, L"Kestrova.dat.BAK")), OldBytesOf(L"Kestrova.dat"));
    EXPECT_EQ(ReadBytes(Installed(scenario, L"Hilfe.chm.BAK")), OldBytesOf(L"Hilfe.chm"));
    EXPECT_FALSE(Exists(Installed(scenario, L"Neu.dat.BAK")));
}

// A delivery on a share that goes away halfway through a file: the copy
// failure message with the system's own reason, and the installation exactly
// as it was, with or without backups.
class FailingDelivery : public testing::TestWithParam<bool> {};

TEST_P(FailingDelivery, StopsWithTheCopyFailureAndLeavesTheInstallationAsItWas) {
    const std::wstring drive = HarnessSetting(L"E2E_FAILING_DRIVE");
    const std::wstring past = HarnessSetting(L"E2E_FAILING_READS_PAST");
    if (drive.empty() || past.empty()) GTEST_SKIP() << "no failing drive given (E2E_FAILING_DRIVE)";
    const bool backup = GetParam();
    const std::size_t failsAt = std::stoull(past);
    wchar_t temp[MAX_PATH + 1] = L"";
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    Scenario scenario(L"Update.exe", L"Lieferung", drive);
    scenario.InstallElsewhere(temp, L"Kestrova Buero");
    scenario.InstallProduct({L"Gross.dat"});
    scenario.AddFile(L"Gross.dat", failsAt * 2);
    scenario.WriteList({L"[FILES]", L"Gross.dat"});
    const std::wstring target = Installed(scenario, L"Gross.dat");
    const auto before = Snapshot(scenario.InstallDir());

    auto updater = scenario.Start();
    StartRun(updater, {.backup = backup, .ask = false});
    auto stop = WaitForMessageBox(updater.Id(), kDialogTitle, kRunWait);
    EXPECT_EQ(stop.Icon(), BoxIcon::Stop);
    EXPECT_EQ(stop.Buttons(), std::vector<int>{IDOK});
    // The reason is the system's text for a failed read; which error that is
    // depends on the system, so the text is matched against the known ones.
    const std::wstring text = stop.Text();
    const std::wstring lead = CopyFailureText(target, scenario.InstallDir() + L"\\", ERROR_SUCCESS);
    const std::wstring expectedStart = lead.substr(0, lead.rfind(L"Fehlergrund: ") + 13);
    ASSERT_TRUE(text.starts_with(expectedStart)) << Narrow(text);
    const std::wstring reason = text.substr(expectedStart.size());
    const std::set<DWORD> readErrors = {ERROR_READ_FAULT,      ERROR_IO_DEVICE,    ERROR_UNEXP_NET_ERR,
                                        ERROR_NETNAME_DELETED, ERROR_GEN_FAILURE, ERROR_CRC,
                                        ERROR_NOT_READY};
    EXPECT_TRUE(std::any_of(readErrors.begin(), readErrors.end(), [&](DWORD e) { return ErrorText(e) == reason; }))
        << "not a read failure: " << Narrow(reason);
    stop.Press(IDOK);
    ExpectEndedCleanly(updater, kRunWait);

    EXPECT_EQ(Narrow(Differences(before, Snapshot(scenario.InstallDir()))), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, FailingDelivery, testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "WithBackup" : "WithoutBackup"); });

}  // namespace
}  // namespace e2e
