// Starts the library layers a movie handle needs, for programs without a window (the movie fuzz target and benchmark).
//
// The loader's main thread is the caller's; the image tables; a silent sound output that starts no thread; the
// sound conversion and sound systems; the movie handles. The log is off. Call once.
#pragma once

#include <cstdlib>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxSoundConvert.h"
#include "Library/Main/DxSoundSystem.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/Movie/DxMovieWin.h"

namespace MovieTools {

inline void StartHeadlessMovieLayers() {
    RaZod::WinAPI_EnsureLoaded();
    RaZod::Log_SetApplicationLogEnable(0);
    RaZod::ASyncLoad_Initialize(RaZod::System_GetCurrentThreadId());
    RaZod::BaseImage_Initialize();
    setenv("RAZOD_AUDIO", "null", 1);
    RaZod::SoundWin_SetNullOutputThread(0);
    RaZod::StartSoundConversionSystem();
    RaZod::StartSoundSystem();
    RaZod::StartMovieSystem();
}

}  // namespace MovieTools
