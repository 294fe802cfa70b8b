// The graphics system: its one state record, the back-end choice and dispatch, start-up and shutdown, the
// software screen images, and graph handles (records, shared images, texture formats, tiles, draw information).
//
// The library's start-up calls StartGraphicsSystem after the window exists, and its shutdown calls
// ShutDownGraphicsSystem; everything here runs on the main thread under the library lock. The settings marked
// "before initialisation" answer -1 once the library is initialised. A back end plugs in by filling its
// GraphicsBackEnds entry before start-up: a null start entry makes that back end fail to start (the choice
// falls through to the next), and any other null entry does nothing and answers 0. Graph handles are made by
// the creation routines, which add a type-1 handle and then call SetupGraphHandle; queries validate the handle
// and finish a pending asynchronous load first unless told not to wait.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Main/DxGraphicsRect.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/DxMath.h"
#include "Library/Main/RoDizOdu.h"

namespace Win32 {
struct BITMAPINFO;
struct BitmapRecord;
}

namespace RaZod {

// ---- graph records ----

// 32 creation words.
struct GraphCreateParams {
    int TransColor;          // 0  0xRRGGBB
    int ColorDepth;          // 1  0: the screen's
    int FloatChannels;       // 2
    int ChannelCount;        // 3  0: a colour format
    int ChannelBits;         // 4
    int AlphaTest;           // 5
    int AlphaChannel;        // 6
    int CubeMap;             // 7
    int BlendGraph;          // 8
    int Option9;             // 9  descriptor byte 5
    int Option10;            // 10 descriptor byte 6
    int Option11;            // 11 descriptor byte 7
    int DrawTarget;          // 12
    int DrawTargetAlpha;     // 13
    int DrawTargetFloat;     // 14
    int DrawTargetDepthBuffer;  // 15
    int DrawTargetMipLevels;    // 16
    int DrawTargetChannelCount; // 17
    int DepthBufferBits;     // 18 16, 24 or 32
    int MultiSampleCount;    // 19
    int MultiSampleQuality;  // 20
    int MipLevels;           // 21 -1 the full chain, 0 means 1
    int MaxTextureSize;      // 22 0: the device's
    int Option23;            // 23
    int NoSeparateAlpha;     // 24
    int NoPaletteGraphs;     // 25
    int Protected;           // 26
    int FontProtected;       // 27
    int WantedSlot;          // 28 0 or less: any
    void* Reserved29;        // 29
    int Reserved30;          // 30
    int SingleTexture;       // 31
};

struct GraphMovieOpenParams {
    int Words[4];
};

struct GraphLoadParams {
    ImageLoadSettings ImageLoad;  // filled when the load is requested (FillImageLoadSettings)
    GraphMovieOpenParams MovieOpen;
    GraphCreateParams Create;
    int TransferTransColor;
    int LoadOption1;
    int LoadOption2;
    int LoadOption3;
};

// The 19 one-byte fields of a graph's texture format.
struct GraphFormatDescriptor {
    std::uint8_t Hardware;
    std::uint8_t CubeMap;
    std::uint8_t Alpha;
    std::uint8_t DrawTarget;
    std::uint8_t Reserved4;
    std::uint8_t Option5;
    std::uint8_t Option6;
    std::uint8_t Option7;
    std::uint8_t CompressionKind;
    std::uint8_t MipLevels;
    std::uint8_t AlphaTest;
    std::uint8_t Float;
    std::uint8_t ColorDepth;
    std::uint8_t ChannelCount;
    std::uint8_t ChannelBits;
    std::uint8_t BlendGraph;
    std::uint8_t Palette;
    std::uint8_t MultiSampleCount;
    std::uint8_t MultiSampleQuality;
};
static_assert(sizeof(GraphFormatDescriptor) == 19);

// Format codes of software-renderer images.
constexpr int GraphFormat_Soft16 = 51;
constexpr int GraphFormat_Soft16Alpha = 52;
constexpr int GraphFormat_Soft32 = 53;
constexpr int GraphFormat_Soft32Alpha = 54;
constexpr int GraphTextureFormatCount = 49;  // device format codes 0 .. 48

struct GraphTile {
    void* TextureBlock;  // the back end's block for this tile
    int X, Y;            // inside the image
    int UsedWidth, UsedHeight;
    int TextureWidth, TextureHeight;
};

struct GraphImage {
    int RefCount;
    int FormatCode;
    GraphFormatDescriptor Format;
    int TransColor;
    int Width, Height;
    int DepthBuffer;
    int DepthFormat;  // 0 16 bit, 1 24 bit, 2 32 bit
    int Restored;
    int SingleTexture;
    int MovieHandle;  // -1 for none
    // Hardware: the tiles and, after them in the same block, one texture block per tile.
    int MipLevels;
    int TileCount;
    GraphTile* Tiles;
    // Software renderer.
    MEMIMG MemImg;
};

struct GraphCorner {
    float X, Y, U, V;
};

struct GraphDrawEntry {
    int DestX, DestY;
    float DestXF, DestYF;
    int SrcX, SrcY;
    float SrcXF, SrcYF;
    int Width, Height;
    float WidthF, HeightF;
    GraphCorner Corners[4];  // top-left, top-right, bottom-left, bottom-right
    std::uint8_t AboveDiagonal[4];  // corner lies on or above the line from bottom-left to top-right
    GraphTile* Tile;
};

constexpr int GraphRecordDrawEntries = 4;  // room in a plain record; more enlarge it

struct GraphRecord {
    HandleHeader Header;
    void* LoadSource;  // one block from the tracked allocator, released with the graph
    int RootOffsetX, RootOffsetY;
    float RootOffsetXF, RootOffsetYF;
    GraphImage* Image;
    int UseX, UseY;
    float UseXF, UseYF;
    int Width, Height;
    float WidthF, HeightF;
    void* OwnedBlocks[2];
    int Protected;
    int FontProtected;
    int DeviceLostDelete;
    int* LostNotify;  // SetGraphLostNotify: set to 1 when the graph is deleted
    union {
        MEMIMG SoftImage;  // software renderer: the graph's view of its image
        struct {
            int Count;
            GraphDrawEntry Entries[GraphRecordDrawEntries];  // an enlarged record continues this array
        } Hard;
    } Draw;
};

// The draw entries of a hardware graph (Draw.Hard.Count of them).
inline GraphDrawEntry* GraphDrawEntries(GraphRecord* record) { return record->Draw.Hard.Entries; }

// ---- back ends ----

constexpr int GraphicsApi_Software = 0;
constexpr int GraphicsApi_D3D9 = 1;
constexpr int GraphicsApi_D3D11 = 2;

struct LightDescription;
struct GraphQuadRecord;
struct MovieHandleRecord;
struct UserVertex2D;

struct GraphicsBackEnd {
    int (*StartUp)();           // sets the hardware flag and the device capabilities; negative on failure
    int (*FinishStartUp)();     // negative on failure
    int (*Terminate)();         // library-end shutdown
    int (*TerminateDevice)();
    int (*IsDeviceCreated)();
    int (*InitializeDrawState)();
    int (*AfterDeleteAllGraphs)();
    int (*CreateGraphTextures)(GraphImage* image, int asyncFlag);
    int (*ReleaseGraphTextures)(GraphImage* image);
    int (*PresentScreen)();
    int (*ChangeDisplayMode)();  // the software renderer's
    int (*SetDialogBoxMode)(int flag);
    int (*GetShaderVersions)(int* vertexMajor, int* pixelMajor);  // Direct3D 9: the adapter's; -1 unknown
    int (*GetFeatureLevel)();   // Direct3D 11: 0x9100 ... 0xB100
    // 1 when the image's texture format takes pixels of these compression kinds (0 plain) as they are.
    int (*CheckTextureFormatUsable)(GraphImage* image, int compressionKind, int alphaCompressionKind);
    // Uploads sourceRect of source (and alpha, or null) to (destX, destY) of the image (image coordinates).
    int (*TransferImageToTextures)(GraphImage* image, const Win32::RECT* sourceRect, int destX, int destY,
                                   const BASEIMAGE* source, const BASEIMAGE* alpha, int transFlag);
    // Fills the graph's area of its image; 2: this back end cannot (the caller transfers a filled image).
    int (*FillGraph)(GraphRecord* graph, int red, int green, int blue, int alpha);
    // Draw settings: each receives the value the front end just stored (see the Graphics_Hardware_ forms).
    int (*ApplyBlendAndBrightness)();
    int (*SetAdditiveColor)(int red, int green, int blue);
    int (*SetClipRect)(int left, int top, int right, int bottom);
    int (*SetTextureFilterMode)(int mode);
    int (*SetTextureWrapModes)(int u, int v, int sampler);
    int (*SetMaxAnisotropy)(int value);
    int (*SetFogEnabled)(int flag);
    int (*SetFogMode)(int mode);
    int (*SetFogColor)(int color);
    int (*SetFogRange)(float start, float end);
    int (*SetBlendGraph)(GraphRecord* graph, int type, const int* params);
    int (*BeforeDrawTargetChange)();
    int (*SetDrawTarget)(int target, int oldSurface, int oldMip, GraphRecord* newGraph, GraphRecord* oldGraph,
                         HandleHeader* newShadowMap, HandleHeader* oldShadowMap);
    int (*AfterSetDrawTarget)(int target);
    int (*EndFrame)(int leavingFrontScreen);
    int (*FlushVertexBatch)(int flag);
    int (*ClearDrawTarget)(const Win32::RECT* rect);
    int (*DrawFilledBox)(int left, int top, int right, int bottom, std::uint32_t color);
    int (*ApplyShadowMapConstants)();
    // Transforms and lights.
    int (*SetWorldMatrix)(const Matrix4* m);
    int (*SetViewMatrix)(const Matrix4* m);
    int (*SetProjectionMatrix)(const Matrix4* m);
    int (*SetWorldMatrixDirect)(const Matrix4* m);
    int (*SetViewMatrixDirect)(const Matrix4* m);
    int (*SetTransformDirect)(int kind, const Matrix4* m, int index);
    int (*EnableLightSlot)(int slot, int flag);
    int (*SetLightParams)(int slot, const LightDescription* light);
    int (*SetLightingEnabled)(int flag);
    // Mask screen.
    int (*SetAsideMaskSurfaces)();
    int (*CreateMaskScreen)(int width, int height);
    int (*RefreshMaskScreen)(int previousWidth, int previousHeight);
    int (*BeginMaskedDrawing)(Win32::RECT rect);
    int (*EndMaskedDrawing)(Win32::RECT rect);
    int (*FillMaskScreen)(int flag);
    int (*EnableMaskScreen)();
    int (*UpdateMaskImage)(Win32::RECT rect);
    int (*ReleaseMaskSurfaces)();
    // Image and shape drawing (arguments as the Graphics_Hardware_ forms of DxGraphicsDrawCalls.h take them).
    int (*DrawGraphAt)(int x, int y, float xf, float yf, GraphRecord* graph, GraphRecord* blendGraph, int transFlag,
                       int integerCoordinates);
    int (*DrawGraphStretched)(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                              GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int integerCoordinates);
    int (*DrawGraphRotated)(int x, int y, float xf, float yf, double scale, double angle, GraphRecord* graph,
                            GraphRecord* blendGraph, int transFlag, int mirrorX, int mirrorY, int reserved);
    int (*DrawGraphRotatedFast)(int x, int y, float xf, float yf, float scale, float angle, GraphRecord* graph,
                                GraphRecord* blendGraph, int transFlag, int mirrorX, int mirrorY, int reserved);
    int (*DrawGraphToQuad)(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                           GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int option);
    int (*DrawGraphQuadF)(const GraphQuadRecord* quads, GraphRecord* graph, GraphRecord* blendGraph);
    int (*DrawUserPrimitive2D)(const UserVertex2D* vertices, int count, int primitiveType, GraphRecord* graph,
                               int transFlag, int reserved1, int reserved2, int reserved3, int reserved4);
    int (*DrawBoxOutline)(int x1, int y1, int x2, int y2, std::uint32_t color);
    int (*DrawLine)(int x1, int y1, int x2, int y2, std::uint32_t color);
    int (*DrawFilledQuadF)(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                           std::uint32_t color, int fillFlag);
    int (*DrawCircle)(int x, int y, int radius, std::uint32_t color, int fillFlag, int evenWidth, int evenHeight);
    int (*DrawCircleThick)(int x, int y, int radius, std::uint32_t color, int thickness);
    int (*DrawOval)(int x, int y, int radiusX, int radiusY, std::uint32_t color, int fillFlag, int evenWidth,
                    int evenHeight);
    int (*DrawOvalThick)(int x, int y, int radiusX, int radiusY, std::uint32_t color, int thickness);
    int (*DrawTriangle)(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fillFlag);
    int (*GetPixel)(int x, int y);
    int TextureBlockSize;       // bytes of the back end's block per tile
    // Pixel access (graph null for the screens); what is described stays valid until UnlockDrawTarget.
    int (*LockDrawTarget)(const Win32::RECT* rect, BASEIMAGE* out, int handle, GraphRecord* graph, int surface,
                          int mip, int readFlag, int writeFlag);
    int (*UnlockDrawTarget)();
    int (*CopyDrawTargetToGraph)(GraphRecord* dest, GraphRecord* source, int sourceHandle, int surface, int mip,
                                 int sourceWidth, int sourceHeight, const Win32::RECT* rect, int destX, int destY);
    int (*CollectIdleResources)();  // the message pump's drop of staging objects left idle
    // Device loss and rebuild: mode 0 restores after a loss, 1 changes the screen mode (-1 values keep).
    int (*RebuildGraphicsSystem)(int mode, int width, int height, int colorDepth, int refreshRate);
    int (*RecoverLostDevice)();
    int (*ReapplyDeviceState)();
    // Render-target slot `slot` (1 or more) shows surface `face` of the graph handle; an invalid handle unbinds it.
    int (*SetRenderTargetSlot)(int slot, int graphHandle, int face);
    int (*ApplyDepthBuffer)();
    int (*UpdateMovieTexture)(MovieHandleRecord* movie, GraphRecord* graph);
};

// Indexed by GraphicsApiType. The Direct3D entries stay empty until their back ends exist.
extern GraphicsBackEnd GraphicsBackEnds[3];
// The entry of GraphicsBackEnds that GraphicsApiType names (the software entry for any other value).
const GraphicsBackEnd& ActiveGraphicsBackEnd();

// ---- the state record ----

struct GraphicsWorkBuffer {
    void* Block;
    int Size;
};

struct GraphicsSystemState {
    // life cycle and back-end choice
    int InitializedFlag;
    int ShuttingDownFlag;
    int (*GraphRestoreCallback)();
    int HardwareFlag;
    int SoftwareRequest;
    int GraphicsApiType;
    int D3D11Disallowed;
    int GdiDrawingEnabled;
    // device capabilities
    int NativeSubtractBlend;
    int SquareTexturesRequired;
    int RenderTargetSlotCount;
    int PowerOfTwoRequired;
    int NonPowerOfTwoConditional;
    int MaxTextureWidth;
    int MaxTextureHeight;
    int MaxTextureSize;
    int ShadersAvailable;
    int ExactPixelCenters;
    int SeparateAlphaBlend;
    int MaxPrimitiveCount;
    int MaxVertexIndex;
    int VertexColorArgb;  // 1: vertex colours are 0xAARRGGBB values
    int MultiSampleType;  // the screen's multisample request, written back corrected by the back end
    int MultiSampleQuality;
    int MovieCapability;  // written by Direct3D 9: graphs may be made for movie frames
    // The adapter's description and the API's name ("DirectX 11", "DirectX 9"), 256 wide characters each,
    // held in the current character-code format (GraphicsSys_CopyNameText).
    char GraphicsDeviceName[512];
    char GraphicsApiName[512];
    char16_t DriverName[256];  // Direct3D 9's adapter identifier, in the library's wide format
    char16_t DriverDescription[256];
    // frame statistics
    int DrawCallCount;
    int PreviousDrawCallCount;
    std::uint64_t LastFlipTime;
    std::uint64_t PreviousFlipTime;
    int FlipInProgress;
    // software screen
    MEMIMG MainScreenImage;
    MEMIMG SubScreenImage;
    MEMIMG FontWorkImage;
    MEMIMG FontWorkAlphaImage;
    MEMIMG* DrawImage;
    MEMIMG* BlendImage;
    // screen
    int ScreenWidth, ScreenHeight;
    int MainScreenWidth, MainScreenHeight;
    int ColorBitDepth;
    int RefreshRate;
    int Emulation320x240;
    int FullScreenResolutionModeRequested;
    int FullScreenResolutionMode;
    int ScalingFilterMode;
    int FullScreenModeWidth, FullScreenModeHeight, FullScreenModeDepth, FullScreenModeRefresh;
    Win32::RECT FitRect;
    int WaitVSyncFlag;
    std::uint8_t BackgroundColor[4];  // red, green, blue, spare
    int BackgroundColorSet;           // 1: a background colour was chosen (borders are painted in it)
    int DisplayChosenFlag;
    int DisplayIndex;
    int DisplayCount;
    void* DisplayInfo;  // from the process heap
    // graph creation settings
    int CreateTransColor;
    int CreateColorDepth;
    int CreateChannelBits;
    int CreateAlphaTest;
    int CreateAlphaChannel;
    int CreateCubeMap;
    int CreateOption9Off;
    int CreateOption11;
    int CreateDrawTarget;
    int CreateDrawTargetAlpha;
    int CreateDrawTargetFloat;
    int CreateDepthBufferOff;
    int CreateDrawTargetMipLevels;
    int CreateDrawTargetChannelCount;
    int CreateDepthBufferBits;
    int CreateMultiSampleCount;
    int CreateMultiSampleQuality;
    int CreateMipLevels;
    int CreateMaxTextureSize;
    int CreateOption23;
    int CreateNoSeparateAlpha;
    int CreateNoPaletteGraphs;
    int CreateFontProtected;
    int CreateWantedSlot;
    int TransferTransColorOption;
    // shape work buffers
    GraphicsWorkBuffer WorkBuffers[3];
    // built-in graphs
    int WhiteTextureGraph;
    int FilterPatternGraph;
    // the vertical-blank DirectDraw object, the refresh period in performance-counter ticks (-1 until measured)
    // and the performance count at the end of the last wait
    void* VSyncDirectDraw;
    std::int64_t VSyncPeriod;
    std::int64_t VSyncLastWaitTime;
    // screen modes, displays and the present
    int NoVSyncFlag;         // 1: the flip does not wait for the vertical blank
    int FramesToClear;       // presents that first paint the whole display black
    int ScalingFilterParam;
    int ScreenOffsetX, ScreenOffsetY;  // of the screen image in the window, written by the back ends
    int ModeChangeInProgress;
    int PreviousScreenWidth, PreviousScreenHeight;
    int PrimaryDisplayIndex;
    int DisplayModeChanged;
    Win32::RECT MonitorRect;  // desktop rectangle of the display a full-screen device shows on
};

extern GraphicsSystemState GraphicsSys;

// ---- start and end ----

int StartGraphicsSystem();
int ShutDownGraphicsSystem();
int DeleteAllGraphsAndShadowMaps();
int CreateSoftwareScreenImages();
int ReleaseSoftwareScreenImages();

// ---- settings before initialisation (-1 afterwards) ----

int RequestHardwareRendering(int flag);
int DisallowDirect3D11(int useFlag);
// Once the settings made before start-up are final: when they ask for a hardware renderer, the platform starts
// finding out whether its GL draws on the processor, while start-up goes on (the main window waits for the answer).
// -1 once the library has started.
int PrepareHardwareRendering();
int SetHardwareRenderingFlag(int flag);
int SelectGraphicsApi(int kind);
int SetGdiDrawingEnabled(int flag);  // at any time

// ---- queries ----

int IsHardwareRenderingActive();
int GetScreenColorDepth();
int UsesExactPixelCenters();
int GetShaderModelLevel();
void* GetDirectDraw7Object();
int IsGdiDrawingEnabled();
PixelFormat* GetPresetColorFormat(int index);
int ReserveGraphicsWorkBuffer(int index, int size);
// Copies a name text into one of the front end's name fields in the current character-code format (empty when
// it cannot be converted).
void GraphicsSys_CopyNameText(const char16_t* text, char* out, std::uint32_t size);

// ---- dispatch to the active back end ----

int Graphics_Hardware_StartBackEnd();
int Graphics_Hardware_InitializeDrawState();
int Graphics_Hardware_AfterInitialize();
int Graphics_Hardware_Terminate();
int Graphics_Hardware_TerminateDevice();
int Graphics_Hardware_IsDeviceReady();
int Graphics_Hardware_AfterDeleteAllGraphs();
int Graphics_Hardware_CreateGraphTextures(GraphImage* image, int asyncFlag);
int Graphics_Hardware_ReleaseGraphTextures(GraphImage* image);
int Graphics_Hardware_PresentScreen();
int Graphics_Hardware_ChangeDisplayMode();
int Graphics_Hardware_SetDialogBoxMode(int flag);
// The three below run on the main thread: called on a loading thread they go through its request queue.
int Graphics_Hardware_CheckTextureFormatUsable(GraphImage* image, int compressionKind, int alphaCompressionKind);
int Graphics_Hardware_TransferImageToTextures(GraphImage* image, const Win32::RECT* sourceRect, int destX,
                                              int destY, const BASEIMAGE* source, const BASEIMAGE* alpha,
                                              int transFlag);
int Graphics_Hardware_FillGraph(GraphRecord* graph, int red, int green, int blue, int alpha);  // 2: cannot

// ---- the vertical-blank waits (the DirectDraw object; Windows/D3D9/DxGraphicsD3D9VSync.cpp) ----

// Creates the object through CoCreateInstance, logging each step; 0, or -1 (then there is no object).
int Graphics_CreateVSyncDirectDraw();
int Graphics_ReleaseVSyncDirectDraw();
// Measures VSyncPeriod (-1 when it cannot: no object, or no ten consistent intervals), then waits once.
int Graphics_MeasureVSyncPeriod();
// Sleeps until about 3 ms before the next refresh (4 ms after the last wait while the period is unknown), then
// waits for it; -1 without the object.
int Graphics_WaitVSyncWithDirectDraw();
// The software renderer's display: the vertical-blank object (without it the flips do not wait), the full-screen
// display mode when one is asked for, and the measured refresh period. -1 (the object released) when the
// display mode cannot be set.
int Graphics_StartSoftwareDisplay();

// ---- graph handles ----

GraphRecord* GetGraphRecord(int handle, int noWait = 0);
int IsValidGraphHandle(int handle);
int GetGraphDimensions(int handle, int* width, int* height);
int GetGraphTextureDimensions(int handle, int* width, int* height);
int CountGraphHandles();
int IsGraphMultiSampled(int handle);
void DumpGraphHandle(HandleHeader* record);
int ReleaseGraphHandle(int handle);
int SetGraphDeviceLostDelete(int handle, int flag);
int DeleteGraphsFlaggedDeviceLostDelete();
int SetGraphLostNotify(int handle, int* lostFlag);
int IsGraphKeptOnDeleteAll(HandleHeader* record);
int SetNewGraphsDeletedWithAll(int flag);
int GetNewGraphsDeletedWithAll();
int SetGraphCreateOption24(int flag);
int SetGraphCreateOption25(const void* pointer);
int SetTransferTransColorOption(const void* pointer);
int SetTransparentColorRGB(int red, int green, int blue);
int GetTransparentColor(int* red, int* green, int* blue);

void InitGraphCreateParams(GraphCreateParams* params);
void InitGraphCreateParamsDefault(GraphCreateParams* params, int colorDepth, int alphaTest, int alphaChannel);
void InitGraphCreateParamsForTarget(GraphCreateParams* params, int colorDepth, int alphaChannel, int targetAlpha);
void InitGraphLoadParams(GraphLoadParams* params);

void DeriveGraphTextureFormat(GraphFormatDescriptor* out, const GraphCreateParams* params, int width, int height,
                              int sourceAlpha, int sourcePalette, int paletteBits, int compressionKind,
                              int mipOverride);
int ComputeTextureFormatCode(const GraphFormatDescriptor* format);
PixelFormat* FindTextureColorFormat(int code);
PixelFormat* LookupTextureColorFormat(int alpha, int alphaTest, int is32Bit, int drawTarget);
// Sizes of the textures along one axis; out may be null (the count is returned either way).
int ListTextureTileSizes(int extent, int* out, int allowOneTexture, int forceSplit, int largestSize,
                         int blockCompressed);
int ComputeMipLevelSize(int width, int height, int level, int* outWidth, int* outHeight);
int SetupGraphHandle(const GraphCreateParams* params, int handle, int width, int height, int sourceAlpha,
                     int sourcePalette, int paletteBits, int compressionKind, int mipOverride, int asyncFlag);
int BuildTextureDrawInfo(int handle, int fractional, int asyncFlag);
int DestroyGraphRecord(HandleHeader* record);
// The part of a copy to (destX, destY, width, height) of an image that falls on one tile: the source part and
// the destination part inside the tile. -1 when the copy misses the tile.
int ClipBlitRectsForTexture(const GraphTile* tile, const Win32::RECT* sourceRect, int destX, int destY,
                            int width, int height, Win32::RECT* outSource, Win32::RECT* outDest);
// The same for a copy to (destX, destY, width, height) of a graph and one of its draw entries (the graph's part
// of one tile), in the graph's coordinates: the destination part comes out inside the entry's tile.
int ClipBlitRectsForTexturePart(const GraphDrawEntry* entry, const Win32::RECT* sourceRect, int destX, int destY,
                                int width, int height, Win32::RECT* outSource, Win32::RECT* outDest);

// ---- graph creation and loading ----
//
// Every creation routine returns the new handle or -1 (0 or -1 where it fills existing graphs); failures are
// logged and leave no half-made handle. With the asynchronous-load setting on, a loading routine returns the
// handle at once and a loading thread fills it; the first use of the handle completes the load. Routines that
// take an asyncContext pass 1 only from inside a loading task (they then never wait on the task's own handles).

struct GraphCreateRequest {
    GraphLoadParams Load;
    int Refill;        // 1: fills TargetHandle (or the handles of DivHandles) instead of creating
    int TargetHandle;  // 0 or less: a new handle is added
    int BaseHandle;    // divided graphs: the graph of the whole image
    const char16_t* FileName;
    const void* MemoryImage;
    std::size_t MemorySize;
    const void* AlphaMemoryImage;
    std::size_t AlphaMemorySize;
    const Win32::BITMAPINFO* BitmapInfo;
    const void* BitmapBits;
    const Win32::BITMAPINFO* AlphaBitmapInfo;
    const void* AlphaBitmapBits;
    BASEIMAGE* Image;
    BASEIMAGE* AlphaImage;
    // divided graphs
    int DivCount, DivAcross, DivDown, DivFractional;
    int DivWidth;
    float DivWidthF;
    int DivHeight;
    float DivHeightF;
    int DivStepX;  // 0: the piece width
    float DivStepXF;
    int DivStepY;  // 0: the piece height
    float DivStepYF;
    int* DivHandles;
    int FirstLoadOption;  // carried to the graph set-up, which does not use it
    int MirrorX;          // 1: images mirrored left to right; divided pieces numbered from the right
    int MovieOption;
};

// A request with InitGraphLoadParams, no source and target -1.
void InitGraphCreateRequest(GraphCreateRequest* request);

// ---- movie graphs ----
//
// A file or memory image that no image reader takes is opened as a movie (DxMovieWin.h): the graph is sized
// after the movie and shows its current frame, brought up to date whenever the graph is drawn. The movie
// layer must be started (StartMovieSystem) for a movie to open.

struct MovieHandleRecord;

// 0, or -1 when the movie cannot be opened or the graph not set up (logged). The eighth argument has no use.
int CreateMovieGraph(GraphCreateRequest* request, int graphHandle, const char16_t* fileName, const void* memoryImage,
                     std::size_t memorySize, int firstLoadOption, int movieOption, int unused, int asyncFlag);
// The movie's frame callback: copies or converts the movie's current frame into the graph.
int UpdateGraphFromMovieFrame(MovieHandleRecord* movie, int graphHandle);
// Through the graph handle: -1 for an invalid graph, 0 for a graph without a movie, else the movie layer's answer.
int GetGraphMoviePlayState(int graphHandle);
int GetGraphMovieTotalFrames(int graphHandle);
std::int64_t GetGraphMovieFrameTime(int graphHandle);
int GetGraphMoviePosition(int graphHandle);
int PlayGraphMovie(int graphHandle, int playType, int resumeFlag);
int PauseGraphMovie(int graphHandle);
int SeekGraphMovie(int graphHandle, int milliseconds);
int SetGraphMovieVolume(int graphHandle, int volume);
int SetGraphMovieSpeedRate(int graphHandle, double rate);
// Copies a Theora decoder's YUV surface into a device graph; no back end here has such surfaces (0).
int Graphics_Hardware_UpdateMovieTexture(MovieHandleRecord* movie, GraphRecord* graph);

// file names in the library's narrow character code
int LoadGraphFromFileSimple(const char* fileName, int flag);
int LoadGraphFromFileConv(const char* fileName, int firstLoadOption, int mirrorX, int movieOption);
int LoadGraphFromFileWithParams(const char16_t* fileName, int firstLoadOption, int mirrorX, int movieOption);
int LoadBlendGraphFromFile(const char* fileName);
int CreateGraphFromMemoryImage(const void* image, std::size_t size, const void* alphaImage, std::size_t alphaSize,
                               int firstLoadOption, int mirrorX);
// handle above 0: refills it (0 or -1).
int CreateGraphFromMemoryWithParams(const GraphLoadParams* params, int handle, const void* image, std::size_t size,
                                    const void* alphaImage, std::size_t alphaSize, int firstLoadOption, int mirrorX,
                                    int asyncFlag);
// The graph keeps no load source (it is not restored after a device loss).
int CreateGraphFromBitmap(const BASEIMAGE* image, const BASEIMAGE* alphaImage, int firstLoadOption, int asyncContext);
int CreateGraphFromImagesWithParams(const GraphLoadParams* params, int handle, const BASEIMAGE* image,
                                    const BASEIMAGE* alphaImage, int firstLoadOption, int mirrorX, int asyncFlag);
int CreateGraphFromImageRecord(const BASEIMAGE* image, const BASEIMAGE* alphaImage, int firstLoadOption, int mirrorX);
int CreatePlainGraph(int width, int height, int flag);
int CreateDrawableGraph(int width, int height, int alphaFlag);
int CreateEmptyGraphWithParams(const GraphCreateParams* params, int width, int height, int flag, int paletteFlag,
                               int paletteBits, int asyncFlag, int asyncContext);
int CreateGraphFromRegion(int x, int y, int width, int height, int sourceHandle);
int CreateGraphFromRegionEx(float x, float y, float width, float height, int sourceHandle, int fractional,
                            int asyncContext);
// 0 or -1; the handles go to request->DivHandles (DivCount entries).
int CreateDividedGraphs(GraphCreateRequest* request, int asyncFlag, int asyncContext);
int CreateDividedGraphsFromMemoryImage(const void* image, std::size_t size, const void* alphaImage,
                                       std::size_t alphaSize, int count, int across, int down, int width, int height,
                                       int* handles, int firstLoadOption, int mirrorX);
int CreateDividedGraphsFromMemoryRequest(const GraphLoadParams* params, const void* image, std::size_t size,
                                         const void* alphaImage, std::size_t alphaSize, int count, int across,
                                         int down, int width, int height, int stepX, int stepY, int* handles,
                                         int refill, int firstLoadOption, int mirrorX, int asyncFlag);
int RefillGraphFromImageFile(const char* fileName, int handle, int mirrorX);
int RefillGraphFromImageFileWide(const char16_t* fileName, int handle, int mirrorX);
int RefillGraphFromMemoryImage(const void* image, std::size_t size, int handle, const void* alphaImage,
                               std::size_t alphaSize, int mirrorX);
// sourceRect null: the whole source. wholeImage 1: (destX, destY) is in the graph's image, else in the graph.
int TransferImageToGraph(const Win32::RECT* sourceRect, int destX, int destY, int handle, const BASEIMAGE* source,
                         const BASEIMAGE* alphaSource, int blendGraph, int transFlag, int wholeImage,
                         int asyncContext);
int TransferImageToGraphAt(const BASEIMAGE* source, const BASEIMAGE* alphaSource, const Win32::RECT* sourceRect,
                           int destX, int destY, int handle, int transFlag, int asyncContext);
int TransferImageToGraphTiles(const BASEIMAGE* source, const BASEIMAGE* alphaSource, int x, int y, int handle,
                              int transFlag, int asyncContext);
// Fills the graph from (x, y) of the source and keeps copies of the source for restore. The source is the bitmap
// objects (bitmapFlag 1; `format` describes their pixels, rows padded to 4 bytes, first row at the top) or the
// base images (bitmapFlag 0). -1 before graphics start-up or for a missing source.
int TransferBitmapToGraph(const PixelFormat* format, Win32::BitmapRecord* bitmap, Win32::BitmapRecord* alphaBitmap,
                          int bitmapFlag, const BASEIMAGE* image, const BASEIMAGE* alphaImage, int x, int y,
                          int handle);
// The same into the graph at (destX, destY) from sourceRect of the source.
int TransferBitmapToGraphBase(const PixelFormat* format, Win32::BitmapRecord* bitmap,
                              Win32::BitmapRecord* alphaBitmap, int bitmapFlag, const BASEIMAGE* image,
                              const BASEIMAGE* alphaImage, const Win32::RECT* sourceRect, int destX, int destY,
                              int handle);
int FillGraphColor(int handle, int red, int green, int blue, int alpha);
int FillGraphRegion(int handle, int x, int y, int width, int height, int red, int green, int blue, int alpha);
int GetWhiteTextureGraph();
int GetFilterPatternGraph();
int RestoreAllGraphs();

// internal steps
int CreateGraphWithParams(GraphCreateRequest* request, int asyncFlag, int asyncContext);
int LoadGraphFromRequest(GraphCreateRequest* request, int asyncContext);
int CreateGraphFromImages(const GraphCreateParams* params, int refill, int handle, BASEIMAGE* image,
                          BASEIMAGE* alphaImage, int firstLoadOption, int transFlag, int asyncContext);
int CreateGraphTexturesForImages(const GraphCreateParams* params, int handle, const BASEIMAGE* image,
                                 const BASEIMAGE* alphaImage, int asyncContext);
// Stores what the graph was made from (request null: only gives the previous source back); with firstPiece a
// valid graph the graph shares that graph's source.
int KeepGraphLoadSource(int handle, const GraphCreateRequest* request, int firstPiece);
int KeepDerivedGraphSource(GraphRecord* graph, const GraphRecord* source);
void ReleaseGraphLoadSource(GraphRecord* graph);
const char16_t* GetGraphLoadSourceFileName(const GraphRecord* graph);  // null when not from a file
int InitDerivedGraph(int handle, int fractional, int x, float xf, int y, float yf, int width, float widthF,
                     int height, float heightF, int sourceHandle, int asyncContext);
int SetupDerivedGraphHandle(int handle, int sourceHandle, int fractional, int x, float xf, int y, float yf,
                            int width, float widthF, int height, float heightF, int asyncContext);
int LoadDividedGraphFromRequest(GraphCreateRequest* request, int asyncContext);
int CreateDivGraphFromGraphImage(GraphCreateRequest* request, BASEIMAGE* image, BASEIMAGE* alphaImage,
                                 int asyncContext);
int CreateDivGraphsFromImages(GraphCreateRequest* request, const BASEIMAGE* image, const BASEIMAGE* alphaImage,
                              int asyncContext);

// ---- draw settings and draw targets ----
//
// Every drawing call draws with DrawSettings. StartGraphicsSystem resets them (ResetDrawSettings) once the back
// end is up, so the front screen (-4) is the first draw target. The setters compare, store, mark
// DrawSettingsChanged and forward the value to a hardware back end; on the software renderer they set the
// memory-image draw state. Main thread only.

constexpr int DrawTarget_BackScreen = -2;
constexpr int DrawTarget_FrontScreen = -4;

// 2D and 3D transforms, the camera viewport and their products (double matrices with float copies).
struct TransformState {
    int Projection2DActive;  // the device holds the 2D projection
    Matrix4D Projection2D;
    Matrix4 Projection2DF;
    int TransformsSent;
    int WorldSent;
    Matrix4D World;
    Matrix4 WorldF;
    int ViewSent;
    Matrix4D View;
    Matrix4 ViewF;
    int ProjectionSent;
    Matrix4D Projection;
    Matrix4 ProjectionF;
    int ProjectionMode;  // 0 perspective, 1 orthographic, 2 given directly
    double Near, Far, AspectFactor, FieldOfView, OrthoHeight;
    Matrix4D GivenProjection;
    Matrix4D DrawAreaViewport;  // from the effective clip rectangle
    Matrix4 DrawAreaViewportF;
    Matrix4D DrawAreaViewportInverse;
    Matrix4 DrawAreaViewportInverseF;
    Matrix4D CameraViewport;
    Matrix4 CameraViewportF;
    int ProductsValid;
    Matrix4D WorldView;
    Matrix4D ViewProjectionViewport;
    Matrix4D Wvp;
    Matrix4 WvpF;
    int InverseValid;
    Matrix4D WvpInverse;
    Matrix4 WvpInverseF;
    Matrix4D ViewRotationInverse;
    Matrix4 ViewRotationInverseF;
    Double3 FrustumCorners[8];  // the clip rectangle's corners at depth 0, then at depth 1
    struct {
        PlaneD Plane;
        int Flag;
    } FrustumPlanes[6];
    int TextureTransformKind;
    int TextureTransformSent;
    Matrix4 TextureTransform;
};

struct DrawSettingsState {
    // depth and raster state (read by the back ends)
    int Depth2DEnable, Depth2DWrite, Depth2DCompare, Depth2DBias;
    int Depth3DEnable, Depth3DWrite, Depth3DCompare, Depth3DBias;
    int ClipEmpty;  // drawing calls return at once while it is 1
    int Reserved4;
    int FillMode;
    int CullMode;
    int Reserved7;
    int AddressU[16], AddressV[16], AddressW[16];
    // fog
    int FogEnable, FogMode, FogColor;
    float FogStart, FogEnd, FogReserved;
    // 2D drawing
    float Depth2D;
    int TextureFilterMode;  // 0 point, 1 bilinear, 2 anisotropic
    int MaxAnisotropy;
    int ModelDoublePrecision;  // the model renderer's word: its 3 x 4 matrices are doubles; kept by the reset
    int TargetHasAlpha;
    int BlendMode, BlendParam;  // parameter 0..255
    int CustomBlend[7];
    int BlendGraph, BlendGraphBorderParam, BlendGraphBorderRange;
    int DrawOffsetX, DrawOffsetY, DrawOffsetEnable;
    int AlphaTestMode, AlphaTestRef;
    int SpecularOff;
    int ShadowMapSetupPending, ShadowMapDrawing, ShadowMapHandle;
    std::uint32_t Bright;  // 0x00RRGGBB
    int DrawingString;
    int Transform2DEnable;  // a 2D transform is set: strings draw every glyph as a quad
    float AdditiveColorF[3];
    int AdditiveColor[3];
    int RenderTargets[8], RenderTargetSurfaces[8], RenderTargetMips[8];
    Win32::RECT RequestedClip;
    Win32::RECT Clip;
    float ClipF[4];
    int TargetWidth, TargetHeight;
    float CameraViewportScale;
    TransformState Transform;
};

extern DrawSettingsState DrawSettings;
extern int DrawSettingsChanged;

struct DrawSettingsSnapshot {
    int HardwareFlag;
    int Reserved1;
    int Background[4];
    int BlendMode, BlendParam;
    int TextureFilterMode;
    int WaitVSync;
    int DrawTarget;
    int Reserved2;
    Matrix4D View, Projection, Viewport, World;
    int ProjectionMode, Reserved3;
    double FieldOfView, OrthoHeight, Near, Far, AspectFactor;
    Matrix4D GivenProjection;
    int Clip[4];
    int AddressU[16], AddressV[16], AddressW[16];
    int MaxAnisotropy;
    int CullMode;
};

int SetDrawingBlendMode(int mode, int param);
int GetDrawingBlendMode(int* mode, int* param);
int SetDrawColorModulation(int red, int green, int blue);
int SetDrawAdditiveColor(int red, int green, int blue);
int GetDrawAdditiveColor(int* red, int* green, int* blue);
int SetAlphaTestMode(int mode, int reference);
int SetDrawClipRect(int left, int top, int right, int bottom);
int GetDrawClipRectCopy(int* rect);
int SetDrawTarget(int handle);
int GetDrawTargetHandle();
int ChooseBlendGraph(int handle, int type, ...);
int ChooseBlendGraphWithBorder(int handle, int borderParam, int borderRange);
int StoreBlendGraphSetting(int handle, int type, const int* params);
int SetTextureFilterMode(int mode);
int SetTextureWrapModes(int u, int v, int sampler);
int SetFogEnabled(int flag);
int ApplyFogSwitchToDevice();
int SetDepthTestEnabled(int flag);
int ResetDrawSettings();
int SaveDrawSettings(DrawSettingsSnapshot* snapshot);
int RestoreDrawSettings(const DrawSettingsSnapshot* snapshot);
int ClearDrawTarget(const Win32::RECT* rect);
int ClearWholeDrawTarget();
int FlushDrawBatch();
int IsBlendGraphTooSmall(const GraphRecord* graph);
int BeginSubtractBlendEmulation(const int* rect);
int EndSubtractBlendEmulation(const int* rect);
int DrawGraphWithBlendGraph(int x, int y, int graph, int transFlag, int blendGraph, int borderParam, int borderRange);
// The software image the draw target shows (a graph target's own image, else the main screen), or null.
MEMIMG* GetDrawTargetMemImg();
// Called when a graph is deleted: a draw target that is this graph goes back to the front screen, and a blend
// graph that is this graph is dropped.
void ForgetDrawTargetGraph(int handle);

// Presents the screen; the flip code owns the full routine (vertical sync, statistics).
int FlipScreenBase();
// Image drawing (DxGraphicsDrawCalls.h has the others).
int DrawGraphAt(int x, int y, int graph, int transFlag);
void ReleaseUserPrimitiveBuffer();  // graphics shutdown: the user primitives' work buffer

int Graphics_Hardware_ApplyBlendAndBrightness();
int Graphics_Hardware_SetAdditiveColor(int red, int green, int blue);
int Graphics_Hardware_SetClipRect(int left, int top, int right, int bottom);
int Graphics_Hardware_SetTextureFilterMode(int mode);
int Graphics_Hardware_SetTextureWrapModes(int u, int v, int sampler);
int Graphics_Hardware_SetMaxAnisotropy(int value);
int Graphics_Hardware_SetFogEnabled(int flag);
int Graphics_Hardware_SetFogMode(int mode);
int Graphics_Hardware_SetFogColor(int color);
int Graphics_Hardware_SetFogRange(float start, float end);
int Graphics_Hardware_SetBlendGraph(GraphRecord* graph, int type, const int* params);
int Graphics_Hardware_BeforeDrawTargetChange();
int Graphics_Hardware_SetDrawTarget(int target, int oldSurface, int oldMip, GraphRecord* newGraph,
                                    GraphRecord* oldGraph, HandleHeader* newShadowMap, HandleHeader* oldShadowMap);
int Graphics_Hardware_AfterSetDrawTarget(int target);
int Graphics_Hardware_EndFrame(int leavingFrontScreen);
int Graphics_Hardware_FlushVertexBatch(int flag);
int Graphics_Hardware_ClearDrawTarget(const Win32::RECT* rect);
int Graphics_Hardware_DrawFilledBox(int left, int top, int right, int bottom, std::uint32_t color);
int Graphics_Hardware_ApplyShadowMapConstants();
int Graphics_Hardware_SetRenderTargetSlot(int slot, int graphHandle, int face);
int Graphics_Hardware_ApplyDepthBuffer();

// One of the 38 built-in blend modes as the Direct3D back ends draw it.
enum BlendFactor : std::uint8_t {
    Blend_Zero, Blend_One, Blend_SrcColor, Blend_InvSrcColor, Blend_SrcAlpha, Blend_InvSrcAlpha, Blend_DestColor,
    Blend_InvDestColor, Blend_DestAlpha, Blend_InvDestAlpha,
};
enum BlendOp : std::uint8_t { BlendOp_Add, BlendOp_RevSubtract };
struct BlendModeInfo {
    std::uint8_t ShaderKind;  // 0 plain; otherwise the pixel-shader variant that changes the source first
    std::uint8_t Enable;      // 0: the source is written as it is
    std::uint8_t ColorSrc, ColorDest, ColorOp;
    std::uint8_t AlphaSrc, AlphaDest, AlphaOp;
};
constexpr int BuiltInBlendModeCount = 38;
extern const BlendModeInfo BuiltInBlendModes[BuiltInBlendModeCount];

// ---- transforms, camera and lights ----

// The light in the device's layout.
struct LightDescription {
    int Type;  // 1 point, 2 spot, 3 directional
    float Diffuse[4], Specular[4], Ambient[4];
    float Position[3], Direction[3];
    float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};

struct LightRecord {
    int CheckCounter;
    int Handle;
    LightDescription Light;
    int DeviceSlot;  // -1 none
    int Enabled;
    int Changed;
};

constexpr int LightTableSize = 4096;
constexpr int LightDeviceSlotLimit = 256;

struct LightTableState {
    LightRecord* Lights[LightTableSize];
    int NextSlot;
    int Count;
    int NextCheckCounter;
    int SlotOrder[LightDeviceSlotLimit];
    int UsedDeviceSlots;  // device slots switched on by the last refresh
    int LightsChanged;
    int RefreshAll;
    int DefaultLight;
    int LightingOff;
};
extern LightTableState LightTable;

struct MaterialState {
    int Changed;
    float Diffuse[4], Ambient[4], Specular[4], Emissive[4];
    float Power;
    // The material's parameter block (a model mesh's material puts its own here); the back ends send its first
    // three values with the power.
    float Extra[4];
};
extern MaterialState DrawMaterial;

struct CameraState {
    Double3 Position, Target, Up;
    Matrix4D View;
    int Mode;
    double ScreenCenterX, ScreenCenterY;
};
extern CameraState Camera;

int SetWorldTransform(const Matrix4D* m);
int SetWorldTransformF(const Matrix4* m);
int SetViewTransform(const Matrix4D* m);
int SetProjectionTransform(const Matrix4D* m);
int SetViewportTransform(const Matrix4D* m);
int SetProjectionMatrixDirect(const Matrix4D* m);
int RecomputeProjection();
int SetWorldTransformDirect(const Matrix4* m);
int SetDeviceTransformDirect(int kind, const Matrix4* m, int index);
int Begin2DProjection();
int ApplyPendingTransforms(int skipWorld);
int RecomputeTransformProducts();
int ApplyRenderTargetCamera(int graph);
// Clip rectangle, world, camera and projection for the current draw target's size.
int ResetCameraForDrawTarget();
// The transform state at its reset values (identity matrices, default projection, material).
void ResetTransformState();
int SetCameraPositionTargetUpD(Double3 position, Double3 target, Double3 up);
int SetCameraPositionTargetUp(Float3 position, Float3 target, Float3 up);
int SetCameraScreenCenter(double x, double y);
Double3 ConvertScreenPosToWorldPos(double x, double y, double z);
Double3 ConvertWorldPosToScreenPos(double x, double y, double z);
int IsBoxOutsideView(const Float3* corners);
int CreateLightRecord();
int CreateDirectionalLightHandle(Float3 direction);
LightRecord* GetLightRecord(int handle);
int DeleteLightHandle(int handle);
int DeleteAllLightHandles();
// Shutdown: every light, the default one included.
int ReleaseLightTable();
int SetLightingEnabled(int flag);
int RefreshLightsOnDevice();
int WideStringLength(const char16_t* text);

int Graphics_Hardware_SetWorldMatrix(const Matrix4* m);
int Graphics_Hardware_SetViewMatrix(const Matrix4* m);
int Graphics_Hardware_SetProjectionMatrix(const Matrix4* m);
int Graphics_Hardware_SetWorldMatrixDirect(const Matrix4* m);
int Graphics_Hardware_SetViewMatrixDirect(const Matrix4* m);
int Graphics_Hardware_SetTransformDirect(int kind, const Matrix4* m, int index);
int Graphics_Hardware_EnableLightSlot(int slot, int flag);
int Graphics_Hardware_SetLightParams(int slot, const LightDescription* light);
int Graphics_Hardware_SetLightingEnabled(int flag);

}  // namespace RaZod
