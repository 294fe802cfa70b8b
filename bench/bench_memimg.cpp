// Benchmark of the memory-image draws on 640x480 32-bit images: the 1:1 copy against memcpy of the same rows, the
// alpha blend of a source with seeded random alpha against pixman's OVER, a turned quad against pixman's affine
// OVER, the packed add and subtract against pixman's ADD, the multiply modes 4, 10 and 11 (informing: against
// pixman's MULTIPLY and their portable loops), and the screen stretched twice into a window image against
// pixman's nearest scaling, two flat triangles over the destination against pixman's triangles, and
// flat-colour boxes against pixman's rectangle fills (SRC, and OVER of a colour with alpha 128).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "Library/Main/MemImgBlitRotated.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/RoDizOduBlit.h"
#include "Library/Main/RoDizOduBlitScaled.h"
#include "Library/Main/RoDizOduTriangle.h"
#include "Library/Main/RoRizOdoZudeVerarara3.h"

using namespace RaZod;

namespace {

constexpr int W = 640, H = 480;

struct Images {
    MEMIMG opaque{};  // no alpha channel
    MEMIMG alpha{};   // alpha channel of random values
    MEMIMG dest{};
    Images() {
        // Called before the images are set up; Turned's constructor calls it too, so whichever of
        // the two statics is built first has already done it.
        BuildMemImgBlendTables();
        SetupMemImg(&opaque, W, H, -1, 0, MemImgType_X8R8G8B8, 0, 0, 0, nullptr);
        // Differs from the other two setups only in the seventh argument, which the field comments
        // pair with the alpha channel.
        SetupMemImg(&alpha, W, H, -1, 0, MemImgType_X8R8G8B8, 0, 1, 0, nullptr);
        SetupMemImg(&dest, W, H, -1, 0, MemImgType_X8R8G8B8, 0, 0, 0, nullptr);
        // A fixed seed, so every run fills the images with the same bytes and timings stay
        // comparable between runs.
        std::mt19937 rng(0xB117);
        // The fill covers pitch*H bytes, including any row padding past W*4. opaque's pitch serves
        // all three images because they share size and type. Since every byte is random, alpha's
        // pixels spread over the whole range from transparent to opaque rather than sitting at one
        // end.
        const std::size_t bytes = static_cast<std::size_t>(opaque.base->pitch) * H;
        for (std::size_t i = 0; i < bytes; ++i) opaque.pixels[i] = static_cast<std::uint8_t>(rng());
        for (std::size_t i = 0; i < bytes; ++i) alpha.pixels[i] = static_cast<std::uint8_t>(rng());
        for (std::size_t i = 0; i < bytes; ++i) dest.pixels[i] = static_cast<std::uint8_t>(rng());
    }
};

// Function-local static: the images are built on the first call, once per process, and the
// language guards that initialisation against concurrent first calls.
Images& Pictures() {
    static Images images;
    return images;
}

// Sets the process-wide draw state the MemImg calls read: clip to the full W by H image, blend
// mode 0 with parameter 0, brightness 0xFFFFFF. Benchmarks call this or set their own state first,
// since an earlier benchmark may have left another mode or area.
void SetDrawState() {
    const Win32::RECT area{0, 0, W, H};
    SetMemImgDrawArea(&area);
    SetMemImgBlendMode(0, 0);
    SetMemImgDrawBright(0xFFFFFF);
}

// The library's 1:1 copy of opaque onto dest at (0, 0). ClobberMemory after each call stops the
// compiler from treating the writes to dest as dead and dropping them.
void BM_BlitCopy32(benchmark::State& state) {
    Images& m = Pictures();
    SetDrawState();
    for (auto _ : state) {
        MemImgBlit(&m.dest, &m.opaque, 0, 0, 0, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}

// Baseline for BM_BlitCopy32: W*4 bytes per row, row by row, so padding past W pixels is not
// copied. dest's pitch is used for both images, which were set up with the same size and type.
void BM_MemcpyRows(benchmark::State& state) {
    Images& m = Pictures();
    const int pitch = m.dest.base->pitch;
    for (auto _ : state) {
        for (int y = 0; y < H; ++y) std::memcpy(m.dest.pixels + y * pitch, m.opaque.pixels + y * pitch, W * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}

// Shared body of the two alpha-blend benchmarks. The SIMD path is process-wide state, so the
// previous path is saved here and restored after the loop; otherwise every later benchmark would
// inherit the path chosen here.
void BlitAlpha(benchmark::State& state, MemImgSimdPath path) {
    Images& m = Pictures();
    SetDrawState();
    const MemImgSimdPath before = GetMemImgSimdPath();
    // The label is the name of whatever path SetMemImgSimdPath returns, shown beside the timing.
    state.SetLabel(MemImgSimdPathName(SetMemImgSimdPath(path)));
    for (auto _ : state) {
        // The fifth argument is 1 here against 0 in the copy, and the source is the image with the
        // alpha channel.
        MemImgBlit(&m.dest, &m.alpha, 0, 0, 1, nullptr);
        benchmark::ClobberMemory();
    }
    SetMemImgSimdPath(before);
    state.SetItemsProcessed(state.iterations() * W * H);
}

// Passing the current path leaves it unchanged and only labels it. The Portable variant forces the
// portable loops for comparison.
void BM_BlitAlpha32(benchmark::State& state) { BlitAlpha(state, GetMemImgSimdPath()); }
void BM_BlitAlpha32Portable(benchmark::State& state) { BlitAlpha(state, MemImgSimdPath::Portable); }

// pixman's OVER on the same memory. create_bits wraps the existing pixel buffers without copying.
// The source is read as a8r8g8b8, so its random fourth byte is used as alpha; the destination is
// x8r8g8b8, so its fourth byte is ignored. Images are made before the loop and released after, so
// only compositing is timed.
void BM_PixmanOver(benchmark::State& state) {
    Images& m = Pictures();
    const int pitch = m.dest.base->pitch;
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, reinterpret_cast<std::uint32_t*>(m.alpha.pixels), pitch);
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, reinterpret_cast<std::uint32_t*>(m.dest.pixels), pitch);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, W, H);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * W * H);
}

// ---- a 256x256 source with random alpha turned 30 degrees about the destination's centre ----

constexpr int QuadSide = 256;
// Thirty degrees in radians: cos is about 0.866 and sin exactly 0.5.
constexpr double QuadTurn = 3.14159265358979323846 / 6;

// A 256x256 source with random alpha, the four destination points of its corners turned by
// QuadTurn about (320, 240), and the box those points span, which bounds the pixman composite.
struct Turned {
    MEMIMG source{};
    Win32::POINT points[4];  // top-left, top-right, bottom-left, bottom-right of the source
    // The bounds start inverted (left at W, right at 0) so the first corner sets each one through
    // min and max. right and bottom are exclusive, one past the largest coordinate.
    int left = W, top = H, right = 0, bottom = 0;  // their box
    Turned() {
        BuildMemImgBlendTables();
        SetupMemImg(&source, QuadSide, QuadSide, -1, 0, MemImgType_X8R8G8B8, 0, 1, 0, nullptr);
        std::mt19937 rng(0x7A1A);
        const std::size_t bytes = static_cast<std::size_t>(source.base->pitch) * QuadSide;
        for (std::size_t i = 0; i < bytes; ++i) source.pixels[i] = static_cast<std::uint8_t>(rng());
        // h is 128, half the side. Corners are taken relative to the sprite centre, turned, then
        // moved to the destination centre.
        const double c = std::cos(QuadTurn), s = std::sin(QuadTurn), h = QuadSide / 2.0;
        const double corner[4][2] = {{-h, -h}, {h, -h}, {-h, h}, {h, h}};
        for (int i = 0; i < 4; ++i) {
            // Rotation x' = x cos - y sin, y' = x sin + y cos. Worked: the top-left corner (-128,
            // -128) gives x' = -110.85 + 64 = -46.85 and y' = -64 - 110.85 = -174.85, so the point
            // (273.15, 65.15) rounds to (273, 65).
            const double x = corner[i][0] * c - corner[i][1] * s, y = corner[i][0] * s + corner[i][1] * c;
            points[i] = {static_cast<Win32::LONG>(std::lround(W / 2.0 + x)), static_cast<Win32::LONG>(std::lround(H / 2.0 + y))};
            left = std::min<int>(left, points[i].x);
            top = std::min<int>(top, points[i].y);
            right = std::max<int>(right, points[i].x + 1);
            // The four points come to (273, 65), (495, 193), (145, 287) and (367, 415). The box is
            // therefore left 145, top 65, right 496, bottom 416: 351 by 351 pixels.
            bottom = std::max<int>(bottom, points[i].y + 1);
        }
    }
};

// Built once on first use, like Pictures(), and shared by the three turned benchmarks so they all
// draw the same sprite at the same place.
Turned& TurnedPicture() {
    static Turned turned;
    return turned;
}

// The turned sprite drawn through its four corner points. Items count the 65536 source texels, the
// same figure the other two turned benchmarks use, so their rates compare.
void BM_BlitQuad(benchmark::State& state) {
    Images& m = Pictures();
    Turned& t = TurnedPicture();
    SetDrawState();
    state.SetLabel(MemImgSimdPathName(GetMemImgSimdPath()));
    for (auto _ : state) {
        MemImgBlitQuad(&m.dest, &t.source, t.points, 1, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * QuadSide * QuadSide);
}

// The same sprite and turn through the rotated blit (mode 0, trans flag on), about the destination's centre.
void BM_BlitRotated(benchmark::State& state) {
    Images& m = Pictures();
    Turned& t = TurnedPicture();
    SetDrawState();
    state.SetLabel(MemImgSimdPathName(GetMemImgSimdPath()));
    for (auto _ : state) {
        // Turned about the destination centre by the same angle, narrowed to float, so it matches
        // the turn applied to Turned's corner points.
        MemImgBlitRotated(&m.dest, &t.source, W / 2, H / 2, static_cast<float>(QuadTurn), 1.0f, 1.0f, 1, 0, 0, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * QuadSide * QuadSide);
}

// The same turn as pixman's affine transform (destination to source), nearest texel, OVER, over the box.
void BM_PixmanAffineOver(benchmark::State& state) {
    // pixman's transform maps destination to source, so the matrix holds the inverse turn: u = c*x
    // + s*y + h - c*320 - s*240 and v = -s*x + c*y + h + s*320 - c*240. At the destination centre
    // (320, 240) both give 128, the sprite's middle.
    Images& m = Pictures();
    Turned& t = TurnedPicture();
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, QuadSide, QuadSide,
                                                   reinterpret_cast<std::uint32_t*>(t.source.pixels), t.source.base->pitch);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, reinterpret_cast<std::uint32_t*>(m.dest.pixels),
                                                   m.dest.base->pitch);
    const double c = std::cos(QuadTurn), s = std::sin(QuadTurn), h = QuadSide / 2.0;
    pixman_transform_t turn;
    pixman_transform_init_identity(&turn);
    turn.matrix[0][0] = pixman_double_to_fixed(c);
    turn.matrix[0][1] = pixman_double_to_fixed(s);
    turn.matrix[0][2] = pixman_double_to_fixed(h - c * (W / 2.0) - s * (H / 2.0));
    turn.matrix[1][0] = pixman_double_to_fixed(-s);
    turn.matrix[1][1] = pixman_double_to_fixed(c);
    turn.matrix[1][2] = pixman_double_to_fixed(h + s * (W / 2.0) - c * (H / 2.0));
    pixman_image_set_transform(src, &turn);
    // Nearest filtering: one source texel per destination pixel, with no interpolation.
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        // Only Turned's 351 by 351 box is composited. Source and destination origins are both
        // (left, top), so destination pixel (x, y) samples the transformed source at (x, y).
        // Pixels outside the sprite fall outside the source, which pixman's default repeat of none
        // reads as transparent, so OVER leaves them unchanged.
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, t.left, t.top, 0, 0, t.left, t.top,
                                 t.right - t.left, t.bottom - t.top);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    // Counts the 65536 source texels, not the 123201 box pixels, to match the library's turned
    // benchmarks.
    state.SetItemsProcessed(state.iterations() * QuadSide * QuadSide);
}

// ---- blend modes 2 and 3, and the stretched present ----

void BlitPacked(benchmark::State& state, int mode) {
    // Sets the mode with parameter 255 directly instead of through SetDrawState. It blits opaque
    // with the same arguments as BM_BlitCopy32, so only the blend mode differs; the SIMD path is
    // only labelled, not changed.
    Images& m = Pictures();
    const Win32::RECT area{0, 0, W, H};
    SetMemImgDrawArea(&area);
    SetMemImgBlendMode(mode, 255);
    SetMemImgDrawBright(0xFFFFFF);
    state.SetLabel(MemImgSimdPathName(GetMemImgSimdPath()));
    for (auto _ : state) {
        MemImgBlit(&m.dest, &m.opaque, 0, 0, 0, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}

// Modes 2 and 3, the packed add and subtract of the file's heading.
void BM_BlitAdd32(benchmark::State& state) { BlitPacked(state, 2); }
void BM_BlitSub32(benchmark::State& state) { BlitPacked(state, 3); }

// Saturating ADD of the same images, a8r8g8b8 onto a8r8g8b8.
void BM_PixmanAdd(benchmark::State& state) {
    // Both images are wrapped as a8r8g8b8, so opaque's random fourth byte is read as alpha and
    // dest's fourth byte is written as well.
    Images& m = Pictures();
    const int pitch = m.dest.base->pitch;
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, reinterpret_cast<std::uint32_t*>(m.opaque.pixels), pitch);
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, reinterpret_cast<std::uint32_t*>(m.dest.pixels), pitch);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_ADD, src, nullptr, dst, 0, 0, 0, 0, 0, 0, W, H);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * W * H);
}

// ---- blend modes 4, 10 and 11 ----

void BlitMultiplyMode(benchmark::State& state, int mode, int param, MemImgSimdPath path) {
    // Like BlitPacked, but with a chosen parameter and SIMD path. The path is saved and restored
    // as in BlitAlpha, while the mode is left set, so later benchmarks set their own.
    Images& m = Pictures();
    const Win32::RECT area{0, 0, W, H};
    SetMemImgDrawArea(&area);
    SetMemImgBlendMode(mode, param);
    SetMemImgDrawBright(0xFFFFFF);
    const MemImgSimdPath before = GetMemImgSimdPath();
    state.SetLabel(MemImgSimdPathName(SetMemImgSimdPath(path)));
    for (auto _ : state) {
        MemImgBlit(&m.dest, &m.opaque, 0, 0, 0, nullptr);
        benchmark::ClobberMemory();
    }
    SetMemImgSimdPath(before);
    state.SetItemsProcessed(state.iterations() * W * H);
}

void BM_BlitMul32(benchmark::State& state) { BlitMultiplyMode(state, 4, 0, GetMemImgSimdPath()); }
// Modes 10 and 11 run with parameter 128; mode 4 takes 0.
void BM_BlitInvert32(benchmark::State& state) { BlitMultiplyMode(state, 10, 128, GetMemImgSimdPath()); }
void BM_BlitMulBlend32(benchmark::State& state) { BlitMultiplyMode(state, 11, 128, GetMemImgSimdPath()); }
void BM_BlitMul32Portable(benchmark::State& state) { BlitMultiplyMode(state, 4, 0, MemImgSimdPath::Portable); }
void BM_BlitInvert32Portable(benchmark::State& state) { BlitMultiplyMode(state, 10, 128, MemImgSimdPath::Portable); }
void BM_BlitMulBlend32Portable(benchmark::State& state) { BlitMultiplyMode(state, 11, 128, MemImgSimdPath::Portable); }

// pixman's separable MULTIPLY of the same images, a8r8g8b8 onto a8r8g8b8.
void BM_PixmanMultiply(benchmark::State& state) {
    // Both sides are premultiplied a8r8g8b8 for pixman, so the random fourth bytes of opaque and
    // dest take part in the result.
    Images& m = Pictures();
    const int pitch = m.dest.base->pitch;
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, reinterpret_cast<std::uint32_t*>(m.opaque.pixels), pitch);
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, reinterpret_cast<std::uint32_t*>(m.dest.pixels), pitch);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_MULTIPLY, src, nullptr, dst, 0, 0, 0, 0, 0, 0, W, H);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * W * H);
}

// The software present: the 640x480 screen stretched twice into a 1280x960 window image.
MEMIMG& Window() {
    // A 1280x960 image built on the first call by an immediately invoked lambda. It is zeroed over
    // pitch*2H bytes and shared by the two stretch benchmarks.
    static MEMIMG window = [] {
        MEMIMG w{};
        SetupMemImg(&w, 2 * W, 2 * H, -1, 0, MemImgType_X8R8G8B8, 0, 0, 0, nullptr);
        std::memset(w.pixels, 0, static_cast<std::size_t>(w.base->pitch) * 2 * H);
        return w;
    }();
    return window;
}

void BM_BlitScaledPresent(benchmark::State& state) {
    Images& m = Pictures();
    MEMIMG& window = Window();
    // The draw area is widened to the window's size here, since the other benchmarks leave it at W
    // by H.
    const Win32::RECT area{0, 0, 2 * W, 2 * H};
    SetMemImgDrawArea(&area);
    SetMemImgBlendMode(0, 0);
    SetMemImgDrawBright(0xFFFFFF);
    // Destination rectangle covering the whole window: 640 source columns go to 1280, so each
    // source pixel becomes a 2 by 2 block.
    const Win32::RECT rect{0, 0, 2 * W, 2 * H};
    for (auto _ : state) {
        MemImgBlitScaled(&window, &m.opaque, &rect, 0, nullptr);
        benchmark::ClobberMemory();
    }
    // Items are the 1228800 window pixels, four per source pixel.
    state.SetItemsProcessed(state.iterations() * 4 * W * H);
}

void BM_PixmanScaleNearest(benchmark::State& state) {
    Images& m = Pictures();
    MEMIMG& window = Window();
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H,
                                                   reinterpret_cast<std::uint32_t*>(m.opaque.pixels), m.opaque.base->pitch);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, 2 * W, 2 * H,
                                                   reinterpret_cast<std::uint32_t*>(window.pixels), window.base->pitch);
    pixman_transform_t half;
    // Because the transform runs destination to source, scaling by 0.5 stretches by two.
    // Destination pixel (1279, 959) samples its centre at (639.75, 479.75), which is source pixel
    // (639, 479).
    pixman_transform_init_scale(&half, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
    pixman_image_set_transform(src, &half);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        // SRC writes source pixels without blending, pixman's counterpart to a copy.
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, 2 * W, 2 * H);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * 4 * W * H);
}

// ---- flat-colour boxes over the whole image: mode 0 against pixman's SRC fill, mode 1 at 128 against OVER ----

void FillBox(benchmark::State& state, int mode, int param) {
    // SetDrawState resets the clip and brightness, then the mode under test replaces its blend
    // mode. The null second argument goes with the whole-image box of the section heading.
    Images& m = Pictures();
    SetDrawState();
    SetMemImgBlendMode(mode, param);
    for (auto _ : state) {
        // The top byte is 0. PixmanFill's SRC colour widens the other three bytes to 16 bits, 0x33
        // becoming 0x3333.
        MemImgFillBox(&m.dest, nullptr, 0x00336699u);
        benchmark::ClobberMemory();
    }
    // Puts mode 0, parameter 0 back, so a later benchmark that does not set the mode sees
    // SetDrawState's state rather than mode 1 at 128.
    SetMemImgBlendMode(0, 0);
    state.SetItemsProcessed(state.iterations() * W * H);
}

void BM_FillBoxCopy(benchmark::State& state) { FillBox(state, 0, 0); }
void BM_FillBoxAlpha(benchmark::State& state) { FillBox(state, 1, 128); }

// Wraps dest as x8r8g8b8 and fills the whole W by H rectangle with one call per iteration. pixman
// colours use 16-bit channels in red, green, blue, alpha order.
void PixmanFill(benchmark::State& state, pixman_op_t op, const pixman_color_t& colour) {
    Images& m = Pictures();
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H,
                                                   reinterpret_cast<std::uint32_t*>(m.dest.pixels), m.dest.base->pitch);
    // The rectangle holds x and y as int16 and width and height as uint16, which 640 and 480 fit.
    const pixman_rectangle16_t whole{0, 0, W, H};
    for (auto _ : state) {
        pixman_image_fill_rectangles(op, dst, &colour, 1, &whole);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * W * H);
}

// ---- flat triangles: two covering the destination, mode 1 at p 128, against pixman's triangles ----

constexpr int FlatCorners[2][3][2] = {{{0, 0}, {W - 1, 0}, {0, H - 1}}, {{W - 1, 0}, {W - 1, H - 1}, {0, H - 1}}};

// Sets mode 1 at 128 and the clip itself, since earlier benchmarks may have left a different area
// or mode.
void BM_FillTriangleFlat(benchmark::State& state) {
    Images& m = Pictures();
    const Win32::RECT area{0, 0, W, H};
    SetMemImgDrawArea(&area);
    SetMemImgBlendMode(1, 128);
    SetMemImgDrawBright(0xFFFFFF);
    state.SetLabel(MemImgSimdPathName(GetMemImgSimdPath()));
    // Each vertex gets its corner's x and y, with the two remaining fields 0. The two triangles
    // split the image along the diagonal from (W-1, 0) to (0, H-1) and share that edge.
    MemImgTriangleVertex v[2][3];
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 3; ++i) v[t][i] = {FlatCorners[t][i][0], FlatCorners[t][i][1], 0, 0};
    for (auto _ : state) {
        // Both triangles are drawn each iteration; items count W*H for the pair.
        MemImgFillTriangle(&m.dest, nullptr, v[0], 0, nullptr, 0x00C08040);
        MemImgFillTriangle(&m.dest, nullptr, v[1], 0, nullptr, 0x00C08040);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}

// The same two triangles, a solid colour of alpha 128, OVER onto x8r8g8b8.
void BM_PixmanTriangles(benchmark::State& state) {
    // A solid-fill image as source and no mask image. pixman rasterises the triangles into a
    // temporary mask of the given a8 format and composites through it.
    Images& m = Pictures();
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, reinterpret_cast<std::uint32_t*>(m.dest.pixels),
                                                   m.dest.base->pitch);
    // Matches 0x00C08040: red 0xC0 = 192 at alpha 128 gives 96 = 0x60, widened to 0x6060; likewise
    // 0x80 becomes 0x4040 and 0x40 becomes 0x2020.
    const pixman_color_t colour{0x6060, 0x4040, 0x2020, 0x8080};  // premultiplied by alpha 128
    pixman_image_t* src = pixman_image_create_solid_fill(&colour);
    pixman_triangle_t tris[2];
    for (int t = 0; t < 2; ++t) {
        // Pointers to p1, p2 and p3 let one loop fill all three points, in pixman's 16.16 fixed
        // point.
        pixman_point_fixed_t* p[3] = {&tris[t].p1, &tris[t].p2, &tris[t].p3};
        for (int i = 0; i < 3; ++i) {
            p[i]->x = pixman_int_to_fixed(FlatCorners[t][i][0]);
            p[i]->y = pixman_int_to_fixed(FlatCorners[t][i][1]);
        }
    }
    for (auto _ : state) {
        pixman_composite_triangles(PIXMAN_OP_OVER, src, dst, PIXMAN_a8, 0, 0, 0, 0, 2, tris);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * W * H);
}

// The same colour; for OVER premultiplied by alpha 128.
void BM_PixmanFillSrc(benchmark::State& state) { PixmanFill(state, PIXMAN_OP_SRC, {0x3333, 0x6666, 0x9999, 0xFFFF}); }
// Each colour channel is half its SRC value: 0x3333 to 0x1999, 0x6666 to 0x3333, 0x9999 to 0x4CCC,
// with alpha 0x8080.
void BM_PixmanFillOver(benchmark::State& state) { PixmanFill(state, PIXMAN_OP_OVER, {0x1999, 0x3333, 0x4CCC, 0x8080}); }

}  // namespace

// Benchmarks run in registration order, each library benchmark next to its reference. Since dest
// is shared, its content at the start of each benchmark depends on the ones run before it.
BENCHMARK(BM_BlitCopy32);
BENCHMARK(BM_MemcpyRows);
BENCHMARK(BM_BlitAlpha32);
BENCHMARK(BM_PixmanOver);
BENCHMARK(BM_BlitAlpha32Portable);
BENCHMARK(BM_BlitQuad);
BENCHMARK(BM_PixmanAffineOver);
BENCHMARK(BM_BlitRotated);
BENCHMARK(BM_BlitAdd32);
BENCHMARK(BM_BlitSub32);
BENCHMARK(BM_PixmanAdd);
BENCHMARK(BM_BlitMul32);
BENCHMARK(BM_BlitInvert32);
BENCHMARK(BM_BlitMulBlend32);
BENCHMARK(BM_PixmanMultiply);
BENCHMARK(BM_BlitMul32Portable);
BENCHMARK(BM_BlitInvert32Portable);
BENCHMARK(BM_BlitMulBlend32Portable);
BENCHMARK(BM_BlitScaledPresent);
BENCHMARK(BM_PixmanScaleNearest);
BENCHMARK(BM_FillTriangleFlat);
BENCHMARK(BM_PixmanTriangles);

BENCHMARK(BM_FillBoxCopy);
BENCHMARK(BM_PixmanFillSrc);
BENCHMARK(BM_FillBoxAlpha);
BENCHMARK(BM_PixmanFillOver);

// Google Benchmark's standard main: parses the command line and runs every registered benchmark.
BENCHMARK_MAIN();
