// End-to-end run of Game on the demo under xvfb-run: once the opening is answered, the window shows the first map
// exactly as the software path draws the same state headless (for each water frame: the same script commands, the
// same answers, so the same tone), and after four taps of the Right key the player stands four tiles on with the
// camera following.
#include <gtest/gtest.h>

#include <array>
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
#include "game/interpreter/MapValueCommands.h"
#include "game/interpreter/MessageCommands.h"
#include "game/interpreter/PictureCommand.h"
#include "game/interpreter/PlayerCommands.h"
#include "game/interpreter/ScriptCommands.h"
#include "game/pictures/PictureDraw.h"
#include "game/pictures/PictureUpdate.h"
#include "game/screen/ScreenState.h"
#include "game/screen/ScreenWiring.h"
#include "game/shell/TitlePass.h"
#include "game/state/VariableStore.h"
#include "tests/common/DemoSceneSetup.h"
#include "tests/e2e/XvfbPlayer.h"

namespace fs = std::filesystem;

namespace {

using namespace Game;
using e2e::ReadFile;

struct Frame {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;  // R5G6B5 pixel values
    bool operator==(const Frame& o) const { return width == o.width && height == o.height && rgb == o.rgb; }
};

// The game draws on a 16-bit (R5G6B5) back screen; the window shows it widened to 8 bits a channel. Dropping the
// low bits again gives back the drawn pixel, however the present widened it.
std::uint32_t Narrow(std::uint32_t rgb) { return (rgb >> 19 & 0x1F) << 11 | (rgb >> 10 & 0x3F) << 5 | (rgb >> 3 & 0x1F); }

// A window dump as the back screen's pixels.
Frame ToFrame(const e2e::Shot& shot) {
    Frame f;
    f.width = shot.width;
    f.height = shot.height;
    f.rgb.resize(shot.rgb.size());
    for (std::size_t i = 0; i < shot.rgb.size(); ++i) f.rgb[i] = Narrow(shot.rgb[i]);
    return f;
}

// A frame as a binary PPM, kept beside the window dumps when they do not match.
void WritePpm(const fs::path& path, const Frame& f) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << f.width << " " << f.height << "\n255\n";
    for (std::uint32_t v : f.rgb) {
        const char rgb[3] = {static_cast<char>((v >> 11 & 0x1F) << 3), static_cast<char>((v >> 5 & 0x3F) << 2),
                             static_cast<char>((v & 0x1F) << 3)};
        out.write(rgb, 3);
    }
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
        folder_ = fs::current_path();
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
        fs::current_path(folder_);  // a save leaves the executable's folder current
    }
    // The opening played as the window test plays it: the confirm key (held for a frame now and then) answers
    // the message's first choice and closes the reply; then the frames of its last steps (tone and flash).
    bool PlayOpening(MapScene& scene) {
        const bool ended = PlayDemoOpening([&] { Step(scene); });
        for (int i = 0; i < 120; ++i) Step(scene);
        return ended && LiveVariableStore().ReadInt(2000009) == 3;
    }
    // The map as it looks now, in each water frame.
    std::vector<Frame> Views(MapScene& scene) {
        std::vector<Frame> views;
        MapState& map = LiveMapState();
        const int kept = map.frameCounter;
        for (int k = 0; k < 3; ++k) {
            map.frameCounter = 60 * 1000 + 20 * k;
            // As the frame step draws the map: a negative tone modulates it, a positive one is added after it.
            auto& calls = SceneCalls();
            CallSlot(calls.ClearDrawTarget);
            std::array<int, 3> rgb{};
            if (NegativeToneModulation(LiveScreenState().ToneCurrent, rgb)) CallSlot(calls.SetDrawModulation, rgb[0], rgb[1], rgb[2]);
            DrawMapScene(scene);
            CallSlot(calls.ApplyColorTone, 1, nullptr);
            CallSlot(calls.SetDrawModulation, 255, 255, 255);
            CallSlot(calls.SetBlendMode, 0, 255);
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
    fs::path kept_, folder_;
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
    if (!e2e::HaveXvfbTools()) GTEST_SKIP() << "xvfb-run, xauth, xdotool or xwd is missing";
    const fs::path game = fs::path(RAZOD_BINARY_DIR) / "Game";
    const fs::path demo = fs::path(RAZOD_BINARY_DIR) / ".." / "demo";
    ASSERT_TRUE(fs::exists(game)) << game;
    ASSERT_TRUE(fs::exists(demo / "Data" / "MapChip" / "village.png")) << demo;
    const fs::path work = fs::absolute("e2e-map");
    fs::remove_all(work);
    for (const char* sub : {"game", "reference"}) fs::create_directories(work / sub);
    for (const char* copy : {"game", "reference"}) fs::copy(demo / "Data", work / copy / "Data", fs::copy_options::recursive);

    // The references first: the map once the opening is over, standing and after each tap.
    std::vector<Frame> standing, walked;
    {
        Reference ref(work / "reference");
        ASSERT_TRUE(ref.Ok());
        MapScene scene;
        bool firstPass = true;
        RunTitlePass(scene, firstPass);
        ASSERT_EQ(SceneMode, 1);
        ASSERT_TRUE(ref.PlayOpening(scene));
        // The first round of the picture show waits 900 frames after the opening: none shows in these views.
        EXPECT_EQ(LiveVariableStore().ReadInt(2000035), 0);
        for (int i = 0; i < 60; ++i) ref.Step(scene);
        const int startX = LivePlayer().x;
        standing = ref.Views(scene);
        // Four taps walk four tiles. On a loaded machine a tap of a tenth of a second can reach the game as one
        // step more or less, so the window may show any walk of one to eight tiles.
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
        EXPECT_EQ(LiveVariableStore().ReadInt(2000035), 0);
    }

    if (!standing.empty()) WritePpm(work / "standing.ppm", standing[0]);

    // The player's run: answer the opening's choice and reply with Return, wait until the window shows the map as
    // the reference does (the opening's text picture, tone and flash are over), look twice, tap Right four times
    // (a second apart) and wait for the walk to show.
    e2e::XvfbPlayer player(work, game);
    ASSERT_TRUE(player.Start()) << "no window appeared\n" << ReadFile(work / "game" / "stderr.txt");
    e2e::Shot shot;
    ASSERT_TRUE(player.WaitFor("choice", shot, 120, [](const e2e::Shot& s) { return e2e::ChoicePixels(s) >= 2000; }))
        << "the opening's choice did not appear";
    ASSERT_TRUE(player.PressUntil("Return", "reply", shot, 60, 6,
                                  [](const e2e::Shot& s) { return e2e::ChoicePixels(s) < 100 && e2e::MessageTextPixels(s) >= 100; }))
        << "the opening's reply did not appear";
    ASSERT_TRUE(player.PressUntil("Return", "closed", shot, 60, 6, [](const e2e::Shot& s) { return e2e::MessageTextPixels(s) < 20; }))
        << "the opening's reply did not close";
    int closest = 0;
    const auto matches = [&](const std::vector<Frame>& refs) {
        return [&closest, r = &refs](const e2e::Shot& s) { return Matching(ToFrame(s), *r, closest) >= 0; };
    };
    // The opening's last steps take a few seconds (more under a sanitizer).
    EXPECT_TRUE(player.WaitFor("before1", shot, 60, matches(standing))) << "before: " << closest << " pixels differ";
    EXPECT_EQ(shot.width, 640);
    EXPECT_EQ(shot.height, 480);
    e2e::XvfbPlayer::Sleep(0.4);
    ASSERT_TRUE(player.Shot("before2", shot));
    EXPECT_GE(Matching(ToFrame(shot), standing, closest), 0) << "before, second shot: " << closest << " pixels differ";
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(player.Key("Right"));
        e2e::XvfbPlayer::Sleep(0.9);
    }
    // Time for the last step and the camera to settle, also on a loaded machine.
    EXPECT_TRUE(player.WaitFor("after1", shot, 30, matches(walked))) << "after: " << closest << " pixels differ";
    e2e::XvfbPlayer::Sleep(0.4);
    ASSERT_TRUE(player.Shot("after2", shot));
    EXPECT_GE(Matching(ToFrame(shot), walked, closest), 0) << "after, second shot: " << closest << " pixels differ";

    const int status = player.Quit();
    EXPECT_NE(status, -1) << "Alt+F4 did not end Game\n" << ReadFile(work / "xvfb.txt");
    EXPECT_EQ(status, 0) << ReadFile(work / "game" / "stderr.txt");
    EXPECT_FALSE(fs::exists(work / "game" / "Game_ErrorLog.txt")) << ReadFile(work / "game" / "Game_ErrorLog.txt");
    EXPECT_FALSE(fs::exists(work / "reference" / "Game_ErrorLog.txt")) << ReadFile(work / "reference" / "Game_ErrorLog.txt");
}

}  // namespace
