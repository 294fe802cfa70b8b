// Char-code formats and conversion (provisional form: the Unicode formats only, until the code tables arrive).
#include "Library/Main/DxChar.h"

#include <cstring>

namespace RaZod {

namespace {
int s_narrow = 0;
int s_wide = 0;
}  // namespace

int Char_InitDefaultCharCodeFormat() {
    if (s_narrow == 0) s_narrow = DX_CHARCODEFORMAT_UTF8;
    if (s_wide == 0) s_wide = DX_CHARCODEFORMAT_UTF16LE;
    return 0;
}
void Char_SetNarrowCodeFormat(int format) {
    s_narrow = format;
    if (s_wide == 0) s_wide = DX_CHARCODEFORMAT_UTF16LE;
}
int SetNarrowCharCodeFormat(int format) {
    Char_SetNarrowCodeFormat(format);
    return 0;
}
int Char_GetNarrowCodeFormat() {
    Char_InitDefaultCharCodeFormat();
    return s_narrow;
}
int Char_GetWideCodeFormat() {
    Char_InitDefaultCharCodeFormat();
    return s_wide;
}

int Char_GetUnitSize(int format) {
    switch (format) {
        case 1200: case 1201: return 2;
        case 32766: case 32767: return 4;
        case 932: case 936: case 949: case 950: case 1252: case 32764: case 32765: case 65001: return 1;
        default: return -1;
    }
}

int Char_GetCharBytes(const void* text, int format) {
    const auto* p = static_cast<const unsigned char*>(text);
    switch (format) {
        case 65001:
            if (p[0] < 0x80) return 1;
            if ((p[0] & 0xE0) == 0xC0) return 2;
            if ((p[0] & 0xF0) == 0xE0) return 3;
            if ((p[0] & 0xF8) == 0xF0) return 4;
            return -1;
        case 1200: {
            unsigned u = p[0] | (p[1] << 8);
            return (u >= 0xD800 && u < 0xDC00) ? 4 : 2;
        }
        case 1201: {
            unsigned u = (p[0] << 8) | p[1];
            return (u >= 0xD800 && u < 0xDC00) ? 4 : 2;
        }
        case 32766: case 32767: return 4;
        default: return Char_GetUnitSize(format);
    }
}

std::uint32_t Char_GetCharCode(const void* text, int format, int* bytes) {
    const auto* p = static_cast<const unsigned char*>(text);
    int n = Char_GetCharBytes(text, format);
    if (bytes) *bytes = n < 0 ? 0 : n;
    if (n < 0) return 0;
    switch (format) {
        case 65001: {
            if (n == 1) return p[0];
            std::uint32_t c = p[0] & (0x7F >> n);
            for (int i = 1; i < n; ++i) c = (c << 6) | (p[i] & 0x3F);
            return c;
        }
        case 1200: case 1201: {
            auto unit = [&](int i) -> std::uint32_t {
                return format == 1200 ? (p[i] | (p[i + 1] << 8)) : ((p[i] << 8) | p[i + 1]);
            };
            std::uint32_t u = unit(0);
            if (n == 4) return 0x10000 + ((u & 0x3FF) << 10) + (unit(2) & 0x3FF);
            return u;
        }
        case 32766: return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        case 32767: return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        default: return p[0];
    }
}

int Char_PutCharCode(std::uint32_t code, int format, void* dest, std::uint32_t size) {
    unsigned char b[4];
    int n = 0;
    switch (format) {
        case 65001:
            if (code < 0x80) { b[0] = static_cast<unsigned char>(code); n = 1; }
            else if (code < 0x800) { b[0] = 0xC0 | (code >> 6); b[1] = 0x80 | (code & 0x3F); n = 2; }
            else if (code < 0x10000) { b[0] = 0xE0 | (code >> 12); b[1] = 0x80 | ((code >> 6) & 0x3F); b[2] = 0x80 | (code & 0x3F); n = 3; }
            else { b[0] = 0xF0 | (code >> 18); b[1] = 0x80 | ((code >> 12) & 0x3F); b[2] = 0x80 | ((code >> 6) & 0x3F); b[3] = 0x80 | (code & 0x3F); n = 4; }
            break;
        case 1200: case 1201: {
            std::uint32_t u[2];
            int units = 1;
            if (code >= 0x10000) { u[0] = 0xD800 + ((code - 0x10000) >> 10); u[1] = 0xDC00 + ((code - 0x10000) & 0x3FF); units = 2; }
            else u[0] = code;
            for (int i = 0; i < units; ++i) {
                if (format == 1200) { b[2 * i] = u[i] & 0xFF; b[2 * i + 1] = u[i] >> 8; }
                else { b[2 * i] = u[i] >> 8; b[2 * i + 1] = u[i] & 0xFF; }
            }
            n = units * 2;
            break;
        }
        case 32766: b[0] = code & 0xFF; b[1] = (code >> 8) & 0xFF; b[2] = (code >> 16) & 0xFF; b[3] = code >> 24; n = 4; break;
        case 32767: b[3] = code & 0xFF; b[2] = (code >> 8) & 0xFF; b[1] = (code >> 16) & 0xFF; b[0] = code >> 24; n = 4; break;
        default:
            if (code > 0xFF) return 0;
            b[0] = static_cast<unsigned char>(code);
            n = 1;
    }
    if (static_cast<std::uint32_t>(n) > size) return 0;
    if (dest) std::memcpy(dest, b, static_cast<std::size_t>(n));
    return n;
}

int Char_GetCharCount(const void* text, int format) {
    const auto* p = static_cast<const unsigned char*>(text);
    int count = 0;
    for (;;) {
        int n;
        std::uint32_t c = Char_GetCharCode(p, format, &n);
        if (n == 0 || c == 0) return count;
        ++count;
        p += n;
    }
}

std::uint32_t Char_ConvertCharCode(std::uint32_t code, int, int) { return code; }

int Char_ConvertString(const void* src, int srcLength, int srcFormat, void* dst, std::uint32_t dstSize, int dstFormat) {
    int unit = Char_GetUnitSize(srcFormat);
    int dunit = Char_GetUnitSize(dstFormat);
    if (unit < 0 || dunit < 0) return -1;
    if (dst != nullptr && dstSize < static_cast<std::uint32_t>(dunit)) return 0;
    const auto* p = static_cast<const unsigned char*>(src);
    auto* out = static_cast<unsigned char*>(dst);
    std::uint32_t written = 0;
    long long unitsLeft = srcLength < 0 ? -1 : srcLength;
    for (;;) {
        if (unitsLeft == 0) break;
        int n;
        std::uint32_t c = Char_GetCharCode(p, srcFormat, &n);
        if (n == 0 || c == 0) break;
        if (unitsLeft > 0) {
            unitsLeft -= n / unit;
            if (unitsLeft < 0) break;
        }
        int w = Char_PutCharCode(c, dstFormat, out ? out + written : nullptr,
                                 out ? dstSize - written - static_cast<std::uint32_t>(dunit) : 0xFFFFFFFFu);
        if (w == 0 && out) break;
        written += static_cast<std::uint32_t>(w);
        p += n;
    }
    if (out) std::memset(out + written, 0, static_cast<std::size_t>(dunit));
    return static_cast<int>(written) + dunit;
}

}  // namespace RaZod
