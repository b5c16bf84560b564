#include "run/MessageBoxDecisions.h"

#include "platform/Platform.h"
#include "run/EventSink.h"

namespace upd {

Answer MessageBoxDecisions::Ask(Question, const std::wstring& text, MessageStyle style, const std::wstring& title) {
    const Answer answer = platform_.ShowMessage(text, style, title);
    events_.Record(L"Frage: " + text + L" \u2013 Antwort: " + AnswerText(answer));
    return answer;
}

void MessageBoxDecisions::Tell(const std::wstring& text, MessageStyle style, const std::wstring& title) {
    events_.Record(L"Meldung: " + text);
    platform_.ShowMessage(text, style, title);
}

Answer SilentDecisions::Ask(Question question, const std::wstring& text, MessageStyle, const std::wstring&) {
    const Answer answer = SilentAnswer(question, options_);
    events_.Record(L"Frage (nicht gestellt): " + text + L" \u2013 Antwort: " + AnswerText(answer));
    return answer;
}

void SilentDecisions::Tell(const std::wstring& text, MessageStyle, const std::wstring&) {
    events_.Record(L"Meldung (nicht angezeigt): " + text + L" \u2013 Antwort: OK");
}

}  // namespace upd
