// The scanf engine: literals, integers, floating point, words, characters and scan sets from any char-code format.
#include "Library/Main/DxCharFormat.h"

#include <cstring>
#include <utility>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxCharFormatText.h"
#include "Library/Main/VeVovori.h"

namespace RaZod {

namespace {

using CharFormatDetail::DecodedText;
// Caps the digits one integer directive collects and sizes each digit buffer of ScanFloat. In
// ScanFloat, digits past 255 in a part are still consumed from the source, but they are not
// stored.
constexpr int kMaxDigits = 255;
// Add ignores every entry after the 1024th, low codes and duplicates included, so High can never
// overflow.
constexpr int kMaxSetEntries = 1024;

// Only tab, line feed, carriage return and space count as white space here, both in the format and
// in the source.
inline bool IsSpace(std::uint32_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// None means no modifier, Short comes from h/H, Long from l/L and Int64 from I64. For integers,
// None and Long both store 32 bits. For floating point, only Long stores a double.
enum class Size { None, Short, Long, Int64 };

// Returns the value of a hexadecimal digit code only when it is below base, else -1. For example,
// 'a' in base 10 gives 10, which is not below 10, so the result is -1; '8' in base 8 is also -1.
int DigitValue(std::uint32_t c, int base) {
    int v;
    if (c >= '0' && c <= '9') v = static_cast<int>(c - '0');
    else if (c >= 'a' && c <= 'f') v = static_cast<int>(c - 'a') + 10;
    else if (c >= 'A' && c <= 'F') v = static_cast<int>(c - 'A') + 10;
    else return -1;
    return v < base ? v : -1;
}

// The scan state: source codes and position, the width of the current directive.
struct Scanner {
    // The codes must end with a 0 code: Peek, AtEnd and SkipSpace all rely on it to stop.
    const std::uint32_t* Src;
    std::size_t Pos = 0;

    // At the end of the source this returns the terminator 0, which matches no digit, literal or
    // set entry.
    std::uint32_t Peek() const { return Src[Pos]; }
    bool AtEnd() const { return Src[Pos] == 0; }
    void SkipSpace() {
        while (IsSpace(Src[Pos])) ++Pos;
    }
};

// Width left of a directive: -1 means no limit.
struct WidthLeft {
    // Starting at -1, Take never brings the count to 0, so UsedUp stays false for an unlimited
    // width.
    int Left;
    bool UsedUp() const { return Left == 0; }
    // Does nothing at 0 or below: a used-up width stays used up and an unlimited one stays
    // unlimited.
    void Take() {
        if (Left > 0) --Left;
    }
};

// A null target is a suppressed directive and stores nothing. Otherwise the low 16, 32 or 64 bits
// are written as a two's-complement integer through memcpy, so the target needs no particular
// alignment. For example, 70000 stored as Short keeps 0x1170, which is 4464.
void StoreInteger(void* target, Size size, std::uint64_t value) {
    if (target == nullptr) return;
    switch (size) {
        case Size::Short: {
            auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
            std::memcpy(target, &v, sizeof v);
            break;
        }
        case Size::Int64: {
            auto v = static_cast<std::int64_t>(value);
            std::memcpy(target, &v, sizeof v);
            break;
        }
        // None and Long both land here, as 32 bits.
        default: {
            auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
            std::memcpy(target, &v, sizeof v);
            break;
        }
    }
}

// Collects digits of `base` (at most the width and 255) and accumulates them with wrapping. Returns the digit
// count.
int CollectDigits(Scanner& s, WidthLeft& width, int base, std::uint64_t& value) {
    int count = 0;
    // The 255 cap stops collection even with width left; further digits stay in the source for the
    // next directive.
    while (!width.UsedUp() && count < kMaxDigits) {
        int digit = DigitValue(s.Peek(), base);
        if (digit < 0) break;
        // Wraps modulo 2^64 instead of failing on overflow.
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        ++s.Pos;
        width.Take();
        ++count;
    }
    return count;
}

// Returns false when the scan ends.
bool ScanInteger(Scanner& s, std::uint32_t conversion, int width, Size size, void* target) {
    // Leading white space is skipped before the width starts counting.
    s.SkipSpace();
    if (s.AtEnd()) return false;
    WidthLeft w{width};
    bool negative = false;
    // Only a minus sign is accepted. A leading plus is no digit, so CollectDigits finds none and
    // the directive fails. The minus counts against the width: with width 1, "-5" fails.
    if (s.Peek() == '-') {
        negative = true;
        ++s.Pos;
        w.Take();
        if (w.UsedUp() || s.AtEnd()) return false;
    }
    int base = 10;
    std::uint64_t value = 0;
    // d, D, u and U keep base 10; u also accepts a minus sign and wraps it like d.
    switch (conversion) {
        case 'o': case 'O': base = 8; break;
        case 'x': case 'X': base = 16; break;
        // With i or I, a leading "0x" selects hexadecimal and any other leading 0 selects octal.
        // Only a lowercase x is recognised: "0X1" stores 0 and leaves "X1" in the source.
        case 'i': case 'I':
            if (s.Peek() == '0') {
                ++s.Pos;
                w.Take();
                // A lone 0 (at the end of the source, the width or before a non-octal code) is the value 0.
                if (w.UsedUp() || s.AtEnd()) {
                    StoreInteger(target, size, 0);
                    return true;
                }
                if (s.Peek() == 'x') {
                    ++s.Pos;
                    w.Take();
                    base = 16;
                } else {
                    base = 8;
                    // "09" stores 0 and leaves "9" for the next directive, since 9 is not an octal
                    // digit.
                    if (DigitValue(s.Peek(), 8) < 0) {
                        StoreInteger(target, size, 0);
                        return true;
                    }
                }
            }
            break;
        default: break;
    }
    // "0x" followed by no hexadecimal digit fails here, after the "0x" has been consumed.
    if (CollectDigits(s, w, base, value) == 0) return false;
    // Two's-complement negation in 64 bits. "-5" becomes 2^64 - 5, and storing its low 32 bits
    // gives -5.
    if (negative) value = 0 - value;
    StoreInteger(target, size, value);
    return true;
}

// Follows the same sign and width rules as ScanInteger: skipped leading space, only a minus sign,
// and the sign counts against the width.
bool ScanFloat(Scanner& s, int width, Size size, void* target) {
    s.SkipSpace();
    if (s.AtEnd()) return false;
    WidthLeft w{width};
    bool negative = false;
    if (s.Peek() == '-') {
        negative = true;
        ++s.Pos;
        w.Take();
        if (w.UsedUp() || s.AtEnd()) return false;
    }
    // The digits of each part are kept as values 0 to 9 so they can be combined once the whole
    // number has been read.
    char intDigits[kMaxDigits], fracDigits[kMaxDigits], expDigits[kMaxDigits];
    int intCount = 0, fracCount = 0, expCount = 0;
    int part = 0;  // 0 integer, 1 fraction, 2 exponent
    // justAfterE lets a sign through only as the code right after e or E; anywhere else a sign
    // ends the number.
    bool sawPoint = false, sawExp = false, expNegative = false, justAfterE = false;
    while (!w.UsedUp()) {
        std::uint32_t c = s.Peek();
        if (c >= '0' && c <= '9') {
            char d = static_cast<char>(c - '0');
            if (part == 0 && intCount < kMaxDigits) intDigits[intCount++] = d;
            else if (part == 1 && fracCount < kMaxDigits) fracDigits[fracCount++] = d;
            else if (part == 2 && expCount < kMaxDigits) expDigits[expCount++] = d;
            justAfterE = false;
        } else if (c == '.' && !sawPoint && !sawExp) {
            sawPoint = true;
            part = 1;
        } else if ((c == 'e' || c == 'E') && !sawExp) {
            sawExp = true;
            part = 2;
            justAfterE = true;
        } else if ((c == '+' || c == '-') && justAfterE) {
            expNegative = c == '-';
            justAfterE = false;
        } else {
            break;
        }
        ++s.Pos;
        w.Take();
    }
    // A digit is needed before the exponent, so ".e5" and "e5" fail. An empty exponent is allowed:
    // "5e" reads as 5 with exponent 0.
    if (intCount == 0 && fracCount == 0) return false;

    // The integer part is summed from its last digit with growing powers of ten: "123" gives 3*1 +
    // 2*10 + 1*100.
    double integer = 0.0, position = 1.0;
    for (int i = intCount - 1; i >= 0; --i) {
        integer += intDigits[i] * position;
        position *= 10.0;
    }
    // The fraction adds each digit at 0.1, 0.01 and so on: ".25" gives 0.2 + 0.05.
    double fraction = 0.0, place = 0.1;
    for (int i = 0; i < fracCount; ++i) {
        fraction += fracDigits[i] * place;
        place /= 10.0;
    }
    // Both parts are negated so that their sum carries the sign.
    if (negative) {
        integer = -integer;
        fraction = -fraction;
    }
    std::uint64_t exponent = 0;
    for (int i = 0; i < expCount; ++i) exponent = exponent * 10 + static_cast<std::uint64_t>(expDigits[i]);
    // The exponent wraps like a 64-bit integer, then is negated for a '-' exponent.
    auto signedExponent = static_cast<std::int64_t>(expNegative ? 0 - exponent : exponent);
    // Past 400 steps the scale is already infinite or zero: stop there instead of counting on.
    double scale = 1.0;
    // steps is the exponent's magnitude, taken in unsigned arithmetic so the most negative value
    // does not overflow.
    std::uint64_t steps = signedExponent < 0 ? 0 - static_cast<std::uint64_t>(signedExponent)
                                             : static_cast<std::uint64_t>(signedExponent);
    if (steps > 400) steps = 400;
    // The scale is built by repeated multiplication or division by ten: "1.5e3" gives a scale of
    // 1000 and a value of 1500.
    for (std::uint64_t i = 0; i < steps; ++i) {
        if (signedExponent < 0) scale /= 10.0;
        else scale *= 10.0;
    }
    double value = (fraction + integer) * scale;
    // A null target stores nothing. Long stores a double; every other size stores a float.
    if (target != nullptr) {
        if (size == Size::Long) {
            std::memcpy(target, &value, sizeof value);
        } else {
            auto f = static_cast<float>(value);
            std::memcpy(target, &f, sizeof f);
        }
    }
    return true;
}

// Writes one code into a target of `targetFormat` and returns the code units written.
int PutTargetCode(std::uint32_t code, int sourceFormat, int targetFormat, unsigned char*& target) {
    // Converts the source code into the target's format before encoding, when the two formats
    // differ.
    if (sourceFormat != targetFormat) code = Char_ConvertCharCode(code, sourceFormat, targetFormat);
    unsigned char encoded[8];
    // Encodes into a local buffer first. A non-positive byte count writes nothing and counts 0
    // units.
    int bytes = Char_PutCharCode(code, targetFormat, encoded, sizeof encoded);
    if (bytes <= 0) return 0;
    // A null target, from a suppressed directive, still counts units so that the width is
    // honoured, but nothing is written.
    if (target != nullptr) {
        std::memcpy(target, encoded, static_cast<std::size_t>(bytes));
        target += bytes;
    }
    // Returns the count in target units, not bytes: a 4-byte UTF-16 surrogate pair is 2 units.
    int unit = Char_GetUnitSize(targetFormat);
    return unit > 0 ? bytes / unit : 0;
}

// Writes one zero unit at the current output position. A format whose unit size is not positive
// gets a single zero byte.
void Terminate(unsigned char* target, int format) {
    if (target == nullptr) return;
    int unit = Char_GetUnitSize(format);
    std::memset(target, 0, static_cast<std::size_t>(unit > 0 ? unit : 1));
}

// Reads up to the next white space or the end of the source. The width is counted in target units
// and checked before each character. Returns true whenever a non-space code was waiting.
bool ScanWord(Scanner& s, int width, int engineFormat, int targetFormat, void* target) {
    s.SkipSpace();
    if (s.AtEnd()) return false;
    auto* out = static_cast<unsigned char*>(target);
    std::int64_t units = 0;
    while (!s.AtEnd() && !IsSpace(s.Peek())) {
        if (width >= 0 && units >= width) break;
        units += PutTargetCode(s.Peek(), engineFormat, targetFormat, out);
        ++s.Pos;
    }
    // out has advanced past the written units, so the terminator follows the word. A suppressed
    // word writes none.
    Terminate(out, targetFormat);
    return true;
}

// Characters are taken as they come, white space included, with no terminator appended. The width
// defaults to one character and counts target units.
void ScanChars(Scanner& s, int width, int engineFormat, int targetFormat, void* target) {
    if (width < 0) width = 1;
    auto* out = static_cast<unsigned char*>(target);
    std::int64_t units = 0;
    while (units < width && !s.AtEnd()) {
        units += PutTargetCode(s.Peek(), engineFormat, targetFormat, out);
        ++s.Pos;
    }
}

// A scan set: codes up to 255 in a bitmap, others in a short list; at most 1024 entries are taken.
struct ScanSet {
    // One bit for each code from 0 to 255.
    std::uint8_t Low[32] = {};
    // Codes above 255, searched linearly by Contains.
    std::uint32_t High[kMaxSetEntries];
    int HighCount = 0;
    // Counts every Add, including duplicates and low codes; this count alone enforces the 1024
    // limit.
    int Entries = 0;
    bool Negated = false;

    void Add(std::uint32_t c) {
        if (Entries >= kMaxSetEntries) return;
        ++Entries;
        if (c < 256) Low[c >> 3] |= static_cast<std::uint8_t>(1u << (c & 7));
        else High[HighCount++] = c;
    }
    bool Contains(std::uint32_t c) const {
        if (c < 256) return (Low[c >> 3] >> (c & 7)) & 1;
        for (int i = 0; i < HighCount; ++i)
            if (High[i] == c) return true;
        return false;
    }
};

}  // namespace

// Returns the number of items stored, plus any unknown directives that are not suppressed. It
// returns 0 for a null text, a format without a positive unit size, or a failed decode.
int Char_ScanStringV(int format, int wideFlag, int narrowFormat, int wideFormat, const void* source,
                     const void* formatString, va_list args) {
    if (source == nullptr || formatString == nullptr || Char_GetUnitSize(format) <= 0) return 0;
    // Both texts are decoded to 32-bit codes, so every comparison below works on codes whatever
    // the char-code format is.
    DecodedText sourceCodes, formatCodes;
    if (!sourceCodes.Decode(source, format) || !formatCodes.Decode(formatString, format)) return 0;
    const std::uint32_t* f = formatCodes.Codes;
    Scanner s{sourceCodes.Codes};
    // Lowercase s and c store in the format matching wideFlag; uppercase S and C store in the
    // other one.
    int ownFormat = wideFlag ? wideFormat : narrowFormat;
    int otherFormat = wideFlag ? narrowFormat : wideFormat;

    va_list ap;
    // The loop advances a copy of the list; the copy is ended before the function returns.
    va_copy(ap, args);
    int stored = 0;
    std::size_t i = 0;
    // A suppressed directive takes no argument, so the arguments after it keep their positions.
    auto target = [&](bool suppressed) -> void* { return suppressed ? nullptr : va_arg(ap, void*); };

    while (f[i] != 0) {
        std::uint32_t c = f[i];
        // A run of white space in the format matches any amount of white space in the source,
        // including none. Reaching the end of the source ends the scan.
        if (IsSpace(c)) {
            while (IsSpace(f[i])) ++i;
            s.SkipSpace();
            if (s.AtEnd()) break;
            continue;
        }
        if (c != '%' || f[i + 1] == '%') {
            // A literal run: up to white space, a directive or the end of the format. A doubled percent sign
            // is a literal percent sign.
            if (c == '%') ++i;
            std::size_t start = i;
            bool matching = true;
            // A run stops at white space, at the end of the format, or at a '%' that is not its
            // first code; that first code may be the second '%' of "%%".
            while (f[i] != 0 && !IsSpace(f[i]) && !(f[i] == '%' && i != start)) {
                // Only the first 255 codes of a run are compared. After a mismatch, the rest of
                // the run is skipped in the format without reading the source, and the scan
                // continues. For example, the format "a:b" against the source "a-b" matches 'a',
                // consumes '-' while comparing it with ':', and leaves "b" unread.
                if (matching && i - start < 255) {
                    if (s.AtEnd()) matching = false;
                    else if (s.Peek() == f[i]) ++s.Pos;
                    else {
                        ++s.Pos;  // the compared source character is consumed
                        matching = false;
                    }
                }
                ++i;
            }
            continue;
        }

        ++i;
        bool suppress = false;
        if (f[i] == '*') {
            suppress = true;
            ++i;
            // A format ending right after "%*" ends the scan.
            if (f[i] == 0) break;
        }
        int width = -1;
        // At most 1024 width digits are read, wrapping in 32 bits. A width of 0, a width whose int
        // value is not positive, or a format ending after the width ends the scan: "%0d" stops it.
        if (f[i] >= '0' && f[i] <= '9') {
            std::uint32_t value = 0;
            for (int n = 0; n < 1024 && f[i] >= '0' && f[i] <= '9'; ++n, ++i) value = value * 10u + (f[i] - '0');
            width = static_cast<int>(value);
            if (width <= 0 || f[i] == 0) break;
        }
        Size size = Size::None;
        if (f[i] == 'h' || f[i] == 'H') {
            size = Size::Short;
            ++i;
        } else if (f[i] == 'l' || f[i] == 'L') {
            size = Size::Long;
            ++i;
        } else if (f[i] == 'I' && f[i + 1] == '6' && f[i + 2] == '4') {
            size = Size::Int64;
            i += 3;
        }
        std::uint32_t conversion = f[i];
        if (conversion == 0) break;
        ++i;

        bool ok = true;
        switch (conversion) {
            // Every integer conversion reads into a 64-bit local first. The argument is taken only
            // on success; a failure stops the loop below without taking one.
            case 'd': case 'D': case 'u': case 'U': case 'i': case 'I': case 'o': case 'O': case 'x': case 'X': {
                // Read into a local first so that a scan that ends stores nothing.
                std::uint64_t value = 0;
                ok = ScanInteger(s, conversion, width, Size::Int64, &value);
                if (ok) {
                    void* t = target(suppress);
                    StoreInteger(t, size, value);
                }
                break;
            }
            // The number is read as a double and then stored as a double for l or L, and as a
            // float otherwise, h included.
            case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': {
                double value = 0.0;
                ok = ScanFloat(s, width, Size::Long, &value);
                if (ok) {
                    void* t = target(suppress);
                    if (t != nullptr) {
                        if (size == Size::Long) {
                            std::memcpy(t, &value, sizeof value);
                        } else {
                            auto fv = static_cast<float>(value);
                            std::memcpy(t, &fv, sizeof fv);
                        }
                    }
                }
                break;
            }
            case 's': case 'S': {
                int targetFormat = conversion == 's' ? ownFormat : otherFormat;
                // The white space and end checks come before the argument is taken, so a %s at the
                // end of the source takes no argument.
                s.SkipSpace();
                if (s.AtEnd()) {
                    ok = false;
                    break;
                }
                ok = ScanWord(s, width, format, targetFormat, target(suppress));
                break;
            }
            // White space is not skipped. The directive fails only at the end of the source.
            case 'c': case 'C': {
                int targetFormat = conversion == 'c' ? ownFormat : otherFormat;
                if (s.AtEnd()) {
                    ok = false;
                    break;
                }
                ScanChars(s, width, format, targetFormat, target(suppress));
                break;
            }
            case '[': {
                // A size modifier before '[' fails the directive.
                if (size != Size::None) {
                    ok = false;
                    break;
                }
                ScanSet set;
                if (f[i] == '^') {
                    set.Negated = true;
                    ++i;
                }
                // A ']' right after '[' or '^' closes an empty set at once. With '^', an empty set
                // accepts every code.
                std::size_t first = i;
                std::uint32_t previous = 0;
                bool closed = false;
                while (f[i] != 0) {
                    if (f[i] == ']') {
                        closed = true;
                        ++i;
                        break;
                    }
                    // A '-' first in the set or just before ']' is a literal. Range ends are
                    // masked to their low 8 bits and swapped if reversed, and the code already
                    // added as previous is not added again. For example, "a-c" adds 'a', then 'b'
                    // and 'c'. Because previous becomes the range's end, "a-c-e" goes on to add
                    // 'd' and 'e'.
                    if (f[i] == '-' && i != first && f[i + 1] != ']' && f[i + 1] != 0) {
                        std::uint32_t a = previous & 0xFF, b = f[i + 1] & 0xFF;
                        if (a > b) std::swap(a, b);
                        for (std::uint32_t code = a; code <= b; ++code)
                            if (code != previous) set.Add(code);
                        previous = f[i + 1];
                        i += 2;
                        continue;
                    }
                    previous = f[i];
                    set.Add(f[i]);
                    ++i;
                }
                // A set without its closing ']' ends the scan.
                if (!closed) {
                    ok = false;
                    break;
                }
                // Leading white space is skipped before a set, even a set that contains white
                // space.
                s.SkipSpace();
                if (s.AtEnd()) {
                    ok = false;
                    break;
                }
                // Matched codes are written in the engine's own format, not the own or other
                // format. The width counts source codes.
                auto* out = static_cast<unsigned char*>(target(suppress));
                int unit = Char_GetUnitSize(format);
                std::int64_t taken = 0;
                while (!s.AtEnd() && (width < 0 || taken < width) && set.Contains(s.Peek()) != set.Negated) {
                    unsigned char encoded[8];
                    int bytes = Char_PutCharCode(s.Peek(), format, encoded, sizeof encoded);
                    if (out != nullptr && bytes > 0) {
                        std::memcpy(out, encoded, static_cast<std::size_t>(bytes));
                        out += bytes;
                    }
                    ++s.Pos;
                    ++taken;
                }
                // A terminator is written even when no code matched; the directive still counts as
                // stored.
                if (out != nullptr) std::memset(out, 0, static_cast<std::size_t>(unit));
                break;
            }
            // A '%' followed by any other code lands here.
            default:
                // Not a conversion: counted as an item without reading the source, then matched as a literal.
                --i;
                if (!suppress) ++stored;
                {
                    std::size_t start = i;
                    bool matching = true;
                    while (f[i] != 0 && !IsSpace(f[i]) && !(f[i] == '%' && i != start)) {
                        if (matching) {
                            if (s.AtEnd()) matching = false;
                            else if (s.Peek() == f[i]) ++s.Pos;
                            else {
                                ++s.Pos;
                                matching = false;
                            }
                        }
                        ++i;
                    }
                }
                continue;
        }
        // Any failed directive ends the whole scan; the items already stored stay counted.
        if (!ok) break;
        if (!suppress) ++stored;
    }
    va_end(ap);
    return stored;
}

// A variadic wrapper that passes its arguments to Char_ScanStringV as a va_list.
int Char_ScanString(int format, int wideFlag, int narrowFormat, int wideFormat, const void* source,
                    const void* formatString, ...) {
    va_list args;
    va_start(args, formatString);
    int result = Char_ScanStringV(format, wideFlag, narrowFormat, wideFormat, source, formatString, args);
    va_end(args);
    return result;
}

}  // namespace RaZod
