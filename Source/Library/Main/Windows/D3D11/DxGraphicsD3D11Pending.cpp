// What the Direct3D 11 start-up and release of device objects call for shadow maps, which the front end does not
// make yet: each succeeds without making anything. A test may make one of the start-up steps 4-11 fail.
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11.h"

namespace RaZod {

int D3D11_FailingStartUpStep = 0;

int Graphics_D3D11_CreateShadowMapTextures(int) { return 0; }
int Graphics_D3D11_ReleaseShadowMapTextures(int) { return 0; }

}  // namespace RaZod
