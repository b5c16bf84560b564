#include "ReportText.h"

#include "DeliveryFolder.h"
#include "platform/Text.h"

namespace upd::lstcheck {
namespace {

std::wstring Count(std::size_t number) { return Decimal(static_cast<std::int64_t>(number)); }

std::wstring Widen(const char* ascii) { return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii)); }

std::wstring FileLine(const PlannedFile& file) {
    std::wstring line = L"  Zeile " + Count(file.line) + L": " + Printable(file.name) + L" (" +
                        FormatDigits(file.size, L"#,###", L".") + L" Bytes) -> ";
    if (!file.systemFolder) return line + L"Installationsverzeichnis";
    return line + L"Systemordner, immer gesichert" + (file.registered ? L", registriert" : L"");
}

std::wstring ActionLine(const PlannedAction& action) {
    std::wstring line = L"  Zeile " + Count(action.line) + L": ";
    switch (action.kind) {
        case ActionKind::Run: line += L"Befehl: " + Printable(action.text); break;
        case ActionKind::Message: line += L"Meldung: " + Printable(action.text); break;
        case ActionKind::Other: line += L"(weder Meldung noch Befehl: bleibt ohne Wirkung)"; break;
    }
    if (action.description) line += L"  [Beschreibung: " + Printable(*action.description) + L"]";
    return line;
}

}  // namespace

const char* SeverityName(Severity severity) {
    switch (severity) {
        case Severity::Error: return "error";
        case Severity::Warning: return "warning";
        case Severity::Note: return "note";
    }
    return "note";
}

std::wstring Printable(const std::wstring& text) {
    static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t ch : text) {
        if (ch < 0x20 || ch == 0x7F) {
            out += L"\\x";
            out += kHex[(ch >> 4) & 15];
            out += kHex[ch & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

std::wstring FindingLine(const Report& report, const Finding& finding, const std::wstring& folder) {
    std::wstring where;
    if (!finding.file.empty()) {
        where = InFolder(folder, Printable(finding.file));
    } else {
        where = report.listPath + (finding.line ? L":" + Count(finding.line) : L"");
    }
    return where + L": " + Widen(SeverityName(finding.severity)) + L": " + Printable(finding.text) + L" [" +
           Widen(finding.code.c_str()) + L"]";
}

std::wstring ReportText(const Report& report, const std::wstring& folder) {
    std::wstring text;
    for (const auto& finding : report.findings) text += FindingLine(report, finding, folder) + L"\n";
    if (!report.findings.empty()) text += L"\n";

    const Summary& summary = report.summary;
    text += L"Startdialog: " +
            (summary.startDialog ? L"\"" + *summary.startDialog + L"\""
                                 : std::wstring(L"erscheint nicht, das Update endet mit seiner Meldung")) +
            L"\n";
    text += L"Dateien, die das Update kopiert: " + Count(summary.files.size()) + L"\n";
    for (const auto& file : summary.files) text += FileLine(file) + L"\n";
    text += L"Aktionen: " + Count(summary.actions.size());
    if (!summary.actions.empty()) {
        text += summary.actionsRun ? L", laufen nach Rückfrage und OK" : L", laufen nie (keine hat eine Beschreibung)";
    }
    text += L"\n";
    for (const auto& action : summary.actions) text += ActionLine(action) + L"\n";
    text += std::wstring(L"Info-Text: ") + (summary.aboutText.empty() ? L"keiner" : L"vorhanden") + L"\n";
    text += Count(report.Count(Severity::Error)) + L" Fehler, " + Count(report.Count(Severity::Warning)) +
            L" Warnungen, " + Count(report.Count(Severity::Note)) + L" Hinweise\n";
    return text;
}

}  // namespace upd::lstcheck
