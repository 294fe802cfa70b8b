// The map character record: construction, movement settings, graphic names, facing and the save record.
#include "game/map/GameCharacter.h"

#include <algorithm>
#include <cmath>

#include "game/data/DataStream.h"
#include "game/data/GameInfo.h"
#include "game/map/MapSaveItems.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/MapShellFlags.h"

namespace Game {

using namespace MapSave;

// The start pattern, 2 for five patterns and 1 otherwise, matches the rest pattern
// ApplyMoveSettings picks. The empty graphic name marks the graphics as changed.
Game_Character::Game_Character() {
    pattern = GameInfo.AnimationPatterns() == 5 ? 2 : 1;
    eightDirections = GameInfo.CharacterDirections() == 8 ? 1 : 0;
    SetGraphicName(std::string());
    optionBytes.assign(1, 0);
    ApplyMoveSettings();
}

void Game_Character::ApplyMoveSettings() {
    tallFootprint = GameInfo.TwoRowFootprint() == 1 ? 1 : 0;
    stepWidth = GameInfo.WholeTileMovement() == 1 ? 2 : 1;
    int patterns = GameInfo.AnimationPatterns();
    // Other pattern counts leave animBase and restPattern as they were.
    if (patterns == 3) animBase = restPattern = 1;
    else if (patterns == 5) animBase = restPattern = 2;
}

namespace {
bool Contains(const std::string& text, const char* a, const char* b) {
    return text.find(a) != std::string::npos || text.find(b) != std::string::npos;
}
// Erased map events keep their graphics; the player and the followers never count as erased here.
bool GraphicLocked(const Game_Character& c) { return c.erased && !c.isPlayer && !c.isFollower; }
}  // namespace

void Game_Character::SetGraphicName(const std::string& name) {
    // The name, layout and change flag are all left untouched for a locked character.
    if (GraphicLocked(*this)) return;
    graphicName = name;
    chipLayout = 0;
    // Only all-lower or all-upper extensions match. The checks run in order, so a later match
    // overrides an earlier one.
    if (Contains(name, "T.png", "T.PNG")) chipLayout = 1;
    if (Contains(name, "TX.png", "TX.PNG")) chipLayout = 2;
    if (Contains(name, "$.png", "$.PNG")) chipLayout = -1;
    characterGraphicsChanged = 1;
}

void Game_Character::SetOverlayGraphic(const std::string& name, int n) {
    if (GraphicLocked(*this)) return;
    // Slots outside 1 to 5 are pinned to the nearest end. The list grows just enough to hold slot
    // n.
    n = std::clamp(n, 1, 5);
    if (extraGraphics.size() < static_cast<std::size_t>(n)) extraGraphics.resize(static_cast<std::size_t>(n));
    // Trailing empty names are trimmed after the flag is set. Clearing slot 3 of a three-entry
    // list leaves two entries, or fewer if slot 2 is also empty.
    extraGraphics[static_cast<std::size_t>(n - 1)] = name;
    extraGraphicsChanged = 1;
    while (!extraGraphics.empty() && extraGraphics.back().empty()) extraGraphics.pop_back();
}

void Game_Character::FaceVector(int dx, int dy) {
    if (dirFixed || !eightDirections) return;
    // atan2(dx, -dy) measures the angle clockwise from straight up, with screen y growing
    // downward. t holds it in tenths of a degree.
    double a = std::atan2(static_cast<double>(dx), static_cast<double>(-static_cast<std::int64_t>(dy)));
    int t = static_cast<int>(a / 3.1415926535 * 1800 + 3600) % 3600;
    static const std::int16_t bySector[9] = {8, 9, 6, 3, 2, 1, 4, 7, 8};
    // Each 45-degree sector centred on a direction maps to its numpad code. The ninth entry
    // catches angles near 360. For example, dx 1 and dy 0 gives t 900, index 2, direction 6.
    direction = bySector[(t + 225) / 450];
    stopFrames = 0;
}

bool Game_Character::UpdateMovingFlag() {
    std::int64_t restX = static_cast<std::int64_t>(fineX) - 4LL * offsetX;
    std::int64_t restY = static_cast<std::int64_t>(fineY) - 4LL * offsetY;
    // The character counts as still only when its fine position, with the offset taken out, sits
    // exactly on its tile's grid point.
    bool still = restX == static_cast<std::int64_t>(x) * ChipSize * 2 && restY == static_cast<std::int64_t>(y) * ChipSize * 2;
    moving = still ? 0 : 1;
    return moving != 0;
}

bool Game_Character::WriteToSave() const {
    // The newest layout is always written. The field order must match ReadFromSave for that
    // version.
    DataStream::PutInt(id);
    DataStream::PutInt(x);
    DataStream::PutInt(y);
    DataStream::PutInt(height);
    DataStream::PutByte(erased);
    DataStream::PutInt(tileId);
    DataStream::PutText16(graphicName);
    DataStream::PutWord(opacity);
    DataStream::PutWord(blendMode);
    DataStream::PutWord(direction);
    DataStream::PutWord(pattern);
    DataStream::PutByte(routeForced);
    DataStream::PutByte(through);
    WriteMoveRoute(route);
    WriteMoveRoute(savedRoute);
    DataStream::PutWord(moveType);
    DataStream::PutWord(speed);
    DataStream::PutWord(frequency);
    DataStream::PutWord(animSpeed);
    DataStream::PutWord(routeIndex);
    DataStream::PutWord(savedRouteIndex);
    DataStream::PutByte(dirFixed);
    DataStream::PutByte(aboveAll);
    DataStream::PutByte(facingSaved);
    // Each variable-length list is preceded by its element count.
    DataStream::PutInt(static_cast<std::int32_t>(keptInts.size()));
    for (std::int32_t v : keptInts) DataStream::PutInt(v);
    DataStream::PutByte(walkAnim);
    DataStream::PutByte(stepAnim);
    DataStream::PutInt(cycleColor);
    DataStream::PutInt(cyclePeriod);
    DataStream::PutInt(cyclePhase);
    DataStream::PutInt(cycleMode);
    DataStream::PutInt(stepWidth);
    DataStream::PutInt(fadeTarget);
    DataStream::PutInt(fadeLength);
    DataStream::PutInt(fadeFramesLeft);
    DataStream::PutWord(static_cast<std::int16_t>(extraGraphics.size()));
    for (const std::string& name : extraGraphics) {
        // A longer name would make the save unreadable: the reader takes at most this many bytes.
        std::string cut = name;
        LimitTextBytes(cut, MaxExtraGraphicNameBytes);
        DataStream::PutText16(cut);
    }
    DataStream::PutInt(patternOverride);
    DataStream::PutByte(useMask);
    DataStream::PutInt(offsetX);
    DataStream::PutInt(offsetY);
    DataStream::PutInt(walkInPlace);
    DataStream::PutWord(restPattern);
    DataStream::PutWord(pageDirection);
    return true;
}

namespace {
// An extra graphic name: its 16-bit count is looked at first, so a name above the limit is refused unread.
bool GetExtraGraphicName(std::string& name) {
    // The 16-bit length is peeked little-endian without moving the read position. With fewer than
    // two bytes left, GetText16 handles the read alone.
    if (BytesLeft() >= 2) {
        const std::uint8_t* p = DataStream::SaveBuffer + DataStream::SavePosition;
        unsigned count = static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8;
        if (count > static_cast<unsigned>(MaxExtraGraphicNameBytes) + 1) return Refuse();
    }
    return DataStream::GetText16(name);
}
}  // namespace

bool Game_Character::ReadFromSave() {
    const int version = DataStream::SaveDataVersion;
    // `erased` is read before the name, so SetGraphicName below ignores the saved name for an
    // erased map event.
    if (!GetAll(id, x, y, height, erased)) return false;
    // The fine position starts on the tile's grid point. From version 138 the offset is added
    // below.
    fineX = FineOf(x, ChipSize);
    fineY = FineOf(y, ChipSize);
    std::string name;
    if (!Get(tileId) || !DataStream::GetText16(name)) return false;
    SetGraphicName(name);
    if (!GetAll(opacity, blendMode, direction, pattern, routeForced, through)) return false;
    if (!ReadMoveRoute(route, true) || !ReadMoveRoute(savedRoute, true)) return Refuse();
    if (!GetAll(moveType, speed, frequency, animSpeed, routeIndex, savedRouteIndex, dirFixed, aboveAll, facingSaved))
        return false;
    std::int32_t keptCount = 0;
    // The saved count is vetted before the list is sized from it.
    if (!Get(keptCount) || !CountFits(keptCount, 4)) return false;
    keptInts.resize(static_cast<std::size_t>(keptCount));
    for (std::int32_t& v : keptInts)
        if (!Get(v)) return false;
    // Fields added at later save versions are read only when the save's version reaches them.
    // Otherwise they keep their constructor values.
    if (version >= 112 && !GetAll(walkAnim, stepAnim)) return false;
    if (version >= 115 && !GetAll(cycleColor, cyclePeriod, cyclePhase, cycleMode)) return false;
    if (version >= 120 && !Get(stepWidth)) return false;
    if (version >= 133 && !GetAll(fadeTarget, fadeLength, fadeFramesLeft)) return false;
    if (version >= 138) {
        std::int16_t extraCount = 0;
        if (!Get(extraCount) || !CountFits(extraCount, 2)) return false;
        extraGraphics.resize(static_cast<std::size_t>(extraCount));
        for (int i = 0; i < extraCount; ++i) {
            std::string extra;
            if (!GetExtraGraphicName(extra)) return false;
            // Setting an empty name trims the list, so an entry may be gone by the time its name is read.
            if (extraGraphics.size() <= static_cast<std::size_t>(i)) extraGraphics.resize(static_cast<std::size_t>(i) + 1);
            extraGraphics[static_cast<std::size_t>(i)] = extra;
            SetOverlayGraphic(extra, i + 1);
        }
        if (!GetAll(patternOverride, useMask, offsetX, offsetY)) return false;
        // Adding four times the offset reproduces the target UpdateMove steers toward, so a loaded
        // character does not glide on its first frame.
        fineX = static_cast<std::int32_t>(fineX + 4LL * offsetX);
        fineY = static_cast<std::int32_t>(fineY + 4LL * offsetY);
    }
    if (version >= 139 && !Get(walkInPlace)) return false;
    if (version >= 140 && !GetAll(restPattern, pageDirection)) return false;
    return true;
}

}  // namespace Game
