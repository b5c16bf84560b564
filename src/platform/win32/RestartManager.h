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

// One session over the given files, or over the given programs; ends with
// the object. Every call gives nothing (or an error) where the restart
// manager cannot be asked at all.
class RestartManagerSession {
public:
    explicit RestartManagerSession(const std::vector<std::wstring>& files);
    explicit RestartManagerSession(const std::vector<RM_UNIQUE_PROCESS>& programs);
    ~RestartManagerSession();
    RestartManagerSession(const RestartManagerSession&) = delete;
    RestartManagerSession& operator=(const RestartManagerSession&) = delete;

    // The programs and services that hold any of the files.
    std::optional<std::vector<RM_PROCESS_INFO>> Holders();
    // Asks them to end, without force; the system's error number, or 0.
    // Over files this would stop services and Explorer too: only a session
    // over programs chosen by MayBeAskedToEnd is ever asked.
    DWORD AskToEnd();

private:
    void Register(UINT fileCount, LPCWSTR files[], UINT programCount, RM_UNIQUE_PROCESS programs[]);

    ModuleHandle module_;
    DWORD session_ = 0;
    bool open_ = false;
};

// Whether the restart manager may ask this holder to end: an application
// with a window or a console in a user's session; never a service, Explorer,
// a process the system cannot do without, or one it cannot classify.
bool MayBeAskedToEnd(const RM_PROCESS_INFO& holder);

}  // namespace upd::win32
