#include "copyrun/MissedFinish.h"

#include <vector>

#include "copyrun/AtRestart.h"
#include "copyrun/Finisher.h"
#include "face/RunFace.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "state/UpdateState.h"
#include "transaction/Recovery.h"
#include "transaction/RunRecord.h"

namespace upd {
namespace {

// Windows has started again since the run: none of its new files waits for
// a rename at the next start any more. Not knowing counts as not yet.
bool WindowsHasRestarted(Platform& platform, const RunFace& face, const RunRecord& record) {
    std::vector<std::wstring> staged;
    for (const auto& target : record.targets) staged.push_back(TemporaryCopyName(target.path));
    const auto pending = platform.RenamesPending(staged);
    if (!pending.ok()) {
        Record(face, L"Die beim Neustart wartenden Umbenennungen lesen" + Because(pending.failure()));
        return false;
    }
    return !pending.value();
}

}  // namespace

std::wstring NeedsAdministratorText() {
    return L"Ein Update von " + TargetProduct +
           L" muss noch abgeschlossen werden. Bitte starten Sie das Update als Administrator.";
}

bool CompleteMissedFinish(Platform& platform, UpdateState& state, const std::wstring& installDir,
                          const RunRecord& record) {
    const RunFace& face = state.face;
    if (!WindowsHasRestarted(platform, face, record)) return false;
    Record(face, L"Windows wurde neu gestartet, das Update wurde noch nicht abgeschlossen: " + RecordPath(installDir));
    if (!platform.RunsElevated()) {
        Tell(platform, face, NeedsAdministratorText(), MB_OK | MB_ICONEXCLAMATION);
        EndRun(platform, face, ExitCode::FilesStillInUse);
    }
    bool recordStays = false;
    FinishRecordedRun(platform, state, installDir, recordStays);
    if (recordStays) {
        Tell(platform, face,
             L"Ein Update von " + TargetProduct + L" lie\u00df sich nach dem Neustart von Windows nicht abschlie\u00dfen." +
                 std::wstring(CRLF) + L"Bitte beheben Sie den Fehler und starten das Programm erneut !",
             MB_OK | MB_ICONSTOP);
        EndRun(platform, face, ExitCode::Failed);
    }
    RemoveFinisherOf(platform, face, installDir);
    return true;
}

void RecoverOrCompleteBeforeRun(Platform& platform, UpdateState& state, const std::wstring& installDir) {
    RecoverBeforeRun(platform, state.face, installDir, [&](const RunRecord& record) {
        return CompleteMissedFinish(platform, state, installDir, record);
    });
}

}  // namespace upd
