// End-to-end run of Game on the demo under xvfb-run: the opening shows its message with a two-way choice, Return
// picks the first answer and the short reply follows, and a second Return closes it so the game goes on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The player's run: start Game in a copy of the demo, wait for its window and for the opening's choice (the
// message and the choice wait for a key as long as it takes, so a long wait is safe), look, press Return, look at
// the reply, press Return again, look once more and end it. A key is held a little so a frame sees it.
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
if [ -z "$wid" ]; then kill $pid 2>/dev/null; wait $pid; echo none > "$WORK/window.txt"; exit 0; fi
press() {
  xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
  sleep 0.3
  xdotool keydown Return
  sleep 0.15
  xdotool keyup Return
}
sleep 12
xwd -silent -id "$wid" > "$WORK/choice.xwd"
press
sleep 2.5
xwd -silent -id "$wid" > "$WORK/reply.xwd"
press
# The opening's last steps (a text picture for two seconds, the tone and a flash) are over by then.
sleep 6
xwd -silent -id "$wid" > "$WORK/after.xwd"
xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
sleep 0.2
xdotool key alt+F4
for i in $(seq 1 200); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo still-running > "$WORK/close.txt"; kill -9 $pid; fi
wait $pid
echo $? > "$WORK/status.txt"
)SH";

struct Shot {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB
    std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
};

std::uint32_t Big32(const std::string& d, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 2])) << 8 | static_cast<unsigned char>(d[at + 3]);
}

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
            const std::size_t at = start + static_cast<std::size_t>(y) * bytesPerLine + static_cast<std::size_t>(x) * 4;
            std::uint32_t v = 0;
            for (int i = 0; i < 4; ++i) {
                const std::uint32_t b = static_cast<unsigned char>(d[at + static_cast<std::size_t>(i)]);
                v = byteOrder == 0 ? v | b << (8 * i) : v << 8 | b;
            }
            s.rgb[static_cast<std::size_t>(y) * width + x] = v & 0xFFFFFF;
        }
    return true;
}

int Count(const Shot& s, int x0, int y0, int x1, int y1, const std::function<bool(int, int, int)>& test) {
    int n = 0;
    for (int y = y0; y < y1 && y < s.height; ++y)
        for (int x = x0; x < x1 && x < s.width; ++x) {
            const std::uint32_t c = s.At(x, y);
            if (test(static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF), static_cast<int>(c & 0xFF))) ++n;
        }
    return n;
}

// Text pixels: light in every channel, where the message stands; the white flowers by the pond (the box
// 20..110 x 328..346) are left out.
int TextPixels(const Shot& s) {
    const auto light = [](int r, int g, int b) { return r >= 190 && g >= 190 && b >= 190; };
    return Count(s, 0, 280, 400, 380, light) - Count(s, 20, 328, 110, 346, light);
}
// The choice frame's translucent dark-blue inside.
int ChoicePixels(const Shot& s) {
    return Count(s, 0, 0, s.width, s.height,
                 [](int r, int g, int b) { return r >= 25 && r <= 55 && g >= 30 && g <= 65 && b >= 65 && b <= 100; });
}

TEST(MessagesWindow, TheOpeningAsksAndGoesOnAfterReturn) {
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("xauth") || !HaveTool("xwd"))
        GTEST_SKIP() << "xvfb-run, xauth, xdotool or xwd is missing";
    const fs::path game = fs::path(RAZOD_BINARY_DIR) / "Game";
    const fs::path demo = fs::path(RAZOD_BINARY_DIR) / ".." / "demo";
    ASSERT_TRUE(fs::exists(game)) << game;
    ASSERT_TRUE(fs::exists(demo / "Data" / "BasicData" / "CommonEvent.dat")) << demo;
    const fs::path work = fs::absolute("e2e-messages");
    fs::remove_all(work);
    for (const char* sub : {"game", "home", "run"}) fs::create_directories(work / sub);
    fs::copy(demo / "Data", work / "game" / "Data", fs::copy_options::recursive);
    fs::permissions(work / "run", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(work / "run.sh") << kScript;
    std::ofstream(work / "lsan.txt") << "leak:libdbus-1.so\n";
    const std::string command =
        "env -u SDL_VIDEODRIVER -u SDL_AUDIODRIVER SDL_AUDIODRIVER=dummy LSAN_OPTIONS=suppressions=" +
        Quote((work / "lsan.txt").string()) + " HOME=" + Quote((work / "home").string()) +
        " XDG_RUNTIME_DIR=" + Quote((work / "run").string()) + " WORK=" + Quote(work.string()) +
        " GAME=" + Quote(game.string()) + " timeout 300 xvfb-run -a -s '-screen 0 1024x768x24' sh " +
        Quote((work / "run.sh").string()) + " >" + Quote((work / "xvfb.txt").string()) + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(work / "xvfb.txt");
    ASSERT_FALSE(fs::exists(work / "window.txt")) << "no window appeared\n" << ReadFile(work / "game" / "stderr.txt");
    EXPECT_FALSE(fs::exists(work / "close.txt")) << "Alt+F4 did not end Game";
    EXPECT_EQ(ReadFile(work / "status.txt"), "0\n") << ReadFile(work / "game" / "stderr.txt");
    EXPECT_FALSE(fs::exists(work / "game" / "Game_ErrorLog.txt")) << ReadFile(work / "game" / "Game_ErrorLog.txt");

    Shot choice, reply, after;
    ASSERT_TRUE(ReadXwd(work / "choice.xwd", choice));
    ASSERT_TRUE(ReadXwd(work / "reply.xwd", reply));
    ASSERT_TRUE(ReadXwd(work / "after.xwd", after));
    ASSERT_EQ(choice.width, 640);
    ASSERT_EQ(choice.height, 480);
    // The message (two lines) and the choice window with its two answers.
    EXPECT_GE(TextPixels(choice), 400);
    EXPECT_GE(ChoicePixels(choice), 2000);
    // Return chose "Walk on": the choice is gone and the short reply stands where the message stood.
    EXPECT_LT(ChoicePixels(reply), 100);
    EXPECT_GE(TextPixels(reply), 100);
    EXPECT_LT(TextPixels(reply), TextPixels(choice));
    // The second Return closed the reply: no window is left and the game goes on.
    EXPECT_LT(ChoicePixels(after), 100);
    EXPECT_LT(TextPixels(after), 20);
}

}  // namespace
