// The move-route steppers (custom, forced and the player's own routes) and the argument check of assigned routes.
#include "game/map/MoveRouteExec.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/interpreter/EventLocation.h"
#include "game/map/GameEvent.h"
#include "game/map/MapState.h"
#include "game/screen/SoundManager.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/CharacterMath.h"
#include "game/state/GameRandom.h"
#include "game/state/ScreenState.h"
#include "game/state/VariableStore.h"

namespace Game {

// Set only by ValidateMoveRoute, on its first follower-speed report; once true, that report is
// skipped.
bool FollowerSpeedReported = false;

using namespace CharacterMath;

namespace {

// Inclusive at both ends.
bool InRange(std::int32_t v, int first, int last) { return v >= first && v <= last; }

// base + id × 10 + (v mod 10), wrapping at 32 bits as the variable IDs of the store do.
std::int32_t Relative(std::int32_t base, std::int32_t id, std::int32_t v) {
    // Example: base 1,000,000, id 12 and v 1,100,003 give 1,000,123. Callers pass only v from
    // positive ranges, so v % 10 is never negative here.
    const std::uint32_t r = static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(id) * 10u +
                            static_cast<std::uint32_t>(v % 10);
    return static_cast<std::int32_t>(r);
}

std::int32_t MakeSelfRelative(const Game_Character& c, std::int32_t v) {
    // Values outside the self-relative range pass through unchanged.
    return InRange(v, SelfVariableRelativeFirst, SelfVariableRelativeLast) ? Relative(1000000, c.id, v) : v;
}
std::int32_t MakeInfoRelative(const Game_Character& c, std::int32_t v) {
    // Example: id 5 and v 9,190,004 become 9,100,054.
    return InRange(v, CharacterInfoRelativeFirst, CharacterInfoRelativeLast) ? Relative(9100000, c.id, v) : v;
}

// Each report carries the localized text and the location of the event that is running.
void Report(const char16_t* text) { ReportError(false, LocalizeTextUtf8(text), EventLocationText(), ""); }

const char16_t* const CommonSelfText = u"[動作指定]ではコモンセルフ変数を利用できません。";
const char16_t* const PartySelfText = u"[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。";
const char16_t* const FollowerSpeedText =
    u"[動作指定]ﾃｽﾄ専用ｴﾗｰ(初回のみ): 隊列ON時に仲間に対して「移動速度の設定」はできません(主人公の速度が使われます)。";

// Tells RunRoute what to do after a command: Setting advances and runs the next command in the
// same call, Turn advances and stops, Move stops and advances only under the conditions in
// RunRoute.
enum class Kind { Setting, Turn, Move };

// One run of a route: the character, whether it is a map event on its custom route, and its arguments.
struct RouteStep {
    // Lives for one command inside RunRoute, so holding c by reference is enough.
    Game_Character& c;
    Game_Event* event;  // set for ExecuteMoveRouteCommand
    // These are the arguments after RewriteArguments, not the route's stored ones.
    std::vector<std::int32_t> args;

    // Missing arguments read as 0.
    std::int32_t Arg(std::size_t i) const { return i < args.size() ? args[i] : 0; }
    // The value of argument i read as a variable ID.
    std::int32_t Value(std::size_t i) const {
        // The self-relative and info-relative ranges are resolved against c before the store reads
        // the ID.
        return LiveVariableStore().ReadInt(MakeInfoRelative(c, MakeSelfRelative(c, Arg(i))));
    }
    // A direction-fixed character ignores every turn made through Face; a turn also zeroes
    // stopFrames.
    void Face(int d) const {
        if (c.dirFixed) return;
        c.direction = static_cast<std::int16_t>(d);
        c.stopFrames = 0;
    }
    // With four directions a diagonal becomes the axis direction chosen from the current facing: 1
    // gives 4 when facing 6, otherwise 2; 9 gives 6 when facing 4, otherwise 8.
    int Diagonal(int d) const {
        if (c.eightDirections) return d;
        switch (d) {
        case 1: return c.direction == 6 ? 4 : 2;
        case 3: return c.direction == 4 ? 6 : 2;
        case 7: return c.direction == 6 ? 4 : 8;
        default: return c.direction == 4 ? 6 : 8;  // 9
        }
    }
    // A map event on its custom route steps through the event's own step; other characters use the
    // plain character step.
    void Step(int d) const {
        if (event) event->EventStepToward(d, true);
        else c.StepToward(d, true);
    }
    // pattern is also set only from data version 306 on.
    void SetRestPattern(int p) const {
        c.restPattern = static_cast<std::int16_t>(p);
        if (GameInfo.DataVersion() >= 306) c.pattern = static_cast<std::int16_t>(p);
    }
};

// Executes one command; `skipped` is set when a move had nothing to do (the command counts as done).
Kind Execute(RouteStep& s, int code, bool& skipped) {
    Game_Character& c = s.c;
    // Codes 0–7 index this table, so they step toward 2, 4, 6 and 8 and then the diagonals 1, 3, 7
    // and 9.
    static const int stepDirections[] = {2, 4, 6, 8, 1, 3, 7, 9};
    switch (code) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7:
        s.Step(stepDirections[code]);
        return Kind::Move;
    case 8: s.Face(2); return Kind::Turn;
    case 9: s.Face(4); return Kind::Turn;
    case 10: s.Face(6); return Kind::Turn;
    case 11: s.Face(8); return Kind::Turn;
    case 12: s.Face(s.Diagonal(1)); return Kind::Turn;
    case 13: s.Face(s.Diagonal(3)); return Kind::Turn;
    case 14: s.Face(s.Diagonal(7)); return Kind::Turn;
    case 15: s.Face(s.Diagonal(9)); return Kind::Turn;
    // Random steps, steps toward the player and forward steps have event variants; moving away
    // (18) and stepping backward (20) always use the plain character calls.
    case 16:
        if (s.event) s.event->EventStepRandom();
        else c.StepRandom();
        return Kind::Move;
    case 17:
        if (s.event) s.event->EventMoveTowardPlayer();
        else c.MoveTowardPlayer();
        return Kind::Move;
    case 18: c.MoveAwayFromPlayer(); return Kind::Move;
    case 19:
        if (s.event) s.event->EventStepForward();
        else c.StepToward(c.direction, false);
        return Kind::Move;
    case 20: c.StepBackward(); return Kind::Move;
    // Both jump distances are argument values read through the store.
    case 21: c.Jump(s.Value(0), s.Value(1)); return Kind::Move;
    case 22: if (!c.dirFixed) c.TurnRight(); return Kind::Turn;
    case 23: if (!c.dirFixed) c.TurnLeft(); return Kind::Turn;
    case 24:
        if (!c.dirFixed) {
            // The lowest random bit chooses between left and right.
            if (GameRandom(RandomDraw) & 1) c.TurnLeft();
            else c.TurnRight();
        }
        return Kind::Turn;
    case 25: {
        // With 8-direction movement one of eight directions is drawn and diagonals pass through
        // Diagonal; with 4-direction movement one of 8, 6, 4 and 2 is drawn; any other setting
        // leaves the facing alone. Face still honours dirFixed.
        const int directions = GameInfo.MovementDirections();
        static const int eight[] = {8, 6, 4, 2, 1, 3, 7, 9};
        if (directions == 8) {
            const int d = eight[GameRandom(RandomDraw) & 7];
            s.Face(d == 1 || d == 3 || d == 7 || d == 9 ? s.Diagonal(d) : d);
        } else if (directions == 4) {
            s.Face(eight[GameRandom(RandomDraw) & 3]);
        }
        return Kind::Turn;
    }
    case 26: if (!c.dirFixed) c.TurnTowardPlayer(); return Kind::Turn;
    case 27: if (!c.dirFixed) c.TurnAwayFromPlayer(); return Kind::Turn;
    case 28:
        // Argument 0 is the target ID as rewritten and argument 1 a value read through the store;
        // the map is then asked to refresh.
        LiveVariableStore().WriteInt(s.Arg(0), s.Value(1));
        LiveMapState().refreshRequested = 1;
        return Kind::Setting;
    // Speed, frequency and animation speed take the raw argument, not a store read, truncated to
    // 16 bits.
    case 29: c.speed = static_cast<std::int16_t>(s.Arg(0)); return Kind::Setting;
    case 30: c.frequency = static_cast<std::int16_t>(s.Arg(0)); return Kind::Setting;
    case 31: c.animSpeed = static_cast<std::int16_t>(s.Arg(0)); return Kind::Setting;
    case 32: c.stepAnim = 1; return Kind::Setting;
    case 33: c.stepAnim = 0; return Kind::Setting;
    case 34: c.walkAnim = 1; return Kind::Setting;
    case 35: c.walkAnim = 0; return Kind::Setting;
    case 36: c.dirFixed = 1; return Kind::Setting;
    case 37: c.dirFixed = 0; return Kind::Setting;
    case 38: c.through = 1; return Kind::Setting;
    case 39: c.through = 0; return Kind::Setting;
    case 40: c.aboveAll = 1; return Kind::Setting;
    case 41: c.aboveAll = 0; return Kind::Setting;
    // The graphic name comes from system database type 8, at the row read from argument 0.
    case 44: c.SetGraphicName(SystemDatabase.GetDatabaseString(8, s.Value(0), 0)); return Kind::Setting;
    case 45: c.opacity = static_cast<std::int16_t>(std::clamp(s.Value(0), 0, 255)); return Kind::Setting;
    case 46:
        GameSoundManager.Play(2, s.Value(0), 0, 0, -1);  // a sound effect of the system database
        return Kind::Setting;
    // A positive waitFrames stops RunRoute before the next command.
    case 47: c.waitFrames = s.Value(0); return Kind::Setting;
    case 48: c.stepWidth = 1; return Kind::Setting;
    case 49: c.stepWidth = 2; return Kind::Setting;
    case 50: s.SetRestPattern(0); return Kind::Setting;
    case 51: s.SetRestPattern(1); return Kind::Setting;
    case 52: s.SetRestPattern(2); return Kind::Setting;
    // Codes 56 and 57 continue the rest patterns after 52.
    case 56: s.SetRestPattern(3); return Kind::Setting;
    case 57: s.SetRestPattern(4); return Kind::Setting;
    case 53:
        // When MoveToward reports nothing to do, the command is marked skipped so RunRoute moves
        // past it instead of retrying it.
        if (!c.MoveToward(true, s.Value(0), 0)) skipped = true;
        return Kind::Move;
    case 54:
        if (!c.MoveToward(false, s.Value(0), s.Value(1))) skipped = true;
        return Kind::Move;
    case 55: {
        // Adds the value of argument 1 to the variable named by argument 0, wrapping, then asks
        // the map to refresh.
        const std::int32_t target = s.Arg(0);
        VariableStore& store = LiveVariableStore();
        const std::int32_t now = store.ReadInt(MakeInfoRelative(c, MakeSelfRelative(c, target)));
        // The sum wraps at 32 bits instead of overflowing.
        const auto sum = static_cast<std::uint32_t>(now) + static_cast<std::uint32_t>(s.Value(1));
        store.WriteInt(target, static_cast<std::int32_t>(sum));
        LiveMapState().refreshRequested = 1;
        return Kind::Setting;
    }
    case 58: c.height = s.Value(0); return Kind::Setting;
    default: return Kind::Setting;  // 42, 43 and unknown codes do nothing
    }
}

// Rewrites the arguments of a command before it runs.
std::vector<std::int32_t> RewriteArguments(const Game_Character& c, const MoveCommand& command, bool custom) {
    // Common-self IDs become 0 on every route but are reported only on custom routes.
    // Self-relative IDs become 0 for party characters on other routes. Info-relative IDs are
    // resolved here only on non-custom routes; on custom routes Value resolves them later.
    std::vector<std::int32_t> args = command.arguments;
    const bool party = c.isPlayer || c.isFollower;
    for (std::int32_t& v : args) {
        if (InRange(v, CommonSelfFirst, CommonSelfLast)) {
            v = 0;
            if (custom) Report(CommonSelfText);
        } else if (InRange(v, SelfVariableRelativeFirst, SelfVariableRelativeLast)) {
            v = !custom && party ? 0 : MakeSelfRelative(c, v);
        } else if (!custom) {
            v = MakeInfoRelative(c, v);
        }
    }
    return args;
}

void RunRoute(Game_Character& c, Game_Event* event, bool checkMoving) {
    // checkMoving is off only when RouteAtOnce says so; otherwise a jumping or moving character
    // takes no command.
    if (checkMoving && (c.jumpCount > 0 || c.UpdateMovingFlag())) return;
    for (;;) {
        const auto n = static_cast<int>(c.route.commands.size());
        // An index past the end (or one a damaged save holds below 0) does nothing.
        if (c.routeIndex > n || c.routeIndex < 0) return;
        // A pending wait holds the route at its current command.
        if (c.waitFrames > 0) return;
        if (c.routeIndex == n) {
            // With flag value 1 the route restarts at 0 on the next call; otherwise a forced route
            // gives way to the saved route and its index, and the saved copy is emptied.
            if (c.route.routeFlags & 1) {
                c.routeIndex = 0;
                return;
            }
            if (c.routeForced) {
                c.routeForced = 0;
                c.route = c.savedRoute;
                c.routeIndex = c.savedRouteIndex;
                c.savedRoute.commands.clear();
            }
            // Every ending except a restart zeroes stopFrames.
            c.stopFrames = 0;
            return;
        }
        const MoveCommand& command = c.route.commands[static_cast<std::size_t>(c.routeIndex)];
        const int code = command.code;
        // Arguments are rewritten from the stored values on each run, so the stored route keeps
        // its raw IDs.
        RouteStep step{c, event, RewriteArguments(c, command, event != nullptr)};
        bool skipped = false;
        const Kind kind = Execute(step, code, skipped);
        switch (kind) {
        case Kind::Setting:
            // Setting commands chain inside one call: a repeating route of settings only runs them
            // all, resets the index and returns.
            ++c.routeIndex;
            continue;
        case Kind::Turn:
            ++c.routeIndex;
            return;
        case Kind::Move:
            // A move advances when it was skipped, when route flag value 2 is set, or when the
            // character is now moving or jumping; otherwise the index stays and the move is tried
            // again on the next call.
            if (skipped || (c.route.routeFlags & 2) || c.UpdateMovingFlag() || c.jumpCount > 0) ++c.routeIndex;
            return;
        }
    }
}

}  // namespace

// A map event passes itself as the event, so steps use the event variants, and the moving check is
// always on.
void ExecuteMoveRouteCommand(Game_Event& event) { RunRoute(event, &event, true); }

void StepMoveRoute(Game_Character& character) {
    // If RouteAtOnce is unset the moving check stays on.
    const bool atOnce = EventServices.RouteAtOnce && EventServices.RouteAtOnce();
    RunRoute(character, nullptr, !atOnce);
}

void ValidateMoveRoute(const Game_Character& c) {
    // Iterates over a copy of the route.
    const MoveRoute copy = c.route;
    const bool party = c.isPlayer || c.isFollower;
    for (const MoveCommand& command : copy.commands) {
        for (std::int32_t v : command.arguments) {
            if (party && InRange(v, SelfVariableRelativeFirst, SelfVariableRelativeLast)) Report(PartySelfText);
            if (InRange(v, CommonSelfFirst, CommonSelfLast)) Report(CommonSelfText);
            // Every argument is checked, so one command can raise several reports; the
            // follower-speed report needs code 29 with at least one argument, a follower, test
            // play and a non-zero party flag.
            if (command.code == 29 && c.isFollower && TestPlayFlag && !FollowerSpeedReported &&
                LiveScreenState().PartyFlag != 0) {
                FollowerSpeedReported = true;
                Report(FollowerSpeedText);
            }
        }
    }
}

}  // namespace Game
