#pragma once
// Where the updater asks the user. The interactive run answers with a message
// box; the silent run answers by its switches. Either way the code that asks
// is the same, and question and answer go into the log.
#include <string>

#include "platform/MessageBox.h"

namespace upd {

enum class Question {
    ReplaceNewerTarget,           // the target is newer than the new file
    ReplaceExistingTarget,        // asking before every replace is on
    ContinueWithoutInstallation,  // the product is not registered
    RunFollowUpActions,
    RetryFilesInUse,              // programs hold files the update must replace
};

class Decisions {
public:
    virtual ~Decisions() = default;
    // The answer is one of the buttons of `style`.
    virtual Answer Ask(Question question, const std::wstring& text, MessageStyle style, const std::wstring& title) = 0;
    // A message without a choice; the caller goes on or ends the run.
    virtual void Tell(const std::wstring& text, MessageStyle style, const std::wstring& title) = 0;
    // True when the answers come from rules, not from a person: a No is then
    // no cancellation by the user.
    virtual bool ByRule() const = 0;
};

// How an answer reads in the log.
std::wstring AnswerText(Answer answer);

}  // namespace upd
