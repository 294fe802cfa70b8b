// The pieces of start-up that decide something from the command line, Game.dat, Game.ini and the game folder.
//
// GameMain runs them in order; each reads and sets the shell globals (ShellGlobals.h, ShellSettings.h).
// Those that touch files expect ExeFolder, GameFolder and DataFolder to be set (PrepareLibraryStart sets them).
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Game {

// At most this many words are split off the command line; only the first 40 are examined.
constexpr int CommandLineWordLimit = 50;
constexpr int CommandLineExaminedWords = 40;

// Adds the catalogue's text of `key` to the library's log in test play.
void TestPlayLog(const char16_t* key);
// The English name of the system's default language ("" when unknown).
std::string ReadSystemLanguageName();

// Splits the arguments into words (each cut to 255 bytes) and examines them: "Test_Of_Main" sets TestPlayFlag,
// "-f" takes the next word + "/" as GameFolder. Sets CommandLineText; returns the words kept.
std::vector<std::string> ReadCommandLine(const std::vector<std::string>& arguments);
// The number of "Use_Debug_Window" words among the examined ones.
int CountDebugWindowWords(const std::vector<std::string>& words);

// Sets ScreenWidth, ScreenHeight, ScreenScale and ChipSize from a game's settings.
void ChooseScreenSize(int chipSetting, int width, int height, int snapSetting);
// The colour depth of the game's screen on a desktop of `desktopDepth` bits: 16 on a 16-bit desktop, else 32.
int ScreenColorDepthFor(int desktopDepth);
// 60 / the frame rate (a rate below 1 counts as 1).
int FrameMultiplierFor(int frameRate);
// The window magnification: the zoom limit, lowered so the game fits the work area.
double WindowMagnificationFor(int zoomLimit, int workWidth, int workHeight, int screenWidth, int screenHeight);

// Sets up the archive reader for the game's data; false after a failure message.
bool SetUpGameArchives();

// Applies Game.ini's window and display settings: the display for full screen, the window mode, the older
// graphics interface. `previousStart` is Game.ini's Start (1: the last start-up failed, so the game starts
// windowed after a message). `desktopDepth` 24 forbids windowed mode.
void ApplyWindowMode(int previousStart, int desktopDepth);

// Everything before the library starts, in order: the library's options, the folders (`exeFolder`: the
// executable's folder, GameFolder already chosen), the data archives, Game.dat, the game's screen mode for a
// desktop of `desktopDepth` bits and the screen state's defaults, Game.ini with the window, display and renderer
// choices (Start 1 written unless SoftModeFlag is 1), the caption and the window's size. False after a failure
// message (the data archives).
bool PrepareLibraryStart(const std::string& exeFolder, int desktopDepth);

// Registers the fonts beside the executable (*.ttf, *.ttc, *.otf, *.fnt) and in the data folder (*.ttf, *.ttc).
void RegisterGameFonts();
void RemoveGameFonts();

// The preload budget for this much available memory, and whether an archive of `size` bytes is preloaded.
std::int64_t PreloadBudget(std::uint64_t availableBytes);
bool ShouldPreloadArchive(std::int64_t size, std::int64_t budget);
// Preloads the game's archives into memory as far as the budget allows.
void PreloadGameArchives();
void ReleasePreloadedArchives();

// The caption text of UpdateWindowCaption's mode.
std::string WindowCaptionText(int mode);

}  // namespace Game
