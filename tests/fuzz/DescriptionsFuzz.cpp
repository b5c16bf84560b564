// The report's cutting of action lines into commands and descriptions.
// Input: the action lines (CR LF, as the list reader splits them).
#include "copyrun/CompletionReport.h"
#include "fuzz/FuzzInput.h"
#include "platform/Text.h"
#include "state/UpdateState.h"

using namespace upd;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TextList actions;
    std::size_t described = 0;
    for (auto& line : SplitLines(fuzz::Latin1(fuzz::Bytes(data, size)))) {
        if (line.find(L';') != std::wstring::npos) ++described;
        actions.Append(std::move(line));
    }

    const std::wstring descriptions = TakeDescriptions(actions);

    std::size_t breaks = 0;
    for (auto at = descriptions.find(CRLF); at != std::wstring::npos; at = descriptions.find(CRLF, at + 1)) ++breaks;
    fuzz::Require(breaks == described, "one description for each described action");
    for (std::size_t i = 1; i <= actions.UpperBound(); ++i)
        fuzz::Require(actions[i].find(L';') == std::wstring::npos, "what is left of an action is its command");
    ActionQuestion(SummaryText(1, 1), descriptions);
    return 0;
}
