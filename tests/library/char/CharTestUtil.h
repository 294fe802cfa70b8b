// Helpers of the char-code tests: byte strings of each format, built in code.
#pragma once

#include <cstdint>
#include <string>

namespace chartest {

// Bytes of a UTF-16 text (LE or BE), terminator included.
inline std::string Utf16(const std::u16string& text, bool bigEndian = false) {
    std::string out;
    for (char16_t u : text) {
        char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    out.append(2, '\0');
    return out;
}

// Bytes of a UTF-32 text, terminator included.
inline std::string Utf32(const std::u32string& text, bool bigEndian = false) {
    std::string out;
    for (char32_t c : text + U'\0') {
        for (int i = 0; i < 4; ++i) {
            int shift = bigEndian ? 8 * (3 - i) : 8 * i;
            out += static_cast<char>((c >> shift) & 0xFF);
        }
    }
    return out;
}

// A byte text with its one-byte terminator.
inline std::string Bytes(const std::string& text) { return text + std::string(1, '\0'); }

// Printable form of a byte string for failure messages.
inline std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace chartest
