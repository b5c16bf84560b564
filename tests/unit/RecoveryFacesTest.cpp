// A run that was ended is found by the next start whatever it is asked:
// interactively a box says it was undone, a silent run writes the same into
// its log, and the dry run only says that it would undo it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/Delivery.h"
#include "transaction/Recovery.h"
#include "transaction/RunRecord.h"

using namespace upd;
using namespace upd::test;

namespace {

// An installation as a run left it that was ended after replacing App.exe:
// the original waits as the backup, the new file stands under its name.
struct EndedRun : ::testing::Test {
    Delivery d;
    EndedRun() {
        d.List("[FILES]\r\nApp.exe\r\n");
        d.Deliver(L"App.exe");
        d.Install(L"App.exe", "neu");
        d.Install(L"App.exe.BAK", "alt");
        d.Install(L"KESTROVA-Update.journal", BeginningText({Recorded(L"D:\\Prog\\App.exe", true)}));
    }
    bool Logged(const std::wstring& event) {
        const auto events = d.LogEvents(L"C:\\Temp\\u.log");
        return std::find(events.begin(), events.end(), event) != events.end();
    }
};

TEST_F(EndedRun, SilentRunUndoesItWritesSoAndGoesOn) {
    ASSERT_EQ(d.Run(L"/VERYSILENT /NOBACKUP /LOG=C:\\Temp\\u.log"), ExitCode::Success);
    EXPECT_TRUE(Logged(L"Meldung (nicht angezeigt): " + RecoveredText() + L" \u2013 Antwort: OK"));
    EXPECT_TRUE(Logged(L"R\u00fcckg\u00e4ngig: Original zur\u00fcck: D:\\Prog\\App.exe.BAK -> D:\\Prog\\App.exe"));
    EXPECT_TRUE(d.platform.messages.empty());
    // Then the run itself, without a backup: the one made by the ended run is gone too.
    EXPECT_EQ(d.Installed(L"App.exe"), "neu");
    EXPECT_FALSE(d.platform.HasFile(L"D:\\Prog\\App.exe.BAK"));
    EXPECT_FALSE(d.platform.HasFile(L"D:\\Prog\\KESTROVA-Update.journal"));
}

TEST_F(EndedRun, DryRunSaysItWouldUndoItAndChangesNothing) {
    const DiskImage before = d.platform.Disk();
    ASSERT_EQ(d.Run(L"/VERYSILENT /PLAN /LOG=C:\\Temp\\u.log"), ExitCode::Success);
    EXPECT_TRUE(Logged(L"Plan: ein unterbrochenes Update w\u00fcrde zuerst r\u00fcckg\u00e4ngig gemacht "
                       L"(D:\\Prog\\KESTROVA-Update.journal)"));
    EXPECT_EQ(d.Installed(L"App.exe"), "neu");
    EXPECT_EQ(d.Installed(L"App.exe.BAK"), "alt");
    EXPECT_EQ(d.Installed(L"KESTROVA-Update.journal"), before.files.at(L"D:\\PROG\\KESTROVA-UPDATE.JOURNAL").bytes);
}

TEST_F(EndedRun, ARecoveryThatCannotFinishStopsBeforeAnythingElse) {
    d.platform.File(L"D:\\Prog\\App.exe").locked = true;  // the product runs again
    d.PressUpdate();
    ASSERT_EQ(d.Run(L""), ExitCode::Failed);
    ASSERT_EQ(d.platform.messages.size(), 1u);
    EXPECT_EQ(d.platform.messages[0].style, MB_OK | MB_ICONSTOP);
    EXPECT_TRUE(d.host.shown.empty());  // not even the start dialog
    // Nothing is lost: the record stays for the next start.
    EXPECT_EQ(d.Installed(L"App.exe.BAK"), "alt");
    EXPECT_TRUE(d.platform.HasFile(L"D:\\Prog\\KESTROVA-Update.journal"));
}

// The record lies in the installation directory; an elevated start acts on no
// file it names outside that directory and the system folder. Such a record
// is refused as an unreadable one is: the stop box, nothing touched, the
// record kept.
struct PlantedCase {
    const char* name;
    std::wstring outside;  // a file the record must not steer the start to
    std::function<std::string()> record;
};
void PrintTo(const PlantedCase& c, std::ostream* out) { *out << c.name; }

// An elevated start, interactive, over an installation that holds this record.
struct ElevatedStart {
    Delivery d;
    ExitCode Over(const std::string& record, const std::wstring& outside) {
        d.List("[FILES]\r\nApp.exe\r\n");
        d.Deliver(L"App.exe");
        d.Install(L"App.exe", "alt");
        d.platform.elevated = true;
        d.platform.AddFile(outside, "wichtig");
        // Owned and writable by administrators only, as an elevated run's own
        // record: what it names alone must keep it from steering the start.
        d.Install(L"KESTROVA-Update.journal", record).adminsOnly = true;
        d.PressUpdate();
        return d.Run(L"");
    }
};

class PlantedRecord : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedRecord, ElevatedStartTouchesNothingAndStopsAsForAnUnreadableOne) {
    const PlantedCase& c = GetParam();
    const std::string record = c.record();
    ElevatedStart planted;
    EXPECT_EQ(planted.Over(record, c.outside), ExitCode::Failed);
    Delivery& d = planted.d;
    EXPECT_TRUE(d.Writes().empty()) << testing::PrintToString(d.Writes());
    EXPECT_TRUE(d.platform.HasFile(c.outside) && d.platform.File(c.outside).bytes == "wichtig");
    EXPECT_EQ(d.Installed(L"App.exe"), "alt");
    EXPECT_EQ(d.Installed(L"KESTROVA-Update.journal"), record);
    EXPECT_TRUE(d.host.shown.empty());  // not even the start dialog

    ElevatedStart unreadable;
    ASSERT_EQ(unreadable.Over("kein Protokoll eines Updates", c.outside), ExitCode::Failed);
    const auto& expected = unreadable.d.platform.messages;
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(expected[0].style, MB_OK | MB_ICONSTOP);
    ASSERT_EQ(d.platform.messages.size(), 1u);
    EXPECT_EQ(d.platform.messages[0].text, expected[0].text);
    EXPECT_EQ(d.platform.messages[0].style, expected[0].style);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedRecord,
    ::testing::Values(
        PlantedCase{"ATargetOutside", L"C:\\Daten\\Wichtig.dat",
                    [] { return BeginningText({Recorded(L"C:\\Daten\\Wichtig.dat", false)}); }},
        // Begins with the installation directory, then climbs out of it.
        PlantedCase{"ATargetThatClimbsOut", L"D:\\Daten\\Wichtig.dat",
                    [] { return BeginningText({Recorded(L"D:\\Prog\\..\\Daten\\Wichtig.dat", false)}); }},
        // A complete record finishes: its clean-up would remove C:\Daten\X.~orig.
        PlantedCase{"ACleanUpOutside", L"C:\\Daten\\X.~orig",
                    [] {
                        return BeginningText({Recorded(L"D:\\Prog\\App.exe", true)}) +
                               CompletionText({{Afterwards::Discard, L"C:\\Daten\\X"}});
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
