// Fuzz target: DDS files (block-compressed results are decoded too) read by the image reader.
#include <cstddef>
#include <cstdint>

#include "ImageFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ImageFuzzSupport::RunReader(RaZod::ReadImageDDS, data, size);
    return 0;
}
