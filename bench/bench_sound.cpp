// Benchmarks of the sound conversion against the decoder libraries alone: 30 s of 44.1 kHz stereo Ogg Vorbis
// and Opus, decoded through the 4096-byte pump and through a plain ov_read / op_read loop over the same bytes.
#include <benchmark/benchmark.h>
#include <opusfile.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Library/Main/DxFile.h"
#include "Library/Main/DxSoundConvert.h"
#include "tools/sound/SoundSynth.h"
#include "tools/sound/SoundWriter.h"

using SoundTools::Bytes;

namespace {

// Bytes asked for per read by the pump and by the vorbisfile loop, and the byte size of the
// opusfile buffer, so every path works in pieces of the same size.
constexpr int kPiece = 4096;

// 30 s of the field tune, looped, at 44.1 kHz stereo.
SoundTools::Pcm ThirtySeconds() {
    SoundTools::Tune tune = SoundTools::LoopingTune(1);
    SoundTools::Pcm pcm = tune.Sound;
    // Sample values for both channels: 30 * 44100 * 2 = 2,646,000.
    const std::size_t want = 30 * 44100 * 2;
    while (pcm.Samples.size() < want) pcm.Samples.insert(pcm.Samples.end(), tune.Sound.Samples.begin(), tune.Sound.Samples.end());
    // The loop appends whole copies of the tune until there are enough, so this trims the last
    // copy to exactly want.
    pcm.Samples.resize(want);
    return pcm;
}

const Bytes& VorbisImage() {
    // A function-local static: it is encoded on the first call only, and every later benchmark
    // reads the same bytes.
    static const Bytes image = SoundTools::WriteOggVorbis(ThirtySeconds());
    return image;
}
const Bytes& OpusImage() {
    static const Bytes image = SoundTools::WriteOpus(ThirtySeconds());
    return image;
}

// The pump: open over a memory stream, read 4096-byte pieces to the end, close.
std::int64_t ThroughSoundConvert(const Bytes& image) {
    // The stream reads straight from the image bytes. It is closed at the end whether or not the
    // open succeeded.
    RaZod::MemoryStream* stream = RaZod::File_CreateMemoryStream(image.data(), static_cast<std::uint32_t>(image.size()));
    RaZod::StreamData data{*RaZod::File_GetMemoryStreamFunctions(), reinterpret_cast<RaZod::StreamValue>(stream)};
    RaZod::SoundConvert convert{};
    std::int64_t total = 0;
    // On a failed open nothing is read and total stays 0, which Run reports as an error.
    if (RaZod::SoundConvert_Open(&convert, &data, 0, 2, 0) == 0) {
        static unsigned char buffer[kPiece];
        for (;;) {
            const std::int64_t n = RaZod::SoundConvert_Read(&convert, buffer, kPiece);
            // A zero or negative answer ends the loop, whether it means end of data or an error.
            if (n <= 0) break;
            total += n;
            // Keeps the decoded data observed so the reads are not optimized away.
            benchmark::DoNotOptimize(buffer[0]);
        }
        RaZod::SoundConvert_Close(&convert);
    }
    RaZod::File_MemoryStreamClose(data.Stream);
    return total;
}

// State behind the library callbacks: the image and the offset of the next byte to hand out.
struct MemoryReader {
    const Bytes* Data;
    std::size_t Position;
};
std::size_t MemoryRead(void* buffer, std::size_t size, std::size_t count, void* source) {
    auto* r = static_cast<MemoryReader*>(source);
    // Clipped to what is left. With 1000 bytes left, a request of 1 x 4096 copies 1000 and moves
    // Position to the end, so the next call answers 0.
    const std::size_t n = std::min(size * count, r->Data->size() - r->Position);
    std::memcpy(buffer, r->Data->data() + r->Position, n);
    r->Position += n;
    // Answers whole items, as fread does. A zero item size answers 0 instead of dividing by it.
    return size ? n / size : 0;
}
int MemorySeek(void* source, std::int64_t offset, int whence) {
    auto* r = static_cast<MemoryReader*>(source);
    const auto size = static_cast<std::int64_t>(r->Data->size());
    // A whence of 0 seeks from the start, 1 from the current position, and any other value from
    // the end, the same as SEEK_SET, SEEK_CUR and SEEK_END.
    const std::int64_t target = whence == 0 ? offset : whence == 1 ? static_cast<std::int64_t>(r->Position) + offset : size + offset;
    // A target before the start or past the end fails with -1 and leaves Position unchanged.
    // Landing exactly on the end is allowed.
    if (target < 0 || target > size) return -1;
    r->Position = static_cast<std::size_t>(target);
    return 0;
}
long MemoryTell(void* source) { return static_cast<long>(static_cast<MemoryReader*>(source)->Position); }
// Adapts MemoryRead to opusfile's read callback, which counts bytes only.
int OpusMemoryRead(void* source, unsigned char* buffer, int bytes) {
    return static_cast<int>(MemoryRead(buffer, 1, static_cast<std::size_t>(bytes), source));
}
opus_int64 OpusMemoryTell(void* source) { return static_cast<MemoryReader*>(source)->Position; }

std::int64_t VorbisfileAlone(const Bytes& image) {
    MemoryReader reader{&image, 0};
    OggVorbis_File file;
    // No close callback is given, because the reader lives on this function's stack and owns
    // nothing.
    ov_callbacks callbacks{MemoryRead, MemorySeek, nullptr, MemoryTell};
    std::int64_t total = 0;
    if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0) return 0;
    static char buffer[kPiece];
    for (;;) {
        int link;
        // Asks for little-endian, 16-bit, signed samples. The answer is a byte count, comparable
        // to the pump's.
        const long n = ov_read(&file, buffer, kPiece, 0, 2, 1, &link);
        if (n <= 0) break;
        total += n;
        benchmark::DoNotOptimize(buffer[0]);
    }
    ov_clear(&file);
    return total;
}

std::int64_t OpusfileAlone(const Bytes& image) {
    MemoryReader reader{&image, 0};
    // opusfile orders its callbacks read, seek, tell, close, unlike vorbisfile.
    OpusFileCallbacks callbacks{OpusMemoryRead, MemorySeek, OpusMemoryTell, nullptr};
    OggOpusFile* file = op_open_callbacks(&reader, &callbacks, nullptr, 0, nullptr);
    if (file == nullptr) return 0;
    // Header of the current link, read once to turn sample counts into bytes.
    const int channels = op_head(file, -1)->channel_count;
    static opus_int16 buffer[kPiece / 2];
    std::int64_t total = 0;
    for (;;) {
        // kPiece / 2 16-bit values give 4096 bytes of room. The answer counts samples per channel.
        const int n = op_read(file, buffer, kPiece / 2, nullptr);
        if (n <= 0) break;
        // Bytes counted the way the pump counts them: 1024 stereo samples give 1024 * 2 * 2 =
        // 4096.
        total += static_cast<std::int64_t>(n) * channels * 2;
        benchmark::DoNotOptimize(buffer[0]);
    }
    op_free(file);
    return total;
}

// Decoder and image are template arguments, so each registered function is a fixed pairing with no
// choice made at run time.
template <std::int64_t (*Decode)(const Bytes&), const Bytes& (*Image)()>
void Run(benchmark::State& state) {
    const Bytes& image = Image();
    std::int64_t bytes = 0;
    // Only the last iteration's count is kept, since every iteration decodes the same image.
    for (auto _ : state) bytes = Decode(image);
    if (bytes == 0) state.SkipWithError("nothing decoded");
    // Throughput is measured in decoded output bytes, not input bytes.
    state.SetBytesProcessed(state.iterations() * bytes);
    // Lets the two paths of a pair be checked for the same output length.
    state.counters["output_bytes"] = static_cast<double>(bytes);
}

void BM_OggThroughSoundConvert(benchmark::State& state) { Run<ThroughSoundConvert, VorbisImage>(state); }
void BM_OggVorbisfileAlone(benchmark::State& state) { Run<VorbisfileAlone, VorbisImage>(state); }
void BM_OpusThroughSoundConvert(benchmark::State& state) { Run<ThroughSoundConvert, OpusImage>(state); }
void BM_OpusfileAlone(benchmark::State& state) { Run<OpusfileAlone, OpusImage>(state); }

}  // namespace

// Goal: each pair within 5 % (time through the conversion / time of the library alone <= 1.05).
BENCHMARK(BM_OggThroughSoundConvert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OggVorbisfileAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpusThroughSoundConvert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpusfileAlone)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Both files are encoded before any measurement.
    if (VorbisImage().empty() || OpusImage().empty()) return 1;
    benchmark::Initialize(&argc, argv);
    // Any argument the library does not know ends the program with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
