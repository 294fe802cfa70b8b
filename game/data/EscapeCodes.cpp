// The escape-code scanner, the marker number forms and the four marker conversions.
#include "game/data/EscapeCodes.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Library/Main/DxChar.h"
#include "game/data/TextHelpers.h"

namespace Game {

namespace {

struct CodeSpelling {
    const char* text;  // as written, backslash included
    int kind;
    bool needsArgumentByte;  // one more byte must follow the "[" (\v[ and \pic[)
};

// The multi-byte codes by the letter after the backslash; the "v" family is decided separately.
constexpr CodeSpelling kMultiByteCodes[] = {
    {"\\s[", EscapeStringVariable, false},  {"\\self[", EscapeSelfVariable, false},
    {"\\sys[", EscapeSystemVariable, false}, {"\\sysS[", EscapeSystemString, false},
    {"\\sdb[", EscapeSystemDatabase, false}, {"\\sp[", EscapeSpeed, false},
    {"\\space[", EscapeCharSpacing, false},  {"\\sh+", EscapeShadowOn, false},
    {"\\sh-", EscapeShadowOff, false},       {"\\c[", EscapeColour, false},
    {"\\cself[", EscapeCommonSelf, false},   {"\\cdb[", EscapeVariableDatabase, false},
    {"\\cE[", EscapeEdgeColour, false},      {"\\cS[", EscapeShadowColour, false},
    {"\\udb[", EscapeUserDatabase, false},   {"\\f[", EscapeFontSize, false},
    {"\\font[", EscapeFont, false},          {"\\f+[", EscapeFontSizeStep, false},
    {"\\m[", EscapeMargin, false},           {"\\mx[", EscapeMoveX, false},
    {"\\my[", EscapeMoveY, false},           {"\\i[", EscapeIcon, false},
    {"\\img[", EscapeImage, false},          {"\\imgS[", EscapeImageSized, false},
    {"\\iS[", EscapeIconSized, false},       {"\\isize[", EscapeIconSize, false},
    {"\\ax[", EscapeAbsoluteX, false},       {"\\ay[", EscapeAbsoluteY, false},
    {"\\A+", EscapeAntialiasOn, false},      {"\\A-", EscapeAntialiasOff, false},
    {"\\bx[", EscapeBaseX, false},           {"\\wE[", EscapeEdgeWidth, false},
    {"\\pic[", EscapePictureName, true},     {"\\r[", EscapeRuby, false},
    {"\\-[", EscapeLineSpacing, false},
};

int OneLetterKind(unsigned char b) {
    switch (b) {
        case 'E': return EscapeWaitEnd;
        case 'N': return EscapeNoWait;
        case '>': return EscapeFast;
        case '<': return EscapeSlow;
        case '.': return EscapeShortWait;
        case '!': return EscapeWaitKey;
        case '^': return EscapeInstant;
        default: return 0;
    }
}

bool StartsMultiByteFamily(unsigned char b) { return std::strchr("vscufmiaAbwpr-", b) != nullptr && b != 0; }

// The byte at i, or 0 (the string's terminator) at and beyond the end.
unsigned char ByteAt(const std::string& text, std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
}

// The kind of the multi-byte code whose backslash stands at i, or 0 when none matches.
int MatchMultiByteCode(const std::string& text, std::size_t i) {
    const std::size_t size = text.size();
    if (ByteAt(text, i + 1) == 'v') {
        unsigned char after = ByteAt(text, i + 2);
        if (ByteAt(text, i + 3) == '[') {
            // "\v1[" to "\v9[" (all four bytes inside the text); a 0 or a second "[" makes no code.
            if (after >= '1' && after <= '9' && i + 4 <= size) return EscapeSpareVariable1 + (after - '1');
            return 0;
        }
        if (after == '[' && i + 4 <= size) return EscapeVariable;  // "\v[" and one byte after it
        return 0;
    }
    for (const CodeSpelling& code : kMultiByteCodes) {
        std::size_t length = std::strlen(code.text);
        std::size_t needed = length + (code.needsArgumentByte ? 1 : 0);
        if (i + needed > size) continue;
        if (text.compare(i, length, code.text) == 0) return code.kind;
    }
    return 0;
}

}  // namespace

bool IsReferenceEscapeKind(int kind) {
    return (kind >= EscapeVariable && kind <= EscapeSpareVariable9) || kind == EscapeStringVariable ||
           kind == EscapeSelfVariable || kind == EscapeCommonSelf || kind == EscapeSystemVariable ||
           kind == EscapeSystemString || (kind >= EscapeUserDatabase && kind <= EscapeSystemDatabase);
}

void AppendTwoDigitForm(std::string& text, int value) {
    value = std::clamp(value, 0, 10000);
    text += static_cast<char>(value / 64 + 14);
    text += static_cast<char>(value % 64 + 14);
}

void AppendThreeDigitForm(std::string& text, int value) {
    value = std::clamp(value, 0, 65535);
    text += static_cast<char>((value >> 12) + 14);
    text += static_cast<char>(((value >> 6) & 63) + 14);
    text += static_cast<char>((value & 63) + 14);
}

int ReadTwoDigitForm(const std::uint8_t* bytes) { return (bytes[0] - 14) * 64 + (bytes[1] - 14); }

int ReadThreeDigitForm(const std::uint8_t* bytes) {
    return (bytes[0] - 14) * 4096 + (bytes[1] - 14) * 64 + (bytes[2] - 14);
}

void SplitEscapeCodes(const std::string& text, std::vector<int>& kinds, std::vector<int>& positions,
                      bool onlyReferences) {
    const std::size_t size = text.size();
    auto list = [&](int kind, std::size_t at) {
        if (onlyReferences && !IsReferenceEscapeKind(kind)) return;
        kinds.push_back(kind);
        positions.push_back(static_cast<int>(at));
    };
    std::size_t i = 0;
    while (i < size) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b == 0x01) {
            // A marker is passed over by its length byte. A length byte of 0x80 or more is no length the
            // expander writes (and read signed it would hold the scan or send it back): pass the pair.
            unsigned char length = ByteAt(text, i + 1);
            i += length >= 0x80 ? 2 : 1 + static_cast<std::size_t>(length);
            continue;
        }
        if (b == '\r') {
            list(EscapeCarriageReturn, i);
            ++i;
            continue;
        }
        if (b == '<') {
            unsigned char letter = ByteAt(text, i + 1);
            if (i + 3 <= size && text[i + 2] == '>' && (letter == 'L' || letter == 'C' || letter == 'R')) {
                list(letter == 'L' ? EscapeAlignLeft : letter == 'C' ? EscapeAlignCentre : EscapeAlignRight, i);
                i += 3;
            } else {
                ++i;
            }
            continue;
        }
        if (b == '\\') {
            unsigned char next = ByteAt(text, i + 1);
            if (next == '\\') {
                list(EscapeProtectedBackslash, i);
                i += 2;
                continue;
            }
            if (StartsMultiByteFamily(next)) {
                if (int kind = MatchMultiByteCode(text, i)) list(kind, i);
            } else if (int kind = OneLetterKind(next)) {
                list(kind, i);
            } else {
                list(EscapeLoneBackslash, i);
            }
            // Only the backslash is passed: a code inside another code's argument is found in its turn.
            ++i;
            continue;
        }
        int bytes = RaZod::GetCharBytesByFormat(65001, text.c_str() + i);
        if (bytes < 1) bytes = 1;
        i += std::min(static_cast<std::size_t>(bytes), size - i);
    }
}

namespace {

struct StoredHeader {
    std::uint8_t storedCode;
    std::uint8_t length;
    std::uint8_t code;
};

constexpr StoredHeader kStoredHeaders[] = {
    {0x01, 2, 0x01}, {0x02, 6, 0x02}, {0x11, 4, 0x11}, {0x03, 5, 0x03}, {0x04, 5, 0x04}, {0x05, 2, 0x05},
    {0x06, 2, 0x06}, {0x07, 3, 0x07}, {0x09, 2, 0x09}, {0x20, 2, 0x20}, {0x0b, 2, 0x0b}, {0x0c, 6, 0x0c},
    {0x0e, 2, 0x0e}, {0x0f, 2, 0x0f}, {0x10, 2, 0x10}, {0x12, 4, 0x12}, {0x13, 2, 0x13}, {0x14, 2, 0x14},
    {0x15, 2, 0x15}, {0x16, 5, 0x16}, {0x17, 2, 0x17}, {0x18, 5, 0x18}, {0x19, 5, 0x19}, {0x1a, 2, 0x1a},
    {0x1b, 2, 0x1b}, {0x1d, 5, 0x1d}, {0x1e, 5, 0x1e}, {0x1f, 2, 0x01},
};

const StoredHeader* FindStoredHeader(unsigned char storedCode) {
    for (const StoredHeader& h : kStoredHeaders)
        if (h.storedCode == storedCode) return &h;
    return nullptr;
}

// The escape text of a marker of L 2, or null when the restore table does not name its code.
const char* RestoredText(unsigned char code) {
    switch (code) {
        case 0x01: return "\\";
        case 0x05: return "\\E";
        case 0x06: return "\\N";
        case 0x09: return "\\r[";
        case 0x0b: return "\\<";
        case 0x0e: return "\\.";
        case 0x0f: return "\\!";
        case 0x10: return "\\^";
        case 0x13: return "<L>";
        case 0x14: return "<C>";
        case 0x15: return "<R>";
        case 0x17: return "\\img[";
        case 0x1a: return "\\A+";
        case 0x1b: return "\\A-";
        case 0x20: return "\\>";
        case 0x22: return "\\imgS[";
        case 0x28: return "\\sh+";
        case 0x29: return "\\sh-";
        default: return nullptr;
    }
}

bool IsDeletedMarkerCode(unsigned char code) {
    static constexpr std::array<unsigned char, 10> kDeleted = {0x03, 0x16, 0x18, 0x19, 0x1d,
                                                               0x1e, 0x1f, 0x21, 0x23, 0x24};
    return std::find(kDeleted.begin(), kDeleted.end(), code) != kDeleted.end();
}

// One phase of RestoreEscapeMarkers: every pair 0x01 `length` in text order, replaced by `change` when it
// names the marker. A changed marker leaves no 0x01 byte behind, so the search goes on from the byte before it
// (where removing it may have joined a new pair); a marker that `change` does not name stays and the search
// goes on after it, so every pass ends.
template <typename Change>
void RestorePhase(std::string& text, char length, Change change) {
    const char pair[2] = {MarkerStart, length};
    std::size_t from = 0;
    while (true) {
        std::size_t at = text.find(pair, from, 2);
        if (at == std::string::npos) return;
        if (change(text, at))
            from = at == 0 ? 0 : at - 1;
        else
            from = at + 1;
    }
}

}  // namespace

std::string DecodeStoredEscapeMarkers(std::string text) {
    if (text.find(MarkerStart) == std::string::npos) return text;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == MarkerStart && i + 1 < text.size()) {
            if (const StoredHeader* h = FindStoredHeader(static_cast<unsigned char>(text[i + 1]))) {
                const char header[3] = {MarkerStart, static_cast<char>(h->length), static_cast<char>(h->code)};
                text.replace(i, 2, header, 3);
                i += h->length + 1u;  // past the whole widened marker: its payload is not read
                continue;
            }
        }
        ++i;
    }
    return text;
}

std::string RestoreEscapeMarkers(std::string text) {
    RestorePhase(text, '\x02', [](std::string& t, std::size_t at) {
        const char* escape = RestoredText(ByteAt(t, at + 2));
        if (escape == nullptr || at + 2 >= t.size()) return false;
        t.replace(at, 3, escape);
        return true;
    });
    RestorePhase(text, '\x05', [](std::string& t, std::size_t at) {
        if (at + 2 >= t.size() || !IsDeletedMarkerCode(ByteAt(t, at + 2))) return false;
        t.erase(at, std::min<std::size_t>(6, t.size() - at));
        return true;
    });
    return text;
}

std::string EscapeLineBreaks(std::string text) {
    return ReplaceAllText(RestoreEscapeMarkers(std::move(text)), "\n", "\\n");
}

std::string UnprotectBackslashes(std::string text) {
    return ReplaceAllText(std::move(text), std::string("\x01\x02\x01", 3), "\\");
}

}  // namespace Game
