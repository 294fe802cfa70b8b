// String layout and drawing: Font_DrawStringCore, the brightness setter and the memory-image glyph drawer.
#include <algorithm>
#include <cstring>

#include "Library/Main/DoDadaDrawInternal.h"
#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsRect.h"
#include "Library/Main/VeVovori.h"

namespace RaZod {

namespace {

// Strings of up to this many code units use the two static arrays below; longer strings get one
// heap block for the duration of the call.
constexpr int FixedCodeUnits = 1024;
std::uint32_t StaticCodes[FixedCodeUnits];
std::uint32_t StaticSelectors[FixedCodeUnits];

// Only a flag value of exactly 1 selects the hardware paths; any other value takes the
// memory-image paths.
bool HardwareActive() { return GraphicsSys.HardwareFlag == 1; }

// The string-drawing flag: 1 from set-up step 2 until the call returns.
struct DrawingStringScope {
    // Set on construction and cleared in the destructor, so every return after the scope is
    // created clears the flag again, including the early failure returns.
    DrawingStringScope() { DrawSettings.DrawingString = 1; }
    ~DrawingStringScope() { DrawSettings.DrawingString = 0; }
};

// Each channel is 0..255 after decoding, whatever the packed format's field widths.
struct Channels {
    int R, G, B;
};

// The colours of one call decoded from the current screen's format, with the draw brightness multiplied in.
struct CallColours {
    std::uint32_t Body, Edge;            // packed, alpha bits clear
    std::uint32_t BodyBright, EdgeBright;  // 0xFFRRGGBB
};

// Extracts one field and stretches it to 0..255: a 5-bit red of 16 gives 16*255/31 = 131, and 31
// gives 255. A field with no bits yields 0, which also keeps the divisor (1<<0)-1 = 0 from being
// used.
int DecodeChannel(std::uint32_t value, std::uint32_t mask, int shift, int bits) {
    if (bits <= 0) return 0;
    return static_cast<int>(((value & mask) >> shift) * 255u / ((1u << bits) - 1u));
}

// In hardware mode colours are read as 0xRRGGBB; otherwise they are decoded with the memory-image
// format for the screen depth, R5G6B5 at 16 bits and X8R8G8B8 otherwise. The packed Body and Edge
// values are re-encoded only when the brightness is not full white.
CallColours DecodeColours(std::uint32_t body, std::uint32_t edge) {
    const bool hw = HardwareActive();
    const int type = GetScreenColorDepth() == 16 ? MemImgType_R5G6B5 : MemImgType_X8R8G8B8;
    const PixelFormat* pf = hw ? nullptr : GetMemImgPixelFormat(type, 0, 0);
    // the screen format has no alpha: the alpha bits are those of its form with alpha (the glyph writers put
    // coverage there)
    const PixelFormat* withAlpha = hw ? nullptr : GetMemImgPixelFormat(type, 1, 0);
    auto decode = [&](std::uint32_t v) {
        if (hw) return Channels{static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                                static_cast<int>(v & 0xFF)};
        return Channels{DecodeChannel(v, pf->redMask, pf->redShift, pf->redBitCount),
                        DecodeChannel(v, pf->greenMask, pf->greenShift, pf->greenBitCount),
                        DecodeChannel(v, pf->blueMask, pf->blueShift, pf->blueBitCount)};
    };
    Channels cb = decode(body), ce = decode(edge);
    CallColours out{body, edge, 0, 0};
    const std::uint32_t bright = DrawSettings.Bright & 0xFFFFFF;
    if (bright != 0xFFFFFF) {
        const int mr = static_cast<int>((bright >> 16) & 0xFF), mg = static_cast<int>((bright >> 8) & 0xFF),
                  mb = static_cast<int>(bright & 0xFF);
        for (Channels* c : {&cb, &ce}) {
            // Each channel is scaled by the brightness channel: red 200 with brightness red 128
            // becomes 200*128/255 = 100.
            c->R = c->R * mr / 255;
            c->G = c->G * mg / 255;
            c->B = c->B * mb / 255;
        }
        auto encode = [&](const Channels& c) -> std::uint32_t {
            if (hw) return static_cast<std::uint32_t>(c.R << 16 | c.G << 8 | c.B);
            auto part = [](int v, int bits, int shift) {
                // Keeps the top bits of the 8-bit value that fit the field: 100 into 5 bits is
                // 100>>3 = 12, then shifted into place.
                return bits <= 0 ? 0u : static_cast<std::uint32_t>(v >> (8 - bits)) << shift;
            };
            return part(c.R, pf->redBitCount, pf->redShift) + part(c.G, pf->greenBitCount, pf->greenShift) +
                   part(c.B, pf->blueBitCount, pf->blueShift);
        };
        out.Body = encode(cb);
        out.Edge = encode(ce);
    }
    // The alpha bits of both the plain and the alpha form of the format are cleared, because the
    // glyph writers OR coverage into them.
    const std::uint32_t alpha = hw ? 0xFF000000u : pf->alphaMask | withAlpha->alphaMask;
    out.Body &= ~alpha;
    out.Edge &= ~alpha;
    // The bright forms always come from the brightness-scaled channels and always carry full
    // alpha, in both modes.
    out.BodyBright = 0xFF000000u | static_cast<std::uint32_t>(cb.R << 16 | cb.G << 8 | cb.B);
    out.EdgeBright = 0xFF000000u | static_cast<std::uint32_t>(ce.R << 16 | ce.G << 8 | ce.B);
    return out;
}

// With a cache entry, only that entry's own list is searched, matching the second code alone.
// Without one, the font-wide list is scanned up to the first pair whose First is c and then along
// the run of pairs that follows, so pairs sharing a first code must sit next to each other.
// Returns null when nothing matches.
const KerningPair* FindKerning(const FontHandleRecord* f, const GlyphCacheEntry* e, std::uint32_t c,
                               std::uint32_t d) {
    if (e != nullptr) {
        if (e->Kerning == nullptr) return nullptr;
        for (int k = 0; k < e->KerningCount; ++k)
            if (e->Kerning[k].Second == d) return &e->Kerning[k];
        return nullptr;
    }
    if (f->Kerning == nullptr) return nullptr;
    const std::uint32_t count = f->Metrics.KerningCount;
    std::uint32_t k = 0;
    while (k < count && f->Kerning[k].First != c) ++k;
    for (; k < count && f->Kerning[k].First == c; ++k)
        if (f->Kerning[k].Second == d) return &f->Kerning[k];
    return nullptr;
}

}  // namespace

// Gives the packed body and edge colours, brightness applied and alpha bits cleared, that the
// memory-image glyph writer stores.
void Font_WrittenColours(std::uint32_t color, std::uint32_t edgeColor, std::uint32_t* body, std::uint32_t* edge) {
    const CallColours c = DecodeColours(color, edgeColor);
    *body = c.Body;
    *edge = c.Edge;
}

void Font_SetDrawBrightness(std::uint32_t value) {
    // Only the low 24 bits count; when they already match, the device or memory-image state is
    // left untouched.
    value &= 0xFFFFFF;
    if ((DrawSettings.Bright & 0xFFFFFF) == value) return;
    DrawSettings.Bright = value;
    if (HardwareActive()) {
        Graphics_Hardware_ApplyBlendAndBrightness();
    } else {
        SetMemImgDrawBright(value);
    }
}

// Lays out the string and, when drawFlag is 1, draws it; with any other flag it only measures. It
// returns the longest line's extent along the writing direction, 0 for empty text and -1 on
// failure, and sizeOut gets width and height, swapped for vertical text.
int Font_DrawStringCore(int drawFlag, int x, int y, float xf, float yf, int intCoords, int scaleFlag, double scaleX,
                        double scaleY, int rotationFlag, float centreX, float centreY, double angle,
                        const char16_t* text, std::uint32_t color, MEMIMG* dest, const int* clip,
                        FontHandleRecord* font, std::uint32_t edgeColor, int length, int vertical, int* sizeOut) {
    if (font == nullptr) return -1;
    // 1. a texture cache needs a device, for measuring too
    if (font->TextureCache && !FontFrontEnd.IsDeviceReady()) return -1;
    // 2., 3.
    DrawingStringScope drawing;
    // Zeroed before every later return, so failing and empty calls still report a 0 by 0 size.
    if (sizeOut != nullptr) sizeOut[0] = sizeOut[1] = 0;
    // 4. memory images take integer coordinates at scale 1 only
    if (dest != nullptr || !font->TextureCache) {
        intCoords = 1;
        if (scaleFlag || rotationFlag) return -1;
        scaleX = scaleY = 1.0;
    } else if (!scaleFlag) {
        scaleX = scaleY = 1.0;
    }
    // 5.
    float sine = 0.0f, cosine = 1.0f;
    if (rotationFlag) {
        // Vertical text is turned a further quarter turn (pi/2 radians) before the sine and cosine
        // are taken.
        const double turned = vertical == 1 ? angle + 1.5707963267948966 : angle;
        SinCosFloat(static_cast<float>(turned), &sine, &cosine);
    } else {
        centreX = centreY = 0.0f;
    }
    // 6. the extra height moves the start across the line
    int offX = 0, offY = 0;
    float offXf = 0.0f, offYf = 0.0f;
    if (font->Metrics.ExtraHeight != 0) {
        // Half the extra height (shifted right, so 5 gives 2) times scaleY moves the start back
        // across the line: ExtraHeight 6 with scaleY 2 moves it by 6 pixels, along x for vertical
        // text and along y otherwise.
        const double amount = static_cast<double>(font->Metrics.ExtraHeight >> 1) * scaleY;
        if (vertical) {
            offX = -Font_TruncSaturate(amount);
            offXf = -static_cast<float>(amount);
        } else {
            offY = -Font_TruncSaturate(amount);
            offYf = -static_cast<float>(amount);
        }
    }
    // 7., 8.
    const double along = vertical ? scaleY : scaleX;
    const CallColours colours = DecodeColours(color, edgeColor);
    // 9.
    if (text == nullptr || text[0] == 0) return 0;
    // 10.
    if (length < 0) length = WideStringLength(text);
    std::uint32_t* codes = StaticCodes;
    std::uint32_t* selectors = StaticSelectors;
    std::uint32_t* block = nullptr;
    if (length > FixedCodeUnits) {
        // Eight bytes per code unit, four for the code and four for the selector, with the
        // selectors in the second half; 2000 units take 16000 bytes.
        block = static_cast<std::uint32_t*>(DXALLOC(static_cast<std::size_t>(length) * 8));
        if (block == nullptr) return -1;
        codes = block;
        selectors = block + length;
    }
    // 11.
    const double pitch =
        (font->LineSpacingFlag ? static_cast<double>(font->LineSpacing)
                               : static_cast<double>(font->Metrics.Height) - font->Metrics.ExtraHeight) *
        (vertical ? scaleX : scaleY);
    // 12.
    int n = 0;
    // The line pitch above is LineSpacing when its flag is set, otherwise Height minus
    // ExtraHeight. If caching fails, no codes are processed, so nothing is drawn and the size is
    // one line's height with zero width.
    if (Font_CacheStringGlyphs(font, text, length, codes, selectors, &n) < 0) n = 0;

    const bool draw = drawFlag == 1;
    // The brightness at entry is put back after the loop, since non-edge fonts draw with the body
    // brightness.
    const std::uint32_t entryBright = DrawSettings.Bright & 0xFFFFFF;
    FontGlyphDraw g{};
    g.Font = font;
    g.IntCoords = intCoords;
    g.Px = Font_SaturateInt(static_cast<long long>(x) + offX);
    g.Py = Font_SaturateInt(static_cast<long long>(y) + offY);
    g.Pxf = xf + offXf;
    g.Pyf = yf + offYf;
    g.ScaleX = scaleX;
    g.ScaleY = scaleY;
    g.Scaled = scaleFlag ? 1 : 0;
    g.Rotated = rotationFlag ? 1 : 0;
    g.CentreX = centreX;
    g.CentreY = centreY;
    g.Sin = sine;
    g.Cos = cosine;
    g.Vertical = vertical == 1 ? 1 : 0;
    g.BodyBright = colours.BodyBright;
    g.EdgeBright = colours.EdgeBright;
    g.BodyColor = colours.Body;
    g.EdgeColor = colours.Edge;
    if (draw) {
        // Texture-cache drawing shifts by half a pixel unless the device uses exact pixel centres.
        g.PixelCentre = font->TextureCache && !UsesExactPixelCenters() ? -0.5f : 0.0f;
        if (!(font->Type & FontTypeEdgeBit)) Font_SetDrawBrightness(colours.BodyBright);
    }

    double pen = 0.0, lineOffset = 0.0, longest = 0.0;
    // A glyph's source rectangle lies in its cache cell: column 3, cell 20 and border 1 give X0 =
    // 61 and X1 = 61 + Width.
    const int cell = font->Metrics.CellSize;
    const int border = font->TextureCache ? 1 : 0;
    for (int i = 0; i < n; ++i) {
        const std::uint32_t code = codes[i];
        const GlyphCacheEntry* e = nullptr;
        // When only measuring, a newline is not looked up, so it adds no kerning; when drawing,
        // every code is looked up.
        if (draw || code != 10) e = Font_LookupGlyph(font, code, selectors[i], nullptr, nullptr, nullptr, 1);
        // Newlines, spaces, ideographic spaces and empty glyphs are never drawn but still take
        // part in advancing.
        if (draw && e != nullptr && code != 10 && code != 0x20 && code != FontIdeographicSpace &&
            !(e->Width == 0 && e->Height == 0)) {
            g.Entry = e;
            g.Advance = pen;
            g.LineOffset = lineOffset;
            g.X0 = e->Column * cell + border;
            g.Y0 = e->Row * cell + border;
            g.X1 = g.X0 + e->Width;
            g.Y1 = g.Y0 + e->Height;
            // Image glyphs and texture-cache fonts go to the front end; other glyphs are written
            // only when a destination image is given.
            if (e->ImageGlyph || font->TextureCache) {
                Font_DrawGlyphFrontEnd(g);
            } else if (dest != nullptr) {
                Font_DrawGlyphToMemImg(dest, clip, g);
            }
        }
        // A newline starts the next line one pitch further on; the longest line is kept
        // separately.
        if (code == 10) {
            lineOffset += pitch;
            pen = 0.0;
        } else {
            // A missing glyph advances by the spacing alone: Advance 10, Spacing 2 and scale 1.5
            // give 18.
            pen += (e != nullptr ? e->Advance + font->Spacing : font->Spacing) * along;
        }
        // Kerning applies between this code and the next, so the last code has none.
        if (font->Metrics.KerningCount != 0 && i < n - 1) {
            const KerningPair* pair = FindKerning(font, e, code, codes[i + 1]);
            if (pair != nullptr) pen += pair->Amount * along;
        }
        if (pen > longest) longest = pen;
    }
    if (draw) Font_SetDrawBrightness(entryBright);

    // One line's height plus every newline offset: Height 16, ExtraHeight 2, scale 1 and two
    // newlines at pitch 14 give 14 + 28 = 42.
    const double height =
        (static_cast<double>(font->Metrics.Height) - font->Metrics.ExtraHeight) * (vertical ? scaleX : scaleY) +
        lineOffset;
    if (sizeOut != nullptr) {
        const int w = Font_TruncSaturate(longest), h = Font_TruncSaturate(height);
        sizeOut[0] = vertical ? h : w;
        sizeOut[1] = vertical ? w : h;
    }
    if (block != nullptr) DXFREE(block);
    return Font_TruncSaturate(longest);
}

// ---- glyphs written into a memory image ----

namespace {

// memcpy allows stores at any byte alignment in the destination rows.
inline void Store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
inline void Store16(std::uint8_t* p, std::uint32_t v) {
    const auto w = static_cast<std::uint16_t>(v);
    std::memcpy(p, &w, 2);
}

// Body over edge for anti-aliased edge glyphs, body coverage b in 1..14.
std::uint32_t MixedPixel(std::uint32_t c, std::uint32_t e, int b, int ec, bool wide, std::uint32_t* alphaOut) {
    // The combined alpha weights body coverage by 16 and lets edge coverage fill the rest: b 6 and
    // ec 15 give 96 + 135 = 231. The body's share is then t = 4096*6/231 = 106 out of 256. Since b
    // is at least 1, a is never zero.
    const int a = 16 * b + (15 - b) * ec;
    const int t = 4096 * b / a;
    // Moves from the edge channel towards the body channel by t/256, kept to the field width.
    auto mix = [t](int ck, int ek, int mask) { return (ek + (((ck - ek) * t) >> 8)) & mask; };
    *alphaOut = static_cast<std::uint32_t>(a);
    // The 32-bit form carries the alpha in its top byte; the 16-bit form is 5-6-5 and its alpha is
    // returned through alphaOut only.
    if (wide) {
        const int r = mix((c >> 16) & 0xFF, (e >> 16) & 0xFF, 0xFF), g = mix((c >> 8) & 0xFF, (e >> 8) & 0xFF, 0xFF),
                  bl = mix(c & 0xFF, e & 0xFF, 0xFF);
        return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r << 16 | g << 8 | bl);
    }
    const int r = mix((c >> 11) & 31, (e >> 11) & 31, 31), g = mix((c >> 5) & 63, (e >> 5) & 63, 63),
              bl = mix(c & 31, e & 31, 31);
    return static_cast<std::uint32_t>(r << 11 | g << 5 | bl);
}

}  // namespace

// Writes one glyph from the font's memory pixel array into dest, clipped to the clip rectangle and
// to the image. The image's pixel size must match the layout chosen from the screen depth and the
// anti-alias bit.
void Font_DrawGlyphToMemImg(MEMIMG* dest, const int* clip, const FontGlyphDraw& g) {
    if (dest == nullptr || dest->pixels == nullptr || dest->base == nullptr || clip == nullptr) return;
    const FontHandleRecord* f = g.Font;
    const GlyphCacheEntry* e = g.Entry;
    if (f == nullptr || e == nullptr || f->MemPixels == nullptr) return;
    const int type = f->Type;
    const bool aa = (type & FontTypeAntialiasBit) != 0, edge = (type & FontTypeEdgeBit) != 0;
    const int depth = GetScreenColorDepth();
    // A 16-bit anti-aliased pixel takes four bytes: a 5-6-5 colour and an alpha byte in the third
    // byte; 8-bit screens take only plain glyphs.
    int bytes = 0;
    if (depth == 32) bytes = 4;
    else if (depth == 16) bytes = aa ? 4 : 2;
    else if (depth == 8 && !aa) bytes = 1;
    // The layout follows the screen depth: an image of another pixel size is not written at all.
    if (bytes == 0 || GetMemImgBytesPerPixel(dest->base) != bytes) return;

    const long long a = Font_TruncSaturate(g.Advance), l = Font_TruncSaturate(g.LineOffset);
    const int dx = e->OffsetX, dy = e->OffsetY, w = e->Width, h = e->Height;
    long long fl, ft, fr, fb;  // the whole glyph's rectangle
    if (!g.Vertical) {
        fl = a + dx + g.Px;
        ft = l + dy + g.Py;
        fr = fl + w;
        fb = ft + h;
    } else {
        fr = static_cast<long long>(g.Px) + f->Metrics.Height - dy - l;
        fl = fr - h;
        ft = a + dx + g.Py;
        fb = ft + w;
    }
    // clamped into the clip rectangle, and never outside the image itself
    auto clamp = [](long long v, long long low, long long high) { return v < low ? low : v > high ? high : v; };
    // The clip array is left, top, right, bottom, cut to the image's 0..width and 0..height.
    const long long cl = std::max(clip[0], 0), ct = std::max(clip[1], 0);
    const long long cr = std::min(clip[2], dest->width), cb = std::min(clip[3], dest->height);
    if (cr <= cl || cb <= ct) return;
    Win32::RECT r{};
    r.left = static_cast<int>(clamp(fl, cl, cr));
    r.right = static_cast<int>(clamp(fr, cl, cr));
    r.top = static_cast<int>(clamp(ft, ct, cb));
    r.bottom = static_cast<int>(clamp(fb, ct, cb));
    if (r.right - r.left <= 0 || r.bottom - r.top <= 0) return;
    // The source rectangle is trimmed by as much as the destination lost. For vertical glyphs
    // source columns map to destination rows and source rows to columns counted from the right, so
    // the left and right trims change y.
    int x0 = g.X0, y0 = g.Y0, x1 = g.X1, y1 = g.Y1;
    if (!g.Vertical) {
        x0 += static_cast<int>(r.left - fl);
        y0 += static_cast<int>(r.top - ft);
        x1 -= static_cast<int>(fr - r.right);
        y1 -= static_cast<int>(fb - r.bottom);
    } else {
        x0 += static_cast<int>(r.top - ft);
        x1 -= static_cast<int>(fb - r.bottom);
        y0 += static_cast<int>(fr - r.right);
        y1 -= static_cast<int>(r.left - fl);
    }
    if (x1 <= x0 || y1 <= y0) return;

    const std::uint32_t C = g.BodyColor, E = g.EdgeColor;
    const int pitch = dest->base->pitch;
    // Maps a source pixel to its destination address; vertically, source row y lands in column
    // right-1-(y-y0).
    auto destAt = [&](int x, int y) -> std::uint8_t* {
        int px, py;
        if (!g.Vertical) {
            px = r.left + x - x0;
            py = r.top + y - y0;
        } else {
            px = r.right - 1 - (y - y0);
            py = r.top + x - x0;
        }
        return dest->pixels + static_cast<std::ptrdiff_t>(py) * pitch + static_cast<std::ptrdiff_t>(px) * bytes;
    };
    auto writePlain = [&](std::uint8_t* p, std::uint32_t v) {
        if (bytes == 4) Store32(p, v);
        else if (bytes == 2) Store16(p, v);
        else *p = static_cast<std::uint8_t>(v);
    };
    // Coverage 0..15 goes into the top nibble of the alpha byte: bits 24..31 at 32 bits and the
    // third byte (bits 16..23) in the 16-bit anti-aliased layout.
    const int alphaShift = depth == 32 ? 28 : 20;

    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* row = f->MemPixels + static_cast<std::ptrdiff_t>(y) * f->MemPitch;
        // Plain rows pack one bit per pixel, most significant first.
        if (type == RU_ZEZEVODA_NORMAL) {
            // one 16-bit read gives the eight pixels from any bit position
            const int lastByte = (x1 - 1) >> 3;
            for (int x = x0; x < x1; x += 8) {
                const int at = x >> 3, shift = x & 7;
                // Two bytes give the eight bits starting at any x: at x = 5 the shift is 5 and
                // bits 5..12 reach the low byte. The second byte is read only inside the glyph's
                // used bytes.
                const unsigned word = static_cast<unsigned>(row[at]) << 8 | (at + 1 <= lastByte ? row[at + 1] : 0u);
                const unsigned bits = (word << shift) >> 8;
                // The last group of a row can hold fewer than eight pixels.
                const int count = x1 - x < 8 ? x1 - x : 8;
                for (int k = 0; k < count; ++k)
                    if (bits & (0x80u >> k)) writePlain(destAt(x + k, y), C);
            }
            continue;
        }
        for (int x = x0; x < x1; ++x) {
            const int v = row[x];
            if (v == 0) continue;
            std::uint8_t* p = destAt(x, y);
            if (!aa) {
                // Plain two-colour glyphs use 1 for body and any other non-zero value for edge.
                writePlain(p, v == 1 ? C : E);
            } else if (!edge) {
                if (v > 15) continue;
                Store32(p, static_cast<std::uint32_t>(v) << alphaShift | C);
            } else {
                // The low nibble is body coverage and the high nibble edge coverage: body 0 is
                // edge only, body 15 is opaque body, anything else is mixed.
                const int b = v & 15, ec = v >> 4;
                if (b == 0) {
                    Store32(p, static_cast<std::uint32_t>(ec) << alphaShift | E);
                } else if (b == 15) {
                    Store32(p, (depth == 32 ? 0xFF000000u : 0x00FF0000u) | C);
                } else {
                    std::uint32_t alpha = 0;
                    const std::uint32_t mixed = MixedPixel(C, E, b, ec, depth == 32, &alpha);
                    if (depth == 32) {
                        Store32(p, mixed);
                    } else {
                        Store16(p, mixed);
                        // The mixed alpha, at most 16*14 + 15 = 239, goes into the third byte
                        // after the 5-6-5 colour.
                        p[2] = static_cast<std::uint8_t>(alpha);
                    }
                }
            }
        }
    }
}

}  // namespace RaZod
