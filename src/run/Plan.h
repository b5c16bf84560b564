#pragma once
// The dry run: what the run would do with each file and which actions would
// run, from the run's own decisions, without writing anything.
#include <string>
#include <vector>

namespace upd {

class Platform;
struct UpdateState;
struct RunOptions;

struct FilePlan {
    std::wstring name;    // as listed
    std::wstring target;
    bool systemFolder = false;
    bool replaces = false;     // a target is there
    std::wstring backupPath;   // empty: no backup
    std::wstring question;     // the reason it would ask; empty: no question
    bool targetNewer = false;
    bool registers = false;
};

FilePlan PlanFile(Platform& platform, UpdateState& state, const std::wstring& name);

// One line per file, then the actions.
std::vector<std::wstring> PlanLines(Platform& platform, UpdateState& state, const RunOptions& options);

}  // namespace upd
