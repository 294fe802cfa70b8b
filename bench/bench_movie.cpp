// Benchmark of the Theora movie decoder: every frame of a 640x480 30 fps clip through the decode thread into
// XRGB, against libtheora alone (packets in, pictures out, a plain BT.601 loop into the same XRGB buffer).
#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxFile.h"
#include "Library/Main/DxUseCLibOgg.h"
#include "bench/BenchRatio.h"
#include "tools/movie/MovieWriter.h"

namespace {

constexpr int kFrames = 60;

const std::vector<std::uint8_t>& Clip() {
    static const std::vector<std::uint8_t> clip = [] {
        MovieTools::MovieWriteOptions o;
        o.width = 640;
        o.height = 480;
        o.frames = kFrames;
        o.fps = 30;
        o.sound = false;
        return MovieTools::WriteMovie(o);
    }();
    return clip;
}

// Every frame through the movie layer's decoder: opened over a memory stream, stepped frame by frame.
std::uint32_t ThroughMovieLayer() {
    const std::vector<std::uint8_t>& clip = Clip();
    RaZod::MemoryStream* stream = RaZod::File_CreateMemoryStream(clip.data(), static_cast<std::uint32_t>(clip.size()));
    const auto value = reinterpret_cast<RaZod::StreamValue>(stream);
    RaZod::TheoraDecoder* d = RaZod::Movie_Theora_Open(RaZod::File_GetMemoryStreamFunctions(), value, 20, 0, 0, 0);
    std::uint32_t sum = 0;
    if (d != nullptr) {
        for (int f = 0; f < kFrames; ++f) {
            const RaZod::BASEIMAGE* image = RaZod::Movie_Theora_GetRgbImage(d);
            sum += static_cast<const std::uint8_t*>(image->pixels)[f * 4];
            RaZod::Movie_Theora_AdvanceFrames(d, 1);
        }
        RaZod::Movie_Theora_Close(d);
    }
    RaZod::File_MemoryStreamClose(value);
    return sum;
}

std::uint8_t Clamp(float v) { return static_cast<std::uint8_t>(v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v); }

// libtheora alone: Ogg pages, packets into the decoder, each picture converted pixel by pixel.
std::uint32_t LibtheoraAlone() {
    const std::vector<std::uint8_t>& clip = Clip();
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(clip.size()));
    std::memcpy(buffer, clip.data(), clip.size());
    ogg_sync_wrote(&sync, static_cast<long>(clip.size()));
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    ogg_stream_state stream;
    bool streamReady = false;
    th_dec_ctx* decoder = nullptr;
    std::vector<std::uint8_t> xrgb;
    std::uint32_t sum = 0;
    int frame = 0;
    ogg_page page;
    ogg_packet packet;
    while (ogg_sync_pageout(&sync, &page) > 0) {
        if (!streamReady) {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            streamReady = true;
        }
        ogg_stream_pagein(&stream, &page);
        while (ogg_stream_packetout(&stream, &packet) > 0) {
            if (decoder == nullptr) {
                if (th_decode_headerin(&info, &comment, &setup, &packet) > 0) continue;
                decoder = th_decode_alloc(&info, setup);
                xrgb.resize(static_cast<std::size_t>(info.frame_width) * info.frame_height * 4);
            }
            if (th_decode_packetin(decoder, &packet, nullptr) != 0) continue;
            th_ycbcr_buffer planes;
            th_decode_ycbcr_out(decoder, planes);
            for (int y = 0; y < planes[0].height; ++y) {
                const unsigned char* ys = planes[0].data + static_cast<std::ptrdiff_t>(y) * planes[0].stride;
                const unsigned char* us = planes[1].data + static_cast<std::ptrdiff_t>(y / 2) * planes[1].stride;
                const unsigned char* vs = planes[2].data + static_cast<std::ptrdiff_t>(y / 2) * planes[2].stride;
                std::uint8_t* out = xrgb.data() + static_cast<std::size_t>(y) * planes[0].width * 4;
                for (int x = 0; x < planes[0].width; ++x, out += 4) {
                    const float l = 1.164f * (ys[x] - 16), u = us[x / 2] - 128.0f, v = vs[x / 2] - 128.0f;
                    out[0] = Clamp(l + 2.018f * u);
                    out[1] = Clamp(l - 0.391f * u - 0.813f * v);
                    out[2] = Clamp(l + 1.596f * v);
                    out[3] = 255;
                }
            }
            sum += xrgb[static_cast<std::size_t>(frame++) * 4];
        }
    }
    if (decoder != nullptr) th_decode_free(decoder);
    th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
    if (streamReady) ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return sum;
}

void BM_TheoraThroughMovieLayer(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ThroughMovieLayer());
    state.counters["frames"] = kFrames;
}
void BM_LibtheoraAlone(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LibtheoraAlone());
    state.counters["frames"] = kFrames;
}

}  // namespace

// Goal: the movie layer within 20 % of libtheora alone (time ratio <= 1.2).
BENCHMARK(BM_TheoraThroughMovieLayer)->Apply([](benchmark::internal::Benchmark* b) {
    BenchSupport::Repeat(b, 5)->UseRealTime()->Unit(benchmark::kMillisecond);
});
BENCHMARK(BM_LibtheoraAlone)->Apply([](benchmark::internal::Benchmark* b) {
    BenchSupport::Repeat(b, 5)->UseRealTime()->Unit(benchmark::kMillisecond);
});

namespace {

// The movie layer decodes on its own thread, which the main thread's CPU time leaves out: the pair is compared
// by wall-clock time.
class WallClockReporter : public BenchSupport::RatioReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        BenchSupport::RatioReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min" && !run.error_occurred)
                Times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (Clip().empty()) return 1;
    RaZod::BaseImage_Initialize();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    WallClockReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    BenchSupport::PrintRatio(reporter, "BM_TheoraThroughMovieLayer", "BM_LibtheoraAlone", 1.2);
    return 0;
}
