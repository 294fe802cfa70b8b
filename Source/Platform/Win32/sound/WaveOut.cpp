// The waveOut stand-in: written headers queued and played in turn through an SDL2 audio device, WOM_DONE for each.
#include "Platform/Win32/sound/WaveOut.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/sound/AudioEndpoint.h"
#include "Platform/Win32/sound/SdlAudioOpen.h"

namespace Win32 {

// An HWAVEOUT handle points to one of these. It lives from a successful waveOutOpen until
// waveOutClose deletes it.
struct WaveOutDevice {
    SDL_AudioDeviceID id = 0;
    WaveOutCallback callback = nullptr;
    DWORD_PTR instance = 0;
    std::mutex lock;               // the queue and every queued header's flags
    std::deque<WAVEHDR*> queue;    // written, not yet done; the front one plays
    DWORD offset = 0;              // bytes of the front header already played
    // The byte that fills an underrun: 0x80 is the midpoint of unsigned 8-bit samples, and 0 of
    // signed 16-bit ones.
    Uint8 silence = 0;
};

namespace {

// The callback is null for CALLBACK_NULL, in which case messages are dropped. The device itself is
// passed as the handle.
void Notify(WaveOutDevice* device, UINT message, DWORD_PTR first) {
    if (device->callback) device->callback(device, message, device->instance, first, 0);
}

// Runs on SDL's audio thread and fills the buffer across header boundaries. For example, with
// length 2048 and 1500 bytes left in the front header, it takes 1500, marks that header done, then
// takes 548 from the next one.
void SDLCALL Render(void* self, Uint8* stream, int length) {
    auto* device = static_cast<WaveOutDevice*>(self);
    // Finished headers are notified only after the lock is released. The callback may then call
    // waveOutWrite, which takes the same non-recursive mutex, without deadlocking.
    std::vector<WAVEHDR*> done;
    {
        std::lock_guard<std::mutex> hold(device->lock);
        int filled = 0;
        while (filled < length && !device->queue.empty()) {
            WAVEHDR* header = device->queue.front();
            const DWORD left = header->dwBufferLength - device->offset;
            // Takes whichever is smaller: the bytes left in this header or the room left in the
            // buffer.
            const int take = left < static_cast<DWORD>(length - filled) ? static_cast<int>(left) : length - filled;
            std::memcpy(stream + filled, header->lpData + device->offset, static_cast<std::size_t>(take));
            filled += take;
            device->offset += static_cast<DWORD>(take);
            if (device->offset >= header->dwBufferLength) {
                device->queue.pop_front();
                device->offset = 0;
                header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
                done.push_back(header);
            }
        }
        // If the queue runs dry, the rest of the buffer is silence, and playback resumes as soon
        // as a header is written.
        if (filled < length) std::memset(stream + filled, device->silence, static_cast<std::size_t>(length - filled));
    }
    for (WAVEHDR* header : done) Notify(device, WOM_DONE, reinterpret_cast<DWORD_PTR>(header));
}

}  // namespace

MMRESULT waveOutOpen(HWAVEOUT* out, UINT, const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR instance,
                     DWORD flags) {
    if (!out || !format) return MMSYSERR_INVALPARAM;
    *out = nullptr;
    if (flags != CALLBACK_FUNCTION && flags != CALLBACK_NULL) return MMSYSERR_INVALFLAG;
    // Only 8- or 16-bit PCM in mono or stereo is accepted. nBlockAlign must match; for example,
    // 16-bit stereo requires 2 * 16 / 8 = 4.
    if (format->wFormatTag != WAVE_FORMAT_PCM || (format->nChannels != 1 && format->nChannels != 2) ||
        (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) || format->nSamplesPerSec < 1000 ||
        format->nSamplesPerSec > 384000 || format->nBlockAlign != format->nChannels * format->wBitsPerSample / 8)
        return WAVERR_BADFORMAT;
    if (NullAudioRequested()) return MMSYSERR_NODRIVER;
    if (!StartSdlAudio()) return MMSYSERR_NODRIVER;
    auto* device = new WaveOutDevice();
    device->callback = flags == CALLBACK_FUNCTION ? reinterpret_cast<WaveOutCallback>(callback) : nullptr;
    device->instance = instance;
    device->silence = format->wBitsPerSample == 8 ? 0x80 : 0;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(format->nSamplesPerSec);
    want.format = format->wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(format->nChannels);
    // 512 frames per SDL callback.
    want.samples = 512;
    want.callback = Render;
    want.userdata = device;
    SDL_AudioSpec have{};
    // SDL converts to what the hardware takes: the device plays exactly the format asked for.
    device->id = OpenDefaultSdlAudioDevice(&want, &have, 0);
    if (device->id == 0) {
        // Balances the StartSdlAudio call above, since the device is never handed out.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        delete device;
        return MMSYSERR_NODRIVER;
    }
    *out = device;
    // WOM_OPEN is sent before playback is unpaused, so it comes before any WOM_DONE.
    Notify(device, WOM_OPEN, 0);
    SDL_PauseAudioDevice(device->id, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size) {
    if (!device) return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(WAVEHDR) || !header->lpData) return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> hold(device->lock);
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size) {
    if (!device) return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> hold(device->lock);
    // A header still in the queue may not be unprepared.
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT size) {
    if (!device) return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> hold(device->lock);
    if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    // Clearing WHDR_DONE lets a header be written again after it has played.
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    device->queue.push_back(header);
    return MMSYSERR_NOERROR;
}

// Every queued header, including a partly played front one, comes back marked done in queue order,
// and the next header written starts from its first byte.
MMRESULT waveOutReset(HWAVEOUT device) {
    if (!device) return MMSYSERR_INVALHANDLE;
    std::deque<WAVEHDR*> returned;
    {
        std::lock_guard<std::mutex> hold(device->lock);
        returned.swap(device->queue);
        device->offset = 0;
        for (WAVEHDR* header : returned) header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    }
    for (WAVEHDR* header : returned) Notify(device, WOM_DONE, reinterpret_cast<DWORD_PTR>(header));
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
    if (!device) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard<std::mutex> hold(device->lock);
        // Closing is refused while headers are queued; waveOutReset empties the queue first.
        if (!device->queue.empty()) return WAVERR_STILLPLAYING;
    }
    // Joins SDL's thread: no callback runs once this returns.
    SDL_CloseAudioDevice(device->id);
    // Balances the StartSdlAudio call of waveOutOpen.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // WOM_CLOSE comes after SDL has stopped calling Render, so no WOM_DONE can follow it.
    Notify(device, WOM_CLOSE, 0);
    delete device;
    return MMSYSERR_NOERROR;
}

// Lists the six functions under the module name winmm.dll, so that lookups by name find them.
static ModuleExports s_winmmWaveOut{"winmm.dll",
                                    {WIN32_EXPORT(waveOutOpen), WIN32_EXPORT(waveOutPrepareHeader),
                                     WIN32_EXPORT(waveOutUnprepareHeader), WIN32_EXPORT(waveOutWrite),
                                     WIN32_EXPORT(waveOutReset), WIN32_EXPORT(waveOutClose)}};

}  // namespace Win32
