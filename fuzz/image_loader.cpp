// Fuzz target: the whole reader table from memory through the loading front, with its post-processing.
#include <cstddef>
#include <cstdint>

#include "ImageFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int started = RaZod::BaseImage_Initialize();
    (void)started;
    RaZod::ImageDecodeByteLimit = 64u << 20;
    RaZod::ImageLoadSettings settings;
    RaZod::FillImageLoadSettings(&settings, 0);
    // The first byte picks the options, the rest is the image.
    const std::uint8_t options = size > 0 ? data[0] : 0;
    settings.premultiplyAlpha = options & 1;
    settings.decodeCompressed = (options >> 1) & 1;
    settings.useTransColor = (options >> 2) & 1;
    settings.transColor = 0xFF00FF;
    RaZod::BASEIMAGE image;
    if (RaZod::LoadBaseImageOrDIB(&settings, nullptr, size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0, 1, 0,
                                  (options >> 3) & 3, (options >> 5) & 1, &image, nullptr, nullptr) == 0) {
        volatile unsigned sink = ImageFuzzSupport::TouchPixels(image);
        (void)sink;
        RaZod::ReleaseBaseImage(&image);
    }
    return 0;
}
