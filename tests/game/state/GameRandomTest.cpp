// Tests of the game's random-number generator.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "game/state/GameRandom.h"

namespace {

using namespace Game;

TEST(GameRandomTest, CallsFromManyThreadsSeeOneSeed) {
    // When this runs before any other draw of the program, the threads race for the first-call seeding.
    std::vector<std::thread> threads;
    std::vector<std::uint32_t> seen(8);
    for (int i = 0; i < 8; ++i) threads.emplace_back([&seen, i] { seen[static_cast<std::size_t>(i)] = GameRandom(RandomPeek); });
    for (auto& t : threads) t.join();
    std::uint32_t seed = GameRandom(RandomPeek);
    for (std::uint32_t s : seen) EXPECT_EQ(s, seed);
}

TEST(GameRandomTest, TheSequenceFromSeedOne) {
    EXPECT_EQ(GameRandom(RandomSetSeed, 1), 1u);
    EXPECT_EQ(GameRandom(RandomDraw), 16807u);
    EXPECT_EQ(GameRandom(RandomDraw), 282475249u);
    EXPECT_EQ(GameRandom(RandomPeek), 282475249u);
    EXPECT_EQ(GameRandom(7), 282475249u);
    // The third raw value, 1,622,650,073, is kept; the fourth, 984,943,658, too.
    EXPECT_EQ(GameRandom(RandomDraw), 1622650073u);
    EXPECT_EQ(GameRandom(RandomDraw), 984943658u);
}

TEST(GameRandomTest, DrawsStayWithinOneToTwoBillion) {
    // 2,147,483,646 × 16807 mod (2^31 - 1) is above the limit, so this seed shows the repeated step.
    for (std::uint32_t seed : {1u, 2147483646u, 2000000000u, 4294967295u, 123456789u}) {
        GameRandom(RandomSetSeed, seed);
        for (int i = 0; i < 20000; ++i) {
            std::uint32_t r = GameRandom(RandomDraw);
            ASSERT_GE(r, 1u);
            ASSERT_LE(r, 2000000000u);
        }
    }
}

TEST(GameRandomTest, AZeroSeedReseedsFromTheClock) {
    std::uint32_t r = GameRandom(RandomSetSeed, 0);
    EXPECT_EQ(GameRandom(RandomPeek), r);
    // A zero seed can also come from the state before a draw: the draw reseeds too.
    GameRandom(RandomSetSeed, 2147483647u);
    std::uint32_t drawn = GameRandom(RandomDraw);
    EXPECT_EQ(GameRandom(RandomPeek), drawn);
}

}  // namespace
