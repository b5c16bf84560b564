#include "updatelist/UpdateListReader.h"

#include "platform/Platform.h"
#include "platform/Text.h"
#include "run/RunFace.h"
#include "state/UpdateState.h"
#include "updatelist/PercentExpansion.h"

namespace upd {
namespace {

enum class Section { None, Files, Actions, About };

const std::wstring kServiceTitleSuffix = L" UPDATE-SERVICE";

[[noreturn]] void EndWithMessage(Platform& platform, const RunFace& face, const std::wstring& text,
                                 MessageStyle style) {
    Tell(platform, face, text, style, TargetProduct + kServiceTitleSuffix);
    EndRun(platform, face, ExitCode::NothingToInstall);
}

Section SectionOfHeader(const std::wstring& header) {
    const std::wstring upper = UpperCase(header);
    if (upper == L"[FILES]") return Section::Files;
    if (upper == L"[ACTIONS]") return Section::Actions;
    if (upper == L"[ABOUT]") return Section::About;
    return Section::None;  // unrecognised: what follows is dropped up to the next known header
}

void AddFile(Platform& platform, UpdateState& state, const std::wstring& appDir, std::wstring entry) {
    // A missing, unreadable or empty file costs only its own entry.
    const auto size = platform.FileSize(appDir + entry);
    if (!size.ok() || size.value() < 1) return;
    state.UpdateFiles.Append(std::move(entry));
    state.FileSizes.push_back(size.value());
    state.FileCount += 1;
    state.TotalBytes += size.value();
}

}  // namespace

std::wstring UpdateListPath(Platform& platform) { return AppDir(platform) + AppExeName(platform) + L".LST"; }

void ReadUpdateList(Platform& platform, UpdateState& state) {
    const std::wstring listPath = UpdateListPath(platform);
    if (!Finds(platform, listPath)) {
        EndWithMessage(platform, state.face,
                       L"Das Programm wird nicht im gedachten Umfeld eingesetzt, da wesentliche "
                       L"Initialisierungs/Informations-Dateien fehlen !",
                       MB_OK | MB_ICONEXCLAMATION);
    }

    state.UpdateFiles = TextList();
    state.FileSizes = {0};
    state.UpdateActions = TextList();

    // A list that exists but cannot be read gives no lines: nothing to do.
    const auto bytes = platform.ReadFileBytes(listPath);
    if (bytes.ok()) {
        const std::wstring appDir = AppDir(platform);
        const EnvLookup lookup = [&platform](const std::wstring& name) { return platform.EnvValue(name); };
        Section section = Section::None;
        for (const auto& rawLine : SplitLines(platform.FromAnsi(bytes.value()))) {
            const std::wstring line = TrimSpaces(rawLine);
            if (line.empty() || line.front() == L';') continue;
            if (line.front() == L'[') {
                section = SectionOfHeader(line);
                continue;
            }
            if (section == Section::None) continue;
            std::wstring content = ExpandPercentReferences(line, lookup);
            switch (section) {
                case Section::Files: AddFile(platform, state, appDir, std::move(content)); break;
                case Section::Actions: state.UpdateActions.Append(std::move(content)); break;
                case Section::About:
                    if (!state.AboutText.empty()) state.AboutText += CRLF;
                    state.AboutText += content;
                    break;
                case Section::None: break;
            }
        }
    }

    if (state.UpdateActions.UpperBound() == 0 && state.FileCount == 0) {
        EndWithMessage(platform, state.face,
                       L"Es gibt nichts zu tun und es sind keine Dateien gefunden worden, die ersetzt "
                       L"werden müssten",
                       MB_OK | MB_ICONSTOP);
    }
}

std::wstring UpdateListSummary(Platform& platform, const UpdateState& state) {
    return Decimal(state.FileCount) + L" Dateien, " +
           FormatDigits(state.TotalBytes, L"##,###,###", platform.ThousandsSeparator()) + L" Bytes";
}

}  // namespace upd
