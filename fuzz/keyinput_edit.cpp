// Fuzz target: a key-input field edited by any stream of typed units, editing keys and pasted clipboard text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Library/Main/DiVivizIdedod.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/Windows/DxInput.h"

namespace {

// The clipboard as the input code sees it, through the link installed below.
std::u16string g_clipboard;
// Returns the bytes needed, terminator included, so 3 units need 8. With a buffer it fills bytes /
// 2 units and pads with zeros, so a 4-byte buffer gets two units and no terminator.
int GetClipboard(char16_t* buffer, int bytes) {
    int needed = static_cast<int>(g_clipboard.size() + 1) * 2;
    if (buffer != nullptr) {
        int units = bytes / 2;
        for (int i = 0; i < units; ++i) buffer[i] = i < static_cast<int>(g_clipboard.size()) ? g_clipboard[i] : 0;
    }
    return needed;
}
int SetClipboard(const char16_t* text) {
    g_clipboard = text;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool once = [] {
        setenv("RAZOD_JOYPADS", "none", 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        RaZod::Char_SetNarrowCodeFormat(RaZod::DX_CHARCODEFORMAT_UTF8);
        RaZod::InputWindowLink link{};
        link.GetClipboardTextWide = GetClipboard;
        link.SetClipboardText = SetClipboard;
        RaZod::Input_SetWindowLink(&link);
        RaZod::InputString_Initialize();
        return true;
    }();
    (void)once;
    if (size < 4) return 0;
    // The field holds 1 to 40 characters, and data[1] supplies its five option bits.
    int max = 1 + data[0] % 40;
    int flags = data[1];
    RaZod::KeyInput_SetRefuseWhenFull(data[2] & 1);
    std::size_t split = 4 + (size - 4) * data[3] / 256;  // typed units, then the clipboard
    g_clipboard.clear();
    // Units are built little-endian from byte pairs; an odd last byte is dropped.
    for (std::size_t i = split; i + 1 < size; i += 2) g_clipboard += static_cast<char16_t>(data[i] | data[i + 1] << 8);

    int h = RaZod::KeyInput_Create(max, flags & 1, flags >> 1 & 1, flags >> 2 & 1, flags >> 3 & 1, flags >> 4 & 1);
    if (h < 0) return 0;
    RaZod::KeyInput_SetActive(h);
    for (std::size_t i = 4; i + 1 < split; i += 2) {
        RaZod::InputChar_Stock(static_cast<char16_t>(data[i] | data[i + 1] << 8));
        // A frame runs after every eighth unit (i = 4, 20, 36, …), so edits land between frames.
        if ((i & 15) == 4) RaZod::KeyInput_ProcessFrame();
    }
    RaZod::KeyInput_ProcessFrame();
    // The low 18 bits of the handle index the field, whose length, cursor and terminator must stay
    // in range.
    const RaZod::KeyInputField& f = RaZod::KeyInputSystem.Fields[h & 0x3FFFF];
    if (f.Length < 0 || f.Length > f.MaxLength || f.Cursor < 0 || f.Cursor > f.Length || f.Text[f.Length] != 0)
        std::abort();
    char text[64];
    RaZod::KeyInput_GetText(text, h, sizeof text);
    if (std::strlen(text) > static_cast<std::size_t>(max)) std::abort();
    RaZod::KeyInput_Delete(h);
    // Drops any stocked units so the next input starts empty.
    RaZod::InputChar_Clear();
    return 0;
}
