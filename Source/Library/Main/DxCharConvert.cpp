// Dedicated string converters between Shift_JIS, UTF-16 LE/BE, UTF-32 LE/BE, UTF-8 and (as a target) ASCII.
//
// One routine per ordered pair, made from a reader of the source format and a writer of the target format, so
// that the inner loop makes no calls. Every character goes through its Unicode value; Shift_JIS through its
// tables. A character that does not fit together with the terminator is skipped, and a later shorter one may
// still be written; a character without an equivalent in the target is dropped.
#include <cstring>

#include "Library/Main/DxCharInternal.h"

namespace RaZod {

namespace {

struct Tables {
    const std::uint16_t* Forward932;
    const std::uint16_t* Reverse932;
};

constexpr int UnitOf(int format) {
    return (format == 1200 || format == 1201) ? 2 : (format == 32766 || format == 32767) ? 4 : 1;
}

inline unsigned Load16(const unsigned char* p, bool bigEndian) {
    return bigEndian ? (static_cast<unsigned>(p[0]) << 8) | p[1] : p[0] | (static_cast<unsigned>(p[1]) << 8);
}

// Reads the character at p; false at the end of the source (terminator, invalid character, a code of 0, or a
// character that reaches beyond the units left). The result is the Unicode value (Shift_JIS: the code-page
// code; the caller maps it).
template <int F>
inline bool ReadChar(const unsigned char* p, std::uint64_t unitsLeft, std::uint32_t& code, int& bytes) {
    if constexpr (F == 932) {
        unsigned b = p[0];
        if (b == 0) return false;
        if (Char_IsShiftJisLeadByte(b) && unitsLeft < 2) return false;  // the trail byte lies beyond the source
        if (Char_IsShiftJisLeadByte(b) && p[1] != 0) {
            code = (b << 8) | p[1];
            bytes = 2;
        } else {
            code = b;
            bytes = 1;
        }
        return true;
    } else if constexpr (F == 1200 || F == 1201) {
        constexpr bool be = F == 1201;
        unsigned u = Load16(p, be);
        if (u == 0) return false;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (unitsLeft < 2) return false;  // the second unit lies beyond the source
            unsigned u2 = Load16(p + 2, be);
            if (u2 != 0) {
                code = 0x10000 + ((u & 0x3FF) << 10) + (u2 & 0x3FF);
                bytes = 4;
                return true;
            }
        }
        code = u;
        bytes = 2;
        return true;
    } else if constexpr (F == 32766) {
        code = p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
               (static_cast<std::uint32_t>(p[3]) << 24);
        bytes = 4;
        return code != 0;
    } else if constexpr (F == 32767) {
        code = (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
               (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
        bytes = 4;
        return code != 0;
    } else {
        static_assert(F == 65001);
        const int n = Char_Utf8LeadLength(p[0]);
        if (n == 0 || static_cast<std::uint64_t>(n) > unitsLeft) return false;
        if (!Char_Utf8Decode(p, n, code)) return false;  // cut short by the terminator, or not well formed
        bytes = n;
        return code != 0;
    }
}

// Bytes that code takes in the target, 0 when it is dropped. For a Shift_JIS target code is replaced by the
// code-page code.
template <int F>
inline int EncodedSize(std::uint32_t& code, const Tables& tables) {
    if constexpr (F == 932) {
        if (code > 0xFFFF) return 0;
        code = tables.Reverse932[code];
        if (code == 0) return 0;
        return code < 0x100 ? 1 : 2;
    } else if constexpr (F == 32765) {
        return code < 0x100 ? 1 : 0;
    } else if constexpr (F == 1200 || F == 1201) {
        return code <= 0xFFFF ? 2 : code <= 0x10FFFF ? 4 : 0;
    } else if constexpr (F == 32766 || F == 32767) {
        return 4;
    } else {
        static_assert(F == 65001);
        return code <= 0x7F ? 1 : code <= 0x7FF ? 2 : code <= 0xFFFF ? 3 : code <= 0x1FFFFF ? 4 : code <= 0x3FFFFFF ? 5
                                                                       : code <= 0x7FFFFFFF ? 6 : 0;
    }
}

inline void Store16(unsigned char* p, unsigned u, bool bigEndian) {
    p[bigEndian ? 1 : 0] = static_cast<unsigned char>(u);
    p[bigEndian ? 0 : 1] = static_cast<unsigned char>(u >> 8);
}

template <int F>
inline void PutChar(std::uint32_t code, int n, unsigned char* p) {
    if constexpr (F == 932) {
        if (n == 1) {
            p[0] = static_cast<unsigned char>(code);
        } else {
            p[0] = static_cast<unsigned char>(code >> 8);
            p[1] = static_cast<unsigned char>(code);
        }
    } else if constexpr (F == 32765) {
        p[0] = static_cast<unsigned char>(code);
    } else if constexpr (F == 1200 || F == 1201) {
        constexpr bool be = F == 1201;
        if (n == 2) {
            Store16(p, code, be);
        } else {
            Store16(p, 0xD800 + ((code - 0x10000) >> 10), be);
            Store16(p + 2, 0xDC00 + (code & 0x3FF), be);
        }
    } else if constexpr (F == 32766) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(code >> (8 * i));
    } else if constexpr (F == 32767) {
        for (int i = 0; i < 4; ++i) p[3 - i] = static_cast<unsigned char>(code >> (8 * i));
    } else {
        if (n == 1) {
            p[0] = static_cast<unsigned char>(code);
            return;
        }
        static constexpr unsigned char lead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
        for (int i = n - 1; i > 0; --i) {
            p[i] = static_cast<unsigned char>(0x80 | (code & 0x3F));
            code >>= 6;
        }
        p[0] = static_cast<unsigned char>(lead[n] | code);
    }
}

// One pass over the source; Write selects filling dst or only counting, so the inner loop tests neither.
template <int S, int D, bool Write>
std::uint64_t ConvertLoop(const unsigned char* src, std::uint64_t unitsLeft, unsigned char* dst, std::uint64_t limit,
                          const Tables& tables) {
    constexpr int term = UnitOf(D);
    constexpr int srcUnit = UnitOf(S);
    std::uint64_t used = 0;
    while (unitsLeft > 0) {
        std::uint32_t code;
        int bytes;
        if (!ReadChar<S>(src, unitsLeft, code, bytes)) break;
        src += bytes;
        unitsLeft -= static_cast<std::uint64_t>(bytes / srcUnit);
        if constexpr (S == 932) {
            code = tables.Forward932[code];
            if (code == 0) continue;
        }
        int n = EncodedSize<D>(code, tables);
        if (n == 0) continue;
        if constexpr (Write) {
            if (used + static_cast<std::uint64_t>(n + term) > limit) continue;  // skipped; a shorter one may fit
            PutChar<D>(code, n, dst + used);
        }
        used += static_cast<std::uint64_t>(n);
    }
    return used;
}

template <int S, int D>
int ConvertPair(const unsigned char* src, int srcLength, unsigned char* dst, std::uint32_t dstSize,
                const Tables& tables) {
    constexpr int term = UnitOf(D);
    const std::uint64_t unitsLeft = srcLength < 0 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(srcLength);
    if (dst == nullptr) return static_cast<int>(ConvertLoop<S, D, false>(src, unitsLeft, nullptr, 0, tables) + term);
    if (dstSize < static_cast<std::uint32_t>(term)) return 0;
    std::uint64_t used = ConvertLoop<S, D, true>(src, unitsLeft, dst, dstSize, tables);
    std::memset(dst + used, 0, term);
    return static_cast<int>(used + term);
}

using PairFunction = int (*)(const unsigned char*, int, unsigned char*, std::uint32_t, const Tables&);

constexpr int kFormats[7] = {932, 1200, 1201, 32766, 32767, 65001, 32765};

int FormatSlot(int format) {
    for (int i = 0; i < 7; ++i)
        if (kFormats[i] == format) return i;
    return -1;
}

template <int S>
constexpr PairFunction PickTarget(int d) {
    switch (d) {
        case 0: return S == 932 ? nullptr : &ConvertPair<S, 932>;
        case 1: return S == 1200 ? nullptr : &ConvertPair<S, 1200>;
        case 2: return S == 1201 ? nullptr : &ConvertPair<S, 1201>;
        case 3: return S == 32766 ? nullptr : &ConvertPair<S, 32766>;
        case 4: return S == 32767 ? nullptr : &ConvertPair<S, 32767>;
        case 5: return S == 65001 ? nullptr : &ConvertPair<S, 65001>;
        default: return &ConvertPair<S, 32765>;
    }
}

template <int S>
constexpr void FillRow(PairFunction* row) {
    for (int d = 0; d < 7; ++d) row[d] = PickTarget<S>(d);
}

struct PairTable {
    PairFunction Row[6][7];
    constexpr PairTable() : Row{} {
        FillRow<932>(Row[0]);
        FillRow<1200>(Row[1]);
        FillRow<1201>(Row[2]);
        FillRow<32766>(Row[3]);
        FillRow<32767>(Row[4]);
        FillRow<65001>(Row[5]);
    }
};

constexpr PairTable kPairs;

}  // namespace

bool Char_HasDedicatedConverter(int srcFormat, int dstFormat) {
    int s = FormatSlot(srcFormat), d = FormatSlot(dstFormat);
    return s >= 0 && s < 6 && d >= 0 && kPairs.Row[s][d] != nullptr;
}

int Char_ConvertStringDedicated(const void* src, int srcLength, int srcFormat, void* dst, std::uint32_t dstSize,
                                int dstFormat) {
    int s = FormatSlot(srcFormat), d = FormatSlot(dstFormat);
    if (s < 0 || s >= 6 || d < 0 || kPairs.Row[s][d] == nullptr) return 0;
    const CharCodeTable* table = Char_GetCodeTable(932);
    Tables tables{table->Forward, table->Reverse};
    return kPairs.Row[s][d](static_cast<const unsigned char*>(src), srcLength, static_cast<unsigned char*>(dst),
                            dstSize, tables);
}

}  // namespace RaZod
