// Fuzz target: Game.ini texts read into the settings.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/shell/GameIni.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Game::GameIniValues values = Game::ParseGameIniText(std::string(reinterpret_cast<const char*>(data), size));
    // The values are plain ints and strings cut from the text: nothing may point past it.
    if (values.Proxy.size() > size || values.ProxyPort.size() > size) __builtin_trap();
    return 0;
}
