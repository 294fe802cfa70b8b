// The "d3d11.dll" stand-in's interfaces: the device, its immediate context, buffers, 2D and 3D textures and their
// views, drawn with the shared OpenGL context.
//
// D3D11CreateDevice (by name from the module) makes the GL context (see gl/GlCore.h) and the device on it, at
// the first feature level asked for that it serves (11_1 and below). The device answers for IDXGIDevice1 too.
// Formats come from one DXGI format table (D3D11Formats.h): typeless formats and their views share one GL
// format. Resources keep Direct3D's top-down rows in GL storage. Resource creation, views, Map / Unmap,
// UpdateSubresource, CopyResource, CopySubresourceRegion, ResolveSubresource (one sample only), the clears,
// ClearState and Flush are served; a 2D texture of six slices with D3D11_RESOURCE_MISC_TEXTURECUBE is a GL cube
// map (slices +X, -X, +Y, -Y, +Z, -Z), one of several slices without it a GL 2D array, and subresource
// mip + slice x mip levels names one level of one slice; vertex and pixel shaders are made from our shader code only (D3D11ShaderCode.h), input layouts are
// checked against the inputs that code names, and Draw / DrawIndexed run the bound shaders over the bound vertex
// buffer. Geometry shaders answer E_NOTIMPL. Every object and every call belongs to the main thread.
#pragma once

#include <vector>

#include "Platform/Win32/d3d11/DXGI.h"

namespace Win32 {

constexpr UINT D3D11_SDK_VERSION = 7;

using D3D_FEATURE_LEVEL = UINT;
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_10_0 = 0xA000;
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_10_1 = 0xA100;
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_11_0 = 0xB000;
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_11_1 = 0xB100;

using D3D_DRIVER_TYPE = UINT;
constexpr D3D_DRIVER_TYPE D3D_DRIVER_TYPE_UNKNOWN = 0;
constexpr D3D_DRIVER_TYPE D3D_DRIVER_TYPE_HARDWARE = 1;

constexpr UINT D3D11_CREATE_DEVICE_SINGLETHREADED = 0x1;

// CheckFormatSupport bits.
constexpr UINT D3D11_FORMAT_SUPPORT_BUFFER = 0x1;
constexpr UINT D3D11_FORMAT_SUPPORT_TEXTURE2D = 0x20;
constexpr UINT D3D11_FORMAT_SUPPORT_TEXTURE3D = 0x40;
constexpr UINT D3D11_FORMAT_SUPPORT_SHADER_SAMPLE = 0x200;
constexpr UINT D3D11_FORMAT_SUPPORT_MIP = 0x1000;
constexpr UINT D3D11_FORMAT_SUPPORT_RENDER_TARGET = 0x4000;
constexpr UINT D3D11_FORMAT_SUPPORT_BLENDABLE = 0x8000;
constexpr UINT D3D11_FORMAT_SUPPORT_DEPTH_STENCIL = 0x10000;
constexpr UINT D3D11_FORMAT_SUPPORT_CPU_LOCKABLE = 0x20000;
constexpr UINT D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE = 0x40000;

using D3D11_USAGE = UINT;
constexpr D3D11_USAGE D3D11_USAGE_DEFAULT = 0;
constexpr D3D11_USAGE D3D11_USAGE_IMMUTABLE = 1;
constexpr D3D11_USAGE D3D11_USAGE_DYNAMIC = 2;
constexpr D3D11_USAGE D3D11_USAGE_STAGING = 3;

constexpr UINT D3D11_BIND_VERTEX_BUFFER = 0x1;
constexpr UINT D3D11_BIND_INDEX_BUFFER = 0x2;
constexpr UINT D3D11_BIND_CONSTANT_BUFFER = 0x4;
constexpr UINT D3D11_BIND_SHADER_RESOURCE = 0x8;
constexpr UINT D3D11_BIND_RENDER_TARGET = 0x20;
constexpr UINT D3D11_BIND_DEPTH_STENCIL = 0x40;

constexpr UINT D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4;

constexpr UINT D3D11_CPU_ACCESS_WRITE = 0x10000;
constexpr UINT D3D11_CPU_ACCESS_READ = 0x20000;

using D3D11_MAP = UINT;
constexpr D3D11_MAP D3D11_MAP_READ = 1;
constexpr D3D11_MAP D3D11_MAP_WRITE = 2;
constexpr D3D11_MAP D3D11_MAP_READ_WRITE = 3;
constexpr D3D11_MAP D3D11_MAP_WRITE_DISCARD = 4;
constexpr D3D11_MAP D3D11_MAP_WRITE_NO_OVERWRITE = 5;

constexpr UINT D3D11_CLEAR_DEPTH = 0x1;
constexpr UINT D3D11_CLEAR_STENCIL = 0x2;

using D3D11_RESOURCE_DIMENSION = UINT;
constexpr D3D11_RESOURCE_DIMENSION D3D11_RESOURCE_DIMENSION_BUFFER = 1;
constexpr D3D11_RESOURCE_DIMENSION D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3;
constexpr D3D11_RESOURCE_DIMENSION D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4;

// View dimensions (shader-resource, render-target and depth-stencil views share the numbers they use).
constexpr UINT D3D11_VIEW_DIMENSION_TEXTURE2D = 4;
constexpr UINT D3D11_VIEW_DIMENSION_TEXTURE2DARRAY = 5;
constexpr UINT D3D11_VIEW_DIMENSION_TEXTURE2DMS = 6;
constexpr UINT D3D11_SRV_DIMENSION_TEXTURE3D = 8;
constexpr UINT D3D11_RTV_DIMENSION_TEXTURE3D = 8;
constexpr UINT D3D11_SRV_DIMENSION_TEXTURECUBE = 9;
constexpr UINT D3D11_DSV_DIMENSION_TEXTURE2D = 3;
constexpr UINT D3D11_DSV_DIMENSION_TEXTURE2DMS = 5;

constexpr UINT D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT = 8;
constexpr UINT D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION = 16384;
constexpr UINT D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION = 2048;

constexpr HRESULT D3D11_ERROR_TOO_MANY_UNIQUE_STATE_OBJECTS = static_cast<HRESULT>(0x887C0001u);
constexpr HRESULT DXGI_ERROR_WAS_STILL_DRAWING = static_cast<HRESULT>(0x887A000Au);

constexpr IID IID_ID3D11Texture2D = {0x52A1D011, 0x6E0B, 0x4F11, {0x9A, 0x01, 0x3D, 0x11, 0xB0, 0x00, 0x00, 0x02}};
constexpr IID IID_ID3D11Resource = {0x52A1D011, 0x6E0B, 0x4F11, {0x9A, 0x01, 0x3D, 0x11, 0xB0, 0x00, 0x00, 0x01}};

struct D3D11_BUFFER_DESC {
    UINT ByteWidth;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    UINT StructureByteStride;
};

struct D3D11_TEXTURE2D_DESC {
    UINT Width;
    UINT Height;
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

struct D3D11_TEXTURE3D_DESC {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    DXGI_FORMAT Format;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

struct D3D11_SUBRESOURCE_DATA {
    const void* pSysMem;
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
};

struct D3D11_MAPPED_SUBRESOURCE {
    void* pData;
    UINT RowPitch;
    UINT DepthPitch;
};

struct D3D11_BOX {
    UINT left, top, front, right, bottom, back;
};

struct D3D11_VIEWPORT {
    float TopLeftX, TopLeftY, Width, Height, MinDepth, MaxDepth;
};

// The views' descriptions: the format and the mips they see (a 3D render target sees depth slices
// first..first+count; a 2D-array render target sees the one slice FirstArraySlice, ArraySize 1, which is how a
// cube face is drawn into; a 2D-array or cube shader view sees every slice).
struct D3D11_SHADER_RESOURCE_VIEW_DESC {
    DXGI_FORMAT Format;
    UINT ViewDimension;
    UINT MostDetailedMip;
    UINT MipLevels;
};

struct D3D11_RENDER_TARGET_VIEW_DESC {
    DXGI_FORMAT Format;
    UINT ViewDimension;
    UINT MipSlice;
    union {
        UINT FirstWSlice;
        UINT FirstArraySlice;
    };
    union {
        UINT WSize;
        UINT ArraySize;
    };
};

struct D3D11_DEPTH_STENCIL_VIEW_DESC {
    DXGI_FORMAT Format;
    UINT ViewDimension;
    UINT Flags;
    UINT MipSlice;
};

// One element of an input layout: the semantic it feeds, its format and place in the vertex.
using D3D11_INPUT_CLASSIFICATION = UINT;
constexpr D3D11_INPUT_CLASSIFICATION D3D11_INPUT_PER_VERTEX_DATA = 0;
constexpr UINT D3D11_IA_VERTEX_INPUT_STRUCTURE_ELEMENT_COUNT = 32;

struct D3D11_INPUT_ELEMENT_DESC {
    const char* SemanticName;
    UINT SemanticIndex;
    DXGI_FORMAT Format;
    UINT InputSlot;
    UINT AlignedByteOffset;
    D3D11_INPUT_CLASSIFICATION InputSlotClass;
    UINT InstanceDataStepRate;
};

// ---- state objects ----

using D3D11_FILTER = UINT;
constexpr D3D11_FILTER D3D11_FILTER_MIN_MAG_MIP_POINT = 0;
constexpr D3D11_FILTER D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15;
constexpr D3D11_FILTER D3D11_FILTER_ANISOTROPIC = 0x55;
constexpr D3D11_FILTER D3D11_FILTER_COMPARISON_ANISOTROPIC = 0xD5;

using D3D11_TEXTURE_ADDRESS_MODE = UINT;
constexpr D3D11_TEXTURE_ADDRESS_MODE D3D11_TEXTURE_ADDRESS_WRAP = 1;
constexpr D3D11_TEXTURE_ADDRESS_MODE D3D11_TEXTURE_ADDRESS_MIRROR = 2;
constexpr D3D11_TEXTURE_ADDRESS_MODE D3D11_TEXTURE_ADDRESS_CLAMP = 3;
constexpr D3D11_TEXTURE_ADDRESS_MODE D3D11_TEXTURE_ADDRESS_BORDER = 4;
constexpr D3D11_TEXTURE_ADDRESS_MODE D3D11_TEXTURE_ADDRESS_MIRROR_ONCE = 5;

using D3D11_COMPARISON_FUNC = UINT;
constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_NEVER = 1;
constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_LESS = 2;
constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_EQUAL = 3;
constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_LESS_EQUAL = 4;
constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_GREATER = 5;
constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_NOT_EQUAL = 6;
constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_GREATER_EQUAL = 7;
constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_ALWAYS = 8;

using D3D11_BLEND = UINT;
constexpr D3D11_BLEND D3D11_BLEND_ZERO = 1;
constexpr D3D11_BLEND D3D11_BLEND_ONE = 2;
constexpr D3D11_BLEND D3D11_BLEND_SRC_ALPHA = 5;
constexpr D3D11_BLEND D3D11_BLEND_INV_SRC_ALPHA = 6;
constexpr D3D11_BLEND D3D11_BLEND_SRC_ALPHA_SAT = 11;
constexpr D3D11_BLEND D3D11_BLEND_BLEND_FACTOR = 14;
constexpr D3D11_BLEND D3D11_BLEND_INV_BLEND_FACTOR = 15;

using D3D11_BLEND_OP = UINT;
constexpr D3D11_BLEND_OP D3D11_BLEND_OP_ADD = 1;
constexpr D3D11_BLEND_OP D3D11_BLEND_OP_SUBTRACT = 2;
constexpr D3D11_BLEND_OP D3D11_BLEND_OP_REV_SUBTRACT = 3;
constexpr D3D11_BLEND_OP D3D11_BLEND_OP_MIN = 4;
constexpr D3D11_BLEND_OP D3D11_BLEND_OP_MAX = 5;

using D3D11_FILL_MODE = UINT;
constexpr D3D11_FILL_MODE D3D11_FILL_WIREFRAME = 2;
constexpr D3D11_FILL_MODE D3D11_FILL_SOLID = 3;

using D3D11_CULL_MODE = UINT;
constexpr D3D11_CULL_MODE D3D11_CULL_NONE = 1;
constexpr D3D11_CULL_MODE D3D11_CULL_FRONT = 2;
constexpr D3D11_CULL_MODE D3D11_CULL_BACK = 3;

using D3D11_DEPTH_WRITE_MASK = UINT;
constexpr D3D11_DEPTH_WRITE_MASK D3D11_DEPTH_WRITE_MASK_ZERO = 0;
constexpr D3D11_DEPTH_WRITE_MASK D3D11_DEPTH_WRITE_MASK_ALL = 1;

using D3D11_STENCIL_OP = UINT;
constexpr D3D11_STENCIL_OP D3D11_STENCIL_OP_KEEP = 1;

struct D3D11_RENDER_TARGET_BLEND_DESC {
    BOOL BlendEnable;
    D3D11_BLEND SrcBlend, DestBlend;
    D3D11_BLEND_OP BlendOp;
    D3D11_BLEND SrcBlendAlpha, DestBlendAlpha;
    D3D11_BLEND_OP BlendOpAlpha;
    BYTE RenderTargetWriteMask;
};

struct D3D11_BLEND_DESC {
    BOOL AlphaToCoverageEnable;
    BOOL IndependentBlendEnable;
    D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};

struct D3D11_DEPTH_STENCILOP_DESC {
    D3D11_STENCIL_OP StencilFailOp, StencilDepthFailOp, StencilPassOp;
    D3D11_COMPARISON_FUNC StencilFunc;
};

struct D3D11_DEPTH_STENCIL_DESC {
    BOOL DepthEnable;
    D3D11_DEPTH_WRITE_MASK DepthWriteMask;
    D3D11_COMPARISON_FUNC DepthFunc;
    BOOL StencilEnable;
    BYTE StencilReadMask, StencilWriteMask;
    D3D11_DEPTH_STENCILOP_DESC FrontFace, BackFace;
};

struct D3D11_RASTERIZER_DESC {
    D3D11_FILL_MODE FillMode;
    D3D11_CULL_MODE CullMode;
    BOOL FrontCounterClockwise;
    INT DepthBias;
    float DepthBiasClamp, SlopeScaledDepthBias;
    BOOL DepthClipEnable, ScissorEnable, MultisampleEnable, AntialiasedLineEnable;
};

struct D3D11_SAMPLER_DESC {
    D3D11_FILTER Filter;
    D3D11_TEXTURE_ADDRESS_MODE AddressU, AddressV, AddressW;
    float MipLODBias;
    UINT MaxAnisotropy;
    D3D11_COMPARISON_FUNC ComparisonFunc;
    float BorderColor[4];
    float MinLOD, MaxLOD;
};

// Primitive topologies.
constexpr UINT D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0;
constexpr UINT D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1;
constexpr UINT D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2;
constexpr UINT D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3;
constexpr UINT D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4;
constexpr UINT D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5;

class ID3D11Device;

class ID3D11DeviceChild : public IUnknown {
public:
    // The device with a new reference.
    virtual void GetDevice(ID3D11Device** device) = 0;
};

class ID3D11Resource : public ID3D11DeviceChild {
public:
    virtual void GetType(D3D11_RESOURCE_DIMENSION* dimension) = 0;
};

class ID3D11Buffer : public ID3D11Resource {
public:
    virtual void GetDesc(D3D11_BUFFER_DESC* desc) = 0;
};

class ID3D11Texture2D : public ID3D11Resource {
public:
    virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;
};

class ID3D11Texture3D : public ID3D11Resource {
public:
    virtual void GetDesc(D3D11_TEXTURE3D_DESC* desc) = 0;
};

class ID3D11View : public ID3D11DeviceChild {
public:
    // The viewed resource with a new reference.
    virtual void GetResource(ID3D11Resource** resource) = 0;
};

class ID3D11ShaderResourceView : public ID3D11View {
public:
    virtual void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) = 0;
};

class ID3D11RenderTargetView : public ID3D11View {
public:
    virtual void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) = 0;
};

class ID3D11DepthStencilView : public ID3D11View {
public:
    virtual void GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* desc) = 0;
};

class ID3D11InputLayout : public ID3D11DeviceChild {};
class ID3D11VertexShader : public ID3D11DeviceChild {};
class ID3D11PixelShader : public ID3D11DeviceChild {};
class ID3D11GeometryShader : public ID3D11DeviceChild {};
class ID3D11HullShader : public ID3D11DeviceChild {};
class ID3D11DomainShader : public ID3D11DeviceChild {};
class ID3D11ComputeShader : public ID3D11DeviceChild {};
class ID3D11ClassInstance : public ID3D11DeviceChild {};
class ID3D11ClassLinkage : public ID3D11DeviceChild {};
class ID3D11BlendState : public ID3D11DeviceChild {};
class ID3D11DepthStencilState : public ID3D11DeviceChild {};
class ID3D11RasterizerState : public ID3D11DeviceChild {};
class ID3D11SamplerState : public ID3D11DeviceChild {};

using D3D11_PRIMITIVE_TOPOLOGY = UINT;

class ID3D11DeviceContext : public ID3D11DeviceChild {
public:
    // Shaders and their inputs.
    virtual void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
    virtual void DSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
    virtual void HSSetShader(ID3D11HullShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
    virtual void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
    virtual void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
    virtual void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
    virtual void GSSetShaderResources(UINT first, UINT count, ID3D11ShaderResourceView* const* views) = 0;
    virtual void VSSetShaderResources(UINT first, UINT count, ID3D11ShaderResourceView* const* views) = 0;
    virtual void PSSetShaderResources(UINT first, UINT count, ID3D11ShaderResourceView* const* views) = 0;
    virtual void VSSetConstantBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void PSSetConstantBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void PSSetSamplers(UINT first, UINT count, ID3D11SamplerState* const* samplers) = 0;
    // Input assembler, output merger, rasterizer.
    virtual void IASetInputLayout(ID3D11InputLayout* layout) = 0;
    virtual void IASetVertexBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                    const UINT* offsets) = 0;
    virtual void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) = 0;
    virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
    virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                    ID3D11DepthStencilView* depthView) = 0;
    virtual void OMSetBlendState(ID3D11BlendState* state, const float factor[4], UINT sampleMask) = 0;
    virtual void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) = 0;
    virtual void RSSetState(ID3D11RasterizerState* state) = 0;
    virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
    // Draws.
    virtual void Draw(UINT vertexCount, UINT startVertex) = 0;
    virtual void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) = 0;
    // Copies, clears and memory access.
    virtual void CopyResource(ID3D11Resource* dest, ID3D11Resource* source) = 0;
    // Copies one subresource (the box of it, or all of it when null) to a place in another of the same format
    // family; a box or place outside either subresource copies nothing.
    virtual void CopySubresourceRegion(ID3D11Resource* dest, UINT destSubresource, UINT x, UINT y, UINT z,
                                       ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* box) = 0;
    virtual void ResolveSubresource(ID3D11Resource* dest, UINT destSubresource, ID3D11Resource* source,
                                    UINT sourceSubresource, DXGI_FORMAT format) = 0;
    virtual void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, BYTE stencil) = 0;
    virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) = 0;
    virtual HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                        D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
    virtual void Unmap(ID3D11Resource* resource, UINT subresource) = 0;
    virtual void UpdateSubresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                                   UINT rowPitch, UINT depthPitch) = 0;
    virtual void ClearState() = 0;
    virtual void Flush() = 0;
};

class ID3D11Device : public IUnknown {
public:
    virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                 ID3D11Buffer** buffer) = 0;
    virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                    ID3D11Texture2D** texture) = 0;
    virtual HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                    ID3D11Texture3D** texture) = 0;
    virtual HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                             ID3D11ShaderResourceView** view) = 0;
    virtual HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                           ID3D11RenderTargetView** view) = 0;
    virtual HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                           ID3D11DepthStencilView** view) = 0;
    virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code,
                                      SIZE_T codeSize, ID3D11InputLayout** layout) = 0;
    virtual HRESULT CreateVertexShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                       ID3D11VertexShader** shader) = 0;
    virtual HRESULT CreatePixelShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                      ID3D11PixelShader** shader) = 0;
    virtual HRESULT CreateGeometryShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                         ID3D11GeometryShader** shader) = 0;
    virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) = 0;
    virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) = 0;
    virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) = 0;
    virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) = 0;
    virtual HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) = 0;
    virtual HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* qualityLevels) = 0;
    virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
    virtual void GetImmediateContext(ID3D11DeviceContext** context) = 0;
};

// The module's export ("d3d11.dll"). `adapter` may be null (the GL adapter); with an adapter the driver type
// must be D3D_DRIVER_TYPE_UNKNOWN. The context and level outputs may be null.
using PFN_D3D11_CREATE_DEVICE = HRESULT (*)(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software,
                                            UINT flags, const D3D_FEATURE_LEVEL* levels, UINT levelCount,
                                            UINT sdkVersion, ID3D11Device** device, D3D_FEATURE_LEVEL* level,
                                            ID3D11DeviceContext** context);
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags,
                          const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion, ID3D11Device** device,
                          D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context);

// Test controls: a hidden format reports no support and cannot be created; a refused creation fails
// D3D11CreateDevice with E_FAIL; Reset gives every format back and allows creation.
void D3D11Test_HideFormat(DXGI_FORMAT format, bool hidden);
void D3D11Test_RefuseCreation(bool refuse);
// The highest sample count `format` offers (2, 4 or 8; below 2 none); every format that can be drawn into offers
// up to 8 otherwise.
void D3D11Test_LimitSampleCount(DXGI_FORMAT format, UINT highest);
void D3D11Test_Reset();
// The GL calls the immediate contexts made to change pipeline state (blend, depth-stencil, rasterizer,
// samplers, constant buffers, vertex and index buffers, render targets, viewports) since the process began.
unsigned long D3D11Test_StateCallCount();
// The bytes GL holds for a buffer (its uniform, vertex or index storage); false for a foreign object.
bool D3D11Test_ReadBufferStore(ID3D11Buffer* buffer, std::vector<BYTE>* bytes);
// The GL buffer the context bound to a constant-buffer slot of the vertex (pixelStage false) or pixel stage,
// and the buffer's own GL name (0 for none).
unsigned D3D11Test_BoundUniformBuffer(bool pixelStage, UINT slot);
unsigned D3D11Test_BufferName(ID3D11Buffer* buffer);
// The GL sampler object bound to a texture unit and the GL sampler of a state object.
unsigned D3D11Test_BoundSampler(UINT unit);
unsigned D3D11Test_SamplerName(ID3D11SamplerState* state);
// The GL programs the contexts have linked (one per pair of vertex and pixel shader drawn with) and the draws
// they ran, since the process began.
unsigned long D3D11Test_ProgramCount();
unsigned long D3D11Test_DrawCount();
// The levels of GL textures read back into memory (maps, copies that go through the pixels) since the process
// began.
unsigned long D3D11Test_ReadBackCount();
// The textures attached to the context's draw framebuffer: colour attachment 0-7, or 8 for depth (0: none).
unsigned D3D11Test_AttachedTexture(UINT attachment);

}  // namespace Win32
