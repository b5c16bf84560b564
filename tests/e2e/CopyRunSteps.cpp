// Steps and texts of the copy run that several groups of scenarios share.
#include "CopyRunSteps.h"

#include <atomic>

#include "Expectations.h"
#include "platform/ControlIds.h"

namespace e2e {

std::wstring ErrorText(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    // An empty reason would let a message without one pass.
    if (text.empty()) throw RobotError(L"no system text for error " + std::to_wstring(code));
    return text;
}

std::wstring RenameFailureText(const std::wstring& target, DWORD error) {
    return L"Fehler: " + target +
           L" kann nicht umbenannt/gel\u00f6scht werden. Der Update-Process kann nicht fortgef\u00fchrt werden. "
           L"Wenn Sie Windows-NT benutzen, m\u00fcssen Sie lokale Administratoren-Privilegien besitzen, um diese "
           L"Funktion aus\u00fcben zu k\u00f6nnen.\r\nBitte beheben Sie den Fehler und starten das Programm "
           L"erneut !\r\n\r\nFehlergrund: " +
           ErrorText(error);
}

std::wstring HarnessSetting(const wchar_t* name) {
    wchar_t value[MAX_PATH * 2] = L"";
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
    return length > 0 && length < MAX_PATH * 2 ? std::wstring(value, length) : std::wstring();
}

std::string OldBytesOf(const std::wstring& name) { return "alte Version von " + ToCp1252(name) + "\r\n"; }

std::wstring CopyFailureText(const std::wstring& target, const std::wstring& installDir, DWORD error) {
    return L"Fehler: " + target +
           L" konnte nicht kopiert/ersetzt werden. Stellen Sie sicher, dass Sie auf dem Zielverzeichnis " +
           installDir +
           L" ausreichende Rechte besitzen und das Programm, welches upgedated werden soll, nicht l\u00e4uft ! "
           L"Starten Sie dann den Update-Prozess erneut.\r\n\r\nFehlergrund: " +
           ErrorText(error);
}


// Sets the options in the start dialog and presses "&Update". `beforeStart`
// runs once the dialog is up, for faults that must not meet the list reading.
void StartRun(Process& updater, Options options, const std::function<void()>& beforeStart) {
    HWND dialog = WaitForStartDialog(updater);
    SetChecked(dialog, ID_SETUP_BACKUP, options.backup);
    SetChecked(dialog, ID_SETUP_ASK, options.ask);
    if (beforeStart) beforeStart();
    if (!ControlEnabled(dialog, ID_SETUP_START)) throw RobotError(L"\"&Update\" is not enabled");
    Click(dialog, ID_SETUP_START);
}

// The box that ends every complete run; OK ends the program.
void FinishWithReport(Process& updater, int copied, int listed) {
    auto box = WaitForMessageBox(updater.Id(), kDialogTitle, kRunWait);
    EXPECT_EQ(Narrow(box.Text()), Narrow(ReportText(copied, listed)));
    EXPECT_EQ(box.Buttons(), std::vector<int>{IDOK});
    EXPECT_EQ(box.Icon(), BoxIcon::Information);
    box.Press(IDOK);
    ExpectEndedCleanly(updater, kRunWait);
}

// A message with the stop icon and OK alone.
void AcknowledgeStop(Process& updater, const std::wstring& text) {
    auto box = WaitForMessageBox(updater.Id(), kDialogTitle, kRunWait);
    EXPECT_EQ(Narrow(box.Text()), Narrow(text));
    EXPECT_EQ(box.Buttons(), std::vector<int>{IDOK});
    EXPECT_EQ(box.Icon(), BoxIcon::Stop);
    box.Press(IDOK);
}

void AcknowledgeRecovery(Process& updater) {
    auto box = WaitForMessageBox(updater.Id(), kDialogTitle, kRunWait);
    EXPECT_EQ(Narrow(box.Text()), Narrow(kRecoveredText));
    EXPECT_EQ(box.Buttons(), std::vector<int>{IDOK});
    EXPECT_EQ(box.Icon(), BoxIcon::Information);
    box.Press(IDOK);
}

std::wstring RunRecord(const Scenario& s) { return Join(s.InstallDir(), L"KESTROVA-Update.journal"); }

std::wstring Delivered(const Scenario& s, const std::wstring& name) { return Join(s.DeliveryDir(), name); }
std::wstring Installed(const Scenario& s, const std::wstring& name) { return Join(s.InstallDir(), name); }

namespace {

// A 64-bit program sees a 32-bit updater's system folder as SysWOW64.
bool SystemFoldersDiffer() { return UpdaterIs32Bit() && sizeof(void*) == 8; }

// The system folder of 32-bit programs, which they themselves call SYSTEM32.
std::wstring Wow64SystemFolder() {
    wchar_t folder[MAX_PATH] = L"";
    if (!GetSystemWow64DirectoryW(folder, MAX_PATH)) throw RobotError(L"this system has no 32-bit system folder");
    return folder;
}

}  // namespace

// The system folder as Windows names it, whatever WINDIR and PATH say: the
// scenarios start the updater elevated, as Wine starts every program.
std::wstring SystemFolderAsNamed() {
    wchar_t folder[MAX_PATH] = L"";
    GetSystemDirectoryW(folder, MAX_PATH);
    return folder;
}

std::wstring SystemFolder() { return SystemFoldersDiffer() ? Wow64SystemFolder() : SystemFolderAsNamed(); }

std::wstring OtherSystemFolder() { return SystemFoldersDiffer() ? SystemFolderAsNamed() : Wow64SystemFolder(); }

std::vector<std::wstring> FilesMatching(const std::wstring& folder, const std::wstring& pattern) {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW(Join(folder, pattern).c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") found.push_back(name);
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return found;
}

std::vector<std::wstring> Leftovers(const std::wstring& folder, const std::wstring& name) {
    return FilesMatching(folder, name + L".~*");
}

std::wstring Grouped(std::uint64_t value) {
    std::wstring digits = std::to_wstring(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), L".");
    return digits;
}

// A file kept open by this program, which is another process than the
// updater. Without FILE_SHARE_DELETE the file cannot be renamed; with a share
// mode of 0 it cannot be opened at all.
FileHandle HoldOpen(const std::wstring& path, DWORD share, DWORD access) {
    FileHandle file(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw RobotError(L"cannot hold " + path + L" open (error " + std::to_wstring(GetLastError()) + L")");
    return file;
}

void RemoveIfThere(const std::wstring& path) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
}

SystemFile::SystemFile(const std::wstring& extension) {
    static std::atomic<int> counter{0};
    name_ = L"E2eKopie" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++counter) + extension;
    Remove();
}

void SystemFile::Remove() const {
    RemoveIfThere(Path());
    RemoveIfThere(Backup());
    for (const auto& left : Leftovers(SystemFolder(), name_)) RemoveIfThere(Join(SystemFolder(), left));
}

namespace {
const std::wstring kMarkerKey = L"SOFTWARE\\KestrovaE2E";  // written by test_control.ocx
}  // namespace

RegistrationMarker::~RegistrationMarker() {
    try {
        Clear();
    } catch (const RobotError&) {
        // The next scenario clears it before it starts.
    }
}

std::optional<std::wstring> RegistrationMarker::RegisteredPath() const {
    return RegistryText(HKEY_LOCAL_MACHINE, kMarkerKey, L"Registered", UpdaterView());
}

std::optional<std::wstring> RegistrationMarker::UnregisteredPath() const {
    return RegistryText(HKEY_LOCAL_MACHINE, kMarkerKey, L"Unregistered", UpdaterView());
}

bool RegistrationMarker::OtherViewUntouched() const {
    return !RegistryText(HKEY_LOCAL_MACHINE, kMarkerKey, L"Registered", OtherView()) &&
           !RegistryText(HKEY_LOCAL_MACHINE, kMarkerKey, L"Unregistered", OtherView());
}

void RegistrationMarker::Clear() {
    DeleteRegistryKey(HKEY_LOCAL_MACHINE, kMarkerKey, KEY_WOW64_64KEY);
    DeleteRegistryKey(HKEY_LOCAL_MACHINE, kMarkerKey, KEY_WOW64_32KEY);
}

std::wstring BesideThisProgram(const std::wstring& name) {
    wchar_t self[MAX_PATH * 2] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
    std::wstring path = self;
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

}  // namespace e2e
