// The audio endpoint stand-in: the default render device as one SDL2 audio device, shared-mode clients summed
// into it from their rings, and SDL's device events as default-device changes.
#include "Platform/Win32/sound/AudioEndpoint.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/TextUtf.h"
#include "Platform/Win32/sound/SdlAudioOpen.h"

namespace Win32 {

namespace {

// The rate asked of SDL. SDL_AUDIO_ALLOW_FREQUENCY_CHANGE lets SDL grant another one, and the mix
// format reports whatever SDL actually gave.
constexpr int kWantedRate = 48000;
// The SDL buffer size asked for, in frames. SDL may change it, and the granted count becomes the
// device period: at 48000 Hz, 512 frames is 512 * 10000000 / 48000 = 106666 units of 100 ns.
constexpr int kWantedFrames = 512;
// REFERENCE_TIME counts 100 ns units. Frames are derived as duration * rate / kHundredNsPerSecond,
// rounded up where buffers are sized.
constexpr ULONGLONG kHundredNsPerSecond = 10000000;

// Declared ahead so Device can keep AudioClient pointers before the class is defined.
class AudioClient;

// The exclusive-mode format filter of the tests; null: SDL's rule alone.
std::atomic<bool (*)(const WAVEFORMATEXTENSIBLE&)> ExclusiveFilter{nullptr};

// The SDL sample format of an exclusive-mode format, or 0 when SDL cannot convert from it.
SDL_AudioFormat ExclusiveSdlFormat(const WAVEFORMATEX& format) {
    // Only stereo between 8000 and 384000 Hz is accepted, because InitializeExclusive always
    // builds its SDL converter with 2 channels.
    if (format.nChannels != 2 || format.nSamplesPerSec < 8000 || format.nSamplesPerSec > 384000) return 0;
    // The block must hold exactly two containers, and the byte rate must match it. For 16-bit at
    // 44100 Hz that is nBlockAlign 4 and nAvgBytesPerSec 176400.
    if (format.nBlockAlign != 2 * format.wBitsPerSample / 8 ||
        format.nAvgBytesPerSec != format.nBlockAlign * format.nSamplesPerSec)
        return 0;
    // The plain tag sets the first guess at float. For an extensible format, SubFormat overrides
    // it below.
    bool isFloat = format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    int valid = format.wBitsPerSample;
    if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        // 22 is the byte count of the extensible fields after WAVEFORMATEX. A smaller cbSize means
        // those fields cannot be read.
        if (format.cbSize < 22) return 0;
        const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
        isFloat = IsEqualGUID(extensible.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
        if (!isFloat && !IsEqualGUID(extensible.SubFormat, KSDATAFORMAT_SUBTYPE_PCM)) return 0;
        valid = extensible.wValidBitsPerSample;
    } else if (format.wFormatTag != WAVE_FORMAT_PCM && !isFloat) {
        return 0;
    }
    if (valid != format.wBitsPerSample) return 0;  // SDL has no samples narrower than their container
    // Only three container and type pairs map to SDL: 32-bit float, 16-bit integer and 32-bit
    // integer. 8-bit and 24-bit formats end here with 0.
    SDL_AudioFormat sdl = 0;
    if (isFloat && format.wBitsPerSample == 32) sdl = AUDIO_F32LSB;
    if (!isFloat && format.wBitsPerSample == 16) sdl = AUDIO_S16LSB;
    if (!isFloat && format.wBitsPerSample == 32) sdl = AUDIO_S32LSB;
    if (sdl == 0) return 0;
    // The filter always gets the extensible shape, so a test hook handles one layout whatever tag
    // the caller used.
    const auto filter = ExclusiveFilter.load();
    if (filter) {
        WAVEFORMATEXTENSIBLE whole{};
        // Only as many bytes are read as the caller's struct has. For a plain format the rest of
        // `whole` stays zero until it is filled in just below.
        std::memcpy(&whole, &format, format.wFormatTag == WAVE_FORMAT_EXTENSIBLE ? sizeof whole : sizeof format);
        if (format.wFormatTag != WAVE_FORMAT_EXTENSIBLE) {
            whole.wValidBitsPerSample = format.wBitsPerSample;
            whole.SubFormat = isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
        }
        if (!filter(whole)) return 0;
    }
    return sdl;
}

// Refcount helpers: objects start with one reference, owned by whoever created them.
template <class T>
ULONG DropReference(std::atomic<ULONG>& count, T* self) {
    // fetch_sub returns the count before the drop, so subtracting one gives what is left. acq_rel
    // makes the other holders' writes visible before the delete.
    const ULONG left = count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete self;
    return left;
}

// The notification clients, by registration; their calls never run under any other lock of this file.
std::mutex& NotifyLock() {
    // Function-local statics are built on first use, so no order of static initialisation across
    // files matters here.
    static std::mutex lock;
    return lock;
}
std::vector<IMMNotificationClient*>& NotifyClients() {
    static std::vector<IMMNotificationClient*> clients;
    return clients;
}

// Copies the list and takes a reference on each client under the lock, then makes the calls
// without it. A client may then register or unregister from inside its callback, and an
// unregistered client stays alive until its calls finish.
void NotifyDefaultDeviceChange() {
    std::vector<IMMNotificationClient*> copy;
    {
        std::lock_guard<std::mutex> hold(NotifyLock());
        copy = NotifyClients();
        for (IMMNotificationClient* c : copy) c->AddRef();
    }
    for (IMMNotificationClient* c : copy) {
        // One call for each role, all for render, with an empty device id.
        for (ERole role : {eConsole, eMultimedia, eCommunications}) c->OnDefaultDeviceChanged(eRender, role, u"");
        c->Release();
    }
}

// ---- the device ----

class Device;

// Serialises opening the SDL device; SDL is called under it.
std::mutex& OpenLock() {
    // GetDefaultAudioEndpoint holds this across its check and Device::Open, so two concurrent
    // requests never open two devices.
    static std::mutex lock;
    return lock;
}
// Guards CurrentDevice and OpenDevices; never held while SDL is called, so SDL's event watch may take it.
std::mutex& DeviceListLock() {
    static std::mutex lock;
    return lock;
}
// Holds no reference of its own. Device::Release clears it, and the event watch clears it on any
// default change.
Device* CurrentDevice = nullptr;      // what the next endpoint request returns
// Devices leave this list only in Device::Release. The event watch searches it to tell whether a
// removed SDL device is one in use.
std::vector<Device*> OpenDevices;      // every device still open
// A counter rather than a flag, because OpeningMark raises and lowers it around each Device::Open.
std::atomic<int> Opening{0};           // SDL announces its present devices while a device opens

// Answers only the friendly name key; the name is fixed when the store is made from the device.
class PropertyStore final : public IPropertyStore {
public:
    explicit PropertyStore(std::u16string name) : name_(std::move(name)) {}
    HRESULT QueryInterface(REFIID, void** out) override {
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return refs_.fetch_add(1) + 1; }
    ULONG Release() override { return DropReference(refs_, this); }
    HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) override {
        if (!value) return E_INVALIDARG;
        PropVariantInit(value);
        // An unknown key leaves the VT_EMPTY value that PropVariantInit set.
        if (!IsEqualGUID(key.fmtid, PKEY_Device_FriendlyName.fmtid) || key.pid != PKEY_Device_FriendlyName.pid)
            return S_OK;  // an unknown key is an empty value
        // Allocated with CoTaskMemAlloc, terminator included, so the caller can free it with
        // PropVariantClear.
        auto* text = static_cast<char16_t*>(CoTaskMemAlloc((name_.size() + 1) * sizeof(char16_t)));
        if (!text) return E_OUTOFMEMORY;
        std::memcpy(text, name_.c_str(), (name_.size() + 1) * sizeof(char16_t));
        value->vt = VT_LPWSTR;
        value->pwszVal = text;
        return S_OK;
    }

private:
    std::atomic<ULONG> refs_{1};
    std::u16string name_;
};

// One open SDL output device. The shared clients mix into it, or a single exclusive client takes
// it whole; it lives as long as references to it remain.
class Device final : public IMMDevice {
public:
    // Opens SDL's default output; null when SDL has none to give.
    static Device* Open();

    HRESULT QueryInterface(REFIID interfaceId, void** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        // Only IID_IUnknown is answered here.
        if (!IsEqualGUID(interfaceId, IID_IUnknown)) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IUnknown*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1) + 1; }
    ULONG Release() override;
    // A reference, unless the last one is already gone.
    bool TryAddRef() {
        // compare_exchange_weak reloads `count` when it fails, so the loop retries until it either
        // adds one or sees zero. Zero means Release has already begun destroying the device but
        // has not yet unlisted it.
        ULONG count = refs_.load();
        while (count != 0)
            if (refs_.compare_exchange_weak(count, count + 1)) return true;
        return false;
    }
    HRESULT Activate(REFIID interfaceId, DWORD context, PROPVARIANT* parameters, void** out) override;
    HRESULT OpenPropertyStore(DWORD, IPropertyStore** out) override {
        if (!out) return E_INVALIDARG;
        *out = new PropertyStore(name_);
        return S_OK;
    }

    const WAVEFORMATEXTENSIBLE& MixFormat() const { return mix_; }
    UINT PeriodFrames() const { return period_; }
    bool Disconnected() const { return disconnected_.load(); }
    SDL_AudioDeviceID Id() const { return id_; }
    void MarkDisconnected() { disconnected_.store(true); }

    // Adds the shared client to the mix list under lock_, the lock that Render holds while it
    // mixes.
    void Attach(AudioClient* client) {
        std::lock_guard<std::mutex> hold(lock_);
        clients_.push_back(client);
    }
    // Called from ~AudioClient, which also frees an exclusive client's slot so another can take
    // it.
    void Detach(AudioClient* client) {
        std::lock_guard<std::mutex> hold(lock_);
        clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
        if (exclusive_ == client) exclusive_ = nullptr;
    }
    // Makes the client the device's only voice; false while another holds it.
    bool AttachExclusive(AudioClient* client) {
        std::lock_guard<std::mutex> hold(lock_);
        if (exclusive_) return false;
        exclusive_ = client;
        return true;
    }
    const SDL_AudioSpec& Spec() const { return have_; }
    std::mutex& Lock() { return lock_; }

private:
    static void SDLCALL Callback(void* self, Uint8* stream, int length);
    void Render(Uint8* stream, int length);

    std::atomic<ULONG> refs_{1};
    SDL_AudioDeviceID id_ = 0;
    SDL_AudioSpec have_{};
    WAVEFORMATEXTENSIBLE mix_{};
    UINT period_ = 0;
    std::u16string name_;
    std::atomic<bool> disconnected_{false};
    // SDL's callback holds this during Render, so every client call that takes it briefly holds up
    // the audio thread.
    std::mutex lock_;  // the client list and every client's ring
    std::vector<AudioClient*> clients_;
    AudioClient* exclusive_ = nullptr;  // under lock_
};

// SDL's device events, as the notification clients hear them.
int SDLCALL DeviceEventWatch(void*, SDL_Event* event) {
    // Only playback device arrivals and removals matter; every other event passes through.
    if (event->type != SDL_AUDIODEVICEADDED && event->type != SDL_AUDIODEVICEREMOVED) return 0;
    if (event->adevice.iscapture) return 0;
    // While a device opens, SDL announces the devices already present. Ignoring those keeps each
    // open from looking like a default change.
    if (event->type == SDL_AUDIODEVICEADDED && Opening.load() > 0) return 0;
    {
        std::lock_guard<std::mutex> hold(DeviceListLock());
        if (event->type == SDL_AUDIODEVICEREMOVED) {
            // Only the loss of a device in use changes anything for us.
            Device* lost = nullptr;
            for (Device* d : OpenDevices)
                if (d->Id() == event->adevice.which) lost = d;
            // Removing a device nobody uses neither clears CurrentDevice nor notifies anyone.
            if (!lost) return 0;
            lost->MarkDisconnected();
        }
        // The next endpoint request opens the default anew; clients of the old device keep it until they go.
        CurrentDevice = nullptr;
    }
    // Called after DeviceListLock is released, because a notified client may call
    // GetDefaultAudioEndpoint, which takes that lock.
    NotifyDefaultDeviceChange();
    return 0;
}

// ---- the client and its services ----

class AudioClient final : public IAudioClient {
public:
    // The client keeps the device alive until the destructor's Release. The render and clock
    // services point back at it so they can share its count.
    explicit AudioClient(Device* device) : device_(device) {
        device_->AddRef();
        render_.owner = this;
        clock_.owner = this;
    }

    HRESULT QueryInterface(REFIID interfaceId, void** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (!IsEqualGUID(interfaceId, IID_IUnknown) && !IsEqualGUID(interfaceId, IID_IAudioClient))
            return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IAudioClient*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1) + 1; }
    ULONG Release() override { return DropReference(refs_, this); }

    HRESULT Initialize(AUDCLNT_SHAREMODE shareMode, DWORD streamFlags, REFERENCE_TIME bufferDuration,
                       REFERENCE_TIME periodicity, const WAVEFORMATEX* format, const GUID* session) override {
        if (!format) return E_INVALIDARG;
        if (initialized_) return AUDCLNT_E_ALREADY_INITIALIZED;
        if (device_->Disconnected()) return AUDCLNT_E_DEVICE_INVALIDATED;
        if (shareMode == AUDCLNT_SHAREMODE_EXCLUSIVE)
            return InitializeExclusive(streamFlags, bufferDuration, periodicity, *format, session);
        if (shareMode != AUDCLNT_SHAREMODE_SHARED) return E_INVALIDARG;
        if (!MatchesMix(*format)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
        const WAVEFORMATEX& mix = device_->MixFormat().Format;
        // A negative or zero duration counts as 0, so the two-period minimum below decides the
        // size.
        const ULONGLONG duration = bufferDuration > 0 ? static_cast<ULONGLONG>(bufferDuration) : 0;
        // Rounded up. 100 ms is 1000000 units: (1000000 * 48000 + 9999999) / 10000000 = 4800
        // frames.
        const ULONGLONG asked = (duration * mix.nSamplesPerSec + kHundredNsPerSecond - 1) / kHundredNsPerSecond;
        // At least two of SDL's buffers: one is filled while SDL takes the other.
        const ULONGLONG frames = std::max<ULONGLONG>(asked, 2ull * device_->PeriodFrames());
        // More than ten seconds of frames is refused.
        if (frames > 10ull * mix.nSamplesPerSec) return AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED;
        blockAlign_ = mix.nBlockAlign;
        bufferFrames_ = static_cast<UINT>(frames);
        // The ring and the staging area have the same size. Clients write into staging, and
        // ReleaseBuffer copies it into the ring.
        ring_.assign(static_cast<std::size_t>(bufferFrames_) * blockAlign_, 0);
        staging_.assign(ring_.size(), 0);
        initialized_ = true;
        // The client is attached last, under the device lock, so Render only ever sees it with its
        // ring fully set.
        device_->Attach(this);
        return S_OK;
    }
    HRESULT GetBufferSize(UINT* frames) override {
        if (!frames) return E_INVALIDARG;
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        *frames = exclusive_ ? periodFrames_ : bufferFrames_;
        return S_OK;
    }
    HRESULT IsFormatSupported(AUDCLNT_SHAREMODE shareMode, const WAVEFORMATEX* format,
                              WAVEFORMATEX** closest) override {
        if (closest) *closest = nullptr;
        if (!format) return E_INVALIDARG;
        // The exclusive check depends only on the format, never on the device's mix.
        if (shareMode == AUDCLNT_SHAREMODE_EXCLUSIVE)
            return ExclusiveSdlFormat(*format) != 0 ? S_OK : AUDCLNT_E_UNSUPPORTED_FORMAT;
        return MatchesMix(*format) ? S_OK : AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    HRESULT SetEventHandle(HANDLE event) override {
        if (!event) return E_INVALIDARG;
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        // Only exclusive clients take an event here.
        if (!exclusive_) return AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED;
        std::lock_guard<std::mutex> hold(device_->Lock());
        event_ = event;
        return S_OK;
    }
    HRESULT GetCurrentPadding(UINT* frames) override {
        if (!frames) return E_INVALIDARG;
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        if (device_->Disconnected()) return AUDCLNT_E_DEVICE_INVALIDATED;
        std::lock_guard<std::mutex> hold(device_->Lock());
        *frames = filled_;
        return S_OK;
    }
    HRESULT GetMixFormat(WAVEFORMATEX** format) override {
        if (!format) return E_INVALIDARG;
        // The caller frees the copy with CoTaskMemFree; the pointer handed back is the copy's
        // Format member at its start.
        auto* copy = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
        if (!copy) return E_OUTOFMEMORY;
        *copy = device_->MixFormat();
        *format = &copy->Format;
        return S_OK;
    }
    HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) override {
        // The SDL period in 100 ns units, truncated: 512 frames at 48000 Hz gives 106666. The
        // default and the minimum are the same.
        const REFERENCE_TIME period = static_cast<REFERENCE_TIME>(
            static_cast<ULONGLONG>(device_->PeriodFrames()) * kHundredNsPerSecond /
            device_->MixFormat().Format.nSamplesPerSec);
        if (defaultPeriod) *defaultPeriod = period;
        if (minimumPeriod) *minimumPeriod = period;
        return S_OK;
    }
    HRESULT Start() override {
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        std::lock_guard<std::mutex> hold(device_->Lock());
        if (started_) return AUDCLNT_E_NOT_STOPPED;
        // An exclusive client must set its event before Start.
        if (exclusive_ && !event_) return AUDCLNT_E_EVENTHANDLE_NOT_SET;
        started_ = true;
        // The ring is empty right after Initialize or Reset, so this signals at once and lets an
        // event-driven client fill its first period.
        SignalWhenRoom();
        return S_OK;
    }
    HRESULT Stop() override {
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        std::lock_guard<std::mutex> hold(device_->Lock());
        // Stopping a stopped client is no error, only S_FALSE.
        if (!started_) return S_FALSE;
        started_ = false;
        return S_OK;
    }
    HRESULT Reset() override {
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        std::lock_guard<std::mutex> hold(device_->Lock());
        if (started_) return AUDCLNT_E_NOT_STOPPED;
        // Refused between GetBuffer and ReleaseBuffer, since ReleaseBuffer writes at readFrame_ +
        // filled_.
        if (pending_) return AUDCLNT_E_BUFFER_OPERATION_PENDING;
        // Zeroing the indices empties the ring; its bytes are left as they are.
        readFrame_ = 0;
        filled_ = 0;
        position_ = 0;
        return S_OK;
    }
    HRESULT GetService(REFIID interfaceId, void** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        if (IsEqualGUID(interfaceId, IID_IAudioRenderClient)) {
            // The services are members of the client and share its reference count, so handing one
            // out adds a reference to the client.
            AddRef();
            *out = static_cast<IAudioRenderClient*>(&render_);
            return S_OK;
        }
        if (IsEqualGUID(interfaceId, IID_IAudioClock)) {
            AddRef();
            *out = static_cast<IAudioClock*>(&clock_);
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    ~AudioClient() {
        // Detaching takes the device lock, so once it returns Render can no longer reach this
        // client. Only then are the converter and the device reference let go.
        if (initialized_) device_->Detach(this);
        if (convert_) SDL_FreeAudioStream(convert_);
        device_->Release();
    }

    // SDL's thread, device lock held, for the device's exclusive client: the ring converted to the device's
    // format into `out` (already silent), then the event when a period is free.
    void RenderExclusive(Uint8* out, int length) {
        // A stopped exclusive client leaves the zeroed stream, which is silence.
        if (!started_) return;
        // Feeds the converter until it holds `length` bytes or the ring is empty. Each chunk is at
        // most a period and stops at the ring's end: for a 1440-frame ring, period 480, readFrame_
        // 1200 and filled_ 600, the chunks are 240 frames, then 360 from frame 0.
        while (SDL_AudioStreamAvailable(convert_) < length && filled_ > 0) {
            const UINT n = std::min(filled_, std::min(periodFrames_, bufferFrames_ - readFrame_));
            const std::size_t bytes = static_cast<std::size_t>(n) * blockAlign_;
            if (SDL_AudioStreamPut(convert_, ring_.data() + static_cast<std::size_t>(readFrame_) * blockAlign_,
                                   static_cast<int>(bytes)) != 0)
                break;
            readFrame_ = (readFrame_ + n) % bufferFrames_;
            filled_ -= n;
            position_ += n;
        }
        // When the converter has less than `length` bytes, the rest of `out` keeps its silence.
        SDL_AudioStreamGet(convert_, out, length);
        // Draining may have freed a period, so the client is woken here.
        SignalWhenRoom();
    }

    // SDL's thread, device lock held: adds up to `frames` frames of the ring into the output.
    void MixInto(Uint8* out, UINT frames, SDL_AudioFormat format) {
        if (!started_) return;
        // Takes no more than was written. Past `n`, `out` keeps the other clients' sum or silence.
        const UINT n = std::min(frames, filled_);
        for (UINT done = 0; done < n;) {
            // A run ends at the ring's end; the next one starts at frame 0.
            const UINT run = std::min(n - done, bufferFrames_ - readFrame_);
            const Uint8* from = ring_.data() + static_cast<std::size_t>(readFrame_) * blockAlign_;
            Uint8* to = out + static_cast<std::size_t>(done) * blockAlign_;
            const std::size_t samples = static_cast<std::size_t>(run) * blockAlign_;
            // Float sums are not clamped; SDL gets them as they are.
            if (format == AUDIO_F32SYS) {
                for (std::size_t i = 0; i < samples; i += 4) {
                    float a, b;
                    std::memcpy(&a, to + i, 4);
                    std::memcpy(&b, from + i, 4);
                    a += b;
                    std::memcpy(to + i, &a, 4);
                }
            } else if (format == AUDIO_S32SYS) {
                for (std::size_t i = 0; i < samples; i += 4) {
                    Sint32 a, b;
                    std::memcpy(&a, to + i, 4);
                    std::memcpy(&b, from + i, 4);
                    // The sum is widened first, so two 32-bit samples cannot overflow before the
                    // clamp.
                    const long long sum = std::clamp<long long>(static_cast<long long>(a) + b, INT32_MIN, INT32_MAX);
                    a = static_cast<Sint32>(sum);
                    std::memcpy(to + i, &a, 4);
                }
            } else {
                for (std::size_t i = 0; i < samples; i += 2) {
                    Sint16 a, b;
                    std::memcpy(&a, to + i, 2);
                    std::memcpy(&b, from + i, 2);
                    // The sum is done in int and then clamped: 30000 + 10000 = 40000 gives 32767.
                    a = static_cast<Sint16>(std::clamp(a + b, -32768, 32767));
                    std::memcpy(to + i, &a, 2);
                }
            }
            readFrame_ = (readFrame_ + run) % bufferFrames_;
            done += run;
        }
        filled_ -= n;
        // The position counts every frame taken, clipped or not, and is what
        // IAudioClock::GetPosition reports.
        position_ += n;
    }

private:
    // Device lock held.
    void SignalWhenRoom() {
        // Room means a whole period free. With a 1440-frame ring and a 480-frame period, it
        // signals while filled_ is at most 960.
        if (exclusive_ && started_ && event_ && bufferFrames_ - filled_ >= periodFrames_) SetEvent(event_);
    }

    HRESULT InitializeExclusive(DWORD streamFlags, REFERENCE_TIME bufferDuration, REFERENCE_TIME periodicity,
                                const WAVEFORMATEX& format, const GUID*) {
        const SDL_AudioFormat sdl = ExclusiveSdlFormat(format);
        if (sdl == 0) return AUDCLNT_E_UNSUPPORTED_FORMAT;
        // Event-driven exclusive streams give one period as the buffer.
        if ((streamFlags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) && periodicity != bufferDuration) return E_INVALIDARG;
        // A zero or negative duration would give no period at all.
        if (bufferDuration <= 0) return E_INVALIDARG;
        // Rounded up: 10 ms is 100000 units, and at 44100 Hz that is 441 frames.
        const ULONGLONG period =
            (static_cast<ULONGLONG>(bufferDuration) * format.nSamplesPerSec + kHundredNsPerSecond - 1) /
            kHundredNsPerSecond;
        // Periods over two seconds are refused.
        if (period == 0 || period > 2ull * format.nSamplesPerSec) return AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED;
        const SDL_AudioSpec& device = device_->Spec();
        // Converts from the client's stereo format and rate to whatever SDL granted the device, so
        // the client never sees the device's format.
        convert_ = SDL_NewAudioStream(sdl, 2, static_cast<int>(format.nSamplesPerSec), device.format,
                                      device.channels, device.freq);
        if (!convert_) return AUDCLNT_E_UNSUPPORTED_FORMAT;
        // Another exclusive client already holds the device, so the converter made above is
        // undone.
        if (!device_->AttachExclusive(this)) {
            SDL_FreeAudioStream(convert_);
            convert_ = nullptr;
            return AUDCLNT_E_DEVICE_IN_USE;
        }
        exclusive_ = true;
        rate_ = format.nSamplesPerSec;
        blockAlign_ = format.nBlockAlign;
        periodFrames_ = static_cast<UINT>(period);
        // Three periods in the ring: SDL's callback takes about one while the client fills another.
        bufferFrames_ = 3 * periodFrames_;
        // The ring holds blockAlign_ bytes per frame, in the client's own format.
        ring_.assign(static_cast<std::size_t>(bufferFrames_) * blockAlign_, 0);
        staging_.assign(ring_.size(), 0);
        initialized_ = true;
        return S_OK;
    }

    static constexpr HRESULT AUDCLNT_E_BUFFER_OPERATION_PENDING = static_cast<HRESULT>(0x8889000Bu);

    // A shared format must equal the mix in channels, rate, bits and block size. Then: an
    // extensible format must name the mix's SubFormat; a plain format needs WAVE_FORMAT_IEEE_FLOAT
    // for a float mix, or WAVE_FORMAT_PCM otherwise.
    bool MatchesMix(const WAVEFORMATEX& format) const {
        const WAVEFORMATEXTENSIBLE& mix = device_->MixFormat();
        if (format.nChannels != mix.Format.nChannels || format.nSamplesPerSec != mix.Format.nSamplesPerSec ||
            format.wBitsPerSample != mix.Format.wBitsPerSample || format.nBlockAlign != mix.Format.nBlockAlign)
            return false;
        const bool mixFloat = IsEqualGUID(mix.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
        if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
            if (format.cbSize < 22) return false;
            const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
            return IsEqualGUID(extensible.SubFormat, mix.SubFormat);
        }
        return format.wFormatTag == (mixFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM);
    }

    // One buffer may be pending at a time. The caller always gets the start of staging_, so the
    // ring's wrap never shows, and ReleaseBuffer places the frames. Zero frames yields null yet
    // still counts as pending.
    HRESULT GetBuffer(UINT frames, BYTE** data) {
        if (!data) return E_INVALIDARG;
        *data = nullptr;
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        if (device_->Disconnected()) return AUDCLNT_E_DEVICE_INVALIDATED;
        std::lock_guard<std::mutex> hold(device_->Lock());
        if (pending_) return AUDCLNT_E_OUT_OF_ORDER;
        // The free space is bufferFrames_ - filled_.
        if (frames > bufferFrames_ - filled_) return AUDCLNT_E_BUFFER_TOO_LARGE;
        pending_ = true;
        pendingFrames_ = frames;
        *data = frames ? staging_.data() : nullptr;
        return S_OK;
    }
    HRESULT ReleaseBuffer(UINT frames, DWORD flags) {
        std::lock_guard<std::mutex> hold(device_->Lock());
        if (!pending_) return AUDCLNT_E_OUT_OF_ORDER;
        // Fewer frames than were asked for may be released; the rest are dropped.
        if (frames > pendingFrames_) return AUDCLNT_E_INVALID_SIZE;
        pending_ = false;
        // A silent release zeroes the ring region and ignores whatever is in staging.
        const bool silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
        // Writing continues after the unread frames. With a 1024-frame ring, read 900 and filled
        // 100, writing starts at 1000; 50 frames go in as 24 up to the end and 26 from 0.
        UINT write = (readFrame_ + filled_) % bufferFrames_;
        for (UINT done = 0; done < frames;) {
            const UINT run = std::min(frames - done, bufferFrames_ - write);
            Uint8* to = ring_.data() + static_cast<std::size_t>(write) * blockAlign_;
            const std::size_t bytes = static_cast<std::size_t>(run) * blockAlign_;
            if (silent)
                std::memset(to, 0, bytes);
            else
                std::memcpy(to, staging_.data() + static_cast<std::size_t>(done) * blockAlign_, bytes);
            write = (write + run) % bufferFrames_;
            done += run;
        }
        filled_ += frames;
        return S_OK;
    }

    // The render service; it only forwards to the client's private GetBuffer and ReleaseBuffer.
    struct Render final : IAudioRenderClient {
        AudioClient* owner = nullptr;
        HRESULT QueryInterface(REFIID interfaceId, void** out) override {
            if (!out) return E_INVALIDARG;
            *out = nullptr;
            if (!IsEqualGUID(interfaceId, IID_IAudioRenderClient)) return E_NOINTERFACE;
            AddRef();
            *out = static_cast<IAudioRenderClient*>(this);
            return S_OK;
        }
        // It has no count of its own; its lifetime is the client's.
        ULONG AddRef() override { return owner->AddRef(); }
        ULONG Release() override { return owner->Release(); }
        HRESULT GetBuffer(UINT frames, BYTE** data) override { return owner->GetBuffer(frames, data); }
        HRESULT ReleaseBuffer(UINT frames, DWORD flags) override { return owner->ReleaseBuffer(frames, flags); }
    };
    // The clock service, sharing the client's count in the same way.
    struct Clock final : IAudioClock {
        AudioClient* owner = nullptr;
        HRESULT QueryInterface(REFIID interfaceId, void** out) override {
            if (!out) return E_INVALIDARG;
            *out = nullptr;
            if (!IsEqualGUID(interfaceId, IID_IAudioClock)) return E_NOINTERFACE;
            AddRef();
            *out = static_cast<IAudioClock*>(this);
            return S_OK;
        }
        ULONG AddRef() override { return owner->AddRef(); }
        ULONG Release() override { return owner->Release(); }
        HRESULT GetFrequency(ULONGLONG* frequency) override {
            if (!frequency) return E_INVALIDARG;
            *frequency = owner->exclusive_ ? owner->rate_ : owner->device_->MixFormat().Format.nSamplesPerSec;
            return S_OK;
        }
        HRESULT GetPosition(ULONGLONG* position, ULONGLONG* performanceCount) override {
            if (!position) return E_INVALIDARG;
            std::lock_guard<std::mutex> hold(owner->device_->Lock());
            *position = owner->position_;
            // The counter is SDL's, read when the call is made.
            if (performanceCount) *performanceCount = SDL_GetPerformanceCounter();
            return S_OK;
        }
    };

    std::atomic<ULONG> refs_{1};
    Device* device_;
    Render render_;
    Clock clock_;
    bool initialized_ = false;
    bool exclusive_ = false;
    // The ring holds three of these.
    UINT periodFrames_ = 0;  // exclusive mode: the buffer size the client sees
    DWORD rate_ = 0;         // exclusive mode: the client's rate
    // Exists only in exclusive mode; it is freed in the destructor.
    SDL_AudioStream* convert_ = nullptr;
    HANDLE event_ = nullptr;  // under the device lock
    bool started_ = false;  // under the device lock
    UINT blockAlign_ = 0;
    UINT bufferFrames_ = 0;
    std::vector<Uint8> ring_;
    std::vector<Uint8> staging_;
    UINT readFrame_ = 0;  // under the device lock, as the three below
    UINT filled_ = 0;
    ULONGLONG position_ = 0;
    // Set by GetBuffer and cleared by ReleaseBuffer.
    bool pending_ = false;
    UINT pendingFrames_ = 0;
};

// ---- the device's life ----

Device* Device::Open() {
    // Raises Opening for the whole call, failure returns included, through the destructor.
    struct OpeningMark {
        OpeningMark() { ++Opening; }
        ~OpeningMark() { --Opening; }
    } mark;
    // A successful start is matched by SDL_QuitSubSystem of audio and events, both on the failure
    // path below and in Release.
    if (!StartSdlAudio(SDL_INIT_EVENTS)) return nullptr;
    static std::once_flag watch;
    // The watch is added once per process and never removed.
    std::call_once(watch, [] { SDL_AddEventWatch(DeviceEventWatch, nullptr); });

    auto* device = new Device();
    SDL_AudioSpec want{};
    want.freq = kWantedRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kWantedFrames;
    want.callback = Callback;
    // The device is the callback's userdata; the callback runs on SDL's thread.
    want.userdata = device;
    // Lets SDL pick the rate, format and buffer size; have_ records what it granted.
    device->id_ = OpenDefaultSdlAudioDevice(&want, &device->have_,
                                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE |
                                                SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    const SDL_AudioFormat got = device->have_.format;
    // MixInto sums only these three formats, so any other format must be refused here.
    if (device->id_ != 0 && got != AUDIO_F32SYS && got != AUDIO_S32SYS && got != AUDIO_S16SYS) {
        // A format no shared-mode engine mixes in: SDL converts from float instead.
        SDL_CloseAudioDevice(device->id_);
        device->id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &device->have_,
                                          SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    }
    // The mix format is fixed at two channels and the period comes from samples, so other grants
    // are refused.
    if (device->id_ == 0 || device->have_.channels != 2 || device->have_.freq <= 0 || device->have_.samples == 0) {
        if (device->id_ != 0) SDL_CloseAudioDevice(device->id_);
        // Undoes the start made above.
        SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
        delete device;
        return nullptr;
    }

    const bool isFloat = device->have_.format == AUDIO_F32SYS;
    // 16 bits for S16, otherwise 32 for float or S32.
    const WORD bits = device->have_.format == AUDIO_S16SYS ? 16 : 32;
    WAVEFORMATEXTENSIBLE& mix = device->mix_;
    mix.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    mix.Format.nChannels = 2;
    mix.Format.nSamplesPerSec = static_cast<DWORD>(device->have_.freq);
    mix.Format.wBitsPerSample = bits;
    // For 32-bit stereo the block is 8 bytes, which at 48000 Hz is 384000 bytes per second.
    mix.Format.nBlockAlign = static_cast<WORD>(2 * bits / 8);
    mix.Format.nAvgBytesPerSec = mix.Format.nSamplesPerSec * mix.Format.nBlockAlign;
    mix.Format.cbSize = 22;
    mix.wValidBitsPerSample = bits;
    mix.dwChannelMask = 0x3;  // front left, front right
    mix.SubFormat = isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    // A shared ring is at least twice this.
    device->period_ = device->have_.samples;

    char* name = nullptr;
    SDL_AudioSpec spec{};
    // Names the device after SDL's default output. When SDL cannot say, the name is built from the
    // driver's name.
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && name) {
        device->name_ = Utf8ToUtf16(name);
        SDL_free(name);
    } else {
        const char* driver = SDL_GetCurrentAudioDriver();
        device->name_ = Utf8ToUtf16((std::string("Default output (") + (driver ? driver : "?") + ")").c_str());
    }
    // Unpaused last, once mix_ and period_ are set, since the callback reads mix_.
    SDL_PauseAudioDevice(device->id_, 0);
    return device;
}

// Unlists the device before closing it; TryAddRef then refuses it while it sits in the lists with
// zero references.
ULONG Device::Release() {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left != 0) return left;
    {
        std::lock_guard<std::mutex> hold(DeviceListLock());
        if (CurrentDevice == this) CurrentDevice = nullptr;
        OpenDevices.erase(std::remove(OpenDevices.begin(), OpenDevices.end(), this), OpenDevices.end());
    }
    // Closing joins SDL's thread; no lock of ours is held here, so the callback and the event watch can finish.
    SDL_CloseAudioDevice(id_);
    // Balances the start made in Open.
    SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
    delete this;
    return 0;
}

// Each client made here holds a reference to this device.
HRESULT Device::Activate(REFIID interfaceId, DWORD, PROPVARIANT*, void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!IsEqualGUID(interfaceId, IID_IAudioClient)) return E_NOINTERFACE;
    if (Disconnected()) return AUDCLNT_E_DEVICE_INVALIDATED;
    *out = static_cast<IAudioClient*>(new AudioClient(this));
    return S_OK;
}

void SDLCALL Device::Callback(void* self, Uint8* stream, int length) {
    static_cast<Device*>(self)->Render(stream, length);
}

void Device::Render(Uint8* stream, int length) {
    // Silence first. The exclusive client then writes into it, or the shared clients add into it.
    std::memset(stream, 0, static_cast<std::size_t>(length));
    // Frames from bytes: 4096 bytes of 32-bit float stereo is 512 frames.
    const UINT frames = static_cast<UINT>(length) / mix_.Format.nBlockAlign;
    std::lock_guard<std::mutex> hold(lock_);
    // An exclusive client replaces mixing entirely.
    if (exclusive_) {
        exclusive_->RenderExclusive(stream, length);
        return;
    }
    for (AudioClient* client : clients_) client->MixInto(stream, frames, have_.format);
}

// ---- the enumerator ----

class Enumerator final : public IMMDeviceEnumerator {
public:
    HRESULT QueryInterface(REFIID interfaceId, void** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (!IsEqualGUID(interfaceId, IID_IUnknown) && !IsEqualGUID(interfaceId, IID_IMMDeviceEnumerator))
            return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IMMDeviceEnumerator*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1) + 1; }
    ULONG Release() override { return DropReference(refs_, this); }

    HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole, IMMDevice** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        // Capture requests, and runs with the null audio setting, find no endpoint.
        if (flow != eRender || NullAudioRequested()) return E_NOTFOUND;
        std::lock_guard<std::mutex> opening(OpenLock());
        {
            std::lock_guard<std::mutex> hold(DeviceListLock());
            // Reuses the current device unless it has been disconnected or is being destroyed.
            if (CurrentDevice && !CurrentDevice->Disconnected() && CurrentDevice->TryAddRef()) {
                *out = CurrentDevice;
                return S_OK;
            }
        }
        // Opened without DeviceListLock, because SDL's event watch takes that lock during the
        // open.
        Device* device = Device::Open();
        if (!device) return E_NOTFOUND;
        {
            std::lock_guard<std::mutex> hold(DeviceListLock());
            // The device's one reference goes to the caller; neither list holds a reference.
            CurrentDevice = device;
            OpenDevices.push_back(device);
        }
        *out = device;
        return S_OK;
    }
    HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        if (!client) return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(NotifyLock());
        // The enumerator keeps the client alive until it is unregistered.
        client->AddRef();
        NotifyClients().push_back(client);
        return S_OK;
    }
    HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        if (!client) return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(NotifyLock());
        auto& clients = NotifyClients();
        // Removes only the first match, so a client registered twice needs two unregisters.
        auto found = std::find(clients.begin(), clients.end(), client);
        if (found == clients.end()) return E_NOTFOUND;
        clients.erase(found);
        client->Release();
        return S_OK;
    }

private:
    std::atomic<ULONG> refs_{1};
};

HRESULT CreateEnumerator(REFIID interfaceId, void** out) {
    auto* enumerator = new Enumerator();
    // On success QueryInterface adds the caller's reference, and the Release then drops the
    // creation reference. On failure that Release deletes the enumerator.
    const HRESULT result = enumerator->QueryInterface(interfaceId, out);
    enumerator->Release();
    return result;
}

// Pairs CLSID_MMDeviceEnumerator with CreateEnumerator at static initialisation.
ComClassRegistration s_enumeratorClass(CLSID_MMDeviceEnumerator, CreateEnumerator);

}  // namespace

bool NullAudioRequested() {
    // Only the exact value "null" counts.
    const char* value = std::getenv("RAZOD_AUDIO");
    return value && std::strcmp(value, "null") == 0;
}

// Test hook: sends the same default-change calls that a device event triggers.
void Stub_SignalDefaultAudioDeviceChange() { NotifyDefaultDeviceChange(); }

// Null restores SDL's rule alone. The pointer is atomic, so ExclusiveSdlFormat sees either the old
// filter or the new one.
void Stub_SetExclusiveFormatFilter(bool (*accept)(const WAVEFORMATEXTENSIBLE& format)) { ExclusiveFilter.store(accept); }

}  // namespace Win32
