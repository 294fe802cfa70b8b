// The string family over any char-code format, its narrow and wide forms, and the current-directory routines.
#include <cstring>

#include "Library/Main/DxChar.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Kernel32.h"

namespace RaZod {

namespace {

// Unit size when the family can work on the format (1, 2 or 4), else 0.
inline int FamilyUnit(int format) {
    // Any other unit size makes every routine of the family return its empty result.
    int unit = Char_GetUnitSize(format);
    return (unit == 1 || unit == 2 || unit == 4) ? unit : 0;
}

// Reads one unit in the machine's byte order through memcpy, whatever the format's own byte order
// is, so p needs no particular alignment.
inline std::uint32_t LoadUnit(const unsigned char* p, int unit) {
    switch (unit) {
        case 1: return *p;
        case 2: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        default: {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}

inline bool IsZeroUnit(const unsigned char* p, int unit) { return LoadUnit(p, unit) == 0; }

// Units before the terminator, looking at no more than maxUnits units; maxUnits when none is found.
std::uint32_t BoundedLength(const unsigned char* p, int unit, std::uint32_t maxUnits) {
    // One-byte units use memchr; wider units are read one at a time. Either way, nothing past
    // maxUnits units is read.
    if (unit == 1) {
        const void* zero = std::memchr(p, 0, maxUnits);
        return zero ? static_cast<std::uint32_t>(static_cast<const unsigned char*>(zero) - p) : maxUnits;
    }
    std::uint32_t n = 0;
    while (n < maxUnits && !IsZeroUnit(p + static_cast<std::size_t>(n) * unit, unit)) ++n;
    return n;
}

// Unbounded: the text must be terminated. The result is in units, not characters.
std::size_t Length(const unsigned char* p, int unit) {
    if (unit == 1) return std::strlen(reinterpret_cast<const char*>(p));
    std::size_t n = 0;
    while (!IsZeroUnit(p + n * unit, unit)) ++n;
    return n;
}

// The character at p for the walking routines: an invalid character is one unit whose code matches nothing.
struct WalkChar {
    std::uint32_t Code;
    int Bytes;
    bool Valid;
};

// When Char_GetCharCode reports a non-positive length, the raw unit comes back as an invalid
// character one unit wide, so the walks still advance.
inline WalkChar DecodeForWalk(const unsigned char* p, int format, int unit) {
    int n = 0;
    std::uint32_t code = Char_GetCharCode(p, format, &n);
    if (n <= 0) return {LoadUnit(p, unit), unit, false};
    return {code, n, true};
}

// Folds only the ASCII letters a to z.
inline std::uint32_t FoldUpper(std::uint32_t c) { return (c >= 0x61 && c <= 0x7A) ? c - 0x20 : c; }

// Tab through carriage return, and space.
inline bool IsSpaceCode(std::uint32_t c) { return (c >= 9 && c <= 13) || c == 32; }

// Reads sign and decimal digits after leading white space, one character at a time. Calls digit(value) for
// each digit and returns whether a minus sign came first.
template <typename DigitFunction>
bool ParseDecimal(const unsigned char* p, int format, DigitFunction digit) {
    // Stops at the terminator or at a character that does not decode, and advances p past each
    // character it reads.
    auto next = [&](std::uint32_t& code) {
        int n = 0;
        code = Char_GetCharCode(p, format, &n);
        if (n <= 0 || code == 0) return false;
        p += n;
        return true;
    };
    std::uint32_t c;
    // An empty text yields no digits and reports no sign.
    if (!next(c)) return false;
    while (IsSpaceCode(c))
        if (!next(c)) return false;
    bool negative = false;
    // At most one sign. A sign followed by the end reports the sign without any digits.
    if (c == '+' || c == '-') {
        negative = c == '-';
        if (!next(c)) return negative;
    }
    // Digits are read up to the first non-digit; anything after them is ignored. For example, "
    // -42x" calls digit with 4, then 2, and returns true.
    while (c >= '0' && c <= '9') {
        digit(static_cast<int>(c - '0'));
        if (!next(c)) break;
    }
    return negative;
}

}  // namespace

int Char_StringLength(int format, const void* text) {
    int unit = FamilyUnit(format);
    if (unit == 0) return 0;
    return static_cast<int>(Length(static_cast<const unsigned char*>(text), unit));
}

// The terminator is copied too. memmove allows the two areas to overlap.
void Char_StringCopy(int format, void* dest, const void* src) {
    int unit = FamilyUnit(format);
    if (unit == 0) return;
    std::size_t n = Length(static_cast<const unsigned char*>(src), unit);
    std::memmove(dest, src, (n + 1) * unit);
}

// size is in bytes. At most size/unit - 1 units are copied, followed by a terminator. For example,
// with size 7 and unit 2, two units and a terminator fill 6 bytes. A size smaller than one unit
// writes nothing.
void Char_StringCopySafe(int format, void* dest, std::uint32_t size, const void* src) {
    int unit = FamilyUnit(format);
    if (unit == 0 || size < static_cast<std::uint32_t>(unit)) return;
    std::uint32_t maxUnits = size / unit - 1;
    std::uint32_t n = BoundedLength(static_cast<const unsigned char*>(src), unit, maxUnits);
    auto* d = static_cast<unsigned char*>(dest);
    std::memmove(d, src, static_cast<std::size_t>(n) * unit);
    std::memset(d + static_cast<std::size_t>(n) * unit, 0, unit);
}

// Appends at the destination's terminator without any bound.
void Char_StringConcat(int format, void* dest, const void* src) {
    int unit = FamilyUnit(format);
    if (unit == 0) return;
    auto* d = static_cast<unsigned char*>(dest);
    Char_StringCopy(format, d + Length(d, unit) * unit, src);
}

void Char_StringConcatSafe(int format, void* dest, std::uint32_t size, const void* src) {
    int unit = FamilyUnit(format);
    if (unit == 0 || size < static_cast<std::uint32_t>(unit)) return;
    auto* d = static_cast<unsigned char*>(dest);
    // The destination's terminator is looked for only inside its size; without one nothing is appended.
    std::uint32_t maxUnits = size / unit - 1;
    std::uint32_t n = BoundedLength(d, unit, maxUnits);
    // When n equals maxUnits, the destination has no room left.
    if (n >= maxUnits) return;
    // The remaining bytes bound the copy. For example, with size 10, unit 1 and the destination
    // "abc", 7 bytes remain, so at most 6 units are appended.
    Char_StringCopySafe(format, d + static_cast<std::size_t>(n) * unit, size - n * unit, src);
}

// Copies up to count units and pads with zero units to exactly count units. No terminator is
// written when the source has count or more units. For example, count 5 with the source "ab"
// writes 'a', 'b' and three zeros.
void Char_StringCopyCount(int format, void* dest, const void* src, int count) {
    int unit = FamilyUnit(format);
    if (unit == 0 || count <= 0) return;
    std::uint32_t n = BoundedLength(static_cast<const unsigned char*>(src), unit, static_cast<std::uint32_t>(count));
    auto* d = static_cast<unsigned char*>(dest);
    std::memmove(d, src, static_cast<std::size_t>(n) * unit);
    std::memset(d + static_cast<std::size_t>(n) * unit, 0, static_cast<std::size_t>(count - n) * unit);
}

// The count is clamped to size/unit so that the padding stays inside size. A count of 0 or less
// passes through, and the copy then does nothing.
void Char_StringCopyCountSafe(int format, void* dest, std::uint32_t size, const void* src, int count) {
    int unit = FamilyUnit(format);
    if (unit == 0) return;
    std::uint32_t maxUnits = size / unit;
    if (count > 0 && static_cast<std::uint32_t>(count) > maxUnits) count = static_cast<int>(maxUnits);
    Char_StringCopyCount(format, dest, src, count);
}

// Compares raw unit values as unsigned numbers, so the order follows the units, not decoded
// characters.
int Char_StringCompare(int format, const void* a, const void* b) {
    int unit = FamilyUnit(format);
    if (unit == 0) return 0;
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    for (;; pa += unit, pb += unit) {
        std::uint32_t ua = LoadUnit(pa, unit), ub = LoadUnit(pb, unit);
        if (ua != ub) return ua < ub ? -1 : 1;
        if (ua == 0) return 0;
    }
}

// Compares at most count units; a count of 0 or less compares as equal.
int Char_StringCompareCount(int format, const void* a, const void* b, int count) {
    int unit = FamilyUnit(format);
    if (unit == 0) return 0;
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    for (int i = 0; i < count; ++i, pa += unit, pb += unit) {
        std::uint32_t ua = LoadUnit(pa, unit), ub = LoadUnit(pb, unit);
        if (ua != ub) return ua < ub ? -1 : 1;
        if (ua == 0) return 0;
    }
    return 0;
}

// Walks decoded characters and folds ASCII letters to upper case before comparing them.
int Char_StringCompareNoCase(int format, const void* a, const void* b) {
    int unit = FamilyUnit(format);
    if (unit == 0) return 0;
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    for (;;) {
        WalkChar ca = DecodeForWalk(pa, format, unit), cb = DecodeForWalk(pb, format, unit);
        if (ca.Valid && cb.Valid) {
            std::uint32_t ka = FoldUpper(ca.Code), kb = FoldUpper(cb.Code);
            if (ka != kb) {
                // When the folded codes differ, the character with the shorter encoding sorts
                // first; codes decide only between encodings of equal length.
                if (ca.Bytes != cb.Bytes) return ca.Bytes < cb.Bytes ? -1 : 1;
                return ka < kb ? -1 : 1;
            }
            // Both sides reached the terminator together.
            if (ka == 0) return 0;
        } else {
            // An invalid character has no length of its own, so it sorts before every character; the
            // terminator still sorts first, so that a text is never equal to a longer one. Two invalid
            // characters compare by their raw units, so equal texts stay equal.
            auto rank = [](const WalkChar& c) { return !c.Valid ? 1 : c.Code == 0 ? 0 : 2; };
            int ra = rank(ca), rb = rank(cb);
            if (ra != rb) return ra < rb ? -1 : 1;
            if (ca.Code != cb.Code) return ca.Code < cb.Code ? -1 : 1;
        }
        pa += ca.Bytes;
        pb += cb.Bytes;
    }
}

// b is read one byte per unit of a, and unit values are compared with byte values.
int Char_StringCompareAscii(int format, const void* a, const char* b) {
    int unit = FamilyUnit(format);
    if (unit == 0) return 0;
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = reinterpret_cast<const unsigned char*>(b);
    for (;; pa += unit, ++pb) {
        std::uint32_t ua = LoadUnit(pa, unit), ub = *pb;
        if (ua != ub) return ua < ub ? -1 : 1;
        if (ua == 0) return 0;
    }
}

// A code of 0 is never found. Invalid characters are stepped over without matching.
const void* Char_StringFindChar(int format, const void* text, std::uint32_t code) {
    int unit = FamilyUnit(format);
    if (unit == 0 || code == 0) return nullptr;
    const auto* p = static_cast<const unsigned char*>(text);
    for (;;) {
        WalkChar c = DecodeForWalk(p, format, unit);
        if (c.Valid) {
            if (c.Code == 0) return nullptr;
            if (c.Code == code) return p;
        }
        p += c.Bytes;
    }
}

// Matching is unit by unit, so a match may start inside a multi-unit character. An empty pattern
// matches at the start of the text.
const void* Char_StringFind(int format, const void* text, const void* pattern) {
    int unit = FamilyUnit(format);
    if (unit == 0) return nullptr;
    const auto* t = static_cast<const unsigned char*>(text);
    const auto* pat = static_cast<const unsigned char*>(pattern);
    std::size_t patternUnits = Length(pat, unit);
    if (patternUnits == 0) return text;
    const std::size_t patternBytes = patternUnits * unit;
    for (; !IsZeroUnit(t, unit); t += unit) {
        if (LoadUnit(t, unit) != LoadUnit(pat, unit)) continue;
        // Compare unit by unit so that a shorter text ends the test at its terminator.
        std::size_t i = unit;
        while (i < patternBytes && LoadUnit(t + i, unit) == LoadUnit(pat + i, unit)) i += unit;
        if (i == patternBytes) return t;
    }
    return nullptr;
}

namespace {

// Adds delta to each code in [first, lastCode], writing it in place. Invalid characters are left
// as they are. Returns null for an unsupported format.
void* ChangeCase(int format, void* text, std::uint32_t first, std::uint32_t lastCode, int delta) {
    int unit = FamilyUnit(format);
    if (unit == 0) return nullptr;
    auto* p = static_cast<unsigned char*>(text);
    for (;;) {
        WalkChar c = DecodeForWalk(p, format, unit);
        if (c.Valid) {
            if (c.Code == 0) break;
            if (c.Code >= first && c.Code <= lastCode)
                Char_PutCharCodeUnbounded(static_cast<std::uint32_t>(static_cast<int>(c.Code) + delta), format, p);
        }
        p += c.Bytes;
    }
    return text;
}

}  // namespace

// Shifts only ASCII a to z and A to Z.
void* Char_StringUpper(int format, void* text) { return ChangeCase(format, text, 0x61, 0x7A, -0x20); }
void* Char_StringLower(int format, void* text) { return ChangeCase(format, text, 0x41, 0x5A, 0x20); }

int Char_StringToInt(int format, const void* text) {
    if (text == nullptr || FamilyUnit(format) == 0) return 0;
    // Accumulated most significant digit first and clamped: the same value as the least-significant-first sum
    // with saturation at the int limits, and no intermediate overflow however many digits there are.
    std::int64_t magnitude = 0;
    bool negative = ParseDecimal(static_cast<const unsigned char*>(text), format, [&](int d) {
        // Growth stops once the magnitude passes 2^31, so the most it can reach is 0x80000000 * 10
        // + 9, which fits in 64 bits.
        if (magnitude <= 0x80000000LL) magnitude = magnitude * 10 + d;
    });
    // "-2147483649" gives 2147483649, which is at least 0x80000000, so the result is clamped to
    // the smallest int.
    if (negative) return magnitude >= 0x80000000LL ? static_cast<int>(-0x7FFFFFFF - 1) : static_cast<int>(-magnitude);
    return magnitude >= 0x7FFFFFFFLL ? 0x7FFFFFFF : static_cast<int>(magnitude);
}

// Unlike Char_StringToInt, this wraps modulo 2^64 rather than clamping, and 256 or more digits
// return -1.
std::int64_t Char_StringToInt64(int format, const void* text) {
    if (text == nullptr || FamilyUnit(format) == 0) return 0;
    std::uint64_t value = 0;
    int digits = 0;
    bool negative = ParseDecimal(static_cast<const unsigned char*>(text), format, [&](int d) {
        value = value * 10 + static_cast<std::uint64_t>(d);  // wraps modulo 2^64
        ++digits;
    });
    if (digits >= 256) return -1;
    // Two's-complement negation in unsigned arithmetic.
    if (negative) value = ~value + 1;
    return static_cast<std::int64_t>(value);
}

// dest must have room for a sign, up to 32 digits and a terminator.
void* Char_IntToString(int format, int value, void* dest, int radix) {
    if (FamilyUnit(format) == 0) return nullptr;
    auto* p = static_cast<unsigned char*>(dest);
    // A radix outside 2-36 has no digits: the result is an empty string rather than a division by zero.
    if (radix < 2 || radix > 36) {
        Char_PutCharCodeUnbounded(0, format, p);
        return dest;
    }
    // The magnitude is negated in unsigned arithmetic, so the smallest int yields 2147483648.
    std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    if (value < 0) p += Char_PutCharCodeUnbounded('-', format, p);
    char digits[40];
    int count = 0;
    do {
        std::uint32_t d = magnitude % static_cast<std::uint32_t>(radix);
        // Digits are produced least significant first, with lowercase letters from 10 up: 255 in
        // radix 16 gives "ff".
        digits[count++] = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
        magnitude /= static_cast<std::uint32_t>(radix);
    } while (magnitude != 0);
    while (count > 0) p += Char_PutCharCodeUnbounded(static_cast<unsigned char>(digits[--count]), format, p);
    Char_PutCharCodeUnbounded(0, format, p);
    return dest;
}

// ---- narrow and wide forms ----

int StringLengthA(const char* text) { return Char_StringLength(Char_GetNarrowCodeFormat(), text); }
// The A forms work on the narrow code format; every size is in bytes.
void StringCopyA(char* dest, const char* src) { Char_StringCopy(Char_GetNarrowCodeFormat(), dest, src); }
void StringCopySafeA(char* dest, std::uint32_t size, const char* src) {
    Char_StringCopySafe(Char_GetNarrowCodeFormat(), dest, size, src);
}
void StringConcatSafeA(char* dest, std::uint32_t size, const char* src) {
    Char_StringConcatSafe(Char_GetNarrowCodeFormat(), dest, size, src);
}
int StringCompareA(const char* a, const char* b) { return Char_StringCompare(Char_GetNarrowCodeFormat(), a, b); }

// The W forms work on the wide code format; every size is still in bytes.
void StringCopyW(char16_t* dest, const char16_t* src) { Char_StringCopy(Char_GetWideCodeFormat(), dest, src); }
void StringCopySafeW(char16_t* dest, std::uint32_t size, const char16_t* src) {
    Char_StringCopySafe(Char_GetWideCodeFormat(), dest, size, src);
}
void StringCopyCountSafeW(char16_t* dest, std::uint32_t size, const char16_t* src, int count) {
    Char_StringCopyCountSafe(Char_GetWideCodeFormat(), dest, size, src, count);
}
void StringConcatW(char16_t* dest, const char16_t* src) { Char_StringConcat(Char_GetWideCodeFormat(), dest, src); }
void StringConcatSafeW(char16_t* dest, std::uint32_t size, const char16_t* src) {
    Char_StringConcatSafe(Char_GetWideCodeFormat(), dest, size, src);
}
int StringCompareW(const char16_t* a, const char16_t* b) { return Char_StringCompare(Char_GetWideCodeFormat(), a, b); }
int StringCompareNoCaseW(const char16_t* a, const char16_t* b) {
    return Char_StringCompareNoCase(Char_GetWideCodeFormat(), a, b);
}
// The char16_t code is widened to a full code before the search.
const char16_t* StringFindCharW(const char16_t* text, char16_t code) {
    return static_cast<const char16_t*>(Char_StringFindChar(Char_GetWideCodeFormat(), text, code));
}
const char16_t* StringFindW(const char16_t* text, const char16_t* pattern) {
    return static_cast<const char16_t*>(Char_StringFind(Char_GetWideCodeFormat(), text, pattern));
}
char16_t* StringUpperW(char16_t* text) { return static_cast<char16_t*>(Char_StringUpper(Char_GetWideCodeFormat(), text)); }
char16_t* IntToStringW(int value, char16_t* dest, int radix) {
    return static_cast<char16_t*>(Char_IntToString(Char_GetWideCodeFormat(), value, dest, radix));
}

// ---- current directory ----

namespace {
// The stack buffers hold this many UTF-16 units.
constexpr std::uint32_t kDirectoryUnits = 1024;
}

// Returns 0 on success and -1 for a null path, a path that does not fit, or a failed call.
int Char_SetCurrentDirectory(const char16_t* path) {
    if (path == nullptr) return -1;
    const int wide = Char_GetWideCodeFormat();
    // A path that does not fit is refused: a cut path would name another folder.
    if (Char_ConvertString(path, -1, wide, nullptr, CHAR_MEASURE_SIZE, 1200) > static_cast<int>(kDirectoryUnits * 2))
        return -1;
    char16_t buffer[kDirectoryUnits];
    Char_ConvertString(path, -1, wide, buffer, sizeof buffer, 1200);
    // The API is loaded before the first call into it.
    WinAPI_EnsureLoaded();
    return WinAPI_SetCurrentDirectoryW(buffer) ? 0 : -1;
}

char16_t* Char_GetCurrentDirectory(char16_t* dest, std::uint32_t size) {
    // A null destination is returned as it is.
    if (dest == nullptr) return dest;
    WinAPI_EnsureLoaded();
    char16_t buffer[kDirectoryUnits];
    buffer[0] = 0;
    char16_t* path = buffer;
    // GetCurrentDirectoryW returns the required size, terminator included, when the buffer is too
    // small, the length without the terminator on success, and 0 on failure.
    Win32::DWORD n = WinAPI_GetCurrentDirectoryW(kDirectoryUnits, buffer);
    if (n >= kDirectoryUnits) {
        // Longer than the stack area: read it whole rather than hand back a cut path.
        path = static_cast<char16_t*>(DXALLOC((static_cast<std::size_t>(n) + 1) * sizeof(char16_t)));
        // A result above n means the path grew between the two calls. In that case, or when the
        // allocation fails, the result falls back to an empty string.
        if (path == nullptr || WinAPI_GetCurrentDirectoryW(n + 1, path) > n) {
            if (path) DXFREE(path);
            path = buffer;
            buffer[0] = 0;
        }
    } else if (n == 0) {
        // A failed call hands back an empty string.
        buffer[0] = 0;
    }
    // The path is converted into dest, with size as the conversion's destination size.
    Char_ConvertString(path, -1, 1200, dest, size, Char_GetWideCodeFormat());
    // Only a heap copy is freed; the stack buffer is left alone.
    if (path != buffer) DXFREE(path);
    return dest;
}

}  // namespace RaZod
