#include "copyrun/CompletionReport.h"

#include "actions/ActionLine.h"
#include "actions/RunActions.h"
#include "copyrun/ActionsCopy.h"
#include "delivery/DeliveryProof.h"
#include "face/RunFace.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "state/UpdateState.h"

namespace upd {

std::wstring SummaryText(std::int64_t copiedCount, std::size_t listedCount) {
    return TargetProduct + L" wurde erfolgreich auf den aktuellen Stand gebracht" + std::wstring(CRLF) +
           Decimal(copiedCount) + L" Dateien von " + Decimal(static_cast<std::int64_t>(listedCount)) +
           L" wurden kopiert";
}

std::wstring TakeDescriptions(TextList& actions) {
    std::wstring descriptions;
    const std::size_t count = actions.UpperBound();
    for (std::size_t i = 1; i <= count; ++i) {
        ActionParts parts = SplitActionLine(actions[i]);
        if (!parts.description) continue;
        descriptions += std::wstring(CRLF) + *parts.description;
        actions[i] = std::move(parts.command);
    }
    return descriptions;
}

std::wstring ActionQuestion(const std::wstring& summary, const std::wstring& descriptions) {
    const std::wstring crlf(CRLF);
    return summary + crlf + crlf + L"Das Update erfordert noch weitere Aktivitäten, um vollständig zu sein." + crlf +
           L"Die folgenden Aktivitäten sind vorgesehen:" + descriptions;
}

std::wstring RestartSummaryText(std::int64_t copiedCount, std::size_t listedCount) {
    return TargetProduct + L" wird beim n\u00e4chsten Neustart von Windows auf den aktuellen Stand gebracht." +
           std::wstring(CRLF) + Decimal(copiedCount) + L" Dateien von " +
           Decimal(static_cast<std::int64_t>(listedCount)) + L" sind daf\u00fcr vorbereitet";
}

void ReportAndRunActions(Platform& platform, UpdateState& state, std::int64_t copiedCount,
                         const KeepActionsForRestart& keepForRestart) {
    const std::wstring summary = state.AtRestart ? RestartSummaryText(copiedCount, state.UpdateFiles.UpperBound())
                                                 : SummaryText(copiedCount, state.UpdateFiles.UpperBound());
    if (state.UpdateActions.UpperBound() < 1) {
        Tell(platform, state.face, summary, MB_OK | MB_ICONINFORMATION);
        return;
    }
    const std::wstring descriptions = TakeDescriptions(state.UpdateActions);
    if (descriptions.empty()) {
        // Actions that nobody described are never carried out; the log says which.
        for (std::size_t i = 1; i <= state.UpdateActions.UpperBound(); ++i)
            Record(state.face, L"Aktion ohne Beschreibung, nicht ausgef\u00fchrt: " + state.UpdateActions[i]);
        Tell(platform, state.face, summary, MB_OK | MB_ICONINFORMATION);
        return;
    }
    const Answer answer = Ask(platform, state.face, Question::RunFollowUpActions, ActionQuestion(summary, descriptions),
                              MB_OKCANCEL | MB_ICONQUESTION);
    if (answer != Answer::Ok) {
        // Actions left out by a switch are the administrator's rule, not a
        // cancellation; and a failure earlier in the run stays the outcome.
        if (!AnsweredByRule(state.face) && state.outcome == ExitCode::Success) state.outcome = ExitCode::UserCancelled;
        return;
    }
    if (state.AtRestart) {
        // Carried out by the finishing step, after the restart.
        std::vector<std::wstring> actions;
        for (std::size_t i = 1; i <= state.UpdateActions.UpperBound(); ++i) actions.push_back(state.UpdateActions[i]);
        if (keepForRestart) keepForRestart(actions);
        return;
    }
    if (!state.DeliveryChanged) {
        if (!RunActions(platform, state.UpdateActions, state.face)) state.outcome = ExitCode::Failed;
        return;
    }
    // Signed: the actions run, for as long as they run, from a copy that was
    // proven to be the delivery checked first, never from the folder itself.
    auto copy = CopyDeliveryForActions(platform, state);
    if (!copy.ok() && copy.failure().number == kNotTheSignedBytes) {
        Tell(platform, state.face, DeliveryRefusedText(copy.failure().text), MB_OK | MB_ICONSTOP);
        state.outcome = ExitCode::DeliveryNotVerified;
        return;
    }
    if (!copy.ok()) {
        Record(state.face, L"Die Lieferung kann f\u00fcr die Aktionen nicht kopiert werden, sie werden nicht "
                           L"ausgef\u00fchrt: " + FailureText(copy.failure()));
        state.outcome = ExitCode::Failed;
        return;
    }
    Record(state.face, L"Die Aktionen laufen aus der gepr\u00fcften Kopie der Lieferung: " + copy.value().folder);
    if (!RunActions(platform, state.UpdateActions, state.face, copy.value().folder)) state.outcome = ExitCode::Failed;
}

}  // namespace upd
