#pragma once
// Windows-1252, the code page update lists are written in, and UTF-8 for
// names and output on systems that use it. Portable: no locale involved.
#include <string>
#include <string_view>

namespace upd {

// Every byte gives one character; the five bytes Windows-1252 leaves
// undefined give U+0081, U+008D, U+008F, U+0090 and U+009D, as Windows does.
std::wstring DecodeCp1252(std::string_view bytes);
// The inverse; a character outside the code page becomes "?".
std::string EncodeCp1252(std::wstring_view text);
bool IsUndefinedInCp1252(unsigned char byte);

// UTF-8 of the text (UTF-16 surrogate pairs joined where wchar_t is 16-bit).
std::string ToUtf8(std::wstring_view text);
// Bytes that are not valid UTF-8 are taken one by one as Latin-1.
std::wstring FromUtf8(std::string_view bytes);
// Length of the valid multi-byte UTF-8 sequence at `at`, 0 when there is none.
std::size_t Utf8SequenceAt(std::string_view bytes, std::size_t at);

}  // namespace upd
