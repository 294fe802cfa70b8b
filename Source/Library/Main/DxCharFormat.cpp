// The printf engine: directives, integer, character, string and floating-point conversions into any char-code format.
#include "Library/Main/DxCharFormat.h"

#include <cmath>
#include <cstring>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxCharFormatText.h"
#include "Library/Main/VeVovori.h"

namespace RaZod {

namespace {

using CharFormatDetail::DecodedText;
using CharFormatDetail::kStackCodeBytes;
// FormatString converts a text of another format into a stack area of this many bytes when it
// fits, otherwise into a block from DXALLOC. At 8 bytes per source unit plus the terminator's
// slot, a source of up to 63 units stays on the stack.
constexpr int kStackStringBytes = 512;
// Fraction digits beyond this count are always zero: every step of the digit loop moves the lowest set bit of
// the fraction one place up, and a double has at most 1074 bits after the point. Digits past it are counted,
// not generated, so a huge precision costs no memory and gives the same text.
constexpr int kMaxGeneratedDigits = 1100;

// The byte of unit i that holds an ASCII value in the given byte order, for example the second
// byte of each UTF-16 BE unit. The caller must already know that the unit's other bytes are zero.
std::uint32_t AsciiAt(const unsigned char* units, std::int64_t i, int format) {
    switch (format) {
        case DX_CHARCODEFORMAT_UTF16LE: return units[2 * i];
        case DX_CHARCODEFORMAT_UTF16BE: return units[2 * i + 1];
        case DX_CHARCODEFORMAT_UTF32LE: return units[4 * i];
        case DX_CHARCODEFORMAT_UTF32BE: return units[4 * i + 3];
        default: return units[i];
    }
}

// The destination: bytes written so far, capacity and terminator size. A piece is written only when it and a
// terminator fit; the first piece that does not fit marks the destination full and ends the formatting.
struct Output {
    // Capacity is size × unit in bytes. Written never passes Capacity − Terminator, because every
    // write first checks that the piece and a terminator both fit. That keeps room for the
    // terminator that Char_FormatStringV writes at the end.
    unsigned char* Dest;
    std::uint64_t Capacity;
    std::uint64_t Written = 0;
    std::uint32_t Terminator;
    int Format;
    int Unit;
    bool Full = false;
    bool Ascii1 = false;  // ASCII is one byte (the byte formats)
    bool Ascii2 = false;  // ASCII is one little-endian 16-bit unit

    // Must run after Format and Unit are set. It picks the two inline paths of Put. UTF-16 LE is
    // the only wide format where an ASCII code is simply the code byte followed by a zero byte.
    void Prepare() {
        Ascii1 = Unit == 1;
        Ascii2 = Format == DX_CHARCODEFORMAT_UTF16LE;
    }

    // Room for bytes plus a terminator. Because of the invariant on Written, the subtraction
    // cannot wrap.
    bool Fits(std::uint64_t bytes) const { return !Full && Capacity - Written >= bytes + Terminator; }

    void Finish(std::uint64_t bytes) {
        Written += bytes;
        // Full is set as soon as only the terminator's room is left. Example: capacity 10 bytes in
        // UTF-8, after 9 bytes the remaining 1 equals the terminator, and the loop in
        // Char_FormatStringV stops.
        if (Capacity - Written <= Terminator) Full = true;
    }

    // One character code.
    bool Put(std::uint32_t code) {
        // Byte formats: a code below 0x80 is one byte, with no call and no scratch buffer.
        if (code < 0x80 && Ascii1 && !Full && Capacity - Written >= 1u + Terminator) {
            Dest[Written] = static_cast<unsigned char>(code);
            Finish(1);
            return true;
        }
        // UTF-16 LE: the code byte and then a zero byte.
        if (code < 0x80 && Ascii2 && !Full && Capacity - Written >= 2u + Terminator) {
            Dest[Written] = static_cast<unsigned char>(code);
            Dest[Written + 1] = 0;
            Finish(2);
            return true;
        }
        if (Full) return false;
        unsigned char encoded[8];
        int bytes;
        // The other unit formats take ASCII as one unit in their own byte order, built without a
        // call.
        if (code < 0x80) {
            bytes = Unit;
            EncodeAscii(code, encoded);
        } else {
            // Every other code is encoded into the 8-byte scratch area. A result of 0 means the
            // format has no encoding for it.
            bytes = Char_PutCharCode(code, Format, encoded, sizeof encoded);
        }
        // A code with no encoding ends the formatting just as running out of room does. Full stops
        // the outer loop either way.
        if (bytes <= 0 || !Fits(static_cast<std::uint64_t>(bytes))) {
            Full = true;
            return false;
        }
        std::memcpy(Dest + Written, encoded, static_cast<std::size_t>(bytes));
        Finish(static_cast<std::uint64_t>(bytes));
        return true;
    }

    // A zero or negative count (a pad wider than the width) writes nothing and succeeds.
    bool PutRun(std::uint32_t code, std::int64_t count) {
        for (std::int64_t i = 0; i < count; ++i)
            if (!Put(code)) return false;
        return true;
    }

    // ASCII text of `format` (known to be ASCII), character by character.
    bool PutAsciiText(const unsigned char* units, std::int64_t length, int format) {
        // Bulk path for destinations where ASCII is one byte or one UTF-16 LE unit: it copies as
        // many characters as fit instead of calling Put for each.
        if ((Ascii1 || Ascii2) && !Full) {
            // Whole output units that still fit before the terminator's room.
            std::uint64_t fit = (Capacity - Written - Terminator) / static_cast<std::uint64_t>(Unit);
            std::int64_t n = static_cast<std::uint64_t>(length) < fit ? length : static_cast<std::int64_t>(fit);
            unsigned char* d = Dest + Written;
            int stride = Char_GetUnitSize(format);
            // Offset of the byte that holds the ASCII value inside one source unit, matching
            // AsciiAt.
            int offset = format == DX_CHARCODEFORMAT_UTF16BE ? 1 : format == DX_CHARCODEFORMAT_UTF32BE ? 3 : 0;
            // Both sides one byte per character: a plain copy.
            if (Ascii1 && stride == 1) {
                std::memcpy(d, units, static_cast<std::size_t>(n));
            } else {
                for (std::int64_t i = 0; i < n; ++i) {
                    // Takes the value byte of source unit i. For UTF-16 LE it also clears the high
                    // byte of the output unit.
                    d[i * Unit] = units[i * stride + offset];
                    if (Ascii2) d[i * 2 + 1] = 0;
                }
            }
            Finish(static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(Unit));
            // A cut copy marks the destination full and returns false, so the caller skips the
            // padding that would follow.
            if (n < length) {
                Full = true;
                return false;
            }
            return true;
        }
        // Other destinations go character by character through Put, which encodes each ASCII code
        // in the destination's unit.
        for (std::int64_t i = 0; i < length; ++i)
            if (!Put(AsciiAt(units, i, format))) return false;
        return true;
    }

    // Writes characters built by this module (digits, signs, points, exponent letters). Each goes
    // through Put, so it is encoded in the destination format.
    bool PutAscii(const char* text, std::int64_t length) {
        for (std::int64_t i = 0; i < length; ++i)
            if (!Put(static_cast<unsigned char>(text[i]))) return false;
        return true;
    }

    // Raw code units of the result's format, one at a time.
    bool PutUnits(const unsigned char* units, std::int64_t count) {
        // Copies units that are already in the destination format, as many whole units as fit. A
        // cut count marks the destination full.
        if (count <= 0) return true;
        if (Full) return false;
        std::uint64_t room = Capacity - Written - Terminator;
        std::uint64_t fit = room / static_cast<std::uint64_t>(Unit);
        std::uint64_t n = static_cast<std::uint64_t>(count) < fit ? static_cast<std::uint64_t>(count) : fit;
        std::memcpy(Dest + Written, units, static_cast<std::size_t>(n * static_cast<std::uint64_t>(Unit)));
        Finish(n * static_cast<std::uint64_t>(Unit));
        if (n < static_cast<std::uint64_t>(count)) {
            Full = true;
            return false;
        }
        return true;
    }

    // Writes code as one unit of the destination format in that format's byte order. Only codes
    // below 0x80 come here.
    void EncodeAscii(std::uint32_t code, unsigned char* out) const {
        switch (Format) {
            case DX_CHARCODEFORMAT_UTF16LE: out[0] = static_cast<unsigned char>(code); out[1] = 0; break;
            case DX_CHARCODEFORMAT_UTF16BE: out[0] = 0; out[1] = static_cast<unsigned char>(code); break;
            case DX_CHARCODEFORMAT_UTF32LE:
                out[0] = static_cast<unsigned char>(code); out[1] = out[2] = out[3] = 0; break;
            case DX_CHARCODEFORMAT_UTF32BE:
                out[0] = out[1] = out[2] = 0; out[3] = static_cast<unsigned char>(code); break;
            default: out[0] = static_cast<unsigned char>(code); break;
        }
    }
};

// Length modifiers read from a directive. Convert acts on H, LL and I64 only; with any other value
// the argument is read at its default size.
enum class Modifier { None, H, L, LL, W, I, I32, I64 };

// Width and Precision of -1 mean absent. Any negative value, including one taken through '*', is
// treated the same way.
struct Directive {
    bool Minus = false, Plus = false, Space = false, Hash = false, Zero = false;
    int Width = -1;
    int Precision = -1;
    Modifier Length = Modifier::None;
};

// ---- integers ----

void FormatInteger(Output& out, const Directive& d, std::uint32_t conversion, std::uint64_t bits, bool isSigned) {
    bool minus = d.Minus, plus = d.Plus, space = d.Space, hash = d.Hash, zero = d.Zero;
    int precision = d.Precision;
    int base = 10;
    bool upper = false;
    switch (conversion) {
        case 'o': base = 8; break;
        case 'x': base = 16; break;
        case 'X': base = 16; upper = true; break;
        // %p prints upper-case hex with at least 8 digits, so 0x1234 becomes 00001234.
        case 'p': base = 16; upper = true; precision = 8; break;
        default: break;
    }
    std::int64_t width = d.Width < 0 ? 0 : d.Width;
    std::int64_t minDigits = precision < 0 ? 1 : precision;
    // A '-' flag or any precision turns '0' padding off, so padding then uses spaces.
    if (minus || precision >= 0) zero = false;

    bool negative = false;
    std::uint64_t magnitude = bits;
    if (isSigned) {
        // '+' wins over ' '. A negative value drops both, since it carries its own '-'.
        if (plus) space = false;
        if (static_cast<std::int64_t>(bits) < 0) {
            negative = true;
            plus = space = false;
            // Unsigned negation. Even the most negative 64-bit value gives its exact magnitude,
            // 2^63.
            magnitude = 0 - bits;
        }
        // '#' only adds the 0 or 0x prefix for unsigned conversions. The ' ' and '+' flags only
        // apply to signed ones.
        hash = false;
    } else {
        plus = space = false;
    }

    static const char kDigits[] = "0123456789abcdef0123456789ABCDEF";
    char digits[24];
    int count = 0;
    // Zero with precision 0 prints no digits, so "%.0d" of 0 leaves only padding.
    if (magnitude == 0) {
        if (minDigits == 0) digits[count++] = '0';
    } else if (base == 10) {
        // Constant divisors: the compiler turns these into multiplications.
        while (magnitude > 0xFFFFFFFFu) {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        }
        auto small = static_cast<std::uint32_t>(magnitude);
        while (small != 0) {
            digits[count++] = static_cast<char>('0' + small % 10);
            small /= 10;
        }
    } else {
        // Hex and octal take digits with shifts and masks. The table's second half holds the
        // upper-case letters.
        const char* table = kDigits + (upper ? 16 : 0);
        int shift = base == 16 ? 4 : 3;
        std::uint64_t mask = static_cast<std::uint64_t>(base - 1);
        while (magnitude != 0) {
            digits[count++] = table[magnitude & mask];
            magnitude >>= shift;
        }
    }
    // Leading zeros demanded by the precision.
    std::int64_t zeros = minDigits > count ? minDigits - count : 0;
    int prefix = 0;
    // The prefix is added even when the digits already start with 0. For example "%#o" of 8 gives
    // 010.
    if (hash && base == 8) prefix = 1;
    if (hash && base == 16) prefix = 2;
    char signChar = negative ? '-' : plus ? '+' : space ? ' ' : 0;
    int sign = signChar ? 1 : 0;
    // Example: "%8.3x" of 0x1F has 2 digits, 1 precision zero and no sign, so pad = 8 − 1 − 2 = 5,
    // giving "     01f". A negative pad writes nothing.
    std::int64_t pad = width - zeros - sign - prefix - count;

    auto head = [&]() {
        if (sign && !out.Put(static_cast<unsigned char>(signChar))) return false;
        if (prefix >= 1 && !out.Put('0')) return false;
        if (prefix == 2 && !out.Put(conversion == 'x' ? 'x' : 'X')) return false;
        return true;
    };
    auto body = [&]() {
        if (!out.PutRun('0', zeros)) return false;
        for (int i = count - 1; i >= 0; --i)
            if (!out.Put(static_cast<unsigned char>(digits[i]))) return false;
        return true;
    };
    // The three layouts are sign/prefix, digits, spaces for '-'; sign/prefix, zeros, digits for
    // '0'; and spaces, sign/prefix, digits otherwise. Each step runs only when the one before it
    // still fit.
    if (minus) {
        if (head() && body()) out.PutRun(' ', pad);
    } else if (zero) {
        if (head() && out.PutRun('0', pad)) body();
    } else {
        if (out.PutRun(' ', pad) && head()) body();
    }
}

// ---- floating point ----

// The text of one number: materialised characters, then `Zeros` zero digits that are only counted, then a tail.
struct FloatText {
    // Head holds up to 400 integer digits, a point and up to 1100 generated fraction digits. Tail
    // holds an exponent such as e+308 or p-1074.
    char Head[1600];
    int HeadLength = 0;
    std::int64_t Zeros = 0;
    char Tail[16];
    int TailLength = 0;

    void Add(char c) { Head[HeadLength++] = c; }
    void AddTail(char c) { Tail[TailLength++] = c; }
    // Zeros counts in the length even though those digits are never stored.
    std::int64_t Length() const { return HeadLength + Zeros + TailLength; }
};

// fmod(x, 10.0) for x >= 0, exact and fast where the quotient is trivially 0.
inline double Mod10(double x) { return x < 10.0 ? x : std::fmod(x, 10.0); }
// fmod(x, 1.0) for x >= 0: the fractional part, exactly.
inline double Mod1(double x) { return x - std::trunc(x); }

// Fraction digits: `count` digits of frac (0 <= frac < 1), each frac * 10, trunc, subtract. Returns the final
// fraction; divides the place value once per digit.
double FractionDigits(double frac, std::int64_t count, char* out, double& place) {
    for (std::int64_t i = 0; i < count; ++i) {
        frac *= 10.0;
        // frac is below 1, so frac × 10 is below 10 and Mod10 returns it unchanged.
        double digit = std::trunc(Mod10(frac));
        frac -= digit;
        place /= 10.0;
        out[i] = static_cast<char>('0' + static_cast<int>(digit));
    }
    return frac;
}

// True only when the remainder is more than half a unit of the last place. An exact half stays
// down: 0.5 at precision 0 prints 0, and 1.5 prints 1.
inline bool RoundsUp(double frac) { return Mod10(frac * 10.0) > 5.0; }

// Integer digits of ip (an integral value >= 1), most significant first.
int IntegerDigits(double ip, char* out) {
    char reversed[400];
    int count = 0;
    // Below 2^53 the integral value converts exactly to 64 bits, and plain integer division gives
    // the digits.
    if (ip < 9007199254740992.0) {
        auto value = static_cast<std::uint64_t>(ip);
        do {
            reversed[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
    } else {
        // Larger values take digits with fmod and a division by 10. The largest double has 309
        // digits, well under the 399-digit cap.
        do {
            double digit = std::trunc(std::fmod(ip, 10.0));
            ip = (ip - digit) / 10.0;
            reversed[count++] = static_cast<char>('0' + static_cast<int>(digit));
        } while (ip >= 1.0 && count < 399);
    }
    for (int i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
    return count;
}

// Adds one unit to the last of `count` decimal digits; returns true when the carry runs out of the first one
// (the digits are then all '0').
bool CarryDigits(char* digits, std::int64_t count) {
    // Example: "199" becomes "200" and returns false; "99" becomes "00" and returns true.
    std::int64_t i = count - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i < 0) return true;
    ++digits[i];
    return false;
}

// The rounding step rounds the digits already produced up by one unit of the last place. Adding that unit to
// the value and producing the digits again would count twice whatever the digit loop lost to binary rounding
// (0.00012 reads as 1.1999...e-4 and would become 1.201e-004 at three places), and next to large values the
// added unit can vanish or grow in the addition.
void FixedForm(double v, std::int64_t precision, bool hash, FloatText& text) {
    // Only up to kMaxGeneratedDigits fraction digits are stored; the rest are added as counted
    // zeros.
    std::int64_t generated = precision < kMaxGeneratedDigits ? precision : kMaxGeneratedDigits;
    char fraction[kMaxGeneratedDigits];
    int intLength = 0;
    char intDigits[401];
    double frac = Mod1(v);
    double ip = v - frac;
    // Values below 1 get the single integer digit 0.
    if (v < 1.0) {
        intDigits[0] = '0';
        intLength = 1;
    } else {
        intLength = IntegerDigits(ip, intDigits);
    }
    double place = 1.0;
    frac = FractionDigits(frac, generated, fraction, place);
    // Rounding runs through the fraction digits, then the integer digits, then prepends a 1.
    // Example: 9.96 at precision 1 gives digits 9 and 9 with remainder 0.6. Both carries run out,
    // so the text is 10.0. At precision 0 the fraction has no digits and the carry goes straight
    // to the integer: 2.7 prints 3.
    if (RoundsUp(frac) && CarryDigits(fraction, generated) && CarryDigits(intDigits, intLength)) {
        std::memmove(intDigits + 1, intDigits, static_cast<std::size_t>(intLength));
        intDigits[0] = '1';
        ++intLength;
    }
    std::memcpy(text.Head, intDigits, static_cast<std::size_t>(intLength));
    text.HeadLength = intLength;
    // The point appears with a non-zero precision or with '#': "%#.0f" of 3 gives "3.".
    if (precision > 0 || hash) text.Add('.');
    std::memcpy(text.Head + text.HeadLength, fraction, static_cast<std::size_t>(generated));
    text.HeadLength += static_cast<int>(generated);
    text.Zeros = precision - generated;
}

// Normalises v to m in [1, 10) with exponent x; place follows the same scaling.
void Normalise(double v, double& m, int& x, double& place) {
    m = v;
    x = 0;
    place = 1.0;
    // Zero stays 0 with exponent 0, so %e prints 0.000000e+000.
    if (v == 0.0) return;
    if (v < 1.0) {
        // Repeated scaling by 10. Example: 0.00012 gives a lead digit of 1 with exponent -4.
        while (m < 1.0) {
            m *= 10.0;
            --x;
            place /= 10.0;
        }
    } else if (v >= 10.0) {
        while (m >= 10.0) {
            m /= 10.0;
            ++x;
            place *= 10.0;
        }
    }
}

// The exponent always has three digits: 5 gives e+005, and a subnormal's -310 gives e-310.
void ExponentTail(FloatText& text, char letter, int x) {
    text.AddTail(letter);
    text.AddTail(x < 0 ? '-' : '+');
    int e = x < 0 ? -x : x;
    text.AddTail(static_cast<char>('0' + (e / 100) % 10));
    text.AddTail(static_cast<char>('0' + (e / 10) % 10));
    text.AddTail(static_cast<char>('0' + e % 10));
}

// Digits of the exponent form: the lead digit of m and `count` fraction digits, with one rounding step.
// Returns the exponent; lastNonZero receives the index of the last non-zero fraction digit (-1 when none).
int ExponentDigits(double v, std::int64_t count, char& lead, char* fraction, int& lastNonZero) {
    double m, place;
    int x = 0;
    Normalise(v, m, x, place);
    // The fraction digits of the normalised value, generated as in the fixed form.
    double frac = FractionDigits(Mod1(m), count, fraction, place);
    // 1 to 9 for a non-zero value, 0 for zero.
    int leadDigit = static_cast<int>(std::trunc(m));
    // Rounding: the digits themselves, as in the fixed form; a carry out of the lead digit makes 10, that is
    // 1 with the next exponent.
    if (RoundsUp(frac) && CarryDigits(fraction, count) && ++leadDigit == 10) {
        leadDigit = 1;
        ++x;
    }
    lead = static_cast<char>('0' + leadDigit);
    // GeneralForm uses lastNonZero to drop trailing zeros without '#'.
    lastNonZero = -1;
    for (std::int64_t i = 0; i < count; ++i)
        if (fraction[i] != '0') lastNonZero = static_cast<int>(i);
    return x;
}

void ExponentForm(double v, std::int64_t precision, bool hash, char letter, FloatText& text) {
    std::int64_t generated = precision < kMaxGeneratedDigits ? precision : kMaxGeneratedDigits;
    char fraction[kMaxGeneratedDigits];
    char lead;
    int lastNonZero;
    int x = ExponentDigits(v, generated, lead, fraction, lastNonZero);
    text.Add(lead);
    if (precision > 0 || hash) text.Add('.');
    std::memcpy(text.Head + text.HeadLength, fraction, static_cast<std::size_t>(generated));
    text.HeadLength += static_cast<int>(generated);
    // Digits beyond the generated cap are counted as zeros, so a huge precision needs no buffer.
    text.Zeros = precision - generated;
    ExponentTail(text, letter, x);
}

void GeneralForm(double v, std::int64_t precision, bool hash, char letter, FloatText& text) {
    // The C rule for %g: precision absent means 6 significant digits, and 0 means 1. count is the
    // number of fraction digits in exponent style.
    std::int64_t p = precision < 0 ? 6 : precision == 0 ? 1 : precision;
    std::int64_t count = p - 1;
    std::int64_t generated = count < kMaxGeneratedDigits ? count : kMaxGeneratedDigits;
    char fraction[kMaxGeneratedDigits];
    char lead;
    int lastNonZero;
    int x = ExponentDigits(v, generated, lead, fraction, lastNonZero);
    // Fixed style when the rounded exponent lies in [-4, p).
    if (x >= -4 && x < p) {
        std::int64_t fixedPrecision;
        if (hash) {
            fixedPrecision = p - x - 1;
        } else {
            // The number of fixed-form fraction digits up to the last non-zero significant digit.
            // Example: 0.0125 with p = 6 has digits 25000 and x = -2, so significant = 1 + 2 + 1 =
            // 4, giving 0.0125. For 123456.7, rounding gives 1.23457e5. significant is 0, so
            // FixedForm prints 123457.
            std::int64_t significant = static_cast<std::int64_t>(lastNonZero) - x + 1;
            if (x >= 0) fixedPrecision = significant > 0 ? significant : 0;
            else fixedPrecision = (p - x - 1) < significant ? (p - x - 1) : significant;
        }
        // The fixed form gets the argument's own value: handing it the value already rounded to p digits
        // would round twice and could change the last digit.
        FixedForm(v, fixedPrecision, hash, text);
        return;
    }
    // Exponent style: 1e10 gives 1e+010. Without '#' only the digits up to the last non-zero one
    // are kept, and there is no point when none is left.
    text.Add(lead);
    if (hash) {
        text.Add('.');
        std::memcpy(text.Head + text.HeadLength, fraction, static_cast<std::size_t>(generated));
        text.HeadLength += static_cast<int>(generated);
        text.Zeros = count - generated;
    } else if (lastNonZero >= 0) {
        text.Add('.');
        std::memcpy(text.Head + text.HeadLength, fraction, static_cast<std::size_t>(lastNonZero + 1));
        text.HeadLength += lastNonZero + 1;
    }
    ExponentTail(text, letter, x);
}

void HexForm(double v, std::int64_t precision, bool hash, bool upper, FloatText& text) {
    static const char kHex[] = "0123456789abcdef0123456789ABCDEF";
    std::int64_t generated = precision < kMaxGeneratedDigits ? precision : kMaxGeneratedDigits;
    char fraction[kMaxGeneratedDigits];
    double m = 0.0;
    int exponent = 0;
    bool carry = false;
    // Pass 0 makes the digits. When the next hex digit is above 8 it adds one unit of the last
    // place to v and runs again. Pass 1 always keeps its result.
    for (int pass = 0; pass < 2; ++pass) {
        m = v;
        exponent = 0;
        if (v != 0.0) {
            // Normalises to [1, 2) by powers of two, so the lead hex digit is 1. Zero keeps a lead
            // of 0 and exponent 0.
            if (v < 1.0) {
                while (m < 1.0) {
                    m *= 2.0;
                    --exponent;
                }
            } else {
                while (m >= 2.0) {
                    m /= 2.0;
                    ++exponent;
                }
            }
        }
        // The value of the lead digit. Dividing by 16 per fraction digit leaves the unit of the
        // last generated place.
        double place = std::ldexp(1.0, exponent);
        double frac = Mod1(m);
        for (std::int64_t i = 0; i < generated; ++i) {
            frac *= 16.0;
            double digit = std::trunc(frac < 16.0 ? frac : std::fmod(frac, 16.0));
            frac -= digit;
            place /= 16.0;
            fraction[i] = kHex[(upper ? 16 : 0) + static_cast<int>(digit)];
        }
        double next = frac * 16.0;
        if (pass == 0 && (next < 16.0 ? next : std::fmod(next, 16.0)) > 8.0) {
            // Near the largest double, adding the unit would reach infinity. There the digits
            // themselves are rounded instead.
            if (std::isinf(v + place)) {
                carry = true;
                break;
            }
            v += place;
            continue;
        }
        break;
    }
    int leadDigit = static_cast<int>(std::trunc(m));
    if (carry) {
        // Round the hexadecimal digits themselves; a carry out of the lead digit makes 2.0, that is 1.0 p+1.
        std::int64_t i = generated - 1;
        while (i >= 0 && (fraction[i] == 'f' || fraction[i] == 'F')) fraction[i--] = '0';
        if (i >= 0) {
            // After '9' the next digit is a letter, not the next ASCII character.
            fraction[i] = fraction[i] == '9' ? (upper ? 'A' : 'a') : static_cast<char>(fraction[i] + 1);
        } else if (++leadDigit == 2) {
            leadDigit = 1;
            ++exponent;
        }
    }
    // The prefix keeps a lower-case x even for %A.
    text.Add('0');
    text.Add('x');
    text.Add(static_cast<char>('0' + leadDigit));
    if (precision > 0 || hash) text.Add('.');
    std::memcpy(text.Head + text.HeadLength, fraction, static_cast<std::size_t>(generated));
    text.HeadLength += static_cast<int>(generated);
    text.Zeros = precision - generated;
    // The binary exponent is written in decimal with no minimum width: 1.0 gives 0x1.000000p+0.
    text.AddTail(upper ? 'P' : 'p');
    text.AddTail(exponent < 0 ? '-' : '+');
    char digits[8];
    int count = 0;
    int e = exponent < 0 ? -exponent : exponent;
    do {
        digits[count++] = static_cast<char>('0' + e % 10);
        e /= 10;
    } while (e != 0);
    while (count > 0) text.AddTail(digits[--count]);
}

// The fixed texts of infinities and NaNs, by precision: the first characters of "1.#INF" / "1.#QNAN" with the
// last one rounded upwards as a digit would be.
void SpecialText(bool nan, std::int64_t precision, bool hash, FloatText& text) {
    static const char* const kNan[] = {"1", "1.$", "1.#R", "1.#QO", "1.#QNB", "1.#QNAN"};
    static const char* const kInf[] = {"1", "1.$", "1.#J", "1.#IO", "1.#INF"};
    const char* s;
    // Precision 0 or less gives 1, or "1." with '#'. Higher precisions index the tables and stop
    // at their last entry.
    if (precision <= 0) s = hash ? "1." : "1";
    else if (nan) s = kNan[precision < 5 ? precision : 5];
    else s = kInf[precision < 4 ? precision : 4];
    for (; *s; ++s) text.Add(*s);
}

// The special text padded with zeros to the length the digits would have had ("1.#INF00" for precision 6).
void PaddedSpecialText(bool nan, std::int64_t precision, bool hash, FloatText& text) {
    SpecialText(nan, precision, hash, text);
    // The length of a digit, a point and precision digits. Example: NaN at precision 8 gives
    // "1.#QNAN" plus 3 counted zeros.
    std::int64_t length = precision > 0 || hash ? precision + 2 : 1;
    if (length > text.HeadLength) text.Zeros = length - text.HeadLength;
}

void FormatFloat(Output& out, const Directive& d, std::uint32_t conversion, double value) {
    bool minus = d.Minus, plus = d.Plus, space = d.Space, zero = d.Zero;
    std::int64_t width = d.Width < 0 ? 0 : d.Width;
    if (minus) zero = false;

    bool special = std::isnan(value) || std::isinf(value);
    bool nan = std::isnan(value);
    bool negative;
    double v = value;
    if (special) {
        // The special text never shows '-' for a NaN. An infinity takes its sign from the value.
        negative = std::isinf(value) && value < 0.0;
    } else {
        negative = value < 0.0;
        v = std::fabs(value);
    }
    if (negative) plus = false;
    if (plus || negative) space = false;

    FloatText text;
    // %f, %e and %a default to precision 6; %g maps absence itself.
    std::int64_t precision = d.Precision < 0 ? 6 : d.Precision;
    bool upper = conversion == 'E' || conversion == 'G' || conversion == 'A';
    char letter = upper ? 'E' : 'e';
    if (special) {
        switch (conversion) {
            case 'f':
                PaddedSpecialText(nan, precision, d.Hash, text);
                break;
            // The exponent form of a special value is its padded text followed by e+000.
            case 'e': case 'E':
                PaddedSpecialText(nan, precision, d.Hash, text);
                ExponentTail(text, letter, 0);
                break;
            case 'g': case 'G':
                // %g uses one digit less than its precision and no padding. The default gives
                // 1.#INF, and %.0g or %.1g gives 1.
                SpecialText(nan, d.Precision < 0 ? 5 : d.Precision - 1, d.Hash, text);
                break;
            // %a wraps the padded text as 0x…p+0.
            default: {  // a, A
                FloatText body;
                PaddedSpecialText(nan, precision, d.Hash, body);
                text.Add('0');
                text.Add('x');
                std::memcpy(text.Head + text.HeadLength, body.Head, static_cast<std::size_t>(body.HeadLength));
                text.HeadLength += body.HeadLength;
                text.Zeros = body.Zeros;
                text.AddTail(upper ? 'P' : 'p');
                text.AddTail('+');
                text.AddTail('0');
                break;
            }
        }
    } else {
        switch (conversion) {
            case 'f': FixedForm(v, precision, d.Hash, text); break;
            case 'e': case 'E': ExponentForm(v, precision, d.Hash, letter, text); break;
            // GeneralForm gets the raw precision, because it treats absent and 0 differently.
            case 'g': case 'G': GeneralForm(v, d.Precision, d.Hash, letter, text); break;
            default: HexForm(v, precision, d.Hash, conversion == 'A', text); break;
        }
    }

    char signChar = negative ? '-' : plus ? '+' : space ? ' ' : 0;
    int sign = signChar ? 1 : 0;
    // The field width counts characters, with the counted zeros included.
    std::int64_t pad = width - sign - text.Length();
    auto putSign = [&]() { return !sign || out.Put(static_cast<unsigned char>(signChar)); };
    auto putText = [&]() {
        return out.PutAscii(text.Head, text.HeadLength) && out.PutRun('0', text.Zeros) &&
               out.PutAscii(text.Tail, text.TailLength);
    };
    // Same three layouts as for integers. With '0' the zeros go after the sign.
    if (minus) {
        if (putSign() && putText()) out.PutRun(' ', pad);
    } else if (zero) {
        if (putSign() && out.PutRun('0', pad)) putText();
    } else {
        if (out.PutRun(' ', pad) && putSign()) putText();
    }
}

// ---- characters and strings ----

std::uint32_t ReadCharSlot(int slot, int format) {
    // %c arguments arrive promoted to int, so only the unit's bits are kept. A char 0xE9 promoted
    // to -23 becomes 0xE9 again in a byte format.
    switch (Char_GetUnitSize(format)) {
        case 1: return static_cast<std::uint32_t>(slot) & 0xFF;
        case 2: return static_cast<std::uint32_t>(slot) & 0xFFFF;
        default: return static_cast<std::uint32_t>(slot);
    }
}

void FormatChar(Output& out, const Directive& d, std::uint32_t code, int sourceFormat) {
    bool print = true;
    if (sourceFormat != out.Format) {
        std::uint32_t converted = Char_ConvertCharCode(code, sourceFormat, out.Format);
        // With '-' the padding is still written for a dropped character. Without '-' the padding
        // comes first either way.
        if (converted == 0 && code != 0) print = false;  // no equivalent: the character is left out
        code = converted;
    }
    // A character takes one position of the width, whatever its unit count.
    std::int64_t pad = d.Width < 0 ? 0 : static_cast<std::int64_t>(d.Width) - 1;
    if (d.Minus) {
        if (!print || out.Put(code)) out.PutRun(' ', pad);
    } else {
        // A '0' flag pads %c with zeros, as it does strings.
        if (out.PutRun(d.Zero ? '0' : ' ', pad) && print) out.Put(code);
    }
}

// Code units before the terminator, looking at no more than `limit` units.
std::int64_t UnitLength(const unsigned char* text, int unit, std::int64_t limit) {
    // Stops at the terminator or at limit, so "%.3s" reads no more than 3 units of its argument.
    std::int64_t n = 0;
    while (n < limit) {
        const unsigned char* p = text + n * unit;
        bool zero = true;
        for (int i = 0; i < unit; ++i)
            if (p[i] != 0) zero = false;
        if (zero) break;
        ++n;
    }
    return n;
}

// Code units before the terminator; `ascii` is cleared when any unit is not an ASCII character.
std::int64_t AsciiLength(const unsigned char* units, int format, bool& ascii) {
    // The caller starts ascii as true. The byte and UTF-16 LE branches set it outright; the last
    // branch only clears it.
    int unit = Char_GetUnitSize(format);
    if (unit == 1) {
        const unsigned char* p = units;
        // Or-ing every unit: the text is ASCII exactly when no unit has a bit at 0x80 or above.
        unsigned char any = 0;
        while (*p) any |= *p++;
        ascii = any < 0x80;
        return p - units;
    }
    if (format == DX_CHARCODEFORMAT_UTF16LE) {
        std::int64_t n = 0;
        unsigned any = 0;
        for (;; ++n) {
            unsigned u = units[2 * n] | (static_cast<unsigned>(units[2 * n + 1]) << 8);
            if (u == 0) break;
            any |= u;
        }
        ascii = any < 0x80;
        return n;
    }
    std::int64_t n = UnitLength(units, unit, 0x7FFFFFFF);
    for (std::int64_t i = 0; i < n && ascii; ++i) {
        std::uint32_t sum = 0;
        for (int b = 0; b < unit; ++b) sum += units[i * unit + b];
        // A unit is ASCII only when its value byte is below 0x80 and all its other bytes are zero,
        // so the byte sum equals the value byte.
        if (AsciiAt(units, i, format) >= 0x80 || sum != AsciiAt(units, i, format)) ascii = false;
    }
    return n;
}

void FormatString(Output& out, const Directive& d, const void* string, int sourceFormat) {
    // A null string writes nothing, not even padding.
    if (string == nullptr) return;
    const auto* units = static_cast<const unsigned char*>(string);
    unsigned char stackArea[kStackStringBytes];
    unsigned char* heap = nullptr;
    std::int64_t length;
    constexpr std::int64_t kUnlimited = 0x7FFFFFFF;
    if (sourceFormat != out.Format) {
        int sourceUnit = Char_GetUnitSize(sourceFormat);
        // A source in an unsupported format prints nothing.
        if (sourceUnit <= 0) return;
        bool ascii = true;
        std::int64_t sourceLength = AsciiLength(units, sourceFormat, ascii);
        // Pure ASCII converts to itself, one unit per character: write it straight through.
        if (ascii) {
            length = sourceLength;
            // Here precision and width count characters, since each ASCII character is one unit of
            // every format.
            if (d.Precision >= 0 && length > d.Precision) length = d.Precision;
            std::int64_t pad = (d.Width < 0 ? 0 : d.Width) - length;
            auto text = [&]() { return out.PutAsciiText(units, length, sourceFormat); };
            if (d.Minus) {
                if (text()) out.PutRun(' ', pad);
            } else {
                if (out.PutRun(d.Zero ? '0' : ' ', pad)) text();
            }
            return;
        }
        // Every source unit becomes at most 8 bytes of any format.
        std::uint64_t bytes = static_cast<std::uint64_t>(sourceLength + 1) * 8;
        unsigned char* area = stackArea;
        if (bytes > sizeof stackArea) {
            heap = static_cast<unsigned char*>(DXALLOC(bytes));
            // When allocation fails nothing is printed, and the directive ends there.
            if (heap == nullptr) return;
            area = heap;
        }
        int written = Char_ConvertString(string, -1, sourceFormat, area, static_cast<std::uint32_t>(bytes), out.Format);
        // Bytes written include the terminator, so 10 bytes of UTF-8 give 9 units.
        length = written > 0 ? written / out.Unit - 1 : 0;
        units = area;
    } else {
        // In the same format the precision bounds the scan, so a buffer without terminator can be
        // printed by precision.
        length = UnitLength(units, out.Unit, d.Precision >= 0 ? d.Precision : kUnlimited);
    }
    // Precision and width count units of the destination format. A two-byte UTF-8 character under
    // "%5s" leaves 3 pad spaces.
    if (d.Precision >= 0 && length > d.Precision) length = d.Precision;
    std::int64_t pad = (d.Width < 0 ? 0 : d.Width) - length;
    if (d.Minus) {
        if (out.PutUnits(units, length)) out.PutRun(' ', pad);
    } else {
        if (out.PutRun(d.Zero ? '0' : ' ', pad)) out.PutUnits(units, length);
    }
    // Every path that allocated comes here, so the block is always released.
    if (heap) DXFREE(heap);
}

// Reads a decimal number of at most 1024 digits; the value wraps like a 32-bit int.
int ReadNumber(const std::uint32_t* codes, std::size_t& i) {
    std::uint32_t value = 0;
    // Digits beyond 1024 are not consumed. The value wraps modulo 2^32: 4294967297 reads as 1, and
    // 3000000000 becomes negative and so counts as absent.
    for (int n = 0; n < 1024 && codes[i] >= '0' && codes[i] <= '9'; ++n, ++i) value = value * 10u + (codes[i] - '0');
    return static_cast<int>(value);
}

// 'n' and 'Z' are left out; the directive loop ends on them itself.
bool IsConversion(std::uint32_t c) {
    switch (c) {
        case 'c': case 'C': case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'p':
        case 's': case 'S': case 'e': case 'E': case 'f': case 'g': case 'G': case 'a': case 'A':
            return true;
        default:
            return false;
    }
}

void Convert(Output& out, const Directive& d, std::uint32_t c, int wideFlag, int narrowFormat, int wideFormat,
             va_list& args) {
    // 'c' and 's' take arguments in the call's own width (narrow for the narrow entry points, wide
    // for the wide ones). 'C' and 'S' take the other width.
    int ownFormat = wideFlag ? wideFormat : narrowFormat;
    int otherFormat = wideFlag ? narrowFormat : wideFormat;
    switch (c) {
        case 'c':
        case 'C': {
            int fmt = c == 'c' ? ownFormat : otherFormat;
            FormatChar(out, d, ReadCharSlot(va_arg(args, int), fmt), fmt);
            break;
        }
        case 's':
        case 'S': {
            const void* s = va_arg(args, const void*);
            FormatString(out, d, s, c == 's' ? ownFormat : otherFormat);
            break;
        }
        case 'd':
        case 'i': {
            std::int64_t v;
            // 'h' truncates to 16 bits with sign: 70000 prints 4464. Without 'll' or 'I64' the
            // argument is read as int and sign-extended.
            if (d.Length == Modifier::H) v = static_cast<short>(va_arg(args, int));
            else if (d.Length == Modifier::LL || d.Length == Modifier::I64) v = va_arg(args, long long);
            else v = va_arg(args, int);
            FormatInteger(out, d, c, static_cast<std::uint64_t>(v), true);
            break;
        }
        case 'u': case 'o': case 'x': case 'X': {
            std::uint64_t v;
            // Unsigned arguments are zero-extended. With 'h', 70000 prints 4464 here too.
            if (d.Length == Modifier::H) v = static_cast<unsigned short>(va_arg(args, unsigned int));
            else if (d.Length == Modifier::LL || d.Length == Modifier::I64) v = va_arg(args, unsigned long long);
            else v = va_arg(args, unsigned int);
            FormatInteger(out, d, c, v, false);
            break;
        }
        case 'p': {
            const void* p = va_arg(args, const void*);
            // The pointer's bits go through the unsigned path as upper-case hex.
            FormatInteger(out, d, c, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)), false);
            break;
        }
        // Only the floating conversions e, E, f, g, G, a and A reach here. A float argument
        // arrives promoted to double.
        default:
            FormatFloat(out, d, c, va_arg(args, double));
            break;
    }
}

}  // namespace

// size is in code units of format. The result is the units written without the terminator. It is
// -1 for an unsupported format or a format string that does not decode, and 0 for a null dest, a
// size of 0 or less, or a null format string.
int Char_FormatStringV(int format, int wideFlag, int narrowFormat, int wideFormat, void* dest, int size,
                       const void* formatString, va_list args) {
    int unit = Char_GetUnitSize(format);
    if (unit <= 0) return -1;
    if (dest == nullptr || size <= 0) return 0;
    std::uint64_t capacity = static_cast<std::uint64_t>(size) * static_cast<std::uint64_t>(unit);
    // Writes the terminator first, so dest ends in a terminator even when a later check returns.
    // The call also gives the terminator's size in bytes.
    int terminator = Char_PutCharCode(0, format, dest, static_cast<std::uint32_t>(capacity < 0xFFFFFFFFu ? capacity : 0xFFFFFFFFu));
    // 0 when even a terminator does not fit.
    if (terminator <= 0) return 0;
    if (formatString == nullptr) return 0;

    DecodedText decoded;
    // The whole format string is decoded to 32-bit codes ending in 0, so the parser below works
    // the same for every format.
    if (!decoded.Decode(formatString, format)) return -1;
    const std::uint32_t* codes = decoded.Codes;

    Output out{static_cast<unsigned char*>(dest), capacity, 0, static_cast<std::uint32_t>(terminator), format, unit};
    out.Prepare();
    // A size of one unit leaves room only for the terminator: nothing is written and the result is
    // 0.
    if (capacity <= static_cast<std::uint64_t>(terminator)) out.Full = true;

    va_list ap;
    // Arguments are read from a copy. Convert takes it by reference, so each directive continues
    // where the last one stopped.
    va_copy(ap, args);
    std::size_t i = 0;
    // Formatting stops at the end of the format string or as soon as the destination is full.
    while (!out.Full && codes[i] != 0) {
        std::uint32_t c = codes[i];
        if (c != '%') {
            out.Put(c);
            ++i;
            continue;
        }
        // "%%" prints a single '%'.
        if (codes[i + 1] == '%') {
            out.Put('%');
            i += 2;
            continue;
        }
        ++i;
        Directive d;
        // Width digits, '*' for the width, or '.' set widthStarted, so a flag after any of them
        // ends the directive. A modifier ends it for any later flag, digit, '.' or '*'.
        bool widthStarted = false, precisionMode = false, modifierSeen = false;
        for (;;) {
            c = codes[i];
            if (c == '-' || c == '+' || c == ' ' || c == '#') {
                if (widthStarted || modifierSeen) break;
                if (c == '-') d.Minus = true;
                else if (c == '+') d.Plus = true;
                else if (c == ' ') d.Space = true;
                else d.Hash = true;
                ++i;
            } else if (c == '.') {
                if (precisionMode || modifierSeen) break;
                // Precision becomes 0 unless digits or '*' follow, so "%.f" has precision 0.
                precisionMode = widthStarted = true;
                d.Precision = 0;
                ++i;
            } else if (c == '*') {
                if (modifierSeen) break;
                // '*' takes one int argument. A negative precision taken this way means absent.
                int v = va_arg(ap, int);
                if (precisionMode) {
                    d.Precision = v;
                } else {
                    d.Width = v;
                    widthStarted = true;
                }
                ++i;
            } else if (c >= '0' && c <= '9') {
                if (modifierSeen) break;
                if (precisionMode) {
                    d.Precision = ReadNumber(codes, i);
                } else if (c == '0' && !widthStarted) {
                    d.Zero = true;
                    ++i;
                } else {
                    d.Width = ReadNumber(codes, i);
                    widthStarted = true;
                }
            } else if (c == 'h') {
                d.Length = Modifier::H;
                modifierSeen = true;
                ++i;
            } else if (c == 'l') {
                // A second 'l' makes 'll'.
                d.Length = d.Length == Modifier::L ? Modifier::LL : Modifier::L;
                modifierSeen = true;
                ++i;
            } else if (c == 'w') {
                d.Length = Modifier::W;
                modifierSeen = true;
                ++i;
            } else if (c == 'I') {
                modifierSeen = true;
                // "I32" and "I64" are consumed as three characters, a lone 'I' as one.
                if (codes[i + 1] == '3' && codes[i + 2] == '2') {
                    d.Length = Modifier::I32;
                    i += 3;
                } else if (codes[i + 1] == '6' && codes[i + 2] == '4') {
                    d.Length = Modifier::I64;
                    i += 3;
                } else {
                    d.Length = Modifier::I;
                    ++i;
                }
            } else if (c == 'Z' || c == 'n') {
                // 'Z' and 'n' end the directive with no output and no argument read.
                ++i;
                break;
            } else if (IsConversion(c)) {
                ++i;
                Convert(out, d, c, wideFlag, narrowFormat, wideFormat, ap);
                break;
            } else {
                // Unknown: the directive is dropped and this character is read again as ordinary text.
                break;
            }
        }
    }
    va_end(ap);

    // The final terminator goes at the end of the text. The invariant on Written guarantees room
    // for it.
    Char_PutCharCode(0, format, out.Dest + out.Written, static_cast<std::uint32_t>(out.Capacity - out.Written < 16 ? out.Capacity - out.Written : 16));
    return static_cast<int>(out.Written / static_cast<std::uint64_t>(unit));
}

int Char_FormatString(int format, int wideFlag, int narrowFormat, int wideFormat, void* dest, int size,
                      const void* formatString, ...) {
    va_list args;
    va_start(args, formatString);
    int result = Char_FormatStringV(format, wideFlag, narrowFormat, wideFormat, dest, size, formatString, args);
    va_end(args);
    return result;
}

// The size is the largest int in units, so only that number bounds the writing. dest must hold the
// whole result.
int Char_FormatStringUnboundedV(int format, int wideFlag, int narrowFormat, int wideFormat, void* dest,
                                const void* formatString, va_list args) {
    return Char_FormatStringV(format, wideFlag, narrowFormat, wideFormat, dest, 0x7FFFFFFF, formatString, args);
}

int Char_FormatStringUnbounded(int format, int wideFlag, int narrowFormat, int wideFormat, void* dest,
                               const void* formatString, ...) {
    va_list args;
    va_start(args, formatString);
    int result = Char_FormatStringUnboundedV(format, wideFlag, narrowFormat, wideFormat, dest, formatString, args);
    va_end(args);
    return result;
}

// The narrow format is both the output and the call's own width, so %s takes narrow text and %S
// wide text.
int FormatStringA(char* dest, int size, const char* formatString, ...) {
    va_list args;
    va_start(args, formatString);
    int narrow = Char_GetNarrowCodeFormat();
    int wide = Char_GetWideCodeFormat();
    int result = Char_FormatStringV(narrow, 0, narrow, wide, dest, size, formatString, args);
    va_end(args);
    return result;
}

int FormatStringVW(char16_t* dest, int size, const char16_t* formatString, va_list args) {
    int narrow = Char_GetNarrowCodeFormat();
    int wide = Char_GetWideCodeFormat();
    // The wide format is the output. wideFlag 1 makes %s take wide text and %S narrow text.
    return Char_FormatStringV(wide, 1, narrow, wide, dest, size, formatString, args);
}

int FormatStringW(char16_t* dest, int size, const char16_t* formatString, ...) {
    va_list args;
    va_start(args, formatString);
    int result = FormatStringVW(dest, size, formatString, args);
    va_end(args);
    return result;
}

int FormatStringUnboundedW(char16_t* dest, const char16_t* formatString, ...) {
    va_list args;
    va_start(args, formatString);
    int result = FormatStringVW(dest, 0x7FFFFFFF, formatString, args);
    va_end(args);
    return result;
}

}  // namespace RaZod
