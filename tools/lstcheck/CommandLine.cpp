#include "CommandLine.h"

#include "platform/Text.h"

namespace upd::lstcheck {

const wchar_t* const kUsage =
    L"Aufruf: lstcheck [--env NAME=WERT]... [--no-env] [--key SCHLÜSSEL.pem]... [--json] [--] LIEFERORDNER [LISTENNAME]\n"
    L"        lstcheck --sign SCHLÜSSEL.pem [--] LIEFERORDNER [LISTENNAME]\n"
    L"\n"
    L"Liest die Update-Liste einer Lieferung so, wie das Update sie lesen wird, und nennt alles, was\n"
    L"dabei stillschweigend verloren geht.\n"
    L"\n"
    L"  LISTENNAME      die Liste im Lieferordner, Vorgabe Update.LST (ein umbenanntes Update liest\n"
    L"                  die Liste seines eigenen Namens)\n"
    L"  --env NAME=WERT eine Umgebungsvariable des Ziel-PCs, über die eigene Umgebung gelegt\n"
    L"  --no-env        nur die mit --env genannten Variablen gibt es; sonst gelten die eigene Umgebung\n"
    L"                  und, auf einem System ohne Windows, für TEMP, TMP, SystemRoot, WINDIR, COMSPEC,\n"
    L"                  PATH, ProgramFiles, USERPROFILE, APPDATA, LOCALAPPDATA, USERNAME und COMPUTERNAME\n"
    L"                  Beispielwerte, wie sie jeder Windows-PC hat\n"
    L"  --              beendet die Optionen (für einen Lieferordner, der mit \"-\" beginnt)\n"
    L"  --json          der Bericht als ein JSON-Dokument\n"
    L"  --key PUB.pem   prüft die Signaturdatei der Lieferung (LISTENNAME mit .SIG) mit diesem öffentlichen\n"
    L"                  Schlüssel, wie ein Update mit diesem Schlüssel sie prüft; mehrfach für mehrere Schlüssel\n"
    L"  --sign KEY.pem  schreibt die Signaturdatei: Pfad, Größe und SHA-256 jeder Datei im Lieferordner,\n"
    L"                  signiert mit diesem privaten Schlüssel (ECDSA P-256, PEM wie von OpenSSL)\n"
    L"\n"
    L"Rückgabewert: 0 ohne Fehler, 1 mit Fehlern, 2 wenn Ordner oder Liste nicht lesbar sind oder der\n"
    L"Aufruf falsch ist.\n";

std::variant<CommandLine, UsageError> ParseCommandLine(const std::vector<std::wstring>& arguments) {
    CommandLine command;
    std::vector<std::wstring> positional;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        if (optionsEnded) {
            positional.push_back(argument);  // a folder may begin with "-"
        } else if (argument == L"--") {
            optionsEnded = true;
        } else if (argument == L"--help" || argument == L"-h") {
            command.help = true;
        } else if (argument == L"--json") {
            command.json = true;
        } else if (argument == L"--no-env") {
            command.check.ownEnvironment = false;
        } else if (argument == L"--key" || argument == L"--sign") {
            if (++i == arguments.size()) return UsageError{argument + L" braucht eine Schlüsseldatei"};
            if (argument == L"--key") command.check.keys.push_back(arguments[i]);
            else if (command.signingKey) return UsageError{L"--sign nur einmal"};
            else command.signingKey = arguments[i];
        } else if (argument == L"--env") {
            if (++i == arguments.size()) return UsageError{L"--env braucht NAME=WERT"};
            const std::wstring& setting = arguments[i];
            const auto equals = setting.find(L'=');
            if (equals == std::wstring::npos || equals == 0) {
                return UsageError{L"--env braucht NAME=WERT, nicht \"" + setting + L"\""};
            }
            command.check.environment.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
        } else if (argument.size() > 1 && argument.front() == L'-') {
            return UsageError{L"unbekannte Option \"" + argument + L"\""};
        } else {
            positional.push_back(argument);
        }
    }
    if (command.help) return command;
    if (command.signingKey && (!command.check.keys.empty() || command.json))
        return UsageError{L"--sign schreibt nur die Signaturdatei: nicht mit --key oder --json"};
    if (positional.empty()) return UsageError{L"der Lieferordner fehlt"};
    if (positional.size() > 2) return UsageError{L"zu viele Angaben: \"" + positional[2] + L"\""};
    command.check.folder = positional[0];
    if (positional.size() == 2) {
        const std::wstring& name = positional[1];
        if (name.find_first_of(L"\\/") != std::wstring::npos) {
            return UsageError{L"LISTENNAME ist ein Name im Lieferordner, ohne Ordner: \"" + name + L"\""};
        }
        if (name.size() < 5 || UpperTail(name, 4) != L".LST") {
            return UsageError{L"LISTENNAME muss auf .LST enden: das Update liest nur die Liste seines Namens mit "
                              L".LST, nicht \"" + name + L"\""};
        }
        command.check.listName = name;
    }
    return command;
}

}  // namespace upd::lstcheck
