#include "run/Plan.h"

#include "actions/RunActions.h"
#include "copyrun/CompletionReport.h"
#include "copyrun/ReplaceFile.h"
#include "copyrun/ResolveTarget.h"
#include "face/Decisions.h"
#include "filesinuse/FilesInUse.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "run/RunOptions.h"
#include "run/SilentDecisions.h"
#include "state/UpdateState.h"
#include "transaction/Recovery.h"
#include "transaction/RunRecord.h"

namespace upd {
namespace {

std::wstring FileLine(const FilePlan& plan, const RunOptions& options) {
    std::wstring line = plan.name + L" -> " + plan.target +
                        (plan.systemFolder ? L" (Systemordner)" : L" (Installationsverzeichnis)") +
                        (plan.replaces ? L", ersetzt" : L", neu");
    if (!plan.backupPath.empty()) line += L", Sicherung als " + plan.backupPath;
    if (!plan.question.empty()) {
        line += L", fragt: " + plan.question;
        if (options.Silent()) {
            const Question kind = plan.targetNewer ? Question::ReplaceNewerTarget : Question::ReplaceExistingTarget;
            line += SilentAnswer(kind, options) == Answer::Yes ? L" (still: ersetzen)" : L" (still: behalten)";
        }
    }
    if (plan.registers) line += L", wird registriert";
    return line;
}

void AddActionLines(Platform& platform, const UpdateState& state, const RunOptions& options,
                    std::vector<std::wstring>& lines) {
    TextList actions = state.UpdateActions;  // the plan must not cut the run's own list
    if (actions.UpperBound() == 0 || TakeDescriptions(actions).empty()) {
        lines.push_back(L"keine Aktionen");
        return;
    }
    if (options.Silent() && SilentAnswer(Question::RunFollowUpActions, options) != Answer::Ok) {
        lines.push_back(L"keine Aktionen (/NOACTIONS)");
        return;
    }
    const ActionBatch batch = BuildActionBatch(actions, AppFolder(platform));
    for (const auto& message : batch.messages) lines.push_back(L"Meldung " + message);
    for (const auto& line : batch.lines) lines.push_back(L"Stapeldatei " + line);
}

}  // namespace

FilePlan PlanFile(Platform& platform, UpdateState& state, const std::wstring& name) {
    FilePlan plan;
    plan.name = name;
    // As in the run: a system file is backed up whatever the user chose.
    const bool savedBackupOld = state.BackupOld;
    plan.target = ResolveTarget(platform, state, name);
    const ReplaceCheck check = CheckReplace(platform, state, AppDir(platform) + name, plan.target);
    const bool backupOld = state.BackupOld;
    state.BackupOld = savedBackupOld;
    plan.systemFolder = GoesToSystemFolder(name);
    plan.replaces = check.targetFound;
    // A target that already is the new file keeps the backup it has; a hidden one is backed up like any other.
    const bool targetThere = check.facts.file.exists && !check.facts.file.directory;
    if (targetThere && WhatBecomesOfTheOriginal(check, backupOld) == Afterwards::KeepAsBackup)
        plan.backupPath = BackupName(plan.target);
    plan.question = check.reason;
    plan.targetNewer = check.TargetNewer();
    plan.registers = RegistersItself(name);
    return plan;
}

std::vector<std::wstring> PlanLines(Platform& platform, UpdateState& state, const RunOptions& options) {
    std::vector<std::wstring> lines;
    if (state.InstallDir.empty() || state.InstallDir.back() != L'\\') state.InstallDir += L'\\';
    if (UnfinishedRunIn(platform, state.InstallDir))
        lines.push_back(L"ein unterbrochenes Update w\u00fcrde zuerst r\u00fcckg\u00e4ngig gemacht (" +
                        RecordPath(state.InstallDir) + L")");
    for (std::size_t i = 1; i <= state.UpdateFiles.UpperBound(); ++i)
        lines.push_back(FileLine(PlanFile(platform, state, state.UpdateFiles[i]), options));
    for (auto& line : FilesInUsePlanLines(platform, state)) lines.push_back(std::move(line));
    AddActionLines(platform, state, options, lines);
    return lines;
}

}  // namespace upd
