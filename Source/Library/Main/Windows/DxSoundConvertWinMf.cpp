// The media-reader decoder of the sound conversion (method 5).
#include "Library/Main/DxSoundConvert.h"
#include "Library/Main/Windows/DxSoundConvertWin.h"

namespace RaZod {

int SoundConvertMf_Open(SoundConvert*) { return -1; }
int SoundConvertMf_Decode(SoundConvert*) { return -1; }
int SoundConvertMf_Seek(SoundConvert*, std::int64_t) { return -1; }
std::int64_t SoundConvertMf_TotalBytes(SoundConvert*) { return 0; }
int SoundConvertMf_Close(SoundConvert*) { return 0; }

}  // namespace RaZod
