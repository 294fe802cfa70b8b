// Fuzz target: clipboard text of any bytes put there by another program (through SDL's clipboard) read back as
// the library's key-input fields ask for it (the size first, then into buffers of any size) and as the game
// reads it; then text of the game's own copied back through the same clipboard.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/user/SdlVideo.h"
#include "game/data/GameFiles.h"
#include "game/data/TextHelpers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return Win32::Sdl::EnsureVideo() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1 << 16)) return 0;
    const int asked = data[0];
    const std::string outside(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string text(outside.c_str());  // another program's text ends at its first zero byte
    if (SDL_SetClipboardText(text.c_str()) != 0) return 0;

    // The size first (in bytes, with room to spare), then the text into a buffer of exactly that many bytes,
    // and into one of any size: the copy stays inside and is terminated whenever there is room for it.
    const int needed = RaZod::System_GetClipboardTextWide(nullptr, 0);
    if (needed > 0) {
        if (static_cast<std::size_t>(needed) > 2 * text.size() + 8) __builtin_trap();
        const int bytes = (needed + 1) & ~1;
        std::vector<char16_t> whole(static_cast<std::size_t>(bytes) / 2);
        if (RaZod::System_GetClipboardTextWide(whole.data(), bytes) < 0) __builtin_trap();
        if (std::char_traits<char16_t>::find(whole.data(), whole.size(), 0) == nullptr) __builtin_trap();
        std::vector<char16_t> part(static_cast<std::size_t>(asked / 2 + 1));
        RaZod::System_GetClipboardTextWide(part.data(), asked);
        if (asked >= 2 && std::char_traits<char16_t>::find(part.data(), static_cast<std::size_t>(asked / 2), 0) == nullptr)
            __builtin_trap();
    }
    const std::u16string game = Game::GetClipboardText();
    if (game.size() > text.size()) __builtin_trap();

    // The game's own text goes out and comes back unchanged.
    if (!text.empty() && Game::SetClipboardText(text)) {
        const std::u16string copied = Game::Utf8ToUtf16String(text);
        const std::u16string back = Game::GetClipboardText();
        if (back != copied.substr(0, std::char_traits<char16_t>::length(copied.c_str()))) __builtin_trap();
    }
    return 0;
}
