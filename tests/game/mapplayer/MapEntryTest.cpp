// Map entry from map files written by our writers: tile set, events, names, loop, parallax and sounds; the
// failures that end the game; the tile reload; the per-frame map update.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/map/MapEntry.h"
#include "game/screen/SoundManager.h"
#include "game/shell/ShellSettings.h"
#include "game/state/SceneHooks.h"
#include "game/state/StateCalls.h"
#include "game/state/VariableStore.h"
#include "tests/game/mapplayer/PlayerFixture.h"
#include "tools/gamedata/EventDataWriter.h"

namespace Game::PlayerTest {
namespace {

// One row of system-database type 0 in the full layout (fields 0 .. 7).
struct MapRow {
    // The constructor is implicit, so a row can be written as just its file name, as in
    // {"MapData/plain.mps"}.
    MapRow(std::string name = std::string()) : file(std::move(name)) {}  // NOLINT: implicit, rows read as names
    std::string file;
    // The defaults are −2 for bgm and bgs, which keeps the previous map's sounds, and −1 for
    // parallax, which means none.
    int bgm = -2, bgs = -2, loop = 0, parallax = -1;
    std::string bgmFile, bgsFile, parallaxText;
};

// Type 0 with `fields` fields (4 or 8) and the given rows; types 1 and 2 list two sounds each.
void SetMapList(const std::vector<MapRow>& rows, int fields = 8) {
    SystemDatabase = Database();
    SystemDatabase.kind = 2;
    DatabaseTypeEntry maps;
    maps.fieldCodes = fields == 8 ? std::vector<int>{2000, 1000, 1001, 1002, 1003, 2001, 2002, 2003}
                                  : std::vector<int>{2000, 1000, 1001, 1002};
    maps.rows.clear();
    for (const MapRow& r : rows) {
        DatabaseRow row;
        row.strings = {r.file};
        row.numbers = {r.bgm, r.bgs, r.loop};
        if (fields == 8) {
            row.numbers.push_back(r.parallax);
            row.strings.insert(row.strings.end(), {r.bgmFile, r.bgsFile, r.parallaxText});
        }
        maps.rows.push_back(row);
    }
    DatabaseTypeEntry sounds;
    sounds.fieldCodes = {2000, 1000};
    sounds.rows.clear();
    for (int i = 0; i < 2; ++i) {
        DatabaseRow row;
        row.strings = {"BGM/missing" + std::to_string(i) + ".ogg"};
        row.numbers = {100};
        sounds.rows.push_back(row);
    }
    SystemDatabase.typeEntries = {maps, sounds, sounds, sounds};
    SystemDatabase.typeDefs.assign(4, DatabaseTypeDef());
    for (int t = 1; t <= 3; ++t) {
        // Each sound type is grown to 12 rows, leaving room past its two listed sounds. A sound
        // played by name is written into that room at row SoundListCount.
        SystemDatabase.GrowDatabaseType(t, 2 + 10);
        SoundListCount[static_cast<std::size_t>(t - 1)] = 2;
        FileSoundCursor[static_cast<std::size_t>(t - 1)] = 0;
    }
}

// X and Y are in tiles; entry stores them doubled, as half tiles.
DataWriter::EventContent EventAt(int id, const std::string& name, int x, int y) {
    DataWriter::EventContent e;
    e.Id = id;
    e.Name = name;
    e.X = x;
    e.Y = y;
    return e;
}

// The map is 20 × 15 with three layers filled with `fill`. A fill of 1 makes every cell chip 33.
// The ASSERT only returns from this helper, so a failed write shows up as a failure in SetUp.
void WriteMap(const std::string& file, int tileSet, std::vector<DataWriter::EventContent> events = {}, int fill = 0) {
    DataWriter::MapContent m;
    m.Name = file;
    m.TileSet = tileSet;
    m.Width = 20;
    m.Height = 15;
    m.Cells.assign(3 * 20 * 15, fill);
    m.Events = std::move(events);
    ASSERT_TRUE(DataWriter::WriteFile("MapData/" + file, DataWriter::BuildMapFile(m)));
}

// Only image slots 0 and 31 are named, so entry can be checked to copy both ends of the list. Chip
// 33 is blocked and tagged 7.
TileSet TileSetNamed(const std::string& name) {
    TileSet t;
    t.name = name;
    t.imageFiles[0] = "MapChip/" + name + ".png";
    t.imageFiles[31] = "MapChip/" + name + "-last.png";
    t.chipFlags.assign(40, 0);
    t.chipFlags[33] = PassBlocked;
    t.tagNumbers.assign(40, 0);
    t.tagNumbers[33] = 7;
    return t;
}

// Holds the stderr captured during the last Enter, so failures can print the map loader's
// messages.
std::string lastStderr;

class MapEntry : public PlayerFixture {
protected:
    // Two tile sets are installed (0 and 1), so badset.mps, which names tile set 2, falls outside
    // the list. plain.mps gives two events the same name, "Twin".
    void SetUp() override {
        PlayerFixture::SetUp();
        std::filesystem::create_directories("MapData");
        DataFolder = "";
        SEandBGM = 0;  // music is only recorded
        CommonEventList.clear();
        LiveMapState() = MapState();
        LiveMapState().mapId = -1;
        LiveMapState().tileSets = {TileSetNamed("zero"), TileSetNamed("one")};
        WriteMap("plain.mps", 1, {EventAt(3, "Twin", 2, 3), EventAt(5, "Twin", 4, 5), EventAt(8, "Solo", 6, 7)}, 1);
        WriteMap("badset.mps", 2);
        LoadedSavePassFlag = false;
    }
    void TearDown() override {
        SEandBGM = 3;
        SystemDatabase = Database();
        RunState.saveLoaded = false;
        PlayerFixture::TearDown();
    }
    // Enters map 0 with the row given; answers the scene mode afterwards.
    static int Enter(const MapRow& row, int fields = 8) {
        SetMapList({row}, fields);
        SceneMode = 1;
        testing::internal::CaptureStderr();
        CreateMapEvents(LiveMapState(), 0);
        lastStderr = testing::internal::GetCapturedStderr();
        return SceneMode;
    }
};

// The camera, refresh request and scroll steps are set to other values first, to show that entry
// resets them (0, 0, 4 and 4). Loop value 3 turns on both loops, 1 only x, 2 only y, and anything
// else neither.
TEST_F(MapEntry, AMapIsEnteredWithItsTileSetEventsNamesAndLoop) {
    MapState& m = LiveMapState();
    m.cameraX = 99;
    m.refreshRequested = 1;
    m.scrollStepX = 9;
    MapRow row{"MapData/plain.mps"};
    row.loop = 3;
    ASSERT_EQ(Enter(row), 1) << lastStderr;
    EXPECT_EQ(m.mapId, 0);
    EXPECT_EQ(m.GetWidth(), 20);
    EXPECT_EQ(m.tileSet.name, "one");
    EXPECT_EQ(m.tileImageNames[0], "MapChip/one.png");
    EXPECT_EQ(m.tileImageNames[31], "MapChip/one-last.png");
    EXPECT_EQ(m.passageFlags[33], PassBlocked);
    EXPECT_EQ(m.initialPassageFlags, m.passageFlags);
    EXPECT_EQ(m.tileTags[33], 7);
    EXPECT_EQ(m.cameraX, 0);
    EXPECT_EQ(m.refreshRequested, 0);
    EXPECT_EQ(m.scrollStepX, 4);
    EXPECT_EQ(m.scrollStepY, 4);
    ASSERT_EQ(m.events.size(), 3u);
    EXPECT_EQ(m.events[1].id, 5);
    EXPECT_EQ(m.events[1].x, 8);  // tile 4 in half tiles
    EXPECT_EQ(m.eventIdsByName.at("Twin"), 5);  // the later event with the name wins
    EXPECT_EQ(m.eventIdsByName.at("Solo"), 8);
    EXPECT_EQ(m.loopX, 1);
    EXPECT_EQ(m.loopY, 1);
    EXPECT_FALSE(m.CheckPassage(10, 10, 0, 1, false));  // every cell is the blocked chip 33

    for (int loop : {0, 1, 2, 7}) {
        row.loop = loop;
        Enter(row);
        EXPECT_EQ(m.loopX, loop == 1 ? 1 : 0) << loop;
        EXPECT_EQ(m.loopY, loop == 2 ? 1 : 0) << loop;
    }
}

// A missing file, an empty name, an out-of-range tile set, or a game with no tile sets each set
// SceneMode to −1. On the tile-set failure, no width or events are left behind.
TEST_F(MapEntry, AMapThatCannotBeEnteredEndsTheGame) {
    EXPECT_EQ(Enter({"nothing-here.mps"}), -1);
    EXPECT_EQ(Enter({""}), -1);
    // The map names tile set 2; the game has two (0 and 1): a broken map, never read past the list.
    EXPECT_EQ(Enter({"MapData/badset.mps"}), -1) << lastStderr;
    EXPECT_NE(lastStderr.find("MapData/badset.mps"), std::string::npos) << lastStderr;
    EXPECT_EQ(LiveMapState().GetWidth(), 0);
    EXPECT_TRUE(LiveMapState().events.empty());
    LiveMapState().tileSets.clear();
    EXPECT_EQ(Enter({"MapData/plain.mps"}), -1);
}

TEST_F(MapEntry, ParallaxSettingsComeFromTheMapRow) {
    ScreenState& s = LiveScreenState();
    struct Case {
        const char* what;
        int number;
        const char* text;
        int expectNumber;
        const char* expectName;
        int speedX, speedY, divisor, given;
    };
    const Case cases[] = {
        {"one line", -3, "sky.png", -2, "sky.png", 0, 0, 0, 1},
        {"CR LF alone", -3, "\r\n", -1, "", 0, 0, 0, 0},
        {"empty text", -3, "", -1, "", 0, 0, 0, 0},
        {"four lines", -3, "clouds.png\r\n 12\r\n-3\r\n+4", -2, "clouds.png", 12, -3, 4, 1},
        {"no digits", -3, "a.png\nx\n-\n 7z", -2, "a.png", 0, 0, 7, 1},
        {"a list number", 5, "ignored.png", 5, "keep.png", 1, 1, 1, 0},
        {"none", -1, "", -1, "keep.png", 1, 1, 1, 0},
        {"kept", -2, "ignored.png", 9, "keep.png", 1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.ParallaxNumber = 9;
        s.ParallaxFileName = "keep.png";
        s.ParallaxScrollX = s.ParallaxScrollY = 1;
        ParallaxFollowDivisor = 1;
        ParallaxFileGiven = 0;
        MapRow row{"MapData/plain.mps"};
        row.parallax = c.number;
        row.parallaxText = c.text;
        ASSERT_EQ(Enter(row), 1);
        EXPECT_EQ(s.ParallaxNumber, c.expectNumber);
        EXPECT_EQ(s.ParallaxFileName, c.expectName);
        EXPECT_EQ(s.ParallaxScrollX, c.speedX);
        EXPECT_EQ(s.ParallaxScrollY, c.speedY);
        EXPECT_EQ(ParallaxFollowDivisor, c.divisor);
        EXPECT_EQ(ParallaxFileGiven, c.given);
    }
    // A map list of four fields keeps the parallax as it is.
    s.ParallaxNumber = 9;
    ASSERT_EQ(Enter({"MapData/plain.mps"}, 4), 1);
    EXPECT_EQ(s.ParallaxNumber, 9);
    // Values beyond 32 bits clamp to the int32 limits.
    EXPECT_EQ(ReadSettingNumber("99999999999"), 2147483647);
    EXPECT_EQ(ReadSettingNumber("-99999999999"), -2147483647 - 1);
}

// Sounds go by the row's numbers: below −1 the current sounds continue, −1 stops them, and 0 or
// more plays that list entry. −3 plays by file name only in the 8-field layout.
TEST_F(MapEntry, MapSoundsKeepStopOrPlay) {
    ScreenState& s = LiveScreenState();
    GameSoundManager = SoundManager();
    struct Case {
        int bgm, bgs;
        int fields;
        int expectBgm, expectBgs;
    };
    const Case cases[] = {
        {-2, -2, 8, 1, 0},   // below -1: the music of the previous map goes on
        {-1, -1, 8, -1, -1},  // -1 stops
        {0, 1, 8, 0, 1},
        {-3, -3, 4, 1, 0},    // by name without the file fields: nothing
        {-5, -4, 8, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bgm << " " << c.bgs << " " << c.fields);
        s.CurrentBgm = 1;
        s.CurrentBgs = 0;
        MapRow row{"MapData/plain.mps"};
        row.bgm = c.bgm;
        row.bgs = c.bgs;
        SetMapList({row}, c.fields);
        LiveMapState().mapId = 0;
        StartMapSounds(LiveMapState());
        EXPECT_EQ(s.CurrentBgm, c.expectBgm);
        EXPECT_EQ(s.CurrentBgs, c.expectBgs);
    }

    // -3 plays the named file as the first file-name sound of its kind.
    MapRow row{"MapData/plain.mps"};
    row.bgm = -3;
    row.bgmFile = "BGM/by-name.ogg";
    row.bgs = -3;
    row.bgsFile = "BGS/by-name.ogg";
    SetMapList({row});
    LiveMapState().mapId = 0;
    // Playing by name writes the file into row SoundListCount[0] (2) of type 1, plays it from
    // there and sets the command volume back to 100. Stderr is captured because the file does not
    // exist.
    SoundCommandVolume = 40;
    testing::internal::CaptureStderr();
    StartMapSounds(LiveMapState());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.CurrentBgm, SoundListCount[0]);
    EXPECT_EQ(SystemDatabase.GetDatabaseString(1, SoundListCount[0], 0), "BGM/by-name.ogg");
    EXPECT_EQ(SoundCommandVolume, 100);
    GameSoundManager = SoundManager();
}

// The reload rereads only the layers: cell (0, 0) returns from 42 to its fill of 1, while the
// settings and events stay. A missing file ends the game and leaves the layers untouched.
TEST_F(MapEntry, TileReloadReplacesOnlyTheLayers) {
    ASSERT_EQ(Enter({"MapData/plain.mps"}), 1);
    MapState& m = LiveMapState();
    m.map.layers[0][0][0] = 42;
    m.map.settings.name = "kept";
    ReloadMapTiles(m, 0);
    EXPECT_EQ(m.map.layers[0][0][0], 1);
    EXPECT_EQ(m.map.settings.name, "kept");
    EXPECT_EQ(m.events.size(), 3u);

    SetMapList({{"gone.mps"}});
    testing::internal::CaptureStderr();
    ReloadMapTiles(m, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(SceneMode, -1);
    EXPECT_EQ(m.map.layers[0][0][0], 1);
}

TEST_F(MapEntry, TheFrameCounterWrapsAndARefreshWithoutAMapOnlyClearsTheRequest) {
    MapState& m = LiveMapState();
    m.events.clear();
    m.mapId = -1;
    m.refreshRequested = 1;
    // At one below the period, the next update wraps the counter to 0 and resets
    // FrameCommandCounter. With mapId −1 the refresh request is only cleared.
    m.frameCounter = MapFrameCounterPeriod - 1;
    FrameCommandCounter = 77;
    UpdateMapEvents(m);
    EXPECT_EQ(m.refreshRequested, 0);
    EXPECT_EQ(m.frameCounter, 0);
    EXPECT_EQ(FrameCommandCounter, 0);
    UpdateMapEvents(m);
    EXPECT_EQ(m.frameCounter, 1);
}

// Counts calls to the stub interpreter that the next test installs.
int runCalls = 0;

// The first interpreter to run marks a save as loaded, so the other two do not run and the frame
// counter does not advance. Without that, all three run (1 + 3 = 4 in all) and the counter goes
// from 5 to 6.
TEST_F(MapEntry, ASaveLoadedDuringAnEventUpdateStopsTheFramesUpdates) {
    MapState& m = LiveMapState();
    for (int id : {1, 2, 3}) {
        Game_Event& e = AddEvent(id, 2 * id, 2);
        e.interpreters.emplace_back();
    }
    runCalls = 0;
    EventServices.RunInterpreter = [](EventInterpreter&) {
        ++runCalls;
        RunState.saveLoaded = true;
    };
    m.frameCounter = 5;
    UpdateMapEvents(m);
    EXPECT_EQ(runCalls, 1);
    EXPECT_EQ(m.frameCounter, 5);
    RunState.saveLoaded = false;
    EventServices.RunInterpreter = [](EventInterpreter&) { ++runCalls; };
    UpdateMapEvents(m);
    EXPECT_EQ(runCalls, 4);
    EXPECT_EQ(m.frameCounter, 6);
}

// PlacePlayer takes half tiles. Gathering puts every follower on the player's spot, which is why
// follower 4 reads x 6.
TEST_F(MapEntry, TheInstalledSlotsEnterTheMapAndPlaceThePlayer) {
    InstallMapSceneCalls();
    SetMapList({{"MapData/plain.mps"}});
    SceneCallSlots& calls = SceneCalls();
    ASSERT_TRUE(calls.CreateMapEvents && calls.PlacePlayer && calls.GatherFollowers && calls.UpdateMapEvents &&
                calls.PlayerMoveByInput && calls.StartMapSounds && calls.ReloadMapTiles);
    calls.CreateMapEvents(0);
    calls.StartMapSounds();
    calls.PlacePlayer(6, 8);
    calls.UpdateMapEvents(true);
    calls.GatherFollowers();
    EXPECT_FALSE(LoadedSavePassFlag);
    Game_Player& p = LivePlayer();
    EXPECT_EQ(p.x, 6);
    EXPECT_EQ(p.y, 8);
    EXPECT_EQ(p.followers[4].x, 6);
    EXPECT_EQ(LiveMapState().events.size(), 3u);
    // The variables see the player and its followers: follower 5 is party member 5, a sixth is not there.
    ASSERT_NE(VariableServices.ReadCharacterInfo, nullptr);
    // In these expectations, PartyInfoBase + 2 reads 6 (the player's x) and + 53 reads 8, the y of
    // follower 5 standing on the player. + 60 has no value.
    EXPECT_EQ(VariableServices.ReadCharacterInfo(PartyInfoBase + 2), std::optional<std::int32_t>(6));
    EXPECT_EQ(VariableServices.ReadCharacterInfo(PartyInfoBase + 53), std::optional<std::int32_t>(8));
    EXPECT_EQ(VariableServices.ReadCharacterInfo(PartyInfoBase + 60), std::nullopt);
    // The slots and services are global, so they are cleared here to keep the installed calls out
    // of later tests.
    SceneCalls() = SceneCallSlots();
    VariableServices = VariableStoreServices();
    RunServices = InterpreterRunServices();
}

}  // namespace
}  // namespace Game::PlayerTest
