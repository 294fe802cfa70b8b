// One song player over one FluidSynth synthesiser: the sequencer shared by the MIDI module, DirectMusic and MCI.
//
// A MidiSequencer is not locked by itself: its owner guards every call with the lock that its render thread (or
// audio callback) also takes. OpenSynth makes the synthesiser at a rate with the first General MIDI sound font
// found (RAZOD_SOUNDFONT when set, the only one tried; else /usr/share/sounds/sf2/default-GM.sf2, else
// /usr/share/sounds/sf2/FluidR3_GM.sf2); without one the player still advances and renders silence. Play takes
// a song read by ReadStandardMidiFile; Render advances the song in real time at the synthesiser's rate and
// writes interleaved stereo floats.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "Platform/Win32/sound/MidiSynthSmf.h"

struct _fluid_synth_t;
struct _fluid_hashtable_t;

namespace Win32 {

class MidiSequencer {
public:
    enum PlayerState { Stopped = 0, Playing = 1, Paused = 2 };

    MidiSequencer() = default;
    MidiSequencer(const MidiSequencer&) = delete;
    MidiSequencer& operator=(const MidiSequencer&) = delete;
    ~MidiSequencer() { CloseSynth(); }

    // False when no sound font loads: `looked` then lists the places tried (the player renders silence).
    bool OpenSynth(int rate, std::string* looked);
    // A synthesiser made apart from any player (on another thread: reading a sound font takes a while), for
    // AdoptSynth; empty when no sound font loads (`looked` as for OpenSynth).
    struct LoadedSynth {
        _fluid_hashtable_t* Settings = nullptr;
        _fluid_synth_t* Synth = nullptr;
    };
    static LoadedSynth LoadSynth(int rate, std::string* looked);
    static void FreeSynth(LoadedSynth& loaded);
    // Takes `loaded` (made at this player's rate) over; a song that plays meanwhile gets the channel settings up
    // to where it stands, as a seek gives them, and sounds from its next notes on.
    void AdoptSynth(LoadedSynth loaded);
    void CloseSynth();
    bool HasSynth() const { return synth_ != nullptr; }
    int Rate() const { return rate_; }
    // The rate songs advance at while no synthesiser is there yet (OpenSynth sets it too).
    void UseRate(int rate) { rate_ = rate; }

    // Starts `song` at `seekMs` (the channel settings before it are sent, its notes are not). `loops`: how often
    // the song starts again at its end, -1 for ever.
    void Play(std::shared_ptr<const MidiSong> song, int loops, double seekMs, int keyShift);
    void Stop();    // silence; the song is kept
    void Pause();   // only while playing
    void Resume();  // only while paused
    void Forget();  // stops and drops the song

    void Render(float* stereo, int frames);
    // True while a song plays or the synthesiser still sounds a voice.
    bool Sounding() const;

    PlayerState State() const { return state_; }
    const MidiSong* Song() const { return song_.get(); }
    double PositionMs() const { return positionMs_; }
    int LoopCount() const { return loopCount_; }
    double Tempo = 1.0;  // playing speed factor
    double Gain = 1.0;   // applied to the rendered samples

    // Program changes given to any synthesiser since the process started.
    static int ProgramChangesSent();

private:
    void SendEvent(const MidiSongEvent& e, bool notes);
    void SendSongEvent(const MidiSongEvent& e, bool notes);
    void SelectPendingProgram(int channel);
    void Silence();
    void Locate(double ms);
    static std::array<int, 16> FreshPrograms();

    _fluid_hashtable_t* settings_ = nullptr;  // the synthesiser's settings
    _fluid_synth_t* synth_ = nullptr;
    int rate_ = 48000;
    std::shared_ptr<const MidiSong> song_;
    PlayerState state_ = Stopped;
    int loops_ = 0;
    int loopCount_ = 0;
    double positionMs_ = 0;
    std::size_t next_ = 0;
    int keyShift_ = 0;
    // The program each channel was last given since the synthesiser's reset, -1 when not known (none given,
    // or a bank selected since): giving the same one again changes nothing and is not sent.
    std::array<int, 16> channelProgram_ = FreshPrograms();
    // The song's latest program change of each channel not yet given to the synthesiser (-1 none): it is given
    // when a note starts on the channel or its bank changes, since a program only matters to the notes after it.
    std::array<int, 16> pendingProgram_ = FreshPrograms();
};

}  // namespace Win32
