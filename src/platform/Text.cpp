#include "platform/Text.h"

#include <cwctype>

namespace upd {

std::wstring TrimSpaces(std::wstring_view text) {
    const auto first = text.find_first_not_of(L' ');
    if (first == std::wstring_view::npos) return {};
    const auto last = text.find_last_not_of(L' ');
    return std::wstring(text.substr(first, last - first + 1));
}

std::wstring TrimLeadingSpaces(std::wstring_view text) {
    const auto first = text.find_first_not_of(L' ');
    return first == std::wstring_view::npos ? std::wstring() : std::wstring(text.substr(first));
}

std::wstring UpperCase(std::wstring_view text) {
    std::wstring upper(text);
    for (auto& ch : upper) ch = static_cast<wchar_t>(std::towupper(ch));
    return upper;
}

std::wstring UpperTail(std::wstring_view text, std::size_t count) {
    return UpperCase(text.size() > count ? text.substr(text.size() - count) : text);
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    return text.size() >= prefix.size() && UpperCase(text.substr(0, prefix.size())) == UpperCase(prefix);
}

namespace {

// Digits by hand: std::to_wstring goes through the wide printf, which would
// put some 25 KB of floating-point formatting into Update.exe.
std::wstring UnsignedDigits(std::uint64_t number) {
    wchar_t digits[20];
    std::size_t first = sizeof digits / sizeof digits[0];
    do {
        digits[--first] = static_cast<wchar_t>(L'0' + number % 10);
        number /= 10;
    } while (number != 0);
    return std::wstring(digits + first, digits + sizeof digits / sizeof digits[0]);
}

// The magnitude as unsigned, so that the smallest number is safe too.
std::uint64_t Magnitude(std::int64_t number) {
    return number < 0 ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
}

}  // namespace

std::wstring Decimal(std::int64_t number) { return (number < 0 ? L"-" : L"") + UnsignedDigits(Magnitude(number)); }

std::wstring UnsignedDecimal(std::uint64_t number) { return UnsignedDigits(number); }

bool WildcardMatch(std::wstring_view pattern, std::wstring_view name) {
    // Iterative, with one point to come back to: no recursion, however many "*".
    std::size_t p = 0, n = 0, star = std::wstring_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
            ++p, ++n;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            star = p++, mark = n;
        } else if (star != std::wstring_view::npos) {
            p = star + 1, n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') ++p;
    return p == pattern.size();
}

std::wstring FormatDigits(std::int64_t number, std::wstring_view pattern, std::wstring_view separator) {
    if (number == 0) return {};
    const bool negative = number < 0;
    const std::wstring digits = UnsignedDigits(Magnitude(number));
    if (pattern.find(L',') == std::wstring_view::npos) return (negative ? L"-" : L"") + digits;
    std::wstring grouped;
    grouped.reserve(digits.size() + digits.size() / 3 * separator.size() + 1);
    if (negative) grouped += L'-';
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += separator;
        grouped += digits[i];
    }
    return grouped;
}

std::vector<std::wstring> SplitLines(std::wstring_view text) {
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'\r') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::wstring JoinLines(const std::vector<std::wstring>& lines) {
    std::wstring joined;
    for (const auto& line : lines) {
        joined += line;
        joined += CRLF;
    }
    return joined;
}

}  // namespace upd
