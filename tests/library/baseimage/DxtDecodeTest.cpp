// DXT block decoding on every SIMD path against a plain pixel-by-pixel decoder, on seeded random blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/RoDizOduBlit.h"
#include "Library/Main/VeVovori.h"

using namespace RaZod;

namespace {

// ---- the reference: one pixel at a time, in plain int arithmetic ----

struct Rgba {
    int r, g, b, a;
};

// Each field is widened by truncating division: 31 gives 255 and 16 gives 131.
Rgba Expand565(std::uint32_t c) {
    return Rgba{static_cast<int>((c >> 11) & 31) * 255 / 31, static_cast<int>((c >> 5) & 63) * 255 / 63,
                static_cast<int>(c & 31) * 255 / 31, 255};
}

// Bytes 0-1 and 2-3 are the little-endian endpoints, and bytes 4-7 hold 2-bit indices with pixel 0
// in the lowest bits, rows in order. fourColor forces the four-colour table; DXT1 uses it only
// when c0 > c1 as packed values. For c0 = 0xF800 and c1 = 0, the colours are (255,0,0), (0,0,0),
// (170,0,0) and (85,0,0).
void RefColorBlock(const std::uint8_t* block, bool fourColor, Rgba out[16]) {
    const std::uint32_t c0 = static_cast<std::uint32_t>(block[0] | block[1] << 8);
    const std::uint32_t c1 = static_cast<std::uint32_t>(block[2] | block[3] << 8);
    Rgba colors[4];
    colors[0] = Expand565(c0);
    colors[1] = Expand565(c1);
    const Rgba& a = colors[0];
    const Rgba& b = colors[1];
    if (fourColor || c0 > c1) {
        colors[2] = Rgba{(2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3, 255};
        colors[3] = Rgba{(a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3, 255};
    } else {
        colors[2] = Rgba{(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, 255};
        colors[3] = colors[2];
        // In the three-colour form index 3 repeats the midpoint colour with alpha 0, not black.
        colors[3].a = 0;
    }
    std::uint32_t indexes = 0;
    for (int i = 3; i >= 0; --i) indexes = indexes << 8 | block[4 + i];
    for (int i = 0; i < 16; ++i) out[i] = colors[(indexes >> (2 * i)) & 3];
}

void RefExplicitAlpha(const std::uint8_t* block, Rgba px[16]) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | block[i];
    // Sixteen 4-bit alphas from 8 bytes; multiplying by 17 maps 15 to 255.
    for (int i = 0; i < 16; ++i) px[i].a = static_cast<int>((bits >> (4 * i)) & 0xF) * 17;
}

void RefInterpolatedAlpha(const std::uint8_t* block, Rgba px[16]) {
    const int a0 = block[0], a1 = block[1];
    int table[8] = {a0, a1, 0, 0, 0, 0, 0, 0};
    // a0 > a1 gives six interpolated values; otherwise four, plus 0 and 255. For a0 = 255 and a1 =
    // 0, table[2] is 6 * 255 / 7 = 218.
    if (a0 > a1) {
        for (int i = 1; i <= 6; ++i) table[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i <= 4; ++i) table[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        table[6] = 0;
        table[7] = 255;
    }
    std::uint64_t bits = 0;
    // The 3-bit indices fill the 48 bits of bytes 2 to 7.
    for (int i = 7; i >= 2; --i) bits = bits << 8 | block[i];
    for (int i = 0; i < 16; ++i) px[i].a = table[(bits >> (3 * i)) & 7];
}

void RefUnpremultiply(Rgba px[16]) {
    for (int i = 0; i < 16; ++i) {
        Rgba& p = px[i];
        // Zero alpha gives all-zero bytes, which also avoids dividing by it.
        if (p.a == 0) {
            p = Rgba{0, 0, 0, 0};
            continue;
        }
        // Colour is divided by alpha and clamped: 100 at alpha 128 gives 199.
        auto div = [&](int c) { return c * 255 / p.a > 255 ? 255 : c * 255 / p.a; };
        p.r = div(p.r);
        p.g = div(p.g);
        p.b = div(p.b);
    }
}

// Level 0 of every face as B G R A bytes, the rows padded to whole blocks.
std::vector<std::uint8_t> RefDecode(const std::uint8_t* data, long long storedFace, int compression, int w, int h,
                                    int faces) {
    // Rows hold whole blocks of 4 pixels at 4 bytes each, so the pitch is 16 bytes per block
    // column and the height is padded to 4 rows per block row.
    const int blocksWide = (w + 3) / 4, blocksHigh = (h + 3) / 4;
    const long long pitch = blocksWide * 16LL, faceSize = pitch * blocksHigh * 4;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(faceSize * faces));
    const int blockBytes = compression == 1 ? 8 : 16;
    for (int face = 0; face < faces; ++face) {
        // Faces lie storedFace bytes apart, mip levels included, but only each face's first level
        // is read.
        const std::uint8_t* src = data + storedFace * face;
        for (int by = 0; by < blocksHigh; ++by) {
            for (int bx = 0; bx < blocksWide; ++bx, src += blockBytes) {
                Rgba px[16];
                // DXT2 to DXT5 keep their alpha in the first 8 bytes and colour in the second 8.
                RefColorBlock(compression == 1 ? src : src + 8, compression != 1, px);
                if (compression == 2 || compression == 3) RefExplicitAlpha(src, px);
                if (compression == 4 || compression == 5) RefInterpolatedAlpha(src, px);
                if (compression == 2 || compression == 4) RefUnpremultiply(px);
                for (int i = 0; i < 16; ++i) {
                    std::uint8_t* p =
                        out.data() + faceSize * face + (by * 4LL + i / 4) * pitch + bx * 16LL + (i % 4) * 4;
                    p[0] = static_cast<std::uint8_t>(px[i].b);
                    p[1] = static_cast<std::uint8_t>(px[i].g);
                    p[2] = static_cast<std::uint8_t>(px[i].r);
                    p[3] = static_cast<std::uint8_t>(px[i].a);
                }
            }
        }
    }
    return out;
}

// ---- random blocks ----

// Random bytes, with some blocks' endpoints made equal or swapped so that every table form and the equal
// endpoints (the three-colour and six-alpha forms' edge) come up often.
void FillBlocks(std::vector<std::uint8_t>& data, int compression, std::mt19937& rng) {
    // Cases 0 to 3 each hit about one block in eight and the rest stay random. For DXT1 the
    // alpha-aimed cases alter colour bytes instead, since colorAt is 0 there.
    for (auto& v : data) v = static_cast<std::uint8_t>(rng());
    const int blockBytes = compression == 1 ? 8 : 16;
    const int colorAt = compression == 1 ? 0 : 8;
    for (std::size_t at = 0; at + blockBytes <= data.size(); at += blockBytes) {
        std::uint8_t* b = data.data() + at;
        switch (rng() % 8) {
            case 0: std::memcpy(b + colorAt + 2, b + colorAt, 2); break;
            case 1: b[0] = b[1]; break;
            case 2: b[0] = 0, b[1] = 255; break;
            case 3: std::memset(b, 0xFF, 8); break;
            default: break;
        }
    }
}

struct Shape {
    int width, height, cube, mips;
};

// Each instance runs under one SIMD path; the global path is saved and restored so other tests
// keep the previous one.
class DxtDecode : public ::testing::TestWithParam<MemImgSimdPath> {
protected:
    void SetUp() override {
        // Its result is ignored, since an earlier test may already have built the tables.
        BaseImage_Initialize();
        previous_ = GetMemImgSimdPath();
        SetMemImgSimdPath(GetParam());
    }
    void TearDown() override { SetMemImgSimdPath(previous_); }

private:
    MemImgSimdPath previous_ = MemImgSimdPath::Portable;
};

TEST_P(DxtDecode, EqualsPixelByPixelDecoding) {
    // About 2500 blocks per format; widths and heights that are no multiple of 4 leave partial edge blocks,
    // and a cube with a second level checks that each face starts at its own level 0.
    const Shape shapes[] = {{250, 153, 0, 1}, {1, 1, 0, 1}, {5, 3, 0, 1}, {4, 4, 0, 1}, {9, 30, 0, 2}, {13, 7, 1, 2}};
    std::mt19937 rng(0xB10C5);
    for (int compression = 1; compression <= 5; ++compression) {
        for (const Shape& s : shapes) {
            BASEIMAGE img{};
            SetPixelFormatARGB8(&img.format);
            img.format.compression = static_cast<std::uint8_t>(compression);
            // Bits per pixel: 4 for DXT1, 8 for the others.
            img.format.bitsPerPixel = compression == 1 ? 4 : 8;
            img.width = s.width;
            img.height = s.height;
            img.mipCount = s.mips;
            img.cubeFlag = s.cube;
            const int faces = s.cube ? 6 : 1;
            // The compressed size of one face across all its levels, used both to size the data
            // and as the face stride.
            const long long storedFace = GetBaseImageDataSize(&img);
            std::vector<std::uint8_t> data(static_cast<std::size_t>(storedFace * faces));
            FillBlocks(data, compression, rng);
            const std::vector<std::uint8_t> want = RefDecode(data.data(), storedFace, compression, s.width, s.height,
                                                             faces);
            // The image takes this buffer; decoding replaces it with the decoded pixels, which
            // ReleaseBaseImage then frees.
            img.pixels = DXALLOC(data.size());
            std::memcpy(img.pixels, data.data(), data.size());
            ASSERT_EQ(DecodeCompressedBaseImage(&img, 1), 0);
            const int pitch = (s.width + 3) / 4 * 16;
            ASSERT_EQ(img.pitch, pitch);
            const auto* got = static_cast<const std::uint8_t*>(img.pixels);
            // The first mismatched byte is reported as a pixel position and byte, then the loop
            // stops, so a broken image adds one failure, not thousands.
            for (std::size_t i = 0; i < want.size(); ++i) {
                if (got[i] == want[i]) continue;
                const std::size_t pixel = i / 4;
                const std::size_t row = pixel / (pitch / 4), col = pixel % (pitch / 4);
                ADD_FAILURE() << "DXT" << compression << " " << s.width << "x" << s.height << ": pixel (" << col
                              << ", " << row << ") byte " << i % 4 << " is " << int{got[i]} << ", want "
                              << int{want[i]};
                break;
            }
            ReleaseBaseImage(&img);
        }
    }
}

// Each instance is named by MemImgSimdPathName, so the failing path shows in the test name.
INSTANTIATE_TEST_SUITE_P(Paths, DxtDecode,
                         ::testing::Values(MemImgSimdPath::Portable, MemImgSimdPath::Sse2, MemImgSimdPath::Avx2),
                         [](const ::testing::TestParamInfo<MemImgSimdPath>& info) {
                             return std::string(MemImgSimdPathName(info.param));
                         });

}  // namespace
