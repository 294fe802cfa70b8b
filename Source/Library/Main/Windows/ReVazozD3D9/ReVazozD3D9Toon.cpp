// System-memory vertex copies and outline positions of model triangle lists on Direct3D 9, and the CPU lighting
// of toon materials that the fixed-function pipeline cannot do itself.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/ReVazoz/ReVazoz.h"
#include "Library/Main/ReVazoz/ReVazozVertexBuffers.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/ReVazozD3D9/ReVazozD3D9Mesh.h"

namespace RaZod {

using namespace Win32;

namespace {

// Tag passed with every allocation in this file, next to the source line.
constexpr char AllocationTag[] = "ReVazozD3D9";

// Three packed floats, so a 12-byte position or normal field copies straight into one.
struct Vec3 {
    float x, y, z;
};
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Normalised(Vec3 v) {
    const float length = std::sqrt(Dot(v, v));
    // A zero-length vector comes back unchanged instead of being divided by zero, so a degenerate
    // normal stays zero.
    return length > 0.0f ? Vec3{v.x / length, v.y / length, v.z / length} : v;
}
// Row vector times a 4 x 4 matrix: as a point (the fourth row added) or as a direction.
Vec3 TransformPoint(Vec3 v, const float m[4][4]) {
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0] + m[3][0],
            v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1] + m[3][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2] + m[3][2]};
}
// Same as TransformPoint but without the fourth row, so translation never moves normals or light
// directions.
Vec3 TransformDirection(Vec3 v, const float m[4][4]) {
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

// Reads through memcpy because vertex fields sit at arbitrary byte offsets inside a byte buffer.
Vec3 LoadVec3(const std::uint8_t* at) {
    Vec3 v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Turns a 0 to 1 colour channel into 0 to 255: 0.5 gives floor(127.5) = 127, and 1.2 gives 306,
// clamped to 255.
float ColourByte(float v) { return std::clamp(std::floor(v * 255.0f), 0.0f, 255.0f); }

// Bytes of a D3DCOLOR in blue, green, red, alpha order.
void SplitColour(D3DCOLOR c, float out[4]) {
    // For 0xFF804020, out becomes {0x20, 0x40, 0x80, 0xFF}.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>((c >> (8 * i)) & 0xFFu);
}
D3DCOLOR JoinColour(const int bgra[4]) {
    D3DCOLOR c = 0;
    // Each entry is cut to its low byte before the shift, so 256 contributes 0 and never spills
    // into the next channel.
    for (int i = 0; i < 4; ++i) c |= static_cast<D3DCOLOR>(bgra[i] & 0xFF) << (8 * i);
    return c;
}

const ModelBaseRecord& PlainBase() {
    // Value-initialised once on first call and shared by every vertex read below.
    static const ModelBaseRecord base{};
    return base;
}

}  // namespace

// At least 80 bytes: the CPU toon lighting writes texture coordinates 1 and 2 (bytes 48 to 71) of every vertex.
int MV1_D3D9_SystemMemoryStride(const ModelTriangleList* list) {
    const int sets = list->Mesh->TextureSetCount;
    // No set or one set gives (1 + 4) * 16 = 80 bytes; three sets give (3 + 4) * 16 = 112.
    return ((sets > 1 ? sets : 1) + 4) * 16;
}

std::uint8_t* MV1_D3D9_SystemMemoryVertices(const ModelTriangleList* list) {
    // Slot 0 of the list's back-end blocks holds the copy; it is null until
    // MV1_D3D9_BuildSystemMemoryVertices succeeds.
    return static_cast<std::uint8_t*>(list->BackEndBlocks[0]);
}

// Slot 1 holds four floats per vertex (x, y, z and a fourth left at zero); it is null until
// MV1_D3D9_BuildOutlinePositions allocates it.
float* MV1_D3D9_OutlinePositions(const ModelTriangleList* list) { return static_cast<float*>(list->BackEndBlocks[1]); }

int MV1_D3D9_BuildSystemMemoryVertices(ModelTriangleList* list) {
    // Built once: later calls succeed without rereading the mesh. Returns 1 on success and 0 when
    // allocation fails.
    if (list->BackEndBlocks[0] != nullptr) return 1;
    const int stride = MV1_D3D9_SystemMemoryStride(list);
    const std::size_t bytes = static_cast<std::size_t>(list->VertexCount) * static_cast<std::size_t>(stride);
    // An empty list still asks for 16 bytes, so the request is never zero; blocks are 16-byte
    // aligned.
    auto* copy = static_cast<std::uint8_t*>(Memory_AllocCore(bytes > 0 ? bytes : 16, 16, AllocationTag, __LINE__));
    if (copy == nullptr) return 0;
    // Zeroing leaves position and normal at zero for non-rigid lists, since only rigid lists fill
    // them, and clears texture slots beyond the mesh's sets.
    std::memset(copy, 0, bytes);
    const bool rigid = list->VertexType == ModelVertex_Rigid;
    for (int k = 0; k < list->VertexCount; ++k) {
        ModelVertexSource v;
        MV1_ReadListVertex(&PlainBase(), *list, k, &v);
        std::uint8_t* at = copy + static_cast<std::ptrdiff_t>(k) * stride;
        if (rigid) {
            std::memcpy(at, v.Position, 12);
            std::memcpy(at + 12, v.Normal, 12);
        }
        std::memcpy(at + 24, v.Diffuse, 4);
        std::memcpy(at + 28, v.Specular, 4);
        // Layout: position at 0, normal at 12, diffuse at 24, specular at 28, texture sets from
        // 32.
        std::uint8_t* set = at + 32;
        for (int s = 0; s < list->Mesh->TextureSetCount; ++s) MV1_PutTexCoord(set, v.Sets[s]);
    }
    // Stored only after every vertex is written; a failed allocation returns earlier and leaves
    // the slot null, so a later call can retry.
    list->BackEndBlocks[0] = copy;
    return 1;
}

int MV1_D3D9_BuildOutlinePositions(ModelTriangleList* list, const ModelMaterialRecord& material) {
    // The block is allocated on the first call and reused after that; it holds one 16-byte entry
    // more than the vertex count.
    if (list->BackEndBlocks[1] == nullptr) {
        const std::size_t bytes = static_cast<std::size_t>(list->VertexCount + 1) * 16;
        void* block = Memory_AllocCore(bytes, 16, AllocationTag, __LINE__);
        if (block == nullptr) return 0;
        std::memset(block, 0, bytes);
        list->BackEndBlocks[1] = block;
    }
    // Non-rigid lists get the zeroed block but no positions.
    if (list->VertexType != ModelVertex_Rigid) return 1;
    auto* out = static_cast<float*>(list->BackEndBlocks[1]);
    for (int k = 0; k < list->VertexCount; ++k) {
        ModelVertexSource v;
        MV1_ReadListVertex(&PlainBase(), *list, k, &v);
        // Each rigid vertex moves out along its normal by the outline width: position (1, 0, 0),
        // normal (1, 0, 0) and width 0.05 give (1.05, 0, 0). Positions are recomputed on every
        // call, so a width change takes effect.
        for (int i = 0; i < 3; ++i) out[4 * k + i] = v.Position[i] + v.Normal[i] * material.OutlineWidth;
    }
    return 1;
}

// Lights each vertex on the CPU from the cached render state, then writes the colours at bytes 24
// and 28 and toon coordinates into texture sets 1 and 2 of the system-memory copy. Does nothing
// until MV1_D3D9_BuildSystemMemoryVertices has built that copy.
void MV1_D3D9_ComputeToonVertexColors(ModelTriangleList* list, const ModelMeshDrawContext* context, int renormalise,
                                      const Matrix4* world) {
    std::uint8_t* copy = MV1_D3D9_SystemMemoryVertices(list);
    if (copy == nullptr) return;
    const ModelMaterialRecord& material = *context->Material;
    const D3D9RenderStateCache& cache = D3D9RenderState;
    const D3DMATERIAL9& m = cache.Material;
    // Material colours become 0 to 255 bytes in blue, green, red, alpha order, matching
    // SplitColour's layout for vertex colours.
    const float materialDiffuse[4] = {ColourByte(m.Diffuse.b), ColourByte(m.Diffuse.g), ColourByte(m.Diffuse.r),
                                      ColourByte(m.Diffuse.a)};
    const float materialSpecular[4] = {ColourByte(m.Specular.b), ColourByte(m.Specular.g),
                                       ColourByte(m.Specular.r), ColourByte(m.Specular.a)};
    // Spot cone cosines are computed once per call rather than per vertex; Phi and Theta are full
    // cone angles, hence the halving.
    struct SentLight {
        const D3DLIGHT9* Light;
        float CosOuter, CosInner;
    };
    SentLight lights[256];
    int lightCount = 0;
    for (int i = 0; i < 256; ++i) {
        if (!cache.LightEnabled[i]) continue;
        const D3DLIGHT9& l = cache.Lights[i];
        // Enabled lights are packed to the front, so the vertex loop visits only those.
        lights[lightCount++] = {&l, std::cos(l.Phi * 0.5f), std::cos(l.Theta * 0.5f)};
    }
    const float(*view)[4] = DrawSettings.Transform.ViewF.m;
    const int stride = MV1_D3D9_SystemMemoryStride(list);
    const ModelMeshBase& mesh = *list->Mesh;

    for (int k = 0; k < list->VertexCount; ++k) {
        std::uint8_t* at = copy + static_cast<std::ptrdiff_t>(k) * stride;
        // For non-rigid lists these are zero, as the build leaves them.
        Vec3 p = LoadVec3(at);
        Vec3 n = LoadVec3(at + 12);
        if (world != nullptr) {
            p = TransformPoint(p, world->m);
            // The normal is renormalised after the world transform because any scaling in the
            // matrix changes its length.
            n = Normalised(TransformDirection(n, world->m));
        }
        if (renormalise) n = Normalised(n);
        const Vec3 pView = TransformPoint(p, view);
        const Vec3 nView = TransformDirection(n, view);
        // Unit vector from the vertex to the view-space origin, where the camera sits.
        const Vec3 eye = Normalised(Vec3{-pView.x, -pView.y, -pView.z});

        float diffuseSum[3] = {}, litSum[3] = {}, specularSum[3] = {}, colourSum[3] = {}, ambientSum[3] = {};
        float intensity = 0.0f;
        for (int li = 0; li < lightCount; ++li) {
            const D3DLIGHT9& l = *lights[li].Light;
            float f, a = 1.0f;
            Vec3 towardsVertex;
            const Vec3 direction{l.Direction.x, l.Direction.y, l.Direction.z};
            if (l.Type == D3DLIGHT_DIRECTIONAL) {
                // Direction points away from the light, so the negated dot product is the facing
                // term, cut at zero for surfaces turned away.
                f = std::max(0.0f, -Dot(n, direction));
                towardsVertex = direction;
            } else {
                const Vec3 v = Vec3{l.Position.x, l.Position.y, l.Position.z} - p;
                const float d = std::sqrt(Dot(v, v));
                // A light exactly at the vertex gives inv = 0, so f is 0 there instead of a
                // division by zero.
                const float inv = d > 0.0f ? 1.0f / d : 0.0f;
                f = std::max(0.0f, Dot(n, v) * inv);
                float w = 1.0f;
                if (l.Type == D3DLIGHT_SPOT) {
                    // Cosine between the spot axis and the light-to-vertex direction. Between the
                    // outer and inner cosines the weight is linear: with 0.8 and 0.9, c = 0.85
                    // gives 0.5.
                    const float c = -Dot(direction, v) * inv;
                    float band = lights[li].CosInner - lights[li].CosOuter;
                    // Keeps the division finite when both cones have the same angle.
                    if (std::fabs(band) < 1e-7f) band = 1e-7f;
                    w = c < lights[li].CosOuter   ? 0.0f
                        : c > lights[li].CosInner ? 1.0f
                                                  : (c - lights[li].CosOuter) / band;
                }
                // With A0 = 1, A1 = 0, A2 = 0.5 and d = 2, a = w / 3.
                a = w / (l.Attenuation0 + l.Attenuation1 * d + l.Attenuation2 * d * d);
                towardsVertex = Vec3{-v.x * inv, -v.y * inv, -v.z * inv};
            }
            const Vec3 lView = TransformDirection(towardsVertex, view);
            // Half vector between the eye direction and the direction to the light, used for the
            // specular power term.
            const Vec3 half = Normalised(eye - lView);
            const float nh = Dot(nView, half);
            const float s = nh > 0.0f ? std::pow(nh, m.Power) : 0.0f;
            const float lightSpecular[3] = {l.Specular.r, l.Specular.g, l.Specular.b};
            const float lightDiffuse[3] = {l.Diffuse.r, l.Diffuse.g, l.Diffuse.b};
            const float lightAmbient[3] = {l.Ambient.r, l.Ambient.g, l.Ambient.b};
            for (int ch = 0; ch < 3; ++ch) {
                specularSum[ch] += lightSpecular[ch] * s * a;
                // Type 1 weighs diffuse and ambient by facing and attenuation; other types sum the
                // lights' raw diffuse and ambient colours and carry facing only in intensity.
                if (material.Type == 1) {
                    diffuseSum[ch] += lightDiffuse[ch] * f * a;
                    litSum[ch] += (lightDiffuse[ch] * f + lightAmbient[ch]) * a;
                } else {
                    colourSum[ch] += lightDiffuse[ch];
                    ambientSum[ch] += lightAmbient[ch];
                }
            }
            intensity += f * a;
        }

        // The mesh vertex's own colours (blue, green, red, alpha), not the copy's, which this pass overwrites.
        const std::uint8_t* meshVertex =
            mesh.Vertices + static_cast<std::ptrdiff_t>(list->MeshVertexIndices[k]) * mesh.VertexStride;
        D3DCOLOR ownDiffuse, ownSpecular;
        // Diffuse sits at byte 8 and specular at byte 12 of the mesh vertex, both as D3DCOLOR
        // values.
        std::memcpy(&ownDiffuse, meshVertex + 8, 4);
        std::memcpy(&ownSpecular, meshVertex + 12, 4);
        float baseDiffuse[4], baseSpecular[4];
        if (context->UseVertexDiffuse)
            SplitColour(ownDiffuse, baseDiffuse);
        else
            std::copy(materialDiffuse, materialDiffuse + 4, baseDiffuse);
        if (context->UseVertexSpecular)
            SplitColour(ownSpecular, baseSpecular);
        else
            std::copy(materialSpecular, materialSpecular + 4, baseSpecular);

        int diffuseOut[4], specularOut[4];
        // Float view of the texture sets: coords[4] and [5] are set 1 (bytes 48 to 55), and
        // coords[8] and [9] are set 2 (bytes 64 to 71).
        float* coords = reinterpret_cast<float*>(at + 32);
        float coord1, coord2 = -1.0f;
        if (material.Type == 1) {
            float d[3], s[3];  // red, green, blue
            NormalizeRgbBrightness(diffuseSum[0], diffuseSum[1], diffuseSum[2], &d[0], &d[1], &d[2]);
            NormalizeRgbBrightness(specularSum[0], specularSum[1], specularSum[2], &s[0], &s[1], &s[2]);
            for (int ch = 0; ch < 3; ++ch) {
                // d and s are in red, green, blue order while the bases put blue first, hence 2 -
                // ch: red (ch 0) scales base[2].
                diffuseOut[2 - ch] = static_cast<int>(baseDiffuse[2 - ch] * d[ch]);
                specularOut[2 - ch] = static_cast<int>(baseSpecular[2 - ch] * s[ch]);
            }
            float brightest = 0.0f;
            // Set 1 gets the brightest channel of global ambient plus lit light.
            for (int ch = 0; ch < 3; ++ch) brightest = std::max(brightest, cache.Ambient[ch] + litSum[ch]);
            coord1 = brightest;
            coord2 = std::max({specularSum[0], specularSum[1], specularSum[2]});
        } else {
            for (int ch = 0; ch < 3; ++ch) {
                // Base 200, colour sum 0.5, global ambient 0.1 and no light ambient give 100 +
                // 25.5 = 125.5, stored as 125; the clamp keeps the result at 254 or below.
                const float v = baseDiffuse[2 - ch] * colourSum[ch] + (cache.Ambient[ch] + ambientSum[ch]) * 255.0f;
                diffuseOut[2 - ch] = static_cast<int>(std::clamp(v, 0.0f, 254.9999f));
                const float sc = std::clamp(specularSum[ch], 0.0f, 254.9999f);
                // The masked product keeps only its low byte.
                specularOut[2 - ch] = static_cast<int>(baseSpecular[2 - ch] * sc) & 0xFF;
            }
            // Set 1 gets the sum of facing times attenuation over all lights.
            coord1 = intensity;
            if (material.SphereMapTexture >= 0) {
                const Vec3 nv = Normalised(nView);
                // The view-space normal is mapped from -1..1 to 0..1 with y flipped: normal (0, 1,
                // 0) gives (0.5, 0).
                coords[8] = nv.x * 0.5f + 0.5f;
                coords[9] = 0.5f - nv.y * 0.5f;
            }
        }
        // Alpha comes from the base colour unchanged, unlit.
        diffuseOut[3] = static_cast<int>(baseDiffuse[3]);
        specularOut[3] = static_cast<int>(baseSpecular[3]);
        const D3DCOLOR diffuse = JoinColour(diffuseOut), specular = JoinColour(specularOut);
        std::memcpy(at + 24, &diffuse, 4);
        std::memcpy(at + 28, &specular, 4);
        coords[4] = coords[5] = coord1;
        // Type 1 fills set 2 with the strongest specular sum; other types leave set 2 holding the
        // sphere coordinates above or whatever it held before.
        if (material.Type == 1) coords[8] = coords[9] = coord2;
    }
}

}  // namespace RaZod
