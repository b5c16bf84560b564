#include "transaction/RestartRecovery.h"

#include <algorithm>

#include "face/RunFace.h"
#include "platform/Text.h"
#include "transaction/Recovery.h"

namespace upd {
namespace {

const std::wstring kUndo = L"R\u00fcckg\u00e4ngig";
const std::wstring kFinish = L"Abschluss";

// What stands under one name now.
struct Seen {
    std::wstring path;
    std::optional<FileIdentity> file;
};

std::optional<Seen> Identify(Platform& platform, const RunFace& face, const std::wstring& path) {
    auto identified = IdentifyAcrossRenames(platform, path);
    if (!identified.ok()) {
        Record(face, L"Ansehen: " + path + Because(identified.failure()));
        return std::nullopt;
    }
    return Seen{path, identified.value()};
}

bool Is(const Seen& seen, const std::optional<FileIdentity>& known) { return seen.file && known && *seen.file == *known; }

bool RemoveOurs(Platform& platform, const RunFace& face, const std::wstring& path, const std::wstring& why) {
    // Attributes the run's own file may carry (a hidden original): a failure shows in the removal.
    platform.ClearAttributes(path);
    const Status removed = platform.RemoveFiles(path);
    Record(face, why + L": " + path + (removed.ok() ? L" entfernt" : L" entfernen" + Because(removed.failure())));
    return removed.ok();
}

void LogForeign(const RunFace& face, const RestartWhereabouts& where) {
    for (const auto& path : where.foreign) LogNotOurs(face, path);
}

const Afterward* AfterwardOf(const RunRecord& record, const std::wstring& target) {
    const std::wstring upper = UpperCase(target);
    for (const auto& after : record.afterwards)
        if (UpperCase(after.target) == upper) return &after;
    return nullptr;
}

}  // namespace

Result<std::optional<FileIdentity>> IdentifyAcrossRenames(Platform& platform, const std::wstring& path) {
    auto identified = platform.IdentifyFile(path);
    if (identified.ok() && identified.value() && !platform.KeepsOwners(path) && !platform.OnShare(path)) {
        std::optional<FileIdentity> lasting = identified.value();
        lasting->index = 0;
        return lasting;
    }
    return identified;
}

std::optional<RestartWhereabouts> LocateAfterRestart(Platform& platform, const RunFace& face, const RunRecord& record,
                                                     const RecordedTarget& target) {
    if (!target.known.fresh) {
        // A run that waits names every new file before its hand-over.
        Record(face, L"Die Aufzeichnung kennt die neue Datei nicht: " + target.path);
        return std::nullopt;
    }
    RestartWhereabouts where;
    const KnownFiles& known = target.known;
    // The names the run's renames use: the target, the new file's, the
    // original's place and, where an old backup moves, its old and new name.
    std::vector<std::wstring> names{target.path, TemporaryCopyName(target.path)};
    const Afterward* after = AfterwardOf(record, target.path);
    const bool keepsBackup = after && after->what == Afterwards::KeepAsBackup;
    if (known.original || known.oldBackup) names.push_back(keepsBackup || known.oldBackup ? BackupName(target.path) : target.aside);
    if (known.original && known.oldBackup && !keepsBackup) names.push_back(target.aside);
    if (known.oldBackup) names.push_back(target.oldBackup);
    for (const std::wstring& path : names) {
        const std::optional<Seen> seen = Identify(platform, face, path);
        if (!seen) return std::nullopt;
        if (!seen->file) continue;
        if (Is(*seen, known.fresh)) {
            if (path == target.path) where.freshInPlace = true;
            else if (path == TemporaryCopyName(target.path)) where.freshWaiting = true;
            else where.foreign.push_back(path);  // never a name the run moves it to
        } else if (Is(*seen, known.original) && where.originalAt.empty()) {
            where.originalAt = path;
        } else if (Is(*seen, known.oldBackup) && where.oldBackupAt.empty()) {
            where.oldBackupAt = path;
        } else {
            where.foreign.push_back(path);
        }
    }
    return where;
}

namespace {

// Where a target's files are, with any file not the run's named in the log.
std::optional<RestartWhereabouts> LocateAndTell(Platform& platform, const RunFace& face, const RunRecord& record,
                                                const RecordedTarget& target) {
    std::optional<RestartWhereabouts> where = LocateAfterRestart(platform, face, record, target);
    if (where) LogForeign(face, *where);
    return where;
}

}  // namespace

bool UndoRestartRun(Platform& platform, const RunFace& face, const RunRecord& record) {
    bool done = true;
    for (auto it = record.targets.rbegin(); it != record.targets.rend(); ++it) {
        const RecordedTarget& target = *it;
        const std::optional<RestartWhereabouts> found = LocateAndTell(platform, face, record, target);
        if (!found) {
            done = false;
            continue;
        }
        const RestartWhereabouts& where = *found;
        bool targetFree = !where.freshInPlace && where.originalAt != target.path &&
                          std::find(where.foreign.begin(), where.foreign.end(), target.path) == where.foreign.end();
        if (where.freshWaiting) done &= RemoveOurs(platform, face, TemporaryCopyName(target.path), kUndo);
        if (where.freshInPlace) {
            // Added by the run: a control is unregistered before it goes.
            if (target.control && !target.existed) Register(platform, face, target.path, false);
            targetFree = RemoveOurs(platform, face, target.path, kUndo);
            done &= targetFree;
        }
        if (!where.originalAt.empty() && where.originalAt != target.path) {
            if (targetFree &&
                Rename(platform, face, where.originalAt, target.path, kUndo + L": Original zur\u00fcck")) {
                if (target.control) Register(platform, face, target.path, true);
            } else {
                done = false;
            }
        } else if (target.known.original && where.originalAt.empty()) {
            // Gone from every name the run knows: there is nothing to put back.
            Record(face, kUndo + L": Original nicht gefunden: " + target.path);
        }
        const std::wstring backup = BackupName(target.path);
        if (!where.oldBackupAt.empty() && where.oldBackupAt != backup) {
            // Its name is free once the original has left it, unless another file took it.
            const std::optional<Seen> there = Identify(platform, face, backup);
            if (!there || there->file ||
                !Rename(platform, face, where.oldBackupAt, backup, kUndo + L": alte Sicherung zur\u00fcck"))
                done = false;
        }
    }
    return done;
}

bool FinishRestartRun(Platform& platform, const RunFace& face, const RunRecord& record) {
    bool done = true;
    for (const auto& target : record.targets) {
        const std::optional<RestartWhereabouts> found = LocateAndTell(platform, face, record, target);
        if (!found) {
            done = false;
            continue;
        }
        const RestartWhereabouts& where = *found;
        const Afterward* after = AfterwardOf(record, target.path);
        const Afterwards what = after ? after->what : Afterwards::Discard;
        if (!where.oldBackupAt.empty() && where.oldBackupAt == target.oldBackup)
            done &= RemoveOurs(platform, face, target.oldBackup, kFinish);
        if (where.originalAt.empty() || where.originalAt == target.path) continue;
        if (what == Afterwards::KeepAsBackup && where.originalAt == BackupName(target.path)) {
            // A backup is an ordinary file; where its attributes stay, nothing is lost.
            if (const Status cleared = platform.ClearAttributes(where.originalAt); !cleared.ok())
                Record(face, kFinish + L": Attribute von " + where.originalAt + L" zur\u00fccksetzen" +
                                 Because(cleared.failure()));
        } else if (what != Afterwards::KeepAsBackup && where.originalAt == target.aside) {
            done &= RemoveOurs(platform, face, target.aside, kFinish);
        }
    }
    return done;
}

}  // namespace upd
