#pragma once
// What the checker found in a delivery, and what the updater would do with it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "actions/ActionLine.h"

namespace upd::lstcheck {

enum class Severity { Error, Warning, Note };

struct Finding {
    std::size_t line = 0;  // in the list; 0 when about the list as a whole or about `file`
    Severity severity = Severity::Error;
    std::string code;      // stable, for scripts and editors
    std::wstring text;
    std::wstring file;     // a file of the delivery folder the finding is about, else empty
};

struct PlannedFile {
    std::size_t line = 0;
    std::wstring name;  // as listed, after expansion
    std::int64_t size = 0;
    bool systemFolder = false;  // else the installation directory
    bool registered = false;
};

struct PlannedAction {
    std::size_t line = 0;
    ActionKind kind = ActionKind::Other;
    std::wstring text;  // the command or the message
    std::optional<std::wstring> description;
};

struct Summary {
    // The start dialog's lblInfo; none when the updater ends before the dialog.
    std::optional<std::wstring> startDialog;
    std::vector<PlannedFile> files;
    std::vector<PlannedAction> actions;  // every stored action line
    bool actionsRun = false;             // the user is asked, and on OK they run
    std::wstring aboutText;
};

struct Report {
    std::wstring listPath;  // as the user named it, for the finding lines
    std::vector<Finding> findings;
    Summary summary;

    std::size_t Count(Severity severity) const;
};

}  // namespace upd::lstcheck
