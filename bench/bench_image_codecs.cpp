// JPEG reading speed: our libjpeg reader (into a base image, B, G, R) against TurboJPEG's decompression to BGR,
// on a 1024 x 1024 JPEG written here from a fixed seed (a smooth gradient with noise, quality 90).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxFile.h"
#include "Library/Main/DxUseCLib.h"

// The codec headers last: libjpeg's TRUE and FALSE macros would hide the system types' constants.
// clang-format off
#include <jpeglib.h>
#include <turbojpeg.h>
// clang-format on

namespace {

constexpr int Size = 1024;
using Bytes = std::vector<std::uint8_t>;

const Bytes& JpegFile() {
    static const Bytes file = [] {
        std::mt19937 rng(20261212);
        jpeg_compress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_compress(&info);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &out, &size);
        info.image_width = Size;
        info.image_height = Size;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 90, TRUE);
        jpeg_start_compress(&info, TRUE);
        Bytes row(Size * 3);
        for (int y = 0; y < Size; ++y) {
            for (int x = 0; x < Size; ++x) {
                row[x * 3] = static_cast<std::uint8_t>(x / 4 + rng() % 16);
                row[x * 3 + 1] = static_cast<std::uint8_t>(y / 4 + rng() % 16);
                row[x * 3 + 2] = static_cast<std::uint8_t>((x + y) / 8 + rng() % 16);
            }
            JSAMPROW rows[1] = {row.data()};
            jpeg_write_scanlines(&info, rows, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        Bytes bytes(out, out + size);
        std::free(out);
        return bytes;
    }();
    return file;
}

void BM_ReadJpeg(benchmark::State& state) {
    const Bytes& file = JpegFile();
    for (auto _ : state) {
        RaZod::MemoryStream* memory = RaZod::File_CreateMemoryStream(file.data(), static_cast<std::uint32_t>(file.size()));
        RaZod::StreamData stream{*RaZod::File_GetMemoryStreamFunctions(), reinterpret_cast<RaZod::StreamValue>(memory)};
        RaZod::BASEIMAGE image;
        std::memset(&image, 0, sizeof image);
        if (RaZod::ReadImageJPEG(&stream, &image, 0) != 0) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.pixels);
        RaZod::ReleaseBaseImage(&image);
        stream.Functions.Close(stream.Stream);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * Size * Size * 3);
}

void BM_TurboJpeg(benchmark::State& state) {
    const Bytes& file = JpegFile();
    tjhandle handle = tjInitDecompress();
    for (auto _ : state) {
        // The same work as the reader: a new pixel block per image.
        auto* pixels = static_cast<unsigned char*>(std::malloc(Size * Size * 3));
        if (tjDecompress2(handle, file.data(), static_cast<unsigned long>(file.size()), pixels, Size, Size * 3, Size,
                          TJPF_BGR, 0) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
    tjDestroy(handle);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * Size * Size * 3);
}

BENCHMARK(BM_ReadJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurboJpeg)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
