// The demo game's images, drawn in code and written as PNG files: tile sets, water and grass autotiles,
// character chips in the three layouts, a shadow, a parallax and a fog; the window images and a message icon.
#include "tools/demo/DemoImages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tools/demo/DemoPng.h"

namespace {

struct Rgba {
    std::uint8_t r, g, b, a;
};

class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h), pixels_(static_cast<std::size_t>(w * h), Rgba{0, 0, 0, 0}) {}
    int Width() const { return w_; }
    int Height() const { return h_; }
    void Put(int x, int y, Rgba c) {
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
        pixels_[static_cast<std::size_t>(y * w_ + x)] = c;
    }
    void Box(int x, int y, int w, int h, Rgba c) {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) Put(i, j, c);
    }
    void Disc(double cx, double cy, double rx, double ry, Rgba c) {
        for (int j = static_cast<int>(cy - ry) - 1; j <= static_cast<int>(cy + ry) + 1; ++j)
            for (int i = static_cast<int>(cx - rx) - 1; i <= static_cast<int>(cx + rx) + 1; ++i) {
                const double dx = (i + 0.5 - cx) / rx, dy = (j + 0.5 - cy) / ry;
                if (dx * dx + dy * dy <= 1.0) Put(i, j, c);
            }
    }
    bool Write(const std::filesystem::path& path) const {
        std::filesystem::create_directories(path.parent_path());
        static_assert(sizeof(Rgba) == 4, "rows are written as RGBA bytes");
        return WriteRgbaPng(path, w_, h_, reinterpret_cast<const std::uint8_t*>(pixels_.data()));
    }

private:
    int w_, h_;
    std::vector<Rgba> pixels_;
};

constexpr int Chip = 32;

// A small fixed noise, so textures look alike on every build.
int Noise(int x, int y, int seed) {
    unsigned v = static_cast<unsigned>(x) * 374761393u + static_cast<unsigned>(y) * 668265263u +
                 static_cast<unsigned>(seed) * 2147483647u;
    v = (v ^ (v >> 13)) * 1274126177u;
    return static_cast<int>((v ^ (v >> 16)) & 0xFF);
}

Rgba Shade(Rgba c, int d) {
    auto ch = [d](int v) { return static_cast<std::uint8_t>(v + d < 0 ? 0 : v + d > 255 ? 255 : v + d); };
    return {ch(c.r), ch(c.g), ch(c.b), c.a};
}

void Textured(Canvas& c, int x, int y, int w, int h, Rgba base, int spread, int seed) {
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) c.Put(x + i, y + j, Shade(base, Noise(i, j, seed) * spread / 255 - spread / 2));
}

// The pieces of a base tile image, drawn into chip (col, row).
void Grass(Canvas& c, int px, int py, int seed) { Textured(c, px, py, Chip, Chip, {70, 150, 60, 255}, 40, seed); }
void Wall(Canvas& c, int px, int py) {
    Textured(c, px, py, Chip, Chip, {120, 110, 100, 255}, 30, 7);
    for (int j = 0; j < Chip; j += 8) c.Box(px, py + j, Chip, 1, {70, 60, 55, 255});
    for (int j = 0; j < Chip; j += 8)
        for (int i = (j / 8) % 2 * 8; i < Chip; i += 16) c.Box(px + i, py + j, 1, 8, {70, 60, 55, 255});
}
void Canopy(Canvas& c, int px, int py) {
    c.Disc(px + 16, py + 16, 16, 15, {30, 100, 40, 255});
    c.Disc(px + 12, py + 12, 8, 7, {50, 130, 55, 255});
}
void Counter(Canvas& c, int px, int py) {
    c.Box(px, py + 8, Chip, 24, {140, 90, 40, 255});
    c.Box(px, py + 8, Chip, 4, {180, 130, 70, 255});
    c.Box(px, py + 30, Chip, 2, {90, 55, 25, 255});
}
void Bush(Canvas& c, int px, int py) {
    Grass(c, px, py, 3);
    for (int k = 0; k < 6; ++k) c.Disc(px + 5 + (k % 3) * 11, py + 10 + (k / 3) * 12, 7, 7, {40, static_cast<std::uint8_t>(120 + k * 6), 45, 255});
}
void Roof(Canvas& c, int px, int py) {
    c.Box(px, py, Chip, Chip, {150, 50, 45, 255});
    for (int j = 4; j < Chip; j += 6) c.Box(px, py + j, Chip, 2, {110, 35, 30, 255});
}
void Flowers(Canvas& c, int px, int py) {
    const Rgba colors[3] = {{230, 80, 90, 255}, {250, 220, 70, 255}, {240, 240, 250, 255}};
    for (int k = 0; k < 7; ++k) c.Disc(px + 4 + Noise(k, 1, 9) % 24, py + 4 + Noise(k, 2, 9) % 24, 2.5, 2.5, colors[k % 3]);
}
void Path(Canvas& c, int px, int py) { Textured(c, px, py, Chip, Chip, {190, 170, 120, 255}, 30, 11); }
void Plaza(Canvas& c, int px, int py) {
    Textured(c, px, py, Chip, Chip, {170, 165, 160, 255}, 20, 13);
    c.Box(px, py + 15, Chip, 1, {120, 115, 110, 255});
    c.Box(px + 15, py, 1, Chip, {120, 115, 110, 255});
}

void Trunk(Canvas& c, int px, int py) {
    c.Disc(px + 16, py + 2, 16, 12, {30, 100, 40, 255});
    c.Box(px + 12, py + 10, 8, 22, {100, 70, 40, 255});
    c.Box(px + 14, py + 10, 2, 22, {130, 95, 55, 255});
}
void Door(Canvas& c, int px, int py) {
    Wall(c, px, py);
    c.Box(px + 6, py + 6, 20, 26, {60, 40, 25, 255});
    c.Disc(px + 16, py + 10, 10, 6, {60, 40, 25, 255});
    c.Box(px + 8, py + 10, 16, 22, {130, 85, 45, 255});
    c.Disc(px + 16, py + 11, 8, 4, {130, 85, 45, 255});
    c.Box(px + 15, py + 8, 2, 24, {90, 60, 30, 255});
    c.Box(px + 20, py + 20, 2, 2, {230, 200, 90, 255});
}
// A sign of the tour: a board on a post, with three lines of writing. No colour is light in every channel, so a
// sign never passes for message text.
void Sign(Canvas& c, int px, int py) {
    c.Box(px + 14, py + 16, 4, 16, {100, 70, 40, 255});
    c.Box(px + 4, py + 4, 24, 14, {90, 60, 30, 255});
    c.Box(px + 5, py + 5, 22, 12, {200, 170, 110, 255});
    for (int k = 0; k < 3; ++k) c.Box(px + 8, py + 7 + k * 4, 16 - (k % 2) * 5, 1, {90, 60, 30, 255});
}
// The journal: an open book on a wooden stand.
void Lectern(Canvas& c, int px, int py) {
    c.Box(px + 13, py + 16, 6, 14, {100, 70, 40, 255});
    c.Box(px + 8, py + 29, 16, 3, {80, 55, 30, 255});
    c.Box(px + 4, py + 8, 24, 10, {110, 40, 40, 255});
    c.Box(px + 5, py + 6, 11, 10, {225, 215, 170, 255});
    c.Box(px + 16, py + 6, 11, 10, {225, 215, 170, 255});
    c.Box(px + 15, py + 6, 2, 11, {90, 60, 30, 255});
    for (int k = 0; k < 3; ++k) {
        c.Box(px + 7, py + 8 + k * 3, 7, 1, {120, 110, 90, 255});
        c.Box(px + 18, py + 8 + k * 3, 7, 1, {120, 110, 90, 255});
    }
}

// The base tile image: two rows of eight chips, numbered by the cell value that shows them (value v is chip v:
// row v / 8, column v % 8).
Canvas TileSet(bool forest) {
    Canvas c(8 * Chip, 2 * Chip);
    const Rgba tint = forest ? Rgba{40, 100, 50, 255} : Rgba{70, 150, 60, 255};
    for (int k = 0; k < 16; ++k) Textured(c, (k % 8) * Chip, (k / 8) * Chip, Chip, Chip, tint, 40, k);
    auto at = [](int k, int& x, int& y) { x = (k % 8) * Chip; y = (k / 8) * Chip; };
    int x, y;
    // Value 0 is a clear chip (the empty cell is the autotile value 100000, which draws nothing).
    at(0, x, y); c.Box(x, y, Chip, Chip, {0, 0, 0, 0});
    at(1, x, y); Wall(c, x, y);
    at(2, x, y); c.Box(x, y, Chip, Chip, {0, 0, 0, 0}); Canopy(c, x, y);
    at(3, x, y); Counter(c, x, y);
    at(4, x, y); Bush(c, x, y);
    at(5, x, y); Roof(c, x, y);
    at(6, x, y); c.Box(x, y, Chip, Chip, {0, 0, 0, 0}); Flowers(c, x, y);
    at(7, x, y); Path(c, x, y);
    at(8, x, y);
    if (forest) Textured(c, x, y, Chip, Chip, {60, 110, 55, 255}, 60, 33); else Grass(c, x, y, 32);
    at(9, x, y); Plaza(c, x, y);
    at(10, x, y); c.Box(x, y, Chip, Chip, {0, 0, 0, 0}); Trunk(c, x, y);
    at(11, x, y); Door(c, x, y);
    at(12, x, y); c.Box(x, y, Chip, Chip, {0, 0, 0, 0}); Sign(c, x, y);
    at(13, x, y); c.Box(x, y, Chip, Chip, {0, 0, 0, 0}); Lectern(c, x, y);
    return c;
}

// An autotile: `frames` frames side by side and five pattern rows, one per corner code. The renderer takes each
// quarter of a cell from the row of its code, so a row draws every quarter as that code shows it: row 0 (neither
// neighbour matches) an outer corner, a rim all round; row 1 (only the vertical neighbour matches) a rim on the left
// and right sides; row 2 (only the horizontal neighbour matches) on the top and bottom; row 3 (both sides but not
// the diagonal) an inner corner, a rim piece in each corner; row 4 (all match) the plain inside.
Canvas Autotile(int frames, Rgba base, bool waves) {
    Canvas c(frames * Chip, 5 * Chip);
    constexpr int Rim = 4;
    const Rgba rim = {200, 190, 150, 255};
    for (int f = 0; f < frames; ++f)
        for (int q = 0; q < 5; ++q) {
            const int x = f * Chip, y = q * Chip;
            Textured(c, x, y, Chip, Chip, base, 16, 50 + q);
            if (waves)
                for (int k = 0; k < 4; ++k) c.Box(x + (k * 9 + f * 5) % 26, y + 4 + k * 7, 6, 1, Shade(base, 70));
            if (q == 0 || q == 2) {
                c.Box(x, y, Chip, Rim, rim);
                c.Box(x, y + Chip - Rim, Chip, Rim, rim);
            }
            if (q == 0 || q == 1) {
                c.Box(x, y, Rim, Chip, rim);
                c.Box(x + Chip - Rim, y, Rim, Chip, rim);
            }
            if (q == 3)
                for (int cy : {0, Chip - Rim})
                    for (int cx : {0, Chip - Rim}) c.Box(x + cx, y + cy, Rim, Rim, rim);
        }
    return c;
}

// One character figure in a cell: facing `direction` (numpad), step `pattern` (0 to 2, 1 standing).
void Figure(Canvas& c, int x, int y, int cw, int ch, int direction, int pattern, Rgba body, Rgba hair) {
    const int cx = x + cw / 2;
    const int foot = y + ch - 2;
    const int swing = pattern == 0 ? -2 : pattern == 2 ? 2 : 0;
    c.Box(cx - 6, foot - 10, 4, 10 + swing, {60, 50, 70, 255});
    c.Box(cx + 2, foot - 10, 4, 10 - swing, {60, 50, 70, 255});
    c.Box(cx - 8, foot - 26, 16, 17, body);
    c.Disc(cx, foot - 33, 8, 8, {240, 200, 170, 255});
    c.Disc(cx, foot - 38, 8, 4, hair);
    int ex = 0, ey = 0;
    if (direction == 4 || direction == 1 || direction == 7) ex = -3;
    if (direction == 6 || direction == 3 || direction == 9) ex = 3;
    if (direction == 8 || direction == 7 || direction == 9) ey = 1;
    if (direction == 8) {
        c.Disc(cx, foot - 34, 8, 6, hair);
    } else {
        c.Box(cx - 4 + ex, foot - 34 + ey, 2, 2, {20, 20, 30, 255});
        c.Box(cx + 2 + ex, foot - 34 + ey, 2, 2, {20, 20, 30, 255});
    }
}

// A character chip of layout 0 (three patterns), 1 (standing + three walking) or 2 (three standing, three
// walking), eight directions, cells of 32 x 48.
Canvas Character(int layout, Rgba body, Rgba hair) {
    const int P = 3;
    const int half = layout == 0 ? P : layout == 1 ? P + 1 : 2 * P;
    const int cw = 32, ch = 48;
    Canvas c(2 * half * cw, 4 * ch);
    const int straight[4] = {2, 4, 6, 8};
    const int diagonal[4] = {1, 3, 7, 9};
    for (int row = 0; row < 4; ++row)
        for (int side = 0; side < 2; ++side)
            for (int k = 0; k < half; ++k) {
                const int d = side == 0 ? straight[row] : diagonal[row];
                int pattern = k;
                Rgba b = body;
                if (layout == 1) pattern = k == 0 ? 1 : k - 1;
                if (layout == 2) {
                    pattern = k % P;
                    if (k < P) {
                        b = Shade(body, -30);  // standing patterns: a darker coat, the figure standing still
                        pattern = 1;
                    }
                }
                Figure(c, (side * half + k) * cw, row * ch, cw, ch, d, pattern, b, hair);
            }
    return c;
}

Canvas Dog() {
    Canvas c(32, 32);
    c.Disc(16, 20, 11, 7, {150, 110, 70, 255});
    c.Disc(25, 13, 6, 6, {150, 110, 70, 255});
    c.Box(8, 25, 3, 6, {110, 80, 50, 255});
    c.Box(20, 25, 3, 6, {110, 80, 50, 255});
    c.Box(26, 11, 2, 2, {20, 20, 20, 255});
    return c;
}

Canvas Shadow() {
    Canvas c(6 * 32, 4 * 16);
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 6; ++k) c.Disc(k * 32 + 16, row * 16 + 8, 12, 5, {0, 0, 0, 110});
    return c;
}

Canvas Sky(bool clouds) {
    Canvas c(640, 480);
    for (int y = 0; y < 480; ++y) {
        const Rgba row = clouds ? Rgba{static_cast<std::uint8_t>(90 + y / 8), static_cast<std::uint8_t>(120 + y / 8), 200, 255}
                                : Rgba{static_cast<std::uint8_t>(20 + y / 6), static_cast<std::uint8_t>(30 + y / 8), static_cast<std::uint8_t>(80 + y / 5), 255};
        c.Box(0, y, 640, 1, row);
    }
    for (int k = 0; k < 30; ++k) {
        const int x = Noise(k, 3, 5) * 640 / 256, y = Noise(k, 4, 5) * 480 / 256;
        if (clouds) c.Disc(x, y, 40, 14, {240, 240, 250, 255});
        else c.Disc(x, y, 1.5, 1.5, {255, 255, 220, 255});
    }
    return c;
}

Canvas Mist() {
    Canvas c(640, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const double v = 0.5 + 0.25 * std::sin(x / 37.0) + 0.25 * std::sin((x + 2 * y) / 53.0);
            c.Put(x, y, {230, 235, 240, static_cast<std::uint8_t>(40 + 80 * v)});
        }
    return c;
}

// The message window's wait cursor: 16 x 40, four frames of 10 rows stacked, a downward arrow that bobs.
Canvas WaitCursor() {
    Canvas c(16, 40);
    const int bob[4] = {0, 1, 2, 1};
    for (int f = 0; f < 4; ++f)
        for (int j = 0; j < 6; ++j) {
            c.Box(2 + j, f * 10 + 1 + bob[f] + j, 12 - 2 * j, 1, {40, 40, 60, 255});
            if (j < 5) c.Box(3 + j, f * 10 + 1 + bob[f] + j, 10 - 2 * j, 1, {250, 240, 200, 255});
        }
    return c;
}

// The choice window's frame: 48 x 48 in 3 x 3 cells of 16, a light border around a translucent dark blue inside.
Canvas ChoiceFrame() {
    Canvas c(48, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const int edge = std::min(std::min(x, y), std::min(47 - x, 47 - y));
            Rgba p{16, 24, 72, 210};
            if (edge < 2) p = {225, 225, 235, 255};
            else if (edge < 3) p = {30, 30, 50, 255};
            const int cx = x < 3 ? 3 - x : (x > 44 ? x - 44 : 0);
            const int cy = y < 3 ? 3 - y : (y > 44 ? y - 44 : 0);
            if (cx * cx + cy * cy > 9) p.a = 0;
            c.Put(x, y, p);
        }
    return c;
}

// The choice cursor: 24 x 48, 3 columns x 6 rows of 8 x 8 cells (two animation frames of 3 x 3 cells): a white
// outline around a translucent light fill, the second frame a little brighter.
Canvas ChoiceCursor() {
    Canvas c(24, 48);
    for (int f = 0; f < 2; ++f)
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                const int edge = std::min(std::min(x, y), std::min(23 - x, 23 - y));
                Rgba p{200, 220, 255, static_cast<std::uint8_t>(f == 0 ? 90 : 130)};
                if (edge < 1) p = {255, 255, 255, 230};
                c.Put(x, f * 24 + y, p);
            }
    return c;
}

// Message icon 1: a 24 x 24 lantern.
Canvas LanternIcon() {
    Canvas c(24, 24);
    c.Box(10, 1, 4, 2, {60, 50, 40, 255});
    c.Box(6, 3, 12, 2, {90, 70, 40, 255});
    c.Disc(12, 13, 6, 8, {250, 200, 60, 255});
    c.Disc(12, 13, 3, 5, {255, 245, 190, 255});
    c.Box(6, 20, 12, 2, {90, 70, 40, 255});
    return c;
}

}  // namespace

bool WriteDemoImages(const std::filesystem::path& data) {
    bool ok = true;
    ok = ok && TileSet(false).Write(data / "MapChip" / "village.png");
    ok = ok && TileSet(true).Write(data / "MapChip" / "forest.png");
    ok = ok && Autotile(3, {50, 110, 200, 255}, true).Write(data / "MapChip" / "water.png");
    ok = ok && Autotile(1, {80, 160, 70, 255}, false).Write(data / "MapChip" / "grass.png");
    ok = ok && Character(0, {60, 90, 200, 255}, {90, 50, 20, 255}).Write(data / "CharaChip" / "hero.png");
    ok = ok && Character(0, {200, 60, 60, 255}, {240, 200, 60, 255}).Write(data / "CharaChip" / "follower.png");
    ok = ok && Character(1, {120, 120, 120, 255}, {230, 230, 230, 255}).Write(data / "CharaChip" / "elderT.png");
    ok = ok && Character(0, {70, 140, 90, 255}, {40, 30, 20, 255}).Write(data / "CharaChip" / "wanderer.png");
    ok = ok && Character(2, {160, 80, 160, 255}, {60, 20, 20, 255}).Write(data / "CharaChip" / "shopkeeperTX.png");
    ok = ok && Dog().Write(data / "CharaChip" / "dog$.png");
    ok = ok && Shadow().Write(data / "CharaChip" / "shadow.png");
    ok = ok && Sky(false).Write(data / "Picture" / "sky.png");
    ok = ok && Sky(true).Write(data / "Picture" / "clouds.png");
    ok = ok && Mist().Write(data / "Picture" / "mist.png");
    ok = ok && WaitCursor().Write(data / "SystemFile" / "WaitCursor.png");
    ok = ok && ChoiceFrame().Write(data / "SystemFile" / "ChoiceFrame.png");
    ok = ok && ChoiceCursor().Write(data / "SystemFile" / "ChoiceCursor.png");
    ok = ok && LanternIcon().Write(data / "BasicData" / "icon001.png");
    return ok;
}
