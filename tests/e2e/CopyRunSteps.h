#pragma once
// Steps and texts of the copy run that several groups of scenarios share:
// start the run with the options set, read its stop messages and its report,
// and find the files it works on.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Scenario.h"

namespace e2e {

inline const std::wstring kCopyTitle = L"KESTROVA Update (ausf\u00fchren)";
// A registration and a first run of OLE can be slow on a fresh Wine server.
inline constexpr Duration kRunWait = 30s;

// The platform's text for an error number, as the updater puts it after "Fehlergrund: ".
std::wstring ErrorText(DWORD code);
std::wstring RenameFailureText(const std::wstring& target, DWORD error);
std::wstring CopyFailureText(const std::wstring& target, const std::wstring& installDir, DWORD error);

struct Options {
    bool backup = true;  // "Vorhandene Dateien vor dem Ersetzen umbenennen" (to .BAK)
    bool ask = false;    // "Vor jedem Überschreiben nachfragen"
};

// Sets the options in the start dialog and presses "&Update". `beforeStart`
// runs once the dialog is up, for faults that must not meet the list reading.
void StartRun(Process& updater, Options options, const std::function<void()>& beforeStart = {});
// The box that ends every complete run; OK ends the program.
void FinishWithReport(Process& updater, int copied, int listed);
// A message with the stop icon and OK alone.
void AcknowledgeStop(Process& updater, const std::wstring& text);
// What a start says when it has undone a run that was ended: read and confirmed.
inline const std::wstring kRecoveredText =
    L"Ein unterbrochenes Update von KESTROVA wurde r\u00fcckg\u00e4ngig gemacht. Die Installation ist wieder auf "
    L"dem Stand vor diesem Update.";
void AcknowledgeRecovery(Process& updater);
// The record a run keeps in the installation directory while it changes it.
std::wstring RunRecord(const Scenario& s);

std::wstring Delivered(const Scenario& s, const std::wstring& name);
std::wstring Installed(const Scenario& s, const std::wstring& name);
// Where the updater puts ".DLL" and ".OCX" files, as this program sees that
// folder (a 32-bit updater's system folder is SysWOW64 to a 64-bit program).
std::wstring SystemFolder();
// The system folder of the other bitness, where the updater's files must not land.
std::wstring OtherSystemFolder();
// The system folder as the updater names it in its messages: WINDIR and "SYSTEM32".
std::wstring SystemFolderAsNamed();
// The names in a folder that match a pattern ("*.BAT"), files and folders.
std::vector<std::wstring> FilesMatching(const std::wstring& folder, const std::wstring& pattern);
// Temporary files of the copy that were left behind ("<name>.~upd").
std::vector<std::wstring> Leftovers(const std::wstring& folder, const std::wstring& name);
// A size as the updater shows it: groups of three digits joined by ".".
std::wstring Grouped(std::uint64_t value);

// A setting the test harness gives through the environment (a drive it
// prepared, a folder it owns); empty when this run has none.
std::wstring HarnessSetting(const wchar_t* name);
// What Scenario::InstallProduct writes into an installed file.
std::string OldBytesOf(const std::wstring& name);

// A file kept open by this program, which is another process than the
// updater. Without FILE_SHARE_DELETE the file cannot be renamed; with a share
// mode of 0 it cannot be opened at all.
FileHandle HoldOpen(const std::wstring& path, DWORD share, DWORD access = GENERIC_READ);

// Deletes the file, read-only or not, when it is there.
void RemoveIfThere(const std::wstring& path);

// A file of a name no one else uses in the system folder; it, its backup and
// any temporary copy go with the object.
class SystemFile {
public:
    explicit SystemFile(const std::wstring& extension);
    SystemFile(const SystemFile&) = delete;
    SystemFile& operator=(const SystemFile&) = delete;
    ~SystemFile() { Remove(); }

    const std::wstring& Name() const { return name_; }
    std::wstring Path() const { return Join(SystemFolder(), name_); }
    // The path by which the updater names the file in its messages.
    std::wstring Named() const { return Join(SystemFolderAsNamed(), name_); }
    std::wstring Backup() const { return Path() + L".BAK"; }

private:
    void Remove() const;
    std::wstring name_;
};

// The marks that test_control.ocx leaves in HKLM when it is registered and
// unregistered (its path as it sees it), absent at the start and at the end,
// in both registry views.
class RegistrationMarker {
public:
    RegistrationMarker() { Clear(); }
    RegistrationMarker(const RegistrationMarker&) = delete;
    RegistrationMarker& operator=(const RegistrationMarker&) = delete;
    ~RegistrationMarker();
    // In the updater's view: the control ran in a process of the updater's bitness.
    std::optional<std::wstring> RegisteredPath() const;
    std::optional<std::wstring> UnregisteredPath() const;
    // The other view has no mark of either kind.
    bool OtherViewUntouched() const;

private:
    static void Clear();
};

// A program built beside the running test program (e2e_tests.exe).
std::wstring BesideThisProgram(const std::wstring& name);

}  // namespace e2e
