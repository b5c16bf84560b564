// The installation lookup: reading the "App Paths" values and cleaning up
// the directory they give.
// Input: the type of the PATH value and of the default value (one byte each;
// 0 leaves the value out), the length of PATH's data (two bytes, little
// endian), PATH's data, then the default value's data.
#include "fuzz/FuzzInput.h"
#include "setup/InstallLookup.h"
#include "state/UpdateState.h"
#include "support/FakePlatform.h"

using namespace upd;

namespace {

constexpr std::size_t kHeaderBytes = 4;

void SetValue(test::FakePlatform& platform, const std::wstring& key, const std::wstring& name, std::uint8_t type,
              std::string_view data) {
    if (type != 0) platform.SetRegistry(key, name, type, std::string(data));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeaderBytes) return 0;
    const std::string_view bytes = fuzz::Bytes(data, size).substr(kHeaderBytes);
    const std::size_t pathLength = std::min<std::size_t>(data[2] | (data[3] << 8), bytes.size());

    test::FakePlatform platform;
    const std::wstring key = kAppPathsKey + TargetProduct + L".EXE";
    SetValue(platform, key, L"PATH", data[0], bytes.substr(0, pathLength));
    SetValue(platform, key, L"", data[1], bytes.substr(pathLength));

    UpdateState state;
    const LookupResult found = LookUpInstallation(platform, state);
    fuzz::Require(found.directory.find(L';') == std::wstring::npos, "the directory ends before the first \";\"");
    fuzz::Require(found.directory.find(L'\0') == std::wstring::npos, "the directory ends before the first NUL");
    fuzz::Require(found.registered || found.directory.empty(), "an unregistered product gives no directory");
    return 0;
}
