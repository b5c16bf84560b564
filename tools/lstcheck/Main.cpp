// lstcheck: checks a delivery's update list before it ships.
#include <iostream>

#include "Lstcheck.h"
#include "SystemPlatform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "platform/win32/WindowsApi.h"

int wmain(int argc, wchar_t** argv) {
    // The report is UTF-8: a console shows it as such, a file or pipe gets the bytes as they are.
    ::SetConsoleOutputCP(CP_UTF8);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    const std::vector<std::wstring> arguments(argv + 1, argv + argc);
    const auto platform = upd::lstcheck::MakeSystemPlatform();
    return upd::lstcheck::RunLstcheck(arguments, *platform, std::cout, std::cerr);
}
#else
#include "platform/Cp1252.h"

int main(int argc, char** argv) {
    std::vector<std::wstring> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(upd::FromUtf8(argv[i]));
    const auto platform = upd::lstcheck::MakeSystemPlatform();
    return upd::lstcheck::RunLstcheck(arguments, *platform, std::cout, std::cerr);
}
#endif
