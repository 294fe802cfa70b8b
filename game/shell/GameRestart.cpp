// The restart of the system command: teardown, Game.ini, and the process replaced by the game again.
#include "game/shell/GameRestart.h"

#include "game/shell/DebugWindow.h"

#include <cstdio>
#include <cstdlib>

#include "Library/Main/DoDada.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxSoundSystem.h"
#include "Library/Main/DxSystem.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/shell/Shell.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/SystemCommand.h"
#include "game/shell/GameIni.h"
#include "game/shell/GameStartup.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/SceneHooks.h"

namespace Game {

RestartHooks RestartServices;

namespace {

std::vector<std::string>& KeptArguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

}  // namespace

void KeepStartArguments(const std::vector<std::string>& arguments) { KeptArguments() = arguments; }
const std::vector<std::string>& StartArguments() { return KeptArguments(); }

void RestartGame() {
    // Save changes that event commands made this frame are written before the game goes.
    CallSlot(SceneCalls().FlushSaveWrites);
    DestroyDebugWindow();
    RaZod::DeleteAllGraphsAndShadowMaps();
    RaZod::DeleteAllSoundHandles();
    RaZod::ResetFonts();
    // Ending the library closes the main window, and with it the second-instance lock.
    RaZod::TerminateLibrary();
    WriteGameIni(0, FrameSkip);
    // The new copy takes the folder it starts in as its game folder.
    Win32::SetCurrentDirectoryW(Utf8ToUtf16String(ExeFolder).c_str());
    RemoveGameFonts();
    const RestartCommand command = BuildRestartCommand(StartArguments());
    std::fflush(nullptr);
    if (RestartServices.ReplaceProcess)
        RestartServices.ReplaceProcess(command.program, command.arguments);
    else
        Win32::ReplaceProcess(command.program, command.arguments);
    // Only a failed start comes back here.
    if (RestartServices.Exit)
        RestartServices.Exit(0);
    else
        std::exit(0);
}

}  // namespace Game
