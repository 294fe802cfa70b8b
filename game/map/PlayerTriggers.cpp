// The player's trigger tests: events at its position, on the half tile ahead (across a counter) and on a half
// tile it moves toward.
#include "game/map/GameEvent.h"
#include "game/map/GamePlayer.h"
#include "game/map/MapState.h"
#include "game/state/CharacterMath.h"
#include "game/state/InterpreterRecord.h"

namespace Game {

using namespace CharacterMath;

namespace {

// This is a separate copy from the one in PlayerMove.cpp; both read the same run flag.
bool MapEventRuns() {
    return RunState.mapEventRunning != 0;
}

// A trigger kind outside the flag list, including a negative one, never matches.
bool Flagged(const TriggerFlags& flags, int kind) {
    return kind >= 0 && kind < static_cast<int>(flags.size()) && flags[static_cast<std::size_t>(kind)] != 0;
}

// The row rule: the event's row within its reach of target row ty, widened by t above and e below (one more
// below for an event with a two-row footprint). Rows are compared without wrapping.
bool RowMatches(const Game_Event& e, i64 ty, i64 t, i64 extra) {
    // Example: with AreaHeight 0, ty 10, t 1 and extra 0, rows 9 and 10 match, and row 11 also
    // matches for a tall footprint.
    const i64 h = e.AreaHeight();
    const i64 ey = e.y;
    if (ey < ty - h - t) return false;
    return ey <= ty + h + extra || (e.tallFootprint && ey <= ty + h + extra + 1);
}

bool ColumnWithin(const Game_Event& e, i64 tx, i64 c) {
    const i64 w = e.AreaWidth();
    // This accepts columns tx - w - 1 to tx + w + 1 + c. With AreaWidth 0, tx 5 and c 0, that is
    // columns 4 to 6.
    return e.x >= tx - w - 1 && e.x <= tx + w + 1 + c;
}

bool Solid(const Game_Event& e) { return !e.IsPassableHere(); }

// The first flagged, solid, not jumping event that reaches (tx, ty).
Game_Event* FindAhead(const TriggerFlags& flags, i64 tx, i64 ty, i64 t, i64 extra, i64 c) {
    // Events are searched in list order and only the first match returns, so at most one event
    // starts per search.
    for (Game_Event& e : LiveMapState().events) {
        if (!Flagged(flags, e.trigger) || !RowMatches(e, ty, t, extra) || !ColumnWithin(e, tx, c)) continue;
        if (e.jumpCount >= 1 || !Solid(e)) continue;
        return &e;
    }
    return nullptr;
}

}  // namespace

bool Game_Player::CheckTriggersHere(const TriggerFlags& flags) {
    if (MapEventRuns()) return false;
    bool matched = false;
    // A tall-footprint player also reaches events one row higher.
    const i64 t = tallFootprint ? 1 : 0;
    for (Game_Event& e : LiveMapState().events) {
        const int k = e.trigger;
        if (!Flagged(flags, k) || !RowMatches(e, y, t, 0)) continue;
        // Event-touch triggers reach one column further than the others: x ± (w + 1) instead of x
        // ± w.
        const i64 w = e.AreaWidth() + (k == TriggerEventTouch ? 1 : 0);
        if (e.x < static_cast<i64>(x) - w || e.x > static_cast<i64>(x) + w) continue;
        // A jumping event still counts as matched, but it is not started.
        matched = true;
        if (e.jumpCount < 1) e.Start();
    }
    return matched;
}

bool Game_Player::CheckTriggerAhead(const TriggerFlags& flags) {
    if (MapEventRuns()) return false;
    const MapState& map = LiveMapState();
    const int d = direction;
    const i64 s = stepWidth;
    const bool left = d == 1 || d == 4 || d == 7;
    const bool right = d == 3 || d == 6 || d == 9;
    const bool down = d == 1 || d == 2 || d == 3;
    const bool up = d == 7 || d == 8 || d == 9;
    i64 tx = static_cast<i64>(x) + (right ? s : left ? -s : 0);
    // Going up with a tall footprint looks 2 half tiles ahead rather than one step width.
    i64 ty = static_cast<i64>(y) + (down ? s : up ? (tallFootprint ? -2 : -s) : 0);
    if (left && offsetX >= 1) tx += 1;
    if (up && offsetY >= 1) ty += 1;
    const i64 w2 = 2LL * map.GetWidth();
    const i64 h2 = 2LL * map.GetHeight();
    if (map.loopX && w2 > 0) {
        // On a looping map, with 2 * width 20, tx 19 becomes 0 and tx -1 becomes 19.
        if (tx >= w2 - 1) tx -= w2 - 1;
        else if (tx < 0) tx += w2;
    }
    if (map.loopY && h2 > 0) {
        if (ty >= h2 - 1) ty -= h2 - 1;
        else if (ty < 0) ty += h2;
    }

    const bool sideways = d == 4 || d == 5 || d == 6;
    // The extra row above applies only for codes 4, 5 and 6 with a tall footprint. The offset
    // widenings follow the same rule as TouchAt.
    const i64 t = sideways && tallFootprint ? 1 : 0;
    const i64 extra = (d == 4 || d == 6) && offsetY >= 1 ? 1 : 0;
    const i64 c = (d == 2 || d == 8) && offsetX >= 1 ? 1 : 0;
    if (Game_Event* e = FindAhead(flags, tx, ty, t, extra, c)) {
        e->Start();
        return true;
    }

    // On a counter the search moves 2 more half tiles in the facing direction, with no widening,
    // to reach events behind the counter.
    if (map.GetWidth() > 0 && map.GetHeight() > 0 && map.IsCounterAt(Clamp32(tx), Clamp32(ty))) {
        tx += right ? 2 : left ? -2 : 0;
        ty += down ? 2 : up ? -2 : 0;
        if (Game_Event* e = FindAhead(flags, tx, ty, 0, 0, 0)) {
            e->Start();
            return true;
        }
    }
    return false;
}

// Unlike FindAhead, this starts every solid, non-jumping touch event in reach. Kind 0 adds no
// widening.
bool Game_Player::TouchAt(int tx, int ty, int kind) {
    if (MapEventRuns()) return false;
    const i64 t = tallFootprint ? 1 : 0;
    const i64 extra = (kind == 4 || kind == 6) && offsetY >= 1 ? 1 : 0;
    const i64 c = (kind == 2 || kind == 8) && offsetX >= 1 ? 1 : 0;
    bool matched = false;
    for (Game_Event& e : LiveMapState().events) {
        if (e.trigger != TriggerPlayerTouch && e.trigger != TriggerEventTouch) continue;
        if (!RowMatches(e, ty, t, extra) || !ColumnWithin(e, tx, c)) continue;
        if (e.jumpCount >= 1 || !Solid(e)) continue;
        matched = true;
        e.Start();
    }
    return matched;
}

}  // namespace Game
