#pragma once
// The system's restart manager, which knows which programs and services hold
// a file and can ask them to end. Loaded from the system folder at run time,
// so that Update.exe imports nothing beyond the always-loaded libraries.
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/Handles.h"

#include <restartmanager.h>

namespace upd::win32 {

// One session over the given files; ends with the object. Every call gives
// nothing (or false) where the restart manager cannot be asked at all.
class RestartManagerSession {
public:
    explicit RestartManagerSession(const std::vector<std::wstring>& files);
    ~RestartManagerSession();
    RestartManagerSession(const RestartManagerSession&) = delete;
    RestartManagerSession& operator=(const RestartManagerSession&) = delete;

    // The programs and services that hold any of the files.
    std::optional<std::vector<RM_PROCESS_INFO>> Holders();
    // Asks them to end, without force; the system's error number, or 0.
    DWORD AskToEnd();

private:
    ModuleHandle module_;
    DWORD session_ = 0;
    bool open_ = false;
};

}  // namespace upd::win32
