// Fuzz target: PNG files through the libpng reader.
#include <cstddef>
#include <cstdint>

#include "ImageFuzzSupport.h"
#include "Library/Main/DxUseCLib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ImageFuzzSupport::RunReader(RaZod::ReadImagePNG, data, size);
    return 0;
}
