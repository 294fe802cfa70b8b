// The savable state of one game as a single value: map state, screen state, variable store, player with
// followers, pictures, variable database and replay record. A save file's content is held in memory as one
// GameState (the save manager keeps one per file); the running game keeps the same parts as separate live
// objects (LiveMapState, LiveScreenState, ...), which ResetGameState replaces and fills from a save.
//
// Build a GameState once the game data is loaded (common events and databases size the store). A copy or a
// move takes the store's `owner` over unchanged, so it still names the source's screen state: whoever makes a
// GameState out of another or loads one points `variableStore.owner` at its own `screenState` afterwards.
// ResetGameState reads at the save position of DataStream, set up by the save loader. Main thread only.
#pragma once

#include <string>

#include "game/data/Database.h"
#include "game/map/GamePlayer.h"
#include "game/map/MapState.h"
#include "game/pictures/PictureTable.h"
#include "game/state/ReplayRecord.h"
#include "game/state/ScreenState.h"
#include "game/state/VariableStore.h"

namespace Game {

struct InputState;

class GameState {
public:
    // Every member new (an empty picture table, a database in its default state, a replay record holding the
    // current seed), the store's owner pointed at this state's screen state, savePresent 0.
    GameState();
    // Every member copied; the store's owner still names the source's screen state.
    GameState(const GameState& other) = default;
    // Lists and texts moved, scalars copied; the screen state is copied (it has no move), so the source keeps
    // its screen state whole.
    GameState(GameState&& other) = default;
    GameState& operator=(GameState&& other) = default;
    // A whole GameState is never copy-assigned: the save code copies the live parts member by member.
    GameState& operator=(const GameState& other) = delete;
    ~GameState() = default;

    // Applies a save body whose front the loader has read, with the save position at the map-state part.
    // loadIntoLive false: the parts are read into this state. loadIntoLive true: the running game ends and
    // continues from the save (sounds stopped, graphics released, live parts replaced by new ones, databases
    // reloaded, then the parts read over the live ones and the common events prepared again). The readers set
    // the stream's overflow flag on short or damaged data and this goes on with the next one; the caller
    // looks at the flag. Call the live mode only with a body that a read into a GameState has accepted, since
    // by the time a fault shows the game has been reset. Always true.
    bool ResetGameState(bool loadIntoLive);

    MapState mapState;
    ScreenState screenState;
    VariableStore variableStore;
    Game_Player player;
    PictureTable pictures;
    Database variableDatabase;
    ReplayRecord replayRecord;
};

// The key-control block: the input state's switches as the screen state keeps them for a save (seven pairs of
// read-at-all and game-use flags for buttons 1-3, up, down, left, right, then the 256-key enable table, then
// the mouse and the pad switches). The save command stores them before a save; a load puts them back.
void StoreKeyControl(const InputState& input, ScreenState& screen);
void RestoreKeyControl(const ScreenState& screen, InputState& input);

}  // namespace Game
