// The window answers all through a run of thousands of files: the long
// stretches of file calls (the first look at every target, and, after the
// last file, the flush of the new files, the record's mark, the originals
// and old backups that go, the record's removal; or the whole undo) are
// handed away from the window's thread. No box is shown from there, and the
// hold on the end of the session, a window, stays with the window's thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Cp1252.h"
#include "support/Delivery.h"

using namespace upd;
using namespace upd::test;

namespace {

bool IsFileCall(const std::wstring& entry) {
    for (const wchar_t* kind : {L"LookAt", L"RenameFile", L"RemoveFiles", L"ClearAttributes", L"FlushFiles", L"Flush ",
                                L"CreateRecordFile", L"SelfRegister", L"SelfUnregister"})
        if (entry.rfind(kind, 0) == 0) return true;
    return false;
}

std::size_t LastIndexOf(const std::vector<std::wstring>& log, const std::wstring& prefix) {
    std::size_t last = log.size();
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].rfind(prefix, 0) == 0) last = i;
    return last;
}

struct EndCase {
    const char* name;
    const wchar_t* arguments;
    bool lastCopyFails;  // the run is undone after the first files were replaced
};
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class EndOfRun : public testing::TestWithParam<EndCase> {};

TEST_P(EndOfRun, TouchesTheDiskOnlyAwayFromTheWindow) {
    const EndCase& c = GetParam();
    Delivery d;
    d.List("[FILES]\r\nApp.exe\r\nNeu.txt\r\nGrid.ocx\r\nHilfe.chm\r\n");
    for (const wchar_t* name : {L"App.exe", L"Neu.txt", L"Grid.ocx", L"Hilfe.chm"}) d.Deliver(name);
    d.Install(L"App.exe", "alte App");
    d.Install(L"App.exe.BAK", "noch \u00e4lter");
    d.Install(L"Hilfe.chm", "alte Hilfe").readOnly = true;
    d.platform.AddFile(L"C:\\WINDOWS\\SYSTEM32\\Grid.ocx", "altes Steuerelement", kOlder);
    d.platform.RegisterControl(L"C:\\WINDOWS\\SYSTEM32\\Grid.ocx");
    d.platform.selfRegisterResults[FakePlatform::Key(L"C:\\WINDOWS\\SYSTEM32\\Grid.ocx")] = 0;
    if (c.lastCopyFails) d.platform.FailNext(L"CopyOver", L"D:\\Prog\\Hilfe.chm", Denied());

    const ExitCode code = d.Run(c.arguments);

    EXPECT_EQ(code, c.lastCopyFails ? ExitCode::Failed : ExitCode::Success);
    const std::vector<std::wstring>& log = d.platform.log;
    const std::size_t lastCopy = LastIndexOf(log, L"CopyOver");
    const std::size_t firstCopy = [&] {
        for (std::size_t i = 0; i < log.size(); ++i)
            if (log[i].rfind(L"CopyOver", 0) == 0) return i;
        return log.size();
    }();
    ASSERT_LT(lastCopy, log.size());
    // The first looks at the targets, before the first copy.
    std::size_t firstLooks = 0;
    for (std::size_t i = 0; i < firstCopy; ++i)
        if (log[i].rfind(L"LookAtWithBackup", 0) == 0) {
            ++firstLooks;
            EXPECT_TRUE(d.platform.LoggedAside(i)) << "on the window's thread: " << ToUtf8(log[i]);
        }
    EXPECT_EQ(firstLooks, 4u);
    // Everything after the last copy, or after the copy that failed, up to the end.
    std::size_t afterwards = 0;
    for (std::size_t i = lastCopy + 1; i < log.size(); ++i) {
        if (!IsFileCall(log[i])) continue;
        ++afterwards;
        EXPECT_TRUE(d.platform.LoggedAside(i)) << "on the window's thread: " << ToUtf8(log[i]);
    }
    EXPECT_GE(afterwards, 3u) << "the end of the run made fewer file calls than it must";
    // The hold on the end of the session is a window of the window's thread: made and let go there.
    std::size_t holds = 0;
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].rfind(L"EndOfSession", 0) == 0) {
            ++holds;
            EXPECT_FALSE(d.platform.LoggedAside(i)) << "away from the window's thread: " << ToUtf8(log[i]);
        }
    EXPECT_EQ(holds, 2u);
    EXPECT_EQ(d.platform.endOfSessionHolds, 0);
    EXPECT_FALSE(d.platform.HasFile(L"D:\\Prog\\KESTROVA-Update.journal"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndOfRun,
    testing::Values(EndCase{"CompleteWithBackups", L"/VERYSILENT /BACKUP", false},
                    EndCase{"CompleteWithoutBackups", L"/VERYSILENT /NOBACKUP", false},
                    EndCase{"UndoneAfterAFailedCopy", L"/VERYSILENT /BACKUP", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Work aside runs where no box can be shown: a box or a pump from there is a
// fault, and the fake says so as Windows would misbehave.
TEST(WorkAside, RefusesABoxOrAPumpFromAside) {
    FakePlatform fake;
    EXPECT_THROW(fake.WorkAside([&] { fake.ShowMessage(L"?", MB_OK, L"t"); }), std::logic_error);
    EXPECT_THROW(fake.WorkAside([&] { fake.PumpEvents(); }), std::logic_error);
    fake.WorkAside([] {});
    EXPECT_NO_THROW(fake.PumpEvents());
    EXPECT_EQ(fake.asideSpans.size(), 3u);
}

}  // namespace
