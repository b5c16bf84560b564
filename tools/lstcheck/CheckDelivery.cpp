#include "CheckDelivery.h"

#include <algorithm>
#include <limits>

#include "CheckingPlatform.h"
#include "DeliveryFolder.h"
#include "ListFindings.h"
#include "delivery/Manifest.h"
#include "platform/Text.h"
#include "state/UpdateState.h"
#include "updatelist/UpdateListReader.h"

namespace upd::lstcheck {
namespace {

std::wstring Stem(const std::wstring& listName) { return listName.substr(0, listName.size() - 4); }

// Files the updater never copies but that belong in the folder all the same.
bool BelongsToTheDelivery(const std::wstring& upperName, const std::wstring& listName) {
    return upperName == UpperCase(listName) || upperName == UpperCase(UpdaterNameFor(listName)) ||
           upperName == UpperCase(ManifestNameFor(listName)) || upperName == L"LSTCHECK.EXE" ||
           upperName == L"LSTCHECK";
}

void NoteUnlistedFiles(Report& report, const CheckOptions& options, const std::set<std::wstring>& listed) {
    std::vector<std::wstring> files = FilesBelow(options.folder);
    std::sort(files.begin(), files.end());
    for (auto& file : files) {
        const std::wstring upper = UpperCase(file);
        if (listed.count(upper) != 0 || BelongsToTheDelivery(upper, options.listName)) continue;
        report.findings.push_back({0, Severity::Note, "file-not-listed",
                                   L"die Datei liegt in der Lieferung, steht aber nicht in der Liste; das Update "
                                   L"kopiert sie nicht",
                                   std::move(file)});
    }
}

// Findings by line; those about the whole list after them, those about other files last.
void SortFindings(std::vector<Finding>& findings) {
    const auto rank = [](const Finding& f) {
        if (f.line != 0) return f.line;
        return f.file.empty() ? std::numeric_limits<std::size_t>::max() - 1 : std::numeric_limits<std::size_t>::max();
    };
    std::stable_sort(findings.begin(), findings.end(),
                     [&rank](const Finding& a, const Finding& b) { return rank(a) < rank(b); });
}

}  // namespace

std::wstring UpdaterNameFor(const std::wstring& listName) { return Stem(listName) + L".exe"; }

CheckOutcome CheckDelivery(Platform& system, const CheckOptions& options) {
    CheckOutcome outcome;
    Report& report = outcome.report;
    report.listPath = InFolder(options.folder, options.listName);

    switch (InspectFolder(options.folder)) {
        case FolderState::Missing: outcome.unreadable = L"den Lieferordner gibt es nicht"; return outcome;
        case FolderState::NotAFolder: outcome.unreadable = L"der Lieferordner ist eine Datei"; return outcome;
        case FolderState::Folder: break;
    }

    AssumedEnvironment environment(system, options.ownEnvironment);
    for (const auto& [name, value] : options.environment) environment.Set(name, value);
    CheckingPlatform platform(system, environment, InFolder(options.folder, UpdaterNameFor(options.listName)));

    UpdateState state;
    ListFindings findings(report, platform, AppDir(platform));
    bool ended = false;
    try {
        ReadUpdateList(platform, state, findings);
    } catch (const ProgramEnded&) {
        ended = true;
    }
    if (findings.Unreadable()) {
        outcome.unreadable = L"die Liste lässt sich nicht lesen: " + *findings.Unreadable();
        return outcome;
    }

    CheckActions(report, findings.Actions());
    if (!ended) report.summary.startDialog = UpdateListSummary(platform, state);
    report.summary.aboutText = state.AboutText;
    if (!findings.ListWasMissing()) NoteUnlistedFiles(report, options, findings.ListedNames());
    SortFindings(report.findings);
    return outcome;
}

std::size_t Report::Count(Severity severity) const {
    return static_cast<std::size_t>(std::count_if(findings.begin(), findings.end(),
                                                  [severity](const Finding& f) { return f.severity == severity; }));
}

}  // namespace upd::lstcheck
