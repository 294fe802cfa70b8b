// A MIDI sequencer that plays into a DirectSound object of the stand-in: the sound of DirectMusic and of the
// MCI sequencer.
//
// Open makes the synthesiser at a rate and attaches the output to the object as a mix source, so the device's
// thread renders the song as it plays it (Stub_DirectSoundRender does, while DirectSound renders by hand).
// Every use of the sequencer goes through With, under the output's lock; the end callback runs on the
// rendering thread, under that lock, once each time a playing song stops at its end. Close detaches the output
// (after it returns nothing renders any more) and lets the object go.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Platform/Win32/sound/DirectSound.h"
#include "Platform/Win32/sound/MidiSequencer.h"

namespace Win32 {

class MidiSoundOutput final : public DirectSoundMixSource {
public:
    using EndCallback = void (*)(void* context);

    MidiSoundOutput() = default;
    MidiSoundOutput(const MidiSoundOutput&) = delete;
    MidiSoundOutput& operator=(const MidiSoundOutput&) = delete;
    ~MidiSoundOutput() { Close(); }

    // Keeps a reference to `sound` (an initialised object of the stand-in); `looked` as MidiSequencer::OpenSynth.
    HRESULT Open(IDirectSound* sound, int rate, std::string* looked);
    void Close();
    bool IsOpen() const { return sound_ != nullptr; }
    void SetEndCallback(EndCallback callback, void* context);

    template <class F>
    auto With(F f) {
        std::lock_guard<std::mutex> hold(lock_);
        return f(sequencer_);
    }

    void MixInto(float* mix, int frames, int rate) override;

private:
    std::mutex lock_;
    MidiSequencer sequencer_;
    IDirectSound* sound_ = nullptr;
    std::vector<float> scratch_;
    EndCallback onEnd_ = nullptr;
    void* endContext_ = nullptr;
};

}  // namespace Win32
