// Live2D support: the Live2DModel handle type, the framework's shared objects, the core library and the shader pack.
//
// Library start-up calls Live2D_Initialize after the model system and goes on whatever it answers; shutdown
// calls Live2D_Terminate before the model system ends. Live2D needs its outside core library,
// "Live2DCubismCore.dll", found by name through the system's module loader; its 36 entry points are looked up
// and tested for presence but never called, since no operation here loads a Live2D model. Without the core
// library start-up logs its absence, releases what it made and answers -1. Live2D_Terminate may run in any
// state (never started, started half-way, started). Everything here runs on the main thread, inside the
// library's entry lock; only the identifier table carries a lock of its own, for the framework.
#pragma once

#include <cstddef>

#include "Library/Main/DxArchive_.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/DxUseCLibLive2DCubism4.h"
#include "Platform/Win32/WinTypes.h"

namespace RaZod {

constexpr int Live2DEntryPointCount = 36;
constexpr int Live2DIdTableSize = 65536;
constexpr int Live2DModelMaxCount = 32768;

// A Live2DModel handle record.
struct Live2DModelRecord {
    HandleHeader Header;
    void* Pointer1;
    void* Pointer2;
    float Scale1;
    float Scale2;
    int Value1;
    int Value2;
    D_csmFrameworkObject* Framework;  // owned: released with the record
};

// Identifier strings of the framework, owned by the table.
struct Live2DIdTable {
    D_csmString* Slots[Live2DIdTableSize];
    int Count;  // slots in use, from the first
    CriticalSectionRecord Lock;
};

// One entry point of the core library: its name and the argument bytes and tab count of its error line.
struct Live2DEntryPointInfo {
    const char* Name;
    int ArgumentBytes;
    int Tabs;
};
extern const Live2DEntryPointInfo Live2DEntryPoints[Live2DEntryPointCount];

struct Live2DState {
    int InitializedFlag;
    Win32::HMODULE CoreLibrary;
    Win32::FARPROC EntryPoints[Live2DEntryPointCount];  // in the order of Live2DEntryPoints; null when absent
    Archive ShaderArchive;
    void* ShaderPackMemory;  // backs ShaderArchive
    std::size_t ShaderPackSize;
    int Base64DoneD3D9;
    int Base64DoneD3D11;
    Live2DIdTable* IdTable;
    D_CubismRenderState_RaZod* RenderStateStore;  // made by the renderer (none here); released at the end
    D_csmFrameworkObject* RendererObject;          // the same
};
extern Live2DState Live2DSys;

// The packed shader texts of the Direct3D back ends (made at build time): Base64 of an LZ stream of an
// archive. Decoded in place once per process, so they are writable; the sizes include the terminator.
extern char Live2DShaderPackD3D9[];
extern const std::size_t Live2DShaderPackD3D9Size;
extern char Live2DShaderPackD3D11[];
extern const std::size_t Live2DShaderPackD3D11Size;

// 0 (also when already initialised), -1 on failure (everything is released again).
int Live2D_Initialize();
// Releases everything in any state; 0.
int Live2D_Terminate();
int Live2D_DeleteAllModels();

// Create and delete callbacks of the handle type; 0.
void Live2D_InitModelHandle(HandleHeader* record);
int Live2D_ReleaseModelHandle(HandleHeader* record);

// The core library and the shader pack of the active back end; 0 or -1.
int Live2D_InitializeBackEnd();
int Live2D_TerminateBackEnd();
int Live2D_LoadCoreLibrary();
int Live2D_UnloadCoreLibrary();
// Base64-decodes `text` in place unless *base64Done says it was (then sets it), LZ-decodes it into the
// shader pack memory and opens the shader archive over it. `textSize` bounds every read of the text.
int Live2D_UnpackShaderPack(int* base64Done, char* text, std::size_t textSize);

// The shared JSON values; a failed allocation leaves one null and the rest are still made. Releasing twice
// is harmless.
void Live2D_CreateJsonStatics();
void Live2D_ReleaseJsonStatics();

// Null when memory runs out. Release accepts null.
Live2DIdTable* Live2D_CreateIdTable();
void Live2D_ReleaseIdTable(Live2DIdTable* table);

}  // namespace RaZod
