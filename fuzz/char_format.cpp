// Fuzz target of the printf engine: string and character arguments from outside, any widths and precisions.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxCharFormat.h"

using namespace RaZod;

// Input: a byte choosing the directive and the result format, two bytes of width and precision, one byte for
// the destination size, then the text argument (narrow; the wide forms take it as UTF-16).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    static const char16_t* const kFormats[] = {u"%*.*s", u"%-*.*S", u"%0*.*s|%c", u"%*.*e", u"%*.*f", u"%*.*g",
                                               u"%#*.*a", u"%*.*d", u"%#*.*x", u"%*.*C"};
    int choice = data[0] % 10;
    bool wideResult = data[0] & 0x80;
    int width = static_cast<std::int8_t>(data[1]) * 3;
    int precision = static_cast<std::int8_t>(data[2]) * 5;
    int destUnits = data[3];
    std::vector<std::uint8_t> text(data + 4, data + size);
    text.resize(text.size() + 8, 0);
    double number;
    std::memcpy(&number, text.data(), sizeof number);
    int integer = static_cast<int>(text[0] | (text[1] << 8) | (text[2] << 16) | (text[3] << 24));

    // The format in the result's format.
    std::uint8_t format[64] = {};
    int resultFormat = wideResult ? DX_CHARCODEFORMAT_UTF16LE : DX_CHARCODEFORMAT_UTF8;
    for (int i = 0; kFormats[choice][i]; ++i) {
        if (wideResult) {
            format[2 * i] = static_cast<std::uint8_t>(kFormats[choice][i]);
        } else {
            format[i] = static_cast<std::uint8_t>(kFormats[choice][i]);
        }
    }
    std::vector<std::uint8_t> dest(static_cast<std::size_t>(destUnits) * 2 + 2, 0xAA);
    const void* s = text.data();
    switch (choice) {
        case 0: case 1: case 2:
            Char_FormatString(resultFormat, wideResult, DX_CHARCODEFORMAT_UTF8, DX_CHARCODEFORMAT_UTF16LE, dest.data(),
                              destUnits, format, width, precision, s, integer);
            break;
        case 3: case 4: case 5: case 6:
            Char_FormatString(resultFormat, wideResult, DX_CHARCODEFORMAT_UTF8, DX_CHARCODEFORMAT_UTF16LE, dest.data(),
                              destUnits, format, width, precision, number);
            break;
        default:
            Char_FormatString(resultFormat, wideResult, DX_CHARCODEFORMAT_UTF8, DX_CHARCODEFORMAT_UTF16LE, dest.data(),
                              destUnits, format, width, precision, integer);
            break;
    }
    // Nothing may be written past the destination.
    for (std::size_t i = static_cast<std::size_t>(destUnits) * (wideResult ? 2 : 1); i < dest.size(); ++i)
        if (dest[i] != 0xAA) __builtin_trap();
    return 0;
}
