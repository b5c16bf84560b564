#include "copyrun/ReplaceFile.h"

#include "platform/Platform.h"
#include "platform/Text.h"
#include "run/RunFace.h"
#include "state/UpdateState.h"

namespace upd {
namespace {

std::optional<std::int64_t> SizeOf(Platform& platform, const std::wstring& path) {
    const auto size = platform.FileSize(path);
    if (!size.ok()) return std::nullopt;
    return size.value();
}

std::wstring StampText(Platform& platform, FileStamp stamp) {
    return stamp.seconds == 0 ? std::wstring(L"0") : platform.TimeText(stamp);
}

// Asks where the rules say so; true when the file may be replaced.
bool MayReplace(Platform& platform, const UpdateState& state, const std::wstring& name,
                const std::wstring& sourcePath, const std::wstring& targetPath, const ReplaceCheck& check,
                const std::wstring& event) {
    if (check.reason.empty()) return true;
    const auto question =
        ReplaceQuestion(platform, name, sourcePath, targetPath, check.targetTime, check.sourceTime, check.reason);
    const Question kind = check.TargetNewer() ? Question::ReplaceNewerTarget : Question::ReplaceExistingTarget;
    // A question that cannot be built counts as No.
    if (question && Ask(platform, state.face, kind, *question, MB_YESNO) != Answer::No) return true;
    const bool keptByRule = AnsweredByRule(state.face) && check.TargetNewer();
    Record(state.face, event + (keptByRule ? L"behalten, die vorhandene Datei ist neuer" : L"nicht ersetzt (Nein)"));
    return false;
}

std::wstring FailureEvent(const std::wstring& what, const Failure& failure) {
    return what + L" fehlgeschlagen, Fehler " + Decimal(failure.number) + L": " + failure.text;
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

constexpr std::int32_t kFileNotFound = 2;
constexpr std::int32_t kPathNotFound = 3;

// Deletes a backup left by an earlier update; a read-only one is made
// writable first. Nothing to delete is fine.
void RemoveOldBackup(Platform& platform, const std::wstring& backupPath) {
    constexpr std::int32_t kAccessDenied = 5;
    const Status removed = platform.RemoveFiles(backupPath);
    if (removed.ok() || removed.failure().number != kAccessDenied) return;
    platform.ClearAttributes(backupPath);
    platform.RemoveFiles(backupPath);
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
    check.targetFound = Finds(platform, targetPath);
    if (!check.targetFound) return check;
    check.targetTime = platform.FileTime(targetPath).valueOr(FileStamp{});
    check.sourceTime = platform.FileTime(sourcePath).valueOr(FileStamp{});
    // The sizes only tell whether the two look identical (for the note in the
    // question, and to keep a backup): read them just when that can matter.
    const bool sizesMatter = check.targetTime == check.sourceTime && (state.AskBeforeReplace || state.BackupOld);
    const auto targetSize = sizesMatter ? SizeOf(platform, targetPath) : std::nullopt;
    const auto sourceSize = sizesMatter ? SizeOf(platform, sourcePath) : std::nullopt;
    check.identical = targetSize && sourceSize && *targetSize == *sourceSize;
    check.reason = ConflictReason(check.targetTime, check.sourceTime, targetSize, sourceSize, state.AskBeforeReplace);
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

std::optional<std::wstring> ReplaceQuestion(Platform& platform, const std::wstring& name,
                                            const std::wstring& sourcePath, const std::wstring& targetPath,
                                            FileStamp targetTime, FileStamp sourceTime, const std::wstring& reason) {
    // The sizes are read again for the question.
    const auto targetSize = SizeOf(platform, targetPath);
    const auto sourceSize = SizeOf(platform, sourcePath);
    if (!targetSize || !sourceSize) return std::nullopt;
    const std::wstring separator = platform.ThousandsSeparator();
    const std::wstring crlf(CRLF);
    return targetPath + L" (Original)" + crlf + L"\t" + FormatDigits(*targetSize, L"##,###,###", separator) + L", " +
           StampText(platform, targetTime) + crlf + crlf + name + L" (neue Version)" + crlf + L"\t" +
           FormatDigits(*sourceSize, L"##,###,###", separator) + L", " + StampText(platform, sourceTime) + crlf +
           crlf + crlf + reason + crlf + crlf + L"Soll die Datei ersetzt werden ?";
}

ReplaceOutcome ReplaceFile(Platform& platform, UpdateState& state, const std::wstring& name,
                           const std::wstring& sourcePath, const std::wstring& targetPath, std::int64_t& copiedCount) {
    const std::wstring event = L"Datei " + name + L": " + sourcePath + L" -> " + targetPath + L": ";
    const ReplaceCheck check = CheckReplace(platform, state, sourcePath, targetPath);
    const bool replaceIt = MayReplace(platform, state, name, sourcePath, targetPath, check, event);
    platform.PumpEvents();
    if (!replaceIt) return ReplaceOutcome::Declined;

    const std::wstring backupPath = targetPath + L".BAK";
    // Clearing the attributes makes a read-only or hidden target an ordinary
    // file, and its outcome tells whether there is a target at all: the calls
    // that could only fail on an absent one are then left out.
    const Status cleared = platform.ClearAttributes(targetPath);
    const bool targetThere = cleared.ok() || (cleared.failure().number != kFileNotFound &&
                                              cleared.failure().number != kPathNotFound);
    // A target that already is the new file (a second run after a failure, or
    // a file listed twice) is not backed up: the backup there holds the
    // original, and it would be lost for good.
    bool movedToBackup = false;
    if (state.BackupOld && !check.identical) {
        RemoveOldBackup(platform, backupPath);  // one backup generation: an older one goes
        if (targetThere && Finds(platform, targetPath)) {
            const Status renamed = platform.RenameFile(targetPath, backupPath);
            movedToBackup = renamed.ok();
            auto stillThere = renamed.ok() ? platform.FindFile(targetPath, false) : Result<std::wstring>(L"");
            const Failure failure = !renamed.ok()       ? renamed.failure()
                                    : !stillThere.ok()  ? stillThere.failure()
                                                        : Failure{};
            if (!renamed.ok() || !stillThere.ok() || !stillThere.value().empty()) {
                Record(state.face, FailureEvent(event + L"Umbenennen in " + backupPath, failure));
                StopOnRenameFailure(platform, state, targetPath, failure);
            }
        }
    }

    const Status copied = platform.CopyOver(sourcePath, targetPath);
    if (!copied.ok()) {
        // Never leave the product without the file: the original goes back under its own name.
        if (movedToBackup) platform.RenameFile(backupPath, targetPath);
        Record(state.face, FailureEvent(event + L"Kopieren", copied.failure()));
        StopOnCopyFailure(platform, state, targetPath, copied.failure());
    }
    copiedCount += 1;
    const std::wstring backupNote = movedToBackup                     ? L", gesichert als " + backupPath
                                    : state.BackupOld && check.identical ? L", keine Sicherung: schon die neue Version"
                                                                         : std::wstring();
    Record(state.face, event + (targetThere ? L"ersetzt" : L"neu") + backupNote);

    if (UpperTail(name, 4) == L".OCX") {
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
