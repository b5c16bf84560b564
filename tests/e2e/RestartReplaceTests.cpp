// Files that nobody frees, through the real Update.exe and Wine's restart:
// "Weiter" or /RESTARTREPLACE prepare the update and end with 3010, the
// installation unchanged; after the restart the finishing step, a service of
// its own per installation, makes every file new, or, where a rename failed
// at the restart, wholly old again, and removes itself.
#include "CopyRunSteps.h"
#include "Expectations.h"
#include "Scenario.h"
#include "TestKeys.h"

#include <gtest/gtest.h>

#include <winsvc.h>

#include <functional>

namespace e2e {
namespace {

const std::wstring kFinisherPrefix = L"KESTROVA-Update-";
const std::wstring kFinisherFolderPattern = L"KESTROVA-Neustart-*";
const std::wstring kSessionManagerKey = L"System\\CurrentControlSet\\Control\\Session Manager";

std::wstring InUseTextWithContinue(const std::wstring& line) {
    return L"Folgende Programme verwenden Dateien, die das Update ersetzen muss:\r\n\r\n" + line +
           L"\r\n\r\nBitte beenden Sie diese Programme und w\u00e4hlen Sie dann \u201eWiederholen\u201c. "
           L"\u201eWeiter\u201c bereitet das Update jetzt vor und schlie\u00dft es beim n\u00e4chsten Neustart von "
           L"Windows ab. \u201eAbbrechen\u201c beendet das Update, ohne etwas zu ver\u00e4ndern.";
}

const std::wstring kPreparedQuestion =
    L"KESTROVA wird beim n\u00e4chsten Neustart von Windows auf den aktuellen Stand gebracht.\r\n"
    L"3 Dateien von 3 sind daf\u00fcr vorbereitet\r\n\r\n"
    L"Das Update erfordert noch weitere Aktivit\u00e4ten, um vollst\u00e4ndig zu sein.\r\n"
    L"Die folgenden Aktivit\u00e4ten sind vorgesehen:\r\nAbschlie\u00dfen";

struct ServiceManager {
    SC_HANDLE handle = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ~ServiceManager() {
        if (handle) CloseServiceHandle(handle);
    }
};

// The updater's finishing steps among the machine's services, and whether each is set to start automatically.
std::vector<std::pair<std::wstring, bool>> FinisherServices() {
    ServiceManager manager;
    std::vector<std::pair<std::wstring, bool>> found;
    if (!manager.handle) return found;
    std::vector<BYTE> buffer(256 * 1024);
    DWORD needed = 0, count = 0, resume = 0;
    if (!EnumServicesStatusExW(manager.handle, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, buffer.data(),
                               static_cast<DWORD>(buffer.size()), &needed, &count, &resume, nullptr))
        return found;
    const auto* services = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        const std::wstring name = services[i].lpServiceName;
        if (!name.starts_with(kFinisherPrefix)) continue;
        bool automatic = false;
        if (SC_HANDLE service = OpenServiceW(manager.handle, name.c_str(), SERVICE_QUERY_CONFIG)) {
            std::vector<BYTE> config(8192);
            if (QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config.data()),
                                    static_cast<DWORD>(config.size()), &needed)) {
                const auto* c = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(config.data());
                automatic = c->dwStartType == SERVICE_AUTO_START && c->dwServiceType == SERVICE_WIN32_OWN_PROCESS &&
                            c->lpServiceStartName && _wcsicmp(c->lpServiceStartName, L"LocalSystem") == 0;
            }
            CloseServiceHandle(service);
        }
        found.emplace_back(name, automatic);
    }
    return found;
}

std::wstring ServiceCommand(const std::wstring& name) {
    ServiceManager manager;
    SC_HANDLE service = OpenServiceW(manager.handle, name.c_str(), SERVICE_QUERY_CONFIG);
    if (!service) return {};
    std::vector<BYTE> config(8192);
    DWORD needed = 0;
    std::wstring command;
    if (QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config.data()),
                            static_cast<DWORD>(config.size()), &needed))
        command = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(config.data())->lpBinaryPathName;
    CloseServiceHandle(service);
    return command;
}

// A clean-up that takes the finishing step's service away.
void RemoveService(const std::wstring& name) {
    ServiceManager manager;
    SC_HANDLE service = OpenServiceW(manager.handle, name.c_str(), DELETE);
    if (!service) return;
    DeleteService(service);
    CloseServiceHandle(service);
}

// Windows starts again, as far as Wine's prefix has a start, from inside the
// prefix: wineboot -r carries out the renames waiting for the restart, in
// order; then the automatic services start, as Wine's services.exe starts
// them when the prefix's server starts (measured: a running server's
// wineboot -r does not, and a new server would end this program too). Only
// the updater's are started, so that nothing else of the prefix changes.
// `beforeServices` is what happens between the renames and the services: a
// user's program that Windows starts first.
void RestartWindows(const std::function<void()>& beforeServices = {}) {
    wchar_t system[MAX_PATH] = L"";
    GetSystemDirectoryW(system, MAX_PATH);
    Process boot = Process::Start(Join(system, L"wineboot.exe"), L"-r", system);
    ASSERT_EQ(boot.ExpectExit(120s), 0u);
    if (beforeServices) beforeServices();
    ServiceManager manager;
    for (const auto& [name, automatic] : FinisherServices()) {
        if (!automatic) continue;
        SC_HANDLE service = OpenServiceW(manager.handle, name.c_str(), SERVICE_START);
        ASSERT_TRUE(service) << Narrow(name);
        EXPECT_TRUE(StartServiceW(service, 0, nullptr)) << Narrow(name) << " " << GetLastError();
        CloseServiceHandle(service);
    }
}

std::wstring WindowsTemp() { return Join(SystemFolder().substr(0, SystemFolder().find_last_of(L'\\')), L"Temp"); }

// What a scenario that ends before the restart leaves of its finishing step.
void RemoveFinisherCopies() {
    for (const auto& folder : FilesMatching(WindowsTemp(), kFinisherFolderPattern)) {
        // The copy of the delivery for the actions lies in a folder of its own inside.
        RemoveTree(Join(WindowsTemp(), folder));
    }
}

// Nothing of a finishing step is left: no service and, with `copyToo`, no
// copy of the updater (the command interpreter removes it after its process
// has ended, trying for half a minute under Wine).
void ExpectNoFinisherLeft(bool copyToo = true) {
    const std::wstring temp = WindowsTemp();
    const auto until = std::chrono::steady_clock::now() + 3 * kRunWait;
    const auto copies = [&] { return copyToo ? FilesMatching(temp, kFinisherFolderPattern) : std::vector<std::wstring>{}; };
    while ((!FinisherServices().empty() || !copies().empty()) && std::chrono::steady_clock::now() < until) Sleep(100);
    EXPECT_EQ(FinisherServices(), (std::vector<std::pair<std::wstring, bool>>{}));
    EXPECT_EQ(copies(), std::vector<std::wstring>{});
}

bool RenamesPending() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD size = 0;
    const bool there =
        RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS &&
        size > 2 * sizeof(wchar_t);
    RegCloseKey(key);
    return there;
}

// The product, running from its installation and never closing; its data
// file with a backup from an earlier update, and a control in the system
// folder; one action that leaves a mark beside the log.
struct HeldProduct {
    Scenario scenario;
    SystemFile ocx{L".ocx"};
    RegistrationMarker marker;
    TempFolder logs{L"kestrova-log"};
    std::wstring log = Join(logs.Path(), L"update.log");
    std::wstring mark = Join(logs.Path(), L"aktion.txt");
    std::wstring exe, data;
    std::string oldExe, oldData;
    std::optional<Process> product;

    explicit HeldProduct(bool withControl = true) {
        scenario.InstallProduct({L"Kestrova.dat"});
        exe = Installed(scenario, L"KESTROVA.EXE");
        data = Installed(scenario, L"Kestrova.dat");
        CopyOrFail(BesideThisProgram(L"running_product.exe"), exe);
        WriteBytes(data + L".BAK", "alte Sicherung");
        WriteBytes(ocx.Path(), "alte Version des Steuerelements");
        SetLastWriteTime(ocx.Path(), FileTimeOf(2020, 1, 1));
        oldExe = ReadBytes(exe);
        oldData = ReadBytes(data);
        scenario.AddFile(L"KESTROVA.EXE", 3000);
        scenario.AddFile(L"Kestrova.dat", 2000);
        CopyOrFail(TestControlPath(), Delivered(scenario, ocx.Name()));
        WriteBytes(Delivered(scenario, L"aktion.cmd"), "@echo fertig> \"" + Narrow(mark) + "\"\r\n");
        std::vector<std::wstring> list{L"[FILES]", L"KESTROVA.EXE", L"Kestrova.dat"};
        if (withControl) list.push_back(ocx.Name());
        list.insert(list.end(), {L"[ACTIONS]", L"RUN aktion.cmd;Abschlie\u00dfen"});
        scenario.WriteList(list);
        product.emplace(Process::Start(exe, L"", scenario.InstallDir()));
    }
    // Nothing of an unfinished scenario waits for the next one's restart.
    ~HeldProduct() {
        for (const auto& [name, automatic] : FinisherServices()) RemoveService(name);
        RemoveFinisherCopies();
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, L"PendingFileRenameOperations");
            RegCloseKey(key);
        }
    }
    // Prepared silently for the restart, with its installation named.
    void Prepare() {
        auto updater = scenario.StartWith(L"/VERYSILENT /WAITCLOSE=0 /RESTARTREPLACE /DIR=\"" + scenario.InstallDir() +
                                          L"\" /LOG=\"" + log + L"\"");
        ASSERT_EQ(updater.ExpectExit(kRunWait), 3010u) << ReadBytes(log);
    }
    void ExpectNew() const {
        EXPECT_EQ(ReadBytes(exe), ReadBytes(Delivered(scenario, L"KESTROVA.EXE")));
        EXPECT_EQ(ReadBytes(data), ReadBytes(Delivered(scenario, L"Kestrova.dat")));
        EXPECT_EQ(ReadBytes(exe + L".BAK"), oldExe);
        EXPECT_EQ(ReadBytes(data + L".BAK"), oldData);
    }
    std::wstring Record() const { return Join(scenario.InstallDir(), L"KESTROVA-Update.journal"); }
    // The finishing step's end in the log: it runs on in the background of Wine's restart.
    bool Finished(const std::wstring& exitLine) const {
        const auto until = std::chrono::steady_clock::now() + kRunWait;
        while (!Logged(exitLine) && std::chrono::steady_clock::now() < until) Sleep(100);
        return Logged(exitLine);
    }
    bool Logged(const std::wstring& text) const { return Times(text) > 0; }
    std::size_t Times(const std::wstring& text) const {
        if (!Exists(log)) return 0;
        const std::string all = ReadBytes(log), wanted = Narrow(text);
        std::size_t count = 0;
        for (auto at = all.find(wanted); at != std::string::npos; at = all.find(wanted, at + wanted.size())) ++count;
        return count;
    }
    // The finishing step's second end, after a second restart.
    bool FinishedAgain(const std::wstring& exitLine) const {
        const auto until = std::chrono::steady_clock::now() + kRunWait;
        while (Times(exitLine) < 2 && std::chrono::steady_clock::now() < until) Sleep(100);
        return Times(exitLine) >= 2;
    }
    void ExpectOld() const {
        EXPECT_EQ(ReadBytes(exe), oldExe);
        EXPECT_EQ(ReadBytes(data), oldData);
        EXPECT_EQ(ReadBytes(data + L".BAK"), "alte Sicherung");
        EXPECT_EQ(ReadBytes(ocx.Path()), "alte Version des Steuerelements");
        EXPECT_FALSE(Exists(exe + L".BAK"));
        EXPECT_FALSE(Exists(ocx.Backup()));
    }
    void ExpectNothingLeft(bool finisherCopyToo = true) const {
        EXPECT_FALSE(Exists(Record()));
        ExpectNoFinisherLeft(finisherCopyToo);
        EXPECT_FALSE(RenamesPending());
        for (const auto& name : {exe, data, ocx.Path()}) EXPECT_FALSE(Exists(name + L".~upd"));
        EXPECT_EQ(FilesMatching(scenario.InstallDir(), L"*.~*"), std::vector<std::wstring>{});
    }
    // The held program ends (as a restart ends it), then Windows starts again.
    void EndHolderAndRestart() {
        product->Kill();
        RestartWindows();
    }
};

struct PrepareCase {
    const char* name;
    bool interactive;
};
void PrintTo(const PrepareCase& c, std::ostream* out) { *out << c.name; }

class RestartReplace : public testing::TestWithParam<PrepareCase> {};

TEST_P(RestartReplace, PreparesEndsWith3010AndTheRestartCompletesEverything) {
    HeldProduct w;
    std::optional<Process> updater;
    if (GetParam().interactive) {
        updater.emplace(w.scenario.StartWith(L"/LOG=\"" + w.log + L"\""));
        StartRun(*updater, {});
        auto box = WaitForMessageBox(updater->Id(), kDialogTitle, kRunWait);
        EXPECT_EQ(Narrow(box.Text()),
                  Narrow(InUseTextWithContinue(L"KESTROVA.EXE (Prozess " + std::to_wstring(w.product->Id()) + L")")));
        EXPECT_EQ(box.Buttons(), (std::vector<int>{IDCANCEL, IDTRYAGAIN, IDCONTINUE}));
        EXPECT_EQ(box.Icon(), BoxIcon::Exclamation);
        box.Press(IDCONTINUE);
        auto question = WaitForMessageBox(updater->Id(), kDialogTitle, kRunWait);
        EXPECT_EQ(Narrow(question.Text()), Narrow(kPreparedQuestion));
        EXPECT_EQ(question.Icon(), BoxIcon::Question);
        question.Press(IDOK);
    } else {
        updater.emplace(w.scenario.StartWith(L"/VERYSILENT /WAITCLOSE=0 /RESTARTREPLACE /LOG=\"" + w.log + L"\""));
    }
    EXPECT_EQ(updater->ExpectExit(kRunWait), 3010u) << ReadBytes(w.log);
    w.ExpectOld();
    EXPECT_TRUE(w.Logged(L"vorbereitet f\u00fcr den Neustart"));
    EXPECT_FALSE(Exists(w.mark)) << "an action ran before the restart";

    w.EndHolderAndRestart();
    ASSERT_TRUE(w.Finished(L"Abschluss entfernt sich selbst")) << ReadBytes(w.log);
    EXPECT_TRUE(w.Logged(L"Exit-Code: 0\r\n")) << ReadBytes(w.log);
    EXPECT_EQ(ReadBytes(w.exe), ReadBytes(Delivered(w.scenario, L"KESTROVA.EXE")));
    EXPECT_EQ(ReadBytes(w.data), ReadBytes(Delivered(w.scenario, L"Kestrova.dat")));
    EXPECT_EQ(ReadBytes(w.ocx.Path()), ReadBytes(Delivered(w.scenario, w.ocx.Name())));
    EXPECT_EQ(ReadBytes(w.exe + L".BAK"), w.oldExe);
    EXPECT_EQ(ReadBytes(w.data + L".BAK"), w.oldData);
    EXPECT_EQ(ReadBytes(w.ocx.Backup()), "alte Version des Steuerelements");
    EXPECT_TRUE(w.marker.RegisteredPath()) << "the control was not registered";
    EXPECT_EQ(ReadBytes(w.mark), "fertig\r\n");
    EXPECT_TRUE(w.Logged(L"KESTROVA wurde beim Neustart auf den aktuellen Stand gebracht.")) << ReadBytes(w.log);
    w.ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Runs, RestartReplace,
                         testing::Values(PrepareCase{"Continue", true}, PrepareCase{"Silent", false}),
                         [](const testing::TestParamInfo<PrepareCase>& info) { return std::string(info.param.name); });

TEST(RestartReplaceWaiting, AStartBeforeTheRestartTellsSoAndTouchesNothing) {
    HeldProduct w;
    auto first = w.scenario.StartWith(L"/VERYSILENT /WAITCLOSE=0 /RESTARTREPLACE /LOG=\"" + w.log + L"\"");
    ASSERT_EQ(first.ExpectExit(kRunWait), 3010u) << ReadBytes(w.log);
    w.product->Kill();
    const TreeSnapshot before = w.scenario.DiskState();
    auto second = w.scenario.Start();
    auto box = WaitForMessageBox(second.Id(), kDialogTitle, kRunWait);
    EXPECT_EQ(Narrow(box.Text()), Narrow(L"Ein Update von KESTROVA wartet auf den Neustart von Windows. Bitte starten "
                                         L"Sie Windows neu, bevor Sie erneut aktualisieren."));
    EXPECT_EQ(box.Buttons(), std::vector<int>{IDOK});
    EXPECT_EQ(box.Icon(), BoxIcon::Exclamation);
    box.Press(IDOK);
    EXPECT_EQ(second.ExpectExit(kRunWait), 1618u);
    EXPECT_EQ(Narrow(Differences(before, w.scenario.DiskState())), "");
    w.ExpectOld();
}

// The finishing step started early, right after the 3010: by a tool that
// starts stopped automatic services (as `sc start` does), or by an
// administrator who runs the command line its service names. While Windows
// still holds the renames it changes nothing and ends with 3010; the restart
// then completes everything, as if it had not run.
class RestartEarlyFinisher : public testing::TestWithParam<bool> {};

TEST_P(RestartEarlyFinisher, ChangesNothingAndTheRestartCompletesEverything) {
    const bool byService = GetParam();
    HeldProduct w;
    w.Prepare();
    const auto services = FinisherServices();
    ASSERT_EQ(services.size(), 1u);
    const TreeSnapshot before = w.scenario.DiskState();
    if (byService) {
        ServiceManager manager;
        SC_HANDLE service = OpenServiceW(manager.handle, services[0].first.c_str(), SERVICE_START);
        ASSERT_TRUE(service);
        EXPECT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
        CloseServiceHandle(service);
        // The preparation ended with 3010 too: the step's own end is the second.
        ASSERT_TRUE(w.FinishedAgain(L"Exit-Code: 3010\r\n")) << ReadBytes(w.log);
    } else {
        const std::wstring command = ServiceCommand(services[0].first);
        ASSERT_TRUE(command.starts_with(L"\"")) << Narrow(command);
        const std::size_t programEnd = command.find(L'"', 1);
        const std::wstring program = command.substr(1, programEnd - 1);
        auto early = Process::Start(program, command.substr(programEnd + 2), w.scenario.InstallDir());
        EXPECT_EQ(early.ExpectExit(kRunWait), 3010u) << ReadBytes(w.log);
    }
    EXPECT_TRUE(w.Logged(L"Windows hat die Umbenennungen dieses Updates noch nicht ausgef\u00fchrt")) << ReadBytes(w.log);
    EXPECT_EQ(Narrow(Differences(before, w.scenario.DiskState())), "");
    w.ExpectOld();
    EXPECT_TRUE(Exists(w.Record()));
    EXPECT_TRUE(RenamesPending());
    EXPECT_EQ(FinisherServices(), services);
    EXPECT_FALSE(Exists(w.mark)) << "an action ran before the restart";

    w.EndHolderAndRestart();
    ASSERT_TRUE(w.Finished(L"Abschluss entfernt sich selbst")) << ReadBytes(w.log);
    EXPECT_TRUE(w.Logged(L"Exit-Code: 0\r\n")) << ReadBytes(w.log);
    w.ExpectNew();
    EXPECT_EQ(ReadBytes(w.ocx.Path()), ReadBytes(Delivered(w.scenario, w.ocx.Name())));
    EXPECT_TRUE(w.marker.RegisteredPath()) << "the control was not registered";
    EXPECT_EQ(ReadBytes(w.mark), "fertig\r\n");
    w.ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Starts, RestartEarlyFinisher, testing::Bool(),
                         [](const auto& info) { return info.param ? "ByTheServiceManager" : "ByHand"; });

// One new file removed before the restart: its rename fails then, and the
// finishing step puts the whole installation back.
TEST(RestartReplaceWaiting, ARenameThatFailsAtTheRestartLeavesTheInstallationWhollyOld) {
    HeldProduct w;
    auto updater = w.scenario.StartWith(L"/VERYSILENT /WAITCLOSE=0 /RESTARTREPLACE /LOG=\"" + w.log + L"\"");
    ASSERT_EQ(updater.ExpectExit(kRunWait), 3010u) << ReadBytes(w.log);
    ASSERT_TRUE(DeleteFileW((w.data + L".~upd").c_str()));
    w.EndHolderAndRestart();
    ASSERT_TRUE(w.Finished(L"Exit-Code: 1603\r\n")) << ReadBytes(w.log);
    w.ExpectOld();
    EXPECT_TRUE(w.Logged(L"Datei " + w.data + L": beim Neustart nicht ersetzt")) << ReadBytes(w.log);
    EXPECT_TRUE(w.Logged(L"Die Installation ist wieder auf dem Stand vor dem Update.")) << ReadBytes(w.log);
    EXPECT_FALSE(Exists(w.mark));
    w.ExpectNothingLeft();
}

// An undo that cannot get to its end at the restart keeps its record and its
// service; the next restart continues it, never finishes the run forward,
// and the action confirmed for the new version never runs. Held up by a
// reader of the record (it cannot be removed), or by the product, started
// before the finishing step, in its new version (it cannot be put back).
class RestartUndoHeldUp : public testing::TestWithParam<bool> {};

TEST_P(RestartUndoHeldUp, IsContinuedAtTheNextRestartAndTheActionNeverRuns) {
    const bool byProduct = GetParam();
    HeldProduct w;
    w.Prepare();
    // The data file's new copy gone: its rename fails, so the run is put back.
    ASSERT_TRUE(DeleteFileW((w.data + L".~upd").c_str()));
    FileHandle holder;
    if (!byProduct) holder = HoldOpen(w.Record(), FILE_SHARE_READ | FILE_SHARE_WRITE);
    w.product->Kill();
    // A running program's file can be read, never changed, renamed or deleted.
    RestartWindows([&] {
        if (byProduct) holder = HoldOpen(w.exe, FILE_SHARE_READ);
    });
    ASSERT_TRUE(w.Finished(L"Exit-Code: 1603\r\n")) << ReadBytes(w.log);
    EXPECT_TRUE(w.Logged(L"Nicht alles lie\u00df sich zur\u00fcckholen; der n\u00e4chste Start versucht es wieder"))
        << ReadBytes(w.log);
    EXPECT_TRUE(Exists(w.Record()));
    EXPECT_EQ(FinisherServices().size(), 1u) << "the finishing step went before its undo did";
    if (byProduct) {
        EXPECT_EQ(ReadBytes(w.exe), ReadBytes(Delivered(w.scenario, L"KESTROVA.EXE")));
    }

    holder.Reset();
    RestartWindows();
    ASSERT_TRUE(w.FinishedAgain(L"Exit-Code: 1603\r\n")) << ReadBytes(w.log);
    EXPECT_TRUE(w.Logged(L"Das Update wird weiter r\u00fcckg\u00e4ngig gemacht.")) << ReadBytes(w.log);
    EXPECT_TRUE(w.Logged(L"Die Installation ist wieder auf dem Stand vor dem Update.")) << ReadBytes(w.log);
    EXPECT_FALSE(w.Logged(L"KESTROVA wurde beim Neustart auf den aktuellen Stand gebracht.")) << ReadBytes(w.log);
    w.ExpectOld();
    EXPECT_FALSE(w.marker.RegisteredPath());
    EXPECT_FALSE(Exists(w.mark)) << "the action ran after an undo";
    w.ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Holders, RestartUndoHeldUp, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ProductStartedFirst" : "RecordBeingRead");
                         });

// After 3010 and before the restart a file comes to the name the original
// is to move to: Windows cannot move the original nor put the new file in
// its place. The finishing step knows the original and leaves the other
// file exactly as it is.
struct TakenCase {
    const char* name;
    const wchar_t* switches;
    const wchar_t* suffix;
};
void PrintTo(const TakenCase& c, std::ostream* out) { *out << c.name; }
class RestartTakenName : public testing::TestWithParam<TakenCase> {};

TEST_P(RestartTakenName, CostsNoOriginal) {
    HeldProduct w;
    auto updater = w.scenario.StartWith(L"/VERYSILENT /WAITCLOSE=0 /RESTARTREPLACE " + std::wstring(GetParam().switches) +
                                        L" /LOG=\"" + w.log + L"\"");
    ASSERT_EQ(updater.ExpectExit(kRunWait), 3010u) << ReadBytes(w.log);
    const std::wstring taken = w.exe + GetParam().suffix;
    WriteBytes(taken, "eine Kopie des Administrators");
    w.EndHolderAndRestart();
    ASSERT_TRUE(w.Finished(L"Exit-Code: 1603\r\n")) << ReadBytes(w.log);
    EXPECT_EQ(ReadBytes(w.exe), w.oldExe);
    EXPECT_EQ(ReadBytes(taken), "eine Kopie des Administrators");
    EXPECT_EQ(ReadBytes(w.data), w.oldData);
    EXPECT_EQ(ReadBytes(w.ocx.Path()), "alte Version des Steuerelements");
    EXPECT_TRUE(w.Logged(L"Nicht vom Update, bleibt unver\u00e4ndert: " + taken)) << ReadBytes(w.log);
    EXPECT_FALSE(Exists(w.mark));
    EXPECT_FALSE(Exists(w.Record()));
    EXPECT_FALSE(RenamesPending());
    DeleteFileW(taken.c_str());
}

INSTANTIATE_TEST_SUITE_P(Backups, RestartTakenName,
                         testing::Values(TakenCase{"Backup", L"/BACKUP", L".BAK"},
                                         TakenCase{"Aside", L"/NOBACKUP", L".~orig"}),
                         [](const testing::TestParamInfo<TakenCase>& info) { return std::string(info.param.name); });

// The confirmed action runs after the restart from what the run saw: a
// script put into the delivery folder after 3010 never runs, and a delivery
// folder deleted meanwhile takes nothing away.
class RestartDeliveryChanged : public testing::TestWithParam<bool> {};

TEST_P(RestartDeliveryChanged, TheActionRunsAsTheRunSawIt) {
    HeldProduct w;
    auto updater = w.scenario.StartWith(L"/VERYSILENT /WAITCLOSE=0 /RESTARTREPLACE /LOG=\"" + w.log + L"\"");
    ASSERT_EQ(updater.ExpectExit(kRunWait), 3010u) << ReadBytes(w.log);
    if (GetParam()) RemoveTree(w.scenario.DeliveryDir());
    else WriteBytes(Delivered(w.scenario, L"aktion.cmd"), "@echo boese> \"" + Narrow(w.mark) + "\"\r\n");
    w.EndHolderAndRestart();
    ASSERT_TRUE(w.Finished(L"Abschluss entfernt sich selbst")) << ReadBytes(w.log);
    EXPECT_TRUE(w.Logged(L"Exit-Code: 0\r\n")) << ReadBytes(w.log);
    EXPECT_EQ(ReadBytes(w.mark), "fertig\r\n");
    w.ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Delivery, RestartDeliveryChanged, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Deleted" : "ScriptPlanted");
                         });

// A signed delivery changed while the files-in-use box waits, in a file only
// the action uses: the copy the action would run from after the restart is
// not the signed delivery, so nothing is prepared and nothing waits.
TEST(RestartSignedDelivery, ACopyForTheActionsThatIsNotTheSignedOneIsRefusedAndNothingWaits) {
    HeldProduct w;
    w.scenario.DeliverUpdater(KeyedUpdaterExe());
    w.scenario.Sign(test_keys::kVendorKeyPem);
    auto updater = w.scenario.StartWith(L"/LOG=\"" + w.log + L"\"");
    StartRun(updater, {});
    auto box = WaitForMessageBox(updater.Id(), kDialogTitle, kRunWait);
    EXPECT_NE(box.Text().find(L"KESTROVA.EXE"), std::wstring::npos) << Narrow(box.Text());
    WriteBytes(Delivered(w.scenario, L"aktion.cmd"), "@echo boese> \"" + Narrow(w.mark) + "\"\r\n");
    box.Press(IDCONTINUE);
    auto question = WaitForMessageBox(updater.Id(), kDialogTitle, kRunWait);
    EXPECT_EQ(Narrow(question.Text()), Narrow(kPreparedQuestion));
    question.Press(IDOK);
    AcknowledgeStop(updater, L"Die Lieferung ist nicht die vom Hersteller signierte. Das Update wird nicht "
                             L"ausgef\u00fchrt.\r\n\r\nDie Datei aktion.cmd ist ver\u00e4ndert.");
    EXPECT_EQ(updater.ExpectExit(kRunWait), 1620u) << ReadBytes(w.log);
    w.ExpectOld();
    w.ExpectNothingLeft();
    EXPECT_FALSE(Exists(w.mark));
}

// ---- who finishes, and when nobody did ---------------------------------------------------

// One finisher per installation: both prepared, one restart, both complete,
// each by a service of its own that is gone afterwards.
TEST(RestartReplaceFinisher, TwoInstallationsPreparedOneRestartBothComplete) {
    HeldProduct first;
    HeldProduct second(false);
    first.Prepare();
    second.Prepare();
    const auto services = FinisherServices();
    ASSERT_EQ(services.size(), 2u);
    EXPECT_NE(services[0].first, services[1].first);
    for (const auto& [name, automatic] : services) EXPECT_TRUE(automatic) << Narrow(name);
    first.product->Kill();
    second.EndHolderAndRestart();
    ASSERT_TRUE(first.Finished(L"Abschluss entfernt sich selbst")) << ReadBytes(first.log);
    ASSERT_TRUE(second.Finished(L"Abschluss entfernt sich selbst")) << ReadBytes(second.log);
    for (HeldProduct* w : {&first, &second}) {
        EXPECT_TRUE(w->Logged(L"KESTROVA wurde beim Neustart auf den aktuellen Stand gebracht.")) << ReadBytes(w->log);
        w->ExpectNew();
        EXPECT_EQ(ReadBytes(w->mark), "fertig\r\n");
    }
    first.ExpectNothingLeft();
    second.ExpectNothingLeft();
}

// The finishing step's service taken away before the restart: the first
// elevated start after it completes the update and goes on as any start.
class RestartReplaceMissed : public testing::TestWithParam<PrepareCase> {};

TEST_P(RestartReplaceMissed, AnElevatedStartAfterTheRestartCompletesWhatWaits) {
    HeldProduct w;
    w.Prepare();
    for (const auto& [name, automatic] : FinisherServices()) RemoveService(name);
    w.EndHolderAndRestart();
    // Windows has put the new files in place; the rest waits.
    ASSERT_TRUE(Exists(w.Record()));
    EXPECT_FALSE(w.marker.RegisteredPath());
    EXPECT_FALSE(Exists(w.mark));
    TempFolder logs{L"kestrova-log2"};
    const std::wstring later = Join(logs.Path(), L"danach.log");
    if (GetParam().interactive) {
        auto updater = w.scenario.StartWith(L"/LOG=\"" + later + L"\"");
        // Completed before the dialog; the dialog is the usual one.
        HWND dialog = WaitForStartDialog(updater, kRunWait);
        w.ExpectNew();
        EXPECT_FALSE(Exists(w.Record()));
        PostClose(dialog);
        EXPECT_EQ(updater.ExpectExit(kRunWait), 1602u);
    } else {
        auto updater = w.scenario.StartWith(L"/VERYSILENT /LOG=\"" + later + L"\"");
        EXPECT_EQ(updater.ExpectExit(kRunWait), 0u) << ReadBytes(later);
        w.ExpectNew();
    }
    EXPECT_NE(ReadBytes(later).find(Narrow(L"KESTROVA wurde beim Neustart auf den aktuellen Stand gebracht.")),
              std::string::npos)
        << ReadBytes(later);
    EXPECT_TRUE(w.marker.RegisteredPath()) << "the control was not registered";
    EXPECT_EQ(ReadBytes(w.mark), "fertig\r\n");
    // Only its service named the finishing step's copy: with the service gone, the copy stays.
    w.ExpectNothingLeft(false);
}

INSTANTIATE_TEST_SUITE_P(Starts, RestartReplaceMissed,
                         testing::Values(PrepareCase{"Silent", false}, PrepareCase{"Interactive", true}),
                         [](const testing::TestParamInfo<PrepareCase>& info) { return std::string(info.param.name); });

TEST(RestartReplaceFinisher, AStandardUsersStartAfterAMissedFinishTellsSoAndTouchesNothing) {
    HeldProduct w;
    w.Prepare();
    for (const auto& [name, automatic] : FinisherServices()) RemoveService(name);
    w.EndHolderAndRestart();
    const TreeSnapshot before = w.scenario.DiskState();
    TempFolder logs{L"kestrova-log2"};
    const std::wstring later = Join(logs.Path(), L"danach.log");
    auto updater = w.scenario.StartWith(L"/LOG=\"" + later + L"\"", {}, Rights::Standard);
    auto box = WaitForMessageBox(updater.Id(), kDialogTitle, kRunWait);
    EXPECT_EQ(Narrow(box.Text()), Narrow(L"Ein Update von KESTROVA muss noch abgeschlossen werden. Bitte starten Sie "
                                         L"das Update als Administrator."));
    EXPECT_EQ(box.Buttons(), std::vector<int>{IDOK});
    EXPECT_EQ(box.Icon(), BoxIcon::Exclamation);
    box.Press(IDOK);
    EXPECT_EQ(updater.ExpectExit(kRunWait), 1618u) << ReadBytes(later);
    EXPECT_EQ(Narrow(Differences(before, w.scenario.DiskState())), "");
    EXPECT_TRUE(Exists(w.Record()));
}

// Another updater waits at its dialog as Windows starts: the finishing step
// waits for it, and completes once it has been closed.
TEST(RestartReplaceFinisher, TheFinishingStepWaitsForAnotherUpdaterThenCompletes) {
    HeldProduct w;
    w.Prepare();
    Scenario other;
    other.InstallProduct();
    other.AddFile(L"Anderes.txt", 10);
    other.WriteList({L"[FILES]", L"Anderes.txt"});
    auto waiting = other.Start();
    HWND dialog = WaitForStartDialog(waiting, kRunWait);
    w.EndHolderAndRestart();
    const auto until = std::chrono::steady_clock::now() + kRunWait;
    while (!w.Logged(L"der Abschluss wartet") && std::chrono::steady_clock::now() < until) Sleep(100);
    ASSERT_TRUE(w.Logged(L"Ein anderes Update l\u00e4uft; der Abschluss wartet, bis es beendet ist."))
        << ReadBytes(w.log);
    EXPECT_FALSE(w.Logged(L"KESTROVA wurde beim Neustart auf den aktuellen Stand gebracht."));
    EXPECT_FALSE(w.marker.RegisteredPath()) << "the finishing step went on while the other updater ran";
    PostClose(dialog);
    EXPECT_EQ(waiting.ExpectExit(kRunWait), 1602u);
    ASSERT_TRUE(w.Finished(L"Abschluss entfernt sich selbst")) << ReadBytes(w.log);
    EXPECT_TRUE(w.Logged(L"Exit-Code: 0\r\n")) << ReadBytes(w.log);
    w.ExpectNew();
    w.ExpectNothingLeft();
}

// Whoever may write the delivery folder cannot put another program in the
// updater's place while the files-in-use box waits: the finishing step is
// the program that ran.
TEST(RestartReplaceFinisher, TheFinisherIsTheUpdaterThatRanWhateverIsDoneToItsFileMeanwhile) {
    HeldProduct w;
    const std::string updaterBytes = ReadBytes(w.scenario.UpdaterPath());
    auto updater = w.scenario.StartWith(L"/LOG=\"" + w.log + L"\"");
    StartRun(updater, {});
    auto box = WaitForMessageBox(updater.Id(), kDialogTitle, kRunWait);
    const std::wstring aside = w.scenario.UpdaterPath() + L".alt";
    const bool renamed = MoveFileW(w.scenario.UpdaterPath().c_str(), aside.c_str()) != 0;
    EXPECT_FALSE(renamed) << "the running updater's file could be renamed";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (renamed) CopyOrFail(BesideThisProgram(L"running_product.exe"), w.scenario.UpdaterPath());
    EXPECT_FALSE(CopyFileW(BesideThisProgram(L"running_product.exe").c_str(), w.scenario.UpdaterPath().c_str(), FALSE))
        << "the running updater's file could be overwritten";
    box.Press(IDCONTINUE);
    auto question = WaitForMessageBox(updater.Id(), kDialogTitle, kRunWait);
    question.Press(IDOK);
    EXPECT_EQ(updater.ExpectExit(kRunWait), 3010u) << ReadBytes(w.log);
    const auto services = FinisherServices();
    ASSERT_EQ(services.size(), 1u);
    const std::wstring command = ServiceCommand(services[0].first);
    ASSERT_TRUE(command.starts_with(L"\"")) << Narrow(command);
    const std::wstring finisher = command.substr(1, command.find(L'"', 1) - 1);
    EXPECT_EQ(ReadBytes(finisher), updaterBytes);
    w.EndHolderAndRestart();
    ASSERT_TRUE(w.Finished(L"Abschluss entfernt sich selbst")) << ReadBytes(w.log);
    w.ExpectNew();
    w.ExpectNothingLeft();
}

}  // namespace
}  // namespace e2e
