// The game's start-up from its folder, the run until the window closes, and the shutdown.
#include "game/shell/GameMain.h"

#include <cstdio>
#include <cstdlib>

#include "Library/Main/DxArchive_Reader.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxFile.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxSoundHandle.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxInput.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/shell/Shell.h"
#include "Platform/Win32/kernel/SystemInfo.h"
#include "Platform/Win32/user/User32.h"
#include "game/catalogue/MessageCatalog.h"
#include "game/data/ArchiveSetup.h"
#include "game/data/Database.h"
#include "game/data/GameFiles.h"
#include "game/data/GameInfo.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/SystemCommand.h"
#include "game/shell/GameIni.h"
#include "game/shell/DebugWindow.h"
#include "game/shell/GameRestart.h"
#include "game/shell/GameServices.h"
#include "game/shell/GameStartup.h"
#include "game/shell/MidiPlayer.h"
#include "game/shell/SceneHooks.h"
#include "game/shell/TitleBar.h"
#include "game/shell/TitlePass.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/shell/SystemMessage.h"
#include "game/shell/TestPlayServices.h"
#include "game/state/SaveFiles.h"

namespace Game {

namespace {

// This build's version: major × 100 + minor / 10.
constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 0;

void TestPlayLog(const char16_t* key) {
    if (TestPlayFlag == 1) RaZod::Log_AddText(LocalizeTextUtf8(key));
}

std::string ReadSystemLanguageName() {
    char name[128] = {};
    if (Win32::GetLocaleInfoA(Win32::LOCALE_SYSTEM_DEFAULT, Win32::LOCALE_SENGLANGUAGE, name, sizeof name) == 0) return {};
    return name;
}

int DesktopColorDepth() {
    Win32::HDC dc = Win32::GetDC(nullptr);
    int depth = Win32::GetDeviceCaps(dc, Win32::PLANES) * Win32::GetDeviceCaps(dc, Win32::BITSPIXEL);
    Win32::ReleaseDC(nullptr, dc);
    return depth;
}

void SetCurrentFolder(const std::string& folder) { Win32::SetCurrentDirectoryW(Utf8ToUtf16String(folder).c_str()); }

}  // namespace

int GameMain(int argc, char** argv, const std::function<void()>& afterInstall) {
    // Every call table is filled before anything starts; a required call left empty stops the start.
    InstallGameServices();
    if (afterInstall) afterInstall();
    if (!CheckGameServices()) return GameMainMissingServices;

    // Command line, version.
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    KeepStartArguments(arguments);
    TestPlayFlag = 0;
    RuntimeVersion = kVersionMajor * 100 + kVersionMinor / 10;
    std::vector<std::string> words = ReadCommandLine(arguments);

    // The library's log only in test play; narrow texts are UTF-8.
    RaZod::Log_SetApplicationLogEnable(TestPlayFlag);
    RaZod::SetNarrowCharCodeFormat(RaZod::DX_CHARCODEFORMAT_UTF8);

    UiLanguage = 1;
    SystemLanguageName = ReadSystemLanguageName();
    if (SystemLanguageName == "Japanese") UiLanguage = 0;

    const int desktopDepth = DesktopColorDepth();
    TestPlayLog(u"Main 初期化開始\n");

    RaZod::EnableDirectInput(1);
    RaZod::SetWindowIconId(100);
    // Hardware rendering is requested here once the graphics front end exists.

    // Folders: the executable's folder is the game folder.
    ExeFolder = GetExeFolderUtf8();
    for (std::size_t i = 4; i < ExeFolder.size(); ++i)
        if (ExeFolder[i] == '\\') ExeFolder[i] = '/';
    DataFolder = ExeFolder + GameFolder;
    if (TestPlayFlag == 1 && Win32::PathFileExistsW(Utf8ToUtf16String(ExeFolder + "Game_PosErrorStop.txt").c_str()))
        DebugOptionWord |= 1;
    const std::string gameDatPath = ExeFolder + GameFolder + "BasicData/" + "Game.dat";

    RaZod::SetUseArchive(1);
    RemoveDownloadFolder();
    if (!SetUpGameArchives()) return -1;

    LoadGameInfoFile(gameDatPath, true);
    // Graphics creation options are set here once that subsystem exists.
    // Older data sets its volumes on the 10-step curve (the sound manager's volume factor follows the same line).
    RaZod::SetSoundVolumeCurve(GameInfo.DataVersion() <= 210 ? 1 : 0);

    SystemLanguageName = ReadSystemLanguageName();
    RaZod::SetRunWhileInactiveFlag(1);
    MidiAvailable = 1;
    for (std::size_t i : {15u, 16u})
        if (GameInfo.ByteSettings[i] < 4) GameInfo.ByteSettings[i] = 4;
    TestPlayLog(u"ゲーム基本情報ファイル読み込み完了\n");

    ChooseScreenSize(GameInfo.ByteSettings[0], GameInfo.WordSettings[16], GameInfo.WordSettings[17], GameInfo.ByteSettings[21]);
    for (std::size_t i = 22; i <= 31 && i < GameInfo.ByteSettings.size(); ++i) GameInfo.ByteSettings[i] = 1;
    // The screen mode (size, colour depth 16 or 32, 60 Hz) and the scaling filter are set by the graphics front
    // end; until then the window takes the game's screen size.
    RaZod::Window_SetMainScreenSize(ScreenWidth, ScreenHeight);
    RaZod::SetWindowResizable(1, 1);
    FrameMultiplier = FrameMultiplierFor(GameInfo.ByteSettings[4]);
    // The screen state's defaults for this size are set here once the screen state exists.

    int previousStart = 0;
    ReadGameIni(&previousStart, &SoftModeFlag, &WindowModeFlag, &SEandBGM, &FrameSkip);
    ApplyWindowMode(previousStart, desktopDepth);
    // Software rendering (SoftModeFlag 1) is selected here by the graphics front end.
    if (SoftModeFlag != 1) WriteGameIni(1, 0);

    RaZod::SetWindowStyleMode(7);
    UpdateWindowCaption(-1);
    RaZod::SetWindowMagnification(1.0, -1.0);
    GameInfo.WordSettings[22] = 1000;
    RaZod::SetWindowMagnification(
        WindowMagnificationFor(WindowZoomLimit, Win32::GetSystemMetrics(Win32::SM_CXFULLSCREEN),
                               Win32::GetSystemMetrics(Win32::SM_CYFULLSCREEN), ScreenWidth, ScreenHeight),
        -1.0);

    if (RaZod::InitializeLibrary() == -1) {
        ShowSystemMessageBox(
            LocalizeTextUtf8(u"起動に失敗しました。\r\nすでにGame.exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもGameを"
                             u"確認できない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」からGameプロセスを切ってください。"),
            LocalizeTextUtf8(u"エラー"), SystemMessageOk);
        WriteGameIni(0, 0);
        return -1;
    }
    UpdateWindowCaption(0);
    for (int i = 0; i < 11; ++i) RaZod::WaitMilliseconds(16);

    RegisterGameFonts();
    PreloadGameArchives();

    MainWindowHandle = RaZod::GetMainWindowHandle();
    RaZod::SetWindowProcHook(MainWindowMessageHook);
    RemoveErrorLog();
    RaZod::SetWindowProcHookHandled(0);
    UpdateWindowCaption(1);

    // The debug window opens for each "Use_Debug_Window" word unless WindowModeFlag is 0.
    ChooseStartupMonitor();
    for (int n = CountDebugWindowWords(words); n > 0 && WindowModeFlag != 0; --n) OpenDebugWindow(RaZod::WindowData.Instance);
    if (GameInfo.ByteSettings[3] == 1) {
        RouteMidiMessagesToLog();
        if (LoadMidiLibrary() != 0) {
            ShowSystemMessageBox(LocalizeTextUtf8(u"実行ファイルの場所に「 GuruGuruSMF4.dll 」が見つかりませんでした。\r\nMIDI再生なしで起動します。"),
                                 LocalizeTextUtf8(u"初期化失敗"), SystemMessageOkCancel);
            MidiAvailable = 0;
        } else {
            GetMidiPlayer().OpenDevice(GameInfo.ByteSettings[6] == 0 ? -1 : -1100);
        }
    }

    WriteGameIni(0, 0);

    LoadAllDatabases(false);
    LinkDatabases();
    DatabasesLoaded = true;

    // The map scene with its scene table; its message and choice windows and the picture restore callback
    // are set up through the scene's call slots.
    {
        MapScene scene;
        bool firstPass = true;
        TestPlayLog(u"タイトル処理開始\n");
        RunTitlePass(scene, firstPass);
        RunMainLoop(scene, firstPass);
    }
    CallSlot(SceneCalls().FlushSaveWrites);
    return 0;
}

void ShutdownGame(int exitCode) {
    DestroyDebugWindow();
    // A running download, and the graphics and fonts of the library are released here as their subsystems arrive.
    ReleasePreloadedArchives();
    RaZod::DeleteAllSoundHandles();
    if (MidiAvailable == 1) GetMidiPlayer().ClearList();
    WriteGameIni(0, FrameSkip);
    Win32::Sleep(100);
    SetCurrentFolder(ExeFolder);
    RemoveGameFonts();
    RaZod::TerminateLibrary();
    std::fflush(nullptr);
    std::exit(exitCode);
}

void UpdateWindowCaption(int mode) {
    RaZod::SetMainWindowTitle(WindowCaptionText(mode).c_str());
    if (mode >= 0) RaZod::PumpWindowMessages();
}

}  // namespace Game
