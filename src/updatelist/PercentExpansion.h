#pragma once
// %NAME% references in update-list lines.
#include <functional>
#include <string>
#include <string_view>

namespace upd {

using EnvLookup = std::function<std::wstring(const std::wstring& name)>;

// Told what the expansion met; the updater passes none.
class ExpansionObserver {
public:
    virtual ~ExpansionObserver() = default;
    virtual void Replaced(const std::wstring& name, const std::wstring& value) = 0;
    virtual void EmptyName() = 0;
    virtual void LonePercent(std::size_t position) = 0;  // in the line, from 0
};

// Replaces %NAME% by the variable's value ("%%" gives one "%", names that
// begin with "$" stay as written, a lone "%" ends the expansion). An inserted
// value is never searched again. One pass: linear in the line's length.
std::wstring ExpandPercentReferences(std::wstring_view line, const EnvLookup& lookup,
                                     ExpansionObserver* observer = nullptr);

}  // namespace upd
