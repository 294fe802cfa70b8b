// The Direct3D 11 back end's non-drawing entry points, its shut-down, termination and rebuild, and the fill of the
// front end's Direct3D 11 table.
//
// The front end reaches these through GraphicsBackEnds[2], which Graphics_D3D11_FillBackEndEntry fills once when
// the program starts (its start entry last). Everything runs on the main thread, except graph-texture creation and
// shader-handle creation with their async flag set (their device calls then go through the main-thread queue).
// Entries that need the device answer -1 without one unless said otherwise; those that change what is drawn first
// draw out the 2D batch and any held-back model draw.
#pragma once

#include <cstdint>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Draw.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Output.h"

namespace RaZod {

// ---- graph textures ----

// Creates the tile objects of every tile of the image (those already there are kept). 0, or -1 with the log line.
int Graphics_D3D11_CreateGraphTextures(GraphImage* image, int async);
int Graphics_D3D11_ReleaseGraphTextures(GraphImage* image);
// Resolves a multisampled tile's samples into its texture (surface and mip of the draw target).
int Graphics_D3D11_ResolveTileMultisample(GraphTile* tile, int surface, int mip);
// Unbinds the view from every shader-resource slot it is bound to (dropping the draw-texture selection when it
// was bound), then releases it.
int Graphics_D3D11_ReleaseShaderResourceViewSafely(Win32::ID3D11ShaderResourceView* view);
// 2 when the graph is not drawable; else clears it to (r, g, b, a) / 255.
int Graphics_D3D11_FillGraphColor(GraphRecord* graph, int red, int green, int blue, int alpha);

// ---- clears, pixels, locks and copies ----

int Graphics_D3D11_ClearDrawTarget(const Win32::RECT* rect);
// The colour 0xFFRRGGBB of a pixel of the draw target, or -1 (0xFFFFFFFF) when it cannot be read; a white pixel
// gives the same value.
int Graphics_D3D11_GetDrawTargetPixel(int x, int y);
// Copies a rectangle of a texture (mip `mip`, array slice `slice`) through a staging texture it creates
// (*staging, kept until unmapped) and describes it in `out`. 0 or -1 (logged, nothing kept).
int Graphics_D3D11_MapDrawTargetTexture(Win32::ID3D11Texture2D* texture, int slice, int mip, const Win32::RECT* rect,
                                        BASEIMAGE* out, Win32::ID3D11Texture2D** staging);
int Graphics_D3D11_LockDrawTarget(const Win32::RECT* rect, BASEIMAGE* out, int handle, GraphRecord* graph, int surface,
                                  int mip, int readFlag, int writeFlag);
int Graphics_D3D11_UnlockDrawTarget();
int Graphics_D3D11_CopyDrawTargetToGraph(GraphRecord* dest, GraphRecord* source, int sourceHandle, int surface,
                                         int mip, int sourceWidth, int sourceHeight, const Win32::RECT* rect,
                                         int destX, int destY);

// ---- draw targets, render-target slots and depth ----

int Graphics_D3D11_RefreshDrawTargetFlag();
// Binds render target 0: the new graph's first tile, else the explicit view, else the screen; then the depth.
int Graphics_D3D11_SetDrawTargetCore(GraphRecord* previous, GraphRecord* next, Win32::ID3D11RenderTargetView* view,
                                     Win32::ID3D11DepthStencilView* depthView);
int Graphics_D3D11_HwSetDrawTarget(int target, int oldSurface, int oldMip, GraphRecord* newGraph,
                                   GraphRecord* oldGraph, HandleHeader* newShadowMap, HandleHeader* oldShadowMap);
int Graphics_D3D11_HwAfterSetDrawTarget(int target);
int Graphics_D3D11_HwSetRenderTargetGraph(int slot, int graphHandle, int surface);
int Graphics_D3D11_SelectDepthBufferForTarget(Win32::ID3D11DepthStencilView* view);
int Graphics_D3D11_HwSetupDepthBuffer();

// ---- draw settings, matrices, fog and lights ----

int Graphics_D3D11_HwSetDrawArea(int left, int top, int right, int bottom);
int Graphics_D3D11_HwSetDrawAddColor(int red, int green, int blue);
int Graphics_D3D11_HwApplyBlendAndBrightness();
int Graphics_D3D11_HwSetBlendGraph(GraphRecord* graph, int kind, const int* params);
int Graphics_D3D11_HwSetTextureAddressUV(int u, int v, int sampler);
int Graphics_D3D11_HwSetFogEnable(int flag);
int Graphics_D3D11_HwSetFogVertexMode(int mode);
// The draw-state re-send of the front end (also after a rebuild).
int Graphics_D3D11_ReapplyDeviceState();

// ---- shader, buffer, constant-buffer handles and shadow maps ----

// What a shader handle holds on this back end.
struct D3D11ShaderObject {
    int Kind;  // 0 vertex, 1 pixel, 2 geometry
    void* Code;  // a copy of the code (tracked memory)
    int Size;
    Win32::ID3D11VertexShader* VertexShader;
    Win32::ID3D11PixelShader* PixelShader;
    Win32::ID3D11GeometryShader* GeometryShader;
};
// With owned set the caller's code block (tracked allocator) is released. 0 or -1 (with its log line).
int Graphics_D3D11_CreateShaderHandleObject(D3D11ShaderObject* shader, int kind, const void* code, int size,
                                            int owned, int async);
int Graphics_D3D11_ReleaseShaderHandleObject(D3D11ShaderObject* shader);

struct D3D11BufferObject {
    Win32::ID3D11Buffer* Buffer;
    int ElementSize;  // bytes per vertex or index
    int Count;
};
int Graphics_D3D11_WriteBufferHandleData(D3D11BufferObject* buffer, int first, const void* data, int count);
int Graphics_D3D11_ReleaseBufferHandleObject(D3D11BufferObject* buffer);
int Graphics_D3D11_ReleaseConstantBufferHandleObject(D3D11ConstantBufferInfo** record);
// The shadow-map constants of the three slots (no shadow map is valid: the front end makes none).
int Graphics_D3D11_UploadShadowMapParams();
int Graphics_D3D11_UploadShadowMapMatrices();

// ---- shut-down, termination and rebuild ----

// The device shut-down of the front end: mask surfaces, every device object, then the device.
int Graphics_D3D11_ShutDownEntry();
int Graphics_D3D11_TerminateEntry();
// Mode 1 changes the screen mode (width, height, depth, rate; -1 keeps), mode 0 restores. 0, or -1 when the
// device could not be set up again.
int Graphics_D3D11_RebuildGraphicsSystem(int mode, int width, int height, int colorDepth, int refreshRate);

// Fills GraphicsBackEnds[2] with every entry of this back end, the start entry last.
void Graphics_D3D11_FillBackEndEntry(GraphicsBackEnd* entry);

}  // namespace RaZod
