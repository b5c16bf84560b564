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
    return MakeTempFileName(platform, TempFolder(platform), extension);
}

std::wstring MakeTempFileName(Platform& platform, const std::wstring& folder, const std::wstring& extension) {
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
    // rights. /V:OFF: a "!" in a line stays a "!" also where the registry turns
    // delayed expansion on. /S /C ""path"": the interpreter takes off exactly
    // the outer quotes, so the path inside survives spaces, "&", "(", ")" and "^".
    const std::wstring program = comspec.find(L' ') == std::wstring::npos ? comspec : L"\"" + comspec + L"\"";
    return program + L" /D /V:OFF /S /C \"\"" + batchPath + L"\"\"";
}

Result<BatchPlace> ChooseBatchPlace(Platform& platform, const RunFace& face) {
    if (!platform.RunsElevated()) return BatchPlace{TempFolder(platform), platform.EnvValue(L"COMSPEC"), nullptr};
    BatchPlace place;
    place.interpreter = AddBackslash(platform.SystemFolder()) + L"cmd.exe";
    const std::wstring comspec = platform.EnvValue(L"COMSPEC");
    if (UpperCase(comspec) != UpperCase(place.interpreter))
        Record(face, L"Erh\u00f6hte Rechte: COMSPEC nennt \"" + comspec +
                         L"\", das bleibt unbeachtet; Befehlsinterpreter: " + place.interpreter);
    auto own = platform.CreatePrivateFolder(TargetProduct + L"-Update-");
    if (!own.ok()) {
        Record(face, L"Der Ordner f\u00fcr die Stapeldatei kann nicht angelegt werden: " + FailureText(own.failure()));
        return own.failure();
    }
    place.own = own.take();
    place.folder = AddBackslash(place.own->Path());
    Record(face, L"Erh\u00f6hte Rechte: die Stapeldatei liegt in " + place.folder + L"; TEMP nennt \"" +
                     platform.EnvValue(L"TEMP") + L"\", TMP \"" + platform.EnvValue(L"TMP") +
                     L"\", das bleibt unbeachtet");
    return place;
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

Result<BatchFile> CreateBatchFile(Platform& platform, const std::wstring& folder, const std::string& bytes) {
    // Created exclusively under a name nobody could predict, and held from
    // then on: a file that another program placed or changed is never the
    // one that runs.
    Failure last;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::wstring path = MakeTempFileName(platform, folder, L"BAT");
        auto created = platform.CreateHeldFile(path, bytes);
        if (created.ok()) return BatchFile{path, created.take()};
        last = created.failure();
        if (!NameTaken(last)) break;
    }
    return last;
}

namespace {

std::wstring CodeText(std::uint32_t code) {
    std::wstring text = Decimal(static_cast<std::int64_t>(code));
    // A crash's status reads as a number only in its hexadecimal form (0xC0000005).
    if (code >= 0x80000000u) text += L" (0x" + Hex(code) + L")";
    return text;
}

// Records how the batch ended; true only for an end that was seen, with exit code 0.
bool RecordEnd(const RunFace& face, const std::wstring& path, const ProcessEnd& end) {
    switch (end.kind) {
        case ProcessEnd::Kind::NotStarted: return false;  // the message said why
        case ProcessEnd::Kind::WaitFailed:
            Record(face, L"Auf die Stapeldatei " + path + L" kann nicht gewartet werden.");
            return false;
        case ProcessEnd::Kind::CodeUnreadable:
            Record(face, L"Der Exit-Code der Stapeldatei " + path + L" kann nicht gelesen werden.");
            return false;
        case ProcessEnd::Kind::Ended: break;
    }
    Record(face, L"Stapeldatei " + path + L" beendet, Exit-Code " + CodeText(end.code));
    return end.Succeeded();
}

}  // namespace

bool RunActions(Platform& platform, const TextList& actions, const RunFace& face, const std::wstring& folder) {
    const std::wstring appFolder = folder.empty() ? AppFolder(platform) : folder;
    const ActionBatch batch = BuildActionBatch(actions, appFolder);
    const std::size_t count = actions.UpperBound();
    for (std::size_t i = 1; i <= count; ++i)
        Record(face, L"Aktion " + Decimal(static_cast<std::int64_t>(i)) + L" von " +
                         Decimal(static_cast<std::int64_t>(count)) + L": " + actions[i]);
    auto place = ChooseBatchPlace(platform, face);
    if (!place.ok()) return false;
    // The command interpreter reads batch files in the OEM code page.
    auto file = CreateBatchFile(platform, place.value().folder, platform.ToOem(JoinLines(batch.lines)));
    if (!file.ok()) {
        Record(face, L"Die Stapeldatei kann nicht angelegt werden: " + FailureText(file.failure()));
        return false;
    }
    for (const auto& message : batch.messages) Tell(platform, face, message, MB_OK | MB_ICONINFORMATION);
    BatchFile held = file.take();
    const std::wstring& path = held.path;
    const ProcessEnd end = RunAndWait(platform, place.value().interpreter,
                                      BatchCommandLine(place.value().interpreter, path), kShowMinimizedNoActivate,
                                      appFolder, face);
    held.hold.reset();  // released only now that nothing reads it any more
    if (const Status removed = platform.RemoveFiles(path); !removed.ok())
        Record(face,
               L"Die Stapeldatei " + path + L" kann nicht gel\u00f6scht werden: " + FailureText(removed.failure()));
    return RecordEnd(face, path, end);
}

}  // namespace upd
