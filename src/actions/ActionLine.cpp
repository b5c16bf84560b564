#include "actions/ActionLine.h"

#include "platform/Text.h"

namespace upd {

ActionParts SplitActionLine(const std::wstring& entry) {
    const auto semicolon = entry.find(L';');
    if (semicolon == std::wstring::npos) return {entry, std::nullopt};
    return {entry.substr(0, semicolon), TrimSpaces(std::wstring_view(entry).substr(semicolon + 1))};
}

ActionLineKind ClassifyActionLine(const std::wstring& entry) {
    const std::wstring command = TrimLeadingSpaces(std::wstring_view(entry).substr(0, entry.find(L';')));
    if (StartsWithNoCase(command, L"run ")) {
        return {ActionKind::Run, TrimLeadingSpaces(std::wstring_view(command).substr(4))};
    }
    if (StartsWithNoCase(entry, L"MSG ")) return {ActionKind::Message, entry.substr(4)};
    return {ActionKind::Other, {}};
}

}  // namespace upd
