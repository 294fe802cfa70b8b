// The Direct3D 9 back end's textures and frames: image transfers into textures, the graph texture objects, the
// system-memory surface and texture pools, the screen Z buffer, the maximum-brightness volume, and the present
// through the sub back buffer. Main thread only, except where a function takes `async`: with async set, a loading
// thread hands every device call (and the pool work) to the main thread through the request queue and waits.
//
// The pools keep staging objects in D3DPOOL_SYSTEMMEM keyed by size and format: acquire lends an entry out,
// release stamps it with the millisecond clock, and an entry idle for 2000 ms or more is destroyed by the pump's
// Graphics_Hardware_CollectIdleResources. A key has at most 16 entries lent out at once.
#pragma once

#include <cstdint>

#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"

namespace RaZod {

struct BASEIMAGE;
struct GraphImage;
struct GraphRecord;
struct GraphTile;

// ---- the system-memory pools ----

constexpr int D3D9SysMemPoolEntries = 2048;
constexpr int D3D9SysMemLendLimit = 16;     // entries of one key lent out at once
constexpr int D3D9SysMemIdleMilliseconds = 2000;

struct D3D9SysMemSurfaceEntry {
    std::uint8_t Used, LentOut;
    std::uint16_t Width, Height;
    Win32::D3DFORMAT Format;
    int ReuseCount;   // 1 when made, + 1 each time it is lent again
    int ReleaseTime;  // milliseconds of the last release
    Win32::IDirect3DSurface9* Surface;
};

struct D3D9SysMemTextureEntry {
    std::uint8_t Used, LentOut;
    std::uint8_t Cube, Levels;
    std::uint16_t Width, Height;
    Win32::D3DFORMAT Format;
    int ReuseCount;
    int ReleaseTime;
    Win32::IDirect3DBaseTexture9* Texture;  // a plain or a cube texture
};

struct D3D9SysMemSurfacePoolState {
    D3D9SysMemSurfaceEntry Entries[D3D9SysMemPoolEntries];
    int UsedCount;
};

struct D3D9SysMemTexturePoolState {
    D3D9SysMemTextureEntry Entries[D3D9SysMemPoolEntries];
    int UsedCount;
    int LockedEntry;  // the entry a draw-target lock holds (-1 none)
};

extern D3D9SysMemSurfacePoolState D3D9SysMemSurfacePool;
extern D3D9SysMemTexturePoolState D3D9SysMemTexturePool;

// The index of an entry now lent out, or -1 (16 of the key lent out, a full pool with nothing idle, or the
// object could not be made even after dropping the idle entries).
int Graphics_D3D9_AcquireSysMemSurface(int width, int height, Win32::D3DFORMAT format, int async);
int Graphics_D3D9_AcquireSysMemTexture(int cube, int width, int height, int levels, Win32::D3DFORMAT format,
                                       int async);
// The key of a graph's texture tile: the image's cube flag and level count, the tile's texture size and the
// Direct3D format of the image's format code.
int Graphics_D3D9_AcquireSysMemTextureForGraph(const GraphImage* image, const GraphTile* tile, int async);
// Gives an entry back (stamped with the current time); an index that is not lent out changes nothing. 0.
int Graphics_D3D9_ReleaseSysMemSurface(int index, int async);
int Graphics_D3D9_ReleaseSysMemTexture(int index, int async);
// Destroys every used entry (idleOnly: only those not lent out). 0.
int Graphics_D3D9_DestroySysMemSurfaces(int idleOnly);
int Graphics_D3D9_DestroySysMemTextures(int idleOnly);
// The 2000 ms idle drop; -1 on a loading thread. The At forms take the current time.
int Graphics_D3D9_ReleaseIdleSysMemSurfaces();
int Graphics_D3D9_ReleaseIdleSysMemTextures();
int Graphics_D3D9_ReleaseIdleSysMemSurfacesAt(int now);
int Graphics_D3D9_ReleaseIdleSysMemTexturesAt(int now);
// Destroys every entry of both pools, lent out or not (textures first). 0.
int Graphics_D3D9_ReleaseAllSysMemPools();
// Waits (sleeping 1 ms per try; on the main thread also pumping the window messages) until a surface of the key
// can be acquired: its index, or -1 when the program is ending.
int Graphics_D3D9_AcquireSysMemSurfaceWaiting(int width, int height, Win32::D3DFORMAT format, int async);
int Graphics_D3D9_AcquireSysMemTextureWaiting(int cube, int width, int height, int levels, Win32::D3DFORMAT format,
                                              int async);

// ---- the objects behind the pools ----

// CreateOffscreenPlainSurface / CreateTexture / CreateCubeTexture of the entry's key in D3DPOOL_SYSTEMMEM; 0, or
// -1 with the failure and (the first time in the process) the pool's contents logged.
int Graphics_D3D9_CreateSysMemSurfaceObject(D3D9SysMemSurfaceEntry* entry);
int Graphics_D3D9_CreateSysMemTextureObject(D3D9SysMemTextureEntry* entry);

// ---- graph textures ----

// The back end's objects of one texture tile (the block after a graph image's tiles).
struct D3D9GraphTileObjects {
    Win32::IDirect3DBaseTexture9* Texture;      // plain or cube
    Win32::IDirect3DSurface9* Surfaces[6];      // level 0 of each face (one for a plain texture)
    Win32::IDirect3DSurface9* WriteSurface;     // the multisampled render surface of a draw target, or null
    Win32::IDirect3DSurface9* DepthSurface;     // a draw target's own depth surface, or null
    Win32::D3DPOOL Pool;
};

// The tile objects of a tile (its TextureBlock).
D3D9GraphTileObjects* Graphics_D3D9_TileObjects(const GraphTile* tile);
// The Direct3D format of an image's texture format code (D3DFMT_UNKNOWN when the device has none).
Win32::D3DFORMAT Graphics_D3D9_ImageFormat(const GraphImage* image);

int Graphics_D3D9_CreateGraphTextures(GraphImage* image, int async);
int Graphics_D3D9_ReleaseGraphTextures(GraphImage* image);
// ColorFill of every tile of a drawable graph with (a, r, g, b); 2 for graphs that are not draw targets.
int Graphics_D3D9_FillGraphColor(GraphRecord* graph, int red, int green, int blue, int alpha);
// Uploads the image rectangle (and its alpha image) to (destX, destY) of the graph image's textures.
int Graphics_D3D9_BltBmpOrBaseImageToGraph3(GraphImage* image, const Win32::RECT* sourceRect, int destX, int destY,
                                            const BASEIMAGE* source, const BASEIMAGE* alpha, int transFlag,
                                            int async);
// 1 when the image's texture takes pixels of the two compression kinds without conversion.
int Graphics_D3D9_CheckTextureFormatUsable(GraphImage* image, int compressionKind, int alphaCompressionKind);

// ---- transfers ----

// The Direct3D format of the texture a transfer writes, and whether it is a cube map.
struct D3D9TransferTarget {
    Win32::D3DFORMAT Format;
    int Cube;
    int Levels;  // mip levels of the texture
    // A blend graph's texture: its alpha takes each pixel's red, the blend value (the software renderer keeps the
    // same value in its 8-bit blend image), so that an image without alpha still blends.
    int RedToAlpha = 0;
};

// For a hardware texture: *colourMismatch = 1 when the image kind is DXT1-DXT5 (1-5) and the texture's format is
// not that FOURCC, else 0; the same for the alpha image (kind -1: none). Without a device texture: 1 for every
// kind 1-7.
void Graphics_D3D9_CheckDxtFormatMismatch(const D3D9TransferTarget* target, int imageKind, int* colourMismatch,
                                          int alphaKind, int* alphaMismatch);
// Fills every level (and all six faces of a cube map) of the texture from the image; 0 or -1.
int Graphics_D3D9_TransferImageToTexture(const D3D9TransferTarget* target, const Win32::RECT* destRect,
                                         const Win32::RECT* sourceRect, int useSysMemSurface,
                                         Win32::IDirect3DBaseTexture9* texture, int width, int height,
                                         const BASEIMAGE* image, const BASEIMAGE* alpha,
                                         const PixelFormat* destFormat, int option1, int option2, int async);
// Level 0 of each face only, repeating the image's last column and row into the texture's next ones; 0 or -1.
int Graphics_D3D9_TransferImageToTextureNoMip(const D3D9TransferTarget* target, const Win32::RECT* destRect,
                                              const Win32::RECT* sourceRect, int useSysMemSurface,
                                              Win32::IDirect3DBaseTexture9* texture, int textureWidth,
                                              int textureHeight, int imageWidth, int imageHeight,
                                              const BASEIMAGE* image, const BASEIMAGE* alpha,
                                              const PixelFormat* destFormat, int option1, int option2, int async);

// ---- device objects, Z buffer and the brightness volume ----

struct D3D9ScreenDepthState {
    Win32::IDirect3DSurface9* Surface;
    int Width, Height;
    int BitDepth;
};
extern D3D9ScreenDepthState D3D9ScreenDepth;
extern Win32::IDirect3DVolumeTexture9* D3D9MaxBrightnessVolume;

// After a new device: the pool objects in use, every graph's textures (graphs with an image). 0.
int Graphics_D3D9_CreateAllDeviceObjects();
// The screen Z buffer, a power of two not below the screen on each side; 0 or -1 (also without a device).
int Graphics_D3D9_MakeScreenDepthBuffer();
void Graphics_D3D9_ReleaseScreenDepthBuffer();
// The 128 x 128 x 128 volume mapping each colour to its maximum-brightness colour; 0 or -1.
int Graphics_D3D9_CreateMaxBrightnessVolumeTexture();
void Graphics_D3D9_ReleaseMaxBrightnessVolumeTexture();

// ---- present and the sub back buffer ----

struct D3D9PresentState {
    Win32::IDirect3DSurface9* SubBackBuffer;
    Win32::IDirect3DTexture9* SubBackBufferTexture;
    int SubTextureWidth, SubTextureHeight;
    int BorderPaintCountdown;
};
extern D3D9PresentState D3D9Present;

int Graphics_D3D9_PresentFrame();
int Graphics_D3D9_EndFrame();
int Graphics_D3D9_EnsureSubBackBuffer();
int Graphics_D3D9_PresentFrameCore();
int Graphics_D3D9_CopySubBackBufferScaled(const Win32::RECT* sourceRect);
void Graphics_D3D9_ReleaseSubBackBuffer();
// The rectangles a present in window mode (or full-screen mode 0) shows: the source on the back buffer and the
// destination in the client area.
void Graphics_D3D9_ComputePresentRects(Win32::RECT* source, Win32::RECT* dest);

}  // namespace RaZod
