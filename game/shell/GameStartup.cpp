// The deciding pieces of start-up: command line, screen size, data archives, the steps before the library
// starts (screen mode, window, display and renderer), fonts, preloading and the start-up caption.
#include "game/shell/GameStartup.h"

#include <cstdio>
#include <vector>

#include "Library/Main/DxArchive_Reader.h"
#include "Library/Main/DxFile.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxSoundHandle.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxInput.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/CompilerWarnings.h"
#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/shell/Shell.h"
#include "Platform/Win32/kernel/SystemInfo.h"
#include "Platform/Win32/user/User32.h"
#include "game/catalogue/MessageCatalog.h"
#include "game/data/ArchiveSetup.h"
#include "game/data/GameFiles.h"
#include "game/data/GameInfo.h"
#include "game/data/SystemMessage.h"
#include "game/data/TextHelpers.h"
#include "game/shell/GameIni.h"
#include "game/shell/GameMain.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/ScreenState.h"

namespace Game {

namespace {

// A width and height pair, used only by the snap table below.
struct StandardSize {
    int Width;
    int Height;
};
// The sizes ChooseScreenSize snaps to; the search keeps the first of equally near entries, so
// table order breaks ties.
constexpr StandardSize kStandardScreenSizes[] = {{320, 240}, {640, 480}, {800, 600}, {848, 480},  {854, 480},  {960, 720},
                                                 {960, 540}, {1024, 768}, {1024, 576}, {1280, 960}, {1280, 720}};

// Measures the result with a null buffer first, then formats into a buffer one byte longer for the
// terminator; a failed or empty measure returns the format text unchanged. Both texts are always
// passed, so a format with one %s ignores `b`.
std::string Format(const char* format, const std::string& a, const std::string& b = {}) {
    int length = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str());
    if (length <= 0) return format;
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::snprintf(buffer.data(), buffer.size(), format, a.c_str(), b.c_str());
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// The key is localized to the UI language before `a` and `b` fill its %s slots; the caption is the
// same in every language.
void ShowError(const char16_t* key, const std::string& a, const std::string& b = {}) {
    ShowSystemMessageBox(Format(LocalizeTextUtf8(key), a, b), "Error!", SystemMessageOk);
}

void SetCurrentFolder(const std::string& folder) { Win32::SetCurrentDirectoryW(Utf8ToUtf16String(folder).c_str()); }

struct FoundFile {
    std::u16string Name;
    std::int64_t Size;
};

// The plain files in the current folder that match `pattern`, in name order.
std::vector<FoundFile> FindFiles(const std::u16string& pattern) {
    std::vector<FoundFile> files;
    Win32::WIN32_FIND_DATAW data;
    Win32::HANDLE search = Win32::FindFirstFileW(pattern.c_str(), &data);
    // A pattern that matches nothing gives an empty list rather than an error.
    if (search == Win32::INVALID_HANDLE_VALUE) return files;
    do {
        // Folders that match the pattern are skipped, so only files are returned.
        if (data.dwFileAttributes & Win32::FILE_ATTRIBUTE_DIRECTORY) continue;
        // The size is rebuilt from its high and low 32-bit halves.
        std::int64_t size = static_cast<std::int64_t>(static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
        files.push_back({data.cFileName, size});
    } while (Win32::FindNextFileW(search, &data));
    Win32::FindClose(search);
    return files;
}

// Drops at most one trailing slash: "Data/" becomes "Data", so the name can take the archive
// extension; an empty folder stays empty.
std::string WithoutTrailingSlash(std::string folder) {
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    return folder;
}

}  // namespace

// Writes to the library's log only in test play; otherwise the call does nothing.
void TestPlayLog(const char16_t* key) {
    if (TestPlayFlag == 1) RaZod::Log_AddText(LocalizeTextUtf8(key));
}

// Empty when the locale query fails; GameMain compares the result with "Japanese" to choose the UI
// language.
std::string ReadSystemLanguageName() {
    char name[128] = {};
    if (Win32::GetLocaleInfoA(Win32::LOCALE_SYSTEM_DEFAULT, Win32::LOCALE_SENGLANGUAGE, name, sizeof name) == 0) return {};
    return name;
}

// CommandLineText becomes all arguments joined by single spaces. Each word is cut to 255
// characters, and the word count to CommandLineWordLimit.
std::vector<std::string> ReadCommandLine(const std::vector<std::string>& arguments) {
    std::vector<std::string> words;
    CommandLineText.clear();
    for (const std::string& argument : arguments) {
        if (!CommandLineText.empty()) CommandLineText += ' ';
        CommandLineText += argument;
    }
    for (const std::string& argument : arguments) {
        if (static_cast<int>(words.size()) == CommandLineWordLimit) break;
        words.push_back(argument.substr(0, 255));
    }
    // Only the first CommandLineExaminedWords words are examined, and an empty word ends the scan.
    for (int i = 0; i < CommandLineExaminedWords && i < static_cast<int>(words.size()); ++i) {
        const std::string& word = words[static_cast<std::size_t>(i)];
        if (word.empty()) break;
        if (word == "Test_Of_Main") TestPlayFlag = 1;
        // "-f" takes the next word as GameFolder with a slash appended: "-f Data" gives "Data/".
        // When "-f" is the last word, GameFolder becomes "/".
        if (word == "-f") {
            ++i;
            GameFolder = (i < static_cast<int>(words.size()) ? words[static_cast<std::size_t>(i)] : std::string()) + "/";
        }
    }
    return words;
}

int CountDebugWindowWords(const std::vector<std::string>& words) {
    int count = 0;
    for (int i = 0; i < CommandLineExaminedWords && i < static_cast<int>(words.size()); ++i) {
        const std::string& word = words[static_cast<std::size_t>(i)];
        if (word.empty()) break;
        // The word after "-f" is a folder name and is skipped, so a folder called Use_Debug_Window
        // is not counted.
        if (word == "-f") ++i;
        else if (word == "Use_Debug_Window") ++count;
    }
    return count;
}

// Chip size falls back to 32 unless the setting is one of the four listed. Without snapping, a
// 320×240 screen is doubled to 640×480 and other sizes keep scale 1. With snapping, the nearest
// table size by summed width and height distance wins: 850×480 is 2 from 848×480 and 4 from
// 854×480, so the result is 848×480 at scale 1.
void ChooseScreenSize(int chipSetting, int width, int height, int snapSetting) {
    ScreenScale = 1;
    ChipSize = 32;
    if (chipSetting == 48 || chipSetting == 40 || chipSetting == 32 || chipSetting == 16) ChipSize = chipSetting;
    if (width == 320 && height == 240) ScreenScale = 2;
    if (snapSetting >= 1) {
        const StandardSize* best = &kStandardScreenSizes[0];
        int bestDistance = -1;
        for (const StandardSize& size : kStandardScreenSizes) {
            int distance = std::abs(size.Width - width) + std::abs(size.Height - height);
            if (bestDistance < 0 || distance < bestDistance) {
                best = &size;
                bestDistance = distance;
            }
        }
        width = best->Width;
        height = best->Height;
        ScreenScale = width == 320 && height == 240 ? 2 : 1;
    }
    ScreenWidth = width * ScreenScale;
    ScreenHeight = height * ScreenScale;
}

// Any depth other than 16, including 24, gives 32.
int ScreenColorDepthFor(int desktopDepth) { return desktopDepth == 16 ? 16 : 32; }

// Integer division of 60: rate 30 gives 2 and rate 45 gives 1. A rate of 0 or below is read as 1
// and gives 60.
int FrameMultiplierFor(int frameRate) { return 60 / (frameRate < 1 ? 1 : frameRate); }

// The limit is in thousandths, and 0 or less means 1.0. The result is the smaller of the limit and
// the largest scale that fits the work area. Limit 1500 with 1920×1040 free for a 640×480 screen:
// fit is min(3.0, 2.17), so the result is 1.5. Any non-positive size returns the limit alone.
double WindowMagnificationFor(int zoomLimit, int workWidth, int workHeight, int screenWidth, int screenHeight) {
    double limit = (zoomLimit <= 0 ? 1000 : zoomLimit) / 1000.0;
    if (workWidth <= 0 || workHeight <= 0 || screenWidth <= 0 || screenHeight <= 0) return limit;
    double fit = std::min(static_cast<double>(workWidth) / screenWidth, static_cast<double>(workHeight) / screenHeight);
    return std::min(limit, fit);
}

// Returns false after showing one error when no usable data is found. A single archive beside the
// game folder is tried first. When the game folder is a plain folder, every file in it with the
// archive extension is classified instead, and all of them must be of one kind.
bool SetUpGameArchives() {
    std::string key = SetUpDataArchives(-1, &ArchiveExtension);
    // For GameFolder "Data/" this is ExeFolder + "Data" + the extension.
    std::string archivePath = ExeFolder + WithoutTrailingSlash(GameFolder) + ArchiveExtension;
    int kind = ClassifyDataPath(archivePath);
    if (kind == DataPathMissing) {
        ShowError(u"以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s", DataFolder);
        return false;
    }
    if (kind == DataPathUnknownKind) {
        ShowError(u"以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n %s", archivePath);
        return false;
    }
    if (kind == DataPathFolder) {
        // No single archive: the data folder holds loose files, archives of its own, or both.
        key = SetUpDataArchives(0, &ArchiveExtension);
        // The archive search runs in the data folder, and every exit from this branch makes
        // ExeFolder current again.
        SetCurrentFolder(DataFolder);
        std::string accepted;
        int acceptedKind = 0;
        std::string last;
        // GCC 12 reports a false overlap (-Wrestrict) inside the inlined standard library code here.
        RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Wrestrict")
        const std::u16string pattern = u"*" + Utf8ToUtf16String(ArchiveExtension);
        RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
        for (const FoundFile& file : FindFiles(pattern)) {
            std::string name = Utf16ToUtf8String(file.Name);
            int code = ClassifyDataPath(name);
            if (code == DataPathNotArchive) continue;
            if (code == DataPathUnknownKind || code == DataPathOldVersion) {
                ShowError(code == DataPathUnknownKind
                              ? u"以下の暗号化データは、現在の Game.exe では\r\n動作させられない未知のバージョンのため読み込めません。"
                                u"\r\n起動を中断します。\r\n\r\n %s"
                              : u"以下の暗号化データは、古すぎるフォーマットのため\r\n読み込むことができませんでした。\r\n"
                                u"起動を中断します。\r\n\r\n %s",
                          name);
                SetCurrentFolder(ExeFolder);
                return false;
            }
            // The first archive sets the kind that every later one must share.
            if (accepted.empty()) {
                accepted = name;
                acceptedKind = code;
            } else if (code != acceptedKind) {
                ShowError(u"以下の2つの暗号化データの種類が異なります。\r\n暗号化のバージョンが統一されていなければデータを読み込む"
                          u"ことはできません。\r\n起動を中断します。\r\n\r\n %s\r\n\r\n %s",
                          accepted, name);
                SetCurrentFolder(ExeFolder);
                return false;
            }
            last = name;
        }
        SetCurrentFolder(ExeFolder);
        kind = acceptedKind;
        // The last archive found stands for the set in the message below; the path is relative to
        // ExeFolder.
        if (!last.empty()) archivePath = GameFolder + last;
    }
    if (kind == DataPathNotArchive || kind == DataPathOldVersion) {
        ShowError(u"以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでした。起動を中止します。"
                  u"\r\n\r\n %s",
                  archivePath);
        return false;
    }
    // The library is given the extension without its leading dot: ".ext" becomes "ext".
    RaZod::SetArchiveFileExtension(ArchiveExtension.substr(ArchiveExtension.empty() || ArchiveExtension[0] != '.' ? 0 : 1).c_str());
    RaZod::SetArchiveKeyString(ArchiveKeyForKind(kind, key));
    RaZod::SetLooseFilesFirst(0);
    return true;
}

// Must run after ReadGameIni has filled WindowModeFlag, Display_Number and Old_DirectX_Use. A
// 24-bit desktop cannot run windowed, so WindowModeFlag is cleared before the library is told the
// mode.
void ApplyWindowMode(int previousStart, int desktopDepth) {
    if (desktopDepth == 24 && WindowModeFlag == 1) {
        WindowModeFlag = 0;
        ShowSystemMessageBox(LocalizeTextUtf8(u"24ビットカラーの画面モードでは、\r\nウィンドウモードでの起動ができません。\r\n強制的に全画面で起動します。"),
                             LocalizeTextUtf8(u"画面モード調整"), SystemMessageOk);
    }
    // Full screen goes to the display Display_Number names (counted from 1), else to the one under the mouse.
    RaZod::SelectDisplay(Display_Number > 0 ? Display_Number - 1 : -1);
    if (WindowModeFlag == -1) RaZod::SelectFullScreenResolutionPolicy(2);
    if (WindowModeFlag == 0) RaZod::SetWindowStyleMode(2);
    RaZod::ChangeWindowMode(WindowModeFlag == 1 ? 1 : 0);
    if (Old_DirectX_Use == 1) RaZod::SelectGraphicsApi(1);
    // previousStart 1 means the Start marker written before the last library start was never
    // reset. This run is forced into a window, and the player is told how to switch to software
    // mode.
    if (previousStart == 1) {
        WindowModeFlag = 1;
        RaZod::ChangeWindowMode(1);
        ShowSystemMessageBox(
            LocalizeTextUtf8(u"前回の起動失敗を検知しました。\r\nこのあと起動に失敗した場合は、【ゲームを閉じた後】、以下のどちらかをお試し"
                             u"ください。\r\n\r\n-「Config」を起動し「グラフィック表示モード」を「ソフトウェアモード」にする。\r\n\r\n- "
                             u"または「Game.ini」を開き「SoftModeFlag」の行を「SoftModeFlag=1」に書き替える。"),
            LocalizeTextUtf8(u"起動中です、初期化処理を行っています"), SystemMessageOk);
    }
}

// Order matters here. ExeFolder and DataFolder are set before the archives are set up, and
// Game.dat is read through the archives before its settings choose the screen. Game.ini is read
// only after the screen mode is set, so its window settings take effect last.
bool PrepareLibraryStart(const std::string& exeFolder, int desktopDepth) {
    TestPlayLog(u"Main 初期化開始\n");

    RaZod::EnableDirectInput(1);
    RaZod::SetWindowIconId(100);
    RaZod::RequestHardwareRendering(1);

    // Folders: the executable's folder is the game folder.
    ExeFolder = exeFolder;
    // Backslashes become slashes from the fifth character on; the first four characters are left
    // as they are.
    for (std::size_t i = 4; i < ExeFolder.size(); ++i)
        if (ExeFolder[i] == '\\') ExeFolder[i] = '/';
    DataFolder = ExeFolder + GameFolder;
    if (TestPlayFlag == 1 && Win32::PathFileExistsW(Utf8ToUtf16String(ExeFolder + "Game_PosErrorStop.txt").c_str()))
        DebugOptionWord |= 1;
    const std::string gameDatPath = ExeFolder + GameFolder + "BasicData/" + "Game.dat";

    RaZod::SetUseArchive(1);
    RemoveDownloadFolder();
    // Without usable archives the start stops here; the error has already been shown.
    if (!SetUpGameArchives()) return false;

    LoadGameInfoFile(gameDatPath, true);
    RaZod::SetGraphCreateOption24(0);
    // Older data sets its volumes on the 10-step curve (the sound manager's volume factor follows the same line).
    RaZod::SetSoundVolumeCurve(GameInfo.DataVersion() <= 210 ? 1 : 0);

    SystemLanguageName = ReadSystemLanguageName();
    ApplySystemLanguage(SystemLanguageName);
    RaZod::SetRunWhileInactiveFlag(1);
    MidiAvailable = 1;
    // Byte settings 15 and 16 are raised to at least 4.
    for (std::size_t i : {15u, 16u})
        if (GameInfo.ByteSettings[i] < 4) GameInfo.ByteSettings[i] = 4;
    TestPlayLog(u"ゲーム基本情報ファイル読み込み完了\n");

    // The game's own screen: its size, the desktop's colour depth (16 or 32) at 60 Hz; scaled smoothly (filter 0)
    // when byte setting 18 asks for it, else nearest-neighbour (filter 1).
    ChooseScreenSize(GameInfo.ByteSettings[0], GameInfo.WordSettings[16], GameInfo.WordSettings[17], GameInfo.ByteSettings[21]);
    // The loop stops at the end of ByteSettings if it is shorter than 32.
    for (std::size_t i = 22; i <= 31 && i < GameInfo.ByteSettings.size(); ++i) GameInfo.ByteSettings[i] = 1;
    RaZod::ChangeScreenMode(ScreenWidth, ScreenHeight, ScreenColorDepthFor(desktopDepth), 60);
    RaZod::SetWindowResizable(1, 1);
    RaZod::SetScreenScalingFilter(GameInfo.ByteSettings[18] == 1 ? 0 : 1, 0);
    FrameMultiplier = FrameMultiplierFor(GameInfo.ByteSettings[4]);
    LiveScreenState().SetDefaults();

    int previousStart = 0;
    // previousStart takes Game.ini's Start value, which ApplyWindowMode uses to spot a failed last
    // start.
    ReadGameIni(&previousStart, &SoftModeFlag, &WindowModeFlag, &SEandBGM, &FrameSkip);
    ApplyWindowMode(previousStart, desktopDepth);
    if (SoftModeFlag == 1) {
        // The software renderer: Game.ini keeps its Start value, so a failed start is not reported next time.
        RaZod::RequestHardwareRendering(0);
        RaZod::DisallowDirect3D11(0);
        RaZod::SetGraphCreateOption25(nullptr);
    } else {
        // Start 1 until start-up has finished: a crash inside the library's start-up shows next time.
        WriteGameIni(1, 0);
    }

    RaZod::SetWindowStyleMode(7);
    UpdateWindowCaption(-1);
    // The magnification is first reset to 1.0, and the fitted value is set below.
    RaZod::SetWindowMagnification(1.0, -1.0);
    GameInfo.WordSettings[22] = 1000;
    RaZod::SetWindowMagnification(
        WindowMagnificationFor(WindowZoomLimit, Win32::GetSystemMetrics(Win32::SM_CXFULLSCREEN),
                               Win32::GetSystemMetrics(Win32::SM_CYFULLSCREEN), ScreenWidth, ScreenHeight),
        -1.0);
    return true;
}

// Fonts in ExeFolder are recorded by bare name, and those in the data folder with GameFolder in
// front. Each recorded name therefore resolves from ExeFolder, which is the folder ShutdownGame
// and RestartGame make current before RemoveGameFonts.
void RegisterGameFonts() {
    AddedFontFiles.clear();
    SetCurrentFolder(ExeFolder);
    for (const char16_t* pattern : {u"*.ttf", u"*.ttc", u"*.otf", u"*.fnt"}) {
        for (const FoundFile& file : FindFiles(pattern)) {
            Win32::AddFontResourceExW(file.Name.c_str(), Win32::FR_PRIVATE, nullptr);
            AddedFontFiles.push_back(file.Name);
        }
    }
    SetCurrentFolder(DataFolder);
    const std::u16string prefix = Utf8ToUtf16String(GameFolder);
    // Only TrueType files and collections are taken from the data folder.
    for (const char16_t* pattern : {u"*.ttf", u"*.ttc"}) {
        for (const FoundFile& file : FindFiles(pattern)) {
            Win32::AddFontResourceExW(file.Name.c_str(), Win32::FR_PRIVATE, nullptr);
            AddedFontFiles.push_back(prefix + file.Name);
        }
    }
    SetCurrentFolder(ExeFolder);
}

void RemoveGameFonts() {
    // Removes every font RegisterGameFonts added, by the names it recorded. The list is then
    // empty, so a second call does nothing.
    for (const std::u16string& name : AddedFontFiles) Win32::RemoveFontResourceExW(name.c_str(), Win32::FR_PRIVATE, nullptr);
    AddedFontFiles.clear();
}

// The budget is 60% of the available bytes, capped at the fixed limit: 4,000,000,000 available
// gives a budget of 2,400,000,000.
std::int64_t PreloadBudget(std::uint64_t availableBytes) {
    const std::uint64_t limit = 3145728000ull;
    std::uint64_t budget = static_cast<std::uint64_t>(static_cast<double>(availableBytes) * 0.6);
    return static_cast<std::int64_t>(budget < limit ? budget : limit);
}

// An archive is preloaded only if it is non-empty, under the fixed size cap and smaller than the
// remaining budget; a budget of 0 therefore preloads nothing.
bool ShouldPreloadArchive(std::int64_t size, std::int64_t budget) {
    return size > 0 && size < 134217728 && size < budget;
}

void PreloadGameArchives() {
    PreloadedArchives.clear();
    Win32::MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    // When the memory query fails, the budget is 0 and no archive is preloaded.
    std::int64_t budget = Win32::GlobalMemoryStatusEx(&memory) ? PreloadBudget(memory.ullAvailPhys) : 0;
    auto preload = [](const std::string& path) {
        // Only archives the library accepted are recorded, so ReleasePreloadedArchives releases
        // just those.
        if (RaZod::PreloadArchive(path.c_str(), 0) >= 0) PreloadedArchives.push_back(path);
    };
    // Each slash of GameFolder becomes the archive extension: "Data/" gives "Data" + extension,
    // which is the single archive's name.
    std::string single = GameFolder;
    for (std::size_t at = single.find('/'); at != std::string::npos; at = single.find('/', at))
        single.replace(at, 1, ArchiveExtension);
    SetCurrentFolder(ExeFolder);
    std::vector<FoundFile> singles = FindFiles(Utf8ToUtf16String(single));
    // A single archive is preloaded alone. Otherwise each archive in the data folder is taken in
    // turn while the budget lasts.
    if (!singles.empty() && Win32::PathFileExistsW(Utf8ToUtf16String(ExeFolder + single).c_str())) {
        if (ShouldPreloadArchive(singles.front().Size, budget)) preload(ExeFolder + single);
    } else {
        SetCurrentFolder(DataFolder);
        // GCC 12 reports a false overlap (-Wrestrict) inside the inlined standard library code here.
        RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Wrestrict")
        const std::u16string pattern = u"*" + Utf8ToUtf16String(ArchiveExtension);
        RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
        for (const FoundFile& file : FindFiles(pattern)) {
            if (!ShouldPreloadArchive(file.Size, budget)) continue;
            // The budget shrinks by each archive that passes the check, whether or not the library
            // then accepts it.
            budget -= file.Size;
            preload(DataFolder + Utf16ToUtf8String(file.Name));
            // Window messages are handled between archives, so the window keeps being served
            // during long reads.
            RaZod::PumpWindowMessages();
        }
    }
    SetCurrentFolder(ExeFolder);
}

void ReleasePreloadedArchives() {
    // Releases by the recorded paths and empties the list, so a second call releases nothing.
    for (const std::string& path : PreloadedArchives) RaZod::ReleaseArchive(path.c_str());
    PreloadedArchives.clear();
}

// A mode below 0 gives the title caption, with the game's title and subtitle filled in and the
// software marker removed. Modes above 4 are read as 4. Mode n shows n filled boxes and 4 − n
// empty ones, so mode 1 shows one filled and three empty. The software marker appears when
// SoftModeFlag is 1 or more.
std::string WindowCaptionText(int mode) {
    if (mode < 0) {
        std::string text = LocalizeTextUtf8(u"<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更");
        text = ReplaceAllText(text, "<TITLE>", GameInfo.TextSettings[0]);
        text = ReplaceAllText(text, "<TITLE_PLUS>", GameInfo.TextSettings[8]);
        return ReplaceAllText(text, "<SOFT>", "");
    }
    if (mode > 4) mode = 4;
    std::string text = LocalizeTextUtf8(u"起動中です、初期化処理を行っています <GUAGE>  <SOFT>");
    std::string gauge;
    for (int i = 0; i < mode; ++i) gauge += LocalizeTextUtf8(u"■ ");
    for (int i = mode; i < 4; ++i) gauge += LocalizeTextUtf8(u"□ ");
    text = ReplaceAllText(text, "<GUAGE>", gauge);
    return ReplaceAllText(text, "<SOFT>", SoftModeFlag >= 1 ? LocalizeTextUtf8(u"【ソフトウェアモード】") : "");
}

}  // namespace Game
