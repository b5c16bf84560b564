#include "face/Decisions.h"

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

std::wstring AnswerText(Answer answer) {
    switch (answer) {
        case Answer::Ok: return L"OK";
        case Answer::Cancel: return L"Abbrechen";
        case Answer::Retry: return L"Wiederholen";
        case Answer::Yes: return L"Ja";
        case Answer::No: return L"Nein";
    }
    return {};
}

}  // namespace upd
