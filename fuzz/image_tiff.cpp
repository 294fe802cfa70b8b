// Fuzz target: TIFF files through the libtiff reader.
#include <cstddef>
#include <cstdint>

#include "ImageFuzzSupport.h"
#include "Library/Main/DxUseCLib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ImageFuzzSupport::RunReader(RaZod::ReadImageTIFF, data, size);
    return 0;
}
