#pragma once
// The whole checker behind main: arguments in, report out, exit code back.
#include <ostream>
#include <string>
#include <vector>

namespace upd {
class Platform;
}

namespace upd::lstcheck {

inline constexpr int kExitClean = 0;
inline constexpr int kExitErrors = 1;
inline constexpr int kExitUnusable = 2;

// arguments: without the program's name. Writes UTF-8 to out and err.
int RunLstcheck(const std::vector<std::wstring>& arguments, Platform& system, std::ostream& out, std::ostream& err);

}  // namespace upd::lstcheck
