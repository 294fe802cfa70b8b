// The platform movie player's entry points: this build has no system movie player, so nothing opens here.
#include "Library/Main/Windows/Movie/DxMovieWin.h"

namespace RaZod {

int Movie_Platform_Open(MovieHandleRecord*, const char16_t*, int) { return -1; }
int Movie_Platform_Release(MovieHandleRecord*) { return 0; }
int Movie_Platform_Update(MovieHandleRecord*) { return -1; }
int Movie_Platform_Play(MovieHandleRecord*, int) { return -1; }
int Movie_Platform_Pause(MovieHandleRecord*) { return -1; }
int Movie_Platform_SeekTime(MovieHandleRecord*, int) { return -1; }
int Movie_Platform_GetPlayTime(MovieHandleRecord*) { return -1; }
int Movie_Platform_GetPlayState(MovieHandleRecord*) { return -1; }
int Movie_Platform_GetFrameCount(MovieHandleRecord*) { return -1; }
std::int64_t Movie_Platform_GetFrameTime(MovieHandleRecord*) { return -1; }
int Movie_Platform_SetSpeed(MovieHandleRecord*, double) { return -1; }
int Movie_Platform_SetVolume(MovieHandleRecord*, int) { return -1; }
int Movie_Platform_End() { return 0; }

}  // namespace RaZod
