// The Direct3D 11 back end's shaders and vertex formats: the shader packs and their code slots, the light
// combination tables, the built-in shader objects, the standard-3D shader choice, the shader blit with its
// simple-transfer states, the input layouts and the 2D batch buffer. Main thread only, except the unpacking of the
// on-demand packs (under the graph handle type's lock).
#pragma once

#include <cstdint>

#include "Library/Main/DxArchive_.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11.h"
#include "Library/Main/Windows/DxLightCombinations.h"

namespace RaZod {

// One code of a pack: where it lies in the unpacked block and its size (0: absent).
struct D3D11ShaderCodeSlot {
    const std::uint8_t* Code;
    int Size;
};

constexpr int D3D11BaseCodeCount = 259;
constexpr int D3D11FilterCodeCount = 512;
constexpr int D3D11Normal3DCodeCount = 2822;
constexpr int D3D11ModelCodeCount = 2476;

// The slots of the standard-3D pack, in pack order: pixel-lighting vertex and pixel, shadow-pass vertex, unlit
// vertex, vertex-lighting vertex, shadow-pass pixel, unlit pixel, vertex-lighting pixel.
enum D3D11Normal3DGroup { D3D11N3_PixelLightingVertex, D3D11N3_PixelLightingPixel, D3D11N3_ShadowVertex,
                          D3D11N3_UnlitVertex, D3D11N3_VertexLightingVertex, D3D11N3_ShadowPixel, D3D11N3_UnlitPixel,
                          D3D11N3_VertexLightingPixel, D3D11N3_GroupCount };
extern const int D3D11Normal3DGroupSizes[D3D11N3_GroupCount];

struct D3D11ShaderCodeState {
    // base pack
    D3D11ShaderCodeSlot StandardVertex[8];
    D3D11ShaderCodeSlot UntexturedPixel[14];
    D3D11ShaderCodeSlot TexturedPixel[224];  // table x 56 + kind x 8 + F x 4 + V x 2 + general
    D3D11ShaderCodeSlot MaskPixel, ReverseMaskPixel;
    D3D11ShaderCodeSlot MaskChannelPixel[4], ReverseMaskChannelPixel[4];  // channels a, r, g, b
    D3D11ShaderCodeSlot TransferVertex, TransferVertex8, TransferPixel;
    D3D11ShaderCodeSlot Filter[D3D11FilterCodeCount];
    Archive FilterArchive;
    // on-demand packs
    D3D11ShaderCodeSlot Normal3D[D3D11Normal3DCodeCount];  // by group, in pack order
    D3D11ShaderCodeSlot Model[D3D11ModelCodeCount];
    int BaseUnpacked, Normal3DUnpacked, ModelUnpacked;

    LightCombinationTables Lights;  // built before any pack is read
};
extern D3D11ShaderCodeState D3D11ShaderCode;

// The code slot of a standard-3D group's entry (null past the group).
const D3D11ShaderCodeSlot* Graphics_D3D11_Normal3DCode(D3D11Normal3DGroup group, int index);

// The built-in shader objects besides the standard 2D tables (D3D11PixelShaders, D3D11StandardVertexShaders).
struct D3D11BuiltInShaderObjects {
    Win32::ID3D11PixelShader* Mask;
    Win32::ID3D11PixelShader* ReverseMask;
    Win32::ID3D11PixelShader* MaskChannel[4];
    Win32::ID3D11PixelShader* ReverseMaskChannel[4];
    Win32::ID3D11VertexShader* TransferVertex;
    Win32::ID3D11VertexShader* TransferVertex8;
    Win32::ID3D11PixelShader* TransferPixel;
    Win32::ID3D11DeviceChild* Normal3D[D3D11Normal3DCodeCount];  // vertex or pixel shader by group
    // Model shader objects by pack slot (the model renderer's tables say which slots are vertex shaders).
    Win32::ID3D11VertexShader* ModelVertex[D3D11ModelCodeCount];
    Win32::ID3D11PixelShader* ModelPixel[D3D11ModelCodeCount];
};
extern D3D11BuiltInShaderObjects D3D11Shaders;

// The simple-transfer states of the shader blit.
struct D3D11SimpleTransferStates {
    Win32::ID3D11BlendState* BlendCopy;
    Win32::ID3D11BlendState* BlendAlpha;
    Win32::ID3D11SamplerState* SamplerPoint;
    Win32::ID3D11SamplerState* SamplerLinear;
    Win32::ID3D11SamplerState* SamplerPointWrap;
    Win32::ID3D11RasterizerState* Rasterizer;
    Win32::ID3D11DepthStencilState* DepthStencil;
};
extern D3D11SimpleTransferStates D3D11TransferStates;

// The input layouts besides the standard ones (D3D11StandardInputLayouts) and the 2D batch buffer.
struct D3D11InputLayoutTables {
    Win32::ID3D11InputLayout* SimpleTransfer;
    Win32::ID3D11InputLayout* SimpleTransfer8;
    Win32::ID3D11InputLayout* Model[2][3];  // bump, skinning
};
extern D3D11InputLayoutTables D3D11InputLayouts;
extern Win32::ID3D11Buffer* D3D11BatchVertexBuffer;
constexpr int D3D11BatchVertexBufferBytes = 65536;

// ---- packs ----

// 1 when unpacked (also when already), 0 on failure (everything unpacked so far is released).
int Graphics_D3D11_ShaderCode_UnpackBase();
int Graphics_D3D11_ShaderCode_ReleaseBase();
int Graphics_D3D11_ShaderCode_UnpackNormal3D();
int Graphics_D3D11_ShaderCode_UnpackModel();
// Releases the on-demand packs' memory as well (library termination).
int Graphics_D3D11_ShaderCode_ReleaseAll();
// Replaces the packs the program carries (Base64 texts, decoded in place) by other ones; null texts go back to
// the program's own. Releases what was unpacked.
void Graphics_D3D11_ShaderCode_UsePacks(char* base, char* filterTable, char* filterArchive, char* normal3D,
                                        char* model);

// ---- shader objects ----

int Graphics_D3D11_ReleaseBaseShaders();
int Graphics_D3D11_Shader_Normal3DDraw_Setup();
// 0 when all `count` shaders were made; at the first failure ~index (negative).
int Graphics_D3D11_CreateVertexShaderArray(const D3D11ShaderCodeSlot* codes, Win32::ID3D11VertexShader** objects,
                                           int count);
int Graphics_D3D11_CreatePixelShaderArray(const D3D11ShaderCodeSlot* codes, Win32::ID3D11PixelShader** objects,
                                          int count);
int Graphics_D3D11_NeedsAlphaTestVariant(int alphaTestInUse, int mode);

// ---- the standard 2D pixel shaders' lean copies ----
//
// A copy of a table's shader (table: D3D11PixelTable, index: within its table) leaves out the parts a mask of
// D3D11Pixel2DDrop names. It draws the same pixels as the full shader while the pixel parameters make those parts
// do nothing, and only then is it chosen. Copies are made on first use (main thread) and released with the base
// shaders.
enum D3D11Pixel2DDrop {
    D3D11Pixel2D_DropAlphaTest = 1,        // the alpha test passes every pixel
    D3D11Pixel2D_DropAdditiveColor = 2,    // the additive colour is black
    D3D11Pixel2D_DropAlphaMultiplied = 4,  // the alpha-multiplied colour switch is off
};
// The parts that do nothing under the pixel-parameter bytes `params` (null: none), for the shaders with the
// general alpha test or with "greater" (general 0).
int Graphics_D3D11_Pixel2DDrops(int general, const std::uint8_t* params);
// The table's shader without the parts of `drops` (0: the full shader; the full one also when the copy cannot be
// made); null for an entry out of range or before the base shaders exist.
Win32::ID3D11PixelShader* Graphics_D3D11_Pixel2DShader(int table, int index, int drops);
// The table's shader for the pixel parameters as they stand.
Win32::ID3D11PixelShader* Graphics_D3D11_ChoosePixel2DShader(int table, int index);
// Before a draw: while the bound pixel shader is the last pipeline choice's (full or a copy), binds the one the
// pixel parameters now ask for (they may have changed since the choice).
void Graphics_D3D11_CommitPixel2DShader();
void Graphics_D3D11_ReleasePixel2DCopies();

// ---- the shader blit and its states ----

// Explicit vertices: x, y in destination pixels, three unused floats, eight u, v pairs.
struct D3D11BltVertex {
    float X, Y;
    float Unused[3];
    float Uv[8][2];
};

int Graphics_D3D11_ShaderBlt(Win32::ID3D11Texture2D* source, Win32::ID3D11ShaderResourceView* sourceView,
                             const Win32::RECT* sourceRect, Win32::ID3D11Texture2D* dest,
                             Win32::ID3D11RenderTargetView* destView, const Win32::RECT* destRect, int linear,
                             int alphaBlend, Win32::ID3D11PixelShader* pixelShader,
                             Win32::ID3D11VertexShader* vertexShader, Win32::ID3D11Texture2D* second,
                             Win32::ID3D11ShaderResourceView* secondView, const Win32::RECT* secondRect,
                             const D3D11BltVertex* vertices, int thirdSwitch,
                             Win32::ID3D11ShaderResourceView* thirdView, int wrap);
int Graphics_D3D11_ReleaseSimpleTransferStates();

// ---- input layouts and the batch buffer ----

// The element list of a vertex type (0-7), of the simple-transfer layouts (8: one coordinate pair, 9: eight) or
// of a model layout; the number of elements. Colour formats as the lists give them (before the colour-order
// switch).
int Graphics_D3D11_StandardLayoutElements(int type, Win32::D3D11_INPUT_ELEMENT_DESC* out);
int Graphics_D3D11_ModelLayoutElements(int bump, int skinning, Win32::D3D11_INPUT_ELEMENT_DESC* out);
int Graphics_D3D11_ReleaseBaseInputLayouts();
int Graphics_D3D11_InputLayout_Model_Create(int bump, int skinning);
int Graphics_D3D11_ReleaseModelInputLayouts();
int Graphics_D3D11_ReleaseBatchVertexBuffer();

}  // namespace RaZod
