// Tests of the data stream, the scrambling generator and the data-file frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "game/data/DataStream.h"
#include "game/data/GameInfo.h"
#include "game/shell/ShellGlobals.h"
#include "Library/Main/RoDizOduBlit.h"
#include "Platform/Win32/kernel/CRuntime.h"
#include "tools/gamedata/GameDataWriter.h"

using namespace Game;

namespace {

TEST(CrtGenerator, KnownAnswersOfTheFormula) {
    // state = state * 214013 + 2531011, result (state >> 16) & 0x7FFF; computed by hand from seed 1 and seed 0.
    Win32::crt_srand(1);
    EXPECT_EQ(Win32::crt_rand(), 41);
    EXPECT_EQ(Win32::crt_rand(), 18467);
    EXPECT_EQ(Win32::crt_rand(), 6334);
    Win32::crt_srand(0);
    EXPECT_EQ(Win32::crt_rand(), 38);
    DataWriter::CrtGenerator g(1);
    EXPECT_EQ(g.Next(), 41);
    EXPECT_EQ(g.Next(), 18467);
}

TEST(Unscramble, KnownAnswerOfThePasses) {
    // Twelve zero bytes through the passes with seeds 1, 2 and 3 (steps 1, 2 and 5): each byte is the XOR of
    // the draws that reach it, shifted right by 12; worked out from the generator's formula.
    const std::vector<std::uint8_t> expected = {0, 4, 6, 6, 1, 2, 6, 7, 1, 5, 7, 6};
    std::vector<std::uint8_t> ours(12, 0);
    const std::uint8_t seeds[3] = {1, 2, 3};
    UnscrambleDataBuffer(ours.data(), 0, 12, 3, seeds, 0, nullptr, "");
    EXPECT_EQ(ours, expected);
    std::vector<std::uint8_t> writers(12, 0);
    DataWriter::XorPasses(writers, 0, 12, {1, 2, 3});
    EXPECT_EQ(writers, expected);
}

TEST(Unscramble, PassesUndoTheWritersScrambling) {
    std::vector<std::uint8_t> image(64);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 3);
    std::vector<std::uint8_t> scrambled = image;
    DataWriter::XorPasses(scrambled, 10, scrambled.size(), {5, 0, 0});
    EXPECT_NE(scrambled, image);
    const std::uint8_t seeds[3] = {5, 0, 0};  // only three zero seeds skip the passes
    UnscrambleDataBuffer(scrambled.data(), 10, 64, 3, seeds, 0, nullptr, "");
    EXPECT_EQ(scrambled, image);
    // Pass 1 changes only the low three bits of each byte.
    std::vector<std::uint8_t> once = image;
    const std::uint8_t one[1] = {9};
    UnscrambleDataBuffer(once.data(), 0, 64, 1, one, 0, nullptr, "");
    for (std::size_t i = 0; i < once.size(); ++i) EXPECT_EQ(once[i] & 0xF8, image[i] & 0xF8);
    // Three zero seeds: nothing happens, not even a check.
    std::vector<std::uint8_t> same = image;
    const std::uint8_t zero[3] = {0, 0, 0};
    std::uint8_t check = 0;
    UnscrambleDataBuffer(same.data(), 0, 64, 3, zero, -3, &check, "");
    EXPECT_EQ(same, image);
    EXPECT_EQ(check, 0);
}

// The passes one after another, byte by byte, with the writer's own generator: the bytes, the plain bytes' sum
// and the next draw of the last pass's generator (where the run time's generator must be left). When the seeds of
// all the passes are zero, nothing is done: no pass, no sum, the generator left at `untouched`.
struct PassesByHand {
    std::vector<std::uint8_t> Bytes;
    std::uint8_t Sum = 0;
    int NextDraw = 0;
};

PassesByHand ApplyPassesByHand(std::vector<std::uint8_t> image, int start, int end, int passCount,
                               const std::uint8_t* seeds, std::uint32_t untouched) {
    PassesByHand result;
    bool allZero = true;
    for (int pass = 0; pass < passCount; ++pass)
        if (seeds[pass] != 0) allZero = false;
    if (allZero) {
        result.Bytes = std::move(image);
        result.NextDraw = DataWriter::CrtGenerator(untouched).Next();
        return result;
    }
    for (int i = start; i < end; ++i) result.Sum = static_cast<std::uint8_t>(result.Sum + image[static_cast<std::size_t>(i)]);
    const int steps[3] = {1, 2, 5};
    for (int pass = 0; pass < passCount; ++pass) {
        DataWriter::CrtGenerator generator(seeds[pass]);
        for (int i = start; i < end; i += steps[pass])
            image[static_cast<std::size_t>(i)] ^= static_cast<std::uint8_t>(generator.Next() >> 12);
        result.NextDraw = generator.Next();
    }
    result.Bytes = std::move(image);
    return result;
}

// Every length up to three blocks of the sweep (160 bytes) and lengths around block multiples up to a save's
// size, from starts that shift the passes' offsets, with one, two and three passes and zero seeds among others:
// the same bytes, check byte and generator state as the passes applied one by one.
void ExpectOneSweepGivesThePassesOneAfterAnother() {
    std::vector<int> lengths;
    for (int n = 0; n <= 490; ++n) lengths.push_back(n);
    for (int base : {1600, 16000})
        for (int d = -11; d <= 11; d += 2) lengths.push_back(base + d);
    for (int length : {1426557, 1426560, 1426567}) lengths.push_back(length);
    const std::uint8_t seedSets[][3] = {{1, 2, 3}, {255, 0, 7}, {0, 0, 9}, {200, 201, 202}};
    std::uint32_t x = 12345;
    for (int length : lengths)
        for (int start : {0, 1, 7})
            for (int passCount = 1; passCount <= 3; ++passCount)
                for (const auto& seeds : seedSets) {
                    if (length > 490 && (start == 7 || seeds[0] == 255)) continue;
                    if (length > 16100 && (passCount < 3 || seeds[0] == 0)) continue;
                    const int end = start + length;
                    std::vector<std::uint8_t> image(static_cast<std::size_t>(end) + 5);
                    for (auto& b : image) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 16);
                    const PassesByHand expected = ApplyPassesByHand(image, start, end, passCount, seeds, 99);
                    std::uint8_t check = 0;
                    Win32::crt_srand(99);
                    UnscrambleDataBuffer(image.data(), start, end, passCount, seeds, -3, &check, "");
                    const int nextDraw = Win32::crt_rand();
                    SCOPED_TRACE(testing::Message() << "length " << length << " start " << start << " passes "
                                                    << passCount << " seed " << int(seeds[0]));
                    ASSERT_EQ(image, expected.Bytes);
                    ASSERT_EQ(check, expected.Sum);
                    ASSERT_EQ(nextDraw, expected.NextDraw);
                    // Unscrambling with the check after the passes finds the sum of the plain bytes again.
                    Win32::crt_srand(99);
                    UnscrambleDataBuffer(image.data(), start, end, passCount, seeds, 3, &check, "");
                    ASSERT_EQ(Win32::crt_rand(), expected.NextDraw);
                }
}

// The sweep is built plain and for AVX2; both builds are checked on any machine that has AVX2, the plain one on
// every machine, whatever the runtime's SIMD choice would be.
TEST(Unscramble, OneSweepGivesTheBytesOfThePassesOneAfterAnotherOnEveryPath) {
    const RaZod::MemImgSimdPath chosen = RaZod::GetMemImgSimdPath();
    for (RaZod::MemImgSimdPath path : {RaZod::MemImgSimdPath::Avx2, RaZod::MemImgSimdPath::Portable}) {
        const RaZod::MemImgSimdPath taken = RaZod::SetMemImgSimdPath(path);
        if (taken != path) {
            std::printf("the processor has no %s: that path is not checked here\n", RaZod::MemImgSimdPathName(path));
            continue;
        }
        SCOPED_TRACE(RaZod::MemImgSimdPathName(taken));
        ExpectOneSweepGivesThePassesOneAfterAnother();
        if (HasFatalFailure()) break;
    }
    RaZod::SetMemImgSimdPath(chosen);
}

TEST(DataStream, DataReadsAreBoundedByTheImage) {
    DataStream::LoadBuffer({1, 0, 0, 0, 5, 0, 0, 0, 'a', 'b'});
    EXPECT_EQ(DataStream::ReadInt(), 1);
    EXPECT_EQ(DataStream::ReadText(), "");  // count 5 but only 2 bytes remain
    EXPECT_TRUE(DataStream::DataOverflow);
    DataStream::LoadBuffer({3, 0, 0, 0, 'x', 'y', 'z', 2, 'q', 0, 0xFF});
    DataStream::TextIsUtf8 = 1;
    EXPECT_EQ(DataStream::ReadText(), "xyz");  // no zero byte among the N bytes: all of them
    EXPECT_EQ(DataStream::ReadShortText(), "q");
    EXPECT_FALSE(DataStream::DataOverflow);
    EXPECT_EQ(DataStream::ReadByte(), 0xFF);
    EXPECT_EQ(DataStream::ReadByte(), 0);
    EXPECT_TRUE(DataStream::DataOverflow);
    DataStream::LoadBuffer({0xFF, 0xFF, 0xFF, 0x7F});
    DataStream::ReadText();  // a huge count never reads past the image
    EXPECT_TRUE(DataStream::DataOverflow);
    DataStream::Release();
}

// Runs a save serialiser in the counting pass and then the writing pass.
template <class F>
std::vector<std::uint8_t> WriteSave(F serialise, int* countedSize) {
    DataStream::Counting = 1;
    DataStream::SavePosition = 0;
    serialise();
    *countedSize = DataStream::SavePosition;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(*countedSize) + 100, 0);
    DataStream::SaveBuffer = buffer.data();
    DataStream::Counting = 0;
    DataStream::SavePosition = 0;
    serialise();
    EXPECT_EQ(DataStream::SavePosition, *countedSize);
    buffer.resize(static_cast<std::size_t>(*countedSize));
    DataStream::SaveBuffer = nullptr;
    return buffer;
}

TEST(DataStream, SaveHalfRoundTripAndOverflow) {
    auto serialise = [] {
        DataStream::PutByte(7);
        DataStream::PutWord(-2);
        DataStream::PutInt(123456789);
        DataStream::PutText("abc");
        DataStream::PutText16("");
        DataStream::PutShortText(std::string(300, 'l'));  // cut to 254 bytes
    };
    int size = 0;
    std::vector<std::uint8_t> image = WriteSave(serialise, &size);
    EXPECT_EQ(size, 1 + 2 + 4 + (4 + 4) + (2 + 1) + (1 + 255));

    DataStream::SaveBuffer = image.data();
    DataStream::SaveSize = size;
    DataStream::SavePosition = 0;
    DataStream::Overflow = 0;
    DataStream::SaveTextIsUtf8 = 1;
    std::uint8_t b;
    std::int16_t w;
    std::int32_t i;
    std::string t1, t2, t3;
    ASSERT_TRUE(DataStream::GetByte(b) && DataStream::GetWord(w) && DataStream::GetInt(i));
    ASSERT_TRUE(DataStream::GetText(t1) && DataStream::GetText16(t2) && DataStream::GetShortText(t3));
    EXPECT_EQ(b, 7);
    EXPECT_EQ(w, -2);
    EXPECT_EQ(i, 123456789);
    EXPECT_EQ(t1, "abc");
    EXPECT_EQ(t2, "");
    EXPECT_EQ(t3, std::string(254, 'l'));
    EXPECT_FALSE(DataStream::GetByte(b));
    EXPECT_EQ(DataStream::Overflow, 1);

    // A count that points past the end fails without copying.
    std::uint8_t bad[] = {50, 0, 0, 0, 'x'};
    DataStream::SaveBuffer = bad;
    DataStream::SaveSize = 5;
    DataStream::SavePosition = 0;
    DataStream::Overflow = 0;
    std::string kept = "kept";
    EXPECT_FALSE(DataStream::GetText(kept));
    EXPECT_EQ(kept, "kept");
    EXPECT_EQ(DataStream::Overflow, 1);
    // Count 0 reads as the empty text.
    std::uint8_t empty[] = {0, 0, 0, 0};
    DataStream::SaveBuffer = empty;
    DataStream::SaveSize = 4;
    DataStream::SavePosition = 0;
    EXPECT_TRUE(DataStream::GetText(kept));
    EXPECT_EQ(kept, "");
    DataStream::SaveBuffer = nullptr;
}

// The save half's length-limited texts are cut before a whole character: UTF-8 for 16-bit counts (saves are
// UTF-8), the data files' encoding for short texts (they keep the data files' bytes).
TEST(DataStream, LimitedSaveTextsKeepWholeCharacters) {
    std::string kana;
    for (int i = 0; i < 11000; ++i) kana += "\xE3\x83\x86";  // 33000 bytes
    std::string sjis = "a";
    for (int i = 0; i < 200; ++i) sjis += "\x83\x65";  // 401 bytes, 254 would split a character
    int keptUtf8 = GameInfo.DataTextsAreUtf8, keptIndex = TextEncodingIndex;
    for (int dataUtf8 : {1, 0}) {
        GameInfo.DataTextsAreUtf8 = dataUtf8;
        TextEncodingIndex = 1;
        std::string shortText = dataUtf8 ? kana.substr(0, 300) : sjis;
        auto serialise = [&] {
            DataStream::PutText16(kana);
            DataStream::PutShortText(shortText);
        };
        int size = 0;
        std::vector<std::uint8_t> image = WriteSave(serialise, &size);
        DataStream::SaveBuffer = image.data();
        DataStream::SaveSize = size;
        DataStream::SavePosition = 0;
        DataStream::Overflow = 0;
        DataStream::SaveTextIsUtf8 = 1;
        std::string long16, short8;
        ASSERT_TRUE(DataStream::GetText16(long16) && DataStream::GetShortText(short8));
        EXPECT_EQ(long16, kana.substr(0, 32766 - 32766 % 3));
        EXPECT_EQ(short8, dataUtf8 ? kana.substr(0, 252) : sjis.substr(0, 253));
        EXPECT_EQ(DataStream::SavePosition, size);
        DataStream::SaveBuffer = nullptr;
    }
    GameInfo.DataTextsAreUtf8 = keptUtf8;
    TextEncodingIndex = keptIndex;
}

// A database-kind file whose body is one int and one text; the reader parses exactly that.
std::vector<std::uint8_t> SmallDatabaseFile(bool scrambled, std::array<std::uint8_t, 3> seeds) {
    DataWriter::ItemWriter body;
    body.Int(42);
    body.Text("hello");
    DataWriter::FrameOptions options;
    options.Scrambled = scrambled;
    options.Seeds = seeds;
    return DataWriter::BuildFramedFile(DataWriter::FileKind::Database, body.Bytes(), options);
}

void ParseSmall(const std::vector<std::uint8_t>& file, const std::string& name) {
    DataStream::LoadBuffer(file);
    ASSERT_TRUE(OpenDataFileFrame(DatabaseFrame));
    EXPECT_EQ(DataStream::TextIsUtf8, 1);
    EXPECT_EQ(DataStream::ReadInt(), 42);
    EXPECT_EQ(DataStream::ReadText(), "hello");
    CheckDataFileFrame(DatabaseFrame, name);
    DataStream::Release();
}

TEST(DataFileFrame, PlainScrambledAndZeroSeedFilesRead) {
    ParseSmall(SmallDatabaseFile(true, {17, 200, 3}), "unused");
    ParseSmall(SmallDatabaseFile(false, {4, 0, 0}), "unused");  // plain with a seed: checked, passes
    ParseSmall(SmallDatabaseFile(true, {0, 0, 0}), "unused");   // no tag, zero seeds: read as stored
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(DataFileFrameDeathTest, CheckMismatchRenamesReportsAndEndsWithStatus1) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<std::uint8_t> file = SmallDatabaseFile(false, {9, 9, 9});
    file[2] ^= 0x55;  // damage the stored check byte
    std::remove("Broken.dat");
    std::remove("Broken.dat.broken");
    std::remove("Broken.dat.brokenx");
    std::remove("Game_ErrorLog.txt");
    WriteBytes("Broken.dat", file);
    WriteBytes("Broken.dat.broken", {1});  // exists already: the next name gets one more "x"
    auto parse = [&] {
        SceneMode = 1;
        std::vector<std::uint8_t> image;
        std::ifstream in("Broken.dat", std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), {});
        ParseSmall(image, "Broken.dat");
    };
    EXPECT_EXIT(parse(), ::testing::ExitedWithCode(1), "");
    EXPECT_FALSE(std::ifstream("Broken.dat").good());
    EXPECT_TRUE(std::ifstream("Broken.dat.brokenx").good());
    std::ifstream log("Game_ErrorLog.txt", std::ios::binary);
    std::string logText((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(logText.find("Broken.dat"), std::string::npos);
    EXPECT_NE(logText.find("--------------------\r\r\n"), std::string::npos);
}

}  // namespace
