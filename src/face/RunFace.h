#pragma once
// How a run meets the world: who answers its questions and who listens to
// what it does. A face left empty asks with message boxes and tells nobody,
// as the plain interactive run does.
#include <string>

#include "face/Decisions.h"
#include "face/ExitCode.h"
#include "platform/MessageBox.h"
#include "platform/Result.h"

namespace upd {

class Platform;
class EventSink;

struct RunFace {
    Decisions* decisions = nullptr;
    EventSink* events = nullptr;
};

// Asked and told under `title`; state/UpdateState.h gives the same under the
// application title.
Answer Ask(Platform& platform, const RunFace& face, Question question, const std::wstring& text, MessageStyle style,
           const std::wstring& title);
void Tell(Platform& platform, const RunFace& face, const std::wstring& text, MessageStyle style,
          const std::wstring& title);
void Record(const RunFace& face, const std::wstring& event);
bool AnsweredByRule(const RunFace& face);

// Records the exit code and ends the program with it.
[[noreturn]] void EndRun(Platform& platform, const RunFace& face, ExitCode code);
std::wstring ExitEvent(ExitCode code);

// A platform failure for the log: its number and its text.
std::wstring FailureText(const Failure& failure);

}  // namespace upd
