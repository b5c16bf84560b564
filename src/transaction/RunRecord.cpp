/*
 * Turns the state of a run into UTF-8 text lines and reads such text back into a RunRecord. The
 * text grows by appending: the opening first, then either the completion part or the restart part,
 * and a withdrawal where one of these is taken back. The reader goes through the lines in that
 * same order, and each part takes effect only at its closing line, so a part cut short changes
 * nothing. Writer and reader share the key words and the tab layout, so both must change together.
 * The names under which originals and old backups wait are also chosen and checked here.
 */
#include "transaction/RunRecord.h"

#include <algorithm>
#include <exception>
#include <string>

#include "platform/Cp1252.h"
#include "platform/Text.h"
#include "state/UpdateState.h"

namespace upd {
namespace {

// Tabs cannot occur in a Windows path, so they part the fields.
constexpr wchar_t kTab = L'\t';
// These words are the file format itself: the reader compares them exactly, so a changed word
// makes records already on a disk unreadable.
const std::wstring kHeading = L"Aufzeichnung eines laufenden Updates";
const std::wstring kBuild = L"Ausgabe";
const std::wstring kBegun = L"Begonnen";
const std::wstring kComplete = L"Vollst\u00e4ndig";
const std::wstring kWithdrawn = L"Widerrufen";
const std::wstring kTarget = L"Ziel";
const std::wstring kAfterwards = L"Danach";
const std::wstring kRestart = L"Neustart";
const std::wstring kAction = L"Aktion";
const std::wstring kActions = L"Aktionen";
const std::wstring kKnown = L"Kennung";
const std::wstring kOriginal = L"Original";
const std::wstring kOldBackupFile = L"Sicherung";
const std::wstring kFresh = L"Neu";
// Counts the key word too: the word, three flags, the path and two waiting names make 7; two sizes
// and two times more make 11.
constexpr std::size_t kTargetFields = 7;
// With what the look before the run saw of the original and the old backup.
constexpr std::size_t kSeenTargetFields = 11;

// The reader finds the enum value by comparing with these same words, so each value needs a word
// of its own.
const wchar_t* AfterwardsName(Afterwards what) {
    switch (what) {
        case Afterwards::KeepAsBackup: return L"sichern";
        case Afterwards::Discard: return L"verwerfen";
        case Afterwards::RemoveOldBackup: return L"alte-Sicherung-entfernen";
    }
    return L"";
}

// Empty fields are kept, and even an empty line gives one field, so the first may be read without
// a check. A line "a", tab, tab, "b" gives three fields, the middle one empty.
std::vector<std::wstring> Fields(const std::wstring& line) {
    std::vector<std::wstring> fields(1);
    for (wchar_t ch : line) {
        if (ch == kTab) fields.emplace_back();
        else fields.back() += ch;
    }
    return fields;
}

std::string Line(const std::wstring& text) { return ToUtf8(text + L"\r\n"); }

// The target stands last and the six tabs make the seven fields that ReadIdentity insists on.
std::wstring IdentityLine(const std::wstring& which, const std::wstring& target, const FileIdentity& id) {
    return kKnown + kTab + which + kTab + UnsignedDecimal(id.volume) + kTab + UnsignedDecimal(id.index) + kTab +
           Decimal(id.size) + kTab + Decimal(id.written) + kTab + target;
}

// "Kennung", which, volume, index, size, time, target.
bool ReadIdentity(const std::vector<std::wstring>& fields, std::vector<RecordedTarget>& targets) {
    if (fields.size() != 7 || fields[0] != kKnown) return false;
    FileIdentity id;
    try {
        std::size_t used = 0;
        const auto whole = [&](const std::wstring& text) {
            // stoull alone would take leading blanks or a sign and stop quietly at the first other
            // character. An empty text passes the digit search, so it has its own test. A number
            // too large makes stoull throw, which ends in the same refusal.
            if (text.empty() || text.find_first_not_of(L"0123456789") != std::wstring::npos) throw std::exception();
            return std::stoull(text, &used);
        };
        id.volume = static_cast<std::uint32_t>(whole(fields[2]));
        id.index = whole(fields[3]);
        id.size = static_cast<std::int64_t>(whole(fields[4]));
        id.written = static_cast<std::int64_t>(whole(fields[5]));
    } catch (const std::exception&) {
        return false;
    }
    // Paths are compared without regard to case. An identity for a target the opening does not
    // list, or of an unknown kind, is refused, and the reader then stops there.
    const std::wstring upper = UpperCase(fields[6]);
    for (auto& target : targets) {
        if (UpperCase(target.path) != upper) continue;
        if (fields[1] == kOriginal) target.known.original = id;
        else if (fields[1] == kOldBackupFile) target.known.oldBackup = id;
        else if (fields[1] == kFresh) target.known.fresh = id;
        else return false;
        return true;
    }
    return false;
}

std::wstring SeenFields(const std::optional<FirstLook>& seen) {
    // A single tab stands for two empty fields, so a target line keeps its 11 fields even when
    // there was no file.
    if (!seen) return std::wstring(1, kTab);
    return Decimal(seen->size) + kTab + Decimal(seen->written);
}

// Two fields, both empty (nothing was there) or both whole numbers; false otherwise.
bool ReadSeen(const std::wstring& size, const std::wstring& written, std::optional<FirstLook>& seen) {
    if (size.empty() && written.empty()) return true;
    const auto whole = [](const std::wstring& text) {
        // Nineteen digits at most stay below the limit of 64 unsigned bits (about 1.8e19), so
        // stoull cannot throw below and no try is needed.
        return !text.empty() && text.size() <= 19 && text.find_first_not_of(L"0123456789") == std::wstring::npos;
    };
    if (!whole(size) || !whole(written)) return false;
    seen = FirstLook{static_cast<std::int64_t>(std::stoull(size)), static_cast<std::int64_t>(std::stoull(written))};
    return true;
}

std::optional<FirstLook> SeenFile(const FileFacts& facts) {
    if (!facts.exists || facts.directory) return std::nullopt;
    return FirstLook{facts.size, facts.written};
}

// Without a backslash the search gives npos, and npos + 1 is 0: the whole text is then the name.
std::wstring FileName(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

// The first of "<target><suffix>", "<target><suffix>2", ... that no leftover takes.
std::wstring FreeName(const std::wstring& target, const std::wstring& suffix,
                      const std::vector<std::wstring>& takenUpper) {
    // The leftovers are bare file names in upper case, so only the name part is compared, while
    // the full path in its own case is returned. With "a.dll.~orig" and "a.dll.~orig2" taken, the
    // result ends in "a.dll.~orig3".
    const std::wstring base = target + suffix;
    const std::wstring baseUpper = UpperCase(FileName(base));
    for (int number = 1;; ++number) {
        const std::wstring tail = number == 1 ? std::wstring() : Decimal(number);
        if (std::find(takenUpper.begin(), takenUpper.end(), baseUpper + tail) == takenUpper.end()) return base + tail;
    }
}

}  // namespace

std::wstring RecordPath(const std::wstring& installDir) { return installDir + TargetProduct + L"-Update.journal"; }
std::wstring LockPath(const std::wstring& installDir) { return installDir + TargetProduct + L"-Update.lock"; }
std::wstring BackupName(const std::wstring& target) { return target + L".BAK"; }

RecordedTarget RecordTarget(const std::wstring& path, const TargetFacts& facts, bool control) {
    std::vector<std::wstring> taken;
    taken.reserve(facts.leftovers.size());
    for (const auto& name : facts.leftovers) taken.push_back(UpperCase(name));
    // Filled by position, so the order must follow the fields of RecordedTarget. The empty braces
    // are the known files, which are set only when a run is scheduled for the restart.
    return {path,
            facts.file.exists && !facts.file.directory,
            facts.backup.exists,
            control,
            FreeName(path, kAsideSuffix, taken),
            FreeName(path, kOldBackupSuffix, taken),
            {},
            SeenFile(facts.file),
            SeenFile(facts.backup)};
}

bool IsWaitingName(const std::wstring& target, const std::wstring& name, const std::wstring& suffix) {
    const std::wstring base = UpperCase(target + suffix);
    const std::wstring upper = UpperCase(name);
    if (upper.size() < base.size() || upper.compare(0, base.size(), base) != 0) return false;
    const std::wstring tail = upper.substr(base.size());
    // An empty tail passes, which is the plain suffix without a number. "a.dll.~orig12" is
    // accepted, "a.dll.~origx" is not.
    return tail.size() <= 9 && std::all_of(tail.begin(), tail.end(), [](wchar_t ch) { return ch >= L'0' && ch <= L'9'; });
}

std::string BeginningText(const std::vector<RecordedTarget>& targets, const std::wstring& build) {
    std::string text = Line(TargetProduct + L" Update: " + kHeading) + Line(kBuild + kTab + build);
    for (const auto& target : targets)
        text += Line(kTarget + kTab + (target.existed ? L"1" : L"0") + kTab + (target.backupExisted ? L"1" : L"0") +
                     kTab + (target.control ? L"1" : L"0") + kTab + target.path + kTab + target.aside + kTab +
                     target.oldBackup + kTab + SeenFields(target.originalSeen) + kTab +
                     SeenFields(target.oldBackupSeen));
    return text + Line(kBegun);
}

std::string CompletionText(const std::vector<Afterward>& afterwards) {
    std::string text;
    // Only the kind and the target are written; the file facts an Afterward may carry are not, so
    // they are empty after reading.
    for (const auto& after : afterwards) text += Line(kAfterwards + kTab + AfterwardsName(after.what) + kTab + after.target);
    return text + Line(kComplete);
}

// What this line means depends on its place: after a completion mark it cancels the mark, after
// the restart line it turns the run into an undo.
std::string WithdrawalText() { return Line(kWithdrawn); }

std::string RestartText(const std::vector<Afterward>& afterwards, const std::vector<RecordedTarget>& targets,
                        const std::optional<std::wstring>& actionsFolder, const std::vector<std::wstring>& actions) {
    std::string text = CompletionText(afterwards);
    // Cuts the completion mark off again, counted in UTF-8 bytes: 11 letters, one of them two
    // bytes long, and the line end make 14. Left in, it would declare the run complete before
    // Windows has renamed anything.
    text.resize(text.size() - Line(kComplete).size());
    for (const auto& target : targets) {
        if (target.known.original) text += Line(IdentityLine(kOriginal, target.path, *target.known.original));
        if (target.known.oldBackup) text += Line(IdentityLine(kOldBackupFile, target.path, *target.known.oldBackup));
        if (target.known.fresh) text += Line(IdentityLine(kFresh, target.path, *target.known.fresh));
    }
    if (actionsFolder) {
        // The actions go before their folder, because the reader accepts action lines only until
        // it has seen the folder line.
        for (const auto& action : actions) text += Line(kAction + kTab + action);
        text += Line(kActions + kTab + *actionsFolder);
    }
    return text + Line(kRestart);
}

std::optional<RunRecord> ReadRunRecord(const std::string& bytes) {
    // Made, but its first write never reached the disk (nothing, or zeros
    // where the file system had given it room), or ended before its first
    // line was whole: nothing was changed yet.
    if (std::all_of(bytes.begin(), bytes.end(), [](char ch) { return ch == '\0'; })) return RunRecord{};
    const std::string heading = Line(TargetProduct + L" Update: " + kHeading);
    // A proper beginning of the heading counts as a torn first write; bytes that differ from it
    // anywhere are no record at all.
    if (bytes.size() < heading.size() && heading.compare(0, bytes.size(), bytes) == 0) return RunRecord{};
    if (bytes.compare(0, heading.size(), heading) != 0) return std::nullopt;
    const std::vector<std::wstring> lines = SplitLines(FromUtf8(bytes));
    RunRecord record;
    std::vector<Afterward> afterwards;
    std::vector<std::wstring> actions;
    std::optional<std::wstring> folder;
    std::vector<RecordedTarget> known;  // the targets with what the restart part tells of them
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::wstring> fields = Fields(lines[i]);
        if (!record.begun) {
            if (lines[i] == kBegun) {
                record.begun = true;
                // Identities are gathered in this copy, so a restart part without its closing line
                // leaves the record's own targets untouched.
                known = record.targets;
            } else if (i == 1 && fields.size() == 2 && fields[0] == kBuild) {
                record.build = fields[1];
            } else if ((fields.size() == kTargetFields || fields.size() == kSeenTargetFields) &&
                       fields[0] == kTarget) {
                // A line of seven fields leaves both looks empty, just as if no file had been
                // seen.
                RecordedTarget target{fields[4], fields[1] == L"1", fields[2] == L"1", fields[3] == L"1", fields[5],
                                      fields[6]};
                if (fields.size() == kSeenTargetFields &&
                    (!ReadSeen(fields[7], fields[8], target.originalSeen) ||
                     !ReadSeen(fields[9], fields[10], target.oldBackupSeen)))
                    break;  // not a line a run of ours writes
                record.targets.push_back(std::move(target));
            } else {
                break;  // cut short: nothing was changed yet
            }
            continue;
        }
        if (lines[i] == kComplete) {
            // An undo, once begun, is never finished forward.
            if (record.undoing) continue;
            // Complete, unless the run took it back before it marked it again
            // (a mark whose flush failed may still have reached the disk).
            const auto next = std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines.end(),
                                           [](const std::wstring& line) { return line == kWithdrawn || line == kComplete; });
            if (next != lines.end() && *next == kWithdrawn) {
                // Not complete; a run that did not wait for the restart is undone.
                if (!record.waitsForRestart) return record;
                // Moves onto the withdrawal, and the loop then steps past it, so it is not taken
                // for the start of an undo. After the restart line, the marks complete, withdrawn,
                // complete thus end as complete.
                i = static_cast<std::size_t>(next - lines.begin());
                continue;
            }
            record.complete = true;
            record.afterwards = std::move(afterwards);
            return record;
        }
        if (record.waitsForRestart) {
            // Any other line here ends the reading, with the run still waiting or being undone as
            // read so far.
            if (lines[i] != kWithdrawn) return record;
            record.undoing = true;
            continue;
        }
        if (lines[i] == kRestart) {
            // The part is whole only with this line: what it told counts from here.
            record.waitsForRestart = true;
            // Copied, not moved: a completion mark further on hands over the same list again.
            record.afterwards = afterwards;
            // A target the run left as it was (declined, or already the new
            // file) has nothing waiting: neither the finishing step nor an undo touches it.
            std::erase_if(known, [](const RecordedTarget& target) { return !target.known.fresh; });
            record.targets = std::move(known);
            if (folder) {
                record.actionsFolder = folder;
                record.actions = actions;
            }
            continue;
        }
        // An action line may hold tabs of its own: all after the first belongs to it.
        if (lines[i].starts_with(kAction + kTab) && !folder) {
            // Skips the word and one tab, 7 characters. The tab in the test above also keeps the
            // longer key word of the folder line from matching.
            actions.push_back(lines[i].substr(kAction.size() + 1));
            continue;
        }
        if (fields.size() == 2 && fields[0] == kActions && !folder) {
            folder = fields[1];
            continue;
        }
        if (fields.size() > 0 && fields[0] == kKnown) {
            // An identity that cannot be read ends the reading before the restart line, so the run
            // counts as begun but not as waiting.
            if (!ReadIdentity(fields, known)) return record;
            continue;
        }
        if (fields.size() != 3 || fields[0] != kAfterwards) return record;
        for (Afterwards what : {Afterwards::KeepAsBackup, Afterwards::Discard, Afterwards::RemoveOldBackup})
            if (fields[1] == AfterwardsName(what)) afterwards.push_back({what, fields[2]});
    }
    // Without its last line a part counts as not written.
    if (!record.begun) record.targets.clear();
    // Reached when the lines run out without a valid completion mark: a begun run is then not
    // complete, though it may be waiting for the restart or being undone.
    return record;
}

}  // namespace upd
