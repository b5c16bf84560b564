#include "transaction/Recovery.h"

#include "face/RunFace.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "state/UpdateState.h"

namespace upd {
namespace {

FileFacts Look(Platform& platform, const std::wstring& path) { return platform.LookAt(path).valueOr(FileFacts{}); }

bool IsFile(const FileFacts& facts) { return facts.exists && !facts.directory; }

// Removes a file, made writable first. True when it is gone.
bool Remove(Platform& platform, const RunFace& face, const std::wstring& path, const FileFacts& facts,
            const std::wstring& why) {
    if (!facts.Plain()) platform.ClearAttributes(path);
    const Status removed = platform.RemoveFiles(path);
    Record(face, why + L": " + path + (removed.ok() ? L" entfernt" : L" entfernen" + Because(removed.failure())));
    return removed.ok();
}

bool Rename(Platform& platform, const RunFace& face, const std::wstring& from, const std::wstring& to,
            const std::wstring& why) {
    const Status renamed = platform.RenameFile(from, to);
    Record(face, why + L": " + from + L" -> " + to + (renamed.ok() ? L"" : Because(renamed.failure())));
    return renamed.ok();
}

void Register(Platform& platform, const RunFace& face, const std::wstring& path, bool again) {
    const auto result = again ? platform.SelfRegister(path) : platform.SelfUnregister(path);
    const std::wstring what = again ? L"R\u00fcckg\u00e4ngig: wieder registriert: " : L"R\u00fcckg\u00e4ngig: abgemeldet: ";
    if (result.ok() && result.value() == 0) Record(face, what + path);
    else
        Record(face, what + path + (result.ok() ? L" fehlgeschlagen, Wert " + Decimal(result.value())
                                                : Because(result.failure())));
}

// One target back as before the run.
// Whether a recorded path names a file of this installation (in its directory
// or below) or of the system folder. The record is a file in the installation
// directory: whoever could plant one there must not steer an elevated updater
// to rename, remove or register any other file.
bool InItsPlace(Platform& platform, const std::wstring& installDir, const std::wstring& path) {
    const std::wstring upper = UpperCase(path);
    if (upper.find(L"\\..") != std::wstring::npos || upper.find(L'/') != std::wstring::npos) return false;
    const std::wstring dir = UpperCase(installDir);
    if (upper.size() > dir.size() && upper.compare(0, dir.size(), dir) == 0) return true;
    const std::size_t slash = upper.rfind(L'\\');
    return slash != std::wstring::npos && upper.substr(0, slash) == UpperCase(platform.SystemFolder());
}

bool RecordStaysInItsPlace(Platform& platform, const std::wstring& installDir, const RunRecord& record) {
    if (!platform.RunsElevated()) return true;
    for (const auto& target : record.targets)
        if (!InItsPlace(platform, installDir, target.path)) return false;
    for (const auto& after : record.afterwards)
        if (!InItsPlace(platform, installDir, after.target)) return false;
    return true;
}

bool UndoTarget(Platform& platform, const RunFace& face, const RecordedTarget& target) {
    const std::wstring why = L"R\u00fcckg\u00e4ngig";
    bool done = true;
    const std::wstring temporary = TemporaryCopyName(target.path);
    if (const FileFacts left = Look(platform, temporary); IsFile(left))
        done &= Remove(platform, face, temporary, left, why);
    const std::wstring backup = BackupName(target.path);
    const std::wstring oldBackup = OldBackupName(target.path);
    const bool oldBackupAside = IsFile(Look(platform, oldBackup));
    // The original waits under a name of its own, or under the backup name
    // (which, before the run, was free or held the old backup now aside).
    std::wstring original = AsideName(target.path);
    if (!IsFile(Look(platform, original)) && target.existed && (!target.backupExisted || oldBackupAside))
        original = backup;
    const FileFacts now = Look(platform, target.path);
    if (IsFile(Look(platform, original))) {
        // Whatever stands under the target's name is this run's.
        if (IsFile(now) && !Remove(platform, face, target.path, now, why)) return false;
        if (!Rename(platform, face, original, target.path, why + L": Original zur\u00fcck")) return false;
        if (target.control) Register(platform, face, target.path, true);
    } else if (!target.existed && IsFile(now)) {
        // Added by this run: a control is unregistered before it goes.
        if (target.control) Register(platform, face, target.path, false);
        done &= Remove(platform, face, target.path, now, why);
    }
    if (oldBackupAside) done &= Rename(platform, face, oldBackup, backup, why + L": alte Sicherung zur\u00fcck");
    return done;
}

}  // namespace

std::wstring Because(const Failure& failure) {
    return L" fehlgeschlagen, Fehler " + Decimal(failure.number) + L": " + failure.text;
}

std::wstring RecoveredText() {
    return L"Ein unterbrochenes Update von " + TargetProduct +
           L" wurde r\u00fcckg\u00e4ngig gemacht. Die Installation ist wieder auf dem Stand vor diesem Update.";
}

bool UndoRun(Platform& platform, const RunFace& face, const RunRecord& record) {
    bool done = true;
    // Last changed first: a file listed twice is put back once, from its original.
    for (auto it = record.targets.rbegin(); it != record.targets.rend(); ++it)
        done &= UndoTarget(platform, face, *it);
    return done;
}

bool FinishRun(Platform& platform, const RunFace& face, const std::vector<Afterward>& afterwards) {
    const std::wstring why = L"Abschluss";
    bool done = true;
    for (const auto& after : afterwards) {
        // The old backup that the run's backup replaced goes.
        const std::wstring oldBackup = OldBackupName(after.target);
        if (const FileFacts old = after.oldBackup ? *after.oldBackup : Look(platform, oldBackup); IsFile(old))
            done &= Remove(platform, face, oldBackup, old, why);
        if (after.what == Afterwards::KeepAsBackup) {
            // A backup is an ordinary file, as the backup rename always made it.
            const std::wstring backup = BackupName(after.target);
            const FileFacts original = after.original ? *after.original : Look(platform, backup);
            if (IsFile(original) && !original.Plain()) platform.ClearAttributes(backup);
            continue;
        }
        // An original that was not to be kept goes.
        const std::wstring aside = AsideName(after.target);
        if (const FileFacts original = after.original ? *after.original : Look(platform, aside); IsFile(original))
            done &= Remove(platform, face, aside, original, why);
    }
    return done;
}

bool UnfinishedRunIn(Platform& platform, const std::wstring& installDir) {
    return IsFile(Look(platform, RecordPath(installDir)));
}

Recovery RecoverUnfinishedRun(Platform& platform, const RunFace& face, const std::wstring& installDir) {
    const std::wstring path = RecordPath(installDir);
    if (!IsFile(Look(platform, path))) return Recovery::NoneFound;
    const auto bytes = platform.ReadFileBytes(path);
    const std::optional<RunRecord> record = bytes.ok() ? ReadRunRecord(bytes.value()) : std::nullopt;
    if (!record || !RecordStaysInItsPlace(platform, installDir, *record)) {
        Record(face, L"Aufzeichnung eines Updates nicht lesbar: " + path);
        return Recovery::Failed;
    }
    Record(face, L"Aufzeichnung eines unterbrochenen Updates gefunden: " + path);
    const bool done = record->complete ? FinishRun(platform, face, record->afterwards) : UndoRun(platform, face, *record);
    // The record stays until everything it describes is done: the next start tries again.
    if (!done) return Recovery::Failed;
    const Status removed = platform.RemoveFiles(path);
    if (!removed.ok()) {
        Record(face, L"Aufzeichnung entfernen" + Because(removed.failure()));
        return Recovery::Failed;
    }
    return record->complete ? Recovery::Finished : Recovery::Undone;
}

void RecoverBeforeRun(Platform& platform, const RunFace& face, const std::wstring& installDir) {
    switch (RecoverUnfinishedRun(platform, face, installDir)) {
        case Recovery::NoneFound: return;
        case Recovery::Undone: Tell(platform, face, RecoveredText(), MB_OK | MB_ICONINFORMATION); return;
        case Recovery::Finished: Record(face, L"Ein abgeschlossenes Update wurde zu Ende gef\u00fchrt."); return;
        case Recovery::Failed:
            Tell(platform, face,
                 L"Ein unterbrochenes Update von " + TargetProduct +
                     L" lie\u00df sich nicht r\u00fcckg\u00e4ngig machen." + std::wstring(CRLF) +
                     L"Bitte beheben Sie den Fehler und starten das Programm erneut !",
                 MB_OK | MB_ICONSTOP);
            EndRun(platform, face, ExitCode::Failed);
    }
}

}  // namespace upd
