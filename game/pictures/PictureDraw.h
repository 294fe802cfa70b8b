// Drawing the shown pictures: one picture with its draw state and passes, and the four depth layers by number.
//
// The library's graphics must be started before a frame is drawn. It reads the shell's pixel scale,
// output screen size, software-mode flag, texture-filter setting and the game data's version. Every draw
// state it changes is put back before DrawPicture returns, except the mask-screen switch, which the layer
// walk turns off after each range. Main thread only.
#pragma once

#include "game/pictures/PictureTable.h"

namespace Game {

// Draws one picture (`draw` true), or only places it and writes its measured box and corners (`draw` false:
// measure mode, which changes no draw state).
void DrawPicture(PictureRecord& record, bool draw);

// Draws the live table's pictures of one layer in draw order: -2 numbers -100000 and below, -1 -99999 to -1,
// 0 0 to 99999, 1 100000 and above; any other layer draws nothing. Then, while the mask layer is active,
// turns the mask screen off.
void DrawPictureLayer(int layer);

// The walk of DrawPictureLayer over the numbers lowest..highest, without the mask switch-off (the map scene
// switches the mask off itself after each of its ranges).
void DrawPicturesInRange(int lowest, int highest);

// Fills the frame step's and map scene's picture drawing slots.
void InstallPictureDrawing();

}  // namespace Game
