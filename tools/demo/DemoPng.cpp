// The demo builder's PNG writer over libpng.
#include "tools/demo/DemoPng.h"

#include <png.h>

#include <cstdio>

// libpng longjmps back to the setjmp below on any error during the writes that follow, so this one
// branch also cleans up failures after png_init_io. It frees both structs and closes the file.
bool WriteRgbaPng(const std::filesystem::path& path, int width, int height, const std::uint8_t* pixels) {
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Each row starts width * 4 bytes after the previous one, with the offset computed in size_t
    // rather than int.
    for (int y = 0; y < height; ++y)
        png_write_row(png, pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // fclose flushes the buffered bytes, so its result decides whether the write counts as done.
    return std::fclose(file) == 0;
}
