// The Theora decoder: refused streams, the frame index with its gaps and bounds, seeks, the loop through the decode thread and the colour conversion.
#include "tests/library/movie/MovieTestSupport.h"

#include <memory>

#include "Library/Main/DxFile.h"
#include "Library/Main/RoDizOduBlit.h"

using namespace RaZod;
using namespace MovieTestSupport;

namespace {

// A decoder over a memory image; closes both at the end.
struct Decoder {
    explicit Decoder(const Bytes& bytes) : Image(bytes) {
        Stream = File_CreateMemoryStream(Image.data(), static_cast<std::uint32_t>(Image.size()));
        D = Movie_Theora_Open(File_GetMemoryStreamFunctions(), reinterpret_cast<StreamValue>(Stream), 20, 0, 0, 0);
    }
    ~Decoder() {
        if (D != nullptr) Movie_Theora_Close(D);
        File_MemoryStreamClose(reinterpret_cast<StreamValue>(Stream));
    }
    int Frames() const {
        TheoraMovieInfo info{};
        Movie_Theora_GetInfo(D, &info);
        return info.TotalFrames;
    }
    // The writer's frame number (modulo 16) that the current picture shows.
    int Shown() const { return FrameOfGrey(GreenAt(Movie_Theora_GetRgbImage(D), 2, 2)); }
    Bytes Image;
    MemoryStream* Stream;
    TheoraDecoder* D;
};

using TheoraDecoderTest = MovieTest;

TEST_F(TheoraDecoderTest, StreamsThatAreNoPlayableTheoraAreRefusedWithoutAMessage) {
    const Bytes clip = Clip(4);
    const std::vector<std::size_t> pages = PageOffsets(clip);
    ASSERT_GE(pages.size(), 4u);
    g_log.clear();
    // Ogg with a single stream that is not Theora.
    Bytes notTheora = clip;
    PatchPage(notTheora, 0, [](std::uint8_t*, std::uint8_t* body) { std::memcpy(body + 1, "THEORX", 6); });
    // The identification header with a frame rate numerator, or denominator, of 0 (bytes 22-25, 26-29).
    Bytes noRate = clip, noSeconds = clip;
    PatchPage(noRate, 0, [](std::uint8_t*, std::uint8_t* body) { std::memset(body + 22, 0, 4); });
    PatchPage(noSeconds, 0, [](std::uint8_t*, std::uint8_t* body) { std::memset(body + 26, 0, 4); });
    // Only the first page (one header); the three headers and no picture.
    const Bytes oneHeader(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(pages[1]));
    // One page per picture: the pages before the last four hold the headers.
    const std::size_t headersEnd = pages.size() - 4;
    const Bytes headersOnly(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(pages[headersEnd]));

    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"not Ogg", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}},
        {"Ogg without Theora", notTheora},
        {"one header", oneHeader},
        {"headers and no picture", headersOnly},
        {"0 frames a second", noRate},
        {"a rate over 0 seconds", noSeconds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Decoder d(c.bytes);
        EXPECT_EQ(d.D, nullptr);
    }
    EXPECT_TRUE(LogEmpty());
}

TEST_F(TheoraDecoderTest, AFrameWithoutItsPacketShowsTheNextPacket) {
    // Every frame a key frame; data packet 5 (frame 5) is left out.
    Decoder d(Clip(10, true, 5));
    ASSERT_NE(d.D, nullptr);
    EXPECT_EQ(d.Frames(), 10);  // the last frame (9) + 1
    const int expected[10] = {0, 1, 2, 3, 4, 6, 6, 7, 8, 9};
    for (int frame = 0; frame < 10; ++frame) {
        SCOPED_TRACE(frame);
        Movie_Theora_SeekFrame(d.D, frame);
        EXPECT_EQ(d.Shown(), expected[frame]);
    }
}

TEST_F(TheoraDecoderTest, ASeekWithinTheCurrentPacketChangesNothing) {
    Decoder d(Clip(10, true, 5));
    ASSERT_NE(d.D, nullptr);
    Movie_Theora_SeekFrame(d.D, 5);
    EXPECT_EQ(Movie_Theora_GetCurrentFrame(d.D), 5);
    Movie_Theora_SeekFrame(d.D, 6);  // the same packet
    EXPECT_EQ(Movie_Theora_GetCurrentFrame(d.D), 5);
    EXPECT_EQ(d.Shown(), 6);
    // Out of range clamps to the ends.
    Movie_Theora_SeekFrame(d.D, 1000);
    EXPECT_EQ(Movie_Theora_GetCurrentFrame(d.D), 9);
    Movie_Theora_SeekTime(d.D, 0);
    EXPECT_EQ(Movie_Theora_GetCurrentFrame(d.D), 0);
    EXPECT_EQ(d.Shown(), 0);
}

TEST_F(TheoraDecoderTest, PlayingThroughTheEndShowsTheFirstFrameAgain) {
    // More frames than slots, with inter frames: the thread's window wraps to the start of the file.
    Decoder d(Clip(36));
    ASSERT_NE(d.D, nullptr);
    ASSERT_EQ(d.Frames(), 36);
    for (int round = 0; round < 2; ++round) {
        for (int frame = 0; frame < 36; ++frame) {
            SCOPED_TRACE(frame);
            ASSERT_EQ(Movie_Theora_GetCurrentFrame(d.D), frame);
            EXPECT_EQ(d.Shown(), frame % 16);
            Movie_Theora_AdvanceFrames(d.D, 1);
        }
    }
    // Skipping forward across the end wraps as well.
    Movie_Theora_AdvanceFrames(d.D, 40);
    EXPECT_EQ(Movie_Theora_GetCurrentFrame(d.D), 4);
    EXPECT_EQ(d.Shown(), 4);
}

TEST_F(TheoraDecoderTest, AGranulePositionBeyondTheFileEndsTheIndexThere) {
    Bytes clip = Clip(10, true);
    const std::vector<std::size_t> pages = PageOffsets(clip);
    // The page of data packet 6 claims a frame number of 2^40.
    const std::size_t page = pages[pages.size() - 4];
    PatchPage(clip, page, [](std::uint8_t* header, std::uint8_t*) {
        const std::uint64_t granule = std::uint64_t{1} << 46;
        for (int i = 0; i < 8; ++i) header[6 + i] = static_cast<std::uint8_t>(granule >> (8 * i));
    });
    Decoder d(clip);
    ASSERT_NE(d.D, nullptr);
    EXPECT_EQ(d.Frames(), 6);
    Movie_Theora_SeekFrame(d.D, 5);
    EXPECT_EQ(d.Shown(), 5);
}

TEST_F(TheoraDecoderTest, APictureThatCannotBeStoredEndsTheMovieWithOneLogLine) {
    Movie_Theora_SetSlotAllocFunction([](void*, std::size_t) -> void* { return nullptr; });
    {
        Decoder d(Clip(8, true));
        ASSERT_NE(d.D, nullptr);
        Movie_Theora_AdvanceFrames(d.D, 3);
        EXPECT_EQ(Movie_Theora_DecodeToSurface(d.D, 1, 0, 0, 0), 0);  // no picture, and no wait
        EXPECT_NE(Movie_Theora_GetRgbImage(d.D), nullptr);
    }
    Movie_Theora_SetSlotAllocFunction(nullptr);
    EXPECT_EQ(LogCount(u"Theora ムービーデコードフレームストック用のメモリ確保に失敗しました"), 1u);
}

TEST_F(TheoraDecoderTest, LimitedRangeBlackAndWhiteReachTheEndsOnBothPaths) {
    BASEIMAGE image{};
    ASSERT_EQ(AllocBaseImageXRGB8(4, 4, &image), 0);
    // 4:2:0 (the table path) and 4:4:4 (the floating-point path).
    const struct {
        int uvWidth, uvHeight;
    } layouts[] = {{2, 2}, {4, 4}};
    for (const auto& layout : layouts) {
        for (const auto& [luma, want] : {std::pair{16, 0}, std::pair{235, 255}, std::pair{0, 0}, std::pair{255, 255}}) {
            SCOPED_TRACE(testing::Message() << "chroma " << layout.uvWidth << " luma " << luma);
            const std::vector<std::uint8_t> y(16, static_cast<std::uint8_t>(luma));
            const std::vector<std::uint8_t> uv(2 * 16, 128);
            const TheoraPlanes planes{y.data(), 4, 4, 4, uv.data(), layout.uvWidth, layout.uvHeight, 2 * layout.uvWidth};
            ASSERT_EQ(Movie_Theora_ConvertToXrgb(planes, &image), 0);
            for (int i = 0; i < 16; ++i) {
                const std::uint8_t* p = static_cast<std::uint8_t*>(image.pixels) + (i / 4) * image.pitch + 4 * (i % 4);
                EXPECT_EQ(p[0], want);
                EXPECT_EQ(p[1], want);
                EXPECT_EQ(p[2], want);
                EXPECT_EQ(p[3], 255);
            }
        }
    }
    // Red through both paths alike.
    const std::vector<std::uint8_t> y(16, 81), uv = {90, 240, 90, 240, 90, 240, 90, 240, 90, 240, 90, 240, 90, 240, 90, 240};
    BASEIMAGE other{};
    ASSERT_EQ(AllocBaseImageXRGB8(4, 4, &other), 0);
    Movie_Theora_ConvertToXrgb({y.data(), 4, 4, 4, uv.data(), 2, 2, 4}, &image);
    std::vector<std::uint8_t> full(32);
    for (int i = 0; i < 16; ++i) full[2 * i] = 90, full[2 * i + 1] = 240;
    Movie_Theora_ConvertToXrgb({y.data(), 4, 4, 4, full.data(), 4, 4, 8}, &other);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(static_cast<std::uint8_t*>(image.pixels)[c], static_cast<std::uint8_t*>(other.pixels)[c], 1);
    EXPECT_GT(static_cast<std::uint8_t*>(image.pixels)[2], 200);  // red
    ReleaseBaseImage(&image);
    ReleaseBaseImage(&other);
}

// The SIMD row kernels (each path this CPU has) give every byte the plain 4:2:0 loop gives: block counts on both
// sides of the kernels' widths, odd images that cut the last block, padded strides, and bytes beyond the image
// or the converted area left alone.
TEST_F(TheoraDecoderTest, SimdPathsConvertExactlyAsThePlainLoop) {
    struct Case {
        int blocksX, blocksY, imageWidth, imageHeight;
    } const cases[] = {{1, 1, 2, 2},   {3, 2, 5, 3},    {4, 1, 8, 2},    {7, 3, 13, 5},   {8, 2, 16, 4},
                       {9, 3, 18, 6},  {15, 4, 29, 7},  {16, 1, 40, 3},  {19, 5, 37, 9},  {40, 3, 80, 6},
                       {41, 2, 81, 4}, {12, 6, 23, 11}, {20, 2, 9, 3}};
    std::uint32_t seed = 12345;
    auto next = [&seed] { return static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
    const MemImgSimdPath before = GetMemImgSimdPath();
    for (const Case& c : cases) {
        const int yWidth = 2 * c.blocksX, yHeight = 2 * c.blocksY, yStride = yWidth + 3, uvStride = 2 * c.blocksX + 5;
        std::vector<std::uint8_t> y(static_cast<std::size_t>(yStride) * yHeight), uv(static_cast<std::size_t>(uvStride) * c.blocksY);
        for (std::uint8_t& b : y) b = next();
        for (std::uint8_t& b : uv) b = next();
        const TheoraPlanes planes{y.data(), yWidth, yHeight, yStride, uv.data(), c.blocksX, c.blocksY, uvStride};
        auto convert = [&](MemImgSimdPath path) {
            SetMemImgSimdPath(path);
            BASEIMAGE image{};
            EXPECT_EQ(AllocBaseImageXRGB8(c.imageWidth, c.imageHeight, &image), 0);
            const std::size_t bytes = static_cast<std::size_t>(image.pitch) * image.height;
            std::memset(image.pixels, 0x5A, bytes);
            EXPECT_EQ(Movie_Theora_ConvertToXrgb(planes, &image), 0);
            std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(image.pixels), static_cast<std::uint8_t*>(image.pixels) + bytes);
            ReleaseBaseImage(&image);
            return out;
        };
        const std::vector<std::uint8_t> plain = convert(MemImgSimdPath::Portable);
        for (const MemImgSimdPath path : {MemImgSimdPath::Sse2, MemImgSimdPath::Avx2}) {
            if (SetMemImgSimdPath(path) != path) continue;
            SCOPED_TRACE(testing::Message() << MemImgSimdPathName(path) << " " << yWidth << "x" << yHeight << " into "
                                            << c.imageWidth << "x" << c.imageHeight);
            EXPECT_EQ(convert(path), plain);
        }
    }
    SetMemImgSimdPath(before);
}

}  // namespace
