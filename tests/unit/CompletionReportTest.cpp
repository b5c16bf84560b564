// The report at the end of a run and the confirmation of the actions.
#include <gtest/gtest.h>

#include "copyrun/CompletionReport.h"
#include "state/UpdateState.h"
#include "support/FakePlatform.h"

using namespace upd;
using namespace upd::test;

namespace {

const std::wstring kSummary =
    L"KESTROVA wurde erfolgreich auf den aktuellen Stand gebracht\r\n2 Dateien von 3 wurden kopiert";
const std::wstring kHeading =
    L"\r\n\r\nDas Update erfordert noch weitere Aktivit\u00e4ten, um vollst\u00e4ndig zu sein.\r\n"
    L"Die folgenden Aktivit\u00e4ten sind vorgesehen:";

struct ReportCase {
    const char* name;
    std::vector<std::wstring> actions;
    const wchar_t* descriptions;  // nullptr: only the summary is shown
    std::vector<std::wstring> cut;
};

class Reports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Reports, ShowSummaryOrAskForTheDescribedActions) {
    FakePlatform platform;
    UpdateState state;
    for (const auto& action : GetParam().actions) state.UpdateActions.Append(action);
    platform.answers = {Answer::Cancel};
    ReportAndRunActions(platform, state, 2);
    ASSERT_EQ(platform.messages.size(), 1u);
    const auto& shown = platform.messages[0];
    EXPECT_EQ(shown.title, L"KESTROVA Update");
    const std::wstring summary =
        L"KESTROVA wurde erfolgreich auf den aktuellen Stand gebracht\r\n2 Dateien von 0 wurden kopiert";
    if (GetParam().descriptions == nullptr) {
        EXPECT_EQ(shown.text, summary);
        EXPECT_EQ(shown.style, MB_OK | MB_ICONINFORMATION);
    } else {
        EXPECT_EQ(shown.text, summary + kHeading + GetParam().descriptions);
        EXPECT_EQ(shown.style, MB_OKCANCEL | MB_ICONQUESTION);
    }
    std::vector<std::wstring> after;
    for (std::size_t i = 1; i <= state.UpdateActions.UpperBound(); ++i) after.push_back(state.UpdateActions[i]);
    EXPECT_EQ(after, GetParam().cut);
    // Cancel, or no description: nothing runs.
    EXPECT_TRUE(platform.createdFiles.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Reports,
    ::testing::Values(
        ReportCase{"NoActions", {}, nullptr, {}},
        ReportCase{"NoDescriptions", {L"RUN a", L"MSG b"}, nullptr, {L"RUN a", L"MSG b"}},
        ReportCase{"OneOfThree", {L"RUN a", L"RUN b;Zweites", L"RUN c"}, L"\r\nZweites", {L"RUN a", L"RUN b", L"RUN c"}},
        ReportCase{"EmptyDescription", {L"RUN a;"}, L"\r\n", {L"RUN a"}},
        ReportCase{"FurtherSemicolonKept", {L"RUN a;eins; zwei"}, L"\r\neins; zwei", {L"RUN a"}},
        ReportCase{"SpacesAroundSemicolon", {L"RUN a ;  Beschreibung  "}, L"\r\nBeschreibung", {L"RUN a "}},
        ReportCase{"TwoDescribed", {L"MSG x;Erstens", L"RUN y;Zweitens"}, L"\r\nErstens\r\nZweitens",
                   {L"MSG x", L"RUN y"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Summary, CountsCopiedOfListed) {
    EXPECT_EQ(SummaryText(2, 3), kSummary);
    EXPECT_EQ(SummaryText(0, 0),
              L"KESTROVA wurde erfolgreich auf den aktuellen Stand gebracht\r\n0 Dateien von 0 wurden kopiert");
}

TEST(Report, OkRunsAllActionsDescribedOrNot) {
    FakePlatform platform;
    UpdateState state;
    platform.AddDirectory(L"C:\\Temp");
    platform.SetEnv(L"TEMP", L"C:\\Temp");
    platform.SetEnv(L"COMSPEC", L"C:\\windows\\system32\\cmd.exe");
    state.UpdateActions.Append(L"RUN first");
    state.UpdateActions.Append(L"RUN second;Zweites");
    std::wstring started;
    platform.onStart = [&](const std::wstring& commandLine) -> Result<FakeProcessScript> {
        started = commandLine;
        return FakeProcessScript{};
    };
    platform.answers = {Answer::Ok};
    ReportAndRunActions(platform, state, 0);
    ASSERT_EQ(platform.createdFiles.size(), 1u);
    const std::string& batch = platform.createdFiles[0].second;
    EXPECT_NE(batch.find("ECHO Aktion 1 von 2\r\nfirst\r\nECHO Aktion 2 von 2\r\nsecond\r\n"), std::string::npos)
        << batch;
    EXPECT_EQ(started,
              L"C:\\windows\\system32\\cmd.exe /D /V:OFF /S /C \"\"" + platform.createdFiles[0].first + L"\"\"");
}

}  // namespace
