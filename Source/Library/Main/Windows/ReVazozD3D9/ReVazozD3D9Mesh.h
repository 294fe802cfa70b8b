// The Direct3D 9 preparation of one model mesh: material colours and render states, the texture-stage
// description, the shader-variant digits, the toon outline pass, system-memory vertex copies and CPU toon lighting.
//
// The mesh draw fills a ModelMeshDrawContext per mesh and calls, in order, MV1_D3D9_SetupMeshMaterial and
// MV1_D3D9_SetupMeshTextures; toon materials then take the outline pass (MV1_D3D9_SetupOutlineMaterial,
// MV1_D3D9_SetupOutlineTextures). Main thread only.
#pragma once

#include <cstdint>

#include "Library/Main/DxMath.h"
#include "Library/Main/ReVazoz/ReVazozMesh.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"
#include "Library/Main/Windows/ReVazozD3D9/ReVazozD3D9Variants.h"

namespace RaZod {

struct ModelTriangleList;

// ---- material ----

// 1; 0 when the mesh is fully transparent. variant points at the four indices A, B, C, D.
int MV1_D3D9_SetupMeshMaterial(int* variantA, int* variantB, int* variantC, int* variantD,
                               D3D9UserBlendInfo* description, const ModelMeshDrawContext* context,
                               int* specularOut);
void MV1_D3D9_SetupOutlineMaterial(D3D9UserBlendInfo* description, const ModelMeshDrawContext* context,
                                   float outlineWidth);

// The material's effect on the four variant indices (A, B, C, D) with the specular flag decided.
void MV1_D3D9_AdjustVariantIndices(int indices[4], const ModelMaterialRecord& material, int specular);
// The mesh's blend-mode override, or the material's mode.
// Pixel register 22 of the model shaders: the model's alpha-multiplied switch (none: off) and the draw's
// additive colour.
void MV1_D3D9_SendAlphaMultipliedAndAdditiveColour(const ModelRecord* model);
int MV1_D3D9_EffectiveBlendMode(const ModelMeshDrawContext& context);
// The blend fields of the mesh (outline 0) or outline pass (1) for a blend mode; false when the mode leaves them.
bool MV1_D3D9_SetBlendFields(D3D9UserBlendInfo* description, int mode, int premultiplied, int outline);

// ---- textures ----

void MV1_D3D9_SetupMeshTextures(const void* modelBase, D3D9UserBlendInfo* description,
                                const ModelMeshDrawContext* context, int programmable, int specular);
int MV1_D3D9_SetupOutlineTextures(D3D9UserBlendInfo* description, const ModelMeshDrawContext* context,
                                  int programmable);
// The fixed-function stage program of a mesh (stage textures as graph handles); the device's temporary-register
// capability decides the toon type 1 form.
void MV1_D3D9_BuildStageProgram(D3D9UserBlendInfo* description, const ModelMeshDrawContext* context,
                                int tssArgTemp);
// The graph of a model texture as the diffuse slots take it / as the sphere slot takes it (0 when none).
int MV1_D3D9_TextureGraph(const ModelMeshDrawContext* context, int textureIndex);
int MV1_D3D9_SphereGraph(const ModelMeshDrawContext* context);

// ---- system-memory copies and CPU toon lighting ----

// Stride of a system-memory vertex of a list: (texture-coordinate sets + 4) x 16.
int MV1_D3D9_SystemMemoryStride(const ModelTriangleList* list);
// Vertex records of a list's system-memory copy and its outline positions (kept in the list's back-end blocks).
std::uint8_t* MV1_D3D9_SystemMemoryVertices(const ModelTriangleList* list);
float* MV1_D3D9_OutlinePositions(const ModelTriangleList* list);
int MV1_D3D9_BuildSystemMemoryVertices(ModelTriangleList* list);
int MV1_D3D9_BuildOutlinePositions(ModelTriangleList* list, const ModelMaterialRecord& material);
void MV1_D3D9_ComputeToonVertexColors(ModelTriangleList* list, const ModelMeshDrawContext* context, int renormalise,
                                      const Matrix4* world);

// ---- helpers ----

// Raises a colour to full brightness keeping its hue and saturation; black and greys give (1, 1, 1).
void NormalizeRgbBrightness(float r, float g, float b, float* outR, float* outG, float* outB);
// out = a then b (row vectors); out may alias a or b.
void MultiplyMatrix34D(Matrix34D* out, const Matrix34D& a, const Matrix34D& b);

}  // namespace RaZod
