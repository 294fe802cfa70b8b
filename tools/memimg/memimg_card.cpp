// memimg_card OUT.bmp: draws the memory-image test card (each blend mode and variant of the 1:1 blit, stretched and
// mirrored panels, triangles and quads, flat triangles, flat-colour shapes, rotated panels, both pixel types, over
// gradients) and writes it as a 24-bit BMP.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "Library/Main/MemImgBlitRotated.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/RoDizOduBlit.h"
#include "Library/Main/RoDizOduBlitScaled.h"
#include "Library/Main/RoDizOduTriangle.h"
#include "Library/Main/RoRizOdoZudeVerarara3.h"

using namespace RaZod;

namespace {

constexpr int Cell = 32;     // a panel's drawn size
constexpr int Gap = 2;       // between panels
constexpr int Overhang = 4;  // the source reaches this far past each side of its panel and is clipped
constexpr int SourceSide = Cell + 2 * Overhang;

enum Kind { Direct, Alpha, Palette, KindCount };

// The blend settings drawn, one row of panels each for each pixel type.
struct ModeRow {
    int mode, param;
};
constexpr ModeRow Rows[] = {{0, 0}, {1, 160}, {2, 200}, {3, 200},
                             {4, 0}, {10, 160}, {11, 200}};  // multiply, inverted, weighted multiply
constexpr int RowCount = static_cast<int>(sizeof Rows / sizeof Rows[0]);

// Rows of stretched panels below the blit rows: the source drawn into a rectangle of w x h from the panel's corner
// less the overhang, mirrored on the axes named.
struct ScaledRow {
    int mode, param;
    int w, h;
    bool mirrorX, mirrorY;
};
constexpr ScaledRow ScaledRows[] = {
    {0, 0, 60, 26, false, false},  // stretched wide, shrunk low
    {0, 0, SourceSide, SourceSide, true, false},  // mirrored at the source's size
    {1, 160, 22, 58, false, true},
    {2, 200, 57, 45, true, true},
    {3, 200, 29, 37, true, false},
    {4, 0, 48, 20, false, true},
    {10, 160, 25, 52, true, false},
    {11, 200, 70, 70, false, false},
};
constexpr int ScaledRowCount = static_cast<int>(sizeof ScaledRows / sizeof ScaledRows[0]);
constexpr int Columns = KindCount * 8;  // kind x (blend image, bright, trans)
constexpr int CardWidth = Columns * (Cell + Gap) + Gap;
// Triangle and quad panels below the blit rows: for each of these settings a row of triangles, then of quads.
constexpr ModeRow ShapeRows[] = {{0, 0}, {1, 160}};
constexpr int ShapeRowCount = 2 * static_cast<int>(sizeof ShapeRows / sizeof ShapeRows[0]);
// Rows of flat-colour shapes at the bottom, one per blend setting (see DrawFlatShapes).
constexpr ModeRow FlatRows[] = {{0, 0}, {1, 160}, {2, 200}, {3, 200}, {4, 0}, {10, 160}, {11, 160}};
constexpr int FlatRowCount = static_cast<int>(sizeof FlatRows / sizeof FlatRows[0]);
// Below them: a row of textured triangles for each of these settings, then two rows of flat triangles.
constexpr ModeRow TriangleModeRows[] = {{2, 200}, {3, 200}, {4, 0}, {10, 160}, {11, 200}};
constexpr int TriangleModeRowCount = static_cast<int>(sizeof TriangleModeRows / sizeof TriangleModeRows[0]) + 2;
// Rotated panels at the very bottom: the source turned about the panel's centre, scaled (negative scales mirror)
// and, in the last rows, mirrored by the turn flags.
struct RotatedRow {
    int mode, param;
    float angle, scaleX, scaleY;
    int turnX, turnY;
};
constexpr RotatedRow RotatedRows[] = {
    {0, 0, 0.5f, 0.8f, 0.8f, 0, 0},     {1, 160, -1.1f, 1.2f, 0.6f, 0, 0}, {2, 200, 2.4f, -0.7f, 0.9f, 0, 0},
    {3, 200, 0.9f, 0.6f, -1.0f, 0, 0},  {4, 0, 3.9f, 0.7f, 0.7f, 0, 0},    {10, 160, -0.4f, 0.9f, 0.5f, 0, 0},
    {11, 200, 1.3f, 0.8f, 0.8f, 0, 0},  {0, 0, 0.7f, 0.8f, 0.8f, 1, 0},    {1, 160, -0.6f, 0.7f, 0.7f, 1, 1},
};
constexpr int RotatedRowCount = static_cast<int>(sizeof RotatedRows / sizeof RotatedRows[0]);
constexpr int TypeHeight = (RowCount + ScaledRowCount + ShapeRowCount + TriangleModeRowCount +
                               FlatRowCount + RotatedRowCount) * (Cell + Gap) + Gap;

std::uint32_t Rgb32(int r, int g, int b) {
    return static_cast<std::uint32_t>(r & 255) << 16 | static_cast<std::uint32_t>(g & 255) << 8 |
           static_cast<std::uint32_t>(b & 255);
}

std::uint32_t Rgb16(int r, int g, int b) {
    return static_cast<std::uint32_t>((r & 0xF8) << 8 | (g & 0xFC) << 3 | (b & 0xFF) >> 3);
}

void Put(MEMIMG& img, int x, int y, int bytes, std::uint32_t v) {
    std::memcpy(img.pixels + static_cast<std::ptrdiff_t>(y) * img.base->pitch + x * bytes, &v, bytes);
}

std::uint32_t Get(const MEMIMG& img, int x, int y, int bytes) {
    std::uint32_t v = 0;
    std::memcpy(&v, img.pixels + static_cast<std::ptrdiff_t>(y) * img.base->pitch + x * bytes, bytes);
    return v;
}

// The source of a kind: a diagonal colour sweep with a ring of transparent pixels; alpha sources fade from the
// left (alpha 0 in the first columns, 255 in the last); palette sources index a colour ramp.
bool MakeSource(MEMIMG& img, int type, Kind kind) {
    const std::uint32_t trans = kind == Palette ? 7u : type == 1 ? Rgb32(255, 0, 255) : Rgb16(255, 0, 255);
    if (SetupMemImg(&img, SourceSide, SourceSide, -1, trans, type, kind == Palette, kind == Alpha, 0, nullptr) != 0) {
        return false;
    }
    if (kind == Palette) {
        for (int i = 0; i < 256; ++i) {
            const std::uint32_t e = type == 1 ? Rgb32(i, 255 - i, (i * 4) & 255) : Rgb16(i, 255 - i, (i * 4) & 255);
            std::memcpy(img.base->paletteTable + i * (type == 1 ? 4 : 2), &e, type == 1 ? 4 : 2);
        }
    }
    for (int y = 0; y < SourceSide; ++y) {
        for (int x = 0; x < SourceSide; ++x) {
            const int dx = x - SourceSide / 2, dy = y - SourceSide / 2;
            const bool ring = dx * dx + dy * dy >= 81 && dx * dx + dy * dy < 144;
            const int r = x * 255 / (SourceSide - 1), g = y * 255 / (SourceSide - 1), b = 255 - (r + g) / 2;
            if (kind == Palette) {
                Put(img, x, y, 1, ring ? trans : static_cast<std::uint32_t>((x + y) * 3 + 8) & 255);
            } else if (kind == Alpha) {
                const int a = x < Overhang + 4 ? 0 : x >= SourceSide - Overhang - 4 ? 255 : (x - 8) * 255 / (SourceSide - 16);
                const std::uint32_t colour = type == 1 ? Rgb32(r, g, b) : Rgb16(r, g, b);
                Put(img, x, y, 4, colour | static_cast<std::uint32_t>(a) << (type == 1 ? 24 : 16));
            } else {
                Put(img, x, y, type == 1 ? 4 : 2, ring ? trans : type == 1 ? Rgb32(r, g, b) : Rgb16(r, g, b));
            }
        }
    }
    return true;
}

// Gradients under the panels: red grows to the right, green downward, blue in bands.
void PaintBackground(MEMIMG& dest, int type) {
    for (int y = 0; y < dest.height; ++y) {
        for (int x = 0; x < dest.width; ++x) {
            const int r = x * 255 / (dest.width - 1), g = y * 255 / (dest.height - 1), b = (x / 8 % 2) * 96 + 64;
            Put(dest, x, y, type == 1 ? 4 : 2, type == 1 ? Rgb32(r, g, b) : Rgb16(r, g, b));
        }
    }
}

// The source through a triangle reaching past its panel, and turned about the panel's centre through a quad.
void DrawShapes(MEMIMG& dest, const MEMIMG& source, const MEMIMG& blend, int k, int firstRow) {
    for (int row = 0; row < ShapeRowCount; ++row) {
        const ModeRow& m = ShapeRows[row / 2];
        for (int flags = 0; flags < 8; ++flags) {
            const int left = Gap + (k * 8 + flags) * (Cell + Gap), top = Gap + (firstRow + row) * (Cell + Gap);
            const Win32::RECT area{left, top, left + Cell, top + Cell};
            SetMemImgDrawArea(&area);
            SetMemImgBlendMode(m.mode, m.param);
            SetMemImgDrawBright(flags & 2 ? 0xFFC060u : 0xFFFFFFu);
            const MEMIMG* b = flags & 4 ? &blend : nullptr;
            if (row % 2 == 0) {
                const MemImgTriangleVertex v[3] = {{left - 2, top + 1, 0, 0},
                                                   {left + Cell + 1, top + 6, SourceSide, 0},
                                                   {left + 4, top + Cell + 2, 0, SourceSide}};
                MemImgFillTriangle(&dest, &source, v, flags & 1, b, 0);
            } else {
                const int cx = left + Cell / 2, cy = top + Cell / 2;
                const Win32::POINT p[4] = {{cx - 7, cy - 19}, {cx + 19, cy - 7}, {cx - 19, cy + 7}, {cx + 7, cy + 19}};
                MemImgBlitQuad(&dest, &source, p, flags & 1, b);
            }
        }
    }
}

// One row of panels per blend setting: eight shapes (box, line star, circle and oval outlines, filled circles and
// ovals with and without the even flags), drawn plain, with bright, and reaching past the panel's corner.
void DrawFlatShapes(MEMIMG& dest, int type, int firstRow) {
    for (int row = 0; row < FlatRowCount; ++row) {
        for (int column = 0; column < Columns; ++column) {
            const int group = column / 8, shape = column % 8;
            const int left = Gap + column * (Cell + Gap), top = Gap + (firstRow + row) * (Cell + Gap);
            const Win32::RECT area{left, top, left + Cell, top + Cell};
            SetMemImgDrawArea(&area);
            SetMemImgBlendMode(FlatRows[row].mode, FlatRows[row].param);
            SetMemImgDrawBright(group == 1 ? 0xFFC060u : 0xFFFFFFu);
            const int r = 40 + shape * 27, g = 250 - shape * 23, b = 90 + group * 70;
            const std::uint32_t colour = type == 1 ? Rgb32(r, g, b) | 0x5A000000u : Rgb16(r, g, b);
            const int shift = group == 2 ? Cell / 2 : 0;
            const int cx = left + Cell / 2 + shift, cy = top + Cell / 2 + shift;
            switch (shape) {
                case 0: {
                    const Win32::RECT box{cx + 11, cy + 9, cx - 12, cy - 10};
                    MemImgFillBox(&dest, &box, colour);
                    break;
                }
                case 1: {
                    const MemImgLineRecord star[4] = {{cx - 20, cy - 13, cx + 20, cy + 13, colour, 0},
                                                      {cx + 5, cy - 20, cx - 5, cy + 20, colour, 0},
                                                      {cx - 20, cy + 2, cx + 20, cy + 2, colour, 0},
                                                      {cx + 15, cy - 15, cx - 15, cy + 15, colour, 0}};
                    MemImgLineList(&dest, star, 4);
                    break;
                }
                case 2:
                    MemImgCircle(&dest, cx, cy, 13, colour, 0, 0, 0);
                    MemImgCircle(&dest, cx, cy, 6, colour, 0, 1, 1);
                    break;
                case 3:
                    MemImgOval(&dest, cx, cy, 15, 8, colour, 0, 0, 0);
                    MemImgOval(&dest, cx, cy, 5, 12, colour, 0, 0, 0);
                    break;
                case 4: MemImgCircle(&dest, cx, cy, 14, colour, 1, 0, 0); break;
                case 5: MemImgCircle(&dest, cx, cy, 11, colour, 1, 1, 1); break;
                case 6: MemImgOval(&dest, cx, cy, 15, 9, colour, 1, 0, 0); break;
                default: MemImgOval(&dest, cx, cy, 9, -15, colour, 1, 1, 0); break;
            }
        }
    }
}

// Textured triangles of modes 2 to 11 in the columns of their source kind; then flat triangles, bright off in the
// first row and on in the second, three colours for each of eight settings (trans flag and blend image given in
// every other panel: they change nothing).
void DrawTriangleModes(MEMIMG& dest, const MEMIMG& source, const MEMIMG& blend, int k, int firstRow, int type) {
    const int textured = TriangleModeRowCount - 2;
    for (int row = 0; row < textured; ++row) {
        const ModeRow& m = TriangleModeRows[row];
        for (int flags = 0; flags < 8; ++flags) {
            const int left = Gap + (k * 8 + flags) * (Cell + Gap), top = Gap + (firstRow + row) * (Cell + Gap);
            const Win32::RECT area{left, top, left + Cell, top + Cell};
            SetMemImgDrawArea(&area);
            SetMemImgBlendMode(m.mode, m.param);
            SetMemImgDrawBright(flags & 2 ? 0xFFC060u : 0xFFFFFFu);
            const MemImgTriangleVertex v[3] = {{left + Cell + 2, top - 1, SourceSide, 0},
                                               {left - 3, top + Cell / 2, 0, SourceSide / 2},
                                               {left + Cell - 4, top + Cell + 3, SourceSide - 4, SourceSide}};
            MemImgFillTriangle(&dest, &source, v, flags & 1, flags & 4 ? &blend : nullptr, 0);
        }
    }
    if (k != 0) return;
    constexpr ModeRow flatModes[8] = {{0, 0}, {1, 160}, {1, 255}, {2, 200}, {3, 200}, {4, 0}, {10, 160}, {11, 200}};
    const int colours[3][3] = {{255, 64, 32}, {40, 200, 250}, {255, 255, 255}};
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < Columns; ++column) {
            const ModeRow& m = flatModes[column / 3];
            const int* c = colours[column % 3];
            const int left = Gap + column * (Cell + Gap), top = Gap + (firstRow + textured + row) * (Cell + Gap);
            const Win32::RECT area{left, top, left + Cell, top + Cell};
            SetMemImgDrawArea(&area);
            SetMemImgBlendMode(m.mode, m.param);
            SetMemImgDrawBright(row == 1 ? 0xFFC060u : 0xFFFFFFu);
            const std::uint32_t colour = type == 1 ? Rgb32(c[0], c[1], c[2]) | 0x80000000u : Rgb16(c[0], c[1], c[2]);
            const MemImgTriangleVertex v[3] = {{left + 2, top - 5, 0, 0},
                                               {left + Cell + 6, top + Cell - 3, 0, 0},
                                               {left - 4, top + Cell - 9, 0, 0}};
            MemImgFillTriangle(&dest, nullptr, v, column & 1, column & 1 ? &blend : nullptr, colour);
        }
    }
}

void DrawRotated(MEMIMG& dest, const MEMIMG& source, const MEMIMG& blend, int k, int firstRow) {
    for (int row = 0; row < RotatedRowCount; ++row) {
        const RotatedRow& r = RotatedRows[row];
        for (int flags = 0; flags < 8; ++flags) {
            const int left = Gap + (k * 8 + flags) * (Cell + Gap), top = Gap + (firstRow + row) * (Cell + Gap);
            const Win32::RECT area{left, top, left + Cell, top + Cell};
            SetMemImgDrawArea(&area);
            SetMemImgBlendMode(r.mode, r.param);
            SetMemImgDrawBright(flags & 2 ? 0xFFC060u : 0xFFFFFFu);
            MemImgBlitRotated(&dest, &source, left + Cell / 2, top + Cell / 2, r.angle, r.scaleX, r.scaleY, flags & 1,
                              r.turnX, r.turnY, flags & 4 ? &blend : nullptr);
        }
    }
}

bool DrawType(MEMIMG& dest, int type) {
    if (SetupMemImg(&dest, CardWidth, TypeHeight, -1, 0, type, 0, 0, 0, nullptr) != 0) return false;
    PaintBackground(dest, type);
    MEMIMG blend{};
    if (SetupMemImg(&blend, SourceSide, SourceSide, -1, 0, MemImgType_Value8, 0, 0, 0, nullptr) != 0) return false;
    for (int y = 0; y < SourceSide; ++y) {
        for (int x = 0; x < SourceSide; ++x) Put(blend, x, y, 1, static_cast<std::uint32_t>(y * 255 / (SourceSide - 1)));
    }
    bool ok = true;
    for (int k = 0; k < KindCount && ok; ++k) {
        MEMIMG source{};
        ok = MakeSource(source, type, static_cast<Kind>(k));
        for (int row = 0; row < RowCount && ok; ++row) {
            for (int flags = 0; flags < 8; ++flags) {
                const int left = Gap + (k * 8 + flags) * (Cell + Gap), top = Gap + row * (Cell + Gap);
                const Win32::RECT area{left, top, left + Cell, top + Cell};
                SetMemImgDrawArea(&area);
                SetMemImgBlendMode(Rows[row].mode, Rows[row].param);
                SetMemImgDrawBright(flags & 2 ? 0xFFC060u : 0xFFFFFFu);
                MemImgBlit(&dest, &source, left - Overhang, top - Overhang, flags & 1, flags & 4 ? &blend : nullptr);
            }
        }
        for (int row = 0; row < ScaledRowCount && ok; ++row) {
            const ScaledRow& sr = ScaledRows[row];
            for (int flags = 0; flags < 8; ++flags) {
                const int left = Gap + (k * 8 + flags) * (Cell + Gap), top = Gap + (RowCount + row) * (Cell + Gap);
                const Win32::RECT area{left, top, left + Cell, top + Cell};
                SetMemImgDrawArea(&area);
                SetMemImgBlendMode(sr.mode, sr.param);
                SetMemImgDrawBright(flags & 2 ? 0xFFC060u : 0xFFFFFFu);
                const int x0 = left - Overhang, y0 = top - Overhang, x1 = x0 + sr.w, y1 = y0 + sr.h;
                const Win32::RECT rect{sr.mirrorX ? x1 : x0, sr.mirrorY ? y1 : y0, sr.mirrorX ? x0 : x1,
                                       sr.mirrorY ? y0 : y1};
                MemImgBlitScaled(&dest, &source, &rect, flags & 1, flags & 4 ? &blend : nullptr);
            }
        }
        if (ok) DrawShapes(dest, source, blend, k, RowCount + ScaledRowCount);
        if (ok) DrawTriangleModes(dest, source, blend, k, RowCount + ScaledRowCount + ShapeRowCount, type);
        if (ok) {
            DrawRotated(dest, source, blend, k,
                        RowCount + ScaledRowCount + ShapeRowCount + TriangleModeRowCount + FlatRowCount);
        }
        if (ok) ReleaseMemImg(&source);
    }
    ReleaseMemImg(&blend);
    if (ok) DrawFlatShapes(dest, type, RowCount + ScaledRowCount + ShapeRowCount + TriangleModeRowCount);
    return ok;
}

void Le16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Le16(out, v & 0xFFFF);
    Le16(out, v >> 16);
}

// A 24-bit bottom-up BMP of the 32-bit panels above the 16-bit ones, the 16-bit fields widened to 8 bits.
std::vector<std::uint8_t> EncodeBmp(const MEMIMG& top32, const MEMIMG& bottom16) {
    const int width = CardWidth, height = 2 * TypeHeight;
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
    const std::uint32_t pixelBytes = rowBytes * static_cast<std::uint32_t>(height);
    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Le32(out, 54 + pixelBytes);
    Le32(out, 0);
    Le32(out, 54);
    Le32(out, 40);
    Le32(out, static_cast<std::uint32_t>(width));
    Le32(out, static_cast<std::uint32_t>(height));
    Le16(out, 1);
    Le16(out, 24);
    Le32(out, 0);
    Le32(out, pixelBytes);
    Le32(out, 2835);
    Le32(out, 2835);
    Le32(out, 0);
    Le32(out, 0);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            int r, g, b;
            if (y < TypeHeight) {
                const std::uint32_t v = Get(top32, x, y, 4);
                r = static_cast<int>(v >> 16 & 255), g = static_cast<int>(v >> 8 & 255), b = static_cast<int>(v & 255);
            } else {
                const std::uint32_t v = Get(bottom16, x, y - TypeHeight, 2);
                const int r5 = static_cast<int>(v >> 11), g6 = static_cast<int>(v >> 5 & 63), b5 = static_cast<int>(v & 31);
                r = r5 << 3 | r5 >> 2, g = g6 << 2 | g6 >> 4, b = b5 << 3 | b5 >> 2;
            }
            out.push_back(static_cast<std::uint8_t>(b));
            out.push_back(static_cast<std::uint8_t>(g));
            out.push_back(static_cast<std::uint8_t>(r));
        }
        for (std::uint32_t pad = static_cast<std::uint32_t>(width) * 3; pad < rowBytes; ++pad) out.push_back(0);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: memimg_card OUT.bmp\n");
        return 2;
    }
    BuildMemImgBlendTables();
    for (int i = 0; i < 256; ++i) MemImgBlendRampTable[i] = static_cast<std::uint8_t>(i);
    MEMIMG card32{}, card16{};
    if (!DrawType(card32, MemImgType_X8R8G8B8) || !DrawType(card16, MemImgType_R5G6B5)) {
        std::fprintf(stderr, "memimg_card: out of memory\n");
        return 1;
    }
    const std::vector<std::uint8_t> bmp = EncodeBmp(card32, card16);
    std::ofstream file(argv[1], std::ios::binary);
    file.write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    if (!file) {
        std::fprintf(stderr, "memimg_card: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %dx%d, drawn with the %s path\n", argv[1], CardWidth, 2 * TypeHeight,
                MemImgSimdPathName(GetMemImgSimdPath()));
    ReleaseMemImg(&card32);
    ReleaseMemImg(&card16);
    return 0;
}
