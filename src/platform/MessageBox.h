#pragma once
// Message box styles and answers. The values are those of the Windows API, so
// the Win32 layer passes them through unchanged.
#include <cstdint>

namespace upd {

using MessageStyle = std::uint32_t;
// Where <windows.h> came first its macros of the same names and values serve.
#ifndef MB_OK
inline constexpr MessageStyle MB_OK = 0x0;
inline constexpr MessageStyle MB_OKCANCEL = 0x1;
inline constexpr MessageStyle MB_YESNO = 0x4;
inline constexpr MessageStyle MB_RETRYCANCEL = 0x5;
inline constexpr MessageStyle MB_CANCELTRYCONTINUE = 0x6;
inline constexpr MessageStyle MB_ICONSTOP = 0x10;
inline constexpr MessageStyle MB_ICONQUESTION = 0x20;
inline constexpr MessageStyle MB_ICONEXCLAMATION = 0x30;
inline constexpr MessageStyle MB_ICONINFORMATION = 0x40;
inline constexpr MessageStyle MB_DEFBUTTON2 = 0x100;
#endif

// Retry stands for "Wiederholen" in both boxes that offer it.
enum class Answer { Ok = 1, Cancel = 2, Retry = 4, Yes = 6, No = 7, Continue = 11 };

}  // namespace upd
