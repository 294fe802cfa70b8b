// A picture's placement for one frame: transitions, effects, anchors, rotation, map scroll and the measured box.
#include "game/pictures/PicturePlacement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "game/map/MapState.h"
#include "game/shell/ShellGlobals.h"

namespace Game {

namespace {

using i64 = std::int64_t;

// Positions are worked on with this added, so that truncation goes towards minus infinity above -10000.
constexpr i64 PlacementOffset = 10000;
constexpr double Pi = 3.1415926535;

constexpr double AnchorFx[7] = {0.0, 0.5, 0.0, 1.0, 1.0, 0.5, 0.5};
constexpr double AnchorFy[7] = {0.0, 0.5, 1.0, 0.0, 1.0, 0.0, 1.0};

int Saturate(i64 v) {
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// Truncation towards zero that saturates (NaN gives 0), for values read from saves of any size.
i64 Trunc(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 4.0e15) return static_cast<i64>(4.0e15);
    if (v <= -4.0e15) return static_cast<i64>(-4.0e15);
    return static_cast<i64>(v);
}
int TruncInt(double v) { return Saturate(Trunc(v)); }

// target + (start - target) x r / n, in integers with truncating division.
// Integer positions are kept within +-2^53, where every value still converts to double exactly.
i64 Clamp53(__int128 v) {
    constexpr __int128 limit = static_cast<__int128>(1) << 53;
    return static_cast<i64>(v > limit ? limit : v < -limit ? -limit : v);
}
i64 LerpInt(i64 target, i64 start, int r, int n) { return Clamp53(target + static_cast<__int128>(start - target) * r / n); }
double LerpD(double target, double start, int r, int n) { return target + (start - target) * r / n; }

// target - (target - start) x left / max(frames, 1), in integers.
i64 EffectLerp(int target, int start, int left, int frames) {
    return Clamp53(static_cast<i64>(target) - (static_cast<__int128>(target) - start) * left / std::max(frames, 1));
}

int Channel(int packed, int channel) {
    if (channel == 0) return packed / 65536;
    if (channel == 1) return (packed / 256) % 256;
    return packed % 256;
}

struct Tone {
    int c[3] = {0, 0, 0};
    // Effect tones are truncated after each contribution.
    void Add(int channel, double contribution) { c[channel] = TruncInt(c[channel] + contribution); }
};

int MapWidthPixels(const MapState& map) { return Saturate(static_cast<i64>(map.GetWidth()) * ChipSize); }
int MapHeightPixels(const MapState& map) { return Saturate(static_cast<i64>(map.GetHeight()) * ChipSize); }

// The lower wrap limit of a looping axis: 0 when the map is wider than the screen, else minus the margin.
i64 WrapLimit(int screen, int mapPixels) {
    const i64 half = (static_cast<i64>(screen) - mapPixels) / 2;
    return half < 0 ? 0 : -half;
}

}  // namespace

int EffectiveAnchor(int anchor) { return anchor >= 0 && anchor <= 6 ? anchor : 5; }

std::optional<PicturePlacement> ComputePicturePlacement(PictureRecord& rec) {
    // 1. Nothing placed for a picture that is gone or has no image.
    if (rec.erased || rec.notLoaded) return std::nullopt;
    if (rec.totalFrames < 1) rec.totalFrames = 1;

    // 2. An erasing picture shows the end of a running move at once.
    if (rec.erasing) {
        rec.startX = rec.x;
        rec.startY = rec.y;
        rec.startZoomX = rec.zoomX;
        rec.startZoomY = rec.zoomY;
        rec.startAngle = rec.angle;
        rec.startCornerX = rec.cornerX;
        rec.startCornerY = rec.cornerY;
    }

    PicturePlacement p;
    const int r = std::max(rec.remainingFrames, 0);
    const int n = rec.totalFrames;
    p.remaining = r;
    p.total = n;

    // 3. The two ends.
    i64 xT = Trunc(rec.x), xS = Trunc(rec.startX), yT = Trunc(rec.y), yS = Trunc(rec.startY);
    i64 cxT[4], cxS[4], cyT[4], cyS[4];
    for (int i = 0; i < 4; ++i) {
        cxT[i] = Trunc(rec.cornerX[i]);
        cxS[i] = Trunc(rec.startCornerX[i]);
        cyT[i] = Trunc(rec.cornerY[i]);
        cyS[i] = Trunc(rec.startCornerY[i]);
    }
    i64 angT = rec.angle, angS = rec.startAngle;
    double zxT = rec.zoomX, zxS = rec.startZoomX, zyT = rec.zoomY, zyS = rec.startZoomY;
    int opT = rec.opacity, opS = rec.startOpacity;

    // 4. Effects. An effect whose length is 0 while its counter runs adds nothing.
    Tone tone;
    if (rec.flashLeft > 0 && rec.flashFrames != 0)
        for (int c = 0; c < 3; ++c)
            tone.Add(c, 2 * 2.55 * (Channel(rec.flashColor, c) - 100) * rec.flashLeft / rec.flashFrames);
    if (rec.pulseLeft > 0) {
        const i64 half = rec.pulseFrames / 2;
        if (half != 0) {
            const double w = static_cast<double>(half - std::llabs(rec.pulseLeft - half)) / static_cast<double>(half);
            for (int c = 0; c < 3; ++c) tone.Add(c, 2.55 * (Channel(rec.pulseColor, c) - 100) * w);
        }
    }
    if (rec.toneLeft < 1) {
        for (int c = 0; c < 3; ++c) tone.Add(c, 2 * 2.55 * (Channel(rec.tone, c) - 100));
    } else if (rec.toneFrames != 0) {
        for (int c = 0; c < 3; ++c) {
            const int t = Channel(rec.tone, c), s = Channel(rec.startTone, c);
            tone.Add(c, 2 * 2.55 * ((t - 100) - static_cast<double>(t - s) * rec.toneLeft / rec.toneFrames));
        }
    }
    if (rec.cyclePeriod > 0 && (rec.cycleMode == 0 || rec.cycleMode == 1)) {
        const i64 f = rec.cycleMode == 0 ? std::llabs(static_cast<i64>(rec.cyclePhase) - rec.cyclePeriod)
                                         : static_cast<i64>(rec.cyclePeriod) - rec.cyclePhase;
        for (int c = 0; c < 3; ++c)
            tone.Add(c, 2 * 2.55 * (Channel(rec.cycleColor, c) - 100) * static_cast<double>(f) / rec.cyclePeriod);
    }
    p.toneR = tone.c[0];
    p.toneG = tone.c[1];
    p.toneB = tone.c[2];

    i64 shiftX = EffectLerp(rec.shiftX, rec.startShiftX, rec.shiftLeft, rec.shiftFrames);
    i64 shiftY = EffectLerp(rec.shiftY, rec.startShiftY, rec.shiftLeft, rec.shiftFrames);
    if (rec.shakeSwings > 0 && rec.shakeHalfPeriod != 0) {
        const i64 sign = rec.shakeSwings % 2 == 1 ? 1 : -1;
        const i64 half = rec.shakeHalfPeriod, c = rec.shakeCounter;
        auto swing = [&](i64 a) { return c < half ? c * a / half : a - (c - half) * a / half; };
        shiftX += sign * swing(rec.shakeAmplitudeX);
        shiftY += sign * swing(rec.shakeAmplitudeY);
    }
    p.shiftX = static_cast<double>(shiftX);
    p.shiftY = static_cast<double>(shiftY);

    if (rec.pointZoom != 100 || rec.startPointZoom != 100) {
        if (rec.pointZoomLeft < 1) {
            p.pointX = rec.pointZoomX;
            p.pointY = rec.pointZoomY;
            p.pointPercent = rec.pointZoom;
        } else if (rec.pointZoomFrames != 0) {
            auto lerp = [&](int t, int s) {
                return Saturate(static_cast<i64>(t) - (static_cast<i64>(t) - s) * rec.pointZoomLeft / rec.pointZoomFrames);
            };
            p.pointX = lerp(rec.pointZoomX, rec.startPointZoomX);
            p.pointY = lerp(rec.pointZoomY, rec.startPointZoomY);
            p.pointPercent = lerp(rec.pointZoom, rec.startPointZoom);
        }
    }

    if (rec.scaleActive) {
        const int frames = std::max(rec.zoomFactorFrames, 1);
        const double fx = (rec.zoomFactorX - static_cast<double>(rec.zoomFactorX - static_cast<i64>(rec.startZoomFactorX)) *
                                                 rec.zoomFactorLeft / frames) / 100.0;
        const double fy = (rec.zoomFactorY - static_cast<double>(rec.zoomFactorY - static_cast<i64>(rec.startZoomFactorY)) *
                                                 rec.zoomFactorLeft / frames) / 100.0;
        zxT *= fx;
        zxS *= fx;
        zyT *= fy;
        zyS *= fy;
    }
    if (rec.zoomPulseHalfPeriod != 0 && rec.zoomPulseCounter >= 0) {
        const i64 half = rec.zoomPulseHalfPeriod;
        const double f = static_cast<double>(half - std::llabs(rec.zoomPulseCounter - half));
        zxT += rec.zoomPulseX * f / static_cast<double>(half);
        zxS += rec.zoomPulseX * f / static_cast<double>(half);
        zyT += rec.zoomPulseY * f / static_cast<double>(half);
        zyS += rec.zoomPulseY * f / static_cast<double>(half);
    }
    if (rec.offsetActive) {
        const i64 da = EffectLerp(rec.angleShift, rec.startAngleShift, rec.angleShiftLeft, rec.angleShiftFrames);
        angT += da;
        angS += da;
        const int frames = std::max(rec.opacityShiftFrames, 1);
        const int dop = TruncInt(rec.opacityShift - static_cast<double>(rec.opacityShift - static_cast<i64>(rec.startOpacityShift)) *
                                                        rec.opacityShiftLeft / frames);
        opT = Saturate(static_cast<i64>(opT) + dop);
        opS = Saturate(static_cast<i64>(opS) + dop);
    }

    p.angle = Saturate(LerpInt(angT, angS, r, n));
    p.zoomX = LerpD(zxT, zxS, r, n);
    p.zoomY = LerpD(zyT, zyS, r, n);
    const double theta = p.angle * Pi / 1800.0;

    if (rec.orbitActive) {
        const double ax = static_cast<double>(EffectLerp(rec.orbitX, rec.startOrbitX, rec.orbitLeft, rec.orbitFrames)) * p.zoomX / 100.0;
        const double ay = static_cast<double>(EffectLerp(rec.orbitY, rec.startOrbitY, rec.orbitLeft, rec.orbitFrames)) * p.zoomY / 100.0;
        const i64 dx = Trunc(ax * std::cos(theta) - ay * std::sin(theta));
        const i64 dy = Trunc(ax * std::sin(theta) + ay * std::cos(theta));
        xT += dx;
        xS += dx;
        yT += dy;
        yS += dy;
        for (int i = 0; i < 4; ++i) {
            cxT[i] += dx;
            cxS[i] += dx;
            cyT[i] += dy;
            cyS[i] += dy;
        }
    }

    p.opacity = TruncInt(opT + static_cast<double>(static_cast<i64>(opS) - opT) * r / n);
    p.targetOpacity = opT;
    p.startOpacity = opS;
    p.targetZoomX = zxT;
    p.startZoomX = zxS;
    p.targetZoomY = zyT;
    p.startZoomY = zyS;

    // 5. Place by kind, on positions with the offset added.
    if (rec.isString)
        p.kind = PictureKind::String;
    else if (rec.isGenerated)
        p.kind = PictureKind::Generated;
    else if (rec.isFourCorner)
        p.kind = PictureKind::FourCorner;
    else if (angT == angS && angT % 3600 == 0)
        p.kind = PictureKind::Unrotated;
    else
        p.kind = PictureKind::Rotated;

    const int anchor = EffectiveAnchor(rec.anchor);
    p.anchor = anchor;
    const double fx = AnchorFx[anchor], fy = AnchorFy[anchor];
    const i64 XT = xT + PlacementOffset, XS = xS + PlacementOffset;
    const i64 YT = yT + PlacementOffset, YS = yS + PlacementOffset;
    const double wT = rec.width, wS = rec.startWidth, hT = rec.height, hS = rec.startHeight;

    // The anchored, unrotated box (an unrotated image's box, and the measuring box of rotated images and strings).
    double boxL = 0, boxR = 0, boxT = 0, boxB = 0;
    auto anchoredBox = [&] {
        boxL = static_cast<double>(LerpInt(XT - Trunc(fx * wT * zxT / 100.0), XS - Trunc(fx * wS * zxS / 100.0), r, n) -
                                   PlacementOffset);
        boxR = boxL + rec.width * p.zoomX / 100.0;
        boxT = static_cast<double>(LerpInt(YT - Trunc(fy * hT * zyT / 100.0), YS - Trunc(fy * hS * zyS / 100.0), r, n) -
                                   PlacementOffset);
        boxB = boxT + rec.height * p.zoomY / 100.0;
    };

    double left = 0, right = 0, top = 0, bottom = 0;  // box edges, or the rotation point in left/top
    i64 corX[4] = {}, corY[4] = {};
    double textX = 0, textY = 0;  // string draw position, output pixels
    const int scale = std::max(1, ScreenScale);

    switch (p.kind) {
    case PictureKind::Unrotated:
        anchoredBox();
        left = boxL, right = boxR, top = boxT, bottom = boxB;
        break;
    case PictureKind::Rotated:
        anchoredBox();
        if (anchor == 5 || anchor == 6) {
            // The box's top-right corner; the drawing moves it to the centre.
            left = static_cast<double>(LerpInt(XT, XS, r, n) - PlacementOffset) + rec.width * zxT / 200.0;
            top = LerpD(YT - fy * hT * zyT / 100.0, YS - fy * hS * zyS / 100.0, r, n) - PlacementOffset;
        } else {
            left = LerpD(XT + (0.5 - fx) * wT * zxT / 100.0, XS + (0.5 - fx) * wS * zxS / 100.0, r, n) - PlacementOffset;
            top = LerpD(YT + (0.5 - fy) * hT * zyT / 100.0, YS + (0.5 - fy) * hS * zyS / 100.0, r, n) - PlacementOffset;
        }
        break;
    case PictureKind::FourCorner: {
        i64 c[4], d[4];
        i64 sumX = 0, sumY = 0;
        for (int i = 0; i < 4; ++i) {
            c[i] = LerpInt(cxT[i] + PlacementOffset, cxS[i] + PlacementOffset, r, n);
            d[i] = LerpInt(cyT[i] + PlacementOffset, cyS[i] + PlacementOffset, r, n);
            sumX += c[i];
            sumY += d[i];
        }
        const i64 cx = sumX / 4, cy = sumY / 4;
        const double cs = std::cos(theta), sn = std::sin(theta);
        for (int i = 0; i < 4; ++i) {
            const double dx = static_cast<double>(c[i] - cx), dy = static_cast<double>(d[i] - cy);
            const i64 rx = Trunc(cx + dx * cs - dy * sn);
            const i64 ry = Trunc(cy + dx * sn + dy * cs);
            corX[i] = Trunc(cx + (rx - cx) * p.zoomX / 100.0) - PlacementOffset;
            corY[i] = Trunc(cy + (ry - cy) * p.zoomY / 100.0) - PlacementOffset;
        }
        break;
    }
    case PictureKind::String: {
        anchoredBox();
        const double cx = LerpD(XT + (0.5 - fx) * wT * zxT / 100.0, XS + (0.5 - fx) * wS * zxS / 100.0, r, n) - PlacementOffset;
        const double cy = LerpD(YT + (0.5 - fy) * hT * zyT / 100.0, YS + (0.5 - fy) * hS * zyS / 100.0, r, n) - PlacementOffset;
        const double w = LerpD(wT * zxT / 100.0, wS * zxS / 100.0, r, n);
        const double h = LerpD(hT * zyT / 100.0, hS * zyS / 100.0, r, n);
        const double cs = std::cos(theta), sn = std::sin(theta);
        textX = (cx + (-w / 2) * cs - (-h / 2) * sn) * scale;
        textY = (cy + (-w / 2) * sn + (-h / 2) * cs) * scale;
        break;
    }
    case PictureKind::Generated: {
        // Per axis: near and far edge by the anchor fraction, each truncated, the far one rounded for the
        // anchors that put the picture's top-left (x) or top (y) at its position.
        auto axis = [&](i64 aT, i64 aS, double size, double zT, double zS, double zCur, double f, bool roundFar,
                        double& nearOut, double& farOut) {
            double nearD, farD;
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
        };
        axis(XT, XS, rec.divX, zxT, zxS, p.zoomX, fx, anchor == 0 || anchor == 2, left, right);
        axis(YT, YS, rec.divY, zyT, zyS, p.zoomY, fy, anchor == 0 || anchor == 3, top, bottom);
        if (rec.generatedKind == -1) {
            // A window frame is never mirrored.
            if (left > right) std::swap(left, right);
            if (top > bottom) std::swap(top, bottom);
        }
        break;
    }
    }

    // 6. Map link: follow the scroll, then wrap across the edges of a looping map.
    const bool linked = rec.scrollLinked != 0;
    const MapState& map = LiveMapState();
    i64 wrapX = 0, wrapY = 0;
    auto moveX = [&](double d) {
        if (p.kind == PictureKind::String) {
            textX += d;
        } else if (p.kind == PictureKind::FourCorner) {
            for (i64& c : corX) c += static_cast<i64>(d);
        } else {
            left += d;
            right += d;
        }
    };
    auto moveY = [&](double d) {
        if (p.kind == PictureKind::String) {
            textY += d;
        } else if (p.kind == PictureKind::FourCorner) {
            for (i64& c : corY) c += static_cast<i64>(d);
        } else {
            top += d;
            bottom += d;
        }
    };
    auto referenceX = [&]() -> double {
        if (p.kind == PictureKind::String) return textX;
        if (p.kind == PictureKind::FourCorner) return static_cast<double>((corX[0] + corX[1] + corX[2] + corX[3]) / 4);
        return left;
    };
    auto referenceY = [&]() -> double {
        if (p.kind == PictureKind::String) return textY;
        if (p.kind == PictureKind::FourCorner) return static_cast<double>((corY[0] + corY[1] + corY[2] + corY[3]) / 4);
        return top;
    };
    auto wrap = [&] {
        const bool text = p.kind == PictureKind::String;
        const bool fourCorner = p.kind == PictureKind::FourCorner;
        if (map.loopX) {
            const i64 mapPixels = MapWidthPixels(map);
            const double limit = static_cast<double>(WrapLimit(ScreenWidth, static_cast<int>(mapPixels)));
            const double step = static_cast<double>(text ? mapPixels * scale : mapPixels);
            for (int pass = 0; pass < 2; ++pass) {
                if (referenceX() < limit) {
                    moveX(step);
                    wrapX += mapPixels;
                } else if (referenceX() > ScreenWidth) {
                    moveX(-step);
                    wrapX -= mapPixels;
                }
            }
        }
        if (map.loopY) {
            const i64 mapPixels = MapHeightPixels(map);
            const double limit = static_cast<double>(WrapLimit(ScreenHeight, static_cast<int>(mapPixels)));
            const double step = static_cast<double>(text ? mapPixels * scale : mapPixels);
            for (int pass = 0; pass < 2; ++pass) {
                const double ref = referenceY();
                if (ref < limit || (fourCorner && ref == limit)) {
                    moveY(step);
                    wrapY += mapPixels;
                } else if (ref > ScreenHeight) {
                    moveY(-step);
                    wrapY -= mapPixels;
                }
            }
        }
    };
    if (linked) {
        if (p.kind == PictureKind::String) {
            moveX(-static_cast<double>(static_cast<i64>(map.cameraX) * scale / 4));
            moveY(-static_cast<double>(static_cast<i64>(map.cameraY) * scale / 4));
        } else {
            moveX(-static_cast<double>(map.cameraX / 4));
            moveY(-static_cast<double>(map.cameraY / 4));
        }
        if (p.kind != PictureKind::FourCorner) wrap();
    }

    // 7. Scaling about a point, then the shift.
    const double pct = (static_cast<double>(p.pointPercent) - 100) / 100.0;
    switch (p.kind) {
    case PictureKind::String:
        textX = textX + (textX - static_cast<double>(p.pointX) * scale) * pct + p.shiftX * scale;
        textY = textY + (textY - static_cast<double>(p.pointY) * scale) * pct + p.shiftY * scale;
        break;
    case PictureKind::FourCorner:
        for (int i = 0; i < 4; ++i) {
            corX[i] = Clamp53(corX[i] + static_cast<__int128>(corX[i] - p.pointX) * (static_cast<i64>(p.pointPercent) - 100) / 100 + shiftX);
            corY[i] = Clamp53(corY[i] + static_cast<__int128>(corY[i] - p.pointY) * (static_cast<i64>(p.pointPercent) - 100) / 100 + shiftY);
        }
        break;
    default:
        left = left + (left - p.pointX) * pct + p.shiftX;
        top = top + (top - p.pointY) * pct + p.shiftY;
        if (p.kind != PictureKind::Rotated) {
            right = right + (right - p.pointX) * pct + p.shiftX;
            bottom = bottom + (bottom - p.pointY) * pct + p.shiftY;
        }
        break;
    }
    if (linked && p.kind == PictureKind::FourCorner) wrap();
    if (linked) {
        rec.wrapOffsetX = Saturate(wrapX);
        rec.wrapOffsetY = Saturate(wrapY);
    }

    // 8. The measured values.
    p.left = static_cast<float>(left);
    p.right = static_cast<float>(right);
    p.top = static_cast<float>(top);
    p.bottom = static_cast<float>(bottom);
    switch (p.kind) {
    case PictureKind::Unrotated:
    case PictureKind::Generated:
        rec.boxLeft = left;
        rec.boxRight = right;
        rec.boxTop = top;
        rec.boxBottom = bottom;
        break;
    case PictureKind::Rotated:
    case PictureKind::String:
        if (p.kind == PictureKind::String) {
            // The measuring box is placed as for an unrotated image.
            p.left = static_cast<float>(boxL);
            p.right = static_cast<float>(boxR);
            p.top = static_cast<float>(boxT);
            p.bottom = static_cast<float>(boxB);
            rec.text.x = static_cast<float>(textX);
            rec.text.y = static_cast<float>(textY);
        }
        rec.boxLeft = boxL + p.shiftX;
        rec.boxRight = boxR + p.shiftX;
        rec.boxTop = boxT + p.shiftY;
        rec.boxBottom = boxB + p.shiftY;
        break;
    case PictureKind::FourCorner:
        for (int i = 0; i < 4; ++i) {
            p.cornerX[static_cast<std::size_t>(i)] = Saturate(corX[i]);
            p.cornerY[static_cast<std::size_t>(i)] = Saturate(corY[i]);
            rec.drawnCornerX[static_cast<std::size_t>(i)] = static_cast<double>(corX[i]);
            rec.drawnCornerY[static_cast<std::size_t>(i)] = static_cast<double>(corY[i]);
        }
        break;
    }
    return p;
}

}  // namespace Game
