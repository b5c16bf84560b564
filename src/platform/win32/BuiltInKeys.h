#pragma once
// The public keys built into this program as resources of the type
// TRUSTEDKEY, numbered from 1: each a PEM file as OpenSSL writes it.
#include <string>
#include <vector>

namespace upd::win32 {

inline constexpr wchar_t kTrustedKeyResource[] = L"TRUSTEDKEY";

std::vector<std::string> BuiltInKeyPems();

}  // namespace upd::win32
