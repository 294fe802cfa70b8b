// The test movie writer: frames drawn by code through libtheora's encoder, a tone through libvorbis, both multiplexed with libogg.
#include "tools/movie/MovieWriter.h"

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace MovieTools {

namespace {

// Holds one finished Ogg page together with the time in seconds at which its data starts, so that
// video and audio pages can later be put into one time order.
struct TimedPage {
    double time;
    std::vector<std::uint8_t> bytes;
};

// The page's header and body point into the stream state's own buffer, which the next flush or
// pageout on that stream may reuse, so the bytes are copied out at once.
void AppendPage(std::vector<std::uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

TimedPage Timed(double time, const ogg_page& page) {
    TimedPage t{time, {}};
    AppendPage(t.bytes, page);
    return t;
}

}  // namespace

// The luma level repeats every 16 frames: frame 0 gives 40, frame 15 gives 220, and frame 16 gives
// 40 again.
int MovieFrameLevel(int frame) { return 40 + (frame % 16) * 12; }

// Fills the whole coded planes, including any padding past the picture, with a flat level. An
// 8-pixel bright bar in the lower half moves 3 pixels per frame, and with sideBySideAlpha the
// right half holds a rising luma ramp.
void DrawMovieFrame(const MovieWriteOptions& o, int frame, int codedWidth, int codedHeight, std::uint8_t* y,
                    int yPitch, std::uint8_t* u, std::uint8_t* v, int uvPitch) {
    const int colourWidth = o.sideBySideAlpha ? o.width / 2 : o.width;
    const int level = MovieFrameLevel(frame);
    // The bar's left edge wraps within [0, colourWidth - 9]. For example, colourWidth 64 and frame
    // 20 give 60 % 56 = 4. A picture 8 or fewer pixels wide keeps the bar at 0.
    const int barX = colourWidth > 8 ? (frame * 3) % (colourWidth - 8) : 0;
    for (int row = 0; row < codedHeight; ++row) {
        for (int x = 0; x < codedWidth; ++x) {
            int value = level;
            // The ramp starts at 16 on the first column of the right half. With colourWidth 32, x
            // = 48 gives 16 + 16 * 219 / 32 = 125.
            if (o.sideBySideAlpha && x >= colourWidth) value = 16 + (x - colourWidth) * 219 / std::max(1, colourWidth);
            else if (row >= o.height / 2 && x >= barX && x < barX + 8) value = 200;
            y[static_cast<std::size_t>(row) * yPitch + x] = static_cast<std::uint8_t>(value);
        }
    }
    // The chroma planes are half size, rounded up, and each sample covers 2x2 luma pixels. The bar
    // test therefore doubles the coordinates, and 2 * x < colourWidth keeps the ramp half neutral
    // (128).
    const int cw = (codedWidth + 1) / 2, ch = (codedHeight + 1) / 2;
    for (int row = 0; row < ch; ++row) {
        for (int x = 0; x < cw; ++x) {
            const bool bar = 2 * row >= o.height / 2 && 2 * x >= barX && 2 * x < barX + 8 && 2 * x < colourWidth;
            u[static_cast<std::size_t>(row) * uvPitch + x] = static_cast<std::uint8_t>(bar ? 200 : 128);
            v[static_cast<std::size_t>(row) * uvPitch + x] = static_cast<std::uint8_t>(bar ? 100 : 128);
        }
    }
}

// Returns an empty vector for sizes, frame counts or rates below the minimums, or when the encoder
// cannot be made. The coded size is rounded up to a multiple of 16, so a width of 50 is coded as
// 64 and pic_width crops it back.
std::vector<std::uint8_t> WriteMovie(const MovieWriteOptions& o) {
    if (o.width < 2 || o.height < 2 || o.frames < 1 || o.fps < 1) return {};
    th_info info;
    th_info_init(&info);
    info.frame_width = static_cast<ogg_uint32_t>((o.width + 15) & ~15);
    info.frame_height = static_cast<ogg_uint32_t>((o.height + 15) & ~15);
    info.pic_width = static_cast<ogg_uint32_t>(o.width);
    info.pic_height = static_cast<ogg_uint32_t>(o.height);
    info.pic_x = info.pic_y = 0;
    info.fps_numerator = static_cast<ogg_uint32_t>(o.fps);
    info.fps_denominator = 1;
    info.aspect_numerator = info.aspect_denominator = 1;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = TH_PF_420;
    info.quality = o.quality;
    // A shift of 6 puts the key frame number in the granule position's upper bits and the frames
    // since that key frame in its lower 6 bits.
    info.keyframe_granule_shift = 6;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    if (encoder == nullptr) {
        th_info_clear(&info);
        return {};
    }
    // Forcing a key frame frequency of 1 makes every frame a key frame.
    if (o.allKeyFrames) {
        ogg_uint32_t one = 1;
        th_encode_ctl(encoder, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &one, sizeof one);
    }
    ogg_stream_state video;
    // The video and audio streams take different serial numbers so that a reader can tell their
    // pages apart.
    ogg_stream_init(&video, 0x5eed);
    std::vector<std::uint8_t> out;
    std::vector<TimedPage> headerPages, pages;
    ogg_page page;
    ogg_packet packet;
    th_comment comment;
    th_comment_init(&comment);
    bool first = true;
    // Each stream's first header must sit alone on its beginning page, and every beginning page
    // must come before other pages. So only the first Theora header goes straight to out, and the
    // rest wait in headerPages until the Vorbis beginning page is written.
    while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
        ogg_stream_packetin(&video, &packet);
        if (first) {
            ogg_stream_flush(&video, &page);
            AppendPage(out, page);  // the Theora stream begins first
            first = false;
        }
    }
    while (ogg_stream_flush(&video, &page) > 0) headerPages.push_back(Timed(0, page));

    // The tone's headers.
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_dsp_state vd;
    vorbis_block vb;
    ogg_stream_state audio;
    const int rate = 22050;
    if (o.sound) {
        vorbis_info_init(&vi);
        vorbis_encode_init_vbr(&vi, 1, rate, 0.2f);
        vorbis_comment_init(&vc);
        vorbis_analysis_init(&vd, &vi);
        vorbis_block_init(&vd, &vb);
        ogg_stream_init(&audio, 0xa0d1);
        ogg_packet h[3];
        vorbis_analysis_headerout(&vd, &vc, &h[0], &h[1], &h[2]);
        ogg_stream_packetin(&audio, &h[0]);
        ogg_stream_flush(&audio, &page);
        AppendPage(out, page);
        ogg_stream_packetin(&audio, &h[1]);
        ogg_stream_packetin(&audio, &h[2]);
        while (ogg_stream_flush(&audio, &page) > 0) headerPages.push_back(Timed(0, page));
    }
    // The remaining header pages of both streams follow the two beginning pages and come before
    // any data page.
    for (const TimedPage& p : headerPages) out.insert(out.end(), p.bytes.begin(), p.bytes.end());

    // Pictures, one page per packet so that every packet carries its granule position.
    const int cw = static_cast<int>(info.frame_width), chh = static_cast<int>(info.frame_height);
    std::vector<std::uint8_t> y(static_cast<std::size_t>(cw) * chh), u(static_cast<std::size_t>(cw / 2) * (chh / 2)),
        v(u.size());
    int dataPacket = 0;
    for (int f = 0; f < o.frames; ++f) {
        DrawMovieFrame(o, f, cw, chh, y.data(), cw, u.data(), v.data(), cw / 2);
        th_ycbcr_buffer buffer;
        buffer[0] = {cw, chh, cw, y.data()};
        buffer[1] = {cw / 2, chh / 2, cw / 2, u.data()};
        buffer[2] = {cw / 2, chh / 2, cw / 2, v.data()};
        th_encode_ycbcr_in(encoder, buffer);
        // The second argument is true only for the last frame, which lets the encoder mark its
        // final packet as the end of the stream.
        while (th_encode_packetout(encoder, f == o.frames - 1, &packet) > 0) {
            // Skips the data packet with this zero-based index to leave a gap. A value that no
            // index reaches, such as a negative one, drops nothing.
            if (dataPacket++ == o.droppedPacket) continue;
            ogg_stream_packetin(&video, &packet);
            while (ogg_stream_flush(&video, &page) > 0) pages.push_back(Timed(static_cast<double>(f) / o.fps, page));
        }
    }
    while (ogg_stream_flush(&video, &page) > 0) pages.push_back(Timed(static_cast<double>(o.frames) / o.fps, page));

    if (o.sound) {
        // The sound lasts as long as the pictures: 30 frames at 15 fps give 44100 samples. They
        // are fed in blocks of up to 1024. After the last block, a write of 0 marks the end, one
        // more drain runs, and the loop breaks.
        const long total = static_cast<long>(static_cast<double>(o.frames) / o.fps * rate);
        long done = 0;
        for (;;) {
            const long n = std::min<long>(1024, total - done);
            if (n > 0) {
                float** pcm = vorbis_analysis_buffer(&vd, static_cast<int>(n));
                for (long i = 0; i < n; ++i)
                    pcm[0][i] = 0.12f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * (done + i) / rate));
                vorbis_analysis_wrote(&vd, static_cast<int>(n));
                done += n;
            } else {
                vorbis_analysis_wrote(&vd, 0);
            }
            while (vorbis_analysis_blockout(&vd, &vb) == 1) {
                vorbis_analysis(&vb, nullptr);
                vorbis_bitrate_addblock(&vb);
                while (vorbis_bitrate_flushpacket(&vd, &packet) == 1) {
                    ogg_stream_packetin(&audio, &packet);
                    while (ogg_stream_pageout(&audio, &page) > 0)
                        pages.push_back(Timed(static_cast<double>(ogg_page_granulepos(&page)) / rate, page));
                }
            }
            if (n <= 0) break;
        }
        while (ogg_stream_flush(&audio, &page) > 0)
            pages.push_back(Timed(static_cast<double>(ogg_page_granulepos(&page)) / rate, page));
        ogg_stream_clear(&audio);
        vorbis_block_clear(&vb);
        vorbis_dsp_clear(&vd);
        vorbis_comment_clear(&vc);
        vorbis_info_clear(&vi);
    }
    // Sorting by time interleaves the two streams. A stable sort keeps each stream's pages in
    // their own order when their times tie.
    std::stable_sort(pages.begin(), pages.end(), [](const TimedPage& a, const TimedPage& b) { return a.time < b.time; });
    for (const TimedPage& p : pages) out.insert(out.end(), p.bytes.begin(), p.bytes.end());
    ogg_stream_clear(&video);
    th_comment_clear(&comment);
    th_encode_free(encoder);
    th_info_clear(&info);
    return out;
}

// Takes the text after the last dot and lowercases it, so "clip.MP4" gives Mp4. A path with no dot
// or an unknown extension gives Ogg.
MovieContainer ContainerOfPath(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "mp4") return MovieContainer::Mp4;
    if (extension == "avi") return MovieContainer::Avi;
    if (extension == "mpg" || extension == "mpeg") return MovieContainer::Mpeg;
    return MovieContainer::Ogg;
}

// Only Ogg is written here. It returns false for invalid options, a file that cannot be opened, a
// short write or a failed close, and a file that was opened may be left partly written.
bool WriteMovieFile(const std::string& path, const MovieWriteOptions& options) {
    const MovieContainer container = ContainerOfPath(path);
    if (container != MovieContainer::Ogg) return WriteFfmpegMovieFile(path, options, container);
    const std::vector<std::uint8_t> bytes = WriteMovie(options);
    if (bytes.empty()) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace MovieTools
