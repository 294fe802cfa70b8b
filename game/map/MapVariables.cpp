// The character information, graphic names, scroll and player movement that the variables read and write.
#include "game/map/MapVariables.h"

#include <cstdint>
#include <optional>
#include <string>

#include "game/map/GameCharacter.h"
#include "game/map/GamePlayer.h"
#include "game/map/MapState.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/ScreenState.h"
#include "game/state/StateCalls.h"
#include "game/state/VariableStore.h"

namespace Game {

namespace {

// Variables are 32-bit: arithmetic on values a script may choose wraps around instead of overflowing.
std::int32_t Wrap(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

// Bounds v to [low, high], testing low first, so if low were above high the result would be high;
// the bounds must fit 32 bits for the narrowing cast to keep the value.
std::int32_t Clamp(std::int64_t v, std::int64_t low, std::int64_t high) {
    if (v < low) v = low;
    if (v > high) v = high;
    return static_cast<std::int32_t>(v);
}

// Number 0 is the player and 1..followers.size() the follower at n − 1; any other n, negatives
// included, gives null. The pointer aims into the followers vector, so it is good only while that
// vector is not resized.
Game_Character* PartyCharacter(int n) {
    Game_Player& player = LivePlayer();
    if (n == 0) return &player;
    if (n >= 1 && n <= static_cast<int>(player.followers.size())) return &player.followers[static_cast<std::size_t>(n - 1)];
    return nullptr;
}

// IDs below PartyInfoBase are read as map-event information and all higher ones as party
// information; no upper bound is checked here.
bool IsEventInfo(int id) { return id < PartyInfoBase; }

// The character named by a character-information ID (9,100,000 - 9,189,999), or null when it is not there.
Game_Character* InfoCharacter(int id) {
    // The event number is (id mod MapEventInfoBase) / 10 and the field is the last digit, so a
    // remainder of 123 names event 12, field 3. A failed lookup or an index outside events gives
    // null.
    if (IsEventInfo(id)) {
        MapState& state = LiveMapState();
        int index = state.map.FindMapEventIndex((id % MapEventInfoBase) / 10);
        if (index < 0 || index >= static_cast<int>(state.events.size())) return nullptr;
        return &state.events[static_cast<std::size_t>(index)];
    }
    // Party numbers past the follower count give null through PartyCharacter.
    return PartyCharacter((id % PartyInfoBase) / 10);
}

// Fields 0 and 1 halve x and y, truncating toward zero (x = 7 reads 3, x = −7 reads −3); field 5
// reads 0 when there are no option bytes; field 9 reads 0.
std::int32_t ReadCharacterField(const Game_Character& c, int field) {
    switch (field) {
        case 0: return c.x / 2;
        case 1: return c.y / 2;
        case 2: return c.x;
        case 3: return c.y;
        case 4: return c.height;
        case 5: return c.optionBytes.empty() ? 0 : c.optionBytes[0];
        case 6: return c.direction;
        case 7: return c.offsetX;
        case 8: return c.offsetY;
        default: return 0;
    }
}

// partyIndex is used only for field 5 of a party character, where the value is mirrored into the
// screen state.
void WriteCharacterField(Game_Character& c, int field, std::int32_t value, bool isEvent, int partyIndex) {
    // A map event chooses its page first, so that the new page does not undo the write.
    if (isEvent && (field == 5 || field == 6)) c.RefreshEventPage(1);
    switch (field) {
        // Doubling goes through 64 bits and Wrap, so 0x40000000 becomes INT32_MIN instead of
        // overflowing; fields 2 and 3 store the value as given.
        case 0: c.x = Wrap(std::int64_t{value} * 2); break;
        case 1: c.y = Wrap(std::int64_t{value} * 2); break;
        case 2: c.x = value; break;
        case 3: c.y = value; break;
        case 4: c.height = value; break;
        case 5: {
            // An empty option vector gets one byte first; only the low 8 bits are kept, so 300
            // stores 44.
            if (c.optionBytes.empty()) c.optionBytes.resize(1);
            c.optionBytes[0] = static_cast<std::uint8_t>(value);
            // Map events stop here. The player's mirror is truncated to 16 bits while a follower's
            // is stored whole, and a follower index past PartyMembers is not mirrored.
            if (isEvent) break;
            ScreenState& screen = LiveScreenState();
            if (partyIndex == 0) {
                screen.PartyValue = static_cast<std::int16_t>(value);
            } else if (partyIndex >= 1 && partyIndex <= static_cast<int>(screen.PartyMembers.size())) {
                screen.PartyMembers[static_cast<std::size_t>(partyIndex - 1)] = value;
            }
            break;
        }
        case 6: {
            // The direction is clamped to 1..9. Without eight directions every odd value is
            // replaced: 1, 3 and 5 become 2, while 7 and 9 become 8. With eight directions only 5
            // is replaced, by 2.
            int d = value < 1 ? 1 : value > 9 ? 9 : value;
            if (c.eightDirections == 0) {
                if (d % 2 == 1) d = d < 7 ? 2 : 8;
            } else if (d == 5) {
                d = 2;
            }
            c.direction = static_cast<std::int16_t>(d);
            break;
        }
        // MoveByOffset gets the difference from the current offset, so writing 5 while offsetX is
        // 2 moves by 3; the difference wraps at 32 bits.
        case 7: c.MoveByOffset(Wrap(std::int64_t{value} - c.offsetX), 0); break;
        case 8: c.MoveByOffset(0, Wrap(std::int64_t{value} - c.offsetY)); break;
        default: break;
    }
}

// ---- map scroll (system variables 104, 105) ----

std::int32_t ReadMapScroll(bool vertical) {
    const MapState& map = LiveMapState();
    // The map size is tiles × ChipSize; cameraX and cameraY hold four times the scroll, which is
    // why they are divided by 4 here and multiplied by 4 in WriteMapScroll.
    const std::int64_t t = ChipSize;
    const std::int64_t tiles = vertical ? map.GetHeight() : map.GetWidth();
    const std::int64_t size = tiles * t;
    if (size <= 0) return 0;  // no map entered
    const std::int64_t s = (vertical ? map.cameraY : map.cameraX) / 4;
    // The remainder keeps the camera's sign, and the loop lowers values above the bound by whole
    // map sizes: for a 30-tile-wide map with chip size t the bound is 20t, so a remainder of 25t
    // reads as −5t.
    std::int64_t r = s % size;
    if (vertical) {
        // Vertically the bound is (tiles − 7.5) chips, compared as a double so the half chip is
        // kept.
        const double limit = (static_cast<double>(tiles) - 7.5) * static_cast<double>(t);
        while (static_cast<double>(r) > limit) r -= size;
    } else {
        while (r > (tiles - 10) * t) r -= size;
    }
    return static_cast<std::int32_t>(r);
}

void WriteMapScroll(bool vertical, std::int32_t value) {
    MapState& map = LiveMapState();
    const std::int64_t t = ChipSize;
    std::int64_t v = value;
    // A looping map allows scrolls below zero; a non-looping map is held to 0..(w − 20) chips, and
    // one narrower than 20 tiles always gets 0.
    if (!vertical) {
        const std::int64_t w = map.GetWidth();
        if (map.loopX)
            v = Clamp(v, 1 - 10 * t, (w - 10) * t);
        else
            v = (w - 20) * t < 0 ? 0 : Clamp(v, 0, (w - 20) * t);
        // The scroll is stored times 4, clamped to 32 bits.
        map.cameraX = Clamp(v * 4, INT32_MIN, INT32_MAX);
    } else {
        const std::int64_t h = map.GetHeight();
        if (map.loopY) {
            // Looping vertical bounds run from −7.5 chips − 1 to (h − 7.5) chips + 1, each
            // truncated toward zero after the double multiply.
            const std::int64_t low = -static_cast<std::int64_t>(static_cast<double>(t) * 7.5) - 1;
            const std::int64_t high = static_cast<std::int64_t>((static_cast<double>(h) - 7.5) * static_cast<double>(t) + 1);
            v = Clamp(v, low, high);
        } else {
            // Non-looping vertical bound is (h − 15) chips + 1; when that is negative the scroll
            // is forced to 0.
            const std::int64_t high = (h - 15) * t + 1;
            v = high < 0 ? 0 : Clamp(v, 0, high);
        }
        map.cameraY = Clamp(v * 4, INT32_MIN, INT32_MAX);
    }
}

}  // namespace

// The callbacks capture nothing and look up the live map and player on every call, so they always
// act on whichever map is live at that moment.
void InstallMapVariables() {
    VariableStoreServices& v = VariableServices;
    v.LiveMapId = [] { return LiveMapState().mapId; };
    // An ID naming no character gives nullopt; the field is the ID's last digit.
    v.ReadCharacterInfo = [](int id) -> std::optional<std::int32_t> {
        const Game_Character* c = InfoCharacter(id);
        if (c == nullptr) return std::nullopt;
        return ReadCharacterField(*c, id % 10);
    };
    // Writes to a missing character are dropped without notice.
    v.WriteCharacterInfo = [](int id, std::int32_t value) {
        Game_Character* c = InfoCharacter(id);
        if (c != nullptr) WriteCharacterField(*c, id % 10, value, IsEventInfo(id), (id % PartyInfoBase) / 10);
    };
    v.CharacterGraphic = [](int id) -> std::optional<std::string> {
        const Game_Character* c = InfoCharacter(id);
        if (c == nullptr) return std::nullopt;
        return c->graphicName;
    };
    // Returns false when no character matches. A map event refreshes its page before the name is
    // set, as fields 5 and 6 do, so that the page change cannot replace the new graphic.
    v.SetCharacterGraphic = [](int id, const std::string& name) {
        Game_Character* c = InfoCharacter(id);
        if (c == nullptr) return false;
        if (IsEventInfo(id)) c->RefreshEventPage(1);
        c->SetGraphicName(name);
        return true;
    };
    v.PlayerMoving = [] { return LivePlayer().UpdateMovingFlag(); };
    // The scroll callbacks take a bool that selects the vertical axis when true.
    v.MapScroll = ReadMapScroll;
    v.SetMapScroll = WriteMapScroll;
}

}  // namespace Game
