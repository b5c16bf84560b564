#pragma once
// The interactive run's answers: a person, through message boxes. The
// log hears question and answer.
#include "face/Decisions.h"

namespace upd {

class Platform;
class EventSink;

class MessageBoxDecisions : public Decisions {
public:
    MessageBoxDecisions(Platform& platform, EventSink& events) : platform_(platform), events_(events) {}
    Answer Ask(Question question, const std::wstring& text, MessageStyle style, const std::wstring& title) override;
    void Tell(const std::wstring& text, MessageStyle style, const std::wstring& title) override;
    bool ByRule() const override { return false; }

private:
    Platform& platform_;
    EventSink& events_;
};

}  // namespace upd
