// The headless side of the window tests on the demo: the same game state drawn by the software renderer on the
// game's own screen (its size from Game.dat, 32-bit colour as Game picks on a 24- or 32-bit desktop), as frames of
// 0xRRGGBB pixels that a window dump must equal exactly.
//
// Make a DemoReference on a copy of the demo game's folder (it changes into it, and back when it goes), check
// Ok(), run the title pass on a MapScene and step it; Views() draws the map as the frame step does, once for each
// water frame. Only one DemoReference may live at a time (it owns the graphics system and the scene's calls).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "game/data/GameInfo.h"
#include "game/map/MapDrawInstall.h"
#include "game/map/MapState.h"
#include "game/screen/GraphicCache.h"
#include "game/shell/GameStartup.h"
#include "game/shell/MapScene.h"
#include "game/shell/SceneWiring.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "game/state/VariableStore.h"
#include "tests/common/DemoSceneSetup.h"
#include "tests/e2e/XvfbPlayer.h"

namespace e2e {

namespace fs = std::filesystem;

struct Frame {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB
    bool operator==(const Frame& o) const { return width == o.width && height == o.height && rgb == o.rgb; }
};

// A window dump as a frame.
inline Frame ToFrame(const Shot& shot) { return Frame{shot.width, shot.height, shot.rgb}; }

// A frame as a binary PPM, kept beside the window dumps when they do not match.
inline void WritePpm(const fs::path& path, const Frame& f) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << f.width << " " << f.height << "\n255\n";
    for (std::uint32_t v : f.rgb) {
        const char rgb[3] = {static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
        out.write(rgb, 3);
    }
}

// The back screen (X8R8G8B8) as a frame.
inline Frame GrabBackScreen() {
    const RaZod::MEMIMG& image = RaZod::GraphicsSys.MainScreenImage;
    Frame f;
    f.width = image.width;
    f.height = image.height;
    f.rgb.resize(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height));
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            std::uint32_t v;
            std::memcpy(&v, image.pixels + static_cast<std::ptrdiff_t>(y) * image.base->pitch + x * 4, 4);
            f.rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(f.width) + static_cast<std::size_t>(x)] = v & 0xFFFFFF;
        }
    return f;
}

// The number of pixels in which two frames differ; -1 when their sizes differ.
inline int Differing(const Frame& a, const Frame& b) {
    if (a.width != b.width || a.height != b.height) return -1;
    int n = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) n += a.rgb[i] != b.rgb[i];
    return n;
}

// The index of the reference the frame equals, or -1 (with the fewest differing pixels in `closest`).
inline int Matching(const Frame& f, const std::vector<Frame>& refs, int& closest) {
    closest = 1 << 30;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        const int n = Differing(f, refs[i]);
        if (n == 0) return static_cast<int>(i);
        if (n >= 0 && n < closest) closest = n;
    }
    return -1;
}

class DemoReference {
public:
    explicit DemoReference(const fs::path& folder) {
        using namespace Game;
        saved_ = SceneCalls();
        kept_ = fs::current_path();
        fs::current_path(folder);
        ok_ = RaZod::ASyncLoad_Initialize(RaZod::System_GetCurrentThreadId()) == 0;
        RaZod::ASyncLoad_SetUseFlag(0);
        RaZod::GraphicsSys = RaZod::GraphicsSystemState{};
        RaZod::GraphicsSys.SoftwareRequest = 1;
        // The game's own screen, as start-up sets it on a 32-bit desktop.
        ok_ = ok_ && LoadGameInfoFile("Data/BasicData/Game.dat", false);
        ChooseScreenSize(GameInfo.ByteSettings[0], GameInfo.WordSettings[16], GameInfo.WordSettings[17], GameInfo.ByteSettings[21]);
        ok_ = ok_ && RaZod::ChangeScreenMode(ScreenWidth, ScreenHeight, ScreenColorDepthFor(32), 60) == 0;
        ok_ = ok_ && RaZod::StartGraphicsSystem() == 0;
        const RaZod::MEMIMG& screen = RaZod::GraphicsSys.MainScreenImage;
        ok_ = ok_ && screen.base != nullptr && screen.base->pixelType == RaZod::MemImgType_X8R8G8B8 &&
              screen.width == ScreenWidth && screen.height == ScreenHeight;
        RaZod::SetNarrowCharCodeFormat(RaZod::DX_CHARCODEFORMAT_UTF8);
        ok_ = ok_ && LoadDemoForHeadlessScene();
        folder_ = fs::current_path();
    }
    ~DemoReference() {
        using namespace Game;
        ReleaseMapDrawing();
        SceneCalls() = saved_;
        ClearGraphicCache();
        RaZod::ShutDownGraphicsSystem();
        RaZod::ASyncLoad_Terminate();
        fs::current_path(kept_);
    }
    DemoReference(const DemoReference&) = delete;
    DemoReference& operator=(const DemoReference&) = delete;

    bool Ok() const { return ok_; }

    void Step(Game::MapScene& scene) {
        using namespace Game;
        CallSlot(SceneCalls().MarkFrameStart);
        scene.drawThisFrame = 1;
        StepFrame(scene);
        fs::current_path(folder_);  // a save leaves the executable's folder current
    }
    // The opening played as the window tests play it: the confirm key (held for a frame now and then) answers
    // the message's first choice and closes the reply; then the frames of its last steps (tone and flash).
    bool PlayOpening(Game::MapScene& scene) {
        const bool ended = PlayDemoOpening([&] { Step(scene); });
        for (int i = 0; i < 120; ++i) Step(scene);
        return ended && Game::LiveVariableStore().ReadInt(2000009) == 3;
    }
    // The map as it looks now, in each water frame.
    std::vector<Frame> Views(Game::MapScene& scene) {
        using namespace Game;
        std::vector<Frame> views;
        MapState& map = LiveMapState();
        const int kept = map.frameCounter;
        for (int k = 0; k < 3; ++k) {
            map.frameCounter = 60 * 1000 + 20 * k;
            // As the frame step draws the map: a negative tone modulates it, a positive one is added after it.
            auto& calls = SceneCalls();
            RaZod::ClearDrawTarget(nullptr);
            std::array<int, 3> rgb{};
            if (NegativeToneModulation(LiveScreenState().ToneCurrent, rgb)) RaZod::SetDrawColorModulation(rgb[0], rgb[1], rgb[2]);
            DrawMapScene(scene);
            CallSlot(calls.ApplyColorTone, 1, nullptr);
            RaZod::SetDrawColorModulation(255, 255, 255);
            RaZod::SetDrawingBlendMode(0, 255);
            views.push_back(GrabBackScreen());
        }
        map.frameCounter = kept;
        return views;
    }

private:
    Game::SceneCallSlots saved_;
    fs::path kept_, folder_;
    bool ok_ = false;
};

}  // namespace e2e
