// Forwarding of the draw-settings, transform, light and mask state to the active back end (0 without one).
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxGraphicsDrawInternal.h"
#include "Library/Main/DxMask.h"
#include "Library/Main/Windows/DxWinAPI.h"

namespace RaZod {

// Direct3D 9 maps to slot 1 of GraphicsBackEnds, Direct3D 11 to slot 2, and every other API type,
// the software renderer included, to slot 0. Each Graphics_Hardware_ forwarder in this file
// reaches its back end through this choice, by way of CallBackEnd.
const GraphicsBackEnd& ActiveGraphicsBackEnd() {
    switch (GraphicsSys.GraphicsApiType) {
        case GraphicsApi_D3D9: return GraphicsBackEnds[1];
        case GraphicsApi_D3D11: return GraphicsBackEnds[2];
        default: return GraphicsBackEnds[0];
    }
}

namespace {
// The mask bodies exist only on the Direct3D back ends.
bool MaskBackEnd() {
    // When this is false, the mask forwarders below return 0 without calling anything, even if
    // slot 0 has filled the matching entry.
    return GraphicsSys.GraphicsApiType == GraphicsApi_D3D9 || GraphicsSys.GraphicsApiType == GraphicsApi_D3D11;
}
}  // namespace

// Each forwarder returns the entry's own result, or 0 when the active back end leaves that entry
// empty. A caller cannot tell a done call from a missing entry by a 0 alone.
int Graphics_Hardware_ApplyBlendAndBrightness() { return CallBackEnd(&GraphicsBackEnd::ApplyBlendAndBrightness); }
int Graphics_Hardware_SetAdditiveColor(int r, int g, int b) {
    return CallBackEnd(&GraphicsBackEnd::SetAdditiveColor, r, g, b);
}
int Graphics_Hardware_SetClipRect(int l, int t, int r, int b) {
    return CallBackEnd(&GraphicsBackEnd::SetClipRect, l, t, r, b);
}
int Graphics_Hardware_SetTextureFilterMode(int mode) {
    return CallBackEnd(&GraphicsBackEnd::SetTextureFilterMode, mode);
}
int Graphics_Hardware_SetTextureWrapModes(int u, int v, int sampler) {
    return CallBackEnd(&GraphicsBackEnd::SetTextureWrapModes, u, v, sampler);
}
int Graphics_Hardware_SetMaxAnisotropy(int value) { return CallBackEnd(&GraphicsBackEnd::SetMaxAnisotropy, value); }
int Graphics_Hardware_SetFogEnabled(int flag) { return CallBackEnd(&GraphicsBackEnd::SetFogEnabled, flag); }
int Graphics_Hardware_SetFogMode(int mode) { return CallBackEnd(&GraphicsBackEnd::SetFogMode, mode); }
int Graphics_Hardware_SetFogColor(int color) { return CallBackEnd(&GraphicsBackEnd::SetFogColor, color); }
int Graphics_Hardware_SetFogRange(float start, float end) {
    return CallBackEnd(&GraphicsBackEnd::SetFogRange, start, end);
}
int Graphics_Hardware_SetBlendGraph(GraphRecord* graph, int type, const int* params) {
    return CallBackEnd(&GraphicsBackEnd::SetBlendGraph, graph, type, params);
}
int Graphics_Hardware_BeforeDrawTargetChange() { return CallBackEnd(&GraphicsBackEnd::BeforeDrawTargetChange); }
int Graphics_Hardware_SetDrawTarget(int target, int oldSurface, int oldMip, GraphRecord* newGraph,
                                    GraphRecord* oldGraph, HandleHeader* newShadowMap, HandleHeader* oldShadowMap) {
    // The new and old surface, mip, graph and shadow-map values are passed on unchanged and in the
    // same order; this file does not check any of them.
    return CallBackEnd(&GraphicsBackEnd::SetDrawTarget, target, oldSurface, oldMip, newGraph, oldGraph, newShadowMap,
                       oldShadowMap);
}
// The Win32 function table is loaded here at the latest. The software renderer's front-screen refresh timer
// belongs to the flip module; a back end entry, when filled, takes the call.
int Graphics_Hardware_AfterSetDrawTarget(int target) {
    // This runs on every call, before the timer and the back-end entry, and whether or not the
    // active back end has an AfterSetDrawTarget entry.
    WinAPI_EnsureLoaded();
    // The software renderer keeps a front-screen target visible with a window timer.
    if (GraphicsSys.GraphicsApiType == GraphicsApi_Software && target == DrawTarget_FrontScreen)
        StartFrontScreenRefresh();
    // The timer is started before the entry is called, and the result is the entry's. The timer's
    // start has no effect on the value returned.
    return CallBackEnd(&GraphicsBackEnd::AfterSetDrawTarget, target);
}
int Graphics_Hardware_EndFrame(int leaving) { return CallBackEnd(&GraphicsBackEnd::EndFrame, leaving); }
int Graphics_Hardware_FlushVertexBatch(int flag) { return CallBackEnd(&GraphicsBackEnd::FlushVertexBatch, flag); }
int Graphics_Hardware_ClearDrawTarget(const Win32::RECT* rect) {
    return CallBackEnd(&GraphicsBackEnd::ClearDrawTarget, rect);
}
int Graphics_Hardware_DrawFilledBox(int l, int t, int r, int b, std::uint32_t color) {
    return CallBackEnd(&GraphicsBackEnd::DrawFilledBox, l, t, r, b, color);
}
int Graphics_Hardware_ApplyShadowMapConstants() { return CallBackEnd(&GraphicsBackEnd::ApplyShadowMapConstants); }
int Graphics_Hardware_SetRenderTargetSlot(int slot, int graphHandle, int face) {
    return CallBackEnd(&GraphicsBackEnd::SetRenderTargetSlot, slot, graphHandle, face);
}
int Graphics_Hardware_ApplyDepthBuffer() { return CallBackEnd(&GraphicsBackEnd::ApplyDepthBuffer); }

// The matrix, view, projection and direct-transform forwarders pass the pointer straight through.
// No back-end choice other than ActiveGraphicsBackEnd's applies to them.
int Graphics_Hardware_SetWorldMatrix(const Matrix4* m) { return CallBackEnd(&GraphicsBackEnd::SetWorldMatrix, m); }
int Graphics_Hardware_SetViewMatrix(const Matrix4* m) { return CallBackEnd(&GraphicsBackEnd::SetViewMatrix, m); }
int Graphics_Hardware_SetProjectionMatrix(const Matrix4* m) {
    return CallBackEnd(&GraphicsBackEnd::SetProjectionMatrix, m);
}
int Graphics_Hardware_SetWorldMatrixDirect(const Matrix4* m) {
    return CallBackEnd(&GraphicsBackEnd::SetWorldMatrixDirect, m);
}
int Graphics_Hardware_SetViewMatrixDirect(const Matrix4* m) {
    return CallBackEnd(&GraphicsBackEnd::SetViewMatrixDirect, m);
}
int Graphics_Hardware_SetTransformDirect(int kind, const Matrix4* m, int index) {
    return CallBackEnd(&GraphicsBackEnd::SetTransformDirect, kind, m, index);
}
int Graphics_Hardware_EnableLightSlot(int slot, int flag) {
    return CallBackEnd(&GraphicsBackEnd::EnableLightSlot, slot, flag);
}
int Graphics_Hardware_SetLightParams(int slot, const LightDescription* light) {
    return CallBackEnd(&GraphicsBackEnd::SetLightParams, slot, light);
}
int Graphics_Hardware_SetLightingEnabled(int flag) { return CallBackEnd(&GraphicsBackEnd::SetLightingEnabled, flag); }

// Unlike the forwarders above, each mask call is also gated by MaskBackEnd. On the software path
// it returns 0 and touches no back end.
int Graphics_Hardware_SetAsideMaskSurfaces() {
    return MaskBackEnd() ? CallBackEnd(&GraphicsBackEnd::SetAsideMaskSurfaces) : 0;
}
int Graphics_Hardware_CreateMaskScreen(int w, int h) {
    return MaskBackEnd() ? CallBackEnd(&GraphicsBackEnd::CreateMaskScreen, w, h) : 0;
}
int Graphics_Hardware_RefreshMaskScreen(int w, int h) {
    return MaskBackEnd() ? CallBackEnd(&GraphicsBackEnd::RefreshMaskScreen, w, h) : 0;
}
// The rectangle goes by value, so the back end cannot change the caller's copy. The matching
// EndMaskedDrawing below is gated the same way, so the pair always reaches the same back end.
int Graphics_Hardware_BeginMaskedDrawing(Win32::RECT rect) {
    return MaskBackEnd() ? CallBackEnd(&GraphicsBackEnd::BeginMaskedDrawing, rect) : 0;
}
int Graphics_Hardware_EndMaskedDrawing(Win32::RECT rect) {
    return MaskBackEnd() ? CallBackEnd(&GraphicsBackEnd::EndMaskedDrawing, rect) : 0;
}
int Graphics_Hardware_FillMaskScreen(int flag) {
    return MaskBackEnd() ? CallBackEnd(&GraphicsBackEnd::FillMaskScreen, flag) : 0;
}
int Graphics_Hardware_EnableMaskScreen() { return MaskBackEnd() ? CallBackEnd(&GraphicsBackEnd::EnableMaskScreen) : 0; }
int Graphics_Hardware_UpdateMaskImage(Win32::RECT rect) {
    return MaskBackEnd() ? CallBackEnd(&GraphicsBackEnd::UpdateMaskImage, rect) : 0;
}
int Graphics_Hardware_ReleaseMaskSurfaces() {
    return MaskBackEnd() ? CallBackEnd(&GraphicsBackEnd::ReleaseMaskSurfaces) : 0;
}

}  // namespace RaZod
