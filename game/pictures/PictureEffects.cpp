// The picture effect operations and their per-update step.
#include "game/pictures/PictureEffects.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "Library/Main/DxGraphics.h"
#include "game/pictures/PictureValues.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/CharacterMath.h"

namespace Game {

namespace {

using i64 = std::int64_t;

using CharacterMath::Clamp32;

// Half the value plus 100, kept to 0..200: 0 gives 100, 100 gives 150, and -255 gives -27, clamped
// to 0.
int PackChannel(int v) { return std::clamp(v / 2 + 100, 0, 200); }
// Red takes bits 16 to 23, green 8 to 15 and blue 0 to 7; Pack(0, 0, 0) is 0x646464, the neutral
// tone the reset writes.
int Pack(int r, int g, int b) { return PackChannel(r) * 65536 + PackChannel(g) * 256 + PackChannel(b); }

// The value shown now of a target/start pair running `left` of `frames` updates.
int Shown(int target, int start, int left, int frames) {
    // With left equal to frames it gives start, and with left 0 the target: target 100, start 0
    // and 3 of 4 left give 25; frames of 0 or less count as 1.
    return Clamp32(target - (static_cast<i64>(target) - start) * left / std::max(frames, 1));
}

// Restarts a two-value transition toward (toX, toY) over `frames` updates, starting from what shows now.
void RestartPair(int& x, int& y, int& startX, int& startY, int& total, int& left, int toX, int toY, int frames) {
    // The new start is the value showing now, so a transition restarted midway goes on without a
    // jump.
    startX = Shown(x, startX, left, total);
    startY = Shown(y, startY, left, total);
    x = toX;
    y = toY;
    total = left = frames;
}

// Counts a running effect down by one; true when it has just reached its end.
bool CountDown(int& left) {
    // A counter already at 0 or below stays put and never reports an end a second time.
    if (left <= 0) return false;
    --left;
    return left <= 0;
}

}  // namespace

void ApplyPictureEffect(PictureRecord& rec, int operation, int v1, int v2, int v3, int frames) {
    const int multiplier = std::max(FrameMultiplier, 1);
    // Durations of 2 or more are divided by the frame multiplier, so 60 frames at multiplier 2 run
    // 30 updates; 0 and 1 stay as they are.
    const int n = frames >= 2 ? frames / multiplier : frames;
    switch (operation) {
    case 0:
        rec.flashColor = Pack(v1, v2, v3);
        rec.flashFrames = rec.flashLeft = n;
        break;
    case 1: {
        int current[3];
        for (int c = 0; c < 3; ++c) {
            const int shift = 16 - 8 * c;
            // Each channel is unpacked from the tone and start, and the value showing now becomes
            // the new start, so a tone change fades from what is on screen.
            const int t = (rec.tone >> shift) & 0xFF;
            const int p = (rec.startTone >> shift) & 0xFF;
            current[c] = std::clamp(Shown(t, p, rec.toneLeft, rec.toneFrames), 0, 200);
        }
        rec.startTone = current[0] * 65536 + current[1] * 256 + current[2];
        rec.tone = Pack(v1, v2, v3);
        rec.toneFrames = rec.toneLeft = n;
        break;
    }
    case 2:
        RestartPair(rec.shiftX, rec.shiftY, rec.startShiftX, rec.startShiftY, rec.shiftFrames, rec.shiftLeft, v1, v2, n);
        break;
    case 3:
        rec.shakeAmplitudeX = v1;
        rec.shakeAmplitudeY = v2;
        rec.shakeSwings = v3;
        // The half period is at least 1, so the swing counter reloads to at least 2 and a shake
        // always advances.
        rec.shakeHalfPeriod = std::max(n, 1);
        rec.shakeCounter = 2 * std::max(n, 1);
        break;
    case 4: {
        const int percent = Shown(rec.pointZoom, rec.startPointZoom, rec.pointZoomLeft, rec.pointZoomFrames);
        // When the shown zoom percent is exactly 100, the start point jumps to the new point;
        // otherwise it starts from the point showing now.
        if (percent == 100) {
            rec.startPointZoomX = v1;
            rec.startPointZoomY = v2;
        } else {
            rec.startPointZoomX = Shown(rec.pointZoomX, rec.startPointZoomX, rec.pointZoomLeft, rec.pointZoomFrames);
            rec.startPointZoomY = Shown(rec.pointZoomY, rec.startPointZoomY, rec.pointZoomLeft, rec.pointZoomFrames);
        }
        rec.startPointZoom = percent;
        rec.pointZoomX = v1;
        rec.pointZoomY = v2;
        rec.pointZoom = v3;
        rec.pointZoomFrames = rec.pointZoomLeft = n;
        break;
    }
    case 5:
    case 6:
        rec.cycleColor = Pack(v1, v2, v3);
        rec.cyclePhase = 0;
        rec.cyclePeriod = n;
        // Operation 5 sets cycle mode 0 and operation 6 sets mode 1.
        rec.cycleMode = operation - 5;
        break;
    case 7:
        rec.zoomPulseX = v1;
        rec.zoomPulseY = v2;
        rec.zoomPulsePause = v3;
        rec.zoomPulseHalfPeriod = n;
        rec.zoomPulseCounter = Clamp32(2 * static_cast<i64>(n));
        break;
    case 8:
    case 9:
    case 10:
        rec.animFirst = v1;
        rec.animLast = v2;
        rec.animCell = v1;
        rec.animFrames = rec.animCounter = n;
        // Operations 8, 9 and 10 give modes 0, 1 and 2, and the animation starts on its first
        // cell.
        rec.animMode = operation - 8;
        break;
    case 11:
        RestartPair(rec.orbitX, rec.orbitY, rec.startOrbitX, rec.startOrbitY, rec.orbitFrames, rec.orbitLeft, v1, v2, n);
        break;
    case 12:
        RestartPair(rec.zoomFactorX, rec.zoomFactorY, rec.startZoomFactorX, rec.startZoomFactorY, rec.zoomFactorFrames,
                    rec.zoomFactorLeft, v1, v2, n);
        break;
    case 13:
        rec.startAngleShift = Shown(rec.angleShift, rec.startAngleShift, rec.angleShiftLeft, rec.angleShiftFrames);
        rec.angleShift = v1;
        rec.angleShiftFrames = rec.angleShiftLeft = n;
        break;
    case 14:
        rec.startOpacityShift =
            Shown(rec.opacityShift, rec.startOpacityShift, rec.opacityShiftLeft, rec.opacityShiftFrames);
        rec.opacityShift = v1;
        rec.opacityShiftFrames = rec.opacityShiftLeft = n;
        break;
    case 17:
        rec.pulseColor = Pack(v1, v2, v3);
        rec.pulseFrames = rec.pulseLeft = n;
        break;
    case 18:
        if (v1 <= 0) {
            RaZod::PauseGraphMovie(rec.graph);
            rec.movieSpeed = 0;
            rec.moviePlaying = 0;
        } else {
            RaZod::SetGraphMovieSpeedRate(rec.graph, v1 * 0.01);
            RaZod::PlayGraphMovie(rec.graph, 1, 0);
            rec.movieSpeed = v1;
            rec.moviePlaying = 1;
        }
        break;
    case 19:
        RaZod::SeekGraphMovie(rec.graph, v1);
        rec.movieTime = v1;
        break;
    case 20: {
        // The same curve as a movie's start volume, in 64 bits and with the master volume kept to 0..100.
        const i64 master = std::clamp(GameVolumePercent, 0, 100);
        const i64 scaled = std::clamp<i64>(static_cast<i64>(v1) * master / 100, INT_MIN / 2, INT_MAX / 2);
        const i64 d = std::clamp<i64>(100 - scaled, -2000000, 2000000);
        // v1 100 at master volume 100 gives d 0 and volume 10000; v1 50 gives 10000 - 125000 / 100
        // = 8750; v1 0 gives 0. The clamp on d keeps d cubed within 64 bits.
        const i64 volume = 10000 - (d * d * d) / 100;
        RaZod::SetGraphMovieVolume(rec.graph, Clamp32(volume));
        rec.movieVolume = v1;
        break;
    }
    case 21:
    case 22:
    case 23:
    case 24:
    case 26:
        // A record with isString set, a non-negative generatedKind or isMovie 1 gets no filter.
        if (rec.isString != 0 || rec.generatedKind >= 0 || rec.isMovie == 1) break;
        // The filter's kind is operation - 21, so 21 to 24 give 0 to 3 and 26 gives 5; the new
        // filter is applied at once.
        rec.filters.push_back({operation - 21, v1, v2, v3, n});
        ApplyPictureFilter(rec, rec.filters.back());
        break;
    case 25:
        rec.flashColor = rec.flashFrames = rec.flashLeft = 0;
        rec.pulseColor = rec.pulseFrames = rec.pulseLeft = 0;
        rec.tone = rec.startTone = 0x646464;
        rec.toneFrames = rec.toneLeft = 0;
        rec.shiftX = rec.startShiftX = rec.shiftY = rec.startShiftY = rec.shiftFrames = rec.shiftLeft = 0;
        rec.shakeAmplitudeX = rec.shakeAmplitudeY = rec.shakeSwings = rec.shakeHalfPeriod = rec.shakeCounter = 0;
        rec.pointZoomX = rec.startPointZoomX = rec.pointZoomY = rec.startPointZoomY = 0;
        rec.pointZoom = rec.startPointZoom = 100;
        rec.pointZoomFrames = rec.pointZoomLeft = 0;
        rec.cycleColor = rec.cyclePeriod = rec.cyclePhase = rec.cycleMode = 0;
        rec.zoomPulseX = rec.zoomPulseY = rec.zoomPulseCounter = rec.zoomPulseHalfPeriod = rec.zoomPulsePause = 0;
        rec.animFirst = rec.animLast = rec.animCounter = rec.animFrames = rec.animMode = rec.animCell = 0;
        rec.orbitX = rec.startOrbitX = rec.orbitY = rec.startOrbitY = rec.orbitFrames = rec.orbitLeft = 0;
        rec.zoomFactorX = rec.startZoomFactorX = rec.zoomFactorY = rec.startZoomFactorY = 100;
        rec.zoomFactorFrames = rec.zoomFactorLeft = 0;
        rec.angleShift = rec.startAngleShift = rec.angleShiftFrames = rec.angleShiftLeft = 0;
        rec.opacityShift = rec.startOpacityShift = rec.opacityShiftFrames = rec.opacityShiftLeft = 0;
        rec.scaleActive = rec.offsetActive = rec.orbitActive = 0;
        break;
    case 27:
        // This does nothing unless a filtered graph exists; after removal, an empty cell list is
        // rebuilt row by row, divX cells to a row, each width by height.
        if (rec.filteredGraph == -1) break;
        RemovePictureFilters(rec);
        if (rec.cellGraphs.empty())
            for (int row = 0; row < rec.divY; ++row)
                for (int col = 0; col < rec.divX; ++col)
                    rec.cellGraphs.push_back(RaZod::CreateGraphFromRegion(
                        col * rec.width, row * rec.height, rec.width, rec.height, rec.graph));
        break;
    case 28:
        rec.drawOrderKey = v1;
        // A key of 0 does not clear the flag, so once set it stays set here.
        if (v1 != 0) pictureOrderKeysInUse = true;
        picturesChanged = true;
        break;
    default: break;
    }
}

void StepPictureEffects(PictureRecord& rec) {
    // 1. Simple countdowns.
    for (int* left : {&rec.flashLeft, &rec.pulseLeft, &rec.toneLeft, &rec.shiftLeft})
        if (*left > 0) --*left;
    // 2. Shake: from 100,000 swings upward the count alternates and never ends.
    if (rec.shakeSwings > 0) {
        --rec.shakeCounter;
        if (rec.shakeCounter <= 0) {
            if (rec.shakeSwings >= 100000)
                rec.shakeSwings = rec.shakeSwings % 2 == 0 ? rec.shakeSwings + 1 : rec.shakeSwings - 1;
            else
                --rec.shakeSwings;
            rec.shakeCounter = Clamp32(2 * static_cast<i64>(rec.shakeHalfPeriod));
        }
    }
    // 3. Zoom about a point.
    if (CountDown(rec.pointZoomLeft)) rec.startPointZoom = rec.pointZoom;
    // 4. Tone cycle.
    if (rec.cyclePeriod > 0) {
        // Mode 0's phase runs over twice the period and mode 1's over the period itself: a period
        // of 30 gives 60 and 30 steps.
        if (rec.cycleMode == 0)
            rec.cyclePhase = Clamp32((static_cast<i64>(rec.cyclePhase) + 1) % (2 * static_cast<i64>(rec.cyclePeriod)));
        else
            rec.cyclePhase = Clamp32((static_cast<i64>(rec.cyclePhase) + 1) % rec.cyclePeriod);
    }
    // 5. Zoom pulse.
    if (rec.zoomPulseHalfPeriod > 0) {
        // The counter runs from twice the half period down to minus the pause, then reloads; the
        // INT_MIN guard keeps the decrement from overflowing.
        if (rec.zoomPulseCounter > INT_MIN) --rec.zoomPulseCounter;
        if (rec.zoomPulseCounter <= -static_cast<i64>(rec.zoomPulsePause))
            rec.zoomPulseCounter = Clamp32(2 * static_cast<i64>(rec.zoomPulseHalfPeriod));
    }
    // 6. Cell animation.
    if (rec.animFrames > 0) {
        --rec.animCounter;
        if (rec.animCounter == 0) {
            rec.animCounter = rec.animFrames;
            const i64 span = static_cast<i64>(rec.animLast) - rec.animFirst;
            // The step is +1 or -1 toward the last cell, or 0 when first equals last: first 5 and
            // last 2 give -1.
            const int step = static_cast<int>(span / std::max<i64>(std::llabs(span), 1));
            switch (rec.animMode) {
            case 0:
                // A single pass stops on the last cell by ending the animation; the pattern
                // follows each step, so the final cell stays shown afterwards.
                if (rec.animCell == rec.animLast) {
                    rec.animFrames = 0;
                } else {
                    rec.animCell += step;
                    rec.pattern = rec.animCell;
                }
                break;
            case 1:
                if (rec.animCell == rec.animLast) rec.animCell = rec.animFirst;
                else rec.animCell += step;
                break;
            case 2:
                // Modes 2 and -2 bounce between the ends: cells 1 to 3 play 1, 2, 3, 2, 1, 2 and
                // so on.
                if (rec.animCell == rec.animLast) {
                    rec.animMode = -2;
                    rec.animCell -= step;
                } else {
                    rec.animCell += step;
                }
                break;
            case -2:
                if (rec.animCell == rec.animFirst) {
                    rec.animMode = 2;
                    rec.animCell += step;
                } else {
                    rec.animCell -= step;
                }
                break;
            default: break;
            }
        }
    }
    // 7. Orbit.
    rec.orbitActive = 1;
    if (rec.orbitLeft > 0) {
        if (CountDown(rec.orbitLeft)) {
            rec.startOrbitX = rec.orbitX;
            rec.startOrbitY = rec.orbitY;
        }
    } else if (rec.orbitX == 0 && rec.orbitY == 0) {
        rec.orbitActive = 0;
    }
    // 8. Zoom factor.
    rec.scaleActive = 1;
    if (rec.zoomFactorLeft > 0) {
        if (CountDown(rec.zoomFactorLeft)) {
            rec.startZoomFactorX = rec.zoomFactorX;
            rec.startZoomFactorY = rec.zoomFactorY;
        }
    } else if (rec.zoomFactorX == 100 && rec.zoomFactorY == 100) {
        rec.scaleActive = 0;
    }
    // 9. Angle and opacity offsets.
    rec.offsetActive = 1;
    if (CountDown(rec.angleShiftLeft)) rec.startAngleShift = rec.angleShift;
    if (CountDown(rec.opacityShiftLeft)) rec.startOpacityShift = rec.opacityShift;
    if (rec.angleShiftLeft == 0 && rec.opacityShiftLeft == 0 && rec.angleShift == 0 && rec.opacityShift == 0)
        rec.offsetActive = 0;
}

}  // namespace Game
