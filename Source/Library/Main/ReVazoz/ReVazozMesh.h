// The per-model mesh draw: the model's material and texture records, the context the back ends' mesh set-up
// reads, the change bits of frames and meshes, and the draw entry points both Direct3D back ends share.
//
// A model is drawn in one call (MV1_DrawModelMeshes): begin, the meshes in list order, end. The draw data of
// frames and meshes are recomputed only where the change bits say so. Main thread only; the per-instance buffer
// set-up may run on a loading thread, which hands the device calls to the main thread.
#pragma once

#include <cstdint>

#include "Library/Main/DxMath.h"

namespace RaZod {

struct ModelRecord;
struct ModelFrame;
struct ModelMesh;
struct ModelMeshBase;

// A model's entry for one texture of its base (graph resolution: replacement, user graph, alternate graph, the
// base texture's own graph), with the flags the semi-transparency test reads.
struct ModelTextureRecord {
    int BaseGraph;        // the base texture's graph handle
    int Placeholder;      // set: the sphere slot shows a built-in texture instead
    int AlternateFlag, AlternateGraph;
    int UserGraphFlag, UserGraph;
    int SphereUserGraphExcluded;
    int ReplacementFlag, ReplacementGraph;
    int AddressU, AddressV;  // D3DTEXTUREADDRESS values
    float ScaleU, ScaleV;
    int FilterMode;  // 0 point, 1 linear, 2 anisotropic
    int MovieFlag;   // the base graph plays a movie: it is advanced before every draw
    // Semi-transparency: of the replacement graph, of the user graph, of the base texture and, when the base
    // texture has a separate alpha-channel image, of that image.
    int ReplacementSemiTransparent, UserGraphSemiTransparent;
    int BaseSemiTransparent, BaseHasAlphaImage, BaseAlphaImageSemiTransparent;
};

// The model's material as the mesh draw reads it.
struct ModelMaterialRecord {
    int Type;  // 0 plain, 1 and 2 toon, 3-8 unlit kinds
    float Diffuse[4], Ambient[4], Specular[4], Emissive[4];
    float Power;
    int DiffuseLayerCount;
    int DiffuseTextures[2];  // texture indices of the first two diffuse layers
    int SecondLayerBlendMode;
    int NormalMapTexture, SpecularMapTexture;  // -1: none
    int DiffuseRamp, SpecularRamp;  // texture index; negative: built-in toon graph of that kind
    int DiffuseRampBlendType, SpecularRampBlendType;
    int SphereMapTexture, SphereBlendType;  // -1: no sphere map
    float OutlineColor[4];
    float OutlineWidth, OutlineDotWidth;
    int AlphaTestEnable, AlphaRef, AlphaFunc;
    int BlendMode, BlendParam;
    int AddColor[3];
    float Params[4];  // the parameter block the mesh's material hands the shaders with its colours
};

// What the mesh draw hands the set-up routines for one mesh of one model.
struct ModelMeshDrawContext {
    const ModelMaterialRecord* Material;
    const ModelTextureRecord* Textures;  // the model's texture table
    int TextureCount;
    int CullMode;          // the base mesh's setting
    int UseVertexDiffuse;  // the base mesh takes diffuse / specular from its vertices
    int UseVertexSpecular;
    int ColorScaleOn;
    float ColorScale[16];  // diffuse, ambient, specular, emissive (RGBA each)
    float OpacityRate;
    int BlendModeOverride, BlendParamOverride;  // -1: the material's
    int TextureMatrixSet;
    float TextureMatrix[4][4];
    int PremultipliedAlpha;
    int UserShaderMode;
    // Where the values above come from.
    ModelRecord* Model;
    ModelMesh* Mesh;
    const ModelMeshBase* BaseMesh;
};

// The model system's mode flags both back ends read. Nothing in this system sets them: they have no setter.
struct ModelModeFlags {
    // Non-zero: the front end's user shader selections replace the built-in model shaders (Direct3D 11) and its
    // shader texture slots override the model's texture slots (both back ends).
    int UserShader;
    int AlternativeOutput;  // 1: meshes draw with the alternative-output shader pair (Direct3D 11)
};
extern ModelModeFlags ModelModes;

// ---- change bits ----

// The change bit of a frame or mesh: Bit in the first word of the owner's change word; a frame's mask words
// (WordCount of them from the change word on) cover its own bit and those of everything below it.
struct ModelChangeDescriptor {
    std::uint32_t Bit;
    const std::uint32_t* Masks;  // null: only Bit
    int WordCount;
};

void MV1_SetChangeBits(const ModelChangeDescriptor* descriptor, std::uint32_t* words);
void MV1_ClearChangeBits(const ModelChangeDescriptor* descriptor, std::uint32_t* words);

// ---- the draw ----

// Brings the draw data of a frame's changed subtree (frame given) or of one mesh (mesh given) up to date.
void MV1_RefreshDrawState(ModelFrame* frame, ModelMesh* mesh);
// 1 semi-transparent, 0 opaque; -1 for an invalid handle or mesh index.
int MV1_ResolveMeshTranslucency(int modelHandle, int meshIndex);
// The context of one mesh of a model.
void MV1_FillMeshDrawContext(ModelMeshDrawContext* context, ModelMesh* mesh);

// Dispatchers on the active back end (anything but Direct3D 9 and 11 answers 0 doing nothing).
int MV1_BeginModelDraw(ModelRecord* model);
void MV1_DrawMesh(ModelMesh* mesh, int listIndex);  // -1: every list of the mesh
int MV1_EndModelDraw();
int MV1_SetupModelInstanceVertexBuffers(int modelHandle, int asyncFlag);

// Whether the mesh takes the toon outline pass: a toon material (type 1 or 2) with an outline width or dot width,
// the model not skipping it and no shadow map being drawn.
bool MV1_MeshHasOutlinePass(const ModelRecord* model, const ModelMaterialRecord& material);
// The begin of a model draw takes the device's world matrix over: the front end's pending transforms are sent
// first (on a device), then its world matrix counts as not sent.
void MV1_TakeOverWorldMatrix();

// The outline width a toon mesh is drawn with: the material's width, raised when its projection onto the screen
// at the frame's position is narrower than the minimum (the dot width, or 1.125 without one).
float MV1_OutlineDrawWidth(const ModelFrame* frame, const ModelMaterialRecord& material);

// The model's matrix table entry (a Matrix34, or a Matrix34D with the double-precision model word on) and the
// world matrix of a frame (the base's frame matrices start at its first frame-matrix entry).
const void* MV1_ModelMatrix(const ModelRecord* model, int index);
const void* MV1_FrameWorldMatrix(const ModelFrame* frame);
// The matrix of a table entry in copy `copy` of a pack-drawn model.
const void* MV1_PackMatrix(const ModelRecord* model, int copy, int index);

}  // namespace RaZod
