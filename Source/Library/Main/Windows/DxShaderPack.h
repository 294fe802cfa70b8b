// A packed shader text of a Direct3D back end: Base64 decoded in place once, then expanded with the library's LZ
// format into a new tracked block on each unpacking.
#pragma once

#include <cstdint>

namespace RaZod {

struct ShaderPackText {
    char* Text;
    bool Decoded;       // the Base64 text has been decoded in place
    std::int64_t Size;  // bytes of LZ data after decoding
};

// The expanded block (DXALLOC; the caller frees it with DXFREE) and its size, or null on failure.
void* ShaderPack_Unpack(ShaderPackText& pack, std::int64_t* size);

}  // namespace RaZod
