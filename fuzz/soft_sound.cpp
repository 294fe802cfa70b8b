// Fuzz target: the first two bytes choose a pitch and a time-stretch rate, the rest is a sound image that is
// loaded as a soft sound, converted and stretched, and loaded as a sound with the pitch and the stretch.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Library/Main/DxSoftSound.h"
#include "Library/Main/DxSoundHandle.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"

using namespace RaZod;

namespace {

// Longer sounds only cost time: the stretch's work grows with the frames and the rate.
constexpr std::int64_t kFramesMax = 4000;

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
    if (!ready || size < 2) return 0;
    const float pitch = 0.25f + static_cast<float>(data[0]) / 32.0f;
    const float stretch = 0.25f + static_cast<float>(data[1]) / 64.0f;
    const std::uint8_t* image = data + 2;
    const auto bytes = static_cast<std::int64_t>(size - 2);

    SoundLoadParams params;
    InitSoundLoadParams(&params);
    const int soft = LoadSoftSound(&params, nullptr, image, bytes, 0);
    if (soft < 0) return 0;
    const std::int64_t frames = GetSoftSoundSampleCount(soft);
    int channels = 0, bits = 0, rate = 0, isFloat = 0;
    GetSoftSoundFormat(soft, &channels, &bits, &rate, &isFloat);
    if (frames > kFramesMax || static_cast<std::int64_t>(rate) > 192000) {
        Handle_Delete(soft, 0, 0);
        return 0;
    }
    const int f = MakeSoftSound(0, 0, 0, 0, frames, 0, soft, 0);
    const int asFloat = MakeSoftSound(0, channels, 32, rate, frames, 1, -1, 0);
    ConvertSoftSoundToFloat(soft, asFloat);
    ConvertSoftSoundToInt(asFloat, f);
    std::int64_t longer = frames + 1 + data[1];
    const int stretched = MakeSoftSound(0, 0, 0, 0, longer, 0, asFloat, 0);
    StretchSoftSoundToLength(asFloat, stretched);
    ResampleSoftSoundToLength(stretched, asFloat);
    for (int h : {f, asFloat, stretched, soft}) Handle_Delete(h, 0, 0);

    params.pitchOn = 1;
    params.pitchRate = pitch;
    params.timeStretchOn = data[1] & 1;
    params.timeStretchRate = stretch;
    const int handle = LoadSoundFromMemImageWithParams(&params, 1, -1, image, bytes, 1, -1, 0, nullptr);
    if (handle >= 0) {
        static std::int16_t out[2 * 1024];
        if (PlaySoundHandle(handle, 1, 1) == 0) MixSoundBuffers(out, out + 1, 4, 1024);
        Handle_Delete(handle, 0, 0);
    }
    return 0;
}
