// The game's start-up and main loop: for now it starts the library, runs the window until it is closed and ends.
#include "game/shell/GameMain.h"

#include <chrono>
#include <thread>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/User32.h"

namespace Game {

int GameMain(int argc, char** argv) {
    (void)argc;
    (void)argv;
    RaZod::SetNarrowCharCodeFormat(RaZod::DX_CHARCODEFORMAT_UTF8);
    RaZod::ChangeWindowMode(1);
    if (RaZod::InitializeLibrary() != 0) {
        // Say why, in a box (or on standard error when there is no display): the log holds the details.
        static RaZod::LastErrorRecord error;
        RaZod::System_GetLastError(&error);
        Win32::MessageBoxW(nullptr, error.Text[0] ? error.Text : u"VUrerezの初期化処理失敗", u"Error!",
                           Win32::MB_OK | Win32::MB_ICONERROR);
        RaZod::TerminateLibrary();
        return -1;
    }
    // One frame every 16 ms until the window is closed.
    while (RaZod::PumpWindowMessages() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(16));
    RaZod::TerminateLibrary();
    return 0;
}

}  // namespace Game
