// Controls in the system folder, where the two builds differ: each registers
// a control of its own bitness, in its own registry view and system folder,
// silently too, and takes a control it added away again when its run is undone,
// after a failure or at the next start after a kill.
#include "CopyRunSteps.h"
#include "Expectations.h"
#include "Scenario.h"

#include <gtest/gtest.h>

#include <string>

namespace e2e {
namespace {

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The control sees its system folder as SYSTEM32 also where this program sees SysWOW64.
bool NamesTheControl(const std::optional<std::wstring>& marked, const SystemFile& ocx) {
    return marked && (SamePath(*marked, ocx.Path()) || SamePath(*marked, ocx.Named()));
}

bool LogHas(const std::wstring& log, const std::wstring& text) {
    return ReadBytes(log).find(Narrow(text)) != std::string::npos;  // the log is UTF-8
}

// ---- registration in a silent run ------------------------------------------------------------

struct SilentCase {
    const char* name;
    std::optional<std::wstring> result;  // TEST_CONTROL_RESULT; none: the control answers 0
    DWORD exitCode;
    const wchar_t* logBefore;  // the log's line: these words, the control's path, then logAfter
    const wchar_t* logAfter;
};
void PrintTo(const SilentCase& c, std::ostream* out) { *out << c.name; }

class SilentRegistration : public testing::TestWithParam<SilentCase> {};

// The control first: the file after it shows that the run goes on.
TEST_P(SilentRegistration, RegistersInTheUpdatersViewLogsAndGoesOn) {
    const auto& c = GetParam();
    Scenario scenario;
    SystemFile ocx(L".ocx");
    RegistrationMarker marker;
    TempFolder logs(L"kestrova-log");
    const std::wstring log = Join(logs.Path(), L"update.log");
    scenario.InstallProduct({L"Kestrova.dat"});
    CopyOrFail(TestControlPath(), Delivered(scenario, ocx.Name()));
    scenario.AddFile(L"Kestrova.dat", 2500);
    scenario.WriteList({L"[FILES]", ocx.Name(), L"Kestrova.dat"});

    auto updater = scenario.StartWith(L"/VERYSILENT /LOG=\"" + log + L"\"", {{L"TEST_CONTROL_RESULT", c.result}});
    EXPECT_EQ(updater.ExpectExit(kRunWait), c.exitCode);

    EXPECT_TRUE(NamesTheControl(marker.RegisteredPath(), ocx)) << "not registered in the updater's view";
    EXPECT_TRUE(marker.OtherViewUntouched()) << "the control ran in a process of the other bitness";
    EXPECT_TRUE(LogHas(log, c.logBefore + ocx.Named() + c.logAfter)) << ReadBytes(log);
    EXPECT_EQ(ReadBytes(ocx.Path()), ReadBytes(Delivered(scenario, ocx.Name())));
    EXPECT_FALSE(Exists(Join(OtherSystemFolder(), ocx.Name()))) << "the control went into the other bitness's folder";
    EXPECT_EQ(ReadBytes(Installed(scenario, L"Kestrova.dat")), ReadBytes(Delivered(scenario, L"Kestrova.dat")));
}

INSTANTIATE_TEST_SUITE_P(
    Controls, SilentRegistration,
    testing::Values(SilentCase{"Succeeds", std::nullopt, 0, L"Registriert: ", L"\r\n"},
                    SilentCase{"ReturnsFailureHresult", L"80004005", 1603, L"Registrierung von ",
                               L" fehlgeschlagen, Wert -2147467259\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a control that an undone run had added ----------------------------------------------------

struct UndoCase {
    const char* name;
    // Runs the update over the list [control, Kestrova.dat, `last`] until it
    // is undone; `last` is what lets it fail or gives the time to end it.
    void (*run)(Scenario& scenario, const SystemFile& ocx, const RegistrationMarker& marker);
    const wchar_t* last;
};
void PrintTo(const UndoCase& c, std::ostream* out) { *out << c.name; }

// The help file's folder is missing in the installation: its copy fails,
// after the control was copied and registered.
void FailSilently(Scenario& scenario, const SystemFile&, const RegistrationMarker&) {
    auto updater = scenario.StartWith(L"/VERYSILENT");
    EXPECT_EQ(updater.ExpectExit(kRunWait), 1603u);
}

// Ended while it copies a large file, after the control; the next start puts
// the installation back, says so, and the user closes its dialog.
void KillAndStartAgain(Scenario& scenario, const SystemFile& ocx, const RegistrationMarker& marker) {
    {
        auto updater = scenario.Start();
        StartRun(updater, {.backup = true, .ask = false});
        WaitFor([&] { return Exists(Installed(scenario, L"Gross.dat.~upd")); }, L"the large file's copy", kRunWait);
        updater.Kill();
    }
    ASSERT_TRUE(Exists(ocx.Path())) << "the run was ended before it added the control";
    ASSERT_TRUE(NamesTheControl(marker.RegisteredPath(), ocx)) << "the run was ended before it registered the control";
    auto updater = scenario.Start();
    AcknowledgeRecovery(updater);
    PostClose(WaitForStartDialog(updater, kRunWait));
    EXPECT_EQ(updater.ExpectExit(kRunWait), 1602u);
}

class UndoneRun : public testing::TestWithParam<UndoCase> {};

TEST_P(UndoneRun, UnregistersTheControlItAddedAndRemovesIt) {
    const auto& c = GetParam();
    Scenario scenario;
    SystemFile ocx(L".ocx");
    RegistrationMarker marker;
    scenario.InstallProduct({L"Kestrova.dat"});
    CopyOrFail(TestControlPath(), Delivered(scenario, ocx.Name()));
    scenario.AddFile(L"Kestrova.dat", 2500);
    if (std::wstring(c.last) == L"Gross.dat") MakeLargeFile(Delivered(scenario, c.last), std::uint64_t{256} << 20);
    else scenario.AddFile(c.last, 1000);
    scenario.WriteList({L"[FILES]", ocx.Name(), L"Kestrova.dat", c.last});
    const TreeSnapshot before = Snapshot(scenario.InstallDir());

    c.run(scenario, ocx, marker);

    EXPECT_TRUE(NamesTheControl(marker.RegisteredPath(), ocx)) << "not registered in the updater's view";
    EXPECT_TRUE(NamesTheControl(marker.UnregisteredPath(), ocx)) << "not unregistered in the updater's view";
    EXPECT_TRUE(marker.OtherViewUntouched()) << "the control ran in a process of the other bitness";
    EXPECT_FALSE(Exists(ocx.Path()));
    EXPECT_EQ(Leftovers(SystemFolder(), ocx.Name()), std::vector<std::wstring>{});
    EXPECT_FALSE(Exists(Join(OtherSystemFolder(), ocx.Name())));
    EXPECT_EQ(Narrow(Differences(before, Snapshot(scenario.InstallDir()))), "");
}

INSTANTIATE_TEST_SUITE_P(Controls, UndoneRun,
                         testing::Values(UndoCase{"AfterAFailure", FailSilently, L"Hilfe\\k.chm"},
                                         UndoCase{"AtTheStartAfterAKill", KillAndStartAgain, L"Gross.dat"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
