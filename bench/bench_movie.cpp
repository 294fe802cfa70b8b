// Benchmark of the movie decoders: every frame of a 640x480 30 fps clip into XRGB. The Theora clip goes through
// the decode thread, against libtheora alone (packets in, pictures out, a plain BT.601 loop into the same XRGB
// buffer); an MPEG-4 clip in MP4 goes through the movie layer and the media reader, against libavcodec alone
// (frames out of the decoder, sws_scale to BGRA).
#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxFile.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/DxUseCLibOgg.h"
#include "Library/Main/Windows/Movie/DxMovieWin.h"
#include "bench/BenchRatio.h"
#include "tools/movie/MovieLayers.h"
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

// The MPEG-4 clip, written once as a file (no sound).
const std::string& Mp4Clip() {
    static const std::string path = [] {
        std::string p = "/tmp/razod_bench_movie_" + std::to_string(getpid()) + ".mp4";
        MovieTools::MovieWriteOptions o;
        o.width = 640;
        o.height = 480;
        o.frames = kFrames;
        o.fps = 30;
        o.sound = false;
        return MovieTools::WriteMovieFile(p, o) ? p : std::string();
    }();
    return path;
}

// Every frame through the movie layer: a movie handle over the media reader (opened and released outside the
// timing, as the reference's decoder is), stepped frame by frame into XRGB.
void BM_Mp4ThroughMovieLayer(benchmark::State& state) {
    const std::string& path = Mp4Clip();
    const std::u16string wide(path.begin(), path.end());
    for (auto _ : state) {
        state.PauseTiming();
        const int movie = RaZod::OpenMovieHandle(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 1, 0);
        RaZod::MovieHandleRecord* m = movie != -1 ? RaZod::GetMovieRecord(movie) : nullptr;
        state.ResumeTiming();
        std::uint32_t sum = 0;
        for (int f = 0; m != nullptr && f < kFrames; ++f) {
            sum += static_cast<const std::uint8_t*>(m->CurrentImage->pixels)[f * 4];
            RaZod::Movie_MF_AdvanceFrames(m, 1);
        }
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        if (movie != -1) RaZod::Handle_Delete(movie, 0, 0);
        state.ResumeTiming();
    }
    state.counters["frames"] = kFrames;
}

// libavcodec alone: packets of the video stream into the decoder, each frame converted by sws_scale to BGRA (the
// input and decoder opened and closed outside the timing).
void BM_AvcodecAlone(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, Mp4Clip().c_str(), nullptr, nullptr) < 0) {
            state.SkipWithError("the clip does not open");
            break;
        }
        avformat_find_stream_info(format, nullptr);
        const AVCodec* codec = nullptr;
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, format->streams[index]->codecpar);
        context->thread_count = 1;
        avcodec_open2(context, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        SwsContext* scaler = nullptr;
        std::vector<std::uint8_t> bgra(static_cast<std::size_t>(context->width) * context->height * 4);
        state.ResumeTiming();
        std::uint32_t sum = 0;
        int count = 0;
        auto take = [&] {
            while (avcodec_receive_frame(context, frame) == 0) {
                scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                              static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                              AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                std::uint8_t* planes[4] = {bgra.data(), nullptr, nullptr, nullptr};
                const int pitches[4] = {frame->width * 4, 0, 0, 0};
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches);
                sum += bgra[static_cast<std::size_t>(count++) * 4];
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index) avcodec_send_packet(context, packet);
            av_packet_unref(packet);
            take();
        }
        avcodec_send_packet(context, nullptr);
        take();
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
        avformat_close_input(&format);
        state.ResumeTiming();
    }
    state.counters["frames"] = kFrames;
}

}  // namespace

namespace {

void FiveRepetitions(benchmark::internal::Benchmark* b) {
    BenchSupport::Repeat(b, 5)->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

// Goal: the movie layer within 20 % of libtheora alone (time ratio <= 1.2).
BENCHMARK(BM_TheoraThroughMovieLayer)->Apply(FiveRepetitions);
BENCHMARK(BM_LibtheoraAlone)->Apply(FiveRepetitions);
// Goal: the media reader's movies within 20 % of libavcodec and sws_scale alone (time ratio <= 1.2).
BENCHMARK(BM_Mp4ThroughMovieLayer)->Apply(FiveRepetitions);
BENCHMARK(BM_AvcodecAlone)->Apply(FiveRepetitions);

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
    if (Clip().empty() || Mp4Clip().empty()) return 1;
    MovieTools::StartHeadlessMovieLayers();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    WallClockReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    BenchSupport::PrintRatio(reporter, "BM_TheoraThroughMovieLayer", "BM_LibtheoraAlone", 1.2);
    BenchSupport::PrintRatio(reporter, "BM_Mp4ThroughMovieLayer", "BM_AvcodecAlone", 1.2);
    RaZod::EndMovieSystem();
    std::remove(Mp4Clip().c_str());
    return 0;
}
