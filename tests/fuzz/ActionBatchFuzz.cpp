// The action lines into batch lines and messages.
// Input: lines (CR LF, as the list reader splits them); the first is the
// updater's folder, the others are the action lines.
#include "actions/RunActions.h"
#include "fuzz/FuzzInput.h"
#include "platform/Text.h"
#include "state/UpdateState.h"

using namespace upd;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto lines = SplitLines(fuzz::Latin1(fuzz::Bytes(data, size)));
    const std::wstring appFolder = lines.empty() ? std::wstring() : lines.front();
    TextList actions;
    for (std::size_t i = 1; i < lines.size(); ++i) actions.Append(lines[i]);

    const ActionBatch batch = BuildActionBatch(actions, appFolder);

    constexpr std::size_t kHeaderLines = 5;
    fuzz::Require(batch.lines.size() >= kHeaderLines, "the batch file always has its header");
    const std::size_t runLines = batch.lines.size() - kHeaderLines;
    fuzz::Require(runLines % 2 == 0, "every command comes with its ECHO line");
    fuzz::Require(runLines / 2 + batch.messages.size() <= actions.UpperBound(),
                  "an action gives at most one command or one message");
    return 0;
}
