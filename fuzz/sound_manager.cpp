// Fuzz target: sound file images scanned for their loop tags, and sound command texts read into their lines.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/screen/SoundManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Game::SoundManager manager;
    manager.loopStart.clear();
    manager.loopEnd.clear();
    manager.FindOggLoopTags(7, data, size);
    // Loop points are digit runs held within an int: never negative, and an end is never before its start.
    const int start = manager.loopStart.count(7) ? manager.loopStart[7] : 0;
    if (start < 0) __builtin_trap();
    if (manager.loopEnd.count(7) && manager.loopEnd[7] < start) __builtin_trap();

    Game::SoundCommandLines lines;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (Game::ReadSoundCommandLines(text, lines)) {
        if (lines.name.size() > size || lines.name.find_first_of("\r\n") != std::string::npos) __builtin_trap();
        if (lines.count < 0 || lines.count > 3) __builtin_trap();
        for (int i = 0; i < lines.count; ++i)
            if (lines.values[i] < 0) __builtin_trap();
    }
    return 0;
}
