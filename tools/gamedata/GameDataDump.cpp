// Prints what the runtime's readers make of a game data file, for people and for tests.
#include <cstdio>
#include <cstring>
#include <string>

#include "game/data/GameInfo.h"

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "gamedat") != 0) {
        std::fprintf(stderr, "usage: gamedata_dump gamedat FILE\n");
        return 2;
    }
    if (!Game::LoadGameInfoFile(argv[2], false)) {
        std::fprintf(stderr, "gamedata_dump: %s could not be read\n", argv[2]);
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
