// The records of event scripts: commands, move routes, map-event pages and map events, with their readers.
//
// All records are plain values: copying copies every member, moving moves texts and lists. The readers take
// their items from DataStream: the data-file half for map files and common-event files (a file must be open in
// it, past its header), the save half for move routes in save data. Every count read is checked against the
// bytes that remain, so damaged data marks the stream (DataStream::DataOverflow, or DataStream::Overflow for the
// save half) instead of allocating or reading beyond it; the loaders refuse the file then. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Game {

// One step of a move route.
struct MoveCommand {
    std::uint8_t code = 0;
    std::vector<std::int32_t> arguments;  // at most 255
    std::string text;                     // at most 254 bytes
};

// Movement settings and a custom route; also held by every map character.
struct MoveRoute {
    std::uint8_t moveType = 0;        // 0 none, 1 custom route, 2 random, 3 toward the player
    std::uint8_t animationSpeed = 3;
    std::uint8_t moveSpeed = 3;
    std::uint8_t frequency = 3;
    std::uint8_t options = 3;         // character flag bits; bit 6 half a tile up, bit 7 half a tile left
    std::uint8_t routeFlags = 2;      // bit 0 repeat, bit 1 skip a move that cannot be made
    std::vector<MoveCommand> commands;
};

// One command of a script: int arguments with the code first, the indent, text arguments and, for the
// move-route command, one route. The prepared lists are filled only by the preparation of common events.
struct EventCommand {
    std::vector<std::int32_t> intArgs{0};
    std::uint8_t indent = 0;
    std::vector<std::string> stringArgs;
    std::vector<std::u16string> wideArgs;
    std::vector<MoveRoute> moveRoutes;
    std::vector<std::int32_t> preparedValues;
    std::vector<std::int32_t*> preparedOperands;

    int Code() const { return intArgs.empty() ? 0 : intArgs[0]; }
};

// A page's trigger and its four start conditions: operator bit 0 turns a condition on, the upper four bits
// choose the comparison; the operands are variable IDs (the right one may be a literal value).
struct PageConditions {
    std::uint8_t trigger = 0;
    std::array<std::uint8_t, 4> operators{0x20, 0x20, 0x20, 0x20};
    std::array<std::int32_t, 4> left{};
    std::array<std::int32_t, 4> right{};
};

// One page of a map event.
struct EventPage {
    std::int32_t graphicNumber = -1;
    std::string graphicFile;
    std::u16string graphicFileWide;
    std::uint8_t direction = 2;
    std::uint8_t animationFrame = 1;
    std::uint8_t opacity = 255;
    std::uint8_t blendMode = 0;
    PageConditions conditions;
    MoveRoute route;
    std::int32_t commandCount = 0;  // as stored
    std::vector<EventCommand> commands{EventCommand()};
    std::vector<std::uint8_t> extraBytes{0, 0, 0};  // bytes 1 and 2 widen the touch-trigger area
};

// One event placed on a map.
struct MapEvent {
    std::int32_t id = -1;
    std::string name;
    std::u16string nameWide;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t pageCount = 1;  // as stored
    std::vector<std::uint8_t> extraBytes;
    std::vector<EventPage> pages{EventPage()};
};

// The code that ends every loaded command list.
constexpr std::int32_t EndOfListCode = -1;

// One command from the data-file half. False when the data is damaged (a negative count, or fewer bytes than
// the counts ask for).
bool ReadEventCommand(EventCommand& command);
// `count` commands from the data-file half into `commands`, the last one's code then set to -1. A count of 0
// gives one end command. False when the count is negative or the data is damaged.
bool ReadCommandList(std::vector<EventCommand>& commands, std::int32_t count);
// A move route from the data-file half (fromSave false) or the save half (true). False when its command count
// is above 65,536 (the six bytes are taken, the commands stay as they were) or the data runs out.
bool ReadMoveRoute(MoveRoute& route, bool fromSave);
bool ReadMoveCommand(MoveCommand& command, bool fromSave);
// Writes a move route at the save position (counting or writing pass). At most 255 arguments and 254 text
// bytes of each command are written.
void WriteMoveRoute(const MoveRoute& route);
// One page of a map file, and the head of a map event (without its pages), from the data-file half.
bool ReadEventPage(EventPage& page);
bool ReadMapEvent(MapEvent& event);

// Cuts a UTF-8 text to at most `limit` bytes, never inside a character.
void LimitTextBytes(std::string& text, std::size_t limit);

}  // namespace Game
