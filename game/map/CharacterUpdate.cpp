// The character frame update (glide, jump arc, timed effects, shake, walking animation) and the screen
// position of a character's foot point.
#include <cstdlib>

#include "game/data/GameInfo.h"
#include "game/map/CharacterAnimation.h"
#include "game/map/GameCharacter.h"
#include "game/map/MapSceneDrawRange.h"
#include "game/map/MapState.h"
#include "game/map/MoveRouteExec.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/CharacterMath.h"

namespace Game {

using namespace CharacterMath;

MapSceneDrawRange MapSceneDraw;

// Frames a character waits between pattern steps, indexed through TableIndex(animSpeed).
// SettleAnimIntervalTable may shorten entries 1 to 6, and it does so once per run.
int AnimIntervalTable[7] = {0, 6, 10, 16, 24, 60, 84};
bool AnimIntervalTableSettled = false;

namespace {

// A game with five animation patterns walks through them at a quicker pace; the table is changed on the
// first frame update of the run.
void SettleAnimIntervalTable() {
    if (AnimIntervalTableSettled) return;
    AnimIntervalTableSettled = true;
    if (GameInfo.AnimationPatterns() != 5) return;
    // With five patterns, entries 1 to 4 are halved, so 6, 10, 16 and 24 become 3, 5, 8 and 12.
    // Entry 5 goes from 60 to 40 and entry 6 from 84 to 63.
    for (int i = 1; i <= 4; ++i) AnimIntervalTable[i] /= 2;
    AnimIntervalTable[5] = 2 * AnimIntervalTable[5] / 3;
    AnimIntervalTable[6] = 3 * AnimIntervalTable[6] / 4;
}

// The sum is formed in 64 bits before Clamp32 brings it back to a 32-bit value, so a negative b
// works as a saturating subtraction.
std::int32_t AddSat(std::int32_t a, i64 b) { return Clamp32(a + b); }

// The speed of the character in quarter pixels per tick; the player and followers read the first table.
i64 SpeedPerTick(const Game_Character& c) {
    const int i = TableIndex(c.speed);
    return c.isPlayer || c.isFollower ? GameInfo.SpeedTable1(i) : GameInfo.SpeedTable2(i);
}

void AdvancePattern(Game_Character& c) {
    const int patterns = GameInfo.AnimationPatterns();
    const int base = c.animBase;
    // A character that has stood for more than one frame step, with step animation and
    // walk-in-place both off, falls back to its rest pattern and restarts the cycle.
    if (c.stepAnim == 0 && c.stopFrames > FrameMultiplier && c.walkInPlace == 0) {
        c.pattern = c.restPattern;
        c.animStep = 0;
    } else if (GameInfo.LoopAnimation() == 0) {
        if (patterns == 3) {
            const int step = (c.animStep + 1) % 4;
            c.animStep = static_cast<std::int16_t>(step);
            // Three patterns swing back and forth over four steps: base, base+1, base, base-1.
            // With base 1 the frames run 1, 2, 1, 0.
            c.pattern = static_cast<std::int16_t>(step < 2 ? base + step : base + 2 - step);
        } else if (patterns == 5) {
            const int step = (c.animStep + 1) % 8;
            c.animStep = static_cast<std::int16_t>(step);
            // Five patterns use an eight-step cycle. With base 2, steps 0 to 7 give patterns 2, 3,
            // 4, 3, 2, 1, 0, 1.
            const int pattern = step < 5 ? base + 2 - std::abs(2 - step) : base + std::abs(6 - step) - 2;
            c.pattern = static_cast<std::int16_t>(pattern);
        }
    } else if (patterns >= 1) {
        const int step = (c.animStep + 1) % patterns;
        c.animStep = static_cast<std::int16_t>(step);
        // Looping animation visits each pattern in turn, starting from animBase and wrapping
        // modulo the pattern count.
        c.pattern = static_cast<std::int16_t>((base + step) % patterns);
    }
    c.animCounter = 0;
}

void UpdateShake(Game_Character& c) {
    if (c.shakeCount > 0) {
        // The sign flips with each period, so the shift swings to one side and then the other.
        const i64 sign = c.shakeCount % 2 != 0 ? 1 : -1;
        // A period below 1 (only a damaged save holds one) counts as 1.
        const i64 period = std::max(1, c.shakePeriod);
        const i64 timer = c.shakeTimer;
        auto amplitude = [&](i64 full) {
            // The timer runs from 2*period down to 0. The amplitude climbs from 0 to full while
            // the timer falls to period, then drops back to 0. With period 4 and shakeX 8, timers
            // 8, 6, 4 and 2 give 0, 4, 8 and 4.
            return timer >= period ? full - full * (timer - period) / period : timer * full / period;
        };
        c.shiftX = Clamp32(sign * amplitude(c.shakeX));
        c.shiftY = Clamp32(sign * amplitude(c.shakeY));
        c.shakeTimer = AddSat(c.shakeTimer, -1);
        if (c.shakeTimer <= 0) {
            // An even count of 100000 or more gains 2 before losing 1. It then alternates between
            // two values, so this shake never runs out.
            if (c.shakeCount >= 100000 && c.shakeCount % 2 == 0) c.shakeCount += 2;
            c.shakeCount -= 1;
            c.shakeTimer = Clamp32(2 * period);
        }
    }
    if (c.shakeCount <= 0) c.shiftX = c.shiftY = 0;
}

// The lowest screen y a character is drawn at before a looping map brings it round (0 unless the map scene
// draws rows above the map).
i64 LowerBound() {
    if (!MapSceneDraw.extendedDrawRange) return 0;
    // This is (firstRow+1)*ChipSize*4, capped at 0. With firstRow -3 and ChipSize 16 the bound is
    // -128.
    return std::min<i64>(0, (static_cast<i64>(MapSceneDraw.firstRow) + 1) * ChipSize * 4);
}

i64 GameScreenWidth() { return ScreenWidth / std::max(1, ScreenScale); }

}  // namespace

void Game_Character::UpdateSlide() {
    SettleAnimIntervalTable();

    // The jump moves the fine position an equal share of the remaining distance each frame. From 0
    // toward 64 with jumpCount 4 and FrameMultiplier 1, the frames give 16, 32, 48 and then
    // exactly 64 when the count reaches 0.
    if (jumpCount > 0) {
        jumpCount = std::max(0, jumpCount - FrameMultiplier);
        const i64 tx = static_cast<i64>(x) * ChipSize * 2 + 4LL * offsetX;
        const i64 ty = static_cast<i64>(y) * ChipSize * 2 + 4LL * offsetY;
        fineX = Clamp32((static_cast<i64>(fineX) * jumpCount + tx) / (static_cast<i64>(jumpCount) + 1));
        fineY = Clamp32((static_cast<i64>(fineY) * jumpCount + ty) / (static_cast<i64>(jumpCount) + 1));
    } else if (!UpdateMovingFlag() && offsetActive == 0) {
        UpdateStand();
    } else {
        UpdateMove();
    }

    if (flashFramesLeft > 0) --flashFramesLeft;

    if (cyclePeriod > 0) {
        // Mode 0 cycles over twice the period and mode 1 over the period itself. Any other mode
        // leaves the phase frozen.
        const i64 period = cycleMode == 0 ? 2LL * cyclePeriod : cycleMode == 1 ? cyclePeriod : 0;
        if (period > 0) cyclePhase = static_cast<std::int32_t>((static_cast<i64>(cyclePhase) + 1) % period);
    }

    UpdateShake(*this);

    if (fadeFramesLeft > 0) --fadeFramesLeft;

    if (animCounter > AnimIntervalTable[TableIndex(animSpeed)]) AdvancePattern(*this);

    // A forced move route takes its next step only once no wait frames remain, and never for the
    // player.
    if (waitFrames > 0) waitFrames = AddSat(waitFrames, -static_cast<i64>(FrameMultiplier));
    else if (!isPlayer && routeForced) StepMoveRoute(*this);

    // The moving flag and the offset progress are kept for the last two frames.
    movedTwoFramesAgo = movedLastFrame;
    movedLastFrame = moving;
    prevPrevDoneX = prevDoneX;
    prevPrevDoneY = prevDoneY;
    prevDoneX = offsetDoneX;
    prevDoneY = offsetDoneY;
}

void Game_Character::UpdateMove() {
    const i64 v = SpeedPerTick(*this) * FrameMultiplier;
    // Off-axis steps are the speed scaled by a percentage from system values 129 and 130. They are
    // at least 1, so a glide always gets closer.
    const i64 dh = std::max<i64>(1, v * SystemValue(129) / 100);
    const i64 dv = std::max<i64>(1, v * SystemValue(130) / 100);
    const i64 tx = static_cast<i64>(x) * ChipSize * 2 + 4LL * offsetX;
    const i64 ty = static_cast<i64>(y) * ChipSize * 2 + 4LL * offsetY;
    i64 fx = fineX, fy = fineY;

    // Downward is settled first, then horizontal, then upward. An axis takes the full speed v only
    // when the other axis already sits on its target.
    if (ty > fy) fy = std::min(ty, fy + (tx == fx ? v : dv));
    if (tx < fx) fx = std::max(tx, fx - (ty == fy ? v : dh));
    else if (tx > fx) fx = std::min(tx, fx + (ty == fy ? v : dh));
    if (ty < fy) fy = std::max(ty, fy - (tx == fx ? v : dv));
    fineX = Clamp32(fx);
    fineY = Clamp32(fy);

    const i64 gridX = static_cast<i64>(x) * ChipSize * 2;
    const i64 gridY = static_cast<i64>(y) * ChipSize * 2;
    // The flag is cleared when the character, offset removed, lies right of its grid column while
    // on its grid row.
    if (fx - 4LL * offsetX > gridX && fy - 4LL * offsetY == gridY) diagonalSlideOnce = 0;
    if (fx == tx && fy == ty) stopFrames = AddSat(stopFrames, FrameMultiplier);
    // Walking animation advances one count per frame step and step animation three quarters of
    // one. Without either, the counter does not move while gliding.
    if (walkAnim) animCounter += FrameMultiplier;
    else if (stepAnim) animCounter += 0.75 * FrameMultiplier;
}

void Game_Character::UpdateStand() {
    if (walkInPlace == 1 && walkAnim) animCounter += FrameMultiplier;
    else if (stepAnim) animCounter += 0.75 * FrameMultiplier;
    else if (pattern != restPattern) animCounter += FrameMultiplier;
    stopFrames = AddSat(stopFrames, FrameMultiplier);
}

int Game_Character::GetScreenX(bool wrap) const {
    const MapState& map = LiveMapState();
    const i64 chip = ChipSize;
    // QuarterUp turns the fine distance from the camera into pixels. Adding half a chip gives the
    // centre of the tile.
    i64 sx = QuarterUp(static_cast<i64>(fineX) - map.cameraX) + chip / 2;
    const i64 m = map.GetWidth() * chip;
    if (map.loopX) {
        if (wrap) sx = RaiseTo(sx, 0, m);
        const i64 v = GameScreenWidth();
        // On a looping map, a point past the screen width plus half the map's excess width is
        // drawn one map width to the left. With m 640 and v 320, sx 500 becomes -140.
        if (sx > v + std::max<i64>(0, (m - v) / 2)) sx -= m;
    }
    return Clamp32(sx + shiftX);
}

int Game_Character::GetScreenY(bool wrap) const {
    const MapState& map = LiveMapState();
    const i64 chip = ChipSize;
    // The lift is (j*j - peak*peak)*3 / (160/chip), where j is the distance from the jump peak.
    // With chip 16 and jumpPeak 10, it is 0 at both ends of the jump and -30 at its middle.
    const i64 j = std::llabs(static_cast<i64>(jumpCount) - jumpPeak);
    const i64 peak = jumpPeak;
    // Wide enough for any jump: both squares reach 2^62.
    const __int128 wide =
        (static_cast<__int128>(j) * j - static_cast<__int128>(peak) * peak) * 3 / std::max<i64>(1, 160 / chip);
    const i64 limit = static_cast<i64>(1) << 62;
    const i64 lift = static_cast<i64>(std::clamp<__int128>(wide, -limit, limit));
    // The sprite's top is its foot point minus the sprite height, lifted by the jump.
    i64 sy = lift + QuarterUp(static_cast<i64>(fineY) - map.cameraY) - height + chip;
    const i64 bound = LowerBound();
    if (map.loopY) {
        const i64 m = map.GetHeight() * chip;
        if (wrap) sy = RaiseTo(sy, bound, m);
        if (sy > m) sy -= m;
        // After wrapping, the value lies above the bound and at most one map height.
        if (sy <= bound) sy += m;
    }
    return Clamp32(sy + shiftY);
}

int Game_Character::GetScreenBaseY() const {
    const MapState& map = LiveMapState();
    const i64 chip = ChipSize;
    // The foot point ignores the jump lift and the sprite height, so the draw order does not
    // change during a jump.
    i64 c = QuarterUp(static_cast<i64>(fineY) - map.cameraY) + chip;
    if (map.loopY) {
        const i64 bound = LowerBound();
        const i64 m = map.GetHeight() * chip;
        c = RaiseTo(c, bound, m);
        // A row beyond the map height less the camera's pixel row is moved up one map height
        // before the final range checks.
        if (c > m - map.cameraY / 4) c -= m;
        if (c <= bound) c += m;
        if (c > m) c -= m;
    }
    return Clamp32(c + shiftY);
}

}  // namespace Game
