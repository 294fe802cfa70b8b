// The Direct3D 11 back end's device-state cache, its constant buffers and its general vertex and index buffers.
//
// Every state the back end gives the pipeline passes through D3D11RenderStateCache: a setter returns -1 without
// a device, returns 0 at once when the value is unchanged (unless refreshAll is set), otherwise draws out the
// pending 2D batch and model draw, stores the value and marks it dirty. Sampler, rasterizer, depth-stencil and
// blend settings are kept as description keys and turned into state objects by
// Graphics_D3D11_CommitPendingStates right before each draw: keys of the common shapes share objects made
// once per device, any other key gets a one-off object released when it is replaced. Shader, view, buffer,
// layout, topology, viewport and render-target setters send at once. Main thread only, except the creation and
// deletion of constant-buffer records (a loading thread may make a user constant buffer).
#pragma once

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxMath.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11.h"

namespace RaZod {

constexpr int D3D11_SAMPLER_SLOTS = 16;
constexpr int D3D11_SHARED_SAMPLER_COUNT = 11664;
constexpr int D3D11_SHARED_RASTERIZER_COUNT = 64;
constexpr int D3D11_SHARED_DEPTH_STENCIL_COUNT = 36;
constexpr int D3D11_SHARED_BLEND_COUNT = 76;
constexpr int D3D11_CONSTANT_BUFFER_SLOTS = 14;
constexpr int D3D11_SHADER_RESOURCE_SLOTS = 128;
constexpr int D3D11_RENDER_TARGET_SLOTS = 8;
constexpr int D3D11_LIGHT_SLOTS = 6;

// The blend key: mode -1 the user's own description, 32 user blend factors, 0-37 a built-in mode; then the
// seven user-blend values (enable, colour source, colour destination, colour operation, alpha source, alpha
// destination, alpha operation) and keepDestAlpha.
struct D3D11BlendKey {
    int Mode;
    int User[7];
    int KeepDestAlpha;
};

struct D3D11Material {
    float Diffuse[4], Ambient[4], Specular[4], Emissive[4];
    float Power;
};

// The pixel-shader tables of the standard 2D drawing: four textured tables of 56 (7 kinds x 8) and the
// untextured one of 14. The shader objects are made with the shader packs; until then the slots stay null and
// the choice is only recorded.
enum D3D11PixelTable { D3D11PixelTable_Untextured, D3D11PixelTable_Textured, D3D11PixelTable_BlendGraph0,
                       D3D11PixelTable_BlendGraph1, D3D11PixelTable_BlendGraph2 };
struct D3D11StandardPixelShaderTables {
    Win32::ID3D11PixelShader* Textured[4][56];  // textured, blend-graph kinds 0, 1 and 2
    Win32::ID3D11PixelShader* Untextured[14];
};
extern D3D11StandardPixelShaderTables D3D11PixelShaders;

// One constant buffer: the header, then the system copy of its bytes in the same block.
struct D3D11ConstantBufferInfo {
    int Size;  // a multiple of 16
    Win32::ID3D11Buffer* Buffer;
    void* Data;
    int Changed;  // the system copy differs from the device's
    D3D11ConstantBufferInfo* Next;
    D3D11ConstantBufferInfo* Previous;
};

// The seven standard constant buffers in creation (and upload) order.
enum D3D11StandardBuffer { D3D11Buffer_Common, D3D11Buffer_ViewProjection, D3D11Buffer_TextureMatrices,
                           D3D11Buffer_LocalWorld, D3D11Buffer_PixelParams, D3D11Buffer_ShadowMapParams,
                           D3D11Buffer_FilterParams, D3D11Buffer_StandardCount };
extern const int D3D11StandardBufferSizes[D3D11Buffer_StandardCount];

struct D3D11ConstantBufferList {
    D3D11ConstantBufferInfo* Head;
    int Count;
    D3D11ConstantBufferInfo* Standard[D3D11Buffer_StandardCount];
};
extern D3D11ConstantBufferList D3D11ConstantBuffers;

// The general buffers for drawing outside the 2D batch: one vertex buffer and an index buffer per index size.
struct D3D11GeneralBufferState {
    Win32::ID3D11Buffer* VertexBuffer;
    int VertexBufferSize;
    Win32::ID3D11Buffer* IndexBuffer16;
    int IndexBuffer16Size;
    Win32::ID3D11Buffer* IndexBuffer32;
    int IndexBuffer32Size;
};
extern D3D11GeneralBufferState D3D11GeneralBuffers;

// What the last pipeline choice picked (the shader objects come with the shader packs).
struct D3D11PipelineChoice {
    int Table;  // D3D11PixelTable
    int Index;
    int BlendMode;  // the blend key's mode
    int ShaderKind;
    int Variant;    // the 2D batch's vertex variant: 0 untextured, 1 textured, 2 with a blend texture
    int Suppress;   // the batch discards what it draws
    int AlphaTestOn, AlphaTestMode, AlphaTestRef;
    int FactorColorSet;
    float FactorColor[4];
    int ViewCount;
};

struct D3D11RenderStateCacheState {
    // control
    int RefreshAll;
    int StateChanged;

    // samplers
    Win32::D3D11_SAMPLER_DESC SamplerKeys[D3D11_SAMPLER_SLOTS];
    int SamplerDirty[D3D11_SAMPLER_SLOTS];
    int AnySamplerDirty;
    Win32::ID3D11SamplerState* BoundSamplers[D3D11_SAMPLER_SLOTS];
    int SamplerOneOff[D3D11_SAMPLER_SLOTS];
    Win32::ID3D11SamplerState* SamplerObjects[D3D11_SHARED_SAMPLER_COUNT];
    int FilterIndexBuilt;
    int FilterIndex[256];
    int DrawFilterMode;
    int MaxAnisotropyAll;

    // rasterizer, depth-stencil, blend
    Win32::D3D11_RASTERIZER_DESC RasterizerKey;
    int RasterizerDirty;
    Win32::ID3D11RasterizerState* CurrentRasterizer;
    int RasterizerOneOff;
    Win32::ID3D11RasterizerState* RasterizerObjects[D3D11_SHARED_RASTERIZER_COUNT];
    Win32::D3D11_DEPTH_STENCIL_DESC DepthStencilKey;
    int DepthStencilDirty;
    Win32::ID3D11DepthStencilState* CurrentDepthStencil;
    int DepthStencilOneOff;
    Win32::ID3D11DepthStencilState* DepthStencilObjects[D3D11_SHARED_DEPTH_STENCIL_COUNT];
    D3D11BlendKey BlendKey;
    int BlendDirty;
    Win32::D3D11_BLEND_DESC UserBlendDesc;
    Win32::ID3D11BlendState* CurrentBlend;
    int BlendOneOff;
    Win32::ID3D11BlendState* BlendObjects[D3D11_SHARED_BLEND_COUNT];

    // shader stages and input assembly
    Win32::ID3D11ShaderResourceView* ShaderResources[D3D11_SHADER_RESOURCE_SLOTS];
    int AlphaTestEnabled, AlphaTestMode, AlphaTestRef, AlphaTestVariant;
    Win32::D3D11_PRIMITIVE_TOPOLOGY Topology;
    Win32::ID3D11Buffer* VsConstantBuffers[D3D11_CONSTANT_BUFFER_SLOTS];
    Win32::ID3D11Buffer* PsConstantBuffers[D3D11_CONSTANT_BUFFER_SLOTS];
    Win32::ID3D11VertexShader* VertexShader;
    int VertexShaderStandard;
    Win32::ID3D11GeometryShader* GeometryShader;
    Win32::ID3D11PixelShader* PixelShader;
    int PixelShaderStandard;
    Win32::ID3D11Buffer* IndexBuffer;
    Win32::DXGI_FORMAT IndexFormat;
    Win32::ID3D11InputLayout* InputLayout;
    Win32::ID3D11Buffer* VertexBuffer;
    int VertexStride;

    // output merger and rasterizer targets
    Win32::ID3D11Texture2D* RenderTargetTextures[D3D11_RENDER_TARGET_SLOTS];
    Win32::D3D11_TEXTURE2D_DESC RenderTargetDescs[D3D11_RENDER_TARGET_SLOTS];
    Win32::ID3D11RenderTargetView* RenderTargetViews[D3D11_RENDER_TARGET_SLOTS];
    Win32::ID3D11Texture2D* DepthTexture;
    Win32::D3D11_TEXTURE2D_DESC DepthDesc;
    Win32::ID3D11DepthStencilView* DepthView;
    Win32::D3D11_VIEWPORT Viewport;
    int TextureTransformUse;
    Matrix4 TextureTransform;

    // fog, lights and material
    int FogEnable, FogMode, FogColour;
    float FogStart, FogEnd, FogDensity;
    float GlobalAmbient[4];
    int HighestLight;
    int LightEnabled[D3D11_LIGHT_SLOTS];
    LightDescription Lights[D3D11_LIGHT_SLOTS];
    int LightingEnable, SpecularEnable;
    D3D11Material Material;
    float MaterialExtra[4];
    int DiffuseFromVertex, SpecularFromVertex;

    // draw settings of the 2D pipeline
    int BlendMode;
    int UserBlend[7];
    int AlphaTestTexture, AlphaChannelTexture;
    int DrawAlphaTestMode, DrawAlphaTestRef;
    int KeepDestAlpha;
    int ShaderSwitchFloat3, ShaderSwitchFloat, ShaderSwitchInt;
    int BlendGraphKind;
    int BlendGraphParams[2];
    int BlendGraphAlpha;
    Win32::ID3D11ShaderResourceView* DrawTexture;
    Win32::ID3D11ShaderResourceView* BlendTexture;
    int BlendTextureWidth, BlendTextureHeight;
    float BlendTextureInvWidth, BlendTextureInvHeight;
    int ChoiceNeeded, TextureChanged;

    D3D11PipelineChoice Choice;
};
extern D3D11RenderStateCacheState D3D11RenderStateCache;

// One row of the built-in blend table: shader kind, enable, colour source / destination / operation, alpha
// source / destination / operation (as the D3D11_BLEND and D3D11_BLEND_OP values), alpha-test column.
struct D3D11BlendRow {
    int Kind, Enable, Src, Dest, Op, SrcAlpha, DestAlpha, OpAlpha, Test;
};
extern const D3D11BlendRow D3D11BlendTable[38];

// ---- setters (0, or -1 without a device / for an index out of range) ----

int Graphics_D3D11_ApplyBlendMode(int mode, const int user[7], int keepDestAlpha);
int Graphics_D3D11_ApplyCullMode(int mode);
int Graphics_D3D11_ApplyFillMode(int mode);
int Graphics_D3D11_ApplyDepthBias(int bias);
int Graphics_D3D11_ApplyZEnable(int flag);
int Graphics_D3D11_ApplyZWriteEnable(int flag);
int Graphics_D3D11_ApplyZFunc(int func);
int Graphics_D3D11_ApplyTextureFilter(int filter, int sampler);
int Graphics_D3D11_ApplyDrawFilterMode(int mode);
int Graphics_D3D11_ApplyMaxAnisotropy(int value, int sampler);
int Graphics_D3D11_ApplyTextureAddressU(int mode, int sampler);
int Graphics_D3D11_ApplyTextureAddressV(int mode, int sampler);
int Graphics_D3D11_ApplyTextureAddressW(int mode, int sampler);
int Graphics_D3D11_ApplyTextureAddressUVW(int u, int v, int w, int sampler);
int Graphics_D3D11_ApplySamplerAddressKey(int mode, int sampler);
int Graphics_D3D11_ApplyDefaultStates();
int Graphics_D3D11_ApplyFogEnable(int flag);
int Graphics_D3D11_ApplyFogMode(int mode);
int Graphics_D3D11_ApplyFogColor(int colour);
int Graphics_D3D11_ApplyFogStartEnd(float start, float end);
int Graphics_D3D11_ApplyFogDensity(float density);
int Graphics_D3D11_UploadFogConstants();
int Graphics_D3D11_ApplyLightingEnable(int flag);
int Graphics_D3D11_ApplyLightEnable(int light, int flag);
int Graphics_D3D11_ApplyLight(int light, const LightDescription* record);
// extra: the first floats of the front end's material extension (null: zeros).
int Graphics_D3D11_ApplyMaterial(const D3D11Material* material, const float extra[4]);
int Graphics_D3D11_ApplyGlobalAmbient(const float ambient[4]);
int Graphics_D3D11_UpdateLightingConstants();
int Graphics_D3D11_ApplySpecularEnable(int flag);
int Graphics_D3D11_ApplyDiffuseFromVertex(int flag);
int Graphics_D3D11_ApplySpecularFromVertex(int flag);
int Graphics_D3D11_ApplyVertexScalarParam(float value);
int Graphics_D3D11_UploadViewportMatrix(const Matrix4* m);
int Graphics_D3D11_UploadProjectionMatrix(const Matrix4* m);
int Graphics_D3D11_ApplyViewMatrix(const Matrix4* m);
int Graphics_D3D11_ApplyWorldMatrix(const Matrix4* m);
int Graphics_D3D11_ApplyTextureTransform(int use, const Matrix4* m);
int Graphics_D3D11_UploadTextureTransform();
int Graphics_D3D11_ApplyFactorColor(const float colour[4]);
int Graphics_D3D11_ApplyAlphaMultipliedColorFlag(int flag);
int Graphics_D3D11_ApplyAlphaReference(int reference);
int Graphics_D3D11_ApplyAlphaTestMode(int mode);
int Graphics_D3D11_ApplyShaderResources(int first, int count, Win32::ID3D11ShaderResourceView* const* views);
int Graphics_D3D11_ApplyConstantBuffers(int first, int count, Win32::ID3D11Buffer* const* buffers);
int Graphics_D3D11_ApplyVertexConstantBuffers(int first, int count, Win32::ID3D11Buffer* const* buffers);
int Graphics_D3D11_ApplyVertexShader(Win32::ID3D11VertexShader* shader, int standard);
int Graphics_D3D11_ApplyPixelShader(Win32::ID3D11PixelShader* shader, int standard);
int Graphics_D3D11_ApplyGeometryShader(Win32::ID3D11GeometryShader* shader);
int Graphics_D3D11_ApplyGeometryShaderNone();
int Graphics_D3D11_ApplyVertexShaderNone(int keepStandard);
int Graphics_D3D11_ApplyInputLayout(Win32::ID3D11InputLayout* layout);
int Graphics_D3D11_ApplyPrimitiveTopology(Win32::D3D11_PRIMITIVE_TOPOLOGY topology);
int Graphics_D3D11_ApplyVertexBuffer(Win32::ID3D11Buffer* buffer, int stride);
int Graphics_D3D11_ApplyIndexBuffer(Win32::ID3D11Buffer* buffer, Win32::DXGI_FORMAT format);
int Graphics_D3D11_ApplyViewport(const Win32::D3D11_VIEWPORT* viewport);
int Graphics_D3D11_ApplyViewportRect(float x1, float y1, float x2, float y2);
int Graphics_D3D11_ApplyRenderTarget(Win32::ID3D11Texture2D* texture, Win32::ID3D11RenderTargetView* view, int index);
int Graphics_D3D11_ApplyDepthStencilView(Win32::ID3D11Texture2D* texture, Win32::ID3D11DepthStencilView* view);
int Graphics_D3D11_BindRenderTargets();

// ---- builders, commit, re-sends and the pipeline choice ----

int Graphics_D3D11_BuildSamplerStates();
int Graphics_D3D11_BuildRasterizerState();
int Graphics_D3D11_BuildDepthStencilState();
int Graphics_D3D11_BuildBlendState();
int Graphics_D3D11_CommitPendingStates();
int Graphics_D3D11_CommitForUserDraw();
int Graphics_D3D11_ReapplyFrontEndSettings();
int Graphics_D3D11_NormalDraw_ChoosePipeline();
std::uint32_t Graphics_D3D11_ComputeDrawColor();
int Graphics_D3D11_InitializeDeviceState();
int Graphics_D3D11_ReleaseBlendStates();
int Graphics_D3D11_ReleaseDepthStencilStates();
int Graphics_D3D11_ReleaseRasterizerStates();
int Graphics_D3D11_ReleaseSamplerStates();
// The cache lets go of the views, shaders, buffers, layout and render targets it names (their objects are being
// released), so that the next set of each sends again.
int Graphics_D3D11_ForgetBoundObjects();
// Shut-down: the four kinds of state objects, the standard and general buffers, then the cache's fields.
int Graphics_D3D11_ReleaseStateCache();
// Every cached binding, state object, light, fog and render-target field back to zero (nothing is released).
int Graphics_D3D11_ResetStateCache();

// ---- constant buffers and general buffers ----

D3D11ConstantBufferInfo* Graphics_D3D11_ConstantBuffer_Create(int size, int async);
int Graphics_D3D11_ConstantBuffer_Delete(D3D11ConstantBufferInfo* record);
int Graphics_D3D11_ConstantBuffer_Upload(D3D11ConstantBufferInfo* record);
int Graphics_D3D11_BindConstantBufferInfos(int first, int count, D3D11ConstantBufferInfo* const* records);
int Graphics_D3D11_DeleteStandardConstantBuffers();
// The system copy of a standard buffer and its changed flag raised (for writers outside the cache).
std::uint8_t* Graphics_D3D11_StandardBufferBytes(D3D11StandardBuffer which);
int Graphics_D3D11_DrawThroughGeneralBuffer(int vertexType, Win32::D3D11_PRIMITIVE_TOPOLOGY topology,
                                            const void* vertices, int vertexCount, int setShader);
int Graphics_D3D11_DrawIndexedThroughGeneralBuffers(int vertexType, Win32::D3D11_PRIMITIVE_TOPOLOGY topology,
                                                    const void* vertices, int vertexCount, const void* indices,
                                                    int indexCount, Win32::DXGI_FORMAT indexFormat, int setShader);
int Graphics_D3D11_GeneralVertexBuffer_Setup(int bytes);
int Graphics_D3D11_GeneralIndexBuffer_Setup(int bytes, Win32::DXGI_FORMAT format);
int Graphics_D3D11_GeneralIndexBuffer_Release(Win32::DXGI_FORMAT format);
int Graphics_D3D11_GeneralVertexBuffer_Release();
int Graphics_D3D11_DrawTextureToQuadCore(const void* vertices, int columns, int rows);
// The indices of the grid's triangle strips, in batches of at most 1000; `draw` receives each batch.
int Graphics_D3D11_BuildGridStrips(int columns, int rows, int (*draw)(const std::uint16_t* indices, int count,
                                                                       void* context),
                                   void* context);

// The stride of the batch vertex types 0-7; the standard input layouts and vertex shaders per type (made at
// start-up from the shader packs).
extern const int D3D11VertexTypeStrides[8];
extern Win32::ID3D11InputLayout* D3D11StandardInputLayouts[8];
extern Win32::ID3D11VertexShader* D3D11StandardVertexShaders[8];

}  // namespace RaZod
