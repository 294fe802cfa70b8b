// The game layer's text helpers.
#include "game/data/TextHelpers.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Platform/Win32/kernel/CodePage.h"

namespace Game {

// Indexed by text-encoding number. Entries 0 and 1 name the same locale. The three empty names
// have no digits after a '.', so CodePageFromLocaleName gives them code page 0, which the
// converters turn into SystemCodePage.
std::string TextEncodingLocales[10] = {"jpn_jpn.932",  "jpn_jpn.932",  "KOR_KOR.949", "cht_hkg.950", "chs_chn.936",
                                       "ENU_USA.1252", "DEU_DEU.1252", "",            "",            ""};

namespace {

// Ten result slots handed out in turn. Next advances before it returns, so the first call uses
// slot 1 and the tenth uses slot 0. The eleventh call reuses slot 1 and overwrites the first
// result, which is what limits how long a returned pointer stays valid.
template <class T>
struct Ring {
    std::array<T, 10> Slots;
    int Index = 0;
    T& Next() {
        Index = (Index + 1) % 10;
        return Slots[static_cast<std::size_t>(Index)];
    }
};

}  // namespace

// Reads the run of digits right after the first '.', or from the start when there is no '.'.
// "ENU_USA.1252" gives 1252, "932" gives 932, and "" or "jpn_jpn." give 0. Once the value passes
// 100000 the loop stops so a long run cannot overflow; that first value above 100000 is what comes
// back.
int CodePageFromLocaleName(const std::string& localeName) {
    std::size_t dot = localeName.find('.');
    std::size_t i = dot == std::string::npos ? 0 : dot + 1;
    int value = 0;
    while (i < localeName.size() && localeName[i] >= '0' && localeName[i] <= '9') {
        value = value * 10 + (localeName[i] - '0');
        if (value > 100000) break;
        ++i;
    }
    return value;
}

std::u16string CodePageToUtf16String(const std::string& bytes, int codePage) {
    if (bytes.empty()) return {};
    Win32::UINT cp = static_cast<Win32::UINT>(codePage == 0 ? SystemCodePage : codePage);
    int length = static_cast<int>(bytes.size());
    // One conversion into room for a unit per byte, which every code page keeps within; the size is asked first
    // only if that does not fit.
    std::u16string out(bytes.size(), u'\0');
    int units = Win32::MultiByteToWideChar(cp, 0, bytes.data(), length, out.data(), length);
    // A zero return means the first conversion failed, for example because the room was too small.
    // The code then asks for the exact size and converts again.
    if (units <= 0) {
        units = Win32::MultiByteToWideChar(cp, 0, bytes.data(), length, nullptr, 0);
        if (units <= 0) return {};
        out.assign(static_cast<std::size_t>(units), u'\0');
        units = Win32::MultiByteToWideChar(cp, 0, bytes.data(), length, out.data(), units);
    }
    // Trims the room down to the units actually written. If the second conversion also fails, the
    // result is empty.
    out.resize(units > 0 ? static_cast<std::size_t>(units) : 0);
    return out;
}

std::string Utf16ToCodePageString(const std::u16string& text, int codePage) {
    if (text.empty()) return {};
    Win32::UINT cp = static_cast<Win32::UINT>(codePage == 0 ? SystemCodePage : codePage);
    int length = static_cast<int>(text.size());
    // One conversion into room for three bytes a unit (UTF-8's most; the double-byte code pages need two); the
    // size is asked first only if that does not fit.
    std::string out(text.size() * 3, '\0');
    int size = Win32::WideCharToMultiByte(cp, 0, text.data(), length, out.data(), static_cast<int>(out.size()), nullptr,
                                          nullptr);
    // Same two-step pattern as CodePageToUtf16String. A zero return falls through to asking for
    // the exact byte count.
    if (size <= 0) {
        size = Win32::WideCharToMultiByte(cp, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
        if (size <= 0) return {};
        out.assign(static_cast<std::size_t>(size), '\0');
        size = Win32::WideCharToMultiByte(cp, 0, text.data(), length, out.data(), size, nullptr, nullptr);
    }
    out.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    return out;
}

// 65001 is UTF-8 in Windows code-page numbering. An empty input returns empty before any system
// call.
std::u16string Utf8ToUtf16String(const std::string& utf8) { return CodePageToUtf16String(utf8, 65001); }
std::string Utf16ToUtf8String(const std::u16string& text) { return Utf16ToCodePageString(text, 65001); }

// A null input is converted as an empty text. The caller gets a pointer to an empty text in the
// ring, never null.
const char16_t* NarrowToWide(const char* utf8) {
    thread_local Ring<std::u16string> ring;
    std::u16string& slot = ring.Next();
    slot = Utf8ToUtf16String(utf8 ? std::string(utf8) : std::string());
    return slot.c_str();
}

// A null input gives an empty text in the ring rather than null.
const char* WideToUtf8(const char16_t* text) {
    thread_local Ring<std::string> ring;
    std::string& slot = ring.Next();
    slot = text ? Utf16ToUtf8String(std::u16string(text)) : std::string();
    return slot.c_str();
}

const char* WideToCodePage(const char16_t* text, std::string localeName) {
    thread_local Ring<std::string> ring;
    std::u16string wide = text ? std::u16string(text) : std::u16string();
    // A leading byte-order mark, in either byte order, is dropped only when more text follows it;
    // a lone mark is converted as it is.
    if (wide.size() >= 2 && (wide[0] == 0xFEFF || wide[0] == 0xFFFE)) wide.erase(0, 1);
    std::string& slot = ring.Next();
    slot = Utf16ToCodePageString(wide, CodePageFromLocaleName(localeName));
    return slot.c_str();
}

// Converts in two steps: UTF-8 to UTF-16, then UTF-16 to the locale's code page. A null input
// becomes an empty text.
const char* Utf8ToCodePage(const char* utf8, std::string localeName) {
    thread_local Ring<std::string> ring;
    std::u16string wide = Utf8ToUtf16String(utf8 ? std::string(utf8) : std::string());
    std::string& slot = ring.Next();
    slot = Utf16ToCodePageString(wide, CodePageFromLocaleName(localeName));
    return slot.c_str();
}

// The result is an owned copy of the ring slot, and `length` receives its UTF-8 byte count.
// Because the input is read as a C string, conversion stops at the first zero byte.
std::string CodePageToUtf8(const char* text, const std::string& localeName, int* length) {
    if (text == nullptr || *text == 0) {
        if (length) *length = 0;
        return {};
    }
    thread_local Ring<std::string> ring;
    std::string& slot = ring.Next();
    slot = Utf16ToUtf8String(CodePageToUtf16String(text, CodePageFromLocaleName(localeName)));
    if (length) *length = static_cast<int>(slot.size());
    return slot;
}

// Splits the text at 0x01 markers. A marker is 0x01 followed by a length byte L and fills L+1
// bytes from the 0x01. Plain runs between markers are converted from the locale's code page, while
// markers are copied byte for byte. For example, "AB\x01\x03\x05\x06CD" converts "AB", copies the
// four marker bytes, then converts "CD".
std::string DecodeMixedEncodingText(std::string text, std::string localeName) {
    if (text.empty() || text.find('\x01') == std::string::npos) return CodePageToUtf8(text.c_str(), localeName);
    std::string out, pending;
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b != 0x01) {
            pending += static_cast<char>(b);
            ++i;
            continue;
        }
        if (!pending.empty()) {
            out += CodePageToUtf8(pending.c_str(), localeName);
            pending.clear();
        }
        unsigned int markerLength = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        // A length byte of 16 or more is taken to mean the text holds no markers. The whole text
        // is then converted as plain code-page text and the work done so far is dropped.
        if (markerLength >= 16) return CodePageToUtf8(text.c_str(), localeName);
        // Copy the marker unchanged; only the bytes that exist.
        std::size_t end = std::min(text.size(), i + markerLength + 1);
        out.append(text, i, end - i);
        i = end;
    }
    if (!pending.empty()) out += CodePageToUtf8(pending.c_str(), localeName);
    // The result is also stored in a ring slot, but the caller receives a copy.
    thread_local Ring<std::string> ring;
    std::string& slot = ring.Next();
    slot = out;
    return slot;
}

// A lead byte of the form 0xxxxxxx, 110xxxxx, 1110xxxx or 11110xxx must be followed by 0, 1, 2 or
// 3 bytes of the form 10xxxxxx. Any other lead fails, including a stray continuation byte. A null
// pointer fails; an empty text passes.
bool IsValidUtf8(const char* text) {
    if (text == nullptr) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        int extra;
        if (*p < 0x80)
            extra = 0;
        else if ((*p & 0xE0) == 0xC0)
            extra = 1;
        else if ((*p & 0xF0) == 0xE0)
            extra = 2;
        else if ((*p & 0xF8) == 0xF0)
            extra = 3;
        else
            return false;
        ++p;
        for (int k = 0; k < extra; ++k, ++p)
            if ((*p & 0xC0) != 0x80) return false;  // also catches the terminator
    }
    return true;
}

const char* IntToText(int value) {
    // An int needs at most 11 characters plus the terminator, well inside the 256-byte slot.
    thread_local Ring<std::array<char, 256>> ring;
    std::array<char, 256>& slot = ring.Next();
    std::string s = std::to_string(value);
    std::memcpy(slot.data(), s.c_str(), s.size() + 1);
    return slot.data();
}

// The search resumes after the inserted replacement, so a replacement that contains the search
// text is not replaced again. For example, "aa" with "a" replaced by "aa" gives "aaaa" and stops.
// An empty search returns the text unchanged, which also keeps the loop from sticking at one
// position.
std::string ReplaceAllText(std::string text, std::string search, std::string replacement) {
    if (search.empty()) return text;
    std::size_t position = 0;
    while ((position = text.find(search, position)) != std::string::npos) {
        text.replace(position, search.size(), replacement);
        position += replacement.size();
    }
    return text;
}

// Same rules as ReplaceAllText, applied to UTF-16 units.
std::u16string ReplaceAllWideText(std::u16string text, std::u16string search, std::u16string replacement) {
    if (search.empty()) return text;
    std::size_t position = 0;
    while ((position = text.find(search, position)) != std::u16string::npos) {
        text.replace(position, search.size(), replacement);
        position += replacement.size();
    }
    return text;
}

// An empty pattern or a negative start gives -1. Patterns of four or more bytes use a plain search
// that also looks inside markers. Shorter patterns are checked byte by byte and, unless the
// pattern itself starts with 0x01, each 0x01 marker is jumped over as a whole.
int FindTextFrom(const std::string& text, const std::string& pattern, int start) {
    if (pattern.empty() || start < 0) return -1;
    if (pattern.size() >= 4) {
        std::size_t found = text.find(pattern, static_cast<std::size_t>(start));
        return found == std::string::npos ? -1 : static_cast<int>(found);
    }
    long long length = static_cast<long long>(text.size());
    long long last = length - static_cast<long long>(pattern.size()) + 1;  // positions where the pattern fits
    long long position = start;
    while (position < last) {
        unsigned char b = static_cast<unsigned char>(text[static_cast<std::size_t>(position)]);
        if (b == 0x01 && pattern[0] != '\x01') {
            // The length byte is read signed here. A marker at 10 with length 4 resumes at 15. A
            // byte of 0x80 or above is negative, and the guard below then moves on by one byte.
            signed char markerLength = position + 1 < length ? static_cast<signed char>(text[position + 1]) : 0;
            long long next = position + markerLength + 1;
            position = next > position ? next : position + 1;  // never stand still or go back
            continue;
        }
        if (text.compare(static_cast<std::size_t>(position), pattern.size(), pattern) == 0)
            return static_cast<int>(position);
        ++position;
    }
    return -1;
}

// Turns marker-coded text into plain text; the byte after the length byte is the marker's code.
// Code 1 becomes a backslash and uses only three bytes. Code 9 keeps the text after the marker up
// to the next ',' and drops everything from there through the next ']'. Codes 23 and 34 drop
// everything through the next ']'. Other markers simply vanish.
std::string PlainTextFromCoded(const std::string& coded) {
    std::string out;
    std::size_t i = 0, n = coded.size();
    while (i < n) {
        if (coded[i] != '\x01') {
            out += coded[i++];
            continue;
        }
        std::size_t markerLength = i + 1 < n ? static_cast<unsigned char>(coded[i + 1]) : 0;
        int code = i + 2 < n ? static_cast<unsigned char>(coded[i + 2]) : -1;
        // Every branch moves i forward by at least one byte, so a zero length cannot stall the
        // loop. For example, "\x01\x02\x09Name,3]!" gives "Name!".
        std::size_t after = std::min(n, i + markerLength + 1);
        if (code == 1) {
            out += '\\';
            i = std::min(n, i + 3);
        } else if (code == 9) {
            i = after;
            std::size_t comma = coded.find(',', i);
            if (comma == std::string::npos) {
                out.append(coded, i, std::string::npos);
                i = n;
            } else {
                out.append(coded, i, comma - i);
                std::size_t close = coded.find(']', comma);
                i = close == std::string::npos ? n : close + 1;
            }
        } else if (code == 23 || code == 34) {
            std::size_t close = coded.find(']', after);
            i = close == std::string::npos ? n : close + 1;
        } else {
            i = after;
        }
    }
    return out;
}

// Counts display columns in UTF-8 text. Printable ASCII counts 1 and multibyte characters count 2,
// except the half-width range, which counts 1. Control bytes, DEL, stray continuation bytes and
// the leads C0, C1 and F5 to FF count 0 and advance one byte. For example, "aあ" is 1 + 2 = 3.
int TextDisplayWidth(const std::string& utf8) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t n = utf8.size(), i = 0;
    int width = 0;
    while (i < n) {
        unsigned char b = s[i];
        int length = (b >= 0x20 && b <= 0x7E) ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3
                                                  : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
        if (length == 0) {
            ++i;
            continue;
        }
        if (length == 1) {
            width += 1;
        } else if (length == 3 && b == 0xEF && i + 2 < n &&
                   ((s[i + 1] == 0xBD && s[i + 2] >= 0xA6 && s[i + 2] <= 0xBF) ||
                    (s[i + 1] == 0xBE && s[i + 2] >= 0x80 && s[i + 2] <= 0xBF) ||
                    (s[i + 1] == 0xBF && s[i + 2] >= 0x80 && s[i + 2] <= 0x9F))) {
            width += 1;  // half-width katakana and forms, U+FF66 to U+FFDF
        } else {
            width += 2;
        }
        i += static_cast<std::size_t>(length);
    }
    return width;
}

// Uses width rules of its own: line-feed and carriage-return bytes count 0, other single bytes
// count 1, and the half-width range here is U+FF61 to U+FF9F. The first character that pushes the
// width past maxWidth is counted and skipped but not appended, and that ends the loop.
std::string CutTextToWidth(const std::string& utf8, unsigned int maxWidth, bool addDots) {
    std::string result;
    if (utf8.empty()) return result;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t n = utf8.size(), position = 0;
    unsigned int width = 0;
    while (width < maxWidth && position < n) {
        unsigned char b = s[position];
        std::size_t length;
        unsigned int w;
        if (b >= 0xF0) {
            length = 4;
            w = 2;
        } else if (b >= 0xE0) {
            length = 3;
            w = 2;
            if (b == 0xEF && position + 2 < n &&
                ((s[position + 1] == 0xBD && s[position + 2] >= 0xA1 && s[position + 2] <= 0xBF) ||
                 (s[position + 1] == 0xBE && s[position + 2] >= 0x80 && s[position + 2] <= 0x9F)))
                w = 1;
        } else if (b >= 0xC0) {
            length = 2;
            w = 2;
        } else {
            length = 1;
            w = (b == 0x0A || b == 0x0D) ? 0 : 1;
        }
        width += w;
        // std::min keeps a cut-off final sequence inside the string.
        if (width <= maxWidth) result.append(utf8, position, std::min(length, n - position));
        position += length;
    }
    // Dots are added only when bytes remain after the last character looked at, and they go beyond
    // maxWidth. For example, "abcあd" with width 4 gives "abc..", while "abcd" gives "abcd".
    if (addDots && position < n) result += "..";
    return result;
}

std::string CutTextToBytes(const std::string& text, std::size_t maxBytes, int codePage) {
    if (text.size() <= maxBytes) return text;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    Win32::UINT cp = static_cast<Win32::UINT>(codePage == 0 ? SystemCodePage : codePage);
    std::size_t cut = maxBytes;
    if (cp == 65001) {
        // Back from the first byte that does not fit over at most three following bytes to the lead byte; the cut
        // moves before that lead byte when its sequence reaches past the limit.
        std::size_t lead = maxBytes;
        while (lead > 0 && maxBytes - lead < 3 && (s[lead] & 0xC0) == 0x80) --lead;
        unsigned char b = s[lead];
        // Example with limit 4 on "ab" followed by a three-byte character: s[4] and s[3] are
        // continuation bytes, so lead becomes 2; since 2 + 3 > 4, the cut is 2.
        std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (b >= 0xC0 && lead + length > maxBytes) cut = lead;
    } else {
        std::size_t position = 0;
        while (position < maxBytes) {
            // A lead byte that is the text's last byte counts as a single byte. A two-byte
            // character that would straddle the limit ends the walk before it: with limit 3 on two
            // two-byte characters, the cut is 2.
            std::size_t length = Win32::IsDBCSLeadByteEx(cp, s[position]) && position + 1 < text.size() ? 2 : 1;
            if (position + length > maxBytes) break;
            position += length;
        }
        cut = position;
    }
    return text.substr(0, cut);
}

// Standard Base64 with '=' padding: each three bytes give four digits, and a final one or two
// bytes give two or three digits plus padding. For example, the single byte "M" gives "TQ==". A
// null pointer gives an empty text.
std::string EncodeBase64(const std::uint8_t* bytes, std::size_t count) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    if (bytes == nullptr) return out;
    out.reserve((count + 2) / 3 * 4);
    for (std::size_t i = 0; i < count; i += 3) {
        std::uint32_t v = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (i + 1 < count) v |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < count) v |= bytes[i + 2];
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < count ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < count ? digits[v & 63] : '=';
    }
    return out;
}

// Letters, digits and & * - . = _ are kept as they are. A space becomes '+', and every other byte
// becomes %XX in upper-case hex. So "a b/é" in UTF-8 gives "a+b%2F%C3%A9", while "k=v&x=y" passes
// through unchanged.
std::string PercentEncode(std::string text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '&' ||
                     c == '*' || c == '-' || c == '.' || c == '=' || c == '_';
        if (plain) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The length is measured with a copy of the argument list, because a va_list cannot be used again
// once vsnprintf has consumed it. The text is then written into room for the length plus a
// terminator, and the terminator is dropped. A format error or an empty result gives an empty
// text.
std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(args);
    return text;
}

}  // namespace Game
