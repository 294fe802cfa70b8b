// Opening audio where no device can be had: one line on standard error says so (once per process, whichever
// stand-in asked), the stand-in answers in its "no sound card" form, and the system sound library says nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Platform/Win32/sound/SdlAudioOpen.h"
#include "Platform/Win32/sound/WaveOut.h"

using namespace Win32;

namespace {

constexpr char kNotice[] = "Audio: no audio device was found (";

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Opens waveOut three times with SDL's audio driver `driver`; what reached standard error meanwhile (the file
// descriptor, so the sound library's own printing counts too), or "opened" when a device opened after all.
std::string OpenWithDriver(const char* driver) {
    setenv("SDL_AUDIODRIVER", driver, 1);
    unsetenv("RAZOD_AUDIO");
    Stub_ForgetNoAudioNotice();
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
    testing::internal::CaptureStderr();
    bool opened = false;
    for (int i = 0; i < 3; ++i) {
        HWAVEOUT device = nullptr;
        const MMRESULT result = waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
        if (result == MMSYSERR_NOERROR) {
            waveOutClose(device);
            opened = true;
        } else {
            EXPECT_EQ(result, MMSYSERR_NODRIVER) << driver;
        }
    }
    const std::string told = testing::internal::GetCapturedStderr();
    return opened ? "opened" : told;
}

TEST(NoAudioDevice, OneLineSaysSoAndTheSoundLibraryIsQuiet) {
    const char* kept = std::getenv("SDL_AUDIODRIVER");
    const std::string keptDriver = kept ? kept : "";
    // No driver that SDL knows: SDL's audio cannot start at all.
    std::string told = OpenWithDriver("no-such-driver");
    EXPECT_EQ(Count(told, kNotice), 1) << told;
    EXPECT_NE(told.find("the game plays without sound\n"), std::string::npos) << told;
    EXPECT_EQ(Count(told, "\n"), 1) << told;
    // The system sound library where it is, on a machine without a sound card (there it opens, and this part
    // has nothing to check).
    told = OpenWithDriver("alsa");
    if (told != "opened") {
        EXPECT_EQ(Count(told, kNotice), 1) << told;
        EXPECT_EQ(told.find("ALSA lib"), std::string::npos) << told;
        EXPECT_EQ(Count(told, "\n"), 1) << told;
    }
    if (kept) setenv("SDL_AUDIODRIVER", keptDriver.c_str(), 1); else unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
