// Message boxes of the game layer.
#include "game/data/SystemMessage.h"

#include "game/data/TextHelpers.h"
#include "Platform/Win32/user/User32.h"

namespace Game {

int ShowSystemMessageBox(const std::string& text, const std::string& caption, unsigned buttons) {
    // A box with no owner window, so that it shows before the main window exists and after it is gone.
    std::u16string wideText = Utf8ToUtf16String(text);
    std::u16string wideCaption = Utf8ToUtf16String(caption);
    return Win32::MessageBoxW(nullptr, wideText.c_str(), wideCaption.c_str(), buttons);
}

}  // namespace Game
