// The outputs that their selection words choose: waveOut and ASIO started and failing, in the choice's order,
// and sounds played through them over SDL's dummy device.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DxSound.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Platform/Win32/sound/AsioDriver.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/sound/DirectSound.h"
#include "Platform/Win32/sound/XAudio2.h"
#include "tests/library/soundsystem/SoundTestLog.h"

using namespace RaZod;
using soundsystemtest::LogHas;
using soundsystemtest::SoundLayerTest;
using soundsystemtest::WaitFor;

namespace {

// TearDown runs the base teardown, then clears the request flags. It puts each stub back to its
// default: Float32 ASIO samples, the rate accepted, no refused DirectSound flags, manual XAudio2
// rendering off. One test's choices thus do not carry into the next.
class OtherOutputTest : public SoundLayerTest {
protected:
    void TearDown() override {
        SoundLayerTest::TearDown();
        WaveOutRequestFlag = 0;
        AsioRequestFlag = 0;
        XAudio2RequestFlag = 0;
        Win32::Stub_SetAsioSampleType(Win32::ASIOSTFloat32LSB);
        Win32::Stub_SetAsioRateRefused(false);
        Win32::Stub_RefuseDirectSoundBufferFlags(0);
        Win32::Stub_XAudio2ManualRender(false);
    }
    // A mono 16-bit buffer of `frames` frames, played once; true when it ends within the wait.
    static bool PlaysToItsEnd(int rate, int frames) {
        SOUNDBUFFER buffer{};
        // Fields in WAVEFORMATEX order: PCM, one channel, rate, rate * 2 bytes per second, 2-byte
        // blocks, 16 bits, no extra bytes. The size is frames * 2 bytes, so 44100 Hz with 4410 * 3
        // frames gives 26460 bytes, 0.3 s of sound.
        const Win32::WAVEFORMATEX f{Win32::WAVE_FORMAT_PCM, 1, static_cast<Win32::DWORD>(rate),
                                    static_cast<Win32::DWORD>(rate * 2), 2, 16, 0};
        // A failed init returns false at once, with nothing to release.
        if (InitSoundBuffer(&buffer, frames * 2, &f, nullptr, 0) != 0) return false;
        PlaySoundBuffer(&buffer, 0);
        const bool ended = WaitFor([&] { return IsSoundBufferPlaying(&buffer) == 0; }, 20.0);
        // The buffer is released whether or not the wait saw it end.
        ReleaseSoundBuffer(&buffer);
        return ended;
    }
};

// Both outputs are asked for with no device to use. Each fails and clears its own request flag,
// and the choice moves on to WASAPI and ends on the null output. The log shows ASIO probing the
// driver key, class id and DLL and settling its buffer size, type and rate before the start fails.
TEST_F(OtherOutputTest, WithoutADeviceAsioThenWaveOutFailAndTheChoiceGoesOn) {
    AsioRequestFlag = 1;
    WaveOutRequestFlag = 1;
    // The start still returns 0 although every output failed.
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_EQ(AsioRequestFlag, 0);
    EXPECT_EQ(WaveOutRequestFlag, 0);
    EXPECT_EQ(NullSoundOutputActive, 1);
    EXPECT_EQ(SoundWin_IsAsioRunning(), 0);
    EXPECT_EQ(SoundWin_IsWaveOutRunning(), 0);
    EXPECT_TRUE(LogHas(u"ASIO の初期化を行います"));
    EXPECT_TRUE(LogHas(u"ASIOドライバのレジストリ階層を取得しました"));
    EXPECT_TRUE(LogHas(u"ASIOドライバNo.0 のドライバキー名は SDL Audio です"));
    EXPECT_TRUE(LogHas(u"ASIOドライバNo.0 のCLSIDは {6f3a9c12-58b4-4d2e-9a61-2c7e0b93d415} です"));
    EXPECT_TRUE(LogHas(u"ASIOドライバNo.0 のドライバDllの存在が確認できました"));
    EXPECT_TRUE(LogHas(u"\t使用するバッファサイズ : 512"));
    EXPECT_TRUE(LogHas(u"\tフォーマットタイプ : ASIOSTFloat32LSB"));
    EXPECT_TRUE(LogHas(u"\tサンプルレート : 44100.000"));
    EXPECT_TRUE(LogHas(u"ASIOのサウンドの再生の開始に失敗しました"));
    EXPECT_TRUE(LogHas(u"MME waveOut の初期化を行います"));
    EXPECT_TRUE(LogHas(u"遅延時間           : 33.333 ms"));
    EXPECT_TRUE(LogHas(u"waveOutOpen が失敗しました"));
    EXPECT_TRUE(LogHas(u"WASAPI の初期化を行います"));
}

TEST_F(OtherOutputTest, AsioRefusesSampleTypesItCannotPlayAndGoesOnAfterARefusedRate) {
    // Each of these types is refused when the channel information is read, before any sample rate
    // is asked. The system is shut down between rounds, so each start begins afresh.
    for (int type : {5, 41, -2, 0, 20}) {
        Win32::Stub_SetAsioSampleType(type);
        AsioRequestFlag = 1;
        ASSERT_EQ(StartSoundSystem(), 0) << type;
        EXPECT_TRUE(LogHas(u"ASIOのチャンネル情報の取得に失敗しました")) << type;
        EXPECT_FALSE(LogHas(u"ASIOのサンプルレートを取得します")) << type;
        EXPECT_EQ(AsioRequestFlag, 0);
        ShutdownSoundSystem();
    }
    // A refused rate does not stop ASIO: setting the rate fails, but reading it back still
    // succeeds.
    Win32::Stub_SetAsioSampleType(Win32::ASIOSTInt16LSB);
    Win32::Stub_SetAsioRateRefused(true);
    AsioRequestFlag = 1;
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_TRUE(LogHas(u"ASIOのサンプルレートの設定に失敗しました"));
    EXPECT_TRUE(LogHas(u"ASIOのサンプルレートの取得に成功しました"));
}

class DummyDeviceTest : public OtherOutputTest {
protected:
    void SetUp() override {
        OtherOutputTest::SetUp();
        unsetenv("RAZOD_AUDIO");  // SDL's dummy driver
    }
};

// With waveOut working the choice stops there, so WASAPI is never tried. The own mixer runs at
// 44100 Hz with 16 valid bits, and after shutdown no output is ready.
TEST_F(DummyDeviceTest, WaveOutPlaysThroughItsTwoBuffers) {
    WaveOutRequestFlag = 1;
    ASSERT_EQ(StartSoundSystem(), 0);
    ASSERT_EQ(SoundWin_IsWaveOutRunning(), 1);
    EXPECT_EQ(OwnMixerActive, 1);
    EXPECT_EQ(NullSoundOutputActive, 0);
    EXPECT_EQ(MixerOutputFormat.SampleRate, 44100u);
    EXPECT_EQ(MixerOutputFormat.ValidBits, 16);
    EXPECT_TRUE(LogHas(u"MME waveOut の初期化は正常に終了しました"));
    EXPECT_FALSE(LogHas(u"WASAPI の初期化を行います"));
    // 4410 * 3 frames at 44100 Hz is 0.3 s.
    EXPECT_TRUE(PlaysToItsEnd(44100, 4410 * 3));
    ShutdownSoundSystem();
    EXPECT_EQ(SoundWin_IsWaveOutRunning(), 0);
    EXPECT_EQ(SoundOutputReady(), 0);
}

TEST_F(DummyDeviceTest, AsioPlaysThroughTheBufferSwitch) {
    // Both sample types play. The mixer's Float flag follows the type and is 1 only for Float32.
    for (int type : {Win32::ASIOSTFloat32LSB, Win32::ASIOSTInt16LSB}) {
        Win32::Stub_SetAsioSampleType(type);
        AsioRequestFlag = 1;
        ASSERT_EQ(StartSoundSystem(), 0);
        ASSERT_EQ(SoundWin_IsAsioRunning(), 1) << type;
        EXPECT_EQ(MixerOutputFormat.Float, type == Win32::ASIOSTFloat32LSB ? 1 : 0);
        EXPECT_TRUE(LogHas(u"ASIO の初期化に成功しました"));
        EXPECT_TRUE(PlaysToItsEnd(44100, 4410 * 3)) << type;
        // Shut down each round so ASIO starts again for the next type.
        ShutdownSoundSystem();
        EXPECT_EQ(SoundWin_IsAsioRunning(), 0);
    }
}

// With WASAPI refused, DirectSound takes over, and neither the own mixer nor the null output runs.
TEST_F(DummyDeviceTest, AfterWasapisRefusalDirectSoundPlaysTheBuffers) {
    WasapiRefusedFlag = 1;
    ASSERT_EQ(StartSoundSystem(), 0);
    ASSERT_EQ(SoundWin_IsDirectSoundRunning(), 1);
    EXPECT_EQ(OwnMixerActive, 0);
    EXPECT_EQ(NullSoundOutputActive, 0);
    EXPECT_TRUE(LogHas(u"DirectSound の初期化を行います"));
    EXPECT_TRUE(LogHas(u"Module Name :             sdl   Description : SDL audio output"));
    EXPECT_TRUE(LogHas(u"  Primary    16bit = OK  8bit = OK "));
    EXPECT_TRUE(LogHas(u"DirectSound の初期化は正常に終了しました"));
    EXPECT_FALSE(LogHas(u"無音バッファの作成に失敗しました"));
    // At 22050 Hz, 2205 * 3 frames are again 0.3 s.
    EXPECT_TRUE(PlaysToItsEnd(22050, 2205 * 3));

    // A copy carries its source's data, rate, volume and pan; the position is the DirectSound buffer's.
    SOUNDBUFFER source{};
    // Stereo 16-bit frames are 4 bytes, so 4410 * 4 bytes is 4410 frames, 0.1 s at 44100 Hz. The
    // position 400 * 4 is frame 400.
    const Win32::WAVEFORMATEX f{Win32::WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
    ASSERT_EQ(InitSoundBuffer(&source, 4410 * 4, &f, nullptr, 0), 0);
    void* first = nullptr;
    std::int64_t firstLength = 0;
    // The whole buffer locks as one piece, so the first part has the full length and no second
    // part is asked for.
    ASSERT_EQ(LockSoundBuffer(&source, 0, 4410 * 4, &first, &firstLength, nullptr, nullptr), 0);
    ASSERT_EQ(firstLength, 4410 * 4);
    std::memset(first, 0x11, 4410 * 4);
    ASSERT_EQ(UnlockSoundBuffer(&source, first, firstLength, nullptr, 0), 0);
    ASSERT_EQ(SetSoundBufferFrequency(&source, 22050), 0);
    int frequency = 0;
    ASSERT_EQ(GetSoundBufferFrequency(&source, &frequency), 0);
    EXPECT_EQ(frequency, 22050);
    ASSERT_EQ(SetSoundBufferPosition(&source, 400 * 4), 0);
    std::int64_t play = -1;
    ASSERT_EQ(GetSoundBufferPosition(&source, &play, nullptr), 0);
    EXPECT_EQ(play, 400 * 4);
    SOUNDBUFFER copy{};
    // Byte 5 of the copy must read the 0x11 the source was filled with.
    ASSERT_EQ(DuplicateSoundBuffer(&copy, &source, 0), 0);
    ASSERT_EQ(LockSoundBuffer(&copy, 0, 16, &first, &firstLength, nullptr, nullptr), 0);
    EXPECT_EQ(static_cast<unsigned char*>(first)[5], 0x11);
    // Unlocked with length 0, since nothing was written.
    UnlockSoundBuffer(&copy, first, 0, nullptr, 0);
    // Played with flag 1, unlike the one-shot 0 of PlaysToItsEnd. It stays playing until
    // StopSoundBuffer ends it.
    ASSERT_EQ(PlaySoundBuffer(&copy, 1), 0);
    EXPECT_EQ(IsSoundBufferPlaying(&copy), 1);
    ASSERT_EQ(StopSoundBuffer(&copy, 0), 0);
    EXPECT_EQ(IsSoundBufferPlaying(&copy), 0);
    ReleaseSoundBuffer(&copy);
    ReleaseSoundBuffer(&source);

    // A device that refuses the first flag set still gives buffers; their rate cannot change, and the setter
    // says nothing of it.
    Win32::Stub_RefuseDirectSoundBufferFlags(Win32::DSBCAPS_CTRLFREQUENCY);
    SOUNDBUFFER plain{};
    ASSERT_EQ(InitSoundBuffer(&plain, 4410 * 4, &f, nullptr, 0), 0);
    EXPECT_EQ(SetSoundBufferFrequency(&plain, 22050), 0);
    ASSERT_EQ(GetSoundBufferFrequency(&plain, &frequency), 0);
    EXPECT_EQ(frequency, 44100);
    ReleaseSoundBuffer(&plain);
    ShutdownSoundSystem();
    EXPECT_EQ(SoundWin_IsDirectSoundRunning(), 0);
    EXPECT_TRUE(LogHas(u"DirectSound の終了処理は正常に終了しました"));
}

// With WASAPI refused and XAudio2 asked for, XAudio2 runs in place of DirectSound, and the own
// mixer stays off.
TEST_F(DummyDeviceTest, XAudio2PlaysVoicesFedByTheirCallbacks) {
    WasapiRefusedFlag = 1;
    XAudio2RequestFlag = 1;
    ASSERT_EQ(StartSoundSystem(), 0);
    ASSERT_EQ(SoundWin_IsXAudio2Running(), 1);
    EXPECT_EQ(SoundWin_IsDirectSoundRunning(), 0);
    EXPECT_EQ(XAudio2OutputActive, 1);
    EXPECT_EQ(OwnMixerActive, 0);
    EXPECT_TRUE(LogHas(u"XAudio2_8.dll を使用します"));
    EXPECT_TRUE(LogHas(u"成功 Ver2.8"));
    EXPECT_TRUE(LogHas(u"XAudio2 の初期化は正常に終了しました"));
    // The 52 bytes of reverb parameters for preset 0, compared later with the 3D submix's.
    unsigned char preset[52] = {};
    EXPECT_EQ(SoundWin_Get3DPresetReverbParam(0, preset), 0);
    // A one-shot voice is fed to its end and stopped by its own callback.
    EXPECT_TRUE(PlaysToItsEnd(44100, 4410 * 3));

    // A mono buffer plays through a stereo voice: every sample written is stored twice in the stereo copy.
    SOUNDBUFFER mono{};
    // Mono 16-bit, so 100 frames take 200 bytes.
    const Win32::WAVEFORMATEX f{Win32::WAVE_FORMAT_PCM, 1, 44100, 44100 * 2, 2, 16, 0};
    ASSERT_EQ(InitSoundBuffer(&mono, 100 * 2, &f, nullptr, 0), 0);
    void* first = nullptr;
    std::int64_t firstLength = 0;
    // Byte 20 is frame 10, and 8 bytes hold the four samples.
    ASSERT_EQ(LockSoundBuffer(&mono, 20, 8, &first, &firstLength, nullptr, nullptr), 0);
    const std::int16_t samples[4] = {1, -2, 300, -32768};
    std::memcpy(first, samples, sizeof samples);
    ASSERT_EQ(UnlockSoundBuffer(&mono, first, firstLength, nullptr, 0), 0);
    ASSERT_NE(mono.waveData->SecondData, nullptr);
    // The stereo copy holds one 32-bit word per frame, and frame 10 + i holds sample i in both
    // halves. That word is the sample's 16-bit pattern times 65537: -2 is 0xFFFE and becomes
    // 0xFFFEFFFE, 300 becomes 19661100, and -32768 becomes 0x80008000.
    const auto* copy = static_cast<const std::uint32_t*>(mono.waveData->SecondData);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(copy[10 + i], static_cast<std::uint16_t>(samples[i]) * 65537u) << i;
    ReleaseSoundBuffer(&mono);

    // A 3D buffer sends to its reverb submix, whose effect the play switches on.
    SOUNDBUFFER spatial{};
    // The last argument 1 makes a 3D buffer, which gets no stereo copy.
    ASSERT_EQ(InitSoundBuffer(&spatial, 4410 * 2, &f, nullptr, 1), 0);
    EXPECT_EQ(spatial.waveData->SecondData, nullptr);  // a 3D voice keeps its one channel
    auto* submix = static_cast<Win32::IXAudio2Voice*>(SoundBufferWin_XAudio2Submix(&spatial));
    ASSERT_NE(submix, nullptr);
    // The submix's reverb starts switched off and already holds preset 0's parameters.
    Win32::StubReverbState reverb = Win32::Stub_GetReverbState(submix);
    EXPECT_FALSE(reverb.Enabled);
    EXPECT_EQ(std::memcmp(&reverb.Parameters, preset, 52), 0);
    const float left[3] = {-5.0f, 0.0f, 1.0f};
    // The position -5, 0, 1 is set, then applied by RefreshSoundBuffer3D before the play.
    ASSERT_EQ(SetSoundBuffer3DPosition(&spatial, left), 0);
    ASSERT_EQ(RefreshSoundBuffer3D(&spatial, 1), 0);
    ASSERT_EQ(PlaySoundBuffer(&spatial, 1), 0);
    // Playing switches the submix reverb on, and stopping switches it off again.
    EXPECT_TRUE(Win32::Stub_GetReverbState(submix).Enabled);
    ASSERT_EQ(StopSoundBuffer(&spatial, 1), 0);
    EXPECT_FALSE(Win32::Stub_GetReverbState(submix).Enabled);
    ReleaseSoundBuffer(&spatial);
    ShutdownSoundSystem();
    EXPECT_EQ(SoundWin_IsXAudio2Running(), 0);
    EXPECT_EQ(XAudio2OutputActive, 0);
}

// Without the 2.8 library the engine comes from the 2.7 class, with X3DAudio1_7 beside it; without either of
// those the start fails and DirectSound follows.
TEST_F(DummyDeviceTest, WithoutTheXAudio2LibraryAMissingClassOrX3DAudioFallsThroughToDirectSound) {
    // hideClasses picks the missing part. True hides the 2.7 classes and leaves X3DAudio1_7
    // visible; false leaves the classes and hides X3DAudio1_7. failure is the log line expected
    // for that case.
    struct Case {
        bool hideClasses;
        const char16_t* failure;
    };
    for (const Case& c : {Case{true, u"XAudio2インターフェースの取得に失敗しました"},
                          Case{false, u"失敗、X3DAudio、XAudio2は使用しません"}}) {
        Win32::Stub_HideModule("XAudio2_8.dll", true);
        Win32::Stub_HideModule("X3DAudio1_7.dll", !c.hideClasses);
        Win32::Stub_HideXAudio2_7Classes(c.hideClasses);
        WasapiRefusedFlag = 1;
        XAudio2RequestFlag = 1;
        ASSERT_EQ(StartSoundSystem(), 0);
        // The module controls and hidden classes are cleared right after the start, before the
        // checks and the DirectSound run that follows.
        Win32::Stub_ResetModuleControls();
        Win32::Stub_HideXAudio2_7Classes(false);
        EXPECT_TRUE(LogHas(u"XAudio2 インターフェースの取得を行います"));
        EXPECT_TRUE(LogHas(c.failure));
        EXPECT_EQ(XAudio2RequestFlag, 0);
        EXPECT_EQ(SoundWin_IsXAudio2Running(), 0);
        EXPECT_EQ(SoundWin_IsDirectSoundRunning(), 1);
        // Whichever part failed, X3DAudio1_7 is not left loaded.
        EXPECT_EQ(Win32::Stub_GetModuleLoadCount("X3DAudio1_7.dll"), 0);
        ShutdownSoundSystem();
    }
}

// The 2.7 engine class plays the buffers: a looping tone is heard at its level in every hundredth of a second
// of the mixed output, and a 3D buffer gets its reverb from the 2.7 reverb class with the 2.7 presets.
TEST_F(OtherOutputTest, TheXAudio2_7EngineClassPlaysWhenThe28LibraryIsMissing) {
    // Only the 2.8 library is hidden. Manual rendering lets the test pull the mixed output itself
    // through Stub_XAudio2Render.
    Win32::Stub_HideModule("XAudio2_8.dll", true);
    Win32::Stub_XAudio2ManualRender(true);
    WasapiRefusedFlag = 1;
    XAudio2RequestFlag = 1;
    // The start's result is held before the module controls are reset, so the controls are cleared
    // even when ASSERT_TRUE ends the test.
    const bool started = StartSoundSystem() == 0;
    Win32::Stub_ResetModuleControls();
    ASSERT_TRUE(started);
    ASSERT_EQ(SoundWin_IsXAudio2Running(), 1);
    EXPECT_EQ(SoundWin_IsDirectSoundRunning(), 0);
    EXPECT_EQ(XAudio2OutputActive, 1);
    EXPECT_FALSE(LogHas(u"XAudio2_8.dll を使用します"));
    for (const char16_t* line : {u"成功 Ver2.7", u"引き続きインターフェースの初期化処理...  成功", u"X3DAudio.DLL の読み込み中... 成功",
                                 u"Device Name : SDL audio output", u"チャンネル数:2", u"ビット精度:32bit",
                                 u"サンプリングレート:44100Hz", u"XAudio2 の初期化は正常に終了しました"})
        EXPECT_TRUE(LogHas(line)) << std::string(line, line + std::char_traits<char16_t>::length(line));
    // X3DAudio1_7 is loaded once while the engine runs.
    EXPECT_EQ(Win32::Stub_GetModuleLoadCount("X3DAudio1_7.dll"), 1);

    // A 441 Hz square wave at half level, looping.
    SOUNDBUFFER tone{};
    const Win32::WAVEFORMATEX f{Win32::WAVE_FORMAT_PCM, 1, 44100, 44100 * 2, 2, 16, 0};
    ASSERT_EQ(InitSoundBuffer(&tone, 4410 * 2, &f, nullptr, 0), 0);
    void* first = nullptr;
    std::int64_t firstLength = 0;
    ASSERT_EQ(LockSoundBuffer(&tone, 0, 4410 * 2, &first, &firstLength, nullptr, nullptr), 0);
    std::vector<std::int16_t> square(4410);
    // (i / 50) % 2 flips every 50 samples, a period of 100 samples, and 44100 / 100 gives 441 Hz.
    // ±16384 is half of 32768, so the level is 0.5.
    for (int i = 0; i < 4410; ++i) square[i] = static_cast<std::int16_t>((i / 50) % 2 ? -16384 : 16384);
    std::memcpy(first, square.data(), static_cast<std::size_t>(firstLength));
    ASSERT_EQ(UnlockSoundBuffer(&tone, first, firstLength, nullptr, 0), 0);
    ASSERT_EQ(PlaySoundBuffer(&tone, 1), 0);
    // One second of stereo float output: 44100 frames of two floats each.
    std::vector<float> out(2 * 44100);
    Win32::Stub_XAudio2Render(out.data(), 44100);
    // Each 441-frame window is 10 ms and spans about 8.8 half-periods, so its peak must be the
    // tone's 0.5 within 0.01. A window where the loop fell silent would show a lower peak.
    for (int at = 0; at < 44100; at += 441) {
        float peak = 0.0f;
        for (int i = at; i < at + 441; ++i) peak = std::max({peak, std::fabs(out[2 * i]), std::fabs(out[2 * i + 1])});
        ASSERT_NEAR(peak, 0.5f, 0.01f) << "at frame " << at;
    }
    // The looping 0.1 s tone is still playing after a full second of output.
    EXPECT_EQ(IsSoundBufferPlaying(&tone), 1);
    ReleaseSoundBuffer(&tone);

    unsigned char preset[52] = {};
    ASSERT_EQ(SoundWin_Get3DPresetReverbParam(0, preset), 0);
    SOUNDBUFFER spatial{};
    // The 2.7 engine builds this 3D buffer's submix from the 2.7 reverb class. Its parameters must
    // match preset 0 as read above.
    ASSERT_EQ(InitSoundBuffer(&spatial, 4410 * 2, &f, nullptr, 1), 0);
    auto* submix = static_cast<Win32::IXAudio2Voice*>(SoundBufferWin_XAudio2Submix(&spatial));
    ASSERT_NE(submix, nullptr);
    Win32::StubReverbState reverb = Win32::Stub_GetReverbState(submix);
    EXPECT_EQ(std::memcmp(&reverb.Parameters, preset, 52), 0);
    ReleaseSoundBuffer(&spatial);

    ShutdownSoundSystem();
    EXPECT_EQ(SoundWin_IsXAudio2Running(), 0);
    // Shutdown unloads X3DAudio1_7 again.
    EXPECT_EQ(Win32::Stub_GetModuleLoadCount("X3DAudio1_7.dll"), 0);
}

// Without DummyDeviceTest's environment change, DirectSound finds no device. The start still
// returns 0, and the null output runs with the own mixer.
TEST_F(OtherOutputTest, WithoutADeviceDirectSoundFailsAndTheNullOutputRuns) {
    WasapiRefusedFlag = 1;
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_TRUE(LogHas(u"初期化に失敗しました"));
    EXPECT_EQ(SoundWin_IsDirectSoundRunning(), 0);
    EXPECT_EQ(NullSoundOutputActive, 1);
    EXPECT_EQ(OwnMixerActive, 1);
}

}  // namespace
