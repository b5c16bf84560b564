#include "run/ListLog.h"

#include "platform/Text.h"

namespace upd {

void ListLog::Line(std::size_t line, const std::wstring& fate) {
    Record(face_, L"Liste Zeile " + Decimal(static_cast<std::int64_t>(line)) + L": " + fate);
}

void ListLog::ListMissing() { Record(face_, L"Die Update-Liste fehlt."); }

void ListLog::ListUnreadable(const Failure& failure) {
    Record(face_, L"Die Update-Liste kann nicht gelesen werden: " + FailureText(failure));
}

void ListLog::LineRead(std::size_t line, const std::wstring& raw) {
    // Empty lines and comments have no further fate: the reader passes them by.
    const std::wstring trimmed = TrimSpaces(raw);
    if (trimmed.empty()) Line(line, L"leer");
    else if (trimmed.front() == L';') Line(line, L"Kommentar");
}

void ListLog::HeaderRead(std::size_t line, const std::wstring& header, ListSection section) {
    Line(line, section == ListSection::None
                   ? L"unbekannte \u00dcberschrift " + header + L", die Zeilen bis zur n\u00e4chsten bekannten werden "
                                                              L"\u00fcbergangen"
                   : L"\u00dcberschrift " + header);
}

void ListLog::LineDropped(std::size_t line, const std::wstring& text, std::size_t) {
    Line(line, L"au\u00dferhalb eines bekannten Abschnitts, \u00fcbergangen: " + text);
}

void ListLog::FileKept(std::size_t line, const std::wstring& name, std::int64_t size) {
    Line(line, L"Datei " + name + L" (" + Decimal(size) + L" Bytes)");
}

void ListLog::FileDropped(std::size_t line, const std::wstring& name, FileDropReason reason) {
    Line(line, L"Datei " + name +
                   (reason == FileDropReason::Empty ? L" ist leer, \u00fcbergangen"
                                                    : L" gibt es in der Lieferung nicht, \u00fcbergangen"));
}

void ListLog::ActionStored(std::size_t line, const std::wstring& entry) { Line(line, L"Aktion " + entry); }

void ListLog::AboutStored(std::size_t line, const std::wstring&) { Line(line, L"Info-Text"); }

}  // namespace upd
