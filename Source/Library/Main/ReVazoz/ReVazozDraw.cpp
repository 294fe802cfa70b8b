// The per-model mesh draw: change bits, the refresh of frame and mesh draw data, culling, the three mesh lists,
// the semi-transparency cache and the dispatch of begin, mesh and end to the active Direct3D back end.
#include <cstring>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsShader.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/ReVazoz/ReVazoz.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/Movie/DxMovieWin.h"
#include "Library/Main/Windows/ReVazozD3D11/ReVazozD3D11Draw.h"
#include "Library/Main/Windows/ReVazozD3D11/ReVazozD3D11Mesh.h"
#include "Library/Main/Windows/ReVazozD3D9/ReVazozD3D9Draw.h"

namespace RaZod {

namespace {

// A descriptor's own bit is in word 0 of its change words. A record without a change word never
// counts as changed.
bool ChangeBitSet(const ModelChangeDescriptor& d, const std::uint32_t* word) {
    return word != nullptr && (word[0] & d.Bit) != 0;
}

// Combined colour scale of a child from its parent's and its own: the one present is taken, both multiply.
void CombineScale(const float* parent, int parentOn, const float* own, int ownOn, float* out, std::uint8_t* outOn) {
    // Example: a parent scale of 0.5 and an own scale of 0.5, both on, give 0.25 with the flag on.
    // If neither is on, the parent's values are copied and the flag stays off.
    if (!ownOn) {
        std::memcpy(out, parent, 16 * sizeof(float));
        *outOn = parentOn ? 1 : 0;
    } else if (!parentOn) {
        std::memcpy(out, own, 16 * sizeof(float));
        *outOn = 1;
    } else {
        for (int i = 0; i < 16; ++i) out[i] = parent[i] * own[i];
        *outOn = 1;
    }
}

// The frame's combined values must already be up to date, because the mesh multiplies its own
// values into them.
void MeshStep(ModelMesh* mesh) {
    const ModelFrame* frame = mesh->Frame;
    CombineScale(frame->CombinedColorScale, frame->CombinedColorScaleOn, mesh->ColorScale, mesh->ColorScaleOn,
                 mesh->CombinedColorScale, &mesh->CombinedColorScaleOn);
    mesh->CombinedOpacity = frame->CombinedOpacity * mesh->Opacity;
    mesh->CombinedVisible = (mesh->Visible && frame->CombinedVisible) ? 1 : 0;
    // Colour, opacity or visibility may have changed, so the cached translucency is dropped and
    // MV1_ResolveMeshTranslucency recomputes it.
    mesh->TranslucencyComputed = 0;
}

void FrameStep(ModelFrame* frame) {
    const ModelRecord* model = frame->Model;
    const ModelFrame* parent = frame->Parent;
    // A top-level frame combines with the model's own values. A child frame combines with its
    // parent's combined values, so the parent must be stepped first, which WalkFrames ensures.
    const float* scale = parent != nullptr ? parent->CombinedColorScale : model->ColorScale;
    const int scaleOn = parent != nullptr ? parent->CombinedColorScaleOn : model->ColorScaleOn;
    const float opacity = parent != nullptr ? parent->CombinedOpacity : model->Opacity;
    const int visible = parent != nullptr ? parent->CombinedVisible : model->Visible;
    CombineScale(scale, scaleOn, frame->ColorScale, frame->ColorScaleOn, frame->CombinedColorScale,
                 &frame->CombinedColorScaleOn);
    frame->CombinedOpacity = opacity * frame->Opacity;
    frame->CombinedVisible = (frame->Visible && visible) ? 1 : 0;
    frame->Dirty = 0;
    // Every mesh of the frame is stepped after the frame, so each sees the frame's new combined
    // values.
    for (int m = 0; m < frame->BaseFrame->MeshCount; ++m) MeshStep(&frame->Meshes[m]);
}

// Depth first through the subtree of start (and, with siblings, the subtrees of start's later siblings),
// parents before their children. The walk follows the parent links back up, so a tree of any depth is walked
// without a stack.
void WalkFrames(ModelFrame* start, bool siblings) {
    ModelFrame* top = start;
    ModelFrame* f = start;
    while (f != nullptr) {
        FrameStep(f);
        if (f->FirstChild != nullptr) {
            f = f->FirstChild;
            continue;
        }
        while (f != top && f->NextSibling == nullptr) f = f->Parent;
        if (f == top) {
            // Reaching top ends its subtree. With siblings, top's next sibling becomes the new
            // top; otherwise the walk stops.
            top = siblings ? top->NextSibling : nullptr;
            f = top;
        } else {
            f = f->NextSibling;
        }
    }
}

// Whether texture entry i of the model lets its first use be opaque.
bool TextureOpaque(const ModelRecord* model, int index) {
    // Missing textures or an index outside the base's range count as not opaque, so the mesh is
    // treated as translucent.
    if (model->Textures == nullptr || index < 0 || index >= model->Base->TextureCount) return false;
    const ModelTextureRecord& t = model->Textures[index];
    // A replacement graph decides first, then a user graph, then the base texture, using its alpha
    // image's flag when it has one.
    if (t.ReplacementFlag) return !t.ReplacementSemiTransparent;
    if (t.UserGraphFlag) return !t.UserGraphSemiTransparent;
    return t.BaseHasAlphaImage ? !t.BaseAlphaImageSemiTransparent : !t.BaseSemiTransparent;
}

int MaterialIndex(const ModelRecord* model, const ModelMesh* mesh) {
    // The mesh's material must lie inside the base's material array for this pointer difference to
    // be an index.
    return static_cast<int>(mesh->BaseMesh->Material - model->Base->Materials);
}

// The eight corners of the frame's box through its world matrix; true when they all lie outside the view.
bool FrameOutsideView(const ModelFrame* frame) {
    const float* b = frame->BaseFrame->Box;
    // Box entries 0 to 2 are the minimum and 3 to 5 the maximum. Each row takes one of the two for
    // every axis, giving the eight corners.
    static const int pick[8][3] = {{0, 1, 2}, {3, 1, 2}, {3, 4, 2}, {0, 4, 2},
                                   {0, 4, 5}, {0, 1, 5}, {3, 1, 5}, {3, 4, 5}};
    Matrix4 world;
    Matrix34AnyToMatrix4(&world, MV1_FrameWorldMatrix(frame));
    Float3 corners[8];
    for (int i = 0; i < 8; ++i) {
        const Float3 corner{b[pick[i][0]], b[pick[i][1]], b[pick[i][2]]};
        TransformFloat3(&corners[i], corner, world);
    }
    // A frame is culled only when IsBoxOutsideView returns exactly 1.
    return IsBoxOutsideView(corners) == 1;
}

// Advances the movies that textures of the model and the shader texture slots play.
void AdvanceTextureMovies(const ModelRecord* model) {
    for (int i = 0; model->Textures != nullptr && i < model->Base->TextureCount; ++i) {
        const ModelTextureRecord& t = model->Textures[i];
        if (!t.MovieFlag) continue;
        GraphRecord* graph = GetGraphRecord(t.BaseGraph);
        // Only textures marked as movies whose graph has a movie handle other than -1 advance.
        if (graph != nullptr && graph->Image != nullptr && graph->Image->MovieHandle != -1)
            UpdateMovieFrame(graph->Image->MovieHandle);
    }
    RefreshShaderTextureMovies();
}

}  // namespace

void MV1_SetChangeBits(const ModelChangeDescriptor* d, std::uint32_t* words) {
    // An own bit that is already set is taken to mean the masks were applied with it, so nothing
    // is written.
    if ((words[0] & d->Bit) != 0) return;
    if (d->Masks == nullptr) {
        words[0] |= d->Bit;
        return;
    }
    // With masks, each of WordCount words is ORed with its mask, so one descriptor can mark bits
    // beyond its own.
    for (int i = 0; i < d->WordCount; ++i) words[i] |= d->Masks[i];
}

void MV1_ClearChangeBits(const ModelChangeDescriptor* d, std::uint32_t* words) {
    // Unlike setting, clearing always runs, removing the own bit or every mask bit.
    if (d->Masks == nullptr) {
        words[0] &= ~d->Bit;
        return;
    }
    for (int i = 0; i < d->WordCount; ++i) words[i] &= ~d->Masks[i];
}

void MV1_RefreshDrawState(ModelFrame* frame, ModelMesh* mesh) {
    if (mesh != nullptr) {
        frame = mesh->Frame;
        // When the mesh's frame is unchanged, only the mesh is refreshed and only its own bit is
        // cleared. Otherwise the frame path below runs for the mesh's frame.
        if (!ChangeBitSet(frame->Change, frame->ChangeWord)) {
            MeshStep(mesh);
            if (mesh->ChangeWord != nullptr) mesh->ChangeWord[0] &= ~mesh->Change.Bit;
            mesh->TranslucencyComputed = 0;
            return;
        }
    }
    ModelRecord* model = frame->Model;
    // Bit 0 of the first byte marks the whole model. The entire change block is zeroed and the
    // walk covers the root reached from frame 0 and its later siblings.
    if (model->ChangeBlock != nullptr && (reinterpret_cast<const std::uint8_t*>(model->ChangeBlock)[0] & 1) != 0) {
        std::memset(model->ChangeBlock, 0, static_cast<std::size_t>(model->ChangeBlockSize));
        ModelFrame* first = &model->Frames[0];
        while (first->Parent != nullptr) first = first->Parent;
        WalkFrames(first, true);
        return;
    }
    ModelFrame* top = frame;
    // Climbs while each parent is itself marked changed. Example: if frame C and its parent B are
    // marked but B's parent is not, top is B and only B's subtree is refreshed.
    for (ModelFrame* p = frame->Parent; p != nullptr && ChangeBitSet(p->Change, p->ChangeWord); p = p->Parent) top = p;
    if (top->ChangeWord != nullptr) MV1_ClearChangeBits(&top->Change, top->ChangeWord);
    WalkFrames(top, false);
}

int MV1_ResolveMeshTranslucency(int modelHandle, int meshIndex) {
    ModelRecord* model = MV1_GetModel(modelHandle);
    // Returns -1 for a bad handle or mesh index, 1 for translucent and 0 for opaque.
    if (model == nullptr || model->Base == nullptr || meshIndex < 0 || meshIndex >= model->Base->MeshCount) return -1;
    ModelMesh* mesh = &model->Meshes[meshIndex];
    if (ChangeBitSet(mesh->Change, mesh->ChangeWord)) MV1_RefreshDrawState(nullptr, mesh);
    if (mesh->TranslucencyComputed) return mesh->Translucent;
    const ModelMaterialRecord& m = *mesh->Material;
    const ModelMeshBase& baseMesh = *mesh->BaseMesh;
    // An override of -1 means the material's value is used.
    const int mode = mesh->BlendModeOverride != -1 ? mesh->BlendModeOverride : m.BlendMode;
    const int parameter = mesh->BlendParamOverride != -1 ? mesh->BlendParamOverride : m.BlendParam;
    // A mesh can only be opaque with blend mode 1 and parameter 255. Then the diffuse alpha
    // source, combined opacity and first diffuse texture must all be opaque too. For example, a
    // combined opacity of 0.5 makes the mesh translucent.
    bool opaque = mode == 1 && parameter == 255;
    if (baseMesh.UseVertexDiffuse)
        opaque = opaque && !baseMesh.SemiTransparentVertexColor;
    else
        opaque = opaque && m.Diffuse[3] == 1.0f && (!mesh->CombinedColorScaleOn || mesh->CombinedColorScale[3] == 1.0f);
    opaque = opaque && mesh->CombinedOpacity == 1.0f;
    opaque = opaque && (m.DiffuseLayerCount <= 0 || TextureOpaque(model, m.DiffuseTextures[0]));
    mesh->Translucent = opaque ? 0 : 1;
    mesh->TranslucencyComputed = 1;
    return mesh->Translucent;
}

void MV1_FillMeshDrawContext(ModelMeshDrawContext* c, ModelMesh* mesh) {
    ModelRecord* model = mesh->Frame->Model;
    const ModelMeshBase& baseMesh = *mesh->BaseMesh;
    *c = ModelMeshDrawContext{};
    c->Material = mesh->Material;
    c->Textures = model->Textures;
    c->TextureCount = model->Base->TextureCount;
    c->CullMode = baseMesh.CullMode;
    c->UseVertexDiffuse = baseMesh.UseVertexDiffuse;
    c->UseVertexSpecular = baseMesh.UseVertexSpecular;
    // The combined values are copied, so the draw state must be refreshed before this call.
    c->ColorScaleOn = mesh->CombinedColorScaleOn;
    std::memcpy(c->ColorScale, mesh->CombinedColorScale, sizeof c->ColorScale);
    c->OpacityRate = mesh->CombinedOpacity;
    c->BlendModeOverride = mesh->BlendModeOverride;
    c->BlendParamOverride = mesh->BlendParamOverride;
    c->TextureMatrixSet = model->TextureMatrixSet;
    std::memcpy(c->TextureMatrix, model->TextureMatrix, sizeof c->TextureMatrix);
    c->PremultipliedAlpha = model->PremultipliedAlpha;
    c->UserShaderMode = ModelModes.UserShader;
    c->Model = model;
    c->Mesh = mesh;
    c->BaseMesh = mesh->BaseMesh;
}

const void* MV1_ModelMatrix(const ModelRecord* model, int index) {
    // The entry size follows DrawSettings.ModelDoublePrecision, so index counts whole matrices of
    // either form.
    const std::size_t size = DrawSettings.ModelDoublePrecision ? sizeof(Matrix34D) : sizeof(Matrix34);
    return static_cast<const std::uint8_t*>(model->Matrices) + static_cast<std::size_t>(index) * size;
}

const void* MV1_FrameWorldMatrix(const ModelFrame* frame) {
    const ModelRecord* model = frame->Model;
    // The frame must lie in model->Frames. Its offset there picks its entry after
    // FirstFrameMatrix.
    return MV1_ModelMatrix(model, model->Base->FirstFrameMatrix + static_cast<int>(frame - model->Frames));
}

const void* MV1_PackMatrix(const ModelRecord* model, int copy, int index) {
    const std::size_t size = DrawSettings.ModelDoublePrecision ? sizeof(Matrix34D) : sizeof(Matrix34);
    // Example: with 10 matrices per copy, copy 2 and index 3 give entry 23, at byte offset 23
    // times the matrix size.
    const std::size_t entry = static_cast<std::size_t>(copy) * static_cast<std::size_t>(model->Base->MatricesPerCopy) +
                              static_cast<std::size_t>(index);
    return static_cast<const std::uint8_t*>(model->PackMatrices) + entry * size;
}

bool MV1_MeshHasOutlinePass(const ModelRecord* model, const ModelMaterialRecord& material) {
    // Material types 1 and 2 are the only ones that get outlines, and never while drawing a shadow
    // map.
    const bool toon = material.Type == 1 || material.Type == 2;
    return !model->SkipOutlinePass && toon && !DrawSettings.ShadowMapDrawing &&
           (material.OutlineWidth > 1e-6f || material.OutlineDotWidth > 1e-6f);
}

void MV1_TakeOverWorldMatrix() {
    TransformState& t = DrawSettings.Transform;
    // Transforms still pending are sent first. Then world and transforms are marked unsent, so the
    // next ordinary draw sends them again instead of relying on the device's current state.
    if (!t.TransformsSent && GraphicsSys.HardwareFlag) ApplyPendingTransforms(0);
    t.WorldSent = 0;
    t.TransformsSent = 0;
}

float MV1_OutlineDrawWidth(const ModelFrame* frame, const ModelMaterialRecord& material) {
    float width = material.OutlineWidth;
    Matrix4 world;
    Matrix34AnyToMatrix4(&world, MV1_FrameWorldMatrix(frame));
    const Matrix4D& view = DrawSettings.Transform.View;
    const double x = world.m[3][0], y = world.m[3][1], z = world.m[3][2];
    const Double3 a = ConvertWorldPosToScreenPos(x, y, z);
    // Projects the frame origin and a point one outline width away along the view matrix's first
    // column, then measures their horizontal screen distance.
    const Double3 b = ConvertWorldPosToScreenPos(x + width * view.m[0][0], y + width * view.m[1][0],
                                                 z + width * view.m[2][0]);
    const double d = a.x > b.x ? a.x - b.x : b.x - a.x;
    // A dot width below 1e-7 falls back to a minimum of 1.125 screen units.
    const double minimum = material.OutlineDotWidth < 1e-7f ? 1.125 : material.OutlineDotWidth;
    // Widens the outline until it reaches the minimum. Example: width 0.01 projecting to d = 0.5
    // with minimum 1.125 becomes 0.01 × 1.125 / 0.5 = 0.0225. A near-zero d multiplies the width
    // by 1e7 instead of dividing.
    if (d < minimum) {
        if (d < 1e-8)
            width *= 1e7f;
        else
            width = static_cast<float>(width * minimum / d);
    }
    return width;
}

int MV1_DrawModelMeshes(ModelRecord* model) {
    if (!ModelSystem.Initialized) return -1;
    ModelBaseRecord* base = model->Base;
    AdvanceTextureMovies(model);

    // The work buffer holds three lists of up to MeshCount mesh pointers each. It only grows, and
    // is freed in MV1_TerminateModelSystem.
    const int need = 3 * base->MeshCount;
    if (ModelSystem.MeshWorkCapacity < need) {
        DXFREE(ModelSystem.MeshWork);
        ModelSystem.MeshWorkCapacity = 0;
        ModelSystem.MeshWork = DXALLOC(static_cast<std::size_t>(need) * sizeof(ModelMesh*));
        // Capacity is already 0 here, so a failed allocation leaves a consistent empty buffer and
        // the draw returns -1.
        if (ModelSystem.MeshWork == nullptr) return -1;
        ModelSystem.MeshWorkCapacity = need;
    }
    ModelMesh** lists[3];
    lists[0] = static_cast<ModelMesh**>(ModelSystem.MeshWork);
    lists[1] = lists[0] + base->MeshCount;
    lists[2] = lists[1] + base->MeshCount;
    int counts[3] = {0, 0, 0};

    // Shape vertices are updated before the back end begins the model draw.
    if (base->ShapeFlag) MV1_UpdateShapeVertices(model->Header.Handle);
    // The additive colour is saved before the mesh draws and restored after them.
    GetDrawAdditiveColor(&ModelSystem.SavedAdditiveColor[0], &ModelSystem.SavedAdditiveColor[1],
                         &ModelSystem.SavedAdditiveColor[2]);
    MV1_BeginModelDraw(model);

    // Pack-drawn bases and shadow-map drawing skip box culling.
    const bool cull = !base->PackDrawFlag && !DrawSettings.ShadowMapDrawing;
    for (int f = 0; f < base->FrameCount; ++f) {
        ModelFrame* frame = &model->Frames[f];
        const ModelFrameBase& baseFrame = base->Frames[f];
        // Frames without meshes are skipped before their draw state is refreshed.
        if (baseFrame.MeshCount < 1) continue;
        if (ChangeBitSet(frame->Change, frame->ChangeWord)) MV1_RefreshDrawState(frame, nullptr);
        if (!frame->CombinedVisible) continue;
        if (cull && !baseFrame.NoBox && FrameOutsideView(frame)) continue;
        for (int m = 0; m < baseFrame.MeshCount; ++m) {
            ModelMesh* mesh = &frame->Meshes[m];
            if (ChangeBitSet(mesh->Change, mesh->ChangeWord)) MV1_RefreshDrawState(nullptr, mesh);
            if (!mesh->CombinedVisible) continue;
            // In material order every visible mesh goes to list 0, so mode 1 draws nothing for
            // such a base.
            if (base->MaterialOrderFlag) {
                const int key = MaterialIndex(model, mesh);
                int at = counts[0];
                // Insertion sort on material index. The strict > keeps equal keys in arrival
                // order: keys arriving 2, 0, 2, 1 end as 0, 1, 2, 2, with the first 2 still ahead
                // of the second.
                while (at > 0 && MaterialIndex(model, lists[0][at - 1]) > key) {
                    lists[0][at] = lists[0][at - 1];
                    --at;
                }
                lists[0][at] = mesh;
                ++counts[0];
                continue;
            }
            if (!mesh->TranslucencyComputed)
                MV1_ResolveMeshTranslucency(model->Header.Handle, static_cast<int>(mesh - model->Meshes));
            // List 0 holds opaque meshes, list 1 translucent meshes, and list 2 translucent meshes
            // marked LateList, which are drawn last.
            const int list = !mesh->Translucent ? 0 : (mesh->BaseMesh->LateList ? 2 : 1);
            lists[list][counts[list]++] = mesh;
        }
    }

    const int mode = ModelSystem.SemiTransparentMode;
    // Mode 0 draws all three lists, mode 2 only list 0, and mode 1 only lists 1 and 2. Any other
    // mode draws nothing, but begin and end still run.
    if (mode == 0 || mode == 2)
        for (int i = 0; i < counts[0]; ++i) MV1_DrawMesh(lists[0][i], -1);
    if (mode == 0 || mode == 1) {
        for (int i = 0; i < counts[1]; ++i) MV1_DrawMesh(lists[1][i], -1);
        for (int i = 0; i < counts[2]; ++i) MV1_DrawMesh(lists[2][i], -1);
    }

    MV1_EndModelDraw();
    SetDrawAdditiveColor(ModelSystem.SavedAdditiveColor[0], ModelSystem.SavedAdditiveColor[1],
                         ModelSystem.SavedAdditiveColor[2]);
    // Cleared only on this success path.
    model->DrawPending = 0;
    return 0;
}

int MV1_BeginModelDraw(ModelRecord* model) {
    switch (GraphicsSys.GraphicsApiType) {
        case GraphicsApi_D3D9: return MV1_D3D9_BeginModelDraw(model);
        case GraphicsApi_D3D11: return MV1_D3D11_BeginModelDraw(model);
        default: return 0;
    }
}

void MV1_DrawMesh(ModelMesh* mesh, int listIndex) {
    switch (GraphicsSys.GraphicsApiType) {
        case GraphicsApi_D3D9: MV1_D3D9_DrawMesh(mesh, listIndex); break;
        case GraphicsApi_D3D11: MV1_D3D11_DrawMesh(mesh, listIndex); break;
        default: break;
    }
}

int MV1_EndModelDraw() {
    switch (GraphicsSys.GraphicsApiType) {
        // Direct3D 9 has no end step.
        case GraphicsApi_D3D9: return 0;
        case GraphicsApi_D3D11: return MV1_D3D11_EndModelDraw();
        default: return 0;
    }
}

int MV1_SetupModelInstanceVertexBuffers(int modelHandle, int asyncFlag) {
    const int api = GraphicsSys.GraphicsApiType;
    // The API check comes before the initialisation check, so other back ends return 0 even before
    // the model system is set up.
    if (api != GraphicsApi_D3D9 && api != GraphicsApi_D3D11) return 0;
    if (!ModelSystem.Initialized) return -1;
    ModelRecord* model = MV1_GetModel(modelHandle, asyncFlag);
    if (model == nullptr || model->Base == nullptr) return -1;
    ModelBaseRecord* base = model->Base;
    for (int f = 0; f < base->FrameCount; ++f) {
        const ModelFrameBase& frame = base->Frames[f];
        // Only lists of meshes that have shapes, in frames that have shapes, get instance buffers.
        if (frame.ShapeCount <= 0) continue;
        for (int m = 0; m < frame.MeshCount; ++m) {
            const ModelMeshBase& mesh = frame.Meshes[m];
            if (!mesh.HasShapes) continue;
            for (int l = 0; l < mesh.TriangleListCount; ++l) {
                const int index = static_cast<int>(&mesh.TriangleLists[l] - base->TriangleLists);
                const int made = api == GraphicsApi_D3D9 ? MV1_D3D9_SetupInstanceListBuffer(model, index, asyncFlag)
                                                         : MV1_D3D11_SetupInstanceListBuffer(model, index, asyncFlag);
                // A failure stops the loop at once. Buffers already made for earlier lists are
                // kept.
                if (made < 0) return -1;
                // A return of 1 means a new buffer was made. Any other non-negative value leaves
                // the flags untouched.
                if (made == 1) {
                    // The shape update fills the new buffer on the next draw.
                    model->HasOwnBuffers = 1;
                    model->Frames[f].ShapeChanged = 1;
                    model->ShapeChanged = 1;
                }
            }
        }
    }
    return 0;
}

}  // namespace RaZod
