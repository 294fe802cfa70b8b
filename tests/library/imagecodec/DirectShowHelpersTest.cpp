// Tests of the MP3 conversion's capture callback and pin search, with media objects built here, and of the
// Mersenne Twister seeding.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Library/Main/DxUseCLib.h"
#include "Library/Main/VeVovori.h"

using namespace RaZod;

namespace {

// A media sample over its own byte vector. AddRef and Release only count and never delete, so a
// test can read References after the callback has run.
class Sample final : public Win32::IMediaSample {
public:
    explicit Sample(std::vector<Win32::BYTE> data) : m_data(std::move(data)) {}
    Win32::ULONG AddRef() override { return ++References; }
    Win32::ULONG Release() override { return --References; }
    // Refuses every interface, so the code under test must use the sample only through the methods
    // given here.
    Win32::HRESULT QueryInterface(Win32::REFIID, void** out) override {
        *out = nullptr;
        return Win32::E_NOINTERFACE;
    }
    // Hands out the vector's storage, which stays valid as long as the Sample lives.
    Win32::HRESULT GetPointer(Win32::BYTE** data) override {
        *data = m_data.data();
        return Win32::S_OK;
    }
    // The data length is the whole vector, so the callback should append exactly the bytes passed
    // to Filled.
    Win32::LONG GetActualDataLength() override { return static_cast<Win32::LONG>(m_data.size()); }
    // Starts at 1, the reference the test itself holds.
    int References = 1;

private:
    std::vector<Win32::BYTE> m_data;
};

std::vector<Win32::BYTE> Filled(std::size_t n, Win32::BYTE v) { return std::vector<Win32::BYTE>(n, v); }

// The block is filled with 0x11 so that bytes kept from before an append can be told apart from
// appended sample bytes (0x7E). written may be below capacity, leaving room in the block.
struct Capture {
    PCMCaptureBuffer buffer{};
    Capture(std::uint32_t capacity, std::uint32_t written) {
        buffer.block = DXALLOC(capacity);
        std::memset(buffer.block, 0x11, capacity);
        buffer.capacity = capacity;
        buffer.written = written;
    }
    ~Capture() {
        // Checks for null because the callback may release the block and leave it null.
        if (buffer.block != nullptr) DXFREE(buffer.block);
    }
    const std::uint8_t* At(std::size_t i) const { return static_cast<const std::uint8_t*>(buffer.block) + i; }
};

// Exact fit: 60 + 40 = 100 fills the block in place. One step: 41 bytes overflow by one, so
// capacity grows by one 0x100000 step. A sample of 0x100000 + 100 bytes needs more than one step,
// so capacity becomes written + length.
TEST(AppendGrabbedSample, GrowsByOneStepOrAsFarAsTheSampleNeeds) {
    struct Case {
        const char* name;
        std::uint32_t capacity, written, length, capacityAfter;
    };
    const Case cases[] = {
        {"exact fit", 100, 60, 40, 100},
        {"one step", 100, 60, 41, 100 + 0x100000},
        {"longer than a step", 100, 60, 0x100000 + 100, 60 + 0x100000 + 100},
    };
    for (const Case& c : cases) {
        Capture capture(c.capacity, c.written);
        const void* before = capture.buffer.block;
        Sample sample(Filled(c.length, 0x7E));
        EXPECT_EQ(AppendGrabbedSample(&sample, nullptr, nullptr, 0, &capture.buffer), 0) << c.name;
        EXPECT_EQ(capture.buffer.capacity, c.capacityAfter) << c.name;
        EXPECT_EQ(capture.buffer.written, c.written + c.length) << c.name;
        // The block may move only when capacity changes.
        EXPECT_EQ(capture.buffer.block == before, c.capacityAfter == c.capacity) << c.name;
        EXPECT_EQ(*capture.At(c.written - 1), 0x11) << c.name;  // kept
        EXPECT_EQ(*capture.At(c.written), 0x7E) << c.name;
        EXPECT_EQ(*capture.At(c.written + c.length - 1), 0x7E) << c.name;
        // The count is back at 1, so the callback keeps no reference to the sample.
        EXPECT_EQ(sample.References, 1) << c.name;
    }
}

TEST(AppendGrabbedSample, ABlockThatCannotGrowIsReleasedAndLaterSamplesDropped) {
    // A block that claims to be nearly 4 GiB full: the next step cannot be allocated.
    PCMCaptureBuffer buffer{};
    buffer.block = DXALLOC(16);
    buffer.capacity = 0xFFF80000u;
    buffer.written = 0xFFF80000u;
    Sample sample(Filled(8, 1));
    // Even when growing fails the callback returns 0, releases the block (now null) and leaves
    // written as it was. The second call shows that a null block makes it drop the sample.
    EXPECT_EQ(AppendGrabbedSample(&sample, nullptr, nullptr, 0, &buffer), 0);
    EXPECT_EQ(buffer.block, nullptr);
    EXPECT_EQ(buffer.written, 0xFFF80000u);
    EXPECT_EQ(AppendGrabbedSample(&sample, nullptr, nullptr, 0, &buffer), 0);
    EXPECT_EQ(buffer.block, nullptr);
}

// References starts at 0. After a search, the returned pin should hold exactly the one reference
// the search handed over, and every other pin should hold none.
class Pin final : public Win32::IPin {
public:
    explicit Pin(Win32::PIN_DIRECTION d) : Direction(d) {}
    Win32::ULONG AddRef() override { return ++References; }
    Win32::ULONG Release() override { return --References; }
    Win32::HRESULT QueryInterface(Win32::REFIID, void** out) override {
        *out = nullptr;
        return Win32::E_NOINTERFACE;
    }
    Win32::HRESULT QueryDirection(Win32::PIN_DIRECTION* d) override {
        *d = Direction;
        return Win32::S_OK;
    }
    Win32::PIN_DIRECTION Direction;
    int References = 0;
};

class Enumerator final : public Win32::IEnumPins {
public:
    explicit Enumerator(std::vector<Pin*> pins) : m_pins(std::move(pins)) {}
    Win32::ULONG AddRef() override { return ++References; }
    Win32::ULONG Release() override { return --References; }
    Win32::HRESULT QueryInterface(Win32::REFIID, void** out) override {
        *out = nullptr;
        return Win32::E_NOINTERFACE;
    }
    Win32::HRESULT Next(Win32::ULONG count, Win32::IPin** pins, Win32::ULONG* fetched) override {
        // Asking for more than one pin, or for a pin past the end, returns S_FALSE with zero
        // fetched, which ends the caller's loop.
        if (count != 1 || m_next >= m_pins.size()) {
            if (fetched != nullptr) *fetched = 0;
            return Win32::S_FALSE;
        }
        // Each pin handed out carries a new reference that the caller owns and must release.
        m_pins[m_next]->AddRef();
        pins[0] = m_pins[m_next++];
        if (fetched != nullptr) *fetched = 1;
        return Win32::S_OK;
    }
    // Starts at 1 for the reference EnumPins hands over, so 0 afterwards means the search released
    // it exactly once.
    int References = 1;

private:
    std::vector<Pin*> m_pins;
    std::size_t m_next = 0;
};

// The filter's own counting is fixed at 1 because it lives on the stack. Each EnumPins call makes
// a fresh enumerator over the same pins and keeps it, so the test can count the calls and inspect
// each enumerator afterwards.
class Filter final : public Win32::IBaseFilter {
public:
    explicit Filter(std::vector<Pin*> pins) : Pins(std::move(pins)) {}
    Win32::ULONG AddRef() override { return 1; }
    Win32::ULONG Release() override { return 1; }
    Win32::HRESULT QueryInterface(Win32::REFIID, void** out) override {
        *out = nullptr;
        return Win32::E_NOINTERFACE;
    }
    Win32::HRESULT EnumPins(Win32::IEnumPins** out) override {
        Enumerators.emplace_back(new Enumerator(Pins));
        *out = Enumerators.back().get();
        return Win32::S_OK;
    }
    std::vector<Pin*> Pins;
    std::vector<std::unique_ptr<Enumerator>> Enumerators;
};

// The pins are shared across cases, so each case must end with every count back at 0. The first
// matching pin is returned, and fetched pins that do not match must have been released.
TEST(FindFilterPinByDirection, FirstMatchingPinWithOneReferenceOthersReleased) {
    Pin out1(Win32::PINDIR_OUTPUT), in1(Win32::PINDIR_INPUT), in2(Win32::PINDIR_INPUT), out2(Win32::PINDIR_OUTPUT);
    struct Case {
        const char* name;
        std::vector<Pin*> pins;
        Win32::PIN_DIRECTION direction;
        Pin* expected;
    };
    const Case cases[] = {
        {"only outputs, input asked", {&out1, &out2}, Win32::PINDIR_INPUT, nullptr},
        {"two inputs", {&out1, &in1, &in2}, Win32::PINDIR_INPUT, &in1},
        {"output after inputs", {&in1, &in2, &out2}, Win32::PINDIR_OUTPUT, &out2},
        {"no pins", {}, Win32::PINDIR_OUTPUT, nullptr},
    };
    for (const Case& c : cases) {
        Filter filter(c.pins);
        Win32::IPin* found = FindFilterPinByDirection(&filter, c.direction);
        EXPECT_EQ(found, c.expected) << c.name;
        for (Pin* p : c.pins) EXPECT_EQ(p->References, p == c.expected ? 1 : 0) << c.name;
        // Exactly one enumeration is expected per search.
        ASSERT_EQ(filter.Enumerators.size(), 1u) << c.name;
        EXPECT_EQ(filter.Enumerators[0]->References, 0) << c.name;
        // Drops the reference the search returned so the next case starts from 0.
        if (found != nullptr) found->Release();
    }
}

TEST(SeedMersenneTwister, GivesTheReferenceSequenceOfItsSeeding) {
    // Right after seeding, before any draw, output already holds tempered words and index 0 points
    // at output[0].
    SeedMersenneTwister(4357);
    EXPECT_EQ(MTState.seeded, 1);
    EXPECT_EQ(MTState.index, 0);
    // The first two tempered words of this seeding, worked out separately.
    EXPECT_EQ(MTState.output[0], 0xAAE64AC3u);
    EXPECT_EQ(MTState.output[1], 0x5E7C47DAu);
}

}  // namespace
