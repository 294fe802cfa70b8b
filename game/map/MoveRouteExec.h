// The move-route steppers: a map event's custom route, forced routes and the player's own route, and the check
// of a route's arguments when it is assigned.
//
// Both steppers take the next commands of the character's `route` while it stands still: setting commands run
// on in the same call, a turn or a move ends it. Arguments are variable IDs read through the live variable store
// (a plain number below 1,000,000 is its own value). The character must be on the live map (LiveMapState) beside
// the live player. Main thread only.
#pragma once

namespace Game {

class Game_Character;
class Game_Event;

// Argument ranges made relative to the character before use.
constexpr int SelfVariableRelativeFirst = 1100000;      // .. 1,199,999: this event's self variable (value mod 10)
constexpr int SelfVariableRelativeLast = 1199999;
constexpr int CharacterInfoRelativeFirst = 9190000;     // .. 9,199,999: this character's information
constexpr int CharacterInfoRelativeLast = 9199999;
constexpr int CommonSelfFirst = 1600000;                // .. 1,699,999: common-event self variables, not usable
constexpr int CommonSelfLast = 1699999;

// Runs the custom route of a map event of move type 1; its steps go through the event's touch-checking steps.
void ExecuteMoveRouteCommand(Game_Event& event);
// Runs a forced route, or the player's own route; plain steps.
void StepMoveRoute(Game_Character& character);
// Reports the arguments of `route` that cannot be used by this character; the route is not changed.
void ValidateMoveRoute(const Game_Character& character);

// Whether the move-route speed report of test play was already given in this run (it is given once).
extern bool FollowerSpeedReported;

}  // namespace Game
