// A fake audio endpoint for the sound-output tests: a device enumerator served through the loader's override of
// CoCreateInstance, with a chosen mix format, a padding the test sets and a record of the play thread's calls.
#pragma once

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/sound/AudioEndpoint.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/shell/Com.h"
#include "tests/common/SystemFunctionOverride.h"
#include "tests/library/soundsystem/SoundTestLog.h"

namespace fakeendpoint {

using namespace Win32;

// Every fake object reads and writes this one State through S(). The test writes the settings
// (format choice, missing endpoint, padding, exclusive predicate and queued results) and reads
// back the counters and recordings. The atomics are used without the lock; the vectors, the
// recorded Initialize arguments and the event are written under it.
struct State {
    bool floatFormat = true;
    bool plainFloatTag = false;  // a float format without the extensible header
    bool endpointMissing = false;
    // GetBufferSize reports this value. Reset does not touch it.
    UINT bufferFrames = 480;
    // GetCurrentPadding reads this on whichever thread calls it, so it is atomic and needs no
    // lock.
    std::atomic<UINT> padding{0};
    // Device::Activate adds one to activations for each client it makes, and Client::Start adds
    // one to starts.
    std::atomic<int> activations{0};
    std::atomic<int> starts{0};
    std::mutex lock;
    std::vector<UINT> bufferRequests;  // frames asked by GetBuffer, in order
    std::vector<UINT> bufferReleases;  // frames released
    // GetBuffer hands out this one area and reassigns it on each call, so a pointer from an
    // earlier GetBuffer may no longer be valid after the next one.
    std::vector<unsigned char> data;
    // The one registered client, holding the reference taken when it registered.
    IMMNotificationClient* notification = nullptr;
    // Exclusive mode: the formats IsFormatSupported accepts (none without a predicate), every format it was
    // asked about, the results of the exclusive initialisations in turn (S_OK once they run out), what the
    // last initialisation asked for, and the event handed over.
    bool (*exclusiveAccepts)(const WAVEFORMATEXTENSIBLE&) = nullptr;
    std::vector<WAVEFORMATEXTENSIBLE> askedFormats;
    // Consumed from the front, one entry per exclusive Initialize. With {E_FAIL, E_FAIL} queued,
    // the first two exclusive calls fail and the third and later ones return S_OK.
    std::vector<HRESULT> exclusiveInitResults;
    std::vector<WAVEFORMATEXTENSIBLE> initializedFormats;
    AUDCLNT_SHAREMODE lastMode = AUDCLNT_SHAREMODE_SHARED;
    DWORD lastFlags = 0;
    REFERENCE_TIME lastDuration = 0;
    REFERENCE_TIME lastPeriodicity = 0;
    HANDLE event = nullptr;
};

// A function-local static, so every fake and every test in the process share one State, built on
// first use.
inline State& S() {
    static State state;
    return state;
}

// A minimal COM base. The count starts at 1, so each new fake is handed out already owned by
// whoever receives it, and the last Release deletes it. QueryInterface refuses every interface, so
// callers reach the other fakes only through the creating calls below.
template <class I>
class Object : public I {
public:
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    virtual ~Object() = default;

private:
    std::atomic<ULONG> refs_{1};
};

class Render final : public Object<IAudioRenderClient> {
public:
    // Records the request and returns a zeroed area of 8 bytes per frame plus 8. Eight bytes is a
    // frame of the float stereo mix format, so 480 frames get 3848 bytes.
    HRESULT GetBuffer(UINT frames, BYTE** data) override {
        std::lock_guard<std::mutex> hold(S().lock);
        S().bufferRequests.push_back(frames);
        S().data.assign(static_cast<std::size_t>(frames) * 8 + 8, 0);
        *data = S().data.data();
        return S_OK;
    }
    // Records only the frame count; the flags are ignored.
    HRESULT ReleaseBuffer(UINT frames, DWORD) override {
        std::lock_guard<std::mutex> hold(S().lock);
        S().bufferReleases.push_back(frames);
        return S_OK;
    }
};

// A clock fixed at 48000 ticks per second whose position never moves from 0.
class Clock final : public Object<IAudioClock> {
public:
    HRESULT GetFrequency(ULONGLONG* f) override {
        *f = 48000;
        return S_OK;
    }
    HRESULT GetPosition(ULONGLONG* p, ULONGLONG*) override {
        *p = 0;
        return S_OK;
    }
};

// Built fresh on each call from the current State: stereo at 48 kHz. nBlockAlign = bits / 4 is two
// channels of bits / 8 bytes, so float gives 8 bytes and 384000 bytes per second, and 16-bit gives
// 4 and 192000. The extensible tag sets cbSize 22, the bytes WAVEFORMATEXTENSIBLE adds after
// WAVEFORMATEX. The plain float tag sets 0, though the extensible fields are still filled.
inline WAVEFORMATEXTENSIBLE MixFormat() {
    WAVEFORMATEXTENSIBLE f{};
    const WORD bits = S().floatFormat ? 32 : 16;
    f.Format.wFormatTag = S().plainFloatTag ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_EXTENSIBLE;
    f.Format.nChannels = 2;
    f.Format.nSamplesPerSec = 48000;
    f.Format.wBitsPerSample = bits;
    f.Format.nBlockAlign = static_cast<WORD>(bits / 4);
    f.Format.nAvgBytesPerSec = 48000u * f.Format.nBlockAlign;
    f.Format.cbSize = S().plainFloatTag ? 0 : 22;
    f.wValidBitsPerSample = bits;
    f.dwChannelMask = 3;
    f.SubFormat = S().floatFormat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    return f;
}

class Client final : public Object<IAudioClient> {
public:
    // Every call records its mode, flags and timings. Only exclusive calls copy the format, at
    // full extensible size, and consume the queued results, so a shared Initialize always returns
    // S_OK.
    HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration, REFERENCE_TIME periodicity,
                       const WAVEFORMATEX* format, const GUID*) override {
        std::lock_guard<std::mutex> hold(S().lock);
        S().lastMode = mode;
        S().lastFlags = flags;
        S().lastDuration = duration;
        S().lastPeriodicity = periodicity;
        if (mode != AUDCLNT_SHAREMODE_EXCLUSIVE) return S_OK;
        WAVEFORMATEXTENSIBLE f{};
        std::memcpy(&f, format, sizeof f);
        S().initializedFormats.push_back(f);
        if (S().exclusiveInitResults.empty()) return S_OK;
        const HRESULT result = S().exclusiveInitResults.front();
        S().exclusiveInitResults.erase(S().exclusiveInitResults.begin());
        return result;
    }
    // Records every format asked about, whatever the mode. It accepts only what the predicate
    // accepts, so with no predicate every format is refused. closest is cleared whenever it is
    // given.
    HRESULT IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX* format, WAVEFORMATEX** closest) override {
        if (closest) *closest = nullptr;
        WAVEFORMATEXTENSIBLE f{};
        std::memcpy(&f, format, sizeof f);
        std::lock_guard<std::mutex> hold(S().lock);
        S().askedFormats.push_back(f);
        return S().exclusiveAccepts && S().exclusiveAccepts(f) ? S_OK : AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    // Keeps the handle so the test can see which event the client handed over.
    HRESULT SetEventHandle(HANDLE event) override {
        std::lock_guard<std::mutex> hold(S().lock);
        S().event = event;
        return S_OK;
    }
    HRESULT GetBufferSize(UINT* frames) override {
        *frames = S().bufferFrames;
        return S_OK;
    }
    HRESULT GetCurrentPadding(UINT* frames) override {
        *frames = S().padding.load();
        return S_OK;
    }
    // The allocation uses CoTaskMemAlloc because a GetMixFormat caller frees it with
    // CoTaskMemFree. The returned pointer is the Format header of a full extensible structure.
    HRESULT GetMixFormat(WAVEFORMATEX** format) override {
        auto* copy = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
        *copy = MixFormat();
        *format = &copy->Format;
        return S_OK;
    }
    // Both values are in 100-ns units; the minimum 30000 is 3 ms.
    HRESULT GetDevicePeriod(REFERENCE_TIME* d, REFERENCE_TIME* m) override {
        *d = 100000;  // 10 ms
        *m = 30000;
        return S_OK;
    }
    // Only counts calls; Stop and Reset do nothing.
    HRESULT Start() override {
        ++S().starts;
        return S_OK;
    }
    HRESULT Stop() override { return S_OK; }
    HRESULT Reset() override { return S_OK; }
    // Each request makes a new render client or clock; any other service id is refused with a null
    // out.
    HRESULT GetService(REFIID id, void** out) override {
        if (IsEqualGUID(id, IID_IAudioRenderClient)) {
            *out = static_cast<IAudioRenderClient*>(new Render());
            return S_OK;
        }
        if (IsEqualGUID(id, IID_IAudioClock)) {
            *out = static_cast<IAudioClock*>(new Clock());
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
};

class Store final : public Object<IPropertyStore> {
public:
    // Every key yields the same name. It is allocated with CoTaskMemAlloc so PropVariantClear can
    // free it, and sizeof name includes the terminator.
    HRESULT GetValue(const PROPERTYKEY&, PROPVARIANT* value) override {
        static const char16_t name[] = u"Fake Speakers";
        value->vt = VT_LPWSTR;
        value->pwszVal = static_cast<char16_t*>(CoTaskMemAlloc(sizeof name));
        std::memcpy(value->pwszVal, name, sizeof name);
        return S_OK;
    }
};

class Device final : public Object<IMMDevice> {
public:
    // Ignores the requested interface and returns a new Client on each call, counted in
    // activations.
    HRESULT Activate(REFIID, DWORD, PROPVARIANT*, void** out) override {
        ++S().activations;
        *out = static_cast<IAudioClient*>(new Client());
        return S_OK;
    }
    HRESULT OpenPropertyStore(DWORD, IPropertyStore** out) override {
        *out = new Store();
        return S_OK;
    }
};

class Enumerator final : public Object<IMMDeviceEnumerator> {
public:
    // With endpointMissing set, the call reports E_NOTFOUND with a null device; otherwise each
    // call makes a new Device.
    HRESULT GetDefaultAudioEndpoint(EDataFlow, ERole, IMMDevice** out) override {
        if (S().endpointMissing) {
            *out = nullptr;
            return E_NOTFOUND;
        }
        *out = new Device();
        return S_OK;
    }
    // Keeps one client and takes a reference on it.
    HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        client->AddRef();
        S().notification = client;
        return S_OK;
    }
    // Only the held client is released and dropped; any other client is ignored, yet the call
    // still returns S_OK.
    HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        if (S().notification == client) {
            S().notification = nullptr;
            client->Release();
        }
        return S_OK;
    }
};

// The device enumerator is the only class there is: DirectSound, say, is not registered.
inline HRESULT FakeCoCreateInstance(REFCLSID classId, void*, DWORD, REFIID, void** out) {
    *out = nullptr;
    // Every class but the device enumerator gets REGDB_E_CLASSNOTREG with out left null.
    if (!IsEqualGUID(classId, CLSID_MMDeviceEnumerator)) return REGDB_E_CLASSNOTREG;
    *out = static_cast<IMMDeviceEnumerator*>(new Enumerator());
    return S_OK;
}

// Serves CoCreateInstance from the fake until Uninstall.
inline std::optional<TestSupport::SystemFunctionOverride>& Served() {
    static std::optional<TestSupport::SystemFunctionOverride> served;
    return served;
}
// emplace replaces any override Served already holds; Uninstall drops it.
inline void Install() { Served().emplace(SYSTEM_STAND_IN(CoCreateInstance, &FakeCoCreateInstance)); }
inline void Uninstall() { Served().reset(); }

// Returns the settings and recordings to their defaults with the chosen format. bufferFrames, data
// and notification keep their values. The atomics are set before the lock is taken since they need
// none.
inline void Reset(bool floatFormat) {
    State& s = S();
    s.floatFormat = floatFormat;
    s.plainFloatTag = false;
    s.endpointMissing = false;
    s.padding = 0;
    s.activations = 0;
    s.starts = 0;
    std::lock_guard<std::mutex> hold(s.lock);
    s.bufferRequests.clear();
    s.bufferReleases.clear();
    s.exclusiveAccepts = nullptr;
    s.askedFormats.clear();
    s.exclusiveInitResults.clear();
    s.initializedFormats.clear();
    s.lastMode = AUDCLNT_SHAREMODE_SHARED;
    s.lastFlags = 0;
    s.lastDuration = s.lastPeriodicity = 0;
    s.event = nullptr;
}

// Copies under the lock, so the test gets a consistent snapshot while the play thread may still be
// adding requests.
inline std::vector<UINT> Requests() {
    std::lock_guard<std::mutex> hold(S().lock);
    return S().bufferRequests;
}

// The sound layer's tests with the fake serving CoCreateInstance and a floating-point mix format.
class FakeEndpointTest : public soundsystemtest::SoundLayerTest {
protected:
    // Order: base setup, clear RAZOD_AUDIO, reset the state to float, then install. This way the
    // first CoCreateInstance of the sound layer already meets the fake.
    void SetUp() override {
        SoundLayerTest::SetUp();
        unsetenv("RAZOD_AUDIO");
        Reset(true);
        Install();
    }
    // The base teardown runs while the fake still serves CoCreateInstance; only then is the
    // override removed.
    void TearDown() override {
        SoundLayerTest::TearDown();
        Uninstall();
    }
};

}  // namespace fakeendpoint
