// Benchmark of MP3 through the sound conversion's ACM path (the audio compression manager stand-in and the
// 4096-byte pump) against libavcodec's MP3 decoder fed the same frames directly: 30 s of 44.1 kHz stereo.
// Goal: the conversion takes at most 1.1 times as long as the decoder alone.
// And MP3 through the filter graph (decoded on the graph's streaming thread) against the media reader, in wall
// time: goal at most 1.3 times as long.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "Library/Main/DxFile.h"
#include "bench/BenchRatio.h"
#include "Library/Main/DxSoundConvert.h"
#include "tools/sound/CompressedWriter.h"
#include "tools/sound/SoundSynth.h"

using SoundTools::Bytes;

namespace {

// The same 30 s of looped tune as the Vorbis and Opus benchmarks, encoded once into MP3 frames on
// the first call.
const Bytes& Mp3Image() {
    static const Bytes image = [] {
        SoundTools::Tune tune = SoundTools::LoopingTune(1);
        SoundTools::Pcm pcm = tune.Sound;
        const std::size_t want = 30 * 44100 * 2;
        while (pcm.Samples.size() < want)
            pcm.Samples.insert(pcm.Samples.end(), tune.Sound.Samples.begin(), tune.Sound.Samples.end());
        pcm.Samples.resize(want);
        return SoundTools::EncodeMp3Frames(pcm, 128);
    }();
    return image;
}

// Each iteration opens a fresh memory stream and converter over the MP3 image and reads it to the
// end, so opening and decoder set-up are timed along with the decoding.
void ConvertWithMask(benchmark::State& state, int skipMask) {
    // Started once per process, by the first benchmark that gets here. Later calls reuse the
    // result.
    static const bool started = RaZod::StartSoundConversionSystem() == 0;
    // After SkipWithError the range loop below runs no iterations.
    if (!started) state.SkipWithError("conversion system did not start");
    const Bytes& image = Mp3Image();
    std::vector<unsigned char> buffer(4096);
    for (auto _ : state) {
        RaZod::MemoryStream* stream =
            RaZod::File_CreateMemoryStream(image.data(), static_cast<std::uint32_t>(image.size()));
        RaZod::StreamData data{*RaZod::File_GetMemoryStreamFunctions(), reinterpret_cast<RaZod::StreamValue>(stream)};
        RaZod::SoundConvert convert{};
        // Stops the benchmark at the first failed open instead of timing empty runs.
        if (RaZod::SoundConvert_Open(&convert, &data, skipMask, 2, 0) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        std::int64_t total = 0;
        while (const std::int64_t n = RaZod::SoundConvert_Read(&convert, buffer.data(), 4096)) total += n;
        // The sum is only kept alive. The loop above ends when Read answers 0.
        benchmark::DoNotOptimize(total);
        RaZod::SoundConvert_Close(&convert);
        RaZod::File_MemoryStreamClose(data.Stream);
    }
}
// Each benchmark passes the complement of one skip bit, which sets every bit except that one.
void BM_Mp3ThroughSoundConvert(benchmark::State& state) { ConvertWithMask(state, ~RaZod::SoundConvertSkip_AcmMp3); }
BENCHMARK(BM_Mp3ThroughSoundConvert)->Apply([](benchmark::internal::Benchmark* b) {
    BenchSupport::Repeat(b, 5)->Unit(benchmark::kMillisecond);
});

void BM_Mp3ThroughTheGraph(benchmark::State& state) { ConvertWithMask(state, ~RaZod::SoundConvertSkip_Mp3Graph); }
// Uses real time because the decoding runs on the graph's streaming thread, whose work this
// thread's CPU time would miss. Only aggregates are reported, and WallTimes reads their mean.
BENCHMARK(BM_Mp3ThroughTheGraph)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Mp3ThroughTheMediaReader(benchmark::State& state) {
    // Uses the same wall-time setup as the graph benchmark, so their means can be divided.
    ConvertWithMask(state, ~RaZod::SoundConvertSkip_MediaFoundation);
}
BENCHMARK(BM_Mp3ThroughTheMediaReader)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same frames, split by their headers' lengths, straight into the decoder; the samples converted to
// 16-bit as the conversion does.
void BM_Mp3AvcodecAlone(benchmark::State& state) {
    const Bytes& image = Mp3Image();
    for (auto _ : state) {
        // Decoder and context are made per iteration, matching the pump's per-iteration open.
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MP3);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        avcodec_open2(ctx, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        // One frame of interleaved stereo: 1152 samples per channel.
        std::vector<std::int16_t> pcm(1152 * 2);
        std::size_t at = 0;
        std::int64_t total = 0;
        while (at + 4 <= image.size()) {
            const unsigned char* h = image.data() + at;
            // A frame starts with 0xFF followed by a byte whose top three bits are set. Anywhere
            // else, the scan moves one byte on and looks again.
            if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) {
                ++at;
                continue;
            }
            static const int kRates[] = {44100, 48000, 32000, 0};
            static const int kBitrates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
            // The top four bits of the third header byte index kBitrates, the next two index
            // kRates, and the next one adds a byte. With 128 and 44100 this gives 144000 * 128 /
            // 44100 = 417, or 418 with that bit set.
            const int length = 144000 * kBitrates[h[2] >> 4] / kRates[(h[2] >> 2) & 3] + ((h[2] >> 1) & 1);
            // A bitrate entry of 0 gives length 0 and ends the scan, as does a frame running past
            // the end of the image.
            if (length <= 0 || at + length > image.size()) break;
            av_new_packet(packet, length);
            std::memcpy(packet->data, h, static_cast<std::size_t>(length));
            avcodec_send_packet(ctx, packet);
            av_packet_unref(packet);
            // Drains every frame the packet yields before the next packet is sent.
            while (avcodec_receive_frame(ctx, frame) == 0) {
                // The decoder's output is read as two planes of float samples, one per channel.
                const auto* left = reinterpret_cast<const float*>(frame->extended_data[0]);
                const auto* right = reinterpret_cast<const float*>(frame->extended_data[1]);
                // The bound of 1152 keeps the writes inside pcm.
                for (int i = 0; i < frame->nb_samples && i < 1152; ++i) {
                    // Scaled by 32767 into 16-bit values and interleaved left then right, as the
                    // conversion outputs them.
                    pcm[i * 2] = static_cast<std::int16_t>(left[i] * 32767.0f);
                    pcm[i * 2 + 1] = static_cast<std::int16_t>(right[i] * 32767.0f);
                }
                // Counted in samples per channel, and only kept alive.
                total += frame->nb_samples;
                benchmark::DoNotOptimize(pcm.data());
                av_frame_unref(frame);
            }
            at += static_cast<std::size_t>(length);
        }
        benchmark::DoNotOptimize(total);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&ctx);
    }
}
BENCHMARK(BM_Mp3AvcodecAlone)->Apply([](benchmark::internal::Benchmark* b) {
    BenchSupport::Repeat(b, 5)->Unit(benchmark::kMillisecond);
});

// Keeps the mean wall time of the graph and media reader runs for their ratio.
class WallTimes : public BenchSupport::RatioReporter {
public:
    // Mean wall times in the run's time unit, milliseconds here. Each stays 0 until its mean
    // aggregate arrives.
    double Graph = 0, Reader = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Only mean aggregates of runs without error are read. Iterations and other aggregates
            // pass through untouched.
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "mean" || run.error_occurred) continue;
            if (run.run_name.function_name == "BM_Mp3ThroughTheGraph") Graph = run.GetAdjustedRealTime();
            if (run.run_name.function_name == "BM_Mp3ThroughTheMediaReader") Reader = run.GetAdjustedRealTime();
        }
        // Hands every run to the base reporter as well, so its own handling still sees them all.
        RatioReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // The file is encoded before any measurement.
    if (Mp3Image().empty()) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    WallTimes times;
    // Results are reported through times, which picks up the graph and reader means as they
    // arrive.
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
    // Flushes the benchmark table before the ratio lines are written.
    std::fflush(stdout);
    BenchSupport::PrintRatio(times, "BM_Mp3ThroughSoundConvert", "BM_Mp3AvcodecAlone", 1.1);
    // Both means are positive only when both benchmarks ran without error. Otherwise no wall-time
    // line is printed.
    if (times.Graph > 0 && times.Reader > 0) {
        const double ratio = times.Graph / times.Reader;
        // For example, 130 ms against 100 ms gives 1.300, which is met, while 131 ms gives 1.310,
        // which is NOT met.
        std::fprintf(times.RatioStream(), "BM_Mp3ThroughTheGraph / BM_Mp3ThroughTheMediaReader: wall time ratio %.3f (goal <= 1.30): %s\n",
                    ratio, ratio <= 1.3 ? "met" : "NOT met");
    }
    return 0;
}
