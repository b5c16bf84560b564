// The command line that deployment tools hand the updater: any text as the
// arguments after the program's name.
#include "fuzz/FuzzInput.h"
#include "platform/Text.h"
#include "run/RunOptions.h"

using namespace upd;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring arguments = fuzz::Latin1(fuzz::Bytes(data, size));
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    fuzz::Require(parsed.options.commandLine == TrimSpaces(arguments), "the log shows the command line as it was given");
    if (!parsed.badArgument.empty()) return 0;
    // What a good command line asks for is all its own: parsing it again asks the same.
    const ParsedCommandLine again = ParseCommandLine(arguments);
    fuzz::Require(again.options.quietness == parsed.options.quietness && again.options.plan == parsed.options.plan &&
                      again.options.installDir == parsed.options.installDir,
                  "one command line, one reading");
    fuzz::Require(!parsed.options.plan || parsed.options.WritesLog(), "a dry run always has its log");
    return 0;
}
