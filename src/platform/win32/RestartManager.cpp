#include "platform/win32/RestartManager.h"

namespace upd::win32 {
namespace {

using StartSessionFn = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR[]);
using EndSessionFn = DWORD(WINAPI*)(DWORD);
using RegisterResourcesFn = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR[], UINT, RM_UNIQUE_PROCESS[], UINT, LPCWSTR[]);
using GetListFn = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO[], LPDWORD);
using ShutdownFn = DWORD(WINAPI*)(DWORD, ULONG, RM_WRITE_STATUS_CALLBACK);

template <class Fn>
Fn Function(HMODULE module, const char* name) {
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name))) : nullptr;
}

}  // namespace

RestartManagerSession::RestartManagerSession(const std::vector<std::wstring>& files)
    : module_(::LoadLibraryExW(L"rstrtmgr.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    std::vector<LPCWSTR> names;
    for (const auto& file : files) names.push_back(file.c_str());
    Register(static_cast<UINT>(names.size()), names.data(), 0, nullptr);
}

RestartManagerSession::RestartManagerSession(const std::vector<RM_UNIQUE_PROCESS>& programs)
    : module_(::LoadLibraryExW(L"rstrtmgr.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    std::vector<RM_UNIQUE_PROCESS> list(programs);
    Register(0, nullptr, static_cast<UINT>(list.size()), list.data());
}

void RestartManagerSession::Register(UINT fileCount, LPCWSTR files[], UINT programCount,
                                     RM_UNIQUE_PROCESS programs[]) {
    const auto start = Function<StartSessionFn>(module_.get(), "RmStartSession");
    const auto registerResources = Function<RegisterResourcesFn>(module_.get(), "RmRegisterResources");
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (!start || !registerResources || start(&session_, 0, key) != ERROR_SUCCESS) return;
    open_ = true;
    if (registerResources(session_, fileCount, files, programCount, programs, 0, nullptr) != ERROR_SUCCESS) {
        Function<EndSessionFn>(module_.get(), "RmEndSession")(session_);
        open_ = false;
    }
}

RestartManagerSession::~RestartManagerSession() {
    if (open_) Function<EndSessionFn>(module_.get(), "RmEndSession")(session_);
}

std::optional<std::vector<RM_PROCESS_INFO>> RestartManagerSession::Holders() {
    const auto getList = Function<GetListFn>(module_.get(), "RmGetList");
    if (!open_ || !getList) return std::nullopt;
    std::vector<RM_PROCESS_INFO> holders;
    // The list may grow between the call that sizes it and the one that fills it.
    for (int attempt = 0; attempt < 4; ++attempt) {
        UINT needed = 0;
        UINT count = static_cast<UINT>(holders.size());
        DWORD reasons = 0;
        const DWORD result = getList(session_, &needed, &count, holders.data(), &reasons);
        if (result == ERROR_SUCCESS) {
            holders.resize(count);
            return holders;
        }
        if (result != ERROR_MORE_DATA) return std::nullopt;
        holders.resize(needed);
    }
    return std::nullopt;
}

DWORD RestartManagerSession::AskToEnd() {
    const auto shutdown = Function<ShutdownFn>(module_.get(), "RmShutdown");
    if (!open_ || !shutdown) return ERROR_PROC_NOT_FOUND;
    return shutdown(session_, 0, nullptr);  // no RmForceShutdown: a program that refuses keeps running
}

bool MayBeAskedToEnd(const RM_PROCESS_INFO& holder) {
    // Session 0 holds the services and what they start, no user's programs.
    if (holder.TSSessionId == 0) return false;
    switch (holder.ApplicationType) {
        case RmMainWindow:
        case RmOtherWindow:
        case RmConsole: return true;
        default: return false;  // RmService, RmExplorer, RmCritical, RmUnknownApp
    }
}

}  // namespace upd::win32
