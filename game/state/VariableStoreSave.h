// The variable store's part of a save body: the random seed, the map-event self variables, the ten variable
// sets, the string variables and the common events' self variables, written and read at the save position of
// DataStream.
//
// The save framing sets DataStream's save half first (buffer, size, counting flag, format version, text flag).
// The writer is called in both passes of a save image (counting, then storing) and advances alike in both. The
// reader accepts the older forms (16-bit text counts below format 111, the stored escape-marker form below
// 125). Main thread only.
#pragma once

#include "game/state/VariableStore.h"

namespace Game {

// Appends the store's part; the seed written is the program-wide generator's. Always true.
bool WriteVariableStoreToSave(const VariableStore& store);

// Reads a store part into `store`. False when the data ends early or a count cannot fit in the bytes left (the
// stream's overflow flag is set then), or a count is out of range (negative counts, more than 9,999 sets, more
// than 10,000 common events; the flag is left alone). What was read before the failure stays. With
// `restoreSeed` the generator continues from the saved seed. `owner` and `mapId` are left alone: whoever
// applies the save points `owner` at its own screen state.
bool ReadVariableStoreFromSave(VariableStore& store, bool restoreSeed);

}  // namespace Game
