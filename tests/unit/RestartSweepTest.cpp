// A run completed at the restart is one whole, however it fails: each step
// of the preparation and of the finishing step fails in turn, and the run is
// ended (a kill, a power cut) after each of its changes. After the restarts
// and starts that follow, the installation is wholly new with the confirmed
// action run once, or wholly old with it never run; no record, no entry and
// no rename waiting is left to block a later start.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "face/RunFace.h"
#include "platform/Cp1252.h"
#include "transaction/Recovery.h"
#include "unit/RestartDelivery.h"

using namespace upd;
using namespace upd::test;

namespace {

const std::wstring kProg = L"D:\\Prog\\";

// The installation and the system folder, one line per file, and the
// controls with the version their registration came from.
std::vector<std::wstring> Installation(const DiskImage& disk) {
    std::vector<std::wstring> lines;
    for (const auto& [key, file] : disk.files)
        if (key.starts_with(L"D:\\") || key.starts_with(L"C:\\WINDOWS\\SYSTEM32\\GRID"))
            lines.push_back(key + L" \"" + FromAnsiBytes(file.bytes) + L"\"");
    for (const auto& [control, from] : disk.registeredFrom)
        lines.push_back(L"registriert " + control + L" aus \"" + FromAnsiBytes(from) + L"\"");
    return lines;
}

// The sweep's delivery: the control was registered before the run. On a
// volume without owners (FAT32, exFAT) it names only files of the
// installation and no actions, and one of them is delivered just as it is
// installed, with its time: there size and time are all that tell files apart.
struct SweptDelivery : HeldSetup {
    explicit SweptDelivery(bool ownerless) : withActions(!ownerless) {
        d.platform.RegisterControl(kOcx);
        if (!ownerless) return;
        d.platform.volumesWithoutOwners.insert(L"D:\\");
        d.List("[FILES]\r\nKESTROVA.EXE\r\nKestrova.dat\r\nNeu.txt\r\n");
        d.Deliver(L"Kestrova.dat", "alt-dat", kOlder);
    }
    bool withActions;
    // What follows the run: Windows starts again and runs the finishing
    // step while its entry is there; a record without an entry is taken up
    // by the next start. Each failure was made once; three rounds are more
    // than any outcome needs.
    void Afterwards() {
        d.platform.failWhen = nullptr;
        for (int round = 0; round < 3; ++round) {
            d.platform.Restart();
            if (d.platform.finishers.count(kFinisher)) Finish();
            else if (d.platform.HasFile(kRecord)) RecoverUnfinishedRun(d.platform, RunFace{}, kProg);
        }
    }
};

struct Wholes {
    std::vector<std::wstring> before, after;
};

// The installation before the run and after an undisturbed run with its restart.
Wholes TheTwoWholes(bool ownerless, std::size_t* failable, const std::set<std::wstring>& steps) {
    SweptDelivery s(ownerless);
    Wholes wholes{Installation(s.d.platform.Disk()), {}};
    if (failable)
        s.d.platform.failWhen = [&](const std::wstring& call, const std::wstring& path) -> std::optional<Failure> {
            *failable += steps.count(call) && !path.starts_with(L"C:\\Delivery\\");
            return std::nullopt;
        };
    EXPECT_EQ(s.Prepare(L"/BACKUP"), ExitCode::RestartRequired);
    s.d.platform.Restart();
    EXPECT_EQ(s.Finish(), ExitCode::Success);
    wholes.after = Installation(s.d.platform.Disk());
    EXPECT_EQ(s.ActionRuns(), s.withActions ? 1u : 0u);
    return wholes;
}

// Wholly old with no action, or wholly new with the action once; nothing left that blocks.
// Returns whether it is the new one.
// A batch file that cannot be made runs no action, as in a run that copies
// (1603); nor does a finishing step ended between its mark and its actions:
// they run at most once.
bool ExpectOneWhole(SweptDelivery& s, const Wholes& wholes, std::size_t actionsBefore, bool batchFailed = false) {
    const std::vector<std::wstring> now = Installation(s.d.platform.Disk());
    const bool isNew = now == wholes.after;
    EXPECT_TRUE(isNew || now == wholes.before) << ToUtf8(JoinLines(now));
    EXPECT_EQ(actionsBefore + s.ActionRuns(), isNew && !batchFailed && s.withActions ? 1u : 0u);
    EXPECT_FALSE(s.d.platform.HasFile(kRecord));
    EXPECT_TRUE(s.d.platform.finishers.empty());
    EXPECT_TRUE(s.d.platform.renamesAtRestart.empty());
    return isNew;
}

const std::set<std::wstring> kSteps = {
    L"LookAt",     L"LookAtWithBackup", L"IdentifyFile",        L"StageCopy",      L"CopyOver",
    L"TakeSecurity", L"FlushFiles",     L"Append",              L"Flush",          L"CreateRecordFile",
    L"OpenRecordFile", L"ReadRecordFile", L"RemoveFiles",       L"RenameFile",     L"ClearAttributes",
    L"RenameAtRestart", L"InstallFinisher",  L"CreatePrivateFolder", L"CopyFolderTree", L"CreateHeldFile"};

class RestartSweep : public testing::TestWithParam<bool> {};

// Each step of the preparation and of the finishing step fails once, in turn.
TEST_P(RestartSweep, EachFailingStepEndsInOneWhole) {
    std::size_t steps = 0;
    const Wholes wholes = TheTwoWholes(GetParam(), &steps, kSteps);
    ASSERT_GE(steps, 40u);
    std::size_t fresh = 0, old = 0;
    for (std::size_t k = 1; k <= steps; ++k) {
        SweptDelivery s(GetParam());
        std::size_t seen = 0;
        std::wstring failed;
        const auto failKth = [&](const std::wstring& call, const std::wstring& path) -> std::optional<Failure> {
            // A new file that cannot be looked at counts as a No in the question (it is kept).
            if (!kSteps.count(call) || path.starts_with(L"C:\\Delivery\\") || ++seen != k) return std::nullopt;
            failed = call + L" " + path;
            return Denied();
        };
        s.d.platform.failWhen = failKth;
        const ExitCode prepared = s.Prepare(L"/BACKUP");
        // The finishing step meets the failure where the preparation did not.
        s.d.platform.Restart();
        const ExitCode finished = s.Finish();
        SCOPED_TRACE("step " + std::to_string(k) + " of " + std::to_string(steps) + " fails: " + ToUtf8(failed) +
                     ", the run ended with " + std::to_string(static_cast<int>(prepared)) +
                     ", the finishing step with " + std::to_string(static_cast<int>(finished)));
        EXPECT_TRUE(prepared == ExitCode::RestartRequired || prepared == ExitCode::Failed);
        s.Afterwards();
        // The batch file, or its folder, that cannot be made after the mark.
        const bool batchFailed = prepared == ExitCode::RestartRequired &&
                                 (failed.starts_with(L"CreateHeldFile ") || failed.starts_with(L"CreatePrivateFolder "));
        const bool isNew = ExpectOneWhole(s, wholes, 0, batchFailed);
        if (batchFailed) {
            EXPECT_EQ(finished, ExitCode::Failed);
        }
        // 1603 before the restart means nothing waits for it; 0 from the finishing step means the new one.
        if (prepared == ExitCode::Failed) {
            EXPECT_FALSE(isNew);
            EXPECT_EQ(finished, kNoFinisher);
        }
        if (finished == ExitCode::Success) {
            EXPECT_TRUE(isNew);
        }
        (isNew ? fresh : old) += 1;
    }
    EXPECT_GT(fresh, 0u);
    EXPECT_GT(old, 0u);
    std::printf("[ sweep    ] %zu failing steps at the restart: %zu wholly new, %zu wholly old\n", steps, fresh, old);
}

// A crash after each change of the preparation and of the finishing step:
// the process ended, or the power cut, which loses whatever was not flushed.
TEST_P(RestartSweep, ACrashAfterEachChangeEndsInOneWhole) {
    const Wholes wholes = TheTwoWholes(GetParam(), nullptr, {});
    struct Point {
        DiskImage disk;
        std::size_t actionsBefore;
        std::string where;
    };
    std::vector<Point> points;
    {
        SweptDelivery s(GetParam());
        std::string phase = "preparing";
        s.d.platform.onChange = [&] { points.push_back({s.d.platform.Disk(), s.ActionRuns(), phase}); };
        ASSERT_EQ(s.Prepare(L"/BACKUP"), ExitCode::RestartRequired);
        phase = "finishing";
        s.d.platform.Restart();
        ASSERT_EQ(s.Finish(), ExitCode::Success);
    }
    ASSERT_GE(points.size(), GetParam() ? 10u : 20u);
    std::size_t outcomes = 0, fresh = 0;
    for (std::size_t k = 0; k < points.size(); ++k) {
        for (const CrashOutcome& crash : CrashOutcomes(points[k].disk, true)) {
            SCOPED_TRACE(points[k].where + ", ended after change " + std::to_string(k + 1) + " of " +
                         std::to_string(points.size()) + crash.what);
            SweptDelivery s(GetParam());
            s.d.platform.SetDisk(crash.disk);
            const auto record = crash.disk.files.find(FakePlatform::Key(kRecord));
            const bool markedBeforeActions = record != crash.disk.files.end() && points[k].actionsBefore == 0 &&
                                             ReadRunRecord(record->second.bytes).value_or(RunRecord{}).complete;
            s.Afterwards();
            fresh += ExpectOneWhole(s, wholes, points[k].actionsBefore, markedBeforeActions);
            ++outcomes;
        }
    }
    std::printf("[ sweep    ] %zu changes, %zu crash outcomes at the restart: %zu wholly new\n", points.size(),
                outcomes, fresh);
}

INSTANTIATE_TEST_SUITE_P(Volumes, RestartSweep, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "WithoutOwners" : "Ntfs"); });

// Where a behaviour depends on it, the fake is as strict as Windows.
TEST(StrictFake, AHeldRecordCannotBeRemovedNorRenamed) {
    FakePlatform platform;
    platform.AddDirectory(L"D:\\Prog");
    auto record = platform.CreateRecordFile(kRecord);
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(platform.RemoveFiles(kRecord).failure().number, 32);
    EXPECT_EQ(platform.RenameFile(kRecord, kRecord + L".alt").failure().number, 32);
    record.value().reset();
    EXPECT_TRUE(platform.RemoveFiles(kRecord).ok());
}

TEST(StrictFake, WhatAFailedFlushWroteMayStillReachTheDisk) {
    FakePlatform platform;
    platform.AddDirectory(L"D:\\Prog");
    auto record = platform.CreateRecordFile(kRecord);
    ASSERT_TRUE(record.ok() && record.value()->Append("eins\r\n").ok() && record.value()->Flush().ok());
    platform.FailNext(L"Flush", kRecord, Denied());
    ASSERT_TRUE(record.value()->Append("zwei\r\n").ok());
    EXPECT_FALSE(record.value()->Flush().ok());
    EXPECT_EQ(platform.File(kRecord).bytes, "eins\r\nzwei\r\n") << "the process ended: the cache reaches the disk";
    EXPECT_EQ(AfterPowerCut(platform.Disk(), PowerCut::LeavesTheOldLength).files.at(FakePlatform::Key(kRecord)).bytes,
              "eins\r\n");
}

TEST(StrictFake, AFileKeepsItsIdentityAcrossARenameAndACopyGetsANewOne) {
    FakePlatform platform;
    platform.AddFile(L"D:\\Prog\\a.txt", "a");
    const auto before = platform.IdentifyFile(L"D:\\Prog\\a.txt");
    ASSERT_TRUE(platform.RenameFile(L"D:\\Prog\\a.txt", L"D:\\Prog\\b.txt").ok());
    ASSERT_TRUE(platform.CopyOver(L"D:\\Prog\\b.txt", L"D:\\Prog\\a.txt", L"", {}).ok());
    EXPECT_EQ(platform.IdentifyFile(L"D:\\Prog\\b.txt").value(), before.value());
    EXPECT_NE(platform.IdentifyFile(L"D:\\Prog\\a.txt").value(), before.value());
    EXPECT_FALSE(platform.IdentifyFile(L"D:\\Prog\\c.txt").value().has_value());
}

}  // namespace
