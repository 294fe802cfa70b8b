// Reference images of the message and choice windows on the 32-bit software screen: a message with its wait
// cursor above a two-way choice with frame and cursor, at draw scale 1 and 2 and data versions 230 and 229,
// compared with the PNG files beside this test. RAZOD_WRITE_REFERENCES=1 writes them anew (look at them first).
#include "tests/game/windows/WindowFixture.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Library/Main/DoDada.h"
#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "tests/common/ImageFiles.h"
#include "tools/fontgen/FontGen.h"

namespace WindowTest {
namespace {

namespace fs = std::filesystem;

// An RGB image drawn by `paint` (black is the transparent colour).
template <typename Paint>
void WriteImage(const std::string& name, int w, int h, Paint paint) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w * h * 3), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = paint(x, y);
            std::uint8_t* p = &rgb[static_cast<std::size_t>((y * w + x) * 3)];
            p[0] = static_cast<std::uint8_t>(c >> 16);
            p[1] = static_cast<std::uint8_t>(c >> 8);
            p[2] = static_cast<std::uint8_t>(c);
        }
    fs::create_directories(fs::path("Data/" + name).parent_path());
    ASSERT_TRUE(TestSupport::WritePngRgb("Data/" + name, w, h, rgb));
}

class WindowReference : public Windows {
protected:
    void SetUp() override {
        // The software screen, and the windows on the fixture's images first.
        Windows::SetUp();
        // The windows' texts in a face of letters each a 6 x 10 pattern of its own, advance 8 (at size 20 one
        // square is one pixel; the cell is 20 high, the pattern's top 4 below the cell's).
        FontGen::TtfSpec face;
        face.family = "Window Letters";
        face.unitsPerEm = 2000;
        face.pixel = 100;
        face.ascender = face.winAscent = 1600;
        face.descender = -400;
        face.winDescent = 400;
        face.glyphs.push_back(FontGen::TtfGlyph{{}, 800, 0, 0, {}});
        for (char ch : std::string("ABCDEHIMNOWYacehiostwy?")) {
            std::vector<std::string> rows;
            for (int y = 0; y < 10; ++y) {
                std::string row;
                for (int x = 0; x < 6; ++x) row += x == 0 || y == 9 || (x + y * (ch % 5 + 1)) % 4 == 0 ? '#' : '.';
                rows.push_back(row);
            }
            face.glyphs.push_back(FontGen::TtfGlyph{{static_cast<std::uint32_t>(ch)}, 800, 0, 12, rows});
        }
        face.glyphs.push_back(FontGen::TtfGlyph{{' '}, 800, 0, 0, {}});
        ASSERT_TRUE(faces_->Add(face));
        MessageFontSettings.FontNames = {"Window Letters", "", "", ""};

        fs::remove_all("Data");
        DataFolder = "Data/";
        // Wait cursor 16 x 20, two frames of 10; frame 24 x 24 in cells of 8; cursor 24 x 24, one frame of 8 x 8 cells.
        WriteImage("SystemFile/WaitCursor.png", 16, 20, [](int x, int y) -> std::uint32_t {
            const int row = y % 10;
            return row < 8 && x >= row && x < 16 - row ? (y < 10 ? 0xF0E0A0u : 0xA0E0F0u) : 0u;
        });
        WriteImage("SystemFile/ChoiceFrame.png", 24, 24, [](int x, int y) -> std::uint32_t {
            const int edge = std::min(std::min(x, y), std::min(23 - x, 23 - y));
            return edge < 2 ? 0xE0E0F0u : edge < 3 ? 0x303050u : 0x182870u;
        });
        WriteImage("SystemFile/ChoiceCursor.png", 24, 24, [](int x, int y) -> std::uint32_t {
            const int edge = std::min(std::min(x, y), std::min(23 - x, 23 - y));
            return edge < 1 ? 0xFFFFFFu : 0x406080u;
        });

        // The real library below the windows.
        choice_->ReleaseImages();
        WindowServices = savedWindows_;
        SetWindowImages("SystemFile/WaitCursor.png", 2, "SystemFile/ChoiceFrame.png", "SystemFile/ChoiceCursor.png", 1,
                        0xFFFFFF);
        GameFonts = GameFontTable();
        ChooseFallbackFont();
    }
    void TearDown() override {
        Windows::TearDown();
        GameFonts = GameFontTable();
        fs::remove_all("Data");
    }

    // A message with a choice after it, up to the point where the choice takes keys, the second choice
    // highlighted and the frame faded in; then one drawing of both windows with the wait cursor forced on.
    void DrawScene(int version, int scale) {
        SetVersion(version);
        ScreenScale = scale;
        LiveScreenState().WaitCursorX = 160;
        message_->LoadSkin();
        choice_->LoadChoiceCursor();
        EventInterpreter waiter;
        SendMessage("Which way?", waiter);
        LiveScreenSystem().MessageFollowedByChoice = 1;
        SendChoices({"Yes", "No"}, 2, waiter, 0, true);
        for (int i = 0; i < 20 && LiveScreenSystem().CurrentChoice < 0; ++i) Frame();
        ASSERT_EQ(LiveScreenSystem().CurrentChoice, 0);
        Direction(2);
        Frame();
        for (int i = 0; i < 10 && choice_->alpha < 255; ++i) Frame();
        ASSERT_EQ(choice_->alpha, 255);
        RaZod::FillMemImgRect(&RaZod::GraphicsSys.MainScreenImage, nullptr, 0);
        message_->waitingForKey = true;
        message_->DrawMessageWindow();
        choice_->Draw();
        message_->Reset();
        choice_->Reset();
    }

    void Compare(const std::string& name) {
        const RaZod::MEMIMG& m = RaZod::GraphicsSys.MainScreenImage;
        std::vector<std::uint8_t> rgb;
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x) {
                const std::uint32_t c =
                    *reinterpret_cast<const std::uint32_t*>(m.pixels + static_cast<std::ptrdiff_t>(y) * m.base->pitch + x * 4);
                rgb.push_back(static_cast<std::uint8_t>(c >> 16));
                rgb.push_back(static_cast<std::uint8_t>(c >> 8));
                rgb.push_back(static_cast<std::uint8_t>(c));
            }
        const std::string path = std::string(RAZOD_SOURCE_DIR) + "/tests/game/windows/reference/" + name;
        const char* write = std::getenv("RAZOD_WRITE_REFERENCES");
        if (write != nullptr && std::string(write) == "1") {
            ASSERT_TRUE(TestSupport::WritePngRgb(path, m.width, m.height, rgb)) << path;
            return;
        }
        int w = 0, h = 0;
        std::vector<std::uint8_t> ref;
        ASSERT_TRUE(TestSupport::ReadPngRgb(path, &w, &h, &ref)) << path;
        ASSERT_EQ(w, m.width);
        ASSERT_EQ(h, m.height);
        std::size_t first = 0;
        const int differing = TestSupport::CountRgbDifferences(rgb, ref, 0, &first);
        if (differing > 0) TestSupport::WritePngRgb(name, m.width, m.height, rgb);  // left in the work folder
        EXPECT_EQ(differing, 0) << "first at (" << first % static_cast<std::size_t>(w) << ", "
                                << first / static_cast<std::size_t>(w) << "); this run's image: " << name;
    }
};

TEST_F(WindowReference, Version230Scale1) {
    DrawScene(230, 1);
    Compare("windows_230_1.png");
}

TEST_F(WindowReference, Version229Scale1) {
    DrawScene(229, 1);
    Compare("windows_229_1.png");
}

TEST_F(WindowReference, Version230Scale2) {
    DrawScene(230, 2);
    Compare("windows_230_2.png");
}

TEST_F(WindowReference, Version229Scale2) {
    DrawScene(229, 2);
    Compare("windows_229_2.png");
}

}  // namespace
}  // namespace WindowTest
