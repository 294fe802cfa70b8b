// Readers of event commands, move routes, map-event pages and map-event heads, and the save form of routes.
#include "game/data/EventData.h"

#include "game/data/DataStream.h"

namespace Game {

namespace {

constexpr std::int32_t kMaxRouteCommands = 65536;
// The fewest bytes a stored command can take: argument count, indent, text count, route flag.
constexpr long long kMinCommandBytes = 4;
// The fewest bytes of a move command: code, argument count, text count.
constexpr long long kMinMoveCommandBytes = 3;

long long SaveRemaining() { return static_cast<long long>(DataStream::SaveSize) - DataStream::SavePosition; }

// Marks the data-file half as damaged; always false, for returning.
bool DataDamaged() {
    DataStream::DataOverflow = true;
    return false;
}

// A signed count byte of the data-file half: -1 (and the data marked) when negative.
int SignedCount() {
    int n = static_cast<std::int8_t>(DataStream::ReadByte());
    if (DataStream::DataOverflow) return -1;
    if (n < 0) DataDamaged();
    return n;
}

}  // namespace

void LimitTextBytes(std::string& text, std::size_t limit) {
    if (text.size() <= limit) return;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
}

bool ReadMoveCommand(MoveCommand& command, bool fromSave) {
    if (!fromSave) {
        command.code = DataStream::ReadByte();
        int k = DataStream::ReadByte();
        if (DataStream::DataOverflow || k * 4LL > DataStream::Remaining()) return DataDamaged();
        command.arguments.assign(static_cast<std::size_t>(k), 0);
        for (int i = 0; i < k; ++i) command.arguments[static_cast<std::size_t>(i)] = DataStream::ReadInt();
        command.text = DataStream::ReadShortText();
        return !DataStream::DataOverflow;
    }
    std::uint8_t k = 0;
    if (!DataStream::GetByte(command.code) || !DataStream::GetByte(k)) return false;
    if (k * 4LL > SaveRemaining()) {
        DataStream::Overflow = 1;
        return false;
    }
    command.arguments.assign(k, 0);
    for (std::int32_t& v : command.arguments)
        if (!DataStream::GetInt(v)) return false;
    return DataStream::GetShortText(command.text);
}

bool ReadMoveRoute(MoveRoute& route, bool fromSave) {
    std::uint8_t bytes[6] = {};
    std::int32_t count = 0;
    if (fromSave) {
        for (std::uint8_t& b : bytes)
            if (!DataStream::GetByte(b)) return false;
        if (!DataStream::GetInt(count)) return false;
    } else {
        for (std::uint8_t& b : bytes) b = DataStream::ReadByte();
        count = DataStream::ReadInt();
        if (DataStream::DataOverflow) return false;
    }
    // Stored order: animation speed, move speed, frequency, move type, options, route flags.
    route.animationSpeed = bytes[0];
    route.moveSpeed = bytes[1];
    route.frequency = bytes[2];
    route.moveType = bytes[3];
    route.options = bytes[4];
    route.routeFlags = bytes[5];
    if (count > kMaxRouteCommands) return false;
    long long remaining = fromSave ? SaveRemaining() : DataStream::Remaining();
    if (count < 0 || count * kMinMoveCommandBytes > remaining) {
        if (fromSave)
            DataStream::Overflow = 1;
        else
            DataStream::DataOverflow = true;
        return false;
    }
    route.commands.assign(static_cast<std::size_t>(count), MoveCommand());
    bool ok = true;
    for (MoveCommand& command : route.commands) {
        if (!ReadMoveCommand(command, fromSave)) ok = false;
        // Past the end of the data nothing further can be read.
        if (fromSave ? DataStream::Overflow != 0 : DataStream::DataOverflow) return false;
    }
    return ok;
}

void WriteMoveRoute(const MoveRoute& route) {
    DataStream::PutByte(route.animationSpeed);
    DataStream::PutByte(route.moveSpeed);
    DataStream::PutByte(route.frequency);
    DataStream::PutByte(route.moveType);
    DataStream::PutByte(route.options);
    DataStream::PutByte(route.routeFlags);
    DataStream::PutInt(static_cast<std::int32_t>(route.commands.size()));
    for (const MoveCommand& command : route.commands) {
        // The count is a byte: more arguments than it can say are not written, so the record stays readable.
        std::size_t k = command.arguments.size() > 255 ? 255 : command.arguments.size();
        DataStream::PutByte(command.code);
        DataStream::PutByte(static_cast<std::uint8_t>(k));
        for (std::size_t i = 0; i < k; ++i) DataStream::PutInt(command.arguments[i]);
        DataStream::PutShortText(command.text);
    }
}

bool ReadEventCommand(EventCommand& command) {
    int n = SignedCount();
    if (n < 0) return false;
    if (n * 4LL > DataStream::Remaining()) return DataDamaged();
    // A command always keeps its code slot, even when none is stored.
    command.intArgs.assign(static_cast<std::size_t>(n > 0 ? n : 1), 0);
    for (int i = 0; i < n; ++i) command.intArgs[static_cast<std::size_t>(i)] = DataStream::ReadInt();
    command.indent = DataStream::ReadByte();
    int m = SignedCount();
    if (m < 0) return false;
    if (m * 4LL > DataStream::Remaining()) return DataDamaged();
    command.stringArgs.assign(static_cast<std::size_t>(m), std::string());
    for (std::string& text : command.stringArgs) text = DataStream::ReadText();
    int r = static_cast<std::int8_t>(DataStream::ReadByte());
    if (DataStream::DataOverflow) return false;
    if (r >= 1) {
        command.moveRoutes.assign(1, MoveRoute());
        ReadMoveRoute(command.moveRoutes[0], false);
    }
    return !DataStream::DataOverflow;
}

bool ReadCommandList(std::vector<EventCommand>& commands, std::int32_t count) {
    if (count < 0 || count * kMinCommandBytes > DataStream::Remaining()) return DataDamaged();
    commands.clear();
    // An empty stored list still ends with an end command, so the last code can always be set.
    commands.resize(static_cast<std::size_t>(count > 0 ? count : 1));
    bool ok = true;
    for (std::int32_t i = 0; i < count && ok; ++i) ok = ReadEventCommand(commands[static_cast<std::size_t>(i)]);
    // Even a list cut short by damage ends with the end command, so nothing runs past it.
    commands.back().intArgs[0] = EndOfListCode;
    return ok;
}

bool ReadEventPage(EventPage& page) {
    DataStream::Skip(1);
    page.graphicNumber = DataStream::ReadInt();
    page.graphicFile = DataStream::ReadText();
    page.direction = DataStream::ReadByte();
    page.animationFrame = DataStream::ReadByte();
    page.opacity = DataStream::ReadByte();
    page.blendMode = DataStream::ReadByte();
    page.conditions.trigger = DataStream::ReadByte();
    for (std::uint8_t& op : page.conditions.operators) op = DataStream::ReadByte();
    for (std::int32_t& v : page.conditions.left) v = DataStream::ReadInt();
    for (std::int32_t& v : page.conditions.right) v = DataStream::ReadInt();
    if (DataStream::DataOverflow) return false;
    ReadMoveRoute(page.route, false);
    if (DataStream::DataOverflow) return false;
    page.commandCount = DataStream::ReadInt();
    if (DataStream::DataOverflow || !ReadCommandList(page.commands, page.commandCount)) return false;
    std::int32_t n = DataStream::ReadInt();
    if (DataStream::DataOverflow || n < 0 || n > DataStream::Remaining()) return DataDamaged();
    page.extraBytes.assign(static_cast<std::size_t>(n), 0);
    for (std::uint8_t& b : page.extraBytes) b = DataStream::ReadByte();
    DataStream::Skip(1);
    return !DataStream::DataOverflow;
}

bool ReadMapEvent(MapEvent& event) {
    DataStream::ReadInt();
    event.id = DataStream::ReadInt();
    event.name = DataStream::ReadText();
    event.x = DataStream::ReadInt();
    event.y = DataStream::ReadInt();
    event.pageCount = DataStream::ReadInt();
    std::int32_t n = DataStream::ReadInt();
    if (DataStream::DataOverflow || event.pageCount < 0 || n < 0 || n > DataStream::Remaining()) return DataDamaged();
    event.extraBytes.assign(static_cast<std::size_t>(n), 0);
    for (std::uint8_t& b : event.extraBytes) b = DataStream::ReadByte();
    return !DataStream::DataOverflow;
}

}  // namespace Game
