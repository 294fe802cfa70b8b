// The records of model bases (type 13) and model instances (type 14), the vertex-buffer groups both Direct3D
// back ends share, and the model system's module state.
//
// A model base holds the shared data (frames, meshes, materials, textures, triangle lists); a model instance
// refers to one base, keeps it alive through its use count and owns its per-instance state. The records start
// with the handle manager's HandleHeader; every pointer field is owned by the record unless its comment says
// otherwise. Records are made by whoever builds a model (nothing in the library does); everything here runs on
// the main thread.
#pragma once

#include <cstdint>

#include "Library/Main/DxHandle.h"
#include "Library/Main/DxMath.h"
#include "Library/Main/ReVazoz/ReVazozMesh.h"

namespace RaZod {

struct ModelPhysicsWorld;
struct ModelRecord;

// ---- vertex-buffer groups ----

// Chains of groups: index = texture-coordinate slot + 9 x tangent flag + 18 x vertex kind.
constexpr int ModelVertexChainCount = 54;
// A group stays below these counts (a list that would reach them starts a new group).
constexpr int ModelGroupVertexLimit = 0x60000;
constexpr int ModelGroupIndexLimit = 0xC0000;

// One buffer pair shared by several triangle lists of one vertex format. Platform points at the back end's
// tail of the same allocation (ReVazozD3D9.h, ReVazozD3D11.h).
struct ModelVertexBuffer {
    int VertexCount;
    int IndexCount;
    std::uint8_t* VertexData;  // during set-up: the locked buffer (Direct3D 9) or a system-memory copy (11)
    std::uint16_t* IndexData;
    int VertexStride;
    void* Platform;
    ModelVertexBuffer* Next;
    ModelVertexBuffer* Prev;
};

// ---- base records ----

struct ModelMaterialBase {
    int NormalMapFlag;  // non-zero: vertices carry tangent and binormal
};

// One blend shape of a frame: per-mesh vertex entries that move positions and normals.
struct ModelShapeVertex {
    int MeshVertexIndex;
    float PositionDelta[3];
    float NormalDelta[3];
};
struct ModelShapeMesh {
    int MeshIndex;  // into the base's meshes
    int VertexCount;
    ModelShapeVertex* Vertices;
};
struct ModelShapeBase {
    int MeshCount;
    ModelShapeMesh* Meshes;
};

struct ModelMeshBase;

struct ModelFrameBase {
    int MeshCount;
    ModelMeshBase* Meshes;  // the frame's meshes, inside the base's mesh array (not owned)
    int PositionStride;     // position table: 3 floats first in each record
    std::uint8_t* Positions;
    float* Normals;  // 9 floats per normal index: normal, tangent, binormal
    int Animatable;
    int ShapeCount;
    ModelShapeBase* Shapes;
    int FirstShapeNumber;  // the number of the frame's shape 0 among all shapes of the base
    void* OwnedBlock;
    float Box[6];  // bounding box: minimum x, y, z, maximum x, y, z
    int NoBox;     // set: the frame has no bounding box (never culled)
};

struct ModelTriangleList;

struct ModelMeshBase {
    ModelFrameBase* Frame;        // not owned
    ModelMaterialBase* Material;  // not owned
    int TextureSetCount;          // 0 to 8
    int VertexStride;             // mesh vertex: position index, normal index, diffuse, specular, spare, sets
    std::uint8_t* Vertices;
    int VertexCount;
    int TriangleListCount;
    ModelTriangleList* TriangleLists;  // inside the base's list array (not owned)
    int HasShapes;
    void* OwnedBlock;
    int CullMode;  // the mesh's culling setting
    int UseVertexDiffuse, UseVertexSpecular;  // colours from the vertices
    int SemiTransparentVertexColor;           // some vertex colour is not opaque
    std::uint8_t LateList;  // semi-transparent: drawn after the other semi-transparent meshes
};

enum ModelVertexType : std::uint16_t {
    ModelVertex_Rigid = 0,
    ModelVertex_FourBone = 1,
    ModelVertex_EightBone = 2,
    ModelVertex_CpuSkinned = 3,
};

// Bytes of a list vertex record by type (type 3: the list's own record size).
constexpr int ModelRigidRecordSize = 32;
constexpr int ModelFourBoneRecordSize = 48;
constexpr int ModelEightBoneRecordSize = 64;
constexpr int ModelMaxListBones = 54;

struct ModelTriangleList {
    ModelMeshBase* Mesh;  // not owned
    std::uint16_t VertexType;
    std::uint16_t CpuRecordSize;
    std::int32_t VertexCount;
    std::int32_t MaxWeights;
    std::int32_t BoneCount;
    std::int32_t Bones[ModelMaxListBones];
    std::int32_t* MeshVertexIndices;
    std::uint8_t* VertexRecords;  // 16-byte aligned
    std::uint16_t IndexCount;
    std::uint16_t* Indices;
    std::uint16_t OutlineIndexCount;
    std::uint16_t* OutlineIndices;
    std::int32_t PackCount;
    // written by the vertex-buffer set-up
    ModelVertexBuffer* Group;
    std::int32_t FirstVertex;
    std::int32_t FirstIndex;
    std::int32_t FirstOutlineIndex;
    void* OwnedBlocks[2];
    void* BackEndBlocks[2];  // Direct3D 9 uses both, Direct3D 11 the first
};

struct ModelTextureBase {
    int OwnsImages;
    void* ImageBlocks[2];
    int GraphHandle;
    void* SourceNames[2][2];
    void* FurtherBlocks[2];
};

// A block with two owned parts (the entries of the base's last table).
struct ModelBaseExtraEntry {
    void* Blocks[2];
};

// A chain of further blocks the base owns: each block starts with the link to the next.
struct ModelBlockLink {
    ModelBlockLink* Next;
};

struct ModelBaseRecord {
    HandleHeader Header;
    void* OwnedBlock;
    int UseCount;
    int PackDrawFlag;
    int MaterialOrderFlag;  // meshes are drawn in material order, without the semi-transparent lists
    int ShapeFlag;          // some mesh has shapes
    int FirstFrameMatrix;   // frame f's world matrix is entry FirstFrameMatrix + f of a model's matrix table
    int MatricesPerCopy;    // matrix-table entries per copy of a pack-drawn model
    int SetupFlag;
    int SetupArgument;
    ModelVertexBuffer* ChainFirst[ModelVertexChainCount];
    ModelVertexBuffer* ChainLast[ModelVertexChainCount];
    int ChainCount[ModelVertexChainCount];
    int TotalGroupCount;
    int FrameCount;
    ModelFrameBase* Frames;
    int MeshCount;
    ModelMeshBase* Meshes;
    int MaterialCount;
    ModelMaterialBase* Materials;
    int TriangleListCount;
    ModelTriangleList* TriangleLists;
    int TextureCount;
    ModelTextureBase* Textures;
    int TexturesOwned;  // 1: the texture array is a separate block
    int ItemCount;      // the first per-item table: each item owns one block
    void** ItemBlocks;
    int ExtraCount;
    ModelBaseExtraEntry* Extras;
    ModelBlockLink* ExtraChain;
    void* SharedVertexData;
    int SharedCounts[9];
    int PhysicsFlag;  // instances own a physics world
    int RigidBodyCount;
    int JointCount;
    ModelRecord* FirstInstance;  // not owned
    ModelRecord* LastInstance;
    int InstanceCount;
};

// ---- instance records ----

// A collision information record and the chain of blocks it links (each block starts with the next link).
struct ModelCollisionInfo {
    ModelBlockLink* FirstBlock;
};

struct ModelFrame {
    ModelRecord* Model;
    ModelFrameBase* BaseFrame;
    ModelFrame* Parent;  // null for a top-level frame
    ModelFrame* FirstChild;
    ModelFrame* NextSibling;
    ModelChangeDescriptor Change;
    std::uint32_t* ChangeWord;  // inside the model's change block
    float ColorScale[16];       // diffuse, ambient, specular, emissive scale (RGBA each)
    std::uint8_t ColorScaleOn;
    float Opacity;
    std::uint8_t Visible;
    float CombinedColorScale[16];
    std::uint8_t CombinedColorScaleOn;
    float CombinedOpacity;
    std::uint8_t CombinedVisible;
    std::uint8_t Dirty;
    Matrix4 WorldMatrixF;  // the world matrix as 4 x 4 floats (fixed-function drawing), made once
    int WorldMatrixFMade;
    ModelMesh* Meshes;  // the frame's meshes, inside the model's mesh array
    void* ReferenceMeshes[4];
    std::uint8_t ReferenceSetup[4];
    ModelCollisionInfo* Collision;
    std::uint8_t AnimationChanged;
    std::uint8_t LocalMatrixChanged;
    std::uint8_t ShapeChanged;
    float* ShapeRates;  // per shape of the base frame
    int* ShapeRateTypes;
};

struct ModelMesh {
    ModelFrame* Frame;
    ModelMeshBase* BaseMesh;
    ModelMaterialRecord* Material;  // the model's record of the mesh's material
    ModelChangeDescriptor Change;
    std::uint32_t* ChangeWord;
    std::uint8_t Visible;
    std::uint8_t ColorScaleOn;
    float ColorScale[16];
    float Opacity;
    std::uint8_t CombinedVisible;
    std::uint8_t CombinedColorScaleOn;
    float CombinedColorScale[16];
    float CombinedOpacity;
    std::uint8_t TranslucencyComputed;
    std::uint8_t Translucent;
    int BlendModeOverride, BlendParamOverride;  // -1: the material's
    void* ReferenceMeshes[2];
    std::uint8_t ReferenceSetup[2];
    ModelCollisionInfo* Collision;
    float* ShapeVertices;  // 6 floats per mesh vertex: position, normal (meshes with shapes)
};

struct ModelAnimBinding {
    int FrameCount;
    int* FrameIndices;       // frames the animation drives
    int ShapeValueCount;
    float* ShapeValues;      // by shape number of the base
};

struct ModelAnimSlot {
    int InUse;
    int Active;
    int Blocked;
    float BlendRate;
    ModelAnimBinding* Binding;  // owned, with its arrays in the same block
};

struct ModelAnimEntry {
    int Value[2];
};

struct ModelTextureWork {
    int Allocated;
    void* Blocks[6];
    int GraphHandle;  // -1: none
};

// The instance's own copy of a triangle list: Direct3D 9 a vertex buffer and system-memory vertex records;
// Direct3D 11 a vertex buffer with its system-memory block and the positions of CPU-skinned lists.
struct ModelListBuffer {
    void* VertexBuffer;
    void* SystemMemory;
    float* Positions;
};

struct ModelRigidBodyRecord;
struct ModelJointRecord;

struct ModelRecord {
    HandleHeader Header;
    void* OwnedBlock;
    ModelRecord* PrevInstance;
    ModelRecord* NextInstance;
    int BaseHandle;
    ModelBaseRecord* Base;
    int AnimSlotCount;
    ModelAnimSlot* AnimSlots;
    ModelAnimEntry* AnimEntries;  // frame by frame, AnimSlotCount entries per frame
    int AttachedAnimCount;
    int AnimState[2];
    void* ReferenceMeshes[4];
    std::uint8_t ReferenceSetup[4];
    ModelCollisionInfo* Collision;
    ModelTextureWork* TextureWork;  // one per base texture
    int TextureWorkOwned;
    int MatrixChanged;
    ModelFrame* Frames;  // one per base frame
    ModelMesh* Meshes;   // one per base mesh
    ModelListBuffer* ListBuffers;  // one per base triangle list
    void* VertexBlock;
    int ShapeChanged;
    int ShapesOff;
    ModelRigidBodyRecord* RigidBodies;  // base RigidBodyCount
    ModelJointRecord* Joints;           // base JointCount
    ModelPhysicsWorld* PhysicsWorld;
    // drawing
    std::uint32_t* ChangeBlock;  // bit 0 of the first byte: the whole model changed
    int ChangeBlockSize;         // bytes
    float ColorScale[16];
    std::uint8_t ColorScaleOn;
    float Opacity;
    std::uint8_t Visible;
    int ZEnable, ZWriteEnable, ZFunc, DepthBias;
    std::uint8_t WireFrame;
    int MaxAnisotropy;
    std::uint8_t AlphaMultipliedColor;
    int SkipNormalPass, SkipOutlinePass;
    int PremultipliedAlpha;
    int TextureMatrixSet;
    float TextureMatrix[4][4];
    ModelMaterialRecord* Materials;  // one per base material
    ModelTextureRecord* Textures;    // one per base texture
    void* Matrices;                  // Matrix34 (Matrix34D with the double-precision model word) per entry
    int MatrixCount;
    int PackCount;       // copies drawn of a pack-drawn base
    void* PackMatrices;  // PackCount blocks of the base's MatricesPerCopy entries, in the form of Matrices
    int HasOwnBuffers;   // some list has an instance vertex buffer
    int DrawPending;
};

// Calls each(list) for every triangle list of the mesh's base mesh, or only list listIndex (>= 0).
template <typename Each>
void MV1_ForMeshLists(const ModelMesh* mesh, int listIndex, Each each) {
    ModelMeshBase& baseMesh = *mesh->BaseMesh;
    for (int l = 0; l < baseMesh.TriangleListCount; ++l)
        if (listIndex < 0 || listIndex == l) each(&baseMesh.TriangleLists[l]);
}

// ---- module state ----

struct ModelSystemState {
    int Initialized;
    ModelRecord* PendingDraw;
    void* PendingDrawBuffer;
    void* MeshWork;
    int MeshWorkCapacity;
    int SavedAdditiveColor[3];
    int SemiTransparentMode;
    int WhiteTexture, BlackTexture, ToonTexture4, ToonTexture256;
    int IdentityWorldSent;  // Direct3D 9: the device holds the identity world matrix of system-memory draws
};

extern ModelSystemState ModelSystem;

// Validation of a model base or instance handle with its pending load finished (null on failure).
ModelBaseRecord* MV1_GetModelBase(int handle);
ModelRecord* MV1_GetModel(int handle, int noWait = 0);

// ---- pieces drawing provides (held-back draws and per-instance buffers) ----

int MV1_DrawModelMeshes(ModelRecord* model);

}  // namespace RaZod
