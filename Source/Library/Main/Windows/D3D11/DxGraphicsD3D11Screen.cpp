// The screen objects the Direct3D 11 entry points draw into and read from, taken from the output windows and the
// sub back buffer.
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Screen.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Output.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"
#include "Library/Main/Windows/DxWindow.h"

namespace RaZod {

using namespace Win32;

// When the sub back buffer's single-sample texture exists it wins: drawing goes to its multisample
// texture if there is one, else to the same texture. Only without it does the main output window's
// back buffer serve, as both Texture and DrawTexture.
D3D11ScreenObjects Graphics_D3D11_ScreenTarget() {
    const D3D11SubBackBufferState& s = D3D11SubBackBuffer;
    if (s.Texture != nullptr)
        return D3D11ScreenObjects{s.Texture, s.MultisampleTexture != nullptr ? s.MultisampleTexture : s.Texture,
                                  s.ShaderView, s.RenderTargetView};
    const D3D11OutputWindowTable& t = D3D11OutputWindows;
    // A MainIndex that is negative or past the table, or a window slot not in use, gives all-null
    // objects rather than a stale window.
    if (t.MainIndex < 0 || t.MainIndex >= D3D11_MAX_OUTPUT_WINDOWS) return D3D11ScreenObjects{};
    const D3D11OutputWindow& w = t.Windows[t.MainIndex];
    if (!w.InUse) return D3D11ScreenObjects{};
    return D3D11ScreenObjects{w.BackBuffer, w.BackBuffer, w.BackBufferSRV, w.BackBufferRTV};
}

// Returns 0 without resolving unless both sub back buffer textures exist. Otherwise subresource 0
// is resolved in the single-sample texture's own format, and the resolve call's result is
// returned.
int Graphics_D3D11_ResolveScreenMultisample() {
    const D3D11SubBackBufferState& s = D3D11SubBackBuffer;
    if (s.MultisampleTexture == nullptr || s.Texture == nullptr) return 0;
    D3D11_TEXTURE2D_DESC d{};
    D3D11Tex2D_GetDesc(s.Texture, &d);
    return D3D11Ctx_ResolveSubresource(s.Texture, 0, s.MultisampleTexture, 0, d.Format);
}

int Graphics_D3D11_EnsureScreenTarget() { return Graphics_D3D11_EnsureSubBackBufferIfScaled(); }

// Copies the depth state as it stands with no checks, so every field is null or 0 while no screen
// depth exists.
D3D11ScreenDepthObjects Graphics_D3D11_ScreenDepth() {
    const D3D11ScreenDepthState& d = D3D11ScreenDepth;
    return D3D11ScreenDepthObjects{d.Texture, d.View, d.Width, d.Height};
}

// Windowed with no mode change pending, the main window keeps its swap chain and only its buffers
// take GraphicsSys's screen size, for example 1280 by 720. A pending mode change or full screen
// re-creates the window's output.
int Graphics_D3D11_FitOutputToScreen() {
    const int main = D3D11OutputWindows.MainIndex;
    if (IsWindowedMode() && !WindowData.ModeChangeFlag)
        return Graphics_D3D11_ResizeOutputBuffers(main, GraphicsSys.ScreenWidth, GraphicsSys.ScreenHeight);
    return Graphics_D3D11_RecreateOutputWindow(main);
}

// The front screen's timer is the one every hardware back end starts.
int Graphics_D3D11_StartFrontScreenTimer(int flag) { return Graphics_D3D9_StartFrontScreenTimer(flag); }

}  // namespace RaZod
