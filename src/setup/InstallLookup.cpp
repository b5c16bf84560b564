#include "setup/InstallLookup.h"

#include "platform/Text.h"
#include "state/UpdateState.h"

namespace upd {

std::optional<std::wstring> ReadRegValue(Platform& platform, RegistryRoot root, const std::wstring& subKey,
                                         const std::wstring& valueName, const std::wstring& text) {
    const auto value = platform.ReadRegistry(root, subKey, valueName);
    if (!value.ok()) return std::nullopt;
    std::string data = value.value().data;
    if (!data.empty() && data.back() == '\0') data.pop_back();
    switch (value.value().type) {
        case kRegSz: return platform.FromAnsi(data);
        case kRegDword: {
            std::uint32_t number = 0;
            for (std::size_t i = 0; i < 4 && i < value.value().data.size(); ++i)
                number |= static_cast<std::uint32_t>(static_cast<unsigned char>(value.value().data[i])) << (8 * i);
            return std::to_wstring(number);
        }
        default: return text;
    }
}

std::wstring CleanUpInstallPath(std::wstring text) {
    text = TrimSpaces(text);
    if (const auto nul = text.find(L'\0'); nul != std::wstring::npos) text.erase(nul);
    if (UpperTail(text, 4) == L".EXE") {
        const auto slash = text.find_last_of(L'\\');
        text.erase(slash == std::wstring::npos ? 0 : slash + 1);
    }
    if (const auto semicolon = text.find(L';'); semicolon != std::wstring::npos) text.erase(semicolon);
    return text;
}

std::wstring DefaultProductExe() { return TargetProduct + L".EXE"; }

LookupResult LookUpInstallation(Platform& platform, UpdateState& state) {
    state.ProductExe = DefaultProductExe();
    const std::wstring key = kAppPathsKey + state.ProductExe;
    LookupResult result;
    if (auto path = ReadRegValue(platform, RegistryRoot::LocalMachine, key, L"PATH", L"")) {
        result.directory = CleanUpInstallPath(*path);
        return result;
    }
    if (auto exe = ReadRegValue(platform, RegistryRoot::LocalMachine, key, L"", L"")) {
        const auto slash = exe->find_last_of(L'\\');
        const std::wstring folder = slash == std::wstring::npos ? std::wstring() : exe->substr(0, slash + 1);
        state.ProductExe = slash == std::wstring::npos ? *exe : exe->substr(slash + 1);
        result.directory = CleanUpInstallPath(folder);
        return result;
    }
    result.registered = false;
    return result;
}

bool ConfirmUnregisteredInstallation(Platform& platform, const RunFace& face) {
    const std::wstring text = L"Es scheint so, als wenn keine offizielle Installation von " + TargetProduct +
                              L" vorliegt. Das Bearbeiten dieses Updates könnte daher zu Problemen führen. "
                              L"Wir empfehlen, nicht forzufahren !" +
                              std::wstring(CRLF) + std::wstring(CRLF) + L"Soll fortgefahren werden ?";
    return Ask(platform, face, Question::ContinueWithoutInstallation, text, MB_YESNO | MB_DEFBUTTON2,
               L"Suche nach " + TargetProduct) == Answer::Yes;
}

}  // namespace upd
