// Reference images of a message on the 32-bit software screen: colours, edge, shadow, ruby, an icon and two
// images, at draw scale 1 and 2 and at glyph scale 200, in a pixel-square face registered privately (every glyph
// square is whole pixels, so widths and pixels are exact). The images are PNG files beside this test;
// RAZOD_WRITE_REFERENCES=1 writes them anew (look at them before committing).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Library/Main/DoDada.h"
#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Platform/Win32/gdi/FontLibrary.h"
#include "Platform/Win32/kernel/SystemInfo.h"
#include "Platform/Win32/kernel/TextUtf.h"
#include "game/data/GameInfo.h"
#include "game/screen/EscapeExpand.h"
#include "game/screen/FormattedText.h"
#include "game/screen/GameFontTable.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/ScreenSystem.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "tests/common/ImageFiles.h"
#include "tests/common/SoftwareScreen.h"
#include "tools/fontgen/FontGen.h"

using namespace Game;
namespace fs = std::filesystem;

namespace {

const char* const FaceName = "Razod Message Square";

// The square face with the ruby's characters added: 漢 and 字 (bases), か, ん and じ (ruby), each 8 squares.
FontGen::TtfSpec MessageFace() {
    FontGen::TtfSpec s = FontGen::SquareFace();
    s.family = FaceName;
    auto add = [&s](std::uint32_t code, std::vector<std::string> rows) {
        s.glyphs.push_back(FontGen::TtfGlyph{{code}, 1000, 1, 8, std::move(rows)});
    };
    add(0x6F22, {"#.######", "..#..#..", "#.######", "..#..#..", "#.######", "...##...", "..#..#..", "##....##"});
    add(0x5B57, {"...##...", "########", "#......#", ".######.", "....#...", "########", "....#...", "...##..."});
    add(0x304B, {"..#.....", "..#...#.", "######.#", "..#..#..", ".#...#..", ".#...#..", "#...#...", "#.##...."});
    add(0x3093, {"...#....", "...#....", "..#.....", "..#.....", ".#.##...", ".##..#..", ".#...#.#", "#....##."});
    add(0x3058, {"#.......", "#...#.#.", "#.....#.", "#.......", "#.......", "#.......", ".#....#.", "..####.."});
    return s;
}

// A 24-bit BMP (the loader reads files by their content) of a pattern: colour(x, y) as 0xRRGGBB.
template <class Colour>
std::string Bmp(int w, int h, Colour colour) {
    const int stride = (w * 3 + 3) / 4 * 4;
    std::string b = "BM";
    auto put = [&b](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
    };
    put(54 + static_cast<std::uint32_t>(stride * h), 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(static_cast<std::uint32_t>(w), 4);
    put(static_cast<std::uint32_t>(h), 4);
    put(1, 2);
    put(24, 2);
    for (int i = 0; i < 6; ++i) put(0, 4);
    for (int y = h - 1; y >= 0; --y) {  // bottom row first
        for (int x = 0; x < w; ++x) put(colour(x, y), 3);
        for (int pad = w * 3; pad < stride; ++pad) b.push_back(0);
    }
    return b;
}

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class MessageReference : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the private face is installed.
        keptFonts_ = std::getenv("RAZOD_FONTS") ? std::optional<std::string>(std::getenv("RAZOD_FONTS")) : std::nullopt;
        setenv("RAZOD_FONTS", "none", 1);
        Win32::Stub_ReloadFontConfiguration();
        ASSERT_TRUE(TestSupport::StartSoftwareScreen());
        const FontGen::Bytes face = FontGen::WriteTtf(MessageFace());
        fontPath_ = (fs::current_path() / "message_square.ttf").string();
        ASSERT_TRUE(FontGen::SaveFile(fontPath_, face.data(), face.size()));
        const std::u16string widePath = Win32::Utf8ToUtf16(fontPath_.c_str());
        ASSERT_EQ(Win32::AddFontResourceExW(widePath.c_str(), Win32::FR_PRIVATE, nullptr), 1);

        // The icon (a 16 x 16 quarter pattern) and the image (24 x 16 stripes with a corner mark).
        fs::remove_all("Data");
        DataFolder = "Data/";
        Write("Data/BasicData/icon005.png", Bmp(16, 16, [](int x, int y) {
                  return (x < 8) == (y < 8) ? 0x30C0F0u : x == y || x + y == 15 ? 0xFFFFFFu : 0xF04080u;
              }));
        Write("Data/Picture/pic.png", Bmp(24, 16, [](int x, int y) {
                  if (x < 4 && y < 4) return 0xFFFF00u;
                  return (x / 4) % 2 ? 0x20A040u : 0x804020u + static_cast<std::uint32_t>(y * 8);
              }));

        ScreenScale = 1;
        ScreenWidth = 640;
        ScreenHeight = 480;
        ChipSize = 16;
        FrameMultiplier = 1;
        FrameCounter = 0;
        TextureFilterMode = 0;
        GameInfo = GameInfoRecord();
        GameInfo.WordSettings[15] = 300;
        GameInfo.ByteSettings[0] = 16;
        LiveScreenState() = ScreenState();
        LiveScreenState().MessageFontSize = 32;
        LiveScreenState().MessageTextValue = 2;  // shadows 2 pixels off, while \sh+ is on
        LiveScreenState().TextLayoutValue = 16;  // ruby size
        LiveScreenSystem().OsVersion.dwPlatformId = 2;
        LiveScreenSystem().LegacyTextMode = 0;
        GraphicCache = GraphicCacheTable();
    }
    void TearDown() override {
        GraphicCache = GraphicCacheTable();
        GameFonts = GameFontTable();
        MessageFontSettings = MessageFontSettingsRecord();
        RaZod::ShutDownGraphicsSystem();
        RaZod::ASyncLoad_Terminate();
        Win32::RemoveFontResourceExW(Win32::Utf8ToUtf16(fontPath_.c_str()).c_str(), Win32::FR_PRIVATE, nullptr);
        fs::remove(fontPath_);
        if (keptFonts_) setenv("RAZOD_FONTS", keptFonts_->c_str(), 1);
        else unsetenv("RAZOD_FONTS");
        Win32::Stub_ReloadFontConfiguration();
        fs::remove_all("Data");
    }

    // The game fonts in the private face with the smoothing byte given, and the icons.
    void ChooseFonts(int smoothing) {
        MessageFontSettings = MessageFontSettingsRecord();
        MessageFontSettings.FontNames = {FaceName, FaceName, FaceName, FaceName};
        MessageFontSettings.FontSmoothing = smoothing;
        GameFonts = GameFontTable();
        ChooseFallbackFont();
        ScanIconFiles();
        ASSERT_GT(GameFonts.IconHandles.size(), 5u);
        ASSERT_GT(GameFonts.IconHandles[5], 0);
    }

    // Lays the message out and draws it at (8, 8) onto a cleared screen.
    void DrawMessage() {
        RaZod::SetDrawingBlendMode(0, 255);
        RaZod::SetDrawColorModulation(255, 255, 255);
        RaZod::SetDrawClipRect(0, 0, RaZod::GraphicsSys.ScreenWidth, RaZod::GraphicsSys.ScreenHeight);
        RaZod::FillMemImgRect(&RaZod::GraphicsSys.MainScreenImage, nullptr, RaZod::MakeScreenColorCode(16, 24, 48));
        const std::string text =
            "\\sh-VA\\c[2]Wag\\c[0] T\n"          // colours
            "\\wE[2]\\cS[3]VAT\\N W\\Eag\\N\n"  // edges of width 2, none and 1, in colour 3
            "\\sh+\\cE[4]TAV\\sh- aW\n\n"     // a shadow in colour 4; a blank line below for the ruby
            // ruby, an icon, an image and a cut of it
            "\\r[漢字,かんじ]\\i[5]\\img[Picture/pic.png]\\img[<CUT/X0-12/Y0-8>Picture/pic.png]A";
        FormattedText t;
        t.source = ExpandTextEscapes(-1, -1, 0, false, false, std::nullopt, std::nullopt, false, text);
        t.showAll = true;
        t.colorsStale = false;
        // 0 white, 1 black, 2 orange, 3 green (the edge), 4 violet (the shadow), 13 gold (the ruby).
        t.colors.assign(14, RaZod::MakeScreenColorCode(128, 128, 128));
        t.colors[0] = RaZod::MakeScreenColorCode(255, 255, 255);
        t.colors[1] = RaZod::MakeScreenColorCode(0, 0, 0);
        t.colors[2] = RaZod::MakeScreenColorCode(255, 96, 64);
        t.colors[3] = RaZod::MakeScreenColorCode(64, 224, 96);
        t.colors[4] = RaZod::MakeScreenColorCode(112, 80, 255);
        t.colors[13] = RaZod::MakeScreenColorCode(255, 220, 96);
        t.x = 8;
        t.y = 8;
        t.DrawMessageText(1.0, 1.0, 0, 0.0);
        t.DrawMessageText(1.0, 1.0, 1, 0.0);
    }

    // The top-left w x h pixels of the screen as RGB bytes, compared with the stored image of that name.
    void Compare(const std::string& name, int w, int h) {
        const RaZod::MEMIMG& m = RaZod::GraphicsSys.MainScreenImage;
        ASSERT_LE(w, m.width);
        ASSERT_LE(h, m.height);
        std::vector<std::uint8_t> rgb;
        rgb.reserve(static_cast<std::size_t>(w) * h * 3);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* row = m.pixels + static_cast<std::ptrdiff_t>(y) * m.base->pitch;
            for (int x = 0; x < w; ++x) {
                rgb.push_back(row[x * 4 + 2]);
                rgb.push_back(row[x * 4 + 1]);
                rgb.push_back(row[x * 4]);
            }
        }
        // Nothing may reach the edges of the compared area: the message lies wholly inside it.
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x) {
                if (x < w - 1 && y < h - 1) continue;
                const std::uint8_t* p = m.pixels + static_cast<std::ptrdiff_t>(y) * m.base->pitch + x * 4;
                ASSERT_EQ(p[2] << 16 | p[1] << 8 | p[0], 0x101830) << name << " draws at (" << x << ", " << y << ")";
            }
        const std::string file = name + ".png";
        const std::string path = std::string(RAZOD_SOURCE_DIR) + "/tests/game/messagetext/reference/" + file;
        EXPECT_EQ(TestSupport::MatchReferencePng(path, file, w, h, rgb), "") << name;
    }

    std::optional<std::string> keptFonts_;
    std::string fontPath_;
};

TEST_F(MessageReference, DrawScaleOne) {
    ChooseFonts(0);
    DrawMessage();
    Compare("message_scale1", 200, 192);
}

TEST_F(MessageReference, DrawScaleTwo) {
    ScreenScale = 2;
    ChooseFonts(0);
    DrawMessage();
    Compare("message_scale2", 352, 352);
}

// Fonts made at half size and drawn double: sizes 64 and 32 make glyphs of 32 and 16 pixels, whole squares.
TEST_F(MessageReference, GlyphScale200) {
    LiveScreenState().MessageFontSize = 64;
    LiveScreenState().TextLayoutValue = 32;
    ChooseFonts(2);
    ASSERT_EQ(GameFonts.GlyphScale, 200);
    DrawMessage();
    Compare("message_glyph200", 352, 352);
}

}  // namespace
