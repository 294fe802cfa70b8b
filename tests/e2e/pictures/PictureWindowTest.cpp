// End-to-end run of Game on the demo under xvfb-run: the demo's "Pictures" event shows the sun fading in at its
// place, moves it right while it grows and turns, and fades it out; window dumps taken every quarter second show
// the three states in that order.
#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace e2e;

// Start Game in a copy of the demo, wait for its main window, dump the window every quarter second (each dump
// appears whole under its number) until the test asks to stop, end Game.
const char* kScript = R"SH(
set -u
cd "$WORK/game"
"$GAME" >stdout.txt 2>stderr.txt &
pid=$!
wid=""
for i in $(seq 1 900); do
  for w in $(xdotool search --pid $pid 2>/dev/null); do
    case "$(xdotool getwindowname $w 2>/dev/null)" in *Initializing*|*初期化*) wid=$w;; esac
  done
  [ -n "$wid" ] && break
  sleep 0.1
done
if [ -z "$wid" ]; then kill $pid 2>/dev/null; wait $pid; echo none > "$WORK/window.txt"; echo > "$WORK/finished.txt"; exit 0; fi
i=0
while [ ! -e "$WORK/stop.txt" ] && [ $i -lt 800 ]; do
  xwd -silent -id "$wid" > "$WORK/shot.tmp" && mv "$WORK/shot.tmp" "$WORK/shots/$i.xwd"
  i=$((i + 1))
  sleep 0.25
done
xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
sleep 0.2
xdotool key alt+F4
for i in $(seq 1 200); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo still-running > "$WORK/close.txt"; kill -9 $pid; fi
wait $pid
echo $? > "$WORK/status.txt"
echo > "$WORK/finished.txt"
)SH";

std::uint32_t Big32(const std::string& d, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 2])) << 8 | static_cast<unsigned char>(d[at + 3]);
}

struct Shot {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB
};

// A 32-bit XWD window dump (as xwd writes it on a 24-bit screen).
bool ReadXwd(const fs::path& path, Shot& s) {
    const std::string d = ReadFile(path);
    if (d.size() < 100) return false;
    const std::uint32_t headerSize = Big32(d, 0), width = Big32(d, 16), height = Big32(d, 20);
    const std::uint32_t byteOrder = Big32(d, 28), bitsPerPixel = Big32(d, 44), bytesPerLine = Big32(d, 48);
    const std::uint32_t colors = Big32(d, 76);
    if (bitsPerPixel != 32 || width > 4096 || height > 4096) return false;
    const std::size_t start = headerSize + static_cast<std::size_t>(colors) * 12;
    if (d.size() < start + static_cast<std::size_t>(bytesPerLine) * height) return false;
    s.width = static_cast<int>(width);
    s.height = static_cast<int>(height);
    s.rgb.resize(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t at = start + static_cast<std::size_t>(y) * bytesPerLine + x * 4;
            const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + i])); };
            s.rgb[static_cast<std::size_t>(y) * width + x] =
                byteOrder == 0 ? (b(2) << 16 | b(1) << 8 | b(0)) : (b(1) << 16 | b(2) << 8 | b(3));
        }
    return true;
}

// Pixels of the sun's yellow in a rectangle of the 640 x 480 game screen.
int SunPixels(const Shot& s, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1 && y < s.height; ++y)
        for (int x = x0; x < x1 && x < s.width; ++x) {
            const std::uint32_t v = s.rgb[static_cast<std::size_t>(y) * s.width + x];
            const int r = v >> 16 & 0xFF, g = v >> 8 & 0xFF, b = v & 0xFF;
            n += r >= 200 && g >= 140 && b <= 110;
        }
    return n;
}

TEST(PictureWindow, TheSunFadesInGlidesAndFadesOut) {
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("xauth") || !HaveTool("xwd"))
        GTEST_SKIP() << "xvfb-run, xauth, xdotool or xwd is missing";
    ASSERT_TRUE(fs::exists(GameProgram())) << GameProgram();
    ASSERT_TRUE(fs::exists(DemoFolder() / "Data" / "Picture" / "sun.png")) << DemoFolder();
    const fs::path work = PrepareRun("e2e-pictures", kScript, {"game"}, {"shots"});
    const std::string command =
        "(" + XvfbRunCommand(work, 400) + "; echo > " + Quote((work / "finished.txt").string()) + ") &";
    ASSERT_EQ(std::system(command.c_str()), 0);

    // Each dump: 'A' the sun at its first place (centre 96, 88), 'B' moved (centre 500, 100, zoomed 150%),
    // '-' gone, '?' in between (fading or gliding). The demo's pictures begin after 900 frames, and the game may
    // run well below 60 frames a second here: the dumps are read as they come until A, then B, then '-' were seen.
    std::string states;
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(330);
    for (int next = 0;;) {
        const fs::path shot = work / "shots" / (std::to_string(next) + ".xwd");
        if (fs::exists(shot)) {
            Shot s;
            ASSERT_TRUE(ReadXwd(shot, s));
            ASSERT_EQ(s.width, 640);
            ASSERT_EQ(s.height, 480);
            fs::remove(shot);
            ++next;
            // The map itself holds a little yellow in both rectangles (about 130 and 1,450 pixels); the sun's
            // disc alone is about 2,800 pixels, and 6,300 at 150%.
            const int a = SunPixels(s, 36, 28, 156, 148), b = SunPixels(s, 400, 0, 600, 200);
            states += a >= 2200 && b < 3000 ? 'A' : b >= 5000 && a < 1000 ? 'B' : a < 1000 && b < 3000 ? '-' : '?';
            const std::size_t shown = states.find('A');
            const std::size_t moved = shown == std::string::npos ? shown : states.find('B', shown);
            if (!seen && moved != std::string::npos && states.find('-', moved) != std::string::npos) {
                seen = true;
                std::ofstream(work / "stop.txt") << "\n";
            }
            continue;
        }
        if (fs::exists(work / "finished.txt")) break;
        if (std::chrono::steady_clock::now() > deadline && !fs::exists(work / "stop.txt"))
            std::ofstream(work / "stop.txt") << "\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(fs::exists(work / "window.txt")) << "no window appeared\n" << ReadFile(work / "game" / "stderr.txt");
    EXPECT_FALSE(fs::exists(work / "close.txt")) << "Alt+F4 did not end Game";
    EXPECT_FALSE(fs::exists(work / "game" / "Game_ErrorLog.txt")) << ReadFile(work / "game" / "Game_ErrorLog.txt");
    EXPECT_TRUE(seen) << states << "\n" << ReadFile(work / "xvfb.txt");
}

}  // namespace
