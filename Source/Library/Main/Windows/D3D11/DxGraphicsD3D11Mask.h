// The Direct3D 11 back end's mask screen: the mask values in a one-channel texture, the texture masked drawing
// lands in, and the pass that copies it into the real draw target where the mask value is 0.
#pragma once

#include "Library/Main/Windows/D3D11/DxGraphicsD3D11.h"

namespace RaZod {

// Both textures have exactly the mask screen's size. The screen texture's previous set is held while the mask
// screen grows; the image texture is made anew then and filled from the front end's buffer.
struct D3D11MaskObjects {
    int Width, Height;
    Win32::ID3D11Texture2D* ImageTexture;  // DXGI_FORMAT_R8_UNORM, one mask value per texel
    Win32::ID3D11ShaderResourceView* ImageView;
    Win32::ID3D11Texture2D* ScreenTexture;  // DXGI_FORMAT_R8G8B8A8_UNORM
    Win32::ID3D11ShaderResourceView* ScreenView;
    Win32::ID3D11RenderTargetView* ScreenTargetView;
    // The real target of the open masked draw (not held).
    Win32::ID3D11Texture2D* SavedTexture;
    Win32::ID3D11ShaderResourceView* SavedView;
    Win32::ID3D11RenderTargetView* SavedTargetView;
    Win32::ID3D11Texture2D* PreviousScreenTexture;
    Win32::ID3D11ShaderResourceView* PreviousScreenView;
    Win32::ID3D11RenderTargetView* PreviousScreenTargetView;
};
extern D3D11MaskObjects D3D11Mask;

// The mask screen's texture and view while masked drawing lands there (masking effective and the texture made);
// false otherwise.
bool Graphics_D3D11_Mask_DrawTarget(Win32::ID3D11Texture2D** texture, Win32::ID3D11RenderTargetView** view);
// While masked drawing lands in the mask screen: the real draw target behind it (the texture drawing reaches
// through the end pass, and its view); false otherwise.
bool Graphics_D3D11_Mask_RealTarget(Win32::ID3D11Texture2D** texture, Win32::ID3D11RenderTargetView** view);
// Makes what is missing of the two textures and their views; a missing format or a failed creation is logged and
// leaves drawing unmasked. 0; -1 when the screen texture cannot be made or without a device.
int Graphics_D3D11_Mask_CreateScreen(int width, int height);
int Graphics_D3D11_Mask_SetAside();
// After growth: the old values and the old masked picture move into the new textures, the old set goes.
int Graphics_D3D11_Mask_RefreshScreen(int previousWidth, int previousHeight);
// Binds the mask screen or the real target as render target 0 after the use flag changed.
int Graphics_D3D11_Mask_ApplyUseFlag();
int Graphics_D3D11_Mask_BeginMaskedDrawing(Win32::RECT rect);
int Graphics_D3D11_Mask_EndMaskedDrawing(Win32::RECT rect);
int Graphics_D3D11_Mask_FillScreen(int flag);
int Graphics_D3D11_Mask_UpdateImage(Win32::RECT rect);
int Graphics_D3D11_Mask_Release();

}  // namespace RaZod
