#include "run/MessageBoxDecisions.h"

#include "face/EventSink.h"
#include "platform/Platform.h"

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

}  // namespace upd
