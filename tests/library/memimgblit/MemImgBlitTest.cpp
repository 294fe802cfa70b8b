// Tests of the 1:1 memory-image blit: clipping, refusals, modes 0 to 4, 10 and 11 against known answers and
// against the slow reference on random images, on every SIMD path the machine has; and the blend tables it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Library/Main/DxGraphicsRect.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/RoDizOduBlit.h"
#include "tests/common/MemImgOracle.h"
#include "tests/common/MemImgTestImages.h"
#include "tests/library/memimgblit/MemImgBlitTesting.h"

using namespace RaZod;
using namespace RaZod::MemImgTestImages;
using namespace RaZod::MemImgBlitTesting;

namespace {

// The blend tables are built once for the whole suite.
class MemImgBlitTest : public testing::Test {
protected:
    static void SetUpTestSuite() { BuildMemImgBlendTables(); }
    // Resetting the ramp in every SetUp also undoes the ramp that MemImgBlendTablesBuilt leaves
    // behind if it runs earlier. The draw area {0, 0, 0, 0} stays empty until a test sets its own.
    void SetUp() override {
        // The ramp as identity, so a blend-image byte is its weight.
        for (int i = 0; i < 256; ++i) MemImgBlendRampTable[i] = static_cast<std::uint8_t>(i);
        SetState(0, 0, 0xFFFFFF, {0, 0, 0, 0});
    }
};

// Draws one source pixel onto one destination pixel and returns the destination.
struct OneCase {
    const char* name;
    int type;
    // alpha makes the source an Alpha kind. Its pixel is then 4 bytes even for type 0, with the
    // alpha in bits 16 to 23, as the 16-bit cases build it.
    bool alpha;
    // Pixel values as stored; 16-bit values use only the low 2 bytes.
    std::uint32_t src, dst;
    int mode, param;
    std::uint32_t bright;
    int trans;
    int blendValue;  // -1: no blend image
    std::uint32_t expected;
};

// Builds 1 × 1 images and writes the case's pixels into them. It then sets the mode, parameter and
// draw colour with a 1 × 1 draw area and blits at (0, 0).
std::uint32_t DrawOne(const OneCase& c) {
    Image dst(1, 1, c.type, Direct);
    Image src(1, 1, c.type, c.alpha ? Alpha : Direct, 0, 0xABCDEF);
    Image blend(1, 1, MemImgType_Value8, Direct, 0);
    // For blendValue -1 the byte written is 255, but then no blend image is passed.
    blend.view.pixels[0] = static_cast<std::uint8_t>(c.blendValue);
    // A 16-bit alpha source pixel is 4 bytes, while the destination pixel is only 2.
    const int bytes = c.type == 1 || c.alpha ? 4 : 2;
    std::memcpy(src.view.pixels, &c.src, bytes);
    std::memcpy(dst.view.pixels, &c.dst, c.type == 1 ? 4 : 2);
    SetState(c.mode, c.param, c.bright, {0, 0, 1, 1});
    MemImgBlit(&dst.view, &src.view, 0, 0, c.trans, c.blendValue >= 0 ? &blend.view : nullptr);
    std::uint32_t out = 0;
    std::memcpy(&out, dst.view.pixels, c.type == 1 ? 4 : 2);
    return out;
}

TEST_F(MemImgBlitTest, KnownAnswers) {
    // These are the 32-bit base colours: s and d differ on every channel, and sa is s with 128 in
    // byte 3, its alpha.
    const std::uint32_t s = Pix32(200, 100, 0), d = Pix32(100, 200, 255);
    const std::uint32_t sa = Pix32(200, 100, 0, 128);
    // Pix16 takes three fields, the middle one up to 63 and the outer ones up to 31. s16a carries
    // alpha 128 above the 16 colour bits.
    const std::uint32_t s16 = Pix16(31, 0, 16), d16 = Pix16(0, 63, 16), s16a = s16 | 128u << 16;
    // In mode 4 the expected values fit s·d/256 rounded down for each channel. For example,
    // 192·255/256 gives 191 (0xBF), 128·128/256 gives 64 and 64·32/256 gives 8, producing
    // 0x11BF4008. Mode 2 at p 128 scales the same way, 200·128/256 = 100.
    const OneCase cases[] = {
        // mode 0
        {"copy", 1, false, s, d, 0, 0, 0xFFFFFF, 0, -1, s},
        {"copy, bright green 128, keeps byte 3", 1, false, s, d | 0x7F000000u, 0, 0, 0xFF80FF, 0, -1,
         Pix32(200, 50, 0, 0x7F)},
        {"copy with r 200", 1, false, s, d, 0, 0, 0xFFFFFF, 0, 200, Pix32(178, 121, 55)},
        {"copy with a 128", 1, true, sa, d, 0, 0, 0xFFFFFF, 0, -1, Pix32(150, 150, 127)},
        {"copy with r 200, a 128", 1, true, sa, d, 0, 0, 0xFFFFFF, 0, 200, Pix32(139, 160, 155)},
        {"a 255 trans on copies whole", 1, true, Pix32(255, 0, 0, 255), 0, 0, 0, 0xFFFFFF, 1, -1, Pix32(255, 0, 0, 255)},
        {"a 255 trans off", 1, true, Pix32(255, 0, 0, 255), 0, 0, 0, 0xFFFFFF, 0, -1, Pix32(254, 0, 0)},
        {"r 255", 1, false, Pix32(255, 0, 0), 0, 0, 0, 0xFFFFFF, 0, 255, Pix32(254, 0, 0)},
        {"r 255 a 255", 1, true, Pix32(255, 0, 0, 255), 0, 0, 0, 0xFFFFFF, 0, 255, Pix32(253, 0, 0)},
        {"a 0 trans off", 1, true, Pix32(255, 9, 9, 0), Pix32(1, 2, 3, 4), 0, 0, 0xFFFFFF, 0, -1, Pix32(1, 2, 3, 4)},
        {"bright blue 254", 1, false, Pix32(200, 100, 50, 9), Pix32(0, 0, 0, 7), 0, 0, 0xFFFFFE, 0, -1,
         Pix32(199, 100, 50, 7)},
        {"bright off whatever bits 24-31", 1, false, s, d, 0, 0, 0x12FFFFFF, 0, -1, s},
        {"16 a 128", 0, true, s16a, d16, 0, 0, 0xFFFFFF, 0, -1, Pix16(15, 31, 16)},
        {"16 r 200", 0, false, s16, d16, 0, 0, 0xFFFFFF, 0, 200, Pix16(24, 13, 16)},
        {"16 copy of alpha source keeps only colour", 0, true, s16 | 255u << 16, d16, 0, 0, 0xFFFFFF, 1, -1, s16},
        // mode 1
        {"p 100", 1, false, s, d | 0x55000000u, 1, 100, 0xFFFFFF, 0, -1, Pix32(139, 160, 155, 0x55)},
        {"p 100 a 128", 1, true, sa, d, 1, 100, 0xFFFFFF, 0, -1, Pix32(119, 180, 205)},
        {"p 100 r 200", 1, false, s, d, 1, 100, 0xFFFFFF, 0, 200, Pix32(130, 169, 177)},
        {"p 100 r 200 a 128", 1, true, sa, d, 1, 100, 0xFFFFFF, 0, 200, Pix32(115, 184, 216)},
        {"bright red 128", 1, false, Pix32(0, 0, 200), 0, 1, 128, 0x80FFFF, 0, -1, Pix32(0, 0, 50)},
        {"p 254", 1, false, Pix32(255, 0, 0), 0, 1, 254, 0xFFFFFF, 0, -1, Pix32(253, 0, 0)},
        {"p 254 a 255 trans on", 1, true, Pix32(255, 0, 0, 255), 0, 1, 254, 0xFFFFFF, 1, -1, Pix32(253, 0, 0)},
        {"p 254 a 255 trans off", 1, true, Pix32(255, 0, 0, 255), 0, 1, 254, 0xFFFFFF, 0, -1, Pix32(252, 0, 0)},
        {"p 254 r 255", 1, false, Pix32(255, 0, 0), 0, 1, 254, 0xFFFFFF, 0, 255, Pix32(252, 0, 0)},
        {"16 p 100", 0, false, s16, d16, 1, 100, 0xFFFFFF, 0, -1, Pix16(12, 39, 16)},
        {"16 p 100 a 128", 0, true, s16a, d16, 1, 100, 0xFFFFFF, 0, -1, Pix16(6, 50, 16)},
        {"16 p 64 a 255 trans on", 0, true, 255u << 16, Pix16(31, 0, 0), 1, 64, 0xFFFFFF, 1, -1, Pix16(24, 0, 0)},
        {"16 p 64 a 255 trans off", 0, true, 255u << 16, Pix16(31, 0, 0), 1, 64, 0xFFFFFF, 0, -1, Pix16(23, 0, 0)},
        {"16 fields do not borrow", 0, false, Pix16(0, 63, 0), Pix16(31, 0, 31), 1, 200, 0xFFFFFF, 0, -1,
         Pix16(31 - 24, 49, 31 - 24)},
        {"p above 255 is 255: copy", 1, false, s, d, 1, 300, 0xFFFFFF, 0, -1, s},
        // mode 2
        {"add p 128", 1, false, Pix32(200, 100, 50), 0, 2, 128, 0xFFFFFF, 0, -1, Pix32(100, 50, 25)},
        {"add p 128 r 255", 1, false, Pix32(200, 100, 50), 0, 2, 128, 0xFFFFFF, 0, 255, Pix32(99, 49, 24)},
        {"add p 255 ones", 1, false, Pix32(1, 1, 1), Pix32(1, 1, 1), 2, 255, 0xFFFFFF, 0, -1, Pix32(2, 1, 1)},
        {"add black clears byte 3", 1, false, 0, 0x12345678, 2, 200, 0xFFFFFF, 0, -1, 0x00345678},
        {"add red carry into byte 3", 1, false, Pix32(0x10, 0x10, 0x90), Pix32(0x10, 0x10, 0x80), 2, 255, 0xFFFFFF, 0, -1,
         Pix32(0x20, 0x20, 0xFF, 1)},
        {"add a 255 trans on", 1, true, Pix32(255, 0, 0, 255), 0, 2, 255, 0xFFFFFF, 1, -1, Pix32(255, 0, 0)},
        {"add a 255 trans off", 1, true, Pix32(255, 0, 0, 255), 0, 2, 255, 0xFFFFFF, 0, -1, Pix32(253, 0, 0)},
        {"add a 0 trans off", 1, true, Pix32(255, 9, 9, 0), 0x77010203, 2, 255, 0xFFFFFF, 0, -1, 0x00010203},
        {"16 add p 128", 0, false, Pix16(31, 63, 16), 0, 2, 128, 0xFFFFFF, 0, -1, Pix16(15, 31, 8)},
        {"16 add bright on weighted field", 0, true, Pix16(31, 0, 0) | 128u << 16, 0, 2, 255, 0xC8FFFF, 0, -1,
         Pix16(11, 0, 0)},
        // mode 3
        {"sub p 128", 1, false, 0x00FF8040, 0x00C0C0C0, 3, 128, 0xFFFFFF, 0, -1, 0x004181A0},
        {"sub black clears byte 3", 1, false, 0, 0x12345678, 3, 9, 0xFFFFFF, 0, -1, 0x00355778},
        {"sub a 255 trans on", 1, true, Pix32(255, 0, 0, 255), Pix32(255, 0, 0), 3, 255, 0xFFFFFF, 1, -1, Pix32(0, 1, 1)},
        {"sub a 255 trans off", 1, true, Pix32(255, 0, 0, 255), Pix32(255, 0, 0), 3, 255, 0xFFFFFF, 0, -1,
         Pix32(2, 1, 1)},
        {"sub a 128 r 255", 1, true, Pix32(200, 0, 0, 128), Pix32(200, 0, 0), 3, 255, 0xFFFFFF, 0, 255, Pix32(101, 1, 1)},
        {"16 sub p 128 from white", 0, false, 0xFFFF, 0xFFFF, 3, 128, 0xFFFFFF, 0, -1, 0x8C10},
        {"16 sub p 128", 0, false, 0xFFFF, 0x8410, 3, 128, 0xFFFFFF, 0, -1, 0x1841},
        {"16 sub a 100 r 200 p 128", 0, true, Pix16(31, 0, 0) | 100u << 16, Pix16(31, 0, 0), 3, 128, 0xFFFFFF, 0, 200,
         Pix16(27, 0, 0)},
        // mode 4: (192, 128, 64) over (255, 128, 32) keeping byte 3 0x11; the parameter plays no part
        {"mul", 1, false, 0x00C08040, 0x11FF8020, 4, 0, 0xFFFFFF, 0, -1, 0x11BF4008},
        {"mul p 255", 1, false, 0x00C08040, 0x11FF8020, 4, 255, 0xFFFFFF, 0, -1, 0x11BF4008},
        {"mul bright 0x808080", 1, false, 0x00C08040, 0x11FF8020, 4, 77, 0x808080, 0, -1, 0x115F2004},
        {"mul r 128", 1, false, 0x00C08040, 0x11FF8020, 4, 77, 0xFFFFFF, 0, 128, 0x115F2004},
        {"mul a 255 trans off", 1, true, 0xFFC08040, 0x11FF8020, 4, 77, 0xFFFFFF, 0, -1, 0x11BE3F07},
        {"mul a 255 trans on", 1, true, 0xFFC08040, 0x11FF8020, 4, 77, 0xFFFFFF, 1, -1, 0x11BF4008},
        {"mul r 128 a 128", 1, true, 0x80C08040, 0x11FF8020, 4, 77, 0xFFFFFF, 0, 128, 0x112F1002},
        {"mul white on white", 1, false, 0x00FFFFFF, 0x5AFFFFFF, 4, 9, 0xFFFFFF, 0, -1, 0x5AFEFEFE},
        {"mul white on white r 255", 1, false, 0x00FFFFFF, 0x5AFFFFFF, 4, 9, 0xFFFFFF, 0, 255, 0x5AFDFDFD},
        {"mul all 255, r 255, a 255 trans off", 1, true, 0xFFFFFFFF, 0xFFFFFFFF, 4, 9, 0xFFFFFF, 0, 255, 0xFFFCFCFC},
        {"mul r 0 turns black", 1, false, 0x00C08040, 0x11FF8020, 4, 9, 0xFFFFFF, 0, 0, 0x11000000},
        {"mul a 0 trans off turns black", 1, true, 0x00C08040, 0x11FF8020, 4, 9, 0xFFFFFF, 0, -1, 0x11000000},
        {"mul a 0 trans on skipped", 1, true, 0x00C08040, 0x11FF8020, 4, 9, 0xFFFFFF, 1, -1, 0x11FF8020},
        {"mul bright 0 turns black", 1, false, 0x00C08040, 0x11FF8020, 4, 9, 0x000000, 0, -1, 0x11000000},
        {"16 mul", 0, false, 0xFC10, 0x87FF, 4, 0, 0xFFFFFF, 0, -1, 0x7BEF},
        {"16 mul bright 0x808080", 0, false, 0xFC10, 0x87FF, 4, 0, 0x808080, 0, -1, 0x39E7},
        {"16 mul r 128", 0, false, 0xFC10, 0x87FF, 4, 0, 0xFFFFFF, 0, 128, 0x39E7},
        {"16 mul r 128 a 128", 0, true, 0xFC10 | 128u << 16, 0x87FF, 4, 0, 0xFFFFFF, 0, 128, 0x18E3},
        {"16 mul white on white", 0, false, 0xFFFF, 0xFFFF, 4, 0, 0xFFFFFF, 0, -1, 0xF7DE},
        {"16 mul a 255 trans on", 0, true, Pix16(2, 0, 0) | 255u << 16, Pix16(16, 0, 0), 4, 0, 0xFFFFFF, 1, -1,
         Pix16(1, 0, 0)},
        {"16 mul a 255 trans off", 0, true, Pix16(2, 0, 0) | 255u << 16, Pix16(16, 0, 0), 4, 0, 0xFFFFFF, 0, -1, 0},
        // mode 10: (200, 100, 0) inverted is (55, 155, 255), over (100, 200, 255)
        {"inv p 100", 1, false, s, d | 0x33000000u, 10, 100, 0xFFFFFF, 0, -1, Pix32(82, 182, 255, 0x33)},
        {"inv p 100 a 128", 1, true, sa, d, 10, 100, 0xFFFFFF, 0, -1, Pix32(91, 191, 255)},
        {"inv p 100 r 200", 1, false, s, d, 10, 100, 0xFFFFFF, 0, 200, Pix32(86, 186, 255)},
        {"inv p 100 r 200 a 128", 1, true, sa, d, 10, 100, 0xFFFFFF, 0, 200, Pix32(93, 193, 255)},
        {"inv bright red 128 on the complement", 1, false, Pix32(255, 255, 55), Pix32(0, 0, 0), 10, 255, 0x80FFFF, 0,
         -1, Pix32(0, 0, 99)},
        {"inv p 255 black on black", 1, false, 0, 0x77000000, 10, 255, 0xFFFFFF, 0, -1, Pix32(254, 254, 254, 0x77)},
        {"inv p 255 white on white", 1, false, 0x00FFFFFF, 0x00FFFFFF, 10, 255, 0xFFFFFF, 0, -1, 0},
        {"inv p 255 black a 255 trans off", 1, true, 0xFF000000, 0, 10, 255, 0xFFFFFF, 0, -1, Pix32(253, 253, 253)},
        {"inv p 255 black r 255", 1, false, 0, 0, 10, 255, 0xFFFFFF, 0, 255, Pix32(253, 253, 253)},
        {"inv p 255 black r 255 a 255", 1, true, 0xFF000000, 0, 10, 255, 0xFFFFFF, 0, 255, Pix32(252, 252, 252)},
        {"inv bright 0 fades to black", 1, false, s, d, 10, 128, 0x000000, 0, -1, Pix32(50, 100, 127)},
        {"inv a 0 trans off", 1, true, 0x00123456, 0x44556677, 10, 200, 0xFFFFFF, 0, -1, 0x44556677},
        {"16 inv p 100", 0, false, 0xF810, 0, 10, 100, 0xFFFFFF, 0, -1, 0x0305},
        {"16 inv p 100 a 128", 0, true, 0xF810 | 128u << 16, 0, 10, 100, 0xFFFFFF, 0, -1, 0x0182},
        {"16 inv p 255 is the complement", 0, false, 0x1234, 0x5A5A, 10, 255, 0xFFFFFF, 0, -1, 0xEDCB},
        {"16 inv p 255 black", 0, false, 0, 0x5A5A, 10, 255, 0xFFFFFF, 0, -1, 0xFFFF},
        {"16 inv p 64 a 255 trans on", 0, true, 0xFFFF | 255u << 16, Pix16(31, 0, 0), 10, 64, 0xFFFFFF, 1, -1,
         Pix16(24, 0, 0)},
        {"16 inv p 64 a 255 trans off", 0, true, 0xFFFF | 255u << 16, Pix16(31, 0, 0), 10, 64, 0xFFFFFF, 0, -1,
         Pix16(23, 0, 0)},
        // mode 11: D (red 200, green 100, blue 50), S (red 128, green 255, blue 0), p 128
        {"mulp rule 1", 1, false, Pix32(0, 255, 128), Pix32(50, 100, 200, 0x66), 11, 128, 0xFFFFFF, 0, -1,
         Pix32(25, 99, 150, 0x66)},
        {"mulp rule 3 r 128", 1, false, Pix32(0, 255, 128), Pix32(50, 100, 200), 11, 128, 0xFFFFFF, 0, 128,
         Pix32(37, 99, 175)},
        {"mulp rule 4 sum above 2^31", 1, true, Pix32(0, 0, 128, 128), Pix32(0, 0, 200), 11, 255, 0xFFFFFF, 0, 255,
         Pix32(0, 0, 150)},
        {"mulp a 255 trans on: rule 1", 1, true, Pix32(0, 0, 0, 255), Pix32(0, 0, 200), 11, 255, 0xFFFFFF, 1, -1,
         Pix32(0, 0, 0)},
        {"mulp a 255 trans off: rule 2", 1, true, Pix32(0, 0, 0, 255), Pix32(0, 0, 200), 11, 255, 0xFFFFFF, 0, -1,
         Pix32(0, 0, 1)},
        {"mulp p 255 white lowers by one", 1, false, 0x00FFFFFF, Pix32(1, 128, 255, 9), 11, 255, 0xFFFFFF, 0, -1,
         Pix32(0, 127, 254, 9)},
        {"mulp p 255 black", 1, false, 0, Pix32(1, 128, 255, 9), 11, 255, 0xFFFFFF, 0, -1, Pix32(0, 0, 0, 9)},
        {"16 mulp rule 1", 0, false, 0x87E0, 0xA50A, 11, 128, 0xFFFFFF, 0, -1, 0x7D05},
        {"16 mulp rule 3 r 128", 0, false, 0x87E0, 0xA50A, 11, 128, 0xFFFFFF, 0, 128, 0x8CE7},
        {"16 mulp green in place", 0, true, Pix16(0, 30, 0) | 200u << 16, Pix16(0, 2, 0), 11, 255, 0xFFFFFF, 0, -1,
         Pix16(0, 1, 0)},
        {"16 mulp p 255 white lowers by one", 0, false, 0xFFFF, Pix16(31, 1, 16), 11, 255, 0xFFFFFF, 0, -1,
         Pix16(30, 0, 15)},
    };
    // The known answers must hold on all three paths, which are named here instead of taken from
    // PathsOfThisMachine.
    for (const MemImgSimdPath path : {MemImgSimdPath::Portable, MemImgSimdPath::Sse2, MemImgSimdPath::Avx2}) {
        SetMemImgSimdPath(path);
        for (const OneCase& c : cases) EXPECT_EQ(DrawOne(c), c.expected) << c.name << " on " << MemImgSimdPathName(path);
    }
    // Leaves the blit on AVX2 for later tests.
    SetMemImgSimdPath(MemImgSimdPath::Avx2);
}

// Each case draws one pixel with trans flag 1 onto a zeroed destination. It checks only whether
// anything nonzero was written, that is, whether the trans colour failed to skip the pixel.
TEST_F(MemImgBlitTest, TransColourTests) {
    struct Case {
        const char* name;
        int type;
        Kind kind;
        std::uint32_t transColor, pixel;
        int useTrans;
        bool drawn;
    };
    const Case cases[] = {
        {"32 equal", 1, Direct, 0x00FF00FF, 0x00FF00FF, 1, false},
        {"32 differs in byte 3", 1, Direct, 0x00FF00FF, 0x01FF00FF, 1, true},
        {"16 equal", 0, Direct, 0xF81F, 0xF81F, 1, false},
        {"16 trans above 0xFFFF", 0, Direct, 0x1F81F, 0xF81F, 1, true},
        {"trans colour not in use", 1, Direct, 0x00FF00FF, 0x00FF00FF, 0, true},
        {"palette index equal", 1, Palette, 5, 5, 1, false},
        {"palette index with the same colour", 1, Palette, 5, 6, 1, true},
        {"palette trans above 255", 0, Palette, 0x105, 5, 1, true},
    };
    for (const Case& c : cases) {
        Image dst(1, 1, c.type, Direct);
        Image src(1, 1, c.type, c.kind, 0, c.transColor);
        // Whether the trans colour applies comes from the source's useTransColor, since the flag
        // passed to the blit is always 1.
        src.view.base->useTransColor = c.useTrans;
        if (c.kind == Palette) {
            // Palette entries 5 and 6 hold the same colour, so the index-6 case shows that the
            // comparison is made on the index, not on the colour.
            for (int i = 0; i < 256; ++i) {
                const std::uint32_t colour = i == 5 || i == 6 ? 0x123456u : 0x777777u;
                std::memcpy(src.view.base->paletteTable + i * (c.type == 1 ? 4 : 2), &colour, c.type == 1 ? 4 : 2);
            }
        }
        // A palette pixel is a 1-byte index; direct pixels are 4 or 2 bytes, by type.
        std::memcpy(src.view.pixels, &c.pixel, c.kind == Palette ? 1 : c.type == 1 ? 4 : 2);
        // Four zero bytes cover either pixel size.
        std::memset(dst.view.pixels, 0, 4);
        SetState(0, 0, 0xFFFFFF, {0, 0, 1, 1});
        MemImgBlit(&dst.view, &src.view, 0, 0, 1, nullptr);
        std::uint32_t out = 0;
        std::memcpy(&out, dst.view.pixels, c.type == 1 ? 4 : 2);
        EXPECT_EQ(out != 0, c.drawn) << c.name;
    }
}

// These are the 1:1 refusals: unequal types, destinations with a palette or alpha, and types 2 and
// 3. Also refused are modes other than 0 to 4, 10 and 11; modes 1 and 2 at p 0 or below; mode 3 at
// 0 with a direct source; empty, unordered or off-destination draw areas; and a blend image
// narrower than the source.
TEST_F(MemImgBlitTest, RefusedDrawsLeaveTheDestination) {
    struct Case {
        const char* name;
        int srcType, dstType;
        int dstPalette, dstAlpha;
        int mode, param;
        Win32::RECT area;
        bool smallBlend;
    };
    const Win32::RECT all{0, 0, 4, 4};
    const Case cases[] = {
        {"types differ", 0, 1, 0, 0, 0, 0, all, false},
        {"destination with palette", 1, 1, 1, 0, 0, 0, all, false},
        {"destination with alpha", 1, 1, 0, 1, 0, 0, all, false},
        {"type 2", 2, 2, 0, 0, 0, 0, all, false},
        {"type 3", 3, 3, 0, 0, 0, 0, all, false},
        {"mode 5", 1, 1, 0, 0, 5, 100, all, false},
        {"mode 6", 1, 1, 0, 0, 6, 100, all, false},
        {"mode 7", 1, 1, 0, 0, 7, 100, all, false},
        {"mode 8", 1, 1, 0, 0, 8, 100, all, false},
        {"mode 9", 1, 1, 0, 0, 9, 100, all, false},
        {"mode 12", 1, 1, 0, 0, 12, 100, all, false},
        {"mode -1", 1, 1, 0, 0, -1, 100, all, false},
        {"mode 1 p 0", 1, 1, 0, 0, 1, 0, all, false},
        {"mode 1 p below 0", 1, 1, 0, 0, 1, -7, all, false},
        {"mode 2 p 0", 1, 1, 0, 0, 2, 0, all, false},
        {"mode 2 p 0, 16-bit", 0, 0, 0, 0, 2, 0, all, false},
        {"mode 3 p 0, direct source", 1, 1, 0, 0, 3, 0, all, false},
        {"empty draw area", 1, 1, 0, 0, 0, 0, {2, 2, 2, 4}, false},
        {"unordered draw area", 1, 1, 0, 0, 0, 0, {4, 4, 0, 0}, false},
        {"draw area beside the destination", 1, 1, 0, 0, 0, 0, {10, 0, 20, 4}, false},
        {"blend image smaller than the source", 1, 1, 0, 0, 0, 0, all, true},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        MEMIMG dst{}, src{}, blend{};
        ASSERT_EQ(SetupMemImg(&dst, 4, 4, -1, 0, c.dstType, c.dstPalette, c.dstAlpha, 0, nullptr), 0);
        ASSERT_EQ(SetupMemImg(&src, 4, 4, -1, 0, c.srcType, 0, 0, 0, nullptr), 0);
        ASSERT_EQ(CreateMemImg(&blend, c.smallBlend ? 3 : 4, 4, MemImgType_Value8), 0);
        std::memset(blend.pixels, 0xFF, static_cast<std::size_t>(blend.base->pitch) * 4);
        // ORing with 1 makes every source byte odd, so none of them is 0.
        for (int i = 0; i < src.base->pitch * 4; ++i) src.pixels[i] = static_cast<std::uint8_t>(rng() | 1);
        const std::vector<std::uint8_t> before(dst.pixels, dst.pixels + dst.base->pitch * 4);
        SetState(c.mode, c.param, 0xFFFFFF, c.area);
        MemImgBlit(&dst, &src, 0, 0, 0, c.smallBlend ? &blend : nullptr);
        EXPECT_EQ(std::vector<std::uint8_t>(dst.pixels, dst.pixels + dst.base->pitch * 4), before) << c.name;
        ReleaseMemImg(&dst);
        ReleaseMemImg(&src);
        ReleaseMemImg(&blend);
    }
}

// Draws with the blit and with the reference from the same start and compares the whole parents.
void CompareWithOracle(Image& dst, const Image& src, int x, int y, int trans, const MEMIMG* blend,
                       const std::string& what) {
    const std::vector<std::uint8_t> start = dst.Snapshot();
    MemImgOracle::OracleMemImgBlit(&dst.view, &src.view, x, y, trans, blend);
    const std::vector<std::uint8_t> expected = dst.Snapshot();
    dst.Restore(start);
    MemImgBlit(&dst.view, &src.view, x, y, trans, blend);
    const std::vector<std::uint8_t> got = dst.Snapshot();
    if (got != expected) {
        // Stops at the first differing byte, which exists because got and expected are unequal
        // snapshots of the same image.
        std::size_t i = 0;
        while (got[i] == expected[i]) ++i;
        ADD_FAILURE() << what << ": byte " << i << " of the destination's parent is " << int(got[i]) << ", not "
                      << int(expected[i]);
    }
}

TEST_F(MemImgBlitTest, EveryVariantMatchesTheReference) {
    std::mt19937 rng(20261212);
    struct ModeCase {
        int mode, param;
    };
    // Parameters include 0, 1 and 255 for the modes that use them; modes 5 to 9 are absent because
    // the blit refuses them.
    const ModeCase modes[] = {{0, 0},  {1, 1},   {1, 100}, {1, 254}, {2, 1},  {2, 128},  {2, 255},  {3, 0},  {3, 77},
                              {3, 255}, {4, 0},  {4, 200}, {10, 0},  {10, 1}, {10, 100}, {10, 255}, {11, 0}, {11, 1},
                              {11, 128}, {11, 255}};
    int failures = 0;
    for (const MemImgSimdPath path : PathsOfThisMachine()) {
        SetMemImgSimdPath(path);
        for (int type = 0; type <= 1; ++type) {
            for (const Kind kind : {Direct, Alpha, Palette}) {
                for (const ModeCase& m : modes) {
                    for (int flags = 0; flags < 8; ++flags) {
                        const bool withBlend = flags & 4, bright = flags & 2, trans = flags & 1;
                        // Widths 1 to 33 and heights 1 to 3, placed at x from -2 to 2 and y from
                        // -1 to 1 on a destination 2 wider and 1 taller. Sources are therefore
                        // clipped on any side, and row lengths vary one at a time.
                        for (int width = 1; width <= 33; ++width) {
                            const int height = 1 + static_cast<int>(rng() % 3);
                            const std::uint32_t transColor = kind == Palette ? rng() % 256 : type == 1 ? rng() : rng() % 65536;
                            Image src(width, height, type, kind, 2, transColor);
                            FillSource(src, kind, type, rng);
                            // One column wider than the source, so the blend image is never
                            // refused as too small.
                            Image blend(width + 1, height, MemImgType_Value8, Direct, 1);
                            blend.Fill(rng);
                            Image dst(width + 2, height + 1, type, Direct);
                            dst.Fill(rng);
                            const std::uint32_t brightValue = bright ? rng() & 0xFFFEFFu : 0xFFFFFFu;  // green below 255: on
                            SetState(m.mode, m.param, brightValue, {0, 0, width + 2, height + 1});
                            const int x = static_cast<int>(rng() % 5) - 2, y = static_cast<int>(rng() % 3) - 1;
                            CompareWithOracle(dst, src, x, y, trans ? 1 : 0, withBlend ? &blend.view : nullptr,
                                              testing::PrintToString(std::vector<int>{static_cast<int>(path), type, kind,
                                                                                      m.mode, m.param, flags, width}));
                            // HasFailure stays true after the first failed comparison, so each
                            // later case is counted, and the test returns after eleven of them.
                            if (HasFailure() && ++failures > 10) return;
                        }
                    }
                }
            }
        }
    }
}

// The row kernels of toned draws (modes 0 and 1) and of sources with alpha onto 16-bit screens on long rows,
// with draw colours whose channels reach 0 and 255 and the village's (255, 255, 215).
TEST_F(MemImgBlitTest, TonedAndSixteenBitAlphaRowsMatchTheReference) {
    std::mt19937 rng(20261213);
    // 0xFFFFD7 is the (255, 255, 215) named above; the others put channels at 0, 255 and in
    // between, together in one colour.
    const std::uint32_t brights[] = {0xFFFFD7u, 0x00FF80u, 0xFF00FFu, 0x000000u, 0x7F7F7Fu};
    for (const MemImgSimdPath path : PathsOfThisMachine()) {
        SetMemImgSimdPath(path);
        for (int type = 0; type <= 1; ++type)
            for (const Kind kind : {Direct, Alpha})
                for (const int mode : {0, 1})
                    for (const std::uint32_t bright : brights)
                        for (const int trans : {0, 1})
                            for (const int width : {8, 16, 37, 70}) {
                                // Rows of 8, 16, 37 and 70 pixels, drawn at (1, 1) on a
                                // destination 3 wider and 1 taller.
                                Image src(width, 3, type, kind, 2, type == 1 ? rng() : rng() % 65536);
                                FillSource(src, kind, type, rng);
                                Image dst(width + 3, 4, type, Direct);
                                dst.Fill(rng);
                                // Mode 1 gets a parameter from 1 to 254. Parameter 0 is refused,
                                // and 255 draws the same as mode 0, as
                                // ModeOneAtFullParameterIsModeZero checks.
                                SetState(mode, mode == 0 ? 0 : 1 + static_cast<int>(rng() % 254), bright,
                                         {0, 0, width + 3, 4});
                                CompareWithOracle(dst, src, 1, 1, trans, nullptr,
                                                  testing::PrintToString(std::vector<int>{static_cast<int>(path), type, kind,
                                                                                          mode, static_cast<int>(bright),
                                                                                          trans, width}));
                                // Returns at the first failure, so only one case is reported.
                                if (HasFailure()) return;
                            }
    }
}

// Runs of eight and more clear or opaque alpha pixels (the kernels skip or copy whole runs), plain and toned.
TEST_F(MemImgBlitTest, RunsOfClearAndOpaqueAlphaMatchTheReference) {
    std::mt19937 rng(20261214);
    for (const MemImgSimdPath path : PathsOfThisMachine()) {
        SetMemImgSimdPath(path);
        for (const std::uint32_t bright : {0xFFFFFFu, 0xFFFFD7u, 0x40C0FFu})
            for (const int trans : {0, 1}) {
                // 45 columns hold the runs of 8, 16 and 24, plus a mixed tail.
                const int width = 45;
                Image src(width, 3, 1, Alpha, 2, rng());
                FillSource(src, Alpha, 1, rng);
                // Row 0: 8 clear, 16 opaque, the rest mixed; row 1: 24 opaque then 16 clear; row 2 as filled.
                for (int x = 0; x < width; ++x) {
                    std::uint8_t* row0 = src.view.pixels + x * 4;
                    std::uint8_t* row1 = src.view.pixels + src.view.base->pitch + x * 4;
                    // Byte 3 of each 4-byte pixel is its alpha: 0 is clear and 255 is opaque.
                    if (x < 8) row0[3] = 0;
                    else if (x < 24) row0[3] = 255;
                    if (x < 24) row1[3] = 255;
                    else if (x < 40) row1[3] = 0;
                }
                Image dst(width + 3, 4, 1, Direct);
                dst.Fill(rng);
                SetState(0, 0, bright, {0, 0, width + 3, 4});
                // Drawn at (2, 1), so the runs begin at destination column 2 of row 1, in mode 0
                // with white and two toned colours.
                CompareWithOracle(dst, src, 2, 1, trans, nullptr,
                                  testing::PrintToString(std::vector<int>{static_cast<int>(path), static_cast<int>(bright), trans}));
                if (HasFailure()) return;
            }
    }
}

// Mode 1 at 255 must produce the same bytes as mode 0 for every type and kind, and for each
// combination of trans flag (bit 0), draw colour 0x8040C0 (bit 1) and blend image (bit 2).
TEST_F(MemImgBlitTest, ModeOneAtFullParameterIsModeZero) {
    std::mt19937 rng(255);
    for (int type = 0; type <= 1; ++type) {
        for (const Kind kind : {Direct, Alpha, Palette}) {
            for (int flags = 0; flags < 8; ++flags) {
                Image src(9, 3, type, kind, 1, 7);
                FillSource(src, kind, type, rng);
                Image blend(9, 3, MemImgType_Value8, Direct, 0);
                blend.Fill(rng);
                Image dst(9, 3, type, Direct);
                dst.Fill(rng);
                const std::vector<std::uint8_t> start = dst.Snapshot();
                const std::uint32_t bright = flags & 2 ? 0x8040C0 : 0xFFFFFF;
                const MEMIMG* b = flags & 4 ? &blend.view : nullptr;
                SetState(0, 0, bright, {0, 0, 9, 3});
                MemImgBlit(&dst.view, &src.view, 0, 0, flags & 1, b);
                const std::vector<std::uint8_t> mode0 = dst.Snapshot();
                dst.Restore(start);
                SetState(1, 255, bright, {0, 0, 9, 3});
                MemImgBlit(&dst.view, &src.view, 0, 0, flags & 1, b);
                EXPECT_EQ(dst.Snapshot(), mode0) << type << " " << kind << " " << flags;
            }
        }
    }
}

TEST_F(MemImgBlitTest, NegativePositionReadsSourceAndBlendFromTheOffset) {
    Image src(4, 4, 1, Direct, 0);
    Image blend(4, 4, MemImgType_Value8, Direct, 0);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Source pixel (x, y) holds 16y + x in its first field and 255 in its third, so each
            // pixel names its position. The blend image weighs only (2, 3), at 128.
            const std::uint32_t v = Pix32(16 * y + x, 0, 255);
            std::memcpy(src.view.pixels + y * src.view.base->pitch + x * 4, &v, 4);
            blend.view.pixels[y * blend.view.base->pitch + x] = static_cast<std::uint8_t>(x == 2 && y == 3 ? 128 : 0);
        }
    }
    Image dst(4, 4, 1, Direct);
    std::memset(dst.parent.pixels, 0, dst.Bytes());
    SetState(0, 0, 0xFFFFFF, {0, 0, 4, 4});
    // At (-2, -3) only source row 3, from column 2 on, lands in the destination: destination (0,
    // 0) shows source (2, 3), value 16·3 + 2 = 50.
    MemImgBlit(&dst.view, &src.view, -2, -3, 0, nullptr);
    std::uint32_t first = 0;
    std::memcpy(&first, dst.view.pixels, 4);
    EXPECT_EQ(first, Pix32(16 * 3 + 2, 0, 255));
    // With the blend image, only the pixel drawn from source (2, 3) has weight.
    std::memset(dst.parent.pixels, 0, dst.Bytes());
    MemImgBlit(&dst.view, &src.view, -2, -3, 0, &blend.view);
    std::memcpy(&first, dst.view.pixels, 4);
    // Weight 128 over black turns 50 into 25 and 255 into 127.
    EXPECT_EQ(first, Pix32((16 * 3 + 2) / 2, 0, 127));
    std::uint32_t second = 0;
    std::memcpy(&second, dst.view.pixels + 4, 4);
    // Destination (1, 0) shows source (3, 3), whose weight is 0, so the black destination stays as
    // it was.
    EXPECT_EQ(second, 0u);
}

// A draw clipped to {3, 2, 9, 5} must equal the unclipped draw inside that area and the start
// outside it. The check covers the whole parent, guard border included.
TEST_F(MemImgBlitTest, ClippedDrawEqualsTheFullDrawWhereVisible) {
    std::mt19937 rng(3);
    for (int type = 0; type <= 1; ++type) {
        for (const Kind kind : {Direct, Alpha, Palette}) {
            Image src(12, 6, type, kind, 1, 3);
            FillSource(src, kind, type, rng);
            Image dst(14, 8, type, Direct);
            dst.Fill(rng);
            const std::vector<std::uint8_t> start = dst.Snapshot();
            SetState(1, 77, 0xFFFFFF, {0, 0, 14, 8});
            MemImgBlit(&dst.view, &src.view, 1, 1, 1, nullptr);
            const std::vector<std::uint8_t> full = dst.Snapshot();
            const Win32::RECT area{3, 2, 9, 5};
            dst.Restore(start);
            SetState(1, 77, 0xFFFFFF, area);
            MemImgBlit(&dst.view, &src.view, 1, 1, 1, nullptr);
            const std::vector<std::uint8_t> clipped = dst.Snapshot();
            const int bytes = type == 1 ? 4 : 2, pitch = dst.parent.base->pitch;
            for (int y = 0; y < dst.parent.height; ++y) {
                for (int x = 0; x < dst.parent.width; ++x) {
                    // Parent coordinates minus kGuard give view coordinates, so guard pixels count
                    // as outside and must keep their start values.
                    const int vx = x - kGuard, vy = y - kGuard;
                    const bool inside = vx >= area.left && vx < area.right && vy >= area.top && vy < area.bottom;
                    const std::size_t at = static_cast<std::size_t>(y) * pitch + x * bytes;
                    const auto& want = inside ? full : start;
                    ASSERT_EQ(std::memcmp(&clipped[at], &want[at], bytes), 0) << type << " " << kind << " at " << vx
                                                                             << "," << vy;
                }
            }
        }
    }
}

// Areas that reach beyond the 6 × 5 destination, on all sides or past its right edge, must be
// clipped to it as the oracle clips them. The source hangs off the top left at (-3, -4).
TEST_F(MemImgBlitTest, DrawAreaBeyondTheDestinationIsClippedToIt) {
    std::mt19937 rng(11);
    Image src(20, 20, 1, Alpha, 0);
    FillSource(src, Alpha, 1, rng);
    Image dst(6, 5, 1, Direct);
    dst.Fill(rng);
    // The destination is not restored between the two areas, so the second comparison starts from
    // the blit's result for the first.
    for (const Win32::RECT area : {Win32::RECT{-50, -50, 1000, 1000}, Win32::RECT{2, 1, 40, 3}}) {
        SetState(1, 90, 0xFFFFFF, area);
        CompareWithOracle(dst, src, -3, -4, 1, nullptr, "large area");
    }
}

// ClampRectIntoRect returns 0 in each case and moves every edge into the bound. A reversed
// rectangle ends with right and bottom raised to left and top, which gives it zero area.
TEST(ClampRectIntoRect, Cases) {
    struct Case {
        Win32::RECT rect, bound, expected;
    };
    const Win32::RECT b{0, 0, 10, 8};
    const Case cases[] = {
        {{2, 3, 5, 6}, b, {2, 3, 5, 6}},
        {{-4, -2, 20, 30}, b, {0, 0, 10, 8}},
        {{5, 6, 3, 2}, b, {5, 6, 5, 6}},        // reversed: right and bottom raised first
        {{12, 2, 15, 4}, b, {10, 2, 10, 4}},    // right of the bound: zero width on its right edge
        {{-9, -9, -5, -5}, b, {0, 0, 0, 0}},    // above and left
        {{3, 9, 4, 12}, b, {3, 8, 4, 8}},       // below
        {{0, 0, 10, 8}, b, {0, 0, 10, 8}},
    };
    for (const Case& c : cases) {
        Win32::RECT r = c.rect;
        EXPECT_EQ(ClampRectIntoRect(&r, &c.bound), 0);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

// MemImgMulTable[a][b] must equal a·b/255 rounded down, e.g. 128·200/255 = 100. The signed table
// is reached through a pointer to its centre, so indexes -255 to 255 are valid, and each entry is
// compared with the oracle's TruncDiv of a·k by 255.
TEST(MemImgBlendTablesBuilt, EveryEntryFollowsItsFormula) {
    BuildMemImgBlendTables();
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) ASSERT_EQ(MemImgMulTable[a][b], a * b / 255) << a << " " << b;
        const std::int32_t* centre = MemImgSignedMulCentre(a);
        for (int k = -255; k <= 255; ++k) ASSERT_EQ(centre[k], MemImgOracle::TruncDiv(a * k, 255)) << a << " " << k;
    }
    struct Ramp {
        int border, range;
    };
    // The ramps include a zero range, where d = 1, and a border of 300, above 255. Border 0 with
    // range 255 gives i + 256 before clamping, so every entry is 255.
    for (const Ramp r : {Ramp{0, 255}, Ramp{128, 63}, Ramp{255, 255}, Ramp{40, 0}, Ramp{300, 127}}) {
        BuildMemImgBlendRampTable(r.border, r.range);
        const std::int64_t d = r.range + 1;
        // For border 128 and range 63: d = 64 and edge = 128·(1024 + 256)/256 = 640. Entry i is
        // then 4i + 256 - 640, clamped, which is 0 up to i 96, 16 at i 100 and 255 from i 160 on.
        const std::int64_t edge = MemImgOracle::TruncDiv(r.border * (65536 / d + 256), 256);
        for (int i = 0; i < 256; ++i) {
            const std::int64_t v = std::clamp<std::int64_t>(MemImgOracle::FloorDiv(256 * i, d) + 256 - edge, 0, 255);
            ASSERT_EQ(MemImgBlendRampTable[i], v) << r.border << " " << r.range << " " << i;
        }
    }
}

}  // namespace
