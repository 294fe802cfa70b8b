// The creation routines of the Direct3D 11 start-up that the back end's later modules fill in: until then each
// succeeds without making anything (a test may make one of steps 4-11 fail).
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11.h"

namespace RaZod {

int D3D11_FailingStartUpStep = 0;

int Graphics_D3D11_HwSetProjection(const void*) { return 0; }
int Graphics_D3D11_CreateShadowMapTextures(int) { return 0; }
int Graphics_D3D11_ReleaseShadowMapTextures(int) { return 0; }

}  // namespace RaZod
