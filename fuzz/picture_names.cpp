// Fuzz target: picture names of any content (shape keywords, cut-outs, captures, brackets) through the picture
// builders, moves, erases and the per-frame update, over the library on a headless software screen with image
// files in the game folder. Reports show their
// box and wait for the system's keys (User32's key states overridden), where F12 can reset the game: the table is
// cleared and its memory given back when the frame loop's turn comes after the operation, so a reset carried out
// while a builder still holds its record is caught.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Library/Main/Windows/DxInput.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/OwnFolder.h"
#include "game/pictures/PictureCommands.h"
#include "game/pictures/PictureImages.h"
#include "game/pictures/PictureMove.h"
#include "game/pictures/PictureTable.h"
#include "game/pictures/PictureUpdate.h"
#include "game/shell/FunctionKeys.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/InputState.h"
#include "game/state/SceneHooks.h"
#include "tests/common/SystemFunctionOverride.h"
#include "tests/game/pictures/PictureLibrary.h"

namespace {

bool ResetOnReport = false;

// The library reads the keys once per tick of its input clock, which moves at each pump: a box's poll sees the
// key go down on every other read (F12 when the input asks for resets, decide otherwise), so each box ends by its
// second poll.
std::atomic<Win32::DWORD> InputClock{1000};
Win32::DWORD ReadAt = 0;
bool KeyDown = false;
Win32::DWORD Clock() { return InputClock; }
Win32::BOOL KeyStates(Win32::BYTE* states) {
    if (ReadAt != InputClock) {
        ReadAt = InputClock;
        KeyDown = !KeyDown;
    }
    std::memset(states, 0, 256);
    if (KeyDown) states[ResetOnReport ? 0x7B : 0x0D] = 0x80;
    return 1;
}

int Start() {
    // Reports show their box on the software screen and wait for a key: F12 resets the game, which clears the
    // picture table and gives its memory back; decide goes on. The system's key states and clock are the
    // target's own.
    static TestSupport::SystemFunctionOverride keys(SYSTEM_STAND_IN(GetKeyboardState, &KeyStates));
    static TestSupport::SystemFunctionOverride clock(SYSTEM_STAND_IN(timeGetTime, &Clock));
    static PictureTests::PictureLibrary library;
    if (!library.Start()) std::abort();
    Game::MainWindowHandle = reinterpret_cast<Win32::HWND>(static_cast<std::uintptr_t>(0x10));
    RaZod::Input_Initialize();
    RaZod::WindowData.ActiveFlag = 1;
    Game::SceneClock().pumpMessages = [] {
        ++InputClock;
        return 0;
    };
    Game::SceneClock().waitMilliseconds = [](int) {};
    Game::F12_Reset = 1;
    Game::FunctionKeyServices.ResetForTitle = [] {
        Game::LivePictureTable().Clear(false);
        Game::LivePictureTable().records.shrink_to_fit();
    };
    Game::GameFolder = "Data/";
    Game::SceneMode = 1;
    Game::FrameMultiplier = 1;
    // a.png is small enough for a division count of one input byte to exceed its size.
    PictureTests::WritePng("Data/a.png", 64, 32);
    for (const char* name : {"Data/<SCREENSHOT>", "Data/b.png", "Data/FRAME"}) PictureTests::WritePng(name, 256, 256);
    return 0;
}

}  // namespace

// Input: operations of [op, number, divX, divY, flags, name length] followed by the name's bytes.
FUZZ_TARGET_IN_OWN_FOLDER("picture_names")

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int started = Start();
    (void)started;
    FuzzInput::Bytes in{data, size};
    Game::LivePictureTable().Clear(false);
    // The debug text keeps every report of the session (its saved log is the whole text): one input's reports
    // at a time here.
    Game::DebugLogText.clear();
    while (in.More()) {
        const int op = in.Byte();
        const int number = in.Byte() % 8;
        const int divX = static_cast<std::int8_t>(in.Byte());
        const int divY = static_cast<std::int8_t>(in.Byte());
        const int flags = in.Byte();
        std::string name;
        for (int n = in.Byte(); n > 0 && in.More(); --n) name.push_back(static_cast<char>(in.Byte()));
        ResetOnReport = (flags & 0x80) != 0;
        Game::SceneMode = 1;  // a reset done, the game runs on
        Game::SceneReinitRequested = false;
        Game::TestPlayFlag = (flags >> 6) & 1;
        const int delay = flags & 3;
        const bool relative = (flags & 4) != 0;
        const int blend = ((flags & 8) ? 0x100 : 0) | ((flags & 16) ? 0x200 : 0) | (op >> 4);
        switch (op % 7) {
            case 0:
            case 1:
                Game::ShowPicture(number, number + (flags & 32 ? 2 : 0), name, divX, divY, divX * 3, divY * 3,
                                  op % 5, 255, blend, divX & 15, 100, 100, 0, op % 8, 0x646464, delay, relative,
                                  op % 7 == 1);
                break;
            case 2:
                Game::ShowPictureFourCorner(number, number, name, divX, divY, 0, 0, divX, 0, 0, divY, divX, divY, 1, 255,
                                            blend, 3, -1000000, -1000000, -1000000, 0, 0x646464, delay, relative);
                break;
            case 3:
                Game::ShowStringPicture(number, number, name, divX, divY, 1, 255, blend, 2, 100, 100, 0, 0, 0x646464,
                                        delay, relative);
                break;
            case 4: {
                int index = 0;
                Game::FindPicture(number, index);
                auto& records = Game::LivePictureTable().records;
                if (index < static_cast<int>(records.size())) {
                    if (flags & 32)
                        Game::MovePictureExtended(records[static_cast<std::size_t>(index)], 0, 0, divX, 0, 0, divY,
                                                  divX, divY, divX % 6, 128, 15, divY & 7, -1000000, -1000000,
                                                  -1000000, 0x1000000, delay, relative);
                    else
                        Game::MovePicture(records[static_cast<std::size_t>(index)], divX, divY, divX % 6, 128, 15,
                                          divY & 7, 150, 150, 900, 0x646464, delay, relative);
                }
                break;
            }
            case 5: {
                int index = 0;
                Game::FindPicture(number, index);
                auto& records = Game::LivePictureTable().records;
                if (index < static_cast<int>(records.size()))
                    Game::ErasePicture(records[static_cast<std::size_t>(index)], divX & 7, delay, 0x1000000);
                break;
            }
            default:
                Game::CopyPictureToRange(number, number + (flags & 3), divX & 7, (flags & 4) != 0);
                break;
        }
        Game::UpdatePictures();
        // The frame loop's turn: a reset asked for inside a report is carried out now that the report has unwound.
        Game::CarryOutDeferredKeyActions();
    }
    Game::LivePictureTable().Clear(true);
    return 0;
}
