// MIDI music of the platform: DirectMusic as the output (its fallbacks, failures and port report) with the demo's
// piece played as a segment, and the MCI sequencer playing a temporary file, notifying the window and looping.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Library/Main/DxHandle.h"
#include "Library/Main/DxSound.h"
#include "Library/Main/DxSoundHandle.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/DxSoundSystem.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/kernel/TextUtf.h"
#include "Platform/Win32/sound/DirectMusic.h"
#include "Platform/Win32/sound/DirectSound.h"
#include "Platform/Win32/sound/Mci.h"
#include "Platform/Win32/user/User32.h"
#include "tests/library/soundsystem/SoundTestLog.h"
#include "tools/sound/MidiWriter.h"

using namespace RaZod;
using soundsystemtest::LogHas;
using soundsystemtest::SoundLayerTest;
using soundsystemtest::WaitFor;
namespace fs = std::filesystem;

namespace {

// Reads the whole file named by DEMO_MIDI_FILE as raw bytes; if it cannot be opened, the stream
// iterators read nothing and the vector is empty.
std::vector<std::uint8_t> DemoPiece() {
    std::ifstream in(DEMO_MIDI_FILE, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Checks run only when one of these General MIDI sound fonts exists, because without one the
// synthesiser has no instruments and so no loudness to measure.
bool HaveSoundFont() {
    return fs::exists("/usr/share/sounds/sf2/default-GM.sf2") || fs::exists("/usr/share/sounds/sf2/FluidR3_GM.sf2");
}

// Loudness as the root mean square of the samples. An empty vector gives 0 instead of dividing by
// zero. Example: {0.5, -0.5} gives sqrt((0.25 + 0.25) / 2) = 0.5.
double Rms(const std::vector<float>& samples) {
    double sum = 0;
    for (float v : samples) sum += static_cast<double>(v) * v;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// Clears under the log lock so it cannot race the sound layer's logging. Each looped case starts
// from an empty log, so LogHas sees only that case's lines.
void ClearLog() {
    std::lock_guard<std::mutex> hold(soundsystemtest::LogLock());
    soundsystemtest::LogText().clear();
}

// `seconds` of the DirectSound device that renders by hand.
std::vector<float> Render(double seconds) {
    // Two floats per frame (stereo) at 44100 frames a second. Example: 0.2 seconds is 8820 frames,
    // 17640 floats.
    std::vector<float> out(2 * static_cast<std::size_t>(seconds * 44100));
    // Steps through the output in blocks of 1024 frames and cuts the last block to what is left.
    // Example: 8820 frames are eight blocks of 1024 and one of 628.
    for (std::size_t done = 0; done < out.size(); done += 2 * 1024) {
        const int frames = static_cast<int>(std::min<std::size_t>(1024, (out.size() - done) / 2));
        // With manual rendering on, the device advances only inside this call. Play positions,
        // buffer ends and MCI ends therefore move only as a test calls Render.
        Win32::Stub_DirectSoundRender(out.data() + done, frames);
    }
    return out;
}

// The files in a folder.
std::set<std::string> FilesIn(const fs::path& folder) {
    std::set<std::string> names;
    // The error_code overload makes a missing folder give an empty set instead of throwing.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) names.insert(entry.path().filename().string());
    return names;
}

// Fixture that puts the DirectSound device into manual rendering, so time passes only through
// Render. It owns at most one music handle, in music_, which is deleted on tear-down.
class MidiMusicTest : public SoundLayerTest {
protected:
    void SetUp() override {
        SoundLayerTest::SetUp();
        Win32::Stub_DirectSoundManualRender(true);
    }
    void TearDown() override {
        // A negative music_ means no handle is held, either because none was made or because a
        // test gave it up to the shutdown.
        if (music_ >= 0) Handle_Delete(music_, 0, 0);
        music_ = -1;
        SoundLayerTest::TearDown();
        // Puts back each global and switch that tests change, so the next test starts in mode 0
        // with every DirectMusic class allowed and no input port.
        SoundOutputMode = 0;
        Win32::Stub_DirectSoundManualRender(false);
        Win32::Stub_RefuseDirectMusicClasses(0);
        Win32::Stub_DirectMusicInputPort(false);
    }
    // A music handle holding a copy of `image`, as a music load leaves it.
    MusicHandleRecord* MusicWith(const std::vector<std::uint8_t>& image) {
        music_ = Handle_Add(HandleType_Music, 0, -1);
        // Handle_Add fails with a negative value; callers then get nullptr and stop on their
        // ASSERT.
        if (music_ < 0) return nullptr;
        auto* record = reinterpret_cast<MusicHandleRecord*>(Handle_GetRecord(music_));
        // The record gets its own DXALLOC copy, so the caller's vector may be a temporary.
        // musicDataBytes is set to exactly the copied size.
        record->musicData = DXALLOC(image.size());
        std::memcpy(record->musicData, image.data(), image.size());
        record->musicDataBytes = static_cast<int>(image.size());
        return record;
    }
    int music_ = -1;
};

// Refusal code 1 blocks the loader and code 2 the performance. In both cases the start still
// succeeds in mode 1 but drops to mode 0, with no DirectMusic objects and the plain output ready.
TEST_F(MidiMusicTest, WithoutLoaderOrPerformanceTheChoiceFallsBackToTheNormalOutput) {
    struct Case {
        Win32::DWORD refused;
        const char16_t* line;
    };
    for (const Case& c : {Case{1, u"DirectMusicLoader8 オブジェクトの作成に失敗しました"},
                          Case{2, u"DirectMusicPerformance オブジェクトの作成に失敗しました"}}) {
        ClearLog();
        Win32::Stub_RefuseDirectMusicClasses(c.refused);
        SoundOutputMode = 1;
        ASSERT_EQ(StartSoundSystem(), 0) << c.refused;
        EXPECT_EQ(SoundOutputMode, 0);
        EXPECT_TRUE(LogHas(u"DirectSound8 の初期化を行います"));
        EXPECT_TRUE(LogHas(c.line)) << c.refused;
        // The extra fallback line is expected only when the loader is refused, not when the
        // performance is.
        EXPECT_EQ(LogHas(u"前バージョンでの初期化処理に移ります"), c.refused == 1);
        EXPECT_EQ(DirectMusicLoader, nullptr);
        EXPECT_EQ(DirectMusicPerformance, nullptr);
        EXPECT_EQ(SoundOutputReady(), 1);
        ShutdownSoundSystem();
    }
}

// Code 4, with a device, fails when getting the DirectMusic object. Code 0 without manual
// rendering has no device, so the performance cannot initialise. Both make the start return -1 and
// leave the loader, the performance and the DirectSound object null.
TEST_F(MidiMusicTest, LaterFailuresEndTheSoundStartWithNothingLeft) {
    struct Case {
        Win32::DWORD refused;
        bool device;
        const char16_t* line;
    };
    for (const Case& c : {Case{4, true, u"DirectMusic オブジェクトの取得に失敗しました"},
                          Case{0, false, u"DirectMusicPerformanceオブジェクトの初期化に失敗しました"}}) {
        Win32::Stub_RefuseDirectMusicClasses(c.refused);
        Win32::Stub_DirectSoundManualRender(c.device);  // without it (RAZOD_AUDIO=null) there is no device
        SoundOutputMode = 1;
        EXPECT_EQ(StartSoundSystem(), -1);
        EXPECT_TRUE(LogHas(c.line));
        EXPECT_EQ(SoundOutputReady(), 0);
        EXPECT_EQ(DirectMusicLoader, nullptr);
        EXPECT_EQ(DirectMusicPerformance, nullptr);
        EXPECT_EQ(DirectSoundObject, nullptr);
    }
}

// Mode 2 with an input port: the report logs the output port as Device0 before the input port as
// Device1. The own mixer stays off, and shutdown releases both the performance and the DirectSound
// object.
TEST_F(MidiMusicTest, ThePortReportListsOutputThenInput) {
    Win32::Stub_DirectMusicInputPort(true);
    SoundOutputMode = 2;
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_TRUE(LogHas(u"Output port  Device0:FluidSynth software synthesiser "));
    EXPECT_TRUE(LogHas(u"Input port  Device1:MIDI input "));

    EXPECT_NE(DirectMusicPerformance, nullptr);
    EXPECT_NE(DirectSoundObject, nullptr);
    EXPECT_EQ(OwnMixerActive, 0);
    EXPECT_EQ(SoundOutputMode, 2);
    ShutdownSoundSystem();
    EXPECT_EQ(DirectMusicPerformance, nullptr);
    EXPECT_EQ(DirectSoundObject, nullptr);
}

TEST_F(MidiMusicTest, SoundBuffersPlayThroughThePerformancesDirectSound) {
    SoundOutputMode = 1;
    ASSERT_EQ(StartSoundSystem(), 0);
    SOUNDBUFFER buffer{};
    const Win32::WAVEFORMATEX f{Win32::WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    // 2205 * 2 bytes of 16-bit mono at 22050 Hz is 0.1 seconds of sound, so the 0.2 seconds
    // rendered below plays it through to its end.
    ASSERT_EQ(InitSoundBuffer(&buffer, 2205 * 2, &f, nullptr, 0), 0);
    EXPECT_NE(buffer.platformBuffer, nullptr);
    PlaySoundBuffer(&buffer, 0);
    EXPECT_EQ(IsSoundBufferPlaying(&buffer), 1);
    Render(0.2);  // the device moves a DirectSound buffer only as it renders
    EXPECT_EQ(IsSoundBufferPlaying(&buffer), 0);
    ReleaseSoundBuffer(&buffer);
}

// Mode 3 has no music path, so play and the playing query both answer -1, even for a zeroed
// record.
TEST_F(MidiMusicTest, UnknownModesHaveNoMusicState) {
    MusicHandleRecord record{};
    SoundOutputMode = 3;
    EXPECT_EQ(MusicWin_IsPlaying(&record), -1);
    EXPECT_EQ(MusicWin_Play(&record, 0), -1);
}

// The demo segment must be audible over 3 seconds. ProcessMusicHandles then records it as started,
// and after StopMusicHandle the next 0.5 seconds is exact silence.
TEST_F(MidiMusicTest, TheDemoPieceSoundsAsADirectMusicSegmentUntilStopped) {
    if (!HaveSoundFont()) GTEST_SKIP() << "no General MIDI sound font";
    SoundOutputMode = 1;
    ASSERT_EQ(StartSoundSystem(), 0);
    MusicHandleRecord* record = MusicWith(DemoPiece());
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(MusicWin_Play(record, 0), 0);
    EXPECT_NE(record->musicPlatformObject, nullptr);
    EXPECT_GT(Rms(Render(3.0)), 0.005);
    ProcessMusicHandles();
    EXPECT_EQ(record->musicStarted, 1);
    EXPECT_EQ(CheckMusicHandlePlaying(music_), 1);
    EXPECT_EQ(StopMusicHandle(music_), 0);
    EXPECT_EQ(Rms(Render(0.5)), 0.0);
    EXPECT_EQ(CheckMusicHandlePlaying(music_), 0);
    // A damaged image makes no segment.
    record->musicDataBytes = 20;
    // Play on the record that was shortened to 20 bytes answers -1.
    EXPECT_EQ(MusicWin_Play(record, 0), -1);
    EXPECT_EQ(record->musicPlatformObject, nullptr);
}

// A 0.3-second note checked right after play is both started and playing. After 1 second of
// rendering the segment has ended, and the next ProcessMusicHandles clears musicPlaying.
TEST_F(MidiMusicTest, ASegmentThatEndsIsSeenPlayingThenStopped) {
    SoundOutputMode = 2;
    ASSERT_EQ(StartSoundSystem(), 0);
    MusicHandleRecord* record = MusicWith(SoundTools::MidiNoteSong(69, 0.3));
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(MusicWin_Play(record, 0), 0);
    ProcessMusicHandles();
    EXPECT_EQ(record->musicStarted, 1);
    EXPECT_EQ(record->musicPlaying, 1);
    Render(1.0);
    ProcessMusicHandles();
    EXPECT_EQ(record->musicPlaying, 0);
    EXPECT_EQ(CheckMusicHandlePlaying(music_), 0);
}

// With manual rendering off and RAZOD_AUDIO unset, output goes to SDL's disk driver, which writes
// to the file named by SDL_DISKAUDIOFILE. The test polls that file for up to 120 seconds until it
// holds sound.
TEST_F(MidiMusicTest, TheDemoPieceThroughDirectMusicReachesSdlsDiskDriver) {
    if (!HaveSoundFont()) GTEST_SKIP() << "no General MIDI sound font";
    Win32::Stub_DirectSoundManualRender(false);
    unsetenv("RAZOD_AUDIO");
    // The steady-clock count in the name keeps separate runs from sharing one capture file.
    const fs::path capture = fs::temp_directory_path() / ("razod-dmusic-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".raw");
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    // The previous driver is kept so it can be put back later; an unset one is put back as an
    // empty string.
    const std::string oldDriver = driver ? driver : "";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    SoundOutputMode = 1;
    const int started = StartSoundSystem();
    bool heard = false;
    // The environment is restored below whether or not the start worked, so the check on started
    // waits until after the cleanup.
    if (started == 0) {
        MusicHandleRecord* record = MusicWith(DemoPiece());
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(MusicWin_Play(record, 1), 0);
        // The driver writes 32-bit float stereo as it plays, in real time.
        heard = WaitFor(
            [&] {
                std::ifstream in(capture, std::ios::binary);
                std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
                // Only whole floats are read: 1 to 3 trailing bytes of a write still in progress
                // are dropped.
                std::vector<float> samples(bytes.size() / 4);
                std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
                return Rms(samples) > 0.001;
            },
            120.0);
        // Shutting down before the capture is removed stops the driver writing to that file.
        ShutdownSoundSystem();
    }
    setenv("SDL_AUDIODRIVER", oldDriver.c_str(), 1);
    unsetenv("SDL_DISKAUDIOFILE");
    std::error_code error;
    fs::remove(capture, error);
    ASSERT_EQ(started, 0);
    EXPECT_TRUE(heard);
}

// ---- MCI ----

std::vector<Win32::MSG>& Notifications() {
    // A function-local static, so that NotifyProc, a plain function with no state, can record into
    // it. The fixture clears it for each test.
    static std::vector<Win32::MSG> seen;
    return seen;
}

// Window procedure of the test window. It records each MM_MCINOTIFY before handing it to the
// library's procedure, which handles the end of play; every other message gets default handling.
Win32::LRESULT NotifyProc(Win32::HWND window, Win32::UINT message, Win32::WPARAM wParam, Win32::LPARAM lParam) {
    if (message == Win32::MM_MCINOTIFY) {
        Notifications().push_back(Win32::MSG{window, message, wParam, lParam, 0, {}});
        return WindowProc(window, message, wParam, lParam);  // the main window's procedure
    }
    return Win32::DefWindowProcW(window, message, wParam, lParam);
}

// Fixture for the MCI path (mode 0). A popup window is made the main window so it receives MCI
// notifications, and TMPDIR points at a new folder so the temporary MIDI files can be counted.
// Tear-down checks that no device is open and no file is left.
class MciMusicTest : public MidiMusicTest {
protected:
    void SetUp() override {
        MidiMusicTest::SetUp();
        // The static initialiser registers the window class once per process; later SetUps reuse
        // it.
        static bool registered = [] {
            Win32::WNDCLASSEXW c{};
            c.cbSize = sizeof c;
            c.lpfnWndProc = NotifyProc;
            c.lpszClassName = u"MciNotifyTestClass";
            return Win32::RegisterClassExW(&c) != 0;
        }();
        ASSERT_TRUE(registered);
        window_ = Win32::CreateWindowExW(0, u"MciNotifyTestClass", u"MCI", Win32::WS_POPUP, 0, 0, 64, 64, nullptr,
                                         nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        // The main window is saved here and restored in TearDown, so the library's notifications
        // go to window_ only during the test.
        savedMain_ = WindowData.MainWindow;
        WindowData.MainWindow = window_;
        Notifications().clear();
        // A temporary folder of this test's own, so that what is left in it is ours.
        const char* tmp = std::getenv("TMPDIR");
        savedTmp_ = tmp ? tmp : "";
        temp_ = fs::temp_directory_path() /
                ("razod-mci-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(temp_);
        setenv("TMPDIR", temp_.c_str(), 1);
        SoundOutputMode = 0;
        ASSERT_EQ(StartSoundSystem(), 0);
    }
    void TearDown() override {
        // The base tear-down runs first and deletes the music handle, which closes the device,
        // while window_ still exists. Pump then handles whatever was posted before the checks.
        MidiMusicTest::TearDown();
        WindowData.MainWindow = savedMain_;
        Win32::DestroyWindow(window_);
        Pump();
        EXPECT_EQ(Win32::Stub_MciOpenDeviceCount(), 0);
        EXPECT_EQ(FilesIn(temp_), std::set<std::string>{}) << "a temporary MIDI file was left";
        if (savedTmp_.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", savedTmp_.c_str(), 1);
        std::error_code error;
        fs::remove_all(temp_, error);
    }
    static void Pump() {
        Win32::MSG m;
        while (Win32::PeekMessageW(&m, nullptr, 0, 0, Win32::PM_REMOVE)) Win32::DispatchMessageW(&m);
    }
    // Renders until the end notification has been handled.
    static bool RenderToTheEnd() {
        // Renders at most 200 steps of 0.1 seconds, which is 20 seconds of sound. Each step pumps
        // messages so that an end notification reaches NotifyProc.
        for (int i = 0; i < 200 && Notifications().empty(); ++i) {
            Render(0.1);
            Pump();
        }
        return !Notifications().empty();
    }
    Win32::HWND window_ = nullptr;
    Win32::HWND savedMain_ = nullptr;
    fs::path temp_;
    std::string savedTmp_;
};

// A 0.5-second note is written to one temporary file in temp_ and played by MCI. The successful
// end notification names the current device, and handling it clears the playing flag, closes the
// device and deletes the file.
TEST_F(MciMusicTest, ThePieceSoundsFromATemporaryFileAndTheEndClosesTheDevice) {
    MusicHandleRecord* record = MusicWith(SoundTools::MidiNoteSong(69, 0.5));
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(MusicWin_Play(record, 0), 0);
    EXPECT_EQ(MciPlayingFlag, 1);
    EXPECT_EQ(MciTempFileFlag, 1);
    // MciTempFilePath is null-terminated UTF-16; it is converted to UTF-8 for std::filesystem.
    const std::string path = Win32::Utf16ToUtf8(MciTempFilePath, static_cast<int>(std::char_traits<char16_t>::length(MciTempFilePath)));
    EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(FilesIn(temp_).size(), 1u);
    EXPECT_EQ(CheckMusicHandlePlaying(music_), 1);
    if (HaveSoundFont()) {
        EXPECT_GT(Rms(Render(0.3)), 0.005);
    }
    ASSERT_TRUE(RenderToTheEnd());
    EXPECT_EQ(Notifications()[0].hwnd, window_);
    EXPECT_EQ(Notifications()[0].wParam, Win32::MCI_NOTIFY_SUCCESSFUL);
    EXPECT_EQ(Notifications()[0].lParam, static_cast<Win32::LPARAM>(MciDeviceId));
    EXPECT_EQ(MciPlayingFlag, 0);
    EXPECT_EQ(CheckMusicHandlePlaying(music_), 0);
    EXPECT_EQ(Win32::Stub_MciOpenDeviceCount(), 0);
    EXPECT_FALSE(fs::exists(path));
}

// With the loop flag set, a successful end leaves the device open and playing again. A stop then
// clears the loop, playing and temporary-file flags and closes the device.
TEST_F(MciMusicTest, WithTheLoopFlagTheEndReplaysFromTheTopUntilStopped) {
    MusicHandleRecord* record = MusicWith(SoundTools::MidiNoteSong(69, 0.3));
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(MusicWin_Play(record, 1), 0);
    ASSERT_TRUE(RenderToTheEnd());
    EXPECT_EQ(Notifications()[0].wParam, Win32::MCI_NOTIFY_SUCCESSFUL);
    EXPECT_EQ(MciPlayingFlag, 1);
    EXPECT_EQ(Win32::Stub_MciOpenDeviceCount(), 1);
    if (HaveSoundFont()) {
        EXPECT_GT(Rms(Render(0.2)), 0.005);
    }
    Notifications().clear();
    ASSERT_TRUE(RenderToTheEnd());  // and again
    EXPECT_EQ(MciPlayingFlag, 1);
    EXPECT_EQ(StopMusicHandle(music_), 0);
    EXPECT_EQ(MciLoopFlag, 0);
    EXPECT_EQ(MciPlayingFlag, 0);
    EXPECT_EQ(MciTempFileFlag, 0);
    EXPECT_EQ(Win32::Stub_MciOpenDeviceCount(), 0);
}

// Aborted and superseded notifications, and a successful one for the next device id, leave play
// where it is, at least 490 ms in after 0.5 seconds of rendering. Only a successful end for the
// current id rewinds the device to 0.
TEST_F(MciMusicTest, OnlyTheCurrentDevicesSuccessfulEndReplays) {
    MusicHandleRecord* record = MusicWith(SoundTools::MidiNoteSong(69, 2.0));
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(MusicWin_Play(record, 1), 0);
    Render(0.5);
    struct Case {
        Win32::WPARAM why;
        Win32::LPARAM device;
    };
    const auto current = static_cast<Win32::LPARAM>(MciDeviceId);
    // Stale notifications: the play goes on where it is.
    for (const Case& c : {Case{Win32::MCI_NOTIFY_ABORTED, current}, Case{Win32::MCI_NOTIFY_SUPERSEDED, current},
                          Case{Win32::MCI_NOTIFY_SUCCESSFUL, current + 1}}) {
        Win32::PostMessageW(window_, Win32::MM_MCINOTIFY, c.why, c.device);
        Pump();
        EXPECT_EQ(MciPlayingFlag, 1);
        EXPECT_GE(Win32::Stub_MciPositionMs(MciDeviceId), 490) << c.why << " " << c.device;
    }
    // All three posted messages reached NotifyProc, so they were handled and ignored rather than
    // lost.
    ASSERT_EQ(Notifications().size(), 3u);
    // The real end replays from the top.
    Win32::PostMessageW(window_, Win32::MM_MCINOTIFY, Win32::MCI_NOTIFY_SUCCESSFUL, current);
    Pump();
    EXPECT_EQ(Win32::Stub_MciPositionMs(MciDeviceId), 0);
    EXPECT_EQ(StopMusicHandle(music_), 0);
    EXPECT_EQ(Win32::Stub_MciOpenDeviceCount(), 0);
}

// Cutting the image to 30 bytes makes play fail before any device opens. No flag is set, no path
// is kept, and tear-down finds no file.
TEST_F(MciMusicTest, ADamagedImageOpensNothingAndLeavesNoFile) {
    std::vector<std::uint8_t> image = SoundTools::MidiNoteSong(69, 0.3);
    image.resize(30);
    MusicHandleRecord* record = MusicWith(image);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(MusicWin_Play(record, 0), -1);
    EXPECT_EQ(MciPlayingFlag, 0);
    EXPECT_EQ(MciTempFileFlag, 0);
    EXPECT_EQ(MciTempFilePath[0], 0);
}

// Shutting down while a looping 2-second piece plays must clear the temporary-file and playing
// flags. Tear-down then confirms that no file is left and no device is open.
TEST_F(MciMusicTest, TheEndOfTheSoundSystemRemovesTheFileOfAPlayingDevice) {
    MusicHandleRecord* record = MusicWith(SoundTools::MidiNoteSong(69, 2.0));
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(MusicWin_Play(record, 1), 0);
    music_ = -1;  // the shutdown deletes the handle, which stops it
    ShutdownSoundSystem();
    EXPECT_EQ(MciTempFileFlag, 0);
    EXPECT_EQ(MciPlayingFlag, 0);
}

}  // namespace
