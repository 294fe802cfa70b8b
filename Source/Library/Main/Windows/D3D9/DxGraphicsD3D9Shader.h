// The Direct3D 9 back end's shaders: the shader packs, the shader-constant store with its layers, the built-in
// and model shaders, the model shader-variant indices and the vertex declarations. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Win32/d3d9/D3D9.h"

namespace RaZod {

// ---- the shader-constant store ----

// Constant kinds: 0 vertex float, 1 vertex int, 2 vertex bool, 3 pixel float, 4 pixel int, 5 pixel bool.
constexpr int D3D9ConstantKindCount = 6;
constexpr int D3D9ConstantLayerCount = 4;

// One layer of one kind (also the shape of the values last sent).
struct D3D9ConstantLayer {
    std::uint16_t Ranges[256][2];  // start, end (exclusive); sorted and disjoint
    std::uint32_t RangeCount;
    std::uint32_t RegisterCount;
    std::uint32_t UnitSize;  // bytes per register
    std::uint8_t Values[256 * 16];
};

struct D3D9ShaderConstantStore {
    std::uint32_t LayerActive[D3D9ConstantLayerCount];
    std::uint32_t ActiveMask;
    D3D9ConstantLayer Layers[D3D9ConstantKindCount][D3D9ConstantLayerCount];
    std::uint8_t Used[D3D9ConstantKindCount][D3D9ConstantLayerCount][256];
    D3D9ConstantLayer Current[D3D9ConstantKindCount];
    std::uint8_t Winner[D3D9ConstantKindCount][256];  // 255: no layer
};

extern D3D9ShaderConstantStore D3D9ShaderConstants;

int Graphics_D3D9_ShaderConstants_Init(D3D9ShaderConstantStore* store);
int Graphics_D3D9_ShaderConstants_Set(D3D9ShaderConstantStore* store, int kind, int layer, int start, int count,
                                      const void* data, int listFlag);
int Graphics_D3D9_ShaderConstants_Unset(D3D9ShaderConstantStore* store, int kind, int layer, int start, int count);
int Graphics_D3D9_ShaderConstants_SelectLayers(D3D9ShaderConstantStore* store, std::uint32_t mask);
int Graphics_D3D9_ShaderConstants_MarkRange(D3D9ConstantLayer* layer, int add, int start, int count);
int Graphics_D3D9_ShaderConstants_Upload(D3D9ShaderConstantStore* store, int kind, int start, const void* data,
                                         int count);

// ---- shader packs ----

// 1 when the packs are unpacked (also when they already were), 0 on failure.
int Graphics_D3D9_ShaderCode_UnpackBase();
int Graphics_D3D9_ShaderCode_ReleaseBase();
// Replaces the packs the program carries (Base64 texts, decoded in place) by other ones; null texts go back to
// the program's own. Releases what was unpacked.
void Graphics_D3D9_ShaderCode_UsePacks(char* base, char* modelTable, char* modelArchive);
// The same for the graph filters' packs: the channel-mixing variant table and the filter archive.
void Graphics_D3D9_ShaderCode_UseFilterPacks(char* table, char* archive);
// The filter archive while the packs are unpacked, else null.
struct Archive;
Archive* Graphics_D3D9_ShaderCode_FilterArchive();
// A precompiled channel-mixing variant (0-511) and its size; null when absent.
const std::uint8_t* Graphics_D3D9_ShaderCode_FilterVariant(int index, int* size);

// The code of a model shader slot while the packs are unpacked (table 0 plain vertex, 1 plain pixel, 2 per-pixel
// vertex, 3 per-pixel pixel, by variant code), in whole words with a zero tail; empty when the packs hold none.
std::vector<std::uint32_t> Graphics_D3D9_ShaderCode_ModelCode(int table, int code);

// ---- built-in and model shaders ----

struct D3D9BaseShaders {
    Win32::IDirect3DVertexShader9* Base2DVertex;
    Win32::IDirect3DPixelShader9* Untextured[14];   // type * 2 + ach
    Win32::IDirect3DPixelShader9* Textured[224];    // ach + 2 igtalpha + 4 igcolor + 8 (type + 7 blend)
    Win32::IDirect3DPixelShader9* Mask;
    Win32::IDirect3DPixelShader9* MaskChannel[4];   // a, r, g, b
    Win32::IDirect3DPixelShader9* MaskChannelReverse[4];
};

extern D3D9BaseShaders D3D9Shaders;

// The model shader-variant indices the lighting, fog and shadow settings select.
struct D3D9ShaderVariantIndex {
    int Vertex;
    int Pixel;
    int Fog;
    int PerPixel;
    int MoreThanThreeLights;
};

extern D3D9ShaderVariantIndex D3D9ShaderVariant;

// How often Graphics_D3D9_SetupModelShader set model shaders: a plain pair, a per-pixel-lighting pair.
struct D3D9ModelShaderCounts {
    long long Plain;
    long long PerPixel;
    long long Lean;  // of those, drawn with a pixel shader's lean copy
};

extern D3D9ModelShaderCounts D3D9ModelShaderSets;

int Graphics_D3D9_CreateBaseShaders();
int Graphics_D3D9_ReleaseBaseShaders();
// 1 when the model shaders of the variants are set, 0 when not (-1 arguments: none).
int Graphics_D3D9_SetupModelShader(int vertexVariant, int perPixelVertexVariant, int pixelVariant,
                                   int perPixelPixelVariant);
// The parts of a model pixel shader that do nothing under pixel register c22 (x the alpha-multiplied switch, yzw
// the additive colour): a black additive colour, the switch 0. The shader set then is a copy without them.
enum { D3D9ModelPixel_DropAdditiveColor = 1, D3D9ModelPixel_DropAlphaMultiplied = 2 };
int Graphics_D3D9_ModelPixelDrops(const float c22[4]);
void Graphics_D3D9_RecomputeShaderVariantIndex();

// ---- vertex declarations ----

constexpr int D3D9BatchDeclarationCount = 12;
constexpr int D3D9ModelDeclarationCount = 54;

struct D3D9VertexDeclarations {
    Win32::IDirect3DVertexDeclaration9* Model[D3D9ModelDeclarationCount];  // L * 27 + S * 9 + T
    Win32::IDirect3DVertexDeclaration9* Batch[D3D9BatchDeclarationCount];
};

extern D3D9VertexDeclarations D3D9Declarations;

// The element lists (ending with the end element): of batch vertex type 0-11, and of model layout L, skinning S
// and texture-coordinate count T; the number of elements before the end.
int Graphics_D3D9_BatchDeclarationElements(int type, Win32::D3DVERTEXELEMENT9* out);
int Graphics_D3D9_ModelDeclarationElements(int layout, int skinning, int texCoords, Win32::D3DVERTEXELEMENT9* out);
int Graphics_D3D9_CreateVertexDeclarations();
int Graphics_D3D9_ReleaseVertexDeclarations();

// ---- the cache's shader and declaration setters ----

int Graphics_D3D9_ApplyVertexShader(Win32::IDirect3DVertexShader9* shader, int user);
int Graphics_D3D9_ApplyPixelShader(Win32::IDirect3DPixelShader9* shader, int user);
int Graphics_D3D9_ApplyVertexShaderNone(int keep);
int Graphics_D3D9_ApplyPixelShaderNone(int keep);

}  // namespace RaZod
