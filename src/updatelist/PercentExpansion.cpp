#include "updatelist/PercentExpansion.h"

#include "platform/Text.h"

namespace upd {

std::wstring ExpandPercentReferences(std::wstring_view line, const EnvLookup& lookup, ExpansionObserver* observer) {
    std::wstring out;
    out.reserve(line.size());
    std::size_t pos = 0;
    while (pos < line.size()) {
        const auto open = line.find(L'%', pos);
        if (open == std::wstring_view::npos) break;
        out.append(line.substr(pos, open - pos));
        if (open + 1 < line.size() && line[open + 1] == L'%') {
            out += L'%';
            pos = open + 2;
            continue;
        }
        const auto close = line.find(L'%', open + 1);
        if (close == std::wstring_view::npos) {
            if (observer) observer->LonePercent(open);
            pos = open;  // the lone "%" and all after it stay as they are
            break;
        }
        const std::wstring name = TrimSpaces(line.substr(open + 1, close - open - 1));
        if (!name.empty() && name.front() == L'$') {
            out.append(line.substr(open, close - open + 1));
        } else if (!name.empty()) {
            const std::wstring value = lookup(name);
            if (observer) observer->Replaced(name, value);
            out += value;
        } else if (observer) {
            observer->EmptyName();
        }
        pos = close + 1;
    }
    out.append(line.substr(std::min(pos, line.size())));
    return out;
}

}  // namespace upd
