// SDL's default audio device, the quieted system sound library and the one "no audio device" notice.
#include "Platform/Win32/sound/SdlAudioOpen.h"

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace Win32 {

namespace {

// The system sound library's error callback, as it declares it.
using SoundLibraryErrorHandler = void (*)(const char* file, int line, const char* function, int error,
                                          const char* format, ...);

void IgnoreSoundLibraryError(const char*, int, const char*, int, const char*, ...) {}

// SDL loads the system sound library itself, by the same name, and so shares this copy and its handler. The
// library is loaded only where it is installed and stays loaded: the handler must outlive every use of it.
void QuietSoundLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return;
        using SetHandler = int (*)(SoundLibraryErrorHandler);
        auto set = reinterpret_cast<SetHandler>(dlsym(library, "snd_lib_error_set_handler"));
        if (set != nullptr) set(&IgnoreSoundLibraryError);
    });
}

std::atomic<bool> NoticeGiven{false};

void NoAudioDevice() {
    if (NoticeGiven.exchange(true)) return;
    const char* cause = SDL_GetError();
    const std::string line = std::string("Audio: no audio device was found (") +
                             (cause && *cause ? cause : "no cause given") + "); the game plays without sound\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

bool StartSdlAudio(std::uint32_t extraSubsystems) {
    QuietSoundLibrary();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO | extraSubsystems) == 0) return true;
    NoAudioDevice();
    return false;
}

std::uint32_t OpenDefaultSdlAudioDevice(const SDL_AudioSpec* want, SDL_AudioSpec* have, int allowedChanges) {
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, want, have, allowedChanges);
    if (id == 0) NoAudioDevice();
    return id;
}

void Stub_ForgetNoAudioNotice() { NoticeGiven.store(false); }

}  // namespace Win32
