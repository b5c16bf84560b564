#pragma once
// The log: a UTF-8 text file, one event a line, each after the local date and
// time. Writing it never stops the update: a log that cannot be written is
// reported once and the run goes on without it.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "face/EventSink.h"
#include "platform/Platform.h"

namespace upd {

class LogFile : public EventSink {
public:
    using Report = std::function<void(const std::wstring& text)>;
    // givenPath: the file the command line named, appended to when it is an
    // ordinary file; empty: a new file under DefaultLogName's names.
    LogFile(Platform& platform, const std::wstring& givenPath, Report reportOnce);
    void Record(const std::wstring& event) override;
    const std::wstring& Path() const { return path_; }

private:
    void Fail(const Failure& failure);

    Platform& platform_;
    std::wstring path_;
    Report reportOnce_;
    std::unique_ptr<AppendFile> file_;  // gone after a failure: the run goes on without a log
};

// In the temporary folder: KESTROVA-Update-<yyyymmdd>-<hhmmss>.log for
// attempt 1, with "-2", "-3" ... "-99" before ".log" for the further ones.
std::wstring DefaultLogName(Platform& platform, const LocalTime& time, int attempt);
inline constexpr int kLogNameAttempts = 99;

// "yyyy-mm-dd hh:mm:ss event", the event's line breaks and tabs made blanks
// so that one event stays one line.
std::wstring LogLine(const LocalTime& time, std::wstring_view event);

}  // namespace upd
