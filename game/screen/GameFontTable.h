// The game's font handles for message texts (by slot, edge width, smoothing and size), the fallback face and the
// numbered message icons.
//
// One process-wide table, GameFonts, built empty at program start. Fill MessageFontSettings from the game's data
// first (LoadMessageFontSettings), then run ChooseFallbackFont (which also empties the handle table) before any
// text is drawn; ScanIconFiles loads the icons once the graphics front end is up. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace Game {

// The game's font settings this table and the message renderer read.
struct MessageFontSettingsRecord {
    std::vector<std::string> FontNames = std::vector<std::string>(4);  // slots 0-3; empty: the fallback face
    int FontLanguage = 1;        // value modulo 100 selects the fallback list
    int FontSmoothing = 0;       // 0 smoothed, 1 plain, 2 plain at half size drawn double
    int CharacterSpacing = 0;    // signed
    int MessageLineSpacing = 6;  // signed
    int ChoiceLineSpacing = 6;   // signed
};
extern MessageFontSettingsRecord MessageFontSettings;
// Takes MessageFontSettings from GameInfo (call after every read of Game.dat, before ChooseFallbackFont).
void LoadMessageFontSettings();

struct GameFontTable {
    std::vector<std::vector<int>> Handles;  // 100 lists: slot * 20 + edge * 2 + smoothing, indexed by pixel size
    int PlainFontType = 0;
    int EdgeFontType = 1;
    int MadeCount = 0;
    int CharSets[4] = {0, 0, 0, 0};
    int Smoothing = 0;
    std::string FallbackFontName;
    std::vector<std::string> FontNames;
    std::vector<int> IconHandles;
    std::vector<int> IconWidths, IconHeights;
    int GlyphScale = 100;
    int TextCodePage = 65001;

    void ResetFontTables();
    // Makes sure Handles holds a handle for the combination; read it with Handle afterwards.
    void MakeGameFontHandle(int slot, int size, int thickness, int edge, int smoothing);
    // The entry for the combination (0 when not made); smoothing outside 0 and 1 takes the table's.
    int Handle(int slot, int size, int edge, int smoothing) const;
    int ListIndex(int slot, int edge, int smoothing) const;
};

extern GameFontTable GameFonts;

void ChooseFallbackFont();
// Makes the message font the library's default font, which the keyboard text entry draws with: the screen state's
// message font size times the screen scale, slot 0's face, the message font thickness, anti-aliased (type 2) when
// the game's font-smoothing byte is 0, else plain (type 0). Run ChooseFallbackFont first.
void ApplyMessageFontAsDefault();
bool ResetGameFonts(int slot, std::string name);
void ScanIconFiles();

}  // namespace Game
