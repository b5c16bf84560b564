// Text for the console: the help of a program that has no console of its own.
#include <string>

#include "platform/win32/Handles.h"
#include "platform/win32/Win32Platform.h"

namespace upd::win32 {
namespace {

bool WriteToConsole(HANDLE console, const std::wstring& text) {
    DWORD written = 0;
    return ::WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

bool WriteBytes(HANDLE file, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr) ||
            written == 0)
            return false;
        done += written;
    }
    return true;
}

}  // namespace

bool Win32Platform::PrintToConsole(const std::wstring& text) {
    // Output that was sent somewhere ("Update.exe /? > hilfe.txt", a deployment
    // tool's pipe) arrives through the handle passed on; a file gets the OEM
    // code page, as from every console program.
    HANDLE passedOn = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (passedOn && passedOn != INVALID_HANDLE_VALUE && ::GetFileType(passedOn) != FILE_TYPE_UNKNOWN) {
        DWORD mode = 0;
        if (::GetConsoleMode(passedOn, &mode) ? WriteToConsole(passedOn, text) : WriteBytes(passedOn, ToOem(text)))
            return true;
    }
    // A GUI program gets no console; it borrows the one of the command prompt
    // it was started from. The prompt has already been written there, since
    // the prompt does not wait for a GUI program: start on a line of its own.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    bool written = false;
    {
        FileHandle console(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
        written = console && WriteToConsole(console.get(), L"\r\n" + text);
    }
    ::FreeConsole();
    return written;
}

}  // namespace upd::win32
