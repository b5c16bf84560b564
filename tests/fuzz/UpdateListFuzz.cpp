// The update list reader with percent expansion.
// Input: the bytes of Update.LST; after a NUL, one line each ("\n") that sets
// a variable ("NAME=VALUE") or puts a file into the delivery folder (its
// content is its own name; a leading "-" makes it empty).
#include "fuzz/FuzzDelivery.h"
#include "fuzz/FuzzInput.h"
#include "platform/Text.h"
#include "state/UpdateState.h"
#include "support/FakePlatform.h"
#include "updatelist/UpdateListReader.h"

using namespace upd;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [list, world] = fuzz::SplitAtNul(fuzz::Bytes(data, size));
    test::FakePlatform platform;
    fuzz::SetUpDelivery(platform, list, world);

    UpdateState state;
    try {
        ReadUpdateList(platform, state);
    } catch (const test::ProgramEnded&) {
        fuzz::Require(state.FileCount == 0 && state.UpdateActions.UpperBound() == 0,
                      "the reading ends the program only when there is nothing to do");
        return 0;
    }

    fuzz::Require(state.FileCount == static_cast<std::int64_t>(state.UpdateFiles.UpperBound()),
                  "every kept file is counted once");
    std::int64_t total = 0;
    for (std::size_t i = 1; i <= state.UpdateFiles.UpperBound(); ++i) {
        const auto bytes = platform.FileSize(AppDir(platform) + state.UpdateFiles[i]);
        fuzz::Require(bytes.ok() && bytes.value() > 0, "only files that exist and are not empty are kept");
        total += bytes.value();
    }
    fuzz::Require(total == state.TotalBytes, "the total is the sum of the kept files");
    UpdateListSummary(platform, state);
    return 0;
}
