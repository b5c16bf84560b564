#pragma once
// Screen pixels, for the screenshot and for telling a message box's icon.
#include "platform/win32/WindowsApi.h"

#include <cstdint>
#include <vector>

namespace e2e {

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // 0x00RRGGBB, top row first

    std::uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

// What the screen shows inside the rectangle (screen coordinates).
Pixels CaptureScreen(const RECT& area);
// An icon drawn as a message box draws it, over a plain background.
Pixels RenderIcon(HICON icon, int width, int height, std::uint32_t background);
// The share of pixels, 0..1, that differ clearly between two pictures of one size.
double Difference(const Pixels& a, const Pixels& b);

}  // namespace e2e
