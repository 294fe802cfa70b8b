// The per-frame step of the picture table (due delayed commands, typing of string pictures, effects, movies,
// transitions, removal of dead records), the erase command, and the picture-image bookkeeping that lets the
// image cache drop the files no picture shows any more.
//
// The frame step calls `UpdatePictures` once per frame (it is installed in the scene's `UpdatePictures` slot by
// `InstallPictureUpdate`). Main thread only.
#pragma once

#include <string>

#include "game/pictures/PictureTable.h"

namespace Game {

void UpdatePictures();

// The erase command on one record: fade out over fadeFrames (below 1: at once); colour bit 0x1000000 keeps
// the colour adjustment.
void ErasePicture(PictureRecord& record, int fadeFrames, int delay, int colour);

// Notes that a picture took (mode -1) or dropped (other modes; mode 0 also names the owner) an image file.
void TrackPictureFile(const std::string& name, int mode, int number);
// Releases the cached images of the files noted this frame that no picture shows any more.
void SweepPictureImages();
// Drops the cached images of the name (ASCII case-blind) and loads them again for every picture showing it.
void RefreshPictureImages(const std::string& name);

// Fills the scene slots `UpdatePictures` and `RefreshPictureImages`.
void InstallPictureUpdate();

}  // namespace Game
