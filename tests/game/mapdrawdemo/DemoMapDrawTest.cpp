// The demo game drawn by the software renderer into the back screen: tiles, autotile frames, characters and
// their shadows, the parallax and the fog, frame after frame as the scene runs, with the player walking.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxBaseImageWin.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/map/CharacterSprite.h"
#include "game/map/GamePlayer.h"
#include "game/map/MapDrawInstall.h"
#include "game/map/MapEntry.h"
#include "game/map/MapState.h"
#include "game/map/ParallaxFog.h"
#include "game/map/TileMapRenderer.h"
#include "game/screen/GraphicCache.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/MapScene.h"
#include "game/shell/SceneWiring.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/TitlePass.h"
#include "game/state/InputState.h"
#include "game/state/MapShellFlags.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "game/state/VariableStore.h"
#include "tests/common/DemoCopy.h"
#include "tests/common/DemoSceneSetup.h"
#include "tests/common/SoftwareScreen.h"

namespace fs = std::filesystem;
using TestSupport::Harm;

namespace {

using namespace Game;

struct Frame {
    int width = 0, height = 0;
    std::vector<std::uint32_t> p;
    std::uint32_t at(int x, int y) const { return p[static_cast<std::size_t>(y * width + x)] & 0xFFFFFF; }
    bool operator==(const Frame& o) const { return width == o.width && height == o.height && p == o.p; }
};

Frame Grab() {
    const RaZod::MEMIMG& image = RaZod::GraphicsSys.MainScreenImage;
    Frame f;
    f.width = image.width;
    f.height = image.height;
    f.p.resize(static_cast<std::size_t>(f.width * f.height));
    for (int y = 0; y < f.height; ++y)
        std::memcpy(&f.p[static_cast<std::size_t>(y * f.width)], image.pixels + static_cast<std::ptrdiff_t>(y) * image.base->pitch,
                    static_cast<std::size_t>(f.width) * 4);
    return f;
}

// Keeps a frame as a PNG beside the test, for a look by eye.
void Keep(const Frame& f, const std::string& name) {
    FILE* out = std::fopen(name.c_str(), "wb");
    if (out == nullptr) return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(f.width), static_cast<png_uint_32>(f.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(f.width) * 3);
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            const std::uint32_t v = f.at(x, y);
            row[static_cast<std::size_t>(x) * 3] = static_cast<std::uint8_t>(v >> 16);
            row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<std::uint8_t>(v >> 8);
            row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<std::uint8_t>(v);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
}

class DemoMapDraw : public ::testing::Test {
protected:
    void SetUp() override {
        savedCalls_ = SceneCalls();
        if (!fs::exists(TestSupport::BuiltDemoFolder() / "Data" / "MapChip" / "village.png"))
            GTEST_SKIP() << "the demo game is not built";
        Damage(copy_.Make("map-draw"));
        copy_.Enter();

        ASSERT_TRUE(TestSupport::StartSoftwareScreen());

        ASSERT_TRUE(LoadDemoForHeadlessScene());
    }

    // Changes the copy of the demo before it is loaded.
    virtual void Damage(const fs::path&) {}

    void TearDown() override {
        ReleaseMapDrawing();
        SceneCalls() = savedCalls_;
        ClearGraphicCache();
        RaZod::ShutDownGraphicsSystem();
        RaZod::ASyncLoad_Terminate();
        copy_.Leave();
        ScreenWidth = 640;
        ScreenHeight = 480;
    }

    // The title pass, then the demo's opening played through (the map is shown alone for a while after it).
    void Start(MapScene& scene) {
        bool firstPass = true;
        RunTitlePass(scene, firstPass);
        ASSERT_EQ(SceneMode, 1);
        ASSERT_TRUE(PlayDemoOpening([&] { Step(scene); }));
        for (int i = 0; i < 120; ++i) Step(scene);
        // The opening leaves the village's warm tone; the colours below are the images' own.
        ScreenState& screen = LiveScreenState();
        screen.ToneCurrent = screen.ToneTarget = screen.ToneOrigin = {0, 0, 0};
        screen.ToneCounter = -1;
        // The opening's save leaves the executable's folder current.
        copy_.Enter();
    }
    // One frame step, drawn.
    static Frame Step(MapScene& scene) {
        CallSlot(SceneCalls().MarkFrameStart);
        scene.drawThisFrame = 1;
        StepFrame(scene);
        return Grab();
    }
    // The player's sprite: its foot point on the screen.
    static CharacterSprite& PlayerSprite() { return *SpriteForDrawItem(-10); }
    // Pixels that differ between two frames, and their bounding box.
    static int Differences(const Frame& a, const Frame& b, int box[4]) {
        int n = 0;
        box[0] = box[1] = 1 << 30;
        box[2] = box[3] = -1;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                if (a.at(x, y) != b.at(x, y)) {
                    ++n;
                    box[0] = std::min(box[0], x);
                    box[1] = std::min(box[1], y);
                    box[2] = std::max(box[2], x);
                    box[3] = std::max(box[3], y);
                }
        return n;
    }

private:
    SceneCallSlots savedCalls_;
    TestSupport::DemoCopy copy_;
};

constexpr std::uint32_t HeroCoat = 0x3C5AC8;  // the hero's coat in CharaChip/hero.png

TEST_F(DemoMapDraw, TheVillageIsDrawnAndOnlyTheWaterMoves) {
    MapScene scene;
    Start(scene);
    Frame previous;
    std::vector<Frame> frames;
    for (int i = 0; i < 80; ++i) frames.push_back(Step(scene));
    Keep(frames[5], "village.png");
    EXPECT_FALSE(fs::exists("Game_ErrorLog.txt"));
    ASSERT_EQ(frames[5].width, 640);
    const MapState& map = LiveMapState();
    ASSERT_EQ(map.mapId, 0);

    // The player stands at its foot point in the hero's coat, over a shadow.
    const CharacterSprite& hero = PlayerSprite();
    EXPECT_EQ(frames.back().at(hero.screenX, hero.screenY - 20), HeroCoat);
    EXPECT_NE(hero.shadowEntry, -1);

    // Within one water frame nothing changes; the water changes every 20 map frames, and nothing else does.
    const int counter = map.frameCounter;  // the counter of the last frame drawn
    for (int i = 40; i + 1 < 80; ++i) {
        const int c = counter - (79 - i);
        int box[4];
        const int n = Differences(frames[static_cast<std::size_t>(i)], frames[static_cast<std::size_t>(i + 1)], box);
        if ((c + 1) / 20 == c / 20) {
            EXPECT_EQ(n, 0) << "frame " << i << " box " << box[0] << "," << box[1] << "-" << box[2] << "," << box[3];
        } else {
            EXPECT_GT(n, 0) << "frame " << i;
            // The pond lies at tiles (1, 11) to (4, 13).
            EXPECT_GE(box[0], 32 - map.cameraX / 4);
            EXPECT_GE(box[1], 11 * 32 - map.cameraY / 4);
            EXPECT_LT(box[2], 5 * 32 - map.cameraX / 4);
            EXPECT_LT(box[3], 14 * 32 - map.cameraY / 4);
        }
    }
}

TEST_F(DemoMapDraw, TheCameraFollowsThePlayerWalkingRight) {
    MapScene scene;
    Start(scene);
    Frame before;
    for (int i = 0; i < 40; ++i) before = Step(scene);
    const int startX = LivePlayer().x;
    const int heroX = PlayerSprite().screenX;
    // Four taps of the right key: held for one frame, then released until the step ends.
    InputState& in = LiveInputState();
    for (int tap = 0; tap < 4; ++tap) {
        in.directionHeld = {0, 0, 0, 1};
        in.dir8Held = 6;
        in.dir4Held = 6;
        Step(scene);
        in.directionHeld = {0, 0, 0, 0};
        in.dir8Held = 0;
        in.dir4Held = 0;
        for (int i = 0; i < 20; ++i) Step(scene);
    }
    const Frame after = Step(scene);
    Keep(after, "village-walked.png");
    EXPECT_EQ(LivePlayer().x, startX + 8);
    // The map loops horizontally, so the camera keeps the player where it was on the screen while the
    // village moves under it.
    EXPECT_EQ(PlayerSprite().screenX, heroX);
    EXPECT_EQ(after.at(PlayerSprite().screenX, PlayerSprite().screenY - 20), HeroCoat);
    int box[4];
    EXPECT_GT(Differences(before, after, box), 10000);
    EXPECT_FALSE(fs::exists("Game_ErrorLog.txt"));
}

TEST_F(DemoMapDraw, TheForestHasAScrollingParallaxAndFog) {
    MapScene scene;
    Start(scene);
    Step(scene);
    MapTransfer = MapTransferRequest{1, 24, 24, 1};
    Step(scene);
    // What the forest's "Mist" event writes once map events run: fog image 2, alpha blending at 160.
    VariableStore& store = LiveVariableStore();
    store.WriteInt(SystemVariableBase + 64, 0);
    store.WriteInt(SystemVariableBase + 65, 160);
    store.WriteInt(SystemVariableBase + 61, 2);
    std::vector<Frame> frames;
    for (int i = 0; i < 6; ++i) frames.push_back(Step(scene));
    Keep(frames.back(), "forest.png");
    EXPECT_EQ(LiveMapState().mapId, 1);
    EXPECT_EQ(LiveScreenState().ParallaxNumber, 1);
    EXPECT_EQ(LiveScreenState().FogNumber, 2);
    ASSERT_NE(LiveParallaxLayer, nullptr);
    ASSERT_NE(LiveFogLayer, nullptr);
    EXPECT_NE(LiveParallaxLayer->imageEntry, -1);
    EXPECT_NE(LiveFogLayer->imageEntry, -1);
    // The clouds scroll by themselves and the mist drifts: consecutive frames differ.
    int box[4];
    EXPECT_GT(Differences(frames[4], frames[5], box), 0);
    EXPECT_FALSE(fs::exists("Game_ErrorLog.txt"));
}

// ---- damaged files ----

// One file of the demo made unusable by a harm.
struct DamagedFile {
    const char* name;
    const char* file;  // below the game folder
    Harm harm;
    const char* path;   // as the report names it
    const char* cause;  // a word of the report, in the demo's language (Japanese)
};

void PrintTo(const DamagedFile& d, std::ostream* out) { *out << d.name; }

class DamagedDemoMapDraw : public DemoMapDraw, public ::testing::WithParamInterface<DamagedFile> {
protected:
    void Damage(const fs::path& work) override {
        // Each case starts as a new run of the game would, with nothing told yet and with the imaging component
        // behind the library's own image readers.
        ForgetReportedFiles();
        RaZod::BaseImage_CreateWICFactory();
        TestSupport::DamageFile(work / GetParam().file, GetParam().harm);
    }
    void TearDown() override {
        DemoMapDraw::TearDown();
        RaZod::BaseImage_ReleaseWICFactory();
    }
};

// Each damaged file is told once, with its cause and the path below the game folder, in the error log; the opening
// plays and the village goes on being drawn without the file.
TEST_P(DamagedDemoMapDraw, IsToldOnceAndTheVillageGoesOn) {
    const DamagedFile& d = GetParam();
    MapScene scene;
    Start(scene);
    const int counter = LiveMapState().frameCounter;
    Frame last;
    for (int i = 0; i < 60; ++i) last = Step(scene);
    Keep(last, std::string("village-damaged-") + fs::path(d.file).filename().string() + ".png");

    std::ifstream in("Game_ErrorLog.txt", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(TestSupport::Occurrences(log, "--------------------"), 1u) << log;
    EXPECT_EQ(TestSupport::Occurrences(log, d.path), 1u) << log;
    EXPECT_NE(log.find(d.cause), std::string::npos) << log;
    EXPECT_EQ(log.find("not found"), std::string::npos) << log;
    EXPECT_EQ(log.find("見つかりません"), std::string::npos) << log;

    // The frame loop runs on in the village.
    EXPECT_EQ(SceneMode, 1);
    EXPECT_EQ(LiveMapState().mapId, 0);
    EXPECT_EQ(LiveMapState().frameCounter, counter + 60);
    const CharacterSprite& hero = PlayerSprite();
    if (std::string(d.file) != "Data/CharaChip/hero.png") {
        EXPECT_EQ(last.at(hero.screenX, hero.screenY - 20), HeroCoat);
    } else if (hero.screenX >= 0 && hero.screenX < last.width && hero.screenY - 20 >= 0 &&
               hero.screenY - 20 < last.height) {
        // Without its image the sprite may have no place on the screen at all; where it has one, no coat.
        EXPECT_NE(last.at(hero.screenX, hero.screenY - 20), HeroCoat);
    }
    // Nothing of the file is drawn: the cache holds no image of it, not even of the rows before a cut.
    EXPECT_EQ(GraphicCache.FindEntry(d.path), -1);
}

const DamagedFile kDamagedFiles[] = {
    {"tile-set image", "Data/MapChip/village.png", Harm::Flip, "MapChip/village.png", "破損"},
    {"tile-set image cut short", "Data/MapChip/village.png", Harm::Cut, "MapChip/village.png", "破損"},
    {"tile-set image cut in half", "Data/MapChip/village.png", Harm::Half, "MapChip/village.png", "破損"},
    {"character image", "Data/CharaChip/hero.png", Harm::Flip, "CharaChip/hero.png", "破損"},
    {"character image cut in half", "Data/CharaChip/hero.png", Harm::Half, "CharaChip/hero.png", "破損"},
    {"folder for a character image", "Data/CharaChip/hero.png", Harm::Folder, "CharaChip/hero.png", "アクセス"},
    {"window image", "Data/SystemFile/WaitCursor.png", Harm::Flip, "SystemFile/WaitCursor.png", "破損"},
    {"transition image", "Data/Picture/Radial.bmp", Harm::Flip, "Picture/Radial.bmp", "破損"},
    {"transition image cut in half", "Data/Picture/Radial.bmp", Harm::Half, "Picture/Radial.bmp", "破損"},
};

INSTANTIATE_TEST_SUITE_P(Files, DamagedDemoMapDraw, ::testing::ValuesIn(kDamagedFiles));

}  // namespace
