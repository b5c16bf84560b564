#include "state/UpdateState.h"

#include "platform/Platform.h"

namespace upd {

std::wstring AppTitle() { return TargetProduct + L" Update"; }

std::wstring AppFolder(Platform& platform) {
    const std::wstring exe = platform.ExecutablePath();
    const auto slash = exe.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return {};
    std::wstring folder = exe.substr(0, slash);
    // A drive's root keeps its backslash ("C:\"), as Windows reports it.
    if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
    return folder;
}

std::wstring AppDir(Platform& platform) {
    std::wstring dir = AppFolder(platform);
    if (dir.empty() || dir.back() != L'\\') dir += L'\\';
    return dir;
}

std::wstring AppFileName(Platform& platform) {
    const std::wstring exe = platform.ExecutablePath();
    const auto slash = exe.find_last_of(L"\\/");
    return slash == std::wstring::npos ? exe : exe.substr(slash + 1);
}

std::wstring AppExeName(Platform& platform) {
    std::wstring name = AppFileName(platform);
    const auto dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos) name.erase(dot);
    return name;
}

Answer ShowMessage(Platform& platform, const std::wstring& text, MessageStyle style) {
    return platform.ShowMessage(text, style, AppTitle());
}

Answer Ask(Platform& platform, const RunFace& face, Question question, const std::wstring& text, MessageStyle style) {
    return Ask(platform, face, question, text, style, AppTitle());
}

void Tell(Platform& platform, const RunFace& face, const std::wstring& text, MessageStyle style) {
    Tell(platform, face, text, style, AppTitle());
}

}  // namespace upd
