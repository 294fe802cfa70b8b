// Mask screens: an 8-bit value per pixel that lets drawing through only where it is 0, and mask handles (type 7)
// whose images are combined into it.
//
// Graphics start-up calls InitMaskSystem and shutdown EndMaskSystem. SetupMaskScreen makes the mask screen (as
// large as the screen; SetDrawTarget grows it to larger targets, it never shrinks). While masking is effective
// every drawing call brackets its drawing with BeginMaskedDrawing / EndMaskedDrawing over the rectangle it
// touches: on the software renderer drawing then goes into the work image and the end copies back only the
// pixels whose mask value is 0. Main thread only, apart from the loading task of an asynchronous mask load.
#pragma once

#include <cstdint>

#include "Library/Main/DxHandle.h"
#include "Library/Main/RoDizOdu.h"

namespace RaZod {

struct MaskRecord {
    HandleHeader Header;
    std::uint8_t* Image;  // one byte per pixel; null until loaded
    int Pitch;            // width rounded up to 4
    int Width, Height;
    int Allocated;
};

struct MaskScreenState {
    int Initialized;
    int Width, Height;  // only grow
    int Pitch;
    std::uint8_t* Buffer;
    MEMIMG WorkImage;  // software renderer: drawing goes here while masking is effective
    int WorkImageCreated;
    int Created;
    int UseFlag;
    int Effective;  // use flag and created flag both set
    int Nesting;
    int PendingEnd;
};
extern MaskScreenState MaskScreen;

int InitMaskSystem();
int EndMaskSystem();
int SetupMaskScreen();
int ReleaseMaskScreen();
int EnableMaskScreen(int flag);
int IsMaskScreenEnabled();
int FillMaskScreenUniform(int flag);
// mode 0 AND, 1 OR, 2 copy; any other mode changes nothing.
int DrawMaskImage(int x, int y, int maskHandle, int mode);
int GetMaskImageSize(int* width, int* height, int maskHandle);
// A file name in the library's narrow char-code format.
int LoadMaskImage(const char* fileName);
int LoadMaskImageWithParams(const char16_t* fileName, int asyncFlag);
int DeleteAllMaskHandles();
MaskRecord* GetMaskRecord(int handle, int noWait = 0);

int CreateMaskScreenBuffers(int flag, int width, int height);
int RecreateMaskScreen();
int ReleaseMaskSurfaces();
int BeginMaskedDrawing(Win32::RECT rect);
int EndMaskedDrawing(Win32::RECT rect);
// Closes a masked draw left open over the whole clip rectangle (the pending end).
void EndPendingMaskedDrawing();
int LoadMaskImageToHandle(int handle, const char16_t* fileName);
int CopyImageToMask(const BASEIMAGE* image, int x, int y, int handle);
// The image software drawing must go to: the work image while masking is effective, else the target's own.
// Null when masking is effective but the work image could not be made (drawing is then skipped).
MEMIMG* SelectSoftwareDrawImage();

int Graphics_Hardware_SetAsideMaskSurfaces();
int Graphics_Hardware_CreateMaskScreen(int width, int height);
int Graphics_Hardware_RefreshMaskScreen(int previousWidth, int previousHeight);
int Graphics_Hardware_BeginMaskedDrawing(Win32::RECT rect);
int Graphics_Hardware_EndMaskedDrawing(Win32::RECT rect);
int Graphics_Hardware_FillMaskScreen(int flag);
int Graphics_Hardware_EnableMaskScreen();
int Graphics_Hardware_UpdateMaskImage(Win32::RECT rect);
int Graphics_Hardware_ReleaseMaskSurfaces();

}  // namespace RaZod
