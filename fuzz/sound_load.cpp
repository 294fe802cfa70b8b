// Fuzz target: any bytes as a loop text (after each byte-order mark and without one) and as a sound image
// loaded whole and as a stream, then played with refill passes on the null output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Library/Main/DxSoundHandle.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"

using namespace RaZod;

namespace {

// Mixes 24 blocks of 4096 frames of interleaved 16-bit stereo (two samples per 4-byte frame),
// refilling streams after each block. It seeks at pass 8 and stops at pass 16, so the last passes
// mix and refill a stopped handle.
void PlayAndRefill(int handle, std::int64_t loopStart, std::int64_t loopEnd) {
    static std::vector<std::int16_t> out(2 * 4096);
    // A loop range is set only when some variant of the text parsed.
    if (loopStart >= 0) SetSoundLoopRangeSamples(loopStart, loopEnd, handle, nullptr);
    if (PlaySoundHandle(handle, 3, 1) != 0) return;
    for (int pass = 0; pass < 24; ++pass) {
        MixSoundBuffers(out.data(), out.data() + 1, 4, 4096);
        RefillStreamSoundsAndBeeps();
        if (pass == 8) SetSoundPlayTime(10, handle);
        if (pass == 16) StopSoundHandle(handle, 1);
    }
    GetSoundPlayTime(handle);
    PrunePlayingSoundList();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        WinAPI_EnsureLoaded();
        setenv("RAZOD_AUDIO", "null", 1);
        WindowData.ProcessorCount = 1;
        SoundWin_SetNullOutputThread(0);
        StartSoundConversionSystem();
        return StartSoundSystem() == 0;
    }();
    if (!ready) return 0;

    std::int64_t start = -1, end = -1;
    // The variant without a mark is tried first. Only the first variant that parses sets start and
    // end, so a later mark never overrides an earlier success.
    static const std::vector<std::uint8_t> marks[] = {{}, {0xFF, 0xFE}, {0xFE, 0xFF}, {0xEF, 0xBB, 0xBF}};
    for (const auto& mark : marks) {
        std::vector<std::uint8_t> text(mark);
        text.insert(text.end(), data, data + size);
        std::int64_t s = 0, e = 0;
        if (ParseLoopText(text.data(), static_cast<std::int64_t>(text.size()), &s, &e) == 0 && start < 0) {
            start = s;
            end = e;
        }
    }

    for (int dataType : {0, 2}) {
        SetSoundLoadDataType(dataType);
        const int handle = LoadSoundFromMemImage(data, static_cast<std::int64_t>(size), 2, -1);
        if (handle >= 0) {
            PlayAndRefill(handle, start, end);
            Handle_Delete(handle, 0, 0);
        }
    }
    // Restores load data type 0 so that the next input starts from the same setting.
    SetSoundLoadDataType(0);
    return 0;
}
