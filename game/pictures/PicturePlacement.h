// Where and how one picture is shown in this frame: interpolation, effects, anchor, rotation and map scroll.
//
// ComputePicturePlacement turns a PictureRecord into the values the drawing and the value queries use, and
// writes the measured box and corners back into the record. It reads the shell's pixel scale, output screen
// size and chip size and the live map's size, scroll and loop flags, so those must be set first (start-up and
// map entry do). It draws nothing. Main thread only. Its stages are declared below for the tests.
#pragma once

#include <array>
#include <cstdint>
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

// ---- the stages of ComputePicturePlacement, called in this order ----

// The two ends of the move (T the target, S the start) with the effects applied, and the frame step.
struct PlacementEnds {
    int remaining = 0, total = 1;
    std::int64_t xT = 0, xS = 0, yT = 0, yS = 0;
    std::array<std::int64_t, 4> cornerXT{}, cornerXS{}, cornerYT{}, cornerYS{};
    std::int64_t angleT = 0, angleS = 0;
    double zoomXT = 100, zoomXS = 100, zoomYT = 100, zoomYS = 100;
    int opacityT = 0, opacityS = 0;
    std::int64_t shiftX = 0, shiftY = 0;  // the effects' shift in whole pixels
};

// The picture placed by its kind, then moved by the map link, the scaling about a point and the shift.
struct PlacedShape {
    double left = 0, right = 0, top = 0, bottom = 0;  // box edges, or the rotation point in left/top
    std::array<std::int64_t, 4> cornerX{}, cornerY{};  // four-corner image
    double textX = 0, textY = 0;                       // string draw position, output pixels
    double boxLeft = 0, boxRight = 0, boxTop = 0, boxBottom = 0;  // the anchored, unrotated measuring box
    std::int64_t wrapX = 0, wrapY = 0;                 // map widths and heights added by the looping map
};

// False (nothing written) when the picture is erased or not loaded; else at least one total frame, and an
// erasing picture's move jumps to its end.
bool BeginPicturePlacement(PictureRecord& record);
// The ends as stored in the record.
PlacementEnds ReadPlacementEnds(const PictureRecord& record);
// Tone, shift, point zoom, scale, zoom pulse, angle and opacity offsets and orbit: into the ends and into
// `placement`'s current values (tone, shift, point, angle, zoom, opacity and both ends of zoom and opacity).
void ApplyPlacementEffects(const PictureRecord& record, PlacementEnds& ends, PicturePlacement& placement);
// The kind, the anchor and the shape for the current frame, before the map link.
PlacedShape PlaceByKind(const PictureRecord& record, const PlacementEnds& ends, PicturePlacement& placement);
// A map-linked picture follows the scroll and (all kinds but four corners) wraps across a looping map.
void LinkPlacementToMap(const PictureRecord& record, const PicturePlacement& placement, PlacedShape& shape);
// Scaling about the point, the shift, then the four corners' wrap across a looping map.
void ScaleAndShiftPlacement(const PictureRecord& record, const PlacementEnds& ends, const PicturePlacement& placement,
                            PlacedShape& shape);
// The measured box, corners, string position and wrap offsets: into `placement` and back into the record.
void WriteMeasuredPlacement(PictureRecord& record, PicturePlacement& placement, const PlacedShape& shape);

}  // namespace Game
