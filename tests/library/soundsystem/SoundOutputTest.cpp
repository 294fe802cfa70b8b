// The output choice: WASAPI over a fake endpoint (formats, the play thread's top-ups, device changes) and over
// SDL's dummy device, the null output without a device, and the sound timer thread.
#include <atomic>
#include <thread>
#include <vector>

#include "Library/Main/DxHandle.h"
#include "Library/Main/Windows/DxSoundWin.h"
#include "tests/library/soundsystem/FakeEndpoint.h"
#include "tests/library/soundsystem/SoundTestLog.h"

using namespace RaZod;
using soundsystemtest::LogHas;
using soundsystemtest::SoundLayerTest;
using soundsystemtest::WaitFor;
using fakeendpoint::FakeEndpointTest;

namespace {

Win32::WAVEFORMATEX Mono16(int rate) { return {Win32::WAVE_FORMAT_PCM, 1, static_cast<Win32::DWORD>(rate),
                                               static_cast<Win32::DWORD>(rate * 2), 2, 16, 0}; }

// ---- without a device ----

TEST_F(SoundLayerTest, WithoutADeviceTheNullOutputTakesDirectSoundsPlace) {
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_TRUE(LogHas(u"WASAPI の初期化を行います"));
    EXPECT_TRUE(LogHas(u"IMMDevice の取得に失敗しました"));
    EXPECT_TRUE(LogHas(u"音を出さずに動作します"));
    EXPECT_EQ(WasapiRefusedFlag, 1);
    EXPECT_EQ(NullSoundOutputActive, 1);
    EXPECT_EQ(OwnMixerActive, 1);
    EXPECT_EQ(MixerOutputFormat.SampleRate, 44100u);
    EXPECT_EQ(MixerOutputFormat.ValidBits, 16);
    EXPECT_EQ(MixerOutputFormat.Channels, 2);
    EXPECT_EQ(MixerOutputFormat.Float, 0);
    std::uint64_t position = 0, frequency = 0;
    EXPECT_EQ(GetPlatformOutputClock(&position, &frequency), -1);  // no clock without a device
    // A second start of the output while one runs.
    EXPECT_EQ(SoundWin_Start(), -1);
    EXPECT_EQ(NullSoundOutputActive, 1);
    ShutdownSoundSystem();
    EXPECT_EQ(SoundOutputReady(), 0);
    EXPECT_EQ(OwnMixerActive, 0);
}

TEST_F(SoundLayerTest, TheNullOutputsThreadPlaysSoundsToTheirEnd) {
    SoundWin_SetNullOutputThread(1);
    ASSERT_EQ(StartSoundSystem(), 0);
    SOUNDBUFFER buffer{};
    const Win32::WAVEFORMATEX f = Mono16(44100);
    ASSERT_EQ(InitSoundBuffer(&buffer, 4410 * 2, &f, nullptr, 0), 0);  // 0.1 s
    ASSERT_EQ(PlaySoundBuffer(&buffer, 0), 0);
    EXPECT_TRUE(WaitFor([&] { return IsSoundBufferPlaying(&buffer) == 0; }));
    CRITICALSECTION_LOCK(&MixerLock);
    EXPECT_GE(MixedFrameCount, 4410u);
    CRITICALSECTION_UNLOCK(&MixerLock);
    ReleaseSoundBuffer(&buffer);
}

TEST_F(SoundLayerTest, WithTheNullThreadStoppedTheTestMixes) {
    ASSERT_EQ(StartSoundSystem(), 0);
    SOUNDBUFFER buffer{};
    const Win32::WAVEFORMATEX f = Mono16(44100);
    ASSERT_EQ(InitSoundBuffer(&buffer, 1000 * 2, &f, nullptr, 0), 0);
    ASSERT_EQ(PlaySoundBuffer(&buffer, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(MixedFrameCount, 0u);
    std::vector<std::int16_t> out(2 * 1000);
    ASSERT_EQ(MixSoundBuffers(out.data(), out.data() + 1, 4, 999), 0);
    EXPECT_EQ(IsSoundBufferPlaying(&buffer), 1);
    ASSERT_EQ(MixSoundBuffers(out.data(), out.data() + 1, 4, 2), 0);
    EXPECT_EQ(IsSoundBufferPlaying(&buffer), 0);
    ReleaseSoundBuffer(&buffer);
}

// ---- the timer thread ----

TEST_F(SoundLayerTest, OneLogicalProcessorHasNoTimerThread) {
    WindowData.ProcessorCount = 1;
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_EQ(SoundWin_GetTimerThreadState(), 2);
    EXPECT_EQ(SoundWin_StopTimerThread(), 0);
}

TEST_F(SoundLayerTest, TheTimerThreadRunsUntilTheShutdownStopsIt) {
    WindowData.ProcessorCount = 4;
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_EQ(SoundWin_GetTimerThreadState(), 0);
    // Its pruning pass takes a finished sound off the playing list.
    const int handle = Handle_Add(HandleType_Sound, 0, -1);
    auto* record = reinterpret_cast<SoundHandleRecord*>(Handle_GetRecord(handle));
    record->bufferCount = 1;
    const Win32::WAVEFORMATEX f = Mono16(44100);
    ASSERT_EQ(InitSoundBuffer(&record->buffers[0], 64, &f, nullptr, 0), 0);
    CRITICALSECTION_LOCK(&PlayingSoundListLock);
    HandleList_Add(&PlayingSoundList.head, &record->playingListNode, handle, record);
    record->onPlayingList = 1;
    CRITICALSECTION_UNLOCK(&PlayingSoundListLock);
    EXPECT_TRUE(WaitFor([&] {
        CRITICALSECTION_LOCK(&PlayingSoundListLock);
        const int on = record->onPlayingList;
        CRITICALSECTION_UNLOCK(&PlayingSoundListLock);
        return on == 0;
    }));
    ShutdownSoundSystem();
    EXPECT_EQ(SoundWin_GetTimerThreadState(), 2);
}

// A pass held up past the shutdown's wait limit (here by another thread holding the "SoftSound" lock): the
// shutdown waits for the thread to stop before it takes down what the thread uses, and says who held it.
TEST_F(SoundLayerTest, TheShutdownWaitsForATimerThreadHeldUpInItsPass) {
    WindowData.ProcessorCount = 4;
    ASSERT_EQ(StartSoundSystem(), 0);
    CriticalSectionRecord* softSoundLock = &HandleManageArray[HandleType_SoftSound].Lock;
    std::atomic<int> held{0};
    std::atomic<int> handle{-1};
    std::atomic<int> shutDown{0};
    bool endWentOn = false;
    std::thread holder([&] {
        CRITICALSECTION_LOCK(softSoundLock);
        held.store(1);
        // The stop says who holds the thread once it has waited past its limit. An end that went on without the
        // thread would now delete the sound handles while the lock is still held.
        WaitFor([&] { return shutDown.load() == 1 || LogHas(u"SoftSound の最後のロック"); }, 120.0);
        endWentOn = WaitFor([&] { return Handle_GetRecord(handle.load()) == nullptr; }, 1.0);
        CRITICALSECTION_UNLOCK(softSoundLock);
    });
    ASSERT_TRUE(WaitFor([&] { return held.load() == 1; }));
    // A finished sound on the playing list: the pass that takes it off goes on to wait for the held lock. A pass
    // that began before the sound was added already waits there without taking it off; either way the thread is
    // held up in its pass, so the wait below only gives it the time to get there.
    handle.store(Handle_Add(HandleType_Sound, 0, -1));
    auto* record = reinterpret_cast<SoundHandleRecord*>(Handle_GetRecord(handle.load()));
    record->bufferCount = 1;
    const Win32::WAVEFORMATEX f = Mono16(44100);
    ASSERT_EQ(InitSoundBuffer(&record->buffers[0], 64, &f, nullptr, 0), 0);
    CRITICALSECTION_LOCK(&PlayingSoundListLock);
    HandleList_Add(&PlayingSoundList.head, &record->playingListNode, handle.load(), record);
    record->onPlayingList = 1;
    CRITICALSECTION_UNLOCK(&PlayingSoundListLock);
    WaitFor([&] {
        CRITICALSECTION_LOCK(&PlayingSoundListLock);
        const int on = record->onPlayingList;
        CRITICALSECTION_UNLOCK(&PlayingSoundListLock);
        return on == 0;
    });

    ShutdownSoundSystem();
    shutDown.store(1);
    holder.join();
    EXPECT_FALSE(endWentOn) << "the end went on while the thread still ran";
    EXPECT_EQ(SoundWin_GetTimerThreadState(), 2);
    EXPECT_EQ(SoundSystem_IsStarted(), 0);
    EXPECT_TRUE(LogHas(u"サウンドタイマースレッドの終了"));
    EXPECT_FALSE(LogHas(u"打ち切りました"));
}

// ---- WASAPI over a fake endpoint ----

struct FormatCase {
    const char* name;
    bool isFloat;
    bool plainTag;
    int expectFloat;
    int expectBits;
};

TEST_F(FakeEndpointTest, TheMixFormatDecidesTheOutputFormat) {
    const FormatCase cases[] = {
        {"extensible float", true, false, 1, 32},
        {"extensible 16-bit integer", false, false, 0, 16},
        {"plain float tag", true, true, 1, 32},
    };
    for (const FormatCase& c : cases) {
        fakeendpoint::Reset(c.isFloat);
        fakeendpoint::S().plainFloatTag = c.plainTag;
        WasapiRefusedFlag = 0;
        ASSERT_EQ(StartSoundSystem(), 0) << c.name;
        EXPECT_EQ(NullSoundOutputActive, 0) << c.name;
        EXPECT_EQ(MixerOutputFormat.Float, c.expectFloat) << c.name;
        EXPECT_EQ(MixInFloat, c.expectFloat) << c.name;
        EXPECT_EQ(MixerOutputFormat.ContainerBits, c.expectBits) << c.name;
        EXPECT_EQ(MixerOutputFormat.SampleRate, 48000u) << c.name;
        EXPECT_EQ(fakeendpoint::S().starts.load(), 1) << c.name;
        ShutdownSoundSystem();
    }
    EXPECT_TRUE(LogHas(u"デバイス名 : Fake Speakers"));
    EXPECT_TRUE(LogHas(u"データ形式         : 浮動小数点型"));
    EXPECT_TRUE(LogHas(u"データ形式         : 整数型"));
    EXPECT_TRUE(LogHas(u"WASAPI の初期化は正常に終了しました"));
}

TEST_F(FakeEndpointTest, ThePlayThreadFillsExactlyTheFreeSpace) {
    fakeendpoint::S().padding = 480;  // full from the start
    ASSERT_EQ(StartSoundSystem(), 0);
    // The start fills the whole buffer with silence once; a full buffer gets nothing more.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    std::vector<Win32::UINT> requests = fakeendpoint::Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], 480u);
    fakeendpoint::S().padding = 100;
    EXPECT_TRUE(WaitFor([] { return fakeendpoint::Requests().size() >= 4; }));
    requests = fakeendpoint::Requests();
    for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(requests[i], 380u) << i;
}

TEST_F(FakeEndpointTest, OnlyARenderConsoleChangeRestartsAndPlayingBuffersGoOn) {
    ASSERT_EQ(StartSoundSystem(), 0);
    SOUNDBUFFER buffer{};
    const Win32::WAVEFORMATEX f = Mono16(48000);
    ASSERT_EQ(InitSoundBuffer(&buffer, 48000 * 2, &f, nullptr, 0), 0);
    ASSERT_EQ(PlaySoundBuffer(&buffer, 1), 0);
    ASSERT_EQ(fakeendpoint::S().activations.load(), 1);
    Win32::IMMNotificationClient* client = fakeendpoint::S().notification;
    ASSERT_NE(client, nullptr);

    struct Change {
        Win32::EDataFlow flow;
        Win32::ERole role;
    };
    for (Change c : {Change{Win32::eCapture, Win32::eConsole}, Change{Win32::eRender, Win32::eMultimedia},
                     Change{Win32::eRender, Win32::eCommunications}, Change{Win32::eAll, Win32::eConsole}}) {
        client->OnDefaultDeviceChanged(c.flow, c.role, u"x");
        RestartWasapiAfterDeviceChange();
        EXPECT_EQ(fakeendpoint::S().activations.load(), 1) << c.flow << " " << c.role;
    }
    client->OnDefaultDeviceChanged(Win32::eRender, Win32::eConsole, u"x");
    RestartWasapiAfterDeviceChange();
    EXPECT_EQ(fakeendpoint::S().activations.load(), 2);
    EXPECT_EQ(fakeendpoint::S().starts.load(), 2);
    EXPECT_EQ(WasapiDeviceChangedFlag.load(), 0);
    EXPECT_EQ(IsSoundBufferPlaying(&buffer), 1);
    EXPECT_EQ(buffer.inMixerList, 1);
    // The new output goes on mixing it.
    const std::uint32_t before = Sound_LoadRelaxed(buffer.playPosition);
    EXPECT_TRUE(WaitFor([&] { return Sound_LoadRelaxed(buffer.playPosition) != before; }));
    ReleaseSoundBuffer(&buffer);
}

TEST_F(FakeEndpointTest, AMissingEndpointGivesTheNullOutput) {
    fakeendpoint::S().endpointMissing = true;
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_TRUE(LogHas(u"IMMDevice の取得に失敗しました"));
    EXPECT_TRUE(LogHas(u"音を出さずに動作します"));
    EXPECT_EQ(NullSoundOutputActive, 1);
    EXPECT_EQ(OwnMixerActive, 1);
    EXPECT_EQ(fakeendpoint::S().notification, nullptr);  // unregistered again
}

TEST_F(FakeEndpointTest, AFailedRestartFallsToTheNullOutput) {
    ASSERT_EQ(StartSoundSystem(), 0);
    fakeendpoint::S().endpointMissing = true;
    fakeendpoint::S().notification->OnDefaultDeviceChanged(Win32::eRender, Win32::eConsole, u"x");
    RestartWasapiAfterDeviceChange();
    EXPECT_EQ(WasapiRefusedFlag, 1);
    EXPECT_EQ(NullSoundOutputActive, 1);
    EXPECT_EQ(OwnMixerActive, 1);
    EXPECT_EQ(SoundOutputReady(), 1);
}

// ---- WASAPI over SDL's dummy device ----

TEST_F(SoundLayerTest, SDLsDummyDeviceRunsAsTheWasapiOutput) {
    unsetenv("RAZOD_AUDIO");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_EQ(NullSoundOutputActive, 0);
    EXPECT_EQ(OwnMixerActive, 1);
    EXPECT_TRUE(LogHas(u"デバイス名 : "));
    EXPECT_TRUE(LogHas(u"WASAPI の初期化は正常に終了しました"));
    SOUNDBUFFER buffer{};
    const Win32::WAVEFORMATEX f = Mono16(44100);
    ASSERT_EQ(InitSoundBuffer(&buffer, 4410 * 2, &f, nullptr, 0), 0);
    ASSERT_EQ(PlaySoundBuffer(&buffer, 1), 0);
    EXPECT_TRUE(WaitFor([&] { return Sound_LoadRelaxed(buffer.playPosition) > 0; }));
    // The stand-in's device change: the pump's step restarts the output and the sound plays on.
    Win32::Stub_SignalDefaultAudioDeviceChange();
    EXPECT_EQ(WasapiDeviceChangedFlag.load(), 1);
    RestartWasapiAfterDeviceChange();
    EXPECT_EQ(NullSoundOutputActive, 0);
    EXPECT_EQ(IsSoundBufferPlaying(&buffer), 1);
    std::uint64_t position = 0, frequency = 0;
    EXPECT_EQ(GetPlatformOutputClock(&position, &frequency), 0);
    EXPECT_EQ(frequency, MixerOutputFormat.SampleRate);
    ReleaseSoundBuffer(&buffer);
}

}  // namespace
