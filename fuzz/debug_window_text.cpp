// Fuzz target: debug text (any bytes, any of the game's code pages) through the debug window's text box and its
// scrolling and painting, and the debug log's line-end clean-up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Platform/Win32/user/Dialog.h"
#include "game/shell/TestPlayServices.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The dialog is made once per process and reused by every input. Both environment variables
    // are set inside the same lambda, before the dialog is created, so they are already in place
    // when it is made; if creation fails, every input returns at the size check below.
    static Win32::HWND dialog = [] {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("RAZOD_FONTS", "none", 1);
        Win32::HWND d = Win32::CreateDialogParamA(nullptr, Win32::MakeIntResourceA(Win32::DebugDialogResource), nullptr,
                                                  nullptr, 0);
        if (d) Win32::ShowWindow(d, Win32::SW_SHOW);
        return d;
    }();
    // The first four bytes steer the run: byte 0 the code page, bytes 1 and 2 the scroll amounts,
    // byte 3 the horizontal scroll position. The text starts at byte 4.
    if (size < 4 || dialog == nullptr) return 0;
    static const Win32::UINT codePages[] = {932, 936, 949, 950, 1252, 65001};
    // Six code pages, chosen by the remainder: a first byte of 7 gives index 1, code page 936.
    Win32::SetDialogTextCodePage(codePages[data[0] % 6]);
    std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
    // The debug log's line-end clean-up must never make the text longer than it was.
    if (Game::DebugTextWithLfLines(text).size() > text.size()) std::abort();
    text = text.c_str();  // the window takes a terminated text
    Win32::SendDlgItemMessageA(dialog, Win32::DebugDialogTextBox, Win32::WM_SETTEXT, 0,
                               reinterpret_cast<Win32::LPARAM>(text.c_str()));
    Win32::HWND box = Win32::GetDlgItem(dialog, Win32::DebugDialogTextBox);
    // Each byte is read as a signed value from -128 to 127. The wParam is the horizontal scroll in
    // characters; the lParam is the vertical scroll in lines, multiplied by 1000 so it runs far
    // past either end. A byte of 0xFF gives -1000 lines.
    Win32::SendMessageA(box, Win32::EM_LINESCROLL, static_cast<Win32::WPARAM>(static_cast<std::int8_t>(data[1])),
                        static_cast<Win32::LPARAM>(static_cast<std::int8_t>(data[2])) * 1000);
    // The position runs from -6400 to 6350, past the box's range on either side.
    Win32::SetScrollPos(box, Win32::SB_HORZ, static_cast<std::int8_t>(data[3]) * 50, Win32::TRUE);
    // The 64-byte buffer is smaller than most inputs, so WM_GETTEXT has to cut the text to the
    // size it is given.
    char back[64];
    Win32::SendDlgItemMessageA(dialog, Win32::DebugDialogTextBox, Win32::WM_GETTEXT, sizeof back,
                               reinterpret_cast<Win32::LPARAM>(back));
    // Pending messages, painting among them, are handled before the input ends. Each one is
    // offered to IsDialogMessageW first and dispatched only if the dialog does not take it.
    Win32::MSG m;
    while (Win32::PeekMessageW(&m, nullptr, 0, 0, Win32::PM_REMOVE))
        if (!Win32::IsDialogMessageW(dialog, &m)) Win32::DispatchMessageW(&m);
    return 0;
}
