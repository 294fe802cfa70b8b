// The audio endpoint stand-in over SDL's dummy device: what a client may and may not do, and the no-device form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "Platform/Win32/sound/AudioEndpoint.h"

using namespace Win32;

namespace {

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
        std::memcpy(&mix_, mix, sizeof mix_);
        CoTaskMemFree(mix);
    }

    IMMDeviceEnumerator* enumerator_ = nullptr;
    IMMDevice* device_ = nullptr;
    IAudioClient* client_ = nullptr;
    WAVEFORMATEXTENSIBLE mix_{};
};

TEST_F(AudioEndpointTest, UnknownClassesAndFlowsAreRefused) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(IID_IAudioClient, nullptr, CLSCTX_ALL, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    IMMDevice* device = nullptr;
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

    WAVEFORMATEXTENSIBLE other = mix_;
    other.Format.nSamplesPerSec = 44100;
    EXPECT_EQ(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, period, 0, &other.Format, nullptr),
              AUDCLNT_E_UNSUPPORTED_FORMAT);
    other = mix_;
    other.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    EXPECT_EQ(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, period, 0, &other.Format, nullptr),
              AUDCLNT_E_UNSUPPORTED_FORMAT);
    EXPECT_EQ(client_->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, period, period, &mix_.Format, nullptr),
              AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED);
    UINT frames = 0;
    EXPECT_EQ(client_->GetBufferSize(&frames), AUDCLNT_E_NOT_INITIALIZED);
    // A plain float format of the same shape is the same format.
    WAVEFORMATEX plain = mix_.Format;
    plain.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    plain.cbSize = 0;
    EXPECT_EQ(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, period, 0, &plain, nullptr), S_OK);
    EXPECT_EQ(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, period, 0, &plain, nullptr),
              AUDCLNT_E_ALREADY_INITIALIZED);
    // The buffer holds at least two of SDL's periods.
    EXPECT_EQ(client_->GetBufferSize(&frames), S_OK);
    EXPECT_GE(static_cast<REFERENCE_TIME>(frames) * 10000000 / 48000, 2 * period - 1);
}

TEST_F(AudioEndpointTest, BufferRequestsFollowTheRules) {
    OpenClient();
    ASSERT_EQ(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 0, 0, &mix_.Format, nullptr), S_OK);
    UINT frames = 0;
    ASSERT_EQ(client_->GetBufferSize(&frames), S_OK);
    void* out = nullptr;
    ASSERT_EQ(client_->GetService(IID_IAudioRenderClient, &out), S_OK);
    auto* render = static_cast<IAudioRenderClient*>(out);
    BYTE* data = nullptr;
    EXPECT_EQ(render->ReleaseBuffer(0, 0), AUDCLNT_E_OUT_OF_ORDER);
    EXPECT_EQ(render->GetBuffer(frames + 1, &data), AUDCLNT_E_BUFFER_TOO_LARGE);
    ASSERT_EQ(render->GetBuffer(100, &data), S_OK);
    EXPECT_EQ(render->GetBuffer(1, &data), AUDCLNT_E_OUT_OF_ORDER);
    EXPECT_EQ(render->ReleaseBuffer(101, 0), AUDCLNT_E_INVALID_SIZE);
    EXPECT_EQ(render->ReleaseBuffer(60, AUDCLNT_BUFFERFLAGS_SILENT), S_OK);
    UINT padding = 0;
    EXPECT_EQ(client_->GetCurrentPadding(&padding), S_OK);
    EXPECT_EQ(padding, 60u);  // not started: nothing is taken
    ASSERT_EQ(render->GetBuffer(frames - 60, &data), S_OK);
    EXPECT_EQ(render->ReleaseBuffer(frames - 60, 0), S_OK);
    EXPECT_EQ(render->GetBuffer(1, &data), AUDCLNT_E_BUFFER_TOO_LARGE);
    EXPECT_EQ(client_->Start(), S_OK);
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
    PropVariantInit(&value);
    ASSERT_EQ(store->GetValue(PKEY_Device_FriendlyName, &value), S_OK);
    ASSERT_EQ(value.vt, VT_LPWSTR);
    EXPECT_GT(std::char_traits<char16_t>::length(value.pwszVal), 0u);
    PropVariantClear(&value);
    EXPECT_EQ(value.vt, VT_EMPTY);
    store->Release();
}

}  // namespace
