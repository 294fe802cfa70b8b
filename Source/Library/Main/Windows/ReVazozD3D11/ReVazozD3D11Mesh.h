// The Direct3D 11 preparation of one model mesh and triangle list: the model shader choice, material colours
// and render states, the eleven texture slots, world and bone matrices, the toon outline pass and CPU skinning.
//
// The mesh draw fills a ModelMeshDrawContext per mesh and calls MV1_D3D11_SetupMeshMaterial and
// MV1_D3D11_SetupMeshTextures, then per triangle list MV1_D3D11_ShaderSetup and the list's matrices (or CPU
// skinning). Main thread only, with the Direct3D 11 device made.
#pragma once

#include <cstdint>

#include "Library/Main/DxMath.h"
#include "Library/Main/Windows/ReVazozD3D9/ReVazozD3D9Mesh.h"
#include "Platform/Win32/d3d11/D3D11.h"

namespace RaZod {

struct ModelBaseRecord;
struct ModelListBuffer;

// The pack slots of the model shaders of one set-up (-1: none); PerPixel marks the per-pixel lighting pair.
struct ModelD3D11ShaderChoice {
    int VertexSlot, PixelSlot;
    int PerPixel;
    int LayoutBump, LayoutSkin;
};

// The first slot of each model shader table in the model pack.
enum ModelD3D11Table {
    ModelD3D11_PixelLightingVertex = 0,
    ModelD3D11_PixelLightingToon1Pixel = 48,
    ModelD3D11_PixelLightingToon2Pixel = 240,
    ModelD3D11_PixelLightingPixel = 312,
    ModelD3D11_SpecialPixel = 552,
    ModelD3D11_ShadowOutlineVertex = 570,
    ModelD3D11_OutlineVertex = 576,
    ModelD3D11_ShadowVertex = 600,
    ModelD3D11_UnlitVertex = 606,
    ModelD3D11_VertexLightingVertex = 630,
    ModelD3D11_ShadowToonPixel = 1590,
    ModelD3D11_ShadowPixel = 1614,
    ModelD3D11_UnlitToon1Pixel = 1616,
    ModelD3D11_UnlitToon2Pixel = 1620,
    ModelD3D11_UnlitPixel = 1624,
    ModelD3D11_VertexLightingToon1Pixel = 1634,
    ModelD3D11_VertexLightingToon2Pixel = 1954,
    ModelD3D11_VertexLightingPixel = 2074,
    ModelD3D11_AlternativeOutputPixel = 2474,
};

// ---- shaders ----

// The slots MV1_D3D11_ShaderSetup binds for the context under the state cache's lights and fog (pure: nothing
// is created or bound). vertexType: the list's type (rigid lists of packing bases pass 1).
void MV1_D3D11_ChooseShaders(const ModelMeshDrawContext* context, int vertexType, int outline,
                             ModelD3D11ShaderChoice* out);
// 1 when shaders and input layout are bound; 0 when the pack cannot be unpacked or a shader cannot be made.
int MV1_D3D11_ShaderSetup(const ModelMeshDrawContext* context, int vertexType, int outline);

// ---- material, textures, outline ----

// 1; 0 when the mesh's (scaled) diffuse alpha is at most 1e-7 and the mesh is skipped.
int MV1_D3D11_SetupMeshMaterial(const ModelMeshDrawContext* context);
void MV1_D3D11_SetupMeshTextures(const ModelMeshDrawContext* context);
void MV1_D3D11_SetupOutlineMaterial(const ModelMeshDrawContext* context, float outlineWidth);
// The blend-state call of a mesh blend mode (also used by the outline); false when the mode keeps the state.
bool MV1_D3D11_ApplyMeshBlendMode(const ModelMeshDrawContext& context);

Win32::ID3D11ShaderResourceView* MV1_D3D11_GetGraphShaderResource(int graphHandle);
Win32::ID3D11ShaderResourceView* MV1_D3D11_GetWhiteTextureShaderResource();
Win32::ID3D11ShaderResourceView* MV1_D3D11_GetTextureShaderResource(const ModelTextureRecord* texture);

// ---- matrices ----

// m: a Matrix34, or a Matrix34D with DrawSettings.ModelDoublePrecision on.
void MV1_D3D11_SetWorldMatrix34(const void* m, int shadowFlag);
// modelMatrices: the model's matrix table (Matrix34, or Matrix34D with the double-precision word on), indexed by
// the list's bone list.
void MV1_D3D11_UploadBoneMatrices(const void* modelMatrices, const ModelTriangleList* list, int shadowFlag);

// ---- CPU skinning ----

// 0 (also when the list was skinned in this draw already); -1 when the vertex copy cannot be allocated.
// listRecord: the model's record of the list (its shaped positions), may be null.
int MV1_D3D11_SkinVerticesOnCpu(const ModelBaseRecord* base, ModelTriangleList* list, const void* modelMatrices,
                                const ModelListBuffer* listRecord);
// Clears the list's skinned-in-this-draw mark (the mesh draw does so for every list of a mesh before drawing it).
void MV1_D3D11_ClearSkinnedMark(ModelTriangleList* list);
// The list's vertex copy (null before the first skinning).
const std::uint8_t* MV1_D3D11_SkinnedVertices(const ModelTriangleList* list);

}  // namespace RaZod
