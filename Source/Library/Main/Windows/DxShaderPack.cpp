// Unpacking of the Direct3D back ends' packed shader texts.
#include "Library/Main/Windows/DxShaderPack.h"

#include <cstring>

#include "Library/Main/DxArchive_.h"
#include "Library/Main/DxArchive_Decode.h"
#include "Library/Main/VeVovori.h"

namespace RaZod {

// The Base64 decode overwrites the text in place, so it may run only once per pack. Size keeps the
// LZ length, because strlen on the decoded binary would not give it.
void* ShaderPack_Unpack(ShaderPackText& pack, std::int64_t* size) {
    if (pack.Text == nullptr) return nullptr;
    if (!pack.Decoded) {
        const std::int64_t lzSize = Base64Decode(pack.Text, pack.Text, std::strlen(pack.Text));
        if (lzSize < 0) return nullptr;
        pack.Size = lzSize;
        pack.Decoded = true;
    }
    const auto lzSize = static_cast<std::uint64_t>(pack.Size);
    // The first call, with no destination, only measures the expanded size. The second fills the
    // block and must produce exactly that many bytes.
    const std::int64_t decoded = Archive_DecodeLz(pack.Text, lzSize, nullptr, 0);
    if (decoded <= 0) return nullptr;
    void* block = DXALLOC(static_cast<std::size_t>(decoded));
    if (block == nullptr) return nullptr;
    if (Archive_DecodeLz(pack.Text, lzSize, block, static_cast<std::uint64_t>(decoded)) != decoded) {
        DXFREE(block);
        return nullptr;
    }
    *size = decoded;
    return block;
}

}  // namespace RaZod
