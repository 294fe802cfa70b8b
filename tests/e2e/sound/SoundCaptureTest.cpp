// Sound through the whole output path into SDL's disk driver: the library's mix as the device received it, and
// two clients of the audio endpoint summed into the one device.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxSound.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/sound/AudioEndpoint.h"
#include "tests/common/PrivateRuntimeFolder.h"

using namespace RaZod;
namespace fs = std::filesystem;

namespace {

constexpr int kRate = 48000;

std::vector<float> ReadFloats(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> out(bytes.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// SDL's disk driver into `file`, slower than real time so that the play thread is never late.
void UseDiskDevice(const fs::path& file) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "40", 1);
    unsetenv("RAZOD_AUDIO");
    fs::remove(file);
}

constexpr std::uint32_t kCompared = 5000;  // the longer sound and silence behind it

// The index of the first sample of the first frame that is not silent on both sides (the end when none is).
std::size_t FirstSounding(const std::vector<float>& samples) {
    std::size_t first = 0;
    while (first + 1 < samples.size() && samples[first] == 0.0f && samples[first + 1] == 0.0f) first += 2;
    return first;
}

// Whether the capture holds `frames` stereo frames from its first sounding one on.
bool CapturedFrom(const fs::path& capture, std::uint32_t frames) {
    const std::vector<float> samples = ReadFloats(capture);
    const std::size_t first = FirstSounding(samples);
    return first < samples.size() && samples.size() >= first + 2 * static_cast<std::size_t>(frames);
}

Win32::WAVEFORMATEX Pcm16(int channels) {
    return {Win32::WAVE_FORMAT_PCM, static_cast<Win32::WORD>(channels), kRate,
            static_cast<Win32::DWORD>(kRate * 2 * channels), static_cast<Win32::WORD>(2 * channels), 16, 0};
}

// Two synthesised sounds: a stereo one at full level and a quieter mono one panned right. Frame 0 of the first
// is not silent on either side.
struct TwoSounds {
    SOUNDBUFFER a{};
    SOUNDBUFFER b{};

    void Make() {
        const Win32::WAVEFORMATEX fa = Pcm16(2);
        const Win32::WAVEFORMATEX fb = Pcm16(1);
        ASSERT_EQ(InitSoundBuffer(&a, 4800 * 4, &fa, nullptr, 0), 0);
        ASSERT_EQ(InitSoundBuffer(&b, 3000 * 2, &fb, nullptr, 0), 0);
        auto* da = static_cast<std::int16_t*>(a.waveData->Data);
        for (int i = 0; i < 4800; ++i) {
            da[2 * i] = static_cast<std::int16_t>(1000 + std::lround(6000 * std::sin(i * 0.031)));
            da[2 * i + 1] = static_cast<std::int16_t>(-700 + std::lround(5000 * std::sin(i * 0.017 + 1.0)));
        }
        auto* db = static_cast<std::int16_t*>(b.waveData->Data);
        for (int i = 0; i < 3000; ++i) db[i] = static_cast<std::int16_t>((i * 37) % 9000 - 4500);
        ASSERT_EQ(SetSoundBufferVolume(&b, -600), 0);
        ASSERT_EQ(SetSoundBufferPan(&b, 2000), 0);
    }
    // Both start at the same mixed frame.
    void Play() {
        CRITICALSECTION_LOCK(&MixerLock);
        ASSERT_EQ(PlaySoundBuffer(&a, 0), 0);
        ASSERT_EQ(PlaySoundBuffer(&b, 0), 0);
        CRITICALSECTION_UNLOCK(&MixerLock);
    }
    void Release() {
        ReleaseSoundBuffer(&a);
        ReleaseSoundBuffer(&b);
    }
};

// What the mixer's rules make of the two sounds from their first frame, in float stereo at 48 kHz.
std::vector<float> ExpectedMix(std::uint32_t frames) {
    OwnMixerActive = 1;
    EXPECT_EQ(InitializeSoundMixer(), 0);
    MixerOutputFormat = {2, kRate, 32, 32, 1};
    LimiterReleaseFrames = kRate / 2;
    EXPECT_EQ(SetupMixBuffer(1, frames), 0);
    TwoSounds sounds;
    sounds.Make();
    sounds.Play();
    std::vector<float> out(frames * 2);
    EXPECT_EQ(MixSoundBuffers(out.data(), out.data() + 1, 8, frames), 0);
    sounds.Release();
    TerminateSoundMixer();
    OwnMixerActive = 0;
    return out;
}

TEST(SoundCapture, TheDeviceReceivesTheMixFrameForFrame) {
    TestSupport::UsePrivateRuntimeFolder();
    const fs::path capture = fs::absolute("capture.raw");
    UseDiskDevice(capture);
    fs::remove("Log.txt");
    SetNarrowCharCodeFormat(DX_CHARCODEFORMAT_UTF8);
    ChangeWindowMode(1);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(NullSoundOutputActive, 0);
    ASSERT_EQ(MixerOutputFormat.Float, 1);
    ASSERT_EQ(MixerOutputFormat.SampleRate, static_cast<std::uint32_t>(kRate));
    ASSERT_EQ(MixerOutputFormat.Channels, 2);

    TwoSounds sounds;
    sounds.Make();
    sounds.Play();
    const auto played = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((IsSoundBufferPlaying(&sounds.a) == 1 || IsSoundBufferPlaying(&sounds.b) == 1) &&
           std::chrono::steady_clock::now() < played) {
        PumpWindowMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(IsSoundBufferPlaying(&sounds.a), 0);
    // The rest of the ring reaches the file: the compared frames from the first sounding one on.
    const auto written = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!CapturedFrom(capture, kCompared) && std::chrono::steady_clock::now() < written) {
        PumpWindowMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sounds.Release();
    TerminateLibrary();

    const std::string log = ReadText("Log.txt");
    EXPECT_NE(log.find("WASAPI の初期化を行います"), std::string::npos);
    EXPECT_NE(log.find("デバイス名 : "), std::string::npos);
    EXPECT_NE(log.find("サンプリングレート : 48000 Hz"), std::string::npos);
    EXPECT_NE(log.find("データ形式         : 浮動小数点型"), std::string::npos);
    EXPECT_NE(log.find("WASAPI の初期化は正常に終了しました"), std::string::npos);

    const std::vector<float> samples = ReadFloats(capture);
    const std::size_t first = FirstSounding(samples);
    ASSERT_GE(samples.size(), first + 2 * kCompared) << "capture too short";
    const std::vector<float> expected = ExpectedMix(kCompared);
    // On a loaded machine the play thread can still be late now and then: the device then plays silence of its
    // own between two of the mix's periods. Such silence is passed over; every frame of the mix must come, in order.
    int mismatches = 0;
    std::size_t at = first;
    for (std::uint32_t f = 0; f < kCompared && mismatches < 5; ++f) {
        const bool silent = expected[2 * f] == 0.0f && expected[2 * f + 1] == 0.0f;
        while (!silent && at + 1 < samples.size() && samples[at] == 0.0f && samples[at + 1] == 0.0f) at += 2;
        ASSERT_LT(at + 1, samples.size()) << "capture ends at frame " << f;
        for (int c = 0; c < 2; ++c) {
            if (samples[at + c] != expected[2 * f + c]) {
                ADD_FAILURE() << "frame " << f << " channel " << c << ": " << samples[at + c]
                              << " != " << expected[2 * f + c];
                ++mismatches;
            }
        }
        at += 2;
    }
    EXPECT_NE(expected[0], 0.0f);
    EXPECT_EQ(expected[2 * 4900], 0.0f);  // both ended
}

// One client of the endpoint: initialised with the mix format, `frames` frames of (left, right) queued, started.
Win32::IAudioClient* StartClient(Win32::IMMDevice* device, float left, float right, Win32::UINT frames) {
    void* out = nullptr;
    EXPECT_EQ(device->Activate(Win32::IID_IAudioClient, Win32::CLSCTX_ALL, nullptr, &out), Win32::S_OK);
    auto* client = static_cast<Win32::IAudioClient*>(out);
    Win32::WAVEFORMATEX* mix = nullptr;
    EXPECT_EQ(client->GetMixFormat(&mix), Win32::S_OK);
    EXPECT_EQ(client->Initialize(Win32::AUDCLNT_SHAREMODE_SHARED, 0, 2000000, 0, mix, nullptr), Win32::S_OK);
    Win32::CoTaskMemFree(mix);
    Win32::UINT size = 0;
    EXPECT_EQ(client->GetBufferSize(&size), Win32::S_OK);
    EXPECT_GE(size, frames);
    void* render = nullptr;
    EXPECT_EQ(client->GetService(Win32::IID_IAudioRenderClient, &render), Win32::S_OK);
    auto* renderClient = static_cast<Win32::IAudioRenderClient*>(render);
    Win32::BYTE* data = nullptr;
    EXPECT_EQ(renderClient->GetBuffer(frames, &data), Win32::S_OK);
    for (Win32::UINT f = 0; f < frames; ++f) {
        std::memcpy(data + 8 * f, &left, 4);
        std::memcpy(data + 8 * f + 4, &right, 4);
    }
    EXPECT_EQ(renderClient->ReleaseBuffer(frames, 0), Win32::S_OK);
    renderClient->Release();
    EXPECT_EQ(client->Start(), Win32::S_OK);
    return client;
}

TEST(SoundCapture, TwoClientsAreSummedIntoTheOneDevice) {
    const fs::path capture = fs::absolute("clients.raw");
    UseDiskDevice(capture);
    void* created = nullptr;
    ASSERT_EQ(Win32::CoCreateInstance(Win32::CLSID_MMDeviceEnumerator, nullptr, Win32::CLSCTX_ALL,
                                      Win32::IID_IMMDeviceEnumerator, &created),
              Win32::S_OK);
    auto* enumerator = static_cast<Win32::IMMDeviceEnumerator*>(created);
    Win32::IMMDevice* device = nullptr;
    ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(Win32::eRender, Win32::eConsole, &device), Win32::S_OK);
    Win32::IMMDevice* again = nullptr;
    ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(Win32::eRender, Win32::eConsole, &again), Win32::S_OK);
    EXPECT_EQ(device, again);  // one device for every client
    again->Release();

    constexpr Win32::UINT kFrames = 4800;
    Win32::IAudioClient* first = StartClient(device, 0.25f, 0.0f, kFrames);
    Win32::IAudioClient* second = StartClient(device, 0.0f, 0.5f, kFrames);
    Win32::UINT padding = 1;
    const auto taken = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (padding != 0 && std::chrono::steady_clock::now() < taken) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        second->GetCurrentPadding(&padding);
    }
    EXPECT_EQ(padding, 0u);
    void* clock = nullptr;
    ASSERT_EQ(second->GetService(Win32::IID_IAudioClock, &clock), Win32::S_OK);
    Win32::ULONGLONG position = 0;
    static_cast<Win32::IAudioClock*>(clock)->GetPosition(&position, nullptr);
    EXPECT_EQ(position, kFrames);  // the clock counts the frames taken
    static_cast<Win32::IAudioClock*>(clock)->Release();
    first->Release();
    second->Release();
    device->Release();
    enumerator->Release();

    const std::vector<float> samples = ReadFloats(capture);
    std::size_t both = 0, left = 0, right = 0;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        const float l = samples[i];
        const float r = samples[i + 1];
        if (l == 0.25f && r == 0.5f) ++both;
        else if (l == 0.25f && r == 0.0f) ++left;
        else if (l == 0.0f && r == 0.5f) ++right;
        else ASSERT_TRUE(l == 0.0f && r == 0.0f) << "frame " << i / 2 << ": " << l << ", " << r;
    }
    EXPECT_EQ(both + left, kFrames);
    EXPECT_EQ(both + right, kFrames);
    EXPECT_GT(both, kFrames / 2);
}

}  // namespace
