// The map character record shared by the player, the followers and the map events: its fields, construction,
// movement settings, graphic names, facing and its save record.
//
// A Game_Character is a plain value held inside its owner (the player, an event); copying copies every field.
// Construct it once GameInfo holds the game's settings (the constructor reads them); positions use ChipSize of
// the shell. WriteToSave and ReadFromSave work at the save position of DataStream, whose save framing sets the
// buffer, size, format version and text flag first. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/data/EventData.h"

namespace Game {

class CharacterSprite;

// The longest extra graphic name a save may hold, in bytes without the terminating zero.
constexpr int MaxExtraGraphicNameBytes = 259;
// The fewest bytes one character record takes in a save (empty names and routes, no kept ints).
constexpr int MinCharacterSaveBytes = 72;

class Game_Character {
public:
    Game_Character();
    virtual ~Game_Character() = default;
    Game_Character(const Game_Character&) = default;
    Game_Character(Game_Character&&) noexcept = default;
    Game_Character& operator=(const Game_Character&) = default;
    Game_Character& operator=(Game_Character&&) noexcept = default;

    // Choose and apply an event page; the player and plain characters do nothing.
    virtual void RefreshEventPage(int switchPage) { (void)switchPage; }

    // Takes the step width, the two-row footprint and the base patterns from GameInfo.
    void ApplyMoveSettings();
    // Sets graphicName and chipLayout from the name and raises characterGraphicsChanged. An erased map event
    // keeps its graphic.
    void SetGraphicName(const std::string& name);
    // Sets extra graphic n (clamped to 1 .. 5), growing the list with empty names; trailing empty names go.
    void SetOverlayGraphic(const std::string& name, int n);
    // Turns toward the vector (screen orientation, y down) in one of eight directions.
    void FaceVector(int dx, int dy);
    // Sets `moving` when the drawn position differs from the position (with the pixel offset); returns it.
    bool UpdateMovingFlag();
    // The character's save record at the save position; in counting mode only the position moves. Always true.
    bool WriteToSave() const;
    // Reads the save record of the save's format version. False when the data ends early or is damaged (the
    // stream's overflow flag is set; fields read so far keep their new values, the others their old ones).
    bool ReadFromSave();

    // Movement on the half-tile grid of the live map (LiveMapState) beside the live player (LivePlayer). A step
    // changes the grid position only; the drawn position follows over the next frames (UpdateSlide).
    // May the character, standing at (x, y), step once in direction d (0: may it stand there)?
    bool CanPass(int x, int y, int d);
    // Places the character at (px, py): tiles for unit 0, half tiles for 1. A position past the map's right or
    // lower edge is reported and drawn back onto the map's last tile.
    void PlaceAt(int px, int py, int unit);
    void StepDown(bool turn);
    void StepLeft(bool turn);
    void StepRight(bool turn);
    void StepUp(bool turn);
    void StepDownLeft(bool turn);
    void StepDownRight(bool turn);
    void StepUpLeft(bool turn);
    void StepUpRight(bool turn);
    // One step by direction code (1 to 9 but 5); any other code does nothing.
    void StepToward(int direction, bool turn);
    void StepRandom();
    void MoveTowardPlayer();
    // Approaches a character (byCharacter: a is a map event id, -2 the player, -3 and below a follower) or the
    // tile (a, b). False when there is no such target or the character already stands on it.
    bool MoveToward(bool byCharacter, int a, int b);
    void MoveAwayFromPlayer();
    void StepBackward();
    // Jumps by (dx, dy) steps; (0, 0) jumps in place.
    void Jump(int dx, int dy);
    void TurnRight();
    void TurnLeft();
    void TurnTowardPlayer();
    void TurnAwayFromPlayer();
    // Moves the drawn position by (dx, dy) pixels, the grid position crossing half tiles with it as far as the
    // way is free; the player's move takes the camera along.
    void MoveByOffset(int dx, int dy);

    // The frame update: glide, jump arc, timed effects, shake, walking animation, wait and history.
    void UpdateSlide();
    // The two halves of the glide step, called by UpdateSlide.
    void UpdateMove();
    void UpdateStand();
    // Screen position of the foot point in pixels; wrap brings a looping map's far copy back on screen.
    int GetScreenX(bool wrap) const;
    int GetScreenY(bool wrap) const;
    // The screen y without jump lift and height.
    int GetScreenBaseY() const;

    std::string graphicName;
    std::int32_t id = -2;  // -2 the player, -3 .. -7 the followers, else the map event's id
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t unusedA = 0;  // kept with the character; nothing reads them
    std::int32_t unusedB = 0;
    std::int32_t fineX = 0;  // drawn position in quarter pixels
    std::int32_t fineY = 0;
    std::int32_t tileId = -1;
    std::int16_t opacity = 255;
    std::int16_t blendMode = 0;
    std::int16_t direction = 2;
    std::int16_t pattern = 1;
    std::int16_t restPattern = 0;
    std::int16_t pageDirection = 2;
    std::int16_t chipLayout = 0;  // -1 single figure, 0 standard, 1 "T" layout, 2 "TX" layout
    std::uint8_t routeForced = 0;
    std::uint8_t through = 0;
    std::uint8_t isPlayer = 0;
    std::uint8_t eightDirections = 1;
    std::uint8_t drawFlag = 0;
    std::uint8_t unusedFlag = 0;  // copied with the character; nothing sets it
    std::int16_t moveType = 0;
    std::int16_t speed = 3;
    std::int16_t animSpeed = 2;
    std::int16_t frequency = 6;
    std::int16_t animStep = 0;
    std::int16_t animBase = 0;
    std::int32_t stopFrames = 0;
    std::int32_t jumpCount = 0;
    std::int32_t jumpPeak = 0;
    std::int32_t waitFrames = 0;
    std::int32_t savedDirection = 0;
    MoveRoute route;
    MoveRoute savedRoute;
    std::int16_t routeIndex = 0;
    std::int16_t savedRouteIndex = 0;
    std::uint8_t walkAnim = 1;
    std::uint8_t stepAnim = 0;
    std::uint8_t dirFixed = 0;
    std::uint8_t aboveAll = 0;
    std::uint8_t facingSaved = 0;
    std::int32_t stepWidth = 1;
    std::uint8_t keptFlag = 0;  // copied with the character; nothing reads it
    std::uint8_t tallFootprint = 0;
    std::uint8_t diagonalSlide = 0;
    std::uint8_t diagonalSlideOnce = 0;
    std::int16_t lastShadow = -1;
    std::uint8_t erased = 0;
    std::uint8_t isFollower = 0;
    std::uint8_t stepRecorded = 0;
    std::uint8_t moving = 0;
    std::uint8_t movedLastFrame = 0;
    std::int32_t height = 0;
    std::vector<std::int32_t> keptInts;  // saved with the character; nothing else reads them
    std::int32_t drawnCellWidth = 0;
    std::int32_t drawnCellHeight = 0;
    std::int32_t flashColor = 0;
    std::int32_t flashLength = 1;
    std::int32_t flashFramesLeft = 0;
    std::int32_t shakeX = 0;
    std::int32_t shakeY = 0;
    std::int32_t shakeCount = 0;
    std::int32_t shakePeriod = 1;
    std::int32_t shakeTimer = 0;
    std::int32_t shiftX = 0;
    std::int32_t shiftY = 0;
    std::int32_t cycleColor = 0;
    std::int32_t cyclePeriod = 0;
    std::int32_t cyclePhase = 0;
    std::int32_t cycleMode = 0;
    std::int32_t lastStep = 0;
    std::uint8_t movedTwoFramesAgo = 0;
    std::vector<std::uint8_t> optionBytes{0};  // byte 0 the shadow number; bytes 1, 2 widen an event's area
    std::vector<std::int32_t> followerTrail;
    std::int32_t fadeTarget = 0;
    std::int32_t fadeStart = 0;
    std::int32_t fadeFramesLeft = 0;
    std::int32_t fadeLength = 0;
    std::vector<std::string> extraGraphics;  // at most five names, never ending with an empty one
    std::int32_t patternOverride = 0;
    std::int32_t walkInPlace = 0;
    std::int32_t extraGraphicsChanged = 0;
    std::uint8_t useMask = 0;
    CharacterSprite* sprite = nullptr;  // the sprite that draws the character; not owned
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
    std::int32_t offsetActive = 0;
    std::int32_t offsetCrossed = 0;
    std::int32_t offsetRequestedX = 0;
    std::int32_t offsetRequestedY = 0;
    std::int32_t offsetDoneX = 0;
    std::int32_t offsetDoneY = 0;
    std::int32_t prevDoneX = 0;
    std::int32_t prevPrevDoneX = 0;
    std::int32_t prevDoneY = 0;
    std::int32_t prevPrevDoneY = 0;
    std::vector<std::int32_t> offsetTrailX;
    std::vector<std::int32_t> offsetTrailY;
    std::uint8_t offsetTrailRecorded = 0;
    double animCounter = 0.0;
};

// No map event that shows something blocks the live player at half tile (x, y).
bool IsPositionClearOfEvents(int x, int y);

// The camera follows a character that moved from (oldFineX, oldFineY) to its drawn position, once it passes the
// middle of the screen (moved by the camera shift) in the direction of the move; nothing while the screen is
// locked. The player's pixel moves and its frame update call it.
void FollowWithCamera(const Game_Character& c, int oldFineX, int oldFineY);

}  // namespace Game
