#include "actions/RunAndWait.h"

#include "platform/Platform.h"
#include "platform/Text.h"
#include "state/UpdateState.h"

namespace upd {

ProcessEnd RunAndWait(Platform& platform, const std::wstring& program, const std::wstring& commandLine,
                      int windowStyle, const std::wstring& startFolder, const RunFace& face) {
    auto started = platform.StartProgram(program, commandLine, windowStyle, startFolder);
    if (!started.ok()) {
        Tell(platform, face,
                    L"Beim Start ist der folgende Fehler aufgetreten:" + std::wstring(CRLF) +
                        Decimal(started.failure().number) + L", " + started.failure().text,
                    MB_OK | MB_ICONINFORMATION);
        return {ProcessEnd::Kind::NotStarted};
    }
    // The process stays open from its start, so the one waited for is the one started.
    const std::unique_ptr<Process> process = started.take();
    for (;;) {
        platform.PumpEvents();
        const WaitOutcome outcome = process->Wait(kWaitSliceMilliseconds);
        if (outcome == WaitOutcome::Ended) break;
        if (outcome == WaitOutcome::Failed) return {ProcessEnd::Kind::WaitFailed};
    }
    const auto code = process->ExitCode();
    if (!code.ok()) return {ProcessEnd::Kind::CodeUnreadable};
    return {ProcessEnd::Kind::Ended, code.value()};
}

}  // namespace upd
