// The DirectMusic stand-in: loader, segments, performance over the FluidSynth sequencer, and the port list.
#include "Platform/Win32/sound/DirectMusic.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Win32/sound/MidiSoundOutput.h"
#include "Platform/Win32/sound/MidiSynthSmf.h"

namespace Win32 {

namespace {

constexpr DWORD kDefaultRate = 44100;

// Bit mask of classes that Create refuses: 1 the loader, 2 the performance, 4 DirectMusic itself,
// as the registrations below pass them; Stub_RefuseDirectMusicClasses sets it.
std::atomic<DWORD> RefusedClasses{0};
// When true, EnumPort lists a second port, an input one, after the synthesiser;
// Stub_DirectMusicInputPort sets it.
std::atomic<bool> InputPort{false};

class Segment final : public ComObject<Segment, IDirectMusicSegment8> {
public:
    static bool Answers(REFIID interfaceId) { return IsEqualGUID(interfaceId, IID_IDirectMusicSegment8); }
    explicit Segment(std::shared_ptr<const MidiSong> song) : song_(std::move(song)) {}

    HRESULT SetRepeats(DWORD repeats) override {
        repeats_.store(repeats);
        return S_OK;
    }
    // Both only check that a performance is named; the song is already parsed in memory, so there
    // is nothing to move.
    HRESULT Download(IUnknown* performance) override { return performance ? S_OK : E_INVALIDARG; }
    HRESULT Unload(IUnknown* performance) override { return performance ? S_OK : E_INVALIDARG; }

    const std::shared_ptr<const MidiSong>& Song() const { return song_; }
    // How often the song starts again at its end; -1 for ever.
    int Loops() const {
        const DWORD repeats = repeats_.load();
        // DMUS_SEG_REPEAT_INFINITE maps to -1, and so does any count above 0x7FFFFFFF, which would
        // turn negative as an int; e.g. 3 stays 3.
        return repeats == DMUS_SEG_REPEAT_INFINITE || repeats > 0x7FFFFFFF ? -1 : static_cast<int>(repeats);
    }

private:
    std::shared_ptr<const MidiSong> song_;
    std::atomic<DWORD> repeats_{0};
};

class SegmentState final : public ComObject<SegmentState, IDirectMusicSegmentState> {
public:
    static bool Answers(REFIID) { return false; }
};

class Loader final : public ComObject<Loader, IDirectMusicLoader8> {
public:
    static bool Answers(REFIID interfaceId) { return IsEqualGUID(interfaceId, IID_IDirectMusicLoader8); }
    // Drops the creation reference the cache still holds for each segment not already given back
    // through ReleaseObjectByUnknown.
    ~Loader() {
        for (Segment* segment : cache_) segment->Release();
    }

    HRESULT GetObject(DMUS_OBJECTDESC* description, REFIID interfaceId, void** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        // Only loading from memory is served: the description needs DMUS_OBJ_MEMORY, a buffer and
        // a positive length, so a request by file name gets E_INVALIDARG.
        if (!description || description->dwSize < sizeof(DMUS_OBJECTDESC)) return E_INVALIDARG;
        if (!(description->dwValidData & DMUS_OBJ_MEMORY) || !description->pbMemData ||
            description->llMemLength <= 0)
            return E_INVALIDARG;
        // Every call parses afresh and makes a new Segment; loading the same bytes twice gives two
        // cached segments.
        auto song = std::make_shared<MidiSong>();
        if (ReadStandardMidiFile(description->pbMemData, static_cast<std::size_t>(description->llMemLength),
                                 song.get()) != MidiFileError::None)
            return DMUS_E_UNSUPPORTED_STREAM;
        auto* segment = new Segment(std::move(song));
        // QueryInterface adds the caller's reference; on failure, dropping the creation reference
        // destroys the segment, so nothing enters the cache.
        const HRESULT result = segment->QueryInterface(interfaceId, out);
        if (result < 0) {
            segment->Release();
            return result;
        }
        std::lock_guard<std::mutex> hold(lock_);
        cache_.push_back(segment);  // the creation's reference stays with the loader
        return S_OK;
    }

    HRESULT ReleaseObjectByUnknown(IUnknown* object) override {
        if (!object) return E_INVALIDARG;
        Segment* found = nullptr;
        {
            std::lock_guard<std::mutex> hold(lock_);
            // Matches by pointer identity with each segment's IUnknown view, so the caller must
            // pass that same pointer.
            auto it = std::find_if(cache_.begin(), cache_.end(),
                                   [&](Segment* s) { return static_cast<IUnknown*>(s) == object; });
            // S_FALSE for an object never loaded here or already given back.
            if (it == cache_.end()) return S_FALSE;
            found = *it;
            cache_.erase(it);
        }
        // Released outside the lock, since the release may destroy the segment.
        found->Release();
        return S_OK;
    }

private:
    std::mutex lock_;
    std::vector<Segment*> cache_;
};

class Performance final : public ComObject<Performance, IDirectMusicPerformance8> {
public:
    static bool Answers(REFIID interfaceId) { return IsEqualGUID(interfaceId, IID_IDirectMusicPerformance8); }
    ~Performance() { CloseDown(); }

    HRESULT InitAudio(IDirectMusic** music, IDirectSound** sound, HWND, DWORD, DWORD, DWORD,
                      DMUS_AUDIOPARAMS* params) override {
        // A second InitAudio while the output is open is refused.
        if (output_.IsOpen()) return DMUS_E_ALREADY_INITED;
        // A dwSize of 0 counts as unset, not as too small.
        if (params && params->dwSize != 0 && params->dwSize < sizeof(DMUS_AUDIOPARAMS)) return E_INVALIDARG;
        // A DirectSound object of the caller's is used as it is; otherwise one is made, and its creation's
        // reference goes to the caller (or, when the caller wants none, away: the performance keeps its own).
        IDirectSound* object = sound ? *sound : nullptr;
        const bool made = object == nullptr;
        if (made) {
            HRESULT result = CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                                              reinterpret_cast<void**>(&object));
            if (result < 0) return result;
            result = object->Initialize(nullptr);
            if (result < 0) {
                object->Release();
                return result;
            }
        }
        // The synthesiser renders at the stand-in DirectSound device's own rate (a rate asked for in the
        // parameters is the device's business, and ours plays at 44100 Hz).
        std::string looked;
        // After this call `looked` is empty when a sound font was found, else it names the places
        // searched; the open still succeeds and plays silence.
        const HRESULT result = output_.Open(object, static_cast<int>(kDefaultRate), &looked);
        if (result < 0) {
            if (made) object->Release();
            return result;
        }
        if (!looked.empty())
            std::fprintf(stderr, "DirectMusic: no General MIDI sound font found (looked at %s); MIDI music is silent\n",
                         looked.c_str());
        // A failure to make the IDirectMusic object is ignored; *music then stays null.
        if (music && !*music) {  // one of the caller's is left as it is
            IDirectMusic* created = nullptr;
            if (CoCreateInstance(CLSID_DirectMusic, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectMusic,
                                 reinterpret_cast<void**>(&created)) >= 0)
                *music = created;
        }
        if (made) {
            if (sound)
                *sound = object;
            else
                object->Release();
        }
        return S_OK;
    }

    HRESULT PlaySegmentEx(IUnknown* source, const char16_t*, IUnknown*, DWORD, REFERENCE_TIME_DM,
                          IDirectMusicSegmentState** state, IUnknown*, IUnknown*) override {
        if (state) *state = nullptr;
        if (!output_.IsOpen()) return DMUS_E_NOT_INIT;
        Segment* segment = AsSegment(source);
        if (!segment) return E_INVALIDARG;
        // The performance holds one reference on the current segment: the new one is referenced
        // before the swap and the previous one released only after the sequencer has switched
        // songs.
        segment->AddRef();
        Segment* previous = nullptr;
        {
            std::lock_guard<std::mutex> hold(lock_);
            previous = current_;
            current_ = segment;
        }
        output_.With([&](MidiSequencer& s) { s.Play(segment->Song(), segment->Loops(), 0, 0); });
        if (previous) previous->Release();
        // The state object holds no link to the segment and answers no interface of its own.
        if (state) *state = new SegmentState();
        return S_OK;
    }

    // A null segment asks about whatever plays; naming another segment than the current one gives
    // S_FALSE without asking the sequencer.
    HRESULT IsPlaying(IDirectMusicSegment8* segment, IDirectMusicSegmentState*) override {
        if (!output_.IsOpen()) return DMUS_E_NOT_INIT;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (!current_ || (segment && static_cast<IDirectMusicSegment8*>(current_) != segment)) return S_FALSE;
        }
        // current_ stays set after a stop or the song's end, so the sequencer's state decides.
        return output_.With([](MidiSequencer& s) { return s.State() == MidiSequencer::Playing; }) ? S_OK : S_FALSE;
    }

    HRESULT Stop(IDirectMusicSegment8* segment, IDirectMusicSegmentState*, MUSIC_TIME, DWORD) override {
        return StopSegment(segment);
    }

    HRESULT StopEx(IUnknown* object, REFERENCE_TIME_DM, DWORD) override {
        // StopEx with null stops whatever plays.
        if (object && !AsSegment(object)) return S_OK;  // a segment state or an audio path: nothing of ours plays
        return StopSegment(object);
    }

    // Closes the output first, then drops the performance's reference on the current segment,
    // leaving nothing current.
    HRESULT CloseDown() override {
        output_.Close();
        Segment* previous = nullptr;
        {
            std::lock_guard<std::mutex> hold(lock_);
            previous = current_;
            current_ = nullptr;
        }
        if (previous) previous->Release();
        return S_OK;
    }

    HRESULT GetGlobalParam(const GUID& parameter, void* data, DWORD size) override {
        if (!data) return E_INVALIDARG;
        if (!IsEqualGUID(parameter, GUID_PerfMasterVolume)) return E_NOTIMPL;
        // The value is written as a 4-byte integer, so smaller buffers are refused.
        if (size < 4) return E_INVALIDARG;
        // Always reports full level; no volume is ever applied.
        const std::int32_t volume = 0;  // hundredths of a decibel: full level
        std::memcpy(data, &volume, 4);
        return S_OK;
    }

private:
    static Segment* AsSegment(IUnknown* object) {
        // Only this file's Segment objects pass; any other interface pointer gives null.
        return object ? dynamic_cast<Segment*>(object) : nullptr;
    }

    // Stops the segment that plays when it is `segment` (or any, for null).
    HRESULT StopSegment(IUnknown* segment) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            // The comparison goes through IDirectMusicSegment8 to IUnknown, so an IUnknown pointer
            // from either Stop or StopEx matches the same segment.
            if (!current_ || (segment && static_cast<IUnknown*>(static_cast<IDirectMusicSegment8*>(current_)) != segment))
                return S_OK;
        }
        output_.With([](MidiSequencer& s) { s.Stop(); });
        return S_OK;
    }

    MidiSoundOutput output_;
    std::mutex lock_;
    Segment* current_ = nullptr;
};

class DirectMusicObject final : public ComObject<DirectMusicObject, IDirectMusic8> {
public:
    static bool Answers(REFIID interfaceId) {
        return IsEqualGUID(interfaceId, IID_IDirectMusic) || IsEqualGUID(interfaceId, IID_IDirectMusic8);
    }
    HRESULT EnumPort(DWORD index, DMUS_PORTCAPS* caps) override {
        if (!caps || caps->dwSize < sizeof(DMUS_PORTCAPS)) return E_INVALIDARG;
        // Port 0 is always the synthesiser output; port 1 exists only when InputPort is set.
        const DWORD count = InputPort.load() ? 2 : 1;
        if (index >= count) return S_FALSE;
        *caps = DMUS_PORTCAPS{};
        caps->dwSize = sizeof(DMUS_PORTCAPS);
        caps->dwClass = index == 0 ? DMUS_PC_OUTPUTCLASS : DMUS_PC_INPUTCLASS;
        caps->dwMaxChannelGroups = index == 0 ? 1000 : 1;
        caps->dwMaxVoices = index == 0 ? 256 : 0;
        caps->dwMaxAudioChannels = index == 0 ? 2 : 0;
        // The last GUID byte is the port index, so the two ports get distinct GUIDs.
        caps->guidPort = {0x7C41E2A5, 0x3D08, 0x4B9F, {0xA2, 0x6E, 0x15, 0xC8, 0x90, 0x4D, 0x72, static_cast<BYTE>(index)}};
        const char16_t* name = index == 0 ? u"FluidSynth software synthesiser" : u"MIDI input";
        // At most 127 characters are copied, keeping the final zero.
        for (int i = 0; name[i] && i < 127; ++i) caps->wszDescription[i] = name[i];
        return S_OK;
    }
};

template <class T, DWORD Bit>
HRESULT Create(REFIID interfaceId, void** out) {
    // The Bit template argument picks this class's flag in RefusedClasses; a refused class looks
    // unregistered.
    if (RefusedClasses.load() & Bit) return REGDB_E_CLASSNOTREG;
    auto* object = new T();
    // QueryInterface adds the caller's reference and the Release drops the creation one, so on
    // failure the object is destroyed and the error returned.
    const HRESULT result = object->QueryInterface(interfaceId, out);
    object->Release();
    return result;
}

ComClassRegistration s_loaderClass(CLSID_DirectMusicLoader, Create<Loader, 1>);
ComClassRegistration s_performanceClass(CLSID_DirectMusicPerformance, Create<Performance, 2>);
ComClassRegistration s_directMusicClass(CLSID_DirectMusic, Create<DirectMusicObject, 4>);

}  // namespace

// Takes effect for the next creation; objects already made are untouched.
void Stub_RefuseDirectMusicClasses(DWORD mask) { RefusedClasses.store(mask); }

void Stub_DirectMusicInputPort(bool present) { InputPort.store(present); }

}  // namespace Win32
