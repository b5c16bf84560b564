#pragma once
// What one line of the [ACTIONS] section is: its command part and
// description, and whether it runs a command, shows a message or does nothing.
#include <optional>
#include <string>

namespace upd {

struct ActionParts {
    std::wstring command;                     // before the first ";", as written
    std::optional<std::wstring> description;  // after it, trimmed; none without ";"
};

// Splits at the first ";": only that one separates, later ones belong to the description.
ActionParts SplitActionLine(const std::wstring& entry);

enum class ActionKind { Run, Message, Other };

struct ActionLineKind {
    ActionKind kind = ActionKind::Other;
    std::wstring text;  // the command for a run line, the message for a message line
};

// Classifies an entry whose description is already cut off. A run line's
// command part begins, after leading spaces, with "run " (any case); a message
// line begins with "MSG " at its very first character. Anything else is only
// counted in the numbering.
ActionLineKind ClassifyActionLine(const std::wstring& entry);

}  // namespace upd
