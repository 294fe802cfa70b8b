// Char-code formats: the process-wide defaults, reading and writing one character, code tables and conversion.
#include "Library/Main/DxChar.h"

#include <cstring>
#include <mutex>

#include "Library/Main/DxCharInternal.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/CodePage.h"
#include "Platform/Win32/kernel/Kernel32.h"

namespace RaZod {

namespace {

// Written once at start-up in practice; atomics keep a lazy first use from two threads well defined.
std::atomic<int> s_narrowFormat{0};
std::atomic<int> s_wideFormat{0};
// Zero in any of these means "not set yet". The getters test the formats, but the initialiser
// tests only this number.
std::atomic<int> s_charSetNumber{0};

// There is one lazily built table per code-page format, at the slot TableIndex gives.
// s_tableBuildLock serialises the builds.
CharCodeTable s_tables[6];
std::mutex s_tableBuildLock;

// Maps the six formats that have code tables to slots 0 to 5. Every other format gives -1, so it
// has no table.
int TableIndex(int format) {
    switch (format) {
        case 932: return 0;
        case 936: return 1;
        case 949: return 2;
        case 950: return 3;
        case 1252: return 4;
        case 32764: return 5;
        default: return -1;
    }
}

bool IsCodePageFormat(int format) { return TableIndex(format) >= 0; }

// Character codes in these formats are Unicode values, so conversion between any two of them
// passes the code through unchanged.
bool IsUtfFormat(int format) {
    return format == 1200 || format == 1201 || format == 32766 || format == 32767 || format == 65001;
}

// Bytes 0x3D 0xD8 read as 0xD83D in little-endian order and as 0x3DD8 when bigEndian.
inline unsigned Unit16(const unsigned char* p, bool bigEndian) {
    return bigEndian ? (static_cast<unsigned>(p[0]) << 8) | p[1] : p[0] | (static_cast<unsigned>(p[1]) << 8);
}

// Encodes code into b (room for 6 bytes): the byte count, or 0 when the format has no encoding for it.
int EncodeChar(std::uint32_t code, int format, unsigned char* b) {
    // Multi-byte code pages write codes below 0x100 as one byte and the rest lead byte first:
    // 0x82A0 becomes 0x82 0xA0. Codes above 0xFFFF have no encoding.
    switch (format) {
        case 932: case 936: case 949: case 950:
            if (code < 0x100) {
                b[0] = static_cast<unsigned char>(code);
                return 1;
            }
            if (code > 0xFFFF) return 0;
            b[0] = static_cast<unsigned char>(code >> 8);
            b[1] = static_cast<unsigned char>(code);
            return 2;
        case 1252: case 32764: case 32765:
            // Only the low byte is written, so codes above 0xFF lose their upper bits.
            b[0] = static_cast<unsigned char>(code);
            return 1;
        case 1200: case 1201: {
            unsigned units[2];
            int count = 1;
            if (code <= 0xFFFF) {
                units[0] = code;
            } else if (code <= 0x10FFFF) {
                // U+1F600 gives 0x1F600 - 0x10000 = 0xF600, so the units are 0xD800 + 0x3D =
                // 0xD83D and 0xDC00 + 0x200 = 0xDE00. Format 1200 writes each unit low byte first
                // and 1201 high byte first.
                units[0] = 0xD800 + ((code - 0x10000) >> 10);
                units[1] = 0xDC00 + (code & 0x3FF);
                count = 2;
            } else {
                return 0;
            }
            for (int i = 0; i < count; ++i) {
                unsigned char hi = static_cast<unsigned char>(units[i] >> 8), lo = static_cast<unsigned char>(units[i]);
                b[2 * i] = format == 1200 ? lo : hi;
                b[2 * i + 1] = format == 1200 ? hi : lo;
            }
            return count * 2;
        }
        case 32766:
            for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(code >> (8 * i));
            return 4;
        case 32767:
            for (int i = 0; i < 4; ++i) b[3 - i] = static_cast<unsigned char>(code >> (8 * i));
            return 4;
        case 65001: {
            // Codes up to 0x7FFFFFFF are encoded in up to 6 bytes. U+20AC takes 3: the trailing
            // bytes are 0xAC and 0x82, and the lead byte is 0xE0 | 0x2 = 0xE2.
            if (code <= 0x7F) {
                b[0] = static_cast<unsigned char>(code);
                return 1;
            }
            int n;
            unsigned char lead;
            if (code <= 0x7FF) { n = 2; lead = 0xC0; }
            else if (code <= 0xFFFF) { n = 3; lead = 0xE0; }
            else if (code <= 0x1FFFFF) { n = 4; lead = 0xF0; }
            else if (code <= 0x3FFFFFF) { n = 5; lead = 0xF8; }
            else if (code <= 0x7FFFFFFF) { n = 6; lead = 0xFC; }
            else return 0;
            for (int i = n - 1; i > 0; --i) {
                b[i] = static_cast<unsigned char>(0x80 | (code & 0x3F));
                code >>= 6;
            }
            b[0] = static_cast<unsigned char>(lead | code);
            return n;
        }
        default:
            return 0;
    }
}

}  // namespace

// ---- format state ----

int Char_InitDefaultCharCodeFormat() {
    // A set char-set number means the defaults are already chosen. GetOEMCP may be unavailable,
    // and then 0 falls through to 932 like any other unsupported page.
    if (s_charSetNumber.load(std::memory_order_acquire) != 0) return 0;
    WinAPI_EnsureLoaded();
    Char_SetWideCodeFormat(1200);
    unsigned oem = WINAPI_HAS(GetOEMCP) ? WINAPI_FN(GetOEMCP)() : 0;
    int format = 932;
    switch (oem) {
        case 936: case 949: case 950: case 1252: case 32764: format = static_cast<int>(oem); break;
        default: break;
    }
    Char_SetCharSetNumber(Char_CharSetNumberOfFormat(format));
    Char_SetNarrowCodeFormat(format);
    return 0;
}

// The narrow format is stored before the char-set number. The release store of the number at the
// end makes both formats visible to a thread that acquires the number.
void Char_SetNarrowCodeFormat(int format) {
    s_narrowFormat.store(format, std::memory_order_relaxed);
    int number = Char_CharSetNumberOfFormat(format);
    // For example, 65001 sets number 7, while 1200 has no number and keeps the current one.
    if (number == 0) {
        // A format without a number of its own keeps the current one (1 when there is none yet).
        number = s_charSetNumber.load(std::memory_order_relaxed);
        if (number == 0) number = 1;
    }
    if (s_wideFormat.load(std::memory_order_relaxed) == 0) s_wideFormat.store(1200, std::memory_order_relaxed);
    s_charSetNumber.store(number, std::memory_order_release);
}

int SetNarrowCharCodeFormat(int format) {
    Char_SetNarrowCodeFormat(format);
    return 0;
}

void Char_SetWideCodeFormat(int format) { s_wideFormat.store(format, std::memory_order_relaxed); }
void Char_SetCharSetNumber(int number) { s_charSetNumber.store(number, std::memory_order_release); }
int Char_GetCharSetNumber() { return s_charSetNumber.load(std::memory_order_acquire); }

int Char_GetNarrowCodeFormat() {
    if (s_narrowFormat.load(std::memory_order_acquire) == 0) Char_InitDefaultCharCodeFormat();
    return s_narrowFormat.load(std::memory_order_acquire);
}

int Char_GetWideCodeFormat() {
    if (s_wideFormat.load(std::memory_order_acquire) == 0) Char_InitDefaultCharCodeFormat();
    return s_wideFormat.load(std::memory_order_acquire);
}

// ---- one character ----

int Char_GetUnitSize(int format) {
    switch (format) {
        case 1200: case 1201: return 2;
        case 32766: case 32767: return 4;
        case 932: case 936: case 949: case 950: case 1252: case 32764: case 32765: case 65001: return 1;
        default: return -1;
    }
}

// A character is never read past a zero unit: a lead byte or a high surrogate followed by the terminator is a
// character of its own (one unit), and a UTF-8 sequence cut short by it is invalid.
int Char_GetCharBytes(const void* text, int format) {
    const auto* p = static_cast<const unsigned char*>(text);
    switch (format) {
        // A lead byte counts as two bytes only when the next byte is not zero.
        case 932: return Char_IsShiftJisLeadByte(p[0]) && p[1] != 0 ? 2 : 1;
        // In these code pages any byte from 0x80 up is taken as a lead byte.
        case 936: case 949: case 950: return p[0] >= 0x80 && p[1] != 0 ? 2 : 1;
        case 1252: case 32764: case 32765: return 1;
        case 1200: case 1201: {
            unsigned u = Unit16(p, format == 1201);
            // Any non-zero unit after a high surrogate is taken as the second half of the pair.
            if (u >= 0xD800 && u <= 0xDBFF && Unit16(p + 2, format == 1201) != 0) return 4;
            return 2;
        }
        case 32766: case 32767: return 4;
        case 65001: {
            const int n = Char_Utf8LeadLength(p[0]);
            std::uint32_t code;
            // Gives -1 when the lead byte is invalid or the sequence does not decode, and
            // Char_GetCharCode turns that into code 0 with 0 bytes.
            return n > 0 && Char_Utf8Decode(p, n, code) ? n : -1;
        }
        default: return -1;
    }
}

int GetCharBytesByFormat(int format, const void* text) { return Char_GetCharBytes(text, format); }

// Returns 0 with *bytes 0 for an invalid character, so callers treat n == 0 like the terminator
// and stop.
std::uint32_t Char_GetCharCode(const void* text, int format, int* bytes) {
    const auto* p = static_cast<const unsigned char*>(text);
    int n = Char_GetCharBytes(text, format);
    if (n < 0) {
        if (bytes) *bytes = 0;
        return 0;
    }
    if (bytes) *bytes = n;
    switch (format) {
        case 65001: {
            std::uint32_t c = 0;
            Char_Utf8Decode(p, n, c);
            return c;
        }
        case 1200: case 1201: {
            std::uint32_t u = Unit16(p, format == 1201);
            // For D83D DE00: (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
            if (n == 4) return 0x10000 + ((u & 0x3FF) << 10) + (Unit16(p + 2, format == 1201) & 0x3FF);
            return u;
        }
        case 32766:
            return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
                   (static_cast<std::uint32_t>(p[3]) << 24);
        case 32767:
            return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
                   (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
        default:
            // Code-page characters come back as the lead byte in the high byte, the same form
            // EncodeChar takes.
            return n == 2 ? (static_cast<std::uint32_t>(p[0]) << 8) | p[1] : p[0];
    }
}

// *units is added to, not overwritten, so a loop can total the source units it has read. A
// surrogate pair adds 2.
std::uint32_t Char_GetCharCodeCounted(const void* text, int format, int* bytes, std::uint32_t* units) {
    int n = 0;
    std::uint32_t code = Char_GetCharCode(text, format, &n);
    if (bytes) *bytes = n;
    if (units && n > 0) *units += static_cast<std::uint32_t>(n / Char_GetUnitSize(format));
    return code;
}

// Returns 0 when the code has no encoding or needs more than size bytes. A null dest only
// measures.
int Char_PutCharCode(std::uint32_t code, int format, void* dest, std::uint32_t size) {
    unsigned char b[8];
    int n = EncodeChar(code, format, b);
    if (n == 0 || static_cast<std::uint32_t>(n) > size) return 0;
    if (dest) std::memcpy(dest, b, static_cast<std::size_t>(n));
    return n;
}

// Does no size check, so dest needs room for up to 6 bytes.
int Char_PutCharCodeUnbounded(std::uint32_t code, int format, void* dest) {
    unsigned char b[8];
    int n = EncodeChar(code, format, b);
    if (n > 0 && dest) std::memcpy(dest, b, static_cast<std::size_t>(n));
    return n;
}

// Counts characters, not units, up to the terminator or the first invalid character.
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

// An index equal to the length gives the terminator's address. Any larger index, or an invalid
// character before it, gives null.
const void* Char_GetCharAddress(const void* text, int format, int index) {
    if (index < 0) return nullptr;
    const auto* p = static_cast<const unsigned char*>(text);
    for (int i = 0; i < index; ++i) {
        int n;
        std::uint32_t c = Char_GetCharCode(p, format, &n);
        if (n == 0 || c == 0) return nullptr;
        p += n;
    }
    return p;
}

// The codes are in the source format's own coding: Unicode for the UTF formats, raw byte codes for
// code pages. The return is the byte size with a zero terminator, so "ab" gives 12. A null out
// only measures.
int Char_DecodeToCodePoints(const void* text, int format, std::uint32_t* out) {
    const auto* p = static_cast<const unsigned char*>(text);
    int count = 0;
    for (;;) {
        int n;
        std::uint32_t c = Char_GetCharCode(p, format, &n);
        if (n == 0 || c == 0) break;
        if (out) out[count] = c;
        ++count;
        p += n;
    }
    if (out) out[count] = 0;
    return 4 * (count + 1);
}

// ---- code tables ----

CharCodeTable* Char_GetCodeTable(int format) {
    int index = TableIndex(format);
    return index < 0 ? nullptr : &s_tables[index];
}

// Uses double-checked locking: the acquire check skips built tables without the lock, and the
// recheck under the lock lets only one thread fill a table. Returns -1 for formats without a
// table.
int Char_BuildCodeTable(int format) {
    CharCodeTable* table = Char_GetCodeTable(format);
    if (table == nullptr) return -1;
    if (table->BuiltFlag.load(std::memory_order_acquire)) return 0;
    std::lock_guard<std::mutex> lock(s_tableBuildLock);
    if (table->BuiltFlag.load(std::memory_order_acquire)) return 0;

    WinAPI_EnsureLoaded();
    auto* convert = WINAPI_FN(MultiByteToWideChar);
    std::memset(table->Forward, 0, sizeof table->Forward);
    std::memset(table->Reverse, 0, sizeof table->Reverse);
    // 32764 is built from code page 1252 and then has eight entries overridden below.
    const unsigned codePage = format == 32764 ? 1252u : static_cast<unsigned>(format);
    const std::uint32_t last = (format == 1252 || format == 32764) ? 0xFF : 0xFFFF;
    // Without MultiByteToWideChar the table stays all zero but is still marked built.
    for (std::uint32_t code = 0; convert != nullptr && code <= last; ++code) {
        if (code >= 0x100) {
            // Two-byte codes are tried only when 932 would read them as a lead byte pair, or, for
            // the other pages, when the second byte is not zero, since that byte would end the
            // string.
            if (format == 932 ? !Char_IsShiftJisLeadByte(code >> 8) : (code & 0xFF) == 0) continue;
        }
        char bytes[3];
        if (code < 0x100) {
            bytes[0] = static_cast<char>(code);
            bytes[1] = 0;
        } else {
            bytes[0] = static_cast<char>(code >> 8);
            bytes[1] = static_cast<char>(code);
            bytes[2] = 0;
        }
        char16_t out[8];
        // With length -1 the result counts the terminator, so one character gives 2. The
        // invalid-characters flag makes bad sequences fail instead of mapping to a default
        // character.
        int result = convert(codePage, Win32::MB_ERR_INVALID_CHARS, bytes, -1, out, 8);
        // These pages need exactly one character plus the terminator. For 932 and 1252, any
        // success is accepted.
        bool entry = (format == 936 || format == 949 || format == 950) ? result == 2 : result != 0;
        if (!entry) continue;
        table->Forward[code] = out[0];
        // Only the first UTF-16 unit is kept. When several codes map to one unit, the highest code
        // wins in Reverse because the loop runs upward.
        table->Reverse[out[0]] = static_cast<std::uint16_t>(code);
    }
    if (format == 32764) {
        static const std::uint16_t replaced[8][2] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
                                                     {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}};
        // These run after the 1252 build, so they replace its entries at these byte positions in
        // both directions.
        for (const auto& r : replaced) {
            table->Forward[r[0]] = r[1];
            table->Reverse[r[1]] = r[0];
        }
    }
    // The release store publishes the filled arrays to threads that see the flag through the
    // acquire loads above.
    table->BuiltFlag.store(1, std::memory_order_release);
    return 0;
}

// ---- conversion ----

std::uint32_t Char_ConvertCharCodeCore(std::uint32_t code, int srcFormat, int dstFormat) {
    // The tables must already be built, which Char_ConvertCharCode and Char_ConvertString see to.
    // A result of 0 means no mapping.
    if (srcFormat == dstFormat) return code;
    if (IsCodePageFormat(srcFormat)) {
        // Format 32765 as a destination keeps codes below 256 as they are and maps all others to
        // 0.
        if (dstFormat == 32765) return code < 256 ? code : 0;
        if (code > 0xFFFF) return 0;
        // Code pages go through Unicode: Forward gives the UTF-16 unit and the destination's
        // Reverse table turns it back into a code.
        std::uint32_t u = Char_GetCodeTable(srcFormat)->Forward[code];
        if (IsCodePageFormat(dstFormat)) return Char_GetCodeTable(dstFormat)->Reverse[u];
        if (IsUtfFormat(dstFormat)) return u;
        return 0;
    }
    if (IsUtfFormat(srcFormat)) {
        if (IsCodePageFormat(dstFormat)) return code > 0xFFFF ? 0 : Char_GetCodeTable(dstFormat)->Reverse[code];
        if (IsUtfFormat(dstFormat)) return code;
        if (dstFormat == 32765) return code < 256 ? code : 0;
        return 0;
    }
    // A 32765 source passes its code through unchanged to any other format, without tables.
    if (srcFormat == 32765) return code;
    return 0;
}

std::uint32_t Char_ConvertCharCode(std::uint32_t code, int srcFormat, int dstFormat) {
    Char_BuildCodeTable(srcFormat);
    Char_BuildCodeTable(dstFormat);
    return Char_ConvertCharCodeCore(code, srcFormat, dstFormat);
}

namespace {

// Same format: whole code units, cut to the room in dst.
int CopySameFormat(const unsigned char* src, int srcLength, int unit, unsigned char* dst, std::uint32_t dstSize) {
    // Returns 0 when dst cannot hold even a terminator. maxUnits keeps one unit free for it, so
    // dstSize 10 with unit 2 copies at most 4 units. srcLength counts units, and -1 means up to
    // the terminator.
    if (dst != nullptr && dstSize < static_cast<std::uint32_t>(unit)) return 0;
    std::uint64_t maxUnits = dst != nullptr ? dstSize / static_cast<std::uint32_t>(unit) - 1 : ~std::uint64_t{0};
    std::uint64_t limit = srcLength < 0 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(srcLength);
    if (limit > maxUnits) limit = maxUnits;
    std::uint64_t units = 0;
    auto isZero = [&](const unsigned char* p) {
        for (int i = 0; i < unit; ++i)
            if (p[i]) return false;
        return true;
    };
    if (unit == 1) {
        if (limit == ~std::uint64_t{0}) {
            // This unbounded scan happens only when srcLength is negative and dst is null.
            units = std::strlen(reinterpret_cast<const char*>(src));
        } else {
            const void* zero = std::memchr(src, 0, static_cast<std::size_t>(limit));
            units = zero ? static_cast<std::uint64_t>(static_cast<const unsigned char*>(zero) - src) : limit;
        }
    } else {
        while (units < limit && !isZero(src + units * unit)) ++units;
    }
    if (dst != nullptr) {
        // memmove lets dst overlap src. The return counts the copied units plus the terminator, in
        // bytes.
        std::memmove(dst, src, units * unit);
        std::memset(dst + units * unit, 0, static_cast<std::size_t>(unit));
    }
    return static_cast<int>((units + 1) * static_cast<std::uint64_t>(unit));
}

// Units that the character at p takes by its first unit alone (the reading rules without looking further); 0
// for an invalid UTF-8 lead byte or an unsupported format. A length-limited source is not terminated at its
// limit, so a character that would reach beyond it must be recognised before its later units are read.
std::uint32_t UnitsByFirstUnit(const unsigned char* p, int format) {
    switch (format) {
        case 932: return Char_IsShiftJisLeadByte(p[0]) ? 2 : 1;
        case 936: case 949: case 950: return p[0] >= 0x80 ? 2 : 1;
        case 1200: case 1201: {
            unsigned u = Unit16(p, format == 1201);
            return u >= 0xD800 && u <= 0xDBFF ? 2 : 1;
        }
        case 65001: return static_cast<std::uint32_t>(Char_Utf8LeadLength(p[0]));
        default: return Char_GetUnitSize(format) > 0 ? 1 : 0;
    }
}

// Every other pair: one character at a time through the tables.
int ConvertPerCharacter(const unsigned char* src, int srcLength, int srcFormat, unsigned char* dst,
                        std::uint32_t dstSize, int dstFormat) {
    // t is the terminator's size in the destination format. A null dst with dstSize measures the
    // result instead of writing it.
    const int t = Char_PutCharCode(0, dstFormat, dst, dstSize);
    if (t == 0) return 0;
    std::uint32_t written = 0;
    std::uint32_t unitsRead = 0;
    while (srcLength < 0 || unitsRead < static_cast<std::uint32_t>(srcLength)) {
        // A character that reaches beyond the given length is not read: the source may end there.
        if (srcLength >= 0 && UnitsByFirstUnit(src, srcFormat) > static_cast<std::uint32_t>(srcLength) - unitsRead)
            break;
        int n;
        std::uint32_t code = Char_GetCharCodeCounted(src, srcFormat, &n, &unitsRead);
        // Code 0 is both the terminator and an invalid character, so either one ends the
        // conversion.
        if (code == 0) break;
        src += n;
        code = Char_ConvertCharCodeCore(code, srcFormat, dstFormat);
        // Characters the destination cannot represent are dropped, not replaced.
        if (code == 0) continue;
        std::uint32_t room = dstSize - written;
        int w = Char_PutCharCode(code, dstFormat, dst ? dst + written : nullptr, room);
        if (w == 0) break;
        // Room for the terminator is always kept. With UTF-16 output and dstSize 6, two 2-byte
        // characters fit (written 4). Then 6 - 4 <= 2 stops the loop, and the terminator brings
        // the total to 6.
        if (dst != nullptr && room < static_cast<std::uint32_t>(w + t)) break;
        written += static_cast<std::uint32_t>(w);
        if (dst != nullptr && dstSize - written <= static_cast<std::uint32_t>(t)) break;
    }
    // The result is the bytes written or needed, including the terminator.
    int end = Char_PutCharCode(0, dstFormat, dst ? dst + written : nullptr, dstSize - written);
    return static_cast<int>(written) + end;
}

}  // namespace

int Char_ConvertString(const void* src, int srcLength, int srcFormat, void* dst, std::uint32_t dstSize, int dstFormat) {
    // A null source acts as an empty string. Four zero bytes end a string in any unit size.
    static const unsigned char empty[4] = {0, 0, 0, 0};
    const auto* in = src != nullptr ? static_cast<const unsigned char*>(src) : empty;
    auto* out = static_cast<unsigned char*>(dst);
    Char_BuildCodeTable(srcFormat);
    Char_BuildCodeTable(dstFormat);
    if (srcFormat == dstFormat) {
        int unit = Char_GetUnitSize(srcFormat);
        if (unit < 0) return -1;
        return CopySameFormat(in, srcLength, unit, out, dstSize);
    }
    // Some format pairs have their own converter, and those pairs skip the per-character path.
    if (Char_HasDedicatedConverter(srcFormat, dstFormat))
        return Char_ConvertStringDedicated(in, srcLength, srcFormat, out, dstSize, dstFormat);
    return ConvertPerCharacter(in, srcLength, srcFormat, out, dstSize, dstFormat);
}

std::u16string Char_NarrowToWide(const char* text) {
    if (text == nullptr) return {};
    // The first pass only measures, in bytes with the terminator. The second pass converts into a
    // buffer with 4 spare units.
    const int bytes =
        Char_ConvertString(text, -1, Char_GetNarrowCodeFormat(), nullptr, CHAR_MEASURE_SIZE, Char_GetWideCodeFormat());
    if (bytes <= 0) return {};
    std::u16string out(static_cast<std::size_t>(bytes) / sizeof(char16_t) + 4, u'\0');
    Char_ConvertString(text, -1, Char_GetNarrowCodeFormat(), out.data(),
                       static_cast<std::uint32_t>(out.size() * sizeof(char16_t)), Char_GetWideCodeFormat());
    // The string is cut at the first zero, so the spare units do not remain in it.
    out.resize(std::char_traits<char16_t>::length(out.c_str()));
    return out;
}

// Formats without a number, such as UTF-16 and UTF-32, give 0, which Char_SetNarrowCodeFormat
// treats as "keep the current number".
int Char_CharSetNumberOfFormat(int format) {
    switch (format) {
        case 932: return 1;
        case 949: return 2;
        case 950: return 3;
        case 936: return 4;
        case 1252: return 5;
        case 32764: return 6;
        case 65001: return 7;
        default: return 0;
    }
}

}  // namespace RaZod
