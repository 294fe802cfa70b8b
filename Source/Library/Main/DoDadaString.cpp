// The public draw-string and string-width functions and the texture drawing routines.
#include "Library/Main/DoDadaString.h"

#include <array>
#include <cstdarg>
#include <cstring>

#include "Library/Main/DoDadaDrawInternal.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxCharFormat.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCallsInternal.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxMask.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxWindow.h"

namespace RaZod {

namespace {

// Byte sizes of the stack buffers: WideText's conversion buffer, GetStringWidthWithFont's copy of
// the units to measure, and the formatted text of DrawFormatStringDefaultFont.
constexpr int LocalConvertBytes = 1024;
constexpr int LocalCopyBytes = 512;
constexpr int FormatBufferBytes = 2048;

// -2 selects the default font; every other value, valid or not, passes through and is checked by
// later lookups.
int ResolveHandle(int handle) { return handle == -2 ? GetDefaultFontHandle() : handle; }

// A narrow text in the font's own format turned into the library's wide format; the buffer is the local one or an
// allocated one sized by what the conversion can write (a 4-byte source unit can give two UTF-16 units).
class WideText {
public:
    // format: the text's char-code format. ok() is false when the allocation failed.
    WideText(const void* text, int format) {
        // A null text counts as length 0. Example: 100 source units of 1 byte into 2-byte wide
        // units need (100 + 1) * 2 + 32 = 234 bytes and fit the local buffer; 600 such units need
        // 1,234 bytes and are allocated.
        const int n = text != nullptr ? Char_StringLength(format, text) : 0;
        const int wide = Char_GetWideCodeFormat();
        const int srcUnit = Char_GetUnitSize(format), wideUnit = Char_GetUnitSize(wide);
        const std::uint64_t perUnit = srcUnit == 4 && wideUnit == 2 ? 4u : static_cast<std::uint64_t>(wideUnit);
        const std::uint64_t need = (static_cast<std::uint64_t>(n) + 1) * perUnit + 32;
        std::uint32_t size = LocalConvertBytes;
        void* buffer = local_;
        if (need > LocalConvertBytes) {
            // A need beyond int range, or a failed allocation, returns with text_ still null,
            // which ok() reports.
            if (need > 0x7FFFFFFFu) return;
            buffer = allocated_ = DXALLOC(static_cast<std::size_t>(need));
            if (allocated_ == nullptr) return;
            size = static_cast<std::uint32_t>(need);
        }
        text_ = static_cast<char16_t*>(buffer);
        // The terminator is written before converting, so a null text or a failed conversion still
        // leaves an empty string with length 0 and ok() true.
        text_[0] = 0;
        if (text != nullptr) {
            const int bytes = Char_ConvertString(text, -1, format, buffer, size, wide);
            if (bytes > 0) {
                // The returned byte count is treated as including one terminating unit, which is
                // taken off: 12 bytes of 2-byte units give 6 units and length 5.
                length_ = bytes / wideUnit;
                if (length_ != 0) --length_;
            }
        }
    }
    ~WideText() {
        if (allocated_ != nullptr) DXFREE(allocated_);
    }
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;
    bool ok() const { return text_ != nullptr; }
    const char16_t* text() const { return text_; }
    int length() const { return length_; }

private:
    alignas(4) char16_t local_[LocalConvertBytes / 2];
    void* allocated_ = nullptr;
    char16_t* text_ = nullptr;
    int length_ = 0;
};

std::array<int, 4> ClipArray() {
    const Win32::RECT& c = DrawSettings.Clip;
    return {c.left, c.top, c.right, c.bottom};
}

// One wide draw: the checks and steps every wide draw function takes before and after its drawing routine.
// makeRect gives the affected rectangle; stopRight: the call does nothing when its left edge is at or beyond the
// clip's right edge.
template <class MakeRect, class Draw>
int RunStringDraw(const char16_t* text, int length, int handle, bool stopRight, MakeRect&& makeRect, Draw&& draw) {
    // An empty text, a zero length or an empty clip returns 0 before the font is looked up; a
    // negative length passes on. An unknown handle is logged and gives -1.
    if (text == nullptr || text[0] == 0 || length == 0 || DrawSettings.ClipEmpty) return 0;
    WaitWhileInactive();
    FontHandleRecord* font = Font_GetRecord(handle);
    if (font == nullptr) {
        Log_AddTextUtf16(u"フォントハンドル値が異常です\n");
        return -1;
    }
    Ensure2DProjection();
    // Subtract blending is emulated only for texture-cache fonts, and only when the graphics
    // system has no native subtract blend.
    const bool emulate = DrawSettings.BlendMode == 3 && !GraphicsSys.NativeSubtractBlend && font->TextureCache;
    const bool mask = MaskScreen.Effective != 0;
    // Without emulation or a mask screen the affected rectangle is never computed, so stopRight
    // has no effect.
    if (!emulate && !mask) return draw(font, false);
    const Win32::RECT rect = makeRect(font);
    if (stopRight && rect.left >= DrawSettings.Clip.right) return 0;
    // Masked drawing wraps the emulation. The emulation begins after the mask's begin and ends
    // before its end, both on the same rectangle.
    if (mask) BeginMaskedDrawing(rect);
    int result;
    if (emulate) {
        const int r[4] = {rect.left, rect.top, rect.right, rect.bottom};
        BeginSubtractBlendEmulation(r);
        // Only here is the draw handed true; every draw lambda in this file ignores that flag.
        result = draw(font, true);
        EndSubtractBlendEmulation(r);
    } else {
        result = draw(font, false);
    }
    if (mask) EndMaskedDrawing(rect);
    return result;
}

// Int addition done in 64 bits and saturated, so positions near int's limits do not wrap.
int Sum(long long a, long long b) { return Font_SaturateInt(a + b); }

// The affected rectangle of the scaled functions (x, y already truncated).
Win32::RECT ExtendRect(int x, int y, double scaleY, const FontHandleRecord* font, int vertical) {
    const Win32::RECT& c = DrawSettings.Clip;
    const int extent = Sum(Font_TruncSaturate(font->Metrics.Height * scaleY), 3);
    Win32::RECT r = vertical ? Win32::RECT{x, y, Sum(x, extent), c.bottom} : Win32::RECT{x, y, c.right, Sum(y, extent)};
    return FitDrawRectToClip(r);
}

// The width functions' measuring.
int MeasureWide(const char16_t* text, int length, int limit, int handle, int vertical, int scaleFlag, double scaleX) {
    // An unknown handle gives -1. When length is 0 the text is measured to its terminator, cut to
    // limit when limit is between 0 and that length: a 10-unit text with limit 4 measures 4 units.
    // A nonzero length is used as is and limit is ignored.
    FontHandleRecord* font = Font_GetRecord(handle);
    if (font == nullptr) return -1;
    if (length == 0) {
        length = text != nullptr ? WideStringLength(text) : 0;
        if (limit >= 0 && limit <= length) length = limit;
    }
    // The string core runs with its first argument 0, where the texture routines pass 1, with
    // origin 0, 0, colour and edge colour 0 and no clip; its result is returned as the width.
    return Font_DrawStringCore(0, 0, 0, 0.0f, 0.0f, 1, scaleFlag, scaleX, 1.0, 0, 0.0f, 0.0f, 0.0, text, 0, nullptr,
                               nullptr, font, 0, length, vertical, nullptr);
}

}  // namespace

// ---- the texture routines ----

int Font_DrawStringByTexture(int x, int y, float xf, float yf, int intCoords, const char16_t* text, int length,
                             std::uint32_t color, FontHandleRecord* font, std::uint32_t edgeColor, int vertical) {
    // A null font or a font without a texture cache returns 0. The cache texture is rebuilt here
    // only when DrawResourceLost is 1, while the scaled and rotated routines below call
    // Font_CreateCacheTexture every time. Each routine returns 0 whatever the core returns.
    if (font == nullptr || !font->TextureCache) return 0;
    if (font->DrawResourceLost == 1) Font_CreateCacheTexture(font, 0);
    const std::array<int, 4> clip = ClipArray();
    Font_DrawStringCore(1, x, y, xf, yf, intCoords, 0, 1.0, 1.0, 0, 0.0f, 0.0f, 0.0, text, color, nullptr,
                        clip.data(), font, edgeColor, length, vertical, nullptr);
    return 0;
}

int Font_DrawExtendStringByTexture(int x, int y, float xf, float yf, int intCoords, double scaleX, double scaleY,
                                   const char16_t* text, int length, std::uint32_t color, FontHandleRecord* font,
                                   std::uint32_t edgeColor, int vertical) {
    if (font == nullptr || !font->TextureCache) return 0;
    Font_CreateCacheTexture(font, 0);
    const std::array<int, 4> clip = ClipArray();
    // Scale flag 1 with both scales; the rotation flag, centre and angle stay 0.
    Font_DrawStringCore(1, x, y, xf, yf, intCoords, 1, scaleX, scaleY, 0, 0.0f, 0.0f, 0.0, text, color, nullptr,
                        clip.data(), font, edgeColor, length, vertical, nullptr);
    return 0;
}

int Font_DrawRotateStringByTexture(int x, int y, float xf, float yf, int intCoords, double scaleX, double scaleY,
                                   float centreX, float centreY, double angle, const char16_t* text, int length,
                                   std::uint32_t color, FontHandleRecord* font, std::uint32_t edgeColor,
                                   int vertical) {
    if (font == nullptr || !font->TextureCache) return 0;
    Font_CreateCacheTexture(font, 0);
    const std::array<int, 4> clip = ClipArray();
    // Rotation flag 1 with the centre and angle, on top of the scale flag.
    Font_DrawStringCore(1, x, y, xf, yf, intCoords, 1, scaleX, scaleY, 1, centreX, centreY, angle, text, color,
                        nullptr, clip.data(), font, edgeColor, length, vertical, nullptr);
    return 0;
}

// ---- wide draw functions ----

int DrawStringWithFontW(int x, int y, const char16_t* text, int length, std::uint32_t color, int fontHandle,
                        std::uint32_t edgeColor, int vertical) {
    // Only the unrotated functions pass stopRight, since their rectangle's left edge is where the
    // text begins.
    return RunStringDraw(
        text, length, fontHandle, true,
        [&](const FontHandleRecord* font) {
            const Win32::RECT& c = DrawSettings.Clip;
            // g is half the font's ExtraHeight. Example, Height 16 and ExtraHeight 4: horizontal
            // text at y 50 covers 48 to 69, and vertical text at x 100 covers 102 to 123.
            const int g = font->Metrics.ExtraHeight >> 1, h = font->Metrics.Height;
            const Win32::RECT r = vertical ? Win32::RECT{Sum(x, g), y, Sum(Sum(x, 2LL * g), h + 3LL), c.bottom}
                                           : Win32::RECT{x, Sum(y, -g), c.right, Sum(y, h + 3LL)};
            return FitDrawRectToClip(r);
        },
        [&](FontHandleRecord* font, bool) {
            // Texture-cache fonts get the integer origin both as int and as float with intCoords
            // 1; other fonts go to the memory-image routine.
            if (font->TextureCache)
                return Font_DrawStringByTexture(x, y, static_cast<float>(x), static_cast<float>(y), 1, text, length,
                                                color, font, edgeColor, vertical);
            return Font_DrawStringByMemImg(x, y, text, length, color, font, edgeColor, vertical);
        });
}

int DrawExtendStringFWithFontW(float x, float y, double scaleX, double scaleY, const char16_t* text, int length,
                               std::uint32_t color, int fontHandle, std::uint32_t edgeColor, int vertical) {
    // The truncated position serves the rectangle and the memory-image path. Texture fonts get the
    // float position with intCoords 0, so x 10.7 is drawn at 10.7 while its rectangle starts at
    // 10.
    const int ix = Font_TruncSaturate(x), iy = Font_TruncSaturate(y);
    return RunStringDraw(
        text, length, fontHandle, true,
        [&](const FontHandleRecord* font) { return ExtendRect(ix, iy, scaleY, font, vertical); },
        [&](FontHandleRecord* font, bool) {
            if (font->TextureCache)
                return Font_DrawExtendStringByTexture(ix, iy, x, y, 0, scaleX, scaleY, text, length, color, font,
                                                      edgeColor, vertical);
            return Font_DrawExtendStringByMemImg(ix, iy, scaleX, scaleY, text, length, color, font, edgeColor,
                                                 vertical);
        });
}

int DrawExtendStringWithFontW(int x, int y, double scaleX, double scaleY, const char16_t* text, int length,
                              std::uint32_t color, int fontHandle, std::uint32_t edgeColor, int vertical) {
    return RunStringDraw(
        text, length, fontHandle, true,
        [&](const FontHandleRecord* font) { return ExtendRect(x, y, scaleY, font, vertical); },
        [&](FontHandleRecord* font, bool) {
            if (font->TextureCache)
                return Font_DrawExtendStringByTexture(x, y, static_cast<float>(x), static_cast<float>(y), 1, scaleX,
                                                      scaleY, text, length, color, font, edgeColor, vertical);
            return Font_DrawExtendStringByMemImg(x, y, scaleX, scaleY, text, length, color, font, edgeColor,
                                                 vertical);
        });
}

int DrawRotateStringWithFontW(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                              double angle, std::uint32_t color, int fontHandle, std::uint32_t edgeColor,
                              int vertical, const char16_t* text, int length) {
    // The affected rectangle is the whole clip and stopRight is false, since a rotated text's left
    // edge says nothing about where it reaches. The texture path passes float origin 0, 0 with
    // intCoords 1, so only the integer x, y place it.
    return RunStringDraw(
        text, length, fontHandle, false, [&](const FontHandleRecord*) { return DrawSettings.Clip; },
        [&](FontHandleRecord* font, bool) {
            if (font->TextureCache)
                return Font_DrawRotateStringByTexture(x, y, 0.0f, 0.0f, 1, scaleX, scaleY,
                                                      static_cast<float>(centreX), static_cast<float>(centreY), angle,
                                                      text, length, color, font, edgeColor, vertical);
            return Font_DrawRotateStringByMemImg(x, y, scaleX, scaleY, centreX, centreY, angle, text, length, color,
                                                 font, edgeColor, vertical);
        });
}

// ---- narrow draw functions ----

namespace {

// Converts text with the font's format and hands it to draw(wideText, length).
template <class Draw>
int WithWideText(int* handle, const char* text, Draw&& draw) {
    *handle = ResolveHandle(*handle);
    // The handle was resolved in place, so the wide function receives the same handle whose format
    // converts the text. A negative format or a failed conversion buffer gives -1.
    const int format = GetFontCharCodeFormatOfHandle(*handle);
    if (format < 0) return -1;
    WideText wide(text, format);
    if (!wide.ok()) return -1;
    return draw(wide.text(), wide.length());
}

}  // namespace

int DrawStringWithFont(int x, int y, const char* text, std::uint32_t color, int fontHandle, std::uint32_t edgeColor,
                       int vertical) {
    return WithWideText(&fontHandle, text, [&](const char16_t* wide, int length) {
        return DrawStringWithFontW(x, y, wide, length, color, fontHandle, edgeColor, vertical);
    });
}

int DrawExtendStringWithFont(float x, float y, double scaleX, double scaleY, const char* text, std::uint32_t color,
                             int fontHandle, std::uint32_t edgeColor, int vertical) {
    // This narrow function takes a float position and goes through the float wide function, so
    // sub-pixel positions survive.
    return WithWideText(&fontHandle, text, [&](const char16_t* wide, int length) {
        return DrawExtendStringFWithFontW(x, y, scaleX, scaleY, wide, length, color, fontHandle, edgeColor, vertical);
    });
}

int DrawRotateStringWithFont(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                             double angle, std::uint32_t color, int fontHandle, std::uint32_t edgeColor,
                             int vertical, const char* text) {
    return WithWideText(&fontHandle, text, [&](const char16_t* wide, int length) {
        return DrawRotateStringWithFontW(x, y, scaleX, scaleY, centreX, centreY, angle, color, fontHandle, edgeColor,
                                         vertical, wide, length);
    });
}

int DrawStringDefaultFont(int x, int y, const char* text, std::uint32_t color, std::uint32_t edgeColor) {
    // The default font, drawn horizontally with the given edge colour.
    return DrawStringWithFont(x, y, text, color, -2, edgeColor, 0);
}

int DrawFormatStringDefaultFont(int x, int y, std::uint32_t color, const char* format, ...) {
    const int fontFormat = GetFontCharCodeFormatOfHandle(GetDefaultFontHandle());
    if (fontFormat < 0) return -1;
    // A format without a positive unit size gives -1 before anything is formatted.
    const int unit = Char_GetUnitSize(fontFormat);
    if (unit <= 0) return -1;
    alignas(4) char buffer[FormatBufferBytes];
    // The first four bytes are zeroed so that, if the formatter writes nothing, the buffer still
    // reads as an empty string for any unit size up to 4.
    std::memset(buffer, 0, 4);
    va_list args;
    va_start(args, format);
    // the engine counts code units of the result: the buffer holds 2,048 bytes of them
    Char_FormatStringV(fontFormat, 0, Char_GetNarrowCodeFormat(), Char_GetWideCodeFormat(), buffer,
                       FormatBufferBytes / unit, format, args);
    va_end(args);
    // The formatted text is drawn in the default font with edge colour 0, horizontally.
    return DrawStringWithFont(x, y, buffer, color, -2, 0, 0);
}

// ---- widths ----

int GetStringWidthWithFontW(const char16_t* text, int length, int limit, int fontHandle, int vertical) {
    // Scale flag 0 with scale 1.0, the plain width.
    return MeasureWide(text, length, limit, fontHandle, vertical, 0, 1.0);
}

int GetExtendStringWidthWithFontW(double scaleX, const char16_t* text, int length, int limit, int fontHandle,
                                  int vertical) {
    // Scale flag 1 with only scaleX; the vertical scale stays 1.0.
    return MeasureWide(text, length, limit, fontHandle, vertical, 1, scaleX);
}

int GetStringWidthWithFont(const char* text, int length, int fontHandle, int vertical) {
    fontHandle = ResolveHandle(fontHandle);
    const void* source = text;
    int limit = length;
    alignas(4) char local[LocalCopyBytes];
    void* allocated = nullptr;
    int format = -1;
    // For a non-negative length, the first min(length, string length) units are copied and eight
    // zero units appended, so the conversion stops after them. Example: length 5 of a 10-unit text
    // with 1-byte units gives 5 bytes plus 8, 13 in all, in the local buffer.
    if (length >= 0) {
        format = GetFontCharCodeFormatOfHandle(fontHandle);
        if (format < 0) return -1;
        const int unit = Char_GetUnitSize(format);
        if (unit <= 0) return -1;
        const int n = text != nullptr ? Char_StringLength(format, text) : 0;
        const int count = length < n ? length : n;
        const std::size_t bytes = static_cast<std::size_t>(count) * unit, total = bytes + 8u * unit;
        char* copy = local;
        // Copies over 512 bytes are allocated, and a failed allocation returns -1.
        if (total > LocalCopyBytes) {
            allocated = DXALLOC(total);
            if (allocated == nullptr) return -1;
            copy = static_cast<char*>(allocated);
        }
        if (bytes != 0) std::memcpy(copy, text, bytes);
        std::memset(copy + bytes, 0, 8u * unit);
        source = copy;
        limit = count;
    } else {
        format = GetFontCharCodeFormatOfHandle(fontHandle);
        if (format < 0) return -1;
    }
    int result = -1;
    {
        WideText wide(source, format);
        // The copy already ends after the units asked for. Its converted length is the limit: a unit of the font's
        // format may give two UTF-16 units, and a limit counted in the font's units would measure too few.
        if (length >= 0 && wide.ok()) limit = wide.length();
        // Length 0 makes MeasureWide find the converted text's end itself and cut it to limit. A
        // failed WideText leaves the result at -1.
        if (wide.ok()) result = GetStringWidthWithFontW(wide.text(), 0, limit, fontHandle, vertical);
    }
    // The copy is freed only after the WideText built from it has gone.
    if (allocated != nullptr) DXFREE(allocated);
    return result;
}

int GetStringWidthDefaultFont(const char* text, int length, int vertical) {
    // The default font with the given length and direction.
    return GetStringWidthWithFont(text, length, -2, vertical);
}

}  // namespace RaZod
