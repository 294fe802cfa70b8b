// The Direct3D 9 back end's selection, set-up with its unwinding, the span-offset measurement, shut-down, the
// rebuild after a lost device or a mode change, the dialog-box mode, and its entry in the front end's table.
#include <algorithm>
#include <iterator>

#include "Library/Main/DxGraphFilterHardware.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Setup.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9ShaderHandles.h"

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxMask.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Draw.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Shader.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Textures.h"
#include "Library/Main/Windows/DxInput.h"
#include "Library/Main/Windows/Movie/DxMovieWin.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/user/DisplaySettings.h"

namespace RaZod {

using namespace Win32;

namespace {

// 1 after a rebuild could not make a device: the next lost-device check tries again.
int g_restorePending = 0;

// Tears down in the reverse order of set-up: the depth buffer before the device, the device before
// the Direct3D object, then the library, and last the VSync DirectDraw object, which is made after
// the library loads. InScene is cleared together with the device, so that no scene is recorded as
// open on a device that is gone.
void ReleaseHalfMadeDevice() {
    Graphics_D3D9_ReleaseScreenDepthBuffer();
    D3D9Dev_Release();
    D3D9RenderState.InScene = 0;
    D3D9_Release();
    D3D9_FreeLibrary();
    Graphics_ReleaseVSyncDirectDraw();
}

// Adapts the draw-target pixel read to the reader signature that Graphics_D3D9_MeasureSpanOffsets
// takes.
int ReadPixelOfTarget(int x, int y, std::uint32_t* colour) { return Graphics_D3D9_ReadDrawTargetPixel(x, y, colour); }

// A pixel counts as lit when it lies nearer the white of the test circle than the background colour.
bool IsLit(std::uint32_t colour) {
    // Compares squared RGB distances. Channel c reads bits 16-8c to 23-8c, so c=0 is the high
    // byte, and it is compared with BackgroundColor[c]. Example: on a black background, pixel
    // 0x00C0C0C0 gives toWhite 3×63² = 11907 and toBack 3×192² = 110592, so it counts as lit. A
    // tie counts as not lit.
    const std::uint8_t* back = GraphicsSys.BackgroundColor;
    int toWhite = 0, toBack = 0;
    for (int c = 0; c < 3; ++c) {
        // Shifts bind tighter than &, so this is (colour >> shift) & 0xFF.
        const int v = static_cast<int>(colour >> (16 - 8 * c) & 0xFF);
        toWhite += (255 - v) * (255 - v);
        toBack += (v - back[c]) * (v - back[c]);
    }
    return toWhite < toBack;
}

// One pass of the measurement: draws the circle, reads both ends and covers the area again. 1 when the left
// pixel stays dark and the right one is lit, 0 when not, -1 when a pixel could not be read.
int SpanPass(int (*read)(int, int, std::uint32_t*)) {
    // The circle is centred at (16,16) with radius 10. x=5 lies just left of its edge and x=26 is
    // at its right edge, so a correct span offset leaves the left pixel dark and the right one
    // lit.
    DrawCircleShape(16, 16, 10, 0xFFFFFFFF, 1, 1);
    std::uint32_t left = 0, right = 0;
    const int leftRead = read(5, 16, &left), rightRead = read(26, 16, &right);
    const std::uint8_t* b = GraphicsSys.BackgroundColor;
    // The box is drawn before the read results are checked, so the test area is painted over with
    // the background colour even when a read fails.
    DrawBoxShape(5, 5, 28, 28, MakeScreenColorCode(b[0], b[1], b[2]), 1);
    if (leftRead < 0 || rightRead < 0) return -1;
    return !IsLit(left) && IsLit(right) ? 1 : 0;
}

// This is shorthand for the shared device state that every function below reads.
D3D9DeviceState& Info() { return D3D9DeviceInfo; }

// The device keeps what is bound to it: everything goes back to the back buffer or to nothing, so that the
// objects and the device can all be released.
void UnbindDeviceObjects() {
    // The pending vertex batch is flushed and the scene ended before any binding changes, so
    // queued vertices draw with the bindings they were batched under. Target 0 goes to the back
    // buffer because Direct3D 9 does not accept a null render target 0. The loops cover slots 1-7,
    // 16 pixel samplers and 4 vertex-texture samplers.
    D3D9DeviceState& d = Info();
    if (d.Device == nullptr) return;
    Graphics_D3D9_FlushVertexBatch(0);
    Graphics_D3D9_EndScene();
    D3D9Dev_SetRenderTarget(0, d.BackBuffer);
    for (DWORD slot = 1; slot < 8; ++slot) D3D9Dev_SetRenderTarget(slot, nullptr);
    D3D9Dev_SetDepthStencilSurface(nullptr);
    for (DWORD s = 0; s < 16; ++s) D3D9Dev_SetTexture(s, nullptr);
    for (DWORD s = 0; s < 4; ++s) D3D9Dev_SetTexture(D3DVERTEXTEXTURESAMPLER0 + s, nullptr);
    D3D9Dev_SetVertexDeclaration(nullptr);
    D3D9Dev_SetIndices(nullptr);
    D3D9Dev_SetStreamSource(0, nullptr, 0, 0);
    // The cache is cleared along with the device bindings, so it holds no pointer to an object
    // that is about to be released and matches the device again.
    D3D9RenderStateCache& c = D3D9RenderState;
    for (IDirect3DSurface9*& target : c.RenderTargets) target = nullptr;
    for (D3D9StageCache& stage : c.Stages) stage.Texture = nullptr;
    c.Texture = c.BlendTexture = nullptr;
    c.VertexDeclaration = nullptr;
    c.IndexBuffer = nullptr;
    c.StreamBuffer = nullptr;
}

}  // namespace

// ---- selection ----

int Graphics_D3D9_SelectAsApi(int useEx) {
    // This works only before the library is initialised; after that it returns -1 and changes
    // nothing. A useEx of 0 records that the Ex device is refused.
    if (System_IsLibraryInitialized()) return -1;
    SetHardwareRenderingFlag(1);
    DisallowDirect3D11(0);
    if (useEx == 0) Info().ExRefused = 1;
    return 0;
}

// ---- set-up ----

int Graphics_D3D9_SetupDevice() {
    // HardwareFlag stays 0 for the whole set-up and becomes 1 only on success, so a failure at any
    // step leaves the hardware path off.
    GraphicsSystemState& g = GraphicsSys;
    g.HardwareFlag = 0;
    // The device creation tries other sizes and depths in turn; when no device comes of it, the screen keeps the
    // settings it had, for the renderer that starts instead.
    const int width = g.ScreenWidth, height = g.ScreenHeight, depth = g.ColorBitDepth;
    const int pixelType = MemImgDefaultPixelType;
    const auto fail = [&] {
        ReleaseHalfMadeDevice();
        // StoreScreenSize runs only when the size actually changed.
        if (g.ScreenWidth != width || g.ScreenHeight != height) StoreScreenSize(width, height);
        g.ColorBitDepth = depth;
        SetMemImgDefaultPixelType(pixelType);
        return -1;
    };
    if (D3D9_LoadLibrary() < 0) return fail();
    Graphics_CreateVSyncDirectDraw();
    int made = 0;
    // D3D9_Create runs inside the loop, so every -2 result from device creation makes a fresh
    // Direct3D object before the next try.
    do {
        D3D9_Create();
        made = Graphics_D3D9_CreateDeviceAndProbeFormats();
    } while (made == -2);
    // A failure in any of the three steps goes through the same cleanup; shaders are released
    // first because the base shaders may already exist.
    if (made < 0 || Graphics_D3D9_MakeScreenDepthBuffer() < 0 || Graphics_D3D9_CreateBaseShaders() < 0) {
        Graphics_D3D9_ReleaseBaseShaders();
        return fail();
    }
    if (GraphicsSys.ShadersAvailable) {
        Graphics_D3D9_CreateVertexDeclarations();
        Graphics_D3D9_CreateMaxBrightnessVolumeTexture();
    }
    // The sub back buffer is made only in full screen with a non-zero effective resolution mode.
    if (IsWindowedMode() == 0 && GetEffectiveFullScreenResolutionMode() != 0) Graphics_D3D9_EnsureSubBackBuffer();
    g.HardwareFlag = 1;
    return 0;
}

// The shader constants are set up only after a device exists; a failed set-up returns -1 before
// touching them.
int Graphics_D3D9_StartUpEntry() {
    if (Graphics_D3D9_SetupDevice() < 0) return -1;
    Graphics_D3D9_ShaderConstants_Init(&D3D9ShaderConstants);
    Graphics_D3D9_ShaderConstants_SelectLayers(&D3D9ShaderConstants, 1);
    return 0;
}

// Both offsets start at -0.5. Trace: if pass 1 gives 1, the start offset stays -0.5. If it gives
// 0, the start offset becomes -0.1 and is tested again; a second 0 sets 0.0 without another pass.
// The end offset stays -0.5 in every case.
int Graphics_D3D9_MeasureSpanOffsets(int (*read)(int x, int y, std::uint32_t* colour)) {
    D3D9SpanStartOffset = -0.5f;
    D3D9SpanEndOffset = -0.5f;
    int pass = SpanPass(read);
    if (pass == 0) {
        D3D9SpanStartOffset = -0.1f;
        pass = SpanPass(read);
        if (pass == 0) D3D9SpanStartOffset = 0.0f;
    }
    if (pass < 0) {
        // A pixel that cannot be read tells nothing: the offsets keep their usual values.
        D3D9SpanStartOffset = -0.5f;
        Log_AddTextUtf16(u"描画先の画素が読めないため円の端の補正値は既定のままにします\n");
        return -1;
    }
    return 0;
}

// States are reapplied before measuring, because the test circle and box are drawn with the
// device's current states. This returns 0 even when the measurement could not read a pixel.
int Graphics_D3D9_FinishStartUp() {
    Graphics_D3D9_ReapplyAllStates();
    Graphics_D3D9_MeasureSpanOffsets(&ReadPixelOfTarget);
    return 0;
}

// ---- shut-down ----

int Graphics_D3D9_ReleaseAllDeviceObjects() {
    // Walks the graph handle slots from LowestIndex to HighestIndex and skips empty ones. Each
    // handle's asynchronous load is waited for before its image is read, and only hardware-format
    // images have textures to release, plus the device surface of any movie attached to them.
    HandleManager& graphs = HandleManageArray[HandleType_Graph];
    if (graphs.InitializeFlag)
        for (int i = graphs.LowestIndex; i <= graphs.HighestIndex; ++i) {
            auto* r = reinterpret_cast<GraphRecord*>(graphs.Slots[i]);
            if (r == nullptr) continue;
            Handle_WaitASyncLoad(r->Header.Handle);
            if (r->Image == nullptr || !r->Image->Format.Hardware) continue;
            Graphics_Hardware_ReleaseGraphTextures(r->Image);
            if (r->Image->MovieHandle != -1) Movie_ReleaseDeviceSurface(r->Image->MovieHandle);
        }
    // After the per-graph textures, the shader handles and both system-memory pools are emptied.
    Graphics_D3D9_ReleaseShaderHandleObjects();
    Graphics_D3D9_DestroySysMemTextures(0);
    Graphics_D3D9_DestroySysMemSurfaces(0);
    return 0;
}

// Bindings go first so that every object can be released. ChangeDisplaySettingsA with null and 0
// returns the display to the mode stored in the registry; that happens only when this library
// changed the mode. The surfaces tied to the device are released before the device, the device
// before the Direct3D object, and the library last.
int Graphics_D3D9_ShutDownDevice() {
    UnbindDeviceObjects();
    MV1_ReleaseAllModelVertexBuffers();
    Graphics_D3D9_ReleaseVertexDeclarations();
    Graphics_D3D9_ReleaseBaseShaders();
    Graphics_D3D9_Filter_ReleaseShaders();
    GraphicsSystemState& g = GraphicsSys;
    if (g.DisplayModeChanged) {
        WinAPI_EnsureLoaded();
        WINAPI_FN(ChangeDisplaySettingsA)(nullptr, 0);
        g.DisplayModeChanged = 0;
    }
    Graphics_D3D9_ReleaseScreenDepthBuffer();
    Graphics_D3D9_ReleaseSubBackBuffer();
    Graphics_D3D9_ReleaseMaxBrightnessVolumeTexture();
    D3D9Dev_Release();
    D3D9RenderState.InScene = 0;
    D3D9_Release();
    Graphics_ReleaseVSyncDirectDraw();
    D3D9_FreeLibrary();
    return 0;
}

// Mask surfaces and graph textures are released before the device that owns them is shut down.
int Graphics_D3D9_ShutDownEntry() {
    ReleaseMaskSurfaces();
    Graphics_D3D9_ReleaseAllDeviceObjects();
    Graphics_D3D9_ShutDownDevice();
    return 0;
}

// Unlike ShutDownEntry, this does not release the graph textures. Clearing g_restorePending stops
// a later start from retrying a rebuild that belonged to this run.
int Graphics_D3D9_TerminateEntry() {
    Graphics_D3D9_ShutDownDevice();
    Graphics_D3D9_ShaderCode_ReleaseBase();
    // The lights go with the library: a later start lights only what its own light table switches on (the
    // model shaders read the switched-on lights from the cache).
    std::fill(std::begin(D3D9RenderState.LightEnabled), std::end(D3D9RenderState.LightEnabled), 0);
    g_restorePending = 0;
    return 0;
}

// ---- rebuild ----

int Graphics_D3D9_RecreateDeviceAndRestore(int mode, int width, int height, int colorDepth, int refreshRate) {
    // Mode 1 applies new screen settings, and any other mode restarts input. In mode 1, a width or
    // height of 0 or less keeps the current value, a negative rate keeps the refresh rate, and a
    // depth of 0 or less keeps the depth. Example: (1, 0, 0, 32, -1) keeps the size and rate, sets
    // depth 32 and sets pixel type 1.
    GraphicsSystemState& g = GraphicsSys;
    DrawSettingsState& d = DrawSettings;
    Graphics_Hardware_TerminateDevice();
    if (mode == 1) {
        StoreScreenSize(width > 0 ? width : g.ScreenWidth, height > 0 ? height : g.ScreenHeight);
        if (refreshRate >= 0) g.RefreshRate = refreshRate;
        if (colorDepth > 0) g.ColorBitDepth = colorDepth;
        if (colorDepth == 32) SetMemImgDefaultPixelType(1);
    } else {
        Input_Terminate();
        Input_Initialize();
    }
    g.FullScreenResolutionMode = g.FullScreenResolutionModeRequested;
    // A failed set-up leaves no device: the steps below then do nothing, and the failure is reported so the
    // front end keeps trying instead of drawing into nothing.
    const int setup = Graphics_D3D9_SetupDevice();
    // Set on failure so that Graphics_D3D9_RecoverLostDevice runs the rebuild again on its next
    // check; cleared on success.
    g_restorePending = setup < 0 ? 1 : 0;
    if (setup < 0) {
        Log_AddTextUtf16(u"デバイスの再作成に失敗しました\n");
        return -1;
    }
    Graphics_D3D9_CreateAllDeviceObjects();
    RecreateMaskScreen();

    // The transform and the requested clip are copied before the draw target and settings are sent
    // again; mode 0 puts them back further down.
    const TransformState kept = d.Transform;
    const RECT clip = d.RequestedClip;

    GraphRecord* target = nullptr;
    // A graph record is looked up only when slot 0 holds a graph handle; otherwise target stays
    // null.
    if (d.RenderTargets[0] >= 0 && Handle_GetType(d.RenderTargets[0]) == HandleType_Graph)
        target = GetGraphRecord(d.RenderTargets[0], 1);
    Graphics_D3D9_HwSetDrawTarget(d.RenderTargets[0], d.RenderTargetSurfaces[0], d.RenderTargetMips[0], target,
                                  nullptr, nullptr, nullptr);

    // Front-end settings are reapplied first, then graphs flagged for deletion on device loss are
    // removed, and then the remaining graphs are restored.
    Graphics_D3D9_ReapplyFrontEndSettings();
    DeleteGraphsFlaggedDeviceLostDelete();
    RunGraphRestore();

    Graphics_D3D9_ReapplyAllStates();
    MV1_SetupAllModelVertexBuffers(0);
    // This makes every light be sent again.
    LightTable.RefreshAll = 1;

    if (mode == 0) {
        SetDrawClipRect(clip.left, clip.top, clip.right, clip.bottom);
        SetWorldTransform(&kept.World);
        SetViewTransform(&kept.View);
        SetProjectionMatrixDirect(&kept.GivenProjection);
        SetViewportTransform(&kept.CameraViewport);
    }
    // Slots from 1 up to the slot count are set again, capped at 8, which matches the eight render
    // targets the unbinding clears.
    for (int slot = 1; slot < g.RenderTargetSlotCount && slot < 8; ++slot)
        Graphics_D3D9_HwSetRenderTargetGraph(slot, d.RenderTargets[slot], d.RenderTargetSurfaces[slot]);
    return 0;
}

// Without a device, a retry happens only when a rebuild failed, the hardware path is off and
// Direct3D 9 is the selected API.
int Graphics_D3D9_RecoverLostDevice() {
    if (Info().Device == nullptr) {
        // A rebuild that could not make its device is tried again.
        if (g_restorePending && GraphicsSys.HardwareFlag == 0 && GraphicsSys.GraphicsApiType == GraphicsApi_D3D9)
            return RestoreGraphicsSystemAfterLoss();
        return 0;
    }
    // An open scene is ended before the cooperative level is tested, and InScene is cleared with
    // it.
    if (Info().Direct3D9 != nullptr && D3D9RenderState.InScene) {
        D3D9Dev_EndScene();
        D3D9RenderState.InScene = 0;
    }
    // Any non-zero result from the test, meaning lost or not yet reset, runs the full restore.
    if (D3D9Dev_TestCooperativeLevel() != 0) return RestoreGraphicsSystemAfterLoss();
    return 0;
}

// The scene is ended before the mode changes; without a device this does nothing and returns 0.
int Graphics_D3D9_SetDialogBoxMode(int flag) {
    if (Info().Device == nullptr) return 0;
    Graphics_D3D9_EndScene();
    D3D9Dev_SetDialogBoxMode(flag ? TRUE : FALSE);
    return 0;
}

// ---- the front end's table ----

namespace {

int IsDeviceCreatedEntry() { return Info().Device != nullptr ? 1 : 0; }
int FinishStartUpEntry() { return Graphics_D3D9_FinishStartUp(); }
int TerminateDeviceEntry() { return Graphics_D3D9_ShutDownEntry(); }
int TerminateEntry() {
    Graphics_D3D9_TerminateEntry();
    return 0;
}
int TransferEntry(GraphImage* image, const RECT* sourceRect, int destX, int destY, const BASEIMAGE* source,
                  const BASEIMAGE* alpha, int transFlag) {
    return Graphics_D3D9_BltBmpOrBaseImageToGraph3(image, sourceRect, destX, destY, source, alpha, transFlag, 0);
}
// The int argument that the table passes is ignored.
int EndFrameEntry(int) { return Graphics_D3D9_EndFrame(); }
int CollectIdleEntry() {
    Graphics_D3D9_ReleaseIdleSysMemSurfaces();
    Graphics_D3D9_ReleaseIdleSysMemTextures();
    return 0;
}
int FilterModeEntry(int mode) { return Graphics_D3D9_ApplyDrawFilterMode(mode); }
// U is applied first, then V, and only V's result is returned.
int WrapModesEntry(int u, int v, int sampler) {
    Graphics_D3D9_ApplyTextureAddressU(u, sampler);
    return Graphics_D3D9_ApplyTextureAddressV(v, sampler);
}
// The second argument is always -1.
int AnisotropyEntry(int value) { return Graphics_D3D9_ApplyMaxAnisotropy(value, -1); }
int FogEnabledEntry(int flag) { return Graphics_D3D9_ApplyFogEnable(flag); }
int FogModeEntry(int mode) { return Graphics_D3D9_ApplyFogVertexMode(mode); }
int FogColorEntry(int colour) { return Graphics_D3D9_ApplyFogColor(static_cast<D3DCOLOR>(colour)); }
int FogRangeEntry(float start, float end) { return Graphics_D3D9_ApplyFogStartEnd(start, end); }
// This reinterprets the Matrix4 as a D3DMATRIX without copying, so both types must share the same
// layout of 16 floats.
const D3DMATRIX* AsD3D(const Matrix4* m) { return reinterpret_cast<const D3DMATRIX*>(m); }
int WorldEntry(const Matrix4* m) { return Graphics_D3D9_ApplyWorldMatrix(AsD3D(m)); }
int ViewEntry(const Matrix4* m) { return Graphics_D3D9_ApplyViewMatrix(AsD3D(m)); }
int TransformDirectEntry(int kind, const Matrix4* m, int index) {
    // Kind 0 switches the texture transform off, any other kind sends the matrix (to every stage for index -1).
    if (index < 0) {
        for (int s = 0; s < 4; ++s) Graphics_D3D9_ApplyTextureTransform(kind != 0, AsD3D(m), s);
        return 0;
    }
    return Graphics_D3D9_ApplyTextureTransform(kind != 0, AsD3D(m), index);
}
int LightSlotEntry(int slot, int flag) { return Graphics_D3D9_ApplyLightEnable(slot, flag); }
// l starts zeroed, and every field is then copied from the description. Each colour is four floats
// taken in order into r, g, b and a.
int LightParamsEntry(int slot, const LightDescription* light) {
    D3DLIGHT9 l{};
    l.Type = static_cast<D3DLIGHTTYPE>(light->Type);
    auto colour = [](const float* c) { return D3DCOLORVALUE{c[0], c[1], c[2], c[3]}; };
    l.Diffuse = colour(light->Diffuse);
    l.Specular = colour(light->Specular);
    l.Ambient = colour(light->Ambient);
    l.Position = D3DVECTOR{light->Position[0], light->Position[1], light->Position[2]};
    l.Direction = D3DVECTOR{light->Direction[0], light->Direction[1], light->Direction[2]};
    l.Range = light->Range;
    l.Falloff = light->Falloff;
    l.Attenuation0 = light->Attenuation0;
    l.Attenuation1 = light->Attenuation1;
    l.Attenuation2 = light->Attenuation2;
    l.Theta = light->Theta;
    l.Phi = light->Phi;
    return Graphics_D3D9_ApplyLight(slot, &l);
}
int LightingEntry(int flag) { return Graphics_D3D9_ApplyLightingEnable(flag); }
int GetPixelEntry(int x, int y) { return Graphics_D3D9_GetDrawTargetPixel(x, y); }
int RebuildEntry(int mode, int width, int height, int depth, int rate) {
    return Graphics_D3D9_RecreateDeviceAndRestore(mode, width, height, depth, rate);
}

}  // namespace

// The table is reset to a value-initialised GraphicsBackEnd first, so any entry not set below
// stays null.
void Graphics_D3D9_FillBackEndEntry(GraphicsBackEnd* entry) {
    GraphicsBackEnd& b = *entry;
    b = GraphicsBackEnd{};
    // life cycle
    b.Terminate = &TerminateEntry;
    b.TerminateDevice = &TerminateDeviceEntry;
    b.IsDeviceCreated = &IsDeviceCreatedEntry;
    b.InitializeDrawState = &Graphics_D3D9_InitializeDrawState;
    b.AfterDeleteAllGraphs = &Graphics_D3D9_ReleaseAllSysMemPools;
    b.CollectIdleResources = &CollectIdleEntry;
    b.SetDialogBoxMode = &Graphics_D3D9_SetDialogBoxMode;
    b.GetShaderVersions = &Graphics_D3D9_GetShaderVersions;
    b.RebuildGraphicsSystem = &RebuildEntry;
    b.RecoverLostDevice = &Graphics_D3D9_RecoverLostDevice;
    b.ReapplyDeviceState = &Graphics_D3D9_ReapplyDeviceState;
    // graph textures
    b.TextureBlockSize = static_cast<int>(sizeof(D3D9GraphTileObjects));
    b.CreateGraphTextures = &Graphics_D3D9_CreateGraphTextures;
    b.ReleaseGraphTextures = &Graphics_D3D9_ReleaseGraphTextures;
    b.CheckTextureFormatUsable = &Graphics_D3D9_CheckTextureFormatUsable;
    b.TransferImageToTextures = &TransferEntry;
    b.FillGraph = &Graphics_D3D9_FillGraphColor;
    b.UpdateMovieTexture = &Graphics_D3D9_UpdateMovieTexture;
    // frames
    b.PresentScreen = &Graphics_D3D9_PresentFrame;
    b.EndFrame = &EndFrameEntry;
    b.FlushVertexBatch = &Graphics_D3D9_FlushVertexBatch;
    // draw settings
    b.ApplyBlendAndBrightness = &Graphics_D3D9_ApplyBlendAndBrightness;
    b.SetAdditiveColor = &Graphics_D3D9_HwSetDrawAddColor;
    b.SetClipRect = &Graphics_D3D9_HwSetDrawArea;
    b.SetTextureFilterMode = &FilterModeEntry;
    b.SetTextureWrapModes = &WrapModesEntry;
    b.SetMaxAnisotropy = &AnisotropyEntry;
    b.SetFogEnabled = &FogEnabledEntry;
    b.SetFogMode = &FogModeEntry;
    b.SetFogColor = &FogColorEntry;
    b.SetFogRange = &FogRangeEntry;
    b.SetBlendGraph = &Graphics_D3D9_ApplyBlendGraphParams;
    // draw targets
    b.BeforeDrawTargetChange = &Graphics_D3D9_RefreshDrawTargetFlag;
    b.SetDrawTarget = &Graphics_D3D9_HwSetDrawTarget;
    b.AfterSetDrawTarget = &Graphics_D3D9_HwAfterSetDrawTarget;
    b.SetRenderTargetSlot = &Graphics_D3D9_HwSetRenderTargetGraph;
    b.ApplyDepthBuffer = &Graphics_D3D9_HwSetupDepthBuffer;
    b.ClearDrawTarget = &Graphics_D3D9_ClearDrawTarget;
    b.GetPixel = &GetPixelEntry;
    b.LockDrawTarget = &Graphics_D3D9_LockDrawTarget;
    b.UnlockDrawTarget = &Graphics_D3D9_UnlockDrawTarget;
    b.CopyDrawTargetToGraph = &Graphics_D3D9_CopyDrawTargetToGraph;
    // transforms and lights
    b.SetWorldMatrix = &WorldEntry;
    b.SetViewMatrix = &ViewEntry;
    b.SetProjectionMatrix = &Graphics_D3D9_HwSetProjection;
    b.SetWorldMatrixDirect = &WorldEntry;
    b.SetViewMatrixDirect = &ViewEntry;
    b.SetTransformDirect = &TransformDirectEntry;
    b.EnableLightSlot = &LightSlotEntry;
    b.SetLightParams = &LightParamsEntry;
    b.SetLightingEnabled = &LightingEntry;
    // images
    b.DrawGraphAt = &Graphics_D3D9_DrawGraphAt;
    b.DrawGraphStretched = &Graphics_D3D9_DrawGraphStretched;
    // The lambdas below adapt signatures: they drop the trailing arguments this back end does not
    // use, and the fast rotation also drops the integer position in favour of the float one.
    b.DrawGraphRotated = [](int x, int y, float fx, float fy, double scale, double angle, GraphRecord* graph,
                            GraphRecord* blend, int trans, int flipX, int flipY, int) {
        return Graphics_D3D9_DrawGraphRotated(x, y, fx, fy, scale, angle, graph, blend, trans, flipX, flipY);
    };
    b.DrawGraphRotatedFast = [](int, int, float fx, float fy, float scale, float angle, GraphRecord* graph,
                                GraphRecord* blend, int trans, int flipX, int flipY, int) {
        return Graphics_D3D9_DrawGraphRotatedFast(fx, fy, scale, angle, graph, blend, trans, flipX, flipY);
    };
    b.DrawGraphToQuad = [](float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                           GraphRecord* graph, GraphRecord* blend, int trans, int) {
        return Graphics_D3D9_DrawGraphToQuadF(x1, y1, x2, y2, x3, y3, x4, y4, graph, blend, trans);
    };
    b.DrawGraphQuadF = &Graphics_D3D9_DrawGraphQuadF;
    b.DrawUserPrimitive2D = [](const UserVertex2D* vertices, int count, int type, GraphRecord* graph, int trans,
                               int settings3D, int tileIndex, int, int) {
        return Graphics_D3D9_DrawUserPrimitive2D(vertices, count, type, graph, trans, settings3D, tileIndex);
    };
    // shapes
    b.DrawFilledBox = [](int l, int t, int r, int bottom, std::uint32_t colour) {
        return Graphics_D3D9_DrawFilledBox(l, t, r, bottom, colour);
    };
    b.DrawBoxOutline = &Graphics_D3D9_DrawBoxOutline;
    b.DrawLine = &Graphics_D3D9_DrawLineSegment;
    b.DrawFilledQuadF = &Graphics_D3D9_DrawFilledQuadF;
    // The two trailing ints are dropped, and G_D3D_DrawCircle receives only the position, radius,
    // colour and fill flag.
    b.DrawCircle = [](int x, int y, int r, std::uint32_t colour, int fill, int, int) {
        return G_D3D_DrawCircle(x, y, r, colour, fill);
    };
    b.DrawCircleThick = &Graphics_D3D9_DrawCircleThick;
    b.DrawOval = [](int x, int y, int rx, int ry, std::uint32_t colour, int fill, int, int) {
        return Graphics_D3D9_DrawOvalShape(x, y, rx, ry, colour, fill);
    };
    b.DrawOvalThick = &Graphics_D3D9_DrawOvalShapeThick;
    b.DrawTriangle = &Graphics_D3D9_DrawTriangleShape;
    // mask screen
    b.SetAsideMaskSurfaces = &Graphics_D3D9_Mask_SetAside;
    b.CreateMaskScreen = &Graphics_D3D9_Mask_CreateScreen;
    b.RefreshMaskScreen = &Graphics_D3D9_Mask_RefreshScreen;
    b.BeginMaskedDrawing = &Graphics_D3D9_Mask_BeginMaskedDrawing;
    b.EndMaskedDrawing = &Graphics_D3D9_Mask_EndMaskedDrawing;
    b.FillMaskScreen = &Graphics_D3D9_Mask_FillScreen;
    b.EnableMaskScreen = &Graphics_D3D9_Mask_ApplyUseFlag;
    b.UpdateMaskImage = &Graphics_D3D9_Mask_UpdateImage;
    b.ReleaseMaskSurfaces = &Graphics_D3D9_Mask_Release;
    // start-up, last: a table with its start entry is whole
    b.FinishStartUp = &FinishStartUpEntry;
    b.StartUp = &Graphics_D3D9_StartUpEntry;
}

namespace {
// The table is filled when the program starts; the front end's Direct3D 9 selection lives in this file, so the
// front end always links it.
const bool s_filled = [] {
    // The Direct3D 9 entries go in slot 1 of GraphicsBackEnds.
    Graphics_D3D9_FillBackEndEntry(&GraphicsBackEnds[1]);
    return true;
}();
}  // namespace

}  // namespace RaZod
