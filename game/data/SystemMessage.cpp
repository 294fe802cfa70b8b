// Message boxes of the game layer.
#include "game/data/SystemMessage.h"

#include "game/data/TextHelpers.h"
#include "Platform/Win32/user/User32.h"

namespace Game {

int ShowSystemMessageBox(const std::string& text, const std::string& caption, unsigned buttons) {
    // A box with no owner window, so that it shows before the main window exists and after it is gone.
    // A carriage return that does not begin a line break (some texts break lines as "\n\r") is no character a
    // box can draw: it goes, and the line feeds break the lines.
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\r' || (i + 1 < text.size() && text[i + 1] == '\n')) shown += text[i];
    std::u16string wideText = Utf8ToUtf16String(shown);
    std::u16string wideCaption = Utf8ToUtf16String(caption);
    return Win32::MessageBoxW(nullptr, wideText.c_str(), wideCaption.c_str(), buttons);
}

}  // namespace Game
