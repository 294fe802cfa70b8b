// The live map event: page choice and application, the start rule, touches, the event steps, the move types and
// the per-frame update.
#include "game/map/GameEvent.h"

#include <cstdlib>

#include "game/data/GameInfo.h"
#include "game/map/GamePlayer.h"
#include "game/map/MapEntry.h"
#include "game/map/MapState.h"
#include "game/map/MoveRouteExec.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/CharacterMath.h"
#include "game/state/GameRandom.h"
#include "game/state/InterpreterRecord.h"
#include "game/state/PageConditions.h"
#include "game/state/ScreenState.h"

namespace Game {

// The interpreter hooks for a parallel page. Update makes either call only while its entry is set.
MapEventServices EventServices;

using namespace CharacterMath;

namespace {

// Bits of a page route's options. The constructor reads the two half-tile shifts; RefreshEventPage
// reads the rest.
constexpr int FlagStepAnim = 0x01;
constexpr int FlagWalkAnim = 0x02;
constexpr int FlagDirFixed = 0x04;
constexpr int FlagThrough = 0x08;
constexpr int FlagAboveAll = 0x10;
constexpr int FlagTallFootprint = 0x20;
constexpr int FlagHalfTileUp = 0x40;
constexpr int FlagHalfTileLeft = 0x80;

bool MapEventRunning() { return RunState.mapEventRunning != 0; }
// While this is set, RefreshEventPage keeps the character's graphic, animation flags, opacity,
// blend mode and movement settings, and takes only the rest of the page.
bool LoadedSavePass() { return LoadedSavePassFlag; }

// Numpad direction codes: 7, 8 and 9 are the upper row, 1, 2 and 3 the lower. For example, 3 gives
// (+1, +1). Code 5, or any code outside 1 to 9, gives (0, 0).
int StepXOf(int d) { return d == 1 || d == 4 || d == 7 ? -1 : d == 3 || d == 6 || d == 9 ? 1 : 0; }
int StepYOf(int d) { return d == 7 || d == 8 || d == 9 ? -1 : d == 1 || d == 2 || d == 3 ? 1 : 0; }

// The shorter way along an axis of a looping map.
i64 WrapDistance(i64 d, i64 span, bool wraps) {
    if (!wraps) return d;
    // Example with span 40 (a 20-tile map in half tiles): d = 35 becomes -5, and d = -30 becomes
    // 10. A map that does not loop keeps d unchanged.
    if (std::llabs(d - span) < std::llabs(d)) d -= span;
    if (std::llabs(d + span) < std::llabs(d)) d += span;
    return d;
}

bool InLiveList(const Game_Event* event) {
    const auto& events = LiveMapState().events;
    // Compares the pointer against the list's storage. An event copied elsewhere fails the check,
    // and so does any event while the list is empty.
    return !events.empty() && event >= events.data() && event < events.data() + events.size();
}

// The player stands in the trigger area around half tile (ex, ey): columns ex - w - 1 .. ex + w + 1, rows
// ey - h - t .. ey + h + t (t the player's tall footprint; the lower row without t when `tallEvent`).
bool PlayerInArea(i64 ex, i64 ey, int w, int h, bool tallEvent) {
    const Game_Player& p = LivePlayer();
    const i64 t = p.tallFootprint ? 1 : 0;
    const i64 px = p.x, py = p.y;
    // Example with w = h = 0, t = 1 and tallEvent false: rows ey - 1 to ey + 1 and columns ex - 1
    // to ex + 1. With tallEvent true the rows are ey - 1 to ey.
    return py >= ey - h - t && py - (tallEvent ? 0 : t) <= ey + h && px >= ex - w - 1 && px <= ex + w + 1;
}

}  // namespace

Game_Event::Game_Event(int mapIdIn, const MapEvent& source) {
    mapId = mapIdIn;
    definition = source;
    id = source.id;
    erased = 0;
    startRequested = 0;
    through = 1;
    // Both indexes start at -1, so the RefreshEventPage call below sees a change and applies the
    // chosen page.
    pageIndex = appliedPage = -1;
    trigger = 0;
    eraseFramesLeft = eraseLength = -1;
    // Unit 0 takes the definition's tile coordinates and turns them into half tiles.
    PlaceAt(source.x, source.y, 0);

    const auto& pages = definition.pages;
    if (!pages.empty()) {
        std::size_t start = 0;
        // The search runs from the last page back to the first, and the last page whose conditions
        // hold wins. When none holds, start stays 0, so the first page's flags still shift the
        // position.
        for (std::size_t i = pages.size(); i-- > 0;) {
            if (CheckPageConditions(pages[i].conditions, id)) {
                start = i;
                break;
            }
        }
        const int flags = pages[start].route.options;
        if (flags & FlagHalfTileUp) {
            // The drawn position is set again from the shifted grid position, so the shift does
            // not glide.
            y = Clamp32(static_cast<i64>(y) - 1);
            fineY = Clamp32(static_cast<i64>(y) * ChipSize * 2);
        }
        if (flags & FlagHalfTileLeft) {
            x = Clamp32(static_cast<i64>(x) - 1);
            fineX = Clamp32(static_cast<i64>(x) * ChipSize * 2);
        }
    }
    // switchPage 0 lets the page change from none to the one whose conditions hold.
    RefreshEventPage(0);
}

void Game_Event::AssignEventPage(const EventPage& source) { page = source; }

// The default option list holds a single byte, the shadow number, so it gives no widening.
int Game_Event::AreaWidth() const { return optionBytes.size() >= 3 ? optionBytes[1] : 0; }
int Game_Event::AreaHeight() const { return optionBytes.size() >= 3 ? optionBytes[2] : 0; }

void Game_Event::Start() {
    // eraseLength -1 means no timed erase is running. An event without commands never asks to
    // start.
    if (!commands.empty() && eraseLength == -1) startRequested = 1;
}

void Game_Event::RefreshEventPage(int switchPage) {
    const auto& pages = definition.pages;
    int found = -1;
    if (!erased) {
        // An erased event finds no page (found stays -1).
        for (std::size_t i = pages.size(); i-- > 0;) {
            if (CheckPageConditions(pages[i].conditions, id)) {
                found = static_cast<int>(i);
                break;
            }
        }
    }
    // During a timed erase the current page is kept, even if its conditions stop holding.
    if (GameInfo.DataVersion() >= 323 && eraseFramesLeft >= 0) found = pageIndex;
    // Nothing changed, so nothing is applied again.
    if (found == pageIndex && found == appliedPage) return;

    bool changed = false;
    // With a non-zero switchPage the copied page stays. The block below still applies that page's
    // settings when found differs from appliedPage.
    if (switchPage == 0 && found != pageIndex) {
        if (found >= 0 && static_cast<std::size_t>(found) < pages.size()) {
            AssignEventPage(pages[static_cast<std::size_t>(found)]);
            pageIndex = found;
            startRequested = 0;
            changed = true;
        } else {
            // No page holds, so the event is cleared: it has no graphic, lets the player through,
            // and has no commands or interpreter. With both indexes at -1, later calls return
            // early at the check above while no page holds.
            pageIndex = appliedPage = -1;
            startRequested = 0;
            tileId = -1;
            graphicName.clear();
            extraGraphics.clear();
            through = 1;
            moveType = 0;
            trigger = 0;
            commands.clear();
            interpreters.clear();
            return;
        }
    }

    if (found != appliedPage) {
        appliedPage = found;
        if (found == -1) {
            tileId = -1;
            graphicName.clear();
            // The first extra graphic is emptied but the list is kept.
            if (!extraGraphics.empty()) extraGraphics[0].clear();
            through = 1;
            moveType = 0;
        } else {
            const int flags = page.route.options;
            tileId = page.graphicNumber;
            if (!LoadedSavePass()) {
                SetGraphicName(page.graphicFile);
                walkAnim = (flags & FlagWalkAnim) ? 1 : 0;
                stepAnim = (flags & FlagStepAnim) ? 1 : 0;
                opacity = page.opacity;
                blendMode = page.blendMode;
                moveType = page.route.moveType;
                speed = page.route.moveSpeed;
                frequency = page.route.frequency;
                animSpeed = page.route.animationSpeed;
            }
            // Here direction and pattern follow the page whenever they differ, and pageDirection
            // and restPattern copy the result. Older data compares against pageDirection instead.
            // Example: pageDirection 2, the event has turned to 4, and the new page says 2. This
            // path sets 2; the older path keeps 4.
            if (GameInfo.DataVersion() >= 317) {
                if (direction != page.direction) {
                    direction = page.direction;
                    savedDirection = 0;
                }
                pageDirection = direction;
                if (pattern != page.animationFrame) pattern = page.animationFrame;
                restPattern = pattern;
            } else {
                if (pageDirection != page.direction) {
                    direction = pageDirection = page.direction;
                    savedDirection = 0;
                }
                if (restPattern != page.animationFrame) pattern = restPattern = page.animationFrame;
            }
            // A forced route is running, so the page's route is stored in savedRoute from its
            // start and the running route is left alone.
            if (routeForced) {
                savedRoute = page.route;
                savedRouteIndex = 0;
            } else {
                route = page.route;
                routeIndex = 0;
                routeForced = 0;
                // The check runs with this event as the current location, and the caller's
                // location is restored afterwards.
                const EventLocation kept = CurrentEventLocation;
                CurrentEventLocation = EventLocation{id, -1, 0};
                ValidateMoveRoute(*this);
                CurrentEventLocation = kept;
            }
            eraseFramesLeft = eraseLength = -1;
            tallFootprint = (flags & FlagTallFootprint) ? 1 : 0;
            dirFixed = (flags & FlagDirFixed) ? 1 : 0;
            through = (flags & FlagThrough) ? 1 : 0;
            aboveAll = (flags & FlagAboveAll) ? 1 : 0;
            optionBytes = page.extraBytes;
            // Under whole-tile movement each step covers two half tiles.
            stepWidth = GameInfo.WholeTileMovement() == 1 ? 2 : 1;
        }
    }

    // changed is set only when a new page was copied in. A page whose settings are only applied
    // again keeps its trigger, commands and interpreters.
    if (!changed) return;
    trigger = page.conditions.trigger;
    commands = page.commands;
    interpreters.clear();
    if (trigger == TriggerParallel) {
        // One fresh interpreter for a parallel page; Update gives it the command list on its first
        // run.
        interpreters.emplace_back();
        ResetInterpreter(interpreters.back(), false);
    } else if (trigger == TriggerEventTouch) {
        // An event-touch page starts at once when the player already stands in its area, the event
        // is passable, it is not jumping and no map event is running.
        if (!MapEventRunning() && PlayerInArea(x, y, AreaWidth(), AreaHeight(), tallFootprint) && jumpCount <= 0 &&
            IsPassableHere())
            Start();
    } else if (trigger == TriggerAutoStart) {
        Start();
    }
}

bool Game_Event::IsPassableHere() const {
    // An event that shows a tile or a graphic blocks unless it is through.
    if ((tileId != -1 || !graphicName.empty()) && !through) return false;
    return LiveMapState().CheckPassage(x, y, 0, GameInfo.WholeTileMovement() + 1, false);
}

void Game_Event::EventTouchAt(int tx, int ty) {
    if (MapEventRunning() || !InLiveList(this)) return;
    if (trigger != TriggerEventTouch) return;
    const Game_Player& p = LivePlayer();
    const i64 t = p.tallFootprint ? 1 : 0;
    const i64 w = AreaWidth(), h = AreaHeight();
    const i64 px = p.x, py = p.y;
    // Same area as PlayerInArea, except that both rows take the tall footprint. The test runs
    // around the target half tile and starts only a solid event, the opposite of
    // EventTouchCheckHere.
    if (py >= ty - h - t && py <= ty + h + t && px >= tx - w - 1 && px <= tx + w + 1 && jumpCount <= 0 &&
        !IsPassableHere())
        Start();
}

void Game_Event::EventTouchCheckHere() {
    if (trigger == TriggerEventTouch && !MapEventRunning() &&
        PlayerInArea(x, y, AreaWidth(), AreaHeight(), tallFootprint) && jumpCount <= 0 && IsPassableHere())
        Start();
    if (trigger == TriggerAutoStart) Start();
}

void Game_Event::EventStepToward(int d, bool turn) {
    if (d < 1 || d > 9 || d == 5) return;
    const i64 s = stepWidth;
    const bool pass = CanPass(x, y, d);
    if (!pass || AreaWidth() != 0 || AreaHeight() != 0)
        EventTouchAt(Clamp32(x + s * StepXOf(d)), Clamp32(y + s * StepYOf(d)));
    StepToward(d, turn);
}

void Game_Event::EventStepDown(bool turn) { EventStepToward(2, turn); }
void Game_Event::EventStepLeft(bool turn) { EventStepToward(4, turn); }
void Game_Event::EventStepRight(bool turn) { EventStepToward(6, turn); }
void Game_Event::EventStepUp(bool turn) { EventStepToward(8, turn); }
void Game_Event::EventStepDownLeft(bool turn) { EventStepToward(1, turn); }
void Game_Event::EventStepDownRight(bool turn) { EventStepToward(3, turn); }
void Game_Event::EventStepUpLeft(bool turn) { EventStepToward(7, turn); }
void Game_Event::EventStepUpRight(bool turn) { EventStepToward(9, turn); }

void Game_Event::EventStepRandom() {
    // The first four codes are the orthogonal ones, so & 3 picks only those on four-direction maps
    // and & 7 picks any of the eight. Any other direction setting takes no step.
    static const int order[] = {2, 4, 6, 8, 1, 3, 7, 9};
    const int directions = GameInfo.MovementDirections();
    if (directions == 8) EventStepToward(order[GameRandom(RandomDraw) & 7], false);
    else if (directions == 4) EventStepToward(order[GameRandom(RandomDraw) & 3], false);
}

void Game_Event::EventMoveTowardPlayer() {
    const MapState& map = LiveMapState();
    const Game_Player& p = LivePlayer();
    // dx is the event's position minus the player's, so dx <= 0 means the player is to the right
    // or in the same column.
    const i64 dx = WrapDistance(static_cast<i64>(x) - p.x, 2LL * map.GetWidth(), map.loopX);
    const i64 dy = WrapDistance(static_cast<i64>(y) - p.y, 2LL * map.GetHeight(), map.loopY);
    if (dx == 0 && dy == 0) return;
    const int directions = GameInfo.MovementDirections();
    if (directions == 8) {
        diagonalSlideOnce = 1;
        if (dx != 0 && dy != 0) {
            // Example: dx = -3, dy = 2 puts the player to the right and above, so the event steps
            // up and right.
            if (dx <= 0 && dy <= 0) EventStepDownRight(true);
            else if (dx <= 0) EventStepUpRight(true);
            else if (dy <= 0) EventStepDownLeft(true);
            else EventStepUpLeft(true);
        } else if (dx != 0) {
            dx <= 0 ? EventStepRight(true) : EventStepLeft(true);
        } else {
            dy <= 0 ? EventStepDown(true) : EventStepUp(true);
        }
    } else if (directions == 4) {
        i64 ax = std::llabs(dx), ay = std::llabs(dy);
        if (ax == ay) {
            // On a tie the random draw lengthens one axis, so that axis is tried first. Example:
            // dx = 2, dy = -2 with an odd draw gives ay = 3, a vertical step first.
            if (GameRandom(RandomDraw) & 1) ++ay;
            else ++ax;
        }
        auto vertical = [&] { dy <= 0 ? EventStepDown(true) : EventStepUp(true); };
        auto horizontal = [&] { dx <= 0 ? EventStepRight(true) : EventStepLeft(true); };
        if (ax < ay) {
            vertical();
            // A step that did not move the character tries the other axis, if there is distance
            // left on it.
            if (!UpdateMovingFlag() && dx != 0) horizontal();
        } else {
            horizontal();
            if (!UpdateMovingFlag() && dy != 0) vertical();
        }
    }
}

void Game_Event::EventStepForward() {
    switch (direction) {
    // Direction 5 or any code outside 1 to 9 takes no step.
    case 1: case 2: case 3: case 4: case 6: case 7: case 8: case 9: EventStepToward(direction, false); break;
    default: break;
    }
}

void Game_Event::MoveTypeRandom() {
    // Values up to 3 (four of the six) take a random step, 4 steps forward, and anything else
    // resets stopFrames so the event waits again.
    const auto r = GameRandom(RandomDraw) % 6;
    if (r <= 3) EventStepRandom();
    else if (r == 4) EventStepForward();
    else stopFrames = 0;
}

void Game_Event::MoveTypeTowardPlayer() {
    const MapState& map = LiveMapState();
    const Game_Player& p = LivePlayer();
    const i64 dx = WrapDistance(static_cast<i64>(x) - p.x, 2LL * map.GetWidth(), map.loopX);
    const i64 dy = WrapDistance(static_cast<i64>(y) - p.y, 2LL * map.GetHeight(), map.loopY);
    // Distance in half tiles along both axes. Example: dx = 12, dy = -8 sums to 20, which gives a
    // random step.
    if (std::llabs(dx) + std::llabs(dy) >= 20) {
        EventStepRandom();
        return;
    }
    const auto r = GameRandom(RandomDraw) % 6;
    if (r <= 3) EventMoveTowardPlayer();
    else if (r == 4) EventStepRandom();
    else EventStepForward();
}

void Game_Event::Update() {
    // Timed erase.
    if (eraseLength != -1 && !erased) {
        // When the countdown is used up the graphics are dropped and the page is refreshed with
        // erased set, which skips the page search.
        if (eraseFramesLeft <= 0) {
            graphicName.clear();
            extraGraphics.clear();
            extraGraphicsChanged = 1;
            erased = 1;
            RefreshEventPage(0);
        }
        eraseFramesLeft = Clamp32(static_cast<i64>(eraseFramesLeft) - FrameMultiplier);
        // A length of 0 counts as 1. Example: eraseOpacity 255, length 30, 15 ticks left gives
        // opacity 127.
        const i64 length = eraseLength == 0 ? 1 : eraseLength;
        // The opacity fades with the ticks left; past the end it stays at 0.
        opacity = static_cast<std::int16_t>(
            std::clamp<i64>(static_cast<i64>(eraseOpacity) * eraseFramesLeft / length, 0, 255));
    }

    UpdateSlide();

    // Autonomous movement.
    const bool mayMove = LiveScreenState().MoveDuringEvents || !MapEventRunning();
    // Example: frequency 6 moves once stopFrames exceeds 720.
    if (mayMove && static_cast<i64>(stopFrames) > 20LL * frequency * frequency) {
        switch (moveType) {
        case 1: ExecuteMoveRouteCommand(*this); break;
        case 2: MoveTypeRandom(); break;
        case 3: MoveTypeTowardPlayer(); break;
        default: break;
        }
    }

    // A diagonal pixel move checks the half tile diagonally ahead.
    if (offsetRequestedX != 0 && offsetRequestedY != 0) {
        // The target is one half tile ahead on each axis. Moving left, it is x - 1, or x when
        // offsetX is at least 1; moving up works the same way with offsetY.
        const i64 tx = offsetRequestedX > 0 ? static_cast<i64>(x) + 1 : static_cast<i64>(x) - 1 + (offsetX >= 1 ? 1 : 0);
        const i64 ty = offsetRequestedY > 0 ? static_cast<i64>(y) + 1 : static_cast<i64>(y) - 1 + (offsetY >= 1 ? 1 : 0);
        EventTouchAt(Clamp32(tx), Clamp32(ty));
    }

    // Map wrap: the glide goes on from the other side.
    const MapState& map = LiveMapState();
    const i64 chip = ChipSize;
    auto wrapAxis = [chip](std::int32_t& pos, std::int32_t& fine, i64 side) {
        if (side <= 0) return;
        i64 p = pos, f = fine;
        if (p < 0 && f >= p * chip * 2) {
            // Example: side 20, p = -1 gives laps = 1, so p becomes 39. Grid and drawn positions
            // shift by the same span, so the gap between them, and with it the glide, stays.
            const i64 laps = (-p + 2 * side - 1) / (2 * side);
            p += laps * 2 * side;
            f += laps * side * chip * 4;
        } else if (p >= 2 * side && f <= p * chip * 2) {
            const i64 laps = p / (2 * side);
            p -= laps * 2 * side;
            f -= laps * side * chip * 4;
        }
        pos = Clamp32(p);
        fine = Clamp32(f);
    };
    if (map.loopX) wrapAxis(x, fineX, map.GetWidth());
    if (map.loopY) wrapAxis(y, fineY, map.GetHeight());

    // Runs every frame, so an automatic-start event asks to start every frame.
    EventTouchCheckHere();

    // Parallel page.
    if (!interpreters.empty() && eraseLength == -1) {
        EventInterpreter& interpreter = interpreters.front();
        // The interpreter gets the page's commands on its first run, and again whenever its
        // command list is null.
        if (interpreter.commandList == nullptr && EventServices.StartInterpreter)
            EventServices.StartInterpreter(interpreter, &commands, definition.id, -1);
        if (EventServices.RunInterpreter) EventServices.RunInterpreter(interpreter);
    }

    // The pixel-move requests last one frame, so the diagonal check above sees only the current
    // frame's request.
    offsetActive = offsetCrossed = 0;
    offsetRequestedX = offsetRequestedY = 0;
    offsetDoneX = offsetDoneY = 0;
}

}  // namespace Game
