// The DirectSound stand-in: secondary buffers summed at their rate, volume and pan into one SDL2 float device.
#include "Platform/Win32/sound/DirectSound.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/sound/AudioEndpoint.h"
#include "Platform/Win32/sound/SdlAudioOpen.h"

namespace Win32 {

namespace {

// Any secondary buffer's data rate, and the primary buffer's SetFormat rate, must fall in this
// range; SetFrequency also takes 0 to mean the data's own rate.
constexpr DWORD kMinRate = 100;
constexpr DWORD kMaxRate = 200000;
constexpr int kDefaultRate = 44100;

// Read once by each CreateSoundBuffer call, so a change affects only buffers created after it.
std::atomic<DWORD> RefusedFlags{0};
// Read only by DeviceState::Open, so switching it affects devices opened afterwards, not one
// already open.
std::atomic<bool> ManualRender{false};

// Hundredths of a decibel as a linear gain; -10000 and below is silence.
float Gain(LONG hundredths) {
    // Otherwise a power of ten: -600 gives 10^(-0.3), about 0.501, and 0 gives 1.0.
    if (hundredths <= -10000) return 0.0f;
    return std::pow(10.0f, static_cast<float>(hundredths) / 2000.0f);
}

class SecondaryBuffer;

// The SDL device and the buffers playing into it; shared by the DirectSound object and its buffers.
struct DeviceState {
    std::mutex lock;  // the buffer list and every buffer's play state and data
    SDL_AudioDeviceID id = 0;
    int rate = kDefaultRate;
    // Raw pointers: each SecondaryBuffer adds itself in its constructor and removes itself in its
    // destructor under `lock`, so Mix never meets a destroyed buffer.
    std::vector<SecondaryBuffer*> buffers;
    // Filled and emptied only by DirectSoundAttachSource and DirectSoundDetachSource under `lock`.
    std::vector<DirectSoundMixSource*> sources;
    std::vector<float> mix;  // SDL's thread only

    bool Open(int wantedRate);
    void Close();
    // `frames` stereo float frames of every playing buffer, clamped; the device lock is taken.
    void Mix(float* out, int frames);
    static void SDLCALL Callback(void* self, Uint8* stream, int length);
};

// The device that renders by hand (no SDL device behind it).
std::mutex& ManualLock() {
    static std::mutex lock;
    return lock;
}
DeviceState*& ManualDevice() {
    static DeviceState* device = nullptr;
    return device;
}

// Clearing the manual slot under ManualLock means Stub_DirectSoundRender, which mixes while
// holding that lock, cannot reach this device after Close returns.
void DeviceState::Close() {
    {
        std::lock_guard<std::mutex> hold(ManualLock());
        if (ManualDevice() == this) ManualDevice() = nullptr;
    }
    // Manual devices never set `id`, so they skip the SDL calls.
    if (id != 0) {
        SDL_CloseAudioDevice(id);  // joins SDL's thread
        // Each opened SDL device is followed by one quit of the audio subsystem, as Open's failure
        // path does when no device opened.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        id = 0;
    }
}

class SecondaryBuffer final : public ComObject<SecondaryBuffer, IDirectSoundBuffer> {
public:
    static bool Answers(REFIID) { return false; }
    SecondaryBuffer(std::shared_ptr<DeviceState> device, DWORD flags, const WAVEFORMATEX& format, DWORD bytes)
        : device_(std::move(device)), flags_(flags), format_(format) {
        // Silence differs by format: 8-bit PCM is unsigned and centred on 0x80, 16-bit is signed
        // and centred on 0.
        data_.assign(bytes, format.wBitsPerSample == 8 ? 0x80 : 0);
        staging_.assign(bytes, 0);
        // A trailing partial frame is never played: 1001 bytes with nBlockAlign 4 gives 250
        // frames.
        frames_ = bytes / format.nBlockAlign;
        std::lock_guard<std::mutex> hold(device_->lock);
        device_->buffers.push_back(this);
    }
    ~SecondaryBuffer() {
        std::lock_guard<std::mutex> hold(device_->lock);
        device_->buffers.erase(std::remove(device_->buffers.begin(), device_->buffers.end(), this),
                               device_->buffers.end());
    }

    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
        std::lock_guard<std::mutex> hold(device_->lock);
        // The callback has taken everything before the cursor: writing may start right there.
        const DWORD bytes = static_cast<DWORD>(position_) * format_.nBlockAlign;
        if (play) *play = bytes;
        if (write) *write = bytes;
        return S_OK;
    }
    HRESULT GetFrequency(DWORD* frequency) override {
        if (!frequency) return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(device_->lock);
        *frequency = frequency_ ? frequency_ : format_.nSamplesPerSec;
        return S_OK;
    }
    HRESULT GetStatus(DWORD* status) override {
        if (!status) return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(device_->lock);
        *status = (playing_ ? DSBSTATUS_PLAYING : 0) | (playing_ && looping_ ? DSBSTATUS_LOOPING : 0);
        return S_OK;
    }
    HRESULT Lock(DWORD offset, DWORD bytes, void** first, DWORD* firstBytes, void** second, DWORD* secondBytes,
                 DWORD flags) override {
        if (!first || !firstBytes) return E_INVALIDARG;
        const DWORD size = static_cast<DWORD>(data_.size());
        // The flag overrides whatever offset and length were passed.
        if (flags & DSBLOCK_ENTIREBUFFER) {
            offset = 0;
            bytes = size;
        }
        if (offset >= size || bytes == 0 || bytes > size) return E_INVALIDARG;
        // A region running past the end wraps to the start: size 1000, offset 900, bytes 200 gives
        // 100 bytes at 900 and 100 bytes at 0.
        const DWORD length1 = std::min(bytes, size - offset);
        const DWORD length2 = bytes - length1;
        if (length2 && (!second || !secondBytes)) return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(device_->lock);
        // The current data is copied into staging first, so bytes the caller leaves untouched are
        // written back unchanged by Unlock; the device lock is held only for this copy, not
        // between Lock and Unlock.
        std::memcpy(staging_.data() + offset, data_.data() + offset, length1);
        if (length2) std::memcpy(staging_.data(), data_.data(), length2);
        *first = staging_.data() + offset;
        *firstBytes = length1;
        if (second) *second = length2 ? staging_.data() : nullptr;
        if (secondBytes) *secondBytes = length2;
        return S_OK;
    }
    HRESULT Unlock(void* first, DWORD firstBytes, void* second, DWORD secondBytes) override {
        std::lock_guard<std::mutex> hold(device_->lock);
        // Each region goes back to the same offset it has in staging; a null or empty region is
        // skipped.
        for (auto [pointer, length] : {std::pair{first, firstBytes}, std::pair{second, secondBytes}}) {
            if (!pointer || length == 0) continue;
            const auto* p = static_cast<Uint8*>(pointer);
            // A region outside staging ends the call with E_INVALIDARG after any earlier region
            // has already been written back.
            if (p < staging_.data() || p + length > staging_.data() + staging_.size()) return E_INVALIDARG;
            const std::size_t at = static_cast<std::size_t>(p - staging_.data());
            std::memcpy(data_.data() + at, p, length);
        }
        return S_OK;
    }
    HRESULT Play(DWORD, DWORD, DWORD flags) override {
        std::lock_guard<std::mutex> hold(device_->lock);
        // The cursor is not reset, so Play after Stop resumes where the buffer stopped; only a
        // buffer that ran to its end restarts at frame 0.
        playing_ = true;
        looping_ = (flags & DSBPLAY_LOOPING) != 0;
        return S_OK;
    }
    HRESULT SetCurrentPosition(DWORD position) override {
        if (position >= data_.size()) return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(device_->lock);
        // The byte offset is rounded down to a whole frame and the fractional part is dropped: 7
        // with nBlockAlign 4 gives frame 1.
        position_ = static_cast<double>(position / format_.nBlockAlign);
        return S_OK;
    }
    HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }
    HRESULT SetVolume(LONG volume) override {
        if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        if (volume < -10000 || volume > 0) return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(device_->lock);
        volume_ = volume;
        return S_OK;
    }
    HRESULT SetPan(LONG pan) override {
        if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
        if (pan < -10000 || pan > 10000) return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(device_->lock);
        pan_ = pan;
        return S_OK;
    }
    HRESULT SetFrequency(DWORD frequency) override {
        if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
        // 0 is accepted and restores the data's own rate.
        if (frequency != 0 && (frequency < kMinRate || frequency > kMaxRate)) return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(device_->lock);
        frequency_ = frequency;
        return S_OK;
    }
    HRESULT Stop() override {
        std::lock_guard<std::mutex> hold(device_->lock);
        playing_ = false;
        return S_OK;
    }

    // SDL's thread, device lock held: adds this buffer into `mix` (stereo floats) at the device's rate.
    void MixInto(float* mix, int frames, int deviceRate) {
        if (!playing_ || frames_ == 0) return;
        // Pan attenuates only the opposite side: pan 600 keeps the right at full gain and scales
        // the left by Gain(-600), about 0.501.
        const float volume = Gain(volume_);
        const float left = volume * (pan_ > 0 ? Gain(-pan_) : 1.0f);
        const float right = volume * (pan_ < 0 ? Gain(pan_) : 1.0f);
        // Source frames advanced per device frame: data at 22050 Hz on a 44100 Hz device gives
        // 0.5, so each source frame spans two output frames.
        const double step = static_cast<double>(frequency_ ? frequency_ : format_.nSamplesPerSec) / deviceRate;
        const double length = static_cast<double>(frames_);
        int f = 0;
        // The fast path needs no interpolation, which only holds when the step is exactly 1 and
        // the cursor sits on a whole frame.
        if (step == 1.0 && format_.wBitsPerSample == 16 && position_ == std::floor(position_)) {
            // Frame for frame, in runs up to the data's end.
            const float l16 = left / 32768.0f, r16 = right / 32768.0f;
            while (f < frames) {
                if (position_ >= length) {
                    // A one-shot buffer that reaches its end stops and rewinds, leaving the rest
                    // of `mix` as it was.
                    if (!looping_) {
                        playing_ = false;
                        position_ = 0.0;
                        return;
                    }
                    position_ = 0.0;
                }
                const auto i = static_cast<DWORD>(position_);
                // Each run stops at whichever comes first, the request's end or the data's end:
                // 512 frames asked, 300 in the data, cursor at 200 gives a run of 100 and then a
                // wrap or a stop.
                const int n = static_cast<int>(std::min<std::int64_t>(frames - f, static_cast<std::int64_t>(frames_) - i));
                const Uint8* from = data_.data() + static_cast<std::size_t>(i) * format_.nBlockAlign;
                float* to = mix + 2 * static_cast<std::size_t>(f);
                if (format_.nChannels == 2) {
                    for (int k = 0; k < n; ++k) {
                        Sint16 a, b;
                        std::memcpy(&a, from + 4 * k, 2);
                        std::memcpy(&b, from + 4 * k + 2, 2);
                        to[2 * k] += static_cast<float>(a) * l16;
                        to[2 * k + 1] += static_cast<float>(b) * r16;
                    }
                } else {
                    for (int k = 0; k < n; ++k) {
                        Sint16 a;
                        std::memcpy(&a, from + 2 * k, 2);
                        to[2 * k] += static_cast<float>(a) * l16;
                        to[2 * k + 1] += static_cast<float>(a) * r16;
                    }
                }
                f += n;
                position_ += n;
            }
            return;
        }
        // Resampling path, also used for all 8-bit data: linear interpolation between frame i and
        // the next.
        for (; f < frames; ++f) {
            if (position_ >= length) {
                if (!looping_) {
                    playing_ = false;
                    position_ = 0.0;
                    return;
                }
                // Subtracting the length rather than zeroing keeps the fractional overshoot, so
                // the pitch stays steady across the loop point.
                position_ -= length;
            }
            const DWORD i = static_cast<DWORD>(position_);
            // At the last frame the neighbour is frame 0 when looping, otherwise the last frame
            // itself, so a one-shot buffer holds its final value instead of reading past the data.
            const DWORD j = i + 1 < frames_ ? i + 1 : (looping_ ? 0 : i);
            const float t = static_cast<float>(position_ - i);
            const float l = Sample(i, 0) * (1.0f - t) + Sample(j, 0) * t;
            // Mono data feeds the same value to both sides, each scaled by its own pan gain.
            const float r = format_.nChannels == 1 ? l : Sample(i, 1) * (1.0f - t) + Sample(j, 1) * t;
            mix[2 * f] += l * left;
            mix[2 * f + 1] += r * right;
            position_ += step;
        }
    }

private:
    // Frame must be below frames_; channel 1 is read only for stereo data.
    float Sample(DWORD frame, int channel) const {
        const Uint8* p = data_.data() + static_cast<std::size_t>(frame) * format_.nBlockAlign;
        // 8-bit samples are unsigned: 0 maps to -1.0 and 255 to about 0.99.
        if (format_.wBitsPerSample == 8) return (static_cast<float>(p[channel]) - 128.0f) / 128.0f;
        Sint16 s = 0;
        std::memcpy(&s, p + 2 * channel, 2);
        return static_cast<float>(s) / 32768.0f;
    }

    static constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);

    std::shared_ptr<DeviceState> device_;
    DWORD flags_;
    WAVEFORMATEX format_;
    DWORD frames_ = 0;
    std::vector<Uint8> data_;
    std::vector<Uint8> staging_;
    // Under the device lock.
    bool playing_ = false;
    bool looping_ = false;
    double position_ = 0.0;  // frames
    DWORD frequency_ = 0;
    LONG volume_ = 0;
    LONG pan_ = 0;
};

bool DeviceState::Open(int wantedRate) {
    // Manual rendering registers this device for Stub_DirectSoundRender instead of opening SDL;
    // only one device can be registered, and a later Open replaces an earlier one.
    if (ManualRender.load()) {
        std::lock_guard<std::mutex> hold(ManualLock());
        ManualDevice() = this;
        rate = wantedRate;
        return true;
    }
    if (NullAudioRequested() || !StartSdlAudio()) return false;
    SDL_AudioSpec want{};
    want.freq = wantedRate;
    // The device is always stereo float whatever the buffers hold; MixInto converts each buffer's
    // format and rate.
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // SDL may change the format in `have`; it is not read, and `rate` is set to the requested
    // rate.
    id = OpenDefaultSdlAudioDevice(&want, &have, 0);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    rate = wantedRate;
    // The device starts paused, so it is unpaused only once `rate` is set and the callback can
    // run.
    SDL_PauseAudioDevice(id, 0);
    return true;
}

void DeviceState::Mix(float* out, int frames) {
    std::lock_guard<std::mutex> hold(lock);
    // Two floats per frame, interleaved left then right, starting from silence.
    mix.assign(static_cast<std::size_t>(frames) * 2, 0.0f);
    for (SecondaryBuffer* buffer : buffers) buffer->MixInto(mix.data(), frames, rate);
    for (DirectSoundMixSource* source : sources) source->MixInto(mix.data(), frames, rate);
    // Clamping happens once after every buffer and source has been summed, so a loud sum saturates
    // instead of wrapping.
    for (float& v : mix) v = std::clamp(v, -1.0f, 1.0f);
    // Eight bytes per frame: two 4-byte floats.
    std::memcpy(out, mix.data(), static_cast<std::size_t>(frames) * 8);
}

void SDLCALL DeviceState::Callback(void* self, Uint8* stream, int length) {
    // SDL passes the length in bytes; 4096 bytes make 512 stereo float frames.
    static_cast<DeviceState*>(self)->Mix(reinterpret_cast<float*>(stream), length / 8);
}

// The primary buffer: its format is the device's.
class PrimaryBuffer final : public ComObject<PrimaryBuffer, IDirectSoundBuffer> {
public:
    explicit PrimaryBuffer(std::shared_ptr<DeviceState> device) : device_(std::move(device)) {}
    static bool Answers(REFIID) { return false; }
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
        // The primary buffer keeps no data, so both cursors always read 0.
        if (play) *play = 0;
        if (write) *write = 0;
        return S_OK;
    }
    HRESULT GetFrequency(DWORD*) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT GetStatus(DWORD* status) override {
        if (!status) return E_INVALIDARG;
        *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
        return S_OK;
    }
    HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override { return DSERR_PRIOLEVELNEEDED; }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DSERR_PRIOLEVELNEEDED; }
    HRESULT Play(DWORD, DWORD, DWORD) override { return S_OK; }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    // A new rate reopens the device; the buffers play on through it.
    HRESULT SetFormat(const WAVEFORMATEX* format) override {
        if (!format || format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels < 1 || format->nChannels > 2 ||
            (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) || format->nSamplesPerSec < kMinRate ||
            format->nSamplesPerSec > kMaxRate)
            return DSERR_BADFORMAT;
        // Only the rate matters: channels and bits pass validation but the device stays stereo
        // float, so an unchanged rate needs no reopen.
        if (static_cast<int>(format->nSamplesPerSec) == device_->rate) return S_OK;
        device_->Close();
        // If reopening fails the device stays closed and the secondary buffers go silent; when it
        // succeeds they play on at the new rate because MixInto steps by the device's rate.
        return device_->Open(static_cast<int>(format->nSamplesPerSec)) ? S_OK : DSERR_NODRIVER;
    }
    HRESULT SetVolume(LONG) override { return S_OK; }
    HRESULT SetPan(LONG) override { return S_OK; }
    HRESULT SetFrequency(DWORD) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT Stop() override { return S_OK; }

private:
    static constexpr HRESULT DSERR_PRIOLEVELNEEDED = static_cast<HRESULT>(0x88780046u);
    static constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
    std::shared_ptr<DeviceState> device_;
};

bool UsableFormat(const WAVEFORMATEX& f) {
    // nBlockAlign must match the other fields exactly: 16-bit stereo needs 4, 8-bit mono needs 1.
    return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 &&
           f.nSamplesPerSec >= kMinRate && f.nSamplesPerSec <= kMaxRate;
}

class DirectSound final : public ComObject<DirectSound, IDirectSound> {
public:
    static bool Answers(REFIID interfaceId) { return IsEqualGUID(interfaceId, IID_IDirectSound); }
    // Closes the SDL device even if buffers still hold the shared state; those buffers stay valid
    // but are no longer mixed.
    ~DirectSound() { device_->Close(); }
    HRESULT Initialize(const GUID*) override {
        if (initialized_) return DSERR_ALREADYINITIALIZED;
        // A second Initialize fails before reopening, so the device is opened at most once here.
        if (!device_->Open(kDefaultRate)) return DSERR_NODRIVER;
        initialized_ = true;
        return S_OK;
    }
    HRESULT SetCooperativeLevel(HWND, DWORD) override { return initialized_ ? S_OK : DSERR_UNINITIALIZED; }
    HRESULT GetCaps(DSCAPS* caps) override {
        if (!caps || caps->dwSize < sizeof(DSCAPS)) return E_INVALIDARG;
        if (!initialized_) return DSERR_UNINITIALIZED;
        caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                        DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT |
                        DSCAPS_SECONDARY16BIT;
        caps->dwMinSecondarySampleRate = kMinRate;
        caps->dwMaxSecondarySampleRate = kMaxRate;
        caps->dwTotalHwMemBytes = 0;
        caps->dwFreeHwMemBytes = 0;
        return S_OK;
    }
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** out, IUnknown* outer) override {
        // Aggregation through `outer` is refused.
        if (!out || !description || description->dwSize < sizeof(DSBUFFERDESC) || outer) return E_INVALIDARG;
        *out = nullptr;
        if (!initialized_) return DSERR_UNINITIALIZED;
        if (description->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            // The primary buffer takes no size or format; its format is changed later through
            // SetFormat.
            if (description->dwBufferBytes != 0 || description->lpwfxFormat) return E_INVALIDARG;
            *out = new PrimaryBuffer(device_);
            return S_OK;
        }
        const DWORD refused = RefusedFlags.load();
        // A creation is refused only when it asks for every refused bit: with refused flags 0xA0,
        // flags 0x20 alone pass and 0xA0 fail.
        if (refused && (description->dwFlags & refused) == refused) return DSERR_CONTROLUNAVAIL;
        if (!description->lpwfxFormat || !UsableFormat(*description->lpwfxFormat)) return DSERR_BADFORMAT;
        const WAVEFORMATEX& format = *description->lpwfxFormat;
        // The buffer must hold at least one whole block and 4 bytes, and its size is bounded above
        // at 0x0FFFFFFF.
        if (description->dwBufferBytes < 4 || description->dwBufferBytes > 0x0FFFFFFF ||
            description->dwBufferBytes < format.nBlockAlign)
            return E_INVALIDARG;
        *out = new SecondaryBuffer(device_, description->dwFlags, format, description->dwBufferBytes);
        return S_OK;
    }

    DeviceState& Device() { return *device_; }

private:
    bool initialized_ = false;
    std::shared_ptr<DeviceState> device_ = std::make_shared<DeviceState>();
};

HRESULT CreateDirectSound(REFIID interfaceId, void** out) {
    auto* object = new DirectSound();
    // The query adds the reference handed to the caller and Release drops the construction's, so
    // an interface ID the object does not answer leaves it freed.
    const HRESULT result = object->QueryInterface(interfaceId, out);
    object->Release();
    return result;
}

// Registers the factory under CLSID_DirectSound for CoCreateInstance.
ComClassRegistration s_directSoundClass(CLSID_DirectSound, CreateDirectSound);

}  // namespace

HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW callback, void* context) {
    if (!callback) return E_INVALIDARG;
    // The first entry is the default device, named with a null GUID; a FALSE return from the
    // callback ends enumeration there.
    if (!callback(nullptr, u"Primary Sound Driver", u"", context)) return S_OK;
    GUID device = {0x2D8C7E51, 0x1F4B, 0x4E0A, {0x8B, 0x36, 0x5A, 0x71, 0x0C, 0x9D, 0x44, 0x28}};
    callback(&device, u"SDL audio output", u"sdl", context);
    return S_OK;
}

HRESULT DirectSoundAttachSource(IDirectSound* object, DirectSoundMixSource* source) {
    // Only objects of this class own a DeviceState, so any other IDirectSound is rejected.
    auto* ours = dynamic_cast<DirectSound*>(object);
    if (!ours || !source) return E_INVALIDARG;
    DeviceState& device = ours->Device();
    // The device lock keeps the change from happening while Mix walks the list.
    std::lock_guard<std::mutex> hold(device.lock);
    device.sources.push_back(source);
    return S_OK;
}

void DirectSoundDetachSource(IDirectSound* object, DirectSoundMixSource* source) {
    auto* ours = dynamic_cast<DirectSound*>(object);
    if (!ours) return;
    DeviceState& device = ours->Device();
    std::lock_guard<std::mutex> hold(device.lock);
    // Because Mix holds the same lock, once this returns the source is not in the middle of
    // MixInto and will not be called again; detaching a source never attached does nothing.
    device.sources.erase(std::remove(device.sources.begin(), device.sources.end(), source), device.sources.end());
}

void Stub_RefuseDirectSoundBufferFlags(DWORD flags) { RefusedFlags.store(flags); }

void Stub_DirectSoundManualRender(bool manual) { ManualRender.store(manual); }

void Stub_DirectSoundRender(float* stereo, int frames) {
    // Held through the mix: the device cannot close meanwhile.
    std::lock_guard<std::mutex> hold(ManualLock());
    // Mixed at the rate the device was opened with, writing frames * 2 floats.
    if (DeviceState* device = ManualDevice())
        device->Mix(stereo, frames);
    else
        std::fill(stereo, stereo + static_cast<std::size_t>(frames) * 2, 0.0f);
}

// Publishes DirectSoundEnumerateW as an export of DSound.dll.
static ModuleExports s_dsound{"DSound.dll", {WIN32_EXPORT(DirectSoundEnumerateW)}};

}  // namespace Win32
