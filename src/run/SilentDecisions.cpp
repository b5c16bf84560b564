#include "run/SilentDecisions.h"

#include "face/EventSink.h"

namespace upd {

Answer SilentDecisions::Ask(Question question, const std::wstring& text, MessageStyle, const std::wstring&) {
    const Answer answer = SilentAnswer(question, options_);
    events_.Record(L"Frage (nicht gestellt): " + text + L" \u2013 Antwort: " + AnswerText(answer));
    return answer;
}

void SilentDecisions::Tell(const std::wstring& text, MessageStyle, const std::wstring&) {
    events_.Record(L"Meldung (nicht angezeigt): " + text + L" \u2013 Antwort: OK");
}

}  // namespace upd
