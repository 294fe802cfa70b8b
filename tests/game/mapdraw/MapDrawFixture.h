// The map drawing tests' fixture: the library's software renderer started headless, PNG images written into the
// working folder and loaded into the graphic cache, a live map built in the test, the shell values the layers
// read, and readers of the back screen's pixels and of the error log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxHandle.h"
#include "game/data/GameInfo.h"
#include "game/map/GamePlayer.h"
#include "game/map/MapState.h"
#include "game/screen/GraphicCache.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/MapShellFlags.h"
#include "game/state/ScreenState.h"
#include "tests/common/SoftwareScreen.h"
#include "tests/library/imageload/ImageFileBuilders.h"

namespace Game::MapDrawTest {

using Pixel = std::uint32_t;  // 0xRRGGBB

inline int Red(Pixel p) { return static_cast<int>((p >> 16) & 0xFF); }
inline int Green(Pixel p) { return static_cast<int>((p >> 8) & 0xFF); }
inline int Blue(Pixel p) { return static_cast<int>(p & 0xFF); }

// The marker colour of cell `element` (1 the first cell) of the test image numbered `image`.
inline Pixel CellColour(int image, int element) {
    return static_cast<Pixel>(40 + 3 * element) << 16 | static_cast<Pixel>(30 + 15 * image) << 8 | 250u;
}

class MapDrawFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TestSupport::StartSoftwareScreen());
        std::remove("Game_ErrorLog.txt");
        DataFolder = "";
        SceneMode = 1;
        SceneReinitRequested = false;
        GraphicCache = GraphicCacheTable{};
        images_ = 0;

        ChipSize = 16;
        ScreenWidth = 64;
        ScreenHeight = 48;
        ScreenScale = 1;
        FrameMultiplier = 1;
        SoftModeFlag = 0;
        characterGraphicsChanged = 0;
        GameInfo = GameInfoRecord();
        LiveScreenState() = ScreenState();
        LiveMapState() = MapState();
        LivePlayer() = Game_Player();
        Clear();
    }
    void TearDown() override {
        ClearGraphicCache();
        TestSupport::StopSoftwareScreen();
        LiveMapState() = MapState();
        LiveScreenState() = ScreenState();
        LivePlayer() = Game_Player();
        ChipSize = 16;
        ScreenWidth = 640;
        ScreenHeight = 480;
        SoftModeFlag = 0;
        characterGraphicsChanged = 0;
        SceneMode = 0;
    }

    // Fills the whole back screen with one colour, without blending.
    static void Clear(int r = 0, int g = 0, int b = 0) {
        RaZod::SetDrawingBlendMode(0, 255);
        RaZod::SetDrawColorModulation(255, 255, 255);
        RaZod::DrawBoxShape(0, 0, 640, 480, RaZod::MakeScreenColorCode(r, g, b), 1);
    }
    static Pixel At(int x, int y) { return static_cast<Pixel>(RaZod::GetDrawTargetPixel(x, y)) & 0xFFFFFF; }
    // True when no pixel of the back screen differs from `background`.
    static bool Untouched(Pixel background = 0) {
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if (At(x, y) != background) return false;
        return true;
    }
    static int LiveGraphs() { return RaZod::HandleManageArray[RaZod::HandleType_Graph].Count; }

    // Writes a PNG of w x h pixels, colour(x, y) as 0xAARRGGBB; without `alpha` an RGB one (alpha dropped).
    static void WritePng(const std::string& name, int w, int h, const std::function<std::uint32_t(int, int)>& colour,
                         bool alpha = true) {
        ImageFileBuilders::PngSpec spec;
        spec.width = w;
        spec.height = h;
        spec.colorType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
        for (int y = 0; y < h; ++y) {
            ImageFileBuilders::Bytes row;
            for (int x = 0; x < w; ++x) {
                const std::uint32_t c = colour(x, y);
                row.insert(row.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                       static_cast<std::uint8_t>(c)});
                if (alpha) row.push_back(static_cast<std::uint8_t>(c >> 24));
            }
            spec.rows.push_back(row);
        }
        const ImageFileBuilders::Bytes png = ImageFileBuilders::Png(spec);
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }

    // A cached image of w x h pixels cut into columns x rows cells; answers its entry. Cell `element` (1 the
    // first, row by row) shows CellColour(image, element) on its top row, and below it on its left half when the
    // element is even, on its right half when it is odd; the rest is transparent. So a cell drawn over another
    // leaves half of the one below visible, and the top row tells which was drawn last.
    int AddImage(const std::string& name, int w, int h, int columns, int rows) {
        const int image = images_++;
        const int cw = w / columns, ch = h / rows;
        WritePng(name, w, h, [&](int x, int y) -> std::uint32_t {
            const int element = 1 + (y / ch) * columns + x / cw;
            const int cx = x % cw, cy = y % ch;
            const bool left = cx < (cw + 1) / 2;
            const bool shown = cy == 0 || (element % 2 == 0 ? left : !left);
            return shown ? 0xFF000000u | CellColour(image, element) : 0u;
        });
        EXPECT_TRUE(LoadGraphic(columns, rows, 0, name)) << name;
        imageNumbers_.resize(static_cast<std::size_t>(images_));
        imageNumbers_[static_cast<std::size_t>(image)] = name;
        return GraphicCache.FindEntry(name);
    }
    // The colour of cell `element` of a named image.
    Pixel Colour(const std::string& name, int element) const {
        for (std::size_t k = 0; k < imageNumbers_.size(); ++k)
            if (imageNumbers_[k] == name) return CellColour(static_cast<int>(k), element);
        return 0xFFFFFFFF;
    }
    int Handle(const std::string& name, int element) const { return GraphicCache.Handle(name, element); }

    // A live map of w x h tiles, every cell `fill` on layer 0 and empty (100000) above; chip tables of 64.
    void MakeMap(int w, int h, int fill = 0) {
        MapState& m = LiveMapState();
        m.map.settings.width = w;
        m.map.settings.height = h;
        m.map.layers.assign(3, std::vector<std::vector<std::int32_t>>(static_cast<std::size_t>(w),
                                                                        std::vector<std::int32_t>(static_cast<std::size_t>(h), 100000)));
        for (auto& column : m.map.layers[0]) std::fill(column.begin(), column.end(), fill);
        m.passageFlags.assign(64, 0);
        m.viewScale = 100;
    }
    void SetCell(int layer, int x, int y, int v) {
        LiveMapState().map.layers[static_cast<std::size_t>(layer)][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = v;
    }

    // The reports written to the error log so far, each as its three lines.
    static std::vector<std::vector<std::string>> Reports() {
        std::ifstream in("Game_ErrorLog.txt", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::vector<std::string>> out;
        std::vector<std::string> lines;
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = text.find("\r\r\n", at);
            const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? text.size() : end + 3;
            if (line == "--------------------") {
                out.push_back(lines);
                lines.clear();
            } else {
                lines.push_back(line);
            }
        }
        return out;
    }

    int images_ = 0;
    std::vector<std::string> imageNumbers_;
};

}  // namespace Game::MapDrawTest
