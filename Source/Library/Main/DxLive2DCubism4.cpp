// Live2D support's life: the handle type, the shared framework objects, the core library and the shader pack.
#include "Library/Main/DxLive2DCubism4.h"

#include <cstring>
#include <string>

#include "Library/Main/DxArchive_Decode.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/VeVovori.h"
#include "Platform/Win32/kernel/Modules.h"

namespace RaZod {

// The single state record of Live2D support. Static storage zero-initialises it, so
// InitializedFlag, CoreLibrary and the pointers start at zero before any start-up.
Live2DState Live2DSys;

// Kept in the order of Live2DState::EntryPoints. Live2D_LoadCoreLibrary looks up each Name, and
// for the first absent one it builds the error line from ArgumentBytes and Tabs. For
// "csmGetMocVersion" that line is "Error : Live2D API _csmGetMocVersion@8", then four tabs and the
// failure text.
const Live2DEntryPointInfo Live2DEntryPoints[Live2DEntryPointCount] = {
    {"csmGetVersion", 0, 5},
    {"csmGetLatestMocVersion", 0, 3},
    {"csmGetMocVersion", 8, 4},
    {"csmGetLogFunction", 0, 4},
    {"csmSetLogFunction", 4, 4},
    {"csmReviveMocInPlace", 8, 4},
    {"csmGetSizeofModel", 4, 4},
    {"csmInitializeModelInPlace", 12, 2},
    {"csmUpdateModel", 4, 5},
    {"csmReadCanvasInfo", 16, 4},
    {"csmGetParameterCount", 4, 3},
    {"csmGetParameterIds", 4, 4},
    {"csmGetParameterMinimumValues", 4, 1},
    {"csmGetParameterMaximumValues", 4, 1},
    {"csmGetParameterDefaultValues", 4, 1},
    {"csmGetParameterValues", 4, 3},
    {"csmGetPartCount", 4, 5},
    {"csmGetPartIds", 4, 5},
    {"csmGetPartOpacities", 4, 4},
    {"csmGetPartParentPartIndices", 4, 2},
    {"csmGetDrawableCount", 4, 4},
    {"csmGetDrawableIds", 4, 4},
    {"csmGetDrawableConstantFlags", 4, 2},
    {"csmGetDrawableDynamicFlags", 4, 2},
    {"csmGetDrawableTextureIndices", 4, 1},
    {"csmGetDrawableDrawOrders", 4, 2},
    {"csmGetDrawableRenderOrders", 4, 2},
    {"csmGetDrawableOpacities", 4, 3},
    {"csmGetDrawableMaskCounts", 4, 2},
    {"csmGetDrawableMasks", 4, 4},
    {"csmGetDrawableVertexCounts", 4, 2},
    {"csmGetDrawableVertexPositions", 4, 1},
    {"csmGetDrawableVertexUvs", 4, 3},
    {"csmGetDrawableIndexCounts", 4, 2},
    {"csmGetDrawableIndices", 4, 3},
    {"csmResetDrawableDynamicFlags", 4, 1},
};

// ---- handle type ----

void Live2D_InitModelHandle(HandleHeader* record) {
    // Sets the defaults of a new record: both scales 1, Value1 0 and Value2 -1. Framework is left
    // as the handle manager gives it.
    auto* model = reinterpret_cast<Live2DModelRecord*>(record);
    model->Pointer1 = nullptr;
    model->Pointer2 = nullptr;
    model->Scale1 = 1.0f;
    model->Scale2 = 1.0f;
    model->Value1 = 0;
    model->Value2 = -1;
}

int Live2D_ReleaseModelHandle(HandleHeader* record) {
    auto* model = reinterpret_cast<Live2DModelRecord*>(record);
    // Deletes the record's owned framework object and nulls the field, so the record keeps no
    // pointer to deleted memory.
    D_csmDelete(model->Framework);
    model->Framework = nullptr;
    return 0;
}

// Deletes every Live2DModel handle, each through Live2D_ReleaseModelHandle, the type's delete
// callback.
int Live2D_DeleteAllModels() { return Handle_DeleteAll(HandleType_Live2DModel, nullptr); }

// ---- shared JSON values ----

void Live2D_CreateJsonStatics() {
    // Each value is made on its own, so one failed allocation leaves only that value null. Each
    // call passes its source line to the allocation.
    D_JsonValue::TrueValue = D_csmNew<D_JsonBoolean>(__LINE__, true);
    D_JsonValue::FalseValue = D_csmNew<D_JsonBoolean>(__LINE__, false);
    D_JsonValue::ErrorValue = D_csmNew<D_JsonError>(__LINE__, "ERROR", true);
    D_JsonValue::NullValue = D_csmNew<D_JsonNullValue>(__LINE__);
    D_JsonValue::EmptyKeys = D_csmNew<D_csmVector<D_csmString>>(__LINE__);
}

void Live2D_ReleaseJsonStatics() {
    // Each pointer is nulled after its delete, so a second release finds nothing left. That
    // happens after a failed start-up followed by Live2D_Terminate.
    D_csmDelete(D_JsonValue::TrueValue);
    D_JsonValue::TrueValue = nullptr;
    D_csmDelete(D_JsonValue::FalseValue);
    D_JsonValue::FalseValue = nullptr;
    D_csmDelete(D_JsonValue::ErrorValue);
    D_JsonValue::ErrorValue = nullptr;
    D_csmDelete(D_JsonValue::NullValue);
    D_JsonValue::NullValue = nullptr;
    D_csmDelete(D_JsonValue::EmptyKeys);
    D_JsonValue::EmptyKeys = nullptr;
}

// ---- identifier table ----

Live2DIdTable* Live2D_CreateIdTable() {
    // Raw storage, not construction: the lock, the 65536 slots and Count are all set by hand
    // below.
    auto* table = static_cast<Live2DIdTable*>(D_csmAlloc(sizeof(Live2DIdTable), __LINE__));
    if (table == nullptr) return nullptr;
    System_InitializeCriticalSection(&table->Lock);
    for (D_csmString*& slot : table->Slots) slot = nullptr;
    table->Count = 0;
    return table;
}

void Live2D_ReleaseIdTable(Live2DIdTable* table) {
    if (table == nullptr) return;
    System_DeleteCriticalSection(&table->Lock);
    // Only the first Count slots hold strings, since they fill from the first. Live2DIdTableSize
    // also bounds the walk if Count ever exceeds it.
    for (int i = 0; i < table->Count && i < Live2DIdTableSize; ++i) {
        D_csmDelete(table->Slots[i]);
        table->Slots[i] = nullptr;
    }
    table->Count = 0;
    // The table came from D_csmAlloc, so it goes back through D_csmFree.
    D_csmFree(table);
}

// ---- core library ----

int Live2D_LoadCoreLibrary() {
    Live2DState& s = Live2DSys;
    // When the library is already loaded, the call answers 0 without looking up the entry points
    // again.
    if (s.CoreLibrary != nullptr) return 0;
    // Only the system's own search: the core library is never taken from a path a caller or a game names.
    s.CoreLibrary = Win32::LoadLibraryW(u"Live2DCubismCore.dll");
    if (s.CoreLibrary == nullptr) {
        // Live2D stays off; the log says why.
        Log_AddTextUtf16(u"Live2DCubismCore.dll の読み込みに失敗しました\n");
        return -1;
    }
    Log_AddTextUtf16(u"Live2DCubismCore.dll の読み込みに成功しました\n");
    // All lookups finish before any check, so EntryPoints holds every present address even when
    // the check below fails.
    for (int i = 0; i < Live2DEntryPointCount; ++i)
        s.EntryPoints[i] = Win32::GetProcAddress(s.CoreLibrary, Live2DEntryPoints[i].Name);
    // Only the first missing entry point is logged before the call answers -1.
    for (int i = 0; i < Live2DEntryPointCount; ++i) {
        if (s.EntryPoints[i] != nullptr) continue;
        const Live2DEntryPointInfo& e = Live2DEntryPoints[i];
        std::u16string line = u"Error : Live2D API _";
        // The names are plain ASCII, widened to UTF-16 one character at a time.
        for (const char* p = e.Name; *p; ++p) line += static_cast<char16_t>(*p);
        line += u'@';
        for (char c : std::to_string(e.ArgumentBytes)) line += static_cast<char16_t>(c);
        line.append(static_cast<std::size_t>(e.Tabs), u'\t');
        line += u"を取得できませんでした\n";
        Log_AddTextUtf16(line.c_str());
        return -1;  // the library stays loaded: the caller's failure path unloads it
    }
    return 0;
}

// Works in any state: with no library loaded it only clears the entry points.
int Live2D_UnloadCoreLibrary() {
    Live2DState& s = Live2DSys;
    if (s.CoreLibrary != nullptr) {
        Win32::FreeLibrary(s.CoreLibrary);
        s.CoreLibrary = nullptr;
    }
    // Clearing every entry point keeps addresses from the freed module out of the table.
    for (Win32::FARPROC& entry : s.EntryPoints) entry = nullptr;
    return 0;
}

// ---- shader pack ----

int Live2D_UnpackShaderPack(int* base64Done, char* text, std::size_t textSize) {
    Live2DState& s = Live2DSys;
    if (text == nullptr || textSize == 0) return -1;
    // A null base64Done skips the Base64 pass altogether. The flag is set before decoding, so a
    // failed decode is never retried on the partly overwritten text.
    if (base64Done != nullptr && *base64Done == 0) {
        // Once per process: the decoded bytes replace the text.
        *base64Done = 1;
        if (Base64Decode(text, text, textSize) < 0) return -1;
    }
    // This first call, with no output, asks only for the decoded size. The second call decodes
    // into a block of exactly that size and must fill it completely.
    const std::int64_t size = Archive_DecodeLz(text, textSize, nullptr, 0);
    if (size <= 0) return -1;
    void* block = DXALLOC(static_cast<std::size_t>(size));
    if (block == nullptr) return -1;
    if (Archive_DecodeLz(text, textSize, block, static_cast<std::uint64_t>(size)) != size) {
        DXFREE(block);
        return -1;
    }
    // A pack opened before (a second start-up after a failed one) is closed first.
    Archive_CloseAndClear(&s.ShaderArchive);
    DXFREE(s.ShaderPackMemory);
    s.ShaderPackMemory = block;
    s.ShaderPackSize = static_cast<std::size_t>(size);
    Archive_Clear(&s.ShaderArchive);
    // On success the archive reads from block, which ShaderPackMemory keeps until
    // Live2D_Terminate. On failure the block is freed and the state is cleared again.
    if (Archive_OpenFromMemory(&s.ShaderArchive, block, size, 0, 0, nullptr, nullptr) == 0) return 0;
    DXFREE(block);
    s.ShaderPackMemory = nullptr;
    s.ShaderPackSize = 0;
    Archive_Clear(&s.ShaderArchive);
    return -1;
}

int Live2D_InitializeBackEnd() {
    if (Live2D_LoadCoreLibrary() != 0) return -1;
    // The pack follows the active graphics API. Each API has its own Base64 flag because each text
    // is decoded in place separately.
    switch (GraphicsSys.GraphicsApiType) {
        case GraphicsApi_D3D9:
            return Live2D_UnpackShaderPack(&Live2DSys.Base64DoneD3D9, Live2DShaderPackD3D9, Live2DShaderPackD3D9Size);
        case GraphicsApi_D3D11:
            return Live2D_UnpackShaderPack(&Live2DSys.Base64DoneD3D11, Live2DShaderPackD3D11, Live2DShaderPackD3D11Size);
        default:
            return -1;  // Live2D draws only through a Direct3D back end
    }
}

// Ends only the core library; Live2D_Terminate frees the shader pack itself.
int Live2D_TerminateBackEnd() { return Live2D_UnloadCoreLibrary(); }

// ---- life ----

int Live2D_Initialize() {
    Live2DState& s = Live2DSys;
    // When already started, the call answers 0 and touches nothing.
    if (s.InitializedFlag) return 0;
    Handle_InitializeManager(HandleType_Live2DModel, sizeof(Live2DModelRecord), Live2DModelMaxCount,
                             Live2D_InitModelHandle, Live2D_ReleaseModelHandle, nullptr, u"Live2DModel");
    Live2D_CreateJsonStatics();
    // A table left by an earlier half-done start is released first, never leaked.
    Live2D_ReleaseIdTable(s.IdTable);
    s.IdTable = Live2D_CreateIdTable();
    // On failure Live2D_Terminate undoes everything above, including the handle manager.
    // InitializedFlag stays 0, so a later call starts over.
    if (Live2D_InitializeBackEnd() != 0) {
        Live2D_Terminate();
        return -1;
    }
    // Set only after every step has succeeded.
    s.InitializedFlag = 1;
    return 0;
}

int Live2D_Terminate() {
    Live2DState& s = Live2DSys;
    // Models are deleted while their handle manager still exists, then the manager ends.
    Handle_DeleteAll(HandleType_Live2DModel, nullptr);
    Handle_TerminateManager(HandleType_Live2DModel);
    Live2D_TerminateBackEnd();
    Live2D_ReleaseJsonStatics();
    Live2D_ReleaseIdTable(s.IdTable);
    s.IdTable = nullptr;
    if (s.RenderStateStore != nullptr) {
        s.RenderStateStore->States.Clear();
        // The store is destroyed by an explicit destructor call and its memory freed with
        // D_csmFree, after its States are cleared.
        s.RenderStateStore->~D_CubismRenderState_RaZod();
        D_csmFree(s.RenderStateStore);
        s.RenderStateStore = nullptr;
    }
    D_csmDelete(s.RendererObject);
    s.RendererObject = nullptr;
    Archive_CloseAndClear(&s.ShaderArchive);
    DXFREE(s.ShaderPackMemory);
    s.ShaderPackMemory = nullptr;
    s.ShaderPackSize = 0;
    // Cleared last, so a later Live2D_Initialize runs the whole start-up again.
    s.InitializedFlag = 0;
    return 0;
}

}  // namespace RaZod
