// Fuzz target: the Huffman decoder on any bytes, with the capacity from the header.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Library/Main/DxArchive_Decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::int64_t decoded = RaZod::Archive_DecodeHuffman(data, size, nullptr, 0);
    if (decoded < 0 || decoded > (1 << 24)) return 0;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(decoded));
    RaZod::Archive_DecodeHuffman(data, size, out.data(), out.size());
    return 0;
}
