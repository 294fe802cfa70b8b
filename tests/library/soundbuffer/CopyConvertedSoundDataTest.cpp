// Tests of filling locked regions with decoded PCM from a sound converter.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Library/Main/DxFile.h"
#include "Library/Main/DxSound.h"
#include "Library/Main/DxSoundConvert.h"

using namespace RaZod;

namespace {

// A WAVE file of 16-bit mono samples 0, 1, 2 ... as little-endian bytes.
std::vector<unsigned char> WaveFile(int samples) {
    // Each lambda appends to file in little-endian order, so the byte layout follows only from the
    // order of the calls below.
    std::vector<unsigned char> file;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    auto u16 = [&](std::uint16_t v) {
        file.push_back(static_cast<unsigned char>(v & 0xFF));
        file.push_back(static_cast<unsigned char>(v >> 8));
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<unsigned char>(t[i]));
    };
    // Two bytes per 16-bit mono sample. For example, 100 samples give 200 data bytes and a RIFF
    // size of 236.
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples) * 2;
    tag("RIFF");
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the fmt chunk, 8 of the data
    // header, then the data.
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    // A 16-byte PCM fmt chunk: one channel at 8000 Hz, 16000 bytes per second (8000 × 2), 2-byte
    // frames, 16 bits.
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    tag("data");
    u32(dataBytes);
    // Sample i holds the value i, so a test can tell from a copied value which sample reached
    // which place.
    for (int i = 0; i < samples; ++i) u16(static_cast<std::uint16_t>(i));
    return file;
}

class CopyConverted : public ::testing::Test {
protected:
    void Open(int samples) {
        file_ = WaveFile(samples);
        // The function table is copied before the stream is made, because TearDown closes the
        // stream through it.
        stream_.Functions = *File_GetMemoryStreamFunctions();
        stream_.Stream = reinterpret_cast<StreamValue>(
            File_CreateMemoryStream(file_.data(), static_cast<std::uint32_t>(file_.size())));
        ASSERT_EQ(SoundConvert_Open(&convert_, &stream_, 0, 2, 0), 0);
    }
    void TearDown() override {
        // Only what was opened is closed; a test that never calls Open leaves both fields zeroed.
        if (convert_.InitializeFlag) SoundConvert_Close(&convert_);
        if (stream_.Stream) stream_.Functions.Close(stream_.Stream);
    }
    // A cursor over two regions of these sizes, filled with 0xEE.
    SoundLockCursor Cursor(std::int64_t first, std::int64_t second) {
        // The 0xEE fill shows which bytes a copy left untouched.
        first_.assign(static_cast<std::size_t>(first), 0xEE);
        second_.assign(static_cast<std::size_t>(second), 0xEE);
        SoundLockCursor c{};
        c.FirstPointer = first_.data();
        c.FirstLength = first;
        c.FirstRemaining = first;
        // A second region of size 0 gets no pointer.
        c.SecondPointer = second ? second_.data() : nullptr;
        c.SecondLength = second;
        c.SecondRemaining = second;
        return c;
    }
    static int Sample(const std::vector<unsigned char>& bytes, std::size_t index) {
        // Reads the little-endian 16-bit sample at a sample index, not a byte index.
        return bytes[2 * index] | (bytes[2 * index + 1] << 8);
    }

    std::vector<unsigned char> file_;
    StreamData stream_{};
    SoundConvert convert_{};
    std::vector<unsigned char> first_, second_;
};

TEST_F(CopyConverted, FillsTheFirstRegionThenTheSecondAndNoMore) {
    Open(100);
    // 150 bytes are asked for: 100 bytes (samples 0..49) go to the first region and 50 bytes
    // (samples 50..74) to the second.
    SoundLockCursor c = Cursor(100, 200);  // 50 + 100 samples of room
    EXPECT_EQ(CopyConvertedSoundData(&c, &convert_, 150), 150);
    EXPECT_EQ(c.FirstFilled, 100);
    EXPECT_EQ(c.FirstRemaining, 0);
    EXPECT_EQ(c.SecondFilled, 50);
    EXPECT_EQ(c.SecondRemaining, 150);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(Sample(first_, i), i);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(Sample(second_, i), 50 + i);
    EXPECT_EQ(second_[50], 0xEE);  // the rest of the second region is untouched
    // The next call continues where this one stopped.
    EXPECT_EQ(CopyConvertedSoundData(&c, &convert_, 20), 20);
    EXPECT_EQ(Sample(second_, 25), 75);
    EXPECT_EQ(c.SecondFilled, 70);
}

TEST_F(CopyConverted, StopsAtTheEndOfTheData) {
    Open(30);
    SoundLockCursor c = Cursor(40, 100);
    // 30 samples are only 60 bytes: 40 bytes fill the first region and 20 bytes (samples 20..29)
    // go to the second, so the rest of the 140 is not copied.
    EXPECT_EQ(CopyConvertedSoundData(&c, &convert_, 140), 60);
    EXPECT_EQ(c.FirstFilled, 40);
    EXPECT_EQ(c.SecondFilled, 20);
    EXPECT_EQ(Sample(second_, 9), 29);
    // The data is used up, so the copy returns 0.
    EXPECT_EQ(CopyConvertedSoundData(&c, &convert_, 80), 0);
}

TEST_F(CopyConverted, AConverterThatGivesNothingEndsTheCopy) {
    SoundConvert closed{};
    SoundLockCursor c = Cursor(40, 40);
    // A zeroed converter gives 0 bytes, and the region keeps its fill.
    EXPECT_EQ(CopyConvertedSoundData(&c, &closed, 80), 0);
    EXPECT_EQ(first_[0], 0xEE);
    Open(10);
    SoundLockCursor full = Cursor(0, 0);
    // With two empty regions the result is 0 before the converter is read.
    EXPECT_EQ(CopyConvertedSoundData(&full, &convert_, 10), 0);  // no room: nothing asked of the converter
}

}  // namespace
