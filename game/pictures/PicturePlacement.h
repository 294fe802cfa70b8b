// Where and how one picture is shown in this frame: interpolation, effects, anchor, rotation and map scroll.
//
// ComputePicturePlacement turns a PictureRecord into the values the drawing and the value queries use, and
// writes the measured box and corners back into the record. It reads the shell's pixel scale, output screen
// size and chip size and the live map's size, scroll and loop flags, so those must be set first (start-up and
// map entry do). It draws nothing. Main thread only.
#pragma once

#include <array>
#include <optional>

#include "game/pictures/PictureTable.h"

namespace Game {

enum class PictureKind { String, Generated, FourCorner, Unrotated, Rotated };

struct PicturePlacement {
    PictureKind kind = PictureKind::Unrotated;
    // Box edges in game pixels (unrotated image, generated picture, and the measuring box of a string); for a
    // rotated image left/top hold the rotation point and right/bottom carry nothing.
    float left = 0, right = 0, top = 0, bottom = 0;
    // Four-corner image: the transformed corners, top-left, top-right, bottom-left, bottom-right.
    std::array<int, 4> cornerX{}, cornerY{};
    double zoomX = 100.0, zoomY = 100.0;  // current zoom percent, effects included
    int angle = 0;                        // current angle, tenths of a degree
    int opacity = 0;                      // current opacity before the erase fade, effects included
    int toneR = 0, toneG = 0, toneB = 0;  // effect tone per channel
    double shiftX = 0, shiftY = 0;        // shift plus vibration
    int pointX = 0, pointY = 0, pointPercent = 100;  // scaling about a point (100 none)

    // The two ends after the effects, which the drawing interpolates itself.
    int remaining = 0;  // remaining frames, 0 or more
    int total = 1;      // total frames, 1 or more
    int targetOpacity = 0, startOpacity = 0;
    double targetZoomX = 100.0, startZoomX = 100.0, targetZoomY = 100.0, startZoomY = 100.0;
    int anchor = 0;  // the anchor the placement used (0..6)
};

// The anchor fractions of anchor codes 0..6; any other code takes those of 5 (top-centre).
int EffectiveAnchor(int anchor);

// The placement of `record` for this frame, or nothing (and nothing written) when it is erased or not loaded.
std::optional<PicturePlacement> ComputePicturePlacement(PictureRecord& record);

}  // namespace Game
