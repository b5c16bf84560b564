#include "actions/RunActions.h"

#include <cmath>

#include "actions/ActionLine.h"
#include "actions/RunAndWait.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "state/UpdateState.h"

namespace upd {
namespace {

constexpr int kNameAttempts = 100;
constexpr std::int32_t kErrorFileExists = 80;
constexpr std::int32_t kErrorAlreadyExists = 183;

std::wstring Hex(std::uint32_t number) {
    static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring text;
    do {
        text.insert(text.begin(), kDigits[number % 16]);
        number /= 16;
    } while (number != 0);
    return text;
}

}  // namespace

std::wstring AddBackslash(const std::wstring& text) {
    std::wstring trimmed = TrimSpaces(text);
    if (!trimmed.empty() && trimmed.back() != L'\\') trimmed += L'\\';
    return trimmed;
}

std::wstring TempFolder(Platform& platform) {
    std::wstring folder = platform.EnvValue(L"TEMP");
    if (folder.empty()) folder = platform.EnvValue(L"TMP");
    if (folder.empty()) folder = platform.EnvValue(L"SYSTEMROOT");
    if (folder.empty()) folder = L"C:\\";
    return AddBackslash(folder);
}

std::wstring DrawTempName(Platform& platform, const std::wstring& extension) {
    const double drawn = std::round(platform.NextRandom() * 2147483647.0);
    return Hex(static_cast<std::uint32_t>(drawn)) + L"." + extension;
}

std::wstring MakeTempFileName(Platform& platform, const std::wstring& extension) {
    const std::wstring folder = TempFolder(platform);
    // Bounded, and a failing look-up counts as "not there", so the search always
    // ends; creating the file exclusively settles any name that is taken after all.
    std::wstring path = folder + DrawTempName(platform, extension);
    for (int draw = 1; draw < kNameAttempts && Finds(platform, path); ++draw)
        path = folder + DrawTempName(platform, extension);
    return path;
}

std::wstring ChangeFolderLine(const std::wstring& folder) {
    // Quoted, so that "&", "(", ")" and "^" are part of the name; "%" only
    // stands for itself in a batch file when it is doubled.
    std::wstring quoted = L"\"";
    for (const wchar_t c : folder) {
        quoted += c;
        if (c == L'%') quoted += L'%';
    }
    quoted += L'"';
    // The interpreter cannot make a network path its current folder: PUSHD
    // maps a drive to it and goes there.
    return (folder.starts_with(L"\\\\") ? L"PUSHD " : L"CD ") + quoted;
}

std::wstring BatchCommandLine(const std::wstring& comspec, const std::wstring& batchPath) {
    // /D: no AutoRun command from the user's registry runs with the updater's
    // rights. /S /C ""path"": the interpreter takes off exactly the outer
    // quotes, so the path inside survives spaces, "&", "(", ")" and "^".
    return comspec + L" /D /S /C \"\"" + batchPath + L"\"\"";
}

ActionBatch BuildActionBatch(const TextList& actions, const std::wstring& appFolder) {
    ActionBatch batch;
    batch.lines = {L"@ECHO OFF", appFolder.substr(0, 2), ChangeFolderLine(appFolder),
                   L"TITLE Kestrova Update - nicht unterbrechen!", L"CLS"};
    const std::size_t count = actions.UpperBound();
    for (std::size_t i = 1; i <= count; ++i) {
        ActionLineKind line = ClassifyActionLine(actions[i]);
        if (line.kind == ActionKind::Run) {
            batch.lines.push_back(L"ECHO Aktion " + Decimal(static_cast<std::int64_t>(i)) + L" von " +
                                  Decimal(static_cast<std::int64_t>(count)));
            batch.lines.push_back(std::move(line.text));
        } else if (line.kind == ActionKind::Message) {
            batch.messages.push_back(std::move(line.text));
        }
    }
    return batch;
}

std::optional<BatchFile> CreateBatchFile(Platform& platform, const std::string& bytes) {
    // Created exclusively under a name nobody could predict, and held from
    // then on: a file that another program placed or changed is never the
    // one that runs.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::wstring path = MakeTempFileName(platform, L"BAT");
        auto created = platform.CreateHeldFile(path, bytes);
        if (created.ok()) return BatchFile{path, created.take()};
        const std::int32_t error = created.failure().number;
        if (error != kErrorFileExists && error != kErrorAlreadyExists) return std::nullopt;
    }
    return std::nullopt;
}

bool RunActions(Platform& platform, const TextList& actions, const RunFace& face) {
    const std::wstring appFolder = AppFolder(platform);
    const ActionBatch batch = BuildActionBatch(actions, appFolder);
    const std::size_t count = actions.UpperBound();
    for (std::size_t i = 1; i <= count; ++i)
        Record(face, L"Aktion " + Decimal(static_cast<std::int64_t>(i)) + L" von " +
                         Decimal(static_cast<std::int64_t>(count)) + L": " + actions[i]);
    // The command interpreter reads batch files in the OEM code page.
    auto file = CreateBatchFile(platform, platform.ToOem(JoinLines(batch.lines)));
    if (!file) {
        Record(face, L"Die Stapeldatei kann nicht angelegt werden.");
        return false;
    }
    for (const auto& message : batch.messages) Tell(platform, face, message, MB_OK | MB_ICONINFORMATION);
    const std::int32_t exitCode = RunAndWait(platform, BatchCommandLine(platform.EnvValue(L"COMSPEC"), file->path),
                                             kShowMinimizedNoActivate, appFolder, face);
    file->hold.reset();  // released only now that nothing reads it any more
    platform.RemoveFiles(file->path);
    if (exitCode < 0) return false;
    Record(face, L"Stapeldatei " + file->path + L" beendet, Exit-Code " + Decimal(exitCode));
    return true;
}

}  // namespace upd
