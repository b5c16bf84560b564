// A clean delivery: no finding, and a summary that says what the updater
// will show, copy and run. The JSON document carries the same.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Delivery.h"
#include "ReportJson.h"
#include "ReportText.h"
#include "platform/Cp1252.h"

namespace upd::lstcheck::test {
namespace {

using nlohmann::json;

// Like the demo's delivery, with a control for the system folder.
void MakeCleanDelivery(Delivery& delivery) {
    delivery.Add({{"Update.exe", 100},
                  {"Preisliste.txt", 1200},
                  {"Formulare/Rechnung.frm", 300},
                  {"Hilfe/Handbuch.txt", 10000},
                  {"Grid.ocx", 2000}});
    delivery.WriteList(
        "; Update-Liste\r\n"
        "[FILES]\r\n"
        "Preisliste.txt\r\n"
        "Formulare\\Rechnung.frm\r\n"
        "%HILFE%\\Handbuch.txt\r\n"
        "Grid.ocx\r\n"
        "[ACTIONS]\r\n"
        "MSG Bitte danach neu anmelden.;Hinweis anzeigen\r\n"
        "RUN regedit /s settings.reg ; Einstellungen \xFC" "bernehmen\r\n"
        "[ABOUT]\r\n"
        "KESTROVA 4.2 \x96 Wartungsstand\r\n");
}

const std::wstring kCleanSummary =
    L"Startdialog: \"4 Dateien, 13.500 Bytes\"\n"
    L"Dateien, die das Update kopiert: 4\n"
    L"  Zeile 3: Preisliste.txt (1.200 Bytes) -> Installationsverzeichnis\n"
    L"  Zeile 4: Formulare\\Rechnung.frm (300 Bytes) -> Installationsverzeichnis\n"
    L"  Zeile 5: Hilfe\\Handbuch.txt (10.000 Bytes) -> Installationsverzeichnis\n"
    L"  Zeile 6: Grid.ocx (2.000 Bytes) -> Systemordner, immer gesichert, registriert\n"
    L"Aktionen: 2, laufen nach Rückfrage und OK\n"
    L"  Zeile 8: Meldung: Bitte danach neu anmelden.  [Beschreibung: Hinweis anzeigen]\n"
    L"  Zeile 9: Befehl: regedit /s settings.reg   [Beschreibung: Einstellungen übernehmen]\n"
    L"Info-Text: vorhanden\n"
    L"0 Fehler, 1 Warnungen, 0 Hinweise\n";

TEST(CleanDelivery, SummaryIsWhatTheUpdaterDoes) {
    Delivery delivery;
    MakeCleanDelivery(delivery);
    const Report report = delivery.Check({{L"HILFE", L"Hilfe"}}).report;
    // The control's warning is the only finding: it is meant to be there.
    ASSERT_EQ(report.findings.size(), 1u);
    EXPECT_EQ(report.findings[0].code, "system-control");
    const std::wstring text = ReportText(report, delivery.Folder());
    const std::wstring expected =
        report.listPath + L":6: warning: \"Grid.ocx\" geht in den Systemordner von Windows, nicht ins "
                          L"Installationsverzeichnis, und wird dort immer als .BAK gesichert; danach wird das "
                          L"Steuerelement registriert [system-control]\n\n" +
        kCleanSummary;
    EXPECT_EQ(ToUtf8(text), ToUtf8(expected));
    EXPECT_EQ(report.summary.aboutText, L"KESTROVA 4.2 \u2013 Wartungsstand");
}

TEST(CleanDelivery, ExitsWithZero) {
    Delivery delivery;
    MakeCleanDelivery(delivery);
    const RunResult run = RunChecker({L"--no-env", L"--env", L"HILFE=Hilfe", delivery.Folder()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(ToUtf8(kCleanSummary)), std::string::npos) << run.out;
}

TEST(JsonReport, ParsesBackToTheSameReport) {
    Delivery delivery;
    MakeCleanDelivery(delivery);
    delivery.Add({"Alt.txt", 5});
    delivery.WriteList("[FILES]\r\nPreisliste.txt\r\nFehlt.txt\r\nGrid.ocx\r\n[ACTIONS]\r\nRUN a.exe\r\n"
                       "MSG Hallo \"Welt\";\r\nf\xC3\xBCr\r\n");
    const Report report = delivery.Check().report;
    const RunResult run = RunChecker({L"--json", L"--no-env", delivery.Folder()});
    ASSERT_EQ(run.exitCode, 1) << run.err;
    const json parsed = json::parse(run.out);

    EXPECT_EQ(parsed.at("list"), ToUtf8(report.listPath));
    const json& findings = parsed.at("findings");
    ASSERT_EQ(findings.size(), report.findings.size());
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const Finding& f = report.findings[i];
        EXPECT_EQ(findings[i].at("line"), f.line);
        EXPECT_EQ(findings[i].at("severity"), SeverityName(f.severity));
        EXPECT_EQ(findings[i].at("code"), f.code);
        EXPECT_EQ(findings[i].at("text"), ToUtf8(f.text));
        EXPECT_EQ(findings[i].value("file", ""), ToUtf8(f.file));
    }
    const json& summary = parsed.at("summary");
    EXPECT_EQ(summary.at("startDialog"), "2 Dateien, 3.200 Bytes");
    EXPECT_EQ(summary.at("files"), json::parse(R"([
        {"line": 2, "name": "Preisliste.txt", "size": 1200, "target": "installation",
         "alwaysBackedUp": false, "registered": false},
        {"line": 4, "name": "Grid.ocx", "size": 2000, "target": "system",
         "alwaysBackedUp": true, "registered": true}])"));
    EXPECT_EQ(summary.at("actions"), json::parse(R"([
        {"line": 6, "kind": "run", "text": "a.exe", "description": null},
        {"line": 7, "kind": "message", "text": "Hallo \"Welt\"", "description": ""},
        {"line": 8, "kind": "other", "text": "", "description": null}])"));
    EXPECT_EQ(summary.at("actionsRun"), true);
    EXPECT_EQ(summary.at("aboutText"), "");
    EXPECT_EQ(summary.at("errors"), report.Count(Severity::Error));
    EXPECT_EQ(summary.at("warnings"), report.Count(Severity::Warning));
    EXPECT_EQ(summary.at("notes"), report.Count(Severity::Note));
    EXPECT_GT(report.Count(Severity::Note), 0u);
}

TEST(JsonReport, NoStartDialogWhenTheUpdaterEnds) {
    Delivery delivery;
    delivery.WriteList("[FILES]\r\nFehlt.txt\r\n");
    const RunResult run = RunChecker({L"--json", delivery.Folder()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(json::parse(run.out).at("summary").at("startDialog").is_null());
}

}  // namespace
}  // namespace upd::lstcheck::test
