// Fuzz target of the scanf engine: any source text against any format string, in UTF-8 and UTF-16.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxCharFormat.h"

using namespace RaZod;

// Input: one byte choosing the format (even UTF-8, odd UTF-16LE), then the format string, a zero byte, the source.
// Every directive gets its own large target; the format may hold at most 16 of them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 1024) return 0;
    bool wide = data[0] & 1;
    const std::uint8_t* end = data + size;
    const std::uint8_t* split = static_cast<const std::uint8_t*>(std::memchr(data + 1, 0, size - 1));
    if (split == nullptr) return 0;
    // Terminated copies with spare zero bytes behind, so a character cut at the end stays in bounds.
    std::vector<std::uint8_t> format(data + 1, split), source(split + 1, end);
    if (wide && (format.size() % 2 || source.size() % 2)) return 0;
    int percents = 0;
    for (std::uint8_t b : format) percents += b == '%';
    if (percents > 16) return 0;
    format.resize(format.size() + 8, 0);
    source.resize(source.size() + 8, 0);

    static std::uint8_t targets[16][8192];
    int f = wide ? DX_CHARCODEFORMAT_UTF16LE : DX_CHARCODEFORMAT_UTF8;
    Char_ScanString(f, wide ? 1 : 0, DX_CHARCODEFORMAT_UTF8, DX_CHARCODEFORMAT_UTF16LE, source.data(), format.data(),
                    targets[0], targets[1], targets[2], targets[3], targets[4], targets[5], targets[6], targets[7],
                    targets[8], targets[9], targets[10], targets[11], targets[12], targets[13], targets[14],
                    targets[15]);
    return 0;
}
