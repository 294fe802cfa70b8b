// The player's frame: the step by input, the glide with followers and camera, the map wrap, its routes, the
// touches of pixel moves, the arrival and confirm triggers; the step test at map edges and camera centring.
#include <algorithm>

#include "game/data/GameInfo.h"
#include "game/map/GameEvent.h"
#include "game/map/GamePlayer.h"
#include "game/map/MapState.h"
#include "game/map/MoveRouteExec.h"
#include "game/screen/ScreenSystem.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/CharacterMath.h"
#include "game/state/InputState.h"
#include "game/state/InterpreterRecord.h"
#include "game/state/ScreenState.h"

namespace Game {

using namespace CharacterMath;

namespace {

// Direction codes follow the keypad layout that KeyOf uses (8 up, 2 down, 4 left, 6 right). Codes
// 1, 4 and 7 step x by -1, codes 3, 6 and 9 step it by +1, and every other code, including 5 and
// 0, gives 0.
int StepXOf(int d) { return d == 1 || d == 4 || d == 7 ? -1 : d == 3 || d == 6 || d == 9 ? 1 : 0; }
// The same layout for y: 7, 8 and 9 give -1, 1, 2 and 3 give +1, and the rest give 0. Together
// with StepXOf, code 7 becomes (-1, -1).
int StepYOf(int d) { return d == 7 || d == 8 || d == 9 ? -1 : d == 1 || d == 2 || d == 3 ? 1 : 0; }

// While this returns true, the input step, the idle route tick and every trigger check hold back.
bool MapEventRuns() {
    return RunState.mapEventRunning != 0;
}

// While the message or choice window is shown the player stays.
bool WindowsAllowInput() { return LiveScreenSystem().WindowShown == 0; }

// A direction key as player movement sees it: held, and enabled for movement (up 0, down 1, left 2, right 3).
bool MoveKeyHeld(const InputState& in, int key) {
    // Index 3 + key picks the direction keys' enable flags, entries 3 to 6; entry 0 belongs to the
    // confirm button (see ConfirmPressed). Both the held flag and the enable flag must be nonzero.
    return in.directionHeld[static_cast<std::size_t>(key)] != 0 && in.moveEnabled[static_cast<std::size_t>(3 + key)] != 0;
}

constexpr int KeyUp = 0, KeyDown = 1, KeyLeft = 2, KeyRight = 3;

// Every code other than 8, 2 or 4 maps to KeyRight, so callers pass only 2, 4, 6 or 8.
int KeyOf(int d) { return d == 8 ? KeyUp : d == 2 ? KeyDown : d == 4 ? KeyLeft : KeyRight; }

// The step the input asks for: 0 for none.
int InputStep() {
    const InputState& in = LiveInputState();
    // The movement direction setting picks the source: 8 reads the eight-way state and 4 reads the
    // four-way state. Any other setting never steps.
    const int directions = GameInfo.MovementDirections();
    if (directions == 8) {
        const int d = in.dir8Held;
        switch (d) {
        case 2: case 4: case 6: case 8: return MoveKeyHeld(in, KeyOf(d)) ? d : 0;
        case 1: case 3: case 7: case 9: {
            // For 1 and 3 the down key is tested first, for 7 and 9 the up key.
            const int vertical = d <= 3 ? 2 : 8;
            const int horizontal = d == 1 || d == 7 ? 4 : 6;
            const bool v = MoveKeyHeld(in, KeyOf(vertical));
            const bool h = MoveKeyHeld(in, KeyOf(horizontal));
            // A diagonal needs both of its axis keys held and enabled. With one of them missing it
            // falls back to the other axis: for example, 9 with up enabled but right disabled
            // gives 8.
            if (v && h) return d;
            if (v) return vertical;
            if (h) return horizontal;
            return 0;
        }
        // Codes 0 and 5 ask for no step.
        default: return 0;
        }
    }
    if (directions == 4) {
        const int d = in.dir4Held;
        if (d == 2 || d == 4 || d == 6 || d == 8) return MoveKeyHeld(in, KeyOf(d)) ? d : 0;
    }
    return 0;
}

bool ConfirmPressed() {
    const InputState& in = LiveInputState();
    // Confirm counts only while button 0 is pressed and its enable flag, moveEnabled[0], is set.
    return in.buttonPressed[0] != 0 && in.moveEnabled[0] != 0;
}

}  // namespace

// Positions are in half tiles, two per map cell. Without looping, the target remainder tx % (2 *
// width) must lie in 0 .. 2 * width - 2. With width 10, tx -2 (remainder -2) and tx 19 are
// refused, while tx 18 passes. CanPass then tests from the start position.
bool Game_Player::PlayerCanStep(int px, int py, int d) {
    const MapState& map = LiveMapState();
    const i64 w2 = 2LL * map.GetWidth();
    const i64 h2 = 2LL * map.GetHeight();
    // An empty map has nothing to step onto.
    if (w2 <= 0 || h2 <= 0) return false;
    const i64 tx = static_cast<i64>(px) + static_cast<i64>(stepWidth) * StepXOf(d);
    const i64 ty = static_cast<i64>(py) + static_cast<i64>(stepWidth) * StepYOf(d);
    if (!map.loopX) {
        const i64 r = tx % w2;
        if (r < 0 || r >= w2 - 1) return false;
    }
    if (!map.loopY) {
        const i64 r = ty % h2;
        if (r < 0 || r >= h2 - 1) return false;
    }
    return CanPass(px, py, d);
}

// Camera values are in quarter pixels. (2 * cx + 2) * chip is four times the pixel centre of half
// tile cx, 2 * v is four times half the screen width, and system value 131 (132 for y) is a pixel
// offset. With chip 16, cx 10, a 640-pixel screen at scale 1 and offset 0, camX = 352 - 1280 =
// -928.
void Game_Player::CenterCameraOn(int cx, int cy) {
    MapState& map = LiveMapState();
    const i64 chip = ChipSize;
    const i64 scale = std::max(1, ScreenScale);
    const i64 v = ScreenWidth / scale;
    const i64 u = ScreenHeight / scale;
    i64 camX = (2LL * cx + 2) * chip - 2 * v - 4LL * SystemValue(131);
    i64 camY = (2LL * cy + 2) * chip - 2 * u - 4LL * SystemValue(132);
    // Without looping the camera is held within 0 .. 4 * (map pixels - screen pixels). The min
    // runs first, so a map narrower than the screen pins it at 0, and the -928 above becomes 0.
    if (!map.loopX) camX = std::max<i64>(std::min<i64>(camX, (map.GetWidth() * chip - v) * 4), 0);
    if (!map.loopY) camY = std::max<i64>(std::min<i64>(camY, (map.GetHeight() * chip - u) * 4), 0);
    map.cameraX = Clamp32(camX);
    map.cameraY = Clamp32(camY);
}

void Game_Player::ResetTransferState() {
    // While the facing is held (fixed, or saved to be put back), the page facing takes the facing the player
    // arrives with.
    if (dirFixed != 0 || facingSaved != 0) pageDirection = direction;
    // Clearing the stop counter restarts the idle wait that PlayerMoveByInput compares with 20 *
    // frequency squared.
    stopFrames = 0;
    animCounter = 0.0;
    // With -1 the next full update finds lastShadow different from PartyValue (unless that is -1
    // too) and rewrites optionBytes[0].
    lastShadow = -1;
}

void Game_Player::PlayerMoveByInput(int allowInput, int fullUpdate) {
    // wasMoving is sampled before any step, so a slide that ends this call still counts as an
    // arrival for the triggers below.
    const bool wasMoving = UpdateMovingFlag();
    const std::int32_t startX = x, startY = y;

    if (allowInput == 1 && !wasMoving && !MapEventRuns() && !routeForced && WindowsAllowInput()) {
        const int d = InputStep();
        if (d != 0) {
            // Below data version 326 the target half tile is always touched. From 326 it is
            // touched only when the step is refused, so events the player walks into still start.
            if (GameInfo.DataVersion() < 326 || !PlayerCanStep(x, y, d)) {
                const i64 s = stepWidth;
                TouchAt(Clamp32(x + s * StepXOf(d)), Clamp32(y + s * StepYOf(d)), 0);
            }
            StepToward(d, dirFixed == 0);
        }
    }

    if (fullUpdate == 1) {
        const ScreenState& screen = LiveScreenState();
        if (lastShadow != screen.PartyValue) {
            // optionBytes is given one byte when empty so that index 0 exists; only the low 8 bits
            // of PartyValue are kept.
            if (optionBytes.empty()) optionBytes.resize(1);
            optionBytes[0] = static_cast<std::uint8_t>(screen.PartyValue & 0xFF);
        }
        const std::int32_t oldFineX = fineX, oldFineY = fineY;
        // movedThisFrame stays set until the arrival branch below clears it.
        if (x != startX || y != startY) movedThisFrame = 1;

        UpdateSlide();
        RecordOffsetTrail(offsetDoneX, offsetDoneY);
        UpdateFollowers();

        FollowWithCamera(*this, oldFineX, oldFineY);

        MapState& map = LiveMapState();
        const i64 chip = ChipSize;
        const i64 w = map.GetWidth(), h = map.GetHeight();
        const bool locked = screen.ScrollLock != 0;
        // The wrap waits until the slide has ended, that is, until fineX equals x * chip * 2 (four
        // fine units per pixel). With width 10, x -1 gives inside 19 and laps 1, so x becomes 19.
        // fineX and the camera then move by 10 * chip * 4, which keeps the view in place. Under
        // scroll lock the camera is left as it is.
        if (map.loopX && w > 0 && (x < 0 || x > 2 * w - 1) && static_cast<i64>(fineX) == x * chip * 2) {
            const i64 inside = ((static_cast<i64>(x) % (2 * w)) + 2 * w) % (2 * w);
            const i64 laps = (inside - x) / (2 * w);
            x = static_cast<std::int32_t>(inside);
            fineX = Clamp32(static_cast<i64>(fineX) + laps * w * chip * 4);
            if (!locked) map.cameraX = Clamp32(static_cast<i64>(map.cameraX) + laps * w * chip * 4);
        }
        if (map.loopY && h > 0 && (y < 0 || y > 2 * h - 1) && static_cast<i64>(fineY) == y * chip * 2) {
            const i64 inside = ((static_cast<i64>(y) % (2 * h)) + 2 * h) % (2 * h);
            const i64 laps = (inside - y) / (2 * h);
            y = static_cast<std::int32_t>(inside);
            fineY = Clamp32(static_cast<i64>(fineY) + laps * h * chip * 4);
            if (!locked) map.cameraY = Clamp32(static_cast<i64>(map.cameraY) + laps * h * chip * 4);
        }

        // With move type 1, a route step comes after more than 20 * f * f stopped frames (80 at
        // frequency 2), and only while events allow moving or no map event runs. A forced route
        // also steps every full update, so both can step in one update.
        const i64 f = frequency;
        if ((screen.MoveDuringEvents != 0 || !MapEventRuns()) && static_cast<i64>(stopFrames) > 20 * f * f &&
            moveType == 1)
            StepMoveRoute(*this);
        if (routeForced) StepMoveRoute(*this);

        // A pixel move requested this frame touches the neighbouring half tile, with the direction
        // code as the kind. A left or up touch stays on the current half tile when that axis
        // offset is already 1 or more.
        if (offsetRequestedX != 0 || offsetRequestedY != 0) {
            if (offsetRequestedX > 0) TouchAt(Clamp32(static_cast<i64>(x) + 1), y, 6);
            else if (offsetRequestedX < 0) TouchAt(Clamp32(static_cast<i64>(x) - 1 + (offsetX >= 1 ? 1 : 0)), y, 4);
            if (offsetRequestedY > 0) TouchAt(x, Clamp32(static_cast<i64>(y) + 1), 2);
            else if (offsetRequestedY < 0) TouchAt(x, Clamp32(static_cast<i64>(y) - 1 + (offsetY >= 1 ? 1 : 0)), 8);
            FaceVector(offsetRequestedX, offsetRequestedY);
        }

        // Triggers run once the character stands, or when an offset crossed a half tile. An
        // arrival flags kinds 3 and 4, while plain standing flags only kind 4.
        if (!UpdateMovingFlag() || offsetCrossed) {
            if (wasMoving || movedThisFrame || offsetCrossed) {
                movedThisFrame = 0;
                CheckTriggersHere({0, 0, 0, 1, 1});
            } else {
                CheckTriggersHere({0, 0, 0, 0, 1});
            }
        }

        // Offset requests and results last for a single full update.
        offsetActive = offsetCrossed = 0;
        offsetRequestedX = offsetRequestedY = 0;
        offsetDoneX = offsetDoneY = 0;
    }

    // The moving flag is read again here, after routes and the slide, so confirm is only checked
    // once the player stands.
    if (allowInput == 1 && !UpdateMovingFlag() && !MapEventRuns() && !routeForced && WindowsAllowInput() &&
        ConfirmPressed()) {
        const TriggerFlags confirm{1, 0, 0, 0, 0};
        CheckTriggersHere(confirm);
        CheckTriggerAhead(confirm);
    }
}

}  // namespace Game
