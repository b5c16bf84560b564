#pragma once
// The report as one JSON document: the same findings and summary as the text.
#include <string>

#include "Report.h"

namespace upd::lstcheck {

// UTF-8, indented.
std::string ReportJson(const Report& report);

}  // namespace upd::lstcheck
