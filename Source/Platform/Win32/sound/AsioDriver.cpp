// The ASIO driver stand-in: two output channels in halves that SDL's callback asks the host to fill in turn.
#include "Platform/Win32/sound/AsioDriver.h"

#include <SDL.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Win32/kernel/Registry.h"
#include "Platform/Win32/kernel/TextUtf.h"
#include "Platform/Win32/sound/AudioEndpoint.h"
#include "Platform/Win32/sound/SdlAudioOpen.h"

namespace Win32 {

namespace {

// Frame limits reported by getBufferSize and enforced by createBuffers; the maximum of 2048 also
// fits the 16-bit SDL sample count that start sets from the buffer size.
constexpr std::int32_t kMinimumFrames = 64;
constexpr std::int32_t kMaximumFrames = 2048;
constexpr std::int32_t kPreferredFrames = 512;
constexpr std::int32_t kGranularity = 64;

// Process-wide test settings; a driver copies ReportedType only in init, so a type stored later
// reaches a driver only at its next init.
std::atomic<ASIOSampleType> ReportedType{ASIOSTFloat32LSB};
std::atomic<bool> RateRefused{false};

// Bytes of one sample and SDL's format for the sample types the driver can play; 0 for the others.
int SampleBytes(ASIOSampleType type, SDL_AudioFormat* format) {
    // The SDL format is written only for the three playable types; callers treat a return of 0 as
    // a type that cannot be played.
    switch (type) {
        case ASIOSTInt16LSB:
            *format = AUDIO_S16LSB;
            return 2;
        case ASIOSTInt32LSB:
            *format = AUDIO_S32LSB;
            return 4;
        case ASIOSTFloat32LSB:
            *format = AUDIO_F32LSB;
            return 4;
        default:
            return 0;
    }
}

// Two buffer halves per channel: the host writes one half inside bufferSwitch and that half is
// then copied out to SDL. The fields below the marked line are touched only by SDL's thread while
// the device is open.
class Driver final : public ComObject<Driver, IASIO> {
public:
    // The driver answers for its class id, as ASIO hosts ask.
    static bool Answers(REFIID interfaceId) { return IsEqualGUID(interfaceId, CLSID_SdlAsioDriver); }
    // The device is closed first so that no callback reads the halves while they are cleared.
    ~Driver() {
        stop();
        if (buffersMade_) disposeBuffers();
    }

    ASIOBool init(void*) override {
        type_ = ReportedType.load();
        return ASIOTrue;
    }
    ASIOError getBufferSize(std::int32_t* minimum, std::int32_t* maximum, std::int32_t* preferred,
                            std::int32_t* granularity) override {
        if (!minimum || !maximum || !preferred || !granularity) return ASE_InvalidParameter;
        *minimum = kMinimumFrames;
        *maximum = kMaximumFrames;
        *preferred = kPreferredFrames;
        *granularity = kGranularity;
        return ASE_OK;
    }
    ASIOError getSampleRate(ASIOSampleRate* rate) override {
        if (!rate) return ASE_InvalidParameter;
        *rate = rate_;
        return ASE_OK;
    }
    ASIOError setSampleRate(ASIOSampleRate rate) override {
        // The range test is written negated so that a NaN rate fails it too and gets ASE_NoClock;
        // while a device is open the rate cannot change, since the device keeps the rate it was
        // opened with.
        if (RateRefused.load() || !(rate >= 8000.0 && rate <= 192000.0)) return ASE_NoClock;
        if (device_ != 0) return ASE_InvalidMode;
        rate_ = rate;
        return ASE_OK;
    }
    ASIOError getChannelInfo(ASIOChannelInfo* info) override {
        if (!info || info->isInput || info->channel < 0 || info->channel > 1) return ASE_InvalidParameter;
        info->isActive = buffersMade_ ? ASIOTrue : ASIOFalse;
        info->channelGroup = 0;
        info->type = type_;
        // snprintf cuts the name to fit the 32-byte field.
        std::snprintf(info->name, sizeof info->name, "%s", info->channel == 0 ? "SDL Left" : "SDL Right");
        return ASE_OK;
    }
    ASIOError createBuffers(ASIOBufferInfo* infos, std::int32_t channels, std::int32_t bufferSize,
                            const ASIOCallbacks* callbacks) override {
        // Buffers are made once; a second call fails until disposeBuffers clears them.
        if (buffersMade_) return ASE_InvalidMode;
        if (!infos || !callbacks || !callbacks->bufferSwitch || channels < 1 || channels > 2 ||
            bufferSize < kMinimumFrames || bufferSize > kMaximumFrames)
            return ASE_InvalidParameter;
        SDL_AudioFormat format = 0;
        sampleBytes_ = SampleBytes(type_, &format);
        // The type is checked before any state changes, so a refusal leaves the driver as it was.
        if (sampleBytes_ == 0) return ASE_InvalidMode;
        for (std::int32_t i = 0; i < channels; ++i)
            if (infos[i].isInput || infos[i].channelNum < 0 || infos[i].channelNum > 1) return ASE_InvalidParameter;
        bufferFrames_ = bufferSize;
        callbacks_ = *callbacks;
        // Both channels get memory even when only one is asked for; each vector holds half 0 then
        // half 1, e.g. 512 frames of 32-bit float give 4096 bytes with half 1 at byte 2048.
        for (int c = 0; c < 2; ++c) memory_[c].assign(static_cast<std::size_t>(bufferSize) * sampleBytes_ * 2, 0);
        // A channel left at -1 is skipped by Fill and stays silent in the zeroed stream.
        channelOf_[0] = channelOf_[1] = -1;
        for (std::int32_t i = 0; i < channels; ++i) {
            const int c = infos[i].channelNum;
            channelOf_[c] = c;
            infos[i].buffers[0] = memory_[c].data();
            infos[i].buffers[1] = memory_[c].data() + static_cast<std::size_t>(bufferSize) * sampleBytes_;
        }
        buffersMade_ = true;
        return ASE_OK;
    }
    ASIOError disposeBuffers() override {
        if (!buffersMade_) return ASE_InvalidMode;
        stop();
        buffersMade_ = false;
        for (auto& m : memory_) m.clear();
        return ASE_OK;
    }
    ASIOError start() override {
        if (!buffersMade_) return ASE_InvalidMode;
        // A second start keeps the running device.
        if (device_ != 0) return ASE_OK;
        if (NullAudioRequested() || !StartSdlAudio()) return ASE_NotPresent;
        SDL_AudioSpec want{};
        // SDL takes a whole number of hertz, so a fractional rate is truncated.
        want.freq = static_cast<int>(rate_);
        SampleBytes(type_, &want.format);
        want.channels = 2;
        want.samples = static_cast<Uint16>(bufferFrames_);
        want.callback = Render;
        want.userdata = this;
        SDL_AudioSpec have{};
        // Putting the cursor at the end of a half makes the first Fill call bufferSwitch(0) before
        // copying anything.
        cursor_ = bufferFrames_;  // the first callback asks for half 0
        next_ = 0;
        device_ = OpenDefaultSdlAudioDevice(&want, &have, 0);
        if (device_ == 0) {
            // The audio subsystem is quit here, the same step stop takes after closing a device.
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return ASE_NotPresent;
        }
        SDL_PauseAudioDevice(device_, 0);
        return ASE_OK;
    }
    ASIOError stop() override {
        if (device_ == 0) return ASE_OK;
        SDL_CloseAudioDevice(device_);  // joins SDL's thread
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device_ = 0;
        return ASE_OK;
    }
    ASIOError outputReady() override { return ASE_OK; }

private:
    static void SDLCALL Render(void* self, Uint8* stream, int length) {
        static_cast<Driver*>(self)->Fill(stream, length);
    }
    void Fill(Uint8* stream, int length) {
        const int frameBytes = 2 * sampleBytes_;
        // E.g. 4096 bytes of stereo float in 8-byte frames give 512 frames.
        const std::int32_t frames = length / frameBytes;
        std::memset(stream, 0, static_cast<std::size_t>(length));
        for (std::int32_t done = 0; done < frames;) {
            // When the current half is used up, the host fills the next half now, on this thread,
            // and it is played at once. With 512-frame halves and 512-frame callbacks every
            // callback switches, alternating 0, 1, 0; with 256-frame callbacks every second one
            // does.
            if (cursor_ >= bufferFrames_) {
                callbacks_.bufferSwitch(next_, ASIOTrue);
                current_ = next_;
                next_ ^= 1;
                cursor_ = 0;
            }
            // Copies up to the end of the callback or of the half, whichever comes first.
            const std::int32_t n = frames - done < bufferFrames_ - cursor_ ? frames - done : bufferFrames_ - cursor_;
            for (int c = 0; c < 2; ++c) {
                if (channelOf_[c] < 0) continue;
                const Uint8* from = memory_[c].data() +
                                    (static_cast<std::size_t>(current_) * bufferFrames_ + cursor_) * sampleBytes_;
                // Each sample goes to its channel's slot in the interleaved stereo frame.
                Uint8* to = stream + static_cast<std::size_t>(done) * frameBytes + c * sampleBytes_;
                for (std::int32_t f = 0; f < n; ++f)
                    std::memcpy(to + static_cast<std::size_t>(f) * frameBytes, from + f * sampleBytes_,
                                static_cast<std::size_t>(sampleBytes_));
            }
            cursor_ += n;
            done += n;
        }
    }

    ASIOSampleType type_ = ASIOSTFloat32LSB;
    ASIOSampleRate rate_ = 44100.0;
    bool buffersMade_ = false;
    int sampleBytes_ = 0;
    std::int32_t bufferFrames_ = 0;
    ASIOCallbacks callbacks_{};
    std::vector<Uint8> memory_[2];  // per channel: half 0, then half 1
    int channelOf_[2] = {-1, -1};
    SDL_AudioDeviceID device_ = 0;
    // SDL's thread only, while the device runs.
    std::int32_t cursor_ = 0;
    int current_ = 0;
    int next_ = 0;
};

// The creating reference is dropped after QueryInterface, so the reference the query hands out
// keeps the driver alive; when the interface is refused, the driver is destroyed here.
HRESULT CreateDriver(REFIID interfaceId, void** out) {
    auto* driver = new Driver();
    const HRESULT result = driver->QueryInterface(interfaceId, out);
    driver->Release();
    return result;
}

// The driver's file is the running program.
std::u16string ProgramPath() {
    char path[4096];
    // readlink does not terminate the path, so one byte is kept free for the terminator; on
    // failure the link's own path is used.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return u"/proc/self/exe";
    path[n] = '\0';
    return Utf8ToUtf16(path);
}

const std::u16string& DriverPath() {
    // A function-local static keeps the string alive for the whole run, so the c_str handed to the
    // registry entry below stays valid.
    static const std::u16string path = ProgramPath();
    return path;
}

ComClassRegistration s_driverClass(CLSID_SdlAsioDriver, CreateDriver);
// The class id string spells the same GUID as CLSID_SdlAsioDriver; the two must change together.
RegistryEntry s_driverClassId(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ASIO\\SDL Audio", u"CLSID",
                              u"{6F3A9C12-58B4-4D2E-9A61-2C7E0B93D415}");
RegistryEntry s_driverDescription(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ASIO\\SDL Audio", u"Description",
                                  u"SDL Audio (ASIO)");
RegistryEntry s_driverFile(HKEY_CLASSES_ROOT, u"CLSID\\{6F3A9C12-58B4-4D2E-9A61-2C7E0B93D415}\\InprocServer32",
                           nullptr, DriverPath().c_str());

}  // namespace

// The stored type is reported as given, even one SampleBytes rejects; createBuffers then answers
// ASE_InvalidMode.
void Stub_SetAsioSampleType(ASIOSampleType type) { ReportedType.store(type); }
void Stub_SetAsioRateRefused(bool refused) { RateRefused.store(refused); }

}  // namespace Win32
