// Image files the tests read and write: X window dumps (xwd, 32 bits per pixel) and 8-bit RGB PNG files.
//
// Nothing to set up first; every function works on its own buffers. Pixels are 0xRRGGBB (dumps) or R, G, B bytes
// row by row (PNG).
#pragma once

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace TestSupport {

// A window dump: its size and pixels as 0xRRGGBB.
struct XwdDump {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline std::uint32_t XwdBig32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

inline int XwdShift(std::uint32_t mask) {
    int s = 0;
    while (mask != 0 && !(mask & 1)) mask >>= 1, ++s;
    return s;
}

// Reads an X window dump of 32 bits per pixel (TrueColor).
inline bool ReadXwd(const std::string& path, XwdDump* out) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (d.size() < 100) return false;
    std::uint32_t f[25];
    for (int i = 0; i < 25; ++i) f[i] = XwdBig32(&d[static_cast<std::size_t>(i) * 4]);
    const std::uint32_t headerSize = f[0], width = f[4], height = f[5], byteOrder = f[7], bits = f[11],
                        bytesPerLine = f[12], red = f[14], green = f[15], blue = f[16], colors = f[19];
    if (bits != 32 || width == 0 || height == 0) return false;
    const std::size_t start = headerSize + static_cast<std::size_t>(colors) * 12;
    if (d.size() < start + static_cast<std::size_t>(bytesPerLine) * height) return false;
    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    out->pixels.resize(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = &d[start + static_cast<std::size_t>(y) * bytesPerLine + x * 4];
            const std::uint32_t v =
                byteOrder == 0 ? (static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
                                  static_cast<std::uint32_t>(p[1]) << 8 | p[0])
                               : XwdBig32(p);
            out->pixels[static_cast<std::size_t>(y) * width + x] = ((v & red) >> XwdShift(red)) << 16 |
                                                                    ((v & green) >> XwdShift(green)) << 8 |
                                                                    ((v & blue) >> XwdShift(blue));
        }
    return true;
}

inline bool WritePngRgb(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

inline bool ReadPngRgb(const std::string& path, int* width, int* height, std::vector<std::uint8_t>* rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(image));
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) != 0;
}

// Channel values of two equal-sized RGB images that differ by more than tolerance; *first gets the pixel index of
// the first such value.
inline int CountRgbDifferences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int tolerance,
                               std::size_t* first) {
    int n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int d = static_cast<int>(a[i]) - static_cast<int>(b[i]);
        if (d > tolerance || -d > tolerance) {
            if (n++ == 0 && first != nullptr) *first = i / 3;
        }
    }
    return n;
}

// Compares an RGB image with the PNG reference at `referencePath`: "" when every channel matches, else what
// differs (the image is then left as `workFile` in the current folder to look at). With RAZOD_WRITE_REFERENCES=1
// the image becomes the reference instead.
inline std::string MatchReferencePng(const std::string& referencePath, const std::string& workFile, int width,
                                     int height, const std::vector<std::uint8_t>& rgb) {
    const char* write = std::getenv("RAZOD_WRITE_REFERENCES");
    if (write != nullptr && std::string(write) == "1")
        return WritePngRgb(referencePath, width, height, rgb) ? "" : "cannot write " + referencePath;
    int rw = 0, rh = 0;
    std::vector<std::uint8_t> ref;
    if (!ReadPngRgb(referencePath, &rw, &rh, &ref)) return "cannot read " + referencePath;
    if (rw != width || rh != height)
        return "the reference is " + std::to_string(rw) + " x " + std::to_string(rh) + ", the image " +
               std::to_string(width) + " x " + std::to_string(height);
    std::size_t first = 0;
    if (CountRgbDifferences(rgb, ref, 0, &first) == 0) return "";
    WritePngRgb(workFile, width, height, rgb);
    const std::size_t w = static_cast<std::size_t>(width);
    return "first difference at (" + std::to_string(first % w) + ", " + std::to_string(first / w) +
           "); this run's image: " + workFile;
}

// The largest difference of the four 8-bit channels of two 32-bit pixels.
inline int MaxChannelDistance(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return worst;
}

}  // namespace TestSupport
