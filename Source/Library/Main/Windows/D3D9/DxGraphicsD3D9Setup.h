// The Direct3D 9 back end's set-up, shut-down and rebuild after a lost device or a mode change, and the front
// end's non-drawing entry points (clears, pixel reads and locks, draw targets, transforms, fog, lights, shaders,
// buffers and movie frames).
//
// The back end fills the front end's GraphicsBackEnds[1] once, when the program starts; the front end's start-up
// then calls its start entry. Everything here runs on the main thread. Without a device the entries answer -1
// (or do nothing where that is said).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"

namespace RaZod {

struct MovieHandleRecord;

// ---- selection, set-up and shut-down ----

// Before the library is initialised: hardware rendering, no Direct3D 11, and with useEx 0 no Ex interface;
// -1 once the library is initialised (nothing changes), else 0.
int Graphics_D3D9_SelectAsApi(int useEx);
// The device and every object drawing needs; 0, or -1 with nothing left behind.
int Graphics_D3D9_SetupDevice();
int Graphics_D3D9_StartUpEntry();
// Re-applies every state and measures the span offsets of circles and ovals. 0.
int Graphics_D3D9_FinishStartUp();
// The measurement alone: `read` returns 0 with the pixel's colour code (0xFFRRGGBB), or -1 when it cannot read;
// a failed read keeps both offsets at -0.5 (logged) and answers -1.
int Graphics_D3D9_MeasureSpanOffsets(int (*read)(int x, int y, std::uint32_t* colour));
int Graphics_D3D9_ShutDownEntry();
int Graphics_D3D9_ReleaseAllDeviceObjects();
int Graphics_D3D9_ShutDownDevice();
int Graphics_D3D9_TerminateEntry();
// Mode 0 restores after a lost device, mode 1 changes the screen mode (width, height, depth, rate; -1 keeps).
// 0, or -1 when no device could be made again.
int Graphics_D3D9_RecreateDeviceAndRestore(int mode, int width, int height, int colorDepth, int refreshRate);
int Graphics_D3D9_SetDialogBoxMode(int flag);
// The lost-device check of the message pump: rebuilds after a loss (and retries a rebuild that failed).
int Graphics_D3D9_RecoverLostDevice();

// ---- entry points ----

int Graphics_D3D9_ClearDrawTarget(const Win32::RECT* rect);
// Reads one pixel of the draw target: 0 with *colour = 0xFF000000 | R << 16 | G << 8 | B, or -1.
int Graphics_D3D9_ReadDrawTargetPixel(int x, int y, std::uint32_t* colour);
// The colour as above, or -1 when it cannot be read (a white pixel reads 0xFFFFFFFF, which is -1 too).
int Graphics_D3D9_GetDrawTargetPixel(int x, int y);
int Graphics_D3D9_LockDrawTarget(const Win32::RECT* rect, BASEIMAGE* out, int handle, GraphRecord* graph, int surface,
                                 int mip, int readFlag, int writeFlag);
int Graphics_D3D9_UnlockDrawTarget();
int Graphics_D3D9_CopyDrawTargetToGraph(GraphRecord* dest, GraphRecord* source, int sourceHandle, int surface,
                                        int mip, int sourceWidth, int sourceHeight, const Win32::RECT* rect, int destX,
                                        int destY);
int Graphics_D3D9_RefreshDrawTargetFlag();
// 0 when there is no graph or it is a draw target with a write surface, else -1.
int Graphics_D3D9_IsGraphDrawable(GraphRecord* graph);
int Graphics_D3D9_HwSetDrawTarget(int target, int oldSurface, int oldMip, GraphRecord* newGraph,
                                  GraphRecord* oldGraph, HandleHeader* newShadowMap, HandleHeader* oldShadowMap);
int Graphics_D3D9_HwAfterSetDrawTarget(int target);
int Graphics_D3D9_HwSetRenderTargetGraph(int slot, int graphHandle, int face);
int Graphics_D3D9_HwSetupDepthBuffer();
int Graphics_D3D9_HwSetDrawArea(int left, int top, int right, int bottom);
int Graphics_D3D9_HwSetProjection(const Matrix4* matrix);
int Graphics_D3D9_ResendProjection();
int Graphics_D3D9_HwSetDrawAddColor(int red, int green, int blue);
// The draw-state re-send of the front end (also after a rebuild).
int Graphics_D3D9_ReapplyDeviceState();
int Graphics_D3D9_ResolveWriteSurface(const GraphTile* tile, int face);
int Graphics_D3D9_UpdateMovieTexture(MovieHandleRecord* movie, GraphRecord* graph);
// Major vertex- and pixel-shader versions of the display's adapter.
int Graphics_D3D9_GetShaderVersions(int* vertexMajor, int* pixelMajor);
// The surface drawing into the draw target lands on when no mask intervenes: a drawable graph's write surface
// (or its current face), else the sub back buffer or the back buffer; null when there is none.
Win32::IDirect3DSurface9* Graphics_D3D9_DrawTargetSurface();

// ---- the mask screen ----

// The device objects of the mask screen. The mask values sit in the alpha of the image texture (A8R8G8B8, or the
// high byte of an A4R4G4B4 or A1R5G5B5 texel at 16 bits); masked drawing lands in the screen texture, and the
// end of each masked draw copies it into the saved real target where the mask value is 0. Both textures are
// powers of two at least as large as the mask screen. The previous set is held while the mask screen grows.
struct D3D9MaskObjects {
    int TextureWidth, TextureHeight;
    Win32::D3DFORMAT ImageFormat;
    Win32::IDirect3DTexture9* ImageTexture;
    Win32::IDirect3DTexture9* ScreenTexture;
    Win32::IDirect3DSurface9* ScreenSurface;
    Win32::IDirect3DSurface9* SavedTarget;  // the real target of the open masked draw (not held)
    Win32::IDirect3DTexture9* PreviousImageTexture;
    Win32::IDirect3DTexture9* PreviousScreenTexture;
    Win32::IDirect3DSurface9* PreviousScreenSurface;
};
extern D3D9MaskObjects D3D9Mask;

// The mask screen's surface while masked drawing lands there (masking effective and the surface made), else null.
Win32::IDirect3DSurface9* Graphics_D3D9_Mask_DrawSurface();
// Makes what is missing of the two textures; a missing format or a failed creation is logged and leaves drawing
// unmasked. 0, or -1 without a device.
int Graphics_D3D9_Mask_CreateScreen(int width, int height);
int Graphics_D3D9_Mask_SetAside();
// After growth: the old values and the old masked picture move into the new textures, the old set goes.
int Graphics_D3D9_Mask_RefreshScreen(int previousWidth, int previousHeight);
// Binds the mask screen or the real target as render target 0 after the use flag changed.
int Graphics_D3D9_Mask_ApplyUseFlag();
int Graphics_D3D9_Mask_BeginMaskedDrawing(Win32::RECT rect);
int Graphics_D3D9_Mask_EndMaskedDrawing(Win32::RECT rect);
int Graphics_D3D9_Mask_FillScreen(int flag);
// Copies the rectangle (clipped to the clip rectangle) of the mask values into the image texture; -1 when the
// texture cannot be locked.
int Graphics_D3D9_Mask_UpdateImage(Win32::RECT rect);
int Graphics_D3D9_Mask_Release();

// ---- shader, vertex and index buffer objects of handles ----

// What a shader handle holds on this back end.
struct D3D9ShaderObject {
    int Kind;  // 0 vertex, 1 pixel
    void* Code;  // a copy of the code (tracked memory)
    int Size;
    int ConstantTableOffset;  // bytes from the start of the code; -1 when the code has no constant table
    int ConstantTableSize;
    Win32::IDirect3DVertexShader9* VertexShader;
    Win32::IDirect3DPixelShader9* PixelShader;
};
// Zero bytes kept after a copy of shader code (more than the longest header the device reads).
constexpr std::size_t D3D9ShaderCodePadding = 128;
// Creates the device shader from compiled code; with owned set the caller's block (from the tracked allocator)
// is released. 0 or -1 (with its log line).
int Graphics_D3D9_CreateShaderHandleObject(D3D9ShaderObject* shader, int kind, const void* code, int size, int owned);
int Graphics_D3D9_ReleaseShaderHandleObject(D3D9ShaderObject* shader);
// Where the constant table of compiled shader code lies: 0 with its offset and size in bytes, or -1 when the code
// carries none (or its comment blocks run past the end).
int Graphics_D3D9_FindShaderConstantTable(const void* code, int size, int* offset, int* tableSize);

struct D3D9BufferObject {
    Win32::IDirect3DVertexBuffer9* VertexBuffer;
    Win32::IDirect3DIndexBuffer9* IndexBuffer;
    int Stride;  // bytes per vertex or index
    int Count;
};
int Graphics_D3D9_WriteVertexBufferHandleData(D3D9BufferObject* buffer, int first, const void* data, int count);
int Graphics_D3D9_WriteIndexBufferHandleData(D3D9BufferObject* buffer, int first, const void* data, int count);
int Graphics_D3D9_ReleaseBufferHandleObject(D3D9BufferObject* buffer);

// Fills GraphicsBackEnds[1] with every entry of this back end, the start entry last.
void Graphics_D3D9_FillBackEndEntry(GraphicsBackEnd* entry);

}  // namespace RaZod
