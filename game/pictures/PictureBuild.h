// The picture builders: one show command turned into a shown picture on one record of the picture table.
//
// A builder with a delay of 1 or more only queues its values on the record (the per-frame update runs them
// later with delay 0). Otherwise it takes the image (file, cut-out, screen capture, window frame) or the shape or
// text, checks the divisions, links the position to the map when asked and sets the targets and the start values
// of the transition. The record must be a record of the live picture table (its `number` set). Reports go
// through `ReportError`; a report can clear the picture table (a reset from the report box): after any report the
// builders stop when `PictureTableGeneration` changed. Main thread only.
#pragma once

#include <string>

#include "game/pictures/PictureTable.h"

namespace Game {

// File pictures (kind 0) and window pictures (kind 4: a nine-cell frame image or a shape keyword such as
// "<SQUARE>"). blendAndFlags: bits 0-3 blend mode (15 keep), 0x100 scroll linked, 0x200 tiled frame.
void BuildPicture(PictureRecord& record, int divX, int divY, int x, int y, int pattern, int opacity, int blendAndFlags,
                  int frames, int zoomX, int zoomY, int angle, int anchor, int colour, int delay, bool relative,
                  int kind, const std::string& fileName);

// The four-corner form: corners 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right. kind is only queued (5).
void BuildFourCornerPicture(PictureRecord& record, int divX, int divY, int x0, int y0, int x1, int y1, int x2, int y2,
                            int x3, int y3, int pattern, int opacity, int blendAndFlags, int frames, int zoomX,
                            int zoomY, int angle, int anchor, int colour, int delay, bool relative, int kind,
                            const std::string& fileName);

// String pictures: the text is already expanded by the command.
void BuildStringPicture(PictureRecord& record, int x, int y, int pattern, int opacity, int blendAndFlags, int frames,
                        int zoomX, int zoomY, int angle, int anchor, int colour, int delay, bool relative,
                        const std::string& text);

// The packed colour R x 65536 + G x 256 + B (each 0..200, 100 neutral) as the three adjustments -254..254.
void DecodePictureColour(int colour, int& r, int& g, int& b);

// Re-basing a running transition onto new targets: target + (start - target) x r / t with t at least 1 (r frames
// of t remain); the integer form saturates, the truncated form drops the fraction.
int PictureRebase(int target, int start, int r, int t);
double PictureRebaseDouble(double target, double start, int r, int t);
double PictureTruncRebase(double target, double start, int r, int t);
// Re-bases the start values that building and moving treat alike: the position (or the corners, truncated), the
// zoom and the colour; the angle and the opacity are the caller's.
void RebasePictureStartValues(PictureRecord& rec, bool fourCorner, int r, int t);
// With no transition to re-base: every start value (position or corners, pattern, opacity, blend, zoom, angle,
// colour) takes the current value.
void SnapPictureStartValues(PictureRecord& rec, bool fourCorner);

}  // namespace Game
