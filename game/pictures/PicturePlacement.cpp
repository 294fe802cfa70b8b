// A picture's placement for one frame: transitions, effects, anchors, rotation, map scroll and the measured box.
#include "game/pictures/PicturePlacement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "game/map/MapState.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/CharacterMath.h"

namespace Game {

namespace {

using i64 = std::int64_t;

// Positions are worked on with this added, so that truncation goes towards minus infinity above -10000.
constexpr i64 PlacementOffset = 10000;
// Angles are in tenths of a degree; Theta maps 3600 to a full turn using this value.
constexpr double Pi = 3.1415926535;

// These tables are indexed by EffectiveAnchor (0..6) and give the anchor point as fractions of
// width and height from the top-left. Anchor 5 is top centre and anchor 6 is bottom centre.
constexpr double AnchorFx[7] = {0.0, 0.5, 0.0, 1.0, 1.0, 0.5, 0.5};
constexpr double AnchorFy[7] = {0.0, 0.5, 1.0, 0.0, 1.0, 0.0, 1.0};

using CharacterMath::Clamp32;

// Truncation towards zero that saturates (NaN gives 0), for values read from saves of any size.
i64 Trunc(double v) {
    // The bounds of ±4e15 lie below 2^53, so the cast is always defined and the result converts
    // back to double exactly.
    if (std::isnan(v)) return 0;
    if (v >= 4.0e15) return static_cast<i64>(4.0e15);
    if (v <= -4.0e15) return static_cast<i64>(-4.0e15);
    return static_cast<i64>(v);
}
int TruncInt(double v) { return Clamp32(Trunc(v)); }

// target + (start - target) x r / n, in integers with truncating division.
// Integer positions are kept within +-2^53, where every value still converts to double exactly.
i64 Clamp53(__int128 v) {
    constexpr __int128 limit = static_cast<__int128>(1) << 53;
    return static_cast<i64>(v > limit ? limit : v < -limit ? -limit : v);
}
// The product is formed in 128 bits, so a position difference times r fits. n must be non-zero,
// which callers ensure by passing totals of at least 1. Example: target 100, start 0, r 3, n 10
// gives 100 + (-300) / 10 = 70.
i64 LerpInt(i64 target, i64 start, int r, int n) { return Clamp53(target + static_cast<__int128>(start - target) * r / n); }
double LerpD(double target, double start, int r, int n) { return target + (start - target) * r / n; }

// target - (target - start) x left / max(frames, 1), in integers.
i64 EffectLerp(int target, int start, int left, int frames) {
    // A zero frame count divides by 1. Example: target 10, start 0, 5 of 10 frames left gives 10 -
    // 10 x 5 / 10 = 5; with no frames left the result is the target.
    return Clamp53(static_cast<i64>(target) - (static_cast<__int128>(target) - start) * left / std::max(frames, 1));
}

int Channel(int packed, int channel) {
    // Channel 0 is packed / 65536 with no upper mask; channels 1 and 2 are the next bytes down. A
    // channel value of 100 adds nothing in the tone formulas below.
    if (channel == 0) return packed / 65536;
    if (channel == 1) return (packed / 256) % 256;
    return packed % 256;
}

struct Tone {
    // Because each Add truncates, small contributions can vanish: adding 0.6 twice leaves 0, not
    // 1.
    int c[3] = {0, 0, 0};
    // Effect tones are truncated after each contribution.
    void Add(int channel, double contribution) { c[channel] = TruncInt(c[channel] + contribution); }
};

int MapWidthPixels(const MapState& map) { return Clamp32(static_cast<i64>(map.GetWidth()) * ChipSize); }
int MapHeightPixels(const MapState& map) { return Clamp32(static_cast<i64>(map.GetHeight()) * ChipSize); }

// The lower wrap limit of a looping axis: 0 when the map is wider than the screen, else minus the margin.
i64 WrapLimit(int screen, int mapPixels) {
    // Example: a 640 screen and a 320 map give a limit of -160; a 640 map on a 320 screen gives 0.
    const i64 half = (static_cast<i64>(screen) - mapPixels) / 2;
    return half < 0 ? 0 : -half;
}

// ---- effects ----

void AddEffectTone(const PictureRecord& rec, PicturePlacement& p) {
    Tone tone;
    // The flash fades linearly with the frames left, at 2 x 2.55 per channel unit above 100.
    // Example: channel 200 with 5 of 10 frames left adds 255.
    if (rec.flashLeft > 0 && rec.flashFrames != 0)
        for (int c = 0; c < 3; ++c)
            tone.Add(c, 2 * 2.55 * (Channel(rec.flashColor, c) - 100) * rec.flashLeft / rec.flashFrames);
    // The pulse is a triangle over pulseFrames that peaks mid-way, at half the flash's scale.
    // Example: 20 frames (half 10) with 15 left gives a weight of 0.5.
    if (rec.pulseLeft > 0) {
        const i64 half = rec.pulseFrames / 2;
        if (half != 0) {
            const double w = static_cast<double>(half - std::llabs(rec.pulseLeft - half)) / static_cast<double>(half);
            for (int c = 0; c < 3; ++c) tone.Add(c, 2.55 * (Channel(rec.pulseColor, c) - 100) * w);
        }
    }
    // With no frames left the tone is applied in full; otherwise it moves from the start tone (at
    // toneLeft = toneFrames) to the tone (at 0).
    if (rec.toneLeft < 1) {
        for (int c = 0; c < 3; ++c) tone.Add(c, 2 * 2.55 * (Channel(rec.tone, c) - 100));
    } else if (rec.toneFrames != 0) {
        for (int c = 0; c < 3; ++c) {
            const int t = Channel(rec.tone, c), s = Channel(rec.startTone, c);
            tone.Add(c, 2 * 2.55 * ((t - 100) - static_cast<double>(t - s) * rec.toneLeft / rec.toneFrames));
        }
    }
    // Cycle mode 0 weighs |phase - period| / period, which is full at phase 0 and at twice the
    // period and zero at the period; mode 1 falls linearly from 1 at phase 0. Other modes add
    // nothing.
    if (rec.cyclePeriod > 0 && (rec.cycleMode == 0 || rec.cycleMode == 1)) {
        const i64 f = rec.cycleMode == 0 ? std::llabs(static_cast<i64>(rec.cyclePhase) - rec.cyclePeriod)
                                         : static_cast<i64>(rec.cyclePeriod) - rec.cyclePhase;
        for (int c = 0; c < 3; ++c)
            tone.Add(c, 2 * 2.55 * (Channel(rec.cycleColor, c) - 100) * static_cast<double>(f) / rec.cyclePeriod);
    }
    p.toneR = tone.c[0];
    p.toneG = tone.c[1];
    p.toneB = tone.c[2];
}

// The shift and the shake's swing.
void AddEffectShift(const PictureRecord& rec, PlacementEnds& e, PicturePlacement& p) {
    // The integer shift is kept in the ends for the four-corner path and copied to p as doubles
    // for the other kinds. The shake adds a triangle swing, positive on odd swing counts and
    // negative on even ones. Example: half period 4, counter 6, amplitude 8 gives 8 - 2 x 8 / 4 =
    // 4.
    e.shiftX = EffectLerp(rec.shiftX, rec.startShiftX, rec.shiftLeft, rec.shiftFrames);
    e.shiftY = EffectLerp(rec.shiftY, rec.startShiftY, rec.shiftLeft, rec.shiftFrames);
    if (rec.shakeSwings > 0 && rec.shakeHalfPeriod != 0) {
        const i64 sign = rec.shakeSwings % 2 == 1 ? 1 : -1;
        const i64 half = rec.shakeHalfPeriod, c = rec.shakeCounter;
        auto swing = [&](i64 a) { return c < half ? c * a / half : a - (c - half) * a / half; };
        e.shiftX += sign * swing(rec.shakeAmplitudeX);
        e.shiftY += sign * swing(rec.shakeAmplitudeY);
    }
    p.shiftX = static_cast<double>(e.shiftX);
    p.shiftY = static_cast<double>(e.shiftY);
}

void AddEffectPointZoom(const PictureRecord& rec, PicturePlacement& p) {
    // When both point zoom percents are 100, the placement keeps its defaults. With no frames left
    // the targets are used directly; otherwise each value is interpolated in integers and
    // truncated.
    if (rec.pointZoom == 100 && rec.startPointZoom == 100) return;
    if (rec.pointZoomLeft < 1) {
        p.pointX = rec.pointZoomX;
        p.pointY = rec.pointZoomY;
        p.pointPercent = rec.pointZoom;
    } else if (rec.pointZoomFrames != 0) {
        auto lerp = [&](int t, int s) {
            return Clamp32(static_cast<i64>(t) - (static_cast<i64>(t) - s) * rec.pointZoomLeft / rec.pointZoomFrames);
        };
        p.pointX = lerp(rec.pointZoomX, rec.startPointZoomX);
        p.pointY = lerp(rec.pointZoomY, rec.startPointZoomY);
        p.pointPercent = lerp(rec.pointZoom, rec.startPointZoom);
    }
}

// The scale factor, the zoom pulse and the angle and opacity offsets, on both ends.
void AddEffectZoomAngleOpacity(const PictureRecord& rec, PlacementEnds& e) {
    // The factor percent is interpolated from its start and divided by 100, then multiplies both
    // zoom ends, so it scales the whole move. Example: factor 200, start 100, 5 of 10 frames left
    // gives 1.5.
    if (rec.scaleActive) {
        const int frames = std::max(rec.zoomFactorFrames, 1);
        const double fx = (rec.zoomFactorX - static_cast<double>(rec.zoomFactorX - static_cast<i64>(rec.startZoomFactorX)) *
                                                 rec.zoomFactorLeft / frames) / 100.0;
        const double fy = (rec.zoomFactorY - static_cast<double>(rec.zoomFactorY - static_cast<i64>(rec.startZoomFactorY)) *
                                                 rec.zoomFactorLeft / frames) / 100.0;
        e.zoomXT *= fx;
        e.zoomXS *= fx;
        e.zoomYT *= fy;
        e.zoomYS *= fy;
    }
    // A triangle weight that peaks when the counter equals the half period adds the pulse amount
    // to both zoom ends; a negative counter adds nothing.
    if (rec.zoomPulseHalfPeriod != 0 && rec.zoomPulseCounter >= 0) {
        const i64 half = rec.zoomPulseHalfPeriod;
        const double f = static_cast<double>(half - std::llabs(rec.zoomPulseCounter - half));
        e.zoomXT += rec.zoomPulseX * f / static_cast<double>(half);
        e.zoomXS += rec.zoomPulseX * f / static_cast<double>(half);
        e.zoomYT += rec.zoomPulseY * f / static_cast<double>(half);
        e.zoomYS += rec.zoomPulseY * f / static_cast<double>(half);
    }
    // The angle and opacity offsets go onto both ends, so they hold steady while the main move
    // interpolates.
    if (rec.offsetActive) {
        const i64 da = EffectLerp(rec.angleShift, rec.startAngleShift, rec.angleShiftLeft, rec.angleShiftFrames);
        e.angleT += da;
        e.angleS += da;
        const int frames = std::max(rec.opacityShiftFrames, 1);
        const int dop = TruncInt(rec.opacityShift - static_cast<double>(rec.opacityShift - static_cast<i64>(rec.startOpacityShift)) *
                                                        rec.opacityShiftLeft / frames);
        e.opacityT = Clamp32(static_cast<i64>(e.opacityT) + dop);
        e.opacityS = Clamp32(static_cast<i64>(e.opacityS) + dop);
    }
}

// The current angle in radians.
double Theta(const PicturePlacement& p) { return p.angle * Pi / 1800.0; }

// The orbit moves both ends of the position and of the corners by the turned, zoomed orbit offset.
void AddEffectOrbit(const PictureRecord& rec, PlacementEnds& e, const PicturePlacement& p) {
    if (!rec.orbitActive) return;
    // This reads p.angle and p.zoomX, so it must run after ApplyPlacementEffects has set them.
    // Example: angle 900 (a quarter turn) and offset (10, 0) at zoom 100 give dx 0 and dy 10 after
    // truncation.
    const double theta = Theta(p);
    const double ax = static_cast<double>(EffectLerp(rec.orbitX, rec.startOrbitX, rec.orbitLeft, rec.orbitFrames)) * p.zoomX / 100.0;
    const double ay = static_cast<double>(EffectLerp(rec.orbitY, rec.startOrbitY, rec.orbitLeft, rec.orbitFrames)) * p.zoomY / 100.0;
    const i64 dx = Trunc(ax * std::cos(theta) - ay * std::sin(theta));
    const i64 dy = Trunc(ax * std::sin(theta) + ay * std::cos(theta));
    e.xT += dx;
    e.xS += dx;
    e.yT += dy;
    e.yS += dy;
    for (int i = 0; i < 4; ++i) {
        e.cornerXT[i] += dx;
        e.cornerXS[i] += dx;
        e.cornerYT[i] += dy;
        e.cornerYS[i] += dy;
    }
}

// ---- placing by kind (positions carry PlacementOffset) ----

struct AnchoredEnds {
    double fx, fy;
    i64 XT, XS, YT, YS;
    double wT, wS, hT, hS;
};

AnchoredEnds Anchored(const PictureRecord& rec, const PlacementEnds& e, int anchor) {
    // The anchor must already be in 0..6, because it indexes the fraction tables; the widths come
    // from the current and start size.
    AnchoredEnds a;
    a.fx = AnchorFx[anchor];
    a.fy = AnchorFy[anchor];
    a.XT = e.xT + PlacementOffset;
    a.XS = e.xS + PlacementOffset;
    a.YT = e.yT + PlacementOffset;
    a.YS = e.yS + PlacementOffset;
    a.wT = rec.width;
    a.wS = rec.startWidth;
    a.hT = rec.height;
    a.hS = rec.startHeight;
    return a;
}

// The anchored, unrotated box (an unrotated image's box, and the measuring box of rotated images and strings).
void PlaceAnchoredBox(const PictureRecord& rec, const PlacementEnds& e, const PicturePlacement& p,
                      const AnchoredEnds& a, PlacedShape& s) {
    const int r = e.remaining, n = e.total;
    // Each end's left edge is its position minus the anchor's share of the zoomed width,
    // truncated; the ends are then interpolated and the right edge is added at the current zoom.
    // Example: x 100, anchor 1, width 64 and zoom 100, with both ends equal, give left 68 and
    // right 132.
    s.boxLeft = static_cast<double>(LerpInt(a.XT - Trunc(a.fx * a.wT * e.zoomXT / 100.0),
                                            a.XS - Trunc(a.fx * a.wS * e.zoomXS / 100.0), r, n) -
                                    PlacementOffset);
    s.boxRight = s.boxLeft + rec.width * p.zoomX / 100.0;
    s.boxTop = static_cast<double>(LerpInt(a.YT - Trunc(a.fy * a.hT * e.zoomYT / 100.0),
                                           a.YS - Trunc(a.fy * a.hS * e.zoomYS / 100.0), r, n) -
                                   PlacementOffset);
    s.boxBottom = s.boxTop + rec.height * p.zoomY / 100.0;
}

void PlaceRotated(const PictureRecord& rec, const PlacementEnds& e, int anchor, const AnchoredEnds& a,
                  PlacedShape& s) {
    const int r = e.remaining, n = e.total;
    if (anchor == 5 || anchor == 6) {
        // The box's top-right corner; the drawing moves it to the centre.
        s.left = static_cast<double>(LerpInt(a.XT, a.XS, r, n) - PlacementOffset) + rec.width * e.zoomXT / 200.0;
        s.top = LerpD(a.YT - a.fy * a.hT * e.zoomYT / 100.0, a.YS - a.fy * a.hS * e.zoomYS / 100.0, r, n) -
                PlacementOffset;
    } else {
        s.left = LerpD(a.XT + (0.5 - a.fx) * a.wT * e.zoomXT / 100.0, a.XS + (0.5 - a.fx) * a.wS * e.zoomXS / 100.0,
                       r, n) -
                 PlacementOffset;
        s.top = LerpD(a.YT + (0.5 - a.fy) * a.hT * e.zoomYT / 100.0, a.YS + (0.5 - a.fy) * a.hS * e.zoomYS / 100.0,
                      r, n) -
                PlacementOffset;
    }
}

void PlaceFourCorners(const PlacementEnds& e, const PicturePlacement& p, PlacedShape& s) {
    const int r = e.remaining, n = e.total;
    // Corners are interpolated in offset space, so the integer mean of 4 acts as a floor for
    // positions above -10000. Each corner is turned about that centre by the current angle and
    // truncated, then scaled from the centre by the zoom along the screen axes.
    i64 c[4], d[4];
    i64 sumX = 0, sumY = 0;
    for (int i = 0; i < 4; ++i) {
        c[i] = LerpInt(e.cornerXT[i] + PlacementOffset, e.cornerXS[i] + PlacementOffset, r, n);
        d[i] = LerpInt(e.cornerYT[i] + PlacementOffset, e.cornerYS[i] + PlacementOffset, r, n);
        sumX += c[i];
        sumY += d[i];
    }
    const i64 cx = sumX / 4, cy = sumY / 4;
    const double theta = Theta(p);
    const double cs = std::cos(theta), sn = std::sin(theta);
    for (int i = 0; i < 4; ++i) {
        const double dx = static_cast<double>(c[i] - cx), dy = static_cast<double>(d[i] - cy);
        const i64 rx = Trunc(cx + dx * cs - dy * sn);
        const i64 ry = Trunc(cy + dx * sn + dy * cs);
        s.cornerX[i] = Trunc(cx + (rx - cx) * p.zoomX / 100.0) - PlacementOffset;
        s.cornerY[i] = Trunc(cy + (ry - cy) * p.zoomY / 100.0) - PlacementOffset;
    }
}

void PlaceString(const PlacementEnds& e, const PicturePlacement& p, const AnchoredEnds& a, PlacedShape& s) {
    const int r = e.remaining, n = e.total;
    // The text origin is the turned top-left corner of the interpolated, zoomed box about its
    // centre, in screen-scale units. Example: angle 0, centre (100, 50), zoomed size 40 x 20 and
    // scale 2 give (160, 80).
    const int scale = std::max(1, ScreenScale);
    const double cx = LerpD(a.XT + (0.5 - a.fx) * a.wT * e.zoomXT / 100.0,
                            a.XS + (0.5 - a.fx) * a.wS * e.zoomXS / 100.0, r, n) -
                      PlacementOffset;
    const double cy = LerpD(a.YT + (0.5 - a.fy) * a.hT * e.zoomYT / 100.0,
                            a.YS + (0.5 - a.fy) * a.hS * e.zoomYS / 100.0, r, n) -
                      PlacementOffset;
    const double w = LerpD(a.wT * e.zoomXT / 100.0, a.wS * e.zoomXS / 100.0, r, n);
    const double h = LerpD(a.hT * e.zoomYT / 100.0, a.hS * e.zoomYS / 100.0, r, n);
    const double theta = Theta(p);
    const double cs = std::cos(theta), sn = std::sin(theta);
    s.textX = (cx + (-w / 2) * cs - (-h / 2) * sn) * scale;
    s.textY = (cy + (-w / 2) * sn + (-h / 2) * cs) * scale;
}

// One axis of a generated picture: near and far edge by the anchor fraction, each truncated, the far one
// rounded for the anchors that put the picture's top-left (x) or top (y) at its position.
void PlaceGeneratedAxis(i64 aT, i64 aS, double size, double zT, double zS, double zCur, double f, bool roundFar,
                        int r, int n, double& nearOut, double& farOut) {
    double nearD, farD;
    // Fraction 0 puts the near edge at the position, 0.5 centres the picture on it, and the
    // remaining case (1) puts the far edge there. Example: fraction 1, position 100, size 50, zoom
    // 100 and no frames left give near 50 and far 100.
    if (f == 0.0) {
        nearD = static_cast<double>(LerpInt(aT, aS, r, n));
        farD = nearD + size * zCur / 100.0;
    } else if (f == 0.5) {
        nearD = LerpD(aT - size * zT / 200.0, aS - size * zS / 200.0, r, n);
        farD = nearD + size * zCur / 100.0;
    } else {
        farD = static_cast<double>(LerpInt(aT, aS, r, n));
        nearD = LerpD(aT - size * zT / 100.0, aS - size * zS / 100.0, r, n);
    }
    nearOut = static_cast<double>(Trunc(nearD) - PlacementOffset);
    farOut = static_cast<double>(Trunc(farD + (roundFar ? 0.5 : 0.0)) - PlacementOffset);
}

void PlaceGenerated(const PictureRecord& rec, const PlacementEnds& e, const PicturePlacement& p, int anchor,
                    const AnchoredEnds& a, PlacedShape& s) {
    PlaceGeneratedAxis(a.XT, a.XS, rec.divX, e.zoomXT, e.zoomXS, p.zoomX, a.fx, anchor == 0 || anchor == 2,
                       e.remaining, e.total, s.left, s.right);
    PlaceGeneratedAxis(a.YT, a.YS, rec.divY, e.zoomYT, e.zoomYS, p.zoomY, a.fy, anchor == 0 || anchor == 3,
                       e.remaining, e.total, s.top, s.bottom);
    if (rec.generatedKind == -1) {
        // A window frame is never mirrored.
        if (s.left > s.right) std::swap(s.left, s.right);
        if (s.top > s.bottom) std::swap(s.top, s.bottom);
    }
}

// ---- the map link ----

void MoveShapeX(PictureKind kind, PlacedShape& s, double d) {
    // The corners are integers, so a four-corner move is truncated towards zero.
    if (kind == PictureKind::String) {
        s.textX += d;
    } else if (kind == PictureKind::FourCorner) {
        for (i64& c : s.cornerX) c += static_cast<i64>(d);
    } else {
        s.left += d;
        s.right += d;
    }
}

void MoveShapeY(PictureKind kind, PlacedShape& s, double d) {
    if (kind == PictureKind::String) {
        s.textY += d;
    } else if (kind == PictureKind::FourCorner) {
        for (i64& c : s.cornerY) c += static_cast<i64>(d);
    } else {
        s.top += d;
        s.bottom += d;
    }
}

// This is the point tested against the screen: the text origin, the corners' integer mean, or the
// left edge.
double ReferenceX(PictureKind kind, const PlacedShape& s) {
    if (kind == PictureKind::String) return s.textX;
    if (kind == PictureKind::FourCorner)
        return static_cast<double>((s.cornerX[0] + s.cornerX[1] + s.cornerX[2] + s.cornerX[3]) / 4);
    return s.left;
}

double ReferenceY(PictureKind kind, const PlacedShape& s) {
    if (kind == PictureKind::String) return s.textY;
    if (kind == PictureKind::FourCorner)
        return static_cast<double>((s.cornerY[0] + s.cornerY[1] + s.cornerY[2] + s.cornerY[3]) / 4);
    return s.top;
}

// Up to two laps across each looping axis of the live map, to bring the reference point onto the screen.
void WrapAcrossLoopingMap(PictureKind kind, PlacedShape& s) {
    // Each pass moves the shape by one map size when its reference lies left of the limit or past
    // the screen edge. Strings move by the map size times ScreenScale, because their coordinates
    // are scaled, while wrapX records unscaled pixels. Example: a 640 screen, a 320-pixel map and
    // a reference of -200 move to 120 on the first pass; the second pass changes nothing.
    const MapState& map = LiveMapState();
    const int scale = std::max(1, ScreenScale);
    const bool text = kind == PictureKind::String;
    const bool fourCorner = kind == PictureKind::FourCorner;
    if (map.loopX) {
        const i64 mapPixels = MapWidthPixels(map);
        const double limit = static_cast<double>(WrapLimit(ScreenWidth, static_cast<int>(mapPixels)));
        const double step = static_cast<double>(text ? mapPixels * scale : mapPixels);
        for (int pass = 0; pass < 2; ++pass) {
            if (ReferenceX(kind, s) < limit) {
                MoveShapeX(kind, s, step);
                s.wrapX += mapPixels;
            } else if (ReferenceX(kind, s) > ScreenWidth) {
                MoveShapeX(kind, s, -step);
                s.wrapX -= mapPixels;
            }
        }
    }
    if (map.loopY) {
        const i64 mapPixels = MapHeightPixels(map);
        const double limit = static_cast<double>(WrapLimit(ScreenHeight, static_cast<int>(mapPixels)));
        const double step = static_cast<double>(text ? mapPixels * scale : mapPixels);
        for (int pass = 0; pass < 2; ++pass) {
            const double ref = ReferenceY(kind, s);
            // On the vertical axis, a four-corner reference lying exactly on the limit is also
            // moved down.
            if (ref < limit || (fourCorner && ref == limit)) {
                MoveShapeY(kind, s, step);
                s.wrapY += mapPixels;
            } else if (ref > ScreenHeight) {
                MoveShapeY(kind, s, -step);
                s.wrapY -= mapPixels;
            }
        }
    }
}


}  // namespace

// Anchors outside 0..6 are placed as anchor 5.
int EffectiveAnchor(int anchor) { return anchor >= 0 && anchor <= 6 ? anchor : 5; }

bool BeginPicturePlacement(PictureRecord& rec) {
    // Erased or not-loaded pictures get no placement. A total below 1 is raised to 1 before any
    // division.
    if (rec.erased || rec.notLoaded) return false;
    if (rec.totalFrames < 1) rec.totalFrames = 1;
    // While erasing, the start position, zoom, angle and corners are set to the targets, so
    // interpolation shows the targets however many frames remain; opacity and size are not copied.
    if (rec.erasing) {
        rec.startX = rec.x;
        rec.startY = rec.y;
        rec.startZoomX = rec.zoomX;
        rec.startZoomY = rec.zoomY;
        rec.startAngle = rec.angle;
        rec.startCornerX = rec.cornerX;
        rec.startCornerY = rec.cornerY;
    }
    return true;
}

PlacementEnds ReadPlacementEnds(const PictureRecord& rec) {
    PlacementEnds e;
    // The step can leave -1 frames remaining; it is read as 0 here. Positions become integers at
    // this point.
    e.remaining = std::max(rec.remainingFrames, 0);
    e.total = std::max(rec.totalFrames, 1);
    e.xT = Trunc(rec.x);
    e.xS = Trunc(rec.startX);
    e.yT = Trunc(rec.y);
    e.yS = Trunc(rec.startY);
    for (int i = 0; i < 4; ++i) {
        e.cornerXT[i] = Trunc(rec.cornerX[i]);
        e.cornerXS[i] = Trunc(rec.startCornerX[i]);
        e.cornerYT[i] = Trunc(rec.cornerY[i]);
        e.cornerYS[i] = Trunc(rec.startCornerY[i]);
    }
    e.angleT = rec.angle;
    e.angleS = rec.startAngle;
    e.zoomXT = rec.zoomX;
    e.zoomXS = rec.startZoomX;
    e.zoomYT = rec.zoomY;
    e.zoomYS = rec.startZoomY;
    e.opacityT = rec.opacity;
    e.opacityS = rec.startOpacity;
    return e;
}

void ApplyPlacementEffects(const PictureRecord& rec, PlacementEnds& e, PicturePlacement& p) {
    // An effect whose length is 0 while its counter runs adds nothing.
    const int r = e.remaining, n = e.total;
    p.remaining = r;
    p.total = n;
    AddEffectTone(rec, p);
    AddEffectShift(rec, e, p);
    AddEffectPointZoom(rec, p);
    AddEffectZoomAngleOpacity(rec, e);
    // Angle and zoom are interpolated only after the effects have changed both ends, and before
    // the orbit, which reads them.
    p.angle = Clamp32(LerpInt(e.angleT, e.angleS, r, n));
    p.zoomX = LerpD(e.zoomXT, e.zoomXS, r, n);
    p.zoomY = LerpD(e.zoomYT, e.zoomYS, r, n);
    AddEffectOrbit(rec, e, p);
    // Opacity is interpolated last, after the offset effect has moved both ends; the
    // uninterpolated ends are kept alongside it.
    p.opacity = TruncInt(e.opacityT + static_cast<double>(static_cast<i64>(e.opacityS) - e.opacityT) * r / n);
    p.targetOpacity = e.opacityT;
    p.startOpacity = e.opacityS;
    p.targetZoomX = e.zoomXT;
    p.startZoomX = e.zoomXS;
    p.targetZoomY = e.zoomYT;
    p.startZoomY = e.zoomYS;
}

PlacedShape PlaceByKind(const PictureRecord& rec, const PlacementEnds& e, PicturePlacement& p) {
    // String takes precedence over generated, and generated over four-corner. An image counts as
    // unrotated only when both angle ends are equal and a multiple of 3600: ends of 3600 and 3600
    // qualify, but 0 and 3600 do not.
    if (rec.isString)
        p.kind = PictureKind::String;
    else if (rec.isGenerated)
        p.kind = PictureKind::Generated;
    else if (rec.isFourCorner)
        p.kind = PictureKind::FourCorner;
    else if (e.angleT == e.angleS && e.angleT % 3600 == 0)
        p.kind = PictureKind::Unrotated;
    else
        p.kind = PictureKind::Rotated;
    const int anchor = EffectiveAnchor(rec.anchor);
    p.anchor = anchor;
    const AnchoredEnds a = Anchored(rec, e, anchor);
    PlacedShape s;
    switch (p.kind) {
    case PictureKind::Unrotated:
        PlaceAnchoredBox(rec, e, p, a, s);
        s.left = s.boxLeft, s.right = s.boxRight, s.top = s.boxTop, s.bottom = s.boxBottom;
        break;
    case PictureKind::Rotated:
        PlaceAnchoredBox(rec, e, p, a, s);
        PlaceRotated(rec, e, anchor, a, s);
        break;
    case PictureKind::FourCorner:
        PlaceFourCorners(e, p, s);
        break;
    case PictureKind::String:
        PlaceAnchoredBox(rec, e, p, a, s);
        PlaceString(e, p, a, s);
        break;
    case PictureKind::Generated:
        PlaceGenerated(rec, e, p, anchor, a, s);
        break;
    }
    return s;
}

void LinkPlacementToMap(const PictureRecord& rec, const PicturePlacement& p, PlacedShape& s) {
    // Camera values are divided by 4 and subtracted. Strings, whose coordinates are scaled,
    // multiply by ScreenScale before dividing.
    if (rec.scrollLinked == 0) return;
    const MapState& map = LiveMapState();
    if (p.kind == PictureKind::String) {
        const int scale = std::max(1, ScreenScale);
        MoveShapeX(p.kind, s, -static_cast<double>(static_cast<i64>(map.cameraX) * scale / 4));
        MoveShapeY(p.kind, s, -static_cast<double>(static_cast<i64>(map.cameraY) * scale / 4));
    } else {
        MoveShapeX(p.kind, s, -static_cast<double>(map.cameraX / 4));
        MoveShapeY(p.kind, s, -static_cast<double>(map.cameraY / 4));
    }
    // Four-corner pictures wrap later, after the point zoom and the shift.
    if (p.kind != PictureKind::FourCorner) WrapAcrossLoopingMap(p.kind, s);
}

void ScaleAndShiftPlacement(const PictureRecord& rec, const PlacementEnds& e, const PicturePlacement& p,
                            PlacedShape& s) {
    // pct is the point zoom's growth: 100 gives 0 and 150 gives 0.5, so a point 40 to the right of
    // the zoom point moves 20 further out before the shift is added.
    const double pct = (static_cast<double>(p.pointPercent) - 100) / 100.0;
    switch (p.kind) {
    case PictureKind::String: {
        const int scale = std::max(1, ScreenScale);
        s.textX = s.textX + (s.textX - static_cast<double>(p.pointX) * scale) * pct + p.shiftX * scale;
        s.textY = s.textY + (s.textY - static_cast<double>(p.pointY) * scale) * pct + p.shiftY * scale;
        break;
    }
    case PictureKind::FourCorner:
        // Corners use integer arithmetic and the integer shift from the ends.
        for (int i = 0; i < 4; ++i) {
            s.cornerX[i] = Clamp53(s.cornerX[i] +
                                   static_cast<__int128>(s.cornerX[i] - p.pointX) * (static_cast<i64>(p.pointPercent) - 100) / 100 +
                                   e.shiftX);
            s.cornerY[i] = Clamp53(s.cornerY[i] +
                                   static_cast<__int128>(s.cornerY[i] - p.pointY) * (static_cast<i64>(p.pointPercent) - 100) / 100 +
                                   e.shiftY);
        }
        break;
    default:
        s.left = s.left + (s.left - p.pointX) * pct + p.shiftX;
        s.top = s.top + (s.top - p.pointY) * pct + p.shiftY;
        // Rotated images carry only a reference point in left and top, so right and bottom are
        // left as they are.
        if (p.kind != PictureKind::Rotated) {
            s.right = s.right + (s.right - p.pointX) * pct + p.shiftX;
            s.bottom = s.bottom + (s.bottom - p.pointY) * pct + p.shiftY;
        }
        break;
    }
    if (rec.scrollLinked != 0 && p.kind == PictureKind::FourCorner) WrapAcrossLoopingMap(p.kind, s);
}

void WriteMeasuredPlacement(PictureRecord& rec, PicturePlacement& p, const PlacedShape& s) {
    // The wrap laps are stored only for scroll-linked pictures.
    if (rec.scrollLinked != 0) {
        rec.wrapOffsetX = Clamp32(s.wrapX);
        rec.wrapOffsetY = Clamp32(s.wrapY);
    }
    p.left = static_cast<float>(s.left);
    p.right = static_cast<float>(s.right);
    p.top = static_cast<float>(s.top);
    p.bottom = static_cast<float>(s.bottom);
    switch (p.kind) {
    // For these kinds, the placed box is also the measured box.
    case PictureKind::Unrotated:
    case PictureKind::Generated:
        rec.boxLeft = s.left;
        rec.boxRight = s.right;
        rec.boxTop = s.top;
        rec.boxBottom = s.bottom;
        break;
    case PictureKind::Rotated:
    case PictureKind::String:
        if (p.kind == PictureKind::String) {
            // The measuring box is placed as for an unrotated image.
            p.left = static_cast<float>(s.boxLeft);
            p.right = static_cast<float>(s.boxRight);
            p.top = static_cast<float>(s.boxTop);
            p.bottom = static_cast<float>(s.boxBottom);
            rec.text.x = static_cast<float>(s.textX);
            rec.text.y = static_cast<float>(s.textY);
        }
        // Rotated images and strings record the unrotated anchored box plus the shift, without the
        // point zoom or the map scroll.
        rec.boxLeft = s.boxLeft + p.shiftX;
        rec.boxRight = s.boxRight + p.shiftX;
        rec.boxTop = s.boxTop + p.shiftY;
        rec.boxBottom = s.boxBottom + p.shiftY;
        break;
    case PictureKind::FourCorner:
        for (std::size_t i = 0; i < 4; ++i) {
            // The placement gets corners clamped to 32 bits; the record keeps them unclamped as
            // doubles.
            p.cornerX[i] = Clamp32(s.cornerX[i]);
            p.cornerY[i] = Clamp32(s.cornerY[i]);
            rec.drawnCornerX[i] = static_cast<double>(s.cornerX[i]);
            rec.drawnCornerY[i] = static_cast<double>(s.cornerY[i]);
        }
        break;
    }
}

std::optional<PicturePlacement> ComputePicturePlacement(PictureRecord& rec) {
    // The order matters: the effects change the ends before shapes are placed, the map scroll
    // comes before the point zoom and shift, and the measured values are written last.
    if (!BeginPicturePlacement(rec)) return std::nullopt;
    PicturePlacement p;
    PlacementEnds ends = ReadPlacementEnds(rec);
    ApplyPlacementEffects(rec, ends, p);
    PlacedShape shape = PlaceByKind(rec, ends, p);
    LinkPlacementToMap(rec, p, shape);
    ScaleAndShiftPlacement(rec, ends, p, shape);
    WriteMeasuredPlacement(rec, p, shape);
    return p;
}

}  // namespace Game
