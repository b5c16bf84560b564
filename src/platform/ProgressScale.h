#pragma once
// The progress bar works in a fixed range; byte counts beyond 2 GiB would not
// fit its 32-bit positions, so bytes are scaled into that range.
#include <cstdint>

namespace upd {

inline constexpr int kProgressRange = 1'000'000;

// Position in 0..kProgressRange for value bytes of maximum bytes; a maximum of
// 0 (nothing to copy) gives 0. long double keeps value * range from overflowing.
inline int ProgressPosition(std::int64_t value, std::int64_t maximum) {
    if (maximum <= 0 || value <= 0) return 0;
    if (value >= maximum) return kProgressRange;
    return static_cast<int>(static_cast<long double>(value) * kProgressRange / static_cast<long double>(maximum));
}

}  // namespace upd
