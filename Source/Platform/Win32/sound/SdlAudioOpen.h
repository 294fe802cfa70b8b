// Opening SDL's default audio device for the audio stand-ins (audio endpoint, DirectSound, XAudio2, waveOut, ASIO).
//
// Before SDL's audio starts, the system sound library's own error printing is turned off (it would write a score
// of lines to the terminal on a machine without a sound card); a device that cannot be had is instead told once
// per process, in one line on standard error, and the caller goes on in its "no sound card" form.
#pragma once

#include <cstdint>

struct SDL_AudioSpec;

namespace Win32 {

// SDL_InitSubSystem(SDL_INIT_AUDIO | extraSubsystems); false (after the notice) when SDL's audio cannot start.
bool StartSdlAudio(std::uint32_t extraSubsystems = 0);
// SDL_OpenAudioDevice on the default output: its device id, or 0 (after the notice) when no device opens.
std::uint32_t OpenDefaultSdlAudioDevice(const SDL_AudioSpec* want, SDL_AudioSpec* have, int allowedChanges);

// Test control: the notice may be given once more.
void Stub_ForgetNoAudioNotice();

}  // namespace Win32
