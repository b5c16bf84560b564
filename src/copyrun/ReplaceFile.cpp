#include "copyrun/ReplaceFile.h"

#include <cstdlib>

#include "platform/Platform.h"
#include "platform/Text.h"
#include "state/UpdateState.h"

namespace upd {
namespace {

std::wstring StampText(Platform& platform, FileStamp stamp) {
    return stamp.seconds == 0 ? std::wstring(L"0") : platform.TimeText(stamp);
}

struct Decision {
    bool replace = true;
    // The target already has the new file's size and time.
    bool identical = false;
};

// Asks where the rules say so. `target` is what the look at it saw.
Decision Decide(Platform& platform, const UpdateState& state, const std::wstring& name,
                const std::wstring& sourcePath, const std::wstring& targetPath, const FileFacts& target) {
    // What a file search would not report (hidden, system, a folder) counts as absent.
    if (!target.Visible()) return {};
    const auto looked = platform.LookAt(sourcePath);
    // A new file that has gone since the list was read: no question (it could
    // not even be built, and would count as No), so the copy fails and says so.
    if (looked.ok() && !looked.value().exists) return {};
    const bool sourceSeen = looked.ok() && looked.value().exists;
    const FileStamp sourceTime = sourceSeen ? looked.value().stamp : FileStamp{};
    const std::optional<std::int64_t> sourceSize =
        sourceSeen ? std::optional<std::int64_t>(looked.value().size) : std::nullopt;
    Decision decision;
    decision.identical = target.stamp == sourceTime && sourceSize == target.size;
    const std::wstring reason = ConflictReason(target.stamp, sourceTime, target.size, sourceSize, state.AskBeforeReplace);
    if (reason.empty()) return decision;
    const auto question =
        ReplaceQuestion(platform, name, targetPath, target.size, target.stamp, sourceSize, sourceTime, reason);
    // A question that cannot be built counts as No.
    decision.replace = question && ShowMessage(platform, *question, MB_YESNO) != Answer::No;
    return decision;
}

[[noreturn]] void StopOnRenameFailure(Platform& platform, const std::wstring& targetPath, const Failure& failure) {
    ShowMessage(platform,
                L"Fehler: " + targetPath +
                    L" kann nicht umbenannt/gelöscht werden. Der Update-Process kann nicht fortgeführt werden. "
                    L"Wenn Sie Windows-NT benutzen, müssen Sie lokale Administratoren-Privilegien besitzen, um diese "
                    L"Funktion ausüben zu können." +
                    std::wstring(CRLF) + L"Bitte beheben Sie den Fehler und starten das Programm erneut !" +
                    std::wstring(CRLF) + std::wstring(CRLF) + L"Fehlergrund: " + failure.text,
                MB_OK | MB_ICONSTOP);
    platform.EndProgram();
    std::abort();  // EndProgram does not return
}

[[noreturn]] void StopOnCopyFailure(Platform& platform, const UpdateState& state, const std::wstring& targetPath,
                                    const Failure& failure) {
    ShowMessage(platform,
                L"Fehler: " + targetPath +
                    L" konnte nicht kopiert/ersetzt werden. Stellen Sie sicher, dass Sie auf dem Zielverzeichnis " +
                    state.InstallDir +
                    L" ausreichende Rechte besitzen und das Programm, welches upgedated werden soll, nicht läuft ! "
                    L"Starten Sie dann den Update-Prozess erneut." +
                    std::wstring(CRLF) + std::wstring(CRLF) + L"Fehlergrund: " + failure.text,
                MB_OK | MB_ICONSTOP);
    platform.EndProgram();
    std::abort();  // EndProgram does not return
}

// Deletes a backup left by an earlier update; a read-only one is made
// writable first. One that cannot go makes the rename after it fail.
void RemoveOldBackup(Platform& platform, const std::wstring& backupPath, const FileFacts& backup) {
    if (!backup.Plain()) platform.ClearAttributes(backupPath);
    platform.RemoveFiles(backupPath);
}

void ReportRegistrationFailure(Platform& platform, const std::wstring& targetPath, const std::wstring& backupPath) {
    ShowMessage(platform,
                L"Bei der Registrierung der Systemdatei " + targetPath + L" ist es zu einem Problem gekommen !" +
                    std::wstring(CRLF) + L"Die Datei ist im Original als " + backupPath +
                    L" erhalten, wenn die Datei schon vorhanden gewesen ist. Möglicherweise ist das Programm ohne "
                    L"diesen Update nicht voll funktionsfähig !",
                MB_OK | MB_ICONSTOP);
}

}  // namespace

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
    // One look tells about the target and its backup; every later step acts on
    // what it saw instead of asking again. A look that fails sees neither.
    const TargetFacts facts = platform.LookAtWithBackup(targetPath).valueOr(TargetFacts{});
    const Decision decision = Decide(platform, state, name, sourcePath, targetPath, facts.file);
    platform.PumpEvents();
    if (!decision.replace) return ReplaceOutcome::Declined;

    const std::wstring backupPath = targetPath + L".BAK";
    const bool targetThere = facts.file.exists && !facts.file.directory;
    // A read-only, hidden or system target is made an ordinary file first.
    if (targetThere && !facts.file.Plain()) platform.ClearAttributes(targetPath);
    // A target that already is the new file (a second run after a failure, or
    // a file listed twice) is not backed up: the backup there holds the
    // original, and it would be lost for good.
    bool movedToBackup = false;
    if (state.BackupOld && !decision.identical) {
        // One backup generation: an older one goes, also where there is no target.
        if (facts.backup.exists) RemoveOldBackup(platform, backupPath, facts.backup);
        if (targetThere) {
            const Status renamed = platform.RenameFile(targetPath, backupPath);
            if (!renamed.ok()) StopOnRenameFailure(platform, targetPath, renamed.failure());
            movedToBackup = true;
        }
    }

    const Status copied = platform.CopyOver(sourcePath, targetPath, progress);
    if (!copied.ok()) {
        // Never leave the product without the file: the original goes back under its own name.
        if (movedToBackup) platform.RenameFile(backupPath, targetPath);
        StopOnCopyFailure(platform, state, targetPath, copied.failure());
    }
    copiedCount += 1;

    if (UpperTail(name, 4) == L".OCX") {
        const auto registered = platform.SelfRegister(targetPath);
        if (!registered.ok() || registered.value() != 0) ReportRegistrationFailure(platform, targetPath, backupPath);
    }
    return ReplaceOutcome::Copied;
}

}  // namespace upd
