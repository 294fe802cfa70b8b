// The library's own PNG decoder against files written by libpng: every colour type, depth, key and filter.
#include <gtest/gtest.h>

#include <random>

#include "ImageFileBuilders.h"
#include "ImageLoadTestSupport.h"
#include "Library/Main/DxBaseImage.h"

using namespace RaZod;
using namespace ImageFileBuilders;
using ImageLoadTestSupport::Decode;
using ImageLoadTestSupport::Image;

namespace {

// Grey and palette fall to the default of one sample per pixel.
int ChannelsOf(int colorType) {
    switch (colorType) {
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;
    }
}

// Samples [y][x][channel], each below 2^depth; pixels often repeat their left neighbour.
using Samples = std::vector<std::vector<std::vector<unsigned>>>;

// Each sample comes from the seeded generator below `limit` or, one time in three, copies the same
// channel of the left neighbour, so Sub and Paeth see runs; a given seed always yields the same
// samples.
Samples MakeSamples(int width, int height, int channels, int depth, unsigned seed, unsigned limit) {
    std::mt19937 rng(seed);
    Samples s(height, std::vector<std::vector<unsigned>>(width, std::vector<unsigned>(channels)));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                s[y][x][c] = x > 0 && rng() % 3 == 0 ? s[y][x - 1][c] : rng() % limit;
    (void)depth;
    return s;
}

// Packs samples as PNG rows store them: 16-bit samples high byte first, 8-bit as single bytes,
// smaller depths most significant bits first within each byte.
std::vector<Bytes> PackRows(const Samples& s, int depth) {
    std::vector<Bytes> rows;
    for (const auto& line : s) {
        Bytes row;
        unsigned acc = 0;
        int bits = 0;
        for (const auto& px : line) {
            for (unsigned v : px) {
                if (depth == 16) {
                    Put8(row, v >> 8);
                    Put8(row, v & 0xFF);
                } else if (depth == 8) {
                    Put8(row, v);
                } else {
                    acc = acc << depth | v;
                    bits += depth;
                    if (bits == 8) {
                        Put8(row, acc);
                        acc = 0;
                        bits = 0;
                    }
                }
            }
        }
        // A part-filled last byte is shifted to the top and zero-padded: 13 two-bit samples give
        // 26 bits, three full bytes plus 2 bits stored as acc << 6.
        if (bits > 0) Put8(row, acc << (8 - bits));
        rows.push_back(row);
    }
    return rows;
}

// Scales a sample to the expected 8-bit value: 2-bit 3 times 85 and 4-bit 15 times 17 both give
// 255, and 16-bit values keep their high byte.
std::uint8_t Level(unsigned v, int depth) {
    switch (depth) {
        case 1: return v ? 255 : 0;
        case 2: return static_cast<std::uint8_t>(v * 85);
        case 4: return static_cast<std::uint8_t>(v * 17);
        case 16: return static_cast<std::uint8_t>(v >> 8);
        default: return static_cast<std::uint8_t>(v);
    }
}

struct Combination {
    int colorType;
    int depth;
    bool keyed;
};

TEST(PngDecoder, EveryColourTypeDepthKeyAndFilterMatchesItsSamples) {
    std::vector<Combination> combos;
    // Grey runs at every depth, palette at 1 to 8 bits, and RGB, grey-alpha and RGBA only at 8 and
    // 16; the alpha types have no keyed case.
    for (int d : {1, 2, 4, 8, 16}) combos.push_back({PNG_COLOR_TYPE_GRAY, d, false}), combos.push_back({PNG_COLOR_TYPE_GRAY, d, true});
    for (int d : {8, 16}) {
        combos.push_back({PNG_COLOR_TYPE_RGB, d, false});
        combos.push_back({PNG_COLOR_TYPE_RGB, d, true});
        combos.push_back({PNG_COLOR_TYPE_GRAY_ALPHA, d, false});
        combos.push_back({PNG_COLOR_TYPE_RGB_ALPHA, d, false});
    }
    for (int d : {1, 2, 4, 8}) combos.push_back({PNG_COLOR_TYPE_PALETTE, d, false}), combos.push_back({PNG_COLOR_TYPE_PALETTE, d, true});
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH};
    const int width = 13, height = 6;
    // Each combination and filter gets its own seed and so its own samples.
    unsigned seed = 1;
    for (const Combination& c : combos) {
        for (int filter : filters) {
            const int channels = ChannelsOf(c.colorType);
            const unsigned limit = c.colorType == PNG_COLOR_TYPE_PALETTE ? (1u << c.depth) : (1u << c.depth);
            const Samples s = MakeSamples(width, height, channels, c.depth, seed++, limit);
            PngSpec p;
            p.width = width;
            p.height = height;
            p.colorType = c.colorType;
            p.depth = c.depth;
            p.filter = filter;
            p.rows = PackRows(s, c.depth);
            if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
                // Entry i has red i, green 3i and blue 7, so the palette check below can test
                // entries by index.
                for (unsigned i = 0; i < (1u << c.depth); ++i)
                    p.palette.push_back(png_color{static_cast<png_byte>(i), static_cast<png_byte>(i * 3), 7});
                // A 1-bit palette has only two entries, so it gets two alphas; deeper palettes get
                // three, leaving later entries without a tRNS value.
                if (c.keyed) p.trans = c.depth == 1 ? Bytes{10, 20} : Bytes{10, 20, 30};
            } else if (c.keyed) {
                // The key is the first pixel, so both alpha values occur.
                p.keyed = true;
                if (c.colorType == PNG_COLOR_TYPE_GRAY) {
                    p.key.gray = static_cast<png_uint_16>(s[0][0][0]);
                } else {
                    p.key.red = static_cast<png_uint_16>(s[0][0][0]);
                    p.key.green = static_cast<png_uint_16>(s[0][0][1]);
                    p.key.blue = static_cast<png_uint_16>(s[0][0][2]);
                }
            }
            const Bytes file = Png(p);
            ASSERT_FALSE(file.empty());
            Image img;
            Decode(ReadImagePNGOwn, file, &img);
            const std::string name = "type " + std::to_string(c.colorType) + " depth " + std::to_string(c.depth) +
                                     (c.keyed ? " keyed" : "") + " filter " + std::to_string(filter);
            ASSERT_EQ(img.result, 0) << name;
            ASSERT_EQ(img.base.width, width);
            EXPECT_EQ(img.base.pitch, width * img.base.format.bytesPerPixel) << name;
            // For 16-bit data only the high byte of each sample survives into the decoded pixel.
            const auto high = [&](unsigned v) { return c.depth == 16 ? v >> 8 : v; };
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const auto& px = s[y][x];
                    std::uint32_t expect = 0;
                    switch (c.colorType) {
                        case PNG_COLOR_TYPE_GRAY: {
                            const std::uint32_t g = Level(px[0], c.depth);
                            // Unkeyed grey is expected as the bare level; keyed grey is spread to
                            // three channels, with alpha zero where the sample equals the key and
                            // 0xFF elsewhere.
                            expect = !c.keyed ? g : (g * 0x010101u) | (px[0] == s[0][0][0] ? 0 : 0xFF000000u);
                            break;
                        }
                        case PNG_COLOR_TYPE_RGB: {
                            expect = high(px[0]) << 16 | high(px[1]) << 8 | high(px[2]);
                            // A key matches the whole sample, 16-bit ones included.
                            const bool match = px[0] == s[0][0][0] && px[1] == s[0][0][1] && px[2] == s[0][0][2];
                            if (c.keyed) expect |= match ? 0 : 0xFF000000u;
                            break;
                        }
                        // Palette images stay as indices, so the pixel read back is the index
                        // itself.
                        case PNG_COLOR_TYPE_PALETTE: expect = px[0]; break;
                        // Grey-alpha comes back with alpha on top and the grey copied into all
                        // three colour channels.
                        case PNG_COLOR_TYPE_GRAY_ALPHA: expect = high(px[1]) << 24 | high(px[0]) * 0x010101u; break;
                        default: expect = high(px[3]) << 24 | high(px[0]) << 16 | high(px[1]) << 8 | high(px[2]); break;
                    }
                    ASSERT_EQ(img.At(x, y), expect) << name << " at " << x << "," << y;
                }
            }
            if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
                const PixelFormat& f = img.base.format;
                EXPECT_EQ(f.maxPaletteIndex, (1 << c.depth) - 1);
                EXPECT_EQ(f.palette[1].green, 3);
                EXPECT_EQ(f.palette[1].blue, 7);
                EXPECT_EQ(f.palette[1].alpha, c.keyed ? 20 : 0) << name;
                // Entry 2 has the tRNS alpha 30 only above 1 bit; at 1 bit, and for entry 3 at any
                // depth, there is none, so 255 is expected, while unkeyed palettes expect 0.
                EXPECT_EQ(f.palette[2].alpha, c.keyed ? (c.depth == 1 ? 255 : 30) : 0) << name;
                EXPECT_EQ(f.palette[3].alpha, c.keyed ? 255 : 0) << name;
                EXPECT_EQ(f.alphaBitCount, c.keyed ? 8 : 0) << name;
            }
        }
    }
}

// Fixed seed 99 and Paeth filtering, so two calls with the same size give identical rows.
PngSpec SmallRgb(int width = 40, int height = 30) {
    PngSpec p;
    p.width = width;
    p.height = height;
    p.filter = PNG_FILTER_PAETH;
    const Samples s = MakeSamples(width, height, 3, 8, 99, 256);
    p.rows = PackRows(s, 8);
    return p;
}

TEST(PngDecoder, SeveralDataChunksDecodeLikeOne) {
    PngSpec one = SmallRgb(), many = SmallRgb();
    // A 64-byte buffer spreads the same image over many IDAT chunks; the decoded pixels must match
    // byte for byte over pitch x height.
    many.bufferSize = 64;
    const Bytes a = Png(one), b = Png(many);
    Image x, y;
    Decode(ReadImagePNGOwn, a, &x);
    Decode(ReadImagePNGOwn, b, &y);
    ASSERT_EQ(x.result, 0);
    ASSERT_EQ(y.result, 0);
    EXPECT_EQ(std::memcmp(x.base.pixels, y.base.pixels, static_cast<std::size_t>(x.base.pitch) * x.base.height), 0);
}

// Offset of the first chunk of a type, or 0.
std::size_t FindChunk(const Bytes& file, const char* type) {
    // The walk starts past the 8-byte signature and steps 12 + length per chunk for length, type
    // and CRC; 0 means not found, since no chunk can start there.
    for (std::size_t at = 8; at + 8 <= file.size();) {
        const std::uint32_t length = LoadBe32(file.data() + at);
        if (std::memcmp(file.data() + at + 4, type, 4) == 0) return at;
        at += 12 + length;
    }
    return 0;
}

TEST(PngDecoder, RefusesWhatItCannotDecode) {
    PngSpec interlaced = SmallRgb();
    interlaced.interlaced = true;
    const Bytes good = Png(SmallRgb(8, 4));

    // A filter type above 4 on the second row (the data is stored, so the byte can be found).
    PngSpec stored = SmallRgb(8, 4);
    stored.filter = PNG_FILTER_NONE;
    Bytes badFilter;
    {
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(
            png, &badFilter,
            [](png_structp s, png_bytep data, png_size_t length) {
                auto* o = static_cast<Bytes*>(png_get_io_ptr(s));
                o->insert(o->end(), data, data + length);
            },
            nullptr);
        // Level 0 makes zlib store the rows uncompressed, so each row's filter byte sits at a
        // predictable offset in the IDAT data.
        png_set_compression_level(png, 0);
        // The trailing zeros select no interlace and the base compression and filter methods.
        png_set_IHDR(png, info, 8, 4, 8, PNG_COLOR_TYPE_RGB, 0, 0, 0);
        png_set_filter(png, 0, PNG_FILTER_NONE);
        png_write_info(png, info);
        std::vector<png_bytep> rows;
        for (auto& r : stored.rows) rows.push_back(r.data());
        png_write_image(png, rows.data());
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
    }
    // Stored deflate: 2-byte zlib header, 5-byte block header, then the rows of 1 + 24 bytes.
    const std::size_t idat = FindChunk(badFilter, "IDAT");
    ASSERT_NE(idat, 0u);
    Bytes filter5 = badFilter;
    // idat + 8 skips the chunk's length and type, + 2 + 5 the zlib and block headers, and + 25 the
    // first row's filter byte and 24 RGB bytes, landing on the second row's filter byte.
    filter5[idat + 8 + 2 + 5 + 25] = 5;

    Bytes twoPalettes = Png(SmallRgb(8, 4));
    {
        const std::size_t at = FindChunk(twoPalettes, "IDAT");
        // A PLTE chunk with a 3-byte body and a zeroed CRC field; inserting it twice at the same
        // offset puts two palettes back to back before the IDAT.
        const Bytes plte = {0, 0, 0, 3, 'P', 'L', 'T', 'E', 1, 2, 3, 0, 0, 0, 0};
        twoPalettes.insert(twoPalettes.begin() + static_cast<std::ptrdiff_t>(at), plte.begin(), plte.end());
        twoPalettes.insert(twoPalettes.begin() + static_cast<std::ptrdiff_t>(at), plte.begin(), plte.end());
    }
    Bytes pastEnd = good;
    // Byte 2 of the big-endian length becomes 0x7F, so the length is at least 0x7F00, far beyond
    // this small file.
    pastEnd[FindChunk(pastEnd, "IDAT") + 2] = 0x7F;  // the length now runs far past the file
    Bytes truncated = good;
    truncated.resize(FindChunk(good, "IDAT") + 8 + 10);
    {
        // keep the chunk walk whole: the IDAT length is what is left
        const std::size_t at = FindChunk(good, "IDAT");
        truncated[at] = truncated[at + 1] = truncated[at + 2] = 0;
        // Ten bytes were kept after the type, so a length of 6 plus the 4-byte CRC ends exactly at
        // the file's end while the zlib stream inside stops early.
        truncated[at + 3] = 6;
    }
    Bytes notPng = good;
    notPng[1] = 'Q';

    const std::pair<const char*, Bytes> cases[] = {
        {"interlaced", Png(interlaced)}, {"filter 5", filter5},       {"two PLTE", twoPalettes},
        {"length past end", pastEnd},    {"zlib data cut", truncated}, {"signature", notPng},
    };
    for (const auto& [name, file] : cases) {
        ASSERT_FALSE(file.empty()) << name;
        Image img;
        Decode(ReadImagePNGOwn, file, &img);
        EXPECT_EQ(img.result, -1) << name;
        // Each refused file must also leave the image without pixels.
        EXPECT_EQ(img.base.pixels, nullptr) << name;
    }

    // The unchanged stored file decodes.
    Image fine;
    // The stored file without the edited filter byte decodes, so the "filter 5" failure comes from
    // that one byte.
    Decode(ReadImagePNGOwn, badFilter, &fine);
    EXPECT_EQ(fine.result, 0);
}

TEST(PngDecoder, OnlyMemoryStreamsAreRead) {
    const Bytes file = Png(SmallRgb(4, 4));
    MemoryStream* memory = File_CreateMemoryStream(file.data(), static_cast<std::uint32_t>(file.size()));
    // The stream-data functions, not the memory-stream set, are paired with the memory stream here
    // and the decoder refuses; the memory stream is then closed directly.
    StreamData stream{*File_GetStreamDataFunctions(), reinterpret_cast<StreamValue>(memory)};
    BASEIMAGE image{};
    EXPECT_EQ(ReadImagePNGOwn(&stream, &image, 0), -1);
    File_MemoryStreamClose(reinterpret_cast<StreamValue>(memory));
}

}  // namespace

namespace {

TEST(PngDecoder, SizesAreComputedWideAndLimited) {
    // A header declaring 2^31 - 1 square RGBA pixels: pitch x height would wrap 32 bits.
    Bytes huge = Png(SmallRgb(4, 4));
    const std::size_t ihdr = FindChunk(huge, "IHDR");
    // Width and height each become 7F FF FF FF, that is 2^31 - 1, and data byte 9, the colour
    // type, becomes 6 for RGBA.
    for (int i = 0; i < 8; ++i) huge[ihdr + 8 + i] = i % 4 == 0 ? 0x7F : 0xFF;
    huge[ihdr + 8 + 9] = 6;
    Image img;
    Decode(ReadImagePNGOwn, huge, &img);
    EXPECT_EQ(img.result, -1);

    // Nothing larger than the decode limit is made.
    const Bytes file = Png(SmallRgb(40, 30));
    const std::uint64_t saved = ImageDecodeByteLimit;
    // 3599 bytes, one below the 40 x 30 x 3 = 3600 this RGB image's pixels take, so decoding must
    // be refused; the limit is restored before the next decode.
    ImageDecodeByteLimit = 40 * 30 * 3 - 1;
    Image limited;
    Decode(ReadImagePNGOwn, file, &limited);
    ImageDecodeByteLimit = saved;
    EXPECT_EQ(limited.result, -1);
    Image fits;
    Decode(ReadImagePNGOwn, file, &fits);
    EXPECT_EQ(fits.result, 0);
}

}  // namespace
