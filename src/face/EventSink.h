#pragma once
// Where a run tells what it did: the log file is one listener, a test's
// recorder another. One event is one line of text.
#include <string>

namespace upd {

class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void Record(const std::wstring& event) = 0;
};

}  // namespace upd

namespace upd {

// For a run without a log.
class DiscardEvents final : public EventSink {
public:
    void Record(const std::wstring&) override {}
};

}  // namespace upd
