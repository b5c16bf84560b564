#include "run/LogFile.h"

#include "actions/RunActions.h"
#include "platform/Cp1252.h"
#include "platform/Text.h"
#include "state/UpdateState.h"

namespace upd {
namespace {

std::wstring TwoDigits(int number) { return (number < 10 ? L"0" : L"") + Decimal(number); }

std::wstring DateDigits(const LocalTime& t, std::wstring_view separator) {
    return Decimal(t.year) + std::wstring(separator) + TwoDigits(t.month) + std::wstring(separator) +
           TwoDigits(t.day);
}

std::wstring TimeDigits(const LocalTime& t, std::wstring_view separator) {
    return TwoDigits(t.hour) + std::wstring(separator) + TwoDigits(t.minute) + std::wstring(separator) +
           TwoDigits(t.second);
}

}  // namespace

LogFile::LogFile(Platform& platform, std::wstring path, Report reportOnce)
    : platform_(platform), path_(std::move(path)), reportOnce_(std::move(reportOnce)) {
    auto opened = platform_.CreateAppendFile(path_);
    if (opened.ok()) file_ = opened.take();
    else Fail(opened.failure());
}

void LogFile::Record(const std::wstring& event) {
    if (!file_) return;
    const Status written = file_->Append(ToUtf8(LogLine(platform_.Now(), event) + L"\r\n"));
    if (!written.ok()) Fail(written.failure());
}

// Called at most once: without a file nothing is written, so nothing fails again.
void LogFile::Fail(const Failure& failure) {
    file_.reset();
    if (reportOnce_) {
        reportOnce_(L"Das Protokoll " + path_ +
                    L" kann nicht geschrieben werden. Das Update wird ohne Protokoll fortgesetzt." +
                    std::wstring(CRLF) + std::wstring(CRLF) + L"Fehlergrund: " + failure.text);
    }
}

std::wstring DefaultLogPath(Platform& platform) {
    const LocalTime now = platform.Now();
    const std::wstring stem =
        TempFolder(platform) + TargetProduct + L"-Update-" + DateDigits(now, L"") + L"-" + TimeDigits(now, L"");
    // A tool that starts the updater again within the same second must not
    // overwrite the log of the run before.
    std::wstring path = stem + L".log";
    for (int n = 2; n < 100 && Finds(platform, path); ++n) path = stem + L"-" + Decimal(n) + L".log";
    return path;
}

std::wstring LogLine(const LocalTime& time, std::wstring_view event) {
    std::wstring line = DateDigits(time, L"-") + L" " + TimeDigits(time, L":") + L" ";
    for (std::size_t i = 0; i < event.size(); ++i) {
        const wchar_t c = event[i];
        if (c == L'\r' && i + 1 < event.size() && event[i + 1] == L'\n') continue;  // CR LF is one break
        line += (c == L'\r' || c == L'\n' || c == L'\t') ? L' ' : c;
    }
    return line;
}

}  // namespace upd
