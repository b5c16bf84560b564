#pragma once
// Bytes from the system's cryptographic random source.
#include <cstddef>

namespace upd::win32 {

void FillRandom(void* buffer, std::size_t size);

}  // namespace upd::win32
