#pragma once
// lstcheck [--env NAME=VALUE]... [--no-env] [--json] DELIVERY_FOLDER [LIST_NAME]
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CheckDelivery.h"

namespace upd::lstcheck {

struct CommandLine {
    CheckOptions check;
    bool json = false;
    bool help = false;
    std::optional<std::wstring> signingKey;  // --sign: write the manifest instead of checking
};

struct UsageError {
    std::wstring reason;
};

std::variant<CommandLine, UsageError> ParseCommandLine(const std::vector<std::wstring>& arguments);

extern const wchar_t* const kUsage;

}  // namespace upd::lstcheck
