#include "run/CommandLineTexts.h"

#include "platform/Text.h"
#include "state/UpdateState.h"

namespace upd {

std::wstring HelpText() {
    const std::wstring n(CRLF);
    return L"Aufruf: " + AppTitle() + L" [Schalter]" + n + n +
           L"/SILENT\tohne Startdialog und ohne Meldungen; das Kopierfenster zeigt den Fortschritt" + n +
           L"/VERYSILENT\twie /SILENT, aber ganz ohne Fenster" + n +
           L"/DIR=\"Pfad\"\tdas Installationsverzeichnis" + n +
           L"/BACKUP, /NOBACKUP\tvorhandene Dateien vor dem Ersetzen umbenennen oder nicht (still: umbenennen)" + n +
           L"/REPLACENEWER\tauch Dateien ersetzen, die neuer als die neue Version sind (still: behalten)" + n +
           L"/NOACTIONS\tdie Folgeaktionen nicht ausf\u00fchren (still: ausf\u00fchren)" + n +
           L"/LOG[=\"Datei\"]\tein Protokoll schreiben (ohne Dateinamen im TEMP-Ordner)" + n +
           L"/PLAN\tnur zeigen, was geschehen w\u00fcrde; nichts wird ver\u00e4ndert" + n +
           L"/WAITCLOSE=Sekunden\tstill: so lange warten, bis Programme, die zu ersetzende Dateien verwenden, "
           L"beendet sind (ohne Angabe 60; 0: nur einmal pr\u00fcfen)" + n +
           L"/CLOSEAPPLICATIONS\tstill: diese Programme zuerst bitten, sich zu beenden (nie erzwungen)" + n +
           L"/?, /HELP\tdiese Hilfe" + n + n +
           L"Exit-Codes:" + n +
           L"0\tUpdate vollst\u00e4ndig ausgef\u00fchrt" + n +
           L"87\tunbekannter Schalter oder ung\u00fcltiger Wert" + n +
           L"1602\tvom Benutzer abgebrochen" + n +
           L"1603\tFehler beim Umbenennen, Kopieren, Registrieren oder bei den Aktionen" + n +
           L"1605\t" + TargetProduct + L" ist nicht installiert oder das Verzeichnis ist ung\u00fcltig" + n +
           L"1618\tein anderes Update l\u00e4uft bereits, oder (still) Programme verwenden nach der Wartezeit "
           L"noch Dateien, die das Update ersetzen muss; nichts wurde ver\u00e4ndert" + n +
           L"1619\tdie Update-Liste fehlt oder enth\u00e4lt nichts zu tun";
}

std::wstring BadArgumentText(const std::wstring& argument) {
    return L"Unbekannter Schalter oder ung\u00fcltiger Wert: " + argument + std::wstring(CRLF) + std::wstring(CRLF) +
           L"Mit /? werden alle Schalter angezeigt.";
}

std::wstring AlreadyRunningText() {
    return L"Ein Update von " + TargetProduct +
           L" l\u00e4uft bereits. Bitte warten Sie, bis es beendet ist, und starten Sie das Programm dann erneut.";
}

}  // namespace upd
