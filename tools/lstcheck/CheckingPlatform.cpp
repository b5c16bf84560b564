#include "CheckingPlatform.h"

#include "platform/Text.h"

namespace upd::lstcheck {

void AssumedEnvironment::Set(const std::wstring& name, const std::wstring& value) {
    values_[UpperCase(name)] = value;
}

namespace {

// What every Windows PC has set, for a check on a build server without
// Windows, whose own TEMP or PATH say nothing of the target PC.
const std::map<std::wstring, std::wstring>& WindowsSamples() {
    static const std::map<std::wstring, std::wstring> samples = {
        {L"TEMP", L"C:\\Users\\Benutzer\\AppData\\Local\\Temp"},
        {L"TMP", L"C:\\Users\\Benutzer\\AppData\\Local\\Temp"},
        {L"SYSTEMROOT", L"C:\\Windows"},
        {L"WINDIR", L"C:\\Windows"},
        {L"COMSPEC", L"C:\\Windows\\system32\\cmd.exe"},
        {L"PATH", L"C:\\Windows\\system32;C:\\Windows;C:\\Windows\\System32\\Wbem"},
        {L"PROGRAMFILES", L"C:\\Program Files"},
        {L"USERPROFILE", L"C:\\Users\\Benutzer"},
        {L"APPDATA", L"C:\\Users\\Benutzer\\AppData\\Roaming"},
        {L"LOCALAPPDATA", L"C:\\Users\\Benutzer\\AppData\\Local"},
        {L"USERNAME", L"Benutzer"},
        {L"COMPUTERNAME", L"ARBEITSPLATZ"},
    };
    return samples;
}

}  // namespace

AssumedEnvironment::AssumedEnvironment(Platform& system, bool useOwn, bool windowsHost)
    : system_(system), useOwn_(useOwn), windowsHost_(windowsHost) {}

std::wstring AssumedEnvironment::Value(const std::wstring& name) const {
    const std::wstring key = UpperCase(name);
    const auto given = values_.find(key);
    if (given != values_.end()) return given->second;
    if (!useOwn_) return std::wstring();
    if (!windowsHost_) {
        const auto sample = WindowsSamples().find(key);
        if (sample != WindowsSamples().end()) return sample->second;
    }
    return system_.EnvValue(name);
}

}  // namespace upd::lstcheck
