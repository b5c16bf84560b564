#pragma once
// Small text helpers with the updater's rules: trimming removes spaces only,
// positions count characters, a part beyond the end is what exists of it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace upd {

std::wstring TrimSpaces(std::wstring_view text);
std::wstring TrimLeadingSpaces(std::wstring_view text);
std::wstring UpperCase(std::wstring_view text);
// The last `count` characters of the text (all of it when shorter), in upper case.
std::wstring UpperTail(std::wstring_view text, std::size_t count);
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix);
std::wstring Decimal(std::int64_t number);
// The whole range of the unsigned numbers Windows gives, such as a file's number on its volume.
std::wstring UnsignedDecimal(std::uint64_t number);
// "*" and "?" as in a file name pattern; characters compare exactly.
bool WildcardMatch(std::wstring_view pattern, std::wstring_view name);

// Digits with the thousands separator where the pattern has ",", no leading
// zeros, zero as empty text. Patterns: "##,###,###", "#,###", "###".
std::wstring FormatDigits(std::int64_t number, std::wstring_view pattern, std::wstring_view separator);

// Splits text into lines: CR LF or a lone CR ends a line; a lone LF stays in it.
// A final line end does not start another, empty line.
std::vector<std::wstring> SplitLines(std::wstring_view text);
// Joins lines, each ending in CR LF.
std::wstring JoinLines(const std::vector<std::wstring>& lines);

inline constexpr std::wstring_view CRLF = L"\r\n";

}  // namespace upd
