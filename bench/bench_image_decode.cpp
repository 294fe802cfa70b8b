// Image decoding speed: our PNG decoder against libpng, our BMP and TGA readers against stb_image, on 1024 x 1024
// images made from a fixed seed (the upper half noise, the lower half flat).
#include <benchmark/benchmark.h>
#include <png.h>
#include <stb/stb_image.h>

#include <cstring>
#include <random>
#include <vector>

#include "../tests/library/imageload/ImageFileBuilders.h"
#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxFile.h"

using namespace ImageFileBuilders;

namespace {

// Side of every test image in pixels, so a 3-channel image holds 1024 * 1024 * 3 = 3,145,728
// sample bytes and a 4-channel one 4,194,304.
constexpr int Size = 1024;

// Samples of `channels` bytes per pixel: noise in the upper half, one colour in the lower half.
Bytes MakePixels(int channels, unsigned limit) {
    // A fixed seed makes each call produce the same bytes, so every format and decoder sees the
    // same noise in every run.
    std::mt19937 rng(20261212);
    Bytes px(static_cast<std::size_t>(Size) * Size * channels);
    // Rows 0 to 511 take rng() % limit and rows 512 to 1023 the constant 40 % limit; with limit
    // 256 the lower half is all 40.
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size * channels; ++x)
            px[static_cast<std::size_t>(y) * Size * channels + x] =
                static_cast<std::uint8_t>(y < Size / 2 ? rng() % limit : 40 % limit);
    return px;
}

Bytes MakePng(int colorType) {
    // RGB gives 3 bytes per pixel, RGB_ALPHA 4, and any other type, here only the palette, 1 byte
    // per pixel holding the palette index.
    const int channels = colorType == PNG_COLOR_TYPE_RGB ? 3 : colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 1;
    const Bytes px = MakePixels(channels, colorType == PNG_COLOR_TYPE_PALETTE ? 256 : 256);
    PngSpec p;
    p.width = Size;
    p.height = Size;
    p.colorType = colorType;
    p.depth = 8;
    // PNG_ALL_FILTERS is libpng's mask that allows every row filter type.
    p.filter = PNG_ALL_FILTERS;
    p.bufferSize = 65536;
    // Entry i is (i, 255 - i, i / 2), 256 entries in all, so every index byte MakePixels can write
    // has a colour; index 40 in the flat half is (40, 215, 20).
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        for (int i = 0; i < 256; ++i)
            p.palette.push_back(png_color{static_cast<png_byte>(i), static_cast<png_byte>(255 - i), static_cast<png_byte>(i / 2)});
    // Each row is copied into its own vector: row y spans bytes y * 1024 * channels up to (y + 1)
    // * 1024 * channels, 3072 bytes for an RGB row.
    for (int y = 0; y < Size; ++y)
        p.rows.emplace_back(px.begin() + static_cast<std::ptrdiff_t>(y) * Size * channels,
                            px.begin() + static_cast<std::ptrdiff_t>(y + 1) * Size * channels);
    return Png(p);
}

// One static declaration builds all three PNGs on the first call, whatever type is asked, and
// keeps them for the process; any type other than RGB or RGB_ALPHA gets the palette file.
const Bytes& PngFile(int colorType) {
    static const Bytes rgb = MakePng(PNG_COLOR_TYPE_RGB), rgba = MakePng(PNG_COLOR_TYPE_RGB_ALPHA),
                       palette = MakePng(PNG_COLOR_TYPE_PALETTE);
    return colorType == PNG_COLOR_TYPE_RGB ? rgb : colorType == PNG_COLOR_TYPE_RGB_ALPHA ? rgba : palette;
}

// A bottom-up 24-bit BMP.
const Bytes& BmpFile() {
    // Built once on first use, so the encoding stays out of the timed loops.
    static const Bytes file = [] {
        const Bytes px = MakePixels(3, 256);
        return Bmp(Size, Size, 24, 0, {}, px);  // 1024 x 3 is already a multiple of 4
    }();
    return file;
}

// A bottom-up 32-bit uncompressed TGA.
const Bytes& TgaFile() {
    static const Bytes file = [] {
        TgaSpec t;
        t.width = Size;
        t.height = Size;
        t.depth = 32;
        // In TGA's descriptor byte, 0x08 gives 8 alpha bits and leaves the top-origin bit 0x20
        // clear, which is the bottom-up row order.
        t.descriptor = 0x08;
        t.data = MakePixels(4, 256);
        return Tga(t);
    }();
    return file;
}

// Each iteration opens a fresh memory stream over the file bytes and a zeroed BASEIMAGE, so the
// reader's allocation and the release are timed with the decode. A non-zero return marks the run
// as failed, but the image is still released and the stream closed.
void DecodeOwn(benchmark::State& state, RaZod::ImageReader reader, const Bytes& file) {
    for (auto _ : state) {
        RaZod::MemoryStream* memory =
            RaZod::File_CreateMemoryStream(file.data(), static_cast<std::uint32_t>(file.size()));
        RaZod::StreamData stream{*RaZod::File_GetMemoryStreamFunctions(), reinterpret_cast<RaZod::StreamValue>(memory)};
        RaZod::BASEIMAGE image;
        std::memset(&image, 0, sizeof image);
        if (reader(&stream, &image, 0) != 0) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.pixels);
        RaZod::ReleaseBaseImage(&image);
        stream.Functions.Close(stream.Stream);
    }
}

// Read position of the libpng callback: the file being read and how many bytes it has handed out
// so far.
struct PngSource {
    const Bytes* file;
    std::size_t at;
};

// pixels and rows live outside the loop, so after the first iteration resize finds the capacity
// already there and no row buffer is allocated in the timed loop.
void DecodeLibpng(benchmark::State& state, const Bytes& file) {
    std::vector<png_byte> pixels;
    std::vector<png_bytep> rows;
    for (auto _ : state) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        PngSource source{&file, 0};
        // The capture-less lambda converts to the plain function pointer libpng wants; each call
        // copies the next length bytes from the file and advances at.
        png_set_read_fn(png, &source, [](png_structp s, png_bytep out, png_size_t length) {
            auto* src = static_cast<PngSource*>(png_get_io_ptr(s));
            std::memcpy(out, src->file->data() + src->at, length);
            src->at += length;
        });
        png_read_info(png, info);
        // No transforms are set, so the row size stays as stored: 3072 bytes for RGB, 4096 for
        // RGBA and 1024 for the palette, whose indices are left unexpanded.
        png_read_update_info(png, info);
        const std::size_t rowBytes = png_get_rowbytes(png, info);
        const png_uint_32 height = png_get_image_height(png, info);
        pixels.resize(rowBytes * height);
        rows.resize(height);
        // Row pointers into the one contiguous block, rowBytes apart.
        for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + rowBytes * y;
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        benchmark::DoNotOptimize(pixels.data());
        png_destroy_read_struct(&png, &info, nullptr);
    }
}

// req_comp 0 keeps the file's own channel count, which stb writes to n.
void DecodeStb(benchmark::State& state, const Bytes& file) {
    for (auto _ : state) {
        int w = 0, h = 0, n = 0;
        stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 0);
        if (pixels == nullptr) state.SkipWithError("stb decode failed");
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
}

// Each pair reads the same cached file, our decoder first and the reference next.
void BM_PngOwn_RGB(benchmark::State& s) { DecodeOwn(s, RaZod::ReadImagePNGOwn, PngFile(PNG_COLOR_TYPE_RGB)); }
void BM_Libpng_RGB(benchmark::State& s) { DecodeLibpng(s, PngFile(PNG_COLOR_TYPE_RGB)); }
void BM_PngOwn_RGBA(benchmark::State& s) { DecodeOwn(s, RaZod::ReadImagePNGOwn, PngFile(PNG_COLOR_TYPE_RGB_ALPHA)); }
void BM_Libpng_RGBA(benchmark::State& s) { DecodeLibpng(s, PngFile(PNG_COLOR_TYPE_RGB_ALPHA)); }
void BM_PngOwn_Palette(benchmark::State& s) { DecodeOwn(s, RaZod::ReadImagePNGOwn, PngFile(PNG_COLOR_TYPE_PALETTE)); }
void BM_Libpng_Palette(benchmark::State& s) { DecodeLibpng(s, PngFile(PNG_COLOR_TYPE_PALETTE)); }
void BM_ReadBmp(benchmark::State& s) { DecodeOwn(s, RaZod::ReadImageBMP, BmpFile()); }
void BM_StbBmp(benchmark::State& s) { DecodeStb(s, BmpFile()); }
void BM_ReadTga(benchmark::State& s) { DecodeOwn(s, RaZod::ReadImageTGA, TgaFile()); }
void BM_StbTga(benchmark::State& s) { DecodeStb(s, TgaFile()); }

BENCHMARK(BM_PngOwn_RGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libpng_RGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngOwn_RGBA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libpng_RGBA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngOwn_Palette)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libpng_Palette)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StbBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTga)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StbTga)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
