// Tests of the growable byte ring.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DxRingBuffer.h"
#include "Library/Main/VeVovori.h"

using namespace RaZod;

namespace {

// Appends the way the ring's own writers do. It reserves room (the test fails if growth fails),
// puts the offsets in range, copies byte by byte with wraparound at Capacity, and adds n to
// Stored.
void Append(RingBuffer& ring, const unsigned char* bytes, int n) {
    ASSERT_EQ(RingBuffer_Reserve(&ring, n), 0);
    RingBuffer_NormalizeOffsets(&ring);
    for (int i = 0; i < n; ++i) {
        ring.Data[ring.WriteOffset] = bytes[i];
        ring.WriteOffset = (ring.WriteOffset + 1) % ring.Capacity;
    }
    ring.Stored += n;
}

// A ring of the given capacity whose stored bytes begin at readOffset (wrapping at the end).
RingBuffer MakeRing(int capacity, int readOffset, const std::vector<unsigned char>& bytes) {
    RingBuffer ring;
    RingBuffer_Initialize(&ring);
    ring.Data = static_cast<unsigned char*>(DXALLOC(static_cast<std::size_t>(capacity)));
    ring.Capacity = capacity;
    ring.ReadOffset = readOffset;
    // Example: capacity 1000, readOffset 950 and 900 bytes put 50 bytes at 950..999 and 850 bytes
    // at 0..849, leaving WriteOffset at 850.
    for (std::size_t i = 0; i < bytes.size(); ++i) ring.Data[(readOffset + i) % capacity] = bytes[i];
    ring.Stored = static_cast<int>(bytes.size());
    ring.WriteOffset = static_cast<int>((readOffset + bytes.size()) % capacity);
    return ring;
}

// 900 stored plus 100 requested fits in 1000, so the ring is unchanged. A request of 200 does not
// fit, so capacity becomes 1350 + 200 + 1000 = 2550, and the wrapped bytes are moved into order
// starting at 0.
TEST(RingBuffer, GrowsByHalfAgainPlusRequestPlus1000) {
    std::vector<unsigned char> stored(900);
    for (int i = 0; i < 900; ++i) stored[i] = static_cast<unsigned char>(i * 7);
    RingBuffer ring = MakeRing(1000, 950, stored);  // wraps around the end
    ASSERT_EQ(RingBuffer_Reserve(&ring, 100), 0);   // fits: nothing changes
    EXPECT_EQ(ring.Capacity, 1000);
    ASSERT_EQ(RingBuffer_Reserve(&ring, 200), 0);
    EXPECT_EQ(ring.Capacity, 900 * 3 / 2 + 200 + 1000);
    EXPECT_EQ(ring.ReadOffset, 0);
    EXPECT_EQ(ring.WriteOffset, 900);
    EXPECT_EQ(0, std::memcmp(ring.Data, stored.data(), 900));
    RingBuffer_Terminate(&ring);
    EXPECT_EQ(ring.Data, nullptr);
    EXPECT_EQ(ring.Capacity, 0);
}

// Reserving 0 on an empty ring allocates nothing. A first reserve of 3 grows to 0 * 3 / 2 + 3 +
// 1000 = 1003.
TEST(RingBuffer, EmptyRingGrowsOnFirstReserve) {
    RingBuffer ring;
    RingBuffer_Initialize(&ring);
    EXPECT_EQ(RingBuffer_Reserve(&ring, 0), 0);
    EXPECT_EQ(ring.Data, nullptr);
    const unsigned char abc[] = {'a', 'b', 'c'};
    Append(ring, abc, 3);
    EXPECT_EQ(ring.Capacity, 1003);
    RingBuffer_Terminate(&ring);
}

// The ten bytes sit at 995..999 and 0..4. A last argument of 1 peeks without moving anything; 0
// consumes and moves ReadOffset to (995 + 10) % 1000 = 5.
TEST(RingBuffer, PeekLeavesDataAndReadJoinsWrappedPieces) {
    const std::string text = "0123456789";
    RingBuffer ring = MakeRing(1000, 995, std::vector<unsigned char>(text.begin(), text.end()));
    unsigned char out[11] = {};
    ASSERT_EQ(RingBuffer_Read(&ring, out, 10, 1), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), text);
    EXPECT_EQ(ring.Stored, 10);
    EXPECT_EQ(ring.ReadOffset, 995);
    std::memset(out, 0, sizeof out);
    ASSERT_EQ(RingBuffer_Read(&ring, out, 10, 0), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), text);
    EXPECT_EQ(ring.Stored, 0);
    EXPECT_EQ(ring.ReadOffset, 5);
    RingBuffer_Terminate(&ring);
}

TEST(RingBuffer, OffsetAtCapacityMeansZero) {
    RingBuffer ring = MakeRing(10, 0, {1, 2, 3});
    ring.ReadOffset = 10;  // the same place as 0
    ring.Data[0] = 9;
    unsigned char out = 0;
    ASSERT_EQ(RingBuffer_Read(&ring, &out, 1, 0), 0);
    EXPECT_EQ(out, 9);
    EXPECT_EQ(ring.ReadOffset, 1);
    RingBuffer_Terminate(&ring);
}

// Asking for 4 of 3 stored bytes returns -1. memcmp of the whole struct shows that no field moved.
TEST(RingBuffer, ReadingMoreThanStoredChangesNothing) {
    RingBuffer ring;
    RingBuffer_Initialize(&ring);
    const unsigned char abc[] = {'a', 'b', 'c'};
    Append(ring, abc, 3);
    RingBuffer before = ring;
    unsigned char out[4];
    EXPECT_EQ(RingBuffer_Read(&ring, out, 4, 0), -1);
    EXPECT_EQ(0, std::memcmp(&before, &ring, sizeof ring));
    RingBuffer_Terminate(&ring);
}

// A request near the int maximum cannot grow the ring. Reserve returns -1 and keeps the same Data,
// the same Stored and readable bytes.
TEST(RingBuffer, FailedGrowthKeepsTheBufferedBytes) {
    RingBuffer ring;
    RingBuffer_Initialize(&ring);
    const unsigned char abc[] = {'a', 'b', 'c'};
    Append(ring, abc, 3);
    unsigned char* data = ring.Data;
    EXPECT_EQ(RingBuffer_Reserve(&ring, 0x7FFFFFF0), -1);
    EXPECT_EQ(ring.Data, data);
    EXPECT_EQ(ring.Stored, 3);
    unsigned char out[3];
    ASSERT_EQ(RingBuffer_Read(&ring, out, 3, 0), 0);
    EXPECT_EQ(0, std::memcmp(out, abc, 3));
    RingBuffer_Terminate(&ring);
}

}  // namespace
