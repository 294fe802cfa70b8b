// The Direct3D 11 back end's shut-down in its fixed release order, its termination, the rebuild after a change of
// screen mode, and the front end's Direct3D 11 table.
#include "Library/Main/DxGraphFilterHardware.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxMask.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Entries.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Mask.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Screen.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Shader.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11StateInternal.h"
#include "Library/Main/Windows/DxInput.h"
#include "Library/Main/Windows/DxWindow.h"

namespace RaZod {

using namespace Win32;
using namespace D3D11StateDetail;

int Graphics_D3D11_ShutDownDevice() {
    // Every step skips what does not exist, so a start-up that failed part-way and a second shut-down in a row
    // release only what is there.
    MV1_ReleaseAllModelVertexBuffers();
    // Resources made through the shared texture and transfer paths go before ClearState, while the
    // context may still have them bound.
    Graphics_D3D11_ReleaseSimpleTransferStates();
    Graphics_D3D11_Texture_ReleaseCommonBuffer();
    // The context lets go of what is bound before the objects go.
    if (D3D11DeviceInfo.Context != nullptr) D3D11DeviceInfo.Context->ClearState();
    // The pipeline-state tables, general and batch buffers, input layouts, shaders and standard
    // constant buffers are released only after ClearState has unbound everything from the context.
    Graphics_D3D11_ReleaseSamplerStates();
    Graphics_D3D11_ReleaseRasterizerStates();
    Graphics_D3D11_ReleaseDepthStencilStates();
    Graphics_D3D11_ReleaseBlendStates();
    Graphics_D3D11_GeneralVertexBuffer_Release();
    Graphics_D3D11_GeneralIndexBuffer_Release(DXGI_FORMAT_R16_UINT);
    Graphics_D3D11_GeneralIndexBuffer_Release(DXGI_FORMAT_R32_UINT);
    Graphics_D3D11_ReleaseBatchVertexBuffer();
    Graphics_D3D11_ReleaseBaseInputLayouts();
    Graphics_D3D11_ReleaseModelInputLayouts();
    Graphics_D3D11_ReleaseBaseShaders();
    Graphics_D3D11_Filter_ReleaseShaders();
    Graphics_D3D11_DeleteStandardConstantBuffers();
    Graphics_D3D11_ReleaseOutputObjects();
    // The device is released only after every object made from it, and the Direct3D 11 and DXGI
    // libraries are unloaded only after the device, so no object outlives the module it came from.
    D3D11Dev_Release();
    D3D11_FreeLibrary();
    DXGI_FreeLibrary(1);
    D3D11_LogLiveObjectCounts();
    // A later start-up begins from a clean cache: its first draw sends every state again.
    Graphics_D3D11_ResetStateCache();
    // The batch buffer was released above, so the mapped pointer, the write cursor and the count
    // are cleared. A later start-up then never writes through a pointer into the old buffer.
    D3D11Batch.Mapped = D3D11Batch.Cursor = nullptr;
    D3D11Batch.Count = 0;
    return 0;
}

// The front end's TerminateDevice entry. Mask surfaces and every device object go first, then the
// device shut-down above. It always returns 0.
int Graphics_D3D11_ShutDownEntry() {
    ReleaseMaskSurfaces();
    Graphics_D3D11_ReleaseAllDeviceObjects();
    Graphics_D3D11_ShutDownDevice();
    return 0;
}

// The front end's Terminate entry. Unlike the entry above, it calls neither ReleaseMaskSurfaces
// nor Graphics_D3D11_ReleaseAllDeviceObjects. It does drop the unpacked shader code after the
// device is gone.
int Graphics_D3D11_TerminateEntry() {
    Graphics_D3D11_ShutDownDevice();
    // The packs are unpacked again by the next start-up.
    Graphics_D3D11_ShaderCode_ReleaseAll();
    return 0;
}

// Tears down the device and builds a new one. Mode 1 applies new screen values; any other mode
// keeps them and restarts input instead. It returns -1 if the new device cannot be set up,
// otherwise 0.
int Graphics_D3D11_RebuildGraphicsSystem(int mode, int width, int height, int colorDepth, int refreshRate) {
    GraphicsSystemState& g = GraphicsSys;
    DrawSettingsState& d = DrawSettings;
    // The old device goes first, and everything below is created again against the new one.
    Graphics_Hardware_TerminateDevice();
    if (mode == 1) {
        // A value that is not positive keeps the current setting. For example, width 0 and height
        // 600 keep the old width and store 600. A refresh rate of 0 is stored, while a colour
        // depth of 0 is not.
        StoreScreenSize(width > 0 ? width : g.ScreenWidth, height > 0 ? height : g.ScreenHeight);
        if (colorDepth > 0) g.ColorBitDepth = colorDepth;
        if (refreshRate >= 0) g.RefreshRate = refreshRate;
    } else {
        Input_Terminate();
        Input_Initialize();
    }
    // The requested full-screen resolution mode becomes the active one before the device is set
    // up.
    g.FullScreenResolutionMode = g.FullScreenResolutionModeRequested;
    // A set-up that fails leaves no device; the failure is reported instead of drawing into nothing.
    if (Graphics_D3D11_SetupDevice() < 0) {
        Log_AddTextUtf16(u"デバイスの再作成に失敗しました\n");
        return -1;
    }
    // After a successful set-up the order is: device state, then device objects, then the mask
    // screen, then the output fitted to the screen.
    Graphics_D3D11_InitializeDeviceState();
    Graphics_D3D11_CreateAllDeviceObjects();
    RecreateMaskScreen();
    Graphics_D3D11_FitOutputToScreen();

    // The transform and the requested clip are copied before the draw target is set and the
    // front-end settings are reapplied. That way mode 0 restores the values from before those
    // calls.
    const TransformState kept = d.Transform;
    const RECT clip = d.RequestedClip;
    GraphRecord* target = nullptr;
    // Slot 0 is bound to its graph only while its handle still names a graph. Otherwise the target
    // passed on is null.
    if (d.RenderTargets[0] > 0 && Handle_GetType(d.RenderTargets[0]) == HandleType_Graph)
        target = GetGraphRecord(d.RenderTargets[0], 1);
    Graphics_D3D11_SetDrawTargetCore(nullptr, target, nullptr, nullptr);

    Graphics_D3D11_ReapplyFrontEndSettings();
    // Flagged graphs are deleted before RunGraphRestore, so the restore only sees graphs that
    // remain. Then every cached state is sent again and the model vertex buffers are rebuilt.
    DeleteGraphsFlaggedDeviceLostDelete();
    RunGraphRestore();
    Graphics_D3D11_ReapplyAllStates();
    MV1_SetupAllModelVertexBuffers(0);
    LightTable.RefreshAll = 1;

    // Only mode 0 puts back the saved clip, matrices and viewport. Mode 1 clips to the whole new
    // screen, for example from 0,0 to 1280,720 after a change to 1280x720.
    if (mode == 0) {
        SetDrawClipRect(clip.left, clip.top, clip.right, clip.bottom);
        SetWorldTransform(&kept.World);
        SetViewTransform(&kept.View);
        SetProjectionMatrixDirect(&kept.GivenProjection);
        SetViewportTransform(&kept.CameraViewport);
    } else {
        SetDrawClipRect(0, 0, g.ScreenWidth, g.ScreenHeight);
    }
    // Slots from 1 upward are bound again, limited both by the slot count in use and by the size
    // of the slot array. Slot 0 was handled above.
    for (int slot = 1; slot < g.RenderTargetSlotCount && slot < D3D11_RENDER_TARGET_SLOTS; ++slot)
        if (d.RenderTargets[slot] > 0)
            Graphics_D3D11_HwSetRenderTargetGraph(slot, d.RenderTargets[slot], d.RenderTargetSurfaces[slot]);
    return 0;
}

// ---- the front end's table ----

namespace {

// The adapters below fit back-end functions to the table's signatures.
int FinishStartUpEntry() { return Graphics_D3D11_FinishStartUp(); }
int TerminateEntry() { return Graphics_D3D11_TerminateEntry(); }
int NothingEntry() { return 0; }
// Returns 0 while no device exists.
int FeatureLevelEntry() { return D3D11DeviceInfo.Device != nullptr ? D3D11DeviceInfo.FeatureLevel : 0; }
// Sampler -1 applies the clamped value to every sampler slot.
int AnisotropyEntry(int value) { return Graphics_D3D11_ApplyMaxAnisotropy(value, -1); }
int FogColorEntry(int colour) { return Graphics_D3D11_ApplyFogColor(colour); }
int FogRangeEntry(float start, float end) { return Graphics_D3D11_ApplyFogStartEnd(start, end); }
int ProjectionEntry(const Matrix4* m) { return Graphics_D3D11_HwSetProjection(m); }
// The third argument is ignored, and any non-zero kind is passed on as true.
int TransformDirectEntry(int kind, const Matrix4* m, int) { return Graphics_D3D11_ApplyTextureTransform(kind != 0, m); }
int GetPixelEntry(int x, int y) { return Graphics_D3D11_GetDrawTargetPixel(x, y); }
// The parameters are uploaded first. Only the matrix upload's result is returned.
int ShadowMapConstantsEntry() {
    Graphics_D3D11_UploadShadowMapParams();
    return Graphics_D3D11_UploadShadowMapMatrices();
}

}  // namespace

// Fills one front-end table with this back end's functions, in groups. Entries not set here keep
// the zero value given by the reset below.
void Graphics_D3D11_FillBackEndEntry(GraphicsBackEnd* entry) {
    GraphicsBackEnd& b = *entry;
    // Value-initialising wipes whatever the table held before, so no entry from another back end
    // survives.
    b = GraphicsBackEnd{};
    // graph, shape and batch draws; transfers, the texture-format check and the present
    Graphics_D3D11_FillDrawEntries(&b);
    Graphics_D3D11_FillTextureAndPresentEntries(&b);
    // life cycle
    b.Terminate = &TerminateEntry;
    b.TerminateDevice = &Graphics_D3D11_ShutDownEntry;
    b.IsDeviceCreated = &Graphics_D3D11_IsDeviceCreated;
    b.InitializeDrawState = &Graphics_D3D11_InitializeDeviceState;
    b.AfterDeleteAllGraphs = &NothingEntry;
    b.GetFeatureLevel = &FeatureLevelEntry;
    b.RebuildGraphicsSystem = &Graphics_D3D11_RebuildGraphicsSystem;
    b.RecoverLostDevice = &NothingEntry;  // this back end loses no device
    b.ReapplyDeviceState = &Graphics_D3D11_ReapplyDeviceState;
    // graph textures
    b.TextureBlockSize = static_cast<int>(sizeof(D3D11GraphTileObjects));
    b.CreateGraphTextures = &Graphics_D3D11_CreateGraphTextures;
    b.ReleaseGraphTextures = &Graphics_D3D11_ReleaseGraphTextures;
    b.FillGraph = &Graphics_D3D11_FillGraphColor;
    // draw settings
    b.ApplyBlendAndBrightness = &Graphics_D3D11_HwApplyBlendAndBrightness;
    b.SetAdditiveColor = &Graphics_D3D11_HwSetDrawAddColor;
    b.SetClipRect = &Graphics_D3D11_HwSetDrawArea;
    b.SetTextureFilterMode = &Graphics_D3D11_ApplyDrawFilterMode;
    b.SetTextureWrapModes = &Graphics_D3D11_HwSetTextureAddressUV;
    b.SetMaxAnisotropy = &AnisotropyEntry;
    b.SetFogEnabled = &Graphics_D3D11_HwSetFogEnable;
    b.SetFogMode = &Graphics_D3D11_HwSetFogVertexMode;
    b.SetFogColor = &FogColorEntry;
    b.SetFogRange = &FogRangeEntry;
    b.SetBlendGraph = &Graphics_D3D11_HwSetBlendGraph;
    b.ApplyShadowMapConstants = &ShadowMapConstantsEntry;
    // draw targets
    b.BeforeDrawTargetChange = &Graphics_D3D11_RefreshDrawTargetFlag;
    b.SetDrawTarget = &Graphics_D3D11_HwSetDrawTarget;
    b.AfterSetDrawTarget = &Graphics_D3D11_HwAfterSetDrawTarget;
    b.SetRenderTargetSlot = &Graphics_D3D11_HwSetRenderTargetGraph;
    b.ApplyDepthBuffer = &Graphics_D3D11_HwSetupDepthBuffer;
    b.ClearDrawTarget = &Graphics_D3D11_ClearDrawTarget;
    b.GetPixel = &GetPixelEntry;
    b.LockDrawTarget = &Graphics_D3D11_LockDrawTarget;
    b.UnlockDrawTarget = &Graphics_D3D11_UnlockDrawTarget;
    b.CopyDrawTargetToGraph = &Graphics_D3D11_CopyDrawTargetToGraph;
    // the mask screen
    b.SetAsideMaskSurfaces = &Graphics_D3D11_Mask_SetAside;
    b.CreateMaskScreen = &Graphics_D3D11_Mask_CreateScreen;
    b.RefreshMaskScreen = &Graphics_D3D11_Mask_RefreshScreen;
    b.BeginMaskedDrawing = &Graphics_D3D11_Mask_BeginMaskedDrawing;
    b.EndMaskedDrawing = &Graphics_D3D11_Mask_EndMaskedDrawing;
    b.FillMaskScreen = &Graphics_D3D11_Mask_FillScreen;
    b.EnableMaskScreen = &Graphics_D3D11_Mask_ApplyUseFlag;
    b.UpdateMaskImage = &Graphics_D3D11_Mask_UpdateImage;
    b.ReleaseMaskSurfaces = &Graphics_D3D11_Mask_Release;
    // transforms and lights
    b.SetWorldMatrix = &Graphics_D3D11_ApplyWorldMatrix;
    b.SetViewMatrix = &Graphics_D3D11_ApplyViewMatrix;
    b.SetProjectionMatrix = &ProjectionEntry;
    // The direct matrix setters share the functions of the plain ones.
    b.SetWorldMatrixDirect = &Graphics_D3D11_ApplyWorldMatrix;
    b.SetViewMatrixDirect = &Graphics_D3D11_ApplyViewMatrix;
    b.SetTransformDirect = &TransformDirectEntry;
    b.EnableLightSlot = &Graphics_D3D11_ApplyLightEnable;
    b.SetLightParams = &Graphics_D3D11_ApplyLight;
    b.SetLightingEnabled = &Graphics_D3D11_ApplyLightingEnable;
    // start-up, last: a table with its start entry is whole
    b.FinishStartUp = &FinishStartUpEntry;
    b.StartUp = &Graphics_D3D11_StartUpEntry;
}

namespace {
// The table is filled when the program starts.
const bool s_filled = [] {
    // Slot 2 of GraphicsBackEnds receives this back end's table during static initialisation.
    // s_filled exists only so that the lambda runs.
    Graphics_D3D11_FillBackEndEntry(&GraphicsBackEnds[2]);
    return true;
}();
}  // namespace

}  // namespace RaZod
