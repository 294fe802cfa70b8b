// Prints what the runtime's readers make of a game's data files, for people and for tests.
#include <cstdio>
#include <cstring>
#include <string>

#include "game/data/CommonEvent.h"
#include "game/data/DataStream.h"
#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/data/MapData.h"
#include "game/data/TileSet.h"
#include "game/shell/ShellGlobals.h"

namespace {

int DumpGameDat(const char* path) {
    if (!Game::LoadGameInfoFile(path, false)) {
        std::fprintf(stderr, "gamedata_dump: %s could not be read\n", path);
        return 1;
    }
    const auto& g = Game::GameInfo;
    std::printf("utf8 %d\n", g.DataTextsAreUtf8);
    std::printf("bytes");
    for (auto b : g.ByteSettings) std::printf(" %d", b);
    std::printf("\nwords");
    for (auto w : g.WordSettings) std::printf(" %d", w);
    std::printf("\n");
    for (std::size_t i = 0; i < g.TextSettings.size(); ++i) std::printf("text %zu %s\n", i, g.TextSettings[i].c_str());
    std::printf("encoding %d\n", Game::TextEncodingIndex);
    return 0;
}

// Prints every type, its fields and rows; `base` is the path without ".dat" / ".project".
int DumpDatabase(const char* base) {
    Game::GameFolder = "";
    Game::Database database;
    database.kind = 0;
    if (!Game::LoadDatabaseFiles(database, base)) {
        std::fprintf(stderr, "gamedata_dump: %s.dat could not be read\n", base);
        return 1;
    }
    for (int t = 0; t < static_cast<int>(database.typeEntries.size()); ++t) {
        const auto& entry = database.typeEntries[static_cast<std::size_t>(t)];
        std::printf("type %d \"%s\" source %d\n", t, database.GetDatabaseTypeName(t).c_str(), entry.dataNameSource);
        for (int f = 0; f < static_cast<int>(entry.fieldCodes.size()); ++f)
            std::printf("  field %d \"%s\" code %d\n", f, database.GetDatabaseFieldName(t, f).c_str(),
                        entry.fieldCodes[static_cast<std::size_t>(f)]);
        for (int d = 0; d < static_cast<int>(entry.rows.size()); ++d) {
            std::printf("  row %d \"%s\":", d, database.GetDatabaseDataName(t, d, 0).c_str());
            for (int f = 0; f < static_cast<int>(entry.fieldCodes.size()); ++f) {
                int code = entry.fieldCodes[static_cast<std::size_t>(f)];
                if (code >= 1000 && code < 2000)
                    std::printf(" %d", database.GetDatabaseNumber(t, d, f));
                else
                    std::printf(" \"%s\"", database.GetDatabaseString(t, d, f).c_str());
            }
            std::printf("\n");
        }
    }
    return 0;
}

void PrintCommands(const std::vector<Game::EventCommand>& commands, const char* indent) {
    for (const Game::EventCommand& c : commands) {
        std::printf("%scommand", indent);
        for (std::int32_t a : c.intArgs) std::printf(" %d", a);
        std::printf(" indent %d", c.indent);
        for (const std::string& t : c.stringArgs) std::printf(" \"%s\"", t.c_str());
        if (!c.moveRoutes.empty()) std::printf(" route of %zu steps", c.moveRoutes[0].commands.size());
        std::printf("\n");
    }
}

void PrintRoute(const Game::MoveRoute& r, const char* indent) {
    std::printf("%sroute type %d animation %d speed %d frequency %d options %d flags %d\n", indent, r.moveType,
                r.animationSpeed, r.moveSpeed, r.frequency, r.options, r.routeFlags);
    for (const Game::MoveCommand& m : r.commands) {
        std::printf("%s  move %d", indent, m.code);
        for (std::int32_t a : m.arguments) std::printf(" %d", a);
        if (!m.text.empty()) std::printf(" \"%s\"", m.text.c_str());
        std::printf("\n");
    }
}

// The paths below are taken as they are: the data folder is left empty.
int DumpCommonEvents(const char* path) {
    Game::DataFolder = "";
    if (!Game::LoadCommonEventFile(path)) {
        std::fprintf(stderr, "gamedata_dump: %s could not be read\n", path);
        return 1;
    }
    for (const Game::CommonEvent& e : Game::CommonEventList) {
        std::printf("common %d \"%s\" trigger 0x%02X condition %d %d return %d\n", e.id, e.name.c_str(), e.trigger,
                    e.conditionVariable, e.conditionValue, e.returnSlot);
        PrintCommands(e.commands, "  ");
    }
    std::printf("common events: %zu\n", Game::CommonEventList.size());
    return 0;
}

int DumpMap(const char* path) {
    Game::DataFolder = "";
    Game::MapData map;
    if (!map.LoadMapFile(path)) {
        std::fprintf(stderr, "gamedata_dump: %s could not be read\n", path);
        return 1;
    }
    const Game::MapSettings& s = map.settings;
    std::printf("map \"%s\" tile set %d size %d x %d\n", s.name.c_str(), s.tileSet, s.width, s.height);
    for (int layer = 0; layer < 3; ++layer) {
        std::printf("layer %d\n", layer);
        for (int y = 0; y < s.height; ++y) {
            std::printf(" ");
            for (int x = 0; x < s.width; ++x)
                std::printf(" %d", map.layers[static_cast<std::size_t>(layer)][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)]);
            std::printf("\n");
        }
    }
    for (const Game::MapEvent& e : map.events) {
        std::printf("event %d \"%s\" at %d,%d pages %zu\n", e.id, e.name.c_str(), e.x, e.y, e.pages.size());
        for (std::size_t p = 0; p < e.pages.size(); ++p) {
            const Game::EventPage& page = e.pages[p];
            std::printf("  page %zu graphic %d \"%s\" trigger %d conditions", p, page.graphicNumber, page.graphicFile.c_str(),
                        page.conditions.trigger);
            for (int i = 0; i < 4; ++i)
                std::printf(" [0x%02X %d %d]", page.conditions.operators[static_cast<std::size_t>(i)],
                            page.conditions.left[static_cast<std::size_t>(i)], page.conditions.right[static_cast<std::size_t>(i)]);
            std::printf("\n");
            PrintRoute(page.route, "    ");
            PrintCommands(page.commands, "    ");
        }
    }
    std::printf("events: %zu\n", map.events.size());
    return 0;
}

int DumpTileSets(const char* path) {
    std::vector<Game::TileSet> list = Game::MakeTileSetList();
    bool read = Game::DataStream::LoadFile(path) && Game::ParseTileSetImage(list) == 1;
    if (read) Game::CheckDataFileFrame(Game::TileSetFrame, path);
    Game::DataStream::Release();
    if (!read) {
        std::fprintf(stderr, "gamedata_dump: %s could not be read\n", path);
        return 1;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Game::TileSet& t = list[i];
        std::printf("tile set %zu \"%s\" chips %zu\n", i, t.name.c_str(), t.chipFlags.size());
        for (std::size_t k = 0; k < t.imageFiles.size(); ++k)
            if (!t.imageFiles[k].empty()) std::printf("  image %zu %s\n", k, t.imageFiles[k].c_str());
        std::printf("  tags");
        for (std::uint8_t b : t.tagNumbers) std::printf(" %d", b);
        std::printf("\n  flags");
        for (std::int32_t f : t.chipFlags) std::printf(" 0x%X", static_cast<unsigned>(f));
        std::printf("\n");
    }
    std::printf("tile sets: %zu\n", list.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "gamedat") == 0) return DumpGameDat(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "database") == 0) return DumpDatabase(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "commonevents") == 0) return DumpCommonEvents(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "map") == 0) return DumpMap(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "tilesets") == 0) return DumpTileSets(argv[2]);
    std::fprintf(stderr,
                 "usage: gamedata_dump gamedat FILE | database PATH_WITHOUT_EXTENSION | commonevents FILE | map FILE | "
                 "tilesets FILE\n");
    return 2;
}
