// The inspection screens' shared text cut, and their hand-over to the function keys.
#include "game/shell/DebugScreens.h"

#include "game/data/TextHelpers.h"
#include "game/shell/FunctionKeys.h"

namespace Game {

std::string CutUtf8ToBytes(const std::string& text, std::size_t maxBytes) { return CutTextToBytes(text, maxBytes, 65001); }

void InstallDebugScreens() {
    FunctionKeyServices.ShowPictureList = ShowPictureListScreen;
    FunctionKeyServices.ShowVariableViewer = ShowVariableViewer;
}

}  // namespace Game
