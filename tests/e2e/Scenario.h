#pragma once
// One scenario's world: a delivery folder holding a copy of the updater, its
// update list and the new files; an installed product in a folder of its own,
// registered under App Paths. Everything goes away with the object.
#include "Files.h"
#include "Registry.h"
#include "Robot.h"

#include <optional>
#include <string>
#include <vector>

namespace e2e {

// The updater under test; set once by main from --updater= or UPDATER_EXE.
const std::wstring& UpdaterExe();
void SetUpdaterExe(const std::wstring& path);
// The same updater built to trust the test keys: keyed\Update.exe beside it,
// unless --keyed-updater= names another.
std::wstring KeyedUpdaterExe();
void SetKeyedUpdaterExe(const std::wstring& path);
// Whether the updater under test is a 32-bit program (by its file's header).
// A 32-bit updater sees the 32-bit registry view and system folder.
bool UpdaterIs32Bit();
// The registry views as the updater sees them: KEY_WOW64_32KEY or KEY_WOW64_64KEY.
REGSAM UpdaterView();
REGSAM OtherView();
// The control that scenarios deliver, built for the updater's bitness (a
// process loads only controls of its own): --control=, or else
// test_control.ocx beside this program.
std::wstring TestControlPath();
void SetTestControlPath(const std::wstring& path);

// Texts of the updater that the scenarios look for.
inline const std::wstring kServiceTitle = L"KESTROVA UPDATE-SERVICE";
inline const std::wstring kDialogTitle = L"KESTROVA Update";
inline const std::wstring kSearchTitle = L"Suche nach KESTROVA";
inline const std::wstring kListMissingText =
    L"Das Programm wird nicht im gedachten Umfeld eingesetzt, da wesentliche "
    L"Initialisierungs/Informations-Dateien fehlen !";
inline const std::wstring kNothingToDoText =
    L"Es gibt nichts zu tun und es sind keine Dateien gefunden worden, die ersetzt werden "
    L"m\u00fcssten";

class Scenario {
public:
    // updaterName: the file name the updater is delivered under; deliveryName:
    // the name of the delivery folder; drive: where the scenario's folder
    // lies (the temporary folder when empty).
    explicit Scenario(const std::wstring& updaterName = L"Update.exe",
                      const std::wstring& deliveryName = L"Lieferung", const std::wstring& drive = L"");

    // Where the product is installed, when not beside the delivery: a folder
    // (maybe deep) below a new folder on `drive` (or below the scenario's own
    // folder when drive is empty). Call before InstallProduct.
    void InstallElsewhere(const std::wstring& drive, const std::wstring& folder);
    // An installation that someone else laid out (and may own): registered,
    // but neither made nor removed here. Instead of InstallProduct.
    void UseInstallation(const std::wstring& folder);

    const std::wstring& DeliveryDir() const { return delivery_; }
    const std::wstring& InstallDir() const { return install_; }
    const std::wstring& UpdaterPath() const { return updater_; }
    // The update list beside the updater: its name with ".LST".
    std::wstring ListPath() const;

    // Delivers another build of the updater under the same name.
    void DeliverUpdater(const std::wstring& exe);
    // Writes the signed manifest of the delivery folder as it is now (a
    // private key in PEM form), as lstcheck --sign does.
    void Sign(const char* privateKeyPem);
    std::wstring ManifestPath() const;

    void WriteList(const std::vector<std::wstring>& lines);  // cp1252, CR LF
    void WriteListBytes(const std::string& bytes);
    // A file of the delivery, `size` bytes of a pattern that depends on the name.
    void AddFile(const std::wstring& relative, size_t size);
    // The installed product: KESTROVA.EXE and the given older files in the
    // installation folder, registered with the value PATH.
    void InstallProduct(const std::vector<std::wstring>& files = {});
    ProductRegistration& Registration() { return registration_; }

    // Starts the updater from a working folder other than its own, so that
    // only its own path can lead it to the list.
    Process Start(const std::vector<EnvChange>& env = {}, Rights rights = Rights::Elevated);
    // The same with a command line for the updater.
    Process StartWith(const std::wstring& arguments, const std::vector<EnvChange>& env = {},
                      Rights rights = Rights::Elevated);

    TreeSnapshot DiskState() const;  // delivery and installation together

private:
    TempFolder root_;
    std::optional<TempFolder> installRoot_;
    std::wstring delivery_;
    std::wstring install_;
    std::wstring updater_;
    ProductRegistration registration_;
};

// The start dialog of a running updater, ready to be used.
HWND WaitForStartDialog(const Process& updater, Duration timeout = kDefaultWait);

}  // namespace e2e
