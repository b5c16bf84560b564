#include "platform/win32/BuiltInKeys.h"

#include "platform/win32/WindowsApi.h"

namespace upd::win32 {

std::vector<std::string> BuiltInKeyPems() {
    std::vector<std::string> pems;
    for (WORD id = 1;; ++id) {
        HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(id), kTrustedKeyResource);
        if (!found) break;
        const HGLOBAL loaded = ::LoadResource(nullptr, found);
        const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
        // A key that cannot be read stays in the list as nothing, so that a
        // build with keys never checks less than it was built to.
        pems.emplace_back(bytes ? static_cast<const char*>(bytes) : "", bytes ? ::SizeofResource(nullptr, found) : 0);
    }
    return pems;
}

}  // namespace upd::win32
