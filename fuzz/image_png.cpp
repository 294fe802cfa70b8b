// Fuzz target: PNG files through our own decoder read by the image reader.
#include <cstddef>
#include <cstdint>

#include "ImageFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ImageFuzzSupport::RunReader(RaZod::ReadImagePNGOwn, data, size);
    return 0;
}
