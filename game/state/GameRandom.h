// The one random-number generator of the game layer, whose seed travels with every saved variable store.
//
// GameRandom may be called at any time without set-up: the first call of the process (on any thread, even when
// several race) takes the seed from the system tick count, once. Drawing and setting the seed are main-thread
// operations.
#pragma once

#include <cstdint>

namespace Game {

// Modes of GameRandom.
constexpr int RandomDraw = 0;     // advance and return the new seed (1 .. 2,000,000,000)
constexpr int RandomPeek = 1;     // return the seed unchanged (any mode other than 0 and 2 does the same)
constexpr int RandomSetSeed = 2;  // set the seed to `value` and return it

// Mode 0 draws the next number of the multiplicative generator (× 16807 modulo 2^31 - 1, limited to results
// of at most 2,000,000,000); callers reduce a result r to 0 .. n with r % (n + 1), unsigned. A result of 0 (a
// seed set to 0, or a zero seed drawn from) makes the generator reseed from the tick count and return that.
std::uint32_t GameRandom(int mode, std::uint32_t value = 0);

}  // namespace Game
