// The map drawing tests' fixture: a recording draw-call table and a fake graphic cache (names with made-up
// handles and sizes), a live map built in the test, and the shell values the layers read.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/data/GameInfo.h"
#include "game/map/GamePlayer.h"
#include "game/map/MapDrawApi.h"
#include "game/map/MapShellFlags.h"
#include "game/map/MapState.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/ScreenState.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"

namespace Game::MapDrawTest {

// One recorded call: its name and its integer arguments.
struct Call {
    std::string name;
    std::vector<int> args;
};

class MapDrawFixture : public ::testing::Test {
protected:
    void SetUp() override {
        GraphicCache = GraphicCacheTable{};
        sizes_.clear();
        calls_.clear();
        reports_.clear();
        exitCode_ = -1;
        nextHandle_ = 1000;
        auto& t = MapDrawCalls();
        t.drawGraphAt = [this](int x, int y, int g, int trans) { return Rec("at", {x, y, g, trans}); };
        t.drawGraphStretched = [this](int x1, int y1, int x2, int y2, int g, int trans) {
            return Rec("stretched", {x1, y1, x2, y2, g, trans});
        };
        t.drawGraphRegion = [this](int x, int y, int sx, int sy, int w, int h, int g, int trans) {
            return Rec("region", {x, y, sx, sy, w, h, g, trans});
        };
        t.setBlendMode = [this](int m, int p) { return Rec("blend", {m, p}); };
        t.setColorModulation = [this](int r, int g, int b) { return Rec("modulate", {r, g, b}); };
        t.createGraphFromRegion = [this](int x, int y, int w, int h, int g) {
            const int made = nextHandle_++;
            sizes_[made] = {w, h};
            Rec("derive", {x, y, w, h, g, made});
            return made;
        };
        t.releaseGraph = [this](int g) { return Rec("release", {g}); };
        t.graphSize = [this](int g, int* w, int* h) {
            auto it = sizes_.find(g);
            if (it == sizes_.end()) return -1;
            *w = it->second.first;
            *h = it->second.second;
            return 0;
        };
        t.maskInUse = [] { return false; };
        t.enableMask = [this](int on) { Rec("mask", {on}); };
        t.report = [this](const std::string& a, const std::string& b, const std::string& c) {
            reports_.push_back({a, b, c});
        };
        t.endProgram = [this](int code) { exitCode_ = code; };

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
    }
    void TearDown() override {
        UseLibraryMapDrawCalls();
        GraphicCache = GraphicCacheTable{};
        LiveMapState() = MapState();
        LiveScreenState() = ScreenState();
        LivePlayer() = Game_Player();
        ChipSize = 16;
        ScreenWidth = 640;
        ScreenHeight = 480;
        SoftModeFlag = 0;
        characterGraphicsChanged = 0;
    }

    int Rec(const char* name, std::vector<int> args) {
        calls_.push_back({name, std::move(args)});
        return 0;
    }

    // A cached image of w x h pixels cut into columns x rows cells; answers its entry. Cell handles are the
    // whole image's handle + 1 + cell index.
    int AddImage(const std::string& name, int w, int h, int columns, int rows) {
        const int whole = nextHandle_;
        nextHandle_ += 1 + columns * rows;
        const int entry = static_cast<int>(GraphicCache.HandleLists.size());
        GraphicCache.EntryIndex[name] = entry;
        std::vector<int> list{whole};
        for (int k = 0; k < columns * rows; ++k) {
            list.push_back(whole + 1 + k);
            sizes_[whole + 1 + k] = {columns > 0 ? w / columns : 0, rows > 0 ? h / rows : 0};
        }
        GraphicCache.HandleLists.push_back(list);
        GraphicCache.ColumnCounts.push_back(columns);
        GraphicCache.RowCounts.push_back(rows);
        sizes_[whole] = {w, h};
        return entry;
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

    std::vector<Call> Named(const std::string& name) const {
        std::vector<Call> out;
        for (const Call& c : calls_)
            if (c.name == name) out.push_back(c);
        return out;
    }

    std::map<int, std::pair<int, int>> sizes_;
    std::vector<Call> calls_;
    std::vector<std::vector<std::string>> reports_;
    int exitCode_ = -1;
    int nextHandle_ = 1000;
};

}  // namespace Game::MapDrawTest
