// Fuzz target: any image file through the platform reader and its GdkPixbuf-backed imaging component.
#include <cstddef>
#include <cstdint>

#include "ImageFuzzSupport.h"
#include "Library/Main/Windows/DxBaseImageWin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (RaZod::WICImagingFactory == nullptr) RaZod::BaseImage_CreateWICFactory();
    ImageFuzzSupport::RunReader(RaZod::ReadImageWIC, data, size);
    return 0;
}
