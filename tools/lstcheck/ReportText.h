#pragma once
// The report for people, editors and build logs: one finding a line in the
// form compilers use ("Update.LST:12: error: ..."), then the summary.
#include <string>

#include "Report.h"

namespace upd::lstcheck {

std::wstring FindingLine(const Report& report, const Finding& finding, const std::wstring& folder);
std::wstring ReportText(const Report& report, const std::wstring& folder);

// Control characters as \xNN, so that every finding stays on its line.
std::wstring Printable(const std::wstring& text);

const char* SeverityName(Severity severity);

}  // namespace upd::lstcheck
