// Fuzz target: a sound image through the conversion front with only the system decoders (ACM WAVE, MP3
// through ACM, the media reader), together and one at a time: format, totals, reads, a loop start and seeks.
#include <cstddef>
#include <cstdint>

#include "Library/Main/DxFile.h"
#include "Library/Main/DxSoundConvert.h"
#include "Library/Main/VeVovori.h"

namespace {

// Caps the bytes that one Exercise call reads across all its readSome calls, so a sound that never
// reports its end still finishes; each call gets 1 << 20 = 1,048,576 bytes.
constexpr std::int64_t kReadBudget = 1 << 20;

void Exercise(RaZod::SoundConvert* convert) {
    Win32::WAVEFORMATEX format;
    RaZod::SoundConvert_GetFormat(convert, &format);
    const std::int64_t total = RaZod::SoundConvert_GetTotalBytes(convert);
    // A zero nBlockAlign would divide by zero in the positions below, so positions then count
    // bytes. Example: a total of 176,400 bytes with a block align of 4 gives 44,100 blocks and a
    // loop start of 14,700.
    const std::int64_t blockAlign = format.nBlockAlign ? format.nBlockAlign : 1;
    // The largest request is 1000 + 6999 = 7999 bytes, since % binds before +. A result above the
    // buffer's 8192 bytes, or a negative one, stops the run.
    static std::uint8_t buffer[8192];
    std::int64_t budget = kReadBudget;
    // Request sizes vary with i: i = 0 asks for 1000, i = 1 for 1997, i = 8 for 1000 + 7976 % 7000
    // = 1976. A zero result is taken as the end of the data.
    auto readSome = [&](int pieces) {
        for (int i = 0; i < pieces && budget > 0; ++i) {
            const std::int64_t n = RaZod::SoundConvert_Read(convert, buffer, 1000 + i * 997 % 7000);
            if (n < 0 || n > 8192) __builtin_trap();
            if (n == 0) break;
            budget -= n;
        }
    };
    const std::int64_t loopStart = total / blockAlign / 3;
    RaZod::SoundConvert_SetLoopStart(convert, loopStart);
    readSome(64);
    // Seeks follow in order to the loop start, the middle, block 5, 1000 blocks past the end and
    // the start. The final read may take up to 1024 pieces, limited by the budget left.
    RaZod::SoundConvert_Seek(convert, loopStart);
    readSome(4);
    RaZod::SoundConvert_Seek(convert, total / blockAlign / 2);
    readSome(4);
    RaZod::SoundConvert_Seek(convert, 5);
    readSome(4);
    RaZod::SoundConvert_Seek(convert, total / blockAlign + 1000);
    readSome(2);
    RaZod::SoundConvert_Seek(convert, 0);
    readSome(1 << 10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The size must fit the 32-bit length that File_CreateMemoryStream takes.
    if (size > 0xFFFFFFFF) return 0;
    // Runs once per process; its result is not checked, so a failed start shows up only as failed
    // opens.
    static const bool started = RaZod::StartSoundConversionSystem() == 0;
    (void)started;
    // Four decoder selections are tried; the middle two have every bit set except one named skip
    // flag.
    const int masks[] = {7, ~RaZod::SoundConvertSkip_AcmWave, ~RaZod::SoundConvertSkip_AcmMp3, -65};
    for (int mask : masks) {
        // Each pass gets a fresh stream, because the previous pass's reads moved the old stream's
        // position.
        RaZod::MemoryStream* stream = RaZod::File_CreateMemoryStream(data, static_cast<std::uint32_t>(size));
        RaZod::StreamData streamData{*RaZod::File_GetMemoryStreamFunctions(),
                                     reinterpret_cast<RaZod::StreamValue>(stream)};
        RaZod::SoundConvert convert{};
        // Close runs only after a successful open, but the stream is closed on every pass.
        if (RaZod::SoundConvert_Open(&convert, &streamData, mask, 2, 0) == 0) {
            Exercise(&convert);
            RaZod::SoundConvert_Close(&convert);
        }
        RaZod::File_MemoryStreamClose(streamData.Stream);
    }
    return 0;
}
