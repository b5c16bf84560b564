// The delivery checker's reading of a list: the findings it draws from what
// the updater's reader tells of each line, and its look at the actions.
// Input: as for the update list (the list's bytes; after a NUL, the world).
#include "ListFindings.h"
#include "fuzz/FuzzDelivery.h"
#include "fuzz/FuzzInput.h"
#include "platform/Text.h"

using namespace upd;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [list, world] = fuzz::SplitAtNul(fuzz::Bytes(data, size));
    test::FakePlatform platform;
    fuzz::SetUpDelivery(platform, list, world);

    lstcheck::Report report;
    lstcheck::ListFindings findings(report, platform, AppDir(platform));
    UpdateState state;
    try {
        ReadUpdateList(platform, state, findings);
    } catch (const test::ProgramEnded&) {
    }
    lstcheck::CheckActions(report, findings.Actions());

    const std::size_t lines = SplitLines(platform.FromAnsi(std::string(list))).size();
    for (const auto& finding : report.findings) {
        fuzz::Require(!finding.code.empty() && !finding.text.empty(), "every finding has a code and a text");
        fuzz::Require(finding.line <= lines, "a finding names a line the list has");
    }
    return 0;
}
