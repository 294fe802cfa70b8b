// The MIDI synthesiser module: song list, player and sequencer over FluidSynth, rendered into an audio endpoint client.
#include "Platform/Win32/sound/MidiSynth.h"

#include <fluidsynth.h>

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
#include "Platform/Win32/sound/MidiSynthSmf.h"
#include "Platform/Win32/kernel/Modules.h"

namespace Win32 {

namespace {

constexpr int kNullRate = 48000;
constexpr REFERENCE_TIME kEndpointBuffer = 500000;  // 50 ms
constexpr int kDrumChannel = 9;

bool Failed(HRESULT hr) { return hr < 0; }
bool Succeeded(HRESULT hr) { return hr >= 0; }

struct Song {
    std::vector<std::uint8_t> Image;
    MidiSong Parsed;
};

// Everything below is guarded by Lock(); the render thread takes it for every chunk it renders.
std::mutex& Lock() {
    static std::mutex* lock = new std::mutex;  // never destroyed: the close at the end of the process needs it
    return *lock;
}

struct State {
    bool Open = false;
    fluid_settings_t* Settings = nullptr;
    fluid_synth_t* Synth = nullptr;
    int Rate = kNullRate;
    std::map<int, std::shared_ptr<const Song>> Songs;

    std::shared_ptr<const Song> Current;
    int CurrentId = 0;
    int PlayerState = GGS4Stopped;
    bool Loop = false;
    int LoopCount = 0;
    double PositionMs = 0;
    std::size_t Next = 0;
    int KeyShift = 0;
    double Tempo = 1.0;
    double Gain = 1.0;
    // The program each channel was last given since the synthesiser's reset, -1 when not known (none given,
    // or a bank selected since): giving the same one again changes nothing and is not sent.
    std::array<int, 16> ChannelProgram = FreshPrograms();
    // The song's latest program change of each channel not yet given to the synthesiser (-1 none): it is given
    // when a note starts on the channel or its bank changes, since a program only matters to the notes after it.
    std::array<int, 16> PendingProgram = FreshPrograms();

    static std::array<int, 16> FreshPrograms() {
        std::array<int, 16> programs;
        programs.fill(-1);
        return programs;
    }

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
std::atomic<bool> StopThread{false};
std::atomic<bool> ManualRender{false};
std::atomic<MidiMessageSink> MessageSink{nullptr};

void Message(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    if (MidiMessageSink sink = MessageSink.load()) sink(line.c_str());
}

bool ModuleAvailable() {
    const char* midi = std::getenv("RAZOD_MIDI");
    return midi == nullptr || std::strcmp(midi, "none") != 0;
}

// ---- the sequencer (Lock() held) ----

std::atomic<int> g_programChangesSent{0};

void SendEvent(State& s, const MidiSongEvent& e, bool notes) {
    if (s.Synth == nullptr) return;
    const int channel = e.Status & 0x0F;
    const int kind = e.Status & 0xF0;
    int key = e.Data1;
    if ((kind == 0x80 || kind == 0x90 || kind == 0xA0)) {
        if (!notes) return;
        if (channel != kDrumChannel) key += s.KeyShift;
        if (key < 0 || key > 127) return;
    }
    switch (kind) {
        case 0x80: fluid_synth_noteoff(s.Synth, channel, key); break;
        case 0x90:
            if (e.Data2 == 0)
                fluid_synth_noteoff(s.Synth, channel, key);
            else
                fluid_synth_noteon(s.Synth, channel, key, e.Data2);
            break;
        case 0xA0: fluid_synth_key_pressure(s.Synth, channel, key, e.Data2); break;
        case 0xB0:
            if (e.Data1 == 0 || e.Data1 == 32) s.ChannelProgram[static_cast<std::size_t>(channel)] = -1;
            fluid_synth_cc(s.Synth, channel, e.Data1, e.Data2);
            break;
        case 0xC0:
            // A selection can load the preset's samples: selecting the program the channel has is left out.
            if (s.ChannelProgram[static_cast<std::size_t>(channel)] == e.Data1) break;
            s.ChannelProgram[static_cast<std::size_t>(channel)] = e.Data1;
            ++g_programChangesSent;
            fluid_synth_program_change(s.Synth, channel, e.Data1);
            break;
        case 0xD0: fluid_synth_channel_pressure(s.Synth, channel, e.Data1); break;
        case 0xE0: fluid_synth_pitch_bend(s.Synth, channel, e.Data1 | (e.Data2 << 7)); break;
        default: break;
    }
}

void Silence(State& s) {
    if (s.Synth) fluid_synth_all_sounds_off(s.Synth, -1);
}

// Gives the channel its pending program, when it has one.
void SelectPendingProgram(State& s, int channel) {
    int& pending = s.PendingProgram[static_cast<std::size_t>(channel)];
    if (pending < 0) return;
    MidiSongEvent change;
    change.Status = static_cast<std::uint8_t>(0xC0 | channel);
    change.Data1 = static_cast<std::uint8_t>(pending);
    pending = -1;
    SendEvent(s, change, true);
}

// Sends one event of the song. A program change waits until a note starts on its channel (or its bank
// changes): each selection can load the preset's samples from the sound font, so program changes that follow
// one another select only the last, and a seek, or a short loop over program changes, selects none that no
// note plays. What is heard is the same, since a program only matters to the notes that start after it.
void SendSongEvent(State& s, const MidiSongEvent& e, bool notes) {
    const int channel = e.Status & 0x0F, kind = e.Status & 0xF0;
    if (kind == 0xC0) {
        s.PendingProgram[static_cast<std::size_t>(channel)] = e.Data1;
        return;
    }
    if (!notes && (kind == 0x80 || kind == 0x90 || kind == 0xA0)) return;
    if ((kind == 0x90 && e.Data2 != 0) || (kind == 0xB0 && (e.Data1 == 0 || e.Data1 == 32)))
        SelectPendingProgram(s, channel);
    SendEvent(s, e, notes);
}

// Puts the song at `ms`: the channel settings before it are sent, its notes are not.
void Locate(State& s, double ms) {
    const MidiSong& song = s.Current->Parsed;
    s.PositionMs = std::clamp(ms, 0.0, song.LengthMs);
    s.Next = 0;
    while (s.Next < song.Events.size() && song.Events[s.Next].TimeMs < s.PositionMs)
        SendSongEvent(s, song.Events[s.Next++], false);
}

void StopPlayer(State& s) {
    Silence(s);
    s.PlayerState = GGS4Stopped;
}

void RenderLocked(State& s, float* out, int frames) {
    int done = 0;
    while (done < frames) {
        int n = frames - done;
        const double msPerFrame = 1000.0 * s.Tempo / s.Rate;
        const bool playing = s.PlayerState == GGS4Playing && s.Current;
        if (playing) {
            const MidiSong& song = s.Current->Parsed;
            while (s.Next < song.Events.size() && song.Events[s.Next].TimeMs <= s.PositionMs)
                SendSongEvent(s, song.Events[s.Next++], true);
            if (s.Next == song.Events.size() && s.PositionMs >= song.LengthMs) {
                if (s.Loop && song.LengthMs > 0) {
                    Silence(s);
                    ++s.LoopCount;
                    s.PositionMs = 0;
                    s.Next = 0;
                } else {
                    StopPlayer(s);
                }
                continue;
            }
            const double target = s.Next < song.Events.size() ? song.Events[s.Next].TimeMs : song.LengthMs;
            const double toTarget = std::ceil((target - s.PositionMs) / msPerFrame);
            if (toTarget < n) n = std::max(1, static_cast<int>(toTarget));
        }
        float* block = out + 2 * static_cast<std::size_t>(done);
        if (s.Synth == nullptr || fluid_synth_write_float(s.Synth, n, block, 0, 2, block, 1, 2) != FLUID_OK)
            std::memset(block, 0, sizeof(float) * 2 * static_cast<std::size_t>(n));
        if (playing) s.PositionMs += n * msPerFrame;
        done += n;
    }
    if (s.Gain != 1.0)
        for (int i = 0; i < 2 * frames; ++i) out[i] = static_cast<float>(out[i] * s.Gain);
}

// ---- the endpoint client ----

void ReleaseClient(State& s) {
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
    int kind = -1;
    if (ok) {
        bool isFloat = format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
        if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE)
            isFloat = IsEqualGUID(reinterpret_cast<WAVEFORMATEXTENSIBLE*>(format)->SubFormat,
                                  KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
        if (format->nChannels == 2 && isFloat && format->wBitsPerSample == 32) kind = 0;
        if (format->nChannels == 2 && !isFloat && (format->wBitsPerSample == 16 || format->wBitsPerSample == 32))
            kind = format->wBitsPerSample;
        ok = kind >= 0 && (wantedRate == 0 || static_cast<int>(format->nSamplesPerSec) == wantedRate) &&
             Succeeded(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, kEndpointBuffer, 0, format, nullptr));
    }
    IAudioRenderClient* render = nullptr;
    UINT frames = 0;
    ok = ok && Succeeded(client->GetBufferSize(&frames)) &&
         Succeeded(client->GetService(IID_IAudioRenderClient, reinterpret_cast<void**>(&render)));
    if (ok && Failed(client->Start())) {
        render->Release();
        ok = false;
    }
    if (!ok) {
        if (format) CoTaskMemFree(format);
        client->Release();
        return false;
    }
    s.Rate = static_cast<int>(format->nSamplesPerSec);
    CoTaskMemFree(format);
    s.Client = client;
    s.Render = render;
    s.BufferFrames = frames;
    s.SampleKind = kind;
    return true;
}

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

// Feeds the client (or, without one, renders what real time asks and drops it) until told to stop.
void RenderLoop() {
    auto last = std::chrono::steady_clock::now();
    auto lastReopen = last;
    bool lost = false;
    while (!StopThread.load()) {
        {
            std::lock_guard<std::mutex> hold(Lock());
            State& s = S();
            const auto now = std::chrono::steady_clock::now();
            UINT padding = 0;
            if (s.Client && Failed(s.Client->GetCurrentPadding(&padding))) {
                ReleaseClient(s);
                lost = true;
            }
            if (lost && now - lastReopen > std::chrono::seconds(1)) {
                // The device went away: the new default device at our rate, tried once a second.
                lastReopen = now;
                lost = !MakeClient(s, s.Rate);
            }
            UINT frames = 0;
            if (s.Client) {
                frames = s.BufferFrames > padding ? s.BufferFrames - padding : 0;
            } else {
                const double seconds = std::chrono::duration<double>(now - last).count();
                frames = static_cast<UINT>(std::min(seconds, 1.0) * s.Rate);
            }
            if (s.Client || frames > 0) last = now;
            if (frames > 0) {
                s.Scratch.resize(2 * static_cast<std::size_t>(frames));
                RenderLocked(s, s.Scratch.data(), static_cast<int>(frames));
                BYTE* data = nullptr;
                if (s.Client && Succeeded(s.Render->GetBuffer(frames, &data))) {
                    WriteSamples(s, s.Scratch.data(), data, frames);
                    s.Render->ReleaseBuffer(frames, 0);
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void StartThread() {
    std::lock_guard<std::mutex> hold(ThreadLock());
    if (RenderThread.joinable() || ManualRender.load()) return;
    StopThread.store(false);
    RenderThread = std::thread(RenderLoop);
}

void JoinThread() {
    std::lock_guard<std::mutex> hold(ThreadLock());
    if (!RenderThread.joinable()) return;
    StopThread.store(true);
    RenderThread.join();
}

void CloseAtExit() { GGS4CloseDevice(); }

// The sound fonts to try, in order.
std::vector<std::string> SoundFontPlaces() {
    if (const char* chosen = std::getenv("RAZOD_SOUNDFONT"); chosen && *chosen) return {chosen};
    return {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"};
}

bool IsRegularReadableFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// The synthesiser with the first sound font that loads; none (silence) when no place has one.
void MakeSynth(State& s) {
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    std::string looked;
    for (const std::string& place : SoundFontPlaces()) {
        looked += (looked.empty() ? "" : ", ") + place;
        if (!IsRegularReadableFile(place) || !fluid_is_soundfont(place.c_str())) continue;
        fluid_settings_t* settings = new_fluid_settings();
        if (!settings) break;
        fluid_settings_setnum(settings, "synth.sample-rate", s.Rate);
        fluid_settings_setnum(settings, "synth.gain", 0.5);
        fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
        fluid_settings_setint(settings, "synth.threadsafe-api", 0);
        fluid_synth_t* synth = new_fluid_synth(settings);
        if (synth && fluid_synth_sfload(synth, place.c_str(), 1) != FLUID_FAILED) {
            s.Settings = settings;
            s.Synth = synth;
            s.ChannelProgram = State::FreshPrograms();
            return;
        }
        if (synth) delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
    Message("GuruGuruSMF4: no General MIDI sound font found (looked at " + looked + "); MIDI music is silent\n");
}

void WriteFields(void* record, int size, const std::int32_t* fields, int count) {
    const int n = std::min(count, size / 4);
    for (int i = 0; i < n; ++i) {
        const std::uint32_t v = static_cast<std::uint32_t>(fields[i]);
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                       static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        std::memcpy(static_cast<std::uint8_t*>(record) + 4 * i, bytes, 4);
    }
}

std::int32_t Held32(double v) { return static_cast<std::int32_t>(std::clamp(v, 0.0, 2147483647.0)); }

}  // namespace

double MidiMasterVolumeGain(int volume) {
    const double fraction = (127.0 + std::clamp(volume, -127, 0)) / 127.0;
    return fraction * fraction;
}

void SetMidiMessageSink(MidiMessageSink sink) { MessageSink.store(sink); }

int GGS4OpenDevice(int, HWND) {
    {
        std::lock_guard<std::mutex> hold(Lock());
        State& s = S();
        if (s.Open) return GGS4NoError;
        if (!MakeClient(s, 0)) s.Rate = kNullRate;
        MakeSynth(s);
        s.Open = true;
        static std::once_flag atExit;
        std::call_once(atExit, [] { std::atexit(CloseAtExit); });
    }
    StartThread();
    return GGS4NoError;
}

int GGS4CloseDevice() {
    JoinThread();
    std::lock_guard<std::mutex> hold(Lock());
    State& s = S();
    if (!s.Open) return GGS4ErrorNoDevice;
    ReleaseClient(s);
    if (s.Synth) delete_fluid_synth(s.Synth);
    if (s.Settings) delete_fluid_settings(s.Settings);
    s.Synth = nullptr;
    s.Settings = nullptr;
    s.Current.reset();
    s.CurrentId = 0;
    s.PlayerState = GGS4Stopped;
    s.Open = false;
    return GGS4NoError;
}

int GGS4Play(int option, int id, int seekMs, int, int keyShift) {
    std::lock_guard<std::mutex> hold(Lock());
    State& s = S();
    if (!s.Open) return GGS4ErrorNoDevice;
    auto it = s.Songs.find(id);
    if (it == s.Songs.end()) return GGS4ErrorNotFound;
    if (s.Synth) fluid_synth_system_reset(s.Synth);
    s.ChannelProgram = State::FreshPrograms();
    s.PendingProgram = State::FreshPrograms();
    s.Current = it->second;
    s.CurrentId = id;
    s.Loop = (option & GGS4PlayLoop) != 0;
    s.LoopCount = 0;
    s.KeyShift = std::clamp(keyShift, -127, 127);
    Locate(s, seekMs);
    s.PlayerState = GGS4Playing;
    return GGS4NoError;
}

int GGS4Stop(int) {
    std::lock_guard<std::mutex> hold(Lock());
    State& s = S();
    if (!s.Open) return GGS4ErrorNoDevice;
    StopPlayer(s);
    return GGS4NoError;
}

int GGS4Pause() {
    std::lock_guard<std::mutex> hold(Lock());
    State& s = S();
    if (!s.Open) return GGS4ErrorNoDevice;
    if (s.PlayerState == GGS4Playing) {
        Silence(s);
        s.PlayerState = GGS4Paused;
    }
    return GGS4NoError;
}

int GGS4Restart() {
    std::lock_guard<std::mutex> hold(Lock());
    State& s = S();
    if (!s.Open) return GGS4ErrorNoDevice;
    if (s.PlayerState == GGS4Paused) s.PlayerState = GGS4Playing;
    return GGS4NoError;
}

int GGS4SetMasterTempo(float tempo) {
    if (!(tempo > 0.0f) || tempo > 100.0f) return GGS4ErrorBadArgument;
    std::lock_guard<std::mutex> hold(Lock());
    S().Tempo = tempo;
    return GGS4NoError;
}

int GGS4SetMasterVolume(int volume) {
    std::lock_guard<std::mutex> hold(Lock());
    S().Gain = MidiMasterVolumeGain(volume);
    return GGS4NoError;
}

int GGS4GetPlayerStatus(GGS4PlayerStatus* status, int size) {
    if (status == nullptr || size < 4) return GGS4ErrorBadArgument;
    std::lock_guard<std::mutex> hold(Lock());
    const State& s = S();
    const bool song = s.Current != nullptr;
    const std::int32_t fields[5] = {s.PlayerState,
                                    song ? Held32(static_cast<double>(s.Current->Parsed.MsToTick(s.PositionMs))) : 0,
                                    song ? Held32(s.PositionMs) : 0, song ? s.CurrentId : 0, s.LoopCount};
    WriteFields(status, size, fields, 5);
    return GGS4NoError;
}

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
    if (s.Current && s.CurrentId == id) {
        StopPlayer(s);
        s.Current.reset();
        s.CurrentId = 0;
    }
    return GGS4NoError;
}

int GGS4ClearList() {
    std::lock_guard<std::mutex> hold(Lock());
    State& s = S();
    s.Songs.clear();
    if (s.Current) StopPlayer(s);
    s.Current.reset();
    s.CurrentId = 0;
    return GGS4NoError;
}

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
    std::lock_guard<std::mutex> hold(Lock());
    RenderLocked(S(), stereo, frames);
}

int Stub_MidiRate() {
    std::lock_guard<std::mutex> hold(Lock());
    return S().Rate;
}

int Stub_MidiProgramChangesSent() { return g_programChangesSent.load(); }

bool Stub_MidiHasSoundFont() {
    std::lock_guard<std::mutex> hold(Lock());
    return S().Synth != nullptr;
}

static ModuleExports s_guruGuruSmf4{
    "GuruGuruSMF4.dll",
    {WIN32_EXPORT(GGS4OpenDevice), WIN32_EXPORT(GGS4CloseDevice), WIN32_EXPORT(GGS4Play), WIN32_EXPORT(GGS4Stop),
     WIN32_EXPORT(GGS4Pause), WIN32_EXPORT(GGS4Restart), WIN32_EXPORT(GGS4SetMasterTempo),
     WIN32_EXPORT(GGS4SetMasterVolume), WIN32_EXPORT(GGS4GetPlayerStatus), WIN32_EXPORT(GGS4AddListFromMemory),
     WIN32_EXPORT(GGS4DeleteListItem), WIN32_EXPORT(GGS4ClearList), WIN32_EXPORT(GGS4GetSmfInformation)}};
static ExecutableFolderModule s_guruGuruSmf4Folder{"GuruGuruSMF4.dll", &ModuleAvailable};

}  // namespace Win32
