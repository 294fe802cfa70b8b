// The walking-animation intervals of the map characters, indexed by animation speed.
//
// The table holds its start values until the first UpdateSlide of the run; that call changes it once for a
// game with five animation patterns (GameInfo must hold the game's settings by then) and sets the flag.
// Main thread only.
#pragma once

namespace Game {

// Ticks between pattern changes for animation speeds 0 to 6: 0, 6, 10, 16, 24, 60, 84 at start.
extern int AnimIntervalTable[7];
// Set by the first UpdateSlide of the run, once the table fits the game's pattern count.
extern bool AnimIntervalTableSettled;

}  // namespace Game
