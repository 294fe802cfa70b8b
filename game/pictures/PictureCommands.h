// The picture operations that event commands call with plain values: the three shows over a range of picture
// numbers, the range operation of the picture-effect command (effects, copy, move, mask flag), the copy of a
// picture to a range, and the PictureWatch line that delayed commands carry.
//
// The shows find or insert the record of every number and hand it to the builders (PictureBuild.h); the moves
// and the erase work on single records (PictureMove.h, PictureUpdate.h). Before watch lines appear, the debug
// window and the debug-text command fill `PictureWatchSources()`. Main thread only.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "game/pictures/PictureCalls.h"
#include "game/pictures/PictureTable.h"
#include "game/shell/ServiceEntries.h"

namespace Game {

bool PictureDebugWindowOpen();
// Test play with the debug window open: delayed commands carry their watch line.
bool PictureWatchQueued();

void ShowPicture(int first, int last, const std::string& name, int divX, int divY, int x, int y, int pattern,
                 int opacity, int blendAndFlags, int frames, int zoomX, int zoomY, int angle, int anchor, int colour,
                 int delay, bool relative, bool asWindow);
void ShowPictureFourCorner(int first, int last, const std::string& name, int divX, int divY, int x0, int y0, int x1,
                           int y1, int x2, int y2, int x3, int y3, int pattern, int opacity, int blendAndFlags,
                           int frames, int zoomX, int zoomY, int angle, int anchor, int colour, int delay,
                           bool relative);
void ShowStringPicture(int first, int last, const std::string& text, int x, int y, int pattern, int opacity,
                       int blendAndFlags, int frames, int zoomX, int zoomY, int angle, int anchor, int colour,
                       int delay, bool relative);

// 15 copy, 16 move (value1 the source), 1001/1002 mask flag on/off, any other code an effect (PictureEffects.h).
void ApplyPictureRangeOperation(int first, int last, int operation, int value1, int value2, int value3, int frames);
void CopyPictureToRange(int first, int last, int source, bool move);

// kind 0 New, 1 Move, 2 Delete. Empty unless the debug window is open and the record's number is watched.
std::string LogPictureWatch(const PictureRecord& record, int kind);

// Sets the record's shown-by (moved false) or moved-by location from the running command and the current map.
void StampPictureLocation(PictureRecord& record, bool moved);

}  // namespace Game
