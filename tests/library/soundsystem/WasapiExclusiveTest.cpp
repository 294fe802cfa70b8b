// WASAPI in exclusive mode over the fake endpoint: the format search, the initialisation walk, the fallback to
// shared mode, the latency setting and the event-driven play thread.
#include <vector>

#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "tests/library/soundsystem/FakeEndpoint.h"
#include "tests/library/soundsystem/SoundTestLog.h"

using namespace RaZod;
using soundsystemtest::LogHas;
using soundsystemtest::WaitFor;

namespace {

// The exclusive request is turned on after the fake endpoint's own set-up; TearDown clears it and
// the three settings, so the next test starts in shared mode with no latency or rate setting.
class ExclusiveTest : public fakeendpoint::FakeEndpointTest {
protected:
    void SetUp() override {
        FakeEndpointTest::SetUp();
        WasapiExclusiveRequest = 1;
    }
    void TearDown() override {
        FakeEndpointTest::TearDown();
        WasapiExclusiveRequest = 0;
        WasapiSettingsFlag = 0;
        WasapiLatencySetting = 0;
        WasapiSampleRateSetting = 0;
    }
};

// Formats are compared by rate, container bits, valid bits and float subtype only; block alignment
// and channel mask are checked separately in the search test.
struct Shape {
    Win32::DWORD rate;
    Win32::WORD bits, valid;
    bool isFloat;
};
bool operator==(const Shape& a, const Shape& b) {
    return a.rate == b.rate && a.bits == b.bits && a.valid == b.valid && a.isFloat == b.isFloat;
}
std::ostream& operator<<(std::ostream& out, const Shape& s) {
    return out << s.rate << "/" << s.bits << "/" << s.valid << (s.isFloat ? " float" : "");
}
// A format counts as float by its IEEE float SubFormat GUID, not by its format tag.
Shape ShapeOf(const Win32::WAVEFORMATEXTENSIBLE& f) {
    return {f.Format.nSamplesPerSec, f.Format.wBitsPerSample, f.wValidBitsPerSample,
            Win32::IsEqualGUID(f.SubFormat, Win32::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)};
}
std::vector<Shape> Shapes(const std::vector<Win32::WAVEFORMATEXTENSIBLE>& formats) {
    std::vector<Shape> out;
    for (const auto& f : formats) out.push_back(ShapeOf(f));
    return out;
}

// The search first asks the requested rate at 16 bits, then the five encodings in order for each
// of 44100, 48000, 88200 and 96000, so 96000 float is question 1 + 5×4 = 21, the last one.
TEST(ExclusiveRules, TheFormatSearchOrderAndTheLatencyRule) {
    // Every format the search asks about, until a device that takes only 96000 Hz float says yes.
    static std::vector<Shape> asked;
    asked.clear();
    Win32::WAVEFORMATEXTENSIBLE found{};
    int searched = 0;
    ASSERT_EQ(SoundWin_FindExclusiveFormat(
                  22050,
                  [](const Win32::WAVEFORMATEXTENSIBLE& f) {
                      asked.push_back(ShapeOf(f));
                      // Every asked format is stereo: the block alignment is two samples of the
                      // container size, for example 2×32/8 = 8 bytes.
                      EXPECT_EQ(f.Format.nBlockAlign, 2 * f.Format.wBitsPerSample / 8);
                      EXPECT_EQ(f.Format.nAvgBytesPerSec, f.Format.nBlockAlign * f.Format.nSamplesPerSec);
                      EXPECT_EQ(f.dwChannelMask, 3u);
                      return ShapeOf(f) == Shape{96000, 32, 32, true};
                  },
                  &found, &searched),
              0);
    EXPECT_EQ(searched, 1);
    ASSERT_EQ(asked.size(), 1u + 5u * 4u);
    EXPECT_EQ(asked[0], (Shape{22050, 16, 16, false}));
    const Shape order[5] = {{0, 16, 16, false}, {0, 24, 24, false}, {0, 32, 24, false}, {0, 32, 32, false},
                            {0, 32, 32, true}};
    const Win32::DWORD rates[4] = {44100, 48000, 88200, 96000};
    for (int r = 0; r < 4; ++r)
        for (int e = 0; e < 5; ++e) {
            Shape want = order[e];
            want.rate = rates[r];
            EXPECT_EQ(asked[1 + 5 * r + e], want);
        }
    // When no format is accepted, the search returns -1.
    EXPECT_EQ(SoundWin_FindExclusiveFormat(44100, [](const Win32::WAVEFORMATEXTENSIBLE&) { return false; }, &found,
                                           &searched),
              -1);

    struct Latency {
        int flag, setting;
        Win32::REFERENCE_TIME want;
    };
    // With 100000 and 30000 as the last two arguments: flag 1 with 20000 is raised to 30000, 50000
    // is kept, -1 gives 100000, 0 gives 30000, and flag 0 always gives 100000.
    for (Latency c : {Latency{1, 20000, 30000}, Latency{1, 50000, 50000}, Latency{1, -1, 100000},
                      Latency{0, 50000, 100000}, Latency{1, 0, 30000}})
        EXPECT_EQ(SoundWin_WasapiLatency(c.flag, c.setting, 100000, 30000), c.want) << c.flag << " " << c.setting;
}

TEST_F(ExclusiveTest, ADeviceRefusing44100TakesTheFirst48000Format) {
    // The device takes only 48000 Hz at 16 bits, so the 44100 questions fail and the first 48000
    // encoding wins.
    fakeendpoint::S().exclusiveAccepts = [](const Win32::WAVEFORMATEXTENSIBLE& f) {
        return f.Format.nSamplesPerSec == 48000 && f.Format.wBitsPerSample == 16;
    };
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_EQ(Shapes(fakeendpoint::S().initializedFormats), (std::vector<Shape>{{48000, 16, 16, false}}));
    EXPECT_EQ(fakeendpoint::S().lastMode, Win32::AUDCLNT_SHAREMODE_EXCLUSIVE);
    EXPECT_EQ(fakeendpoint::S().lastFlags, Win32::AUDCLNT_STREAMFLAGS_EVENTCALLBACK);
    // 100000 in REFERENCE_TIME's 100-ns units is 10 ms, which is 480 frames at 48000 Hz.
    EXPECT_EQ(fakeendpoint::S().lastDuration, 100000);
    EXPECT_EQ(fakeendpoint::S().lastPeriodicity, 100000);
    EXPECT_NE(fakeendpoint::S().event, nullptr);
    EXPECT_EQ(MixerOutputFormat.SampleRate, 48000u);
    EXPECT_EQ(MixerOutputFormat.ValidBits, 16);
    EXPECT_EQ(MixerOutputFormat.Float, 0);
    EXPECT_TRUE(LogHas(u"デバイスが指定のフォーマットに非対応だったため他のフォーマットでの初期化を試みます"));
    EXPECT_TRUE(LogHas(u"動作モード         : 排他モード"));
    EXPECT_EQ(WasapiExclusiveRequest, 1);

    // The engine's signal makes the thread fill the whole buffer.
    const std::size_t before = fakeendpoint::Requests().size();
    // Signalling the event the client registered wakes the play thread, which asks for the whole
    // 480-frame buffer.
    Win32::SetEvent(fakeendpoint::S().event);
    EXPECT_TRUE(WaitFor([&] { return fakeendpoint::Requests().size() > before; }));
    EXPECT_EQ(fakeendpoint::Requests().back(), 480u);
}

TEST_F(ExclusiveTest, OnlyFloatIsFoundAtTheFifthFormatOfTheFirstRate) {
    // Only 44100 float is accepted: after the requested-rate question, that is the fifth of the
    // five 44100 encodings, so six questions in all.
    fakeendpoint::S().exclusiveAccepts = [](const Win32::WAVEFORMATEXTENSIBLE& f) {
        return f.Format.nSamplesPerSec == 44100 &&
               Win32::IsEqualGUID(f.SubFormat, Win32::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    };
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_EQ(fakeendpoint::S().askedFormats.size(), 6u);
    EXPECT_EQ(Shapes(fakeendpoint::S().initializedFormats), (std::vector<Shape>{{44100, 32, 32, true}}));
    EXPECT_EQ(MixerOutputFormat.Float, 1);
}

// No exclusiveAccepts is set here, so the search finds nothing; the start activates a second
// client in shared mode and clears the exclusive request.
TEST_F(ExclusiveTest, NoFormatFallsBackToSharedMode) {
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_TRUE(LogHas(u"WASAPI の排他モードがサポートするフォーマットが見つかりませんでした"));
    EXPECT_TRUE(LogHas(u"排他モードの初期化に失敗したので共有モードの初期化を試行します"));
    EXPECT_TRUE(LogHas(u"動作モード         : 共有モード"));
    EXPECT_EQ(fakeendpoint::S().lastMode, Win32::AUDCLNT_SHAREMODE_SHARED);
    EXPECT_EQ(WasapiExclusiveRequest, 0);
    EXPECT_EQ(WasapiRefusedFlag, 0);
    EXPECT_EQ(NullSoundOutputActive, 0);
    EXPECT_EQ(fakeendpoint::S().activations.load(), 2);
}

TEST_F(ExclusiveTest, AFailedInitialisationWalksTheFormatsFromTheirStart) {
    fakeendpoint::S().exclusiveAccepts = [](const Win32::WAVEFORMATEXTENSIBLE&) { return true; };
    // Three failing Initialize calls each get a new client and retry from the start of the list:
    // the requested 16-bit format, then 44100 at 16 and 24 bits, until 32/24 succeeds.
    fakeendpoint::S().exclusiveInitResults = {Win32::E_FAIL, Win32::E_FAIL, Win32::E_FAIL};
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_EQ(Shapes(fakeendpoint::S().initializedFormats),
              (std::vector<Shape>{{44100, 16, 16, false},
                                  {44100, 16, 16, false},
                                  {44100, 24, 24, false},
                                  {44100, 32, 24, false}}));
    EXPECT_TRUE(LogHas(u"フォーマットに変更があったためフォーマット情報を再出力"));
    EXPECT_EQ(MixerOutputFormat.ContainerBits, 32);
    EXPECT_EQ(MixerOutputFormat.ValidBits, 24);
    EXPECT_EQ(fakeendpoint::S().activations.load(), 4);  // a new client for every retry
}

TEST_F(ExclusiveTest, EveryFormatFailingToInitialiseFallsBackToSharedMode) {
    fakeendpoint::S().exclusiveAccepts = [](const Win32::WAVEFORMATEXTENSIBLE&) { return true; };
    // 1 + 5×6 = 31 failures cover the requested format and five encodings at six rates, the last
    // being 192000 float, after which the start falls back to shared mode.
    fakeendpoint::S().exclusiveInitResults.assign(1 + 5 * 6, Win32::E_FAIL);
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_EQ(fakeendpoint::S().initializedFormats.size(), 31u);
    EXPECT_EQ(ShapeOf(fakeendpoint::S().initializedFormats.back()), (Shape{192000, 32, 32, true}));
    EXPECT_TRUE(LogHas(u"排他モードでの初期化に失敗したので共有モードでの初期化を試行します"));
    EXPECT_EQ(fakeendpoint::S().lastMode, Win32::AUDCLNT_SHAREMODE_SHARED);
    EXPECT_EQ(WasapiExclusiveRequest, 0);
}

TEST_F(ExclusiveTest, TheLatencySettingIsHeldAtTheMinimumPeriod) {
    fakeendpoint::S().exclusiveAccepts = [](const Win32::WAVEFORMATEXTENSIBLE&) { return true; };
    // The 20000 latency is below the 30000 minimum and is held there, logged as 3.000 ms; the
    // 96000 rate setting makes 96000 at 16 bits the first format asked, and it is accepted.
    WasapiSettingsFlag = 1;
    WasapiLatencySetting = 20000;
    WasapiSampleRateSetting = 96000;
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_EQ(fakeendpoint::S().lastDuration, 30000);
    EXPECT_EQ(fakeendpoint::S().lastPeriodicity, 30000);
    EXPECT_TRUE(LogHas(u"遅延時間           : 3.000 ms"));
    EXPECT_EQ(Shapes(fakeendpoint::S().initializedFormats), (std::vector<Shape>{{96000, 16, 16, false}}));
}

}  // namespace
