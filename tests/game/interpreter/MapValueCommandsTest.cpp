// Tests of the variable operation+ (124), the screen shake (280) and the screen scroll (281) on small maps.
#include <climits>
#include <vector>

#include "game/interpreter/MapValueCommands.h"
#include "game/interpreter/SystemCommand.h"
#include "game/map/CharacterSprite.h"
#include "game/map/GamePlayer.h"
#include "game/pictures/PictureTable.h"
#include "game/state/MapShellFlags.h"
#include "game/state/SystemVariables.h"
#include "tests/game/interpreter/InterpreterFixture.h"

namespace {

using namespace Game;
using InterpreterTest::SetV;
using InterpreterTest::V;

constexpr int WallChip = 33;  // plain chip 1 of the base tile image

// Every test starts on map 3, 20 by 15 tiles of 32 pixels on a 640 by 480 screen. The interpreter
// runs as common event 4 with no map event.
class MapValues : public InterpreterTest::World {
protected:
    void SetUp() override {
        World::SetUp();
        InstallMapValueCommands();
        ChipSize = 32;
        ScreenWidth = 640;
        ScreenHeight = 480;
        ScreenScale = 1;
        GameInfo.ByteSettings[8] = 0;
        GameInfo.ByteSettings[17] = 0;
        GameInfo.DataTextsAreUtf8 = -1;
        // Allows the first out-of-map warning.
        PositionWarningPending = true;
        DebugOptionWord = 0;
        in.mapEventId = -1;
        in.commonEventId = 4;
        EnterMap(20, 15);
    }
    void TearDown() override {
        // Clears the picture table and rebuilds its index so no record carries into the next test.
        LivePictureTable().records.clear();
        LivePictureTable().RebuildIndex();
        LiveScreenState().ScrollLock = 0;
        TestPlayFlag = 0;
        World::TearDown();
    }
    static void EnterMap(int w, int h) {
        MapState& m = LiveMapState();
        m = MapState();
        m.mapId = 3;
        m.map.settings.width = w;
        m.map.settings.height = h;
        m.map.ResizeLayers();
        // 64 passage entries are all open except WallChip, which is blocked.
        m.passageFlags.assign(64, 0);
        m.passageFlags[WallChip] = PassBlocked;
        m.tileTags.assign(64, 0);
        // Reserving 8 keeps the references returned by AddEvent valid, since the tests here add at
        // most three events and push_back then never reallocates.
        m.events.reserve(8);
    }
    static Game_Event& AddEvent(int id, int x, int y) {
        Game_Event e;
        e.id = id;
        e.x = x;
        e.y = y;
        MapEvent data;
        data.id = id;
        // The event goes into both lists with the same id. The live copy is the one returned.
        LiveMapState().map.events.push_back(data);  // the map's list, which finds events by id
        LiveMapState().events.push_back(e);
        return LiveMapState().events.back();
    }
    // Runs one command with these integer arguments (argument 0, the code, is added).
    bool Run(int code, std::vector<int> args) {
        // The member command is reused: each call replaces its arguments, and in.currentCommand
        // points at it.
        command.intArgs = {code};
        command.intArgs.insert(command.intArgs.end(), args.begin(), args.end());
        in.currentCommand = &command;
        switch (code) {
            case 124: return VariableCommandPlus(in);
            case 230: return AllowAutoMoveInEventsCommand(in);
            case 231: return StopAutoMoveInEventsCommand(in);
            case 240: return TileFlagCommand(in);
            case 241: return TileSetCommand(in);
            case 242: return FillTilesCommand(in);
            case 280: return ScreenShakeCommand(in);
            // Any code not listed, 281 in these tests, goes to ScreenScrollCommand.
            default: return ScreenScrollCommand(in);
        }
    }
    // 124 into V0 with operator 0: the value read.
    int Character(int code, int selector) {
        // 12345 shows whether the command wrote V0.
        SetV(0, 12345);
        Run(124, {2000000, 0x1000, code, selector});
        return V(0);
    }
    int Position(int x, int y, int selector, bool precise = false) {
        SetV(0, 12345);
        // Flag 0x20 asks for the precise position. The selector goes in bits 16 and up.
        Run(124, {2000000, 0x2000 | (precise ? 0x20 : 0) | (selector << 16), x, y});
        return V(0);
    }
    int Other(int selector) {
        SetV(0, 12345);
        Run(124, {2000000, 0x4000, selector});
        return V(0);
    }

    // Shared by every Run call in a test, so fields set on in, such as mapEventId, stay in place
    // for the next call.
    EventInterpreter in;
    EventCommand command;
};

TEST_F(MapValues, CharacterPositionsWrapIntoTheMap) {
    // X -1 sits outside a map 20 tiles wide, so the selectors below show truncation and wrapping.
    AddEvent(1, -1, 7);
    EXPECT_EQ(Character(1, 0), 0);   // -1 / 2 truncates to 0
    EXPECT_EQ(Character(1, 2), 39);  // (-1 + 40) mod 40
    EXPECT_EQ(Character(1, 1), 3);
    EXPECT_EQ(Character(1, 3), 7);
    EXPECT_EQ(Character(1, 10), 1);
}

TEST_F(MapValues, MissingCharacterGivesMinusOneAndThePlayerHasNoPage) {
    // Every selector from 0 to 26 gives -1 for an id that matches no character.
    for (int selector = 0; selector <= 26; ++selector) EXPECT_EQ(Character(9999, selector), -1) << selector;
    EXPECT_EQ(Character(-2, 12), 0);
    EXPECT_EQ(Character(-2, 13), 0);
    // Reading the player's page requests an event refresh.
    EXPECT_TRUE(RunState.eventRefreshRequested);
}

TEST_F(MapValues, SpriteCellsComeFromTheDrawingRecord) {
    Game_Player& p = LivePlayer();
    const auto cells = [&](int code) {
        return std::vector<int>{Character(code, 18), Character(code, 19), Character(code, 20)};
    };
    // No drawing record, so every cell reads 0.
    p.sprite = nullptr;
    EXPECT_EQ(cells(-2), (std::vector<int>{0, 0, 0}));  // no drawing record

    characterGraphicsChanged = 0;
    p.tileId = -1;
    p.graphicName.clear();
    p.chipLayout = 0;
    // Clears the player's graphic state so the sprite built below starts from known values.
    p.lastShadow = p.optionBytes.empty() ? 0 : p.optionBytes[0];
    {
        CharacterSprite sprite(&p);
        // A 3 x 4 chip as the sprite holds it once loaded and drawn facing down in pattern 1.
        p.graphicName = sprite.graphicName = "hero.png";
        sprite.graphicEntry = 0;
        sprite.cellsPerRow = 3;
        sprite.cell = 2;
        // Three cells per row and four rows give 3 and 4, and the third value is the current cell,
        // 2.
        EXPECT_EQ(cells(-2), (std::vector<int>{3, 4, 2}));

        // A tile graphic: one cell, the tile number + 1; the record is brought up to date first.
        p.tileId = 5;
        // Tile 5 gives one cell across, one down, and 5 + 1 = 6.
        EXPECT_EQ(cells(-2), (std::vector<int>{1, 1, 6}));
        // No graphic at all.
        p.tileId = -1;
        p.graphicName.clear();
        EXPECT_EQ(cells(-2), (std::vector<int>{0, 0, 0}));
    }
    p.sprite = nullptr;  // the sprite leaves the character alone when it goes

    // An erased map event: from data version 321 its cell reads -1.
    Game_Event& e = AddEvent(4, 2, 2);
    e.erased = 1;
    // WordSettings[15] is the data version. The fixture sets 330, and this test moves it to either
    // side of 321.
    GameInfo.WordSettings[15] = 321;
    EXPECT_EQ(cells(4), (std::vector<int>{0, 0, -1}));
    GameInfo.WordSettings[15] = 320;
    EXPECT_EQ(Character(4, 20), 0);
}

// Each case sets the read value through mapEventId, which selector 14 returns.
TEST_F(MapValues, AssignmentOperators) {
    struct Case {
        int current, op, read, expected;
    };
    // The value read is this interpreter's map event id (other selector 14), set per case.
    const Case cases[] = {
        {7, 0, 5, 5},
        {1000000000, 1, 1500000000, 2000000000},  // += limited
        {-1000000000, 2, 1500000000, -2000000000},
        {100000, 3, 100000, 2000000000},
        {9, 4, 0, 9},          // /= 0 divides by 1
        {9, 5, 0, 0},          // %= 0 takes the rest of a division by 1
        {INT_MIN, 4, -1, 2000000000},  // no trap, limited
        {INT_MIN, 5, -1, 0},
        {-7, 4, 2, -3},
        {3, 6, 8, 8},
        {3, 7, 8, 3},
        {3, 8, -8, 8},
        {3, 9, 8, 3},  // operator above 8 stores nothing
    };
    for (const Case& c : cases) {
        SetV(0, c.current);
        in.mapEventId = c.read;
        Run(124, {2000000, 0x4000 | (c.op << 8), 14});
        EXPECT_EQ(V(0), c.expected) << c.current << " op " << c.op << " " << c.read;
    }
    SetV(0, 0);
    in.mapEventId = 1500000;
    // With flag 0x4001, the read value 1500000 is stored as 999999.
    Run(124, {2000000, 0x4001, 14});
    EXPECT_EQ(V(0), 999999);
}

TEST_F(MapValues, IndirectTargetNamesANormalVariable) {
    SetV(1, 5);
    in.mapEventId = 77;
    // 0x4010 makes V1 a pointer: V1 holds 5, so V5 receives 77 and V1 is left alone.
    Run(124, {2000001, 0x4010, 14});
    EXPECT_EQ(V(5), 77);
    EXPECT_EQ(V(1), 5);
}

TEST_F(MapValues, PictureThatIsNotShown) {
    SetV(0, 12345);
    // The picture table is empty. One query reads 0 and the other reads -1.
    Run(124, {2000000, 0x3000, 4, 9});
    EXPECT_EQ(V(0), 0);
    Run(124, {2000000, 0x3000, 4, 0});
    EXPECT_EQ(V(0), -1);
}

TEST_F(MapValues, FirstEventOnATileSkippingTimedErase) {
    // eraseLength 30 marks event 5 as fading out.
    AddEvent(5, 8, 8).eraseLength = 30;
    AddEvent(7, 9, 8);
    AddEvent(6, 8, 9);
    // Without the precise flag, (4, 4) covers all three events, since their stored X and Y each
    // halve to 4. Event 5 is skipped for its timed erase, and 7 comes before 6 in the list.
    EXPECT_EQ(Position(4, 4, 1), 7);
    EXPECT_EQ(Position(8, 9, 1, true), 6);
    // Only the fading event 5 stands at precise (8, 8), so nothing is found.
    EXPECT_EQ(Position(8, 8, 1, true), -1);
    EXPECT_EQ(Position(2, 2, 1), -1);
}

TEST_F(MapValues, PassabilityFollowsThePassageHeightSetting) {
    // Layer value 1 reads as WallChip, which EnterMap marked blocked.
    LiveMapState().map.layers[0][3][3] = 1;  // a wall at tile (3, 3)
    struct Case {
        int setting, x, y, expected;
    };
    const Case cases[] = {
        {0, 2, 2, 0}, {0, 3, 3, 1}, {1, 2, 2, 0}, {1, 3, 3, 1}, {2, 2, 2, 1},
    };
    for (const Case& c : cases) {
        GameInfo.ByteSettings[8] = static_cast<std::int8_t>(c.setting);
        EXPECT_EQ(Position(c.x, c.y, 2), c.expected) << c.setting << " " << c.x;
    }
    GameInfo.ByteSettings[8] = 0;
    // Precise (6, 6) halves to tile (3, 3), the wall. Precise (4, 4) halves to (2, 2), which is
    // open.
    EXPECT_EQ(Position(6, 6, 2, true), 1);
    EXPECT_EQ(Position(4, 4, 2, true), 0);
    // An event at precise (4, 4) stands on tile (2, 2). Selector 3 sees the event, while selector
    // 2 still reads the tile as open.
    AddEvent(2, 4, 4);
    EXPECT_EQ(Position(2, 2, 3), 1);
    EXPECT_EQ(Position(2, 2, 2), 0);
}

TEST_F(MapValues, ChipNumbersAndTheirConversion) {
    LiveMapState().map.layers[0][1][1] = 1;
    EXPECT_EQ(Position(1, 1, 5), WallChip);
    EXPECT_EQ(Position(1, 1, 4), WallChip);
    LiveMapState().passageFlags[WallChip] = 0x10 | 0x100 | 0x80;
    // The three passage bits map to the result 1 | 2 | 16.
    EXPECT_EQ(Position(1, 1, 17), 1 | 2 | 16);
    EXPECT_EQ(Position(1, 1, 11), -1);  // no autotile at the point
    LiveMapState().map.layers[1][1][1] = 300000;
    EXPECT_EQ(Position(1, 1, 12), -1);  // an autotile, but no tile renderer has drawn
    // Data version 229 moves the chip number down by 16.
    GameInfo.WordSettings[15] = 229;
    EXPECT_EQ(Position(1, 1, 5), WallChip - 16);
    EXPECT_EQ(AdjustChipNumberForDataVersion(20, -1), -1);
    EXPECT_EQ(AdjustChipNumberForDataVersion(15, -1), 15);
    EXPECT_EQ(AdjustChipNumberForDataVersion(20, 1), 36);
    GameInfo.WordSettings[15] = 330;
    EXPECT_EQ(AdjustChipNumberForDataVersion(20, -1), 20);
    // At data version 330, a DataTextsAreUtf8 of 0 changes 40 into 24.
    GameInfo.DataTextsAreUtf8 = 0;
    EXPECT_EQ(AdjustChipNumberForDataVersion(40, -1), 24);
}

TEST_F(MapValues, PositionWarningOnceAndInTestPlayOnly) {
    // X 30 is outside the map, but TestPlayFlag is 0, so nothing is reported.
    Position(30, 2, 0);
    EXPECT_TRUE(StateTest::Reports().empty());
    TestPlayFlag = 1;
    Position(2, 2, 0);
    EXPECT_TRUE(StateTest::Reports().empty());
    Position(20, 2, 0);
    // The first report cleared PositionWarningPending, so X -1 adds no second report.
    Position(-1, 2, 0);
    ASSERT_EQ(StateTest::Reports().size(), 1u);
    EXPECT_NE(StateTest::Reports()[0][1].find("X 20 Y 2"), std::string::npos);
    // The report names the map's last tile, X 19 Y 14, for a map 20 by 15.
    EXPECT_NE(StateTest::Reports()[0][1].find("X 19  Y 14"), std::string::npos);
    PositionWarningPending = true;
    // Even with the warning pending again, DebugOptionWord 1 keeps it quiet.
    DebugOptionWord = 1;
    Position(-1, 2, 0);
    EXPECT_EQ(StateTest::Reports().size(), 1u);
}

TEST_F(MapValues, OtherValues) {
    // Selectors traced against SetUp: 0 gives map id 3, 15 width 20, 16 height 15, 17 common event
    // id 4.
    EXPECT_EQ(Other(0), 3);
    EXPECT_EQ(Other(15), 20);
    EXPECT_EQ(Other(16), 15);
    EXPECT_EQ(Other(17), 4);
    AddEvent(1, 0, 0);
    EXPECT_EQ(Other(26), 1);
    EXPECT_GT(Other(22), 0);
    EXPECT_GT(Other(23), 0);
    // A selector with no value reads 0.
    EXPECT_EQ(Other(99), 0);
    LiveScreenState().CurrentBgm = -1;
    EXPECT_EQ(Other(1), -1);
    EXPECT_EQ(Other(3), 0);  // nothing plays
    EXPECT_EQ(Other(5), 0);
    struct Case {
        int encoding, expected;
    };
    // Selector 24 depends on ByteSettings[17]. Values with no entry, 10 and -5, give 0.
    for (const Case& c : {Case{0, 1}, Case{2, 6}, Case{106, 3}, Case{10, 0}, Case{-5, 0}}) {
        GameInfo.ByteSettings[17] = static_cast<std::int8_t>(c.encoding);
        EXPECT_EQ(Other(24), c.expected) << c.encoding;
    }
}

TEST_F(MapValues, ShakeModes) {
    MapState& m = LiveMapState();
    // Frames 10 become framesLeft 11. Frames 0 below become 1.
    Run(280, {0x0000, 10});
    EXPECT_EQ(m.shakeY.strength, 1);
    EXPECT_EQ(m.shakeY.speed, 1);
    EXPECT_EQ(m.shakeY.framesLeft, 11);
    Run(280, {0x010F, 0});
    EXPECT_EQ(m.shakeX.strength, 32768);
    EXPECT_EQ(m.shakeX.framesLeft, 1);
    SetV(3, 40);
    // The duration comes from V3 = 40, giving 41 frames.
    Run(280, {0x0123, 2000003});
    EXPECT_EQ(m.shakeX.framesLeft, 41);
    EXPECT_EQ(m.shakeX.strength, 8);
    EXPECT_EQ(m.shakeX.speed, 4);
    const ScreenShakeAxis before = m.shakeX;
    // Mode 0x0355 leaves the X axis exactly as it was.
    Run(280, {0x0355, 7});
    EXPECT_EQ(m.shakeX.framesLeft, before.framesLeft);
    EXPECT_EQ(m.shakeX.strength, before.strength);
    // 0x02FF stops both axes and returns true.
    EXPECT_TRUE(Run(280, {0x02FF, 2000003}));
    EXPECT_EQ(m.shakeX.framesLeft, 0);
    EXPECT_EQ(m.shakeY.framesLeft, 0);
}

TEST_F(MapValues, ScrollDistancesAndWait) {
    MapState& m = LiveMapState();
    // Two tiles to the right become a remaining distance of 256 in direction 6, without waiting.
    Run(281, {0x0000, 2, 0});
    EXPECT_EQ(m.scrollRemainX, 256);
    EXPECT_EQ(m.scrollDirX, 6);
    EXPECT_FALSE(in.waitScroll);
    // -3 scrolls up (direction 8) with a distance of 12, and this form waits for the scroll.
    Run(281, {0x0300, 0, -3});
    EXPECT_EQ(m.scrollRemainY, 12);
    EXPECT_EQ(m.scrollDirY, 8);
    EXPECT_TRUE(in.waitScroll);
    // 0x0002 sets ScrollLock and 0x0003 clears it.
    Run(281, {0x0002});
    EXPECT_EQ(LiveScreenState().ScrollLock, 1);
    EXPECT_TRUE(in.waitScroll);
    Run(281, {0x0003});
    EXPECT_EQ(LiveScreenState().ScrollLock, 0);
    EXPECT_TRUE(in.waitScroll);
    Run(281, {0x0005});
    EXPECT_TRUE(in.waitScroll);
    // Distances from variables far beyond the int range stay in range.
    SetV(4, 2000000000);
    // Both distances come from V4 = 2000000000. They must stay positive and equal rather than
    // overflow.
    Run(281, {0x0000, 2000004, 2000004});
    EXPECT_EQ(m.scrollDirX, 6);
    EXPECT_GT(m.scrollRemainX, 0);
    EXPECT_EQ(m.scrollRemainX, m.scrollRemainY);
}

TEST_F(MapValues, ScrollBackToThePlayer) {
    // The map is smaller than the screen, so scrolling back means returning the camera to X 0 from
    // 400.
    EnterMap(15, 15);
    Game_Player& player = LivePlayer();
    player.x = 20;
    player.y = 20;
    LiveMapState().cameraX = 400;
    LiveMapState().cameraY = 0;
    Run(281, {0x0001});
    EXPECT_EQ(LiveMapState().scrollRemainX, 400);  // back to X = 0
    EXPECT_EQ(LiveMapState().scrollDirX, 4);
    // On a map 40 by 30, the target is the camera that centres the player at (20, 20).
    EnterMap(40, 30);
    Run(281, {0x0001});
    // X = 2 × (21 × 32 − 640) = 64, Y = 2 × (21 × 32 − 480) = 384.
    EXPECT_EQ(LiveMapState().scrollRemainX, 64);
    EXPECT_EQ(LiveMapState().scrollRemainY, 384);
}

}  // namespace

namespace {

using namespace Game;

class TileCommands : public MapValues {
protected:
    // Tile set 0 has 64 flags of 3. Tile set 1 has 48 flags of 7 and the image "b.png" in slot 2.
    // Passage flags start from set 0, and every layer is cleared to 0.
    void SetUp() override {
        MapValues::SetUp();
        LiveScreenState().TileMode = 0;
        TileReloadRequested = 0;
        TileLayerRedrawRequested = 0;
        MapState& m = LiveMapState();
        m.tileSets.assign(2, TileSet());
        m.tileSets[0].chipFlags.assign(64, 3);
        m.tileSets[1].chipFlags.assign(48, 7);
        m.tileSets[1].imageFiles[2] = "b.png";
        m.passageFlags = m.tileSets[0].chipFlags;
        m.initialPassageFlags = m.passageFlags;
        for (auto& layer : m.map.layers)
            for (auto& column : layer) std::fill(column.begin(), column.end(), 0);
    }
    // Layers are indexed [layer][x][y].
    int Tile(int x, int y, int layer = 0) { return LiveMapState().map.layers[layer][x][y]; }
};

TEST_F(TileCommands, MovementDuringEvents) {
    Run(230, {});
    EXPECT_EQ(LiveScreenState().MoveDuringEvents, 1);
    Run(231, {});
    EXPECT_EQ(LiveScreenState().MoveDuringEvents, 0);
}

TEST_F(TileCommands, ChipFlagsChangeAndRestore) {
    MapState& m = LiveMapState();
    // The literal 8 names entry 32, 24 further on, while V2 = 8 from a variable names entry 8
    // itself.
    Run(240, {8, 99});
    EXPECT_EQ(m.passageFlags[32], 99);
    SetV(2, 8);
    Run(240, {2000002, 55});
    EXPECT_EQ(m.passageFlags[8], 55);
    // TileMode 1 moves the variable form up by one, so entry 9.
    LiveScreenState().TileMode = 1;
    Run(240, {2000002, 44});
    EXPECT_EQ(m.passageFlags[9], 44);
    TileReloadRequested = 0;
    Run(240, {70, 1});  // entry 94 lies past the table: nothing changes, the reload is still asked
    EXPECT_EQ(TileReloadRequested, 1);
    // -1000000 copies the current tile set's flags back.
    Run(240, {-1000000, 0});
    EXPECT_EQ(m.passageFlags, m.tileSets[0].chipFlags);
    // Switches to tile set 1: image names, flags and a layer redraw.
    Run(241, {1});
    EXPECT_EQ(m.tileImageNames[2], "b.png");
    EXPECT_EQ(TileLayerRedrawRequested, 1);
    Run(240, {8, 1});
    Run(240, {-1000000, 0});
    EXPECT_EQ(m.passageFlags, m.tileSets[1].chipFlags);
    // Set 2 is past the list and set -1 is negative, and neither changes the flags.
    Run(241, {2});  // past the list
    EXPECT_EQ(m.passageFlags, m.tileSets[1].chipFlags);
    Run(241, {-1});
    EXPECT_EQ(m.passageFlags, m.tileSets[1].chipFlags);
}

TEST_F(TileCommands, FillPlainChipsClippedAndRefused) {
    // The 5 by 5 area at (18, 13) is clipped to the map's last column and row, 19 and 14.
    Run(242, {1, 18, 13, 5, 5, 9});
    EXPECT_EQ(Tile(19, 14), 1);  // literal 9: entry 33, value 1
    EXPECT_EQ(Tile(17, 14), 0);
    struct Case {
        int layer, x, y, chip;
    };
    // Each case is refused: layer 0, layer 4, X 20, Y -1 and chip 60 all leave tile (1, 1) at 0.
    for (const Case& c : {Case{0, 1, 1, 1}, Case{4, 1, 1, 1}, Case{1, 20, 1, 1}, Case{1, 1, -1, 1}, Case{1, 1, 1, 60}}) {
        Run(242, {c.layer, c.x, c.y, 1, 1, c.chip});
        EXPECT_EQ(Tile(1, 1), 0) << c.layer << " " << c.x << " " << c.y << " " << c.chip;
    }
}

TEST_F(TileCommands, FillWithAnAutotileShapesItsBorder) {
    // Literal -13 names chip entry 10.
    Run(242, {2, 5, 5, 3, 3, -13});
    // Chip entry 10 gives the autotile base 11 × 100000. The last four digits hold the corner
    // pattern.
    const int base = 11 * 100000;
    // The centre of the 3 by 3 area has every neighbour filled, giving 4444, the same as
    // AutotilePattern with all nine true.
    EXPECT_EQ(Tile(6, 6, 1), base + 4444);
    EXPECT_EQ(Tile(5, 5, 1), base + 214);
    EXPECT_EQ(Tile(6, 5, 1), base + 2244);
    EXPECT_EQ(Tile(7, 7, 1), base + 4120);
    EXPECT_EQ(Tile(4, 5, 1), 0);
    // Entry 0 next to the area keeps its pattern; width 0 still re-patterns the columns X - 1 and X.
    LiveMapState().map.layers[1][8][6] = 100000 + 1234;
    LiveMapState().map.layers[1][7][6] = base;  // an autotile whose pattern is stale
    // Width 0 fills nothing at X 8, yet column 7 is re-patterned against its neighbours.
    Run(242, {2, 8, 6, 0, 1, -13});
    EXPECT_EQ(Tile(8, 6, 1), 100000 + 1234);
    EXPECT_EQ(Tile(7, 6, 1), base + 4141);  // the entry-0 tile on the right does not match
}

TEST(AutotilePatterns, CornerCodes) {
    EXPECT_EQ(AutotileCornerCode(false, false, true), 0);
    EXPECT_EQ(AutotileCornerCode(true, false, true), 1);
    EXPECT_EQ(AutotileCornerCode(false, true, false), 2);
    EXPECT_EQ(AutotileCornerCode(true, true, false), 3);
    EXPECT_EQ(AutotileCornerCode(true, true, true), 4);
    // All nine cells filled give the pattern 4444.
    bool all[9] = {true, true, true, true, true, true, true, true, true};
    EXPECT_EQ(AutotilePattern(all), 4444);
}

}  // namespace

namespace {

using namespace Game;

class Party : public MapValues {
protected:
    // Six members: the player as member 1 and followers as 2 to 6, named A to F.
    void SetUp() override {
        MapValues::SetUp();
        Game_Player& p = LivePlayer();
        p.followers.resize(FollowerCount);
        LiveScreenState().PartyNames.clear();
        LiveScreenState().PartyValue = 3;
        Fill({"A", "B", "C", "D", "E", "F"});
    }
    void TearDown() override {
        // Empty names are written back so later tests start with no graphics.
        Fill({"", "", "", "", "", ""});
        LiveScreenState().PartyNames.clear();
        LiveScreenState().PartyValue = 0;
        LiveScreenState().PartyFlag = 1;
        MapValues::TearDown();
    }
    static Game_Character& Member(int m) {
        Game_Player& p = LivePlayer();
        // Member 1 is the player, and member m from 2 to 6 is followers[m - 2].
        return m == 1 ? static_cast<Game_Character&>(p) : p.followers[static_cast<std::size_t>(m - 2)];
    }
    static void Fill(const std::vector<std::string>& names) {
        for (int m = 1; m <= 6; ++m) Member(m).SetGraphicName(names[static_cast<std::size_t>(m - 1)]);
    }
    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (int m = 1; m <= 6; ++m) names.push_back(Member(m).graphicName);
        return names;
    }
    void RunNamed(int word, int m, const std::string& name, int code = 0) {
        command.stringArgs = {name};
        // Code 270 with the word, the member slot and a variable code. The name travels as the
        // string argument.
        command.intArgs = {270, word, m, code};
        in.currentCommand = &command;
        PartyCommand(in);
    }
    using Names6 = std::vector<std::string>;
};

TEST_F(Party, SlotOperations) {
    struct Case {
        int word, m;
        std::string name;
        Names6 start, expected;
    };
    const Names6 full = {"A", "B", "C", "D", "E", "F"};
    // Trace: word 1 at slot 1 inserts N and drops F from the end. Word 3 clears every slot named
    // A. 0x04 packs the names toward slot 1. Words 5 and 0xB4 change nothing.
    const Case cases[] = {
        {1, 1, "N", full, {"N", "A", "B", "C", "D", "E"}},
        {1, 6, "N", full, {"A", "B", "C", "D", "E", "N"}},
        {0, 3, "", full, {"A", "B", "", "D", "E", "F"}},
        {2, 2, "N", full, {"A", "N", "C", "D", "E", "F"}},
        {3, 0, "A", {"A", "B", "A", "", "A", "C"}, {"", "B", "", "", "", "C"}},
        {0x04, 0, "", {"A", "", "B", "", "C", ""}, {"A", "B", "C", "", "", ""}},
        {0x04, 0, "", {"", "", "", "", "", ""}, {"", "", "", "", "", ""}},
        {0x14, 0, "", full, {"", "", "", "", "", ""}},
        {2, 1, "a\\\\\\b", full, {"a\\b", "B", "C", "D", "E", "F"}},
        {2, 1, std::string("a\x01\x02\x01\\b", 6), full, {"a\\b", "B", "C", "D", "E", "F"}},
        {5, 0, "N", full, full},
        {0xB4, 0, "N", full, full},
    };
    for (const Case& c : cases) {
        Fill(c.start);
        RunNamed(c.word, c.m, c.name);
        EXPECT_EQ(Names(), c.expected) << c.word << " " << c.m << " " << c.name;
    }
}

TEST_F(Party, SlotsOutOfRangeAreReportedAndShadowsResetOnEveryCall) {
    for (int m : {0, 7}) {
        // Sets values that differ from the reset ones, so the loop below can see that the call
        // reset them.
        for (int f = 2; f <= 6; ++f) Member(f).lastShadow = 5, Member(f).optionBytes[0] = 0;
        StateTest::ClearReports();
        // Slots 0 and 7 lie outside 1 to 6. Each gives one report, and the names stay as they
        // were.
        RunNamed(2, m, "N");
        ASSERT_EQ(StateTest::Reports().size(), 1u) << m;
        // The report quotes the bad slot number.
        EXPECT_NE(StateTest::Reports()[0][0].find(m == 0 ? "「0」" : "「7」"), std::string::npos);
        EXPECT_EQ(Names(), (Names6{"A", "B", "C", "D", "E", "F"}));
        for (int f = 2; f <= 6; ++f) {
            EXPECT_EQ(Member(f).lastShadow, -1);
            EXPECT_EQ(Member(f).optionBytes[0], 3);
        }
    }
}

TEST_F(Party, NamesFromStringVariables) {
    LiveVariableStore().WriteString(3000002, "Villager");
    // Word 0x102 takes the name from the string variable whose code is the fourth argument, so
    // "ignored" is not used.
    RunNamed(0x102, 2, "ignored", 3000002);
    EXPECT_EQ(Member(2).graphicName, "Villager");
    SetV(6, 3000002);
    LiveVariableStore().WriteString(3000002, "Guard");
    // V6 holds 3000002, so the name is read through it.
    RunNamed(0x102, 3, "ignored", 2000006);
    EXPECT_EQ(Member(3).graphicName, "Guard");
}

TEST_F(Party, SaveRestoreOpacityAndModes) {
    // A restore before any save leaves all six names empty.
    RunNamed(0x84, 0, "");  // restore before any save
    EXPECT_EQ(Names(), Names6(6, ""));
    Fill({"A", "B", "C", "D", "E", "F"});
    // Eight entries are set in advance. The save replaces them with exactly the six current names.
    LiveScreenState().PartyNames = {"x", "y", "z", "w", "v", "u", "t", "s"};
    RunNamed(0x74, 0, "");
    EXPECT_EQ(LiveScreenState().PartyNames, (Names6{"A", "B", "C", "D", "E", "F"}));
    Fill(Names6(6, ""));
    RunNamed(0x84, 0, "");
    EXPECT_EQ(Names(), (Names6{"A", "B", "C", "D", "E", "F"}));
    Member(4).SetGraphicName("");
    RunNamed(0x54, 0, "");
    // Every member turns transparent, including member 4 whose name is empty.
    for (int m = 1; m <= 6; ++m) EXPECT_EQ(Member(m).opacity, 0) << m;
    RunNamed(0x64, 0, "");
    for (int m = 1; m <= 6; ++m) EXPECT_EQ(Member(m).opacity, 255) << m;
    LivePlayer().lastTrailStep = 6;
    RunNamed(0x34, 0, "");
    EXPECT_EQ(LivePlayer().followersMimic, 1);
    // Turning on followersMimic also resets lastTrailStep from 6 to 0.
    EXPECT_EQ(LivePlayer().lastTrailStep, 0);
    RunNamed(0x44, 0, "");
    EXPECT_EQ(LivePlayer().followersMimic, 0);
    RunNamed(0xA4, 0, "");
    EXPECT_EQ(LiveScreenState().PartyFlag, 0);
    RunNamed(0x94, 0, "");
    EXPECT_EQ(LiveScreenState().PartyFlag, 1);
}

}  // namespace
