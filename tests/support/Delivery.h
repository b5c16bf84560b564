#pragma once
// A whole delivery on the fake platform: the updater with its list and new
// files in C:\Delivery, the product installed in D:\Prog and registered, a
// temporary folder and a command interpreter. Runs the updater as wWinMain
// does and gives its exit code.
#include <string>
#include <vector>

#include "app/RunUpdater.h"
#include "run/RunOptions.h"
#include "support/FakePlatform.h"
#include "support/HeadlessForms.h"
#include "transaction/RunRecord.h"

namespace upd::test {

inline constexpr std::int64_t kOlder = 13'000'000'000;
inline constexpr std::int64_t kNewer = 13'000'100'000;

struct Delivery {
    FakePlatform platform;
    HeadlessFormHost host;
    std::vector<std::wstring> startedCommands;

    Delivery();
    void List(const std::string& text);  // the update list, cp1252 bytes
    FakeFile& Deliver(const std::wstring& name, const std::string& bytes = "neu", std::int64_t seconds = kNewer);
    FakeFile& Install(const std::wstring& name, const std::string& bytes = "alt", std::int64_t seconds = kOlder);
    std::string Installed(const std::wstring& name);  // the bytes, or "" when missing
    void Unregister();
    // The user presses "&Update" in the start dialog.
    void PressUpdate();

    // trust: the keys the updater is built with (none: the build without keys).
    ExitCode Run(const std::wstring& arguments, const DeliveryTrust& trust = {});
    // The log's lines without their date and time.
    std::vector<std::wstring> LogEvents(const std::wstring& path);
    // Calls that change a file or a registration, in order.
    std::vector<std::wstring> Writes() const;
};

// A target as a run names it in its record, with the waiting names it gives
// a target that has no leftovers beside it.
inline RecordedTarget Recorded(const std::wstring& path, bool existed, bool backupExisted = false,
                               bool control = false) {
    TargetFacts facts;
    facts.file.exists = existed;
    facts.backup.exists = backupExisted;
    // Without what the look before the run saw: any file under its names counts as the run's.
    RecordedTarget target = RecordTarget(path, facts, control);
    target.originalSeen.reset();
    target.oldBackupSeen.reset();
    return target;
}

}  // namespace upd::test
