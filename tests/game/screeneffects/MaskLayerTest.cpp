// Tests of the transition mask: stamps and fills, their log, the cache and its reports, and the rebuild.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxMask.h"
#include "game/screen/MaskLayer.h"
#include "game/screen/ScreenWiring.h"
#include "game/shell/MapScene.h"
#include "game/state/SceneHooks.h"
#include "game/state/SystemVariables.h"
#include "game/shell/ShellGlobals.h"
#include "tests/library/graphics/GraphicsTestSupport.h"
#include "tests/library/graphload/GraphLoadSupport.h"

using namespace Game;
namespace fs = std::filesystem;

namespace {

using Ops = std::vector<MaskOperation>;

// A mask image of width x height whose value rises left to right (grey BMP).
void WriteMask(const std::string& path, int width, int height) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = static_cast<std::uint32_t>(x * 255 / std::max(1, width - 1));
            pixels[static_cast<std::size_t>(y) * width + x] = v << 16 | v << 8 | v;
        }
    if (fs::path(path).has_parent_path()) fs::create_directories(fs::path(path).parent_path());
    GraphLoadSupport::WriteFile(path.c_str(), GraphLoadSupport::Bmp24(width, height, pixels));
}

std::vector<std::uint8_t> MaskBytes() {
    const RaZod::MaskScreenState& m = RaZod::MaskScreen;
    if (m.Buffer == nullptr) return {};
    return std::vector<std::uint8_t>(m.Buffer, m.Buffer + static_cast<std::size_t>(m.Pitch) * m.Height);
}

std::string ErrorLog() {
    std::ifstream in("Game_ErrorLog.txt", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class MaskLayerTest : public GraphicsTestSupport::GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        RaZod::GraphicsSys.SoftwareRequest = 1;
        RaZod::GraphicsSys.ColorBitDepth = 16;
        ASSERT_EQ(RaZod::StartGraphicsSystem(), 0);
        ScreenWidth = RaZod::GraphicsSys.ScreenWidth;
        ScreenHeight = RaZod::GraphicsSys.ScreenHeight;
        ScreenScale = 1;
        DataFolder = "Data/";
        SceneMode = 1;
        SceneReinitRequested = false;
        std::remove("Game_ErrorLog.txt");
        WriteMask("Data/m100.bmp", 100, 50);
        WriteMask("Data/m8.bmp", 8, 6);
    }
    void TearDown() override {
        ScreenScale = 1;
        GraphicsTest::TearDown();
    }
};

TEST_F(MaskLayerTest, ACentredStampIsLoggedAtItsScreenPosition) {
    MaskLayer mask;
    mask.DrawMaskFile(10, 10, 1, 1, "m100.bmp");
    EXPECT_EQ(mask.MaskScreenCreated, 1);
    EXPECT_EQ(mask.MaskOperations, (Ops{{MaskLayer::FillMarker, -1, 0}, {-40, -15, 1}}));
    EXPECT_EQ(mask.MaskOperationNames, (std::vector<std::string>{"", "m100.bmp"}));
    // The image's right part lands from x = 0 (column 40 of the image) on.
    const std::vector<std::uint8_t> bytes = MaskBytes();
    ASSERT_FALSE(bytes.empty());
    EXPECT_NE(bytes[0], 0);
    EXPECT_EQ(bytes[static_cast<std::size_t>(RaZod::MaskScreen.Pitch) * 40], 0);  // below the stamp

    // Other modes draw and log nothing; the cache loads each name once.
    mask.DrawMaskFile(0, 0, 2, 0, "m100.bmp");
    EXPECT_EQ(mask.MaskOperations.size(), 2u);
    EXPECT_EQ(mask.MaskCache.size(), 1u);
}

TEST_F(MaskLayerTest, AFarLeftStampIsReplayedAsAStamp) {
    MaskLayer mask;
    mask.DrawMaskFile(-20000, 5, 0, 0, "m8.bmp");
    ASSERT_EQ(mask.MaskOperations.size(), 2u);
    EXPECT_EQ(mask.MaskOperations[1], (MaskOperation{-9998, 5, 0}));
    mask.RebuildMaskScreen();
    EXPECT_EQ(mask.MaskOperations, (Ops{{MaskLayer::FillMarker, -1, 0}, {-9998, 5, 0}}));
    EXPECT_EQ(mask.MaskCache.count("m8.bmp"), 1u);  // loaded again for the stamp, not taken for a fill
    EXPECT_EQ(mask.MaskRecording, 1);
}

TEST_F(MaskLayerTest, FillsStartANewLog) {
    MaskLayer mask;
    mask.DrawMaskFile(0, 0, 0, 0, "m8.bmp");
    mask.FillMask(0);
    mask.FillMask(255);
    EXPECT_EQ(mask.MaskOperations, (Ops{{MaskLayer::FillMarker, -1, 1}}));
    EXPECT_EQ(mask.MaskOperationNames, (std::vector<std::string>{""}));
    const std::vector<std::uint8_t> bytes = MaskBytes();
    EXPECT_EQ(bytes.front(), 0xFF);
    mask.RecordMaskOperation(7, 1, 2, 3, "x");  // other kinds log nothing
    mask.MaskRecording = 0;
    mask.RecordMaskOperation(-1, 0, 0, 0, "");  // nor while recording is off
    EXPECT_EQ(mask.MaskOperations.size(), 1u);
}

TEST_F(MaskLayerTest, TheRebuildAtScaleTwoReproducesTheMaskScreen) {
    ScreenScale = 2;
    MaskLayer mask;
    mask.FillMask(0);
    mask.DrawMaskFile(5, 5, 0, 0, "m100.bmp");
    mask.DrawMaskFile(100, 60, 1, 1, "m8.bmp");
    EXPECT_EQ(mask.MaskOperations[1], (MaskOperation{10, 10, 0}));
    EXPECT_EQ(mask.MaskOperations[2], (MaskOperation{196, 117, 1}));
    const std::vector<std::uint8_t> before = MaskBytes();
    const Ops log = mask.MaskOperations;
    // A graphics reset loses the mask screen and the mask handles.
    RaZod::ReleaseMaskScreen();
    RaZod::DeleteAllMaskHandles();
    mask.RebuildMaskScreen();
    EXPECT_EQ(mask.MaskOperations, log);
    EXPECT_EQ(MaskBytes(), before);
}

TEST_F(MaskLayerTest, ClearingTheCache) {
    MaskLayer mask;
    mask.MaskCache["gone.bmp"] = -1;
    mask.ClearMaskCache();  // no mask screen: only the cache empties
    EXPECT_TRUE(mask.MaskCache.empty());
    EXPECT_TRUE(mask.MaskOperations.empty());
    mask.DrawMaskFile(0, 0, 0, 0, "m8.bmp");
    const int handle = mask.MaskCache["m8.bmp"];
    mask.ClearMaskCache();
    EXPECT_TRUE(mask.MaskCache.empty());
    EXPECT_EQ(mask.MaskOperations, (Ops{{MaskLayer::FillMarker, -1, 0}}));
    int w = 0, h = 0;
    EXPECT_EQ(RaZod::GetMaskImageSize(&w, &h, handle), -1);  // deleted
    EXPECT_EQ(MaskBytes().front(), 0);
}

TEST_F(MaskLayerTest, NamesAndFailedLoads) {
    MaskLayer mask;
    // A name beginning with "<<" is the path itself.
    WriteMask("<<direct.bmp", 4, 4);
    mask.DrawMaskFile(0, 0, 0, 0, "<<direct.bmp");
    EXPECT_GE(mask.MaskCache["<<direct.bmp"], 0);
    WriteMask("Data/<<", 4, 4);
    mask.DrawMaskFile(0, 0, 0, 0, "<<");
    EXPECT_EQ(mask.MaskCache["<<"], -1);  // "<<" itself is no file here: not looked for in the game folder

    // A missing file is reported once and remembered; its stamps are still logged.
    std::remove("Game_ErrorLog.txt");
    mask.DrawMaskFile(1, 2, 0, 0, "none.bmp");
    mask.DrawMaskFile(3, 4, 1, 0, "none.bmp");
    const std::string log = ErrorLog();
    EXPECT_NE(log.find("none.bmp"), std::string::npos);
    EXPECT_EQ(log.find("none.bmp"), log.rfind("none.bmp"));
    EXPECT_EQ(mask.MaskCache["none.bmp"], -1);
    EXPECT_EQ(mask.MaskOperations.back(), (MaskOperation{3, 4, 1}));
}

TEST_F(MaskLayerTest, AWindowReloadLeavesTheMaskScreenSetUpAndMaskingOff) {
    // A title/reset pass that begins during a masked transition (masking on), and one after the mask screen went.
    const Game::SceneCallSlots saved = Game::SceneCalls();
    int reloads = 0;
    Game::SceneCalls().ReloadWindowImages = [&] { ++reloads; };
    for (bool released : {false, true}) {
        SCOPED_TRACE(released);
        ASSERT_EQ(RaZod::SetupMaskScreen(), 0);
        ASSERT_EQ(RaZod::IsMaskScreenEnabled(), 1);
        if (released) RaZod::ReleaseMaskScreen();
        {
            Game::MapScene scene;
            scene.ReloadWindowImages();
        }
        EXPECT_EQ(RaZod::IsMaskScreenEnabled(), 0);
        EXPECT_EQ(RaZod::MaskScreen.Created, 1);
    }
    EXPECT_EQ(reloads, 2);
    Game::SceneCalls() = saved;
}

TEST_F(MaskLayerTest, AScreenModeWriteDrawsOnTheBackScreenAfterwards) {
    // The system variables' draw-target entry, as the screen install fills it, reaches the library.
    const Game::SceneCallSlots saved = Game::SceneCalls();
    const Game::SystemVariableServices savedSystem = Game::SystemServices;
    Game::InstallScreenEffects();
    const int graph = RaZod::CreateDrawableGraph(16, 16, 0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(RaZod::SetDrawTarget(graph), 0);
    Game::SystemServices.SetDrawTarget(RaZod::DrawTarget_BackScreen);
    EXPECT_EQ(RaZod::GetDrawTargetHandle(), RaZod::DrawTarget_BackScreen);
    RaZod::ReleaseGraphHandle(graph);
    Game::SceneCalls() = saved;
    Game::SystemServices = savedSystem;
}

TEST(MaskLayerWithoutGraphics, AFailedSetUpLeavesTheMaskScreenUnmade) {
    // The mask system is not started: SetupMaskScreen fails, and the layer does not claim a mask screen.
    MaskLayer mask;
    mask.FillMask(1);
    EXPECT_EQ(mask.MaskScreenCreated, 0);
    EXPECT_EQ(mask.MaskOperations, (Ops{{MaskLayer::FillMarker, -1, 1}}));
    mask.RebuildMaskScreen();
    EXPECT_EQ(mask.MaskScreenCreated, 0);
    EXPECT_EQ(mask.MaskRecording, 1);
}

}  // namespace
