// Reference images of strings on the software screen at 32 and 16 bits: every font type and edge size, blend
// modes, brightness, scale, rotation, vertical writing and the built-in font (exact), and system faces (IPAGothic,
// DejaVu Sans, within a tolerance for other FreeType builds), compared with PNG files kept beside this test.
// RAZOD_WRITE_REFERENCES=1 writes the files anew (look at them before committing).
#include "tests/library/font/FontTestSupport.h"

#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

#include "Library/Main/DoDadaString.h"
#include "Library/Main/DxBaseImage.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/Windows/DoDadaWin.h"
#include "tests/common/ImageFiles.h"
#include "tools/fontgen/FontGen.h"
#include "Platform/Win32/kernel/SystemInfo.h"
#include "Platform/Win32/kernel/TextUtf.h"

namespace {

using namespace RaZod;
using FontTestSupport::FontTest;
using FontWriter::FntfSpec;

// Glyphs of 8 x 10 with a pattern in every level the image format has: 'A' a gradient, 'B' a frame, 'C' a
// diagonal; offsets (1, 4), advance 9; height 18, cell 16.
FntfSpec PatternSpec(std::uint8_t imageFormat) {
    FntfSpec spec;
    spec.cellSize = 16;
    spec.height = 18;
    spec.imageFormat = imageFormat;
    const int top = imageFormat == 0 ? 1 : imageFormat == 1 ? 15 : 255;
    auto glyph = [&](std::uint32_t code, auto level) {
        FontWriter::FntfGlyph g;
        g.code = code;
        g.width = 8;
        g.height = 10;
        g.offsetX = 1;
        g.offsetY = 4;
        g.advance = 9;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 8; ++x) g.pixels.push_back(static_cast<std::uint8_t>(level(x, y)));
        return g;
    };
    spec.glyphs = {
        glyph('A', [&](int x, int y) { return imageFormat == 0 ? (x + y) % 2 : (x + y) * top / 16; }),
        glyph('B', [&](int x, int y) { return x == 0 || y == 0 || x == 7 || y == 9 ? top : 0; }),
        glyph('C', [&](int x, int y) { return x == y || x + 1 == y ? top : 0; }),
    };
    return spec;
}

int FromData(const FntfSpec& spec, int edge) {
    const FontWriter::Bytes data = FontWriter::WriteFntf(spec);
    return CreateFontHandleFromData(nullptr, data.data(), static_cast<int>(data.size()), edge, -1, 0);
}

std::uint32_t Colour(int r, int g, int b) { return PackPixelColor(GraphicsSys.MainScreenImage.base->format, r, g, b, 255); }

// The screen as 8-bit RGB rows (16-bit channels widened by repeating their top bits).
std::vector<std::uint8_t> ScreenRgb() {
    const MEMIMG& m = GraphicsSys.MainScreenImage;
    const bool wide = GetMemImgBytesPerPixel(m.base) == 4;
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(m.width) * m.height * 3);
    for (int y = 0; y < m.height; ++y) {
        const std::uint8_t* row = m.pixels + static_cast<std::ptrdiff_t>(y) * m.base->pitch;
        for (int x = 0; x < m.width; ++x) {
            if (wide) {
                out.push_back(row[x * 4 + 2]);
                out.push_back(row[x * 4 + 1]);
                out.push_back(row[x * 4]);
            } else {
                const unsigned v = static_cast<unsigned>(row[x * 2] | row[x * 2 + 1] << 8);
                const unsigned r = v >> 11, g = (v >> 5) & 63, b = v & 31;
                out.push_back(static_cast<std::uint8_t>(r << 3 | r >> 2));
                out.push_back(static_cast<std::uint8_t>(g << 2 | g >> 4));
                out.push_back(static_cast<std::uint8_t>(b << 3 | b >> 2));
            }
        }
    }
    return out;
}

using TestSupport::ReadPngRgb;
using TestSupport::WritePngRgb;

class FontReferenceTest : public FontTest {
protected:
    // Draws the scene onto a cleared screen.
    void DrawScene() {
        const MEMIMG& screen = GraphicsSys.MainScreenImage;
        SetDrawingBlendMode(0, 255);
        SetDrawColorModulation(255, 255, 255);
        SetDrawClipRect(0, 0, GraphicsSys.ScreenWidth, GraphicsSys.ScreenHeight);
        FillMemImgRect(&GraphicsSys.MainScreenImage, nullptr, Colour(16, 24, 48));
        const std::uint32_t body = Colour(255, 220, 96), edge = Colour(160, 0, 40);
        // every font type of the platform fonts (square glyphs), edge types at edge sizes 1, 2 and 5
        int slot = 0;
        auto at = [&](int* x, int* y) {
            *x = 8 + (slot % 8) * 78;
            *y = 8 + (slot / 8) * 30;
            ++slot;
        };
        for (int type : {0, 1, 2, 3, 18, 19, 34, 35, 50, 51}) {
            for (int e : {1, 2, 5}) {
                if (!(type & FontTypeEdgeBit) && e != 1) continue;
                const int h = Make(type, (type & FontTypeEdgeBit) ? e : -1);
                ASSERT_GE(h, 0) << type;
                int x, y;
                at(&x, &y);
                EXPECT_EQ(DrawStringWithFontW(x, y, u"AB C", -1, body, h, edge, 0), 0);
            }
        }
        // FNTF fonts of the three image formats, with edges 0, 1, 2 and 5
        for (std::uint8_t format : {0, 1, 2})
            for (int e : {0, 1, 2, 5}) {
                const int h = FromData(PatternSpec(format), e);
                ASSERT_GE(h, 0);
                fntf_[format][e == 0 ? 0 : 1] = h;
                int x, y;
                at(&x, &y);
                EXPECT_EQ(DrawStringWithFontW(x, y, u"ABC", -1, body, h, edge, 0), 0);
            }
        const int plain = fntf_[0][0], aa = fntf_[2][0], aaEdge = fntf_[2][1];
        // blend modes 0, 1 (128) and 2 over a striped background
        int y = 8 + (slot / 8 + 1) * 30;
        for (int i = 0; i < 6; ++i) {
            const Win32::RECT stripe{8 + i * 16, y, 8 + i * 16 + 8, y + 3 * 26};
            FillMemImgRect(&GraphicsSys.MainScreenImage, &stripe, Colour(40 * i, 200 - 30 * i, 120));
        }
        const int modes[3][2] = {{0, 255}, {1, 128}, {2, 255}};
        for (int m = 0; m < 3; ++m) {
            SetDrawingBlendMode(modes[m][0], modes[m][1]);
            EXPECT_EQ(DrawStringWithFontW(8, y + m * 26, u"ABCA", -1, body, plain, edge, 0), 0);
            EXPECT_EQ(DrawStringWithFontW(48, y + m * 26, u"ABCA", -1, body, aa, edge, 0), 0);
            EXPECT_EQ(DrawStringWithFontW(88, y + m * 26, u"ABC", -1, body, aaEdge, edge, 0), 0);
        }
        SetDrawingBlendMode(0, 255);
        // a draw brightness
        SetDrawColorModulation(255, 128, 64);
        EXPECT_EQ(DrawStringWithFontW(130, y, u"ABC", -1, body, plain, edge, 0), 0);
        EXPECT_EQ(DrawStringWithFontW(130, y + 26, u"ABC", -1, body, aaEdge, edge, 0), 0);
        SetDrawColorModulation(255, 255, 255);
        // scale 2, horizontal
        EXPECT_EQ(DrawExtendStringWithFontW(170, y, 2.0, 2.0, u"ABC", -1, body, aaEdge, edge, 0), 0);
        EXPECT_EQ(DrawExtendStringFWithFontW(170.5f, y + 44.5f, 2.0, 1.5, u"CBA", -1, body, plain, edge, 0), 0);
        // a 30 degree rotation about the string's middle (at scale 1 and 1.5), and angle 0 scaled
        EXPECT_EQ(DrawRotateStringWithFontW(360, y + 30, 1.0, 1.0, 13.5, 9.0, 0.5235987755982988, body, aa, edge, 0,
                                            u"ABC", -1),
                  0);
        EXPECT_EQ(DrawRotateStringWithFontW(440, y + 30, 1.5, 1.5, 13.5, 9.0, 0.5235987755982988, body, plain, edge, 0,
                                            u"ABC", -1),
                  0);
        EXPECT_EQ(DrawRotateStringWithFontW(540, y + 30, 2.0, 1.0, 13.5, 9.0, 0.0, body, aa, edge, 0, u"ABC", -1), 0);
        // vertical writing: plain, and scale 2 (first column at x)
        const int v = y + 100;
        EXPECT_EQ(DrawStringWithFontW(100, v, u"AB\nCA", -1, body, aaEdge, edge, 1), 0);
        EXPECT_EQ(DrawStringWithFontW(200, v, u"AB\nCA", -1, body, plain, edge, 1), 0);
        EXPECT_EQ(DrawExtendStringWithFontW(340, v, 2.0, 2.0, u"AB\nC", -1, body, plain, edge, 1), 0);
        EXPECT_EQ(DrawExtendStringWithFontW(480, v, 2.0, 2.0, u"AB\nC", -1, body, aaEdge, edge, 1), 0);
        // the built-in font (the default font once no platform font can be made)
        FontPlatform = FontPlatformOps{};
        ASSERT_EQ(SetDefaultFontSize(15), 0);
        ASSERT_EQ(Font_IsBuiltInDefault(), 1);
        EXPECT_EQ(DrawStringDefaultFont(8, 440, "Hello, World! 0123 {|}~", body, 0), 0);
        SetDrawingBlendMode(1, 128);
        EXPECT_EQ(DrawStringDefaultFont(8, 458, "Half-transparent text", Colour(255, 255, 255), 0), 0);
        SetDrawingBlendMode(0, 255);
        (void)screen;
    }
    // System faces through the platform back end: "日本語とEnglish" in IPAGothic type 34 at 22 pixels, and DejaVu Sans.
    void DrawSystemScene() {
        FontPlatform = FontGdiBackEnd;
        SetDrawingBlendMode(0, 255);
        SetDrawColorModulation(255, 255, 255);
        SetDrawClipRect(0, 0, GraphicsSys.ScreenWidth, GraphicsSys.ScreenHeight);
        FillMemImgRect(&GraphicsSys.MainScreenImage, nullptr, Colour(16, 24, 48));
        const int gothic = CreateFontHandleWithParams(nullptr, u"IPAGothic", 22, 4, RU_ZEZEVODA_ANTIALIASING_8X8, 1,
                                                      -1, 0, -1, 0);
        const int gothicEdge = CreateFontHandleWithParams(nullptr, u"IPAGothic", 22, 4,
                                                          RU_ZEZEVODA_ANTIALIASING_EDGE_8X8, 1, 2, 0, -1, 0);
        const int sans = CreateFontHandleWithParams(nullptr, u"DejaVu Sans", 16, 4, RU_ZEZEVODA_ANTIALIASING_4X4, 0,
                                                    -1, 0, -1, 0);
        const int sansPlain = CreateFontHandleWithParams(nullptr, u"DejaVu Sans", 16, 4, RU_ZEZEVODA_NORMAL, 0, -1, 0,
                                                         -1, 0);
        ASSERT_GE(gothic, 0);
        ASSERT_GE(gothicEdge, 0);
        ASSERT_GE(sans, 0);
        ASSERT_GE(sansPlain, 0);
        char16_t face[256] = {};
        int size = 0, thickness = 0, type = 0, charSet = 0, edge = 0, italic = 0;
        ASSERT_EQ(GetFontStateOfHandle(face, &size, &thickness, gothic, &type, &charSet, &edge, &italic), 0);
        ASSERT_EQ(std::u16string(face), u"IPAGothic");
        ASSERT_EQ(type, 34);
        const std::uint32_t white = Colour(255, 255, 255), gold = Colour(255, 220, 96), red = Colour(160, 0, 40);
        const char16_t* text = u"日本語とEnglish";
        EXPECT_EQ(DrawStringWithFontW(20, 20, text, -1, white, gothic, 0, 0), 0);
        EXPECT_EQ(DrawStringWithFontW(20, 60, text, -1, gold, gothicEdge, red, 0), 0);
        SetDrawingBlendMode(1, 128);
        EXPECT_EQ(DrawStringWithFontW(20, 100, text, -1, white, gothic, 0, 0), 0);
        SetDrawingBlendMode(0, 255);
        EXPECT_EQ(DrawExtendStringWithFontW(20, 140, 2.0, 2.0, text, -1, white, gothic, 0, 0), 0);
        EXPECT_EQ(DrawRotateStringWithFontW(420, 120, 1.0, 1.0, 80, 11, 0.5235987755982988, gold, gothicEdge, red, 0,
                                            text, -1),
                  0);
        EXPECT_EQ(DrawStringWithFontW(560, 200, text, -1, white, gothic, 0, 1), 0);
        EXPECT_EQ(DrawStringWithFontW(20, 240, u"DejaVu Sans: English text 0123", -1, white, sans, 0, 0), 0);
        EXPECT_EQ(DrawStringWithFontW(20, 270, u"DejaVu Sans: English text 0123", -1, gold, sansPlain, 0, 0), 0);
    }
    // The fontgen square face registered privately: at 16 pixels (32 at scale 2) every square is whole pixels,
    // so the glyphs are exact in every font type.
    void DrawFontgenScene() {
        FontPlatform = FontGdiBackEnd;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        const std::string path = std::string(cwd) + "/square.ttf";
        const FontGen::Bytes bytes = FontGen::WriteTtf(FontGen::SquareFace());
        ASSERT_TRUE(FontGen::SaveFile(path, bytes.data(), bytes.size()));
        const std::u16string wide = Win32::Utf8ToUtf16(path.c_str());
        ASSERT_EQ(Win32::AddFontResourceExW(wide.c_str(), Win32::FR_PRIVATE, nullptr), 1);
        SetDrawingBlendMode(0, 255);
        SetDrawColorModulation(255, 255, 255);
        SetDrawClipRect(0, 0, GraphicsSys.ScreenWidth, GraphicsSys.ScreenHeight);
        FillMemImgRect(&GraphicsSys.MainScreenImage, nullptr, Colour(16, 24, 48));
        const std::uint32_t body = Colour(255, 220, 96), edge = Colour(160, 0, 40);
        int row = 0;
        for (int type : {0, 1, 2, 3, 18, 19, 34, 35, 50, 51})
            for (int size : {16, 32}) {
                const int h = CreateFontHandleWithParams(nullptr, u"Razod Square", size, 4, type, 0,
                                                         (type & FontTypeEdgeBit) ? 2 : -1, 0, -1, 0);
                ASSERT_GE(h, 0) << type;
                const int x = 8 + (row % 2) * 300, y = 8 + (row / 2) * 44;
                ++row;
                EXPECT_EQ(DrawStringWithFontW(x, y, u"VAT Wag \U00020B9F", -1, body, h, edge, 0), 0);
            }
        Win32::RemoveFontResourceExW(wide.c_str(), Win32::FR_PRIVATE, nullptr);
    }
    // tolerance: the largest channel difference allowed, and how many channel values may exceed it
    void Compare(int depth, const char* stem = "strings_", int tolerance = 0, int outliers = 0) {
        const std::string name = stem + std::to_string(depth) + ".png";
        const std::string path = std::string(RAZOD_SOURCE_DIR) + "/tests/library/font/reference/" + name;
        const std::vector<std::uint8_t> rgb = ScreenRgb();
        const int w = GraphicsSys.MainScreenImage.width, h = GraphicsSys.MainScreenImage.height;
        const char* write = std::getenv("RAZOD_WRITE_REFERENCES");
        if (write != nullptr && std::string(write) == "1") {
            ASSERT_TRUE(WritePngRgb(path, w, h, rgb)) << path;
            return;
        }
        int rw = 0, rh = 0;
        std::vector<std::uint8_t> ref;
        ASSERT_TRUE(ReadPngRgb(path, &rw, &rh, &ref)) << path;
        ASSERT_EQ(rw, w);
        ASSERT_EQ(rh, h);
        int differing = 0, firstX = -1, firstY = -1;
        for (std::size_t i = 0; i < rgb.size(); ++i)
            if (std::abs(int(rgb[i]) - int(ref[i])) > tolerance) {
                if (differing++ == 0) {
                    firstX = static_cast<int>(i / 3 % static_cast<std::size_t>(w));
                    firstY = static_cast<int>(i / 3 / static_cast<std::size_t>(w));
                }
            }
        if (differing > outliers) WritePngRgb(name, w, h, rgb);  // left in the test's work folder to look at
        EXPECT_LE(differing, outliers) << "first at (" << firstX << ", " << firstY << "); this run's image: " << name;
    }
    int fntf_[3][2] = {};
};

TEST_F(FontReferenceTest, StringsAt32Bits) {
    Start(true, 32);
    DrawScene();
    Compare(32);
}

TEST_F(FontReferenceTest, StringsAt16Bits) {
    Start(true, 16);
    DrawScene();
    Compare(16);
}

TEST_F(FontReferenceTest, FontgenFaceAt32Bits) {
    Start(false, 32);
    DrawFontgenScene();
    Compare(32, "fontgen_");
}

TEST_F(FontReferenceTest, FontgenFaceAt16Bits) {
    Start(false, 16);
    DrawFontgenScene();
    Compare(16, "fontgen_");
}

// FreeType builds may differ by a few levels on anti-aliased edges and by a pixel on a rounded metric: 48 levels
// per channel, and 0.2 % of the channel values beyond that.
constexpr int SystemTolerance = 48;
constexpr int SystemOutliers = 640 * 480 * 3 / 500;

TEST_F(FontReferenceTest, SystemFacesAt32Bits) {
    Start(false, 32);
    DrawSystemScene();
    Compare(32, "system_", SystemTolerance, SystemOutliers);
}

TEST_F(FontReferenceTest, SystemFacesAt16Bits) {
    Start(false, 16);
    DrawSystemScene();
    Compare(16, "system_", SystemTolerance, SystemOutliers);
}

}  // namespace
