// Fuzz target: a sound image opened through the conversion front (all decoders, Ogg Vorbis only, none of ours),
// its loop area and format, reads, seeks and a bounded whole conversion.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Library/Main/DxFile.h"
#include "Library/Main/DxSoundConvert.h"
#include "Library/Main/VeVovori.h"

namespace {

// Caps the output bytes all readSome calls in one Exercise may take together: each read subtracts
// its count, so the loops stop after about 1 MiB even when the stream keeps giving data.
constexpr std::int64_t kReadBudget = 1 << 20;        // output bytes read per pass
constexpr std::int64_t kConvertAllLimit = 1 << 22;  // larger totals are not converted whole

void Exercise(RaZod::SoundConvert* convert) {
    std::int64_t loopStart, loopEnd;
    RaZod::SoundConvert_GetLoopArea(convert, &loopStart, &loopEnd);
    Win32::WAVEFORMATEX format;
    RaZod::SoundConvert_GetFormat(convert, &format);
    const std::int64_t total = RaZod::SoundConvert_GetTotalBytes(convert);
    // Falls back to 1 when the format reports a zero block alignment, so the seek targets below
    // never divide by zero.
    const std::int64_t blockAlign = format.nBlockAlign ? format.nBlockAlign : 1;

    static std::uint8_t buffer[4096];
    std::int64_t budget = kReadBudget;
    auto readSome = [&](int pieces) {
        for (int i = 0; i < pieces && budget > 0; ++i) {
            // The request size is 1000 + (i * 997) % 3000: 1000, 1997, 2994, 3991 for i = 0 to 3.
            // It stays between 1000 and 3999, always within the 4096-byte buffer, so a count above
            // 4096 can only come from the read itself.
            const std::int64_t n = RaZod::SoundConvert_Read(convert, buffer, 1000 + i * 997 % 3000);
            if (n < 0 || n > 4096) __builtin_trap();
            if (n == 0) break;
            budget -= n;
        }
    };
    readSome(8);
    // Seek targets are counted in units of total / blockAlign. For example, a total of 8000 bytes
    // with an alignment of 4 gives 2000, so this seeks to 1000, and the later seek goes to 3000,
    // past the end.
    RaZod::SoundConvert_Seek(convert, total / blockAlign / 2);
    readSome(4);
    if (loopStart >= 0) RaZod::SoundConvert_Seek(convert, loopStart);
    readSome(4);
    RaZod::SoundConvert_Seek(convert, total / blockAlign + 1000);
    readSome(2);
    RaZod::SoundConvert_Seek(convert, 3);
    // Up to 1024 reads from near the start, cut short by the remaining budget or by a zero read.
    readSome(1 << 10);
    // Gives back the loop start that GetLoopArea reported, which may be negative.
    RaZod::SoundConvert_SetLoopStart(convert, loopStart);

    // Only known, non-negative totals up to 4 MiB are converted whole. The converted count must
    // then lie between 0 and that total.
    if (total >= 0 && total <= kConvertAllLimit) {
        void* block = nullptr;
        std::int64_t count = -1;
        if (RaZod::SoundConvert_ConvertAll(convert, &format, &block, &count) == 0) {
            if (count < 0 || count > total) __builtin_trap();
            DXFREE(block);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // File_CreateMemoryStream takes a 32-bit size.
    if (size > 0xFFFFFFFF) return 0;
    struct Pass {
        int Mask, Width, Option;
    };
    // Each pass opens the same bytes with a different Mask, Width and Option, on a fresh memory
    // stream that starts at the beginning.
    const Pass passes[] = {{0, 2, 0}, {-3, 2, 1}, {-65, 2, 0}, {0, 1, 0}};
    for (const Pass& pass : passes) {
        RaZod::MemoryStream* stream = RaZod::File_CreateMemoryStream(data, static_cast<std::uint32_t>(size));
        RaZod::StreamData streamData{*RaZod::File_GetMemoryStreamFunctions(),
                                     reinterpret_cast<RaZod::StreamValue>(stream)};
        RaZod::SoundConvert convert{};
        if (RaZod::SoundConvert_Open(&convert, &streamData, pass.Mask, pass.Width, pass.Option) == 0) {
            Exercise(&convert);
            RaZod::SoundConvert_Close(&convert);
        }
        // The stream is closed on every pass, whether or not the open succeeded.
        RaZod::File_MemoryStreamClose(streamData.Stream);
    }
    return 0;
}
