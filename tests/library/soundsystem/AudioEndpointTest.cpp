// The audio endpoint stand-in over SDL's dummy device: what a client may and may not do, and the no-device form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/sound/AudioEndpoint.h"

using namespace Win32;

namespace {

// Tests the audio endpoint objects with SDL forced onto its dummy driver. SetUp creates the device
// enumerator, and OpenClient then takes the default render device, activates an IAudioClient and
// copies its mix format into mix_. TearDown releases client, device and enumerator in turn. The
// tests cover which formats Initialize and IsFormatSupported accept, exclusive use and event-paced
// periods, and the GetBuffer/ReleaseBuffer ordering rules. They also cover the device's friendly
// name. RAZOD_AUDIO is cleared before and after each test, so a test that sets it to "null" does
// not carry the no-device form into the next one.
class AudioEndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("RAZOD_AUDIO");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        void* created = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, &created),
                  S_OK);
        enumerator_ = static_cast<IMMDeviceEnumerator*>(created);
    }
    void TearDown() override {
        if (client_) client_->Release();
        if (device_) device_->Release();
        enumerator_->Release();
        unsetenv("RAZOD_AUDIO");
    }
    void OpenClient() {
        ASSERT_EQ(enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, &device_), S_OK);
        void* out = nullptr;
        ASSERT_EQ(device_->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, &out), S_OK);
        client_ = static_cast<IAudioClient*>(out);
        WAVEFORMATEX* mix = nullptr;
        ASSERT_EQ(client_->GetMixFormat(&mix), S_OK);
        // Only the WAVEFORMATEXTENSIBLE part is kept, and it is copied before the block is freed.
        std::memcpy(&mix_, mix, sizeof mix_);
        CoTaskMemFree(mix);
    }

    IMMDeviceEnumerator* enumerator_ = nullptr;
    IMMDevice* device_ = nullptr;
    IAudioClient* client_ = nullptr;
    WAVEFORMATEXTENSIBLE mix_{};
};

TEST_F(AudioEndpointTest, UnknownClassesAndFlowsAreRefused) {
    // out starts non-null so the test can see that a refused CoCreateInstance clears it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(IID_IAudioClient, nullptr, CLSCTX_ALL, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    IMMDevice* device = nullptr;
    // There is no capture endpoint. Under RAZOD_AUDIO=null there is none for render either, and
    // device is left null.
    EXPECT_EQ(enumerator_->GetDefaultAudioEndpoint(eCapture, eConsole, &device), E_NOTFOUND);
    setenv("RAZOD_AUDIO", "null", 1);
    EXPECT_EQ(enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, &device), E_NOTFOUND);
    EXPECT_EQ(device, nullptr);
}

TEST_F(AudioEndpointTest, TheMixFormatIsWhatSDLGaveAndTheOnlyOneAccepted) {
    OpenClient();
    EXPECT_EQ(mix_.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(mix_.Format.nChannels, 2);
    EXPECT_EQ(mix_.Format.nSamplesPerSec, 48000u);
    EXPECT_TRUE(IsEqualGUID(mix_.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT));
    REFERENCE_TIME period = 0, minimum = 0;
    EXPECT_EQ(client_->GetDevicePeriod(&period, &minimum), S_OK);
    EXPECT_GT(period, 0);

    // Shared mode takes only the mix format: another rate or an integer subtype is refused.
    WAVEFORMATEXTENSIBLE other = mix_;
    other.Format.nSamplesPerSec = 44100;
    EXPECT_EQ(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, period, 0, &other.Format, nullptr),
              AUDCLNT_E_UNSUPPORTED_FORMAT);
    other = mix_;
    other.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    EXPECT_EQ(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, period, 0, &other.Format, nullptr),
              AUDCLNT_E_UNSUPPORTED_FORMAT);
    // Exclusive mode takes only formats SDL can convert: not 24-bit samples.
    other = mix_;
    // 24-bit stereo: 3 bytes × 2 channels = block of 6, and 6 × 48000 bytes a second.
    other.Format.wBitsPerSample = 24;
    other.wValidBitsPerSample = 24;
    other.Format.nBlockAlign = 6;
    other.Format.nAvgBytesPerSec = 6 * 48000;
    other.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    EXPECT_EQ(client_->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &other.Format, nullptr),
              AUDCLNT_E_UNSUPPORTED_FORMAT);
    EXPECT_EQ(client_->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, period, period,
                                  &other.Format, nullptr),
              AUDCLNT_E_UNSUPPORTED_FORMAT);
    UINT frames = 0;
    // The refused Initialize calls leave the client uninitialized.
    EXPECT_EQ(client_->GetBufferSize(&frames), AUDCLNT_E_NOT_INITIALIZED);
    // A plain float format of the same shape is the same format.
    WAVEFORMATEX plain = mix_.Format;
    // The same shape under the plain float tag, with no extension bytes, is accepted. A second
    // Initialize is then refused.
    plain.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    plain.cbSize = 0;
    EXPECT_EQ(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, period, 0, &plain, nullptr), S_OK);
    EXPECT_EQ(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, period, 0, &plain, nullptr),
              AUDCLNT_E_ALREADY_INITIALIZED);
    // The buffer holds at least two of SDL's periods.
    EXPECT_EQ(client_->GetBufferSize(&frames), S_OK);
    // frames × 10^7 / 48000 turns frames into 100 ns units. The −1 allows for the integer division
    // cutting a fraction.
    EXPECT_GE(static_cast<REFERENCE_TIME>(frames) * 10000000 / 48000, 2 * period - 1);
}

// Test filter: only 44.1 kHz 16-bit integer samples.
bool Only44100Pcm16(const WAVEFORMATEXTENSIBLE& f) {
    // Only the rate and bit depth are checked, not the subformat or the channel count.
    return f.Format.nSamplesPerSec == 44100 && f.Format.wBitsPerSample == 16;
}

TEST_F(AudioEndpointTest, AnExclusiveClientIsTheDevicesOnlyVoiceAndItsEventAsksForEachPeriod) {
    OpenClient();
    WAVEFORMATEXTENSIBLE f{};
    // 16-bit stereo: 4-byte blocks, 176400 bytes a second, and 22 extension bytes for the
    // extensible form. With no filter set, exclusive mode accepts it.
    f.Format = {WAVE_FORMAT_EXTENSIBLE, 2, 44100, 44100 * 4, 4, 16, 22};
    f.wValidBitsPerSample = 16;
    f.dwChannelMask = 3;
    f.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    EXPECT_EQ(client_->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &f.Format, nullptr), S_OK);
    Stub_SetExclusiveFormatFilter(Only44100Pcm16);
    WAVEFORMATEXTENSIBLE at48 = f;
    at48.Format.nSamplesPerSec = 48000;
    at48.Format.nAvgBytesPerSec = 48000 * 4;
    EXPECT_EQ(client_->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &at48.Format, nullptr),
              AUDCLNT_E_UNSUPPORTED_FORMAT);
    EXPECT_EQ(client_->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &f.Format, nullptr), S_OK);
    // The filter is removed again so that the Initialize calls below and later tests are not
    // restricted.
    Stub_SetExclusiveFormatFilter(nullptr);

    // In event mode the buffer duration must equal the period: twice the period gives
    // E_INVALIDARG. 100000 × 100 ns = 10 ms, and 44100 × 0.01 = 441 frames.
    constexpr REFERENCE_TIME kPeriod = 100000;  // 441 frames
    EXPECT_EQ(client_->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, kPeriod,
                                  2 * kPeriod, &f.Format, nullptr),
              E_INVALIDARG);
    ASSERT_EQ(client_->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, kPeriod, kPeriod,
                                  &f.Format, nullptr),
              S_OK);
    UINT frames = 0;
    ASSERT_EQ(client_->GetBufferSize(&frames), S_OK);
    EXPECT_EQ(frames, 441u);
    // A second exclusive client of the device is refused while the first holds it.
    void* out = nullptr;
    // The second client is activated on the same device while the first still holds it
    // exclusively.
    ASSERT_EQ(device_->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, &out), S_OK);
    auto* second = static_cast<IAudioClient*>(out);
    EXPECT_EQ(second->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, kPeriod, kPeriod,
                                 &f.Format, nullptr),
              AUDCLNT_E_DEVICE_IN_USE);
    second->Release();

    // An event-driven client cannot start before SetEventHandle. The event is auto-reset, so each
    // wait uses up one signal.
    EXPECT_EQ(client_->Start(), AUDCLNT_E_EVENTHANDLE_NOT_SET);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_EQ(client_->SetEventHandle(event), S_OK);
    out = nullptr;
    ASSERT_EQ(client_->GetService(IID_IAudioRenderClient, &out), S_OK);
    auto* render = static_cast<IAudioRenderClient*>(out);
    ASSERT_EQ(client_->Start(), S_OK);
    // Each signal takes one period; the clock counts at the client's rate.
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0) << i;
        BYTE* data = nullptr;
        ASSERT_EQ(render->GetBuffer(frames, &data), S_OK) << i;
        // Each period's whole buffer is filled with silence: 441 frames × 4 bytes.
        std::memset(data, 0, frames * 4);
        ASSERT_EQ(render->ReleaseBuffer(frames, 0), S_OK);
    }
    out = nullptr;
    ASSERT_EQ(client_->GetService(IID_IAudioClock, &out), S_OK);
    auto* clock = static_cast<IAudioClock*>(out);
    ULONGLONG frequency = 0, position = 0;
    EXPECT_EQ(clock->GetFrequency(&frequency), S_OK);
    // The clock runs at the client's 44100, not the device's 48000. The position is polled for up
    // to about 2 s, 1 ms at a time, until it moves.
    EXPECT_EQ(frequency, 44100u);
    for (int i = 0; i < 2000 && position == 0; ++i) {
        clock->GetPosition(&position, nullptr);
        Sleep(1);
    }
    EXPECT_GT(position, 0u);
    clock->Release();
    render->Release();
    client_->Stop();
    CloseHandle(event);
}

TEST_F(AudioEndpointTest, BufferRequestsFollowTheRules) {
    OpenClient();
    // Zero durations let the endpoint choose the buffer size.
    ASSERT_EQ(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 0, 0, &mix_.Format, nullptr), S_OK);
    UINT frames = 0;
    ASSERT_EQ(client_->GetBufferSize(&frames), S_OK);
    void* out = nullptr;
    ASSERT_EQ(client_->GetService(IID_IAudioRenderClient, &out), S_OK);
    auto* render = static_cast<IAudioRenderClient*>(out);
    BYTE* data = nullptr;
    // Releasing before any GetBuffer is out of order, and so is a second GetBuffer while one is
    // outstanding. Asking for more than the buffer holds is too large.
    EXPECT_EQ(render->ReleaseBuffer(0, 0), AUDCLNT_E_OUT_OF_ORDER);
    EXPECT_EQ(render->GetBuffer(frames + 1, &data), AUDCLNT_E_BUFFER_TOO_LARGE);
    ASSERT_EQ(render->GetBuffer(100, &data), S_OK);
    EXPECT_EQ(render->GetBuffer(1, &data), AUDCLNT_E_OUT_OF_ORDER);
    // Releasing more than was taken (101 of 100) is invalid, while releasing fewer (60) is allowed
    // and counts only those 60.
    EXPECT_EQ(render->ReleaseBuffer(101, 0), AUDCLNT_E_INVALID_SIZE);
    EXPECT_EQ(render->ReleaseBuffer(60, AUDCLNT_BUFFERFLAGS_SILENT), S_OK);
    UINT padding = 0;
    EXPECT_EQ(client_->GetCurrentPadding(&padding), S_OK);
    EXPECT_EQ(padding, 60u);  // not started: nothing is taken
    // Filling the remaining frames − 60 leaves no room, so even 1 frame more is too large.
    ASSERT_EQ(render->GetBuffer(frames - 60, &data), S_OK);
    EXPECT_EQ(render->ReleaseBuffer(frames - 60, 0), S_OK);
    EXPECT_EQ(render->GetBuffer(1, &data), AUDCLNT_E_BUFFER_TOO_LARGE);
    EXPECT_EQ(client_->Start(), S_OK);
    // A running client refuses a second Start and a Reset. After Stop, Reset empties the queued
    // frames, so the padding drops to 0.
    EXPECT_EQ(client_->Start(), AUDCLNT_E_NOT_STOPPED);
    EXPECT_EQ(client_->Reset(), AUDCLNT_E_NOT_STOPPED);
    EXPECT_EQ(client_->Stop(), S_OK);
    EXPECT_EQ(client_->Reset(), S_OK);
    EXPECT_EQ(client_->GetCurrentPadding(&padding), S_OK);
    EXPECT_EQ(padding, 0u);
    render->Release();
}

TEST_F(AudioEndpointTest, TheFriendlyNameComesFromThePropertyStore) {
    OpenClient();
    IPropertyStore* store = nullptr;
    ASSERT_EQ(device_->OpenPropertyStore(STGM_READ, &store), S_OK);
    PROPVARIANT value;
    // The PROPVARIANT must be initialized before GetValue. PropVariantClear frees the string and
    // leaves the variant VT_EMPTY.
    PropVariantInit(&value);
    ASSERT_EQ(store->GetValue(PKEY_Device_FriendlyName, &value), S_OK);
    ASSERT_EQ(value.vt, VT_LPWSTR);
    EXPECT_GT(std::char_traits<char16_t>::length(value.pwszVal), 0u);
    PropVariantClear(&value);
    EXPECT_EQ(value.vt, VT_EMPTY);
    store->Release();
}

}  // namespace
