// The graphics system: its state, start-up and shutdown, the back-end choice and dispatch, the software screen
// images, the settings made before initialisation, queries and the shape work buffers.
#include "Library/Main/DxGraphics.h"

#include "Library/Main/DoDada.h"
#include "Library/Main/DxChar.h"

#include "Library/Main/DxGraphFilter.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxGraphicsShader.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxMask.h"
#include "Library/Main/DxMath.h"
#include "Library/Main/DxLive2DCubism4.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Setup.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/gl/GlWindows.h"

namespace RaZod {

GraphicsSystemState GraphicsSys;
// Back-end slots as the dispatch below uses them: slot 2 is tried as Direct3D 11 and slot 1 as
// Direct3D 9. Any callback left null is skipped by the dispatchers, which then answer 0 or fall
// back to the software path.
GraphicsBackEnd GraphicsBackEnds[3];


namespace {

// Registers the six handle kinds with record size, maximum count and callbacks. It returns -1 at
// the first failure, leaving earlier kinds registered; the caller undoes them with
// UnregisterHandleTypes. Graphs have no add callback and only graphs have a dump callback.
int RegisterHandleTypes() {
    struct Entry {
        int type;
        int size;
        int maxCount;
        HandleAddCallback add;
        HandleDeleteCallback remove;
        HandleDumpCallback dump;
        const char16_t* name;
    };
    const Entry entries[] = {
        {HandleType_Graph, static_cast<int>(sizeof(GraphRecord)), 0x40000, nullptr, DestroyGraphRecord,
         DumpGraphHandle, u"Graph"},
        {HandleType_Shader, GraphicsShaderHandleRecordSize(HandleType_Shader), 4096, InitShaderHandleRecord,
         TerminateShaderHandleRecord, nullptr, u"Shader"},
        {HandleType_ShaderConstantBuffer, GraphicsShaderHandleRecordSize(HandleType_ShaderConstantBuffer), 32768,
         InitConstantBufferHandleRecord, TerminateConstantBufferHandleRecord, nullptr, u"ShaderConstantBuffer"},
        {HandleType_VertexBuffer, GraphicsShaderHandleRecordSize(HandleType_VertexBuffer), 16384,
         InitBufferHandleRecord, TerminateBufferHandleRecord, nullptr, u"VertexBuffer"},
        {HandleType_IndexBuffer, GraphicsShaderHandleRecordSize(HandleType_IndexBuffer), 16384,
         InitBufferHandleRecord, TerminateBufferHandleRecord, nullptr, u"IndexBuffer"},
        {HandleType_ShadowMap, GraphicsShaderHandleRecordSize(HandleType_ShadowMap), 8192, InitShadowMapHandleRecord,
         TerminateShadowMapHandleRecord, nullptr, u"ShadowMap"},
    };
    for (const Entry& e : entries) {
        if (Handle_InitializeManager(e.type, e.size, e.maxCount, e.add, e.remove, e.dump, e.name) < 0) return -1;
    }
    return 0;
}

// Checks each kind's InitializeFlag, so it is safe after a partial registration. Graphs are ended
// last, after the shader, buffer and shadow-map kinds.
void UnregisterHandleTypes() {
    for (int type : {HandleType_ShadowMap, HandleType_VertexBuffer, HandleType_IndexBuffer, HandleType_Shader,
                     HandleType_ShaderConstantBuffer, HandleType_Graph})
        if (HandleManageArray[type].InitializeFlag) Handle_TerminateManager(type);
}

// Shifts the last flip time into the previous one before reading the counter, so the two values
// always bracket the latest interval.
void RecordFlipTime() {
    GraphicsSys.PreviousFlipTime = GraphicsSys.LastFlipTime;
    GraphicsSys.LastFlipTime = System_GetPerformanceCount();
}

}  // namespace

// ---- start and end ----

int StartGraphicsSystem() {
    GraphicsSystemState& g = GraphicsSys;
    // Repeated starts do nothing and report success.
    if (g.InitializedFlag) return 0;
    // If either dimension is unset, both become 640 x 480, and the matrix screen size is set to
    // match.
    if (g.ScreenWidth == 0 || g.ScreenHeight == 0) {
        g.ScreenWidth = g.MainScreenWidth = 640;
        g.ScreenHeight = g.MainScreenHeight = 480;
        SetMatrixScreenSize(640, 480);
    }
    // An unset depth becomes 16 bits with R5G6B5 memory images; GetScreenColorDepth reports the
    // same default.
    if (g.ColorBitDepth == 0) {
        g.ColorBitDepth = 16;
        SetMemImgDefaultPixelType(MemImgType_R5G6B5);
    }
    // Handle kinds must exist before the back end starts. A failing back end is not the same as a
    // software fallback, because Graphics_Hardware_StartBackEnd already falls back to software
    // itself.
    if (RegisterHandleTypes() < 0 || Graphics_Hardware_StartBackEnd() < 0) {
        // Not marked as started yet, so the shutdown would leave the handle types registered: end them here.
        UnregisterHandleTypes();
        ShutDownGraphicsSystem();
        return -1;
    }
    // Marked as started before any further setup, so the later failure path below runs the full
    // shutdown.
    g.InitializedFlag = 1;
    // HardwareFlag, as left after the back-end start, chooses between device draw state and
    // software screen images.
    if (g.HardwareFlag) {
        Graphics_Hardware_InitializeDrawState();
    } else {
        CreateSoftwareScreenImages();
    }
    ResetDrawSettings();
    BuildMemImgBlendTables();
    InitMaskSystem();
    Font_InitializeManager();
    // InitializedFlag is already set here, so this shutdown releases everything made above.
    if (Graphics_Hardware_AfterInitialize() < 0) {
        ShutDownGraphicsSystem();
        return -1;
    }
    // Six rounds of clear and present, each bracketed by FlipInProgress. After start-up, both flip
    // times hold real counter values.
    for (int i = 0; i < 6; ++i) {
        ClearDrawTarget(nullptr);
        g.FlipInProgress = 1;
        Graphics_Hardware_PresentScreen();
        g.FlipInProgress = 0;
        RecordFlipTime();
    }
    return 0;
}

int ShutDownGraphicsSystem() {
    GraphicsSystemState& g = GraphicsSys;
    // Shutting down a system that was never started does nothing.
    if (!g.InitializedFlag) return 0;
    g.ShuttingDownFlag = 1;
    Font_TerminateManager();
    EndMaskSystem();
    // Models are deleted before the graph handles are removed in bulk.
    MV1_DeleteAllModels();
    MV1_DeleteAllModelBases();
    Live2D_DeleteAllModels();
    // Graphs for which IsGraphKeptOnDeleteAll answers true survive the bulk delete.
    Handle_DeleteAll(HandleType_Graph, IsGraphKeptOnDeleteAll);
    Handle_DeleteAll(HandleType_ShadowMap, nullptr);
    Graphics_Hardware_AfterDeleteAllGraphs();
    for (int type : {HandleType_VertexBuffer, HandleType_IndexBuffer, HandleType_ShaderConstantBuffer,
                     HandleType_Shader})
        Handle_DeleteAll(type, nullptr);
    ReleaseLightTable();
    ReleaseSoftwareScreenImages();
    // The back end ends only after every handle kind that may hold its resources has been emptied,
    // and before the handle managers are unregistered.
    Graphics_Hardware_Terminate();
    UnregisterHandleTypes();
    ReleaseUserPrimitiveBuffer();
    // Blocks are freed and sizes zeroed, so a later ReserveGraphicsWorkBuffer after a restart
    // allocates afresh instead of trusting a stale size.
    for (GraphicsWorkBuffer& b : g.WorkBuffers) {
        DXFREE(b.Block);
        b.Block = nullptr;
        b.Size = 0;
    }
    g.ShuttingDownFlag = 0;
    g.InitializedFlag = 0;
    return 0;
}

// Only the shadow-map deletion result is returned; the graph deletion result is not checked.
int DeleteAllGraphsAndShadowMaps() {
    Handle_DeleteAll(HandleType_Graph, IsGraphKeptOnDeleteAll);
    const int result = Handle_DeleteAll(HandleType_ShadowMap, nullptr);
    Graphics_Hardware_AfterDeleteAllGraphs();
    return result;
}

int CreateSoftwareScreenImages() {
    GraphicsSystemState& g = GraphicsSys;
    // Any depth other than 16 gets 32-bit X8R8G8B8 images.
    const int type = g.ColorBitDepth != 16 ? MemImgType_X8R8G8B8 : MemImgType_R5G6B5;
    // Returns -1 at the first image that cannot be made; an image made before that point stays
    // made.
    if (CreateMemImg(&g.MainScreenImage, g.ScreenWidth, g.ScreenHeight, type) < 0) {
        Log_AddTextUtf16(u"仮画面用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    if (CreateMemImg(&g.SubScreenImage, g.ScreenWidth, g.ScreenHeight, type) < 0) {
        Log_AddTextUtf16(u"補助用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    g.FontWorkImage = MEMIMG{};
    g.FontWorkAlphaImage = MEMIMG{};
    SetupMemImg(&g.FontWorkImage, g.ScreenWidth, g.ScreenHeight, -1, 0, type, 0, 0, 0, nullptr);
    SetupMemImg(&g.FontWorkAlphaImage, g.ScreenWidth, g.ScreenHeight, -1, 0, type, 0, 1, 1, nullptr);
    // The background uses the configured colour with alpha 255, packed in the main screen image's
    // own pixel format.
    const std::uint32_t background = PackPixelColor(g.MainScreenImage.base->format, g.BackgroundColor[0],
                                                    g.BackgroundColor[1], g.BackgroundColor[2], 255);
    FillMemImgRect(&g.MainScreenImage, nullptr, background);
    g.DrawImage = &g.MainScreenImage;
    return 0;
}

int ReleaseSoftwareScreenImages() {
    GraphicsSystemState& g = GraphicsSys;
    ReleaseMemImg(&g.MainScreenImage);
    ReleaseMemImg(&g.SubScreenImage);
    ReleaseMemImg(&g.FontWorkImage);
    ReleaseMemImg(&g.FontWorkAlphaImage);
    // The draw target is cleared only when it pointed at an image that is no longer valid, so a
    // target set elsewhere is kept.
    if (g.DrawImage != nullptr && !IsMemImgValid(g.DrawImage)) g.DrawImage = nullptr;
    return 0;
}

// ---- settings ----

int RequestHardwareRendering(int flag) {
    // These settings take effect only before the library is initialised; afterwards they return -1
    // and change nothing.
    if (System_IsLibraryInitialized()) return -1;
    GraphicsSys.SoftwareRequest = flag == 0;
    return 0;
}

int DisallowDirect3D11(int useFlag) {
    if (System_IsLibraryInitialized()) return -1;
    GraphicsSys.D3D11Disallowed = useFlag == 0;
    return 0;
}

int PrepareHardwareRendering() {
    if (System_IsLibraryInitialized()) return -1;
    // The renderer probe starts only when software rendering has not been requested.
    if (!GraphicsSys.SoftwareRequest) Win32::Gl::BeginRendererProbe();
    return 0;
}

int SetHardwareRenderingFlag(int flag) { return RequestHardwareRendering(flag); }

// Kind 0 means software only, 1 and 2 mean Direct3D 9, and 3 re-allows hardware with Direct3D 11.
// Any other value returns -1.
int SelectGraphicsApi(int kind) {
    if (System_IsLibraryInitialized()) return -1;
    switch (kind) {
        case 0:
            GraphicsSys.SoftwareRequest = 1;
            GraphicsSys.D3D11Disallowed = 1;
            return 0;
        case 1:
        case 2:
            // The Direct3D 9 selection: hardware, without Direct3D 11; kind 1 also forbids the Ex interface.
            return Graphics_D3D9_SelectAsApi(kind == 2 ? 1 : 0);
        case 3:
            GraphicsSys.SoftwareRequest = 0;
            GraphicsSys.D3D11Disallowed = 0;
            return 0;
        default: return -1;
    }
}

int SetGdiDrawingEnabled(int flag) {
    GraphicsSys.GdiDrawingEnabled = flag;
    // On a ready Direct3D 9 device, dialog-box mode is first turned off and turned back on only
    // when the flag is set. Otherwise the flag is only stored.
    if (GraphicsSys.GraphicsApiType == GraphicsApi_D3D9 && Graphics_Hardware_IsDeviceReady()) {
        Graphics_Hardware_SetDialogBoxMode(0);
        if (flag) Graphics_Hardware_SetDialogBoxMode(1);
    }
    return 0;
}

// ---- queries ----

int IsHardwareRenderingActive() {
    // Before initialisation this reports what will be attempted; after it, what is actually
    // running.
    if (!System_IsLibraryInitialized()) return GraphicsSys.SoftwareRequest ? 0 : 1;
    return GraphicsSys.HardwareFlag;
}

int GetScreenColorDepth() { return GraphicsSys.ColorBitDepth == 0 ? 16 : GraphicsSys.ColorBitDepth; }

int UsesExactPixelCenters() { return GraphicsSys.ExactPixelCenters; }

// Direct3D 9: a ready device without shaders gives 0. Otherwise both stages at version 3 or above
// give 300, and either stage at 2 or above gives 200 (vs 2, ps 3 gives 200). Direct3D 11 maps the
// feature levels: 9_x gives 200, 10_x gives 400, 11_x gives 500. Anything else gives 0.
int GetShaderModelLevel() {
    switch (GraphicsSys.GraphicsApiType) {
        case GraphicsApi_D3D9: {
            if (Graphics_Hardware_IsDeviceReady() && !GraphicsSys.ShadersAvailable) return 0;
            int vs = 0, ps = 0;
            const GraphicsBackEnd& b = GraphicsBackEnds[1];
            if (b.GetShaderVersions == nullptr || b.GetShaderVersions(&vs, &ps) < 0) return 0;
            if (vs >= 3 && ps >= 3) return 300;
            if (vs >= 2 || ps >= 2) return 200;
            return 0;
        }
        case GraphicsApi_D3D11: {
            const GraphicsBackEnd& b = GraphicsBackEnds[2];
            const int level = b.GetFeatureLevel != nullptr ? b.GetFeatureLevel() : 0;
            switch (level) {
                case 0x9100:
                case 0x9200:
                case 0x9300: return 200;
                case 0xA000:
                case 0xA100: return 400;
                case 0xB000:
                case 0xB100: return 500;
                default: return 0;
            }
        }
        default: return 0;
    }
}

void* GetDirectDraw7Object() { return GraphicsSys.VSyncDirectDraw; }

int IsGdiDrawingEnabled() { return GraphicsSys.GdiDrawingEnabled; }

// Each preset is built once, on first request, and the same static object is returned afterwards.
// Rows hold the red, green and blue masks, then the bit count; an index outside 0..4 gives null.
PixelFormat* GetPresetColorFormat(int index) {
    static PixelFormat formats[5];
    static bool ready[5];
    static const std::uint32_t masks[5][4] = {
        {0xF800, 0x07E0, 0x001F, 16}, {0xF800, 0x07C0, 0x003E, 16}, {0x7C00, 0x03E0, 0x001F, 16},
        {0xFF, 0xFF00, 0xFF0000, 32}, {0xFF0000, 0xFF00, 0xFF, 32},
    };
    if (index < 0 || index > 4) return nullptr;
    if (!ready[index]) {
        const std::uint32_t* m = masks[index];
        SetupPixelFormat(&formats[index], static_cast<int>(m[3]), m[0], m[1], m[2], 0, 0, 0, 0);
        ready[index] = true;
    }
    return &formats[index];
}

// The buffer only grows. A request no larger than the current size returns 0 untouched, and a
// failed reallocation keeps the old block and size.
int ReserveGraphicsWorkBuffer(int index, int size) {
    if (index < 0 || index > 2) return -1;
    GraphicsWorkBuffer& b = GraphicsSys.WorkBuffers[index];
    if (b.Size >= size) return 0;
    void* block = DXREALLOC(b.Block, static_cast<std::size_t>(size));
    if (block == nullptr) return -1;
    b.Block = block;
    b.Size = size;
    return 0;
}

// A zero size writes nothing. A failed or empty conversion leaves an empty string.
void GraphicsSys_CopyNameText(const char16_t* text, char* out, std::uint32_t size) {
    if (size == 0) return;
    if (Char_ConvertString(text, -1, DX_CHARCODEFORMAT_UTF16LE, out, size, Char_GetNarrowCodeFormat()) <= 0) out[0] = 0;
}

// ---- dispatch ----

int Graphics_Hardware_StartBackEnd() {
    // Tries Direct3D 11 unless disallowed, then Direct3D 9, then the software display.
    // GraphicsApiType is set before each StartUp, so the back end being started is the active one.
    // A software request skips both devices.
    GraphicsSystemState& g = GraphicsSys;
    g.HardwareFlag = 0;
    if (!g.SoftwareRequest) {
        if (!g.D3D11Disallowed) {
            g.GraphicsApiType = GraphicsApi_D3D11;
            if (GraphicsBackEnds[2].StartUp != nullptr && GraphicsBackEnds[2].StartUp() >= 0) return 0;
        }
        g.GraphicsApiType = GraphicsApi_D3D9;
        if (GraphicsBackEnds[1].StartUp != nullptr && GraphicsBackEnds[1].StartUp() >= 0) return 0;
        g.GraphicsApiType = GraphicsApi_Software;
    }
    g.GraphicsApiType = GraphicsApi_Software;
    g.HardwareFlag = 0;
    return Graphics_StartSoftwareDisplay();
}

// Forwards to the active back end's initial draw-state setup, after forgetting the filter shader
// handles; answers 0 when there is no callback.
int Graphics_Hardware_InitializeDrawState() {
    const GraphicsBackEnd& b = ActiveGraphicsBackEnd();
    ResetGraphFilterShaderHandles();  // every device's initial draw state starts the filter shaders afresh
    return b.InitializeDrawState != nullptr ? b.InitializeDrawState() : 0;
}

int Graphics_Hardware_AfterInitialize() {
    const GraphicsBackEnd& b = ActiveGraphicsBackEnd();
    if (b.FinishStartUp == nullptr) return 0;
    // Any negative result from the back end is reported as -1, and any other as 0.
    return b.FinishStartUp() < 0 ? -1 : 0;
}

// In software mode this releases the VSync DirectDraw object instead of calling a back end. Only a
// Direct3D 11 termination result is passed on. Display information is released on every path.
int Graphics_Hardware_Terminate() {
    WinAPI_EnsureLoaded();
    int result = 0;
    const GraphicsBackEnd& b = ActiveGraphicsBackEnd();
    if (GraphicsSys.GraphicsApiType == GraphicsApi_Software) {
        Graphics_ReleaseVSyncDirectDraw();
    } else if (b.Terminate != nullptr) {
        const int r = b.Terminate();
        if (GraphicsSys.GraphicsApiType == GraphicsApi_D3D11) result = r;
    }
    ReleaseDisplayInformation();
    return result;
}

int Graphics_Hardware_TerminateDevice() {
    const GraphicsBackEnd& b = ActiveGraphicsBackEnd();
    return b.TerminateDevice != nullptr ? b.TerminateDevice() : 0;
}

int Graphics_Hardware_IsDeviceReady() {
    // Software mode never reports a ready device.
    if (GraphicsSys.GraphicsApiType == GraphicsApi_Software) return 0;
    const GraphicsBackEnd& b = ActiveGraphicsBackEnd();
    return b.IsDeviceCreated != nullptr && b.IsDeviceCreated() ? 1 : 0;
}

int Graphics_Hardware_AfterDeleteAllGraphs() {
    const GraphicsBackEnd& b = ActiveGraphicsBackEnd();
    return b.AfterDeleteAllGraphs != nullptr ? b.AfterDeleteAllGraphs() : 0;
}

int Graphics_Hardware_CreateGraphTextures(GraphImage* image, int asyncFlag) {
    const GraphicsBackEnd& b = ActiveGraphicsBackEnd();
    return b.CreateGraphTextures != nullptr ? b.CreateGraphTextures(image, asyncFlag) : 0;
}

int Graphics_Hardware_ReleaseGraphTextures(GraphImage* image) {
    const GraphicsBackEnd& b = ActiveGraphicsBackEnd();
    return b.ReleaseGraphTextures != nullptr ? b.ReleaseGraphTextures(image) : 0;
}

// The back end's presenter wins. Without one, only software mode presents, through the software
// presenter; other modes answer 0.
int Graphics_Hardware_PresentScreen() {
    const GraphicsBackEnd& b = ActiveGraphicsBackEnd();
    if (b.PresentScreen != nullptr) return b.PresentScreen();
    return GraphicsSys.GraphicsApiType == GraphicsApi_Software ? Graphics_Software_PresentScreen() : 0;
}

int Graphics_Hardware_ChangeDisplayMode() {
    const GraphicsBackEnd& b = ActiveGraphicsBackEnd();
    if (b.ChangeDisplayMode != nullptr) return b.ChangeDisplayMode();
    return GraphicsSys.GraphicsApiType == GraphicsApi_Software ? Graphics_Software_ChangeDisplayMode() : 0;
}

int Graphics_Hardware_SetDialogBoxMode(int flag) {
    // Dialog-box mode exists only for Direct3D 9; other modes answer 0.
    if (GraphicsSys.GraphicsApiType != GraphicsApi_D3D9) return 0;
    const GraphicsBackEnd& b = ActiveGraphicsBackEnd();
    return b.SetDialogBoxMode != nullptr ? b.SetDialogBoxMode(flag) : 0;
}

}  // namespace RaZod
