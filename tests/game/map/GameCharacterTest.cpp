// Tests of the map character record: start values from the settings, graphic names, extra graphics, facing,
// the moving flag and the save record of every version, cut or damaged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/map/GameCharacter.h"
#include "game/state/MapShellFlags.h"
#include "tests/game/map/MapSaveBytes.h"

namespace Game {
namespace {

using MapTest::Bytes;
using MapTest::CharacterRecord;
using MapTest::CharacterValues;

class GameCharacterTest : public ::testing::Test {
protected:
    MapTest::SaveStreamGuard guard_;
};

TEST_F(GameCharacterTest, StartValuesFollowTheSettings) {
    // A default character built under the default settings.
    Game_Character plain;
    EXPECT_EQ(plain.id, -2);
    EXPECT_EQ(plain.pattern, 1);
    EXPECT_EQ(plain.restPattern, 1);
    EXPECT_EQ(plain.animBase, 1);
    EXPECT_EQ(plain.stepWidth, 1);
    EXPECT_EQ(plain.eightDirections, 1);
    EXPECT_EQ(plain.tallFootprint, 0);
    EXPECT_EQ(plain.lastShadow, -1);
    EXPECT_EQ(plain.optionBytes, std::vector<std::uint8_t>{0});
    EXPECT_EQ(plain.route.moveType, 0);
    EXPECT_EQ(plain.route.moveSpeed, 3);
    EXPECT_EQ(plain.route.routeFlags, 2);

    GameInfo.ByteSettings[1] = 4;   // four facing directions
    GameInfo.ByteSettings[7] = 5;   // five animation patterns
    GameInfo.ByteSettings[8] = 1;   // two-row footprint
    GameInfo.ByteSettings[34] = 1;  // whole-tile movement
    // The constructor reads the settings, so a character made after they change starts with the
    // wider values.
    Game_Character wide;
    EXPECT_EQ(wide.pattern, 2);
    EXPECT_EQ(wide.restPattern, 2);
    EXPECT_EQ(wide.animBase, 2);
    EXPECT_EQ(wide.stepWidth, 2);
    EXPECT_EQ(wide.eightDirections, 0);
    EXPECT_EQ(wide.tallFootprint, 1);

    // Another pattern count leaves the base patterns as they were.
    GameInfo.ByteSettings[7] = 4;
    // ApplyMoveSettings rereads the pattern count but keeps restPattern and animBase.
    wide.ApplyMoveSettings();
    EXPECT_EQ(wide.restPattern, 2);
    EXPECT_EQ(wide.animBase, 2);
}

TEST_F(GameCharacterTest, GraphicNameGivesTheChipLayout) {
    // "T.png" gives layout 1, "TX.png" gives 2 and "$.png" gives -1; anything else gives 0. The
    // extension matches in either case, but the T must be capital. "$.png" anywhere in the name
    // wins, even before "TX.png", and "T.png" still counts with characters after it.
    struct Case {
        const char* name;
        int layout;
    } cases[] = {
        {"hero.png", 0},      {"doorT.png", 1},  {"doorT.PNG", 1},       {"gateTX.png", 2},
        {"gateTX.PNG", 2},    {"one$.png", -1},  {"one$.PNG", -1},       {"aT.png$.png", -1},
        {"$.pngTX.png", -1},  {"doort.png", 0},  {"T.pngx", 1},          {"", 0},
    };
    // Every call stores the name as given and sets the global change flag, whatever the layout.
    for (const Case& c : cases) {
        Game_Character ch;
        characterGraphicsChanged = 0;
        ch.SetGraphicName(c.name);
        EXPECT_EQ(ch.chipLayout, c.layout) << c.name;
        EXPECT_EQ(ch.graphicName, c.name);
        EXPECT_EQ(characterGraphicsChanged, 1) << c.name;
    }
}

TEST_F(GameCharacterTest, ErasedEventKeepsItsGraphicsButPlayerAndFollowersDoNot) {
    struct Case {
        const char* who;
        int id;
        bool player, follower, changes;
    } cases[] = {
        {"erased event", 3, false, false, false},
        {"erased follower", -3, false, true, true},
        {"erased player", -2, true, false, true},
    };
    // An erased event ignores both calls. An erased player or follower takes the new name, its
    // layout and the second overlay.
    for (const Case& c : cases) {
        Game_Character ch;
        ch.SetGraphicName("old$.png");
        ch.SetOverlayGraphic("cape.png", 1);
        ch.id = c.id;
        ch.isPlayer = c.player;
        ch.isFollower = c.follower;
        ch.erased = 1;
        ch.extraGraphicsChanged = 0;
        ch.SetGraphicName("newT.png");
        ch.SetOverlayGraphic("hat.png", 2);
        EXPECT_EQ(ch.graphicName, c.changes ? "newT.png" : "old$.png") << c.who;
        EXPECT_EQ(ch.chipLayout, c.changes ? 1 : -1) << c.who;
        EXPECT_EQ(ch.extraGraphics.size(), c.changes ? 2u : 1u) << c.who;
        EXPECT_EQ(ch.extraGraphicsChanged, c.changes ? 1 : 0) << c.who;
    }
}

TEST_F(GameCharacterTest, OverlayGraphicsGrowAndTrim) {
    using List = std::vector<std::string>;
    // Each case gives the list before, the name and the place n.
    struct Case {
        List before;
        std::string name;
        int n;
        List after;
    } cases[] = {
        {{"a", "b"}, "", 5, {"a", "b"}},
        {{"a", "b"}, "x", 9, {"a", "b", "", "", "x"}},
        {{"a", "b"}, "x", 0, {"x", "b"}},
        {{"a", "b"}, "", 2, {"a"}},
        {{"a", "", "c"}, "", 3, {"a"}},
        {{}, "", 1, {}},
    };
    // "x" at 9 lands in the fifth place, with empty names filling the gap, and n 0 writes the
    // first place. An empty name clears its place and trailing empty names are trimmed, so {"a",
    // "", "c"} cleared at 3 becomes {"a"}. The change flag is set even when nothing changes.
    for (const Case& c : cases) {
        Game_Character ch;
        ch.extraGraphics = c.before;
        ch.extraGraphicsChanged = 0;
        ch.SetOverlayGraphic(c.name, c.n);
        EXPECT_EQ(ch.extraGraphics, c.after) << c.name << " at " << c.n;
        EXPECT_EQ(ch.extraGraphicsChanged, 1);
    }
}

// Directions follow the number-pad layout with y growing downward: 8 up, 2 down, 4 left, 6 right,
// and diagonals between them.
TEST_F(GameCharacterTest, FaceVectorPicksTheSector) {
    struct Case {
        int dx, dy, direction;
    } cases[] = {
        {0, -1, 8}, {1, -1, 9}, {1, 0, 6},  {1, 1, 3},   {0, 1, 2},    {-1, 1, 1},  {-1, 0, 4},
        {-1, -1, 7}, {0, 0, 8},  {-1, -9, 8}, {1, -2, 9}, {5, -2, 6}, {100, 41, 6}, {100, 42, 3},
    };
    // (100, 41) faces right but (100, 42) faces down-right, since 0.41 and 0.42 lie either side of
    // tan 22.5° ≈ 0.414, the sector edge. (0, 0) gives 8.
    for (const Case& c : cases) {
        Game_Character ch;
        ch.stopFrames = 9;
        ch.FaceVector(c.dx, c.dy);
        EXPECT_EQ(ch.direction, c.direction) << c.dx << ", " << c.dy;
        // Facing resets stopFrames to 0.
        EXPECT_EQ(ch.stopFrames, 0);
    }
    // A four-direction character ignores the call: direction stays 2 and stopFrames stays 9.
    Game_Character four;
    four.eightDirections = 0;
    four.stopFrames = 9;
    four.FaceVector(1, 0);
    EXPECT_EQ(four.direction, 2);
    EXPECT_EQ(four.stopFrames, 9);
    Game_Character fixed;
    // dirFixed keeps the default direction 2.
    fixed.dirFixed = 1;
    fixed.FaceVector(-1, 0);
    EXPECT_EQ(fixed.direction, 2);
}

TEST_F(GameCharacterTest, MovingFlagComparesWithThePixelOffset) {
    Game_Character ch;
    ch.x = 3;
    ch.y = 4;
    // Fine positions are 64 per tile. At exactly the tile position with no offset, the flag is
    // off.
    ch.fineX = 3 * 64;
    ch.fineY = 4 * 64;
    EXPECT_FALSE(ch.UpdateMovingFlag());
    // offsetX 2 moves the expected fine x by 8, so 192 now counts as moving.
    ch.offsetX = 2;
    EXPECT_TRUE(ch.UpdateMovingFlag());
    EXPECT_EQ(ch.moving, 1);
    // 192 + 8 = 200 = 3 * 64 + 2 * 4 matches again and clears the flag.
    ch.fineX += 8;
    EXPECT_FALSE(ch.UpdateMovingFlag());
    EXPECT_EQ(ch.moving, 0);
}

// The record written at the current version is exactly the bytes built here, and reads back.
TEST_F(GameCharacterTest, SaveRecordRoundTrip) {
    // Version 140 is the current version; the built bytes are both the input and the expected
    // output.
    Bytes expected = CharacterRecord(140);
    std::vector<std::uint8_t> image = expected.v;
    MapTest::BeginRead(image, 140);
    Game_Character ch;
    ASSERT_TRUE(ch.ReadFromSave());
    // The reader consumes the whole record, no more and no less.
    EXPECT_EQ(DataStream::SavePosition, static_cast<int>(image.size()));
    EXPECT_EQ(ch.id, 4);
    EXPECT_EQ(ch.graphicName, "hero.png");
    EXPECT_EQ(ch.opacity, 200);
    EXPECT_EQ(ch.direction, 6);
    EXPECT_EQ(ch.route.moveType, 1);
    EXPECT_EQ(ch.frequency, 5);  // stored before the animation speed
    EXPECT_EQ(ch.animSpeed, 3);
    EXPECT_EQ(ch.keptInts, (std::vector<std::int32_t>{7, -7}));
    EXPECT_EQ(ch.walkAnim, 0);
    EXPECT_EQ(ch.stepAnim, 1);
    EXPECT_EQ(ch.cycleMode, 1);
    EXPECT_EQ(ch.stepWidth, 2);
    EXPECT_EQ(ch.fadeTarget, 21);
    EXPECT_EQ(ch.fadeLength, 22);
    EXPECT_EQ(ch.fadeFramesLeft, 23);
    EXPECT_EQ(ch.extraGraphics, (std::vector<std::string>{"cape.png", "hat.png"}));
    EXPECT_EQ(ch.extraGraphicsChanged, 1);
    EXPECT_EQ(ch.patternOverride, 31);
    EXPECT_EQ(ch.useMask, 1);
    EXPECT_EQ(ch.walkInPlace, 1);
    EXPECT_EQ(ch.restPattern, 4);
    EXPECT_EQ(ch.pageDirection, 6);

    std::vector<std::uint8_t> written = MapTest::WriteTwice([&] { EXPECT_TRUE(ch.WriteToSave()); });
    // What the character writes back must equal the built record byte for byte.
    EXPECT_EQ(written, expected.v);
}

TEST_F(GameCharacterTest, PixelOffsetMovesTheDrawnPositionOnly) {
    // In the version 138 record, offsetX 3 adds 3 * 4 = 12 to fineX beyond 6 * 64, and fineY sits
    // 8 below 8 * 64. Since the offsets account for this, the character does not count as moving.
    std::vector<std::uint8_t> image = CharacterRecord(138).v;
    MapTest::BeginRead(image, 138);
    Game_Character ch;
    ASSERT_TRUE(ch.ReadFromSave());
    EXPECT_EQ(ch.offsetX, 3);
    EXPECT_EQ(ch.fineX, 6 * 32 * 2 + 12);
    EXPECT_EQ(ch.fineY, 8 * 32 * 2 - 8);
    EXPECT_FALSE(ch.UpdateMovingFlag());
}

// Every field that a version 111 record does not carry is preset to 9. The read must leave them at
// 9 while still consuming the whole record.
TEST_F(GameCharacterTest, OldVersionLeavesLaterFieldsAlone) {
    Game_Character ch;
    ch.walkAnim = 9;
    ch.stepAnim = 9;
    ch.stepWidth = 9;
    ch.cycleColor = ch.cyclePeriod = ch.cyclePhase = ch.cycleMode = 9;
    ch.fadeTarget = ch.fadeLength = ch.fadeFramesLeft = 9;
    ch.extraGraphics = {"keep.png"};
    ch.offsetX = ch.offsetY = 9;
    ch.walkInPlace = 9;
    ch.restPattern = 9;
    ch.pageDirection = 9;
    std::vector<std::uint8_t> image = CharacterRecord(111).v;
    MapTest::BeginRead(image, 111);
    ASSERT_TRUE(ch.ReadFromSave());
    EXPECT_EQ(DataStream::SavePosition, static_cast<int>(image.size()));
    EXPECT_EQ(ch.id, 4);
    // Without a stored fine position, fineX comes from tile x 6 as 6 * 64.
    EXPECT_EQ(ch.fineX, 6 * 64);
    for (int v : {int(ch.walkAnim), int(ch.stepAnim), ch.stepWidth, ch.cycleColor, ch.cyclePeriod, ch.cyclePhase,
                  ch.cycleMode, ch.fadeTarget, ch.fadeLength, ch.fadeFramesLeft, ch.offsetX, ch.offsetY,
                  ch.walkInPlace, int(ch.restPattern), int(ch.pageDirection)})
        EXPECT_EQ(v, 9);
    EXPECT_EQ(ch.extraGraphics, std::vector<std::string>{"keep.png"});
}

TEST_F(GameCharacterTest, VersionGatesTakeTheirItems) {
    // Each version reads exactly the record built for it.
    for (int version : {99, 111, 112, 115, 120, 133, 138, 139, 140}) {
        std::vector<std::uint8_t> image = CharacterRecord(version).v;
        MapTest::BeginRead(image, version);
        Game_Character ch;
        EXPECT_TRUE(ch.ReadFromSave()) << version;
        EXPECT_EQ(DataStream::SavePosition, static_cast<int>(image.size())) << version;
    }
}

TEST_F(GameCharacterTest, ErasedEventReadKeepsItsName) {
    Bytes b = CharacterRecord(140);
    b.v[16] = 1;  // the erased byte after id, x, y and height
    Game_Character ch;
    ch.id = 4;
    ch.SetGraphicName("before.png");
    MapTest::BeginRead(b.v, 140);
    ASSERT_TRUE(ch.ReadFromSave());
    EXPECT_EQ(ch.erased, 1);
    EXPECT_EQ(ch.graphicName, "before.png");
}

TEST_F(GameCharacterTest, EveryCutFailsAsAShortSave) {
    std::vector<std::uint8_t> image = CharacterRecord(140).v;
    // Every prefix shorter than the record, length 0 included, must fail, set Overflow and leave
    // the position within the prefix.
    for (int size = 0; size < static_cast<int>(image.size()); ++size) {
        MapTest::BeginRead(image, 140, size);
        Game_Character ch;
        EXPECT_FALSE(ch.ReadFromSave()) << size;
        EXPECT_EQ(DataStream::Overflow, 1) << size;
        EXPECT_LE(DataStream::SavePosition, size);
    }
}

TEST_F(GameCharacterTest, DamagedCountsAndNamesAreRefused) {
    struct Case {
        const char* what;
        CharacterValues values;
        bool ok;
    };
    // Extra graphic names may be up to 259 bytes long, so 260 is refused.
    CharacterValues longName;
    longName.extras = {std::string(260, 'n')};
    CharacterValues limitName;
    limitName.extras = {std::string(259, 'n')};
    // An empty name before a set one is kept as "" rather than trimmed.
    CharacterValues emptyFirst;
    emptyFirst.extras = {"", "b.png"};
    Case cases[] = {
        {"extra name over 259 bytes", longName, false},
        {"extra name of 259 bytes", limitName, true},
        {"an empty name before a set one", emptyFirst, true},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> image = CharacterRecord(140, c.values).v;
        MapTest::BeginRead(image, 140);
        Game_Character ch;
        EXPECT_EQ(ch.ReadFromSave(), c.ok) << c.what;
        EXPECT_EQ(DataStream::Overflow, c.ok ? 0 : 1) << c.what;
        if (c.ok) {
            EXPECT_EQ(ch.extraGraphics, c.values.extras) << c.what;
        }
    }

    // Counts patched in place: kept ints (after the fixed part) and the extra graphics' count.
    const std::size_t keptAt = 4 * 4 + 1 + 4 + 2 + 9 + 4 * 2 + 2 + 2 * 10 + 6 * 2 + 3;
    const std::size_t extrasAt = keptAt + 4 + 2 * 4 + 2 + 16 + 4 + 12;
    struct Patch {
        const char* what;
        std::size_t at;
        std::vector<std::uint8_t> bytes;
    } patches[] = {
        {"negative kept-int count", keptAt, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"two billion kept ints", keptAt, {0x00, 0x94, 0x35, 0x77}},
        {"negative extra count", extrasAt, {0xFF, 0xFF}},
        {"32767 extra names", extrasAt, {0xFF, 0x7F}},
    };
    for (const Patch& p : patches) {
        std::vector<std::uint8_t> image = CharacterRecord(140).v;
        // Both counts in the built record are 2, so these asserts confirm that the offsets land on
        // the counts before they are overwritten.
        ASSERT_EQ(image[keptAt], 2u);
        ASSERT_EQ(image[extrasAt], 2u);
        // Only the count bytes change; the rest of the record stays as built.
        std::copy(p.bytes.begin(), p.bytes.end(), image.begin() + static_cast<long>(p.at));
        MapTest::BeginRead(image, 140);
        Game_Character ch;
        EXPECT_FALSE(ch.ReadFromSave()) << p.what;
        EXPECT_EQ(DataStream::Overflow, 1) << p.what;
        // A refused count leaves no more items than the record actually holds.
        EXPECT_LE(ch.keptInts.size(), 2u) << p.what;
        EXPECT_LE(ch.extraGraphics.size(), 2u) << p.what;
    }
}

}  // namespace
}  // namespace Game
