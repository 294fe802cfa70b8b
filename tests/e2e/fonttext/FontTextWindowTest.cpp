// End-to-end: the library in a real X11 window under xvfb-run draws "日本語とEnglish" with the public string functions
// (IPAGothic type 34, plain, edged, blended, scaled, rotated, vertical, formatted with the default font), flips, and
// the window shows the back screen, which matches its reference image within the tolerance of system faces.
#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Library/Main/DoDadaString.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxWindow.h"
#include "tests/common/ImageFiles.h"
#include "tests/common/PrivateRuntimeFolder.h"

using namespace RaZod;

namespace {

// FreeType builds may differ by a few levels on anti-aliased edges: 48 levels per channel, 0.2 % of the values.
constexpr int Tolerance = 48;
constexpr int Outliers = 640 * 480 * 3 / 500;

void DrawText() {
    ASSERT_EQ(SetDrawTarget(DrawTarget_BackScreen), 0);
    ClearDrawTarget(nullptr);
    DrawFilledBox(0, 0, 640, 480, 0x101830);
    const int gothic = CreateFontHandleWithParams(nullptr, u"IPAGothic", 22, 4, RU_ZEZEVODA_ANTIALIASING_8X8, 1, -1,
                                                  0, -1, 0);
    const int edged = CreateFontHandleWithParams(nullptr, u"IPAGothic", 22, 4, RU_ZEZEVODA_ANTIALIASING_EDGE_8X8, 1,
                                                 2, 0, -1, 0);
    ASSERT_GE(gothic, 0);
    ASSERT_GE(edged, 0);
    // narrow texts in the font's own format
    ASSERT_EQ(SetFontCharCodeFormatOfHandle(DX_CHARCODEFORMAT_UTF8, gothic), 0);
    EXPECT_EQ(DrawStringWithFont(20, 20, "日本語とEnglish", 0xFFFFFF, gothic, 0, 0), 0);
    EXPECT_EQ(DrawStringWithFontW(20, 60, u"日本語とEnglish", -1, 0xFFDC60, edged, 0xA00028, 0), 0);
    SetDrawingBlendMode(1, 128);
    EXPECT_EQ(DrawStringWithFontW(20, 100, u"日本語とEnglish", -1, 0xFFFFFF, gothic, 0, 0), 0);
    SetDrawingBlendMode(0, 255);
    EXPECT_EQ(DrawExtendStringWithFont(20.0f, 140.0f, 2.0, 2.0, "日本語とEnglish", 0xFFFFFF, gothic, 0, 0), 0);
    EXPECT_EQ(DrawRotateStringWithFontW(440, 120, 1.0, 1.0, 80, 11, 0.5235987755982988, 0xFFDC60, edged, 0xA00028, 0,
                                        u"日本語とEnglish", -1),
              0);
    EXPECT_EQ(DrawStringWithFontW(580, 200, u"日本語とEnglish", -1, 0xFFFFFF, gothic, 0, 1), 0);
    EXPECT_GT(GetStringWidthWithFont("日本語とEnglish", -1, gothic, 0), 100);
    EXPECT_EQ(DrawFormatStringDefaultFont(20, 420, 0xC0C0C0, "%s %d", "frame", 1), 0);
}

// Flips a few times with the messages pumped in between, so that the window is mapped and shows the frame.
void ShowFrame() {
    for (int i = 0; i < 5; ++i) {
        PumpWindowMessages();
        ASSERT_EQ(FlipScreen(), 0);
        usleep(100000);
    }
}

// The inner run, started by FontTextWindow under its own X server.
TEST(FontTextProbe, TheWindowShowsTheText) {
    if (std::getenv("RAZOD_FONT_TEXT_PROBE") == nullptr) GTEST_SKIP() << "runs inside FontTextWindow's X server";
    TestSupport::UsePrivateRuntimeFolder();
    setenv("RAZOD_JOYPADS", "virtual", 1);
    ChangeWindowMode(1);
    SetRunWhileInactiveFlag(1);
    SetMainWindowTitle("FontTextProbe");
    ASSERT_EQ(ChangeScreenMode(640, 480, 32, 0), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    DrawText();
    ShowFrame();
    ASSERT_EQ(std::system("xwd -silent -name FontTextProbe > frame.xwd"), 0);
    TestSupport::XwdDump dump;
    ASSERT_TRUE(TestSupport::ReadXwd("frame.xwd", &dump));
    ASSERT_EQ(dump.width, 640);
    ASSERT_EQ(dump.height, 480);
    // the window shows the back screen exactly
    const MEMIMG& s = GraphicsSys.MainScreenImage;
    int differing = 0;
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const std::uint32_t back =
                reinterpret_cast<const std::uint32_t*>(s.pixels + static_cast<std::ptrdiff_t>(y) * s.base->pitch)[x] &
                0xFFFFFF;
            differing += dump.at(x, y) != back;
            for (int shift : {16, 8, 0}) rgb.push_back(static_cast<std::uint8_t>(dump.at(x, y) >> shift));
        }
    EXPECT_EQ(differing, 0);
    // and the frame matches its reference
    const std::string reference = std::string(RAZOD_SOURCE_DIR) + "/tests/e2e/fonttext/reference/window.png";
    const char* write = std::getenv("RAZOD_WRITE_REFERENCES");
    if (write != nullptr && std::string(write) == "1") {
        ASSERT_TRUE(TestSupport::WritePngRgb(reference, 640, 480, rgb));
    } else {
        int w = 0, h = 0;
        std::vector<std::uint8_t> ref;
        ASSERT_TRUE(TestSupport::ReadPngRgb(reference, &w, &h, &ref)) << reference;
        ASSERT_EQ(w, 640);
        ASSERT_EQ(h, 480);
        std::size_t first = 0;
        const int n = TestSupport::CountRgbDifferences(rgb, ref, Tolerance, &first);
        if (n > Outliers) TestSupport::WritePngRgb("frame.png", 640, 480, rgb);
        EXPECT_LE(n, Outliers) << "first at (" << first % 640 << ", " << first / 640 << "); this frame: frame.png";
    }
    EXPECT_EQ(TerminateLibrary(), 0);
}

TEST(FontTextWindow, DrawsJapaneseAndEnglishIntoARealWindow) {
    if (!e2e::HaveTool("xvfb-run") || !e2e::HaveTool("xauth") || !e2e::HaveTool("xwd"))
        GTEST_SKIP() << "xvfb-run, xauth or xwd is missing";
    int status = 0;
    const std::string text = e2e::RunProbeUnderXvfb("RAZOD_FONT_TEXT_PROBE", "FontTextProbe.*", "1280x1024x24", status);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

}  // namespace
