#include "run/CommandLineTexts.h"

#include <algorithm>
#include <vector>

#include "platform/Text.h"
#include "state/UpdateState.h"

namespace upd {
namespace {

// An 80-column console wraps a line of 80 characters by itself, so lines end
// one short of that; the help window is sized to the longest line.
constexpr std::size_t kHelpWidth = 79;

struct HelpRow {
    std::wstring left;
    std::wstring right;
};

// Two columns in blanks: the left column as wide as its widest entry, the
// right one broken at blanks so that no line grows past kHelpWidth.
std::wstring Table(const std::vector<HelpRow>& rows) {
    const std::wstring n(CRLF);
    std::size_t leftWidth = 0;
    for (const auto& row : rows) leftWidth = std::max(leftWidth, row.left.size());
    const std::wstring indent(2, L' ');
    const std::size_t column = indent.size() + leftWidth + 2;
    const std::size_t rightWidth = kHelpWidth - column;
    std::wstring text;
    for (const auto& row : rows) {
        std::wstring line = indent + row.left;
        std::wstring_view rest = row.right;
        while (!rest.empty()) {
            line.resize(column, L' ');
            std::size_t cut = rest.size();
            if (cut > rightWidth) {
                cut = rest.substr(0, rightWidth + 1).find_last_of(L' ');
                if (cut == std::wstring_view::npos || cut == 0) cut = rightWidth;
            }
            line += rest.substr(0, cut);
            rest.remove_prefix(cut);
            while (!rest.empty() && rest.front() == L' ') rest.remove_prefix(1);
            text += line + n;
            line.clear();
        }
        if (!line.empty()) text += line + n;
    }
    return text;
}

}  // namespace

std::wstring HelpText(const std::wstring& programName) {
    const std::wstring n(CRLF);
    return L"Aufruf: " + programName + L" [Schalter]" + n + n + L"Schalter:" + n +
           Table({
               {L"/SILENT", L"ohne Startdialog und ohne Meldungen; das Kopierfenster zeigt den Fortschritt"},
               {L"/VERYSILENT", L"wie /SILENT, aber ganz ohne Fenster"},
               {L"/DIR=\"Pfad\"", L"das Installationsverzeichnis, ein vollst\u00e4ndiger Pfad"},
               {L"/BACKUP, /NOBACKUP",
                L"vorhandene Dateien vor dem Ersetzen umbenennen oder nicht (still: umbenennen)"},
               {L"/REPLACENEWER", L"auch Dateien ersetzen, die neuer als die neue Version sind (still: behalten)"},
               {L"/NOACTIONS", L"die Folgeaktionen nicht ausf\u00fchren (still: ausf\u00fchren)"},
               {L"/LOG[=\"Datei\"]", L"ein Protokoll schreiben (ohne Dateinamen im TEMP-Ordner)"},
               {L"/PLAN", L"nur zeigen, was geschehen w\u00fcrde; nichts wird ver\u00e4ndert"},
               {L"/WAITCLOSE=Sekunden", L"still: so lange warten, bis Programme, die zu ersetzende Dateien "
                                        L"verwenden, beendet sind (ohne Angabe 60; 0: nur einmal pr\u00fcfen)"},
               {L"/CLOSEAPPLICATIONS", L"still: diese Programme zuerst bitten, sich zu beenden (nie erzwungen)"},
               {L"/RESTARTREPLACE", L"still, mit Administratorrechten: Dateien, die danach noch verwendet werden, "
                                    L"beim n\u00e4chsten Neustart von Windows ersetzen (3010)"},
               {L"/?, /HELP", L"diese Hilfe"},
           }) +
           n + L"Exit-Codes:" + n +
           Table({
               {L"0", L"Update vollst\u00e4ndig ausgef\u00fchrt"},
               {L"87", L"unbekannter Schalter oder ung\u00fcltiger Wert"},
               {L"1602", L"vom Benutzer abgebrochen"},
               {L"1603", L"Fehler beim Umbenennen, Kopieren, Registrieren oder bei den Aktionen"},
               {L"1605", TargetProduct + L" ist nicht installiert oder das Verzeichnis ist ung\u00fcltig"},
               {L"1618", L"ein anderes Update l\u00e4uft bereits, oder (still) Programme verwenden nach der "
                         L"Wartezeit noch Dateien, die das Update ersetzen muss; nichts wurde ver\u00e4ndert"},
               {L"1619", L"die Update-Liste fehlt oder enth\u00e4lt nichts zu tun"},
               {L"1620", L"die Lieferung ist nicht die vom Hersteller signierte; nichts wurde ver\u00e4ndert"},
               {L"3010", L"vorbereitet; das Update wird beim n\u00e4chsten Neustart von Windows abgeschlossen"},
           });
}

std::wstring BadArgumentText(const std::wstring& argument) {
    return L"Unbekannter Schalter oder ung\u00fcltiger Wert: " + argument + std::wstring(CRLF) + std::wstring(CRLF) +
           L"Mit /? werden alle Schalter angezeigt.";
}

}  // namespace upd
