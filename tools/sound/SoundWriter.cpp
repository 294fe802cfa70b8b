// The sound-file writers: RIFF and RF64 WAVE, Ogg Vorbis through libvorbisenc, Ogg Opus through libopusenc.
#include "tools/sound/SoundWriter.h"

#include <ogg/ogg.h>
#include <opusenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace SoundTools {

namespace {

// Little-endian, as every WAVE field is: Put16(out, 0x1234) appends 0x34 then 0x12. Put32 and
// Put64 are built from it, low half first.
void Put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void Put64(Bytes& out, std::uint64_t v) {
    Put32(out, static_cast<std::uint32_t>(v));
    Put32(out, static_cast<std::uint32_t>(v >> 32));
}
void PutId(Bytes& out, const char* id) { out.insert(out.end(), id, id + 4); }

// One chunk: id, size, contents and the pad byte of an odd size.
void PutChunk(Bytes& out, const char* id, const Bytes& contents, std::uint32_t declaredSize) {
    PutId(out, id);
    Put32(out, declaredSize);
    out.insert(out.end(), contents.begin(), contents.end());
    if (contents.size() & 1) out.push_back(0);
}

int BytesPerSample(WaveSampleFormat f) {
    switch (f) {
        case WaveSampleFormat::Pcm8: return 1;
        case WaveSampleFormat::Pcm16: return 2;
        case WaveSampleFormat::Pcm24: return 3;
        default: return 4;
    }
}

// Fifteen 32-bit fields make 60 bytes, the default SmplBytes. A smaller SmplBytes cuts the chunk
// short; a larger one leaves it at 60.
Bytes SmplChunk(const WaveOptions& o, int rate) {
    Bytes c;
    Put32(c, 0);                                          // manufacturer
    Put32(c, 0);                                          // product
    // Nanoseconds per frame, truncated: 22675 at 44100 Hz.
    Put32(c, static_cast<std::uint32_t>(1000000000.0 / rate));  // sample period, ns
    Put32(c, 60);                                         // unity note
    Put32(c, 0);                                          // pitch fraction
    Put32(c, 0);                                          // SMPTE format
    Put32(c, 0);                                          // SMPTE offset
    Put32(c, 1);                                          // loops
    Put32(c, 0);                                          // sampler data
    Put32(c, 0);                                          // cue point id
    Put32(c, 0);                                          // type: forward
    Put32(c, o.LoopStart);
    Put32(c, o.LoopEnd);
    Put32(c, 0);  // fraction
    Put32(c, 0);  // play count: endless
    c.resize(std::min<std::size_t>(c.size(), o.SmplBytes));
    return c;
}

// The write callback for libopusenc: appends each piece to the Bytes passed as user data and
// returns 0 for success; closing has nothing to release.
int WriteToBytes(void* user, const unsigned char* data, opus_int32 length) {
    auto* out = static_cast<Bytes*>(user);
    out->insert(out->end(), data, data + length);
    return 0;
}
int CloseBytes(void*) { return 0; }

}  // namespace

// Each sample is clamped and scaled by the format's largest positive value, so -1 maps one step
// above the format's minimum, for instance -32767 in 16 bits.
Bytes EncodeSamples(const Pcm& pcm, WaveSampleFormat format) {
    Bytes out;
    out.reserve(pcm.Samples.size() * BytesPerSample(format));
    for (float s : pcm.Samples) {
        const double v = std::clamp(static_cast<double>(s), -1.0, 1.0);
        switch (format) {
            case WaveSampleFormat::Pcm8:
                // Unsigned with 128 as silence: -1 gives 1, 0 gives 128, 1 gives 255.
                out.push_back(static_cast<std::uint8_t>(std::lround(v * 127.0) + 128));
                break;
            case WaveSampleFormat::Pcm16:
                Put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767.0))));
                break;
            case WaveSampleFormat::Pcm24: {
                // The low three bytes of the two's-complement value: -1 gives 0x01 0x00 0x80.
                const auto x = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 8388607.0)));
                out.push_back(static_cast<std::uint8_t>(x));
                out.push_back(static_cast<std::uint8_t>(x >> 8));
                out.push_back(static_cast<std::uint8_t>(x >> 16));
                break;
            }
            case WaveSampleFormat::Pcm32:
                Put32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::llround(v * 2147483647.0))));
                break;
            case WaveSampleFormat::Float32: {
                std::uint32_t bits;
                // The bits come from s, not the clamped v, so float values outside -1..1 pass
                // through unchanged.
                std::memcpy(&bits, &s, 4);
                Put32(out, bits);
                break;
            }
        }
    }
    return out;
}

Bytes WriteWave(const Pcm& pcm, const WaveOptions& o) {
    const bool isFloat = o.Format == WaveSampleFormat::Float32;
    const int bytes = BytesPerSample(o.Format);
    const int blockAlign = pcm.Channels * bytes;

    Bytes fmt;
    // Format tag 1 is integer PCM and 3 is IEEE float. For stereo 16-bit at 44100 Hz the block
    // align is 4 and the byte rate 176400.
    Put16(fmt, isFloat ? 3 : 1);
    Put16(fmt, static_cast<std::uint32_t>(pcm.Channels));
    Put32(fmt, static_cast<std::uint32_t>(pcm.Rate));
    Put32(fmt, static_cast<std::uint32_t>(static_cast<std::uint64_t>(pcm.Rate) * blockAlign));
    Put16(fmt, static_cast<std::uint32_t>(blockAlign));
    Put16(fmt, static_cast<std::uint32_t>(bytes * 8));
    // The 2-byte extra-size field makes the chunk 18 bytes. Only integer PCM with ShortFmt drops
    // it for 16 bytes; float always keeps it.
    if (!(o.ShortFmt && !isFloat)) Put16(fmt, 0);

    Bytes data = EncodeSamples(pcm, o.Format);
    // The tail joins the data before any size is taken, so every declared data size counts it.
    data.insert(data.end(), o.DataTail.begin(), o.DataTail.end());

    Bytes body;  // every chunk after "WAVE"
    if (o.Rf64) {
        Bytes ds64;
        // ds64 holds the RIFF size, data size and frame count as 64-bit values, then an empty
        // table: 28 bytes.
        Put64(ds64, 0);  // RIFF size, filled in below
        Put64(ds64, data.size());
        Put64(ds64, pcm.Frames());
        Put32(ds64, 0);  // table length
        PutChunk(body, "ds64", ds64, static_cast<std::uint32_t>(ds64.size()));
    }
    if (o.ExtraChunk) {
        const char text[] = "INFOISFT\x05\0\0\0tool";  // a LIST/INFO with a 5-byte software name: odd size
        // The 17 bytes are INFO, ISFT, the size 5, and the four letters plus the literal's
        // terminating null as the fifth name byte.
        Bytes list(text, text + 17);
        PutChunk(body, "LIST", list, static_cast<std::uint32_t>(list.size()));
    }
    PutChunk(body, "fmt ", fmt, static_cast<std::uint32_t>(fmt.size()));
    if (isFloat) {
        Bytes fact;
        Put32(fact, static_cast<std::uint32_t>(pcm.Frames()));
        PutChunk(body, "fact", fact, 4);
    }
    if (o.Smpl == SmplPlace::BeforeData) {
        Bytes smpl = SmplChunk(o, pcm.Rate);
        PutChunk(body, "smpl", smpl, static_cast<std::uint32_t>(smpl.size()));
    }
    // In RF64 the 32-bit data size is 0xFFFFFFFF, which leaves the real size to ds64.
    PutChunk(body, "data", data, o.Rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data.size()));
    if (o.Smpl == SmplPlace::AfterData) {
        Bytes smpl = SmplChunk(o, pcm.Rate);
        PutChunk(body, "smpl", smpl, static_cast<std::uint32_t>(smpl.size()));
    }

    Bytes out;
    out.reserve(12 + body.size());
    PutId(out, o.Rf64 ? "RF64" : "RIFF");
    // Counts the WAVE id and every chunk after it, but not the 8 bytes of RIFF id and size field.
    const std::uint64_t riffSize = 4 + body.size();
    Put32(out, o.Rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(riffSize));
    PutId(out, "WAVE");
    if (o.Rf64) {
        // The ds64 chunk is the first one: its RIFF size field starts 8 bytes into the body.
        for (int i = 0; i < 8; ++i) body[8 + i] = static_cast<std::uint8_t>(riffSize >> (8 * i));
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes WriteOggVorbis(const Pcm& pcm, const OggOptions& options) {
    Bytes out;
    vorbis_info info;
    vorbis_info_init(&info);
    // A channel count, rate or quality the encoder refuses gives an empty result before any other
    // state exists to clear.
    if (vorbis_encode_init_vbr(&info, pcm.Channels, pcm.Rate, options.Quality) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    for (const std::string& c : options.Comments) vorbis_comment_add(&comment, c.c_str());
    vorbis_comment_add(&comment, "ENCODER=sound_write");

    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // A fixed stream serial number, so it does not vary from run to run.
    ogg_stream_init(&stream, 0x5EED);

    ogg_page page;
    auto putPage = [&out, &page] {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_packet header, headerComment, headerCode;
    // The three header packets are flushed onto pages of their own, so the audio starts on a fresh
    // page.
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    while (ogg_stream_flush(&stream, &page) != 0) putPage();

    const std::size_t frames = pcm.Frames();
    const std::size_t piece = 1024;
    // Takes every block the analysis has ready and encodes it. Each finished packet goes into the
    // stream, and full pages are written out as they appear.
    auto drain = [&] {
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) putPage();
            }
        }
    };
    // Feeds 1024 frames at a time, split from interleaved samples into the per-channel buffers
    // libvorbis hands out; 2500 frames go as 1024, 1024 and 452.
    for (std::size_t at = 0; at < frames; at += piece) {
        const std::size_t n = std::min(piece, frames - at);
        float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
        for (std::size_t i = 0; i < n; ++i)
            for (int ch = 0; ch < pcm.Channels; ++ch) buffer[ch][i] = pcm.Samples[(at + i) * pcm.Channels + ch];
        vorbis_analysis_wrote(&dsp, static_cast<int>(n));
        drain();
    }
    // Writing zero frames marks the end of the stream. Draining then emits the last packets, and
    // the flush writes the final partial page. An empty sound skips the loop and comes straight
    // here.
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page) != 0) putPage();

    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

Bytes WriteOpus(const Pcm& pcm, const OggOptions& options) {
    Bytes out;
    OggOpusComments* comments = ope_comments_create();
    if (comments == nullptr) return out;
    for (const std::string& c : options.Comments) ope_comments_add_string(comments, c.c_str());
    OpusEncCallbacks callbacks{WriteToBytes, CloseBytes};
    int error = 0;
    // The encoder writes through the callbacks into `out`. Mapping family 1 is chosen for more
    // than two channels, family 0 otherwise.
    OggOpusEnc* encoder = ope_encoder_create_callbacks(&callbacks, &out, comments, pcm.Rate, pcm.Channels,
                                                       pcm.Channels > 2 ? 1 : 0, &error);
    if (encoder == nullptr) {
        ope_comments_destroy(comments);
        return Bytes{};
    }
    ope_encoder_ctl(encoder, OPUS_SET_BITRATE(options.Bitrate));
    bool ok = true;
    if (pcm.Frames() > 0)
        ok = ope_encoder_write_float(encoder, pcm.Samples.data(), static_cast<int>(pcm.Frames())) == OPE_OK;
    // Drain finishes the stream; a failure in either the write or the drain empties the whole
    // result.
    ok = ope_encoder_drain(encoder) == OPE_OK && ok;
    ope_encoder_destroy(encoder);
    ope_comments_destroy(comments);
    return ok ? out : Bytes{};
}

// A loop of 470400 frames starting at 117600 gives LOOPSTART=117600 and LOOPLENGTH=470400.
std::vector<std::string> LoopComments(std::int64_t start, std::int64_t length) {
    return {"LOOPSTART=" + std::to_string(start), "LOOPLENGTH=" + std::to_string(length)};
}

bool SaveFile(const std::string& path, const Bytes& bytes) {
    std::error_code error;
    const std::filesystem::path p(path);
    // Missing parent folders are created. Their error is not checked; the open below decides the
    // result.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), error);
    std::ofstream file(p, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // True only when the file opened and the whole write succeeded; an existing file is replaced.
    return static_cast<bool>(file);
}

}  // namespace SoundTools
