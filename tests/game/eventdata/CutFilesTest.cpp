// Every cut of each kind of event-data file is refused, and the demo game's files load.
#include <gtest/gtest.h>

#include <filesystem>

#include "game/data/CommonEvent.h"
#include "game/data/DataStream.h"
#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/data/MapData.h"
#include "game/data/TileSet.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "tools/gamedata/EventDataWriter.h"

using namespace Game;

namespace {

// The command gets a route and texts, and the event gets extra bytes, a note, list entries and a
// return slot. The built image therefore has bytes of each of these parts, so the cut loop ends
// inside every one of them.
DataWriter::CommonEventContent RichCommonEvent() {
    DataWriter::CommonEventContent e;
    e.Name = "rich";
    DataWriter::CommandContent c;
    c.Args = {201, 1, 2};
    c.Texts = {"t"};
    c.Route = DataWriter::RouteContent();
    c.Route->Steps = {{3, {1, 2}, "x"}};
    e.Script.Commands = {c};
    e.Extra = {1};
    e.Note = "n";
    e.OneTextLists[0] = {"a"};
    e.OneNumberLists[0] = {1};
    e.ReturnSlot = 4;
    return e;
}

// Six cells fill three layers of a 2 by 1 map. The event already has one page from the writer's
// defaults, so after the push the route step and command go on page index 1.
DataWriter::MapContent RichMap() {
    DataWriter::MapContent m;
    m.Width = 2;
    m.Height = 1;
    m.Cells = {1, 2, 3, 4, 5, 6};
    DataWriter::EventContent e;
    e.Id = 1;
    e.Extra = {9};
    e.Pages.push_back(DataWriter::PageContent());
    e.Pages[1].Route.Steps = {{1, {}, "s"}};
    DataWriter::CommandContent c;
    c.Args = {101};
    c.Texts = {"hi"};
    e.Pages[1].Script.Commands = {c};
    m.Events = {e};
    return m;
}

// Parses each prefix of `image` shorter than it with `parse`, which must refuse every one.
template <typename Parse>
void ExpectEveryCutRefused(const std::vector<std::uint8_t>& image, Parse parse, const char* name) {
    // Stderr stays captured through the loop and the whole-image parse, so the messages printed
    // for refused cuts stay out of the test log.
    testing::internal::CaptureStderr();
    // Cut 0 is the empty buffer, and the last cut is one byte short of the image.
    for (std::size_t cut = 0; cut < image.size(); ++cut) {
        DataStream::LoadBuffer(std::vector<std::uint8_t>(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_FALSE(parse()) << name << " cut at " << cut;
    }
    // The whole image must still parse, which shows that each refusal comes from the cut and not
    // from a bad image.
    DataStream::LoadBuffer(image);
    EXPECT_TRUE(parse()) << name << " whole";
    testing::internal::GetCapturedStderr();
    DataStream::Release();
}

TEST(CutFiles, EveryCutIsRefused) {
    EditTimeVersion = 0;
    DataWriter::CommonEventFileContent events;
    events.Events = {RichCommonEvent(), RichCommonEvent()};
    ExpectEveryCutRefused(DataWriter::BuildCommonEventFile(events), [] { return ParseCommonEventImage("cut") == 1; },
                          "CommonEvent.dat");

    std::vector<std::uint8_t> common = DataWriter::BuildCommonFile({RichCommonEvent(), RichCommonEvent()});
    ExpectEveryCutRefused(common, [] {
        // The list is cleared on each attempt, so entries left by an earlier cut are not counted.
        // A whole parse must return 2, the events written, and leave 5 entries: the 3 passed in
        // plus those 2.
        CommonEventList.clear();
        int n = ParseCommonImage(3);
        return n == 2 && CommonEventList.size() == 5u;
    }, ".common");

    ExpectEveryCutRefused(DataWriter::BuildMapFile(RichMap()), [] {
        // A fresh map on each attempt, so nothing read from an earlier cut carries over.
        MapData map;
        return map.ParseMapImage();
    }, "map");

    DataWriter::TileSetFileContent tiles;
    tiles.Version = 208;
    DataWriter::TileSetContent set;
    set.Tags = {1, 2};
    set.Flags = {0x10, 3};
    tiles.Sets = {set, set};
    ExpectEveryCutRefused(DataWriter::BuildTileSetFile(tiles), [] {
        std::vector<TileSet> list;
        return ParseTileSetImage(list) == 1;
    }, "TileSetData.dat");
}

TEST(DemoGame, EventDataLoads) {
    std::string data = std::string(RAZOD_BINARY_DIR) + "/../demo/Data/";
    // Stops here, printing the folder, when the demo data is not at the path relative to the
    // build.
    ASSERT_TRUE(std::filesystem::exists(data + "BasicData/CommonEvent.dat")) << data;
    DataFolder = data;
    GameFolder = data;
    ExeFolder = std::string(RAZOD_BINARY_DIR) + "/../demo/";  // the maps the game names are read inside it
    // Each loader reports success as 1.
    ASSERT_EQ(LoadGameInfoFile(data + "BasicData/Game.dat", false), 1);
    ASSERT_EQ(LoadCommonEventFile("BasicData/CommonEvent.dat"), 1);
    ASSERT_GE(CommonEventList.size(), 4u);
    bool kinds[4] = {};
    bool returns = false;
    for (const CommonEvent& e : CommonEventList) {
        // Masking with 3 keeps the index in 0..3, the size of kinds, whatever the trigger value
        // is.
        kinds[e.TriggerKind() & 3] = true;
        if (e.returnSlot >= 0) returns = true;
        EXPECT_EQ(e.commands.back().Code(), EndOfListCode);
    }
    // The demo must hold events of all four trigger kinds, and at least one event with a return
    // slot.
    EXPECT_TRUE(kinds[0] && kinds[1] && kinds[2] && kinds[3]);
    EXPECT_TRUE(returns);

    std::vector<TileSet> tiles = MakeTileSetList();
    ASSERT_EQ(LoadTileSetFile(tiles), 1);
    ASSERT_GE(tiles.size(), 1u);

    // The maps named by the system database's map list.
    LoadAllDatabases(true);
    LinkDatabases();
    // The entries of database type 0 name the maps. The first two maps are checked against sizes,
    // as width then height, and field 0 of entry m is the map's file name.
    int maps = SystemDatabase.GetDatabaseDataCount(0);
    ASSERT_GE(maps, 2);
    int sizes[2][2] = {{20, 24}, {25, 19}};
    for (int m = 0; m < 2; ++m) {
        MapData map;
        ASSERT_TRUE(map.LoadMapFile(SystemDatabase.GetDatabaseString(0, m, 0))) << m;
        EXPECT_EQ(map.settings.width, sizes[m][0]);
        EXPECT_EQ(map.settings.height, sizes[m][1]);
        EXPECT_LT(map.settings.tileSet, static_cast<int>(tiles.size()));
        EXPECT_FALSE(map.events.empty());
    }
    EXPECT_GE(SystemDatabase.typeEntries.size(), 24u);
    // Resets the shared globals so that later tests in the same process don't read the demo
    // folders.
    DataFolder = "";
    GameFolder = "Data/";
    ExeFolder.clear();
    EditTimeVersion = 0;
}

}  // namespace
