// The Direct3D 11 back end's textures and output: image transfers into texture tiles, the screen depth buffer,
// the maximum-brightness volume, the output windows with their swap chains, the sub back buffer and the present.
//
// Everything here runs on the main thread, except the two tile transfers, which a loading thread may call with
// async set: their device calls then go through the main-thread request queue and their staging memory is their
// own. Output window 0 is the library's main window, added while the device is created; the sub back buffer is
// made on demand and is render target 0 of the screen while it exists. Every routine answers -1 without a device
// unless it says otherwise.
#pragma once

#include <cstdint>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11.h"

namespace RaZod {

// ---- output windows ----

constexpr int D3D11_MAX_OUTPUT_WINDOWS = 256;

struct D3D11OutputWindow {
    int InUse;
    Win32::HWND Window;
    int MainTarget;  // 1: the library's main window (sized and made full screen by the screen settings)
    int FullScreen;  // 1: the swap chain was made full screen
    Win32::IDXGISwapChain* SwapChain;
    Win32::DXGI_SWAP_CHAIN_DESC SwapChainDesc;
    Win32::IDXGIOutput* Output;
    Win32::IDXGIOutput1* Output1;
    Win32::ID3D11Texture2D* BackBuffer;
    Win32::D3D11_TEXTURE2D_DESC BackBufferDesc;
    Win32::ID3D11ShaderResourceView* BackBufferSRV;
    Win32::ID3D11RenderTargetView* BackBufferRTV;
};

struct D3D11OutputWindowTable {
    int Count;            // slots in use
    int MainIndex;        // the main output window (0)
    int FullScreenState;  // 1 while the main swap chain is in full-screen state
    D3D11OutputWindow Windows[D3D11_MAX_OUTPUT_WINDOWS];
};
extern D3D11OutputWindowTable D3D11OutputWindows;

// The slot index, or -1 (a window already added answers its slot without a second swap chain).
int Graphics_D3D11_AddOutputWindow(Win32::HWND window, int mainTarget);
int Graphics_D3D11_CreateSwapChain(int slot);
int Graphics_D3D11_SetupOutputBuffers(int slot);
int Graphics_D3D11_ReleaseOutputBuffers(int slot);
// Refused (-1, buffers kept) for a width or height of 0.
int Graphics_D3D11_ResizeOutputBuffers(int slot, int width, int height);
int Graphics_D3D11_RecreateOutputWindow(int slot);
// A non-null window looks its slot up; a null one takes `slot`.
int Graphics_D3D11_RemoveOutputWindow(Win32::HWND window, int slot);
// Switches the main swap chain's full-screen state when it differs. 0.
int Graphics_D3D11_SetFullscreenState(int on);

// ---- the screen depth buffer and the maximum-brightness volume ----

struct D3D11ScreenDepthState {
    Win32::ID3D11Texture2D* Texture;
    Win32::ID3D11DepthStencilView* View;
    int Width, Height, BitDepth;
};
extern D3D11ScreenDepthState D3D11ScreenDepth;

struct D3D11MaxBrightnessVolumeState {
    Win32::ID3D11Texture3D* Texture;
    Win32::ID3D11ShaderResourceView* View;
};
extern D3D11MaxBrightnessVolumeState D3D11MaxBrightnessVolume;

int Graphics_D3D11_MakeScreenDepthBuffer();
void Graphics_D3D11_ReleaseScreenDepthBuffer();
int Graphics_D3D11_CreateMaxBrightnessVolumeTexture();
void Graphics_D3D11_ReleaseMaxBrightnessVolumeTexture();

// ---- image transfers ----

// The shared transfer buffer of main-thread transfers: grows to `size` bytes (never shrinks); -1 when it cannot.
int Graphics_D3D11_Texture_SetupCommonBuffer(std::size_t size);
void* Graphics_D3D11_Texture_CommonBuffer();
std::size_t Graphics_D3D11_Texture_CommonBufferSize();
void Graphics_D3D11_Texture_ReleaseCommonBuffer();

// One tile's part of a transfer. `destRect` is inside the tile (tileWidth x tileHeight), `sourceRect` the same
// size in the source image. `format` is the texture's pixel format; transFlag and transColor derive alpha from
// the transparent colour. Faces are 6 for a cube-map image. 0, or -1 when nothing could be copied.
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(const GraphImage* image, const Win32::RECT* sourceRect,
                                                        const Win32::RECT* destRect, Win32::ID3D11Texture2D* texture,
                                                        int tileWidth, int tileHeight, const BASEIMAGE* source,
                                                        const BASEIMAGE* alpha, const PixelFormat* format,
                                                        int transFlag, std::uint32_t transColor, int async);
// The same without mip levels; usedWidth x usedHeight is the image content of the tile, whose last column and
// row are repeated into the next ones when the transfer ends on them.
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(const GraphImage* image, const Win32::RECT* sourceRect,
                                                          const Win32::RECT* destRect,
                                                          Win32::ID3D11Texture2D* texture, int tileWidth,
                                                          int tileHeight, int usedWidth, int usedHeight,
                                                          const BASEIMAGE* source, const BASEIMAGE* alpha,
                                                          const PixelFormat* format, int transFlag,
                                                          std::uint32_t transColor, int async);
// A transfer of sourceRect of an image to (destX, destY) of a graph image: each tile it touches takes its part.
int Graphics_D3D11_BltBmpOrBaseImageToGraph3(GraphImage* image, const Win32::RECT* sourceRect, int destX, int destY,
                                             const BASEIMAGE* source, const BASEIMAGE* alpha, int transFlag,
                                             int async);
// Whether an image of compression kind `kind` (and its alpha image, kind -1 for none) needs decoding for the
// graph image's texture format: 1 in the out-values when it does.
int Graphics_D3D11_CheckDxtFormatMismatch(const GraphImage* image, int kind, int* colourMismatch, int alphaKind,
                                          int* alphaMismatch);
// ---- the sub back buffer and the present ----

struct D3D11SubBackBufferState {
    Win32::ID3D11Texture2D* Texture;
    Win32::ID3D11Texture2D* MultisampleTexture;
    Win32::ID3D11RenderTargetView* RenderTargetView;
    Win32::ID3D11ShaderResourceView* ShaderView;
    int Width, Height;
    Win32::DXGI_FORMAT UserImageFormat;
    void* UploadMemory;  // converted user-image pixels, null when the image goes up as it is
};
extern D3D11SubBackBufferState D3D11SubBackBuffer;

// The user screen image the present shows in place of the drawn screen (screen-sized pixels supplied by the
// program, rows packed): null pixels for none. Its pixel type is an index of GetPresetColorFormat (0-2 16-bit,
// 3-4 32-bit).
struct D3D11UserScreenImage {
    const void* Pixels;
    int PixelType;
};
extern D3D11UserScreenImage D3D11UserScreen;

// The part of the screen shown (the display area) when Enabled.
struct D3D11DisplayArea {
    int Enabled;
    Win32::RECT Rect;
};
extern D3D11DisplayArea D3D11ScreenDisplayArea;

int Graphics_D3D11_EnsureSubBackBuffer();
// In full screen with a resolution mode other than 0, ensures the sub back buffer. 0.
int Graphics_D3D11_EnsureSubBackBufferIfScaled();
void Graphics_D3D11_ReleaseSubBackBuffer();
// The source and destination rectangles of a present of `slot` with a back buffer of the size given; -1 when
// the display area lies outside the screen.
int Graphics_D3D11_ComputePresentRects(int slot, int backWidth, int backHeight, Win32::RECT* source,
                                       Win32::RECT* dest);
// Presents the main output window. 0 (also when there is nothing to present), -1 on failure.
int Graphics_D3D11_PresentFrame();

// Releases what this file's parts made: the sub back buffer, the screen depth buffer, the brightness volume and
// every output window (leaving full screen first). Part of the device shut-down, which has already released the
// shared transfer buffer.
void Graphics_D3D11_ReleaseOutputObjects();

// Puts the transfer, texture-format check and present entries into the front end's table (`entry` is
// GraphicsBackEnds[2]).
void Graphics_D3D11_FillTextureAndPresentEntries(GraphicsBackEnd* entry);

}  // namespace RaZod
