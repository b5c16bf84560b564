#include "ReportJson.h"

#include <nlohmann/json.hpp>

#include "ReportText.h"
#include "platform/Cp1252.h"

namespace upd::lstcheck {
namespace {

using nlohmann::json;

const char* KindName(ActionKind kind) {
    switch (kind) {
        case ActionKind::Run: return "run";
        case ActionKind::Message: return "message";
        case ActionKind::Other: return "other";
    }
    return "other";
}

json Text(const std::wstring& text) { return ToUtf8(text); }

}  // namespace

std::string ReportJson(const Report& report) {
    json findings = json::array();
    for (const auto& f : report.findings) {
        json finding = {{"line", f.line}, {"severity", SeverityName(f.severity)}, {"code", f.code},
                        {"text", Text(f.text)}};
        if (!f.file.empty()) finding["file"] = Text(f.file);
        findings.push_back(std::move(finding));
    }
    const Summary& s = report.summary;
    json files = json::array();
    for (const auto& f : s.files) {
        files.push_back({{"line", f.line}, {"name", Text(f.name)}, {"size", f.size},
                         {"target", f.systemFolder ? "system" : "installation"},
                         {"alwaysBackedUp", f.systemFolder}, {"registered", f.registered}});
    }
    json actions = json::array();
    for (const auto& a : s.actions) {
        actions.push_back({{"line", a.line}, {"kind", KindName(a.kind)}, {"text", Text(a.text)},
                           {"description", a.description ? Text(*a.description) : json(nullptr)}});
    }
    const json document = {
        {"list", Text(report.listPath)},
        {"findings", std::move(findings)},
        {"summary",
         {{"startDialog", s.startDialog ? Text(*s.startDialog) : json(nullptr)},
          {"files", std::move(files)},
          {"actions", std::move(actions)},
          {"actionsRun", s.actionsRun},
          {"aboutText", Text(s.aboutText)},
          {"errors", report.Count(Severity::Error)},
          {"warnings", report.Count(Severity::Warning)},
          {"notes", report.Count(Severity::Note)}}}};
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace upd::lstcheck
