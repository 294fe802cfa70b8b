// Fuzz target: data-archive headers as the start-up probe reads them, and archive list and key files.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/data/ArchiveSetup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int code = Game::ClassifyArchiveHeader(data, size);
    if (code != -2 && code != -3 && code != 9 && code != 10 && code != 11 && code != 12 && code != 1000) __builtin_trap();
    std::vector<std::uint8_t> image(data, data + size);
    Game::ArchiveList list = Game::ParseArchiveList(image);
    if (list.Key.size() > Game::ArchiveKeyTextLimit || (list.Valid && list.ExtensionIndex > 7)) __builtin_trap();
    if (Game::ParseArchiveKeyFile(image).size() > Game::ArchiveKeyTextLimit) __builtin_trap();
    return 0;
}
