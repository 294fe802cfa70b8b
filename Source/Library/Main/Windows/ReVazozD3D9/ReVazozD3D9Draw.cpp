// The Direct3D 9 side of the per-model mesh draw: the device state of a model draw, the shader and
// fixed-function passes of a mesh's triangle lists (with CPU skinning and toon lighting from system memory), the
// toon outline pass and an instance's own vertex buffers.
#include <cmath>
#include <cstring>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxMask.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/ReVazoz/ReVazoz.h"
#include "Library/Main/ReVazoz/ReVazozVertexBuffers.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Shader.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"
#include "Library/Main/Windows/ReVazozD3D9/ReVazozD3D9.h"
#include "Library/Main/Windows/ReVazozD3D9/ReVazozD3D9Draw.h"
#include "Library/Main/Windows/ReVazozD3D9/ReVazozD3D9Mesh.h"

namespace RaZod {

using namespace Win32;

namespace {

constexpr int WorldRegister = 94;  // vertex float registers of the world or bone matrices, three per matrix

const ModelVertexBufferD3D9* GroupBuffers(const ModelTriangleList& list) {
    if (list.Group == nullptr) return nullptr;
    const auto* tail = static_cast<const ModelVertexBufferD3D9*>(list.Group->Platform);
    return tail->VertexBuffer != nullptr && tail->IndexBuffer != nullptr ? tail : nullptr;
}

Matrix4 IdentityMatrix() {
    Matrix4 m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// The three registers of one matrix (its Matrix34 rows) from register `at` of layer 0.
void SetMatrixRegisters(int at, const void* matrix) {
    Matrix4 m;
    Matrix34AnyToMatrix4(&m, matrix);
    float rows[12];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) rows[r * 4 + c] = m.m[c][r];
    Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, 0, 0, at, 3, rows, 0);
}

// What one mesh draw keeps across its lists.
struct MeshPass {
    ModelRecord* Model;
    ModelBaseRecord* Base;
    ModelMesh* Mesh;
    ModelMeshDrawContext Context;
    D3D9UserBlendInfo Description;
    int Variant[4];  // A, B, C, D
    int MoreThanThreeLights;  // with the indices
    int Specular;
    int TextureForm;  // -1 not set yet, 0 fixed-function stages, 1 shader stages
    int Outline;
    float OutlineWidth;
};

void SetTextures(MeshPass& p, int programmable) {
    if (p.TextureForm == programmable) return;
    p.TextureForm = programmable;
    if (p.Outline)
        MV1_D3D9_SetupOutlineTextures(&p.Description, &p.Context, programmable);
    else
        MV1_D3D9_SetupMeshTextures(p.Base, &p.Description, &p.Context, programmable, p.Specular);
    // On a device with shaders the pipeline would take the description for the shader stages: the
    // fixed-function stages are sent as the program describes them.
    if (!programmable && GraphicsSys.ShadersAvailable == 1) Graphics_D3D9_ApplyUserBlendInfo(&p.Description, 0, 1, 0);
}

void SendIdentityWorld() {
    if (ModelSystem.IdentityWorldSent) return;
    const Matrix4 identity = IdentityMatrix();
    SetWorldTransformDirect(&identity);
    ModelSystem.IdentityWorldSent = 1;
}

// The frame's float world matrix, made once.
const Matrix4& FrameWorldF(ModelFrame* frame) {
    if (!frame->WorldMatrixFMade) {
        Matrix34AnyToMatrix4(&frame->WorldMatrixF, MV1_FrameWorldMatrix(frame));
        frame->WorldMatrixFMade = 1;
    }
    return frame->WorldMatrixF;
}

// Blends the matrices of (matrix, weight) pairs: the first matrix unchanged when its weight is exactly 1; no pair
// leaves the vertex where it is.
Matrix4 BlendMatrices(const ModelRecord* model, const int* matrices, const float* weights, int count) {
    if (count < 1) return IdentityMatrix();
    Matrix4 out{};
    if (weights[0] == 1.0f) {
        Matrix34AnyToMatrix4(&out, MV1_ModelMatrix(model, matrices[0]));
        return out;
    }
    for (int k = 0; k < count; ++k) {
        if (k > 0 && weights[k] == 0.0f) continue;
        Matrix4 m;
        Matrix34AnyToMatrix4(&m, MV1_ModelMatrix(model, matrices[k]));
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) out.m[r][c] += m.m[r][c] * weights[k];
    }
    return out;
}

void Transform(const Matrix4& m, const float* in, float w, float* out) {
    for (int c = 0; c < 3; ++c) out[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + w * m.m[3][c];
}

// Positions and normals of a skinned list's system-memory copy, blended from the model's matrices.
void SkinOnCpu(const ModelRecord* model, ModelTriangleList* list, std::uint8_t* copy, int stride) {
    for (int k = 0; k < list->VertexCount; ++k) {
        int matrices[8];
        float weights[8];
        int count = 0;
        const float* position;
        const float* normal;
        ModelVertexSource v;
        if (list->VertexType == ModelVertex_CpuSkinned) {
            const std::uint8_t* record = list->VertexRecords + static_cast<std::ptrdiff_t>(k) * list->CpuRecordSize;
            position = reinterpret_cast<const float*>(record);
            normal = reinterpret_cast<const float*>(record + 16);
            const int room = list->CpuRecordSize >= 32 ? (list->CpuRecordSize - 32) / 8 : 0;
            const int limit = list->MaxWeights < room ? list->MaxWeights : room;
            for (int i = 0; i < limit && count < 8; ++i) {
                std::int32_t bone;
                float weight;
                std::memcpy(&bone, record + 32 + 8 * i, 4);
                std::memcpy(&weight, record + 36 + 8 * i, 4);
                if (bone == -1) break;
                matrices[count] = bone;
                weights[count++] = weight;
            }
        } else {
            MV1_ReadListVertex(model->Base, *list, k, &v);
            position = v.Position;
            normal = v.Normal;
            count = list->VertexType == ModelVertex_EightBone ? 8 : 4;
            for (int i = 0; i < count; ++i) {
                const int bone = v.Bones[i];
                matrices[i] = bone < list->BoneCount ? list->Bones[bone] : list->Bones[0];
                weights[i] = v.Weights[i];
            }
        }
        const Matrix4 m = BlendMatrices(model, matrices, weights, count);
        auto* at = reinterpret_cast<float*>(copy + static_cast<std::ptrdiff_t>(k) * stride);
        Transform(m, position, 1.0f, at);
        Transform(m, normal, 0.0f, at + 3);
    }
}

// Positions and normals of a rigid list's copy from the model's shaped vertices of the mesh.
void RefreshShapedVertices(const ModelMesh* mesh, const ModelTriangleList* list, std::uint8_t* copy, int stride) {
    if (mesh->ShapeVertices == nullptr) return;
    for (int k = 0; k < list->VertexCount; ++k) {
        const float* shaped = mesh->ShapeVertices + static_cast<std::ptrdiff_t>(list->MeshVertexIndices[k]) * 6;
        std::memcpy(copy + static_cast<std::ptrdiff_t>(k) * stride, shaped, 24);
    }
}

std::uint8_t ColourByte(float value) {
    const float v = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

// The outline colour as a vertex colour (alpha 1.0, as the outline material's diffuse).
DWORD OutlineVertexColour(const ModelMaterialRecord& material) {
    return 0xFF000000u | static_cast<DWORD>(ColourByte(material.OutlineColor[0])) << 16 |
           static_cast<DWORD>(ColourByte(material.OutlineColor[1])) << 8 | ColourByte(material.OutlineColor[2]);
}

// The copy's format: its texture sets; toon materials also read coordinates 1 and 2, which the CPU lighting writes.
DWORD SystemMemoryFvf(const ModelTriangleList& list, bool toon) {
    int sets = list.Mesh->TextureSetCount;
    if (toon && sets < 3) sets = 3;
    DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                (static_cast<DWORD>(sets) << D3DFVF_TEXCOUNT_SHIFT);
    for (int j = 0; j < sets; ++j) fvf |= D3DFVF_TEXCOORDSIZE4(j);
    return fvf;
}

// The list drawn from its system-memory copy (fixed-function vertex processing).
void DrawFromSystemMemory(MeshPass& p, ModelTriangleList* list) {
    ModelFrame* frame = p.Mesh->Frame;
    const ModelMaterialRecord& material = *p.Context.Material;
    const bool toon = material.Type == 1 || material.Type == 2;
    Graphics_D3D9_ApplyVertexShaderNone(0);
    Graphics_D3D9_ApplyPixelShaderNone(0);
    if (!MV1_D3D9_BuildSystemMemoryVertices(list)) return;
    std::uint8_t* copy = MV1_D3D9_SystemMemoryVertices(list);
    const int stride = MV1_D3D9_SystemMemoryStride(list);
    const Matrix4* world = nullptr;
    if (list->VertexType == ModelVertex_Rigid) {
        world = &FrameWorldF(frame);
        SetWorldTransformDirect(world);
        ModelSystem.IdentityWorldSent = 0;
        if (list->Mesh->HasShapes) RefreshShapedVertices(p.Mesh, list, copy, stride);
    } else {
        SkinOnCpu(p.Model, list, copy, stride);
        SendIdentityWorld();
    }
    SetTextures(p, 0);
    if (p.Outline) {
        if (!MV1_D3D9_BuildOutlinePositions(list, material)) return;
        float* outline = MV1_D3D9_OutlinePositions(list);
        if (list->VertexType != ModelVertex_Rigid) {
            // Skinned positions pushed out along their normals.
            for (int k = 0; k < list->VertexCount; ++k) {
                const auto* at = reinterpret_cast<const float*>(copy + static_cast<std::ptrdiff_t>(k) * stride);
                for (int i = 0; i < 3; ++i) outline[4 * k + i] = at[i] + at[3 + i] * material.OutlineWidth;
            }
        }
        // The format reads a colour after each position: the outline's own colour, opaque, as the outline
        // material gives it (the fixed-function stage takes the vertex colour with lighting off).
        const DWORD colour = OutlineVertexColour(material);
        for (int k = 0; k < list->VertexCount; ++k) std::memcpy(&outline[4 * k + 3], &colour, 4);
        Graphics_D3D9_ApplyFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        D3D9Dev_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(list->VertexCount),
                                       static_cast<UINT>(list->OutlineIndexCount / 3), list->OutlineIndices,
                                       D3DFMT_INDEX16, outline, 16);
        ++GraphicsSys.DrawCallCount;
        return;
    }
    if (toon) {
        int renormalise = 0;
        if (world != nullptr) {
            const float s = world->m[0][0] * world->m[0][0] + world->m[0][1] * world->m[0][1] +
                            world->m[0][2] * world->m[0][2];
            renormalise = (s < 0.999f || s > 1.001f) ? 1 : 0;
        }
        MV1_D3D9_ComputeToonVertexColors(list, &p.Context, renormalise, world);
    }
    Graphics_D3D9_ApplyFVF(SystemMemoryFvf(*list, toon));
    D3D9Dev_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(list->VertexCount),
                                   static_cast<UINT>(list->IndexCount / 3), list->Indices, D3DFMT_INDEX16, copy,
                                   static_cast<UINT>(stride));
    ++GraphicsSys.DrawCallCount;
}

// The list drawn from its group's buffers with the model shaders; false when the shaders cannot be set.
// The outline pass has no shader variant of its own: it takes the fixed-function path.
bool DrawWithShaders(MeshPass& p, ModelTriangleList* list) {
    const ModelVertexBufferD3D9* buffers = GroupBuffers(*list);
    if (buffers == nullptr || list->VertexType == ModelVertex_CpuSkinned || p.Outline ||
        GraphicsSys.ShadersAvailable != 1)
        return false;
    const ModelBaseRecord* base = p.Base;
    const int listIndex = static_cast<int>(list - base->TriangleLists);
    const int kind = MV1_ListVertexKind(base, *list, -1);
    if (p.TextureForm != 1) {
        SetTextures(p, 1);
        // The shader stages take only the textures from the description; its alpha test and blend go to the
        // device as well (the pixel shader that sends resets is replaced below).
        Graphics_D3D9_ApplyUserBlendInfo(&p.Description, 0, 1, 1);
    }
    int variant[4] = {p.Variant[0], p.Variant[1], p.Variant[2], p.Variant[3]};
    MV1_D3D9_AddSkinningDigit(variant, kind);
    // The lights taking part as when the indices were copied: a toon material has switched the device's
    // lighting off since (its shaders light it).
    const int moreThanThree = D3D9ShaderVariant.MoreThanThreeLights;
    D3D9ShaderVariant.MoreThanThreeLights = p.MoreThanThreeLights;
    const int set = Graphics_D3D9_SetupModelShader(variant[0], variant[2], variant[1], variant[3]);
    D3D9ShaderVariant.MoreThanThreeLights = moreThanThree;
    if (!set) return false;
    const int tangent = MV1_ListTangentFlag(*list);
    const int sets = list->Mesh->TextureSetCount == 1 ? 2 : list->Mesh->TextureSetCount;
    Graphics_D3D9_ApplyVertexDeclaration(D3D9Declarations.Model[tangent * 27 + kind * 9 + sets]);
    auto* own = static_cast<IDirect3DVertexBuffer9*>(p.Model->ListBuffers[listIndex].VertexBuffer);
    Graphics_D3D9_ApplyVertexBuffer(own != nullptr ? own : buffers->VertexBuffer, list->Group->VertexStride);
    Graphics_D3D9_ApplyIndexBuffer(buffers->IndexBuffer);
    const INT baseVertex = own != nullptr ? 0 : list->FirstVertex;
    const UINT start = static_cast<UINT>(p.Outline ? list->FirstOutlineIndex : list->FirstIndex);
    const int indexCount = p.Outline ? list->OutlineIndexCount : list->IndexCount;
    const ModelFrame* frame = p.Mesh->Frame;
    if (base->PackDrawFlag) {
        // Copies in batches of the list's capacity: 54 matrices of registers for every copy's bones.
        const int perCopy = list->VertexType == ModelVertex_Rigid ? 1 : list->BoneCount;
        const int capacity = perCopy > 0 && list->PackCount > 0 ? list->PackCount : 1;
        const int frameIndex = static_cast<int>(frame - p.Model->Frames);
        for (int first = 0; first < p.Model->PackCount; first += capacity) {
            const int copies = p.Model->PackCount - first < capacity ? p.Model->PackCount - first : capacity;
            int reg = WorldRegister;
            for (int c = 0; c < copies; ++c) {
                for (int b = 0; b < perCopy; ++b, reg += 3) {
                    const int entry = list->VertexType == ModelVertex_Rigid ? base->FirstFrameMatrix + frameIndex
                                                                            : list->Bones[b];
                    SetMatrixRegisters(reg, MV1_PackMatrix(p.Model, first + c, entry));
                }
            }
            D3D9Dev_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0,
                                         static_cast<UINT>(list->VertexCount * copies), start,
                                         static_cast<UINT>(indexCount * copies / 3));
            ++GraphicsSys.DrawCallCount;
        }
        return true;
    }
    if (list->VertexType == ModelVertex_Rigid) {
        SetMatrixRegisters(WorldRegister, MV1_FrameWorldMatrix(frame));
    } else {
        for (int b = 0; b < list->BoneCount && b < ModelMaxListBones; ++b)
            SetMatrixRegisters(WorldRegister + 3 * b, MV1_ModelMatrix(p.Model, list->Bones[b]));
    }
    D3D9Dev_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, static_cast<UINT>(list->VertexCount), start,
                                 static_cast<UINT>(indexCount / 3));
    ++GraphicsSys.DrawCallCount;
    return true;
}

void DrawList(MeshPass& p, ModelTriangleList* list) {
    if (p.Outline && list->OutlineIndexCount == 0) return;
    if (DrawWithShaders(p, list)) return;
    DrawFromSystemMemory(p, list);
}

}  // namespace

int MV1_D3D9_BeginModelDraw(ModelRecord* model) {
    Graphics_D3D9_ShaderConstants_SelectLayers(&D3D9ShaderConstants, 5);
    FlushDrawBatch();
    RefreshLightsOnDevice();
    if (MaskScreen.Effective && MaskScreen.Nesting == 0) {
        // The masked draw spans the whole clip rectangle and stays open over the model draws that follow; the
        // next 2D draw, flip, clear or clip change ends it.
        BeginMaskedDrawing(DrawSettings.Clip);
        MaskScreen.PendingEnd = 1;
    }
    Graphics_D3D9_BeginScene();
    ModelSystem.IdentityWorldSent = 0;
    Graphics_D3D9_ApplyZEnable(model->ZEnable);
    Graphics_D3D9_ApplyZWriteEnable(model->ZWriteEnable);
    Graphics_D3D9_ApplyZFunc(model->ZFunc);
    Graphics_D3D9_ApplyDepthBias(model->DepthBias);
    Graphics_D3D9_ApplyShadeMode(D3DSHADE_GOURAUD);
    ApplyFogSwitchToDevice();
    for (int s = 0; s < 3; ++s) Graphics_D3D9_ApplyMaxAnisotropy(model->MaxAnisotropy, s);
    Graphics_D3D9_ApplyFillMode(model->WireFrame == 0 ? D3DFILL_SOLID : D3DFILL_WIREFRAME);
    MV1_TakeOverWorldMatrix();
    D3D9RenderState.PreparedFlags = -1;
    D3D9RenderState.StateChanged = 1;
    MV1_D3D9_SendAlphaMultipliedAndAdditiveColour(model);
    return 0;
}

void MV1_D3D9_DrawMesh(ModelMesh* mesh, int listIndex) {
    if (!Graphics_Hardware_IsDeviceReady()) return;
    MeshPass p{};
    p.Mesh = mesh;
    p.Model = mesh->Frame->Model;
    p.Base = p.Model->Base;
    MV1_FillMeshDrawContext(&p.Context, mesh);
    p.Variant[0] = D3D9ShaderVariant.Vertex;
    p.Variant[1] = D3D9ShaderVariant.Pixel;
    p.Variant[2] = D3D9ShaderVariant.Fog;
    p.Variant[3] = D3D9ShaderVariant.PerPixel;
    p.MoreThanThreeLights = D3D9ShaderVariant.MoreThanThreeLights;
    p.TextureForm = -1;
    if (!MV1_D3D9_SetupMeshMaterial(&p.Variant[0], &p.Variant[1], &p.Variant[2], &p.Variant[3], &p.Description,
                                    &p.Context, &p.Specular))
        return;

    if (!p.Model->SkipNormalPass) MV1_ForMeshLists(mesh, listIndex, [&p](ModelTriangleList* list) { DrawList(p, list); });

    const ModelMaterialRecord& material = *p.Context.Material;
    if (MV1_MeshHasOutlinePass(p.Model, material)) {
        p.Outline = 1;
        p.OutlineWidth = MV1_OutlineDrawWidth(mesh->Frame, material);
        p.TextureForm = -1;
        MV1_D3D9_SetupOutlineMaterial(&p.Description, &p.Context, p.OutlineWidth);
        if (ModelSystem.WhiteTexture < 0 && MV1_CreateBuiltInTextures() < 0) MV1_CreateBuiltInTextures();
        MV1_ForMeshLists(mesh, listIndex, [&p](ModelTriangleList* list) { DrawList(p, list); });
    }
    Graphics_D3D9_ApplyLightingEnable(LightTable.LightingOff == 0 ? 1 : 0);
}

int MV1_D3D9_SetupInstanceListBuffer(ModelRecord* model, int listIndex, int asyncFlag) {
    const ModelTriangleList& list = model->Base->TriangleLists[listIndex];
    ModelListBuffer& entry = model->ListBuffers[listIndex];
    const bool rigid = list.VertexType == ModelVertex_Rigid;
    // The same choice as the shape update's, which fills the buffer.
    const bool buffered = GraphicsSys.HardwareFlag && !GraphicsSys.SoftwareRequest &&
                          (D3D9DeviceInfo.Vs20 || D3D9DeviceInfo.HardwareVertexProcessing);
    if (rigid ? !buffered : !GraphicsSys.ShadersAvailable) return 0;
    if (entry.VertexBuffer != nullptr || list.Group == nullptr) return 0;
    const auto* tail = static_cast<const ModelVertexBufferD3D9*>(list.Group->Platform);
    if (tail->VertexBuffer == nullptr) return 0;
    IDirect3DVertexBuffer9* buffer = nullptr;
    const UINT bytes = static_cast<UINT>(list.Group->VertexStride * list.VertexCount);
    if (D3D9Dev_CreateVertexBuffer_OnMainThread(bytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, tail->Fvf,
                                                D3DPOOL_DEFAULT, &buffer, asyncFlag) < 0 ||
        buffer == nullptr)
        return 0;
    entry.VertexBuffer = buffer;
    return 1;
}

}  // namespace RaZod
