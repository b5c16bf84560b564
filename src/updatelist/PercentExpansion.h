#pragma once
// %NAME% references in update-list lines.
#include <functional>
#include <string>
#include <string_view>

namespace upd {

using EnvLookup = std::function<std::wstring(const std::wstring& name)>;

// Replaces %NAME% by the variable's value ("%%" gives one "%", names that
// begin with "$" stay as written, a lone "%" ends the expansion). An inserted
// value is never searched again. One pass: linear in the line's length.
std::wstring ExpandPercentReferences(std::wstring_view line, const EnvLookup& lookup);

}  // namespace upd
