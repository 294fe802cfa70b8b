// The script commands that read the running game's values and change the map: the variable operation+ (124),
// movement during events (230, 231), chip flags (240), the tile set (241), the tile fill (242), the party (270),
// the screen shake (280) and the screen scroll (281).
//
// InstallMapValueCommands puts their handlers into the dispatcher; call it once at start-up (again does no harm)
// before a script runs. The handlers work on the live map state (LiveMapState), the live player and screen state,
// and the live variable store. Main thread only.
#pragma once

#include "game/interpreter/EventInterpreter.h"

namespace Game {

void InstallMapValueCommands();

bool VariableCommandPlus(EventInterpreter& in);
bool ScreenShakeCommand(EventInterpreter& in);
bool ScreenScrollCommand(EventInterpreter& in);
bool AllowAutoMoveInEventsCommand(EventInterpreter& in);
bool StopAutoMoveInEventsCommand(EventInterpreter& in);
bool TileFlagCommand(EventInterpreter& in);
bool TileSetCommand(EventInterpreter& in);
bool FillTilesCommand(EventInterpreter& in);
bool PartyCommand(EventInterpreter& in);

// The corner code 0-4 of one quarter of an autotile from its matching neighbours.
int AutotileCornerCode(bool vertical, bool horizontal, bool diagonal);
// The four-digit pattern of an autotile from the match flags of its neighbours, indexed (dx + 1) + 3 × (dy + 1);
// the centre is not read.
int AutotilePattern(const bool (&grid)[9]);

// Whether the once-per-run position warning of 124 is still to be shown (set again by a new run).
extern bool PositionWarningPending;

}  // namespace Game
