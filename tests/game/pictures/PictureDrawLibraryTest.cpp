// Pictures drawn through the library's software renderer: blended pixels over a known background.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/VaDAzavIdid.h"
#include "game/pictures/PictureDraw.h"
#include "game/pictures/PictureEffects.h"
#include "game/pictures/PictureValues.h"
#include "game/shell/ShellSettings.h"
#include "game/pictures/PictureImages.h"
#include "tests/common/SoftwareScreen.h"
#include "tests/game/pictures/PictureTestGlobals.h"
#include "tests/library/imageload/ImageFileBuilders.h"

using namespace Game;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A w x h RGB PNG of one colour.
Bytes SolidPng(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Builds one row vector per image line, each holding r, g, b repeated w times, so the 16 x 16
    // test image has 16 rows of 48 bytes before ImageFileBuilders::Png encodes them.
    ImageFileBuilders::PngSpec spec;
    spec.width = w;
    spec.height = h;
    for (int y = 0; y < h; ++y) {
        Bytes row;
        for (int x = 0; x < w; ++x) row.insert(row.end(), {r, g, b});
        spec.rows.push_back(row);
    }
    return ImageFileBuilders::Png(spec);
}

struct Rgb {
    int r, g, b;
};

// Splits the draw target pixel as 0xRRGGBB, with red in bits 16-23, green in 8-15 and blue in 0-7;
// for example, the background reads as 0x0000C8, which gives (0, 0, 200).
Rgb ScreenPixel(int x, int y) {
    const std::uint32_t v = static_cast<std::uint32_t>(RaZod::GetDrawTargetPixel(x, y));
    return {static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)};
}

// Allows one step either way per channel to absorb rounding in the blend; for example, 128 / 255
// of 200 is 100.39.
void ExpectNear(Rgb got, double r, double g, double b, const char* what) {
    EXPECT_NEAR(got.r, r, 1.0) << what;
    EXPECT_NEAR(got.g, g, 1.0) << what;
    EXPECT_NEAR(got.b, b, 1.0) << what;
}

class PictureDrawLibraryTest : public ::testing::Test {
protected:
    // Draw globals are reset before the software screen starts, and Data is wiped and the solid
    // PNG written again, so every test loads the same file; GameFolder "Data/" makes the name
    // "Picture/solid.png" resolve inside it.
    void SetUp() override {
        PictureTests::ResetDrawGlobals();
        ASSERT_TRUE(TestSupport::StartSoftwareScreen());
        fs::remove_all("Data");
        fs::create_directories("Data/Picture");
        std::ofstream("Data/Picture/solid.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(Png().data()), static_cast<std::streamsize>(Png().size()));
        GameFolder = "Data/";
        SceneMode = 1;
        TestPlayFlag = 0;
    }
    // Cached picture images are released before the graphics system shuts down, then asynchronous
    // loading is stopped.
    void TearDown() override {
        ClearPictureImageCache();
        RaZod::ShutDownGraphicsSystem();
        RaZod::ASyncLoad_Terminate();
    }
    // The static local encodes the PNG bytes once and shares them across all tests.
    static const Bytes& Png() {
        static const Bytes png = SolidPng(16, 16, 200, 100, 50);
        return png;
    }
    // The background: (0, 0, 200) everywhere.
    static void Background() {
        // Blend mode 0 at 255 makes the box overwrite what is there instead of blending with it.
        RaZod::SetDrawingBlendMode(0, 255);
        RaZod::DrawBoxShape(0, 0, 640, 480, RaZod::MakeScreenColorCode(0, 0, 200), 1);
    }
    // Loads the file into a fresh record, marks it loaded and sets each current value equal to its
    // start value, with totalFrames 1.
    static PictureRecord Loaded(double x, double y) {
        PictureRecord rec;
        EXPECT_TRUE(LoadPictureImage(rec, 1, 1, "Picture/solid.png"));
        rec.number = 1;
        rec.notLoaded = 0;
        rec.x = rec.startX = x;
        rec.y = rec.startY = y;
        rec.opacity = rec.startOpacity = 255;
        rec.totalFrames = 1;
        return rec;
    }
};

}  // namespace

TEST_F(PictureDrawLibraryTest, HalfOpacityBlendsOverTheBackground) {
    Background();
    PictureRecord rec = Loaded(10, 10);
    rec.opacity = rec.startOpacity = 128;
    DrawPicture(rec, true);
    // Each check is background + (picture - background) x a: red 0 + 200 x 0.502 ≈ 100.4, and blue
    // 200 + (50 - 200) x 0.502 ≈ 124.7.
    const double a = 128.0 / 255.0;
    ExpectNear(ScreenPixel(12, 12), 200 * a, 100 * a, 200 + (50 - 200) * a, "inside");
    // Placed at 10 and 16 pixels wide, the picture covers 10..25, so 25 is its last column and 26
    // and 9 lie outside it.
    ExpectNear(ScreenPixel(25, 25), 200 * a, 100 * a, 200 + (50 - 200) * a, "last pixel");
    ExpectNear(ScreenPixel(26, 26), 0, 0, 200, "outside");
    ExpectNear(ScreenPixel(9, 12), 0, 0, 200, "left of it");
    // The draw state is back to plain drawing.
    EXPECT_EQ(RaZod::DrawSettings.BlendMode, 0);
    EXPECT_EQ(RaZod::DrawSettings.BlendParam, 255);
    EXPECT_EQ(RaZod::DrawSettings.Bright & 0xFFFFFFu, 0xFFFFFFu);
}

TEST_F(PictureDrawLibraryTest, ColourPassesDarkenAndAdd) {
    Background();
    // Red -100: modulated to 155 / 255 of the red channel, one pass.
    PictureRecord dark = Loaded(0, 0);
    dark.colorR = dark.startColorR = -100;
    DrawPicture(dark, true);
    // Red is scaled by (255 - 100) / 255: 200 x 155 / 255 ≈ 121.6, with green and blue unchanged.
    ExpectNear(ScreenPixel(5, 5), 200 * 155 / 255.0, 100, 50, "darkened");
    // Blue +100: drawn normally, then its blue added once more at 100 / 255.
    PictureRecord bright = Loaded(100, 0);
    bright.colorB = bright.startColorB = 100;
    DrawPicture(bright, true);
    // Blue ends at 50 + 50 x 100 / 255 ≈ 69.6 while red and green keep the image's values.
    ExpectNear(ScreenPixel(105, 5), 200, 100, 50 + 50 * 100 / 255.0, "brightened");
    // A screen-sized move at scale 2 doubles the drawn box.
    ScreenScale = 2;
    PictureRecord big = Loaded(100, 100);
    DrawPicture(big, true);
    ExpectNear(ScreenPixel(231, 231), 200, 100, 50, "scaled inside");
    ExpectNear(ScreenPixel(232, 232), 0, 0, 200, "scaled outside");
}

TEST_F(PictureDrawLibraryTest, ShapesAndGradientsReachTheScreen) {
    Background();
    PictureRecord box = PictureTests::GeneratedPicture(0, 300, 300, 20, 10);
    // Green and blue at -255 take those channels out, leaving the box at (255, 0, 0) as the check
    // expects.
    box.colorG = box.startColorG = -255;
    box.colorB = box.startColorB = -255;
    DrawPicture(box, true);
    ExpectNear(ScreenPixel(305, 305), 255, 0, 0, "red box");
    PictureRecord gradient = PictureTests::GeneratedPicture(4, 400, 300, 100, 10);
    // The checks expect brightness to fall across the 100-pixel width: 255 at x 400, about 128 at
    // 450 and 3 at 499.
    gradient.shapeParam = 999000;
    DrawPicture(gradient, true);
    ExpectNear(ScreenPixel(400, 305), 255, 255, 255, "gradient start");
    ExpectNear(ScreenPixel(450, 305), 128, 128, 128, "gradient middle");
    ExpectNear(ScreenPixel(499, 305), 3, 3, 3, "gradient end");
}

// An inverted picture in both software copy paths (a private load of the file, and a drawn copy without alpha
// for a capture), then the filter removed again with nothing left behind; with Game.ini's SoftModeFlag 0 too,
// since only the software renderer runs here (alpha draw targets cannot be made: the filter used to be lost).
TEST_F(PictureDrawLibraryTest, AnInvertedPictureAndItsRemoval) {
    // Runs four combinations, both SoftModeFlag values times both copy paths; captureKind 2
    // selects the drawn copy.
    for (int soft : {1, 0}) {
        SoftModeFlag = soft;
        for (int capture : {0, 1}) {
            PictureRecord rec = Loaded(10, 10);
            rec.fileName = "Picture/solid.png";
            if (capture == 1) rec.captureKind = 2;
            // The handle count is taken first so the removal can be checked to release every
            // handle the filter made.
            const int before = RaZod::CountGraphHandles();
            ApplyPictureEffect(rec, 24, 0, 0, 0, 0);
            ASSERT_NE(rec.filteredGraph, -1) << soft << " " << capture;
            Background();
            DrawPicture(rec, true);
            // Each channel is inverted as 255 minus its value: 255 - 200 = 55, 255 - 100 = 155,
            // 255 - 50 = 205.
            ExpectNear(ScreenPixel(12, 12), 55, 155, 205, capture ? "inverted, drawn copy" : "inverted, private copy");
            ExpectNear(ScreenPixel(26, 26), 0, 0, 200, "outside");
            // Effect 27 removes the filter, after which the handle count must match the count from
            // before effect 24.
            ApplyPictureEffect(rec, 27, 0, 0, 0, 0);
            EXPECT_EQ(RaZod::CountGraphHandles(), before);
            Background();
            DrawPicture(rec, true);
            ExpectNear(ScreenPixel(12, 12), 200, 100, 50, "unfiltered again");
        }
    }
    // The global is left at 0 for the tests that follow.
    SoftModeFlag = 0;
}
