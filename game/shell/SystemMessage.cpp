// Message boxes of the game layer.
#include "game/shell/SystemMessage.h"

#include <cstdio>

namespace Game {

int ShowSystemMessageBox(const std::string& text, const std::string& caption, unsigned) {
    std::fprintf(stderr, "%s\n%s\n", caption.c_str(), text.c_str());
    return 1;
}

}  // namespace Game
