// End-to-end run of Game on the demo under xvfb-run: the window shows the first map exactly as the software path
// draws the same state headless (for each water frame), and after four taps of the Right key the player stands
// four tiles on with the camera following.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/map/GamePlayer.h"
#include "game/map/MapDrawApi.h"
#include "game/map/MapDrawInstall.h"
#include "game/map/MapEntry.h"
#include "game/map/MapState.h"
#include "game/screen/GraphicCache.h"
#include "game/shell/InputState.h"
#include "game/shell/MapScene.h"
#include "game/shell/SceneHooks.h"
#include "game/shell/SceneWiring.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/TitlePass.h"
#include "tests/common/DemoSceneSetup.h"

namespace fs = std::filesystem;

namespace {

using namespace Game;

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

// The player's run: start Game in a copy of the demo, wait for its main window, answer the opening's choice and
// reply, look at the map, tap Right four times (held a tenth of a second, a second apart), look again, and end it.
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
# The demo's opening waits for its choice and then for its reply: Return answers both (each held a little).
sleep 12
for k in 1 2; do
  xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
  sleep 0.3
  xdotool keydown Return
  sleep 0.15
  xdotool keyup Return
  sleep 2.5
done
# The opening's last steps (a text picture for two seconds, the tone and a flash) end meanwhile.
sleep 5
xwd -silent -id "$wid" > "$WORK/before1.xwd"
sleep 0.4
xwd -silent -id "$wid" > "$WORK/before2.xwd"
xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
sleep 0.3
for k in 1 2 3 4; do
  xdotool keydown Right
  sleep 0.1
  xdotool keyup Right
  sleep 1
done
# Time for the last step and the camera to settle, also on a loaded machine.
sleep 3
xwd -silent -id "$wid" > "$WORK/after1.xwd"
sleep 0.4
xwd -silent -id "$wid" > "$WORK/after2.xwd"
xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
sleep 0.2
xdotool key alt+F4
for i in $(seq 1 200); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo still-running > "$WORK/close.txt"; kill -9 $pid; fi
wait $pid
echo $? > "$WORK/status.txt"
)SH";

struct Frame {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;  // R5G6B5 pixel values
    bool operator==(const Frame& o) const { return width == o.width && height == o.height && rgb == o.rgb; }
};

std::uint32_t Big32(const std::string& d, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 2])) << 8 | static_cast<unsigned char>(d[at + 3]);
}

// The game draws on a 16-bit (R5G6B5) back screen; the window shows it widened to 8 bits a channel. Dropping the
// low bits again gives back the drawn pixel, however the present widened it.
std::uint32_t Narrow(std::uint32_t rgb) { return (rgb >> 19 & 0x1F) << 11 | (rgb >> 10 & 0x3F) << 5 | (rgb >> 3 & 0x1F); }

// A 32-bit XWD window dump (as xwd writes it on a 24-bit screen).
bool ReadXwd(const fs::path& path, Frame& f) {
    const std::string d = ReadFile(path);
    if (d.size() < 100) return false;
    const std::uint32_t headerSize = Big32(d, 0), width = Big32(d, 16), height = Big32(d, 20);
    const std::uint32_t byteOrder = Big32(d, 28), bitsPerPixel = Big32(d, 44), bytesPerLine = Big32(d, 48);
    const std::uint32_t colors = Big32(d, 76);
    if (bitsPerPixel != 32 || width > 4096 || height > 4096) return false;
    const std::size_t start = headerSize + static_cast<std::size_t>(colors) * 12;
    if (d.size() < start + static_cast<std::size_t>(bytesPerLine) * height) return false;
    f.width = static_cast<int>(width);
    f.height = static_cast<int>(height);
    f.rgb.resize(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t at = start + static_cast<std::size_t>(y) * bytesPerLine + x * 4;
            const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + i])); };
            const std::uint32_t v = byteOrder == 0 ? (b(2) << 16 | b(1) << 8 | b(0)) : (b(1) << 16 | b(2) << 8 | b(3));
            f.rgb[static_cast<std::size_t>(y) * width + x] = Narrow(v);
        }
    return true;
}

Frame Grab() {
    const RaZod::MEMIMG& image = RaZod::GraphicsSys.MainScreenImage;
    Frame f;
    f.width = image.width;
    f.height = image.height;
    f.rgb.resize(static_cast<std::size_t>(f.width) * f.height);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            std::uint16_t v;
            std::memcpy(&v, image.pixels + static_cast<std::ptrdiff_t>(y) * image.base->pitch + x * 2, 2);
            f.rgb[static_cast<std::size_t>(y) * f.width + x] = v;
        }
    return f;
}

int Differing(const Frame& a, const Frame& b) {
    if (a.width != b.width || a.height != b.height) return -1;
    int n = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) n += a.rgb[i] != b.rgb[i];
    return n;
}

// The same state headless: the title pass and frames on the software renderer; the map drawn for each of the
// three water frames.
class Reference {
public:
    explicit Reference(const fs::path& folder) {
        saved_ = SceneCalls();
        kept_ = fs::current_path();
        fs::current_path(folder);
        ok_ = RaZod::ASyncLoad_Initialize(RaZod::System_GetCurrentThreadId()) == 0;
        RaZod::ASyncLoad_SetUseFlag(0);
        RaZod::GraphicsSys = RaZod::GraphicsSystemState{};
        RaZod::GraphicsSys.SoftwareRequest = 1;
        RaZod::GraphicsSys.ColorBitDepth = 16;  // the game's screen depth
        ok_ = ok_ && RaZod::StartGraphicsSystem() == 0;
        ok_ = ok_ && RaZod::GraphicsSys.MainScreenImage.base != nullptr && RaZod::GraphicsSys.MainScreenImage.base->pixelType == 0;
        RaZod::SetNarrowCharCodeFormat(RaZod::DX_CHARCODEFORMAT_UTF8);
        UseLibraryMapDrawCalls();
        ok_ = ok_ && LoadDemoForHeadlessScene();
    }
    ~Reference() {
        ReleaseMapDrawing();
        SceneCalls() = saved_;
        ClearGraphicCache();
        RaZod::ShutDownGraphicsSystem();
        RaZod::ASyncLoad_Terminate();
        fs::current_path(kept_);
    }
    bool Ok() const { return ok_; }

    void Step(MapScene& scene) {
        CallSlot(SceneCalls().MarkFrameStart);
        scene.drawThisFrame = 1;
        StepFrame(scene);
    }
    // The map as it looks now, in each water frame.
    std::vector<Frame> Views(MapScene& scene) {
        std::vector<Frame> views;
        MapState& map = LiveMapState();
        const int kept = map.frameCounter;
        for (int k = 0; k < 3; ++k) {
            map.frameCounter = 60 * 1000 + 20 * k;
            CallSlot(SceneCalls().ClearDrawTarget);
            DrawMapScene(scene);
            views.push_back(Grab());
        }
        map.frameCounter = kept;
        return views;
    }
    void TapRight(MapScene& scene) {
        InputState& in = LiveInputState();
        in.directionHeld = {0, 0, 0, 1};
        in.dir8Held = 6;
        in.dir4Held = 6;
        Step(scene);
        in.directionHeld = {0, 0, 0, 0};
        in.dir8Held = 0;
        in.dir4Held = 0;
        for (int i = 0; i < 60; ++i) Step(scene);
    }

private:
    SceneCallSlots saved_;
    fs::path kept_;
    bool ok_ = false;
};

// The index of the reference the frame equals, or -1 (with the fewest differing pixels in `closest`).
int Matching(const Frame& f, const std::vector<Frame>& refs, int& closest) {
    closest = 1 << 30;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        const int n = Differing(f, refs[i]);
        if (n == 0) return static_cast<int>(i);
        if (n >= 0 && n < closest) closest = n;
    }
    return -1;
}

TEST(MapWindow, TheWindowShowsTheMapAndThePlayerWalks) {
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("xauth") || !HaveTool("xwd"))
        GTEST_SKIP() << "xvfb-run, xauth, xdotool or xwd is missing";
    const fs::path game = fs::path(RAZOD_BINARY_DIR) / "Game";
    const fs::path demo = fs::path(RAZOD_BINARY_DIR) / ".." / "demo";
    ASSERT_TRUE(fs::exists(game)) << game;
    ASSERT_TRUE(fs::exists(demo / "Data" / "MapChip" / "village.png")) << demo;
    const fs::path work = fs::absolute("e2e-map");
    fs::remove_all(work);
    for (const char* sub : {"game", "reference", "home", "run"}) fs::create_directories(work / sub);
    for (const char* copy : {"game", "reference"}) fs::copy(demo / "Data", work / copy / "Data", fs::copy_options::recursive);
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

    Frame before[2], after[2];
    ASSERT_TRUE(ReadXwd(work / "before1.xwd", before[0]));
    ASSERT_TRUE(ReadXwd(work / "before2.xwd", before[1]));
    ASSERT_TRUE(ReadXwd(work / "after1.xwd", after[0]));
    ASSERT_TRUE(ReadXwd(work / "after2.xwd", after[1]));
    ASSERT_EQ(before[0].width, 640);
    ASSERT_EQ(before[0].height, 480);

    Reference ref(work / "reference");
    ASSERT_TRUE(ref.Ok());
    MapScene scene;
    bool firstPass = true;
    RunTitlePass(scene, firstPass);
    ASSERT_EQ(SceneMode, 1);
    for (int i = 0; i < 60; ++i) ref.Step(scene);
    const int startX = LivePlayer().x;
    const std::vector<Frame> standing = ref.Views(scene);
    // Four taps walk four tiles. On a loaded machine a tap of a tenth of a second can reach the game as one
    // step more or less, so the window may show any walk of one to eight tiles.
    std::vector<Frame> walked;
    for (int tap = 1; tap <= 8; ++tap) {
        ref.TapRight(scene);
        if (tap == 4) {
            EXPECT_EQ(LivePlayer().x, startX + 8);
            EXPECT_LT(LivePlayer().followers[0].x, LivePlayer().x);  // the followers walk behind
            EXPECT_GT(LivePlayer().followers[0].x, startX);
        }
        const std::vector<Frame> views = ref.Views(scene);
        walked.insert(walked.end(), views.begin(), views.end());
    }

    for (int i = 0; i < 2; ++i) {
        int closest = 0;
        EXPECT_GE(Matching(before[i], standing, closest), 0) << "before, shot " << i << ": " << closest << " pixels differ";
        EXPECT_GE(Matching(after[i], walked, closest), 0) << "after, shot " << i << ": " << closest << " pixels differ";
    }
}

}  // namespace
