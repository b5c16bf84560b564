// Files that nobody frees, through the real Update.exe and Wine's restart
// (wineboot -r, started from here inside the prefix: it carries out the
// renames waiting for the restart in order and runs the machine's RunOnce
// entries): "Weiter" or /RESTARTREPLACE prepare the update and end with 3010,
// the installation unchanged; after the restart every file is new, or, where
// a rename failed at the restart, wholly old again.
#include "CopyRunSteps.h"
#include "Expectations.h"
#include "Scenario.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

const std::wstring kRunOnceKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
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

// Windows starts again, as far as Wine's prefix has a start: run from inside
// the prefix, with its server and loader.
void RestartWindows() {
    wchar_t system[MAX_PATH] = L"";
    GetSystemDirectoryW(system, MAX_PATH);
    Process boot = Process::Start(Join(system, L"wineboot.exe"), L"-r", system);
    ASSERT_EQ(boot.ExpectExit(120s), 0u);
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
// folder; one action that leaves a mark in the delivery folder.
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

    HeldProduct() {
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
        scenario.WriteList({L"[FILES]", L"KESTROVA.EXE", L"Kestrova.dat", ocx.Name(), L"[ACTIONS]",
                            L"RUN aktion.cmd;Abschlie\u00dfen"});
        product.emplace(Process::Start(exe, L"", scenario.InstallDir()));
    }
    // Nothing of an unfinished scenario waits for the next one's restart.
    ~HeldProduct() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunOnceKey.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, L"KESTROVA-Update");
            RegCloseKey(key);
        }
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, L"PendingFileRenameOperations");
            RegCloseKey(key);
        }
    }
    std::wstring Record() const { return Join(scenario.InstallDir(), L"KESTROVA-Update.journal"); }
    // The finishing step's end in the log: it runs on in the background of Wine's restart.
    bool Finished(const std::wstring& exitLine) const {
        const auto until = std::chrono::steady_clock::now() + kRunWait;
        while (!Logged(exitLine) && std::chrono::steady_clock::now() < until) Sleep(100);
        return Logged(exitLine);
    }
    bool Logged(const std::wstring& text) const {
        return Exists(log) && ReadBytes(log).find(Narrow(text)) != std::string::npos;
    }
    void ExpectOld() const {
        EXPECT_EQ(ReadBytes(exe), oldExe);
        EXPECT_EQ(ReadBytes(data), oldData);
        EXPECT_EQ(ReadBytes(data + L".BAK"), "alte Sicherung");
        EXPECT_EQ(ReadBytes(ocx.Path()), "alte Version des Steuerelements");
        EXPECT_FALSE(Exists(exe + L".BAK"));
        EXPECT_FALSE(Exists(ocx.Backup()));
    }
    void ExpectNothingLeft() const {
        EXPECT_FALSE(Exists(Record()));
        EXPECT_FALSE(RegistryText(HKEY_LOCAL_MACHINE, kRunOnceKey, L"KESTROVA-Update", KEY_WOW64_64KEY));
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

void RemoveFolderTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(Join(folder, L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveFolderTree(Join(folder, name));
            else DeleteFileW(Join(folder, name).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

// The confirmed action runs after the restart from what the run saw: a
// script put into the delivery folder after 3010 never runs, and a delivery
// folder deleted meanwhile takes nothing away.
class RestartDeliveryChanged : public testing::TestWithParam<bool> {};

TEST_P(RestartDeliveryChanged, TheActionRunsAsTheRunSawIt) {
    HeldProduct w;
    auto updater = w.scenario.StartWith(L"/VERYSILENT /WAITCLOSE=0 /RESTARTREPLACE /LOG=\"" + w.log + L"\"");
    ASSERT_EQ(updater.ExpectExit(kRunWait), 3010u) << ReadBytes(w.log);
    if (GetParam()) RemoveFolderTree(w.scenario.DeliveryDir());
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

}  // namespace
}  // namespace e2e
