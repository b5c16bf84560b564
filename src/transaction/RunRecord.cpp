#include "transaction/RunRecord.h"

#include "platform/Cp1252.h"
#include "platform/Text.h"
#include "state/UpdateState.h"

namespace upd {
namespace {

// Tabs cannot occur in a Windows path, so they part the fields.
constexpr wchar_t kTab = L'\t';
const std::wstring kHeading = L"Aufzeichnung eines laufenden Updates";
const std::wstring kBegun = L"Begonnen";
const std::wstring kComplete = L"Vollst\u00e4ndig";
const std::wstring kTarget = L"Ziel";
const std::wstring kAfterwards = L"Danach";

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

}  // namespace

std::wstring RecordPath(const std::wstring& installDir) { return installDir + TargetProduct + L"-Update.journal"; }
std::wstring AsideName(const std::wstring& target) { return target + L".~orig"; }
std::wstring OldBackupName(const std::wstring& target) { return target + L".~bak"; }
std::wstring BackupName(const std::wstring& target) { return target + L".BAK"; }

std::string BeginningText(const std::vector<RecordedTarget>& targets) {
    std::string text = Line(TargetProduct + L" Update: " + kHeading);
    for (const auto& target : targets)
        text += Line(kTarget + kTab + (target.existed ? L"1" : L"0") + kTab + (target.backupExisted ? L"1" : L"0") +
                     kTab + (target.control ? L"1" : L"0") + kTab + target.path);
    return text + Line(kBegun);
}

std::string CompletionText(const std::vector<Afterward>& afterwards) {
    std::string text;
    for (const auto& after : afterwards) text += Line(kAfterwards + kTab + AfterwardsName(after.what) + kTab + after.target);
    return text + Line(kComplete);
}

std::optional<RunRecord> ReadRunRecord(const std::string& bytes) {
    const std::string heading = Line(TargetProduct + L" Update: " + kHeading);
    // Made, but ended before its first line was whole: nothing was changed yet.
    if (bytes.size() < heading.size() && heading.compare(0, bytes.size(), bytes) == 0) return RunRecord{};
    if (bytes.compare(0, heading.size(), heading) != 0) return std::nullopt;
    const std::vector<std::wstring> lines = SplitLines(FromUtf8(bytes));
    RunRecord record;
    std::vector<Afterward> afterwards;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::wstring> fields = Fields(lines[i]);
        if (!record.begun) {
            if (lines[i] == kBegun) record.begun = true;
            else if (fields.size() == 5 && fields[0] == kTarget)
                record.targets.push_back({fields[4], fields[1] == L"1", fields[2] == L"1", fields[3] == L"1"});
            else return record;  // cut short: nothing was changed yet
            continue;
        }
        if (lines[i] == kComplete) {
            record.complete = true;
            record.afterwards = std::move(afterwards);
            return record;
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
