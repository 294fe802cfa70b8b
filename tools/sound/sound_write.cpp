// sound_write: writes a synthesised sound as WAVE, Ogg Vorbis or Opus.
//
//   sound_write tone  FORMAT OUT HZ SECONDS [LOOPSTART LOOPLENGTH]
//   sound_write chord FORMAT OUT SECONDS HZ [HZ...]
//   sound_write sweep FORMAT OUT FROMHZ TOHZ SECONDS
//   sound_write noise FORMAT OUT SECONDS [LOOPSTART LOOPLENGTH]
//   sound_write tune  FORMAT OUT VARIANT        (0 title, 1 field, 2 forest)
//   sound_write midi-note OUT NOTE SECONDS [PROGRAM]   (a standard MIDI file of one held note)
//   sound_write midi-tune OUT                         (our MIDI tune with drums and a tempo change)
//
// FORMAT: wav8, wav16, wav24, wav32, wavfloat, wav16-short (16-byte "fmt "), rf64, ogg, opus, mp3 (with ID3v2.4
// and ID3v1 tags), wav-ima, wav-msadpcm, wav-mulaw, wav-alaw, m4a (AAC). Sounds are
// 44.1 kHz stereo. A loop area goes into a WAVE file as a sampler loop ("smpl" behind the data) and into Ogg
// files as LOOPSTART/LOOPLENGTH comments; a tune carries its own loop area.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/sound/CompressedWriter.h"
#include "tools/sound/MidiWriter.h"
#include "tools/sound/SoundSynth.h"
#include "tools/sound/SoundWriter.h"

using namespace SoundTools;

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: sound_write tone  FORMAT OUT HZ SECONDS [LOOPSTART LOOPLENGTH]\n"
                 "       sound_write chord FORMAT OUT SECONDS HZ [HZ...]\n"
                 "       sound_write sweep FORMAT OUT FROMHZ TOHZ SECONDS\n"
                 "       sound_write noise FORMAT OUT SECONDS [LOOPSTART LOOPLENGTH]\n"
                 "       sound_write tune  FORMAT OUT VARIANT\n"
                 "       sound_write midi-note OUT NOTE SECONDS [PROGRAM]\n"
                 "       sound_write midi-tune OUT\n"
                 "FORMAT: wav8 wav16 wav24 wav32 wavfloat wav16-short rf64 ogg opus mp3 wav-ima wav-msadpcm wav-mulaw\n"
                 "        wav-alaw m4a\n");
    return 2;
}

bool Number(const char* text, double* value) {
    char* end = nullptr;
    *value = std::strtod(text, &end);
    return end != text && *end == '\0';
}

bool Integer(const char* text, long long* value) {
    char* end = nullptr;
    *value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0';
}

// Writes `pcm` in `format`, with a loop area when `loopLength` is above 0; false for an unknown format.
bool Encode(const std::string& format, const Pcm& pcm, long long loopStart, long long loopLength, Bytes* out) {
    const bool loop = loopLength > 0;
    OggOptions ogg;
    if (loop) ogg.Comments = LoopComments(loopStart, loopLength);
    if (format == "ogg") {
        *out = WriteOggVorbis(pcm, ogg);
        return true;
    }
    if (format == "opus") {
        *out = WriteOpus(pcm, ogg);
        return true;
    }
    if (format == "mp3") {
        // ID3v2.4 with footer in front, ID3v1 behind; 128 kbit/s.
        const Bytes frames = EncodeMp3Frames(pcm, 128);
        if (frames.empty()) return true;
        *out = Id3v2Tag(4, true, 64);
        out->insert(out->end(), frames.begin(), frames.end());
        const Bytes v1 = Id3v1Tag("sound_write");
        out->insert(out->end(), v1.begin(), v1.end());
        return true;
    }
    if (format == "m4a") {
        *out = WriteM4a(pcm);
        return true;
    }
    CompressedWaveOptions compressed;
    if (format == "wav-ima" || format == "wav-msadpcm" || format == "wav-mulaw" || format == "wav-alaw") {
        compressed.Codec = format == "wav-ima"       ? WaveCodec::ImaAdpcm
                           : format == "wav-msadpcm" ? WaveCodec::MsAdpcm
                           : format == "wav-mulaw"   ? WaveCodec::MuLaw
                                                     : WaveCodec::ALaw;
        *out = WriteCompressedWave(pcm, compressed);
        return true;
    }
    WaveOptions wave;
    if (format == "wav8") wave.Format = WaveSampleFormat::Pcm8;
    else if (format == "wav16") wave.Format = WaveSampleFormat::Pcm16;
    else if (format == "wav24") wave.Format = WaveSampleFormat::Pcm24;
    else if (format == "wav32") wave.Format = WaveSampleFormat::Pcm32;
    else if (format == "wavfloat") wave.Format = WaveSampleFormat::Float32;
    else if (format == "wav16-short") wave.ShortFmt = true;
    else if (format == "rf64") wave.Rf64 = true;
    else return false;
    if (loop) {
        wave.Smpl = SmplPlace::AfterData;
        wave.LoopStart = static_cast<std::uint32_t>(loopStart);
        wave.LoopEnd = static_cast<std::uint32_t>(loopStart + loopLength);
    }
    *out = WriteWave(pcm, wave);
    return true;
}

}  // namespace

// The MIDI kinds: midi-note OUT NOTE SECONDS [PROGRAM], midi-tune OUT.
int WriteMidi(int argc, char** argv) {
    const std::string kind = argv[1], path = argv[2];
    Bytes bytes;
    if (kind == "midi-note") {
        long long note = 0, program = 0;
        double seconds = 0;
        if ((argc != 5 && argc != 6) || !Integer(argv[3], &note) || note < 0 || note > 127 ||
            !Number(argv[4], &seconds) || seconds < 0 || seconds > 3600 ||
            (argc == 6 && (!Integer(argv[5], &program) || program < 0 || program > 127)))
            return Usage();
        bytes = MidiNoteSong(static_cast<int>(note), seconds, static_cast<int>(program));
    } else {
        if (argc != 3) return Usage();
        bytes = MidiTune();
    }
    if (!SaveFile(path, bytes)) {
        std::fprintf(stderr, "sound_write: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 3 && (std::string(argv[1]) == "midi-note" || std::string(argv[1]) == "midi-tune"))
        return WriteMidi(argc, argv);
    if (argc < 4) return Usage();
    const std::string kind = argv[1], format = argv[2], path = argv[3];
    Pcm pcm;
    long long loopStart = 0, loopLength = 0;
    double a = 0, b = 0, c = 0;
    if (kind == "tone" || kind == "noise") {
        const int base = kind == "tone" ? 5 : 4;
        if (argc != base + 1 && argc != base + 3) return Usage();
        if (kind == "tone" && !Number(argv[4], &a)) return Usage();
        if (!Number(argv[base], &b) || b < 0 || b > 3600) return Usage();
        if (argc == base + 3 && (!Integer(argv[base + 1], &loopStart) || !Integer(argv[base + 2], &loopLength) ||
                                 loopStart < 0 || loopLength < 0 || loopStart + loopLength > 0xFFFFFFFFLL))
            return Usage();
        // A looping tone runs without fades, so that its loop joins without a click.
        pcm = kind == "tone" ? Tone(a, b, 44100, 2, 0.5, loopLength == 0) : Noise(b, 1234, 44100, 2);
    } else if (kind == "chord") {
        if (argc < 6 || !Number(argv[4], &a) || a < 0 || a > 3600) return Usage();
        std::vector<double> hz;
        for (int i = 5; i < argc; ++i) {
            if (!Number(argv[i], &b)) return Usage();
            hz.push_back(b);
        }
        pcm = Chord(hz, a);
    } else if (kind == "sweep") {
        if (argc != 7 || !Number(argv[4], &a) || !Number(argv[5], &b) || !Number(argv[6], &c) || c < 0 || c > 3600)
            return Usage();
        pcm = Sweep(a, b, c);
    } else if (kind == "tune") {
        if (argc != 5 || !Number(argv[4], &a)) return Usage();
        Tune tune = LoopingTune(static_cast<int>(a));
        pcm = std::move(tune.Sound);
        loopStart = tune.LoopStart;
        loopLength = tune.LoopLength;
    } else {
        return Usage();
    }

    Bytes bytes;
    if (!Encode(format, pcm, loopStart, loopLength, &bytes)) return Usage();
    if (bytes.empty()) {
        std::fprintf(stderr, "sound_write: the encoder refused the sound\n");
        return 1;
    }
    if (!SaveFile(path, bytes)) {
        std::fprintf(stderr, "sound_write: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
