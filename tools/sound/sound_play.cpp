// sound_play: plays a sound file through the library's sound layer, so that it can be heard on a desktop.
//
//   sound_play [--output OUTPUT] [--decoder DECODER] FILE           plays the file once and returns when it has ended
//   sound_play [--output OUTPUT] [--decoder DECODER] FILE SECONDS   plays it looping (from its loop area, when it has one)
//
// The file is loaded as the game loads its music: a file with loop information becomes a stream sound that
// loops from its loop start. The output is the first that starts (SDL's audio device, or the silent output);
// --output sets the selection word of another output before the start: wasapi-exclusive, waveout, asio,
// xaudio2 or dsound (the last two take WASAPI's refusal as well, as they follow it in the choice). The output
// that runs is printed. --decoder keeps the system decoders other than the one named from the file: acm,
// directshow (the filter graph) or mediafoundation; the library's own WAVE, Ogg Vorbis and Opus readers still
// come first.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxSoundConvert.h"
#include "Library/Main/DxSoundHandle.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"

using namespace RaZod;

namespace {

// Sets the selection words of the output named; false for a name no output has.
bool SelectOutput(const std::string& name) {
    if (name == "wasapi") return true;
    if (name == "wasapi-exclusive") {
        WasapiExclusiveRequest = 1;
    } else if (name == "waveout") {
        WaveOutRequestFlag = 1;
    } else if (name == "asio") {
        AsioRequestFlag = 1;
    } else if (name == "xaudio2") {
        WasapiRefusedFlag = 1;
        XAudio2RequestFlag = 1;
    } else if (name == "dsound") {
        WasapiRefusedFlag = 1;
    } else {
        return false;
    }
    return true;
}

// The conversion's skip mask that leaves only the system decoder named; false for an unknown name.
bool SelectDecoder(const std::string& name, int* skipMask) {
    constexpr int kSystem = SoundConvertSkip_AcmWave | SoundConvertSkip_AcmMp3 | SoundConvertSkip_Mp3Graph |
                            SoundConvertSkip_MediaFoundation;
    if (name == "acm") *skipMask = kSystem & ~(SoundConvertSkip_AcmWave | SoundConvertSkip_AcmMp3);
    else if (name == "directshow") *skipMask = kSystem & ~SoundConvertSkip_Mp3Graph;
    else if (name == "mediafoundation") *skipMask = kSystem & ~SoundConvertSkip_MediaFoundation;
    else return false;
    return true;
}

const char* RunningOutput() {
    if (SoundWin_IsAsioRunning()) return "asio";
    if (SoundWin_IsWaveOutRunning()) return "waveout";
    if (NullSoundOutputActive) return "none (silent)";
    if (SoundWin_IsXAudio2Running()) return "xaudio2";
    if (SoundWin_IsDirectSoundRunning()) return "dsound";
    return WasapiExclusiveRequest ? "wasapi-exclusive" : "wasapi";
}

}  // namespace

int main(int argc, char** argv) {
    int skipMask = 0;
    while (argc >= 3 && (std::string(argv[1]) == "--output" || std::string(argv[1]) == "--decoder")) {
        const bool output = std::string(argv[1]) == "--output";
        if (output ? !SelectOutput(argv[2]) : !SelectDecoder(argv[2], &skipMask)) {
            std::fprintf(stderr, "sound_play: unknown %s %s\n", output ? "output" : "decoder", argv[2]);
            return 2;
        }
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: sound_play [--output OUTPUT] [--decoder DECODER] FILE [SECONDS]\n");
        return 2;
    }
    double seconds = 0.0;
    if (argc == 3) {
        char* end = nullptr;
        seconds = std::strtod(argv[2], &end);
        if (end == argv[2] || *end != '\0' || !(seconds > 0.0) || seconds > 86400.0) {
            std::fprintf(stderr, "sound_play: SECONDS must be a number above 0\n");
            return 2;
        }
    }
    WinAPI_EnsureLoaded();
    SetNarrowCharCodeFormat(DX_CHARCODEFORMAT_UTF8);
    // No window runs the message pump here: the sound timer thread refills the streams.
    WindowData.ProcessorCount = 2;
    StartSoundConversionSystem();
    if (StartSoundSystem() != 0) {
        std::fprintf(stderr, "sound_play: the sound output does not start\n");
        return 1;
    }
    std::printf("output: %s\n", RunningOutput());
    std::u16string name;
    {
        const int size = Char_ConvertString(argv[1], -1, DX_CHARCODEFORMAT_UTF8, nullptr, CHAR_MEASURE_SIZE,
                                            Char_GetWideCodeFormat());
        name.resize(static_cast<std::size_t>(size > 0 ? size : 2) / 2 + 1);
        Char_ConvertString(argv[1], -1, DX_CHARCODEFORMAT_UTF8, name.data(),
                           static_cast<std::uint32_t>(name.size() * 2), Char_GetWideCodeFormat());
    }
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    params.converterWords[0] |= skipMask;
    const int handle = LoadSoundFileWithParams(&params, name.c_str(), 1, -1, 0, nullptr);
    int result = 0;
    if (handle < 0) {
        std::fprintf(stderr, "sound_play: %s cannot be loaded as a sound\n", argv[1]);
        result = 1;
    } else {
        std::printf("%s: %lld ms, %s sound\n", argv[1], static_cast<long long>(GetSoundLengthMs(handle)),
                    GetSoundTotalSamples(handle) >= 0 && reinterpret_cast<SoundHandleRecord*>(Handle_GetRecord(handle))->kind == 1
                        ? "stream"
                        : "normal");
        std::fflush(stdout);
        if (seconds > 0.0) {
            if (PlaySoundHandle(handle, 3, 1) == 0) {
                System_Sleep(static_cast<int>(seconds * 1000.0));
                StopSoundHandle(handle, 0);
            } else {
                result = 1;
            }
        } else if (PlaySoundHandle(handle, 0, 1) != 0) {
            result = 1;
        }
    }
    ShutdownSoundSystem();
    EndSoundConversionSystem();
    return result;
}
