// Prints what the runtime's readers make of a game's data files, for people and for tests.
#include <cstdio>
#include <cstring>
#include <string>

#include "game/data/Database.h"
#include "game/data/GameInfo.h"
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "gamedat") == 0) return DumpGameDat(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "database") == 0) return DumpDatabase(argv[2]);
    std::fprintf(stderr, "usage: gamedata_dump gamedat FILE | gamedata_dump database PATH_WITHOUT_EXTENSION\n");
    return 2;
}
