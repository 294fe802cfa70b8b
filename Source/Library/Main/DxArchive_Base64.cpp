// Base64 packs: the library's built-in data kept as text, decoded in place.
#include "Library/Main/DxArchive_.h"

namespace RaZod {

namespace {

struct Base64Table {
    std::uint8_t Value[256];
    constexpr Base64Table() : Value{} {
        for (int c = 'A'; c <= 'Z'; ++c) Value[c] = static_cast<std::uint8_t>(c - 'A');
        for (int c = 'a'; c <= 'z'; ++c) Value[c] = static_cast<std::uint8_t>(26 + c - 'a');
        for (int c = '0'; c <= '9'; ++c) Value[c] = static_cast<std::uint8_t>(52 + c - '0');
        Value[static_cast<int>('+')] = 62;
        Value[static_cast<int>('/')] = 63;
    }
};
constexpr Base64Table kTable;

inline std::uint32_t V(const char* t, std::uint64_t i) { return kTable.Value[static_cast<std::uint8_t>(t[i])]; }

}  // namespace

std::int64_t Base64Decode(const char* text, void* destination, std::uint64_t destinationCapacity) {
    if (text == nullptr) return -1;
    for (int i = 0; i < 6; ++i)
        if (text[i] == '\0') return -1;
    // Characters 0-3 give size bytes 0-2, characters 4-5 byte 3.
    const std::uint32_t b0 = ((V(text, 0) << 2) | (V(text, 1) >> 4)) & 0xFF;
    const std::uint32_t b1 = ((V(text, 1) << 4) | (V(text, 2) >> 2)) & 0xFF;
    const std::uint32_t b2 = ((V(text, 2) << 6) | V(text, 3)) & 0xFF;
    const std::uint32_t b3 = ((V(text, 4) << 2) | (V(text, 5) >> 4)) & 0xFF;
    const std::uint64_t size = b0 | (b1 << 8) | (b2 << 16) | (static_cast<std::uint64_t>(b3) << 24);
    if (destination == nullptr) return static_cast<std::int64_t>(size);
    if (size > destinationCapacity) return -1;

    const std::uint64_t groups = size / 3;
    const std::uint64_t rest = size % 3;
    const std::uint64_t characters = groups * 4 + (rest == 0 ? 0 : rest + 1);
    // The whole text must be there before anything is written (the destination may be the text itself).
    for (std::uint64_t i = 0; i < characters; ++i)
        if (text[6 + i] == '\0') return -1;

    const char* in = text + 6;
    auto* out = static_cast<std::uint8_t*>(destination);
    // Byte k is written after the characters it comes from were read, so decoding in place is safe.
    for (std::uint64_t g = 0; g < groups; ++g) {
        const std::uint32_t a = V(in, 0), b = V(in, 1), c = V(in, 2), d = V(in, 3);
        out[0] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
        out[1] = static_cast<std::uint8_t>((b << 4) | (c >> 2));
        out[2] = static_cast<std::uint8_t>((c << 6) | d);
        in += 4;
        out += 3;
    }
    if (rest >= 1) {
        const std::uint32_t a = V(in, 0), b = V(in, 1), c = rest == 2 ? V(in, 2) : 0;
        out[0] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
        if (rest == 2) out[1] = static_cast<std::uint8_t>((b << 4) | (c >> 2));
    }
    return static_cast<std::int64_t>(size);
}

}  // namespace RaZod
