// The record of a run that waits for the restart: which file is which, the
// confirmed actions, and the marks of the finishing step, read as a later
// start reads them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/Delivery.h"
#include "transaction/RunRecord.h"

using namespace upd;
using namespace upd::test;

namespace {

const std::wstring kExe = L"D:\\Prog\\KESTROVA.EXE";
const std::wstring kNew = L"D:\\Prog\\Neu.txt";

std::string Waiting() {
    RecordedTarget exe = Recorded(kExe, true, true);
    exe.known = {FileIdentity{7, 1, 10, 100}, FileIdentity{7, 2, 20, 200}, FileIdentity{7, 3, 30, 300}};
    RecordedTarget fresh = Recorded(kNew, false);
    fresh.known.fresh = FileIdentity{9, 4, 40, 400};
    const std::vector<RecordedTarget> targets{exe, fresh};
    return BeginningText(targets) +
           RestartText({{Afterwards::KeepAsBackup, kExe}, {Afterwards::Discard, kNew}}, targets,
                       std::wstring(L"C:\\Windows\\Temp\\KESTROVA-Neustart-1\\Lieferung"),
                       {L"run a.cmd", L"MSG Hallo\tWelt"});
}

TEST(RestartRecord, TellsEachFileAndTheActionsOnceItsPartIsWhole) {
    const auto record = ReadRunRecord(Waiting());
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->waitsForRestart);
    EXPECT_FALSE(record->complete);
    EXPECT_FALSE(record->undoing);
    ASSERT_EQ(record->targets.size(), 2u);
    EXPECT_EQ(record->targets[0].known.original, (FileIdentity{7, 1, 10, 100}));
    EXPECT_EQ(record->targets[0].known.oldBackup, (FileIdentity{7, 2, 20, 200}));
    EXPECT_EQ(record->targets[0].known.fresh, (FileIdentity{7, 3, 30, 300}));
    EXPECT_FALSE(record->targets[1].known.original);
    EXPECT_EQ(record->targets[1].known.fresh, (FileIdentity{9, 4, 40, 400}));
    EXPECT_EQ(record->actions, (std::vector<std::wstring>{L"run a.cmd", L"MSG Hallo\tWelt"}));
    ASSERT_TRUE(record->actionsFolder);
    EXPECT_EQ(*record->actionsFolder, L"C:\\Windows\\Temp\\KESTROVA-Neustart-1\\Lieferung");
}

// A file's number on its volume uses all 64 bits (NTFS keeps a sequence
// number in the top ones): the record gives it back whole.
TEST(RestartRecord, KeepsTheLargestNumbersAFileCanHave) {
    RecordedTarget exe = Recorded(kExe, true, true);
    const FileIdentity largest{UINT32_MAX, UINT64_MAX, INT64_MAX, INT64_MAX};
    exe.known.original = largest;
    const std::vector<RecordedTarget> targets{exe};
    const auto record = ReadRunRecord(BeginningText(targets) +
                                      RestartText({{Afterwards::KeepAsBackup, kExe}}, targets, std::nullopt, {}));
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->waitsForRestart);
    EXPECT_EQ(record->targets[0].known.original, largest);
}

TEST(RestartRecord, WithoutItsLastLineThePartCountsAsNotWritten) {
    std::string cut = Waiting();
    cut.resize(cut.size() - 3);
    const auto record = ReadRunRecord(cut);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->begun);
    EXPECT_FALSE(record->waitsForRestart);
    EXPECT_FALSE(record->actionsFolder);
    EXPECT_FALSE(record->targets[0].known.fresh);
}

struct MarkCase {
    const char* name;
    const char* marks;  // after the part that waits: C the finishing step's mark, W its taking back
    bool complete;
    bool undoing;
};
void PrintTo(const MarkCase& c, std::ostream* out) { *out << c.name; }
class RestartMarks : public ::testing::TestWithParam<MarkCase> {};

TEST_P(RestartMarks, AnUndoOnceBegunIsNeverFinishedForward) {
    std::string bytes = Waiting();
    for (const char* mark = GetParam().marks; *mark; ++mark) bytes += *mark == 'C' ? CompletionText({}) : WithdrawalText();
    const auto record = ReadRunRecord(bytes);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->waitsForRestart);
    EXPECT_EQ(record->complete, GetParam().complete);
    EXPECT_EQ(record->undoing, GetParam().undoing);
}

INSTANTIATE_TEST_SUITE_P(
    Marks, RestartMarks,
    ::testing::Values(MarkCase{"Complete", "C", true, false}, MarkCase{"UndoBegun", "W", false, true},
                      MarkCase{"UndoBegunThenAMark", "WC", false, true},
                      MarkCase{"AMarkTakenBack", "CW", false, false},
                      MarkCase{"AMarkTakenBackAndMadeAgain", "CWC", true, false},
                      MarkCase{"AMarkTakenBackThenAnUndo", "CWW", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
