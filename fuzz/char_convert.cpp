// Fuzz target: outside text through the char-code readers, the converters, the string family and the code-page stand-in.
//
// Input: byte 0 picks the source format, byte 1 the destination format, bytes 2-3 the destination size, byte 4
// the source length (255: up to the terminator); the rest is the text, given a terminator of four zero bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Library/Main/DxChar.h"
#include "Platform/Win32/kernel/CodePage.h"

using namespace RaZod;

namespace {

const int kFormats[] = {932, 936, 949, 950, 1252, 32764, 32765, 1200, 1201, 32766, 32767, 65001, 437};
constexpr int kFormatCount = sizeof kFormats / sizeof kFormats[0];

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const int srcFormat = kFormats[data[0] % kFormatCount];
    const int dstFormat = kFormats[data[1] % kFormatCount];
    const std::uint32_t dstSize = static_cast<std::uint32_t>(data[2] | (data[3] << 8)) % 4096;
    const int srcLength = data[4] == 255 ? -1 : data[4];
    // The text in a buffer of its own size plus the terminator, so that any read beyond it is caught. A string
    // is whole code units: the text is padded with 0x20 bytes to a multiple of four before the terminator.
    std::vector<std::uint8_t> text(data + 5, data + size);
    while (text.size() % 4 != 0) text.push_back(0x20);
    text.insert(text.end(), 4, 0);

    std::vector<std::uint8_t> out(dstSize);
    int written = Char_ConvertString(text.data(), srcLength, srcFormat, dstSize ? out.data() : nullptr, dstSize,
                                     dstFormat);
    if (dstSize != 0) Check(written <= static_cast<int>(dstSize));
    int measured = Char_ConvertString(text.data(), srcLength, srcFormat, nullptr, CHAR_MEASURE_SIZE, dstFormat);
    Check(measured >= -1);

    // A length-limited source without a terminator, in a block of exactly that many units: nothing past it may
    // be read, however its last character begins.
    const int unit = Char_GetUnitSize(srcFormat);
    if (srcLength >= 0 && unit > 0) {
        std::size_t exactBytes = static_cast<std::size_t>(srcLength) * static_cast<std::size_t>(unit);
        if (exactBytes <= size - 5) {
            std::vector<std::uint8_t> exact(data + 5, data + 5 + exactBytes);
            std::vector<std::uint8_t> limited(exact.empty() ? 1 : exact.size());
            if (!exact.empty()) std::memcpy(limited.data(), exact.data(), exact.size());
            Char_ConvertString(limited.data(), srcLength, srcFormat, dstSize ? out.data() : nullptr, dstSize, dstFormat);
            Char_ConvertString(limited.data(), srcLength, srcFormat, nullptr, CHAR_MEASURE_SIZE, dstFormat);
        }
    }

    Char_GetCharCount(text.data(), srcFormat);
    int decoded = Char_DecodeToCodePoints(text.data(), srcFormat, nullptr);
    if (decoded > 0) {
        std::vector<std::uint32_t> codes(static_cast<std::size_t>(decoded) / 4);
        Check(Char_DecodeToCodePoints(text.data(), srcFormat, codes.data()) == decoded);
    }
    Char_GetCharAddress(text.data(), srcFormat, data[4]);

    // The string family on the same text; the walking routines must stay inside it.
    Char_StringLength(srcFormat, text.data());
    Char_StringToInt(srcFormat, text.data());
    Char_StringToInt64(srcFormat, text.data());
    Char_StringFindChar(srcFormat, text.data(), data[1]);
    Char_StringCompareNoCase(srcFormat, text.data(), text.data());
    Check(Char_StringCompare(srcFormat, text.data(), text.data()) == 0);
    std::vector<std::uint8_t> copy(text);
    Char_StringUpper(srcFormat, copy.data());
    Char_StringLower(srcFormat, copy.data());
    std::vector<std::uint8_t> bounded(dstSize + 1);
    Char_StringCopySafe(srcFormat, bounded.data(), dstSize, text.data());
    Char_StringConcatSafe(srcFormat, bounded.data(), dstSize, text.data());

    // The code-page stand-in on the raw bytes.
    char16_t wide[64];
    static const unsigned kCodePages[] = {932, 936, 949, 950, 1252, 65001};
    const unsigned codePage = kCodePages[data[0] % 6];
    const int rawLength = static_cast<int>(size - 5);
    if (rawLength > 0) {
        int needed = Win32::MultiByteToWideChar(codePage, 0, reinterpret_cast<const char*>(data + 5), rawLength, nullptr, 0);
        Check(needed >= 0 && needed <= rawLength);
        Win32::MultiByteToWideChar(codePage, Win32::MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(data + 5),
                                   rawLength, wide, 64);
    }
    return 0;
}
