// A character sprite: draws one map character (player, follower or map event) with its chip cell, shadow,
// extra graphics laid over it, opacity, blend, colour effects, bush transparency, view zoom and screen shake.
//
// The map scene owns one sprite per character and calls Draw() from its draw order; the map must be entered
// and the character must outlive the sprite (or be unbound with Bind(nullptr)). Images come from the graphic
// cache; they are drawn with the library's calls into the current draw target. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Game {

class Game_Character;

class CharacterSprite {
public:
    explicit CharacterSprite(Game_Character* character);
    ~CharacterSprite();
    CharacterSprite(const CharacterSprite&) = delete;
    CharacterSprite& operator=(const CharacterSprite&) = delete;

    // Reloads the main graphic, the shadow and the extra graphics where the character changed them.
    void RefreshGraphic();
    void Draw();
    Game_Character* Character() const { return character; }

    std::int32_t graphicEntry = -1;
    std::int32_t cell = 1;
    std::int32_t shadowCell = 1;
    std::int32_t shadowEntry = -1;
    std::int32_t screenX = 0;
    std::int32_t screenY = 0;
    std::int32_t priority = 0;
    std::int32_t baseY = 0;
    std::int32_t drawOpacity = 255;
    std::int32_t drawBlend = 0;
    std::int32_t tileId = -1;
    std::int32_t halfWidth = 0;
    std::int32_t height = 0;
    std::int32_t shadowHalfWidth = 0;
    std::int32_t shadowHeight = 0;
    std::string graphicName;
    std::uint8_t drawFlagClear = 0;
    std::uint8_t hidden = 0;
    std::int32_t cellWidth = 0;
    std::int32_t cellHeight = 0;
    std::int32_t layoutKind = 0;
    std::int32_t cellsPerRow = 6;
    std::int32_t shadowCellsPerRow = 6;
    std::vector<std::int32_t> extraEntries;
    std::vector<std::string> extraNames;
    std::vector<std::int32_t> extraHalfWidths, extraHeights, extraCellWidths, extraCellHeights;

private:
    void DrawOnce(int x, int y, int hw, int hh, bool bush, int bushParam) const;
    void DrawPart(int x1, int y1, int x2, int y2, int entry, int cellW, int cellH, int srcTop, int srcHeight) const;
    int LoadCharacterImage(const std::string& name, int& cellW, int& cellH);

    Game_Character* character = nullptr;
    bool loaded = false;  // the first RefreshGraphic has run
};

}  // namespace Game
