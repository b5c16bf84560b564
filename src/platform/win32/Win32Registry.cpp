#include "platform/win32/FlushBehind.h"
#include "platform/win32/Handles.h"
#include "platform/win32/SystemFailure.h"
#include "platform/win32/Win32Platform.h"

namespace upd::win32 {
namespace {

constexpr DWORD kValueBufferSize = 1024;

HKEY RootKey(RegistryRoot root) {
    return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// The registry view of the other bitness. A vendor ships the i686 build for a
// product's 32-bit controls even when the product itself is 64-bit and its
// installer registered it through the 64-bit view; the x86_64 build may meet a
// 32-bit product. Since Windows 7 "App Paths" is one key for both views; on
// 64-bit Vista and Server 2008 each view has its own. On 32-bit Windows the
// flag is ignored and names the same key.
#ifdef _WIN64
constexpr REGSAM kOtherView = KEY_WOW64_32KEY;
#else
constexpr REGSAM kOtherView = KEY_WOW64_64KEY;
#endif

// Opens the key in this program's own view; only where that view has no such
// key at all, in the other one. A key of the own view is the product's entry
// for this build, and is used alone, also when it lacks the value asked for.
LONG OpenForReading(HKEY root, const std::string& subKey, RegistryKey& key) {
    // Read access only: the updater never writes there.
    LONG result = ::RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ, key.receive());
    if (result == ERROR_FILE_NOT_FOUND)
        result = ::RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ | kOtherView, key.receive());
    return result;
}

// OLE's library, loaded at the first registration from the system folder:
// most runs register nothing, and every start would pay for loading it. It
// stays loaded: OLE may leave threads of its own that run its code.
HMODULE Ole32() {
    static const HMODULE ole32 = ::LoadLibraryExW(L"ole32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return ole32;
}

template <class F>
F OleFunction(const char* name) {
    // Through void(*)(): the one cast between function types the compiler accepts silently.
    return Ole32() ? reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(Ole32(), name))) : nullptr;
}

// OLE stays initialised while a control registers itself; undone only if done here.
class OleScope {
public:
    OleScope() {
        const auto initialize = OleFunction<HRESULT(WINAPI*)(void*)>("OleInitialize");
        uninitialize_ = OleFunction<void(WINAPI*)()>("OleUninitialize");
        initialised_ = initialize && uninitialize_ && SUCCEEDED(initialize(nullptr));
    }
    ~OleScope() {
        if (initialised_) uninitialize_();
    }
    OleScope(const OleScope&) = delete;
    OleScope& operator=(const OleScope&) = delete;

private:
    void(WINAPI* uninitialize_)() = nullptr;
    bool initialised_ = false;
};

}  // namespace

Result<RegistryValue> Win32Platform::ReadRegistry(RegistryRoot root, const std::wstring& subKey,
                                                  const std::wstring& valueName) {
    const std::string subKeyAnsi = ToAnsi(subKey);
    const std::string nameAnsi = ToAnsi(valueName);
    RegistryKey key;
    if (const LONG result = OpenForReading(RootKey(root), subKeyAnsi, key)) return FailureOf(static_cast<DWORD>(result));
    RegistryValue value;
    value.data.assign(kValueBufferSize, '\0');
    DWORD type = 0;
    DWORD size = kValueBufferSize;
    // A value larger than the buffer (ERROR_MORE_DATA) is a failure like any other.
    if (const LONG result = ::RegQueryValueExA(key.get(), nameAnsi.c_str(), nullptr, &type,
                                               reinterpret_cast<BYTE*>(value.data.data()), &size))
        return FailureOf(static_cast<DWORD>(result));
    value.type = type;
    value.data.resize(size);
    return value;
}

namespace {

// Loads the control by its full path and calls one of its server entries
// (DllRegisterServer, DllUnregisterServer) with OLE initialised.
Result<std::int32_t> CallServerEntry(const std::wstring& path, const char* entryName) {
    using ServerFunction = HRESULT(STDAPICALLTYPE*)();
    // A control just copied may still be held open for writing by its flush
    // (a large one is flushed behind the copy), and the loader refuses a file
    // that anyone may write to: the flush ends first, also before the undo's
    // unregistration.
    ReleaseFromFlush(path);
    const OleScope ole;
    // Declared after the OLE scope: the control is unloaded before OLE goes.
    // The control's own dependencies come from its folder and the system folder
    // only: never from the updater's folder, which may be a download folder, in
    // a process that may run elevated. Systems without these flags refuse them
    // as invalid; there the altered search order does the nearest to it.
    ModuleHandle control(::LoadLibraryExW(path.c_str(), nullptr,
                                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!control && ::GetLastError() == ERROR_INVALID_PARAMETER)
        control.reset(::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!control) return LastFailure();
    const FARPROC entry = ::GetProcAddress(control.get(), entryName);
    if (!entry) return LastFailure();
    // Through void(*)(): the one cast between function types the compiler accepts silently.
    const auto server = reinterpret_cast<ServerFunction>(reinterpret_cast<void (*)()>(entry));
    return static_cast<std::int32_t>(server());
}

}  // namespace

Result<std::int32_t> Win32Platform::SelfRegister(const std::wstring& path) {
    return CallServerEntry(path, "DllRegisterServer");
}

Result<std::int32_t> Win32Platform::SelfUnregister(const std::wstring& path) {
    return CallServerEntry(path, "DllUnregisterServer");
}

}  // namespace upd::win32
