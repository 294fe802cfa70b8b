// The player's save form: round trips, the forms of versions 137 and 138, follower counts other than five and
// damaged or cut data.
#include <gtest/gtest.h>

#include "game/map/GamePlayer.h"
#include "tests/game/map/MapSaveBytes.h"
#include "Platform/CompilerWarnings.h"

namespace Game::PlayerTest {
namespace {

using MapTest::BeginRead;
using MapTest::Bytes;
using MapTest::CharacterRecord;
using MapTest::CharacterValues;
using MapTest::SaveStreamGuard;
using MapTest::WriteTwice;

// A player save of `version` with `followerCount` follower records (ids 100 + k), the mimic and step flags,
// a trail of three steps and (from 138) two offset pairs.
Bytes PlayerSaveBytes(int version, int followerCount) {
    // The player's record comes first, then the follower count and one record per follower, with
    // follower k at x 2k.
    Bytes b = CharacterRecord(version);
    b.I32(followerCount);
    for (int k = 0; k < followerCount; ++k) {
        CharacterValues c;
        c.id = 100 + k;
        c.x = 2 * k;
        b.Append(CharacterRecord(version, c));
    }
    b.U8(1).U8(1);
    // The trail is a count of 3 followed by its values. A read gives followerTrail {6, 2, 0}.
    b.I32(3).I32(6).I32(2).I32(0);
    // Pairs are stored x then y after their count of 2, so a read gives offsetTrailX {4, 0} and
    // offsetTrailY {-4, 8}.
    if (version >= 138) b.I32(2).I32(4).I32(-4).I32(0).I32(8);
    return b;
}

class PlayerSave : public ::testing::Test {
protected:
    SaveStreamGuard guard;
};

TEST_F(PlayerSave, RoundTripKeepsFollowersAndTrails) {
    Game_Player p;
    p.x = 7;
    p.followersMimic = 1;
    p.lastTrailStep = 4;
    p.stepRecorded = 1;
    p.followerTrail = {8, 6, 0, 2};
    p.offsetTrailX = {1, -2, 3};
    p.offsetTrailY = {0, 5, -6};
    for (std::size_t k = 0; k < p.followers.size(); ++k) {
        p.followers[k].x = static_cast<std::int32_t>(k) * 3;
        // GCC 12 reports a false overlap (-Wrestrict) inside the inlined standard library code here.
        RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Wrestrict")
        p.followers[k].graphicName = "f" + std::to_string(k) + ".png";
        RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
    }
    std::vector<std::uint8_t> bytes = WriteTwice([&] { EXPECT_TRUE(p.WriteToSave()); });

    BeginRead(bytes, 140);
    Game_Player q;
    ASSERT_TRUE(q.ReadFromSave());
    // The read must consume exactly the bytes that were written, no more and no fewer.
    EXPECT_EQ(DataStream::SavePosition, static_cast<int>(bytes.size()));
    EXPECT_EQ(q.x, 7);
    EXPECT_EQ(q.followersMimic, 1);
    EXPECT_EQ(q.stepRecorded, 1);
    EXPECT_EQ(q.followerTrail, p.followerTrail);
    EXPECT_EQ(q.offsetTrailX, p.offsetTrailX);
    EXPECT_EQ(q.offsetTrailY, p.offsetTrailY);
    ASSERT_EQ(q.followers.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(q.followers[k].x, p.followers[k].x);
        EXPECT_EQ(q.followers[k].graphicName, p.followers[k].graphicName);
        // The follower ids are expected as -3 to -7, the same numbering that padding followers get
        // when a save holds too few records.
        EXPECT_EQ(q.followers[k].id, -3 - static_cast<int>(k));
    }
}

TEST_F(PlayerSave, OffsetTrailsAreStoredFromVersion138) {
    for (int version : {137, 138}) {
        SCOPED_TRACE(version);
        std::vector<std::uint8_t> bytes = PlayerSaveBytes(version, 5).v;
        BeginRead(bytes, version);
        Game_Player q;
        // Both offset trails are preset, so the version 137 read is shown to empty them rather
        // than keep old entries.
        q.offsetTrailX = {9};
        q.offsetTrailY = {9};
        ASSERT_TRUE(q.ReadFromSave());
        EXPECT_EQ(DataStream::SavePosition, static_cast<int>(bytes.size()));
        EXPECT_EQ(q.followers.size(), 5u);
        EXPECT_EQ(q.followers[4].id, 104);
        EXPECT_EQ(q.followers[4].x, 8);
        EXPECT_EQ(q.followerTrail, (std::vector<std::int32_t>{6, 2, 0}));
        if (version >= 138) {
            EXPECT_EQ(q.offsetTrailX, (std::vector<std::int32_t>{4, 0}));
            EXPECT_EQ(q.offsetTrailY, (std::vector<std::int32_t>{-4, 8}));
        } else {
            EXPECT_TRUE(q.offsetTrailX.empty());
            EXPECT_TRUE(q.offsetTrailY.empty());
        }
    }
}

TEST_F(PlayerSave, AnyStoredFollowerCountGivesFiveFollowers) {
    // With 7 stored records, the read still consumes all of them but keeps five. Below five, the
    // missing followers get id -3 - k and through 1. Every follower is marked as a follower.
    for (int n : {0, 3, 7}) {
        SCOPED_TRACE(n);
        std::vector<std::uint8_t> bytes = PlayerSaveBytes(140, n).v;
        BeginRead(bytes, 140);
        Game_Player q;
        ASSERT_TRUE(q.ReadFromSave());
        EXPECT_EQ(DataStream::SavePosition, static_cast<int>(bytes.size()));
        ASSERT_EQ(q.followers.size(), 5u);
        for (int k = 0; k < 5; ++k) {
            const Game_Character& f = q.followers[static_cast<std::size_t>(k)];
            if (k < n) {
                EXPECT_EQ(f.id, 100 + k);
            } else {
                EXPECT_EQ(f.id, -3 - k);
                EXPECT_EQ(f.through, 1);
            }
            EXPECT_EQ(f.isFollower, 1);
        }
        EXPECT_EQ(q.followersMimic, 1);
        EXPECT_EQ(q.followerTrail.size(), 3u);
    }
}

TEST_F(PlayerSave, DamagedCountsAndCutDataAreRefused) {
    const std::vector<std::uint8_t> good = PlayerSaveBytes(140, 5).v;
    // recordBytes is the size of one character record. The follower count sits right after the
    // player's record, at offset recordBytes.
    const int recordBytes = static_cast<int>(CharacterRecord(140).v.size());
    struct Damage {
        const char* what;
        int offset;
        std::int32_t value;
    };
    // The trail count follows six records (the player and five followers), the 4-byte follower
    // count and the two flag bytes. The offset-pair count lies 16 bytes further on, past the trail
    // count and its three values.
    const int trailAt = recordBytes * 6 + 4 + 2;
    const Damage damages[] = {
        {"negative follower count", recordBytes, -1},
        {"follower count past the data", recordBytes, 0x7FFFFFFF},
        {"negative trail", trailAt, -5},
        {"trail past the data", trailAt, 0x40000000},
        {"offset pairs past the data", trailAt + 16, 3},
        {"negative offset pairs", trailAt + 16, -1},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::vector<std::uint8_t> bytes = good;
        // The value is written little-endian over the 4-byte field, so -1 becomes four bytes of
        // 0xFF.
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<std::size_t>(d.offset + i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(d.value) >> (8 * i));
        BeginRead(bytes, 140);
        Game_Player q;
        EXPECT_FALSE(q.ReadFromSave());
        // Every damaged field sets Overflow and fails the read. The player still ends with five
        // followers and a trail of no more than 100 entries.
        EXPECT_EQ(DataStream::Overflow, 1);
        EXPECT_EQ(q.followers.size(), 5u);
        EXPECT_LE(q.followerTrail.size(), 100u);
    }
    // Every length shorter than the full save must fail the read, and the player must still have
    // five followers.
    for (int cut = 0; cut < static_cast<int>(good.size()); ++cut) {
        std::vector<std::uint8_t> bytes = good;
        BeginRead(bytes, 140, cut);
        Game_Player q;
        EXPECT_FALSE(q.ReadFromSave()) << cut;
        EXPECT_EQ(q.followers.size(), 5u);
    }
}

}  // namespace
}  // namespace Game::PlayerTest
