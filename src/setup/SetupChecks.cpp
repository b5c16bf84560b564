#include "setup/SetupChecks.h"

#include "platform/Platform.h"
#include "platform/Text.h"
#include "state/UpdateState.h"

namespace upd {
bool DirectoryLooksValid(Platform& platform, const std::wstring& text) {
    if (text.size() < 4) return false;
    if (text[1] != L':' && text.compare(0, 2, L"\\\\") != 0) return false;
    std::wstring searched = text;
    if (searched.back() == L'\\') searched.pop_back();
    return Finds(platform, searched, true);
}

StartRefusal CheckStartDirectory(Platform& platform, const std::wstring& text, const std::wstring& productExe) {
    std::wstring candidate = TrimSpaces(text);
    if (candidate.empty() || candidate.back() != L'\\') candidate += L'\\';
    if (!Finds(platform, candidate + L"*.EXE")) return StartRefusal::NoDirectory;
    if (!Finds(platform, candidate + productExe)) return StartRefusal::NoProgram;
    return StartRefusal::None;
}

std::wstring StartRefusalText(StartRefusal refusal) {
    switch (refusal) {
        case StartRefusal::NoDirectory: return L"Das Verzeichnis existiert nicht !";
        case StartRefusal::NoProgram: return L"Das Programm ist in diesem Verzeichnis nicht zu finden !";
        case StartRefusal::None: break;
    }
    return {};
}

std::wstring FileListText(Platform& platform, const UpdateState& state) {
    const std::wstring appDir = AppDir(platform);
    const std::wstring separator = platform.ThousandsSeparator();
    std::wstring text;
    for (std::size_t i = 1; i <= state.UpdateFiles.UpperBound(); ++i) {
        const auto size = platform.FileSize(appDir + state.UpdateFiles[i]);
        if (!size.ok()) continue;
        const std::int64_t kilobytes = size.value() / 1024;
        const std::wstring sizeText = kilobytes > 1024
                                          ? FormatDigits(kilobytes / 1024, L"###", separator) + L"MB"
                                          : FormatDigits(kilobytes, L"#,###", separator) + L"KB";
        text += state.UpdateFiles[i] + L", " + sizeText + std::wstring(CRLF);
    }
    return text;
}

}  // namespace upd
