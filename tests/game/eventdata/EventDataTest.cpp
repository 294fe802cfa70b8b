// Tests of the event records' readers: command lists, move routes in files and in save data.
#include <gtest/gtest.h>

#include "game/data/DataStream.h"
#include "game/data/EventData.h"
#include "tools/gamedata/EventDataWriter.h"

using namespace Game;

namespace {

// Makes the writer's bytes the read buffer and sets the text flag before any string is read.
void Open(const DataWriter::ItemWriter& w) {
    DataStream::LoadBuffer(w.Bytes());
    DataStream::TextIsUtf8 = 1;
}

DataWriter::CommandContent Command(std::int32_t code, std::vector<std::string> texts = {}) {
    DataWriter::CommandContent c;
    // The negative third argument checks that arguments are read back signed.
    c.Args = {code, 7, -8};
    c.Indent = 2;
    c.Texts = std::move(texts);
    return c;
}

TEST(CommandLists, LastCommandEndsTheList) {
    DataWriter::ItemWriter w;
    DataWriter::ScriptContent script;
    // Two commands are written, yet three are expected: the reader appends the end-of-list command
    // itself.
    script.Commands = {Command(101, {"hello"}), Command(121)};
    DataWriter::WriteScript(w, script);
    Open(w);
    std::vector<EventCommand> list;
    // The stored command count is read first and passed in, as in every test here.
    ASSERT_TRUE(ReadCommandList(list, DataStream::ReadInt()));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].intArgs, (std::vector<std::int32_t>{101, 7, -8}));
    EXPECT_EQ(list[0].indent, 2);
    EXPECT_EQ(list[0].stringArgs, std::vector<std::string>{"hello"});
    EXPECT_TRUE(list[0].moveRoutes.empty());
    EXPECT_EQ(list[1].Code(), 121);
    EXPECT_EQ(list[2].Code(), EndOfListCode);
    // The reader must consume every written byte, with nothing left over or overrun.
    EXPECT_EQ(DataStream::Position, DataStream::Size());
}

TEST(CommandLists, StoredCountZeroKeepsOneEndCommand) {
    DataWriter::ItemWriter w;
    w.Int(0);
    Open(w);
    // The list starts with four entries to show that the reader replaces its contents rather than
    // appending to them.
    std::vector<EventCommand> list(4);
    ASSERT_TRUE(ReadCommandList(list, DataStream::ReadInt()));
    ASSERT_EQ(list.size(), 1u);
    // The single command added for a count of 0 carries only the end-of-list code as its argument.
    EXPECT_EQ(list[0].intArgs, std::vector<std::int32_t>{EndOfListCode});
}

// Each case writes one count that can't be right for the bytes that follow. Every case must make
// the reader return false and raise DataOverflow.
TEST(CommandLists, DamagedCountsAreRefused) {
    struct Case {
        const char* name;
        DataWriter::ScriptContent script;
    };
    std::vector<Case> cases;
    {
        DataWriter::ScriptContent s;
        s.Commands = {Command(101)};
        s.Commands[0].ArgCountOverride = -1;
        cases.push_back({"negative argument count", s});
    }
    {
        DataWriter::ScriptContent s;
        s.Commands = {Command(101, {"a"})};
        s.Commands[0].TextCountOverride = -3;
        cases.push_back({"negative text count", s});
    }
    {
        DataWriter::ScriptContent s;
        s.Commands = {Command(101)};
        s.Commands[0].ArgCountOverride = 120;
        cases.push_back({"argument count beyond the data", s});
    }
    {
        DataWriter::ScriptContent s;
        s.CountOverride = -1;
        cases.push_back({"negative command count", s});
    }
    {
        DataWriter::ScriptContent s;
        // A count of 0x7FFFFFFF commands is far more than the few bytes after it can hold.
        s.CountOverride = 0x7FFFFFFF;
        cases.push_back({"command count beyond the data", s});
    }
    {
        DataWriter::ScriptContent s;
        s.Commands = {Command(101)};
        s.Commands[0].Route = DataWriter::RouteContent();
        s.Commands[0].Route->CountOverride = -5;
        cases.push_back({"negative route count", s});
    }
    for (const Case& c : cases) {
        DataWriter::ItemWriter w;
        DataWriter::WriteScript(w, c.script);
        Open(w);
        std::vector<EventCommand> list;
        EXPECT_FALSE(ReadCommandList(list, DataStream::ReadInt())) << c.name;
        EXPECT_TRUE(DataStream::DataOverflow) << c.name;
    }
}

// Every field gets a different value, so a reader that swaps two fields fails the check. The
// second step has two arguments, one negative, and a text.
DataWriter::RouteContent DistinctRoute() {
    DataWriter::RouteContent r;
    r.AnimationSpeed = 11;
    r.MoveSpeed = 22;
    r.Frequency = 33;
    r.MoveType = 1;
    r.Options = 0x45;
    r.RouteFlags = 3;
    r.Steps = {{4, {}, ""}, {23, {9, -2}, "SE/step.ogg"}};
    return r;
}

void ExpectDistinctRoute(const MoveRoute& r) {
    EXPECT_EQ(r.animationSpeed, 11);
    EXPECT_EQ(r.moveSpeed, 22);
    EXPECT_EQ(r.frequency, 33);
    EXPECT_EQ(r.moveType, 1);
    EXPECT_EQ(r.options, 0x45);
    EXPECT_EQ(r.routeFlags, 3);
    ASSERT_EQ(r.commands.size(), 2u);
    EXPECT_EQ(r.commands[1].code, 23);
    EXPECT_EQ(r.commands[1].arguments, (std::vector<std::int32_t>{9, -2}));
    EXPECT_EQ(r.commands[1].text, "SE/step.ogg");
}

// Runs the two passes of a save write of the route and opens the image for reading.
std::vector<std::uint8_t> SaveImage(const MoveRoute& route) {
    // The first pass, with Counting set, gives the image size in SavePosition. The second pass
    // writes into a zero-filled buffer of that size plus 100 spare bytes.
    DataStream::Counting = 1;
    DataStream::SavePosition = 0;
    WriteMoveRoute(route);
    int size = DataStream::SavePosition;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(size) + 100, 0);
    DataStream::SaveBuffer = image.data();
    DataStream::Counting = 0;
    DataStream::SavePosition = 0;
    WriteMoveRoute(route);
    // Both passes must agree on the size; the spare bytes are then cut off.
    EXPECT_EQ(DataStream::SavePosition, size);
    image.resize(static_cast<std::size_t>(size));
    return image;
}

// Reads the image in save form (the true argument), starting from position 0 with Overflow
// cleared.
bool ReadSaved(std::vector<std::uint8_t>& image, MoveRoute& route) {
    DataStream::SaveBuffer = image.data();
    DataStream::SaveSize = static_cast<int>(image.size());
    DataStream::SavePosition = 0;
    DataStream::Overflow = 0;
    bool ok = ReadMoveRoute(route, true);
    // The buffer pointer is cleared so the stream does not keep pointing into the caller's vector
    // after it goes away.
    DataStream::SaveBuffer = nullptr;
    return ok;
}

TEST(MoveRoutes, SixBytesInStoredOrderFromFileAndSave) {
    DataWriter::ItemWriter w;
    DataWriter::WriteRoute(w, DistinctRoute());
    Open(w);
    MoveRoute fromFile;
    ASSERT_TRUE(ReadMoveRoute(fromFile, false));
    ExpectDistinctRoute(fromFile);

    // The save form is the same layout: the writer's image reads back, and equals the file's bytes.
    std::vector<std::uint8_t> image = SaveImage(fromFile);
    // The save write of the route read from the file must reproduce the file bytes exactly.
    EXPECT_EQ(image, w.Bytes());
    MoveRoute fromSave;
    ASSERT_TRUE(ReadSaved(image, fromSave));
    ExpectDistinctRoute(fromSave);
}

TEST(MoveRoutes, CommandCountLimit) {
    // 65536 steps is the largest count accepted; one more must be refused.
    for (int count : {65536, 65537}) {
        DataWriter::ItemWriter w;
        DataWriter::RouteContent r;
        r.MoveType = 2;
        r.Steps.assign(static_cast<std::size_t>(count), DataWriter::MoveStep{7, {}, ""});
        DataWriter::WriteRoute(w, r);
        Open(w);
        MoveRoute route;
        // Three preset commands show whether a refused read leaves the list untouched.
        route.commands.assign(3, MoveCommand());
        bool ok = ReadMoveRoute(route, false);
        // The move type comes before the step count, so it is read in both cases.
        EXPECT_EQ(route.moveType, 2) << count;
        if (count == 65536) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(route.commands.size(), 65536u);
            EXPECT_EQ(route.commands.back().code, 7);
        } else {
            // Not read: the commands stay as they were, and the data is not taken as damaged.
            EXPECT_FALSE(ok);
            EXPECT_EQ(route.commands.size(), 3u);
            EXPECT_FALSE(DataStream::DataOverflow);
        }
    }
}

TEST(MoveRoutes, LongTextThroughASave) {
    MoveRoute route;
    MoveCommand step;
    step.code = 40;
    // 254 text bytes and 255 arguments are the largest sizes a write keeps, as
    // OverlongPartsAreCutWhenWritten shows.
    step.text = std::string(254, 'k');
    step.arguments.assign(255, 3);
    route.commands.push_back(step);
    std::vector<std::uint8_t> image = SaveImage(route);
    MoveRoute back;
    ASSERT_TRUE(ReadSaved(image, back));
    ASSERT_EQ(back.commands.size(), 1u);
    EXPECT_EQ(back.commands[0].text, step.text);
    EXPECT_EQ(back.commands[0].arguments.size(), 255u);

    // Every cut of the image fails with the overflow flag, never reading past it.
    for (std::size_t cut = 0; cut < image.size(); ++cut) {
        std::vector<std::uint8_t> part(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut));
        MoveRoute r;
        EXPECT_FALSE(ReadSaved(part, r)) << cut;
        // Each refusal must come from the bounds check on the save buffer, which sets Overflow.
        EXPECT_EQ(DataStream::Overflow, 1) << cut;
    }
}

// Text and arguments of 300 each come back as 254 bytes and 255 entries, so the limits are applied
// on the write side.
TEST(MoveRoutes, OverlongPartsAreCutWhenWritten) {
    MoveRoute route;
    MoveCommand step;
    step.text = std::string(300, 'x');
    step.arguments.assign(300, 1);
    route.commands.push_back(step);
    std::vector<std::uint8_t> image = SaveImage(route);
    MoveRoute back;
    ASSERT_TRUE(ReadSaved(image, back));
    EXPECT_EQ(back.commands[0].text.size(), 254u);
    EXPECT_EQ(back.commands[0].arguments.size(), 255u);
}

TEST(Records, CopiesAreIndependentValues) {
    MapEvent event;
    // A default page already holds one command, so index 0 exists without setup.
    event.pages[0].commands[0].stringArgs = {"a"};
    event.pages[0].route.commands.push_back(MoveCommand{5, {1}, "t"});
    MapEvent copy = event;
    // Changing the copy must leave the original as it was, so strings and nested vectors are
    // copied as values.
    copy.pages[0].commands[0].stringArgs[0] = "b";
    copy.pages[0].route.commands[0].text = "u";
    EXPECT_EQ(event.pages[0].commands[0].stringArgs[0], "a");
    EXPECT_EQ(event.pages[0].route.commands[0].text, "t");
    MapEvent moved = std::move(copy);
    EXPECT_EQ(moved.pages[0].commands[0].stringArgs[0], "b");
}

TEST(Records, Defaults) {
    EventPage page;
    EXPECT_EQ(page.graphicNumber, -1);
    EXPECT_EQ(page.direction, 2);
    EXPECT_EQ(page.opacity, 255);
    EXPECT_EQ(page.conditions.operators[3], 0x20);
    EXPECT_EQ(page.route.routeFlags, 2);
    EXPECT_EQ(page.route.options, 3);
    EXPECT_EQ(page.extraBytes.size(), 3u);
    ASSERT_EQ(page.commands.size(), 1u);
    EXPECT_EQ(page.commands[0].Code(), 0);
    MapEvent event;
    EXPECT_EQ(event.id, -1);
    EXPECT_EQ(event.pageCount, 1);
    EXPECT_EQ(event.pages.size(), 1u);
}

TEST(Texts, LimitKeepsWholeCharacters) {
    std::string text = "ab\xE3\x81\x82";  // "ab" and a three-byte character
    // "ab" takes 2 bytes and the character takes the next 3, 5 in all. A cut at 4 would split the
    // character, so it is dropped whole, leaving 2 bytes.
    LimitTextBytes(text, 4);
    EXPECT_EQ(text, "ab");
    std::string shorter = "abc";
    // Text within the limit is left unchanged.
    LimitTextBytes(shorter, 4);
    EXPECT_EQ(shorter, "abc");
}

}  // namespace
