#pragma once
// The delivery checker beside the robot, run as a vendor runs it, for the
// scenarios that compare what it reports with what the updater does.
#include "Scenario.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace e2e {

// lstcheck.exe with `arguments` and --json; its report, written into `outPath` on the way.
nlohmann::json RunLstcheck(const std::vector<std::wstring>& arguments, const std::wstring& outPath);

// The texts of the report's findings of the given severity ("error", "warning"...).
std::vector<std::string> FindingTexts(const nlohmann::json& report, const std::string& severity);

}  // namespace e2e
