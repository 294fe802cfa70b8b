// The string operation's queries of other parts: a sound file's length, a picture's file, the current map's
// events and tile images, and a character's graphic names.
#include "game/interpreter/TextFileCommands.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "Library/Main/DxHandle.h"
#include "Library/Main/DxSoundHandle.h"
#include "game/data/GameFiles.h"
#include "game/map/GameCharacter.h"
#include "game/map/GameEvent.h"
#include "game/map/MapState.h"
#include "game/pictures/PictureTable.h"

namespace Game {

namespace {

const char* const NotFound = "<<NotFound>>";

std::string GraphicNames(const Game_Character& c) {
    std::string names = c.graphicName;
    for (const std::string& extra : c.extraGraphics) names += "\n" + extra;
    return names;
}

}  // namespace

// The file opened as a streamed sound only for the measurement, and released again at once.
int QuerySoundLengthMs(const std::string& file) {
    // A sound that the name leads outside the game folder for is missing.
    const std::string path = GameFilePath(file);
    if (path.empty()) return -1;
    const int handle = RaZod::LoadStreamSoundFile(path.c_str());
    if (handle == -1) return -1;
    const std::int64_t ms = RaZod::GetSoundLengthMs(handle);
    RaZod::Handle_Delete(handle, 0, 0);
    if (ms < 0) return -1;
    return static_cast<int>(std::min<std::int64_t>(ms, INT_MAX));
}

std::string QueryPictureFileName(int number) {
    const PictureTable& table = LivePictureTable();
    int index = 0;
    FindPicture(table, number, index);
    if (index < 0 || index >= static_cast<int>(table.records.size())) return NotFound;
    const PictureRecord& record = table.records[static_cast<std::size_t>(index)];
    return record.number == number ? record.fileName : std::string(NotFound);
}

int QueryMapEventIdFromName(const std::string& name) {
    const MapState& map = LiveMapState();
    auto it = map.eventIdsByName.find(name);
    return it == map.eventIdsByName.end() ? -1 : it->second;
}

std::string QueryMapEventNameFromId(int id) {
    const MapState& map = LiveMapState();
    for (auto it = map.events.rbegin(); it != map.events.rend(); ++it)
        if (it->id == id) return it->definition.name;
    return NotFound;
}

std::string QueryTileFileName(int index) {
    if (index < 0 || index >= 32) return NotFound;
    return LiveMapState().tileSet.imageFiles[static_cast<std::size_t>(index)];
}

std::string QueryCharacterFileNames(EventInterpreter& in, int code) {
    if (code <= -2) {
        const Game_Character* c = ResolveCharacter(in, code);
        return c ? GraphicNames(*c) : std::string(NotFound);
    }
    if (code < 0) return NotFound;
    for (const Game_Event& e : LiveMapState().events) {
        if (e.id != code) continue;
        if (e.tileId >= 0) return "<TILE>" + std::to_string(e.tileId + 32);
        return GraphicNames(e);
    }
    return NotFound;
}

}  // namespace Game
