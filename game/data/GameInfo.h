// The basic game information from Game.dat: settings in four growable arrays with fixed slots, and the
// globals derived from them.
//
// The global GameInfo holds the defaults from program start; LoadGameInfoFile replaces what the file stores
// (start-up and every title/reset pass). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Game {

class GameInfoRecord {
public:
    GameInfoRecord();

    std::vector<std::int8_t> ByteSettings;   // 35 by default
    std::vector<std::int16_t> WordSettings;  // 23 by default
    std::vector<std::string> TextSettings;   // 13 by default (UTF-8)
    std::vector<std::u16string> WideTextSettings;
    int DataTextsAreUtf8 = -1;

    // Named slots.
    int ChipSize() const { return ByteSettings[0]; }
    int FrameRate() const { return ByteSettings[4]; }
    int TextEncoding() const { return ByteSettings[17]; }
    int DataVersion() const { return WordSettings[15]; }
    int ScreenWidth() const { return WordSettings[16]; }
    int ScreenHeight() const { return WordSettings[17]; }
    int EditorVersion() const { return WordSettings[18]; }
    const std::string& Title() const { return TextSettings[0]; }
    // Entry i (0 to 6) of the first and second speed tables.
    int SpeedTable1(int i) const { return WordSettings[static_cast<std::size_t>(2 * i + 1)]; }
    int SpeedTable2(int i) const { return WordSettings[static_cast<std::size_t>(2 * i + 2)]; }
    // The settings the map characters read; a slot the file did not store reads as its default.
    int CharacterDirections() const { return ByteOr(1, 8); }  // 8 or 4
    int MovementDirections() const { return ByteOr(2, 8); }
    int CharacterShadow() const { return ByteOr(5, 1); }
    int AnimationPatterns() const { return ByteOr(7, 3); }     // 3 or 5
    int TwoRowFootprint() const { return ByteOr(8, 0); }       // 1: characters also cover the row above
    int LoopAnimation() const { return ByteOr(9, 0); }
    int WholeTileMovement() const { return ByteOr(34, 0); }    // 1: steps of whole tiles
    // The message fonts' settings: the face of font slot 0-3 (empty: the fallback face), the font language
    // (the text-encoding byte: its value modulo 100 picks the fallback faces), the font smoothing (0 smoothed,
    // 1 plain, 2 plain at half size drawn double), the character spacing and the line spacings of messages
    // and choices (signed pixels at chip size 32).
    const std::string& FontFaceName(int slot) const;
    int FontLanguage() const { return ByteOr(17, 1); }
    int FontSmoothing() const { return ByteOr(14, 0); }
    int CharacterSpacing() const { return ByteOr(10, 0); }
    int MessageLineSpacing() const { return ByteOr(11, 6); }
    int ChoiceLineSpacing() const { return ByteOr(12, 6); }

private:
    int ByteOr(std::size_t slot, int fallback) const { return slot < ByteSettings.size() ? ByteSettings[slot] : fallback; }
};

extern GameInfoRecord GameInfo;

// Index into TextEncodingLocales for the data readers (1 at start); EditTimeVersion copies word setting 21.
extern int TextEncodingIndex;
extern int EditTimeVersion;
// TextEncodingIndex limited to the table: indices outside 0 to 9 use entry 1.
int TextEncodingIndexClamped();

// Reads Game.dat into GameInfo. 1 when read, 0 when it cannot be opened or is damaged; `damaged` (when given)
// tells a file that is there but cannot be read as Game.dat from a missing one. `report` shows the missing-file
// message, the version warning and a damaged file's message (which also goes to the error log).
int LoadGameInfoFile(const std::string& path, bool report, bool* damaged = nullptr);
// The same for an image already in DataStream (LoadBuffer); releases it.
int ParseGameInfoImage(bool report);

}  // namespace Game
