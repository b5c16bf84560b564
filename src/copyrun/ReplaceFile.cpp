#include "copyrun/ReplaceFile.h"

#include "copyrun/ResolveTarget.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "run/RunFace.h"
#include "state/UpdateState.h"

namespace upd {
namespace {

std::wstring StampText(Platform& platform, FileStamp stamp) {
    return stamp.seconds == 0 ? std::wstring(L"0") : platform.TimeText(stamp);
}

// Asks where the rules say so; true when the file may be replaced.
bool MayReplace(Platform& platform, const UpdateState& state, const std::wstring& name,
                const std::wstring& targetPath, const ReplaceCheck& check, const std::wstring& event) {
    if (check.reason.empty()) return true;
    const auto question = ReplaceQuestion(platform, name, targetPath, check.facts.file.size, check.targetTime,
                                          check.sourceSize, check.sourceTime, check.reason);
    const Question kind = check.TargetNewer() ? Question::ReplaceNewerTarget : Question::ReplaceExistingTarget;
    // A question that cannot be built counts as No.
    if (question && Ask(platform, state.face, kind, *question, MB_YESNO) != Answer::No) return true;
    const bool keptByRule = AnsweredByRule(state.face) && check.TargetNewer();
    Record(state.face, event + (keptByRule ? L"behalten, die vorhandene Datei ist neuer" : L"nicht ersetzt (Nein)"));
    return false;
}

std::wstring FailureEvent(const std::wstring& what, const Failure& failure) {
    return what + L" fehlgeschlagen, " + FailureText(failure);
}

[[noreturn]] void StopOnRenameFailure(Platform& platform, const UpdateState& state, const std::wstring& targetPath,
                                      const Failure& failure) {
    Tell(platform, state.face,
         L"Fehler: " + targetPath +
             L" kann nicht umbenannt/gelöscht werden. Der Update-Process kann nicht fortgeführt werden. "
             L"Wenn Sie Windows-NT benutzen, müssen Sie lokale Administratoren-Privilegien besitzen, um diese "
             L"Funktion ausüben zu können." +
             std::wstring(CRLF) + L"Bitte beheben Sie den Fehler und starten das Programm erneut !" +
             std::wstring(CRLF) + std::wstring(CRLF) + L"Fehlergrund: " + failure.text,
         MB_OK | MB_ICONSTOP);
    EndRun(platform, state.face, ExitCode::Failed);
}

[[noreturn]] void StopOnCopyFailure(Platform& platform, const UpdateState& state, const std::wstring& targetPath,
                                    const Failure& failure) {
    Tell(platform, state.face,
         L"Fehler: " + targetPath +
             L" konnte nicht kopiert/ersetzt werden. Stellen Sie sicher, dass Sie auf dem Zielverzeichnis " +
             state.InstallDir +
             L" ausreichende Rechte besitzen und das Programm, welches upgedated werden soll, nicht läuft ! "
             L"Starten Sie dann den Update-Prozess erneut." +
             std::wstring(CRLF) + std::wstring(CRLF) + L"Fehlergrund: " + failure.text,
         MB_OK | MB_ICONSTOP);
    EndRun(platform, state.face, ExitCode::Failed);
}

// A step whose failure the run goes on after: the log still says what failed and why.
void RecordFailure(const RunFace& face, const std::wstring& what, const Status& status) {
    if (!status.ok()) Record(face, FailureEvent(what, status.failure()));
}

// Deletes a backup left by an earlier update; a read-only one is made
// writable first. One that cannot go makes the rename after it fail.
void RemoveOldBackup(Platform& platform, const RunFace& face, const std::wstring& event, const std::wstring& backupPath,
                     const FileFacts& backup) {
    if (!backup.Plain())
        RecordFailure(face, event + L"Attribute der alten Sicherung zur\u00fccksetzen",
                      platform.ClearAttributes(backupPath));
    RecordFailure(face, event + L"L\u00f6schen der alten Sicherung " + backupPath, platform.RemoveFiles(backupPath));
}

void ReportRegistrationFailure(Platform& platform, const RunFace& face, const std::wstring& targetPath,
                               const std::wstring& backupPath) {
    Tell(platform, face,
         L"Bei der Registrierung der Systemdatei " + targetPath + L" ist es zu einem Problem gekommen !" +
             std::wstring(CRLF) + L"Die Datei ist im Original als " + backupPath +
             L" erhalten, wenn die Datei schon vorhanden gewesen ist. Möglicherweise ist das Programm ohne "
             L"diesen Update nicht voll funktionsfähig !",
         MB_OK | MB_ICONSTOP);
}

}  // namespace

ReplaceCheck CheckReplace(Platform& platform, const UpdateState& state, const std::wstring& sourcePath,
                          const std::wstring& targetPath) {
    ReplaceCheck check;
    // One look tells about the target and its backup; every later step acts
    // on what it saw instead of asking again. A look that fails sees neither.
    check.facts = platform.LookAtWithBackup(targetPath).valueOr(TargetFacts{});
    // What a file search would not report (hidden, system, a folder) counts as absent.
    check.targetFound = check.facts.file.Visible();
    if (!check.targetFound) return check;
    const auto source = platform.LookAt(sourcePath);
    // A new file that has gone since the list was read: no question (it could
    // not even be built, and would count as No), so the copy fails and says so.
    if (source.ok() && !source.value().exists) return check;
    if (source.ok()) {
        check.sourceTime = source.value().stamp;
        check.sourceSize = source.value().size;
    }
    check.targetTime = check.facts.file.stamp;
    check.identical = check.targetTime == check.sourceTime && check.sourceSize == check.facts.file.size;
    check.reason = ConflictReason(check.targetTime, check.sourceTime, check.facts.file.size, check.sourceSize,
                                  state.AskBeforeReplace);
    return check;
}

std::wstring ConflictReason(FileStamp targetTime, FileStamp sourceTime, std::optional<std::int64_t> targetSize,
                            std::optional<std::int64_t> sourceSize, bool askBeforeReplace) {
    if (targetTime > sourceTime) return L"Die neue Datei ist älter als das Original !";
    if (!askBeforeReplace) return {};
    std::wstring reason = L"Die Zieldatei existiert !";
    const bool sameSize = !targetSize || !sourceSize || *targetSize == *sourceSize;
    if (sameSize && targetTime == sourceTime) reason += L" (die Dateien scheinen identisch zu sein)";
    return reason;
}

std::optional<std::wstring> ReplaceQuestion(Platform& platform, const std::wstring& name, const std::wstring& targetPath,
                                            std::int64_t targetSize, FileStamp targetTime,
                                            std::optional<std::int64_t> sourceSize, FileStamp sourceTime,
                                            const std::wstring& reason) {
    if (!sourceSize) return std::nullopt;
    const std::wstring separator = platform.ThousandsSeparator();
    const std::wstring crlf(CRLF);
    return targetPath + L" (Original)" + crlf + L"\t" + FormatDigits(targetSize, L"##,###,###", separator) + L", " +
           StampText(platform, targetTime) + crlf + crlf + name + L" (neue Version)" + crlf + L"\t" +
           FormatDigits(*sourceSize, L"##,###,###", separator) + L", " + StampText(platform, sourceTime) + crlf +
           crlf + crlf + reason + crlf + crlf + L"Soll die Datei ersetzt werden ?";
}

ReplaceOutcome ReplaceFile(Platform& platform, UpdateState& state, const std::wstring& name,
                           const std::wstring& sourcePath, const std::wstring& targetPath, std::int64_t& copiedCount,
                           const CopyProgress& progress) {
    const std::wstring event = L"Datei " + name + L": " + sourcePath + L" -> " + targetPath + L": ";
    const ReplaceCheck check = CheckReplace(platform, state, sourcePath, targetPath);
    const bool replaceIt = MayReplace(platform, state, name, targetPath, check, event);
    platform.PumpEvents();
    if (!replaceIt) return ReplaceOutcome::Declined;

    const FileFacts& target = check.facts.file;
    const std::wstring backupPath = targetPath + L".BAK";
    const bool targetThere = target.exists && !target.directory;
    // A read-only, hidden or system target is made an ordinary file first.
    if (targetThere && !target.Plain())
        RecordFailure(state.face, event + L"Attribute zur\u00fccksetzen", platform.ClearAttributes(targetPath));
    // A target that already is the new file (a second run after a failure, or
    // a file listed twice) is not backed up: the backup there holds the
    // original, and it would be lost for good.
    bool movedToBackup = false;
    if (state.BackupOld && !check.identical) {
        // One backup generation: an older one goes, also where there is no target.
        if (check.facts.backup.exists) RemoveOldBackup(platform, state.face, event, backupPath, check.facts.backup);
        if (targetThere) {
            const Status renamed = platform.RenameFile(targetPath, backupPath);
            if (!renamed.ok()) {
                Record(state.face, FailureEvent(event + L"Umbenennen in " + backupPath, renamed.failure()));
                StopOnRenameFailure(platform, state, targetPath, renamed.failure());
            }
            movedToBackup = true;
        }
    }

    const Status copied = platform.CopyOver(sourcePath, targetPath, progress);
    if (!copied.ok()) {
        // Never leave the product without the file: the original goes back under its own name.
        Record(state.face, FailureEvent(event + L"Kopieren", copied.failure()));
        if (movedToBackup)
            RecordFailure(state.face, event + L"Zur\u00fcckbenennen von " + backupPath,
                          platform.RenameFile(backupPath, targetPath));
        StopOnCopyFailure(platform, state, targetPath, copied.failure());
    }
    copiedCount += 1;
    const std::wstring backupNote = movedToBackup                     ? L", gesichert als " + backupPath
                                    : state.BackupOld && check.identical ? L", keine Sicherung: schon die neue Version"
                                                                         : std::wstring();
    Record(state.face, event + (targetThere ? L"ersetzt" : L"neu") + backupNote);

    if (RegistersItself(name)) {
        const auto registered = platform.SelfRegister(targetPath);
        if (registered.ok() && registered.value() == 0) {
            Record(state.face, L"Registriert: " + targetPath);
        } else {
            Record(state.face, registered.ok() ? L"Registrierung von " + targetPath + L" fehlgeschlagen, Wert " +
                                                     Decimal(registered.value())
                                               : FailureEvent(L"Registrierung von " + targetPath, registered.failure()));
            state.outcome = ExitCode::Failed;
            ReportRegistrationFailure(platform, state.face, targetPath, backupPath);
        }
    }
    return ReplaceOutcome::Copied;
}

}  // namespace upd
