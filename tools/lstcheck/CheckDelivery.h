#pragma once
// Reads a delivery's update list with the updater's own reader and says what
// the updater would do with it and where the list silently loses something.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Report.h"

namespace upd {
class Platform;
}

namespace upd::lstcheck {

struct CheckOptions {
    std::wstring folder;                 // the delivery folder, as the user named it
    std::wstring listName = L"Update.LST";
    bool ownEnvironment = true;          // else only `environment` exists
    std::vector<std::pair<std::wstring, std::wstring>> environment;  // over the own one
    std::vector<std::wstring> keys;      // public keys (PEM) whose signature the delivery must carry
};

struct CheckOutcome {
    Report report;
    // Set when the folder or the list cannot be read at all: nothing to judge.
    std::optional<std::wstring> unreadable;
};

// system: this machine's file services and environment.
CheckOutcome CheckDelivery(Platform& system, const CheckOptions& options);

// The name the updater must be delivered under to read this list.
std::wstring UpdaterNameFor(const std::wstring& listName);

}  // namespace upd::lstcheck
