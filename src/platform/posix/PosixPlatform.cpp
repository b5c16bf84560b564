#include "PosixPlatform.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace upd::bench {
namespace {

std::string Native(const std::wstring& path) {
    std::string native;
    for (wchar_t ch : path) native += ch == L'\\' ? '/' : static_cast<char>(ch);
    return native;
}

}  // namespace

Result<std::wstring> PosixPlatform::FindFile(const std::wstring& pattern, bool) {
    struct stat info {};
    if (stat(Native(pattern).c_str(), &info) != 0) return std::wstring();
    const auto slash = pattern.find_last_of(L"\\/");
    return pattern.substr(slash == std::wstring::npos ? 0 : slash + 1);
}

Result<std::int64_t> PosixPlatform::FileSize(const std::wstring& path) {
    struct stat info {};
    if (stat(Native(path).c_str(), &info) != 0) return Failure{2, L"missing"};
    return static_cast<std::int64_t>(info.st_size);
}

Result<std::string> PosixPlatform::ReadFileBytes(const std::wstring& path) {
    std::ifstream in(Native(path), std::ios::binary);
    if (!in) return Failure{2, L"missing"};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::wstring PosixPlatform::FromAnsi(const std::string& bytes) {
    std::wstring text;
    text.reserve(bytes.size());
    for (unsigned char byte : bytes) text += static_cast<wchar_t>(byte);
    return text;
}

std::string PosixPlatform::ToAnsi(const std::wstring& text) { return Native(text); }

std::wstring PosixPlatform::EnvValue(const std::wstring& name) {
    const char* value = std::getenv(Native(name).c_str());
    return value ? FromAnsi(value) : std::wstring();
}

void PosixPlatform::EndProgram() { throw std::runtime_error("the list reader ended the program"); }

}  // namespace upd::bench
