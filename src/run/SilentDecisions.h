#pragma once
// The silent run's answers: the switches decide (SilentAnswer), and the log
// hears the question that nobody was asked.
#include "face/Decisions.h"

namespace upd {

class EventSink;
struct RunOptions;

// The answer of the silent run: a newer target is kept unless /REPLACENEWER,
// the actions run unless /NOACTIONS, nothing goes on without an installation.
Answer SilentAnswer(Question question, const RunOptions& options);

class SilentDecisions : public Decisions {
public:
    SilentDecisions(const RunOptions& options, EventSink& events) : options_(options), events_(events) {}
    Answer Ask(Question question, const std::wstring& text, MessageStyle style, const std::wstring& title) override;
    void Tell(const std::wstring& text, MessageStyle style, const std::wstring& title) override;
    bool ByRule() const override { return true; }

private:
    const RunOptions& options_;
    EventSink& events_;
};

}  // namespace upd
