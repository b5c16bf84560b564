#include "transaction/RunRecord.h"

#include <algorithm>

#include "platform/Cp1252.h"
#include "platform/Text.h"
#include "state/UpdateState.h"

namespace upd {
namespace {

// Tabs cannot occur in a Windows path, so they part the fields.
constexpr wchar_t kTab = L'\t';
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
constexpr std::size_t kTargetFields = 7;

const wchar_t* AfterwardsName(Afterwards what) {
    switch (what) {
        case Afterwards::KeepAsBackup: return L"sichern";
        case Afterwards::Discard: return L"verwerfen";
        case Afterwards::RemoveOldBackup: return L"alte-Sicherung-entfernen";
    }
    return L"";
}

std::vector<std::wstring> Fields(const std::wstring& line) {
    std::vector<std::wstring> fields(1);
    for (wchar_t ch : line) {
        if (ch == kTab) fields.emplace_back();
        else fields.back() += ch;
    }
    return fields;
}

std::string Line(const std::wstring& text) { return ToUtf8(text + L"\r\n"); }

std::wstring FileName(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

// The first of "<target><suffix>", "<target><suffix>2", ... that no leftover takes.
std::wstring FreeName(const std::wstring& target, const std::wstring& suffix,
                      const std::vector<std::wstring>& takenUpper) {
    const std::wstring base = target + suffix;
    const std::wstring baseUpper = UpperCase(FileName(base));
    for (int number = 1;; ++number) {
        const std::wstring tail = number == 1 ? std::wstring() : Decimal(number);
        if (std::find(takenUpper.begin(), takenUpper.end(), baseUpper + tail) == takenUpper.end()) return base + tail;
    }
}

}  // namespace

std::wstring RecordPath(const std::wstring& installDir) { return installDir + TargetProduct + L"-Update.journal"; }
std::wstring BackupName(const std::wstring& target) { return target + L".BAK"; }

RecordedTarget RecordTarget(const std::wstring& path, const TargetFacts& facts, bool control) {
    std::vector<std::wstring> taken;
    taken.reserve(facts.leftovers.size());
    for (const auto& name : facts.leftovers) taken.push_back(UpperCase(name));
    return {path,
            facts.file.exists && !facts.file.directory,
            facts.backup.exists,
            control,
            FreeName(path, kAsideSuffix, taken),
            FreeName(path, kOldBackupSuffix, taken)};
}

bool IsWaitingName(const std::wstring& target, const std::wstring& name, const std::wstring& suffix) {
    const std::wstring base = UpperCase(target + suffix);
    const std::wstring upper = UpperCase(name);
    if (upper.size() < base.size() || upper.compare(0, base.size(), base) != 0) return false;
    const std::wstring tail = upper.substr(base.size());
    return tail.size() <= 9 && std::all_of(tail.begin(), tail.end(), [](wchar_t ch) { return ch >= L'0' && ch <= L'9'; });
}

std::string BeginningText(const std::vector<RecordedTarget>& targets, const std::wstring& build) {
    std::string text = Line(TargetProduct + L" Update: " + kHeading) + Line(kBuild + kTab + build);
    for (const auto& target : targets)
        text += Line(kTarget + kTab + (target.existed ? L"1" : L"0") + kTab + (target.backupExisted ? L"1" : L"0") +
                     kTab + (target.control ? L"1" : L"0") + kTab + target.path + kTab + target.aside + kTab +
                     target.oldBackup);
    return text + Line(kBegun);
}

std::string CompletionText(const std::vector<Afterward>& afterwards) {
    std::string text;
    for (const auto& after : afterwards) text += Line(kAfterwards + kTab + AfterwardsName(after.what) + kTab + after.target);
    return text + Line(kComplete);
}

std::string WithdrawalText() { return Line(kWithdrawn); }

std::string RestartText(const std::vector<Afterward>& afterwards) {
    std::string text = CompletionText(afterwards);
    return text.substr(0, text.size() - Line(kComplete).size()) + Line(kRestart);
}

std::string ActionsText(const std::wstring& folder, const std::vector<std::wstring>& actions) {
    std::string text;
    for (const auto& action : actions) text += Line(kAction + kTab + action);
    return text + Line(kActions + kTab + folder);
}

std::optional<RunRecord> ReadRunRecord(const std::string& bytes) {
    // Made, but its first write never reached the disk (nothing, or zeros
    // where the file system had given it room), or ended before its first
    // line was whole: nothing was changed yet.
    if (std::all_of(bytes.begin(), bytes.end(), [](char ch) { return ch == '\0'; })) return RunRecord{};
    const std::string heading = Line(TargetProduct + L" Update: " + kHeading);
    if (bytes.size() < heading.size() && heading.compare(0, bytes.size(), bytes) == 0) return RunRecord{};
    if (bytes.compare(0, heading.size(), heading) != 0) return std::nullopt;
    const std::vector<std::wstring> lines = SplitLines(FromUtf8(bytes));
    RunRecord record;
    std::vector<Afterward> afterwards;
    std::vector<std::wstring> actions;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::wstring> fields = Fields(lines[i]);
        if (!record.begun) {
            if (lines[i] == kBegun) {
                record.begun = true;
            } else if (i == 1 && fields.size() == 2 && fields[0] == kBuild) {
                record.build = fields[1];
            } else if (fields.size() == kTargetFields && fields[0] == kTarget) {
                record.targets.push_back(
                    {fields[4], fields[1] == L"1", fields[2] == L"1", fields[3] == L"1", fields[5], fields[6]});
            } else {
                break;  // cut short: nothing was changed yet
            }
            continue;
        }
        if (lines[i] == kComplete) {
            // Complete, unless the run took it back to undo itself.
            if (std::find(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end(), kWithdrawn) != lines.end())
                return record;
            record.complete = true;
            record.afterwards = std::move(afterwards);
            return record;
        }
        if (lines[i] == kRestart && !record.waitsForRestart) {
            record.waitsForRestart = true;
            record.afterwards = afterwards;
            continue;
        }
        if (record.waitsForRestart) {
            // An action line may hold tabs of its own: all after the first belongs to it.
            if (lines[i].starts_with(kAction + kTab)) {
                actions.push_back(lines[i].substr(kAction.size() + 1));
            } else if (fields.size() == 2 && fields[0] == kActions) {
                record.actionsFolder = fields[1];
                record.actions = actions;
            } else {
                return record;
            }
            continue;
        }
        if (fields.size() != 3 || fields[0] != kAfterwards) return record;
        for (Afterwards what : {Afterwards::KeepAsBackup, Afterwards::Discard, Afterwards::RemoveOldBackup})
            if (fields[1] == AfterwardsName(what)) afterwards.push_back({what, fields[2]});
    }
    // Without its last line a part counts as not written.
    if (!record.begun) record.targets.clear();
    return record;
}

}  // namespace upd
