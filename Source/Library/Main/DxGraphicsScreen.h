// The screen as the program sees it: pixel locks on draw targets, capture and saving as image files, soft
// images, the flip and the present into the window, vertical sync, screen modes and displays.
//
// Everything here runs on the main thread under the library lock. Locks come in pairs: LockDrawTargetPixels
// describes the pixels of a rectangle (on the software renderer a direct view, valid until the unlock), and
// UnlockDrawTargetPixels ends it; never hold two. Soft images are handles of type 2, registered by the library
// start-up (InitSoftImageSystem) and all deleted at its end. The screen settings (ChangeScreenMode before start-up,
// SetFlipWaitsForVSync, SetEmulation320x240) are read when the graphics system starts; ChangeScreenMode after
// start-up restarts the graphics system, which deletes every graph.
#pragma once

#include <cstdint>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"

namespace RaZod {

// ---- pixel access, capture and saving ----

constexpr int SaveImage_Bmp = 0;
constexpr int SaveImage_Jpeg = 1;
constexpr int SaveImage_Png = 2;
constexpr int SaveImage_Dds = 3;

// target -1: the current draw target (slot 0) with its surface and mip level. Rectangles are x1, y1, x2, y2 with
// x2 and y2 excluded.
int LockDrawTargetPixels(const Win32::RECT* rect, BASEIMAGE* out, int target, int surface, int mip, int readFlag,
                         int writeFlag);
int UnlockDrawTargetPixels();
int CaptureDrawScreenToImageAt(int x1, int y1, int x2, int y2, BASEIMAGE* image, int destX, int destY);
int CaptureDrawScreenToImage(int x1, int y1, int x2, int y2, BASEIMAGE* image);
int CopyDrawTargetToGraph(int x1, int y1, int x2, int y2, int graph);
int CopyDrawTargetRegionToGraph(int sourceTarget, int surface, int mip, int x1, int y1, int x2, int y2, int destX,
                                int destY, int graph);
// The writer's result (0 or -1), -1 for a bad rectangle or an unknown type.
int SaveDrawScreenToImageFile(int x1, int y1, int x2, int y2, const char16_t* fileName, int type, int jpegQuality,
                              int jpegOption, int pngLevel);
int SaveDrawScreenToJpegFile(int x1, int y1, int x2, int y2, const char16_t* fileName, int quality, int option);
int SaveGraphToImageFile(int graph, int x1, int y1, int x2, int y2, const char16_t* fileName, int type,
                         int jpegQuality, int jpegOption, int pngLevel);
int SaveGraphToPngFile(int graph, int x1, int y1, int x2, int y2, const char16_t* fileName, int level);
// The same with the file name in the library's narrow character code.
int SaveDrawScreenToImageFileConv(int x1, int y1, int x2, int y2, const char* fileName, int type, int jpegQuality,
                                  int jpegOption, int pngLevel);
int SaveGraphToImageFileConv(int graph, int x1, int y1, int x2, int y2, const char* fileName, int type,
                             int jpegQuality, int jpegOption, int pngLevel);

// ---- soft images (32-bit XRGB pictures in memory) ----

struct SoftImageRecord {
    HandleHeader Header;
    BASEIMAGE Image;
};

int InitSoftImageSystem();       // -1 when already registered
int TerminateSoftImageSystem();  // -1 when not registered
int DeleteAllSoftImages();
int CreateSoftImageXRGB8(int width, int height);
int ReleaseSoftImageHandle(int handle);
SoftImageRecord* GetSoftImageRecord(int handle);  // null for a bad handle
int CaptureDrawScreenToSoftImage(int x1, int y1, int x2, int y2, int handle);
int CreateGraphFromSoftImage(int handle);

// ---- flip and present ----

// The game's flip: presents the back screen. -1 before the library is initialised or after an end request.
int FlipScreen();
// The window and system layers' present (ends a hardware frame first).
int PresentScreen();
// Once the library is initialised -1; otherwise whether the flip waits for the vertical blank.
int SetFlipWaitsForVSync(int flag);
int GetFlipWaitsForVSync();
// The software renderer's present of the main screen image into the window.
int Graphics_Software_PresentScreen();
// Starts the 32 ms window timer that presents while the front screen is the draw target.
int StartFrontScreenRefresh();
void FrontScreenRefreshCallback(Win32::HWND window, Win32::UINT message, Win32::UINT_PTR id, Win32::DWORD time);
int Graphics_Hardware_RecoverLostDevice();
int RestoreGraphicsSystemAfterLoss();
// mode 0 restore, 1 change (-1 values keep the current ones).
int Graphics_Hardware_RebuildGraphicsSystem(int mode, int width, int height, int colorDepth, int refreshRate);
int SetGraphRestoreCallback(int (*function)());
int HasGraphRestoreCallback();
int RunGraphRestore();
int Graphics_Hardware_ReapplyDeviceState();
int Graphics_Hardware_CollectIdleResources();

// ---- screen modes and displays ----

// One display of the display table (process heap).
struct DisplayModeRecord {
    int Width, Height, ColorDepth, RefreshRate;
};
struct DisplayInfoRecord {
    int Primary;
    Win32::HMONITOR Monitor;
    int DpiX, DpiY;
    int Left, Top, Right, Bottom;
    int Width, Height;
    int DesktopWidth, DesktopHeight;
    int ColorDepth;
    int RefreshRate;
    char16_t DeviceName[128];
    int ModeCount;
    DisplayModeRecord* Modes;
};

// 0; -1 for bad values or a failed change; -2 when the change fell back to 640 x 480.
int ChangeScreenMode(int width, int height, int colorDepth, int refreshRate);
int ChangeScreenModeBase(int width, int height, int colorDepth, int force, int refreshRate, int force2);
int StoreScreenSize(int width, int height);
int GetScreenModeValues(int* width, int* height, int* colorDepth);
int GetMainScreenSize(int* width, int* height);
int SetEmulation320x240(int flag);
int SetScreenScalingFilter(int mode, int param);
int SelectFullScreenResolutionPolicy(int mode);
int GetEffectiveFullScreenResolutionMode();
int IsFullScreenScaled();
int SelectDisplay(int index);
int CountDisplays();
int CountDisplayModes(int display);
DisplayModeRecord GetEnumeratedDisplayMode(int modeIndex, int display);
int GetDisplayRefreshRate();
int CollectDisplayInformation();
// Gives the display table back (graphics end).
void ReleaseDisplayInformation();
int MapWindowPosToScreen(int x, int y, int* outX, int* outY);
int MapDisplayPosToScreen(int x, int y, int* outX, int* outY);
int ComputeFullScreenFitRect();
int ChooseFullScreenDisplayMode();
// The software renderer's change of the display mode.
int Graphics_Software_ChangeDisplayMode();

}  // namespace RaZod
