// A large control, registered by the silent run through the real Update.exe.
// A file of this size is flushed on a thread of its own right after its copy,
// and that flush holds it open for writing; the loader refuses such a file,
// so the registration must come only once the flush is over.
#include "CopyRunSteps.h"
#include "Expectations.h"
#include "Scenario.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

const std::wstring kMarkerKey = L"SOFTWARE\\KestrovaE2E";  // written by the test control, in HKLM
constexpr size_t kControlSize = size_t{64} << 20;

void ClearMarker() {
    DeleteRegistryKey(HKEY_LOCAL_MACHINE, kMarkerKey, KEY_WOW64_64KEY);
    DeleteRegistryKey(HKEY_LOCAL_MACHINE, kMarkerKey, KEY_WOW64_32KEY);
}

TEST(LargeControl, OfSixtyFourMebibytesRegistersInTheSilentRun) {
    Scenario scenario;
    SystemFile ocx(L".ocx");
    TempFolder logs{L"kestrova-log"};
    const std::wstring log = Join(logs.Path(), L"update.log");
    ClearMarker();
    scenario.InstallProduct({L"Kestrova.dat"});
    // The test control with bytes after its image: the loader maps the image
    // and ignores the rest, so it loads as it is. Made here, removed with the
    // scenario and the system file (a mapped image cannot be a sparse file).
    std::string control = ReadBytes(TestControlPath());
    ASSERT_LT(control.size(), kControlSize);
    control.resize(kControlSize, '\x5A');
    WriteBytes(Delivered(scenario, ocx.Name()), control);
    scenario.AddFile(L"Kestrova.dat", 2500);
    scenario.WriteList({L"[FILES]", ocx.Name(), L"Kestrova.dat"});

    auto updater = scenario.StartWith(L"/VERYSILENT /LOG=\"" + log + L"\"");
    const DWORD exitCode = updater.ExpectExit(kRunWait);
    const std::string logged = ReadBytes(log);
    EXPECT_EQ(exitCode, 0u) << logged;
    EXPECT_NE(logged.find(Narrow(L"Registriert: " + ocx.Named())), std::string::npos) << logged;
    EXPECT_TRUE(RegistryText(HKEY_LOCAL_MACHINE, kMarkerKey, L"Registered", UpdaterView()).has_value())
        << "the control did not register itself";
    EXPECT_TRUE(ReadBytes(ocx.Path()) == control) << "the installed control is not the delivered one";
    ClearMarker();
}

}  // namespace
}  // namespace e2e
