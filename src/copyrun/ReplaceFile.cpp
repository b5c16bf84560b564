#include "copyrun/ReplaceFile.h"

#include <cstdlib>

#include "copyrun/ResolveTarget.h"
#include "platform/Platform.h"
#include "platform/Text.h"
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

struct Decision {
    bool replace = true;
    // The target already has the new file's size and time.
    bool identical = false;
};

// Asks where the rules say so.
Decision Decide(Platform& platform, const UpdateState& state, const std::wstring& name,
                const std::wstring& sourcePath, const std::wstring& targetPath) {
    if (!Finds(platform, targetPath)) return {};
    const FileStamp targetTime = platform.FileTime(targetPath).valueOr(FileStamp{});
    const FileStamp sourceTime = platform.FileTime(sourcePath).valueOr(FileStamp{});
    // The sizes only tell whether the two look identical (for the note in the
    // question, and to keep a backup): read them just when that can matter.
    const bool sizesMatter = targetTime == sourceTime && (state.AskBeforeReplace || state.BackupOld);
    const auto targetSize = sizesMatter ? SizeOf(platform, targetPath) : std::nullopt;
    const auto sourceSize = sizesMatter ? SizeOf(platform, sourcePath) : std::nullopt;
    Decision decision;
    decision.identical = targetSize && sourceSize && *targetSize == *sourceSize;
    const std::wstring reason =
        ConflictReason(targetTime, sourceTime, targetSize, sourceSize, state.AskBeforeReplace);
    if (reason.empty()) return decision;
    const auto question = ReplaceQuestion(platform, name, sourcePath, targetPath, targetTime, sourceTime, reason);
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
    const Decision decision = Decide(platform, state, name, sourcePath, targetPath);
    platform.PumpEvents();
    if (!decision.replace) return ReplaceOutcome::Declined;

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
    if (state.BackupOld && !decision.identical) {
        RemoveOldBackup(platform, backupPath);  // one backup generation: an older one goes
        if (targetThere && Finds(platform, targetPath)) {
            const Status renamed = platform.RenameFile(targetPath, backupPath);
            movedToBackup = renamed.ok();
            if (!renamed.ok()) StopOnRenameFailure(platform, targetPath, renamed.failure());
            const auto stillThere = platform.FindFile(targetPath, false);
            if (!stillThere.ok()) StopOnRenameFailure(platform, targetPath, stillThere.failure());
            if (!stillThere.value().empty()) StopOnRenameFailure(platform, targetPath, Failure{});
        }
    }

    const Status copied = platform.CopyOver(sourcePath, targetPath);
    if (!copied.ok()) {
        // Never leave the product without the file: the original goes back under its own name.
        if (movedToBackup) platform.RenameFile(backupPath, targetPath);
        StopOnCopyFailure(platform, state, targetPath, copied.failure());
    }
    copiedCount += 1;

    if (RegistersItself(name)) {
        const auto registered = platform.SelfRegister(targetPath);
        if (!registered.ok() || registered.value() != 0) ReportRegistrationFailure(platform, targetPath, backupPath);
    }
    return ReplaceOutcome::Copied;
}

}  // namespace upd
