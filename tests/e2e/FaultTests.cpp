// Faults a real PC adds to the ones the updater names itself. Whatever the
// fault, no installed file is lost, and none is ever left torn.
#include "CopyRunSteps.h"
#include "Expectations.h"
#include "Scenario.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

// ---- the updater ended in the middle of a copy ----------------------------------------------

struct KillCase {
    const char* name;
    bool installed;  // an older version of the file is installed
    bool backup;
};
void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class KilledMidCopy : public testing::TestWithParam<KillCase> {};

TEST_P(KilledMidCopy, LeavesTheOldOrTheWholeNewFileAndTheNextRunFinishes) {
    const auto& c = GetParam();
    constexpr std::uint64_t kSize = std::uint64_t{512} << 20;
    const std::string old = "alte Version von Gross.dat\r\n";
    Scenario scenario;
    scenario.InstallProduct(c.installed ? std::vector<std::wstring>{L"Gross.dat"} : std::vector<std::wstring>{});
    MakeLargeFile(Delivered(scenario, L"Gross.dat"), kSize);
    scenario.WriteList({L"[FILES]", L"Gross.dat"});
    const std::wstring target = Installed(scenario, L"Gross.dat");
    const std::wstring temporary = target + L".~upd";
    {
        auto updater = scenario.Start();
        StartRun(updater, {.backup = c.backup, .ask = false});
        WaitFor([&] { return Exists(temporary) && SizeOf(temporary) > 0; }, L"the copy under its temporary name",
                kRunWait);
        updater.Kill();
    }
    ASSERT_TRUE(Exists(temporary)) << "the copy was over before the updater was ended";
    EXPECT_LT(SizeOf(temporary), kSize);
    // Under the file's own name: the old file, or nothing when it had been
    // moved to its backup or was never there; never part of the new one.
    if (c.installed && !c.backup) {
        EXPECT_EQ(ReadBytes(target), old);
    } else {
        EXPECT_FALSE(Exists(target));
    }
    if (c.installed && c.backup) EXPECT_EQ(ReadBytes(target + L".BAK"), old);

    // The next run overwrites the leftover and goes through.
    auto updater = scenario.Start();
    StartRun(updater, {.backup = c.backup, .ask = false});
    FinishWithReport(updater, 1, 1);
    EXPECT_EQ(SizeOf(target), kSize);
    EXPECT_EQ(Leftovers(scenario.InstallDir(), L"Gross.dat"), std::vector<std::wstring>{});
    if (c.installed && !c.backup) EXPECT_FALSE(Exists(target + L".BAK"));
}

INSTANTIATE_TEST_SUITE_P(Faults, KilledMidCopy,
                         testing::Values(KillCase{"NewFile", false, true}, KillCase{"ReplacedWithBackup", true, true},
                                         KillCase{"ReplacedWithoutBackup", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
