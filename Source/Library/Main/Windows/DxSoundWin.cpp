// The 3D operations of every output (X3DAudio under XAudio2, else the library's own model) and the clock seam.
#include "Library/Main/Windows/DxSoundWin.h"

#include <atomic>

#include "Library/Main/DxSound.h"
#include "Library/Main/Windows/DxSoundWinBuffer.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"

namespace RaZod {

// Every output here hears 3D buffers by the library's own model: the volume and pan factors from the
// buffer's position and radius, then the volume step applies them.
int PlatformRefresh3DSoundBuffer(SOUNDBUFFER* buffer, int) {
    // Under XAudio2, X3DAudio places the voice.
    if (SoundWin_IsXAudio2Running() && SoundBufferWin_XAudio2Submix(buffer)) return SoundBufferWin_XAudio2Refresh3D(buffer);
    float volume = 0.0f;
    float pan = 0.0f;
    SoundBufferWin_Own3DModel(buffer->position3D, buffer->radius3D, SoundListener, &volume, &pan);
    buffer->volume3DFactor = volume;
    buffer->pan3D = pan;
    RefreshSoundBufferVolume(buffer);
    return 0;
}
// The own model reads the library's copies, which the caller has stored; XAudio2's emitter takes its own.
int PlatformSetSoundBuffer3DPosition(SOUNDBUFFER* buffer, const float* position) {
    return SoundWin_IsXAudio2Running() ? SoundBufferWin_XAudio2Set3D(buffer, 0, position) : 0;
}
int PlatformSetSoundBuffer3DRadius(SOUNDBUFFER* buffer, float radius) {
    return SoundWin_IsXAudio2Running() ? SoundBufferWin_XAudio2Set3D(buffer, 2, &radius) : 0;
}
int PlatformSetSoundBuffer3DVelocity(SOUNDBUFFER* buffer, const float* velocity) {
    return SoundWin_IsXAudio2Running() ? SoundBufferWin_XAudio2Set3D(buffer, 1, velocity) : 0;
}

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
