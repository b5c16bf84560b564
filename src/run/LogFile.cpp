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

LogFile::LogFile(Platform& platform, const std::wstring& givenPath, Report reportOnce)
    : platform_(platform), path_(givenPath), reportOnce_(std::move(reportOnce)) {
    if (!givenPath.empty()) {
        auto opened = platform_.CreateAppendFile(path_, AppendMode::AppendToOrdinary);
        if (opened.ok()) file_ = opened.take();
        else Fail(opened.failure());
        return;
    }
    // The temporary folder may be one that every user can write (the Windows
    // folder's Temp, for SYSTEM): a name someone else made first is never
    // written to, the next name is tried instead.
    const LocalTime now = platform_.Now();
    for (int attempt = 1; attempt <= kLogNameAttempts; ++attempt) {
        path_ = DefaultLogName(platform_, now, attempt);
        auto opened = platform_.CreateAppendFile(path_, AppendMode::CreateNew);
        if (opened.ok()) {
            file_ = opened.take();
            return;
        }
        if (!NameTaken(opened.failure()) || attempt == kLogNameAttempts) {
            Fail(opened.failure());
            return;
        }
    }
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

std::wstring DefaultLogName(Platform& platform, const LocalTime& time, int attempt) {
    // A tool that starts the updater again within the same second must not
    // overwrite the log of the run before.
    return TempFolder(platform) + TargetProduct + L"-Update-" + DateDigits(time, L"") + L"-" + TimeDigits(time, L"") +
           (attempt > 1 ? L"-" + Decimal(attempt) : std::wstring()) + L".log";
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
