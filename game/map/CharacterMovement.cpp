// Character movement on the half-tile grid: passability, placing, the eight steps with their diagonal
// fallbacks, random steps, approach and flight, the backward step, jumps, turns and pixel moves.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/GameInfo.h"
#include "game/interpreter/EventLocation.h"
#include "game/map/GameCharacter.h"
#include "game/map/GamePlayer.h"
#include "game/map/MapState.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/CharacterMath.h"
#include "game/state/GameRandom.h"
#include "game/state/ScreenState.h"
#include "game/state/SystemVariables.h"
#include "game/state/VariableStore.h"

namespace Game {

using namespace CharacterMath;

namespace {

// The unit move of a numpad direction on each axis.
int StepX(int d) { return d == 3 || d == 6 || d == 9 ? 1 : d == 1 || d == 4 || d == 7 ? -1 : 0; }
// Numpad layout: 7, 8 and 9 move y by -1 and 1, 2 and 3 by +1; StepX likewise gives -1 for 1, 4
// and 7 and +1 for 3, 6 and 9. Any other value, 5 and 0 included, gives 0 on both axes, so 9 gives
// (+1, -1).
int StepY(int d) { return d == 1 || d == 2 || d == 3 ? 1 : d == 7 || d == 8 || d == 9 ? -1 : 0; }

// Turns the character to d unless its facing is fixed.
void Face(Game_Character& c, int d) {
    // A fixed facing keeps both the direction and stopFrames unchanged.
    if (c.dirFixed) return;
    c.direction = static_cast<std::int16_t>(d);
    // A real turn also restarts the count of frames spent standing.
    c.stopFrames = 0;
}

// A character counts as visible when it has a graphic name or any tile id other than -1.
// Passability uses this to decide who blocks whom.
bool ShowsSomething(const Game_Character& c) { return !c.graphicName.empty() || c.tileId != -1; }

// A step of the player goes into the followers' trail.
void RecordStep(Game_Character& c, int d) {
    // Only a character flagged as the player records; one so flagged that is not a Game_Player
    // records nothing.
    if (!c.isPlayer) return;
    if (auto* player = dynamic_cast<Game_Player*>(&c)) player->RecordTrailStep(d);
}

// Moves stepWidth half tiles on each axis; the sum is taken in 64 bits before Clamp32. With
// stepWidth 2 and d 9, (10, 10) becomes (12, 8).
void MoveBy(Game_Character& c, int d) {
    const i64 s = c.stepWidth;
    c.x = Clamp32(c.x + s * StepX(d));
    c.y = Clamp32(c.y + s * StepY(d));
}

// After a step down or right: an offset that the next half tile cannot hold is dropped.
void CheckOffsetY(Game_Character& c) {
    // The offset below the character can only stay if the half tile below its new position can
    // also be entered.
    if (c.offsetY >= 1 && !c.CanPass(c.x, c.y, 2)) c.offsetY = 0;
}
void CheckOffsetX(Game_Character& c) {
    if (c.offsetX >= 1 && !c.CanPass(c.x, c.y, 6)) c.offsetX = 0;
}

// With turn set, the character faces d even when the step is blocked. On success it faces d
// anyway, so a step with turn false still faces the way it moved unless the facing is fixed.
void StepStraight(Game_Character& c, int d, bool turn) {
    if (turn) Face(c, d);
    if (c.CanPass(c.x, c.y, d)) {
        Face(c, d);
        MoveBy(c, d);
        c.stopFrames = 0;
        RecordStep(c, d);
        c.lastStep = d;
        // Only steps down or right check the offset; steps up or left leave it untouched.
        if (d == 2) CheckOffsetY(c);
        if (d == 6) CheckOffsetX(c);
    } else {
        // A blocked step left or up drops the pixel offset on that axis.
        if (d == 4) c.offsetX = 0;
        if (d == 8) c.offsetY = 0;
    }
}

// The facing of a diagonal: itself with eight facing directions, else the straight part chosen by the facing
// the character has now.
int DiagonalFacing(const Game_Character& c, int d) {
    // With four facings a diagonal keeps a horizontal facing it already has, otherwise it takes
    // the vertical part. For example, 1 while facing 6 gives 4, and 1 while facing 8 gives 2.
    if (c.eightDirections) return d;
    switch (d) {
    case 1: return c.direction == 6 ? 4 : 2;
    case 3: return c.direction == 4 ? 6 : 2;
    case 7: return c.direction == 6 ? 4 : 8;
    case 9: return c.direction == 4 ? 6 : 8;
    default: return c.direction;
    }
}

// Which move a diagonal request ended in; it chooses the offset checks afterwards.
enum class DiagonalOutcome { None, Diagonal, Vertical, Horizontal };

// A diagonal needs four checks: the vertical part from here, the horizontal part from the row
// after it, the horizontal part from here, and the vertical part from the column after it. For d
// 3, stepWidth 2 at (10, 10), these test down from (10, 10), right from (10, 12), right from (10,
// 10) and down from (12, 10).
void StepDiagonal(Game_Character& c, int d, bool turn) {
    const int v = StepY(d) > 0 ? 2 : 8;
    const int h = StepX(d) > 0 ? 6 : 4;
    const int s = c.stepWidth;
    if (turn) Face(c, DiagonalFacing(c, d));

    DiagonalOutcome outcome = DiagonalOutcome::None;
    if (c.CanPass(c.x, c.y, v) && c.CanPass(c.x, Clamp32(c.y + static_cast<i64>(s) * StepY(d)), h) &&
        c.CanPass(c.x, c.y, h) && c.CanPass(Clamp32(c.x + static_cast<i64>(s) * StepX(d)), c.y, v)) {
        c.lastStep = d;
        Face(c, DiagonalFacing(c, d));
        MoveBy(c, d);
        c.stopFrames = 0;
        RecordStep(c, d);
        outcome = DiagonalOutcome::Diagonal;
    } else if (c.diagonalSlide || c.diagonalSlideOnce) {
        const int withV[] = {v, h, v};
        const int withH[] = {h, v};
        // If the last step was not this vertical, the vertical part is tried first, else the
        // horizontal one, and the first passable part is taken. Repeated blocked diagonals
        // therefore alternate vertical and horizontal steps, a zigzag along the wall.
        const bool verticalFirst = c.lastStep != v;
        const int* parts = verticalFirst ? withV : withH;
        const int count = verticalFirst ? 3 : 2;
        for (int i = 0; i < count; ++i) {
            const int part = parts[i];
            if (!c.CanPass(c.x, c.y, part)) continue;
            c.lastStep = part;
            // Even a one-axis fallback faces the diagonal's facing, not the part that was taken.
            Face(c, DiagonalFacing(c, d));
            MoveBy(c, part);
            c.stopFrames = 0;
            RecordStep(c, part);
            outcome = part == v ? DiagonalOutcome::Vertical : DiagonalOutcome::Horizontal;
            break;
        }
    }

    // A full diagonal checks the offset of each axis it moved toward right or down. A vertical
    // part drops offsetX unless the diagonal was 3. A horizontal part checks offsetX for 3 and
    // drops offsetY for the others.
    switch (outcome) {
    case DiagonalOutcome::None: break;
    case DiagonalOutcome::Diagonal:
        if (d == 3 || d == 9) CheckOffsetX(c);
        if (d == 1 || d == 3) CheckOffsetY(c);
        break;
    case DiagonalOutcome::Vertical:
        if (d != 3) c.offsetX = 0;
        if (d == 1 || d == 3) CheckOffsetY(c);
        break;
    case DiagonalOutcome::Horizontal:
        if (d == 3) CheckOffsetX(c);
        else c.offsetY = 0;
        break;
    }
}

// The shorter way along an axis of a looping map; a tie keeps the direct difference.
i64 WrapDistance(i64 d, i64 span, bool wraps) {
    if (!wraps) return d;
    if (std::llabs(d - span) < std::llabs(d)) d -= span;
    if (std::llabs(d + span) < std::llabs(d)) d += span;
    return d;
}

// Both values are the character's position minus the target's, so a negative dx means the target
// lies to the right.
struct Distance {
    i64 dx = 0;
    i64 dy = 0;
};

// Distance from the target (tx, ty) in half tiles, the short way round on a looping map.
Distance DistanceTo(const Game_Character& c, i64 tx, i64 ty) {
    const MapState& map = LiveMapState();
    return {WrapDistance(c.x - tx, 2LL * map.GetWidth(), map.loopX),
            WrapDistance(c.y - ty, 2LL * map.GetHeight(), map.loopY)};
}

// On a four-direction game a diagonal tie goes to one axis by a random bit: 1 favours the vertical one.
void BreakTie(i64& ax, i64& ay) {
    if (ax != ay) return;
    if (GameRandom(RandomDraw) & 1) ++ay;
    else ++ax;
}

// One move toward a target at distance (dx, dy), not both 0.
void Approach(Game_Character& c, i64 dx, i64 dy) {
    // Movement direction counts other than 4 and 8 make no step. A distance of 0 counts as "target
    // right or below" (dx <= 0), but the both-zero case is excluded by every caller.
    const int directions = GameInfo.MovementDirections();
    if (directions == 8) {
        // Set before stepping so that a blocked diagonal may slide along one axis.
        c.diagonalSlideOnce = 1;
        if (dx != 0 && dy != 0) {
            if (dx <= 0 && dy <= 0) c.StepDownRight(true);
            else if (dx <= 0) c.StepUpRight(true);
            else if (dy <= 0) c.StepDownLeft(true);
            else c.StepUpLeft(true);
        } else if (dx != 0) {
            if (dx <= 0) c.StepRight(true);
            else c.StepLeft(true);
        } else {
            if (dy <= 0) c.StepDown(true);
            else c.StepUp(true);
        }
    } else if (directions == 4) {
        i64 ax = std::llabs(dx), ay = std::llabs(dy);
        BreakTie(ax, ay);
        auto vertical = [&] { dy <= 0 ? c.StepDown(true) : c.StepUp(true); };
        auto horizontal = [&] { dx <= 0 ? c.StepRight(true) : c.StepLeft(true); };
        // The longer axis goes first. If that step leaves the character not moving and the other
        // axis has distance, that axis is tried. With dx -3 and dy -1 it steps right, then down if
        // blocked. With dx 2 and dy 2 the random bit picks the first axis.
        if (ax < ay) {
            vertical();
            if (!c.UpdateMovingFlag() && dx != 0) horizontal();
        } else {
            horizontal();
            if (!c.UpdateMovingFlag() && dy != 0) vertical();
        }
    }
}

// Neither of the two distances is more than three times the other (and neither is 0).
bool DiagonalEnough(i64 dx, i64 dy) {
    // A 3:1 ratio is still diagonal. dx 3 with dy -9 passes (9 <= 9), while dx 1 with dy 4 fails
    // (3 < 4).
    const i64 ax = std::llabs(dx), ay = std::llabs(dy);
    return dx != 0 && dy != 0 && 3 * ax >= ay && 3 * ay >= ax;
}

// The distances for turning to or from the player: a player standing in the second half of a pixel offset
// counts as one half tile further; a value that wraps round the map carries no offset term.
Distance PlayerTurnDistance(const Game_Character& c) {
    // The offset term applies only to the direct difference; choosing a wrapped value replaces it
    // entirely. With ChipSize 16 the quarter is 4 pixels, so a player offset of 5 counts as one
    // half tile more.
    const MapState& map = LiveMapState();
    const Game_Player& p = LivePlayer();
    const i64 quarter = ChipSize / 4;
    auto axis = [](i64 q, i64 offsetTerm, i64 span, bool wraps) {
        i64 d = q - offsetTerm;
        if (wraps) {
            if (std::llabs(q - span) < std::llabs(q)) d = q - span;
            if (std::llabs(q + span) < std::llabs(q)) d = q + span;
        }
        return d;
    };
    return {axis(static_cast<i64>(c.x) - p.x, p.offsetX >= quarter ? 1 : 0, 2LL * map.GetWidth(), map.loopX),
            axis(static_cast<i64>(c.y) - p.y, p.offsetY >= quarter ? 1 : 0, 2LL * map.GetHeight(), map.loopY)};
}

// Eight facings turn clockwise by one eighth: 8, 9, 6, 3, 2, 1, 4, 7. Four facings turn 2, 4, 8,
// 6, down to left to up to right, which is also clockwise. A value outside the cycle is returned
// unchanged.
int TurnedRight(int d, bool eight) {
    if (eight) {
        switch (d) {
        case 8: return 9;
        case 9: return 6;
        case 6: return 3;
        case 3: return 2;
        case 2: return 1;
        case 1: return 4;
        case 4: return 7;
        case 7: return 8;
        default: return d;
        }
    }
    switch (d) {
    case 2: return 4;
    case 4: return 8;
    case 8: return 6;
    case 6: return 2;
    default: return d;
    }
}

// Inverts TurnedRight by searching 1 to 9 without 5. With eight facings, 9 gives 8; with four, 4
// gives 2.
int TurnedLeft(int d, bool eight) {
    for (int from = 1; from <= 9; ++from)
        if (from != 5 && TurnedRight(from, eight) == d) return from;
    return d;
}

bool IsFacing(int d) { return d >= 1 && d <= 9 && d != 5; }


// One axis of a pixel move: the offset grows toward the half tile ahead and the grid position crosses into
// it whenever the offset would reach a half tile; a blocked way ends the move.
void OffsetAxis(Game_Character& c, bool horizontal, i64 d, i64 half) {
    const MapState& map = LiveMapState();
    const bool wraps = horizontal ? map.loopX : map.loopY;
    const i64 span = 2LL * (horizontal ? map.GetWidth() : map.GetHeight());
    const i64 lap = half * span;  // a whole way round a looping map, in pixels
    std::int32_t& pos = horizontal ? c.x : c.y;
    std::int32_t& offset = horizontal ? c.offsetX : c.offsetY;
    std::int32_t& fine = horizontal ? c.fineX : c.fineY;
    const std::int32_t& across = horizontal ? c.offsetY : c.offsetX;
    // Besides the step itself, an offset on the other axis means the character straddles two half
    // tiles. The neighbour one column (or row) ahead must then also let it down (or right).
    auto blocked = [&](int sign) {
        const int dir = horizontal ? (sign > 0 ? 6 : 4) : (sign > 0 ? 2 : 8);
        if (!c.CanPass(c.x, c.y, dir)) return true;
        if (across < 1) return false;
        return horizontal ? !c.CanPass(Clamp32(static_cast<i64>(c.x) + sign), c.y, 2)
                          : !c.CanPass(c.x, Clamp32(static_cast<i64>(c.y) + sign), 6);
    };
    // Once a whole way round a looping map was free, every further round is free too: those rounds are
    // taken at once, so a huge distance costs no more than one round.
    i64 crossed = 0;
    // Moves whole laps at once in grid, fine position and remaining distance.
    auto skipRounds = [&](i64 rounds, int sign) {
        if (rounds <= 0) return;
        pos = Clamp32(pos + sign * rounds * span);
        fine = Clamp32(fine + sign * 4 * rounds * lap);
        d -= sign * rounds * lap;
    };

    // The flag is raised before any check, so even a fully blocked move sets it.
    c.offsetActive = 1;
    if (d > 0) {
        for (;;) {
            // Blocked ahead: the partial offset is given back, so fine again equals the grid
            // position times 4 * half.
            if (blocked(1)) {
                fine = Clamp32(fine - 4LL * offset);
                offset = 0;
                return;
            }
            // With half 8, offset 3 and d 10: the first pass crosses (pos + 1, fine + 32, d 2)
            // with the offset kept at 3, and the second leaves offset 5. fine grows by 40 in
            // total, which is 4 * 10.
            if (offset + d < half) {
                offset = Clamp32(offset + d);
                fine = Clamp32(fine + 4 * d);
                return;
            }
            pos = Clamp32(static_cast<i64>(pos) + 1);
            c.offsetCrossed = 1;
            fine = Clamp32(fine + 4 * half);
            d -= half;
            // After span crossings, a whole lap of the looping map has been free, so the remaining
            // full laps are skipped. The min keeps at least the final partial move for the loop.
            if (wraps && lap > 0 && ++crossed >= span) {
                if (offset + d >= half) skipRounds(std::min((offset + d - half) / lap, (d - 1) / lap), 1);
                crossed = 0;
            }
            // Landing exactly on a half-tile boundary keeps the unchanged offset.
            if (d == 0) return;
        }
    }
    while (d != 0) {
        if (blocked(-1)) {
            // Going back, a blocked way still lets the offset shrink to 0. With offset 5 and d -8,
            // m is -5.
            const i64 m = std::max<i64>(d, -static_cast<i64>(offset));
            fine = Clamp32(fine + 4 * m);
            offset = Clamp32(offset + m);
            return;
        }
        if (offset + d >= 0) {
            offset = Clamp32(offset + d);
            fine = Clamp32(fine + 4 * d);
            return;
        }
        pos = Clamp32(static_cast<i64>(pos) - 1);
        c.offsetCrossed = 1;
        fine = Clamp32(fine - 4 * half);
        d += half;
        if (wraps && lap > 0 && ++crossed >= span) {
            if (offset + d < 0) skipRounds(std::min((-(offset + d) - 1) / lap, (-d - 1) / lap), -1);
            crossed = 0;
        }
    }
}

}  // namespace

// System variables are read from the live variable store.
int CharacterMath::SystemValue(int index) { return GetSystemVariable(LiveVariableStore(), index); }

// ---- passability ----

bool Game_Character::CanPass(int px, int py, int d) {
    const MapState& map = LiveMapState();
    const i64 w2 = 2LL * map.GetWidth();
    const i64 h2 = 2LL * map.GetHeight();
    if (w2 <= 0 || h2 <= 0) return false;  // no map entered
    const i64 s = stepWidth;
    const bool secondRow = s == 1 && tallFootprint;
    for (int pass = 0; pass < (secondRow ? 2 : 1); ++pass) {
        const i64 fromX = px;
        const i64 fromY = static_cast<i64>(py) - pass;
        i64 tx = fromX + s * StepX(d);
        i64 ty = fromY + s * StepY(d);
        // Without looping the target must leave room for the second column, so tx runs from 0 to
        // w2 - 2. A tall footprint may reach row -1.
        if (!map.loopX && (tx < 0 || tx >= w2 - 1)) return false;
        if (!map.loopY && (ty < (tallFootprint ? -1 : 0) || ty >= h2 - 1)) return false;
        if (map.loopX) tx = (tx + w2) % w2;
        if (map.loopY) ty = (ty + h2) % h2;
        // Through characters still keep the map bounds but skip tiles, events and the player.
        if (through) continue;

        // The way must be open both out of the start (d) and into the target from the opposite
        // side (10 - d maps 2 to 8, 4 to 6, 1 to 9 and 3 to 7).
        if (!map.CheckPassage(Clamp32(fromX), Clamp32(fromY), d, stepWidth, tallFootprint != 0) ||
            !map.CheckPassage(Clamp32(tx), Clamp32(ty), 10 - d, stepWidth, tallFootprint != 0))
            return false;

        // An event overlaps when its columns are within one half tile and a row it covers matches;
        // a tall event also covers the row above its y. Any overlapping non-through event blocks
        // ordinary characters, but the player and followers are blocked only by events that show
        // something.
        for (const Game_Event& e : map.events) {
            if (e.id == id) continue;
            const i64 ry = (e.y + h2) % h2;
            bool rows = false;
            if (e.tallFootprint)
                rows = ry == ty || ry == (ty + 1) % h2 || (s == 2 && tallFootprint && ry == (ty - 1) % h2);
            if (!rows) rows = ry == ty % h2;
            const i64 rx = (e.x + w2) % w2;
            const bool columns = rx == (tx - 1 + w2) % w2 || rx == tx || rx == (tx + 1) % w2;
            if (!rows || !columns || e.through) continue;
            if (!isPlayer && !isFollower) return false;
            if (ShowsSomething(e)) return false;
        }

        // A non-player is blocked by an overlapping player only when the moving character itself
        // shows something.
        if (!isPlayer) {
            const Game_Player& p = LivePlayer();
            const bool rows = (p.y + h2) % h2 == ty || (p.tallFootprint && (p.y - 1 + h2) % h2 == ty);
            const i64 rx = (p.x + w2) % w2;
            const bool columns = rx == (tx + 1) % w2 || rx == tx % w2 || rx == (tx - 1 + w2) % w2;
            if (rows && columns && !p.through && ShowsSomething(*this)) return false;
        }
    }
    return true;
}

// Without a map every position is clear. An event blocks only when it shows something, is not
// through, and stands on column x - 1 or x in a row it covers.
bool IsPositionClearOfEvents(int x, int y) {
    const MapState& map = LiveMapState();
    const i64 w2 = 2LL * map.GetWidth();
    const i64 h2 = 2LL * map.GetHeight();
    if (w2 <= 0 || h2 <= 0) return true;
    const int playerId = LivePlayer().id;
    for (const Game_Event& e : map.events) {
        if (e.id == playerId) continue;
        const i64 ry = (e.y + h2) % h2;
        const bool rows = e.tallFootprint ? (ry == static_cast<i64>(y) - 1 || ry == y % h2) : ry == y % h2;
        const i64 rx = (e.x + w2) % w2;
        const bool columns = rx == (x - 1 + w2) % w2 || rx == x;
        if (rows && columns && !e.through && ShowsSomething(e)) return false;
    }
    return true;
}

// ---- placing ----

void Game_Character::PlaceAt(int px, int py, int unit) {
    // With unit 0 the coordinates are whole tiles, doubled to half tiles; with unit 1 they are
    // already half tiles. On a 20-tile-wide map, unit 0 and px 25 is reported and becomes tile 19,
    // giving x 38. Unit 1 and px 45 also ends at 38.
    const MapState& map = LiveMapState();
    unit = unit ? 1 : 0;
    const i64 k = unit + 1;
    const i64 w = map.GetWidth();
    const i64 h = map.GetHeight();
    i64 cx = px, cy = py;
    if (cx / k >= w || cy / k >= h) {
        char line1[512];
        char line2[512];
        std::snprintf(line1, sizeof line1,
                      LocalizeTextUtf8(u"エラー：キャラクター%dをマップ外[X%d Y%d](Map%d)に場所移動させようとしました"),
                      id, px, py, map.mapId);
        std::snprintf(line2, sizeof line2, LocalizeTextUtf8(u"強制的にマップ内におさめます、このマップ最大位置は[%d,%d]です"),
                      Clamp32(w - 1), Clamp32(h - 1));
        ReportError(false, line1, line2, EventLocationText());
        cx = std::min(cx, (w - 1) * k);
        cy = std::min(cy, (h - 1) * k);
    }
    const i64 w2 = 2 * w, h2 = 2 * h;
    // A map of zero size places the character at 0 instead of dividing by zero.
    x = w2 > 0 ? Clamp32(cx % w2 * (2 - unit)) : 0;
    y = h2 > 0 ? Clamp32(cy % h2 * (2 - unit)) : 0;
    offsetX = offsetY = 0;
    savedDirection = 0;
    // fine positions are quarter pixels: a half tile is ChipSize / 2 pixels, or 2 * ChipSize
    // quarters.
    fineX = Clamp32(static_cast<i64>(x) * ChipSize * 2);
    fineY = Clamp32(static_cast<i64>(y) * ChipSize * 2);
}

// ---- steps ----

void Game_Character::StepDown(bool turn) { StepStraight(*this, 2, turn); }
void Game_Character::StepLeft(bool turn) { StepStraight(*this, 4, turn); }
void Game_Character::StepRight(bool turn) { StepStraight(*this, 6, turn); }
void Game_Character::StepUp(bool turn) { StepStraight(*this, 8, turn); }
void Game_Character::StepDownLeft(bool turn) { StepDiagonal(*this, 1, turn); }
void Game_Character::StepDownRight(bool turn) { StepDiagonal(*this, 3, turn); }
void Game_Character::StepUpLeft(bool turn) { StepDiagonal(*this, 7, turn); }
void Game_Character::StepUpRight(bool turn) { StepDiagonal(*this, 9, turn); }

// Any other direction, 0 and 5 included, makes no step.
void Game_Character::StepToward(int direction, bool turn) {
    switch (direction) {
    case 2: case 4: case 6: case 8: StepStraight(*this, direction, turn); break;
    case 1: case 3: case 7: case 9: StepDiagonal(*this, direction, turn); break;
    default: break;
    }
}

void Game_Character::StepRandom() {
    static const int eight[] = {2, 4, 6, 8, 1, 3, 7, 9};
    const int directions = GameInfo.MovementDirections();
    // Eight directions draw any entry with the low three bits; four directions draw only the
    // straight ones at the front of the table. Random steps never force a turn when blocked.
    if (directions == 8) StepToward(eight[GameRandom(RandomDraw) & 7], false);
    else if (directions == 4) StepToward(eight[GameRandom(RandomDraw) & 3], false);
}

// Unlike MoveToward, the player's grid position is used without its pixel offset.
void Game_Character::MoveTowardPlayer() {
    const Game_Player& p = LivePlayer();
    const Distance d = DistanceTo(*this, p.x, p.y);
    if (d.dx == 0 && d.dy == 0) return;
    Approach(*this, d.dx, d.dy);
}

// With byCharacter, a is an event id (0 or more), -2 for the player, or -3 - n for follower n.
// Otherwise (a, b) are tile coordinates, doubled to half tiles. False means no target, a=-1, an
// empty event list or already arrived; true means a step was tried, which may still be blocked.
bool Game_Character::MoveToward(bool byCharacter, int a, int b) {
    i64 tx = 0, ty = 0;
    if (byCharacter) {
        const MapState& map = LiveMapState();
        if (map.events.empty() || a == -1) return false;
        const Game_Character* target = nullptr;
        if (a >= 0) {
            for (const Game_Event& e : map.events)
                if (e.id == a) {
                    target = &e;
                    break;
                }
        } else if (a == -2) {
            target = &LivePlayer();
        } else {
            const std::vector<Game_Character>& followers = LivePlayer().followers;
            // -3 gives follower 0 and -5 gives follower 2; any index beyond the list leaves no
            // target.
            const i64 n = -3LL - a;
            if (n < static_cast<i64>(followers.size())) target = &followers[static_cast<std::size_t>(n)];
        }
        if (!target) return false;
        const i64 quarter = ChipSize / 4;
        // Once a target's pixel offset reaches a quarter chip, it counts as standing in the next
        // half tile.
        tx = static_cast<i64>(target->x) + (target->offsetX >= quarter ? 1 : 0);
        ty = static_cast<i64>(target->y) + (target->offsetY >= quarter ? 1 : 0);
    } else {
        tx = 2LL * a;
        ty = 2LL * b;
    }
    const Distance d = DistanceTo(*this, tx, ty);
    if (d.dx == 0 && d.dy == 0) return false;
    Approach(*this, d.dx, d.dy);
    return true;
}

void Game_Character::MoveAwayFromPlayer() {
    const Game_Player& p = LivePlayer();
    const Distance d = DistanceTo(*this, p.x, p.y);
    const i64 dx = d.dx, dy = d.dy;
    if (dx == 0 && dy == 0) return;
    // With eight directions and data version 220 or later, the flight may go diagonal; the
    // diagonal is only tried when neither distance exceeds three times the other. Otherwise the
    // longer axis is used, and a tie goes vertical.
    if (GameInfo.MovementDirections() == 8 && GameInfo.DataVersion() >= 220) {
        diagonalSlideOnce = 1;
        if (DiagonalEnough(dx, dy)) {
            if (dx <= 0 && dy <= 0) StepUpLeft(true);
            else if (dx <= 0) StepDownLeft(true);
            else if (dy <= 0) StepUpRight(true);
            else StepDownRight(true);
        } else if (dy != 0 && std::llabs(dy) >= std::llabs(dx)) {
            dy <= 0 ? StepUp(true) : StepDown(true);
        } else if (dx != 0) {
            dx <= 0 ? StepLeft(true) : StepRight(true);
        }
        return;
    }
    i64 ax = std::llabs(dx), ay = std::llabs(dy);
    BreakTie(ax, ay);
    auto vertical = [&] { dy <= 0 ? StepUp(true) : StepDown(true); };
    auto horizontal = [&] { dx <= 0 ? StepLeft(true) : StepRight(true); };
    // The older rule uses the same random tie-break as Approach, with the vertical axis first when
    // it is at least as long.
    if (ay >= ax) {
        vertical();
        if (!UpdateMovingFlag() && dx != 0) horizontal();
    } else {
        horizontal();
        if (!UpdateMovingFlag() && dy != 0) vertical();
    }
}

void Game_Character::StepBackward() {
    // Maps each facing to its opposite (1 to 9, 2 to 8, 3 to 7, 4 to 6). The facing check keeps
    // the index inside the table.
    static const int opposite[10] = {0, 9, 8, 7, 6, 0, 4, 3, 2, 1};
    if (!IsFacing(direction)) return;
    const std::uint8_t kept = dirFixed;
    // Fixing the facing for the step makes the character move backward while still facing forward;
    // the old value is restored afterward.
    dirFixed = 1;
    StepToward(opposite[direction], false);
    dirFixed = kept;
}

void Game_Character::Jump(int dx, int dy) {
    // The jump is given in steps of stepWidth half tiles. The longer axis picks the facing, and a
    // tie faces vertically.
    const i64 jx = static_cast<i64>(stepWidth) * dx;
    const i64 jy = static_cast<i64>(stepWidth) * dy;
    const int landX = Clamp32(x + jx);
    const int landY = Clamp32(y + jy);
    if (jx != 0 || jy != 0) {
        if (std::llabs(jx) > std::llabs(jy)) Face(*this, jx < 0 ? 4 : 6);
        else Face(*this, jy < 0 ? 8 : 2);
        // Direction 0 moves nothing, so this tests the landing position itself. A jump in place
        // skips both the facing and the check.
        if (!CanPass(landX, landY, 0)) return;
    }
    if (walkAnim || stepAnim) pattern = restPattern;
    animCounter = 0;
    savedDirection = 0;
    x = landX;
    y = landY;
    const i64 distance = static_cast<i64>(std::sqrt(static_cast<double>(jx) * static_cast<double>(jx) +
                                                     static_cast<double>(jy) * static_cast<double>(jy)));
    // With jx 4, jy 0 and speed 4: (4 - 4 + 15) / 2 = 7 frames up, and jumpCount 14.
    jumpPeak = Clamp32((distance - speed + 15) / 2);
    jumpCount = Clamp32(2LL * jumpPeak);
    stopFrames = 0;
}

// ---- turns ----

void Game_Character::TurnRight() {
    // Both turns refuse a fixed facing or a value that is no facing.
    if (dirFixed || !IsFacing(direction)) return;
    Face(*this, TurnedRight(direction, eightDirections != 0));
}

void Game_Character::TurnLeft() {
    if (dirFixed || !IsFacing(direction)) return;
    Face(*this, TurnedLeft(direction, eightDirections != 0));
}

void Game_Character::TurnTowardPlayer() {
    const Distance d = PlayerTurnDistance(*this);
    const i64 dx = d.dx, dy = d.dy;
    if (dx == 0 && dy == 0) return;
    if (DiagonalEnough(dx, dy)) {
        // dx and dy are the character minus the player, so both <= 0 means the player is
        // down-right, facing 3. On a four-facing game, DiagonalFacing reduces this to an axis.
        // Unlike turning away, this needs no data version.
        const int diagonal = dx <= 0 && dy <= 0 ? 3 : dx <= 0 ? 9 : dy <= 0 ? 1 : 7;
        Face(*this, DiagonalFacing(*this, diagonal));
    } else if (std::llabs(dy) < std::llabs(dx)) {
        Face(*this, dx <= 0 ? 6 : 4);
    } else {
        // A positive dy means the player is above.
        Face(*this, dy > 0 ? 8 : 2);
    }
}

void Game_Character::TurnAwayFromPlayer() {
    const Distance d = PlayerTurnDistance(*this);
    const i64 dx = d.dx, dy = d.dy;
    if (dx == 0 && dy == 0) return;
    // Turning away faces the opposite diagonal, only on eight-direction games of data version 220
    // or later.
    if (GameInfo.MovementDirections() == 8 && GameInfo.DataVersion() >= 220 && DiagonalEnough(dx, dy)) {
        const int diagonal = dx <= 0 && dy <= 0 ? 7 : dx <= 0 ? 1 : dy <= 0 ? 9 : 3;
        Face(*this, DiagonalFacing(*this, diagonal));
    } else if (std::llabs(dy) >= std::llabs(dx)) {
        Face(*this, dy <= 0 ? 8 : 2);
    } else {
        Face(*this, dx <= 0 ? 4 : 6);
    }
}

// ---- pixel moves ----

void Game_Character::MoveByOffset(int dx, int dy) {
    // Passability during a pixel move is tested in single half tiles; the character's own
    // stepWidth comes back at the end.
    const std::int32_t keptStep = stepWidth;
    stepWidth = 1;
    // offsetRequested sums the pixels asked for, and offsetDone sums those actually moved (fine
    // quarters / 4). The horizontal axis moves before the vertical one.
    offsetRequestedX = Clamp32(static_cast<i64>(offsetRequestedX) + dx);
    offsetRequestedY = Clamp32(static_cast<i64>(offsetRequestedY) + dy);
    const std::int32_t oldFineX = fineX;
    const std::int32_t oldFineY = fineY;
    const i64 half = std::max(1, ChipSize / 2);
    if (dx != 0) OffsetAxis(*this, true, dx, half);
    if (dy != 0) OffsetAxis(*this, false, dy, half);
    const i64 movedX = static_cast<i64>(fineX) - oldFineX;
    const i64 movedY = static_cast<i64>(fineY) - oldFineY;
    offsetDoneX = Clamp32(offsetDoneX + movedX / 4);
    offsetDoneY = Clamp32(offsetDoneY + movedY / 4);
    stepWidth = keptStep;

    if (isPlayer) FollowWithCamera(*this, oldFineX, oldFineY);
}

void FollowWithCamera(const Game_Character& c, int oldFineX, int oldFineY) {
    // A scroll lock stops the camera. Positions here are fine quarter pixels, and sx and sy are
    // the character's screen position in pixels.
    if (LiveScreenState().ScrollLock) return;
    MapState& map = LiveMapState();
    const i64 chip = ChipSize;
    const i64 scale = std::max(1, ScreenScale);
    const i64 movedX = static_cast<i64>(c.fineX) - oldFineX;
    const i64 movedY = static_cast<i64>(c.fineY) - oldFineY;
    i64 sx = c.fineX / 4 - map.cameraX / 4;
    i64 sy = c.fineY / 4 - map.cameraY / 4;
    if (map.loopX) sx = RaiseTo(sx, 0, map.GetWidth() * chip);
    if (map.loopY) sy = RaiseTo(sy, 0, map.GetHeight() * chip);
    // The thresholds are compared against 4 * sx. With a 640-pixel screen, scale 1, system value 0
    // and ChipSize 16, the limit is 1248, so scrolling right starts once sx passes 312, half a
    // chip left of the centre. System values 131 and 132 move these thresholds.
    const i64 limitX = 2 * (ScreenWidth / scale + 2LL * SystemValue(131) - chip);
    const i64 limitY = 2 * (ScreenHeight / scale + 2LL * SystemValue(132) - chip);
    // Scrolling goes only in the direction of the move and by the same fine distance, so the
    // character stays put on screen.
    if (movedY > 0 && 4 * sy > limitY) map.ScrollDown(Clamp32(movedY));
    if (movedX < 0 && 4 * sx < limitX) map.ScrollLeft(Clamp32(-movedX));
    if (movedX > 0 && 4 * sx > limitX) map.ScrollRight(Clamp32(movedX));
    if (movedY < 0 && 4 * sy < limitY) map.ScrollUp(Clamp32(-movedY));
}

}  // namespace Game
