// The folders, files and registry entry of one end-to-end scenario.
#include "Scenario.h"

#include "delivery/Manifest.h"
#include "delivery/SignManifest.h"
#include "platform/ControlIds.h"
#include "platform/win32/CngProof.h"

namespace e2e {

namespace {
std::wstring& UpdaterExeStorage() {
    static std::wstring path;
    return path;
}
bool updaterIs32Bit = false;
std::wstring keyedUpdater;
std::wstring testControl;

// The machine a program is built for, from its PE header; 0 when the file is not one.
WORD MachineOf(const std::wstring& path) {
    const std::string bytes = ReadBytes(path);
    auto word = [&](size_t at) -> DWORD {
        if (at + 2 > bytes.size()) return 0;
        return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
    };
    const size_t header = word(0x3C) | word(0x3E) << 16;
    if (word(0) != 0x5A4D || word(header) != 0x4550 || word(header + 2) != 0) return 0;  // "MZ", "PE\0\0"
    return static_cast<WORD>(word(header + 4));
}
}  // namespace

const std::wstring& UpdaterExe() { return UpdaterExeStorage(); }
void SetUpdaterExe(const std::wstring& path) {
    UpdaterExeStorage() = path;
    updaterIs32Bit = MachineOf(path) == IMAGE_FILE_MACHINE_I386;
}
bool UpdaterIs32Bit() { return updaterIs32Bit; }
std::wstring KeyedUpdaterExe() {
    if (!keyedUpdater.empty()) return keyedUpdater;
    const std::wstring& updater = UpdaterExe();
    const size_t slash = updater.find_last_of(L'\\') + 1;
    return updater.substr(0, slash) + L"keyed\\" + updater.substr(slash);
}
void SetKeyedUpdaterExe(const std::wstring& path) { keyedUpdater = path; }
REGSAM UpdaterView() { return updaterIs32Bit ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }
REGSAM OtherView() { return updaterIs32Bit ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

std::wstring TestControlPath() {
    std::wstring path = testControl;
    if (path.empty()) {
        wchar_t self[MAX_PATH * 2] = L"";
        GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
        path = self;
        path = path.substr(0, path.find_last_of(L'\\') + 1) + L"test_control.ocx";
    }
    // A control of the other bitness cannot be loaded by the updater, which then
    // rightly reports a failed registration: a scenario would fail for the robot's fault.
    if (MachineOf(path) != MachineOf(UpdaterExe()))
        throw RobotError(L"the test control " + path + L" is not built for the updater's machine (give --control=)");
    return path;
}
void SetTestControlPath(const std::wstring& path) { testControl = path; }

Scenario::Scenario(const std::wstring& updaterName, const std::wstring& deliveryName, const std::wstring& drive)
    : root_(L"kestrova-e2e", drive),
      delivery_(Join(root_.Path(), deliveryName)),
      install_(Join(root_.Path(), L"Programme\\Kestrova Buero")),
      updater_(Join(delivery_, updaterName)) {
    if (UpdaterExe().empty()) throw RobotError(L"no updater given (--updater= or UPDATER_EXE)");
    MakeFolders(delivery_);
    CopyOrFail(UpdaterExe(), updater_);
}

void Scenario::InstallElsewhere(const std::wstring& drive, const std::wstring& folder) {
    if (drive.empty()) {
        install_ = Join(root_.Path(), folder);
        return;
    }
    installRoot_.emplace(L"kestrova-e2e", drive);
    install_ = Join(installRoot_->Path(), folder);
}

void Scenario::UseInstallation(const std::wstring& folder) {
    install_ = folder;
    registration_.SetPath(install_);
}

void Scenario::DeliverUpdater(const std::wstring& exe) {
    if (MachineOf(exe) != MachineOf(UpdaterExe()))
        throw RobotError(L"the updater " + exe + L" is missing or not built for the updater's machine");
    CopyOrFail(exe, updater_);
}

std::wstring Scenario::ManifestPath() const {
    return updater_.substr(0, updater_.find_last_of(L'.')) + L".SIG";
}

void Scenario::Sign(const char* privateKeyPem) {
    const auto key = upd::ReadPrivateKeyPem(privateKeyPem);
    if (!key) throw RobotError(L"a test key does not read");
    upd::win32::CngProof proof;
    const std::wstring listName = ListPath().substr(ListPath().find_last_of(L'\\') + 1);
    const upd::SignedManifest manifest = upd::SignManifest(proof, *key, delivery_, listName);
    if (manifest.bytes.empty()) throw RobotError(L"the delivery cannot be signed: " + manifest.reason);
    WriteBytes(ManifestPath(), manifest.bytes);
}

std::wstring Scenario::ListPath() const {
    return updater_.substr(0, updater_.find_last_of(L'.')) + L".LST";
}

void Scenario::WriteList(const std::vector<std::wstring>& lines) { WriteListBytes(ListText(lines)); }

void Scenario::WriteListBytes(const std::string& bytes) { WriteBytes(ListPath(), bytes); }

void Scenario::AddFile(const std::wstring& relative, size_t size) {
    std::string bytes(size, '\0');
    unsigned seed = static_cast<unsigned>(relative.size() * 131 + size);
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<char>(seed >> 16);
    }
    WriteBytes(Join(delivery_, relative), bytes);
}

void Scenario::InstallProduct(const std::vector<std::wstring>& files) {
    MakeFolders(install_);
    // Any program serves as the product's executable; the updater only looks for it.
    CopyOrFail(UpdaterExe(), Join(install_, L"KESTROVA.EXE"));
    for (const auto& f : files) {
        WriteBytes(Join(install_, f), "alte Version von " + ToCp1252(f) + "\r\n");
        SetLastWriteTime(Join(install_, f), FileTimeOf(2003, 5, 1));
    }
    registration_.SetPath(install_);
}

Process Scenario::Start(const std::vector<EnvChange>& env, Rights rights) { return StartWith(L"", env, rights); }

Process Scenario::StartWith(const std::wstring& arguments, const std::vector<EnvChange>& env, Rights rights) {
    return Process::Start(updater_, arguments, root_.Path(), env, nullptr, rights);
}

TreeSnapshot Scenario::DiskState() const {
    TreeSnapshot state;
    for (auto& [path, file] : Snapshot(delivery_)) state[L"Lieferung\\" + path] = file;
    if (Exists(install_)) {
        for (auto& [path, file] : Snapshot(install_)) state[L"Installation\\" + path] = file;
    }
    return state;
}

HWND WaitForStartDialog(const Process& updater, Duration timeout) {
    HWND dialog = WaitForDialogWithControl(updater.Id(), ID_SETUP_INSTPATH, timeout);
    WaitUntilReady(dialog,
                   {ID_SETUP_LABEL1, ID_SETUP_INSTPATH, ID_SETUP_FRAME1, ID_SETUP_BACKUP, ID_SETUP_ASK,
                    ID_SETUP_INFO_LABEL, ID_SETUP_START, ID_SETUP_INFO, ID_SETUP_FILES},
                   timeout);
    return dialog;
}

}  // namespace e2e
