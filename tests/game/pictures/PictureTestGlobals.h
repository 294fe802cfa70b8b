// The shell, map and game-data settings the placement and drawing read, put to a known 640 x 480 game, and
// pictures made ready to draw in a few lines.
#pragma once

#include <vector>

#include "game/data/GameInfo.h"
#include "game/map/MapState.h"
#include "game/pictures/PictureTable.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/SceneHooks.h"

namespace PictureTests {

inline void ResetDrawGlobals(int dataVersion = 330) {
    Game::ScreenScale = 1;
    Game::ScreenWidth = 640;
    Game::ScreenHeight = 480;
    Game::ChipSize = 32;
    Game::SoftModeFlag = 0;
    Game::TextureFilterMode = 1;
    if (Game::GameInfo.WordSettings.size() < 16) Game::GameInfo.WordSettings.resize(23);
    Game::GameInfo.WordSettings[15] = static_cast<std::int16_t>(dataVersion);
    Game::MapState& map = Game::LiveMapState();
    map.cameraX = map.cameraY = 0;
    map.loopX = map.loopY = 0;
    map.map.settings.width = 20;
    map.map.settings.height = 15;
}

// A loaded image picture: `cells` cell graphs numbered from `firstGraph`, each w x h, shown at (x, y).
inline Game::PictureRecord ImagePicture(int number, double x, double y, int w = 32, int h = 32, int cells = 1,
                                        int firstGraph = 500) {
    Game::PictureRecord rec;
    rec.number = number;
    rec.notLoaded = 0;
    rec.x = rec.startX = x;
    rec.y = rec.startY = y;
    rec.width = rec.startWidth = w;
    rec.height = rec.startHeight = h;
    rec.opacity = rec.startOpacity = 255;
    rec.totalFrames = 1;
    rec.graph = firstGraph;
    for (int i = 0; i < cells; ++i) rec.cellGraphs.push_back(firstGraph + i);
    return rec;
}

// A generated picture (window frame -1, shapes 0..5) of divX x divY game pixels at (x, y).
inline Game::PictureRecord GeneratedPicture(int kind, double x, double y, int divX, int divY, int anchor = 0) {
    Game::PictureRecord rec = ImagePicture(0, x, y, divX, divY, 0);
    rec.isGenerated = 1;
    rec.generatedKind = kind;
    rec.divX = divX;
    rec.divY = divY;
    rec.anchor = rec.startAnchor = static_cast<std::int16_t>(anchor);
    return rec;
}

}  // namespace PictureTests
