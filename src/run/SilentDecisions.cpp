#include "run/SilentDecisions.h"

#include "face/EventSink.h"
#include "run/RunOptions.h"

namespace upd {

Answer SilentAnswer(Question question, const RunOptions& options) {
    switch (question) {
        case Question::ReplaceNewerTarget: return options.replaceNewer ? Answer::Yes : Answer::No;
        case Question::ReplaceExistingTarget: return Answer::Yes;  // asking is off in a silent run anyway
        case Question::ContinueWithoutInstallation: return Answer::No;
        case Question::RunFollowUpActions: return options.noActions ? Answer::Cancel : Answer::Ok;
        case Question::RetryFilesInUse: return Answer::Cancel;  // the silent run waits instead of asking
    }
    return Answer::No;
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
