// The Direct3D 11 passes of one model mesh: the main pass of its triangle lists by vertex type (rigid, skinned,
// pack-drawn and CPU-skinned) and the toon outline pass.
#include <cstring>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/ReVazoz/ReVazoz.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11State.h"
#include "Library/Main/Windows/ReVazozD3D11/ReVazozD3D11.h"
#include "Library/Main/Windows/ReVazozD3D11/ReVazozD3D11Draw.h"
#include "Library/Main/Windows/ReVazozD3D11/ReVazozD3D11Mesh.h"

namespace RaZod {

using namespace Win32;

namespace {

// The number of 48-byte matrices one pack draw may write into the bone buffer.
constexpr int BoneBufferMatrices = 54;

// The state the main pass and the outline pass of one mesh share. With Outline set, DrawList uses
// the list's outline index range.
struct MeshPass {
    ModelRecord* Model;
    ModelBaseRecord* Base;
    ModelMesh* Mesh;
    ModelMeshDrawContext Context;
    int Shadow;   // matrices go up without the view folded in
    int Outline;
};

// Matrix entry `slot` of the bone buffer from a model matrix (float or double).
void PutBoneMatrix(int slot, const void* matrix) {
    // Row r of the 12 floats is column r of the 4x4 matrix, so each slot takes 48 bytes. Setting
    // Changed makes the next commit upload the buffer.
    D3D11ConstantBufferInfo* buffer = D3D11ConstantBuffers.Standard[D3D11Buffer_LocalWorld];
    Matrix4 m;
    Matrix34AnyToMatrix4(&m, matrix);
    float rows[12];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) rows[r * 4 + c] = m.m[c][r];
    std::memcpy(static_cast<std::uint8_t*>(buffer->Data) + 48 * slot, rows, sizeof rows);
    buffer->Changed = 1;
}

void Draw(UINT indexCount, UINT start, INT baseVertex) {
    // Commits pending state before the indexed draw, and counts every call.
    Graphics_D3D11_CommitForUserDraw();
    D3D11Ctx_DrawIndexed(indexCount, start, baseVertex);
    ++GraphicsSys.DrawCallCount;
}

void DrawList(MeshPass& p, ModelTriangleList* list) {
    const ModelBaseRecord* base = p.Base;
    // Every list type except CPU-skinned can be pack-drawn. A rigid pack list is shaded as type 1,
    // so each copy reads its frame matrix from the bone buffer.
    const bool pack = base->PackDrawFlag != 0 && list->VertexType != ModelVertex_CpuSkinned;
    const int shadeType = pack && list->VertexType == ModelVertex_Rigid ? 1 : static_cast<int>(list->VertexType);
    if (!MV1_D3D11_ShaderSetup(&p.Context, shadeType, p.Outline)) return;
    if (list->Group == nullptr) return;
    const auto* tail = static_cast<const ModelVertexBufferD3D11*>(list->Group->Platform);
    // The list's index comes from its position in the base's array and picks the instance's own
    // buffer entry.
    const int listIndex = static_cast<int>(list - base->TriangleLists);
    ModelListBuffer& own = p.Model->ListBuffers[listIndex];
    Graphics_D3D11_ApplyIndexBuffer(tail->IndexBuffer, DXGI_FORMAT_R16_UINT);
    auto* ownBuffer = static_cast<ID3D11Buffer*>(own.VertexBuffer);
    Graphics_D3D11_ApplyVertexBuffer(ownBuffer != nullptr ? ownBuffer : tail->VertexBuffer, list->Group->VertexStride);
    // An instance's own buffer holds only this list's vertices, so drawing starts at vertex 0. The
    // shared group buffer needs the list's FirstVertex.
    const INT baseVertex = ownBuffer != nullptr ? 0 : list->FirstVertex;
    const UINT indexCount = p.Outline ? list->OutlineIndexCount : list->IndexCount;
    const UINT start = static_cast<UINT>(p.Outline ? list->FirstOutlineIndex : list->FirstIndex);
    const ModelFrame* frame = p.Mesh->Frame;

    if (pack) {
        // Every copy's matrices in the bone buffer, as many copies at a time as the list stores.
        const bool rigid = list->VertexType == ModelVertex_Rigid;
        const int perCopy = rigid ? 1 : list->BoneCount;
        int capacity = list->PackCount > 0 ? list->PackCount : 1;
        // Example: 4 bones per copy with a PackCount of 20 needs 80 matrices, more than 54, so the
        // capacity drops to 13 copies per draw.
        if (perCopy > 0 && capacity * perCopy > BoneBufferMatrices) capacity = BoneBufferMatrices / perCopy;
        // The frame's entry is its index among the model's frames, offset by the base's
        // FirstFrameMatrix.
        const int frameEntry = base->FirstFrameMatrix + static_cast<int>(frame - p.Model->Frames);
        for (int first = 0; first < p.Model->PackCount; first += capacity) {
            // Example: 30 copies with a capacity of 13 give batches of 13, 13 and 4.
            const int copies = p.Model->PackCount - first < capacity ? p.Model->PackCount - first : capacity;
            for (int c = 0; c < copies; ++c)
                for (int b = 0; b < perCopy; ++b)
                    PutBoneMatrix(c * perCopy + b, MV1_PackMatrix(p.Model, first + c, rigid ? frameEntry : list->Bones[b]));
            // The index count is multiplied by the copies, so the index range must hold that many
            // copies back to back.
            Draw(indexCount * static_cast<UINT>(copies), start, baseVertex);
        }
        return;
    }
    switch (list->VertexType) {
        case ModelVertex_Rigid: MV1_D3D11_SetWorldMatrix34(MV1_FrameWorldMatrix(frame), p.Shadow); break;
        case ModelVertex_FourBone:
        case ModelVertex_EightBone: MV1_D3D11_UploadBoneMatrices(p.Model->Matrices, list, p.Shadow); break;
        default: {
            // The world matrix is the identity, so the CPU-skinned vertices pass through
            // unchanged; if skinning fails, the list is not drawn.
            Matrix4 identity{};
            for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
            Graphics_D3D11_ApplyWorldMatrix(&identity);
            if (MV1_D3D11_SkinVerticesOnCpu(p.Base, list, p.Model->Matrices, &own) < 0) return;
            break;
        }
    }
    Draw(indexCount, start, baseVertex);
    // With double-precision matrices the view was folded into the world matrix: the device gets it back.
    if (DrawSettings.ModelDoublePrecision && !p.Shadow) Graphics_D3D11_ApplyViewMatrix(&DrawSettings.Transform.ViewF);
}

}  // namespace

// The material comes first and returns early for a near-transparent mesh. The textures follow,
// then the skinned marks of every list are cleared so each list skins at most once here. Then
// comes the main pass, which SkipNormalPass skips, and after it the outline pass.
void MV1_D3D11_DrawMesh(ModelMesh* mesh, int listIndex) {
    if (!Graphics_Hardware_IsDeviceReady()) return;
    MeshPass p{};
    p.Mesh = mesh;
    p.Model = mesh->Frame->Model;
    p.Base = p.Model->Base;
    MV1_FillMeshDrawContext(&p.Context, mesh);
    Graphics_D3D11_ApplyPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    if (!MV1_D3D11_SetupMeshMaterial(&p.Context)) return;
    MV1_D3D11_SetupMeshTextures(&p.Context);
    MV1_ForMeshLists(mesh, -1, [](ModelTriangleList* list) { MV1_D3D11_ClearSkinnedMark(list); });
    // The front end keeps no shadow-map slots: matrices always take the view folded in.
    p.Shadow = 0;

    if (!p.Model->SkipNormalPass) MV1_ForMeshLists(mesh, listIndex, [&p](ModelTriangleList* list) { DrawList(p, list); });

    const ModelMaterialRecord& material = *p.Context.Material;
    if (!MV1_MeshHasOutlinePass(p.Model, material)) return;
    p.Outline = 1;
    MV1_D3D11_SetupOutlineMaterial(&p.Context, MV1_OutlineDrawWidth(mesh->Frame, material));
    // If creating the built-in textures fails once, it is tried a second time. The outline binds
    // only the white texture, in slot 0.
    if (ModelSystem.WhiteTexture < 0 && MV1_CreateBuiltInTextures() < 0) MV1_CreateBuiltInTextures();
    ID3D11ShaderResourceView* white = MV1_D3D11_GetGraphShaderResource(ModelSystem.WhiteTexture);
    Graphics_D3D11_ApplyShaderResources(0, 1, &white);
    MV1_ForMeshLists(mesh, listIndex, [&p](ModelTriangleList* list) {
        // Lists with no outline indices are skipped.
        if (list->OutlineIndexCount > 0) DrawList(p, list);
    });
}

}  // namespace RaZod
