// Operations in place on one base image: DXT block decoding, premultiplying, flips, single pixels, fills, circles and half-size copies.
#include <array>
#include <cstring>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/RoDizOduBlit.h"
#include "Library/Main/RoDizOduLanesAvx2.h"
#include "Library/Main/VeVovori.h"

namespace RaZod {

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// ---- block decoding ----
//
// Every path decodes a whole 4 x 4 block at once: the colour endpoints and the alpha endpoints are expanded into
// their tables once per block, then each pixel is one lookup (two with an alpha block). Pixels are B G R A bytes,
// held as little-endian 32-bit values. The integer arithmetic is the format's: channels widened as v * 255 / 31
// (or / 63), the in-between colours (2a + b) / 3 or (a + b) / 2, the in-between alphas ((7 - i)a0 + i a1) / 7 or
// ((5 - i)a0 + i a1) / 5, explicit 4-bit alphas times 17, all rounded down.
//
// Both tables are built without branches, from a recipe picked by the endpoints' order: entry k of a channel is
// (w0[k] e0 + w1[k] e1) / d, the division done as (sum * m) >> 16 with m = ceil(65536 / d). That is exact here: the
// sums stay below 766 for colours and below 1786 for alphas, so the error stays below 1/35, while a quotient that
// is not whole is at least 1/d short of the next integer.

template <int Bits>
constexpr std::array<u8, (1 << Bits)> WidenTable() {
    std::array<u8, (1 << Bits)> t{};
    for (int v = 0; v < (1 << Bits); ++v) t[v] = static_cast<u8>(v * 255 / ((1 << Bits) - 1));
    return t;
}
constexpr std::array<u8, 32> kWiden5 = WidenTable<5>();
constexpr std::array<u8, 64> kWiden6 = WidenTable<6>();

// The colour table's recipe, in the layout of its vector build: 16-bit lanes, four (B G R A) per entry.
struct alignas(32) ColorRecipe {
    std::int16_t w0[16], w1[16], m[16], alpha[16];
};

constexpr std::int16_t kThird = 21846, kHalf = -32768;  // kHalf is 32768 as an unsigned 16-bit multiplier

// With an alpha block (always four colours, alpha byte 0, or-ed with the block's alpha); DXT1's four opaque
// colours; DXT1's three opaque colours and the transparent one, whose colour is the midpoint's.
constexpr ColorRecipe kColorRecipes[3] = {
    {{3, 3, 3, 0, 0, 0, 0, 0, 2, 2, 2, 0, 1, 1, 1, 0},
     {0, 0, 0, 0, 3, 3, 3, 0, 1, 1, 1, 0, 2, 2, 2, 0},
     {kThird, kThird, kThird, 0, kThird, kThird, kThird, 0, kThird, kThird, kThird, 0, kThird, kThird, kThird, 0},
     {}},
    {{3, 3, 3, 0, 0, 0, 0, 0, 2, 2, 2, 0, 1, 1, 1, 0},
     {0, 0, 0, 0, 3, 3, 3, 0, 1, 1, 1, 0, 2, 2, 2, 0},
     {kThird, kThird, kThird, 0, kThird, kThird, kThird, 0, kThird, kThird, kThird, 0, kThird, kThird, kThird, 0},
     {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}},
    {{2, 2, 2, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0},
     {0, 0, 0, 0, 2, 2, 2, 0, 1, 1, 1, 0, 1, 1, 1, 0},
     {kHalf, kHalf, kHalf, 0, kHalf, kHalf, kHalf, 0, kHalf, kHalf, kHalf, 0, kHalf, kHalf, kHalf, 0},
     {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0}},
};

// The alpha table's recipe: (w0, w1) 16-bit pairs per entry, then m and what is or-ed in, per 32-bit entry.
struct alignas(32) AlphaRecipe {
    std::int16_t weights[16];
    std::int32_t m[8];
    std::uint32_t extra[8];
};

// a0 > a1: a0, a1 and six in between; otherwise a0, a1, four in between, 0 and 255.
constexpr AlphaRecipe kAlphaRecipes[2] = {
    {{7, 0, 0, 7, 6, 1, 5, 2, 4, 3, 3, 4, 2, 5, 1, 6}, {9363, 9363, 9363, 9363, 9363, 9363, 9363, 9363}, {}},
    {{5, 0, 0, 5, 4, 1, 3, 2, 2, 3, 1, 4, 0, 0, 0, 0},
     {13108, 13108, 13108, 13108, 13108, 13108, 13108, 13108},
     {0, 0, 0, 0, 0, 0, 0, 0xFF000000u}},
};

u32 ReadLe16(const u8* p) { return static_cast<u32>(p[0] | p[1] << 8); }

u32 ReadLe32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

u64 ReadLe64(const u8* p) { return static_cast<u64>(ReadLe32(p)) | static_cast<u64>(ReadLe32(p + 4)) << 32; }

// The six index bytes of an interpolated-alpha block: 3 bits per pixel, pixel 0 lowest.
u64 ReadAlphaIndexes(const u8* block) {
    return static_cast<u64>(ReadLe16(block + 2)) | static_cast<u64>(ReadLe32(block + 4)) << 16;
}

// Which colour recipe an 8-byte colour block takes.
const ColorRecipe& ColorRecipeOf(u32 c0, u32 c1, bool opaque) { return kColorRecipes[opaque ? 1 + (c0 <= c1) : 0]; }

// An endpoint's widened channels B G R in 16-bit lanes 0..2.
u64 WidenedLanes(u32 c) {
    return static_cast<u64>(kWiden5[c & 31]) | static_cast<u64>(kWiden6[(c >> 5) & 63]) << 16 |
           static_cast<u64>(kWiden5[c >> 11]) << 32;
}

// The four colours of an 8-byte colour block; opaque for DXT1, whose colours carry their own alpha.
void ColorTable(const u8* block, bool opaque, u32 table[4]) {
    const u32 c0 = ReadLe16(block), c1 = ReadLe16(block + 2);
    const ColorRecipe& r = ColorRecipeOf(c0, c1, opaque);
    const u32 e0[3] = {kWiden5[c0 & 31], kWiden6[(c0 >> 5) & 63], kWiden5[c0 >> 11]};
    const u32 e1[3] = {kWiden5[c1 & 31], kWiden6[(c1 >> 5) & 63], kWiden5[c1 >> 11]};
    for (int k = 0; k < 4; ++k) {
        u32 v = static_cast<u32>(r.alpha[4 * k + 3]) << 24;
        for (int c = 0; c < 3; ++c) {
            const int lane = 4 * k + c;
            const u32 sum = static_cast<u32>(r.w0[lane]) * e0[c] + static_cast<u32>(r.w1[lane]) * e1[c];
            v |= (sum * static_cast<std::uint16_t>(r.m[lane]) >> 16) << (8 * c);
        }
        table[k] = v;
    }
}

// The eight alphas of an interpolated-alpha block, already in the alpha byte.
void AlphaTable(const u8* block, u32 table[8]) {
    const u32 a0 = block[0], a1 = block[1];
    const AlphaRecipe& r = kAlphaRecipes[a0 <= a1];
    for (int k = 0; k < 8; ++k) {
        const u32 sum = static_cast<u32>(r.weights[2 * k]) * a0 + static_cast<u32>(r.weights[2 * k + 1]) * a1;
        table[k] = (sum * static_cast<u32>(r.m[k]) >> 16) << 24 | r.extra[k];
    }
}

// Undoes premultiplied colour; damaged data whose colour exceeds its alpha stays within 0..255.
u32 Unpremultiplied(u32 p) {
    const u32 a = p >> 24;
    if (a == 0) return 0;
    auto div = [&](int shift) {
        const u32 q = ((p >> shift) & 0xFF) * 255 / a;
        return (q > 255 ? 255 : q) << shift;
    };
    return div(0) | div(8) | div(16) | (a << 24);
}

constexpr int BlockBytes(int compression) { return compression == 1 ? 8 : 16; }
constexpr bool Premultiplied(int compression) { return compression == 2 || compression == 4; }

// Undoes premultiplying on 16 pixels and writes them as four rows of four.
void StoreUnpremultiplied(const u32 px[16], u8* dst, std::ptrdiff_t pitch) {
    for (int i = 0; i < 16; ++i) {
        const u32 p = Unpremultiplied(px[i]);
        std::memcpy(dst + (i / 4) * pitch + (i % 4) * 4, &p, 4);
    }
}

// Pixel i of a block, for the portable decoder.
template <int Compression>
u32 BlockPixel(int i, const u32 colors[4], u32 colorIndexes, const u32 alphas[8], u64 alphaBits) {
    u32 p = colors[(colorIndexes >> (2 * i)) & 3];
    if constexpr (Compression == 2 || Compression == 3) p |= static_cast<u32>((alphaBits >> (4 * i)) & 0xF) * 17 << 24;
    if constexpr (Compression == 4 || Compression == 5) p |= alphas[(alphaBits >> (3 * i)) & 7];
    if constexpr (Premultiplied(Compression)) p = Unpremultiplied(p);
    return p;
}

// Each pixel goes straight to its row: gathered into a buffer first, the rows' 16-byte copies would wait on
// the four 4-byte writes before them.
template <int Compression>
void DecodeBlockPortable(const u8* src, u8* dst, std::ptrdiff_t pitch) {
    u32 colors[4];
    ColorTable(Compression == 1 ? src : src + 8, Compression == 1, colors);
    const u32 colorIndexes = ReadLe32(Compression == 1 ? src + 4 : src + 12);
    u32 alphas[8] = {};
    u64 alphaBits = 0;
    if constexpr (Compression == 2 || Compression == 3) alphaBits = ReadLe64(src);
    if constexpr (Compression == 4 || Compression == 5) {
        AlphaTable(src, alphas);
        alphaBits = ReadAlphaIndexes(src);
    }
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const u32 p = BlockPixel<Compression>(4 * y + x, colors, colorIndexes, alphas, alphaBits);
            std::memcpy(dst + y * pitch + 4 * x, &p, 4);
        }
    }
}

// Decodes one row of blocks into the four image rows at dst.
using BlockRowDecoder = void (*)(const u8* src, int blocks, u8* dst, std::ptrdiff_t pitch);

template <int Compression>
void DecodeRowPortable(const u8* src, int blocks, u8* dst, std::ptrdiff_t pitch) {
    for (int bx = 0; bx < blocks; ++bx, src += BlockBytes(Compression), dst += 16)
        DecodeBlockPortable<Compression>(src, dst, pitch);
}

#if defined(__x86_64__) || defined(__i386__)

// ---- AVX2: the tables built in vector lanes, each half block one lane permute per table ----

RAZOD_AVX2 inline __m256i Avx2Load(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }

// The colour table twice over (entries 0..3 in 32-bit lanes 0..3 and 4..7), so that a lane permute by an index
// with a stray third bit still picks the right entry.
RAZOD_AVX2 inline __m256i Avx2ColorTable(const u8* block, bool opaque) {
    const u32 c0 = ReadLe16(block), c1 = ReadLe16(block + 2);
    const ColorRecipe& r = ColorRecipeOf(c0, c1, opaque);
    const __m256i e0 = _mm256_set1_epi64x(static_cast<long long>(WidenedLanes(c0)));
    const __m256i e1 = _mm256_set1_epi64x(static_cast<long long>(WidenedLanes(c1)));
    const __m256i sum =
        _mm256_add_epi16(_mm256_mullo_epi16(e0, Avx2Load(r.w0)), _mm256_mullo_epi16(e1, Avx2Load(r.w1)));
    const __m256i q = _mm256_or_si256(_mm256_mulhi_epu16(sum, Avx2Load(r.m)), Avx2Load(r.alpha));
    // Packed, the 64-bit lanes hold entries (0 1) (0 1) (2 3) (2 3); picked into (0 1) (2 3) (0 1) (2 3).
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(q, q), 0x88);
}

// The eight alphas of an interpolated-alpha block in the alpha byte of 32-bit lanes 0..7.
RAZOD_AVX2 inline __m256i Avx2AlphaTable(const u8* block) {
    const u32 a0 = block[0], a1 = block[1];
    const AlphaRecipe& r = kAlphaRecipes[a0 <= a1];
    const __m256i sum = _mm256_madd_epi16(_mm256_set1_epi32(static_cast<int>(a0 | a1 << 16)), Avx2Load(r.weights));
    // The sums fill only the low 16 bits of each lane, and m only those of its lane.
    const __m256i q = _mm256_mulhi_epu16(sum, Avx2Load(r.m));
    return _mm256_or_si256(_mm256_slli_epi32(q, 24), Avx2Load(r.extra));
}

// Eight pixels' entries of a table: pixel i takes the entry that the low 3 bits of bits >> shifts[i] name.
RAZOD_AVX2 inline __m256i Avx2Lookup(__m256i table, u32 bits, __m256i shifts) {
    return _mm256_permutevar8x32_epi32(table, _mm256_srlv_epi32(_mm256_set1_epi32(static_cast<int>(bits)), shifts));
}

// Eight explicit 4-bit alphas times 17 in the alpha byte: n * 17 is n in both halves of the byte.
RAZOD_AVX2 inline __m256i Avx2ExplicitAlpha(u32 bits, __m256i shifts) {
    const __m256i n = _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(static_cast<int>(bits)), shifts),
                                       _mm256_set1_epi32(0xF));
    return _mm256_or_si256(_mm256_slli_epi32(n, 24), _mm256_slli_epi32(n, 28));
}

// Two rows of four pixels.
RAZOD_AVX2 inline void Avx2StoreRows(__m256i px, u8* row0, u8* row1) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row0), _mm256_castsi256_si128(px));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row1), _mm256_extracti128_si256(px, 1));
}

template <int Compression>
RAZOD_AVX2 inline void DecodeBlockAvx2(const u8* src, u8* dst, std::ptrdiff_t pitch) {
    const __m256i shift2 = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
    const u8* colorBlock = Compression == 1 ? src : src + 8;
    const __m256i colors = Avx2ColorTable(colorBlock, Compression == 1);
    const u32 colorIndexes = ReadLe32(colorBlock + 4);
    // Pixels 0..7 (rows 0 and 1) and 8..15 (rows 2 and 3).
    __m256i lo = Avx2Lookup(colors, colorIndexes, shift2);
    __m256i hi = Avx2Lookup(colors, colorIndexes >> 16, shift2);
    if constexpr (Compression == 2 || Compression == 3) {
        const __m256i shift4 = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
        lo = _mm256_or_si256(lo, Avx2ExplicitAlpha(ReadLe32(src), shift4));
        hi = _mm256_or_si256(hi, Avx2ExplicitAlpha(ReadLe32(src + 4), shift4));
    }
    if constexpr (Compression == 4 || Compression == 5) {
        const __m256i shift3 = _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21);
        const __m256i alphas = Avx2AlphaTable(src);
        const u64 bits = ReadAlphaIndexes(src);
        lo = _mm256_or_si256(lo, Avx2Lookup(alphas, static_cast<u32>(bits & 0xFFFFFF), shift3));
        hi = _mm256_or_si256(hi, Avx2Lookup(alphas, static_cast<u32>(bits >> 24), shift3));
    }
    if constexpr (Premultiplied(Compression)) {
        alignas(32) u32 px[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(px), lo);
        _mm256_store_si256(reinterpret_cast<__m256i*>(px + 8), hi);
        StoreUnpremultiplied(px, dst, pitch);
    } else {
        Avx2StoreRows(lo, dst, dst + pitch);
        Avx2StoreRows(hi, dst + 2 * pitch, dst + 3 * pitch);
    }
}

template <int Compression>
RAZOD_AVX2 void DecodeRowAvx2(const u8* src, int blocks, u8* dst, std::ptrdiff_t pitch) {
    for (int bx = 0; bx < blocks; ++bx, src += BlockBytes(Compression), dst += 16)
        DecodeBlockAvx2<Compression>(src, dst, pitch);
}

#endif

// The row decoder of the runtime's SIMD path; SSE2 lacks the variable shifts and lane permutes that make the
// lookups cheap, so it takes the portable one.
BlockRowDecoder RowDecoder(int compression) {
    static constexpr BlockRowDecoder portable[5] = {DecodeRowPortable<1>, DecodeRowPortable<2>, DecodeRowPortable<3>,
                                                    DecodeRowPortable<4>, DecodeRowPortable<5>};
#if defined(__x86_64__) || defined(__i386__)
    static constexpr BlockRowDecoder avx2[5] = {DecodeRowAvx2<1>, DecodeRowAvx2<2>, DecodeRowAvx2<3>, DecodeRowAvx2<4>,
                                                DecodeRowAvx2<5>};
    if (GetMemImgSimdPath() == MemImgSimdPath::Avx2) return avx2[compression - 1];
#endif
    return portable[compression - 1];
}

u8* PixelAt(BASEIMAGE* image, int x, int y) {
    return static_cast<u8*>(image->pixels) + static_cast<std::ptrdiff_t>(y) * image->pitch +
           static_cast<std::ptrdiff_t>(x) * image->format.bytesPerPixel;
}

void StoreValue(u8* p, int bytes, u32 v) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

u32 LoadValue(const u8* p, int bytes) {
    u32 v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

bool IsExactArgb8(const PixelFormat& f) {
    return f.compression == 0 && f.channelCount == 0 && f.bitsPerPixel == 32 && f.bytesPerPixel == 4 && !f.isFloat &&
           f.spareMask == 0 && f.alphaMask == 0xFF000000u && f.redMask == 0xFF0000u && f.greenMask == 0xFF00u &&
           f.blueMask == 0xFFu;
}

// The pixel value a fill or circle writes: the raw low byte of r for 1-byte pixels.
u32 FillValue(const PixelFormat& f, int r, int g, int b, int a) {
    if (f.bytesPerPixel == 1) return static_cast<u32>(r) & 0xFFu;
    return PackPixelColor(&f, r, g, b, a);
}

void FillSpan(BASEIMAGE* image, int x1, int x2, int y, u32 value) {
    const int bytes = image->format.bytesPerPixel;
    u8* p = PixelAt(image, x1, y);
    if (bytes == 1) {
        std::memset(p, static_cast<int>(value & 0xFF), static_cast<std::size_t>(x2 - x1));
        return;
    }
    for (int x = x1; x < x2; ++x, p += bytes) StoreValue(p, bytes, value);
}

bool Drawable(const BASEIMAGE& image) {
    return image.format.compression == 0 && image.format.bytesPerPixel >= 1 && image.format.bytesPerPixel <= 4 &&
           image.pixels != nullptr;
}

}  // namespace

int DecodeCompressedBaseImage(BASEIMAGE* image, int releaseOld) {
    const int compression = image->format.compression;
    if (compression == 0) return 0;
    if (compression > 5) return -1;
    if (image->width <= 0 || image->height <= 0 || image->pixels == nullptr) return -1;
    const int faces = image->cubeFlag ? 6 : 1;
    const int blocksWide = (image->width + 3) / 4, blocksHigh = (image->height + 3) / 4;
    const long long pitch = static_cast<long long>(blocksWide) * 16;
    const long long faceSize = pitch * blocksHigh * 4;
    if (faceSize * faces > 0x7FFFFFFF) return -1;
    u8* out = static_cast<u8*>(DXALLOC(static_cast<std::size_t>(faceSize * faces)));
    if (out == nullptr) return -1;

    const long long storedFace = GetBaseImageDataSize(image);
    const BlockRowDecoder decodeRow = RowDecoder(compression);
    const long long rowBlockBytes = static_cast<long long>(blocksWide) * (compression == 1 ? 8 : 16);
    for (int face = 0; face < faces; ++face) {
        const u8* src = static_cast<const u8*>(image->pixels) + storedFace * face;
        u8* dst = out + faceSize * face;
        for (int by = 0; by < blocksHigh; ++by, src += rowBlockBytes, dst += pitch * 4)
            decodeRow(src, blocksWide, dst, static_cast<std::ptrdiff_t>(pitch));
    }
    if (releaseOld) DXFREE(image->pixels);
    image->pixels = out;
    SetPixelFormatARGB8(&image->format);
    image->pitch = static_cast<int>(pitch);
    // Only level 0 of each face was decoded.
    image->mipCount = 1;
    return 0;
}

int PremultiplyBaseImageAlpha(BASEIMAGE* image) {
    if (image->format.alphaBitCount == 0) return 0;
    if (image->format.compression != 0 && DecodeCompressedBaseImage(image, 1) != 0) return -1;
    if (!IsExactArgb8(image->format)) {
        BASEIMAGE old = *image;
        if (AllocBaseImageARGB8(old.width, old.height, image) != 0) {
            *image = old;
            return -1;
        }
        BltBaseImageRect(0, 0, old.width, old.height, 0, 0, &old, image);
        if (old.pixels != nullptr) DXFREE(old.pixels);
    }
    for (int y = 0; y < image->height; ++y) {
        u8* p = PixelAt(image, 0, y);
        for (int x = 0; x < image->width; ++x, p += 4) {
            const int a = p[3];
            p[0] = ByteMulTable[p[0]][a];
            p[1] = ByteMulTable[p[1]][a];
            p[2] = ByteMulTable[p[2]][a];
        }
    }
    return 0;
}

int FlipBaseImageY(BASEIMAGE* image) {
    if (image->format.compression != 0) return -1;
    const int bytes = image->format.bytesPerPixel;
    if (bytes < 1 || bytes > 4 || image->pixels == nullptr) return 0;
    const std::size_t rowBytes = static_cast<std::size_t>(image->width) * bytes;
    u8 tmp[256];
    for (int i = 0; i < image->height / 2; ++i) {
        u8* a = PixelAt(image, 0, i);
        u8* b = PixelAt(image, 0, image->height - 1 - i);
        for (std::size_t done = 0; done < rowBytes;) {
            const std::size_t n = rowBytes - done < sizeof tmp ? rowBytes - done : sizeof tmp;
            std::memcpy(tmp, a + done, n);
            std::memcpy(a + done, b + done, n);
            std::memcpy(b + done, tmp, n);
            done += n;
        }
    }
    return 0;
}

int MirrorBaseImageX(BASEIMAGE* image) {
    if (image->width == 0 || image->height == 0) return -1;
    // Blocks cannot be mirrored pixel by pixel.
    if (image->format.compression != 0) return -1;
    const int bytes = image->format.bytesPerPixel;
    if (bytes < 1 || bytes > 4 || image->pixels == nullptr) return 0;
    for (int y = 0; y < image->height; ++y) {
        for (int i = 0; i < image->width / 2; ++i) {
            u8* a = PixelAt(image, i, y);
            u8* b = PixelAt(image, image->width - 1 - i, y);
            u8 tmp[4];
            std::memcpy(tmp, a, static_cast<std::size_t>(bytes));
            std::memcpy(a, b, static_cast<std::size_t>(bytes));
            std::memcpy(b, tmp, static_cast<std::size_t>(bytes));
        }
    }
    return 0;
}

int ReadBaseImagePixelRGBA(BASEIMAGE* image, int x, int y, int* r, int* g, int* b, int* a) {
    if (image->format.compression != 0 && DecodeCompressedBaseImage(image, 1) != 0) return -1;
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(image->width) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(image->height))
        return -1;
    const PixelFormat& f = image->format;
    int* out[4] = {r, g, b, a};
    const u8* p = PixelAt(image, x, y);
    if (f.isFloat) {
        if (f.channelBits != 16 && f.channelBits != 32) return -1;
        for (int c = 0; c < f.channelCount && c < 4; ++c) {
            if (out[c] == nullptr) continue;
            float v;
            if (f.channelBits == 16) {
                u16 h;
                std::memcpy(&h, p + c * 2, 2);
                v = HalfToFloat(h);
            } else {
                std::memcpy(&v, p + c * 4, 4);
            }
            *out[c] = static_cast<int>(v * 255.0f);
        }
        return 0;
    }
    if (f.bytesPerPixel == 1) {
        const PaletteColor& e = f.palette[p[0]];
        if (r) *r = e.red;
        if (g) *g = e.green;
        if (b) *b = e.blue;
        if (a) *a = e.alpha;
        return 0;
    }
    if (f.channelCount == 0 && f.bytesPerPixel >= 2 && f.bytesPerPixel <= 4) {
        UnpackPixelColor(&f, LoadValue(p, f.bytesPerPixel), r, g, b, a);
        return 0;
    }
    return -1;
}

int WriteBaseImagePixelRGBA(BASEIMAGE* image, int x, int y, int r, int g, int b, int a) {
    if (image->format.compression != 0 && DecodeCompressedBaseImage(image, 1) != 0) return -1;
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(image->width) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(image->height))
        return -1;
    const PixelFormat& f = image->format;
    u8* p = PixelAt(image, x, y);
    if (f.isFloat) {
        if (f.channelBits != 16 && f.channelBits != 32) return -1;
        const int in[4] = {r, g, b, a};
        for (int c = 0; c < f.channelCount && c < 4; ++c) {
            const float v = static_cast<float>(in[c]) / 255.0f;
            if (f.channelBits == 16) {
                const u16 h = static_cast<u16>(FloatToHalf(v));
                std::memcpy(p + c * 2, &h, 2);
            } else {
                std::memcpy(p + c * 4, &v, 4);
            }
        }
        return 0;
    }
    if (f.bytesPerPixel >= 1 && f.bytesPerPixel <= 4) StoreValue(p, f.bytesPerPixel, PackPixelColor(&f, r, g, b, a));
    return 0;
}

int FillBaseImage(BASEIMAGE* image, int r, int g, int b, int a) {
    if (!Drawable(*image)) return 0;
    const u32 value = FillValue(image->format, r, g, b, a);
    for (int y = 0; y < image->height; ++y) FillSpan(image, 0, image->width, y, value);
    return 0;
}

int FillBaseImageRect(BASEIMAGE* image, int x, int y, int w, int h, int r, int g, int b, int a) {
    if (w <= 0 || h <= 0) return -1;
    long long x1 = x, y1 = y, x2 = static_cast<long long>(x) + w, y2 = static_cast<long long>(y) + h;
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 > image->width) x2 = image->width;
    if (y2 > image->height) y2 = image->height;
    if (x1 >= x2 || y1 >= y2) return -1;
    // Block data has no pixels to fill.
    if (image->format.compression != 0) return -1;
    if (!Drawable(*image)) return 0;
    const u32 value = FillValue(image->format, r, g, b, a);
    for (long long row = y1; row < y2; ++row)
        FillSpan(image, static_cast<int>(x1), static_cast<int>(x2), static_cast<int>(row), value);
    return 0;
}

int DrawCircleOnBaseImage(BASEIMAGE* image, int cx, int cy, int radius, int r, int g, int b, int a, int fillFlag) {
    if (!Drawable(*image)) return 0;
    u32 value = PackPixelColor(&image->format, r, g, b, a);
    if (image->format.bytesPerPixel == 1) value &= 0xFF;
    const int bytes = image->format.bytesPerPixel;
    const int W = image->width, H = image->height;

    if (!fillFlag) {
        auto plot = [&](long long px, long long py) {
            if (px < 0 || py < 0 || px >= W || py >= H) return;
            StoreValue(PixelAt(image, static_cast<int>(px), static_cast<int>(py)), bytes, value);
        };
        const long long X = cx, Y = cy;
        plot(X + radius, Y);
        plot(X - radius, Y);
        plot(X, Y + radius);
        plot(X, Y - radius);
        long long x = 0, y = radius, d = 3 - 2LL * radius;
        for (;;) {
            if (d < 0) {
                d += 4 * x + 6;
            } else {
                d += 4 * (x - y) + 10;
                --y;
            }
            ++x;
            if (x > y) break;
            plot(X + x, Y + y);
            plot(X - x, Y + y);
            plot(X + x, Y - y);
            plot(X - x, Y - y);
            plot(X + y, Y + x);
            plot(X - y, Y + x);
            plot(X + y, Y - x);
            plot(X - y, Y - x);
        }
        return 0;
    }

    // Filled: each row's widest half-width over the walk, then every row filled once.
    if (H <= 0) return 0;
    auto* halfWidth = static_cast<int*>(DXALLOC(sizeof(int) * static_cast<std::size_t>(H)));
    if (halfWidth == nullptr) return -1;
    for (int i = 0; i < H; ++i) halfWidth[i] = -1;
    auto reach = [&](long long row, long long half) {
        const long long yy = static_cast<long long>(cy) + row;
        if (yy < 0 || yy >= H) return;
        if (half > halfWidth[yy]) halfWidth[yy] = static_cast<int>(half);
    };
    long long x = 0, y = radius, d = 3 - 2LL * radius;
    for (;;) {
        reach(x, y);
        reach(-x, y);
        reach(y, x);
        reach(-y, x);
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            d += 4 * (x - y) + 10;
            --y;
        }
        ++x;
        if (x > y) break;
    }
    for (int row = 0; row < H; ++row) {
        if (halfWidth[row] < 0) continue;
        long long x1 = static_cast<long long>(cx) - halfWidth[row], x2 = static_cast<long long>(cx) + halfWidth[row] + 1;
        if (x1 < 0) x1 = 0;
        if (x2 > W) x2 = W;
        if (x1 < x2) FillSpan(image, static_cast<int>(x1), static_cast<int>(x2), row, value);
    }
    DXFREE(halfWidth);
    return 0;
}

int BltHalfScaled(const PixelFormat* format, void* destPixels, int destPitch, const void* srcPixels, int srcPitch,
                  int destX, int destY, int srcX, int srcY, int srcWidth, int srcHeight) {
    if ((srcWidth != 1 && srcWidth % 2 != 0) || (srcHeight != 1 && srcHeight % 2 != 0)) return -1;
    const int bits = format->bitsPerPixel;
    const bool one = srcWidth == 1 && srcHeight == 1;
    if (bits != 16 && bits != 32) return one ? 0 : -1;
    const int bytes = bits / 8;
    auto src = [&](int x, int y) {
        return LoadValue(static_cast<const u8*>(srcPixels) + static_cast<std::ptrdiff_t>(srcY + y) * srcPitch +
                             static_cast<std::ptrdiff_t>(srcX + x) * bytes,
                         bytes);
    };
    auto dst = [&](int x, int y) {
        return static_cast<u8*>(destPixels) + static_cast<std::ptrdiff_t>(destY + y) * destPitch +
               static_cast<std::ptrdiff_t>(destX + x) * bytes;
    };
    if (one) {
        StoreValue(dst(0, 0), bytes, src(0, 0));
        return 0;
    }
    const u32 masks[4] = {format->redMask, format->greenMask, format->blueMask, format->alphaMask};
    const int shifts[4] = {format->redShift, format->greenShift, format->blueShift, format->alphaShift};
    auto average = [&](const u32* p, int n, int down) {
        u32 out = 0;
        for (int c = 0; c < 4; ++c) {
            if (masks[c] == 0) continue;
            u32 sum = 0;
            for (int i = 0; i < n; ++i) sum += (p[i] & masks[c]) >> shifts[c];
            out |= ((sum >> down) << shifts[c]) & masks[c];
        }
        return out;
    };
    const int stepX = srcWidth == 1 ? 1 : 2, stepY = srcHeight == 1 ? 1 : 2;
    for (int y = 0; y * stepY < srcHeight; ++y) {
        for (int x = 0; x * stepX < srcWidth; ++x) {
            u32 p[4];
            int n = 0;
            for (int dy = 0; dy < stepY; ++dy)
                for (int dx = 0; dx < stepX; ++dx) p[n++] = src(x * stepX + dx, y * stepY + dy);
            StoreValue(dst(x, y), bytes, average(p, n, n == 4 ? 2 : 1));
        }
    }
    return 0;
}

}  // namespace RaZod
