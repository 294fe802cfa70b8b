// End-to-end: the demo game in test play under xvfb-run: F7 draws the picture list and F9 the variable viewer
// over the darkened game screen; both give the game back, and Alt+F4 still ends it.
#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using namespace e2e;

// A window capture of xwd (32 bits a pixel, blue in the lowest byte).
struct Capture {
    std::string bytes;
    std::uint32_t width = 0, height = 0, headerSize = 0, bytesPerLine = 0, colours = 0, bitsPerPixel = 0;

    static std::uint32_t Word(const std::string& b, std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]) << 24 | static_cast<unsigned char>(b[at + 1]) << 16 |
                                          static_cast<unsigned char>(b[at + 2]) << 8 | static_cast<unsigned char>(b[at + 3]));
    }
    bool Load(const fs::path& path) {
        bytes = ReadFile(path);
        if (bytes.size() < 100) return false;
        headerSize = Word(bytes, 0);
        width = Word(bytes, 16);
        height = Word(bytes, 20);
        bitsPerPixel = Word(bytes, 44);
        bytesPerLine = Word(bytes, 48);
        colours = Word(bytes, 76);
        return bitsPerPixel == 32 && bytes.size() >= headerSize + colours * 12 + std::size_t{bytesPerLine} * height;
    }
    void Pixel(int x, int y, int& r, int& g, int& b) const {
        const std::size_t at = headerSize + colours * 12 + std::size_t{bytesPerLine} * static_cast<std::size_t>(y) +
                               static_cast<std::size_t>(x) * 4;
        b = static_cast<unsigned char>(bytes[at]);
        g = static_cast<unsigned char>(bytes[at + 1]);
        r = static_cast<unsigned char>(bytes[at + 2]);
    }
    // The picture list's bar frame: a light line near x 620.
    bool HasListBarFrame() const {
        for (int x = 618; x <= 622; ++x) {
            int r, g, b;
            Pixel(x, 240, r, g, b);
            if (r > 130 && b > 150) return true;
        }
        return false;
    }
    // The viewer's bar along the bottom edge: blue.
    bool HasViewerBar() const {
        int r, g, b;
        Pixel(320, 475, r, g, b);
        return b > r + 60 && b > g + 60;
    }
};

// Start Game, capture the plain screen, open the picture list with F7, capture it, leave with Escape, open the
// viewer with F9, capture it, page through with Return, then close the window with Alt+F4.
const std::string kScript = std::string(kStartTestPlayScript) + R"SH(
xdotool windowfocus --sync "$main" 2>/dev/null || xdotool windowfocus "$main"
xwd -id $main -out "$WORK/plain.xwd"
xdotool keydown F7; sleep 0.3; xdotool keyup F7
sleep 2
xwd -id $main -out "$WORK/list.xwd"
xdotool keydown Escape; sleep 0.4; xdotool keyup Escape
sleep 1.5
xdotool keydown F9; sleep 0.3; xdotool keyup F9
sleep 2
xwd -id $main -out "$WORK/viewer.xwd"
for i in 1 2 3 4; do xdotool key Return; sleep 0.6; done
sleep 1
xdotool key alt+F4
for i in $(seq 1 150); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo still-running > "$WORK/close.txt"; kill $pid; fi
wait $pid
echo $? > "$WORK/status.txt"
)SH";

TEST(DebugScreensRun, PictureListAndVariableViewer) {
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("xauth") || !HaveTool("xwd"))
        GTEST_SKIP() << "xvfb-run, xauth, xdotool or xwd is missing";
    ASSERT_TRUE(fs::exists(GameProgram())) << GameProgram();
    ASSERT_TRUE(fs::exists(DemoFolder() / "Data" / "BasicData" / "Game.dat")) << DemoFolder();

    const fs::path work = PrepareRun("e2e-debugscreens", kScript.c_str(), {"game"});

    const std::string command = XvfbRunCommand(work);
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(work / "xvfb.txt");
    ASSERT_FALSE(fs::exists(work / "window.txt")) << "no game window\n" << ReadFile(work / "game" / "stderr.txt");

    Capture plain, list, viewer;
    ASSERT_TRUE(plain.Load(work / "plain.xwd"));
    ASSERT_TRUE(list.Load(work / "list.xwd"));
    ASSERT_TRUE(viewer.Load(work / "viewer.xwd"));
    ASSERT_EQ(list.width, 640u);
    ASSERT_EQ(list.height, 480u);
    EXPECT_FALSE(plain.HasListBarFrame());
    EXPECT_FALSE(plain.HasViewerBar());
    EXPECT_TRUE(list.HasListBarFrame());
    EXPECT_TRUE(viewer.HasViewerBar());
    EXPECT_FALSE(fs::exists(work / "close.txt")) << "Alt+F4 did not end Game";
    EXPECT_EQ(ReadFile(work / "status.txt"), "0\n") << ReadFile(work / "game" / "stderr.txt");
}

}  // namespace
