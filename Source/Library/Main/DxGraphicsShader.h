// Shader handles, the user shader selection, the 16 shader texture slots, render-target slots 1 to 7, and the
// records of shader constant buffers, vertex and index buffers and shadow maps.
//
// The graphics start-up registers the five handle types with the callbacks below and its shutdown deletes every
// handle of them. Shader handles are made from compiled code of the active back end (CreateShaderHandle); no
// operation of this library creates constant buffers, vertex or index buffers or shadow maps, so the operations
// on those answer -1 for every handle value a caller can hold. Each record keeps a fixed area at its end for the
// active back end's device objects (BackEnd points at it once the add callback has run). Main thread only,
// except shader creation queued on a loading thread.
#pragma once

#include <cstdint>

#include "Library/Main/DxGraphics.h"

namespace RaZod {

constexpr int ShaderKind_Vertex = 0;
constexpr int ShaderKind_Pixel = 1;
constexpr int ShaderTextureSlotCount = 16;
constexpr int RenderTargetSlotLimit = 8;
constexpr int ShadowMapUseSlotCount = 3;

struct ShaderRecord {
    HandleHeader Header;
    int Kind;         // 0 vertex, 1 pixel
    void* Code;       // a copy of the compiled code (tracked memory), released at deletion
    int CodeSize;
    void* BackEnd;    // BackEndArea
    alignas(16) unsigned char BackEndArea[64];
};

struct ConstantBufferRecord {
    HandleHeader Header;
    void* BackEnd;
    alignas(16) unsigned char BackEndArea[16];
};

// Vertex buffers (type 15) and index buffers (type 16).
struct BufferRecord {
    HandleHeader Header;
    int ElementSize;  // vertex stride or index size in bytes
    int Count;
    void* Data;       // the system-memory copy (tracked memory), Count x ElementSize bytes
    void* BackEnd;
    alignas(16) unsigned char BackEndArea[32];
};

// What drawing into a shadow map puts aside and gives back when it ends.
struct ShadowMapDrawStateCopy {
    int RenderTargets[RenderTargetSlotLimit];
    int RenderTargetSurfaces[RenderTargetSlotLimit];
    int RenderTargetMips[RenderTargetSlotLimit];
    int MaskUse;
    int FogEnable;
    TransformState Transform;
    double CameraScreenCenterX, CameraScreenCenterY;
    int LightingOff;
};

struct ShadowMapRecord {
    HandleHeader Header;
    int Width, Height;  // -1 until set
    float LightDirection[3];
    Matrix4D View, Projection;
    Matrix4 ViewProjection;  // view x projection
    Double3 AreaMin, AreaMax;  // the covered box
    float Bias[2];             // 0.002 and 0.0007 at creation
    float Factors[2];          // 1.0 and 1.0
    int LightCoverage[3];      // 1: the light of that number casts no shadow into this map
    int DepthBits;
    int FormatSwitch;
    int ColorFormatCode, DepthFormatCode;
    int Drawing;
    ShadowMapDrawStateCopy Saved;
    int BlurAmount;  // the blur's strength x 100; 0 none
    void* BackEnd;
    alignas(16) unsigned char BackEndArea[64];
};

// The front end's user shader state.
struct UserShaderState {
    int VertexShader;  // handles; 0 none
    int PixelShader;
    int TextureSlots[ShaderTextureSlotCount];  // graph or shadow-map handles; 0 empty
    int ShadowMapSlots[ShadowMapUseSlotCount];  // shadow maps in use; 0 or less none
    int ShadowMapSlotsUsed;
};
extern UserShaderState UserShaders;

// ---- shader handles ----

// -1 before graphics start-up, without a device or without the built-in shaders. With asyncFlag the creation
// runs on a loading thread from a copy of the code made here.
int CreateShaderHandle(int kind, const void* code, int size, int option, int asyncFlag, int asyncContext);
int CreatePixelShaderFromMemory(const void* code, int size);
int CreateVertexShaderFromMemory(const void* code, int size);
ShaderRecord* GetShaderRecord(int handle, int noWait = 0);
int DeleteShaderHandle(int handle);
// Calls `visit` with every shader handle's record, its pending load finished (the back ends' device walks).
void ForEachShaderRecord(void (*visit)(ShaderRecord* shader));
int SelectVertexShader(int handle);  // 0 or less clears the selection
int SelectPixelShader(int handle);
// Slot 0-15; -1 empties it; a graph or shadow map is stored; anything else -1.
int SetShaderTextureSlot(int slot, int handle);
int RefreshShaderTextureMovies();

// ---- render-target slots ----

int SetRenderTargetSlot(int slot, int handle, int surface, int mip);
int ApplyDrawTargetDepthBuffer();
// A graph being deleted leaves every render-target slot above 0 that shows it.
void ForgetRenderTargetSlotGraph(int handle);
// Screen-mode changes: slots above 0 go back to -1.
void ResetRenderTargetSlots();

// ---- buffers ----

int SetVertexBufferData(int start, const void* data, int count, int handle);
int SetIndexBufferData(int start, const void* data, int count, int handle);

// ---- shadow maps ----

ShadowMapRecord* GetShadowMapRecord(int handle, int noWait = 0);
int SetShadowMapLightDirection(int handle, float x, float y, float z);
int RefreshShadowMapMatrices(int handle);
int SetShadowMapViewTransform(int handle);
int EndShadowMapDrawing();

// ---- handle callbacks (registered by the graphics start-up) ----

void InitShaderHandleRecord(HandleHeader* record);
int TerminateShaderHandleRecord(HandleHeader* record);
void InitConstantBufferHandleRecord(HandleHeader* record);
int TerminateConstantBufferHandleRecord(HandleHeader* record);
void InitBufferHandleRecord(HandleHeader* record);
int TerminateBufferHandleRecord(HandleHeader* record);
void InitShadowMapHandleRecord(HandleHeader* record);
int TerminateShadowMapHandleRecord(HandleHeader* record);
int GraphicsShaderHandleRecordSize(int handleType);

// ---- dispatch to the active back end (0 on the software renderer unless said) ----

int Graphics_Hardware_CreateShader(ShaderRecord* shader, int kind, const void* code, int size, int option,
                                   int asyncFlag);
int Graphics_Hardware_ReleaseShader(ShaderRecord* shader);
int Graphics_Hardware_ReleaseConstantBuffer(ConstantBufferRecord* buffer);  // Direct3D 9: -1
int Graphics_Hardware_UpdateVertexBuffer(BufferRecord* buffer, int start, const void* data, int count);
int Graphics_Hardware_UpdateIndexBuffer(BufferRecord* buffer, int start, const void* data, int count);
int Graphics_Hardware_ReleaseBufferObjects(BufferRecord* buffer);
int Graphics_Hardware_RefreshShaderSelection();  // Direct3D 11: 0
int Graphics_Hardware_ApplyShadowMapTextures();
int Graphics_Hardware_ReleaseShadowMap(ShadowMapRecord* shadowMap);
int Graphics_Hardware_RefreshShaderSelectionAfterShadowMap();

}  // namespace RaZod
