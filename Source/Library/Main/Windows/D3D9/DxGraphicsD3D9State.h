// The Direct3D 9 back end's device-state cache, blend pipeline and 2D vertex batch. Main thread only.
//
// Every state goes through a setter of the cache: without a device it returns 0 or -1; a value equal to the
// cache returns 0 unless refreshAll is set; otherwise the pending batch and any held-back model draw are drawn
// out (not while refreshAll), the state is sent and, when the call succeeded, stored (a failed call leaves the
// cache as it was and returns -1), and stateChanged is raised. The blend pipeline turns the draw settings (blend
// mode, image, blend image and its kind, modulation flags) into render states, texture stages and samplers.
// The batch keeps pre-transformed vertices in three arrays, one per vertex format, and draws them with
// DrawPrimitiveUP only when it must (full, another primitive type, or a state change).
#pragma once

#include <cstdint>

#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"

namespace RaZod {

// ---- the blend-mode table and the stage programs ----

// One row of the blend-mode table (factors as D3DBLEND, operations as D3DBLENDOP; -1 = none sent).
struct D3D9BlendRow {
    int Src, Dest, Op, SrcAlpha, DestAlpha, OpAlpha;
    int StageKind;
    int BlendOn, Separate, Discard;
};
constexpr int D3D9BlendModeCount = 38;
extern const D3D9BlendRow D3D9BlendTable[D3D9BlendModeCount];
// The code table of the custom-blend words (factors and operations alike): code 0-11 -> Direct3D value.
int Graphics_D3D9_CustomBlendCode(int code);

// One stage record of a program; -1 leaves that stage value as it is.
struct D3D9StageRecord {
    int TexCoord, ResultTemp;
    int AlphaArg1, AlphaArg2, AlphaOp, ColorArg1, ColorArg2, ColorOp;
};
constexpr int D3D9MaxProgramStages = 15;
// A stage program: its records, then the terminator record (both operations DISABLE).
struct D3D9StageProgram {
    int Count;
    D3D9StageRecord Records[D3D9MaxProgramStages + 1];
};
// The program of stage kind 0-6, blend image (0 none, 1-3 blend kind + 1), colour and alpha modulation and image
// kind 0-2 (Count 0 where the table has none).
D3D9StageProgram Graphics_D3D9_StageProgram(int stageKind, int blendImage, int colourModulate, int alphaModulate,
                                            int imageKind);
// The untextured program of a stage kind (one stage, two for kind 6; blend mode 3 without native subtraction
// has its own), with the terminator.
D3D9StageProgram Graphics_D3D9_UntexturedProgram(int stageKind, int subtractSubstitute);
// The record of a letter of the record table ('A'-'Z', 'a'-'z', '0'-'8'); false for other characters.
bool Graphics_D3D9_StageRecordOf(char letter, D3D9StageRecord* out);

// ---- setters ----

// Draws out the batch and any held-back model draw before a state changes (not while everything is re-sent).
void Graphics_D3D9_FlushBeforeStateChange();

int Graphics_D3D9_ApplyZEnable(int on);
int Graphics_D3D9_ApplyZWriteEnable(int on);
int Graphics_D3D9_ApplyZFunc(int function);
int Graphics_D3D9_ApplyDepthBias(int bias);
int Graphics_D3D9_ApplyFillMode(int mode);
int Graphics_D3D9_ApplyCullMode(int mode);  // 0 none, 1 back, 2 front
int Graphics_D3D9_ApplyShadeMode(int mode);
int Graphics_D3D9_ApplySpecularEnable(int on);
int Graphics_D3D9_ApplyLightingEnable(int on);
int Graphics_D3D9_ApplyAmbient(Win32::D3DCOLOR color);
int Graphics_D3D9_ApplyDiffuseFromVertex(int on);
int Graphics_D3D9_ApplySpecularFromVertex(int on);
int Graphics_D3D9_ApplyFogEnable(int on);
int Graphics_D3D9_ApplyFogVertexMode(int mode);
int Graphics_D3D9_ApplyFogColor(Win32::D3DCOLOR color);
int Graphics_D3D9_ApplyFogStartEnd(float start, float end);
int Graphics_D3D9_ApplyFogDensity(float density);
int Graphics_D3D9_ApplyMaterial(const Win32::D3DMATERIAL9* material);
int Graphics_D3D9_ApplyLight(int index, const Win32::D3DLIGHT9* light);
int Graphics_D3D9_ApplyLightEnable(int index, int on);
int Graphics_D3D9_ApplyViewMatrix(const Win32::D3DMATRIX* matrix);
int Graphics_D3D9_ApplyWorldMatrix(const Win32::D3DMATRIX* matrix);
int Graphics_D3D9_ApplyTextureTransform(int use, const Win32::D3DMATRIX* matrix, int stage);
int Graphics_D3D9_ApplyTextureAddress(int mode, int sampler);
int Graphics_D3D9_ApplyTextureAddressU(int mode, int sampler);
int Graphics_D3D9_ApplyTextureAddressV(int mode, int sampler);
int Graphics_D3D9_ApplyTextureAddressW(int mode, int sampler);
int Graphics_D3D9_ApplyTextureAddressUVW(int u, int v, int w, int sampler);
int Graphics_D3D9_ApplyDrawFilterMode(int mode);
int Graphics_D3D9_ApplySamplerFilter(int sampler, int kind, int value);
int Graphics_D3D9_ApplyMaxAnisotropy(int value, int sampler);
int Graphics_D3D9_ApplyStageIndexIdentity();
int Graphics_D3D9_ApplyViewport(const Win32::D3DVIEWPORT9* viewport);
int Graphics_D3D9_ApplyViewportRect(int x1, int y1, int x2, int y2);
int Graphics_D3D9_ApplyScissorRect(const Win32::RECT* rect);
int Graphics_D3D9_ApplyRenderTarget(Win32::IDirect3DSurface9* surface, int index);
int Graphics_D3D9_ApplyFVF(Win32::DWORD fvf);
int Graphics_D3D9_ApplyVertexDeclaration(Win32::IDirect3DVertexDeclaration9* declaration);
int Graphics_D3D9_ApplyIndexBuffer(Win32::IDirect3DIndexBuffer9* buffer);
int Graphics_D3D9_ApplyVertexBuffer(Win32::IDirect3DVertexBuffer9* buffer, int stride);
int Graphics_D3D9_ApplyDefaultStates();
int Graphics_D3D9_BeginScene();
// Light ambient x material ambient into the light blocks' ambient registers, then the global ambient term.
int Graphics_D3D9_UpdateLightingConstants();

// ---- the blend pipeline ----

// A caller's description of the stages (Graphics_D3D9_ApplyUserBlendInfo).
struct D3D9UserBlendInfo {
    int AlphaTestEnable, AlphaRef, AlphaFunc;
    int AlphaBlendEnable, SeparateAlphaBlendEnable;
    Win32::D3DCOLOR TextureFactor;
    int SrcBlend, DestBlend, BlendOp, SrcBlendAlpha, DestBlendAlpha, BlendOpAlpha;
    int StageCount;
    struct Stage {
        void* Texture;  // a texture object, or with resolveHandles a graph handle's value
        D3D9StageRecord Record;
    } Stages[16];
};

int Graphics_D3D9_ApplyBlendPipeline(const D3D9UserBlendInfo* description, int texturesOnly, int resolveHandles,
                                     int useShader);
int Graphics_D3D9_ApplyUserBlendInfo(const D3D9UserBlendInfo* description, int texturesOnly, int resolveHandles,
                                     int useShader);
// The back end's white 1 x 1 texture, made on first need (the untextured programs of stage kinds 3 and 6).
Win32::IDirect3DTexture9* Graphics_D3D9_WhiteTexture();
void Graphics_D3D9_ReleaseWhiteTexture();

// ---- set-up and re-sends ----

int Graphics_D3D9_InitializeDrawState();
int Graphics_D3D9_ReapplyFrontEndSettings();
int Graphics_D3D9_ReapplyAllStates();

// ---- the 2D vertex batch ----

constexpr int D3D9BatchArrayBytes = 65536;
constexpr int D3D9BatchCapacity[3] = {3225, 2340, 1638};
constexpr int D3D9BatchStride[3] = {20, 28, 40};
constexpr Win32::DWORD D3D9BatchFvf[3] = {0x44, 0x144, 0x2C4};

struct D3D9VertexBatch {
    int Format;          // 0 untextured, 1 textured, 2 blend-textured
    int PrimitiveType;   // D3DPRIMITIVETYPE
    int VertexCount;
    std::uint8_t* WritePosition;
    std::uint32_t DrawColour;
    int DrawNothing;
    alignas(16) std::uint8_t Arrays[3][D3D9BatchArrayBytes];
};

extern D3D9VertexBatch D3D9Batch;

// The primitive count of n vertices of a primitive type.
int Graphics_D3D9_PrimitiveCount(int primitiveType, int vertexCount);
int Graphics_D3D9_FlushVertexBatch(int async);
int Graphics_D3D9_FlushVertexBatchOnMainThread();
// Vertex type 0-3 -> FVF 0x144, 0x44, 0x144, 0x2C4 through Graphics_D3D9_ApplyFVF.
int Graphics_D3D9_ApplyVertexType(int type);
int Graphics_D3D9_EndScene();
// Pre-fills every slot (z 0, rhw 1, specular white in the blend array) and empties the batch.
void Graphics_D3D9_SetupVertexBatch();
// The alpha of the blend-textured vertices' specular colour (255 after set-up; the wipe's scale stages read it),
// written into every slot of that array when it changes (the batch must be empty).
void Graphics_D3D9_SetBlendSpecularAlpha(int alpha);
// Chooses the format (the write position goes to the start of its array; the batch must be empty).
void Graphics_D3D9_SelectBatchFormat(int format);
// Makes room for `vertexCount` vertices of a primitive type (flushing first when the type differs or they do not
// fit) and returns where to write them; the count and write position then take them in.
std::uint8_t* Graphics_D3D9_ReserveVertices(int primitiveType, int vertexCount);

}  // namespace RaZod
