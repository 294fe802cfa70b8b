// Fuzz target of the memory-image draws: positions or stretched rectangles (or rotated draws, triangle corners or quad
// points, or flat-colour boxes, lines, circles and ovals),
// draw areas, modes, parameters, flags, image kinds and sizes from the input, drawn into small guard-banded images
// and checked against the slow reference.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Library/Main/MemImgBlitRotated.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/RoDizOduBlit.h"
#include "Library/Main/RoDizOduBlitScaled.h"
#include "Library/Main/RoDizOduTriangle.h"
#include "Library/Main/RoRizOdoZudeVerarara3.h"
#include "tests/common/MemImgOracle.h"
#include "tests/common/MemImgRotatedOracle.h"

using namespace RaZod;

namespace {

// Reads the input in order. A read past the end gives 0, so an input of any length drives every
// field.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::int32_t Int32() {
        std::uint32_t v = 0;
        // Four bytes are joined with the first byte lowest.
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return static_cast<std::int32_t>(v);
    }
    // Mostly small values near the images, now and then any 32-bit value.
    std::int32_t Coordinate() {
        // A byte of 0xFF escapes to a full 32-bit value. Any other byte gives b % 48 - 16, which
        // is -16 to 31; for example, 0xFE gives 14 - 16 = -2.
        const std::uint8_t b = Byte();
        if (b == 0xFF) return Int32();
        return static_cast<std::int32_t>(b % 48) - 16;
    }
};

// Four pixels of guard band are kept on each side.
constexpr int kGuard = 4;

// An image as a view inside a parent with a guard band on every side.
struct Framed {
    // parent owns the pixels, w + 8 by h + 8. view is its inner w x h part, and it is the image
    // the draws target.
    MEMIMG parent{};
    MEMIMG view{};
    bool ok = false;
    Framed(int w, int h, int type, int palette, int alpha, std::uint32_t trans) {
        // SetupMemImg returns 0 on success. ok also needs the view's magic to be set.
        ok = SetupMemImg(&parent, w + 2 * kGuard, h + 2 * kGuard, -1, trans, type, palette, alpha, 0, nullptr) == 0;
        if (ok) MakeMemImgSubImage(&view, &parent, kGuard, kGuard, w, h);
        ok = ok && view.magic == MemImgMagic;
    }
    // Only images whose magic shows they were set up are released, the view before its parent.
    ~Framed() {
        if (view.magic == MemImgMagic) ReleaseMemImg(&view);
        if (parent.magic == MemImgMagic) ReleaseMemImg(&parent);
    }
    // Covers the whole parent, guard band included, row by row by pitch.
    std::size_t Bytes() const { return static_cast<std::size_t>(parent.base->pitch) * parent.height; }
    void Fill(Input& in) {
        // Each input byte is XORed with the low byte of i * 37, so the pixels still vary once the
        // input runs out. Because the guard band is filled too, any stray write there shows in the
        // byte comparison.
        for (std::size_t i = 0; i < Bytes(); ++i) parent.pixels[i] = static_cast<std::uint8_t>(in.Byte() ^ (i * 37));
        // A present palette table gets 1024 bytes from the input.
        if (parent.base->paletteTable != nullptr) {
            for (int i = 0; i < 1024; ++i) parent.base->paletteTable[i] = in.Byte();
        }
    }
};

// ---- triangles and quads: the first byte's top bits 01 (triangle; bit 5 makes it flat) or 10 (quad) ----

// Mostly small values around the images, now and then one at or just past the limits, or any 32-bit value.
std::int32_t ShapeCoordinate(Input& in) {
    // A byte of 0xFF gives any 32-bit value, and 0xF8 to 0xFE pick one of the seven edge values.
    // Any other byte gives b % 64 - 20, which is -20 to 43.
    const std::uint8_t b = in.Byte();
    if (b == 0xFF) return in.Int32();
    if (b >= 0xF8) {
        static constexpr std::int32_t edges[7] = {-8193, -8192, -8191, 8190, 8191, 8192, 16383};
        return edges[b - 0xF8];
    }
    return static_cast<std::int32_t>(b % 64) - 20;
}

// Draws one triangle or quad with the reference, restores the start pixels, then draws it with the
// library. Any byte of the framed image that differs aborts.
int FuzzShapes(Input& in, bool quad) {
    // This is the same first byte whose top bits chose this path, since nothing was read before
    // it.
    const std::uint8_t kinds = in.Byte();
    const bool flat = !quad && (kinds & 0x20) != 0;  // a flat triangle: no source, the colour read last
    const int dstType = kinds & 3, srcType = (kinds >> 2) & 3;
    const std::uint8_t sizes = in.Byte();
    // The target is 1 to 32 wide and 1 + (0..7) * 3, so 1 to 22, high. The source is 1 to 32 by 1
    // to 15.
    const int dstW = 1 + (sizes & 31), dstH = 1 + (sizes >> 5) * 3;
    const std::uint8_t srcSizes = in.Byte();
    const int srcW = 1 + (srcSizes & 31), srcH = 1 + (srcSizes >> 5) * 2;
    const std::uint8_t flags = in.Byte();
    const int dstPalette = (flags & 1) ? 1 : 0, dstAlpha = (flags & 2) ? 1 : 0;
    const int srcPalette = (flags & 4) ? 1 : 0, srcAlpha = (flags & 8) ? 1 : 0;
    const bool withBlend = flags & 16;
    const int transFlag = (flags & 32) ? 1 : 0;
    const int useTrans = (flags & 64) ? 1 : 0;
    const bool smallBlend = flags & 128;
    // Any 32-bit value, shifted right by 0 to 31 bits so that small colours turn up too.
    const std::uint32_t transColor = static_cast<std::uint32_t>(in.Int32()) >> (in.Byte() & 31);
    Win32::RECT area{in.Coordinate(), in.Coordinate(), in.Coordinate(), in.Coordinate()};
    // The signed byte keeps its sign through %, so the mode is -13 to 13.
    const int mode = static_cast<std::int8_t>(in.Byte()) % 14;
    const std::uint8_t paramByte = in.Byte();
    // Bytes from 0xF8 up escape to any 32-bit parameter; smaller bytes are used as they are.
    const int param = paramByte >= 0xF8 ? in.Int32() : paramByte;
    // An odd byte gives full brightness; otherwise any 32-bit value is used.
    const std::uint32_t bright = in.Byte() & 1 ? 0xFFFFFFu : static_cast<std::uint32_t>(in.Int32());
    SetMemImgSimdPath(static_cast<MemImgSimdPath>(in.Byte() % 3));
    MemImgTriangleVertex v[3];
    Win32::POINT points[4];
    if (quad) {
        for (auto& p : points) p = {ShapeCoordinate(in), ShapeCoordinate(in)};
    } else {
        for (auto& c : v) c = {ShapeCoordinate(in), ShapeCoordinate(in), ShapeCoordinate(in), ShapeCoordinate(in)};
    }
    const std::uint32_t colour = static_cast<std::uint32_t>(in.Int32());

    Framed dst(dstW, dstH, dstType, dstPalette, dstAlpha, 0);
    Framed src(srcW, srcH, srcType, srcPalette, srcAlpha, transColor);
    // With smallBlend set, the blend image is one column narrower than the source. When the source
    // is one column wide, it is one row shorter instead. So a 5 x 3 source gives 4 x 3, and 1 x 3
    // gives 1 x 2.
    Framed blend(smallBlend && srcW > 1 ? srcW - 1 : srcW, smallBlend && srcW == 1 && srcH > 1 ? srcH - 1 : srcH,
                 MemImgType_Value8, 0, 0, 0);
    // Any failed setup skips the input.
    if (!dst.ok || !src.ok || !blend.ok) return 0;
    src.view.base->useTransColor = useTrans;
    // The ramp table is global, so it is refilled from every input.
    for (int i = 0; i < 256; ++i) MemImgBlendRampTable[i] = in.Byte();
    // The images consume the input in the order source, target, blend.
    src.Fill(in);
    dst.Fill(in);
    blend.Fill(in);
    // The draw area, mode and brightness are global state that both draws read, so they are set
    // once before either draw.
    SetMemImgDrawArea(&area);
    SetMemImgBlendMode(mode, param);
    SetMemImgDrawBright(bright);

    const MEMIMG* b = withBlend ? &blend.view : nullptr;
    // The start pixels let the library draw begin from exactly the bytes the reference began from.
    const std::vector<std::uint8_t> start(dst.parent.pixels, dst.parent.pixels + dst.Bytes());
    // A flat triangle passes no source image.
    const MEMIMG* source = flat ? nullptr : &src.view;
    if (quad) MemImgOracle::OracleMemImgBlitQuad(&dst.view, &src.view, points, transFlag, b);
    else MemImgOracle::OracleMemImgFillTriangle(&dst.view, source, v, transFlag, b, colour);
    const std::vector<std::uint8_t> expected(dst.parent.pixels, dst.parent.pixels + dst.Bytes());
    std::memcpy(dst.parent.pixels, start.data(), dst.Bytes());
    if (quad) MemImgBlitQuad(&dst.view, &src.view, points, transFlag, b);
    else MemImgFillTriangle(&dst.view, source, v, transFlag, b, colour);
    if (std::memcmp(dst.parent.pixels, expected.data(), dst.Bytes()) != 0) std::abort();
    return 0;
}

// ---- flat-colour boxes, lines, line lists, circles and ovals: the first byte's top bits 11 ----

// A radius: mostly small, now and then any value up to 65535 (or its negative).
int Radius(Input& in) {
    // Bytes below 0xF0 give 0 to 39. Higher bytes read a 16-bit value from the next two bytes,
    // negated when the escape byte is odd.
    const std::uint8_t b = in.Byte();
    if (b < 0xF0) return b % 40;
    const int r = in.Byte() | in.Byte() << 8;
    return b & 1 ? -r : r;
}

int FuzzFlat(Input& in) {
    // Bit 0 is the fill flag, and bits 1 and 2 are the two width/height flags passed on. Bits 3 to
    // 5, taken % 5, pick the kind, so values 5 to 7 fold onto box, line and line list.
    const int shape = in.Byte() & 63;
    const std::uint8_t kinds = in.Byte();
    const int dstType = kinds & 3, dstPalette = (kinds >> 2) & 1, dstAlpha = (kinds >> 3) & 1;
    const std::uint8_t sizes = in.Byte();
    // The target is 1 to 32 wide and 1 to 29 high.
    const int dstW = 1 + (sizes & 31), dstH = 1 + (sizes >> 5) * 4;
    Win32::RECT area{in.Coordinate(), in.Coordinate(), in.Coordinate(), in.Coordinate()};
    const int mode = static_cast<std::int8_t>(in.Byte()) % 14;
    const std::uint8_t paramByte = in.Byte();
    const int param = paramByte >= 0xF8 ? in.Int32() : paramByte;
    const std::uint32_t bright = in.Byte() & 1 ? 0xFFFFFFu : static_cast<std::uint32_t>(in.Int32());
    const std::uint32_t colour = static_cast<std::uint32_t>(in.Int32());
    // The path is read here but set only after the portable draw.
    const MemImgSimdPath path = static_cast<MemImgSimdPath>(in.Byte() % 3);
    const int fill = shape & 1, ew = (shape >> 1) & 1, eh = (shape >> 2) & 1;
    const int kind = (shape >> 3) % 5;  // box, line, line list, circle, oval
    std::int32_t c[4];
    for (auto& v : c) v = in.Coordinate();
    const int rx = Radius(in), ry = Radius(in);
    MemImgLineRecord lines[4];
    // The line-list count is -1 to 4, against four records.
    const int count = static_cast<int>(in.Byte() % 6) - 1;
    // Every record gets the shared colour plus its own 32-bit value.
    for (auto& l : lines) l = {in.Coordinate(), in.Coordinate(), in.Coordinate(), in.Coordinate(), colour, in.Int32()};

    Framed dst(dstW, dstH, dstType, dstPalette, dstAlpha, 0);
    if (!dst.ok) return 0;
    dst.Fill(in);
    SetMemImgDrawArea(&area);
    SetMemImgBlendMode(mode, param);
    SetMemImgDrawBright(bright);
    const Win32::RECT box{c[0], c[1], c[2], c[3]};
    // The same draw runs more than once on reset pixels, so it is kept in one place.
    auto draw = [&] {
        switch (kind) {
            // With bit 0 set, no rectangle is passed.
            case 0: MemImgFillBox(&dst.view, shape & 1 ? nullptr : &box, colour); break;
            case 1: MemImgLine(&dst.view, c[0], c[1], c[2], c[3], colour); break;
            case 2: MemImgLineList(&dst.view, lines, count); break;
            case 3: MemImgCircle(&dst.view, c[0], c[1], rx, colour, fill, ew, eh); break;
            default: MemImgOval(&dst.view, c[0], c[1], rx, ry, colour, fill, ew, eh); break;
        }
    };

    // Every path draws the same bytes.
    const std::vector<std::uint8_t> start(dst.parent.pixels, dst.parent.pixels + dst.Bytes());
    // The portable path draws first, and its result is the reference the chosen path must match
    // byte for byte.
    SetMemImgSimdPath(MemImgSimdPath::Portable);
    draw();
    const std::vector<std::uint8_t> portable(dst.parent.pixels, dst.parent.pixels + dst.Bytes());
    std::memcpy(dst.parent.pixels, start.data(), dst.Bytes());
    SetMemImgSimdPath(path);
    draw();
    if (std::memcmp(dst.parent.pixels, portable.data(), dst.Bytes()) != 0) std::abort();

    // The box against the reference; every other shape changes only pixels inside the draw area, each into the
    // kernel applied once (a line list or an outline: up to four times) to its old value.
    if (kind == 0) {
        // Only the box has a reference routine, so it is compared in full and the checks below are
        // skipped.
        std::memcpy(dst.parent.pixels, start.data(), dst.Bytes());
        MemImgOracle::OracleMemImgFillBox(&dst.view, shape & 1 ? nullptr : &box, colour);
        if (std::memcmp(dst.parent.pixels, portable.data(), dst.Bytes()) != 0) std::abort();
        return 0;
    }
    // For a palette target, or a type other than 0 or 1, the drawn bytes must equal the start
    // bytes.
    if (dstPalette == 1 || (dstType != 0 && dstType != 1)) {
        if (portable != start) std::abort();
        return 0;
    }
    const bool is32 = dstType == 1;
    // A pixel spans 4 bytes when it has alpha or is type 1, otherwise 2. Only the first 2 of a
    // 16-bit pixel with alpha may change.
    const int bytes = dstAlpha == 1 || is32 ? 4 : 2;
    const int written = is32 ? 4 : 2;
    // A line list and an outline are checked against up to four applications of the kernel; a line
    // or a filled shape against one.
    const int repeats = kind == 2 ? 4 : (kind == 1 || fill) ? 1 : 4;
    const std::uint32_t prepared = MemImgOracle::OracleFlatColour(colour, is32, bright);
    // The parameter is clamped to 0 to 255, so 300 gives 255 and -5 gives 0.
    const int p = param < 0 ? 0 : param > 255 ? 255 : param;
    const MemImgBase& b = *dst.parent.base;
    for (int y = 0; y < dst.parent.height; ++y) {
        for (int x = 0; x < dst.parent.width; ++x) {
            // Offsets cover the whole parent, so a change in the guard band falls outside the area
            // and aborts.
            const std::size_t at = static_cast<std::size_t>(y) * b.pitch + static_cast<std::size_t>(x) * bytes;
            if (std::memcmp(&start[at], &portable[at], static_cast<std::size_t>(bytes)) == 0) continue;
            // View coordinates, checked against the draw area cut to the image's bounds.
            const int vx = x - kGuard, vy = y - kGuard;
            const bool inside = vx >= std::max(area.left, 0) && vx < std::min<int>(area.right, dstW) &&
                                vy >= std::max(area.top, 0) && vy < std::min<int>(area.bottom, dstH);
            if (!inside) std::abort();
            // The bytes past the written colour must stay as they were.
            if (std::memcmp(&start[at + written], &portable[at + written], static_cast<std::size_t>(bytes - written)) != 0) {
                std::abort();
            }
            std::uint32_t v = MemImgOracle::Read(&start[at], written);
            const std::uint32_t got = MemImgOracle::Read(&portable[at], written);
            bool found = false;
            // The kernel is applied repeatedly to the old value until it matches. For example, a
            // pixel an outline drew twice matches after the second application.
            for (int i = 0; i < repeats && !found; ++i) {
                v = MemImgOracle::OracleFlatPixel(mode, p, is32, v, prepared);
                found = v == got;
            }
            if (!found) std::abort();
        }
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The static builds the blend tables on the first input only.
    static const bool tables = (BuildMemImgBlendTables(), true);
    (void)tables;
    Input in{data, size};
    // The first byte's top two bits pick the path: 01 triangle, 10 quad, 11 flat shapes, and 00
    // the blits below. The chosen routine reads that byte again as its own first field.
    if (size > 0 && (data[0] >> 6) == 1) return FuzzShapes(in, false);
    if (size > 0 && (data[0] >> 6) == 2) return FuzzShapes(in, true);
    if (size > 0 && (data[0] >> 6) == 3) return FuzzFlat(in);

    const std::uint8_t kinds = in.Byte();
    const std::uint8_t sizes = in.Byte();
    const int dstType = kinds & 3, srcType = (kinds >> 2) & 3;
    const bool rotated = (kinds & 0x20) != 0;  // the rotated blit: angle, scales and turn flags read after the rest
    // The target is 1 to 16 by 1 to 6; the source is 1 to 32 by 1 to 8.
    const int dstW = 1 + (sizes & 15), dstH = 1 + (sizes >> 4) % 6;
    const std::uint8_t srcSizes = in.Byte();
    const int srcW = 1 + (srcSizes & 31), srcH = 1 + (srcSizes >> 5);
    const std::uint8_t flags = in.Byte();
    const int dstPalette = (flags & 1) ? 1 : 0, dstAlpha = (flags & 2) ? 1 : 0;
    const int srcPalette = (flags & 4) ? 1 : 0, srcAlpha = (flags & 8) ? 1 : 0;
    const bool withBlend = flags & 16;
    const int transFlag = (flags & 32) ? 1 : 0;
    const int useTrans = (flags & 64) ? 1 : 0;
    const bool smallBlend = flags & 128;
    const std::uint32_t transColor = static_cast<std::uint32_t>(in.Int32()) >> (in.Byte() & 31);
    const int x = in.Coordinate(), y = in.Coordinate();
    Win32::RECT area{in.Coordinate(), in.Coordinate(), in.Coordinate(), in.Coordinate()};
    const int mode = static_cast<std::int8_t>(in.Byte()) % 14;
    const std::uint8_t paramByte = in.Byte();
    const int param = paramByte >= 0xF8 ? in.Int32() : paramByte;
    const std::uint32_t bright = in.Byte() & 1 ? 0xFFFFFFu : static_cast<std::uint32_t>(in.Int32());
    const std::uint8_t entry = in.Byte();
    // (entry & 3) % 3 maps 3 onto 0, so path 0 comes up twice as often as the others.
    SetMemImgSimdPath(static_cast<MemImgSimdPath>((entry & 3) % 3));
    // The stretched blit, into any rectangle (edges in either order mirror).
    const bool scaled = entry & 4;
    Win32::RECT rect{};
    if (scaled) rect = Win32::RECT{in.Coordinate(), in.Coordinate(), in.Coordinate(), in.Coordinate()};
    // Angles and scales: mostly tame steps, now and then any float (NaN, infinities, huge and tiny values).
    auto anyFloat = [&](float unit) {
        const std::uint8_t b = in.Byte();
        if (b != 0xFF) return static_cast<float>(static_cast<int>(b) - 128) * unit;
        const std::uint32_t bits = static_cast<std::uint32_t>(in.Int32());
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    };
    // When the draw is not rotated, these defaults stay unread.
    float angle = 0, scaleX = 1, scaleY = 1;
    int turnX = 0, turnY = 0;
    if (rotated) {
        angle = anyFloat(0.05f);
        scaleX = anyFloat(1.0f / 32);
        scaleY = anyFloat(1.0f / 32);
        const std::uint8_t turns = in.Byte();
        turnX = turns & 1;
        turnY = (turns >> 1) & 1;
    }

    Framed dst(dstW, dstH, dstType, dstPalette, dstAlpha, 0);
    Framed src(srcW, srcH, srcType, srcPalette, srcAlpha, transColor);
    // The blend sizes follow the same rule as in FuzzShapes.
    const int blendW = smallBlend && srcW > 1 ? srcW - 1 : srcW;
    const int blendH = smallBlend && srcW == 1 && srcH > 1 ? srcH - 1 : srcH;
    Framed blend(blendW, blendH, MemImgType_Value8, 0, 0, 0);
    if (!dst.ok || !src.ok || !blend.ok) return 0;
    // Set on the base after setup, so the source's transparency use follows the input.
    src.view.base->useTransColor = useTrans;
    for (int i = 0; i < 256; ++i) MemImgBlendRampTable[i] = in.Byte();
    src.Fill(in);
    dst.Fill(in);
    blend.Fill(in);

    SetMemImgDrawArea(&area);
    SetMemImgBlendMode(mode, param);
    SetMemImgDrawBright(bright);

    const MEMIMG* blendImage = withBlend ? &blend.view : nullptr;
    const std::vector<std::uint8_t> start(dst.parent.pixels, dst.parent.pixels + dst.Bytes());
    // Rotation takes precedence over stretching, and both take precedence over the plain blit, in
    // the reference and in the library alike. The reference takes the rectangle by value, the
    // library by pointer.
    if (rotated) {
        MemImgOracle::OracleMemImgBlitRotated(&dst.view, &src.view, x, y, angle, scaleX, scaleY, transFlag, turnX,
                                              turnY, blendImage);
    } else if (scaled) MemImgOracle::OracleMemImgBlitScaled(&dst.view, &src.view, rect, transFlag, blendImage);
    else MemImgOracle::OracleMemImgBlit(&dst.view, &src.view, x, y, transFlag, blendImage);
    const std::vector<std::uint8_t> expected(dst.parent.pixels, dst.parent.pixels + dst.Bytes());
    // The start pixels are put back so that the library draw sees what the reference saw.
    std::memcpy(dst.parent.pixels, start.data(), dst.Bytes());
    if (rotated) MemImgBlitRotated(&dst.view, &src.view, x, y, angle, scaleX, scaleY, transFlag, turnX, turnY, blendImage);
    else if (scaled) MemImgBlitScaled(&dst.view, &src.view, &rect, transFlag, blendImage);
    else MemImgBlit(&dst.view, &src.view, x, y, transFlag, blendImage);
    // Modes that the blits do not draw (5 to 9, 12, 13, negative) are left alone by both.
    if (std::memcmp(dst.parent.pixels, expected.data(), dst.Bytes()) != 0) std::abort();
    // Reached only when the library and the reference agree on every byte.
    return 0;
}
