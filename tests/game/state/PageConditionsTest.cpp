// Tests of the page start conditions, read through the live variable store.
#include <gtest/gtest.h>

#include "game/state/PageConditions.h"
#include "tests/game/state/StateFixture.h"

namespace {

using namespace Game;
using PageConditionsTest = StateTest::World;

PageConditions One(std::uint8_t op, std::int32_t left, std::int32_t right) {
    PageConditions c;
    c.operators = {op, 0x20, 0x20, 0x20};
    c.left[0] = left;
    c.right[0] = right;
    return c;
}

TEST_F(PageConditionsTest, ComparisonsByTheUpperBits) {
    // V5 = 6 against literals.
    store_.WriteInt(2000005, 6);
    struct Case {
        std::uint8_t op;
        std::int32_t right;
        bool holds;
    };
    const Case cases[] = {
        {0x01, 5, true},  {0x01, 6, false}, {0x11, 6, true},  {0x11, 7, false}, {0x21, 6, true},
        {0x21, 5, false}, {0x31, 6, true},  {0x31, 5, false}, {0x41, 7, true},  {0x41, 6, false},
        {0x51, 5, true},  {0x51, 6, false}, {0x61, 4, true},  {0x61, 1, false}, {0x61, 6, true},
        {0x71, 6, false}, {0xF1, 6, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckPageConditions(One(c.op, 2000005, c.right), 12), c.holds)
            << std::hex << int(c.op) << " " << std::dec << c.right;
}

TEST_F(PageConditionsTest, BitTestComparesWithTheOperandAsWritten) {
    // Operator 0x61 with right operand 4 holds when bit 2 of the left value is set.
    store_.WriteInt(2000000, 4 | 1);
    EXPECT_TRUE(CheckPageConditions(One(0x61, 2000000, 4), 0));
    store_.WriteInt(2000000, 8 | 3);
    EXPECT_FALSE(CheckPageConditions(One(0x61, 2000000, 4), 0));
    // A right operand naming a variable: (l AND r) is compared with the ID itself, so it never holds here.
    store_.WriteInt(2000001, 4);
    store_.WriteInt(2000000, 4);
    EXPECT_FALSE(CheckPageConditions(One(0x61, 2000000, 2000001), 0));
}

TEST_F(PageConditionsTest, AnOffConditionEndsTheTest) {
    PageConditions c;
    EXPECT_TRUE(CheckPageConditions(c, 12));  // all off
    c.operators = {0x21, 0x20, 0x41, 0x41};   // the second is off: the failing later ones are never looked at
    c.left = {1, 0, 5, 5};
    c.right = {1, 0, 1, 1};
    EXPECT_TRUE(CheckPageConditions(c, 12));
    c.operators = {0x21, 0x21, 0x21, 0x41};
    c.left = {1, 2, 3, 5};
    c.right = {1, 2, 3, 1};
    EXPECT_FALSE(CheckPageConditions(c, 12));
    c.right[3] = 9;
    EXPECT_TRUE(CheckPageConditions(c, 12));
}

TEST_F(PageConditionsTest, SelfOperandsNameThisEvent) {
    // Map 3: event 12's self variable 3 is 1,000,123; the variable 1,000,003 is event 0's.
    store_.WriteInt(1000123, 9);
    store_.WriteInt(1000003, 4);
    EXPECT_TRUE(CheckPageConditions(One(0x21, 1000003, 9), 12));   // left 1,000,003 reads 1,000,123
    EXPECT_TRUE(CheckPageConditions(One(0x21, 4, 1000003), 12));   // right 1,000,003 reads itself
    EXPECT_TRUE(CheckPageConditions(One(0x21, 9, 1100003), 12));   // the relative range on the right
    EXPECT_TRUE(CheckPageConditions(One(0x21, 1199993, 9), 12));
    // Event information: 9,190,000 + field is this event's field.
    EXPECT_TRUE(CheckPageConditions(One(0x21, 9190000, 5), 12));   // half tile 10: tile 5
    EXPECT_TRUE(CheckPageConditions(One(0x21, 20, 9190003), 12));
}

}  // namespace
