// The screen objects the Direct3D 11 entry points draw into and read from, taken from the output windows and the
// sub back buffer.
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Screen.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"

namespace RaZod {

D3D11ScreenObjects Graphics_D3D11_ScreenTarget() { return D3D11ScreenObjects{nullptr, nullptr, nullptr, nullptr}; }

int Graphics_D3D11_ResolveScreenMultisample() { return 0; }

int Graphics_D3D11_EnsureScreenTarget() { return 0; }

D3D11ScreenDepthObjects Graphics_D3D11_ScreenDepth() { return D3D11ScreenDepthObjects{nullptr, nullptr, 0, 0}; }

int Graphics_D3D11_ReleaseScreenObjects() { return 0; }

int Graphics_D3D11_FitOutputToScreen() { return 0; }

// The front screen's timer is the one every hardware back end starts.
int Graphics_D3D11_StartFrontScreenTimer(int flag) { return Graphics_D3D9_StartFrontScreenTimer(flag); }

}  // namespace RaZod
