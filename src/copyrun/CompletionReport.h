#pragma once
// The end of a run: how many files were copied, and the follow-up actions
// that the user is asked to confirm.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace upd {

class Platform;
struct UpdateState;
class TextList;

std::wstring SummaryText(std::int64_t copiedCount, std::size_t listedCount);
// The same for a run that completes at the restart of Windows.
std::wstring RestartSummaryText(std::int64_t copiedCount, std::size_t listedCount);

// Hears of the actions the user confirmed in a run that completes at the restart.
using KeepActionsForRestart = std::function<void(const std::vector<std::wstring>& actions)>;

// Cuts every described action down to its command part and returns the
// descriptions, each after CR LF; empty when no action has a description.
std::wstring TakeDescriptions(TextList& actions);

std::wstring ActionQuestion(const std::wstring& summary, const std::wstring& descriptions);

// Shows the report; runs the actions when the user confirms them (at the
// restart: hands them to `keepForRestart` instead).
void ReportAndRunActions(Platform& platform, UpdateState& state, std::int64_t copiedCount,
                         const KeepActionsForRestart& keepForRestart = {});

}  // namespace upd
