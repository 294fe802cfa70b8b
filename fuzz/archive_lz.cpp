// Fuzz target: the LZ decoder on any bytes, with the capacity from the header and one byte less.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Library/Main/DxArchive_Decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::int64_t decoded = RaZod::Archive_DecodeLz(data, size, nullptr, 0);
    if (decoded < 0 || decoded > (1 << 24)) return 0;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(decoded) + 1);
    RaZod::Archive_DecodeLz(data, size, out.data(), static_cast<std::uint64_t>(decoded));
    if (decoded > 0) RaZod::Archive_DecodeLz(data, size, out.data(), static_cast<std::uint64_t>(decoded - 1));
    return 0;
}
