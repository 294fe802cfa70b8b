// The song player over FluidSynth: events sent in time, program changes held back until a note needs them.
#include "Platform/Win32/sound/MidiSequencer.h"

#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Win32 {

namespace {

// Drives one FluidSynth synthesiser from a parsed MIDI song. Play resets the synthesiser and
// locates the start. Render advances the position by frames at the synthesiser's rate, sends each
// event once its time is reached, and splits the block at event times. Song events pass through
// SendSongEvent, which holds program changes back until a note-on or bank select on the channel
// needs them, and then SendEvent, which applies the key shift and skips a program the channel
// already has. LoadSynth can run apart from any player, and AdoptSynth hands its result over. The
// class takes no lock, so the caller must serialise every call. Channel 9 is the General MIDI
// percussion channel and is exempt from the key shift.
constexpr int kDrumChannel = 9;

// Counts program changes actually sent to any synthesiser in the process. It is atomic because
// players on different threads increment it.
std::atomic<int> g_programChangesSent{0};

// The sound fonts to try, in order.
std::vector<std::string> SoundFontPlaces() {
    // A set, non-empty variable is the only candidate, so the default paths are not tried even
    // when it names a missing file.
    if (const char* chosen = std::getenv("RAZOD_SOUNDFONT"); chosen && *chosen) return {chosen};
    return {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"};
}

// Only checks that the path opens for reading; fluid_is_soundfont checks the content afterwards.
bool IsRegularReadableFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

}  // namespace

int MidiSequencer::ProgramChangesSent() { return g_programChangesSent.load(); }

// -1 in every one of the 16 channels means that no program is known or pending.
std::array<int, 16> MidiSequencer::FreshPrograms() {
    std::array<int, 16> programs;
    programs.fill(-1);
    return programs;
}

// Turns off FluidSynth's warning, info and debug logging, then tries each place in order and
// returns the first synthesiser whose sound font loads. A failed attempt frees its own settings
// and synthesiser. `looked` is written only when nothing loads, and it lists every place tried,
// including those that failed the checks.
MidiSequencer::LoadedSynth MidiSequencer::LoadSynth(int rate, std::string* looked) {
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    std::string places;
    for (const std::string& place : SoundFontPlaces()) {
        places += (places.empty() ? "" : ", ") + place;
        if (!IsRegularReadableFile(place) || !fluid_is_soundfont(place.c_str())) continue;
        fluid_settings_t* settings = new_fluid_settings();
        if (!settings) break;
        // The sample rate matches the rate the player advances songs at. Samples load only when a
        // preset needs them, which is why program changes are held back. FluidSynth's own locking
        // is off because the owner's lock serialises every call.
        fluid_settings_setnum(settings, "synth.sample-rate", rate);
        fluid_settings_setnum(settings, "synth.gain", 0.5);
        fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
        fluid_settings_setint(settings, "synth.threadsafe-api", 0);
        fluid_synth_t* synth = new_fluid_synth(settings);
        // The third argument 1 makes FluidSynth reset the channels' presets to the newly loaded
        // font.
        if (synth && fluid_synth_sfload(synth, place.c_str(), 1) != FLUID_FAILED) return LoadedSynth{settings, synth};
        if (synth) delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
    if (looked) *looked = places;
    return LoadedSynth{};
}

// Frees a synthesiser that was never adopted and empties `loaded`, so a second call does nothing.
void MidiSequencer::FreeSynth(LoadedSynth& loaded) {
    if (loaded.Synth) delete_fluid_synth(loaded.Synth);
    if (loaded.Settings) delete_fluid_settings(loaded.Settings);
    loaded = LoadedSynth{};
}

// A fresh synthesiser has no channel settings. A song that is playing or paused is therefore
// located again at its current position, which resends the settings before it without notes.
// pendingProgram_ is cleared first, so only programs from before that position are held.
void MidiSequencer::AdoptSynth(LoadedSynth loaded) {
    CloseSynth();
    settings_ = loaded.Settings;
    synth_ = loaded.Synth;
    channelProgram_ = FreshPrograms();
    if (synth_ != nullptr && state_ != Stopped && song_) {
        pendingProgram_ = FreshPrograms();
        Locate(positionMs_);
    }
}

// rate_ is set even when no sound font loads, so songs still advance at that rate while Render
// writes silence.
bool MidiSequencer::OpenSynth(int rate, std::string* looked) {
    CloseSynth();
    rate_ = rate;
    LoadedSynth loaded = LoadSynth(rate, looked);
    if (loaded.Synth == nullptr) return false;
    AdoptSynth(loaded);
    return true;
}

void MidiSequencer::CloseSynth() {
    if (synth_) delete_fluid_synth(synth_);
    if (settings_) delete_fluid_settings(settings_);
    synth_ = nullptr;
    settings_ = nullptr;
}

// Sends one channel message straight to the synthesiser and does nothing without one. The low
// nibble of the status byte is the channel and the high nibble the kind. With `notes` false,
// note-off, note-on and key pressure are dropped.
void MidiSequencer::SendEvent(const MidiSongEvent& e, bool notes) {
    if (synth_ == nullptr) return;
    const int channel = e.Status & 0x0F;
    const int kind = e.Status & 0xF0;
    int key = e.Data1;
    if ((kind == 0x80 || kind == 0x90 || kind == 0xA0)) {
        if (!notes) return;
        // A key shifted outside 0 to 127 is dropped; key 120 shifted by +10 gives 130, which is
        // not sent.
        if (channel != kDrumChannel) key += keyShift_;
        if (key < 0 || key > 127) return;
    }
    switch (kind) {
        case 0x80: fluid_synth_noteoff(synth_, channel, key); break;
        case 0x90:
            // A note-on with velocity 0 is a note-off in MIDI.
            if (e.Data2 == 0)
                fluid_synth_noteoff(synth_, channel, key);
            else
                fluid_synth_noteon(synth_, channel, key, e.Data2);
            break;
        case 0xA0: fluid_synth_key_pressure(synth_, channel, key, e.Data2); break;
        case 0xB0:
            // Controllers 0 and 32 select the bank, so the channel's program is no longer known,
            // and the next program change is sent even if it repeats the last.
            if (e.Data1 == 0 || e.Data1 == 32) channelProgram_[static_cast<std::size_t>(channel)] = -1;
            fluid_synth_cc(synth_, channel, e.Data1, e.Data2);
            break;
        case 0xC0:
            // A selection can load the preset's samples: selecting the program the channel has is left out.
            if (channelProgram_[static_cast<std::size_t>(channel)] == e.Data1) break;
            channelProgram_[static_cast<std::size_t>(channel)] = e.Data1;
            ++g_programChangesSent;
            fluid_synth_program_change(synth_, channel, e.Data1);
            break;
        case 0xD0: fluid_synth_channel_pressure(synth_, channel, e.Data1); break;
        // Pitch bend is 14 bits, with the low seven in Data1 and the high seven in Data2; Data1 0
        // and Data2 64 give 8192, the centre.
        case 0xE0: fluid_synth_pitch_bend(synth_, channel, e.Data1 | (e.Data2 << 7)); break;
        default: break;
    }
}

void MidiSequencer::Silence() {
    // Channel -1 covers all channels. Voices stop at once, without their release.
    if (synth_) fluid_synth_all_sounds_off(synth_, -1);
}

// Gives the channel its pending program, when it has one.
void MidiSequencer::SelectPendingProgram(int channel) {
    // Taken by reference so the pending entry is cleared before sending. SendEvent still skips the
    // change if it equals channelProgram_.
    int& pending = pendingProgram_[static_cast<std::size_t>(channel)];
    if (pending < 0) return;
    MidiSongEvent change;
    change.Status = static_cast<std::uint8_t>(0xC0 | channel);
    change.Data1 = static_cast<std::uint8_t>(pending);
    pending = -1;
    SendEvent(change, true);
}

// Sends one event of the song. A program change waits until a note starts on its channel (or its bank
// changes): each selection can load the preset's samples from the sound font, so program changes that follow
// one another select only the last, and a seek, or a short loop over program changes, selects none that no
// note plays. What is heard is the same, since a program only matters to the notes that start after it.
void MidiSequencer::SendSongEvent(const MidiSongEvent& e, bool notes) {
    // A program change only overwrites the channel's pending entry, so of several in a row only
    // the last can ever be sent.
    const int channel = e.Status & 0x0F, kind = e.Status & 0xF0;
    if (kind == 0xC0) {
        pendingProgram_[static_cast<std::size_t>(channel)] = e.Data1;
        return;
    }
    if (!notes && (kind == 0x80 || kind == 0x90 || kind == 0xA0)) return;
    // The pending program goes out just before a sounding note-on, or before a bank select is
    // sent. A program given before a bank change is therefore applied under the bank it was given
    // with.
    if ((kind == 0x90 && e.Data2 != 0) || (kind == 0xB0 && (e.Data1 == 0 || e.Data1 == 32)))
        SelectPendingProgram(channel);
    SendEvent(e, notes);
}

// Puts the song at `ms`: the channel settings before it are sent, its notes are not.
void MidiSequencer::Locate(double ms) {
    // Requires a song. The position is clamped to 0..LengthMs, and only events strictly before it
    // are sent here. Seeking to 1000 with events at 500 and 1000 sends the first now and leaves
    // the second for Render to play with notes.
    const MidiSong& song = *song_;
    positionMs_ = std::clamp(ms, 0.0, song.LengthMs);
    next_ = 0;
    while (next_ < song.Events.size() && song.Events[next_].TimeMs < positionMs_)
        SendSongEvent(song.Events[next_++], false);
}

// A null song is ignored and the state left unchanged. The system reset returns the synthesiser to
// its defaults so the previous song's settings do not carry over, and the program tables are
// cleared to match.
void MidiSequencer::Play(std::shared_ptr<const MidiSong> song, int loops, double seekMs, int keyShift) {
    if (!song) return;
    if (synth_) fluid_synth_system_reset(synth_);
    channelProgram_ = FreshPrograms();
    pendingProgram_ = FreshPrograms();
    song_ = std::move(song);
    loops_ = loops;
    loopCount_ = 0;
    // Clamped so that a key plus the shift always stays well within int before the range check.
    keyShift_ = std::clamp(keyShift, -127, 127);
    Locate(seekMs);
    state_ = Playing;
}

void MidiSequencer::Stop() {
    Silence();
    state_ = Stopped;
}

void MidiSequencer::Pause() {
    if (state_ != Playing) return;
    Silence();
    state_ = Paused;
}

void MidiSequencer::Resume() {
    if (state_ == Paused) state_ = Playing;
}

void MidiSequencer::Forget() {
    Stop();
    song_.reset();
}

bool MidiSequencer::Sounding() const {
    // Also true after a stop while voices are still releasing, so a caller can keep rendering
    // until the tail dies out.
    return (state_ == Playing && song_) || (synth_ != nullptr && fluid_synth_get_active_voice_count(synth_) > 0);
}

// Renders in pieces that end at the next event's time, so each event takes effect near its own
// frame rather than at the start of the block. msPerFrame includes Tempo: at 48000 Hz a frame is
// about 0.0208 ms at tempo 1, and about 0.0417 ms at tempo 2.
void MidiSequencer::Render(float* out, int frames) {
    int done = 0;
    while (done < frames) {
        int n = frames - done;
        const double msPerFrame = 1000.0 * Tempo / rate_;
        const bool playing = state_ == Playing && song_;
        if (playing) {
            const MidiSong& song = *song_;
            while (next_ < song.Events.size() && song.Events[next_].TimeMs <= positionMs_)
                SendSongEvent(song.Events[next_++], true);
            // At the end, a looping song restarts at 0 without a reset, keeping its channel
            // settings; otherwise the player stops. LengthMs > 0 keeps a zero-length song from
            // restarting on every pass. continue re-enters the loop without rendering, so the
            // restart's first events are sent before any sound.
            if (next_ == song.Events.size() && positionMs_ >= song.LengthMs) {
                if (song.LengthMs > 0 && (loops_ < 0 || loopCount_ < loops_)) {
                    Silence();
                    ++loopCount_;
                    positionMs_ = 0;
                    next_ = 0;
                } else {
                    Stop();
                }
                continue;
            }
            const double target = next_ < song.Events.size() ? song.Events[next_].TimeMs : song.LengthMs;
            // Frames until the next event, rounded up and at least 1 so that each pass makes
            // progress. 10 ms ahead at 48000 Hz gives about 480 frames.
            const double toTarget = std::ceil((target - positionMs_) / msPerFrame);
            if (toTarget < n) n = std::max(1, static_cast<int>(toTarget));
        }
        float* block = out + 2 * static_cast<std::size_t>(done);
        // Left goes to the even floats and right to the odd floats of one interleaved block
        // (offsets 0 and 1, stride 2). Without a synthesiser, or when writing fails, the piece is
        // zeroed.
        if (synth_ == nullptr || fluid_synth_write_float(synth_, n, block, 0, 2, block, 1, 2) != FLUID_OK)
            std::memset(block, 0, sizeof(float) * 2 * static_cast<std::size_t>(n));
        // Only a playing song advances, so silence rendered while stopped or paused leaves the
        // position where it is.
        if (playing) positionMs_ += n * msPerFrame;
        done += n;
    }
    // Applied once to the whole block after all pieces are written.
    if (Gain != 1.0)
        for (int i = 0; i < 2 * frames; ++i) out[i] = static_cast<float>(out[i] * Gain);
}

}  // namespace Win32
