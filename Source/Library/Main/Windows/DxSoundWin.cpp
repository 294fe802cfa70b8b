// The 3D refresh of every output (the library's own model) and the device-clock seam.
#include "Library/Main/Windows/DxSoundWin.h"

#include <atomic>

#include "Library/Main/DxSound.h"
#include "Library/Main/Windows/DxSoundWinBuffer.h"

namespace RaZod {

// Every output here hears 3D buffers by the library's own model: the volume and pan factors from the
// buffer's position and radius, then the volume step applies them.
int PlatformRefresh3DSoundBuffer(SOUNDBUFFER* buffer, int) {
    float volume = 0.0f;
    float pan = 0.0f;
    SoundBufferWin_Own3DModel(buffer->position3D, buffer->radius3D, SoundListener, &volume, &pan);
    buffer->volume3DFactor = volume;
    buffer->pan3D = pan;
    RefreshSoundBufferVolume(buffer);
    return 0;
}
// The emitter's values are the library's own copies, which the caller has stored.
int PlatformSetSoundBuffer3DPosition(SOUNDBUFFER*, const float*) { return 0; }
int PlatformSetSoundBuffer3DRadius(SOUNDBUFFER*, float) { return 0; }
int PlatformSetSoundBuffer3DVelocity(SOUNDBUFFER*, const float*) { return 0; }

namespace {
std::atomic<PlatformOutputClockFunction> OutputClock{nullptr};
}

void SetPlatformOutputClock(PlatformOutputClockFunction function) { OutputClock.store(function); }

int GetPlatformOutputClock(std::uint64_t* position, std::uint64_t* frequency) {
    const PlatformOutputClockFunction function = OutputClock.load();
    if (!function) return -1;
    return function(position, frequency);
}

}  // namespace RaZod
