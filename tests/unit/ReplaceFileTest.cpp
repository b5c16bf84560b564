// One file of the copy run: the decision and its question, the backup, the
// copy, the registration and the failures that stop the run.
#include <gtest/gtest.h>

#include <optional>

#include "copyrun/ReplaceFile.h"
#include "platform/Platform.h"
#include "state/UpdateState.h"
#include "support/FakePlatform.h"
#include "support/OneFileRun.h"

using namespace upd;
using namespace upd::test;

namespace {

constexpr std::int64_t kOld = 13'000'000'000;
constexpr std::int64_t kNew = 13'000'100'000;

struct Replacing : ::testing::Test {
    FakePlatform platform;
    UpdateState state;
    std::int64_t copied = 0;
    const std::wstring source = L"C:\\Delivery\\App.exe";
    const std::wstring target = L"D:\\Prog\\App.exe";

    Replacing() {
        state.InstallDir = L"D:\\Prog\\";
        platform.AddDirectory(L"D:\\Prog");
        platform.AddFile(source, "new content", kNew);
    }
    std::optional<ReplaceOutcome> Replace(const std::wstring& name = L"App.exe") {
        try {
            return ReplaceAsOneRun(platform, state, name, L"C:\\Delivery\\" + name, state.InstallDir + name, copied);
        } catch (const ProgramEnded&) {
            return std::nullopt;
        }
    }
};

// The calls without those that keep the record of the run.
std::vector<std::wstring> WithoutTheRecord(const std::vector<std::wstring>& log) {
    std::vector<std::wstring> calls;
    for (const auto& call : log)
        if (call.find(L"KESTROVA-Update.journal") == std::wstring::npos && call.rfind(L"EndOfSession", 0) != 0)
            calls.push_back(call);
    return calls;
}

struct ReasonCase {
    const char* name;
    std::int64_t targetTime, sourceTime;
    std::optional<std::int64_t> targetSize, sourceSize;
    bool ask;
    const wchar_t* reason;
};

class Reasons : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(Reasons, DecideWhetherToAsk) {
    const auto& c = GetParam();
    EXPECT_EQ(ConflictReason(FileStamp{c.targetTime}, FileStamp{c.sourceTime}, c.targetSize, c.sourceSize, c.ask),
              c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Reasons,
    ::testing::Values(
        ReasonCase{"OlderTargetNoAsk", 1, 2, 5, 5, false, L""},
        ReasonCase{"NewerTargetNoAsk", 3, 2, 5, 5, false, L"Die neue Datei ist \u00e4lter als das Original !"},
        ReasonCase{"NewerTargetAsk", 3, 2, 5, 5, true, L"Die neue Datei ist \u00e4lter als das Original !"},
        ReasonCase{"OlderTargetAsk", 1, 2, 5, 5, true, L"Die Zieldatei existiert !"},
        ReasonCase{"SameTimeSameSize", 2, 2, 5, 5, true,
                   L"Die Zieldatei existiert ! (die Dateien scheinen identisch zu sein)"},
        ReasonCase{"SameTimeOtherSize", 2, 2, 5, 6, true, L"Die Zieldatei existiert !"},
        ReasonCase{"UnreadableSizeCountsAsSame", 2, 2, std::nullopt, 6, true,
                   L"Die Zieldatei existiert ! (die Dateien scheinen identisch zu sein)"},
        ReasonCase{"UnreadableTimesAreZero", 0, 0, 5, 5, false, L""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Replacing, AbsentTargetIsCopiedWithoutQuestion) {
    state.BackupOld = true;
    platform.AddFile(target + L".BAK", "stale backup");
    ASSERT_EQ(Replace(), ReplaceOutcome::Copied);
    EXPECT_TRUE(platform.messages.empty());
    EXPECT_EQ(platform.File(target).bytes, "new content");
    EXPECT_FALSE(platform.HasFile(target + L".BAK"));  // an old backup goes even so
    EXPECT_EQ(copied, 1);
}

TEST_F(Replacing, OlderTargetBecomesBackupWithoutQuestion) {
    state.BackupOld = true;
    platform.AddFile(target, "old content", kOld);
    ASSERT_EQ(Replace(), ReplaceOutcome::Copied);
    EXPECT_TRUE(platform.messages.empty());
    EXPECT_EQ(platform.File(target + L".BAK").bytes, "old content");
    EXPECT_EQ(platform.File(target).bytes, "new content");
    // One look at the target (and its backup), one at the new file; no call
    // asks again what a look already told.
    EXPECT_EQ(WithoutTheRecord(platform.log),
              (std::vector<std::wstring>{L"LookAtWithBackup D:\\Prog\\App.exe", L"LookAt C:\\Delivery\\App.exe",
                                         L"PumpEvents", L"RenameFile D:\\Prog\\App.exe -> D:\\Prog\\App.exe.BAK",
                                         L"CopyOver C:\\Delivery\\App.exe -> D:\\Prog\\App.exe", L"FlushFiles 1"}));
}

TEST_F(Replacing, TargetWhoseAttributesCannotBeClearedIsStillBackedUp) {
    state.BackupOld = true;
    platform.AddFile(target, "old", kOld).readOnly = true;
    platform.FailNext(L"ClearAttributes", target, Denied());
    ASSERT_EQ(Replace(), ReplaceOutcome::Copied);
    EXPECT_EQ(platform.File(target + L".BAK").bytes, "old");
}

TEST_F(Replacing, ReadOnlyOldBackupIsRemovedToo) {
    state.BackupOld = true;
    platform.AddFile(target, "old", kOld);
    platform.AddFile(target + L".BAK", "older").readOnly = true;
    ASSERT_EQ(Replace(), ReplaceOutcome::Copied);
    EXPECT_EQ(platform.File(target + L".BAK").bytes, "old");
}

// A target that already is the new file (a second run after a failure, or a
// file listed twice) keeps the backup that holds the original.
struct KeptBackupCase {
    const char* name;
    std::string targetBytes;
    std::int64_t targetTime;
    const char* backupAfter;
};

class BackupOfTheOriginal : public Replacing, public ::testing::WithParamInterface<KeptBackupCase> {};

TEST_P(BackupOfTheOriginal, SurvivesWhenTheTargetIsAlreadyTheNewFile) {
    state.BackupOld = true;
    platform.AddFile(target, GetParam().targetBytes, GetParam().targetTime);
    platform.AddFile(target + L".BAK", "original");
    ASSERT_EQ(Replace(), ReplaceOutcome::Copied);
    EXPECT_EQ(platform.File(target + L".BAK").bytes, GetParam().backupAfter);
    EXPECT_EQ(platform.File(target).bytes, "new content");
    EXPECT_EQ(copied, 1);
    EXPECT_TRUE(platform.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackupOfTheOriginal,
    ::testing::Values(KeptBackupCase{"SameSizeAndTime", "new content", kNew, "original"},
                      KeptBackupCase{"SameTimeOtherSize", "new content, longer", kNew, "new content, longer"},
                      KeptBackupCase{"SameSizeOlderTime", "old content", kOld, "old content"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Replacing, FileListedTwiceKeepsTheOriginalInTheBackup) {
    state.BackupOld = true;
    platform.AddFile(target, "original", kOld);
    ASSERT_EQ(Replace(), ReplaceOutcome::Copied);
    ASSERT_EQ(Replace(), ReplaceOutcome::Copied);
    EXPECT_EQ(platform.File(target + L".BAK").bytes, "original");
    EXPECT_EQ(copied, 2);
}

TEST_F(Replacing, NewerTargetAsksWithTheFullQuestion) {
    platform.AddFile(target, std::string(1234567, 'o'), kNew + 50);
    platform.answers = {Answer::No};
    ASSERT_EQ(Replace(), ReplaceOutcome::Declined);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text,
              L"D:\\Prog\\App.exe (Original)\r\n\t1.234.567, T13000100050\r\n\r\n"
              L"App.exe (neue Version)\r\n\t11, T13000100000\r\n\r\n\r\n"
              L"Die neue Datei ist \u00e4lter als das Original !\r\n\r\nSoll die Datei ersetzt werden ?");
    EXPECT_EQ(platform.messages[0].style, MB_YESNO);
    EXPECT_EQ(platform.messages[0].title, L"KESTROVA Update");
    // Declined: nothing touched, nothing counted.
    EXPECT_EQ(WithoutTheRecord(platform.log),
              (std::vector<std::wstring>{L"LookAtWithBackup D:\\Prog\\App.exe", L"LookAt C:\\Delivery\\App.exe",
                                         L"ShowMessage " + platform.messages[0].text, L"PumpEvents", L"FlushFiles 0"}));
    EXPECT_EQ(copied, 0);
}

TEST_F(Replacing, ZeroByteTargetShowsNoSizeDigits) {
    platform.AddFile(target, "", kNew);
    state.AskBeforeReplace = true;
    platform.answers = {Answer::Yes};
    ASSERT_EQ(Replace(), ReplaceOutcome::Copied);
    EXPECT_EQ(platform.messages.at(0).text.substr(0, 43), L"D:\\Prog\\App.exe (Original)\r\n\t, T13000100000");
}

TEST_F(Replacing, AskingNotesFilesThatLookIdentical) {
    state.AskBeforeReplace = true;
    platform.AddFile(target, "new content", kNew);       // same size and time
    platform.AddFile(L"D:\\Prog\\Other.exe", "longer content", kNew);  // same time, other size
    platform.AddFile(L"C:\\Delivery\\Other.exe", "new content", kNew);
    platform.answers = {Answer::No, Answer::No};
    EXPECT_EQ(Replace(), ReplaceOutcome::Declined);
    EXPECT_EQ(Replace(L"Other.exe"), ReplaceOutcome::Declined);
    ASSERT_EQ(platform.messages.size(), 2u);
    const std::wstring tail = L"\r\n\r\nSoll die Datei ersetzt werden ?";
    EXPECT_TRUE(platform.messages[0].text.ends_with(
        L"Die Zieldatei existiert ! (die Dateien scheinen identisch zu sein)" + tail));
    EXPECT_TRUE(platform.messages[1].text.ends_with(L"\r\n\r\n\r\nDie Zieldatei existiert !" + tail));
}

TEST_F(Replacing, TimeThatIsNotThereShowsAsZero) {
    state.AskBeforeReplace = true;
    platform.AddFile(target, "old", 0);
    platform.answers = {Answer::No};
    ASSERT_EQ(Replace(), ReplaceOutcome::Declined);
    EXPECT_TRUE(platform.messages.at(0).text.starts_with(L"D:\\Prog\\App.exe (Original)\r\n\t3, 0\r\n\r\n"))
        << testing::PrintToString(platform.messages.at(0).text);
}

TEST_F(Replacing, QuestionThatCannotBeBuiltCountsAsDeclined) {
    platform.AddFile(target, "old", kNew + 1);
    platform.FailNext(L"LookAt", source, Denied());  // the new file's size is not known
    ASSERT_EQ(Replace(), ReplaceOutcome::Declined);
    EXPECT_TRUE(platform.messages.empty());
    EXPECT_EQ(platform.File(target).bytes, "old");
}

TEST_F(Replacing, ReadOnlyTargetWithoutBackupIsOverwritten) {
    platform.AddFile(target, "old", kOld).readOnly = true;
    ASSERT_EQ(Replace(), ReplaceOutcome::Copied);
    EXPECT_EQ(platform.File(target).bytes, "new content");
    EXPECT_FALSE(platform.HasFile(target + L".BAK"));
}

TEST_F(Replacing, ReadOnlyTargetWithBackupIsRenamed) {
    state.BackupOld = true;
    platform.AddFile(target, "old", kOld).readOnly = true;
    ASSERT_EQ(Replace(), ReplaceOutcome::Copied);
    EXPECT_EQ(platform.File(target + L".BAK").bytes, "old");
    EXPECT_FALSE(platform.File(target + L".BAK").readOnly);
}

TEST_F(Replacing, LockedTargetStopsWithRenameFailure) {
    state.BackupOld = true;
    platform.AddFile(target, "old", kOld).locked = true;
    EXPECT_EQ(Replace(), std::nullopt);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text,
              L"Fehler: D:\\Prog\\App.exe kann nicht umbenannt/gel\u00f6scht werden. Der Update-Process kann nicht "
              L"fortgef\u00fchrt werden. Wenn Sie Windows-NT benutzen, m\u00fcssen Sie lokale "
              L"Administratoren-Privilegien besitzen, um diese Funktion aus\u00fcben zu k\u00f6nnen.\r\n"
              L"Bitte beheben Sie den Fehler und starten das Programm erneut !\r\n\r\nFehlergrund: " +
                  SharingViolation().text);
    EXPECT_EQ(platform.messages[0].style, MB_OK | MB_ICONSTOP);
    EXPECT_EQ(platform.File(target).bytes, "old");
    EXPECT_EQ(platform.log.back(), L"EndProgram");
}

TEST_F(Replacing, FailedCopyPutsTheOriginalBack) {
    state.BackupOld = true;
    platform.AddFile(target, "old", kOld);
    platform.FailNext(L"CopyOver", target, Failure{112, L"Nicht gen\u00fcgend Speicherplatz."});
    EXPECT_EQ(Replace(), std::nullopt);
    EXPECT_EQ(platform.File(target).bytes, "old");
    EXPECT_FALSE(platform.HasFile(target + L".BAK"));
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text,
              L"Fehler: D:\\Prog\\App.exe konnte nicht kopiert/ersetzt werden. Stellen Sie sicher, dass Sie auf dem "
              L"Zielverzeichnis D:\\Prog\\ ausreichende Rechte besitzen und das Programm, welches upgedated werden "
              L"soll, nicht l\u00e4uft ! Starten Sie dann den Update-Prozess erneut.\r\n\r\n"
              L"Fehlergrund: Nicht gen\u00fcgend Speicherplatz.");
    EXPECT_EQ(platform.messages[0].style, MB_OK | MB_ICONSTOP);
    EXPECT_EQ(copied, 0);
}

// The list was read while the new file was there; by the copy it has gone.
// Without it the question cannot be built: that must not pass for a No.
TEST_F(Replacing, NewFileGoneSinceTheListStopsWithCopyFailure) {
    state.AskBeforeReplace = true;
    platform.AddFile(target, "old", kOld);
    platform.RemoveFiles(source);
    EXPECT_EQ(Replace(), std::nullopt);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_TRUE(platform.messages[0].text.starts_with(L"Fehler: D:\\Prog\\App.exe konnte nicht kopiert/ersetzt"))
        << testing::PrintToString(platform.messages[0].text);
    EXPECT_EQ(platform.File(target).bytes, "old");
    EXPECT_EQ(platform.log.back(), L"EndProgram");
}

TEST_F(Replacing, MissingSubfolderStopsWithCopyFailure) {
    platform.AddFile(L"C:\\Delivery\\sub\\x.txt", "x");
    EXPECT_EQ(Replace(L"sub\\x.txt"), std::nullopt);
    EXPECT_NE(platform.messages.at(0).text.find(L"konnte nicht kopiert/ersetzt werden"), std::wstring::npos);
}

TEST_F(Replacing, ControlsAreRegisteredAndFailuresReported) {
    state.BackupOld = true;
    platform.AddFile(L"C:\\Delivery\\Grid.ocx", "ocx", kNew);
    platform.AddFile(L"C:\\Delivery\\Bad.ocx", "ocx", kNew);
    platform.AddFile(L"C:\\Delivery\\Lib.dll", "dll", kNew);
    platform.selfRegisterResults[FakePlatform::Key(L"D:\\Prog\\Grid.ocx")] = 0;
    platform.selfRegisterResults[FakePlatform::Key(L"D:\\Prog\\Bad.ocx")] = 1;
    EXPECT_EQ(Replace(L"Grid.ocx"), ReplaceOutcome::Copied);
    EXPECT_EQ(Replace(L"Lib.dll"), ReplaceOutcome::Copied);
    EXPECT_EQ(Replace(L"Bad.ocx"), ReplaceOutcome::Copied);
    EXPECT_EQ(copied, 3);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text,
              L"Bei der Registrierung der Systemdatei D:\\Prog\\Bad.ocx ist es zu einem Problem gekommen !\r\n"
              L"Die Datei ist im Original als D:\\Prog\\Bad.ocx.BAK erhalten, wenn die Datei schon vorhanden gewesen "
              L"ist. M\u00f6glicherweise ist das Programm ohne diesen Update nicht voll funktionsf\u00e4hig !");
    EXPECT_EQ(platform.messages[0].style, MB_OK | MB_ICONSTOP);
    int registrations = 0;
    for (const auto& entry : platform.log) registrations += entry.rfind(L"SelfRegister", 0) == 0;
    EXPECT_EQ(registrations, 2);  // never for a DLL
}

TEST_F(Replacing, ControlThatCannotBeLoadedIsReported) {
    platform.AddFile(L"C:\\Delivery\\Gone.ocx", "ocx", kNew);
    EXPECT_EQ(Replace(L"Gone.ocx"), ReplaceOutcome::Copied);
    EXPECT_EQ(platform.messages.size(), 1u);
}

TEST_F(Replacing, HiddenTargetCountsAsAbsent) {
    // Not asked about although newer; without backups it is simply overwritten.
    platform.AddFile(target, "old", kNew + 100).hidden = true;
    ASSERT_EQ(Replace(), ReplaceOutcome::Copied);
    EXPECT_TRUE(platform.messages.empty());
    EXPECT_FALSE(platform.HasFile(target + L".BAK"));
    EXPECT_EQ(platform.File(target).bytes, "new content");
}

TEST_F(Replacing, HiddenTargetIsStillBackedUpOnceVisible) {
    // Clearing its attributes before the backup makes it an ordinary file, which is kept.
    state.BackupOld = true;
    platform.AddFile(target, "old", kNew + 100).hidden = true;
    ASSERT_EQ(Replace(), ReplaceOutcome::Copied);
    EXPECT_TRUE(platform.messages.empty());
    EXPECT_EQ(platform.File(target + L".BAK").bytes, "old");
}

}  // namespace
