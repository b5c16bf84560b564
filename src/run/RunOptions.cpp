#include "run/RunOptions.h"

#include "platform/Text.h"

namespace upd {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// A directory that does not depend on the current folder or drive: "C:\..."
// or a network path "\\server\share". "C:foo", "\foo" and "foo" would
// name a different folder depending on where the updater was started.
bool IsAbsolutePath(std::wstring_view path) {
    const auto slash = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (path.size() >= 2 && slash(path[0]) && slash(path[1])) return true;
    return path.size() >= 3 && path[1] == L':' && slash(path[2]);
}

// The next argument from `at` on, quotes dropped; false when none is left.
bool NextArgument(std::wstring_view text, std::size_t& at, std::wstring& argument) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at >= text.size()) return false;
    argument.clear();
    bool quoted = false;
    for (; at < text.size() && (quoted || !IsBlank(text[at])); ++at) {
        if (text[at] == L'"') quoted = !quoted;
        else argument += text[at];
    }
    return true;
}

enum class Takes { Nothing, Value, OptionalValue, Seconds };

// Whole seconds, at most 999999 (eleven days): digits only.
bool IsSeconds(const std::wstring& value) {
    if (value.empty() || value.size() > 6) return false;
    for (wchar_t c : value)
        if (c < L'0' || c > L'9') return false;
    return true;
}

// Switches that say the same thing share a group: a group may be given once.
struct Switch {
    std::wstring_view name;
    std::wstring_view group;
    Takes takes;
};

constexpr Switch kSwitches[] = {
    {L"SILENT", L"QUIET", Takes::Nothing},     {L"VERYSILENT", L"QUIET", Takes::Nothing},
    {L"DIR", L"DIR", Takes::Value},            {L"BACKUP", L"BACKUP", Takes::Nothing},
    {L"NOBACKUP", L"BACKUP", Takes::Nothing},  {L"REPLACENEWER", L"REPLACENEWER", Takes::Nothing},
    {L"NOACTIONS", L"NOACTIONS", Takes::Nothing}, {L"LOG", L"LOG", Takes::OptionalValue},
    {L"PLAN", L"PLAN", Takes::Nothing},        {L"?", L"HELP", Takes::Nothing},
    {L"HELP", L"HELP", Takes::Nothing},
    {L"CLOSEAPPLICATIONS", L"CLOSEAPPLICATIONS", Takes::Nothing}, {L"WAITCLOSE", L"WAITCLOSE", Takes::Seconds},
    {L"RESTARTREPLACE", L"RESTARTREPLACE", Takes::Nothing}, {L"AFTERRESTART", L"AFTERRESTART", Takes::Nothing},
};

const Switch* FindSwitch(const std::wstring& name) {
    for (const auto& candidate : kSwitches)
        if (candidate.name == name) return &candidate;
    return nullptr;
}

void Apply(RunOptions& options, std::wstring_view name, const std::wstring& value) {
    if (name == L"SILENT") options.quietness = Quietness::Silent;
    else if (name == L"VERYSILENT") options.quietness = Quietness::VerySilent;
    else if (name == L"DIR") options.installDir = TrimSpaces(value);  // as the dialog trims its box
    else if (name == L"BACKUP") options.backupOld = true;
    else if (name == L"NOBACKUP") options.backupOld = false;
    else if (name == L"REPLACENEWER") options.replaceNewer = true;
    else if (name == L"NOACTIONS") options.noActions = true;
    else if (name == L"LOG") options.log = true, options.logFile = value;
    else if (name == L"PLAN") options.plan = true;
    else if (name == L"CLOSEAPPLICATIONS") options.closeApplications = true;
    else if (name == L"RESTARTREPLACE") options.restartReplace = true;
    else if (name == L"AFTERRESTART") options.afterRestart = true;
    else if (name == L"WAITCLOSE") {
        options.waitCloseSeconds = 0;
        for (wchar_t digit : value) options.waitCloseSeconds = options.waitCloseSeconds * 10 + (digit - L'0');
    }
    else options.help = true;
}

}  // namespace

ParsedCommandLine ParseCommandLine(std::wstring_view arguments) {
    ParsedCommandLine parsed;
    parsed.options.commandLine = TrimSpaces(arguments);
    std::vector<std::wstring_view> groupsGiven;
    std::wstring argument;
    // Every argument is looked at, also after a bad one: a /VERYSILENT at the
    // end still keeps the complaint out of sight.
    for (std::size_t at = 0; NextArgument(arguments, at, argument);) {
        const auto refuse = [&] {
            if (parsed.badArgument.empty()) parsed.badArgument = argument;
        };
        if (argument.size() < 2 || (argument[0] != L'/' && argument[0] != L'-')) {
            refuse();
            continue;
        }
        const auto separator = argument.find_first_of(L"=:", 1);
        const std::wstring name = UpperCase(std::wstring_view(argument).substr(1, separator - 1));
        const bool hasValue = separator != std::wstring::npos;
        const std::wstring value = hasValue ? argument.substr(separator + 1) : std::wstring();
        const Switch* known = FindSwitch(name);
        if (!known) {
            refuse();
            continue;
        }
        const bool valueFits = known->takes == Takes::Nothing     ? !hasValue
                               : known->takes == Takes::Value     ? !TrimSpaces(value).empty()
                               : known->takes == Takes::Seconds   ? IsSeconds(value)
                                                                  : !hasValue || !TrimSpaces(value).empty();
        const bool pathFits = known->name != L"DIR" || IsAbsolutePath(TrimSpaces(value));
        bool twice = false;
        for (auto group : groupsGiven) twice = twice || group == known->group;
        if (!valueFits || !pathFits || twice) {
            refuse();
            continue;
        }
        groupsGiven.push_back(known->group);
        Apply(parsed.options, known->name, value);
    }
    // The finishing step runs where nobody may see it: never a window.
    if (parsed.options.afterRestart) parsed.options.quietness = Quietness::VerySilent;
    return parsed;
}

}  // namespace upd
