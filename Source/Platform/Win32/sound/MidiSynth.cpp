// The MIDI synthesiser module: song list and player over the FluidSynth sequencer, rendered into an audio endpoint client.
#include "Platform/Win32/sound/MidiSynth.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Win32/sound/AudioEndpoint.h"
#include "Platform/Win32/sound/MidiSequencer.h"
#include "Platform/Win32/sound/MidiSynthSmf.h"
#include "Platform/Win32/kernel/Modules.h"

namespace Win32 {

namespace {

// Implements an exported MIDI player module. Songs are parsed into a list keyed by id, and one
// MidiSequencer plays the chosen song into the default audio endpoint through a shared-mode
// client, or at 48000 Hz into nothing when no endpoint is usable. All player and client state
// lives in one heap State guarded by Lock(), which the render thread, the exported calls and the
// sound-font loader all take. Opening starts the loader, which builds the synthesiser outside the
// lock and hands it to the player, and then the render thread. Closing joins both before it
// releases the client and the synthesiser.
constexpr int kNullRate = 48000;
constexpr REFERENCE_TIME kEndpointBuffer = 500000;  // 50 ms

bool Failed(HRESULT hr) { return hr < 0; }
bool Succeeded(HRESULT hr) { return hr >= 0; }

// Parsed is what the player plays; Image is read only for its size in the information call.
struct Song {
    std::vector<std::uint8_t> Image;
    MidiSong Parsed;
};

// Everything below is guarded by Lock(); the render thread takes it for every chunk it renders.
std::mutex& Lock() {
    static std::mutex* lock = new std::mutex;  // never destroyed: the close at the end of the process needs it
    return *lock;
}

// Rate is the endpoint's mix rate, or kNullRate without one. It stays fixed while open, because a
// lost endpoint is reopened only at that rate.
struct State {
    bool Open = false;
    int Rate = kNullRate;
    MidiSequencer Player;
    std::map<int, std::shared_ptr<const Song>> Songs;
    std::shared_ptr<const Song> Current;  // the song the player was given (kept for its id and image)
    int CurrentId = 0;

    IAudioClient* Client = nullptr;
    IAudioRenderClient* Render = nullptr;
    UINT BufferFrames = 0;
    int SampleKind = 0;  // 0 float, 16 or 32 bit integer
    std::vector<float> Scratch;
};

State& S() {
    static State* state = new State;  // the render thread may outlive static destructors
    return *state;
}

std::thread RenderThread;  // started and joined under ThreadLock()
std::mutex& ThreadLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}
std::thread LoadThread;  // reads the sound font; started and joined under ThreadLock() as well
// Cleared before a render thread starts and set to end it; the loop checks it once per pass.
std::atomic<bool> StopThread{false};
// While set, StartThread starts no thread and the player renders only through Stub_MidiRender.
std::atomic<bool> ManualRender{false};
// Atomic so that the loader thread can read it while the host sets it.
std::atomic<MidiMessageSink> MessageSink{nullptr};

// Each line goes to stderr, and also to the sink when one is set.
void Message(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    if (MidiMessageSink sink = MessageSink.load()) sink(line.c_str());
}

// The module is offered unless RAZOD_MIDI is exactly "none"; an unset variable counts as
// available.
bool ModuleAvailable() {
    const char* midi = std::getenv("RAZOD_MIDI");
    return midi == nullptr || std::strcmp(midi, "none") != 0;
}

// ---- the endpoint client ----

void ReleaseClient(State& s) {
    // The stream is stopped before release. Both pointers end null, so the render loop sees no
    // client, and a call without a client does nothing.
    if (s.Client) s.Client->Stop();
    if (s.Render) s.Render->Release();
    if (s.Client) s.Client->Release();
    s.Client = nullptr;
    s.Render = nullptr;
}

// A started shared-mode client in the endpoint's mix format; false leaves none (the null form).
bool MakeClient(State& s, int wantedRate) {
    IMMDeviceEnumerator* enumerator = nullptr;
    if (Failed(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                                reinterpret_cast<void**>(&enumerator))))
        return false;
    IMMDevice* device = nullptr;
    HRESULT hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);
    enumerator->Release();
    if (Failed(hr)) return false;
    IAudioClient* client = nullptr;
    hr = device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client));
    device->Release();
    if (Failed(hr)) return false;
    WAVEFORMATEX* format = nullptr;
    bool ok = Succeeded(client->GetMixFormat(&format));
    // Stays -1 unless the mix format turns out usable.
    int kind = -1;
    if (ok) {
        bool isFloat = format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
        // An extensible format declares float or integer in its SubFormat, not in the tag.
        if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE)
            isFloat = IsEqualGUID(reinterpret_cast<WAVEFORMATEXTENSIBLE*>(format)->SubFormat,
                                  KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
        if (format->nChannels == 2 && isFloat && format->wBitsPerSample == 32) kind = 0;
        if (format->nChannels == 2 && !isFloat && (format->wBitsPerSample == 16 || format->wBitsPerSample == 32))
            kind = format->wBitsPerSample;
        // Shared mode with a 50 ms buffer and the endpoint's own format, so no conversion is asked
        // of the endpoint.
        ok = kind >= 0 && (wantedRate == 0 || static_cast<int>(format->nSamplesPerSec) == wantedRate) &&
             Succeeded(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, kEndpointBuffer, 0, format, nullptr));
    }
    IAudioRenderClient* render = nullptr;
    UINT frames = 0;
    ok = ok && Succeeded(client->GetBufferSize(&frames)) &&
         Succeeded(client->GetService(IID_IAudioRenderClient, reinterpret_cast<void**>(&render)));
    // When the client does not start, the render service is released here and the client in the
    // block below.
    if (ok && Failed(client->Start())) {
        render->Release();
        ok = false;
    }
    if (!ok) {
        if (format) CoTaskMemFree(format);
        client->Release();
        return false;
    }
    // The rate is read before the format's memory is freed.
    s.Rate = static_cast<int>(format->nSamplesPerSec);
    CoTaskMemFree(format);
    s.Client = client;
    s.Render = render;
    s.BufferFrames = frames;
    s.SampleKind = kind;
    return true;
}

// Integer kinds clamp to -1..1 before scaling, so 1.5 becomes 32767 in 16 bits, while -0.5 gives
// lround(-16383.5) = -16384. Bytes are copied with memcpy, so the buffer's alignment does not
// matter.
void WriteSamples(const State& s, const float* from, BYTE* to, UINT frames) {
    const std::size_t count = 2 * static_cast<std::size_t>(frames);
    if (s.SampleKind == 0) {
        std::memcpy(to, from, count * sizeof(float));
    } else if (s.SampleKind == 16) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto v = static_cast<std::int16_t>(std::lround(std::clamp(from[i], -1.0f, 1.0f) * 32767.0f));
            std::memcpy(to + 2 * i, &v, 2);
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            const auto v = static_cast<std::int32_t>(std::llround(std::clamp<double>(from[i], -1.0, 1.0) * 2147483647.0));
            std::memcpy(to + 4 * i, &v, 4);
        }
    }
}

// Feeds the client (or, without one, renders what real time asks and drops it) until told to stop. Once nothing
// has sounded for kQuietBeforeIdle (the reverberation has died away), nothing is rendered and the loop wakes
// only every kIdlePeriod: the client's buffer runs dry and plays silence, and a song or note starts at the next
// wake-up.
constexpr auto kBusyPeriod = std::chrono::milliseconds(5);
constexpr auto kIdlePeriod = std::chrono::milliseconds(20);
constexpr auto kQuietBeforeIdle = std::chrono::seconds(2);

// Each pass holds Lock() only while it renders and sleeps outside it, so an exported call waits at
// most one pass. Without a client, frames follow the elapsed real time, capped at one second: 5 ms
// at 48000 Hz is 240 frames, so a song keeps real time with no device.
void RenderLoop() {
    auto last = std::chrono::steady_clock::now();
    auto lastReopen = last;
    auto lastSound = last;
    bool lost = false;
    bool idle = false;
    while (!StopThread.load()) {
        {
            std::lock_guard<std::mutex> hold(Lock());
            State& s = S();
            const auto now = std::chrono::steady_clock::now();
            if (s.Player.Sounding()) lastSound = now;
            // A Play makes Sounding true on the next pass, which ends the idle state.
            idle = now - lastSound >= kQuietBeforeIdle;
            UINT padding = 0;
            // A failed padding query is taken as the device having gone; the client is released
            // and reopening begins.
            if (s.Client && Failed(s.Client->GetCurrentPadding(&padding))) {
                ReleaseClient(s);
                lost = true;
            }
            if (lost && now - lastReopen > std::chrono::seconds(1)) {
                // The device went away: the new default device at our rate, tried once a second.
                lastReopen = now;
                // Reopened at the same rate because the player's synthesiser was built for it; a
                // default device at another rate is refused and retried a second later.
                lost = !MakeClient(s, s.Rate);
            }
            UINT frames = 0;
            if (idle) {
                // While idle, `last` follows now, so that leaving idle does not render the whole
                // idle time at once.
                last = now;
            } else if (s.Client) {
                // With a client, only the free part of the buffer is filled; a 2400-frame buffer
                // with 1900 queued gives 500.
                frames = s.BufferFrames > padding ? s.BufferFrames - padding : 0;
            } else {
                const double seconds = std::chrono::duration<double>(now - last).count();
                frames = static_cast<UINT>(std::min(seconds, 1.0) * s.Rate);
            }
            // Without a client, when less than one frame has passed, `last` stays put so the time
            // adds up to a whole frame on a later pass.
            if (s.Client || frames > 0) last = now;
            if (frames > 0) {
                s.Scratch.resize(2 * static_cast<std::size_t>(frames));
                // The player renders even when GetBuffer then fails, so the song keeps time and
                // those frames are dropped.
                s.Player.Render(s.Scratch.data(), static_cast<int>(frames));
                BYTE* data = nullptr;
                if (s.Client && Succeeded(s.Render->GetBuffer(frames, &data))) {
                    WriteSamples(s, s.Scratch.data(), data, frames);
                    s.Render->ReleaseBuffer(frames, 0);
                }
            }
        }
        std::this_thread::sleep_for(idle ? kIdlePeriod : kBusyPeriod);
    }
}

// Does nothing while a thread already runs or while rendering is manual.
void StartThread() {
    std::lock_guard<std::mutex> hold(ThreadLock());
    if (RenderThread.joinable() || ManualRender.load()) return;
    StopThread.store(false);
    RenderThread = std::thread(RenderLoop);
}

// Lock() is not held here because the loop takes it on every pass; ThreadLock keeps a start and a
// join from overlapping.
void JoinThread() {
    std::lock_guard<std::mutex> hold(ThreadLock());
    if (!RenderThread.joinable()) return;
    StopThread.store(true);
    RenderThread.join();
}

// Waits for a running loader, so its hand-over is complete when this returns.
void JoinLoader() {
    std::lock_guard<std::mutex> hold(ThreadLock());
    if (LoadThread.joinable()) LoadThread.join();
}

// Reading the sound font takes a good part of a second: it happens beside the game's start-up, outside the lock,
// and the player takes the synthesiser over when it is ready (a song started meanwhile is silent until then).
void StartLoader(int rate) {
    std::lock_guard<std::mutex> hold(ThreadLock());
    // A previous loader is joined first, so at most one runs at a time.
    if (LoadThread.joinable()) LoadThread.join();
    LoadThread = std::thread([rate] {
        std::string looked;
        MidiSequencer::LoadedSynth loaded = MidiSequencer::LoadSynth(rate, &looked);
        if (loaded.Synth == nullptr)
            Message("GuruGuruSMF4: no General MIDI sound font found (looked at " + looked + "); MIDI music is silent\n");
        std::lock_guard<std::mutex> hold(Lock());
        State& s = S();
        // The synthesiser is adopted only while the device is open and one has loaded; anything
        // loaded otherwise is freed.
        if (s.Open && loaded.Synth != nullptr)
            s.Player.AdoptSynth(loaded);
        else
            MidiSequencer::FreeSynth(loaded);
    });
}

// Registered once per process at the first open, so the threads are joined and the client released
// at exit.
void CloseAtExit() { GGS4CloseDevice(); }

// Writes 32-bit little-endian fields, only as many as fit in `size` bytes. A size of 10 writes two
// fields, so a caller with a shorter record receives the leading fields.
void WriteFields(void* record, int size, const std::int32_t* fields, int count) {
    const int n = std::min(count, size / 4);
    for (int i = 0; i < n; ++i) {
        const std::uint32_t v = static_cast<std::uint32_t>(fields[i]);
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                       static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        std::memcpy(static_cast<std::uint8_t*>(record) + 4 * i, bytes, 4);
    }
}

// Clamps before converting, so -5 gives 0 and 3e9 gives 2147483647.
std::int32_t Held32(double v) { return static_cast<std::int32_t>(std::clamp(v, 0.0, 2147483647.0)); }

}  // namespace

// Squares the volume's fraction of 127. 0 gives 1.0, -127 gives 0, and -64 gives (63/127)² ≈
// 0.246; values above 0 count as 0.
double MidiMasterVolumeGain(int volume) {
    const double fraction = (127.0 + std::clamp(volume, -127, 0)) / 127.0;
    return fraction * fraction;
}

void SetMidiMessageSink(MidiMessageSink sink) { MessageSink.store(sink); }

// A second open succeeds and changes nothing. Under manual rendering the sound font loads here and
// rate is set to 0, so no loader starts. Otherwise the loader and render thread start after the
// lock is released, because the loader takes Lock() itself.
int GGS4OpenDevice(int, HWND) {
    int rate = 0;
    {
        std::lock_guard<std::mutex> hold(Lock());
        State& s = S();
        if (s.Open) return GGS4NoError;
        if (!MakeClient(s, 0)) s.Rate = kNullRate;
        rate = s.Rate;
        // The player advances at this rate even before any synthesiser exists.
        s.Player.UseRate(rate);
        // Tests that render by hand get the synthesiser at once.
        if (ManualRender.load()) {
            std::string looked;
            if (!s.Player.OpenSynth(s.Rate, &looked))
                Message("GuruGuruSMF4: no General MIDI sound font found (looked at " + looked + "); MIDI music is silent\n");
            rate = 0;
        }
        s.Open = true;
        static std::once_flag atExit;
        std::call_once(atExit, [] { std::atexit(CloseAtExit); });
    }
    if (rate != 0) StartLoader(rate);
    StartThread();
    return GGS4NoError;
}

// The loader and render thread are joined before Lock() is taken, since both take it. With no open
// device it still joins, then returns GGS4ErrorNoDevice.
int GGS4CloseDevice() {
    JoinLoader();
    JoinThread();
    std::lock_guard<std::mutex> hold(Lock());
    State& s = S();
    if (!s.Open) return GGS4ErrorNoDevice;
    ReleaseClient(s);
    s.Player.Forget();
    s.Player.CloseSynth();
    s.Current.reset();
    s.CurrentId = 0;
    s.Open = false;
    return GGS4NoError;
}

// The player's shared_ptr aliases Parsed but owns the whole Song, so the song stays alive even if
// it is deleted from the list. GGS4PlayLoop means endless looping, otherwise the song plays once.
// The fourth argument is ignored.
int GGS4Play(int option, int id, int seekMs, int, int keyShift) {
    std::lock_guard<std::mutex> hold(Lock());
    State& s = S();
    if (!s.Open) return GGS4ErrorNoDevice;
    auto it = s.Songs.find(id);
    if (it == s.Songs.end()) return GGS4ErrorNotFound;
    s.Current = it->second;
    s.CurrentId = id;
    s.Player.Play(std::shared_ptr<const MidiSong>(s.Current, &s.Current->Parsed), (option & GGS4PlayLoop) ? -1 : 0,
                  seekMs, keyShift);
    return GGS4NoError;
}

int GGS4Stop(int) {
    std::lock_guard<std::mutex> hold(Lock());
    State& s = S();
    if (!s.Open) return GGS4ErrorNoDevice;
    s.Player.Stop();
    return GGS4NoError;
}

int GGS4Pause() {
    std::lock_guard<std::mutex> hold(Lock());
    State& s = S();
    if (!s.Open) return GGS4ErrorNoDevice;
    s.Player.Pause();
    return GGS4NoError;
}

int GGS4Restart() {
    std::lock_guard<std::mutex> hold(Lock());
    State& s = S();
    if (!s.Open) return GGS4ErrorNoDevice;
    s.Player.Resume();
    return GGS4NoError;
}

int GGS4SetMasterTempo(float tempo) {
    // The negated comparison also rejects NaN, along with zero, negative values and values above
    // 100.
    if (!(tempo > 0.0f) || tempo > 100.0f) return GGS4ErrorBadArgument;
    std::lock_guard<std::mutex> hold(Lock());
    S().Player.Tempo = tempo;
    return GGS4NoError;
}

int GGS4SetMasterVolume(int volume) {
    std::lock_guard<std::mutex> hold(Lock());
    S().Player.Gain = MidiMasterVolumeGain(volume);
    return GGS4NoError;
}

// The fields in order are state, tick, milliseconds, id and loop count. Tick, milliseconds and id
// are 0 with no current song.
int GGS4GetPlayerStatus(GGS4PlayerStatus* status, int size) {
    if (status == nullptr || size < 4) return GGS4ErrorBadArgument;
    std::lock_guard<std::mutex> hold(Lock());
    const State& s = S();
    const bool song = s.Current != nullptr;
    const double position = s.Player.PositionMs();
    const std::int32_t fields[5] = {s.Player.State(),
                                    song ? Held32(static_cast<double>(s.Current->Parsed.MsToTick(position))) : 0,
                                    song ? Held32(position) : 0, song ? s.CurrentId : 0, s.Player.LoopCount()};
    WriteFields(status, size, fields, 5);
    return GGS4NoError;
}

// Parsed before the lock is taken. An id already in use is replaced; a player still on the old
// song keeps it through Current.
int GGS4AddListFromMemory(const void* image, int size, int, int id) {
    if (image == nullptr || size <= 0) return GGS4ErrorBadArgument;
    auto song = std::make_shared<Song>();
    const auto* bytes = static_cast<const std::uint8_t*>(image);
    if (ReadStandardMidiFile(bytes, static_cast<std::size_t>(size), &song->Parsed) != MidiFileError::None)
        return GGS4ErrorBadFile;
    song->Image.assign(bytes, bytes + size);
    std::lock_guard<std::mutex> hold(Lock());
    S().Songs[id] = std::move(song);
    return GGS4NoError;
}

int GGS4DeleteListItem(int id) {
    std::lock_guard<std::mutex> hold(Lock());
    State& s = S();
    if (s.Songs.erase(id) == 0) return GGS4ErrorNotFound;
    // Deleting the current song stops the player and drops the song; deleting any other song
    // leaves playback alone.
    if (s.Current && s.CurrentId == id) {
        s.Player.Forget();
        s.Current.reset();
        s.CurrentId = 0;
    }
    return GGS4NoError;
}

int GGS4ClearList() {
    std::lock_guard<std::mutex> hold(Lock());
    State& s = S();
    s.Songs.clear();
    if (s.Current) s.Player.Forget();
    s.Current.reset();
    s.CurrentId = 0;
    return GGS4NoError;
}

// The nine fields are division, length in milliseconds, length in ticks, format, track count,
// event count, tempo count, first tempo and file size.
int GGS4GetSmfInformation(GGS4SmfInformation* information, int size, int id) {
    if (information == nullptr || size < 4) return GGS4ErrorBadArgument;
    std::lock_guard<std::mutex> hold(Lock());
    const State& s = S();
    auto it = s.Songs.find(id);
    if (it == s.Songs.end()) return GGS4ErrorNotFound;
    const MidiSong& song = it->second->Parsed;
    const std::int32_t fields[9] = {song.Division,
                                    Held32(song.LengthMs),
                                    Held32(static_cast<double>(song.LengthTicks)),
                                    song.Format,
                                    song.TrackCount,
                                    Held32(static_cast<double>(song.Events.size())),
                                    Held32(static_cast<double>(song.Tempo.size())),
                                    static_cast<std::int32_t>(song.Tempo.front().MicrosecondsPerQuarter),
                                    Held32(static_cast<double>(it->second->Image.size()))};
    WriteFields(information, size, fields, 9);
    return GGS4NoError;
}

// The flag is stored before the join, so a concurrent StartThread already sees manual rendering.
// Switching back restarts the thread only if the device is open.
void Stub_MidiManualRender(bool manual) {
    ManualRender.store(manual);
    if (manual) {
        JoinThread();
        return;
    }
    bool open = false;
    {
        std::lock_guard<std::mutex> hold(Lock());
        open = S().Open;
    }
    if (open) StartThread();
}

void Stub_MidiRender(float* stereo, int frames) {
    if (stereo == nullptr || frames <= 0) return;
    // Waits for the loader, so the first manual render already has the synthesiser.
    JoinLoader();
    std::lock_guard<std::mutex> hold(Lock());
    S().Player.Render(stereo, frames);
}

int Stub_MidiRate() {
    std::lock_guard<std::mutex> hold(Lock());
    return S().Rate;
}

int Stub_MidiProgramChangesSent() { return MidiSequencer::ProgramChangesSent(); }

// Joins the loader first, so the answer reflects a load that was under way.
bool Stub_MidiHasSoundFont() {
    JoinLoader();
    std::lock_guard<std::mutex> hold(Lock());
    return S().Player.HasSynth();
}

// Static registration of the exported player calls under the module's DLL name.
static ModuleExports s_guruGuruSmf4{
    "GuruGuruSMF4.dll",
    {WIN32_EXPORT(GGS4OpenDevice), WIN32_EXPORT(GGS4CloseDevice), WIN32_EXPORT(GGS4Play), WIN32_EXPORT(GGS4Stop),
     WIN32_EXPORT(GGS4Pause), WIN32_EXPORT(GGS4Restart), WIN32_EXPORT(GGS4SetMasterTempo),
     WIN32_EXPORT(GGS4SetMasterVolume), WIN32_EXPORT(GGS4GetPlayerStatus), WIN32_EXPORT(GGS4AddListFromMemory),
     WIN32_EXPORT(GGS4DeleteListItem), WIN32_EXPORT(GGS4ClearList), WIN32_EXPORT(GGS4GetSmfInformation)}};
// Registered with ModuleAvailable as its check, so RAZOD_MIDI=none turns the module off.
static ExecutableFolderModule s_guruGuruSmf4Folder{"GuruGuruSMF4.dll", &ModuleAvailable};

}  // namespace Win32
