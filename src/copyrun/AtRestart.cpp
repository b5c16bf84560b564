#include "copyrun/AtRestart.h"

#include <optional>

#include "actions/RunActions.h"
#include "copyrun/CompletionReport.h"
#include "copyrun/ReplaceFile.h"
#include "face/RunFace.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "state/UpdateState.h"
#include "transaction/Recovery.h"
#include "transaction/RunRecord.h"
#include "transaction/RunTransaction.h"

namespace upd {
namespace {

// The finishing step's own folder, in Windows' Temp; its name says whose it is.
const std::wstring kFinisherPrefix = TargetProduct + L"-Neustart-";

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

bool IsFile(Platform& platform, const std::wstring& path, bool& lookFailed) {
    const auto facts = platform.LookAt(path);
    if (!facts.ok()) lookFailed = true;
    return facts.ok() && facts.value().exists && !facts.value().directory;
}

// The running program cannot remove itself: the command interpreter removes
// it, and then its folder, once it has ended. Only a folder of the finishing
// step is ever touched, and only an empty one is removed.
void RemoveFinisher(Platform& platform, const RunFace& face) {
    const std::wstring program = platform.ExecutablePath();
    const std::wstring folder = FolderOf(program);
    if (!folder.substr(folder.find_last_of(L'\\') + 1).starts_with(kFinisherPrefix)) return;
    const std::wstring interpreter = AddBackslash(platform.SystemFolder()) + L"cmd.exe";
    const std::wstring command = Quoted(interpreter) + L" /D /C (for /L %i in (1,1,20000) do @if exist " +
                                 Quoted(program) + L" del /F /Q " + Quoted(program) + L" 2>nul) & rd " + Quoted(folder);
    const auto started = platform.StartProgram(interpreter, command, 0, platform.SystemFolder());
    Record(face, L"Abschluss entfernt sich selbst: " + folder + (started.ok() ? L"" : Because(started.failure())));
}

}  // namespace

std::wstring FinishingCommand(const std::wstring& program, const std::wstring& installDir, const std::wstring& logPath) {
    std::wstring dir = installDir;
    if (dir.size() > 3 && dir.back() == L'\\') dir.pop_back();
    return Quoted(program) + L" /AFTERRESTART /DIR=" + Quoted(dir) +
           (logPath.empty() ? L" /LOG" : L" /LOG=" + Quoted(logPath));
}

void CompleteAtRestart(Platform& platform, UpdateState& state, RunTransaction& transaction, std::int64_t copiedCount) {
    // The finishing step runs from a folder only administrators and SYSTEM
    // may write: the delivery folder may be gone, or writable by anyone.
    auto folder = platform.CreatePrivateFolder(kFinisherPrefix);
    std::wstring program;
    Status prepared = folder.ok() ? Status::Ok() : Status(folder.failure());
    if (prepared.ok()) {
        program = folder.value()->Path() + L"\\" + AppFileName(platform);
        if (const auto copied = platform.CopyOver(platform.ExecutablePath(), program, L"", {}); !copied.ok())
            prepared = copied.failure();
    }
    if (prepared.ok())
        prepared = transaction.ScheduleForRestart(kRunOnceName, FinishingCommand(program, state.InstallDir, state.LogPath));
    if (!prepared.ok() && !transaction.WaitsForRestart()) {
        Record(state.face, L"Das Update f\u00fcr den Neustart vorbereiten" + Because(prepared.failure()));
        if (!program.empty()) platform.RemoveFiles(program);
        transaction.Undo();
        StopOnCopyFailure(platform, state, program.empty() ? RecordPath(state.InstallDir) : program,
                          prepared.failure());
    }
    folder.value()->Keep();
    if (!prepared.ok()) {
        // Part of the renames is with Windows: after the restart the
        // finishing step finds the installation incomplete and puts it back.
        transaction.LeaveForRestart();
        StopOnRenameFailure(platform, state, RecordPath(state.InstallDir), prepared.failure());
    }
    ReportAndRunActions(platform, state, copiedCount, [&](const std::vector<std::wstring>& actions) {
        transaction.KeepActions(AppFolder(platform), actions);
    });
    transaction.LeaveForRestart();
    state.outcome = ExitCode::RestartRequired;
}

namespace {

// The record's run, now that Windows has started again.
ExitCode FinishRecordedRun(Platform& platform, UpdateState& state, const std::wstring& installDir, bool& recordStays) {
    const RunFace& face = state.face;
    const std::wstring path = RecordPath(installDir);
    Recovery outcome = Recovery::Failed;
    const std::optional<RunRecord> record = ReadLeftRecord(platform, face, installDir, outcome);
    if (!record) {
        recordStays = outcome != Recovery::NoneFound && outcome != Recovery::NothingChanged;
        if (!recordStays) Record(face, L"Kein Update wartet auf den Abschluss: " + path);
        return recordStays ? ExitCode::Failed : ExitCode::Success;
    }
    if (!record->waitsForRestart || record->complete) {
        // Ended some other way, or a finishing step ended after its mark: as any start would.
        const Recovery recovered = RecoverRecordedRun(platform, face, installDir, *record);
        recordStays = recovered != Recovery::Undone && recovered != Recovery::Finished;
        return recovered == Recovery::Finished ? ExitCode::Success : ExitCode::Failed;
    }
    // Held like any run's record for the whole step: no other start, of
    // another user or rights, takes it for one to recover meanwhile.
    auto file = platform.OpenRecordFile(path);
    if (!file.ok()) {
        Record(face, L"Aufzeichnung \u00f6ffnen" + Because(file.failure()));
        recordStays = true;
        return ExitCode::Failed;
    }
    bool whole = true, lookFailed = false;
    for (const auto& target : record->targets) {
        const bool waits = IsFile(platform, TemporaryCopyName(target.path), lookFailed);
        const bool placed = !waits && IsFile(platform, target.path, lookFailed);
        Record(face, L"Datei " + target.path + (placed ? L": beim Neustart ersetzt" : L": beim Neustart nicht ersetzt"));
        whole &= placed;
    }
    if (lookFailed) {
        // Not knowing, nothing is changed: the next start of Windows tries again.
        recordStays = true;
        return ExitCode::Failed;
    }
    if (!whole) {
        Record(face, L"Nicht jede Datei wurde beim Neustart ersetzt: das Update wird r\u00fcckg\u00e4ngig gemacht.");
        const bool undone = UndoRecordedRun(platform, face, *record);
        file.value().reset();
        recordStays = !undone || !platform.RemoveFiles(path).ok();
        Record(face, recordStays ? L"Nicht alles lie\u00df sich zur\u00fcckholen; der n\u00e4chste Start versucht es wieder: " + path
                                 : L"Die Installation ist wieder auf dem Stand vor dem Update.");
        return ExitCode::Failed;
    }
    ExitCode code = ExitCode::Success;
    for (const auto& target : record->targets) {
        if (!target.control) continue;
        if (!RegisterControl(platform, face, target.path)) code = ExitCode::Failed;
    }
    // From here on the run is finished forward, whatever ends this step.
    Status marked = file.value()->Append(CompletionText({}));
    if (marked.ok()) marked = file.value()->Flush();
    if (!marked.ok()) {
        Record(face, L"Aufzeichnung abschlie\u00dfen" + Because(marked.failure()));
        recordStays = true;
        return ExitCode::Failed;
    }
    if (record->actionsFolder) {
        const auto folder = platform.LookAt(*record->actionsFolder);
        if (folder.ok() && folder.value().directory) {
            TextList actions;
            for (const auto& action : record->actions) actions.Append(action);
            if (!RunActions(platform, actions, face, *record->actionsFolder)) code = ExitCode::Failed;
        } else {
            Record(face, L"Der Ordner der Lieferung fehlt, die Aktionen werden nicht ausgef\u00fchrt: " +
                             *record->actionsFolder);
        }
    } else {
        Record(face, L"Keine best\u00e4tigten Aktionen f\u00fcr nach dem Neustart");
    }
    const bool finished = FinishRun(platform, face, record->afterwards, record->targets);
    file.value().reset();
    const bool cleaned = finished && platform.RemoveFiles(path).ok();
    if (!cleaned) {
        Record(face, L"Nicht alles lie\u00df sich aufr\u00e4umen; der n\u00e4chste Start versucht es wieder: " + path);
        return ExitCode::Failed;
    }
    Record(face, TargetProduct + L" wurde beim Neustart auf den aktuellen Stand gebracht.");
    return code;
}

}  // namespace

ExitCode FinishAfterRestart(Platform& platform, UpdateState& state, std::wstring installDir) {
    if (installDir.empty()) {
        Record(state.face, L"/AFTERRESTART ohne /DIR: kein Installationsverzeichnis");
        return ExitCode::BadCommandLine;
    }
    if (installDir.back() != L'\\') installDir += L'\\';
    Record(state.face, L"Abschluss nach dem Neustart von Windows: " + installDir);
    // Ended before its end, it runs again after the next restart.
    const std::wstring command = FinishingCommand(platform.ExecutablePath(), installDir, state.LogPath);
    if (const Status set = platform.SetRunOnce(kRunOnceName, command); !set.ok())
        Record(state.face, L"Abschluss nach dem Neustart eintragen" + Because(set.failure()));
    bool recordStays = false;
    const ExitCode code = FinishRecordedRun(platform, state, installDir, recordStays);
    if (recordStays) return code;
    if (const Status removed = platform.SetRunOnce(kRunOnceName, L""); !removed.ok())
        Record(state.face, L"Abschluss nach dem Neustart austragen" + Because(removed.failure()));
    RemoveFinisher(platform, state.face);
    return code;
}

}  // namespace upd
