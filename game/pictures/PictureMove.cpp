// Moving a shown picture by position or by four corners, with the start values re-based to what is shown now.
#include "game/pictures/PictureMove.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "game/catalogue/MessageCatalog.h"
#include "game/interpreter/EventLocation.h"
#include "game/pictures/PictureBuild.h"
#include "game/pictures/PictureCommands.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/CharacterMath.h"

namespace Game {

namespace {

using i64 = std::int64_t;
// Argument value that leaves a target as it is; SetOtherTargets tests pattern, opacity, angle and
// the zoom pair against it.
constexpr int Keep = -1000000;

using CharacterMath::Clamp32;

// Steps 1 and 2: the frame step and the re-base of the start values.
void StepAndRebase(PictureRecord& rec, bool fourCorner) {
    // Consumes FrameMultiplier frames of the running move, never going below -1: 10 left with a
    // multiplier of 2 gives 8, while 1 left gives -1 and takes the snap branch.
    const int r = std::max(rec.remainingFrames - FrameMultiplier, -1);
    rec.remainingFrames = r;
    const int n = rec.totalFrames;
    // With frames left, the start values become what is shown now, so the new move starts from the
    // current look. Four-corner angle example: target 900, start 0, r 5, n 10 gives 900 +
    // trunc(-450) = 450; max(n, 1) guards a zero total.
    if (r > 0) {
        RebasePictureStartValues(rec, fourCorner, r, n);
        if (fourCorner) {
            rec.startAngle = Clamp32(static_cast<i64>(
                rec.angle + std::trunc((static_cast<double>(rec.startAngle) - rec.angle) * r / std::max(n, 1))));
        } else {
            rec.startAngle = PictureRebase(rec.angle, rec.startAngle, r, n);
            rec.startOpacity = PictureRebase(rec.opacity, rec.startOpacity, r, n);
        }
    } else {
        SnapPictureStartValues(rec, fourCorner);
    }
}

// Each target changes only when its argument differs from its keep value. The zooms change as a
// pair: zoomX 150 with zoomY at Keep changes neither. A colour with bit 0x1000000 set is ignored.
void SetOtherTargets(PictureRecord& rec, int pattern, int opacity, int blendMode, int zoomX, int zoomY, int angle,
                     int colour) {
    if (pattern != Keep) rec.pattern = pattern;
    if (opacity != Keep) rec.opacity = opacity;
    if (blendMode != 15) rec.blendMode = blendMode;
    if (zoomX != Keep && zoomY != Keep) {
        rec.zoomX = zoomX;
        rec.zoomY = zoomY;
    }
    if (angle != Keep) rec.angle = angle;
    if (!(colour & 0x1000000)) DecodePictureColour(colour, rec.colorR, rec.colorG, rec.colorB);
}

// False after the report of a pattern above the cell count.
bool PatternFits(PictureRecord& rec) {
    // Strings, generated pictures and records without cell graphs always fit. A pattern equal to
    // the cell count fits: with 4 cells, pattern 4 passes and pattern 5 is reported.
    if (rec.isString || rec.isGenerated) return true;
    const i64 k = static_cast<i64>(rec.cellGraphs.size());
    if (k == 0 || k >= rec.pattern) return true;
    char line[512];
    std::snprintf(line, sizeof line, LocalizeTextUtf8(u"ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)"),
                  rec.number, rec.pattern, static_cast<int>(k));
    ReportError(true, line, LocalizeTextUtf8(u"※ディレイが設定されていた場合は、↓の位置とは異なります"), EventLocationText());
    return false;
}

void QueueMove(PictureRecord& rec, std::vector<int> ints) {
    // Both queues grow by one entry per move, so they stay in step; the string entry gains a watch
    // log line only when watching is queued.
    rec.queuedInts.push_back(std::move(ints));
    rec.queuedStrings.push_back({std::string()});
    if (PictureWatchQueued()) rec.queuedStrings.back().push_back(LogPictureWatch(rec, 1));
}

void AnchorFractions(int anchor, double& fx, double& fy) {
    switch (anchor) {
        case 0: fx = 0, fy = 0; return;
        case 1: fx = 0.5, fy = 0.5; return;
        case 2: fx = 0, fy = 1; return;
        case 3: fx = 1, fy = 0; return;
        case 4: fx = 1, fy = 1; return;
        case 6: fx = 0.5, fy = 1; return;
        default: fx = 0.5, fy = 0; return;  // 5, and codes outside 0..6 placed as 5
    }
}

}  // namespace

void MovePicture(PictureRecord& rec, int x, int y, int pattern, int opacity, int blendMode, int frames, int zoomX,
                 int zoomY, int angle, int colour, int delay, int relative) {
    // A delay of 1 or more stores the call for later: the delay, command code 2 (6 for the
    // four-corner move), the arguments, and relative as 0 or 1.
    if (delay >= 1) {
        QueueMove(rec, {delay, 2, x, y, pattern, opacity, blendMode, frames, zoomX, zoomY, angle, colour,
                        relative != 0 ? 1 : 0});
        return;
    }
    const bool fourCorner = rec.isFourCorner != 0;
    // The re-base must run before the new targets are written, because it works from the old
    // targets.
    StepAndRebase(rec, fourCorner);
    rec.startAnchor = rec.anchor;
    if (!fourCorner) {
        // A relative move adds to the re-based start position, which is where the picture is shown
        // now.
        rec.x = x + (relative ? rec.startX : 0.0);
        rec.y = y + (relative ? rec.startY : 0.0);
    } else if (relative) {
        for (int i = 0; i < 4; ++i) {
            rec.cornerX[i] = rec.startCornerX[i] + x;
            rec.cornerY[i] = rec.startCornerY[i] + y;
        }
    } else {
        // An absolute move keeps the shape and puts the truncated centre of the start corners on
        // (x, y): start X corners 0, 100, 0, 100 give cx 50, and x 200 makes them 150, 250, 150,
        // 250.
        const double cx = std::trunc((rec.startCornerX[0] + rec.startCornerX[1] + rec.startCornerX[2] + rec.startCornerX[3]) * 0.25);
        const double cy = std::trunc((rec.startCornerY[0] + rec.startCornerY[1] + rec.startCornerY[2] + rec.startCornerY[3]) * 0.25);
        for (int i = 0; i < 4; ++i) {
            rec.cornerX[i] = rec.startCornerX[i] + (x - cx);
            rec.cornerY[i] = rec.startCornerY[i] + (y - cy);
        }
    }
    SetOtherTargets(rec, pattern, opacity, blendMode, zoomX, zoomY, angle, colour);
    // A string takes its size from the measured text and skips the pattern check.
    if (rec.isString) {
        int w = 0, h = 0;
        rec.text.Measure(w, h);
        rec.width = w;
        rec.height = h;
    } else if (!PatternFits(rec)) {
        return;
    }
    rec.remainingFrames = rec.totalFrames = frames;
}

void MovePictureExtended(PictureRecord& rec, int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3,
                         int pattern, int opacity, int blendMode, int frames, int zoomX, int zoomY, int angle,
                         int colour, int delay, int relative) {
    if (delay >= 1) {
        QueueMove(rec, {delay, 6, x0, y0, x1, y1, x2, y2, x3, y3, pattern, opacity, blendMode, frames, zoomX, zoomY,
                        angle, colour, relative != 0 ? 1 : 0});
        return;
    }
    // Strings and generated pictures are not placed by corners; they get a normal move to the
    // first corner instead.
    if (rec.isString || rec.isGenerated) {
        MovePicture(rec, x0, y0, pattern, opacity, blendMode, frames, zoomX, zoomY, angle, colour, delay, relative);
        return;
    }
    // An ordinary picture first gets the corners of the box it shows now (top-left, top-right,
    // bottom-left, bottom-right). Each edge is taken per end from its anchor fraction and zoom,
    // then interpolated by a / b. Example: x 100, anchor 0, zoom 100, width 64, no frames left and
    // ScreenScale 1 give left 100 and right trunc(164.5) = 164.
    if (!rec.isFourCorner) {
        const double a = std::max(rec.remainingFrames, 0);
        const double b = std::max(rec.totalFrames, 1);
        const double h = ScreenScale == 1 ? 0.5 : 0.0;
        double fxT, fyT, fxS, fyS;
        AnchorFractions(rec.anchor, fxT, fyT);
        AnchorFractions(rec.startAnchor, fxS, fyS);
        const double lt = rec.x - fxT * rec.zoomX * rec.width / 100;
        const double ls = rec.startX - fxS * rec.startZoomX * rec.startWidth / 100;
        const double l = lt + (ls - lt) * a / b;
        const double zx = rec.zoomX + (rec.startZoomX - rec.zoomX) * a / b;
        const double tt = rec.y - fyT * rec.zoomY * rec.height / 100;
        const double ts = rec.startY - fyS * rec.startZoomY * rec.startHeight / 100;
        const double t = tt + (ts - tt) * a / b;
        const double zy = rec.zoomY + (rec.startZoomY - rec.zoomY) * a / b;
        const double left = std::trunc(l), right = std::trunc(l + zx * rec.width / 100 + h);
        const double top = std::trunc(t), bottom = std::trunc(t + zy * rec.height / 100 + h);
        rec.cornerX = {left, right, left, right};
        rec.cornerY = {top, top, bottom, bottom};
    }
    StepAndRebase(rec, true);
    rec.startAnchor = rec.anchor;
    const int xs[4] = {x0, x1, x2, x3}, ys[4] = {y0, y1, y2, y3};
    for (int i = 0; i < 4; ++i) {
        rec.cornerX[i] = xs[i] + (relative ? rec.startCornerX[i] : 0.0);
        rec.cornerY[i] = ys[i] + (relative ? rec.startCornerY[i] : 0.0);
    }
    SetOtherTargets(rec, pattern, opacity, blendMode, zoomX, zoomY, angle, colour);
    if (!PatternFits(rec)) return;
    rec.remainingFrames = rec.totalFrames = frames;
    // Only a move that passes the pattern check makes the picture a four-corner one.
    rec.isFourCorner = 1;
}

}  // namespace Game
