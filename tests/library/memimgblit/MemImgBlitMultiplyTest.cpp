// Tests of blend modes 4, 10 and 11 in both blits: what the parameter does and does not change, the byte 3 of
// 32-bit destinations, and the stretched blit writing what the 1:1 blit writes for the source pixel shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Library/Main/RoDizOdu.h"
#include "Library/Main/RoDizOduBlit.h"
#include "Library/Main/RoDizOduBlitScaled.h"
#include "tests/common/MemImgTestImages.h"
#include "tests/library/memimgblit/MemImgBlitTesting.h"

using namespace RaZod;
using namespace RaZod::MemImgTestImages;
using namespace RaZod::MemImgBlitTesting;

namespace {

// Each test starts from ResetDrawState, and TearDown puts the blit back on the AVX2 path. The
// tests below switch SIMD paths in a loop and would otherwise leave the last one chosen for the
// tests that follow.
class MemImgBlitMultiplyTest : public testing::Test {
protected:
    void SetUp() override { ResetDrawState(); }
    void TearDown() override { SetMemImgSimdPath(MemImgSimdPath::Avx2); }
};

// One random call of every variant: pixel type, source kind, blend image, bright, trans flag, and the 1:1 or the
// stretched blit (mirrored on either axis at random).
struct Variant {
    // Pixel type, 0 or 1 as ForEachVariant gives it; the stretched test below sizes pixels at 4
    // bytes for type 1 and 2 bytes for type 0.
    int type;
    Kind kind;
    // blend passes the blend image, bright draws with a random colour instead of 0xFFFFFF, trans
    // passes trans flag 1, and scaled picks MemImgBlitScaled over MemImgBlit.
    bool blend, bright, trans, scaled;
    std::string Name() const {
        return "type " + std::to_string(type) + " kind " + std::to_string(kind) + " blend " + std::to_string(blend) +
               " bright " + std::to_string(bright) + " trans " + std::to_string(trans) +
               (scaled ? " scaled" : " 1:1");
    }
};

// Calls f 96 times: two types, three kinds and 16 flag values whose bits 0 to 3 give blend,
// bright, trans and scaled. Flags 9, for example, is a blend image with the stretched blit.
void ForEachVariant(const std::function<void(const Variant&)>& f) {
    for (int type = 0; type <= 1; ++type) {
        for (const Kind kind : {Direct, Alpha, Palette}) {
            for (int flags = 0; flags < 16; ++flags) {
                f(Variant{type, kind, (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0});
            }
        }
    }
}

// Random images for a variant and a draw of them; Draw can be repeated from the same destination.
struct Scene {
    Variant v;
    Image src, blend, dst;
    std::vector<std::uint8_t> start;
    std::uint32_t bright;
    Win32::RECT rect{};
    // The source is 7 × 3 with a random trans colour, held below 256 for a palette source so that
    // it can equal an index. The blend image has the same size, and the destination is 20 × 8.
    Scene(const Variant& variant, std::mt19937& rng)
        : v(variant),
          src(7, 3, variant.type, variant.kind, 1, variant.kind == Palette ? rng() % 256 : rng()),
          blend(7, 3, MemImgType_Value8, Direct, 0),
          dst(20, 8, variant.type, Direct) {
        // A 16-bit direct or alpha source keeps only the low 16 bits of its trans colour. A 16-bit
        // trans colour above 0xFFFF matches no pixel (see TransColourTests), so without this the
        // trans case would never skip anything.
        if (v.type == 0 && v.kind != Palette) src.parent.base->transColor &= 0xFFFF;
        FillSource(src, v.kind, v.type, rng);
        blend.Fill(rng);
        // Writes 0 into four and 255 into four randomly chosen bytes among the first 21 of the
        // blend view, so weights at both ends of the range are likely to appear beside the random
        // ones.
        for (int i = 0; i < 8; ++i) blend.view.pixels[rng() % 21] = static_cast<std::uint8_t>(i < 4 ? 0 : 255);
        dst.Fill(rng);
        start = dst.Snapshot();
        // Masking with 0xFFFEFF keeps green at 254 or less, which the 1:1 tests treat as turning
        // the draw colour on; 0xFFFFFF leaves it off.
        bright = v.bright ? rng() & 0xFFFEFFu : 0xFFFFFFu;
        // Left runs from 0 to 3 and the width from 4 to 17, which keeps right at most 20, the
        // destination's width. For example, left 2 and a random 5 give right 11.
        const int left = static_cast<int>(rng() % 4), right = left + 4 + static_cast<int>(rng() % 14);
        // Top runs from 0 to 2 and the height from 2 to 5, which keeps bottom at most 7, inside
        // the 8 rows.
        const int top = static_cast<int>(rng() % 3), bottom = top + 2 + static_cast<int>(rng() % 4);
        rect = {left, top, right, bottom};
        // Swapping the edges at random makes the stretched blit mirror on that axis; left() and
        // top() below undo the swap for the 1:1 position.
        if (rng() % 2) std::swap(rect.left, rect.right);
        if (rng() % 2) std::swap(rect.top, rect.bottom);
    }
    int left() const { return std::min(rect.left, rect.right); }
    int top() const { return std::min(rect.top, rect.bottom); }
    // Restoring the saved start first lets a test call Draw again with another mode or parameter
    // and compare the snapshots. The draw area is the whole 20 × 8 destination.
    std::vector<std::uint8_t> Draw(int mode, int param) {
        dst.Restore(start);
        SetState(mode, param, bright, {0, 0, 20, 8});
        const MEMIMG* b = v.blend ? &blend.view : nullptr;
        // The 1:1 blit is placed at left() - 3 and top() - 1, which run from -3 to 0 and from -1
        // to 1. Part of the source may therefore hang over the left or top edge and be clipped.
        if (v.scaled) MemImgBlitScaled(&dst.view, &src.view, &rect, v.trans ? 1 : 0, b);
        else MemImgBlit(&dst.view, &src.view, left() - 3, top() - 1, v.trans ? 1 : 0, b);
        return dst.Snapshot();
    }
};

// Seed 4 makes the scenes repeatable. On every SIMD path the machine has, mode 4 must change the
// destination at parameter 0 and give byte-for-byte the same result at 128 and at 255.
TEST_F(MemImgBlitMultiplyTest, ParameterPlaysNoPartInModeFour) {
    std::mt19937 rng(4);
    for (const MemImgSimdPath path : PathsOfThisMachine()) {
        SetMemImgSimdPath(path);
        ForEachVariant([&](const Variant& v) {
            Scene scene(v, rng);
            const std::vector<std::uint8_t> at0 = scene.Draw(4, 0);
            // Without this check, a draw that wrote nothing would pass the equality checks for
            // every parameter.
            EXPECT_NE(at0, scene.start) << v.Name();
            EXPECT_EQ(scene.Draw(4, 128), at0) << v.Name() << " on " << MemImgSimdPathName(path);
            EXPECT_EQ(scene.Draw(4, 255), at0) << v.Name() << " on " << MemImgSimdPathName(path);
        });
    }
}

TEST_F(MemImgBlitMultiplyTest, ParameterZeroLeavesModesTenAndElevenUnchanged) {
    std::mt19937 rng(10);
    for (const MemImgSimdPath path : PathsOfThisMachine()) {
        SetMemImgSimdPath(path);
        ForEachVariant([&](const Variant& v) {
            Scene scene(v, rng);
            for (const int mode : {10, 11}) {
                // Parameter 0 must leave the destination untouched in modes 10 and 11, while 255
                // must change it, which shows the scene does draw.
                EXPECT_EQ(scene.Draw(mode, 0), scene.start)
                    << "mode " << mode << " " << v.Name() << " on " << MemImgSimdPathName(path);
                EXPECT_NE(scene.Draw(mode, 255), scene.start) << "mode " << mode << " " << v.Name();
            }
        });
    }
}

TEST_F(MemImgBlitMultiplyTest, ByteThreeOfThirtyTwoBitDestinationsNeverChanges) {
    std::mt19937 rng(3);
    for (const MemImgSimdPath path : PathsOfThisMachine()) {
        SetMemImgSimdPath(path);
        ForEachVariant([&](const Variant& v) {
            // Only 32-bit variants are checked, since 16-bit pixels have no byte 3.
            if (v.type != 1) return;
            Scene scene(v, rng);
            for (const int mode : {4, 10, 11}) {
                for (const int param : {0, 1, 128, 255}) {
                    const std::vector<std::uint8_t> got = scene.Draw(mode, param);
                    bool changed = false;
                    // Compares bytes 3, 7, 11 and so on of the snapshot, byte 3 of each 4-byte
                    // pixel, with the start.
                    for (std::size_t i = 3; i < got.size(); i += 4) changed |= got[i] != scene.start[i];
                    EXPECT_FALSE(changed) << "mode " << mode << " p " << param << " " << v.Name() << " on "
                                          << MemImgSimdPathName(path);
                }
            }
        });
    }
}

// A draw at double size (mirrored or not) onto a uniform destination fills each 2 × 2 block with what a 1:1 draw
// onto the same uniform destination writes for the source pixel that block shows.
TEST_F(MemImgBlitMultiplyTest, StretchedWritesWhatTheOneToOneWritesForTheSampledPixel) {
    std::mt19937 rng(2);
    for (const MemImgSimdPath path : PathsOfThisMachine()) {
        SetMemImgSimdPath(path);
        ForEachVariant([&](const Variant& v) {
            // Each unscaled variant drives both blits itself, so a scaled variant would only
            // repeat the same work and returns at once.
            if (v.scaled) return;
            const int bytes = v.type == 1 ? 4 : 2;
            // One random colour fills both destinations uniformly. The pixel under any source
            // pixel is then the same for the 1:1 draw and the doubled draw, so the 1:1 result can
            // serve as the expected value.
            const std::uint32_t fill = rng();
            // The trans colour is an index below 256 for a palette source. For 32-bit it is any
            // value but 0xFFFFFFFF, since the modulus is ~0u, and for 16-bit it is below 65536.
            Image src(5, 3, v.type, v.kind, 1, v.kind == Palette ? rng() % 256 : rng() % (v.type == 1 ? ~0u : 65536u));
            FillSource(src, v.kind, v.type, rng);
            Image blend(5, 3, MemImgType_Value8, Direct, 0);
            blend.Fill(rng);
            Image one(5, 3, v.type, Direct), two(10, 6, v.type, Direct);
            for (Image* img : {&one, &two}) {
                for (int y = 0; y < img->view.height; ++y) {
                    for (int x = 0; x < img->view.width; ++x) {
                        std::memcpy(img->view.pixels + y * img->view.base->pitch + x * bytes, &fill, bytes);
                    }
                }
            }
            const std::uint32_t bright = v.bright ? rng() & 0xFFFEFFu : 0xFFFFFFu;
            // The mirroring is chosen once per variant and shared by all three modes.
            const bool mirrorX = rng() % 2, mirrorY = rng() % 2;
            for (const int mode : {4, 10, 11}) {
                const int param = static_cast<int>(rng() % 256);
                SetState(mode, param, bright, {0, 0, 10, 6});
                const MEMIMG* b = v.blend ? &blend.view : nullptr;
                // Both destinations are restored after each mode, so every mode starts from the
                // uniform fill.
                const std::vector<std::uint8_t> oneStart = one.Snapshot(), twoStart = two.Snapshot();
                MemImgBlit(&one.view, &src.view, 0, 0, v.trans ? 1 : 0, b);
                // A 10 × 6 rectangle is twice the 5 × 3 source; giving an axis's larger edge first
                // mirrors that axis.
                const Win32::RECT rect{mirrorX ? 10 : 0, mirrorY ? 6 : 0, mirrorX ? 0 : 10, mirrorY ? 0 : 6};
                MemImgBlitScaled(&two.view, &src.view, &rect, v.trans ? 1 : 0, b);
                for (int y = 0; y < 6; ++y) {
                    for (int x = 0; x < 10; ++x) {
                        // Each 2 × 2 block shows one source pixel. When mirrored, x 0 and 1 map to
                        // source column 4 and x 8 and 9 to column 0; unmirrored, x 9 maps to
                        // column 4.
                        const int sx = mirrorX ? 4 - x / 2 : x / 2, sy = mirrorY ? 2 - y / 2 : y / 2;
                        std::uint32_t want = 0, got = 0;
                        std::memcpy(&want, one.view.pixels + sy * one.view.base->pitch + sx * bytes, bytes);
                        std::memcpy(&got, two.view.pixels + y * two.view.base->pitch + x * bytes, bytes);
                        ASSERT_EQ(got, want) << "mode " << mode << " p " << param << " " << v.Name() << " at " << x
                                             << "," << y << " on " << MemImgSimdPathName(path);
                    }
                }
                one.Restore(oneStart);
                two.Restore(twoStart);
            }
        });
    }
}

}  // namespace
