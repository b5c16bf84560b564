// A replaced file keeps the security of the file it replaces (who may read,
// run or change it, its owner and group); a file the run adds gets what its
// folder gives. The fake's `security` stands for the descriptor.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/Delivery.h"

using namespace upd;
using namespace upd::test;

namespace {

const std::wstring kSystem = L"C:\\WINDOWS\\SYSTEM32\\";
const std::wstring kOnlyAdministrators = L"nur Administratoren, gesch\u00fctzt";

struct SecurityCase {
    const char* name;
    const char* list;
    std::function<void(Delivery&)> arrange;
    const wchar_t* arguments;
    std::wstring target;    // the file whose security is checked after the run
    std::wstring security;  // what it must have
};

void PrintTo(const SecurityCase& c, std::ostream* out) { *out << c.name; }

class NewFile : public ::testing::TestWithParam<SecurityCase> {};

TEST_P(NewFile, TakesTheSecurityOfTheFileItReplaces) {
    const auto& c = GetParam();
    Delivery d;
    d.List(c.list);
    d.Deliver(L"App.exe");
    d.Deliver(L"Grid.dll");
    c.arrange(d);
    ASSERT_EQ(d.Run(c.arguments), ExitCode::Success);
    ASSERT_TRUE(d.platform.HasFile(c.target));
    EXPECT_EQ(d.platform.File(c.target).bytes, "neu");
    EXPECT_EQ(d.platform.File(c.target).security, c.security);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NewFile,
    ::testing::Values(
        SecurityCase{"ReplacedWithABackup", "[FILES]\r\nApp.exe\r\n",
                     [](Delivery& d) { d.Install(L"App.exe").security = kOnlyAdministrators; }, L"/VERYSILENT",
                     L"D:\\Prog\\App.exe", kOnlyAdministrators},
        SecurityCase{"ReplacedWithoutABackup", "[FILES]\r\nApp.exe\r\n",
                     [](Delivery& d) { d.Install(L"App.exe").security = kOnlyAdministrators; },
                     L"/VERYSILENT /NOBACKUP", L"D:\\Prog\\App.exe", kOnlyAdministrators},
        // The original waits aside, not as the backup, which holds an older one.
        SecurityCase{"AlreadyTheNewFileBesideItsBackup", "[FILES]\r\nApp.exe\r\n",
                     [](Delivery& d) {
                         d.Install(L"App.exe", "neu", kNewer).security = kOnlyAdministrators;
                         d.Install(L"App.exe.BAK", "original").security = L"die alte Sicherung";
                     },
                     L"/VERYSILENT", L"D:\\Prog\\App.exe", kOnlyAdministrators},
        SecurityCase{"ListedTwice", "[FILES]\r\nApp.exe\r\nApp.exe\r\n",
                     [](Delivery& d) { d.Install(L"App.exe").security = kOnlyAdministrators; }, L"/VERYSILENT",
                     L"D:\\Prog\\App.exe", kOnlyAdministrators},
        SecurityCase{"IntoTheSystemFolder", "[FILES]\r\nGrid.dll\r\n",
                     [](Delivery& d) { d.platform.AddFile(kSystem + L"Grid.dll", "alt").security = L"System"; },
                     L"/VERYSILENT", kSystem + L"Grid.dll", L"System"},
        // No original: nothing to take, not even from a stale backup.
        SecurityCase{"AddedBesideAStaleBackup", "[FILES]\r\nApp.exe\r\n",
                     [](Delivery& d) { d.Install(L"App.exe.BAK").security = kOnlyAdministrators; }, L"/VERYSILENT",
                     L"D:\\Prog\\App.exe", L""}),
    [](const auto& info) { return std::string(info.param.name); });

struct SecuredTarget : ::testing::Test {
    Delivery d;
    SecuredTarget() {
        d.List("[FILES]\r\nApp.exe\r\n");
        d.Deliver(L"App.exe");
        d.Install(L"App.exe").security = kOnlyAdministrators;
    }
    bool Logged(const std::wstring& line) {
        const auto events = d.LogEvents(L"C:\\Temp\\run.log");
        return std::find(events.begin(), events.end(), line) != events.end();
    }
};

// Rights that cannot be given would leave the product's file open to whoever
// the folder lets in: the copy fails, and the run is undone.
TEST_F(SecuredTarget, AnAccessListThatCannotBeGivenFailsTheCopy) {
    d.platform.FailNext(L"TakeSecurity", L"D:\\Prog\\App.exe", Denied());
    EXPECT_EQ(d.Run(L"/VERYSILENT /LOG=C:\\Temp\\run.log"), ExitCode::Failed);
    EXPECT_EQ(d.Installed(L"App.exe"), "alt");
    EXPECT_EQ(d.platform.File(L"D:\\Prog\\App.exe").security, kOnlyAdministrators);
    EXPECT_FALSE(d.platform.HasFile(L"D:\\Prog\\App.exe.BAK"));
    EXPECT_TRUE(Logged(L"Datei App.exe: C:\\Delivery\\App.exe -> D:\\Prog\\App.exe: Kopieren fehlgeschlagen, "
                       L"Fehler 5: " + Denied().text));
}

// Only a process that may restore files gives a file to another owner.
TEST_F(SecuredTarget, AnOwnerThatCannotBeGivenIsLoggedAndTheRunGoesOn) {
    const Failure refused{1307, L"Diese Sicherheits-ID kann nicht als Besitzer dieses Objekts zugewiesen werden."};
    d.platform.FailNext(L"TakeOwner", L"D:\\Prog\\App.exe", refused);
    EXPECT_EQ(d.Run(L"/VERYSILENT /LOG=C:\\Temp\\run.log"), ExitCode::Success);
    EXPECT_EQ(d.Installed(L"App.exe"), "neu");
    EXPECT_EQ(d.platform.File(L"D:\\Prog\\App.exe").security, kOnlyAdministrators);
    EXPECT_TRUE(Logged(L"Datei App.exe: C:\\Delivery\\App.exe -> D:\\Prog\\App.exe: Besitzer und Gruppe des Originals "
                       L"\u00fcbernehmen fehlgeschlagen, Fehler 1307: Diese Sicherheits-ID kann nicht als Besitzer "
                       L"dieses Objekts zugewiesen werden."));
}

}  // namespace
