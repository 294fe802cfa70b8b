// The same model drawn by the library started on Direct3D 11 (model shaders) and on Direct3D 9 (fixed-function
// pipeline, lists skinned and toon materials lit on the CPU), offscreen: the two screens agree within 4 levels;
// and each back end draws it with double-precision matrices as with single-precision ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/ReVazoz/ReVazozMesh.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Shader.h"
#include "tests/library/model/ModelBuilder.h"

namespace ModelTesting {
namespace {

constexpr int ScreenWidth = 640, ScreenHeight = 480;

struct Screen {
    std::vector<std::uint32_t> Rgb;
};

// Quad q of the model: 120 x 120 pixels at depth 0, three side by side across the middle of the screen and
// three more in a row above them.
void QuadCorner(int q, int k, float* out) {
    const float left = 70.0f + 180.0f * static_cast<float>(q % 3), bottom = q < 3 ? 180.0f : 330.0f;
    out[0] = left + ((k == 1 || k == 2) ? 120.0f : 0.0f);
    out[1] = bottom + (k >= 2 ? 120.0f : 0.0f);
    out[2] = 0.0f;
}

// The normal of corner k: tilted away from the quad's centre, so the lighting changes across it.
void CornerNormal(int k, float* out) {
    const float x = (k == 1 || k == 2) ? 0.4f : -0.4f, y = k >= 2 ? 0.4f : -0.4f;
    const float length = std::sqrt(x * x + y * y + 1.0f);
    out[0] = x / length, out[1] = y / length, out[2] = -1.0f / length;
}

constexpr int QuadCount = 6;

// What a scene adds to the model: linear fog, five more directional lights (six with the library's own), the
// shader model the Direct3D 9 adapter reports (nullptr: 1.1, so no shaders); a normal map on every material (the
// lists then carry tangents and binormals); an added colour on the materials, with the model's colour multiplied
// by its alpha and every material but the CPU-skinned quad's (which Direct3D 9 draws without shaders) at alpha
// TranslucentAlpha; and the five more lights shining from behind the quads, so that only the library's light
// reaches them and the toon ramps show more than their last step.
struct SceneOptions {
    bool Fog = false;
    bool MoreLights = false;
    const char* ShaderModel = nullptr;
    bool NormalMap = false;
    bool AddedColour = false;
    bool LightsBehind = false;
};

constexpr float TranslucentAlpha = 0.6f;
constexpr int AddedColour[3] = {40, 0, 70};

// Six meshes on one frame, each a quad facing the camera: a plain lit material on a rigid list, toon type 1 on a
// four-bone list and toon type 2 on a CPU-skinned list; then on rigid lists toon type 2 with its ramp blended by
// the ramp's alpha, toon type 2 without a ramp texture, and toon type 1 with its specular ramp blended by alpha.
int BuildModel(ModelBuilder& b, const SceneOptions& scene) {
    b.Frames = {FrameSpec{4, 4}};
    b.Materials.assign(QuadCount, scene.NormalMap ? 1 : 0);
    b.TextureCount = 2;  // the toon ramp and the normal map
    b.StandInBackEndBlocks = false;
    b.Meshes.clear();
    for (int q = 0; q < QuadCount; ++q) b.Meshes.push_back(MeshSpec{0, q, 1, 4});
    const std::uint16_t types[QuadCount] = {ModelVertex_Rigid, ModelVertex_FourBone, ModelVertex_CpuSkinned,
                                            ModelVertex_Rigid, ModelVertex_Rigid,    ModelVertex_Rigid};
    for (int q = 0; q < QuadCount; ++q) {
        ListSpec list;
        list.Mesh = q;
        list.Type = types[q];
        list.VertexCount = 4;
        list.IndexCount = 6;
        b.Lists.push_back(list);
    }
    const int baseHandle = b.BuildBase();
    if (baseHandle < 0) return -1;
    auto* base = reinterpret_cast<ModelBaseRecord*>(Handle_GetRecord(baseHandle));
    // The frame's world matrix after the bone entries the lists use (an identity).
    base->FirstFrameMatrix = 10;
    // Corner k's normal, its tangent along u and its binormal along v; u runs to the right across the quad, v up.
    float* normals = base->Frames[0].Normals;
    for (int k = 0; k < 4; ++k) {
        CornerNormal(k, normals + 9 * k);
        const float tangentSpace[6] = {1, 0, 0, 0, 1, 0};
        std::memcpy(normals + 9 * k + 3, tangentSpace, sizeof tangentSpace);
    }
    for (int q = 0; q < QuadCount; ++q) {
        ModelMeshBase& mesh = base->Meshes[q];
        for (int k = 0; k < 4; ++k) {
            const float uv[2] = {(k == 1 || k == 2) ? 1.0f : 0.0f, k >= 2 ? 1.0f : 0.0f};
            std::memcpy(mesh.Vertices + k * mesh.VertexStride + 20, uv, sizeof uv);
        }
        ModelTriangleList& list = base->TriangleLists[q];
        const std::uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(list.Indices, quad, sizeof quad);
        for (int k = 0; k < 4; ++k) {
            float corner[3];
            QuadCorner(q, k, corner);
            std::uint8_t* record;
            switch (list.VertexType) {
                case ModelVertex_FourBone:
                    record = list.VertexRecords + 48 * k;
                    std::memcpy(record + 16, corner, 12);
                    break;
                case ModelVertex_CpuSkinned: {
                    record = list.VertexRecords + list.CpuRecordSize * k;
                    std::memcpy(record, corner, 12);
                    float normal[3];
                    CornerNormal(k, normal);
                    std::memcpy(record + 16, normal, 12);
                    // One bone, entry 2 of the model's matrices, then the end of the list.
                    const std::int32_t pairs[4] = {2, 0, -1, 0};
                    std::memcpy(record + 32, pairs, 16);
                    const float one = 1.0f;
                    std::memcpy(record + 36, &one, 4);
                    break;
                }
                default: std::memcpy(list.VertexRecords + 32 * k, corner, 12); break;
            }
        }
    }
    return baseHandle;
}

// The normal map: 4 x 4 texels (30 x 30 pixels of a quad each, point-sampled), tilted from -0.6 to 0.6 along u
// and by +-0.35 along v, so the light on every quad changes from block to block.
int MakeNormalMap() {
    BASEIMAGE image{};
    if (AllocBaseImageARGB8(4, 4, &image) < 0) return -1;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const float n[3] = {0.4f * (static_cast<float>(x) - 1.5f), y % 2 != 0 ? 0.35f : -0.35f, 1.0f};
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            std::uint32_t texel = 0xFF000000u;
            for (int i = 0; i < 3; ++i) {
                const long level = std::lround((n[i] / length * 0.5f + 0.5f) * 255.0f);
                texel |= static_cast<std::uint32_t>(level) << (16 - 8 * i);
            }
            std::memcpy(static_cast<std::uint8_t*>(image.pixels) + y * image.pitch + x * 4, &texel, 4);
        }
    const int graph = CreateGraphFromBitmap(&image, nullptr, 0, 0);
    ReleaseBaseImage(&image);
    return graph;
}

// The materials and matrices of the instance.
void SetUpInstance(ModelRecord* model, const SceneOptions& scene) {
    model->ZEnable = 0;
    model->ZWriteEnable = 0;
    ModelMaterialRecord& plain = model->Materials[0];
    const float plainColours[4][4] = {{0.8f, 0.6f, 0.4f, 1.0f}, {0.3f, 0.3f, 0.3f, 1.0f}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    std::memcpy(plain.Diffuse, plainColours, sizeof plainColours);
    for (int q = 1; q < QuadCount; ++q) {
        ModelMaterialRecord& toon = model->Materials[q];
        toon.Type = q == 1 || q == 5 ? 1 : 2;
        // Toon lighting adds the global ambient colour as it is: the material's own ambient and emissive
        // colours take no part.
        const float colours[4][4] = {{0.9f, 0.5f, 0.5f, 1.0f}, {0.3f, 0.3f, 0.3f, 1.0f}, {0, 0, 0, 0}, {0.2f, 0.1f, 0, 0}};
        std::memcpy(toon.Diffuse, colours, sizeof colours);
        toon.DiffuseRamp = 0;
        toon.SpecularRamp = -2;
        toon.DiffuseRampBlendType = 2;   // the diffuse ramp multiplies the lit colour
        toon.SpecularRampBlendType = 1;  // the specular ramp added
    }
    model->Materials[3].DiffuseRampBlendType = 0;  // the ramp over the colour by the ramp's alpha
    model->Materials[4].DiffuseRamp = -1;          // no ramp texture: type 2 takes the white texture
    model->Materials[5].SpecularRampBlendType = 0;
    // The toon materials take the 4-step ramp as their diffuse ramp texture, clamped and point-sampled (its
    // steps stay sharp).
    ModelTextureRecord& ramp = model->Textures[0];
    ramp.BaseGraph = MV1_GetBuiltInToonGraph(-1);
    ramp.AddressU = ramp.AddressV = 3;
    ramp.ScaleU = ramp.ScaleV = 1.0f;
    ramp.FilterMode = 0;
    if (scene.NormalMap) {
        ModelTextureRecord& map = model->Textures[1];
        map.BaseGraph = MakeNormalMap();
        map.AddressU = map.AddressV = 3;
        map.ScaleU = map.ScaleV = 1.0f;
        map.FilterMode = 0;
        for (int q = 0; q < QuadCount; ++q) model->Materials[q].NormalMapTexture = 1;
    }
    if (scene.AddedColour) {
        model->AlphaMultipliedColor = 1;
        for (int q = 0; q < QuadCount; ++q) {
            if (q == 2) continue;
            std::memcpy(model->Materials[q].AddColor, AddedColour, sizeof AddedColour);
            model->Materials[q].Diffuse[3] = TranslucentAlpha;
        }
    }
    // The four-bone list's bones: entry k % 3, 1, 2, 3 with weights 0.5, 0.25, 0.125, 0.125; moving entry 1 moves
    // the quad's corners by different amounts. Entry 2 moves the CPU-skinned quad.
    auto* matrices = static_cast<Matrix34*>(model->Matrices);
    matrices[1].m[1][3] = 40.0f;
    matrices[2].m[0][3] = 10.0f;
    matrices[2].m[1][3] = -20.0f;
}

// How the last Direct3D 9 draw set its model shaders.
D3D9ModelShaderCounts g_shaderSets{};

// Starts the library on the renderer (1 Direct3D 9, 3 Direct3D 11), draws the model and reads the screen. With
// doublePrecision the model's matrices are doubles (the double-precision model-matrix word on); with a rolled
// camera the view turns the model 30 degrees on the screen.
bool DrawWith(int kind, int api, Screen* screen, bool doublePrecision = false, bool rolledCamera = false,
              const SceneOptions& scene = {}) {
    if (scene.ShaderModel != nullptr) setenv("RAZOD_D3D9_SHADER_MODEL", scene.ShaderModel, 1);
    ChangeWindowMode(1);
    GraphicsSys.ColorBitDepth = 32;
    if (SelectGraphicsApi(kind) != 0 || InitializeLibrary() != 0) return false;
    bool drawn = false;
    {
        ModelBuilder builder;
        if (GraphicsSys.GraphicsApiType == api) {
            SetDrawTarget(DrawTarget_BackScreen);
            SetDrawClipRect(0, 0, ScreenWidth, ScreenHeight);
            ClearWholeDrawTarget();
            const int base = BuildModel(builder, scene);
            const int handle = base >= 0 ? builder.BuildInstance(base) : -1;
            if (handle >= 0 && MV1_SetupModelBaseVertexBuffers(base, 1, 0) == 0) {
                auto* model = reinterpret_cast<ModelRecord*>(Handle_GetRecord(handle));
                SetUpInstance(model, scene);
                if (rolledCamera)
                    SetCameraPositionTargetUpD(Double3{320.0, 240.0, -500.0}, Double3{320.0, 240.0, 0.0},
                                               Double3{0.5, std::sqrt(0.75), 0.0});
                if (scene.Fog) {
                    Graphics_Hardware_SetFogMode(3);  // linear
                    Graphics_Hardware_SetFogColor(0x204060);
                    Graphics_Hardware_SetFogRange(200.0f, 900.0f);
                    SetFogEnabled(1);
                }
                if (scene.MoreLights) {
                    // Lights 1-5 as well, from five sides, dim and without ambient colour, so that the six
                    // together leave the colours short of white.
                    const Float3 directions[5] = {{0.5f, 0.0f, 0.8f},
                                                  {0.0f, 0.6f, 0.8f},
                                                  {-0.3f, -0.3f, 0.9f},
                                                  {0.2f, -0.5f, 0.8f},
                                                  {-0.6f, 0.2f, 0.7f}};
                    for (Float3 direction : directions) {
                        if (scene.LightsBehind) direction.z = -direction.z;
                        LightRecord* light = GetLightRecord(CreateDirectionalLightHandle(direction));
                        if (light == nullptr) continue;
                        for (int i = 0; i < 3; ++i) {
                            light->Light.Diffuse[i] = light->Light.Specular[i] = 0.2f;
                            light->Light.Ambient[i] = 0.0f;
                        }
                    }
                }
                D3D9ModelShaderSets = D3D9ModelShaderCounts{};
                void* floats = model->Matrices;
                std::vector<Matrix34D> doubles;
                if (doublePrecision) {
                    const auto* source = static_cast<const Matrix34*>(floats);
                    for (int i = 0; i < model->MatrixCount; ++i) {
                        Matrix34D& d = doubles.emplace_back();
                        for (int r = 0; r < 3; ++r)
                            for (int c = 0; c < 4; ++c) d.m[r][c] = source[i].m[r][c];
                    }
                    model->Matrices = doubles.data();
                    DrawSettings.ModelDoublePrecision = 1;
                }
                drawn = MV1_DrawModelMeshes(model) == 0;
                g_shaderSets = D3D9ModelShaderSets;
                DrawSettings.ModelDoublePrecision = 0;
                model->Matrices = floats;
                BASEIMAGE captured{};
                AllocBaseImageWithFormat(ScreenWidth, ScreenHeight, GetPresetColorFormat(4), &captured);
                if (drawn && CaptureDrawScreenToImage(0, 0, ScreenWidth, ScreenHeight, &captured) == 0)
                    for (int y = 0; y < ScreenHeight; ++y)
                        for (int x = 0; x < ScreenWidth; ++x)
                            screen->Rgb.push_back(ReadBaseImagePixelARGB(&captured, x, y) & 0xFFFFFF);
                ReleaseBaseImage(&captured);
            }
        }
        // Ending the library deletes the model's handles while the builder still holds their arrays.
        TerminateLibrary();
    }
    System_ClearEndRequest();
    if (scene.ShaderModel != nullptr) unsetenv("RAZOD_D3D9_SHADER_MODEL");
    return drawn && screen->Rgb.size() == static_cast<std::size_t>(ScreenWidth * ScreenHeight);
}

int ChannelDistance(std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        d = std::max(d, std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)));
    return d;
}

// Writes a screen as a PPM file (for a failed comparison).
void WritePpm(const char* path, const Screen& s) {
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return;
    std::fprintf(f, "P6\n%d %d\n255\n", ScreenWidth, ScreenHeight);
    for (std::uint32_t v : s.Rgb) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                                      static_cast<unsigned char>(v)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

// How far pixel (x, y) of one screen is from the other: the nearest of the other's pixel there and its eight
// neighbours, so an edge or a toon band that the two pipelines put one pixel apart counts as equal.
int NearestDistance(const Screen& reference, const Screen& checked, int x, int y) {
    const std::uint32_t c = checked.Rgb[static_cast<std::size_t>(y * ScreenWidth + x)];
    int best = 255;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= ScreenWidth || ny >= ScreenHeight) continue;
            best = std::min(best, ChannelDistance(reference.Rgb[static_cast<std::size_t>(ny * ScreenWidth + nx)], c));
        }
    return best;
}

TEST(ModelGolden, Direct3D11ShadersDrawTheModelAsTheFixedFunctionPipelineDoes) {
    Screen d3d11, d3d9;
    ASSERT_TRUE(DrawWith(3, GraphicsApi_D3D11, &d3d11)) << "the model was drawn on Direct3D 11";
    ASSERT_TRUE(DrawWith(1, GraphicsApi_D3D9, &d3d9)) << "the model was drawn on Direct3D 9";
    int worst = 0, worstX = 0, worstY = 0, lit = 0;
    for (int y = 0; y < ScreenHeight; ++y)
        for (int x = 0; x < ScreenWidth; ++x) {
            if (d3d9.Rgb[static_cast<std::size_t>(y * ScreenWidth + x)] != 0) ++lit;
            const int d = std::max(NearestDistance(d3d9, d3d11, x, y), NearestDistance(d3d11, d3d9, x, y));
            if (d > worst) worst = d, worstX = x, worstY = y;
        }
    EXPECT_GT(lit, 5 * 100 * 100) << "the quads were drawn";
    EXPECT_LE(worst, 4) << "at " << worstX << ", " << worstY << ": Direct3D 11 " << std::hex
                        << d3d11.Rgb[static_cast<std::size_t>(worstY * ScreenWidth + worstX)] << ", Direct3D 9 "
                        << d3d9.Rgb[static_cast<std::size_t>(worstY * ScreenWidth + worstX)];
    if (HasFailure()) {
        WritePpm("model-golden-d3d11.ppm", d3d11);
        WritePpm("model-golden-d3d9.ppm", d3d9);
    }
}

// The worst nearest-pixel distance between two screens inside [x0, x1) x [y0, y1), with where it lies.
struct Worst {
    int Distance = 0, X = 0, Y = 0;
};
Worst WorstDistance(const Screen& a, const Screen& b, int x0 = 0, int y0 = 0, int x1 = ScreenWidth,
                    int y1 = ScreenHeight) {
    Worst w;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const int d = std::max(NearestDistance(a, b, x, y), NearestDistance(b, a, x, y));
            if (d > w.Distance) w = Worst{d, x, y};
        }
    return w;
}

// How many pixels of two screens differ by more than 16 levels in a channel.
int ClearlyDifferentPixels(const Screen& a, const Screen& b) {
    int count = 0;
    for (std::size_t i = 0; i < a.Rgb.size(); ++i) count += ChannelDistance(a.Rgb[i], b.Rgb[i]) > 16 ? 1 : 0;
    return count;
}

// How much redder the plain quad's left column of normal-map texels is than its right column (on average).
int ColumnContrast(const Screen& s) {
    long left = 0, right = 0;
    int count = 0;
    for (int y = 185; y < 295; ++y, count += 20)
        for (int x = 0; x < 20; ++x) {
            left += s.Rgb[static_cast<std::size_t>(y * ScreenWidth + 75 + x)] >> 16 & 0xFF;
            right += s.Rgb[static_cast<std::size_t>(y * ScreenWidth + 165 + x)] >> 16 & 0xFF;
        }
    return static_cast<int>((left - right) / count);
}

// The model on Direct3D 9 through its model shaders draws what Direct3D 11 draws: plain vertex lighting with and
// without fog, per-pixel lighting of six lights on an adapter with shader model 3.0, materials with a normal map,
// and an added colour with the colour multiplied by alpha. Five of the six lists take the shaders (the
// CPU-skinned one keeps the fixed-function path). What a case adds to the scene of its baseline takes effect on
// both back ends.
TEST(ModelGolden, Direct3D9ModelShadersDrawAsDirect3D11) {
    struct Case {
        const char* Name;
        SceneOptions Scene;
        bool PerPixel;
        int Baseline;  // the case of the same scene without the normal map or the added colour; -1 none
    };
    const Case cases[] = {
        {"vertex lighting", {false, false, "2"}, false, -1},
        {"vertex lighting and fog", {true, false, "2"}, false, -1},
        {"shader model 3.0 with three lights or fewer", {true, false, "3"}, false, -1},
        {"per-pixel lighting of six lights", {false, true, "3"}, true, -1},
        {"per-pixel lighting with fog", {true, true, "3"}, true, -1},
        // Vertex lighting lights the vertices: the normal map takes no part in it.
        {"normal map, vertex lighting", {false, false, "2", true}, false, -1},
        {"per-pixel lighting from behind with fog", {true, true, "3", false, false, true}, true, -1},
        {"normal map, per-pixel lighting from behind with fog", {true, true, "3", true, false, true}, true, 6},
        {"added colour, multiplied by alpha", {false, false, "2", false, true}, false, 0},
    };
    constexpr std::size_t CaseCount = std::size(cases);
    std::vector<Screen> screens[2];  // by case: Direct3D 11, Direct3D 9
    for (std::size_t i = 0; i < CaseCount; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.Name);
        Screen& d3d11 = screens[0].emplace_back();
        Screen& d3d9 = screens[1].emplace_back();
        ASSERT_TRUE(DrawWith(3, GraphicsApi_D3D11, &d3d11, false, false, c.Scene));
        ASSERT_TRUE(DrawWith(1, GraphicsApi_D3D9, &d3d9, false, false, c.Scene));
        EXPECT_EQ(c.PerPixel ? g_shaderSets.PerPixel : g_shaderSets.Plain, 5) << "the lists drawn with the shaders";
        EXPECT_EQ(c.PerPixel ? g_shaderSets.Plain : g_shaderSets.PerPixel, 0);
        // Without an added colour or the alpha factor, each list draws with its pixel shader's lean copy.
        EXPECT_EQ(g_shaderSets.Lean, c.Scene.AddedColour ? 0 : 5);
        // Direct3D 9 lights the CPU-skinned quad at its vertices, Direct3D 11 per pixel: with lighting short of
        // the ramp's last step their bands differ in shape, and that quad is left out.
        Screen compared11 = d3d11, compared9 = d3d9;
        if (c.PerPixel && c.Scene.LightsBehind)
            for (int y = 160; y < 340; ++y)
                for (int x = 420; x < 570; ++x)
                    compared11.Rgb[static_cast<std::size_t>(y * ScreenWidth + x)] =
                        compared9.Rgb[static_cast<std::size_t>(y * ScreenWidth + x)] = 0;
        const Worst w = WorstDistance(compared11, compared9);
        EXPECT_LE(w.Distance, 4) << "at " << w.X << ", " << w.Y << ": Direct3D 11 " << std::hex
                                 << d3d11.Rgb[static_cast<std::size_t>(w.Y * ScreenWidth + w.X)] << ", Direct3D 9 "
                                 << d3d9.Rgb[static_cast<std::size_t>(w.Y * ScreenWidth + w.X)];
        for (int api = 0; api < 2 && c.Baseline >= 0; ++api) {
            SCOPED_TRACE(api == 0 ? "Direct3D 11" : "Direct3D 9");
            const Screen& baseline = screens[api][static_cast<std::size_t>(c.Baseline)];
            const Screen& drawn = screens[api][i];
            if (c.Scene.NormalMap) {
                // The map bends the light block by block across the plain quad and the toon type 1 quad. Its
                // left column leans its normals against the light's way (the library's light runs to the right),
                // its right column with it: the map lights the plain quad's left edge more and its right edge less.
                EXPECT_GT(ClearlyDifferentPixels(baseline, drawn), 120 * 120 / 2);
                const int contrast = ColumnContrast(drawn), without = ColumnContrast(baseline);
                EXPECT_GT(contrast - without, 20) << "left against right: " << contrast << " with the map, " << without
                                                  << " without";
                continue;
            }
            // Over black, the plain quad's colour c (the baseline's) becomes min(c + added, 1) x a x a: the colour
            // with the added colour, multiplied by alpha, then blended by alpha.
            int worst = 0;
            for (int y = 190; y < 290; ++y)
                for (int x = 80; x < 180; ++x) {
                    const std::uint32_t base = baseline.Rgb[static_cast<std::size_t>(y * ScreenWidth + x)];
                    const std::uint32_t got = drawn.Rgb[static_cast<std::size_t>(y * ScreenWidth + x)];
                    for (int ch = 0; ch < 3; ++ch) {
                        const int shift = 16 - 8 * ch;
                        const int added = std::min(static_cast<int>(base >> shift & 0xFF) + AddedColour[ch], 255);
                        const int expected = static_cast<int>(std::lround(added * TranslucentAlpha * TranslucentAlpha));
                        worst = std::max(worst, std::abs(static_cast<int>(got >> shift & 0xFF) - expected));
                    }
                }
            EXPECT_LE(worst, 2) << "the plain quad's colour with the added colour, multiplied by alpha";
        }
        if (HasFailure()) {
            WritePpm("model-shaders-d3d11.ppm", d3d11);
            WritePpm("model-shaders-d3d9.ppm", d3d9);
            return;
        }
    }
}

// The plain lit material (the first quad, no toon) draws through the shaders as through the fixed-function
// pipeline, with and without fog.
TEST(ModelGolden, Direct3D9ModelShadersDrawPlainLightingAsTheFixedFunctionPipeline) {
    for (const bool fog : {false, true}) {
        SCOPED_TRACE(fog ? "fog" : "no fog");
        Screen shaders, fixed;
        ASSERT_TRUE(DrawWith(1, GraphicsApi_D3D9, &shaders, false, false, SceneOptions{fog, false, "2"}));
        ASSERT_TRUE(DrawWith(1, GraphicsApi_D3D9, &fixed, false, false, SceneOptions{fog, false, nullptr}));
        EXPECT_EQ(g_shaderSets.Plain + g_shaderSets.PerPixel, 0) << "shader model 1.1 draws without shaders";
        const Worst w = WorstDistance(shaders, fixed, 60, 170, 200, 310);
        EXPECT_LE(w.Distance, 4) << "at " << w.X << ", " << w.Y << ": shaders " << std::hex
                                 << shaders.Rgb[static_cast<std::size_t>(w.Y * ScreenWidth + w.X)] << ", fixed "
                                 << fixed.Rgb[static_cast<std::size_t>(w.Y * ScreenWidth + w.X)];
        EXPECT_NE(shaders.Rgb[static_cast<std::size_t>(240 * ScreenWidth + 130)], 0u) << "the quad was drawn";
        if (HasFailure()) {
            WritePpm("model-plain-shaders.ppm", shaders);
            WritePpm("model-plain-fixed.ppm", fixed);
            return;
        }
    }
}

// The model's matrices as doubles (the world matrix and the bones folded with the view matrix in double
// precision on Direct3D 11, converted on the fixed-function path) draw what the single-precision ones draw, the
// lights included, under a camera that turns the view.
TEST(ModelGolden, DoublePrecisionMatricesDrawAsSinglePrecisionOnes) {
    for (const auto& [kind, api] : {std::pair{3, GraphicsApi_D3D11}, std::pair{1, GraphicsApi_D3D9}}) {
        SCOPED_TRACE(api == GraphicsApi_D3D11 ? "Direct3D 11" : "Direct3D 9");
        Screen single, twice;
        ASSERT_TRUE(DrawWith(kind, api, &single, false, true));
        ASSERT_TRUE(DrawWith(kind, api, &twice, true, true));
        int worst = 0, worstX = 0, worstY = 0;
        for (int y = 0; y < ScreenHeight; ++y)
            for (int x = 0; x < ScreenWidth; ++x) {
                const int d = std::max(NearestDistance(single, twice, x, y), NearestDistance(twice, single, x, y));
                if (d > worst) worst = d, worstX = x, worstY = y;
            }
        EXPECT_LE(worst, 1) << "at " << worstX << ", " << worstY << ": single " << std::hex
                            << single.Rgb[static_cast<std::size_t>(worstY * ScreenWidth + worstX)] << ", double "
                            << twice.Rgb[static_cast<std::size_t>(worstY * ScreenWidth + worstX)];
    }
}

}  // namespace
}  // namespace ModelTesting
