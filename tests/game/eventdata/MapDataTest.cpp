// Tests of map files: settings, layers, events with their pages, and the refusals of damaged maps.
#include <gtest/gtest.h>

#include <filesystem>

#include "game/data/DataStream.h"
#include "game/data/MapData.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "tools/gamedata/EventDataWriter.h"

using namespace Game;

namespace {

class Maps : public ::testing::Test {
protected:
    void SetUp() override {
        // The map files are written to and read from this folder under the working directory.
        std::filesystem::create_directories("MapData");
        UiLanguage = 0;  // messages in their source language
        // With DataFolder empty, the path passed to LoadMapFile is the same path the test wrote.
        DataFolder = "";
    }
    // Builds and writes the map file, then loads it. Stderr from the load is kept in messages for
    // the refusal checks and for the output of a failing test.
    bool Load(const DataWriter::MapContent& content, MapData& map) {
        EXPECT_TRUE(DataWriter::WriteFile("MapData/test.mps", DataWriter::BuildMapFile(content)));
        testing::internal::CaptureStderr();
        bool ok = map.LoadMapFile("MapData/test.mps");
        messages = testing::internal::GetCapturedStderr();
        return ok;
    }
    static DataWriter::EventContent Event(std::int32_t id, const std::string& name) {
        DataWriter::EventContent e;
        e.Id = id;
        e.Name = name;
        return e;
    }
    std::string messages;
};

TEST_F(Maps, DefaultsOfANewMap) {
    MapData map;
    // A new map is 20 by 15 with three layers, indexed by layer, then column x, then row y, and
    // every cell holds EmptyTileValue.
    EXPECT_EQ(map.settings.width, 20);
    EXPECT_EQ(map.settings.height, 15);
    ASSERT_EQ(map.layers.size(), 3u);
    ASSERT_EQ(map.layers[2].size(), 20u);
    EXPECT_EQ(map.layers[2][19].size(), 15u);
    EXPECT_EQ(map.layers[2][19][14], EmptyTileValue);
    EXPECT_TRUE(map.events.empty());
}

TEST_F(Maps, CellsInLayerColumnRowOrder) {
    DataWriter::MapContent c;
    c.Name = "Hall";
    c.TileSet = 3;
    c.Width = 4;
    c.Height = 3;
    for (int layer = 0; layer < 3; ++layer)
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 3; ++y) c.Cells.push_back(layer * 100 + x * 10 + y);
    c.Frame.Scrambled = true;
    c.Frame.Seeds = {13, 0, 200};
    MapData map;
    // The preset 9 must be 0 after the load, so loading sets reserved rather than keeping what the
    // map held before.
    map.reserved[7] = 9;
    ASSERT_TRUE(Load(c, map)) << messages;
    EXPECT_EQ(map.settings.name, "Hall");
    EXPECT_EQ(map.settings.tileSet, 3);
    EXPECT_EQ(map.reserved[7], 0);
    ASSERT_EQ(map.layers[0].size(), 4u);
    ASSERT_EQ(map.layers[0][0].size(), 3u);
    for (int layer = 0; layer < 3; ++layer)
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 3; ++y)
                EXPECT_EQ(map.layers[static_cast<std::size_t>(layer)][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)],
                          layer * 100 + x * 10 + y);
}

TEST_F(Maps, MarkerInPlaceOfLayersFillsThemAtTheStoredSize) {
    // With no cells given, the writer puts the marker where the layers would be. The layers must
    // then come out at the stored size, and a zero width or height gives no columns or empty
    // columns.
    for (auto [w, h] : {std::pair{7, 5}, std::pair{0, 4}, std::pair{3, 0}}) {
        DataWriter::MapContent c;
        c.Width = w;
        c.Height = h;
        c.Events = {Event(1, "after the layers")};
        MapData map;
        ASSERT_TRUE(Load(c, map)) << w << "x" << h << messages;
        ASSERT_EQ(map.layers[1].size(), static_cast<std::size_t>(w));
        for (const auto& column : map.layers[1]) {
            ASSERT_EQ(column.size(), static_cast<std::size_t>(h));
            for (std::int32_t cell : column) EXPECT_EQ(cell, EmptyTileValue);
        }
        ASSERT_EQ(map.events.size(), 1u);
        // The event after the marker must still read correctly, so the marker takes exactly its
        // own bytes.
        EXPECT_EQ(map.events[0].name, "after the layers");
    }
}

TEST_F(Maps, EventsSortedByIdStably) {
    DataWriter::MapContent c;
    c.Width = 2;
    c.Height = 2;
    // Ids 5, 2, 9, 2 must sort to 2, 2, 5, 9, with the two events of id 2 kept in file order.
    c.Events = {Event(5, "five"), Event(2, "two a"), Event(9, "nine"), Event(2, "two b")};
    MapData map;
    ASSERT_TRUE(Load(c, map)) << messages;
    ASSERT_EQ(map.events.size(), 4u);
    std::vector<std::string> names;
    for (const MapEvent& e : map.events) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"two a", "two b", "five", "nine"}));
    // The lookup returns the first index holding the id, 0 for id 2, and -1 for an id not present.
    EXPECT_EQ(map.FindMapEventIndex(2), 0);
    EXPECT_EQ(map.FindMapEventIndex(5), 2);
    EXPECT_EQ(map.FindMapEventIndex(9), 3);
    EXPECT_EQ(map.FindMapEventIndex(7), -1);
    EXPECT_EQ(map.settings.eventCount, 4);
}

TEST_F(Maps, PagesConditionsAndRoutes) {
    DataWriter::EventContent e = Event(3, "guard");
    e.X = 6;
    e.Y = 9;
    e.Extra = {1, 2, 3, 4};
    DataWriter::PageContent second;
    second.GraphicNumber = 12;
    second.GraphicFile = "CharaChip/guard.png";
    second.Direction = 8;
    second.Frame = 0;
    second.Opacity = 128;
    second.Blend = 1;
    second.Trigger = 1;
    second.Operators = {0x21, 0x61, 0x20, 0x20};
    second.Left = {1000003, 2000000, 0, 0};
    second.Right = {4, 4, 0, 0};
    second.Route.MoveType = 1;
    second.Route.Steps = {{1, {}, ""}, {2, {3}, ""}};
    DataWriter::CommandContent talk;
    talk.Args = {101};
    talk.Texts = {"Halt!"};
    second.Script.Commands = {talk};
    second.Extra = {0, 2, 1};
    // The event starts with one default page, so the written page lands at index 1, while page 0
    // keeps graphic number -1.
    e.Pages.push_back(second);
    DataWriter::MapContent c;
    c.Width = 2;
    c.Height = 2;
    c.Events = {e};
    MapData map;
    ASSERT_TRUE(Load(c, map)) << messages;
    const MapEvent& r = map.events[0];
    EXPECT_EQ(r.x, 6);
    EXPECT_EQ(r.y, 9);
    EXPECT_EQ(r.pageCount, 2);
    EXPECT_EQ(r.extraBytes, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    ASSERT_EQ(r.pages.size(), 2u);
    const EventPage& p = r.pages[1];
    EXPECT_EQ(p.graphicNumber, 12);
    EXPECT_EQ(p.graphicFile, "CharaChip/guard.png");
    EXPECT_EQ(p.direction, 8);
    EXPECT_EQ(p.animationFrame, 0);
    EXPECT_EQ(p.opacity, 128);
    EXPECT_EQ(p.blendMode, 1);
    EXPECT_EQ(p.conditions.trigger, 1);
    EXPECT_EQ(p.conditions.operators[1], 0x61);
    EXPECT_EQ(p.conditions.left[0], 1000003);
    EXPECT_EQ(p.conditions.right[1], 4);
    EXPECT_EQ(p.route.moveType, 1);
    ASSERT_EQ(p.route.commands.size(), 2u);
    EXPECT_EQ(p.route.commands[1].arguments, std::vector<std::int32_t>{3});
    // The count includes the end-of-list command the reader appends after the one written command.
    EXPECT_EQ(p.commandCount, 2);
    ASSERT_EQ(p.commands.size(), 2u);
    EXPECT_EQ(p.commands[0].stringArgs[0], "Halt!");
    EXPECT_EQ(p.commands[1].Code(), EndOfListCode);
    EXPECT_EQ(p.extraBytes, (std::vector<std::uint8_t>{0, 2, 1}));
    EXPECT_EQ(r.pages[0].graphicNumber, -1);
}

TEST_F(Maps, StoredPageCountZeroKeepsOneDefaultPage) {
    DataWriter::EventContent e = Event(4, "empty");
    // The event is written with a page count of 0. The next event must still be read, so no page
    // bytes are consumed for the empty one.
    e.Pages.clear();
    DataWriter::MapContent c;
    c.Events = {e, Event(6, "next")};
    MapData map;
    ASSERT_TRUE(Load(c, map)) << messages;
    EXPECT_EQ(map.events[0].pageCount, 0);
    // Even with a stored count of 0, one default page is kept in pages.
    ASSERT_EQ(map.events[0].pages.size(), 1u);
    EXPECT_EQ(map.events[0].pages[0].commands[0].Code(), 0);
    EXPECT_EQ(map.events[1].name, "next");
}

TEST_F(Maps, RefusedMaps) {
    struct Case {
        const char* name;
        DataWriter::MapContent content;
    };
    std::vector<Case> cases;
    DataWriter::MapContent base;
    base.Events = {Event(1, "e")};
    // Each case is the base map, with one event, changed in a single place.
    auto add = [&](const char* name, auto change) {
        DataWriter::MapContent c = base;
        change(c);
        cases.push_back({name, c});
    };
    add("version 103", [](DataWriter::MapContent& c) { c.Version = 103; });
    add("version 100", [](DataWriter::MapContent& c) { c.Version = 100; });
    add("negative width", [](DataWriter::MapContent& c) { c.Width = -3; });
    add("negative height", [](DataWriter::MapContent& c) { c.Height = -1; });
    // 100000 by 100000 is 10^10 cells, with the marker written in place of the layers.
    add("too large to hold, marker in place of layers", [](DataWriter::MapContent& c) {
        c.Width = 100000;
        c.Height = 100000;
    });
    add("too wide, with no height", [](DataWriter::MapContent& c) {
        c.Width = 0x7FFFFFFF;
        c.Height = 0;
    });
    add("too high, with no width", [](DataWriter::MapContent& c) {
        c.Width = 0;
        c.Height = MaxMapSide + 1;
    });
    // 0x7FFFFFFF squared does not fit in 32 bits, so the size must be checked before it is
    // multiplied.
    add("size product beyond 32 bits", [](DataWriter::MapContent& c) {
        c.Width = 0x7FFFFFFF;
        c.Height = 0x7FFFFFFF;
    });
    add("layers beyond the data", [](DataWriter::MapContent& c) {
        c.Width = 2;
        c.Height = 1;
        // A 2 by 1 map needs 6 cells across its three layers, but only 3 are written.
        c.Cells = {1, 2, 3};
    });
    add("negative event count", [](DataWriter::MapContent& c) { c.EventCountOverride = -1; });
    add("event count beyond the data", [](DataWriter::MapContent& c) { c.EventCountOverride = 1000000; });
    add("negative page count", [](DataWriter::MapContent& c) { c.Events[0].PageCountOverride = -2; });
    add("page count beyond the data", [](DataWriter::MapContent& c) { c.Events[0].PageCountOverride = 400000; });
    add("negative extra-byte count", [](DataWriter::MapContent& c) { c.Events[0].Pages[0].ExtraCountOverride = -1; });
    // Each case must fail and print the format-error message. The map must be left with no events
    // and the default width of 20, so a refused load keeps none of what it read.
    for (const Case& k : cases) {
        MapData map;
        EXPECT_FALSE(Load(k.content, map)) << k.name;
        EXPECT_NE(messages.find("マップファイル形式ではありません"), std::string::npos) << k.name << messages;
        EXPECT_TRUE(map.events.empty()) << k.name;
        EXPECT_EQ(map.settings.width, 20) << k.name;
    }
}

TEST_F(Maps, MissingFiles) {
    MapData map;
    testing::internal::CaptureStderr();
    // An empty file name and a file that does not exist both fail, and each prints its own
    // message, checked below.
    EXPECT_FALSE(map.LoadMapFile(""));
    EXPECT_FALSE(map.LoadMapFile("MapData/none.mps"));
    std::string text = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("マップファイル名が設定されていないマップに移動しようとしました。"), std::string::npos) << text;
    EXPECT_NE(text.find("マップファイル MapData/none.mps がありません"), std::string::npos) << text;
}

}  // namespace
