#pragma once
// The import table of a Windows program file, read from its bytes: which DLLs
// the loader maps before the program's first instruction runs, and what it
// takes from each. Portable, so that a Linux build can check a Windows build.
#include <optional>
#include <string>
#include <vector>

namespace upd::test {

struct ImportedDll {
    std::string name;                    // as the file names it, e.g. "KERNEL32.dll"
    std::vector<std::string> functions;  // by name; "#n" for one taken by ordinal
    bool delayed = false;                // from the delay-load table
};

// Nothing when the bytes are not a PE file whose tables can be followed.
std::optional<std::vector<ImportedDll>> ReadImports(const std::string& bytes);

}  // namespace upd::test
