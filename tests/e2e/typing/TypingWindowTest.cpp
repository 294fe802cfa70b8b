// End-to-end run of Game on the demo under xvfb-run: the player steps onto the scribe's tile, types a name into
// the text entry that opens, confirms it with Return, and the name reaches the string variable (the demo's
// script writes it to Save/name.txt).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

std::uint32_t Big32(const std::string& d, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 2])) << 8 | static_cast<unsigned char>(d[at + 3]);
}

// The light pixels (each channel 0xC0 or more: the grass has none) of a 32-bit XWD window dump inside the box [x0, x1) x [y0, y1); -1 when the dump is unreadable.
int LightPixels(const fs::path& path, int x0, int y0, int x1, int y1) {
    const std::string d = ReadFile(path);
    if (d.size() < 100) return -1;
    const std::uint32_t headerSize = Big32(d, 0), width = Big32(d, 16), height = Big32(d, 20);
    const std::uint32_t bitsPerPixel = Big32(d, 44), bytesPerLine = Big32(d, 48), colors = Big32(d, 76);
    const std::size_t first = Big32(d, 28) == 0 ? 0 : 1;
    if (bitsPerPixel != 32 || width > 4096 || height > 4096 || x1 > static_cast<int>(width) || y1 > static_cast<int>(height))
        return -1;
    const std::size_t start = headerSize + static_cast<std::size_t>(colors) * 12;
    if (d.size() < start + static_cast<std::size_t>(bytesPerLine) * height) return -1;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::size_t at = start + static_cast<std::size_t>(y) * bytesPerLine + static_cast<std::size_t>(x) * 4;
            // The three channel bytes: B G R then padding (least significant byte first), else padding R G B.
            int full = 0;
            for (int i = 0; i < 3; ++i) full += static_cast<unsigned char>(d[at + i + first]) >= 0xC0;
            n += full == 3;
        }
    return n;
}

// Start Game in a copy of the demo, wait for its main window and for the arrival scene to end, tap Left onto
// the scribe's tile, type the name, press Return, wait for the file and end the game.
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
sleep 5
xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
sleep 0.3
xdotool keydown Left
sleep 0.1
xdotool keyup Left
# The step and the entry's opening, also on a loaded machine.
sleep 2
xwd -silent -id "$wid" > "$WORK/open.xwd"
xdotool type --delay 150 "$NAME"
sleep 0.5
xwd -silent -id "$wid" > "$WORK/typed.xwd"
xdotool key Return
for i in $(seq 1 100); do [ -s Save/name.txt ] && break; sleep 0.1; done
sleep 0.5
xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
sleep 0.2
xdotool key alt+F4
for i in $(seq 1 200); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo still-running > "$WORK/close.txt"; kill -9 $pid; fi
wait $pid
echo $? > "$WORK/status.txt"
)SH";

TEST(TypingWindow, ATypedNameReachesTheStringVariable) {
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("xauth") || !HaveTool("xwd"))
        GTEST_SKIP() << "xvfb-run, xauth, xdotool or xwd is missing";
    const fs::path game = fs::path(RAZOD_BINARY_DIR) / "Game";
    const fs::path demo = fs::path(RAZOD_BINARY_DIR) / ".." / "demo";
    ASSERT_TRUE(fs::exists(game)) << game;
    ASSERT_TRUE(fs::exists(demo / "Data" / "MapData" / "Village.mps")) << demo;
    const fs::path work = fs::absolute("e2e-typing");
    fs::remove_all(work);
    for (const char* sub : {"game", "home", "run"}) fs::create_directories(work / sub);
    fs::copy(demo / "Data", work / "game" / "Data", fs::copy_options::recursive);
    fs::permissions(work / "run", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(work / "run.sh") << kScript;
    std::ofstream(work / "lsan.txt") << "leak:libdbus-1.so\n";
    const std::string name = "Mira";
    const std::string command =
        "env -u SDL_VIDEODRIVER -u SDL_AUDIODRIVER SDL_AUDIODRIVER=dummy LSAN_OPTIONS=suppressions=" +
        Quote((work / "lsan.txt").string()) + " HOME=" + Quote((work / "home").string()) +
        " XDG_RUNTIME_DIR=" + Quote((work / "run").string()) + " WORK=" + Quote(work.string()) +
        " GAME=" + Quote(game.string()) + " NAME=" + Quote(name) +
        " timeout 300 xvfb-run -a -s '-screen 0 1024x768x24' sh " + Quote((work / "run.sh").string()) + " >" +
        Quote((work / "xvfb.txt").string()) + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(work / "xvfb.txt");
    ASSERT_FALSE(fs::exists(work / "window.txt")) << "no window appeared\n" << ReadFile(work / "game" / "stderr.txt");
    EXPECT_FALSE(fs::exists(work / "close.txt")) << "Alt+F4 did not end Game";
    EXPECT_EQ(ReadFile(work / "status.txt"), "0\n") << ReadFile(work / "game" / "stderr.txt");
    EXPECT_FALSE(fs::exists(work / "game" / "Game_ErrorLog.txt")) << ReadFile(work / "game" / "Game_ErrorLog.txt");
    // The open entry at (260, 300) shows only its cursor; once typed, the name stands there too, in the demo's
    // white entry colour on the grass.
    const int open = LightPixels(work / "open.xwd", 250, 290, 340, 330);
    const int typed = LightPixels(work / "typed.xwd", 250, 290, 340, 330);
    EXPECT_GT(open, 0);
    EXPECT_GT(typed, open + 10);
    // The entry's text went into S0 ("Hero name"), which the script wrote out whole.
    EXPECT_EQ(ReadFile(work / "game" / "Save" / "name.txt"), name);
}

}  // namespace
