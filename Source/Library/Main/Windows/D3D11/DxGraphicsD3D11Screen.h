// What the Direct3D 11 entry points need of the screen: the render target drawing into the screen lands on (the
// sub back buffer when there is one, else the main output window's back buffer), the screen depth buffer, and the
// front-screen refresh timer. Main thread only; every object is null while the back end has no screen.
#pragma once

#include "Library/Main/Windows/D3D11/DxGraphicsD3D11.h"

namespace RaZod {

struct D3D11ScreenObjects {
    Win32::ID3D11Texture2D* Texture;      // single-sample texture holding the picture
    Win32::ID3D11Texture2D* DrawTexture;  // the texture drawing lands on (the multisample one when there is one)
    Win32::ID3D11ShaderResourceView* ShaderView;
    Win32::ID3D11RenderTargetView* RenderView;
};
D3D11ScreenObjects Graphics_D3D11_ScreenTarget();
// Resolves a multisampled screen target into its single-sample texture.
int Graphics_D3D11_ResolveScreenMultisample();
// Makes the sub back buffer where the present shows the screen from one.
int Graphics_D3D11_EnsureScreenTarget();

struct D3D11ScreenDepthObjects {
    Win32::ID3D11Texture2D* Texture;
    Win32::ID3D11DepthStencilView* View;
    int Width, Height;
};
D3D11ScreenDepthObjects Graphics_D3D11_ScreenDepth();

// Rebuild: the main output window's buffers take the screen size (resized while windowed, else re-created).
int Graphics_D3D11_FitOutputToScreen();

// Starts the 32 ms refresh of the front screen when flag is set.
int Graphics_D3D11_StartFrontScreenTimer(int flag);

}  // namespace RaZod
