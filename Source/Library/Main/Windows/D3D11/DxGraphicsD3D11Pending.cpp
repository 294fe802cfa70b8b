// The creation routines of the Direct3D 11 start-up that the back end's later modules fill in: until then each
// succeeds without making anything (a test may make one of steps 4-11 fail).
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11.h"

namespace RaZod {

int D3D11_FailingStartUpStep = 0;

namespace {

int Step(int number) { return D3D11_FailingStartUpStep == number ? -1 : 0; }

}  // namespace

int Graphics_D3D11_AddOutputWindow(Win32::HWND, int) { return 0; }
int Graphics_D3D11_CreateMaxBrightnessVolumeTexture() { return Step(8); }
int Graphics_D3D11_MakeScreenDepthBuffer() { return Step(10); }
int Graphics_D3D11_EnsureSubBackBuffer() { return Step(11); }
int Graphics_D3D11_CreateShadowMapTextures(int) { return 0; }
int Graphics_D3D11_ReleaseShadowMapTextures(int) { return 0; }

}  // namespace RaZod
