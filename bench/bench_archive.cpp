// Benchmarks of the archive layer against zlib and loose files: LZ and Huffman decoding, opening and reading
// small files from a preloaded archive.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "Library/Main/DxArchive_Decode.h"
#include "tools/archive/ArchiveWriter.h"

using Bytes = std::vector<std::uint8_t>;

namespace {

// Game-like data from a fixed seed: map layers (32-bit tile numbers in runs), image rows (smooth colours with
// noise), event texts.
Bytes GameLikeData(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(size);
    const char* words[] = {"the ", "hero ", "opens ", "chest ", "gold ", "\\c[2]", "door ", "village ", "\r\n", "!"};
    while (out.size() < size) {
        switch (rng() % 3) {
            case 0: {  // a map layer
                std::uint32_t tile = rng() % 400;
                for (int i = 0; i < 2048; ++i) {
                    if (rng() % 6 == 0) tile = rng() % 400;
                    for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(tile >> (8 * b)));
                }
                break;
            }
            case 1: {  // image rows
                std::uint8_t r = static_cast<std::uint8_t>(rng()), g = static_cast<std::uint8_t>(rng());
                for (int i = 0; i < 4096; ++i) {
                    out.push_back(static_cast<std::uint8_t>(r + (i & 31) + rng() % 3));
                    out.push_back(static_cast<std::uint8_t>(g + (i >> 7)));
                    out.push_back(static_cast<std::uint8_t>(i / 64));
                    out.push_back(255);
                }
                break;
            }
            default:  // text
                for (int i = 0; i < 1500; ++i) {
                    const char* w = words[rng() % 10];
                    out.insert(out.end(), w, w + std::strlen(w));
                }
                break;
        }
    }
    out.resize(size);
    return out;
}

const Bytes& Data() {
    static const Bytes data = GameLikeData(4 << 20, 12345);
    return data;
}

Bytes ZlibCompress(const Bytes& data, int strategy) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, strategy);
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void ZlibInflate(benchmark::State& state, const Bytes& compressed, std::size_t size) {
    Bytes out(size);
    for (auto _ : state) {
        z_stream z{};
        inflateInit(&z);
        z.next_in = const_cast<Bytef*>(compressed.data());
        z.avail_in = static_cast<uInt>(compressed.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["ratio"] = static_cast<double>(compressed.size()) / static_cast<double>(size);
}

void BM_LzDecode(benchmark::State& state) {
    const Bytes stream = ArchiveWriter::LzEncode(Data());
    Bytes out(Data().size());
    for (auto _ : state) {
        if (RaZod::Archive_DecodeLz(stream.data(), stream.size(), out.data(), out.size()) < 0) state.SkipWithError("LZ failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
    state.counters["ratio"] = static_cast<double>(stream.size()) / static_cast<double>(out.size());
}
BENCHMARK(BM_LzDecode)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate(benchmark::State& state) { ZlibInflate(state, ZlibCompress(Data(), Z_DEFAULT_STRATEGY), Data().size()); }
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

void BM_HuffmanDecode(benchmark::State& state) {
    const Bytes stream = ArchiveWriter::HuffmanEncode(Data());
    Bytes out(Data().size());
    for (auto _ : state) {
        if (RaZod::Archive_DecodeHuffman(stream.data(), stream.size(), out.data(), out.size()) < 0)
            state.SkipWithError("Huffman failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
    state.counters["ratio"] = static_cast<double>(stream.size()) / static_cast<double>(out.size());
}
BENCHMARK(BM_HuffmanDecode)->Unit(benchmark::kMillisecond);

void BM_ZlibHuffmanOnly(benchmark::State& state) { ZlibInflate(state, ZlibCompress(Data(), Z_HUFFMAN_ONLY), Data().size()); }
BENCHMARK(BM_ZlibHuffmanOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
