// The demo game's message icons, drawn in code: icon 1, a lit lantern, as Data/BasicData/icon001.png.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "tools/demo/DemoIcons.h"
#include "tools/demo/DemoPng.h"

namespace DemoIcons {

namespace {

constexpr int Size = 24;

struct Canvas {
    std::vector<std::uint8_t> rgba = std::vector<std::uint8_t>(Size * Size * 4, 0);
    void Put(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        if (x < 0 || y < 0 || x >= Size || y >= Size) return;
        std::uint8_t* p = &rgba[static_cast<std::size_t>((y * Size + x) * 4)];
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = 255;
    }
};

}  // namespace

bool WriteDemoIcons(const std::filesystem::path& dataFolder) {
    Canvas c;
    // Handle and cap.
    for (int x = 9; x <= 14; ++x) c.Put(x, 1, 60, 50, 40);
    c.Put(9, 2, 60, 50, 40);
    c.Put(14, 2, 60, 50, 40);
    for (int x = 6; x <= 17; ++x) c.Put(x, 3, 70, 60, 50), c.Put(x, 4, 70, 60, 50);
    // Glass with a flame that is brightest at its heart, framed by dark bars.
    for (int y = 5; y <= 19; ++y)
        for (int x = 7; x <= 16; ++x) {
            if (x == 7 || x == 16 || x == 11 || x == 12) {
                c.Put(x, y, 70, 60, 50);
                continue;
            }
            const int d = std::abs(2 * x - 23) + std::abs(2 * y - 26) / 2;
            const int heat = d < 4 ? 255 : d < 8 ? 200 : 150;
            c.Put(x, y, 255, static_cast<std::uint8_t>(heat), static_cast<std::uint8_t>(heat / 3));
        }
    for (int x = 6; x <= 17; ++x) c.Put(x, 20, 70, 60, 50), c.Put(x, 21, 70, 60, 50);
    return WriteRgbaPng(dataFolder / "BasicData" / "icon001.png", Size, Size, c.rgba.data());
}

}  // namespace DemoIcons
