// The delivery checker and the updater agree: for each delivery, the files
// that lstcheck.exe says will be copied are the ones the real Update.exe
// copies, and the start dialog shows the summary the checker names.
#include "Expectations.h"
#include "LstcheckRun.h"
#include "Scenario.h"
#include "platform/ControlIds.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <set>

namespace e2e {
namespace {

using nlohmann::json;

struct AgreementCase {
    const char* name;
    std::string list;                                     // the list's bytes
    std::vector<std::pair<std::wstring, size_t>> files;   // the delivery's files
    std::vector<std::wstring> installed;                  // older files that make the product's folders
    std::vector<EnvChange> env;                           // set for both, the checker and the updater
};
void PrintTo(const AgreementCase& c, std::ostream* out) { *out << c.name; }

// The checker's report on the scenario's delivery, with the same environment as the updater's.
json RunLstcheck(const Scenario& scenario, const std::vector<EnvChange>& env) {
    std::vector<std::wstring> arguments;
    for (const auto& change : env) {
        if (change.value) arguments.insert(arguments.end(), {L"--env", change.name + L"=" + *change.value});
    }
    arguments.push_back(scenario.DeliveryDir());
    return e2e::RunLstcheck(arguments, Join(scenario.DeliveryDir(), L"..\\lstcheck.json"));
}

std::wstring Upper(std::wstring text) {
    for (auto& ch : text) ch = ch == L'/' ? L'\\' : static_cast<wchar_t>(towupper(ch));
    return text;
}

// Paths of the installation that are new or changed, in upper case.
std::set<std::wstring> Changed(const TreeSnapshot& before, const TreeSnapshot& after) {
    std::set<std::wstring> changed;
    for (const auto& [path, state] : after) {
        const auto old = before.find(path);
        if (!state.folder && (old == before.end() || !(old->second == state))) changed.insert(Upper(path));
    }
    return changed;
}

// "|A.TXT|HILFE\\B.TXT|": one line for gtest's comparison.
std::string Listed(const std::set<std::wstring>& names) {
    std::wstring all = L"|";
    for (const auto& name : names) all += name + L"|";
    return Narrow(all);
}

class CheckerAndUpdater : public testing::TestWithParam<AgreementCase> {};

TEST_P(CheckerAndUpdater, AgreeOnTheFilesCopied) {
    const auto& c = GetParam();
    Scenario scenario;
    scenario.InstallProduct(c.installed);
    for (const auto& [name, size] : c.files) scenario.AddFile(name, size);
    scenario.WriteListBytes(c.list);

    const json report = RunLstcheck(scenario, c.env);
    const json& summary = report.at("summary");
    std::set<std::wstring> announced;
    for (const auto& file : summary.at("files")) announced.insert(Upper(Widen(file.at("name"))));
    const int listed = static_cast<int>(summary.at("files").size());

    const TreeSnapshot before = Snapshot(scenario.InstallDir());
    auto updater = scenario.Start(c.env);
    if (summary.at("startDialog").is_null()) {
        auto box = WaitForMessageBox(updater.Id(), kServiceTitle);
        EXPECT_EQ(Narrow(box.Text()), Narrow(kNothingToDoText));
        box.Press(IDOK);
        ExpectEndedCleanly(updater);
    } else {
        HWND dialog = WaitForStartDialog(updater);
        EXPECT_EQ(Narrow(ControlText(dialog, ID_SETUP_INFO_LABEL)), summary.at("startDialog").get<std::string>());
        SetChecked(dialog, ID_SETUP_BACKUP, false);
        SetChecked(dialog, ID_SETUP_ASK, false);
        Click(dialog, ID_SETUP_START);
        auto box = WaitForMessageBox(updater.Id(), kDialogTitle, 30s);
        EXPECT_EQ(Narrow(box.Text()), Narrow(ReportText(listed, listed)));
        box.Press(IDOK);
        ExpectEndedCleanly(updater, 30s);
    }

    const std::set<std::wstring> copied = Changed(before, Snapshot(scenario.InstallDir()));
    EXPECT_EQ(Listed(copied), Listed(announced));
}

std::string Crlf(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) text += std::string(line) + "\r\n";
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Lstcheck, CheckerAndUpdater,
    testing::Values(
        AgreementCase{"MissingEmptyAndFolder",
                      Crlf({"[FILES]", "A.txt", "Fehlt.txt", "Leer.txt", "Hilfe", "Hilfe\\Handbuch.txt"}),
                      {{L"A.txt", 100}, {L"Leer.txt", 0}, {L"Hilfe\\Handbuch.txt", 200}},
                      {L"Hilfe\\Alt.txt"},
                      {}},
        AgreementCase{"HeadersAndDroppedLines",
                      Crlf({"Vorher.txt", "  [files]  ", "A.txt", "[FILES] ; neu", "B.txt", "[ACTIONS]",
                            "RUN cmd /c echo nie", "[Files]", "C.txt"}),
                      {{L"Vorher.txt", 10}, {L"A.txt", 20}, {L"B.txt", 30}, {L"C.txt", 40}},
                      {},
                      {}},
        AgreementCase{"PercentReferences",
                      Crlf({"[FILES]", "%E2E_ORDNER%\\A.txt", "B%E2E_NICHT_GESETZT%.txt", "100%%.txt", "%C.txt",
                            "D% %.txt"}),
                      {{L"Hilfe\\A.txt", 10}, {L"B.txt", 20}, {L"100%.txt", 30}, {L"%C.txt", 40}, {L"D.txt", 50}},
                      {L"Hilfe\\Alt.txt"},
                      {{L"E2E_ORDNER", L"Hilfe"}, {L"E2E_NICHT_GESETZT", std::nullopt}}},
        AgreementCase{"TwiceAndLetterCase", Crlf({"[FILES]", "A.txt", "a.TXT", "hilfe\\HANDBUCH.txt"}),
                      {{L"A.txt", 10}, {L"Hilfe\\Handbuch.txt", 20}},
                      {L"Hilfe\\Alt.txt"},
                      {}},
        AgreementCase{"ByteOrderMarkHidesTheFirstHeader", "\xEF\xBB\xBF[FILES]\r\nA.txt\r\n[FILES]\r\nB.txt\r\n",
                      {{L"A.txt", 10}, {L"B.txt", 20}},
                      {},
                      {}},
        AgreementCase{"NothingLeftToDo", Crlf({"[FILES]", "Fehlt.txt", "Leer.txt"}), {{L"Leer.txt", 0}}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
