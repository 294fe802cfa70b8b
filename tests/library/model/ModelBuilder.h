// Models made in code for the model tests: a base of frames, meshes, materials and triangle lists of every vertex
// type with predictable contents, registered as a model base handle, and instances of it with their own
// per-instance records.
//
// The builder keeps every array a record points at; it must outlive the handles it made (end the model system,
// or delete the handles, first). Blocks the records own are allocated with the library's allocator, since the
// release callbacks free them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "Library/Main/DxHandle.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/ReVazoz/ReVazoz.h"
#include "Library/Main/ReVazoz/ReVazozPhysics.h"
#include "Library/Main/VeVovori.h"

namespace ModelTesting {

using namespace RaZod;

// What a triangle list holds. Vertex k of list L has position (L * 1000 + k, k / 2, -k), bone indices
// (k % 3, 1, 2, 3 | 4, 5, 6, 7) and weights 0.5, 0.25, 0.125, 0.125 (| 0.0625, 0.03125, 0.015625, 0.0078125);
// index i is i % vertex count, outline index i is (2i + 1) % vertex count.
struct ListSpec {
    // Index into the builder's Meshes. Lists of one mesh must be adjacent in Lists.
    int Mesh = 0;
    std::uint16_t Type = ModelVertex_Rigid;
    int VertexCount = 3;
    // Stored as 16 bits in the list, as is OutlineIndexCount.
    int IndexCount = -1;  // -1: the vertex count
    int OutlineIndexCount = 0;
    int PackCount = 1;
    int BoneCount = 4;
    // Record size used only for ModelVertex_CpuSkinned lists; other types use the fixed record
    // sizes.
    std::uint16_t CpuRecordSize = 48;
    int MaxWeights = 4;
};

// Mesh vertex v: position index v % frame positions, normal index v % frame normals, diffuse (blue, green,
// red, alpha) = (v % 200, 20, 30, 40), specular (50, 60, 70, 80), set j = (v + j / 8, j + 0.5).
struct MeshSpec {
    int Frame = 0;
    int Material = 0;
    // Each set adds 8 bytes (two floats) to the 20-byte mesh vertex.
    int TextureSetCount = 1;
    int VertexCount = 3;
    bool HasShapes = false;
};

// A frame's position v is (v, 2v, 3v) in 16-byte records; normal record n is normal (n, 0, 1), tangent (2, n, 0),
// binormal (0, 3, n).
// Parent -1: a top-level frame; children follow their parent's earlier children. Without a box a frame is
// never culled.
struct FrameSpec {
    // Positions are four floats each with w = 0, giving the 16-byte stride.
    int PositionCount = 4;
    // Each normal record is nine floats: normal, tangent, binormal.
    int NormalCount = 4;
    bool Animatable = true;
    int Parent = -1;
    bool HasBox = false;
    // Six floats copied verbatim into the frame's box; their order is the library's.
    float Box[6] = {0, 0, 0, 0, 0, 0};
};

inline float ListPosition(int list, int k, int axis) {
    const float p[3] = {static_cast<float>(list * 1000 + k), static_cast<float>(k) / 2.0f, -static_cast<float>(k)};
    return p[axis];
}
// Weights 0..3 sum to 1, as do the first four of each list vertex.
constexpr float ListWeights[8] = {0.5f, 0.25f, 0.125f, 0.125f, 0.0625f, 0.03125f, 0.015625f, 0.0078125f};
// Only bone 0 varies with the vertex: vertex 4 gets bones (1, 1, 2, 3, 4, 5, 6, 7).
inline std::uint8_t ListBone(int k, int b) { return static_cast<std::uint8_t>(b == 0 ? k % 3 : b); }
inline std::uint8_t MeshDiffuseBlue(int v) { return static_cast<std::uint8_t>(v % 200); }
// Component 0 is u = v + set / 8 and component 1 is v = set + 0.5. For example, vertex 3, set 2
// gives (3.25, 2.5).
inline float MeshSet(int v, int set, int component) {
    return component == 0 ? static_cast<float>(v) + static_cast<float>(set) / 8.0f : static_cast<float>(set) + 0.5f;
}

// Per-instance storage of one model.
struct InstanceStorage {
    std::vector<ModelFrame> Frames;
    std::vector<ModelMesh> Meshes;
    std::vector<ModelListBuffer> ListBuffers;
    std::vector<ModelAnimSlot> AnimSlots;
    std::vector<ModelAnimEntry> AnimEntries;
    std::vector<ModelTextureWork> TextureWork;
    std::vector<ModelRigidBodyRecord> RigidBodies;
    std::vector<ModelJointRecord> Joints;
    std::vector<ModelMaterialRecord> Materials;
    std::vector<ModelTextureRecord> Textures;
    std::vector<Matrix34> Matrices;
    // One bit per model, frame and mesh, packed 32 per word, as laid out by LinkForDrawing.
    std::vector<std::uint32_t> ChangeBlock;
    // One mask run per frame, covering its own bit through its subtree's last bit.
    std::vector<std::vector<std::uint32_t>> FrameMasks;
    // Per frame, one rate per shape, starting at 0 so shapes have no effect until set.
    std::vector<std::vector<float>> ShapeRates;
    std::vector<std::vector<int>> ShapeRateTypes;
    ModelPhysicsWorld World{};
};

class ModelBuilder {
public:
    std::vector<FrameSpec> Frames{FrameSpec{}};
    // Index m is material m; 1 marks a normal map, which gives its meshes' lists tangents.
    std::vector<int> Materials{0};  // normal-map flags
    std::vector<MeshSpec> Meshes{MeshSpec{}};
    std::vector<ListSpec> Lists;
    int PackDrawFlag = 0;
    int MaterialOrderFlag = 0;
    // Every list gets a small stand-in back-end block (for the release tests); drawing wants the back end's own.
    bool StandInBackEndBlocks = true;
    int TextureCount = 0;
    int PhysicsFlag = 0;
    // Counts only size the instance's record arrays; the base gets no bodies or joints of its own.
    int RigidBodyCount = 0;
    int JointCount = 0;
    // Shapes per frame: each shape moves every vertex of mesh 0 by (1, 0, 0) in position and (0, 1, 0) in normal.
    std::vector<int> ShapeCounts;

    // Registers a model base with what the builder describes: its handle, or -1.
    int BuildBase() {
        // Heap storage whose address survives the move into m_bases, so record pointers into it
        // stay valid. Each inner vector is sized before any pointer into it is taken.
        auto data = std::make_unique<BaseStorage>();
        BaseStorage& s = *data;
        s.Frames.resize(Frames.size());
        s.Materials.resize(Materials.size());
        s.Meshes.resize(Meshes.size());
        s.Lists.resize(Lists.size());
        s.Positions.resize(Frames.size());
        s.Normals.resize(Frames.size());
        // Every frame gets a FrameShapes entry, but only frames covered by ShapeCounts fill it.
        s.Shapes.resize(Frames.size());
        for (std::size_t f = 0; f < Frames.size(); ++f) {
            const FrameSpec& spec = Frames[f];
            for (int v = 0; v < spec.PositionCount; ++v) {
                const float p[4] = {static_cast<float>(v), 2.0f * v, 3.0f * v, 0.0f};
                s.Positions[f].insert(s.Positions[f].end(), p, p + 4);
            }
            for (int n = 0; n < spec.NormalCount; ++n) {
                const float r[9] = {static_cast<float>(n), 0, 1, 2, static_cast<float>(n), 0, 0, 3, static_cast<float>(n)};
                s.Normals[f].insert(s.Normals[f].end(), r, r + 9);
            }
            ModelFrameBase& frame = s.Frames[f];
            // Matches the four floats written per position.
            frame.PositionStride = 16;
            frame.Positions = reinterpret_cast<std::uint8_t*>(s.Positions[f].data());
            frame.Normals = s.Normals[f].data();
            frame.Animatable = spec.Animatable ? 1 : 0;
            // A small library-allocated block on each frame, mesh, list and the base itself, for
            // the release code to free.
            frame.OwnedBlock = DXALLOC(8);
            frame.NoBox = spec.HasBox ? 0 : 1;
            std::memcpy(frame.Box, spec.Box, sizeof frame.Box);
        }
        for (std::size_t m = 0; m < Materials.size(); ++m) s.Materials[m].NormalMapFlag = Materials[m];
        s.MeshVertices.resize(Meshes.size());
        for (std::size_t m = 0; m < Meshes.size(); ++m) {
            const MeshSpec& spec = Meshes[m];
            ModelMeshBase& mesh = s.Meshes[m];
            const FrameSpec& frame = Frames[static_cast<std::size_t>(spec.Frame)];
            mesh.Frame = &s.Frames[static_cast<std::size_t>(spec.Frame)];
            mesh.Material = &s.Materials[static_cast<std::size_t>(spec.Material)];
            mesh.TextureSetCount = spec.TextureSetCount;
            // 4-byte position index, 4-byte normal index, 8 color bytes, 4 zero bytes, then 8
            // bytes per set. One set gives 28 bytes.
            mesh.VertexStride = 20 + 8 * spec.TextureSetCount;
            mesh.VertexCount = spec.VertexCount;
            mesh.HasShapes = spec.HasShapes ? 1 : 0;
            mesh.OwnedBlock = DXALLOC(8);
            std::vector<std::uint8_t>& bytes = s.MeshVertices[m];
            bytes.assign(static_cast<std::size_t>(spec.VertexCount * mesh.VertexStride), 0);
            for (int v = 0; v < spec.VertexCount; ++v) {
                std::uint8_t* at = bytes.data() + static_cast<std::ptrdiff_t>(v) * mesh.VertexStride;
                // Indices wrap, so a five-vertex mesh on a four-position frame maps vertex 4 to
                // position 0.
                const std::int32_t position = v % frame.PositionCount, normal = v % frame.NormalCount;
                std::memcpy(at, &position, 4);
                std::memcpy(at + 4, &normal, 4);
                const std::uint8_t colors[8] = {MeshDiffuseBlue(v), 20, 30, 40, 50, 60, 70, 80};
                // Diffuse at bytes 8..11 and specular at 12..15. Bytes 16..19 stay zero from the
                // fill.
                std::memcpy(at + 8, colors, 8);
                for (int j = 0; j < spec.TextureSetCount; ++j) {
                    const float uv[2] = {MeshSet(v, j, 0), MeshSet(v, j, 1)};
                    std::memcpy(at + 20 + 8 * j, uv, 8);
                }
            }
            mesh.Vertices = bytes.data();
        }
        s.ListVertices.resize(Lists.size());
        s.MeshVertexIndices.resize(Lists.size());
        s.Indices.resize(Lists.size());
        s.OutlineIndices.resize(Lists.size());
        for (std::size_t l = 0; l < Lists.size(); ++l) BuildList(s, static_cast<int>(l));
        // The lists of each mesh stand together in the order given.
        for (std::size_t m = 0; m < Meshes.size(); ++m) {
            for (std::size_t l = 0; l < Lists.size(); ++l) {
                if (Lists[l].Mesh != static_cast<int>(m)) continue;
                // Only the first matching list's address is stored, with a count. Lists for meshes
                // {0, 1, 0} would therefore give mesh 0 lists 0 and 1.
                if (s.Meshes[m].TriangleListCount == 0) s.Meshes[m].TriangleLists = &s.Lists[l];
                ++s.Meshes[m].TriangleListCount;
            }
        }
        // The meshes of each frame stand together too.
        for (std::size_t f = 0; f < Frames.size(); ++f) {
            for (std::size_t m = 0; m < Meshes.size(); ++m) {
                if (Meshes[m].Frame != static_cast<int>(f)) continue;
                // Same rule for meshes: a frame's meshes must be adjacent in Meshes.
                if (s.Frames[f].MeshCount == 0) s.Frames[f].Meshes = &s.Meshes[m];
                ++s.Frames[f].MeshCount;
            }
        }
        int shapeNumber = 0;
        // Frames beyond ShapeCounts keep zero shapes. Shape numbers run across frames: ShapeCounts
        // {2, 1} gives frame 0 shapes 0..1 and frame 1 shape 2.
        for (std::size_t f = 0; f < Frames.size() && f < ShapeCounts.size(); ++f) {
            ModelFrameBase& frame = s.Frames[f];
            frame.FirstShapeNumber = shapeNumber;
            frame.ShapeCount = ShapeCounts[f];
            shapeNumber += ShapeCounts[f];
            auto& shapes = s.Shapes[f];
            // Sized before pointers into them are stored, so &shapes.Meshes[sh] stays valid.
            shapes.Shapes.resize(static_cast<std::size_t>(ShapeCounts[f]));
            shapes.Meshes.resize(static_cast<std::size_t>(ShapeCounts[f]));
            for (int sh = 0; sh < ShapeCounts[f]; ++sh) {
                // A deque keeps earlier elements in place on emplace_back, so vertices.data() of
                // earlier shapes stays valid.
                auto& vertices = shapes.Vertices.emplace_back();
                // Every shape covers all vertices of mesh 0, whatever the frame. Each entry is
                // vertex index, position delta, normal delta.
                for (int v = 0; v < Meshes[0].VertexCount; ++v) vertices.push_back({v, {1, 0, 0}, {0, 1, 0}});
                shapes.Meshes[static_cast<std::size_t>(sh)] = {0, static_cast<int>(vertices.size()), vertices.data()};
                shapes.Shapes[static_cast<std::size_t>(sh)] = {1, &shapes.Meshes[static_cast<std::size_t>(sh)]};
            }
            frame.Shapes = shapes.Shapes.data();
        }
        s.Textures.assign(static_cast<std::size_t>(TextureCount), ModelTextureBase{});

        const int handle = Handle_Add(HandleType_ModelBase, 0, -1);
        // BaseStorage is released on return, while the blocks DXALLOC already made are not.
        if (handle < 0) return -1;
        auto* base = reinterpret_cast<ModelBaseRecord*>(Handle_GetRecord(handle));
        base->OwnedBlock = DXALLOC(16);
        // The builder's own use; each instance adds one more.
        base->UseCount = 1;
        base->PackDrawFlag = PackDrawFlag;
        base->MaterialOrderFlag = MaterialOrderFlag;
        // The same count the instance's matrix table gets.
        base->MatricesPerCopy = MatrixCount();
        base->FrameCount = static_cast<int>(Frames.size());
        base->Frames = s.Frames.data();
        base->MeshCount = static_cast<int>(Meshes.size());
        base->Meshes = s.Meshes.data();
        base->MaterialCount = static_cast<int>(Materials.size());
        base->Materials = s.Materials.data();
        base->TriangleListCount = static_cast<int>(Lists.size());
        base->TriangleLists = s.Lists.data();
        base->TextureCount = TextureCount;
        base->Textures = s.Textures.data();
        base->PhysicsFlag = PhysicsFlag;
        base->RigidBodyCount = RigidBodyCount;
        base->JointCount = JointCount;
        base->SharedVertexData = DXALLOC(16);
        // Two zeroed links, the second hung off the first.
        base->ExtraChain = static_cast<ModelBlockLink*>(DXCALLOC(sizeof(ModelBlockLink)));
        base->ExtraChain->Next = static_cast<ModelBlockLink*>(DXCALLOC(sizeof(ModelBlockLink)));
        // Kept until the builder dies, since the handle's record now points into this storage.
        m_bases.push_back(std::move(data));
        return handle;
    }

    // Registers an instance of the base: its handle, or -1. The instance holds one use of the base.
    int BuildInstance(int baseHandle, int animSlots = 2) {
        auto* base = reinterpret_cast<ModelBaseRecord*>(Handle_GetRecord(baseHandle));
        if (base == nullptr) return -1;
        const int handle = Handle_Add(HandleType_Model, 0, -1);
        if (handle < 0) return -1;
        auto data = std::make_unique<InstanceStorage>();
        InstanceStorage& s = *data;
        s.Frames.assign(static_cast<std::size_t>(base->FrameCount), ModelFrame{});
        s.Meshes.assign(static_cast<std::size_t>(base->MeshCount), ModelMesh{});
        s.ListBuffers.assign(static_cast<std::size_t>(base->TriangleListCount), ModelListBuffer{});
        s.AnimSlots.assign(static_cast<std::size_t>(animSlots), ModelAnimSlot{});
        // One entry per frame in each animation slot.
        s.AnimEntries.assign(static_cast<std::size_t>(animSlots * base->FrameCount), ModelAnimEntry{});
        // Each texture's work entry starts as {0, empty, -1}.
        s.TextureWork.assign(static_cast<std::size_t>(base->TextureCount), ModelTextureWork{0, {}, -1});
        s.RigidBodies.assign(static_cast<std::size_t>(base->RigidBodyCount), ModelRigidBodyRecord{});
        s.Joints.assign(static_cast<std::size_t>(base->JointCount), ModelJointRecord{});
        s.ShapeRates.resize(static_cast<std::size_t>(base->FrameCount));
        s.ShapeRateTypes.resize(static_cast<std::size_t>(base->FrameCount));
        for (int f = 0; f < base->FrameCount; ++f) {
            const int shapes = base->Frames[f].ShapeCount;
            s.ShapeRates[static_cast<std::size_t>(f)].assign(static_cast<std::size_t>(shapes), 0.0f);
            s.ShapeRateTypes[static_cast<std::size_t>(f)].assign(static_cast<std::size_t>(shapes), 1);
            s.Frames[static_cast<std::size_t>(f)].ShapeRates = s.ShapeRates[static_cast<std::size_t>(f)].data();
            s.Frames[static_cast<std::size_t>(f)].ShapeRateTypes = s.ShapeRateTypes[static_cast<std::size_t>(f)].data();
        }
        // Only meshes with shapes get this zeroed block: 24 bytes per mesh vertex, from the
        // library allocator so the model's release can free it.
        for (int m = 0; m < base->MeshCount; ++m)
            if (base->Meshes[m].HasShapes)
                s.Meshes[static_cast<std::size_t>(m)].ShapeVertices =
                    static_cast<float*>(DXCALLOC(static_cast<std::size_t>(base->Meshes[m].VertexCount) * 24));
        auto* model = reinterpret_cast<ModelRecord*>(Handle_GetRecord(handle));
        model->OwnedBlock = DXALLOC(16);
        model->BaseHandle = baseHandle;
        model->Base = base;
        model->AnimSlotCount = animSlots;
        model->AnimSlots = s.AnimSlots.data();
        model->AnimEntries = s.AnimEntries.data();
        model->TextureWork = s.TextureWork.data();
        model->Frames = s.Frames.data();
        model->Meshes = s.Meshes.data();
        model->ListBuffers = s.ListBuffers.data();
        model->VertexBlock = DXALLOC(16);
        model->RigidBodies = s.RigidBodies.data();
        model->Joints = s.Joints.data();
        model->PhysicsWorld = &s.World;
        // The instance is appended to the base's doubly linked instance list.
        model->PrevInstance = base->LastInstance;
        if (base->LastInstance != nullptr)
            base->LastInstance->NextInstance = model;
        else
            base->FirstInstance = model;
        base->LastInstance = model;
        ++base->InstanceCount;
        // The instance's use of the base, matching the class comment above.
        ++base->UseCount;
        LinkForDrawing(model, s);
        m_instances.push_back(std::move(data));
        return handle;
    }

    InstanceStorage& Instance(std::size_t i) { return *m_instances[i]; }

    // Entries of an instance's matrix table: one per frame, at least the 54 a list may name.
    int MatrixCount() const { return Frames.size() > 54 ? static_cast<int>(Frames.size()) : 54; }

    // A material every mesh starts with: white, opaque alpha blending, no texture.
    static ModelMaterialRecord PlainMaterial() {
        ModelMaterialRecord m{};
        for (int i = 0; i < 4; ++i) m.Diffuse[i] = 1.0f;
        m.DiffuseTextures[0] = m.DiffuseTextures[1] = -1;
        m.NormalMapTexture = m.SpecularMapTexture = m.SphereMapTexture = -1;
        m.DiffuseRamp = m.SpecularRamp = -1;
        m.BlendMode = 1;
        m.BlendParam = 255;
        return m;
    }

private:
    // What drawing reads of an instance: the frame tree, draw state at its neutral values, identity matrices, a
    // plain material per base material and the change block, every bit set (all changed). Bits: 0 the whole
    // model, then in depth-first order each frame followed by its meshes, so a frame's mask words cover its
    // subtree.
    void LinkForDrawing(ModelRecord* model, InstanceStorage& s) {
        ModelBaseRecord* base = model->Base;
        const int frameCount = base->FrameCount;
        model->ColorScaleOn = 0;
        model->Opacity = 1.0f;
        model->Visible = 1;
        model->ZEnable = model->ZWriteEnable = 1;
        // Value set as is; its meaning belongs to the library.
        model->ZFunc = 4;
        model->MaxAnisotropy = 1;
        s.Materials.assign(static_cast<std::size_t>(base->MaterialCount), PlainMaterial());
        model->Materials = s.Materials.data();
        s.Textures.assign(static_cast<std::size_t>(base->TextureCount), ModelTextureRecord{});
        model->Textures = s.Textures.data();
        Matrix34 identity{};
        // Diagonal of the 3×4 matrix set to 1; the translation column stays zero.
        for (int r = 0; r < 3; ++r) identity.m[r][r] = 1.0f;
        s.Matrices.assign(static_cast<std::size_t>(MatrixCount()), identity);
        model->Matrices = s.Matrices.data();
        model->MatrixCount = MatrixCount();
        std::vector<ModelFrame*> lastChild(static_cast<std::size_t>(frameCount), nullptr);
        ModelFrame* lastTop = nullptr;
        for (int f = 0; f < frameCount; ++f) {
            ModelFrame& frame = model->Frames[f];
            frame.Model = model;
            frame.BaseFrame = &base->Frames[f];
            frame.Opacity = 1.0f;
            frame.Visible = 1;
            // The base mesh's offset in the base array selects the same mesh in the instance
            // array.
            frame.Meshes = base->Frames[f].MeshCount > 0 ? model->Meshes + (base->Frames[f].Meshes - base->Meshes)
                                                         : nullptr;
            const int parent = Frames[static_cast<std::size_t>(f)].Parent;
            // A reference to either lastTop or the parent's slot, so assigning previous below
            // updates that slot. Siblings are therefore linked in frame order.
            ModelFrame*& previous = parent < 0 ? lastTop : lastChild[static_cast<std::size_t>(parent)];
            if (parent >= 0) {
                frame.Parent = &model->Frames[parent];
                // Only the first child of each parent becomes FirstChild; later ones hang off
                // NextSibling.
                if (previous == nullptr) frame.Parent->FirstChild = &frame;
            }
            if (previous != nullptr) previous->NextSibling = &frame;
            previous = &frame;
        }
        for (int m = 0; m < base->MeshCount; ++m) {
            ModelMesh& mesh = model->Meshes[m];
            mesh.Frame = &model->Frames[Meshes[static_cast<std::size_t>(m)].Frame];
            mesh.BaseMesh = &base->Meshes[m];
            // Each mesh gets the instance's copy of its material, not the base's.
            mesh.Material = &s.Materials[static_cast<std::size_t>(Meshes[static_cast<std::size_t>(m)].Material)];
            mesh.Visible = 1;
            mesh.Opacity = 1.0f;
            mesh.BlendModeOverride = mesh.BlendParamOverride = -1;
        }
        // Depth-first order of the frames, without recursion (trees may be deep).
        std::vector<int> order, stack;
        // Roots and children are pushed in reverse, so the lowest index is popped first. For
        // example, roots 0 and 2 with 0's children 1 and 3 give the order 0, 1, 3, 2.
        for (int f = frameCount - 1; f >= 0; --f)
            if (Frames[static_cast<std::size_t>(f)].Parent < 0) stack.push_back(f);
        while (!stack.empty()) {
            const int f = stack.back();
            stack.pop_back();
            order.push_back(f);
            std::vector<int> children;
            for (const ModelFrame* c = model->Frames[f].FirstChild; c != nullptr; c = c->NextSibling)
                children.push_back(static_cast<int>(c - model->Frames));
            for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
        }
        std::vector<int> firstBit(static_cast<std::size_t>(frameCount));
        // Bit 0 is the whole model. Each frame takes the next bit, then one per mesh. In the
        // example above, with one mesh on frame 0, frame 0 is bit 1, its mesh bit 2, frame 1 bit
        // 3, frame 3 bit 4 and frame 2 bit 5.
        int bit = 1;
        for (int f : order) {
            firstBit[static_cast<std::size_t>(f)] = bit++;
            bit += base->Frames[f].MeshCount;
        }
        const int bitCount = bit;
        // Rounded up to whole words, with every bit set, including unused high bits of the last
        // word.
        s.ChangeBlock.assign(static_cast<std::size_t>((bitCount + 31) / 32), 0xFFFFFFFFu);
        model->ChangeBlock = s.ChangeBlock.data();
        // In bytes: four per word.
        model->ChangeBlockSize = static_cast<int>(s.ChangeBlock.size() * 4);
        s.FrameMasks.assign(static_cast<std::size_t>(frameCount), {});
        for (int f = 0; f < frameCount; ++f) {
            ModelFrame& frame = model->Frames[f];
            const int first = firstBit[static_cast<std::size_t>(f)];
            // In the example above, frame 0's subtree ends at bit 4 (frame 3, no meshes), so its
            // masks cover bits 1..4.
            const int last = SubtreeLastBit(model, f, firstBit);
            frame.ChangeWord = model->ChangeBlock + first / 32;
            frame.Change.Bit = 1u << (first % 32);
            std::vector<std::uint32_t>& masks = s.FrameMasks[static_cast<std::size_t>(f)];
            // Words from first's word to last's word. For example, bits 30..33 give two words:
            // bits 30 and 31 in the first, bits 0 and 1 in the second.
            masks.assign(static_cast<std::size_t>(last / 32 - first / 32 + 1), 0u);
            for (int b = first; b <= last; ++b) masks[static_cast<std::size_t>(b / 32 - first / 32)] |= 1u << (b % 32);
            frame.Change.Masks = masks.data();
            frame.Change.WordCount = static_cast<int>(masks.size());
            for (int m = 0; m < base->Frames[f].MeshCount; ++m) {
                ModelMesh& mesh = frame.Meshes[m];
                // Mesh bits follow their frame's bit directly, in mesh order.
                const int meshBit = first + 1 + m;
                mesh.ChangeWord = model->ChangeBlock + meshBit / 32;
                mesh.Change.Bit = 1u << (meshBit % 32);
            }
        }
    }

    // The last bit of a frame's subtree: the last mesh bit of its deepest last descendant.
    static int SubtreeLastBit(const ModelRecord* model, int f, const std::vector<int>& firstBit) {
        const ModelFrame* frame = &model->Frames[f];
        // Follows the last child down until a frame has no children; that frame's bits end the
        // subtree in depth-first order.
        for (;;) {
            const ModelFrame* last = nullptr;
            for (const ModelFrame* c = frame->FirstChild; c != nullptr; c = c->NextSibling) last = c;
            if (last == nullptr) break;
            frame = last;
        }
        const int k = static_cast<int>(frame - model->Frames);
        // The last mesh bit, or the frame's own bit if it has no meshes.
        return firstBit[static_cast<std::size_t>(k)] + model->Base->Frames[k].MeshCount;
    }

    struct FrameShapes {
        std::vector<ModelShapeBase> Shapes;
        std::vector<ModelShapeMesh> Meshes;
        // Kept in a deque so growing it never moves the vectors shape meshes point into.
        std::deque<std::vector<ModelShapeVertex>> Vertices;
    };
    struct BaseStorage {
        std::vector<ModelFrameBase> Frames;
        std::vector<ModelMaterialBase> Materials;
        std::vector<ModelMeshBase> Meshes;
        std::vector<ModelTriangleList> Lists;
        std::vector<ModelTextureBase> Textures;
        std::vector<std::vector<float>> Positions;
        std::vector<std::vector<float>> Normals;
        std::vector<std::vector<std::uint8_t>> MeshVertices;
        // The slack lets BuildList start the records on a 16-byte boundary inside the vector.
        std::vector<std::vector<std::uint8_t>> ListVertices;  // 16 bytes of slack for alignment
        std::vector<std::vector<std::int32_t>> MeshVertexIndices;
        std::vector<std::vector<std::uint16_t>> Indices;
        std::vector<std::vector<std::uint16_t>> OutlineIndices;
        std::vector<FrameShapes> Shapes;
    };

    void BuildList(BaseStorage& s, int l) {
        const ListSpec& spec = Lists[static_cast<std::size_t>(l)];
        ModelTriangleList& list = s.Lists[static_cast<std::size_t>(l)];
        const MeshSpec& mesh = Meshes[static_cast<std::size_t>(spec.Mesh)];
        list.Mesh = &s.Meshes[static_cast<std::size_t>(spec.Mesh)];
        list.VertexType = spec.Type;
        list.CpuRecordSize = spec.CpuRecordSize;
        list.VertexCount = spec.VertexCount;
        list.MaxWeights = spec.MaxWeights;
        list.BoneCount = spec.BoneCount;
        list.PackCount = spec.PackCount;
        // Each list's bone table maps entry b to bone b.
        for (int b = 0; b < ModelMaxListBones; ++b) list.Bones[b] = b;
        // Rigid and any unlisted type use ModelRigidRecordSize. CpuSkinned takes the size from the
        // spec.
        const int recordSize = spec.Type == ModelVertex_FourBone    ? ModelFourBoneRecordSize
                               : spec.Type == ModelVertex_EightBone ? ModelEightBoneRecordSize
                               : spec.Type == ModelVertex_CpuSkinned ? spec.CpuRecordSize
                                                                      : ModelRigidRecordSize;
        std::vector<std::uint8_t>& bytes = s.ListVertices[static_cast<std::size_t>(l)];
        bytes.assign(static_cast<std::size_t>(spec.VertexCount) * static_cast<std::size_t>(recordSize) + 16, 0);
        std::uint8_t* records = bytes.data();
        while (reinterpret_cast<std::uintptr_t>(records) % 16 != 0) ++records;
        for (int k = 0; k < spec.VertexCount; ++k) {
            std::uint8_t* r = records + static_cast<std::ptrdiff_t>(k) * recordSize;
            const float position[3] = {ListPosition(l, k, 0), ListPosition(l, k, 1), ListPosition(l, k, 2)};
            std::uint8_t bones[8];
            for (int b = 0; b < 8; ++b) bones[b] = ListBone(k, b);
            switch (spec.Type) {
                // Four-bone record: weights at 0..15, position at 16..27, bones at 44..47.
                case ModelVertex_FourBone:
                    std::memcpy(r, ListWeights, 16);
                    std::memcpy(r + 16, position, 12);
                    std::memcpy(r + 44, bones, 4);
                    break;
                // Eight-bone record: eight weights at 0..31, bones 0..3 at 44..47, position at
                // 48..59, bones 4..7 at 60..63.
                case ModelVertex_EightBone:
                    std::memcpy(r, ListWeights, 32);
                    std::memcpy(r + 44, bones, 4);
                    std::memcpy(r + 48, position, 12);
                    std::memcpy(r + 60, bones + 4, 4);
                    break;
                // Rigid and CpuSkinned records hold only the position at offset 0; the rest stays
                // zero.
                default: std::memcpy(r, position, 12); break;
            }
        }
        list.VertexRecords = records;
        auto& meshIndices = s.MeshVertexIndices[static_cast<std::size_t>(l)];
        // Wraps onto the mesh, e.g. six list vertices on a five-vertex mesh give 0..4, 0.
        for (int k = 0; k < spec.VertexCount; ++k) meshIndices.push_back(k % mesh.VertexCount);
        list.MeshVertexIndices = meshIndices.data();
        const int indexCount = spec.IndexCount < 0 ? spec.VertexCount : spec.IndexCount;
        auto& indices = s.Indices[static_cast<std::size_t>(l)];
        for (int i = 0; i < indexCount; ++i) indices.push_back(static_cast<std::uint16_t>(i % spec.VertexCount));
        auto& outline = s.OutlineIndices[static_cast<std::size_t>(l)];
        for (int i = 0; i < spec.OutlineIndexCount; ++i)
            outline.push_back(static_cast<std::uint16_t>((2 * i + 1) % spec.VertexCount));
        list.IndexCount = static_cast<std::uint16_t>(indexCount);
        list.Indices = indices.data();
        list.OutlineIndexCount = static_cast<std::uint16_t>(spec.OutlineIndexCount);
        list.OutlineIndices = outline.data();
        // Slot 0 only, allocated with the library allocator so the release callbacks can free it.
        list.OwnedBlocks[0] = DXALLOC(8);
        // Left empty when drawing needs the back end to create its own block.
        if (StandInBackEndBlocks) list.BackEndBlocks[0] = DXALLOC(8);
    }

    // Owned storage for every base and instance made; it must outlive their handles.
    std::vector<std::unique_ptr<BaseStorage>> m_bases;
    std::vector<std::unique_ptr<InstanceStorage>> m_instances;
};

}  // namespace ModelTesting
