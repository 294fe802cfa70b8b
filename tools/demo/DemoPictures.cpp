// The demo game's picture images: a sun, a cloud, a window frame and a four-cell strip, drawn in code.
#include "tools/demo/DemoPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "tools/demo/DemoPng.h"

namespace DemoPictures {

namespace {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
};
static_assert(sizeof(Rgba) == 4, "rows are written as RGBA bytes");

struct Image {
    int width, height;
    std::vector<Rgba> pixels;
    Image(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w * h)) {}
    Rgba& At(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

std::uint8_t Byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Coverage of a disc edge: 1 inside, 0 outside, a linear fall over `soft` pixels around the radius.
double Coverage(double distance, double radius, double soft) {
    return std::clamp((radius - distance) / soft + 0.5, 0.0, 1.0);
}

bool WritePng(const std::filesystem::path& path, Image& image) {
    return WriteRgbaPng(path, image.width, image.height, reinterpret_cast<const std::uint8_t*>(image.pixels.data()));
}

// A 96 x 96 sun: a yellow disc shading to orange, with a glow whose alpha falls off softly to the edge.
Image Sun() {
    Image image(96, 96);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) {
            const double d = std::hypot(x + 0.5 - 48, y + 0.5 - 48);
            const double disc = Coverage(d, 30, 1.5);
            const double glow = std::pow(std::clamp(1 - (d - 28) / 20, 0.0, 1.0), 2) * 0.6;
            const double alpha = std::max(disc, glow);
            const double shade = std::clamp(d / 30, 0.0, 1.0);
            image.At(x, y) = {255, Byte(230 - 70 * shade), Byte(80 - 60 * shade), Byte(alpha * 255)};
        }
    return image;
}

// A 128 x 64 cloud: five white discs with soft edges over a grey underside.
Image Cloud() {
    Image image(128, 64);
    const struct {
        double x, y, r;
    } puffs[] = {{30, 40, 18}, {55, 28, 22}, {82, 30, 20}, {102, 42, 16}, {64, 44, 20}};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) {
            double alpha = 0;
            for (const auto& p : puffs) alpha = std::max(alpha, Coverage(std::hypot(x + 0.5 - p.x, y + 0.5 - p.y), p.r, 2));
            const double grey = 255 - std::clamp((y - 36) * 3.0, 0.0, 50.0);
            image.At(x, y) = {Byte(grey), Byte(grey), Byte(grey + 5), Byte(alpha * 240)};
        }
    return image;
}

// A 48 x 48 window frame in 3 x 3 cells of 16: a light border with a dark line inside it, corners rounded,
// and a translucent blue centre that is tiled or stretched.
Image Window() {
    Image image(48, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const int edge = std::min({x, y, 47 - x, 47 - y});
            Rgba c{20, 40, 110, 200};
            if (edge < 2)
                c = {230, 230, 240, 255};
            else if (edge < 4)
                c = {40, 40, 60, 255};
            else if (edge < 6)
                c = {60, 80, 160, 220};
            // Round the outer corners.
            const int cx = x < 4 ? 4 - x : (x > 43 ? x - 43 : 0);
            const int cy = y < 4 ? 4 - y : (y > 43 ? y - 43 : 0);
            if (cx * cx + cy * cy > 16) c.a = 0;
            image.At(x, y) = c;
        }
    return image;
}

// A 128 x 32 strip of four 32 x 32 cells: red, green, blue and yellow squares, cell n with n + 1 white dots.
Image Strip() {
    Image image(128, 32);
    const Rgba colours[4] = {{210, 50, 50, 255}, {50, 180, 70, 255}, {60, 90, 220, 255}, {230, 200, 40, 255}};
    for (int cell = 0; cell < 4; ++cell)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                Rgba c = colours[cell];
                if (x == 0 || y == 0 || x == 31 || y == 31) c = {20, 20, 20, 255};
                for (int dot = 0; dot <= cell; ++dot) {
                    const int dx = x - (6 + dot * 7), dy = y - 16;
                    if (dx * dx + dy * dy <= 6) c = {255, 255, 255, 255};
                }
                image.At(cell * 32 + x, y) = c;
            }
    return image;
}

}  // namespace

bool WritePictureImages(const std::string& gameFolder) {
    const std::filesystem::path folder = std::filesystem::path(gameFolder) / "Data" / "Picture";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    Image sun = Sun(), cloud = Cloud(), window = Window(), strip = Strip();
    return WritePng(folder / "sun.png", sun) && WritePng(folder / "cloud.png", cloud) &&
           WritePng(folder / "window.png", window) && WritePng(folder / "strip.png", strip);
}

}  // namespace DemoPictures
