// The game's start-up from its folder, the run until the window closes, and the shutdown.
#include "game/shell/GameMain.h"

#include <cstdio>
#include <cstdlib>

#include "Library/Main/DoDada.h"
#include "Library/Main/DxArchive_Reader.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxFile.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxMask.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxSoundHandle.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxInput.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/kernel/CRuntime.h"
#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/shell/Shell.h"
#include "Platform/Win32/kernel/SystemInfo.h"
#include "Platform/Win32/user/User32.h"
#include "game/catalogue/MessageCatalog.h"
#include "game/data/ArchiveSetup.h"
#include "game/data/Database.h"
#include "game/data/Download.h"
#include "game/data/GameFiles.h"
#include "game/data/GameInfo.h"
#include "game/data/SystemMessage.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/SaveFiles.h"
#include "game/interpreter/SystemCommand.h"
#include "game/screen/MidiPlayer.h"
#include "game/shell/DebugWindow.h"
#include "game/shell/GameIni.h"
#include "game/shell/GameRestart.h"
#include "game/shell/GameServices.h"
#include "game/shell/GameStartup.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/shell/TestPlayServices.h"
#include "game/shell/TitleBar.h"
#include "game/shell/TitlePass.h"
#include "game/state/SceneHooks.h"

namespace Game {

namespace {

// This build's version: major × 100 + minor / 10.
constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 0;

int DesktopColorDepth() {
    Win32::HDC dc = Win32::GetDC(nullptr);
    int depth = Win32::GetDeviceCaps(dc, Win32::PLANES) * Win32::GetDeviceCaps(dc, Win32::BITSPIXEL);
    Win32::ReleaseDC(nullptr, dc);
    return depth;
}

void SetCurrentFolder(const std::string& folder) { Win32::SetCurrentDirectoryW(Utf8ToUtf16String(folder).c_str()); }

}  // namespace

int GameMain(int argc, char** argv, const std::function<void()>& afterInstall) {
    // Until the window takes messages, a termination signal ends Game at once, whatever start-up waits on.
    Win32::HoldTerminationSignals();
    // Every call table is filled before anything starts; a required call left empty stops the start.
    InstallGameServices();
    // A save past the file-size limit fails and is reported like any other failed write.
    Win32::IgnoreFileSizeSignal();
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

    const std::string exeFolder = GetExeFolderUtf8();
    if (exeFolder.empty() && Win32::GetLastError() == Win32::ERROR_FILENAME_EXCED_RANGE) {
        // One message for a game folder whose path is longer than the system lets a path be: nothing in it could
        // be opened, so start-up ends before it would report each file missing.
        ShowSystemMessageBox(
            LocalizeTextUtf8(u"ゲームフォルダのパスが長すぎます（このシステムでは4095バイトまで）。フォルダ内のファイルを開けません。\r\n"
                             u"パスの短いフォルダへゲームを移してください。"),
            LocalizeTextUtf8(u"エラー"), SystemMessageOk);
        return -1;
    }
    // Settings that ask for a hardware renderer let the library find out about the display's GL while the video
    // layer starts and the data loads (Game.ini is read for it here, and with the rest of its values later).
    if (ReadGameIniSoftModeFlag(exeFolder) != 1) RaZod::PrepareHardwareRendering();
    // The last run's error log goes before anything is read, so that this run's start-up errors stay in it.
    RemoveErrorLog();
    if (!PrepareLibraryStart(exeFolder, DesktopColorDepth())) return -1;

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
    // From here a termination signal closes the window, as its close box does.
    Win32::PassTerminationSignalsToWindows();
    RaZod::SetTransferTransColorOption(nullptr);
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
    // The download's worker stops before the archives it may read from go.
    CancelDownload();
    ReleasePreloadedArchives();
    // The library's graphics, soft images and fonts exist only once the library has started.
    if (RaZod::System_IsLibraryInitialized()) {
        RaZod::ReleaseMaskScreen();
        RaZod::DeleteAllGraphsAndShadowMaps();
        RaZod::DeleteAllSoftImages();
        RaZod::ResetFonts();
    }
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
