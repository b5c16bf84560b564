#include "transaction/Recovery.h"

#include "platform/Platform.h"
#include "platform/Text.h"
#include "run/RunFace.h"
#include "state/UpdateState.h"

namespace upd {
namespace {

FileFacts Look(Platform& platform, const std::wstring& path) { return platform.LookAt(path).valueOr(FileFacts{}); }

bool IsFile(const FileFacts& facts) { return facts.exists && !facts.directory; }

std::wstring Because(const Failure& failure) {
    return L" fehlgeschlagen, Fehler " + Decimal(failure.number) + L": " + failure.text;
}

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
bool UndoTarget(Platform& platform, const RunFace& face, const RecordedTarget& target) {
    const std::wstring why = L"R\u00fcckg\u00e4ngig";
    bool done = true;
    const std::wstring temporary = TemporaryCopyName(target.path);
    if (const FileFacts left = Look(platform, temporary); IsFile(left))
        done &= Remove(platform, face, temporary, left, why);
    const FileFacts now = Look(platform, target.path);
    // The original waits under its own aside name or, where it had no backup, as the backup.
    std::wstring aside = AsideName(target.path);
    if (!IsFile(Look(platform, aside)) && target.existed && !target.backupExisted) aside = BackupName(target.path);
    if (IsFile(Look(platform, aside))) {
        // The original waits aside: whatever stands under its name is this run's.
        if (IsFile(now) && !Remove(platform, face, target.path, now, why)) return false;
        if (!Rename(platform, face, aside, target.path, why + L": Original zur\u00fcck")) return false;
        if (target.control) Register(platform, face, target.path, true);
        return done;
    }
    if (!target.existed && IsFile(now)) {
        // Added by this run: a control is unregistered before it goes.
        if (target.control) Register(platform, face, target.path, false);
        done &= Remove(platform, face, target.path, now, why);
    }
    return done;
}

}  // namespace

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
        const std::wstring aside = AsideName(after.target);
        const std::wstring backup = BackupName(after.target);
        const FileFacts old = after.backup ? *after.backup : Look(platform, backup);
        if (after.what == Afterwards::RemoveOldBackup) {
            if (IsFile(old)) done &= Remove(platform, face, backup, old, why);
            continue;
        }
        const FileFacts original = after.original ? *after.original : Look(platform, aside);
        if (after.what == Afterwards::Discard) {
            if (IsFile(original)) done &= Remove(platform, face, aside, original, why);
            continue;
        }
        if (!IsFile(original)) {
            // The original waited as the backup, or was moved there before:
            // a backup is an ordinary file, as the backup rename always made it.
            if (IsFile(old) && !old.Plain()) platform.ClearAttributes(backup);
            continue;
        }
        if (IsFile(old) && !Remove(platform, face, backup, old, why)) {
            done = false;
            continue;
        }
        if (!original.Plain()) platform.ClearAttributes(aside);
        done &= Rename(platform, face, aside, backup, why);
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
    if (!record) {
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
