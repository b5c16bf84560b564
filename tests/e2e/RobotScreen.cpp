// Reading the screen through GDI: screenshots and icon pictures.
#include "Pixels.h"
#include "Robot.h"

#include <cstdlib>
#include <fstream>

namespace e2e {

namespace {

// A top-down 32-bit DIB section that a memory DC draws into.
struct Canvas {
    MemoryDc dc;
    GdiObject bitmap;
    void* bits = nullptr;
    int width, height;

    Canvas(int w, int h) : width(w), height(h) {
        ScreenDc screen;
        dc.Reset(CreateCompatibleDC(screen.Get()));
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        bitmap.Reset(CreateDIBSection(screen.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        if (!dc || !bitmap || !bits) throw RobotError(L"cannot create a drawing surface");
    }

    Pixels Read() const {
        GdiFlush();
        Pixels out;
        out.width = width;
        out.height = height;
        const auto* p = static_cast<const std::uint32_t*>(bits);
        out.rgb.assign(p, p + static_cast<size_t>(width) * height);
        for (auto& v : out.rgb) v &= 0x00FFFFFFu;
        return out;
    }
};

void Put16(std::ofstream& out, std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); }
void Put32(std::ofstream& out, std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }

}  // namespace

Pixels CaptureScreen(const RECT& area) {
    int w = area.right - area.left, h = area.bottom - area.top;
    if (w <= 0 || h <= 0) return {};
    Canvas canvas(w, h);
    ScreenDc screen;
    Selection select(canvas.dc.Get(), canvas.bitmap.Get());
    if (!BitBlt(canvas.dc.Get(), 0, 0, w, h, screen.Get(), area.left, area.top, SRCCOPY))
        throw RobotError(L"cannot read the screen (error " + std::to_wstring(GetLastError()) + L")");
    return canvas.Read();
}

Pixels RenderIcon(HICON icon, int width, int height, std::uint32_t background) {
    Canvas canvas(width, height);
    auto* p = static_cast<std::uint32_t*>(canvas.bits);
    std::fill(p, p + static_cast<size_t>(width) * height, background);
    Selection select(canvas.dc.Get(), canvas.bitmap.Get());
    DrawIconEx(canvas.dc.Get(), 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
    return canvas.Read();
}

double Difference(const Pixels& a, const Pixels& b) {
    if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 1.0;
    size_t differing = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            int x = static_cast<int>((a.rgb[i] >> shift) & 0xFF);
            int y = static_cast<int>((b.rgb[i] >> shift) & 0xFF);
            if (std::abs(x - y) > 24) {
                ++differing;
                break;
            }
        }
    }
    return static_cast<double>(differing) / static_cast<double>(a.rgb.size());
}

void SaveScreenshot(const std::wstring& bmpPath) {
    RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    Pixels shot = CaptureScreen(screen);
    if (shot.rgb.empty()) throw RobotError(L"the screen has no size");
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(shot.width) * 3 + 3) & ~3u;
    const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(shot.height);
    std::ofstream out(bmpPath.c_str(), std::ios::binary);
    if (!out) throw RobotError(L"cannot write " + bmpPath);
    // BITMAPFILEHEADER and BITMAPINFOHEADER, written field by field; 24 bits
    // per pixel, bottom row first, as every reader of BMP files takes it.
    Put16(out, 0x4D42);
    Put32(out, 14 + 40 + imageBytes);
    Put32(out, 0);
    Put32(out, 14 + 40);
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(shot.width));
    Put32(out, static_cast<std::uint32_t>(shot.height));
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, BI_RGB);
    Put32(out, imageBytes);
    Put32(out, 3780);  // 96 dpi in pixels per metre
    Put32(out, 3780);
    Put32(out, 0);
    Put32(out, 0);
    std::vector<char> row(rowBytes, 0);
    for (int y = shot.height - 1; y >= 0; --y) {
        for (int x = 0; x < shot.width; ++x) {
            std::uint32_t v = shot.At(x, y);
            row[static_cast<size_t>(x) * 3 + 0] = static_cast<char>(v & 0xFF);
            row[static_cast<size_t>(x) * 3 + 1] = static_cast<char>((v >> 8) & 0xFF);
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<char>((v >> 16) & 0xFF);
        }
        out.write(row.data(), rowBytes);
    }
    if (!out) throw RobotError(L"cannot write " + bmpPath);
}

}  // namespace e2e
