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

#include <cstdint>

#include "Library/Main/DxHandle.h"
#include "Library/Main/RoDizOdu.h"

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

// Options of the base-image loader, kept whole for it (its own settings routine fills them).
struct GraphImageLoadOptions {
    int Words[8];
};

struct GraphMovieOpenParams {
    int Words[4];
};

struct GraphLoadParams {
    GraphImageLoadOptions ImageLoad;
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
    int TextureBlockSize;       // bytes of the back end's block per tile
};

// Indexed by GraphicsApiType. The Direct3D entries stay empty until their back ends exist.
extern GraphicsBackEnd GraphicsBackEnds[3];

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
    // the software renderer's vertical-blank object and its measured period
    void* VSyncDirectDraw;
    int VSyncPeriodMicroseconds;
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

// ---- the software renderer's vertical-blank waits (the "ddraw.dll" object) ----

int Graphics_CreateVSyncDirectDraw();  // negative on failure
int Graphics_ReleaseVSyncDirectDraw();
int Graphics_MeasureVSyncPeriod();     // stores the period in VSyncPeriodMicroseconds; -1 without the object
int Graphics_WaitVSyncWithDirectDraw();  // sleeps to the display's next refresh; -1 without the object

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

}  // namespace RaZod
