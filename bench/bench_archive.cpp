// Benchmarks of the archive layer against zlib and loose files: LZ and Huffman decoding, opening and reading
// small files from a preloaded archive.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Library/Main/DxArchive_Decode.h"
#include "Library/Main/DxArchive_Reader.h"
#include "Library/Main/Windows/DxFileWin.h"
#include "tools/archive/ArchiveWriter.h"

using Bytes = std::vector<std::uint8_t>;

namespace {

// Game-like data from a fixed seed: map layers (32-bit tile numbers in runs), image rows (smooth colours with
// noise), event texts.
Bytes GameLikeData(std::size_t size, unsigned seed) {
    // The fixed seed rebuilds the same bytes on every run, so times and ratios compare between
    // runs.
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(size);
    const char* words[] = {"the ", "hero ", "opens ", "chest ", "gold ", "\\c[2]", "door ", "village ", "\r\n", "!"};
    while (out.size() < size) {
        // Each pass appends one whole block of a randomly chosen kind, so the kinds interleave
        // through the data.
        switch (rng() % 3) {
            case 0: {  // a map layer
                // 2,048 tile numbers of 4 little-endian bytes make 8,192 bytes; a new tile is
                // drawn with a chance of 1 in 6, so equal values come in runs.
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
                    // 4,096 pixels of 4 bytes: the first byte ramps over 32 pixels with noise of 0
                    // to 2, the second steps every 128 pixels, the third every 64, the fourth is
                    // always 255.
                    out.push_back(static_cast<std::uint8_t>(r + (i & 31) + rng() % 3));
                    out.push_back(static_cast<std::uint8_t>(g + (i >> 7)));
                    out.push_back(static_cast<std::uint8_t>(i / 64));
                    out.push_back(255);
                }
                break;
            }
            default:  // text
                // 1,500 words from the table, each a few bytes long.
                for (int i = 0; i < 1500; ++i) {
                    const char* w = words[rng() % 10];
                    out.insert(out.end(), w, w + std::strlen(w));
                }
                break;
        }
    }
    // The last block overshoots the requested size, so the tail is cut to exactly `size` bytes.
    out.resize(size);
    return out;
}

const Bytes& Data() {
    // 4 << 20 is 4 MiB, built on the first call and shared by every benchmark; each benchmark
    // calls this before its timed loop.
    static const Bytes data = GameLikeData(4 << 20, 12345);
    return data;
}

Bytes ZlibCompress(const Bytes& data, int strategy) {
    z_stream z{};
    // Window bits 15 give the zlib format with a 32 KiB window; only the strategy changes between
    // the two zlib benchmarks.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, strategy);
    // deflateBound sizes the buffer so that one Z_FINISH call holds the whole stream; total_out
    // then trims it.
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
        // A new stream per iteration, so each timed pass includes inflateInit and inflateEnd
        // around one whole decode.
        z_stream z{};
        inflateInit(&z);
        z.next_in = const_cast<Bytef*>(compressed.data());
        z.avail_in = static_cast<uInt>(compressed.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        // Anything but Z_STREAM_END means the stream did not decode completely into the
        // `size`-byte buffer.
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    // Compressed over original size: lower means smaller output.
    state.counters["ratio"] = static_cast<double>(compressed.size()) / static_cast<double>(size);
}

void BM_LzDecode(benchmark::State& state) {
    // Encoding runs before the loop, so only decoding is timed.
    const Bytes stream = ArchiveWriter::LzEncode(Data());
    Bytes out(Data().size());
    for (auto _ : state) {
        // A negative result is taken as a decode failure.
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

// 1,000 small game-like files: as loose files under BenchArchive/Loose/Data/ and packed, stored raw, LZ-coded
// and in the writer's smallest coding, in BenchArchive/Raw/Data.DUZ, Lz/Data.DUZ and Smallest/Data.DUZ
// (preloaded).
const char* const kPackings[] = {"Raw", "Lz", "Smallest"};
const ArchiveWriter::Coding kCodings[] = {ArchiveWriter::Coding::Raw, ArchiveWriter::Coding::Lz, ArchiveWriter::Coding::Smallest};

struct SmallFiles {
    std::vector<std::u16string> loose;
    std::vector<std::u16string> packed[3];
    std::size_t bytes = 0;

    SmallFiles() {
        namespace fs = std::filesystem;
        // Any earlier tree is removed first, so no file from a previous run is left.
        fs::remove_all("BenchArchive");
        ArchiveWriter::ArchiveBuilder builders[3];
        std::mt19937 rng(777);
        const Bytes& data = Data();
        for (int i = 0; i < 1000; ++i) {
            // Sizes run from 256 to 4,095 bytes; the offset keeps the slice inside the 4 MiB data.
            const std::size_t size = 256 + rng() % 3840;
            const std::size_t at = rng() % (data.size() - size);
            const Bytes file(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + size));
            // i % 10 spreads the files over ten folders, 100 in each.
            const std::string inner = "Folder" + std::to_string(i % 10) + "/File" + std::to_string(i) + ".dat";
            // The same bytes go to all three builders, so the archives differ only in their
            // coding.
            for (int k = 0; k < 3; ++k) builders[k].AddFile(inner, file, kCodings[k]);
            const fs::path path = fs::path("BenchArchive/Loose/Data") / inner;
            fs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(size));
            // Widening each byte to char16_t keeps these ASCII names unchanged.
            loose.emplace_back(u"BenchArchive/Loose/Data/" + std::u16string(inner.begin(), inner.end()));
            for (int k = 0; k < 3; ++k) {
                const std::string folder = std::string("BenchArchive/") + kPackings[k] + "/Data/" + inner;
                // One path list per packing, with Data/ standing where that packing's Data.DUZ is
                // written.
                packed[k].emplace_back(folder.begin(), folder.end());
            }
            bytes += size;
        }
        for (int k = 0; k < 3; ++k) {
            const std::string folder = std::string("BenchArchive/") + kPackings[k];
            fs::create_directories(folder);
            const Bytes archive = builders[k].Build({});
            std::ofstream(folder + "/Data.DUZ", std::ios::binary)
                .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
            // Preloading here, inside the one-time setup, keeps that work out of the timed loops.
            RaZod::PreloadArchive((folder + "/Data.DUZ").c_str(), 0);
        }
    }
};

const SmallFiles& Files() {
    // Built once, on the first call from a benchmark, before its timed loop starts.
    static const SmallFiles files;
    return files;
}

template <typename Open, typename Read, typename Close>
void OpenReadAll(benchmark::State& state, const std::vector<std::u16string>& paths, Open open, Read read, Close close) {
    // 8,192 bytes exceed the largest file of 4,095, so one read takes a whole file and the next
    // call ends the loop.
    std::vector<std::uint8_t> buffer(8192);
    for (auto _ : state) {
        for (const std::u16string& path : paths) {
            const RaZod::StreamValue s = open(path.c_str());
            // A handle of 0 means the open failed; returning after SkipWithError ends the whole
            // benchmark.
            if (s == 0) {
                state.SkipWithError("open failed");
                return;
            }
            while (read(buffer.data(), static_cast<std::uint32_t>(buffer.size()), s) > 0) {
            }
            close(s);
        }
    }
    // Every iteration opens and reads all 1,000 files, so both counters scale with the iteration
    // count.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Files().bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * paths.size()));
}

// Argument: 0 files stored raw, 1 LZ-coded, 2 the writer's smallest coding (LZ and Huffman mixed).
void BM_ArchiveOpenRead(benchmark::State& state) {
    // range(0) from 0 to 2 picks both the label and the matching path list.
    state.SetLabel(kPackings[state.range(0)]);
    OpenReadAll(
        state, Files().packed[state.range(0)], [](const char16_t* p) { return RaZod::Archive_StreamOpen(p, 0, 1, 0); },
        [](void* b, std::uint32_t n, RaZod::StreamValue s) { return RaZod::Archive_StreamRead(b, 1, n, s); },
        [](RaZod::StreamValue s) { RaZod::Archive_StreamClose(s); });
}
// Three registered runs, one per packing.
BENCHMARK(BM_ArchiveOpenRead)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_LooseOpenRead(benchmark::State& state) {
    OpenReadAll(
        state, Files().loose, [](const char16_t* p) { return RaZod::File_ReadOnlyOpen(p, 0, 1, 0); },
        [](void* b, std::uint32_t n, RaZod::StreamValue s) { return RaZod::File_ReadOnlyRead(b, 1, n, s); },
        [](RaZod::StreamValue s) { RaZod::File_ReadOnlyClose(s); });
}
BENCHMARK(BM_LooseOpenRead)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies a main that parses the benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();
