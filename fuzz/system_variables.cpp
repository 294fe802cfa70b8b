// Fuzz target: what event scripts hand to the system variables and strings: any index and value through the
// live store and a save's store, any text into the strings (graphic names with markers and slashes), with a
// map of any size and scroll; the window calls reach the library, which has no window.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzInput.h"
#include "game/map/MapState.h"
#include "game/map/MapVariables.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/ScreenState.h"
#include "game/state/SystemVariables.h"
#include "game/state/VariableStore.h"

namespace {

using FuzzInput::Bytes;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Game;
    static bool once = [] {
        Game::InstallMapVariables();
        return true;
    }();
    (void)once;
    Bytes in{data, size};
    ChipSize = 16 << (in.Byte() % 3);
    ScreenScale = 1 + in.Byte() % 3;
    MapState& map = LiveMapState();
    map = MapState();
    map.map.settings.width = in.Byte() - 8;  // negative and zero sizes too
    map.map.settings.height = in.Byte() - 8;
    map.loopX = in.Byte() & 1;
    map.loopY = in.Byte() & 1;
    map.cameraX = in.Int();
    map.cameraY = in.Int();
    ScreenState saveState;
    VariableStore live;
    VariableStore save;
    save.owner = &saveState;
    while (in.More()) {
        const std::uint8_t op = in.Byte();
        const int index = in.Byte() - 4;
        VariableStore& store = (op & 1) ? save : live;
        if (op & 2) {
            std::string text;
            for (std::size_t n = in.Byte() % 24; n > 0 && in.More(); --n) text += static_cast<char>(in.Byte() % 4 == 0 ? 1 : in.Byte());
            Game::SetSystemString(index % 80, text);
            const std::string back = Game::GetSystemString(index % 80);
            if (index % 80 >= 10 && index % 80 <= 15 && back.find("//") != std::string::npos) std::abort();
        } else {
            const int value = in.Int();
            SetSystemVariable(store, index, value);
            (void)GetSystemVariable(store, index);
            const std::int32_t scroll = GetSystemVariable(live, 104 + (op >> 7));
            (void)scroll;
        }
    }
    LiveScreenState() = ScreenState();
    return 0;
}
