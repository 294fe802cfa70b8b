// The MIDI sequencer as a mix source of a DirectSound object: rendered on the device's thread, end reported.
#include "Platform/Win32/sound/MidiSoundOutput.h"

namespace Win32 {

HRESULT MidiSoundOutput::Open(IDirectSound* sound, int rate, std::string* looked) {
    if (!sound) return E_INVALIDARG;
    Close();
    {
        std::lock_guard<std::mutex> hold(lock_);
        sequencer_.OpenSynth(rate, looked);
    }
    const HRESULT result = DirectSoundAttachSource(sound, this);
    if (result < 0) {
        std::lock_guard<std::mutex> hold(lock_);
        sequencer_.CloseSynth();
        return result;
    }
    sound->AddRef();
    sound_ = sound;
    return S_OK;
}

void MidiSoundOutput::Close() {
    if (!sound_) return;
    // Not under lock_: the device's thread takes the device's lock and then lock_.
    DirectSoundDetachSource(sound_, this);
    sound_->Release();
    sound_ = nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    sequencer_.Forget();
    sequencer_.CloseSynth();
}

void MidiSoundOutput::SetEndCallback(EndCallback callback, void* context) {
    std::lock_guard<std::mutex> hold(lock_);
    onEnd_ = callback;
    endContext_ = context;
}

void MidiSoundOutput::MixInto(float* mix, int frames, int rate) {
    std::lock_guard<std::mutex> hold(lock_);
    if (sequencer_.State() != MidiSequencer::Playing) return;
    scratch_.resize(2 * static_cast<std::size_t>(frames));
    sequencer_.Render(scratch_.data(), frames);
    // On a device that another rate was set on (through a primary buffer) the song goes on unheard.
    if (rate == sequencer_.Rate())
        for (std::size_t i = 0; i < scratch_.size(); ++i) mix[i] += scratch_[i];
    if (sequencer_.State() == MidiSequencer::Stopped && onEnd_) onEnd_(endContext_);
}

}  // namespace Win32
