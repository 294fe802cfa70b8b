// Shader handles, the user shader selection and texture slots, render-target slots, buffer uploads and the
// shadow-map records with their callbacks.
#include <cmath>
#include <cstring>

#include "Library/Main/DxGraphFilter.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxGraphicsDrawInternal.h"
#include "Library/Main/DxGraphicsShader.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/DxMask.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/VeVovori.h"

namespace RaZod {

// This is the single instance. The selections, texture slots and shadow-map use slots that the
// callbacks below clear all live in this object.
UserShaderState UserShaders;

namespace {

// Negative handles, handles of another type and types whose manager is not initialised give null
// before any record is touched. Otherwise noWait is passed to Handle_FinishPendingLoad, which
// supplies the record.
template <class Record>
Record* RecordOf(int handle, int type, int noWait) {
    if (handle < 0 || Handle_GetType(handle) != type || !HandleManageArray[type].InitializeFlag) return nullptr;
    return reinterpret_cast<Record*>(Handle_FinishPendingLoad(handle, noWait));
}

// Buffer lookups always pass noWait 0.
BufferRecord* BufferOf(int handle, int type) { return RecordOf<BufferRecord>(handle, type, 0); }

// The creation of a shader on the device, from the synchronous call or the loading task.
int CreateDeviceShader(int handle, int kind, const void* code, int size, int option, int asyncFlag) {
    // This uses noWait 1 because the same path also runs from the loading task of this very
    // handle.
    ShaderRecord* shader = RecordOf<ShaderRecord>(handle, HandleType_Shader, 1);
    if (shader == nullptr) return -1;
    // The record keeps its own tracked copy, while the back end is given the caller's code. If the
    // copy cannot be allocated, the call fails with -1 and Kind is left unset.
    void* copy = DXALLOC(static_cast<std::size_t>(size));
    if (copy == nullptr) return -1;
    std::memcpy(copy, code, static_cast<std::size_t>(size));
    shader->Kind = kind;
    shader->Code = copy;
    shader->CodeSize = size;
    // Kind, Code and CodeSize are filled in before the back end runs. If the back end then fails,
    // the copy stays in the record until the terminate callback frees it at deletion.
    return Graphics_Hardware_CreateShader(shader, kind, code, size, option, asyncFlag);
}

// The loading task: handle, kind, option, then the code's bytes.
void AsyncTaskCreateShader(ASyncLoadData* entry) {
    // The fields are read in the same order CreateShaderHandle wrote them: handle, kind, option,
    // size, then the code block.
    int offset = 0;
    const int handle = ASyncLoad_GetInt(entry->Data, &offset);
    const int kind = ASyncLoad_GetInt(entry->Data, &offset);
    const int option = ASyncLoad_GetInt(entry->Data, &offset);
    const int size = ASyncLoad_GetInt(entry->Data, &offset);
    const void* code = ASyncLoad_GetStruct(entry->Data, &offset);
    const int result = CreateDeviceShader(handle, kind, code, size, option, 1);
    // The result is stored in the header for anyone waiting on the load. A failure deletes the
    // handle with arguments 1, 1, unlike the 0, 0 of the synchronous path. The async load count is
    // decreased last, in every case.
    if (HandleHeader* header = Handle_GetRecord(handle)) header->ASyncLoadResult = result;
    if (result < 0) Handle_Delete(handle, 1, 1);
    Handle_DecASyncLoadCount(handle);
}

// A handle of zero or less clears the selection and succeeds. A handle that does not name a shader
// of the wanted kind answers -1 and leaves the current selection as it was, so for example a pixel
// shader handle passed to SelectVertexShader fails.
int SelectShader(int handle, int kind, int* selection) {
    if (handle <= 0) {
        *selection = 0;
        return 0;
    }
    ShaderRecord* shader = GetShaderRecord(handle);
    if (shader == nullptr || shader->Kind != kind) return -1;
    *selection = handle;
    return 0;
}

int SetBufferData(int type, int start, const void* data, int count, int handle) {
    BufferRecord* buffer = BufferOf(handle, type);
    // The end is summed in 64 bits so that it cannot wrap. Example: with Count 100, start 90 and
    // count 10 pass (90 + 10 = 100), but count 11 fails. A count of 0 passes, copies nothing and
    // still calls the back end.
    if (buffer == nullptr || start < 0 || count < 0 || data == nullptr ||
        static_cast<long long>(start) + count > buffer->Count || buffer->Data == nullptr)
        return -1;
    // The system-memory copy is written before the device upload, so it already holds the new data
    // when the upload fails and the call answers -1.
    std::memcpy(static_cast<std::uint8_t*>(buffer->Data) + static_cast<std::size_t>(start) * buffer->ElementSize, data,
                static_cast<std::size_t>(count) * buffer->ElementSize);
    const int uploaded = type == HandleType_VertexBuffer
                             ? Graphics_Hardware_UpdateVertexBuffer(buffer, start, data, count)
                             : Graphics_Hardware_UpdateIndexBuffer(buffer, start, data, count);
    return uploaded < 0 ? -1 : 0;
}

// This is a standard right-handed cross product. LightAxes uses it with world up, and falls back
// to world x when world up gives nothing.
Double3 Cross(Double3 a, Double3 b) {
    return Double3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(Double3 a, Double3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A zero vector comes back unchanged rather than being divided by a length of zero.
Double3 Normalized(Double3 v) {
    const double length = std::sqrt(Dot(v, v));
    return length > 0.0 ? Double3{v.x / length, v.y / length, v.z / length} : v;
}

// Row-major product with out[r][c] = sum over k of a[r][k]·b[k][c]. With row vectors this means a
// is applied first, then b.
Matrix4D Multiply(const Matrix4D& a, const Matrix4D& b) {
    Matrix4D out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) out.m[r][c] += a.m[r][k] * b.m[k][c];
    return out;
}

// The light's axes: x = side, y = up, z = the direction (row vectors, as the view matrices are stored).
void LightAxes(const ShadowMapRecord& map, Double3* side, Double3* up, Double3* forward) {
    *forward = Normalized(Double3{map.LightDirection[0], map.LightDirection[1], map.LightDirection[2]});
    // Side = world up × forward. If forward is (nearly) parallel to world up, meaning a squared
    // length of 1e-7 or less, world x is used instead. Example: the default (0,-1,0) gives a zero
    // cross with (0,1,0); the fallback gives side (0,0,-1), and up = forward × side = (1,0,0).
    Double3 s = Cross(Double3{0, 1, 0}, *forward);
    if (Dot(s, s) <= 1e-7) s = Cross(Double3{1, 0, 0}, *forward);
    *side = Normalized(s);
    *up = Cross(*forward, *side);
}

}  // namespace

// ---- handle callbacks ----

void InitShaderHandleRecord(HandleHeader* record) {
    // The BackEnd pointer is aimed into the record's own area, so the back end's objects live
    // inside the handle record and go away with it.
    auto* shader = reinterpret_cast<ShaderRecord*>(record);
    shader->BackEnd = shader->BackEndArea;
}

int TerminateShaderHandleRecord(HandleHeader* record) {
    auto* shader = reinterpret_cast<ShaderRecord*>(record);
    // The selections are cleared before anything is freed, so neither selection can go on naming a
    // deleted shader.
    if (UserShaders.VertexShader == record->Handle) UserShaders.VertexShader = 0;
    if (UserShaders.PixelShader == record->Handle) UserShaders.PixelShader = 0;
    // The code copy is freed before the device release. The back end's result is ignored, and the
    // callback always answers 0.
    if (shader->Code != nullptr) DXFREE(shader->Code);
    shader->Code = nullptr;
    Graphics_Hardware_ReleaseShader(shader);
    return 0;
}

void InitConstantBufferHandleRecord(HandleHeader* record) {
    auto* buffer = reinterpret_cast<ConstantBufferRecord*>(record);
    buffer->BackEnd = buffer->BackEndArea;
}

int TerminateConstantBufferHandleRecord(HandleHeader* record) {
    // The back end's result, -1 on Direct3D 9, is ignored.
    Graphics_Hardware_ReleaseConstantBuffer(reinterpret_cast<ConstantBufferRecord*>(record));
    return 0;
}

void InitBufferHandleRecord(HandleHeader* record) {
    auto* buffer = reinterpret_cast<BufferRecord*>(record);
    buffer->BackEnd = buffer->BackEndArea;
}

int TerminateBufferHandleRecord(HandleHeader* record) {
    auto* buffer = reinterpret_cast<BufferRecord*>(record);
    // The device objects are released first, then the system-memory copy, which SetBufferData
    // refuses to write once it is null.
    Graphics_Hardware_ReleaseBufferObjects(buffer);
    if (buffer->Data != nullptr) DXFREE(buffer->Data);
    buffer->Data = nullptr;
    return 0;
}

void InitShadowMapHandleRecord(HandleHeader* record) {
    auto* map = reinterpret_cast<ShadowMapRecord*>(record);
    // A width and height of -1 mark the size as not set. The default light points straight down,
    // (0,-1,0), which LightAxes handles through its world-x fallback.
    map->Width = map->Height = -1;
    map->Bias[0] = 0.002f;
    map->Bias[1] = 0.0007f;
    map->Factors[0] = map->Factors[1] = 1.0f;
    map->LightDirection[0] = 0.0f;
    map->LightDirection[1] = -1.0f;
    map->LightDirection[2] = 0.0f;
    map->BackEnd = map->BackEndArea;
}

int TerminateShadowMapHandleRecord(HandleHeader* record) {
    auto* map = reinterpret_cast<ShadowMapRecord*>(record);
    const int handle = record->Handle;
    UserShaderState& u = UserShaders;
    // Each use slot holding this handle is emptied and the counter decreased by one. For each such
    // slot, the shader choice, constants and textures are sent again, so a handle held in two
    // slots lowers the count by two and refreshes twice.
    for (int& slot : u.ShadowMapSlots) {
        if (slot != handle) continue;
        slot = 0;
        --u.ShadowMapSlotsUsed;
        Graphics_Hardware_RefreshShaderSelectionAfterShadowMap();
        Graphics_Hardware_ApplyShadowMapConstants();
        Graphics_Hardware_ApplyShadowMapTextures();
    }
    // If this map is being drawn, the drawing is ended before the device textures are released,
    // which puts the saved targets and states back.
    if (DrawSettings.ShadowMapDrawing && DrawSettings.ShadowMapHandle == handle) EndShadowMapDrawing();
    Graphics_Hardware_ReleaseShadowMap(map);
    // The handle manager tells the lost-flag holder right after this callback.
    return 0;
}

// Vertex and index buffers share one record layout. An unknown type gets only the header size.
int GraphicsShaderHandleRecordSize(int handleType) {
    switch (handleType) {
        case HandleType_Shader: return static_cast<int>(sizeof(ShaderRecord));
        case HandleType_ShaderConstantBuffer: return static_cast<int>(sizeof(ConstantBufferRecord));
        case HandleType_VertexBuffer:
        case HandleType_IndexBuffer: return static_cast<int>(sizeof(BufferRecord));
        case HandleType_ShadowMap: return static_cast<int>(sizeof(ShadowMapRecord));
        default: return static_cast<int>(sizeof(HandleHeader));
    }
}

// ---- shader handles ----

int CreateShaderHandle(int kind, const void* code, int size, int option, int asyncFlag, int asyncContext) {
    (void)asyncContext;
    // Every refusal answers -1 before any handle exists: no start-up, no ready device, no built-in
    // shaders, null code, or a size of zero or less.
    if (!GraphicsSys.InitializedFlag || !Graphics_Hardware_IsDeviceReady() || !GraphicsSys.ShadersAvailable ||
        code == nullptr || size <= 0)
        return -1;
    // The handle is made before creation so that the loading task can find its record by number.
    const int handle = Handle_Add(HandleType_Shader, 0, -1);
    if (handle < 0) return -1;
    if (asyncFlag) {
        // The task works from its own copy of the code: the caller may release its block once this returns.
        int bytes = 0;
        // The first pass, into a null buffer, only counts bytes. The second pass writes the same
        // fields, in the same order, into the allocated entry, which AsyncTaskCreateShader then
        // reads back.
        for (int v : {handle, kind, option, size}) ASyncLoad_PutInt(nullptr, &bytes, v);
        ASyncLoad_PutStruct(nullptr, &bytes, code, size);
        if (ASyncLoadData* entry = ASyncLoad_AllocData(bytes)) {
            entry->ProcessFunction = AsyncTaskCreateShader;
            int offset = 0;
            for (int v : {handle, kind, option, size}) ASyncLoad_PutInt(entry->Data, &offset, v);
            ASyncLoad_PutStruct(entry->Data, &offset, code, size);
            // On success the handle comes back at once while the shader is still being created.
            // The outcome later appears in the header's ASyncLoadResult.
            if (ASyncLoad_AddDataForHandle(entry, handle) == 0) return handle;
            DXFREE(entry);
        }
    } else if (CreateDeviceShader(handle, kind, code, size, option, 0) == 0) {
        return handle;
    }
    // Every failure lands here: no entry, a failed queue add, or a failed synchronous creation.
    // Deleting the handle runs the terminate callback, which frees any code copy already made.
    Handle_Delete(handle, 0, 0);
    return -1;
}

int CreatePixelShaderFromMemory(const void* code, int size) {
    // With option 0, whether the creation runs on a loading thread follows ASyncLoad_GetUseFlag.
    return CreateShaderHandle(ShaderKind_Pixel, code, size, 0, ASyncLoad_GetUseFlag(), 0);
}

int CreateVertexShaderFromMemory(const void* code, int size) {
    return CreateShaderHandle(ShaderKind_Vertex, code, size, 0, ASyncLoad_GetUseFlag(), 0);
}

ShaderRecord* GetShaderRecord(int handle, int noWait) {
    return RecordOf<ShaderRecord>(handle, HandleType_Shader, noWait);
}

int DeleteShaderHandle(int handle) {
    // The check uses noWait 1. A handle that is not a shader answers -1 without calling
    // Handle_Delete.
    if (GetShaderRecord(handle, 1) == nullptr) return -1;
    return Handle_Delete(handle, 0, 0);
}

void ForEachShaderRecord(void (*visit)(ShaderRecord* shader)) {
    HandleManager& shaders = HandleManageArray[HandleType_Shader];
    if (!shaders.InitializeFlag) return;
    // Each slot is checked again after the wait, because a failed loading task deletes its own
    // handle and can leave that slot empty.
    for (int i = shaders.LowestIndex; i <= shaders.HighestIndex; ++i) {
        if (shaders.Slots[i] == nullptr) continue;
        Handle_WaitASyncLoad(shaders.Slots[i]->Handle);
        if (shaders.Slots[i] != nullptr) visit(reinterpret_cast<ShaderRecord*>(shaders.Slots[i]));
    }
}

int SelectVertexShader(int handle) { return SelectShader(handle, ShaderKind_Vertex, &UserShaders.VertexShader); }
int SelectPixelShader(int handle) { return SelectShader(handle, ShaderKind_Pixel, &UserShaders.PixelShader); }

int SetShaderTextureSlot(int slot, int handle) {
    if (slot < 0 || slot >= ShaderTextureSlotCount) return -1;
    if (handle == -1) {
        UserShaders.TextureSlots[slot] = 0;
        return 0;
    }
    // Graphs are tried first, then shadow maps. The handle value itself is stored, so the slot
    // does not say which kind it holds.
    if (GetGraphRecord(handle) == nullptr && GetShadowMapRecord(handle) == nullptr) return -1;
    UserShaders.TextureSlots[slot] = handle;
    return 0;
}

int RefreshShaderTextureMovies() {
    // Slots whose handle gives no graph, no image or a movie handle of -1 are skipped. For each
    // movie left, the frame updater is called with 0 when one is installed.
    for (int handle : UserShaders.TextureSlots) {
        GraphRecord* graph = GetGraphRecord(handle);
        if (graph == nullptr || graph->Image == nullptr || graph->Image->MovieHandle == -1) continue;
        if (GraphMovieFrameUpdater != nullptr) GraphMovieFrameUpdater(graph->Image->MovieHandle, 0);
    }
    return 0;
}

// ---- render-target slots ----

int SetRenderTargetSlot(int slot, int handle, int surface, int mip) {
    DrawSettingsState& d = DrawSettings;
    // A back end that reports fewer than one slot still allows slot 0, and the limit of 8 caps the
    // count. Example: a RenderTargetSlotCount of 4 allows slots 0 to 3.
    const int count = GraphicsSys.RenderTargetSlotCount < 1 ? 1 : GraphicsSys.RenderTargetSlotCount;
    if (slot < 0 || slot >= count || slot >= RenderTargetSlotLimit) return -1;
    // Slot 0 with surface 0 and mip 0 is an ordinary draw-target change, which also works on the
    // software renderer. Every other combination needs the hardware path.
    if (slot == 0 && surface == 0 && mip == 0) return SetDrawTarget(handle);
    if (!OnHardwarePath()) return -1;
    d.RenderTargets[slot] = handle;
    d.RenderTargetSurfaces[slot] = surface;
    d.RenderTargetMips[slot] = mip;
    if (slot == 0) {
        // The target size halves once per mip level but never drops below 1. A 256x64 graph gives
        // 32x8 at mip 3 and 2x1 at mip 7. If the graph's size cannot be read, the old target size
        // stays.
        int width = d.TargetWidth, height = d.TargetHeight;
        if (GetGraphDimensions(handle, &width, &height) == 0) {
            for (int level = 0; level < mip; ++level) {
                width = width > 1 ? width / 2 : 1;
                height = height > 1 ? height / 2 : 1;
            }
            d.TargetWidth = width;
            d.TargetHeight = height;
        }
    }
    Graphics_Hardware_BeforeDrawTargetChange();
    // The DrawSettings fields were set above, so they already hold the new values when this
    // returns -1.
    if (Graphics_Hardware_SetRenderTargetSlot(slot, handle, surface) < 0) return -1;
    // Only slot 0 decides the camera.
    if (slot == 0) ApplyRenderTargetCamera(handle);
    return 0;
}

int ApplyDrawTargetDepthBuffer() { return Graphics_Hardware_ApplyDepthBuffer(); }

void ForgetRenderTargetSlotGraph(int handle) {
    DrawSettingsState& d = DrawSettings;
    if (handle < 0) return;
    // Slot 0 is left to the draw-target logic. The device call is skipped on the software path and
    // during shutdown, but the record is always reset.
    for (int slot = 1; slot < RenderTargetSlotLimit; ++slot) {
        if (d.RenderTargets[slot] != handle) continue;
        if (OnHardwarePath() && !GraphicsSys.ShuttingDownFlag) Graphics_Hardware_SetRenderTargetSlot(slot, -1, 0);
        d.RenderTargets[slot] = -1;
        d.RenderTargetSurfaces[slot] = d.RenderTargetMips[slot] = 0;
    }
}

// Only the records change here; no device call is made.
void ResetRenderTargetSlots() {
    DrawSettingsState& d = DrawSettings;
    for (int slot = 1; slot < RenderTargetSlotLimit; ++slot) {
        d.RenderTargets[slot] = -1;
        d.RenderTargetSurfaces[slot] = d.RenderTargetMips[slot] = 0;
    }
}

// ---- buffers ----

int SetVertexBufferData(int start, const void* data, int count, int handle) {
    return SetBufferData(HandleType_VertexBuffer, start, data, count, handle);
}

int SetIndexBufferData(int start, const void* data, int count, int handle) {
    return SetBufferData(HandleType_IndexBuffer, start, data, count, handle);
}

// ---- shadow maps ----

ShadowMapRecord* GetShadowMapRecord(int handle, int noWait) {
    return RecordOf<ShadowMapRecord>(handle, HandleType_ShadowMap, noWait);
}

int SetShadowMapLightDirection(int handle, float x, float y, float z) {
    ShadowMapRecord* map = GetShadowMapRecord(handle);
    if (map == nullptr) return -1;
    // A zero direction stays (0,0,0) after normalising and is stored as it is.
    const Double3 d = Normalized(Double3{x, y, z});
    map->LightDirection[0] = static_cast<float>(d.x);
    map->LightDirection[1] = static_cast<float>(d.y);
    map->LightDirection[2] = static_cast<float>(d.z);
    return RefreshShadowMapMatrices(handle);
}

int RefreshShadowMapMatrices(int handle) {
    ShadowMapRecord* map = GetShadowMapRecord(handle);
    if (map == nullptr) return -1;
    Double3 side, up, forward;
    LightAxes(*map, &side, &up, &forward);
    // The eight corners of the covered box in light space give the extent of the projection.
    double low[3] = {1e8, 1e8, 1e8}, high[3] = {-1e8, -1e8, -1e8};
    for (int corner = 0; corner < 8; ++corner) {
        // Bits 0, 1 and 2 of the corner index choose max or min on x, y and z. Example: corner 5
        // (binary 101) is (AreaMax.x, AreaMin.y, AreaMax.z).
        const Double3 p{corner & 1 ? map->AreaMax.x : map->AreaMin.x, corner & 2 ? map->AreaMax.y : map->AreaMin.y,
                        corner & 4 ? map->AreaMax.z : map->AreaMin.z};
        const double v[3] = {Dot(p, side), Dot(p, up), Dot(p, forward)};
        for (int i = 0; i < 3; ++i) {
            if (v[i] < low[i]) low[i] = v[i];
            if (v[i] > high[i]) high[i] = v[i];
        }
    }
    // Column i of the upper 3x3 holds axis i, so a row vector p times this matrix gives (p·side,
    // p·up, p·forward). This matches the light-space values the corners were measured with.
    Matrix4D view{};
    const Double3 axes[3] = {side, up, forward};
    for (int i = 0; i < 3; ++i) {
        view.m[0][i] = i == 0 ? axes[0].x : i == 1 ? axes[1].x : axes[2].x;
        view.m[1][i] = i == 0 ? axes[0].y : i == 1 ? axes[1].y : axes[2].y;
        view.m[2][i] = i == 0 ? axes[0].z : i == 1 ? axes[1].z : axes[2].z;
    }
    // The translation centres the box's x and y extent on 0 and moves the near face to z 0.
    // Example: light-space x from 10 to 30 gives an offset of -20 and a width of 20, so x then
    // scales from -10..10 to -1..1, while z from low to high maps to 0..1.
    view.m[3][0] = -(low[0] + high[0]) / 2;
    view.m[3][1] = -(low[1] + high[1]) / 2;
    view.m[3][2] = -low[2];
    view.m[3][3] = 1.0;
    const double width = high[0] - low[0], height = high[1] - low[1], depth = high[2] - low[2];
    Matrix4D projection{};
    // A flat extent on any axis uses a scale of 1 instead of dividing by zero.
    projection.m[0][0] = width > 0 ? 2.0 / width : 1.0;
    projection.m[1][1] = height > 0 ? 2.0 / height : 1.0;
    projection.m[2][2] = depth > 0 ? 1.0 / depth : 1.0;
    projection.m[3][3] = 1.0;
    map->View = view;
    map->Projection = projection;
    // The view is applied first and the projection second, for row vectors. The float copy is the
    // product the shaders are given.
    const Matrix4D both = Multiply(view, projection);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) map->ViewProjection.m[r][c] = static_cast<float>(both.m[r][c]);
    // If this map is the one being drawn, the new view and projection take effect at once.
    if (DrawSettings.ShadowMapDrawing && DrawSettings.ShadowMapHandle == handle) {
        SetShadowMapViewTransform(handle);
        SetProjectionMatrixDirect(&map->Projection);
    }
    return 0;
}

int SetShadowMapViewTransform(int handle) {
    ShadowMapRecord* map = GetShadowMapRecord(handle);
    if (map == nullptr) return -1;
    // The view transform sends itself to the back end under hardware rendering.
    return SetViewTransform(&map->View);
}

int EndShadowMapDrawing() {
    DrawSettingsState& d = DrawSettings;
    // The call answers -1 when no shadow-map drawing is active, or when the map's record is gone
    // or not marked as drawing. Both flags are cleared before anything is restored.
    if (!d.ShadowMapDrawing) return -1;
    ShadowMapRecord* map = GetShadowMapRecord(d.ShadowMapHandle);
    if (map == nullptr || !map->Drawing) return -1;
    map->Drawing = 0;
    d.ShadowMapDrawing = 0;
    const ShadowMapDrawStateCopy& s = map->Saved;
    for (int slot = 0; slot < RenderTargetSlotLimit; ++slot) {
        // A saved slot 0 with surface 0 and mip 0 is restored through SetDrawTarget, as
        // SetRenderTargetSlot would have set it. The other slots are written back into
        // DrawSettings, and on the hardware path to the device as well.
        if (slot == 0 && s.RenderTargetSurfaces[0] == 0 && s.RenderTargetMips[0] == 0) {
            SetDrawTarget(s.RenderTargets[0]);
            continue;
        }
        d.RenderTargets[slot] = s.RenderTargets[slot];
        d.RenderTargetSurfaces[slot] = s.RenderTargetSurfaces[slot];
        d.RenderTargetMips[slot] = s.RenderTargetMips[slot];
        if (OnHardwarePath())
            Graphics_Hardware_SetRenderTargetSlot(slot, s.RenderTargets[slot], s.RenderTargetSurfaces[slot]);
    }
    // The mask, fog, transform, camera centre and lighting are put back after the targets.
    EnableMaskScreen(s.MaskUse);
    SetFogEnabled(s.FogEnable);
    d.Transform = s.Transform;
    Camera.ScreenCenterX = s.CameraScreenCenterX;
    Camera.ScreenCenterY = s.CameraScreenCenterY;
    // A nonzero LightingOff means lighting is turned off again.
    SetLightingEnabled(s.LightingOff ? 0 : 1);
    Graphics_Hardware_RefreshShaderSelection();
    // A positive BlurAmount filters the finished map only after every state has been restored.
    if (map->BlurAmount > 0) ApplyGraphFilter(d.ShadowMapHandle, 1, 16, map->BlurAmount);
    return 0;
}

// ---- dispatch ----
//
// The bodies live in the back ends' shader-handle files (Windows/D3D9, Windows/D3D11).

}  // namespace RaZod
