// Moving a shown picture: new targets, start values re-based to what is shown now, and a new frame count.
//
// `MovePicture` changes position (or moves the four corners as a whole), cell, opacity, blend mode, zoom, angle
// and colour; `MovePictureExtended` places the picture by four corners and turns it into a four-corner picture.
// A delay of 1 or more only queues the move on the record. Keep values: -1000000 (pattern, opacity, angle, the
// zooms only together), blend mode 15, colour bit 0x1000000. Main thread only.
#pragma once

#include "game/pictures/PictureTable.h"

namespace Game {

void MovePicture(PictureRecord& record, int x, int y, int pattern, int opacity, int blendMode, int frames, int zoomX,
                 int zoomY, int angle, int colour, int delay, int relative);

void MovePictureExtended(PictureRecord& record, int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3,
                         int pattern, int opacity, int blendMode, int frames, int zoomX, int zoomY, int angle,
                         int colour, int delay, int relative);

}  // namespace Game
