#include "face/RunFace.h"

#include <cstdlib>

#include "face/EventSink.h"
#include "platform/Platform.h"
#include "platform/Text.h"

namespace upd {

Answer Ask(Platform& platform, const RunFace& face, Question question, const std::wstring& text, MessageStyle style,
           const std::wstring& title) {
    if (face.decisions) return face.decisions->Ask(question, text, style, title);
    return platform.ShowMessage(text, style, title);
}

void Tell(Platform& platform, const RunFace& face, const std::wstring& text, MessageStyle style,
          const std::wstring& title) {
    if (face.decisions) face.decisions->Tell(text, style, title);
    else platform.ShowMessage(text, style, title);
}

void Record(const RunFace& face, const std::wstring& event) {
    if (face.events) face.events->Record(event);
}

bool AnsweredByRule(const RunFace& face) { return face.decisions && face.decisions->ByRule(); }

std::wstring ExitEvent(ExitCode code) { return L"Exit-Code: " + Decimal(Number(code)); }

std::wstring FailureText(const Failure& failure) {
    return L"Fehler " + Decimal(failure.number) + L": " + failure.text;
}

void EndRun(Platform& platform, const RunFace& face, ExitCode code) {
    Record(face, ExitEvent(code));
    platform.EndProgram(Number(code));
    std::abort();  // EndProgram does not return
}

}  // namespace upd
