// Save files and the save manager: the scrambled save image of one GameState, its writing (two passes, a
// temporary file moved over the old save), its checked reading, and the single-value access of event scripts.
//
// One global SaveManager (SaveFiles) keeps, for every save file the game touched, a GameState together with
// its flags, keyed by the file's path in lower case; the file itself is always opened, written and renamed by
// the path as built. The game data (Game.dat, common events, databases) must be loaded before any call; the
// save half of DataStream is used by one save at a time. Names come from event scripts: a name that is
// absolute, holds ":" or ".." or starts with a separator is refused, so nothing outside the game folder is
// read, written or renamed. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/interpreter/GameState.h"

namespace Game {

// The version word the writer stores; a file above it is refused.
constexpr int SaveDataVersionWritten = 143;
// Bytes after the end marker that a sound file may carry.
constexpr int SaveTrailingBytesAllowed = 199;

// A save file's path: as built (the file's name on the disk, below the game folder) and in lower case (the
// key of the save manager's maps).
struct SavePath {
    std::string path;
    std::string key;
};
// The path of (number, name): the name and the number as "%.2i" + ".sav" for a number other than 0, the
// name itself for 0. False for a refused name (absolute, ":", "..", a leading separator, or empty for 0).
bool BuildSavePath(int number, const std::string& name, SavePath& out);

class SaveManager {
public:
    // Reads the file of (number, name) into its kept state, or over the live game (loadIntoLive), or for a
    // replay. Every file is verified whole (markers, body, trailing bytes, check byte) before anything is
    // changed: a damaged one is renamed ".broken", reported and refused, and the live game goes on untouched.
    // A load into the live game drops every kept state afterwards. True when the file's state is in memory.
    bool LoadSaveFile(int number, bool loadIntoLive, bool replay, std::string name);
    // Writes the kept state of `path` (as built) as a whole save file: a temporary file beside it, every write
    // checked and flushed, then moved over the old file. On any failure the old file stays, the error is
    // reported (reportSite 1: an event command, 2: the end-of-frame writes) and the answer is false.
    bool WriteSaveFile(int reportSite, std::string path);
    // Reads the title and the version word of a body at the save position; another game's save and a newer
    // version are renamed ".anotherGame" and reported. False then, or when the body ends early.
    bool CheckSaveTitleAndVersion();
    // Drops every kept state and flag (pending writes stay).
    void ClearSaveManager();

    // One variable of a save file, read from or written into its kept state; writes reach the disk at the end
    // of the frame (FlushSaveWrites). Negative numbers and the interpreter-relative IDs are refused.
    int ReadSaveVariableInt(int number, int variableId, std::string name);
    std::string ReadSaveVariableString(int number, int variableId, std::string name);
    void WriteSaveVariableInt(int number, int variableId, int value, std::string name);
    void WriteSaveVariableString(int number, int variableId, std::string value, std::string name);

    std::map<std::string, GameState> states;  // by lower-case path
    std::map<std::string, bool> loadedFiles;  // the kept state holds the file's content
    std::map<std::string, bool> missingFiles; // the last open failed
    std::string currentFile;                  // lower-case path of the file being read
    std::map<std::string, int> pendingWrites; // by the path as built: 1 = to be written at the end of the frame

    // The kept state of `key`, inserted new when there is none.
    GameState& KeptState(const std::string& key);
    // The kept state made new part by part (its replay record stays).
    static void RenewKeptState(GameState& state);
    void WriteValue(int number, const std::string& name, const std::function<void(GameState&)>& write);

private:
    std::string currentPath_;  // as built, of the file being read
    // The file image of the last write, kept so that the next save reuses its memory.
    std::vector<std::uint8_t> image_;
};

extern SaveManager SaveFiles;

// Saves the live game to the file of (number, name): the live parts are copied into the file's kept state
// and the file is written. While a replay plays nothing is saved and the answer is true.
bool SaveGameToFile(int number, std::string name);
// Writes every file whose kept state is pending; always true. Runs at the end of each frame, before the
// save-data command and before a report made with its flush flag.
bool FlushSaveWrites();
// Body items 2 and 3: the game title (16-bit count) and the version word 143.
bool WriteSaveTitleAndVersion();
// The title/reset pass's new save manager and the frame's flush, in the shell's call slots.
void InstallSaveFileSlots();

}  // namespace Game
