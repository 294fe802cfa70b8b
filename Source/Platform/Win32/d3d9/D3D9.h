// The "d3d9.dll" stand-in's interfaces: the Direct3D 9 object, its device, swap chain, surfaces, textures and
// buffers, drawn with the shared OpenGL context.
//
// Direct3DCreate9 / Direct3DCreate9Ex (by name from the module) give the Direct3D object; CreateDevice makes
// the GL context (see gl/GlCore.h) and the device on it. Every object and every call belongs to the main thread.
// Pixels keep Direct3D's top-down rows in GL storage and are flipped once, when a present shows them. Resource
// creation, locks, copies, fills, clears and presents are served; shaders are our own shader code (see
// D3D9ShaderCode.h) compiled by GL, their constants kept as the register arrays the code reads; vertex
// declarations are kept; render, texture-stage and sampler states, transforms, the material and the lights are
// kept, and the draws (DrawPrimitiveUP, and the indexed draws from memory or from stream 0 with 16-bit indices)
// take pre-transformed or untransformed FVF vertices through them (D3D9FixedFunction.h); indexed draws from
// stream 0 with a vertex shader set run it and the pixel shader over the vertex declaration's elements. A device
// is never lost unless a test loses it
// (D3D9Test_LoseDevice). The adapter reports vertex and pixel shader version 1.1 unless RAZOD_D3D9_SHADER_MODEL
// is 2 (then 2.0) or 3 (3.0); the test controls at the end refuse creations, hide formats and force the
// capabilities.
#pragma once

#include <cstddef>

#include "Platform/Win32/WinTypes.h"
#include "Platform/Win32/shell/Com.h"
#include "Platform/Win32/user/User32.h"

namespace Win32 {

// Direct3DCreate9 and Direct3DCreate9Ex receive this value as their sdkVersion argument, so
// callers pass the constant rather than a literal.
constexpr UINT D3D_SDK_VERSION = 32;

using D3DFORMAT = DWORD;
using D3DCOLOR = DWORD;
using D3DPOOL = DWORD;
using D3DRESOURCETYPE = DWORD;
using D3DMULTISAMPLE_TYPE = DWORD;
using D3DDEVTYPE = DWORD;
using D3DCUBEMAP_FACES = DWORD;
using D3DTEXTUREFILTERTYPE = DWORD;
using D3DBACKBUFFER_TYPE = DWORD;
using D3DSWAPEFFECT = DWORD;
using D3DSCANLINEORDERING = DWORD;
using D3DRENDERSTATETYPE = DWORD;
using D3DSAMPLERSTATETYPE = DWORD;
using D3DTEXTURESTAGESTATETYPE = DWORD;
using D3DTRANSFORMSTATETYPE = DWORD;
using D3DPRIMITIVETYPE = DWORD;
using D3DLIGHTTYPE = DWORD;

// Packs four characters into one format code, with the first character in the lowest byte. Each
// char passes through BYTE first, so a negative char cannot sign-extend into the upper bytes. For
// example, 'D', 'X', 'T' and '1' are 0x44, 0x58, 0x54 and 0x31, which gives 0x31545844.
constexpr D3DFORMAT MakeFourCC(char a, char b, char c, char d) {
    return static_cast<DWORD>(static_cast<BYTE>(a)) | static_cast<DWORD>(static_cast<BYTE>(b)) << 8 |
           static_cast<DWORD>(static_cast<BYTE>(c)) << 16 | static_cast<DWORD>(static_cast<BYTE>(d)) << 24;
}

// D3DFORMAT holds both plain numeric codes and FourCC codes in one DWORD. Every numeric code here
// is at most 116, while each FourCC below has a character of 0x31 or more in its top byte, so the
// two kinds never collide.
constexpr D3DFORMAT D3DFMT_UNKNOWN = 0;
constexpr D3DFORMAT D3DFMT_R8G8B8 = 20;
constexpr D3DFORMAT D3DFMT_A8R8G8B8 = 21;
constexpr D3DFORMAT D3DFMT_X8R8G8B8 = 22;
constexpr D3DFORMAT D3DFMT_R5G6B5 = 23;
constexpr D3DFORMAT D3DFMT_X1R5G5B5 = 24;
constexpr D3DFORMAT D3DFMT_A1R5G5B5 = 25;
constexpr D3DFORMAT D3DFMT_A4R4G4B4 = 26;
constexpr D3DFORMAT D3DFMT_A8 = 28;
constexpr D3DFORMAT D3DFMT_X4R4G4B4 = 30;
constexpr D3DFORMAT D3DFMT_A2B10G10R10 = 31;
constexpr D3DFORMAT D3DFMT_A8B8G8R8 = 32;
constexpr D3DFORMAT D3DFMT_X8B8G8R8 = 33;
constexpr D3DFORMAT D3DFMT_G16R16 = 34;
constexpr D3DFORMAT D3DFMT_A2R10G10B10 = 35;
constexpr D3DFORMAT D3DFMT_A16B16G16R16 = 36;
constexpr D3DFORMAT D3DFMT_L8 = 50;
constexpr D3DFORMAT D3DFMT_A8L8 = 51;
constexpr D3DFORMAT D3DFMT_L16 = 81;
// The codes are not grouped by kind: L16 (81) sits between D16 (80) and D32F_LOCKABLE (82). Test
// depth formats by exact value, never by range.
constexpr D3DFORMAT D3DFMT_D16_LOCKABLE = 70;
constexpr D3DFORMAT D3DFMT_D32 = 71;
constexpr D3DFORMAT D3DFMT_D24S8 = 75;
constexpr D3DFORMAT D3DFMT_D24X8 = 77;
constexpr D3DFORMAT D3DFMT_D16 = 80;
constexpr D3DFORMAT D3DFMT_D32F_LOCKABLE = 82;
// Index formats for CreateIndexBuffer and DrawIndexedPrimitiveUP. A 16-bit index takes 2 bytes and
// a 32-bit index 4, so a 600-byte buffer holds 300 or 150 indices.
constexpr D3DFORMAT D3DFMT_INDEX16 = 101;
constexpr D3DFORMAT D3DFMT_INDEX32 = 102;
constexpr D3DFORMAT D3DFMT_R16F = 111;
constexpr D3DFORMAT D3DFMT_G16R16F = 112;
constexpr D3DFORMAT D3DFMT_A16B16G16R16F = 113;
constexpr D3DFORMAT D3DFMT_R32F = 114;
constexpr D3DFORMAT D3DFMT_G32R32F = 115;
constexpr D3DFORMAT D3DFMT_A32B32G32R32F = 116;
// Block-compressed formats named by FourCC. Each differs from the next only in its top byte; DXT2,
// for example, is 0x32545844.
constexpr D3DFORMAT D3DFMT_DXT1 = MakeFourCC('D', 'X', 'T', '1');
constexpr D3DFORMAT D3DFMT_DXT2 = MakeFourCC('D', 'X', 'T', '2');
constexpr D3DFORMAT D3DFMT_DXT3 = MakeFourCC('D', 'X', 'T', '3');
constexpr D3DFORMAT D3DFMT_DXT4 = MakeFourCC('D', 'X', 'T', '4');
constexpr D3DFORMAT D3DFMT_DXT5 = MakeFourCC('D', 'X', 'T', '5');

// Pools for the Create* calls that take a D3DPOOL, reported back in D3DSURFACE_DESC::Pool.
constexpr D3DPOOL D3DPOOL_DEFAULT = 0;
constexpr D3DPOOL D3DPOOL_MANAGED = 1;
constexpr D3DPOOL D3DPOOL_SYSTEMMEM = 2;
constexpr D3DPOOL D3DPOOL_SCRATCH = 3;

// Resource kinds that GetType returns and that D3DSURFACE_DESC::Type holds. CheckDeviceFormat
// takes one as resourceType to say what the format would be used for.
constexpr D3DRESOURCETYPE D3DRTYPE_SURFACE = 1;
constexpr D3DRESOURCETYPE D3DRTYPE_VOLUME = 2;
constexpr D3DRESOURCETYPE D3DRTYPE_TEXTURE = 3;
constexpr D3DRESOURCETYPE D3DRTYPE_VOLUMETEXTURE = 4;
constexpr D3DRESOURCETYPE D3DRTYPE_CUBETEXTURE = 5;
constexpr D3DRESOURCETYPE D3DRTYPE_VERTEXBUFFER = 6;
constexpr D3DRESOURCETYPE D3DRTYPE_INDEXBUFFER = 7;

// Device types for CreateDevice, the Check* queries, GetDeviceCaps and D3DCAPS9::DeviceType.
constexpr D3DDEVTYPE D3DDEVTYPE_HAL = 1;
constexpr D3DDEVTYPE D3DDEVTYPE_REF = 2;
constexpr D3DDEVTYPE D3DDEVTYPE_SW = 3;

// Filter values for StretchRect and the filter sampler states. D3DTEXF_ANISOTROPIC (3) is declared
// further down, beside the sampler values.
constexpr D3DTEXTUREFILTERTYPE D3DTEXF_NONE = 0;
constexpr D3DTEXTUREFILTERTYPE D3DTEXF_POINT = 1;
constexpr D3DTEXTUREFILTERTYPE D3DTEXF_LINEAR = 2;

// The mono type is the only back-buffer type declared; GetBackBuffer on both the device and the
// swap chain takes it.
constexpr D3DBACKBUFFER_TYPE D3DBACKBUFFER_TYPE_MONO = 0;
// Values for D3DPRESENT_PARAMETERS::SwapEffect.
constexpr D3DSWAPEFFECT D3DSWAPEFFECT_DISCARD = 1;
constexpr D3DSWAPEFFECT D3DSWAPEFFECT_FLIP = 2;
constexpr D3DSWAPEFFECT D3DSWAPEFFECT_COPY = 3;
constexpr D3DSCANLINEORDERING D3DSCANLINEORDERING_PROGRESSIVE = 1;

// Usage values are single bits ORed together, so a dynamic render target passes 0x201.
// D3DUSAGE_QUERY_VERTEXTEXTURE sits in a high bit, well apart from the creation bits, for
// CheckDeviceFormat queries.
constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
constexpr DWORD D3DUSAGE_WRITEONLY = 0x8;
constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;
constexpr DWORD D3DUSAGE_QUERY_VERTEXTEXTURE = 0x00100000;

// Lock flags for LockRect, LockBox and the buffer Lock calls. They are single bits and combine;
// DISCARD | NOSYSLOCK is 0x2800.
constexpr DWORD D3DLOCK_READONLY = 0x10;
constexpr DWORD D3DLOCK_NOSYSLOCK = 0x800;
constexpr DWORD D3DLOCK_NOOVERWRITE = 0x1000;
constexpr DWORD D3DLOCK_DISCARD = 0x2000;

// Clear's flags combine: colour plus depth is 0x3, and adding stencil gives 0x7.
constexpr DWORD D3DCLEAR_TARGET = 0x1;
constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;
constexpr DWORD D3DCLEAR_STENCIL = 0x4;

// Flags for CreateDevice and CreateDeviceEx. The three vertex-processing choices are separate
// bits.
constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x2;
constexpr DWORD D3DCREATE_MULTITHREADED = 0x4;
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

// A bit of D3DPRESENT_PARAMETERS::Flags.
constexpr DWORD D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
// Values for D3DPRESENT_PARAMETERS::PresentationInterval. IMMEDIATE sets only the top bit,
// 0x80000000, far from the small values DEFAULT and ONE.
constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0;
constexpr UINT D3DPRESENT_INTERVAL_ONE = 1;
constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

// Cube faces are numbered from POSITIVE_X as 0. GetCubeMapSurface and the cube LockRect/UnlockRect
// take a face together with a level.
constexpr D3DCUBEMAP_FACES D3DCUBEMAP_FACE_POSITIVE_X = 0;

// Render state numbers are sparse. Every one named here is below D3DRENDERSTATE_COUNT, the largest
// being D3DRS_BLENDOPALPHA at 209.
constexpr D3DRENDERSTATETYPE D3DRS_ZENABLE = 7;
constexpr D3DRENDERSTATETYPE D3DRS_FILLMODE = 8;
constexpr D3DRENDERSTATETYPE D3DRS_SHADEMODE = 9;
constexpr D3DRENDERSTATETYPE D3DRS_ZWRITEENABLE = 14;
constexpr D3DRENDERSTATETYPE D3DRS_ALPHATESTENABLE = 15;
constexpr D3DRENDERSTATETYPE D3DRS_SRCBLEND = 19;
constexpr D3DRENDERSTATETYPE D3DRS_DESTBLEND = 20;
constexpr D3DRENDERSTATETYPE D3DRS_CULLMODE = 22;
constexpr D3DRENDERSTATETYPE D3DRS_ZFUNC = 23;
constexpr D3DRENDERSTATETYPE D3DRS_ALPHAREF = 24;
constexpr D3DRENDERSTATETYPE D3DRS_ALPHAFUNC = 25;
constexpr D3DRENDERSTATETYPE D3DRS_DITHERENABLE = 26;
constexpr D3DRENDERSTATETYPE D3DRS_ALPHABLENDENABLE = 27;
constexpr D3DRENDERSTATETYPE D3DRS_FOGENABLE = 28;
constexpr D3DRENDERSTATETYPE D3DRS_SPECULARENABLE = 29;
constexpr D3DRENDERSTATETYPE D3DRS_FOGCOLOR = 34;
constexpr D3DRENDERSTATETYPE D3DRS_FOGTABLEMODE = 35;
constexpr D3DRENDERSTATETYPE D3DRS_FOGSTART = 36;
constexpr D3DRENDERSTATETYPE D3DRS_FOGEND = 37;
constexpr D3DRENDERSTATETYPE D3DRS_FOGDENSITY = 38;
constexpr D3DRENDERSTATETYPE D3DRS_RANGEFOGENABLE = 48;
constexpr D3DRENDERSTATETYPE D3DRS_TEXTUREFACTOR = 60;
constexpr D3DRENDERSTATETYPE D3DRS_LIGHTING = 137;
constexpr D3DRENDERSTATETYPE D3DRS_AMBIENT = 139;
constexpr D3DRENDERSTATETYPE D3DRS_FOGVERTEXMODE = 140;
constexpr D3DRENDERSTATETYPE D3DRS_COLORVERTEX = 141;
constexpr D3DRENDERSTATETYPE D3DRS_LOCALVIEWER = 142;
constexpr D3DRENDERSTATETYPE D3DRS_NORMALIZENORMALS = 143;
constexpr D3DRENDERSTATETYPE D3DRS_DIFFUSEMATERIALSOURCE = 145;
constexpr D3DRENDERSTATETYPE D3DRS_SPECULARMATERIALSOURCE = 146;
constexpr D3DRENDERSTATETYPE D3DRS_AMBIENTMATERIALSOURCE = 147;
constexpr D3DRENDERSTATETYPE D3DRS_EMISSIVEMATERIALSOURCE = 148;
constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE = 168;
constexpr D3DRENDERSTATETYPE D3DRS_BLENDOP = 171;
constexpr D3DRENDERSTATETYPE D3DRS_SCISSORTESTENABLE = 174;
constexpr D3DRENDERSTATETYPE D3DRS_DEPTHBIAS = 195;
constexpr D3DRENDERSTATETYPE D3DRS_SEPARATEALPHABLENDENABLE = 206;
constexpr D3DRENDERSTATETYPE D3DRS_SRCBLENDALPHA = 207;
constexpr D3DRENDERSTATETYPE D3DRS_DESTBLENDALPHA = 208;
constexpr D3DRENDERSTATETYPE D3DRS_BLENDOPALPHA = 209;
constexpr DWORD D3DRENDERSTATE_COUNT = 256;  // render states are below this

// Values of the render states.
constexpr DWORD D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2;
// Values for D3DRS_FILLMODE; they start at 1.
constexpr DWORD D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3;
// Values for D3DRS_CULLMODE. CW and CCW name the winding of the triangles that are removed, and
// NONE keeps both windings.
constexpr DWORD D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3;
// Values for D3DRS_ZENABLE.
constexpr DWORD D3DZB_FALSE = 0, D3DZB_TRUE = 1;
// Compare functions for D3DRS_ZFUNC and D3DRS_ALPHAFUNC. They are numbered from 1, so 0 names no
// function.
constexpr DWORD D3DCMP_NEVER = 1, D3DCMP_LESS = 2, D3DCMP_EQUAL = 3, D3DCMP_LESSEQUAL = 4, D3DCMP_GREATER = 5,
                D3DCMP_NOTEQUAL = 6, D3DCMP_GREATEREQUAL = 7, D3DCMP_ALWAYS = 8;
// Blend factors for SRCBLEND and DESTBLEND, and for their alpha forms SRCBLENDALPHA and
// DESTBLENDALPHA.
constexpr DWORD D3DBLEND_ZERO = 1, D3DBLEND_ONE = 2, D3DBLEND_SRCCOLOR = 3, D3DBLEND_INVSRCCOLOR = 4,
                D3DBLEND_SRCALPHA = 5, D3DBLEND_INVSRCALPHA = 6, D3DBLEND_DESTALPHA = 7, D3DBLEND_INVDESTALPHA = 8,
                D3DBLEND_DESTCOLOR = 9, D3DBLEND_INVDESTCOLOR = 10, D3DBLEND_SRCALPHASAT = 11,
                D3DBLEND_BOTHSRCALPHA = 12, D3DBLEND_BOTHINVSRCALPHA = 13;
// Operations for D3DRS_BLENDOP and D3DRS_BLENDOPALPHA.
constexpr DWORD D3DBLENDOP_ADD = 1, D3DBLENDOP_SUBTRACT = 2, D3DBLENDOP_REVSUBTRACT = 3, D3DBLENDOP_MIN = 4,
                D3DBLENDOP_MAX = 5;
// Modes for D3DRS_FOGTABLEMODE and D3DRS_FOGVERTEXMODE; NONE is 0.
constexpr DWORD D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3;
// Values of the four *MATERIALSOURCE states. MATERIAL takes the colour set by SetMaterial; COLOR1
// and COLOR2 take the vertex's diffuse and specular colour.
constexpr DWORD D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2;

// Texture-stage states and their values.
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLOROP = 1;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG1 = 2;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG2 = 3;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAOP = 4;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG1 = 5;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG2 = 6;
// Chooses which of the vertex's texture coordinate sets the stage reads.
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_TEXCOORDINDEX = 11;
// Takes the D3DTTFF values declared below.
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_TEXTURETRANSFORMFLAGS = 24;
// These third operands are read by the three-argument operations MULTIPLYADD and LERP. RESULTARG
// picks D3DTA_CURRENT or D3DTA_TEMP as the stage's output.
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG0 = 26;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG0 = 27;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_RESULTARG = 28;
constexpr DWORD D3DTEXTURESTAGESTATE_COUNT = 33;  // stage states are below this
// Stage operations. The numbering jumps from 16 to 25, so MULTIPLYADD and LERP cannot be reached
// by counting up from DISABLE.
constexpr DWORD D3DTOP_DISABLE = 1, D3DTOP_SELECTARG1 = 2, D3DTOP_SELECTARG2 = 3, D3DTOP_MODULATE = 4,
                D3DTOP_MODULATE2X = 5, D3DTOP_MODULATE4X = 6, D3DTOP_ADD = 7, D3DTOP_ADDSIGNED = 8,
                D3DTOP_ADDSIGNED2X = 9, D3DTOP_SUBTRACT = 10, D3DTOP_ADDSMOOTH = 11, D3DTOP_BLENDDIFFUSEALPHA = 12,
                D3DTOP_BLENDTEXTUREALPHA = 13, D3DTOP_BLENDFACTORALPHA = 14, D3DTOP_BLENDTEXTUREALPHAPM = 15,
                D3DTOP_BLENDCURRENTALPHA = 16, D3DTOP_MULTIPLYADD = 25, D3DTOP_LERP = 26;
// The low four bits (SELECTMASK) pick the source, and COMPLEMENT and ALPHAREPLICATE are modifier
// bits above them. D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE is 0x22, and 0x22 & 0xF gives back TEXTURE
// (2).
constexpr DWORD D3DTA_DIFFUSE = 0, D3DTA_CURRENT = 1, D3DTA_TEXTURE = 2, D3DTA_TFACTOR = 3, D3DTA_SPECULAR = 4,
                D3DTA_TEMP = 5, D3DTA_SELECTMASK = 0xF, D3DTA_COMPLEMENT = 0x10, D3DTA_ALPHAREPLICATE = 0x20;
// The coordinate count sits in the low bits and PROJECTED is a separate bit, so COUNT3 | PROJECTED
// is 0x103.
constexpr DWORD D3DTTFF_DISABLE = 0, D3DTTFF_COUNT1 = 1, D3DTTFF_COUNT2 = 2, D3DTTFF_COUNT3 = 3, D3DTTFF_COUNT4 = 4,
                D3DTTFF_PROJECTED = 256;

// Sampler states and their values; the vertex-texture samplers follow the displacement-map sampler.
constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSU = 1;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSV = 2;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSW = 3;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_MAGFILTER = 5;
// The three filter states take D3DTEXF values; MAXANISOTROPY takes an integer degree.
constexpr D3DSAMPLERSTATETYPE D3DSAMP_MINFILTER = 6;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_MIPFILTER = 7;
constexpr D3DSAMPLERSTATETYPE D3DSAMP_MAXANISOTROPY = 10;
constexpr DWORD D3DSAMPLERSTATE_COUNT = 14;  // sampler states are below this
constexpr DWORD D3DDMAPSAMPLER = 256;
// Vertex-texture sampler n is D3DVERTEXTEXTURESAMPLER0 + n. Sampler numbers therefore run in two
// separate ranges, one from 0 and one from 257, and do not index one dense array.
constexpr DWORD D3DVERTEXTEXTURESAMPLER0 = 257;
// Address modes for ADDRESSU, ADDRESSV and ADDRESSW.
constexpr DWORD D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3, D3DTADDRESS_BORDER = 4,
                D3DTADDRESS_MIRRORONCE = 5;
constexpr D3DTEXTUREFILTERTYPE D3DTEXF_ANISOTROPIC = 3;

// Transforms.
constexpr D3DTRANSFORMSTATETYPE D3DTS_VIEW = 2;
constexpr D3DTRANSFORMSTATETYPE D3DTS_PROJECTION = 3;
// Texture transform n is D3DTS_TEXTURE0 + n. D3DTS_WORLD jumps to 256, so transform numbers are
// sparse as well.
constexpr D3DTRANSFORMSTATETYPE D3DTS_TEXTURE0 = 16;
constexpr D3DTRANSFORMSTATETYPE D3DTS_WORLD = 256;

// Flexible vertex formats and primitive types.
constexpr DWORD D3DFVF_XYZRHW = 0x004, D3DFVF_DIFFUSE = 0x040, D3DFVF_SPECULAR = 0x080, D3DFVF_TEX1 = 0x100,
                D3DFVF_TEX2 = 0x200;
// An FVF masked with D3DFVF_POSITION_MASK gives its position kind; 0x144 & 0x400E is 0x004, which
// is XYZRHW. The texture-set count sits at D3DFVF_TEXCOUNT_SHIFT, so TEX1 is 1 << 8 and TEX2 is 2
// << 8. By Direct3D's layout, XYZRHW | DIFFUSE | TEX1 packs 16 bytes of position, 4 of colour and
// 8 of texcoord into a 28-byte vertex.
constexpr DWORD D3DFVF_XYZ = 0x002, D3DFVF_NORMAL = 0x010, D3DFVF_PSIZE = 0x020, D3DFVF_TEXCOUNT_SHIFT = 8,
                D3DFVF_POSITION_MASK = 0x400E;
// Texture coordinate set `index` has four components.
constexpr DWORD D3DFVF_TEXCOORDSIZE4(int index) { return 2u << (index * 2 + 16); }
// A draw's primitive count becomes a vertex or index count by type. n list triangles take 3n, a
// strip or fan takes n + 2, a line list 2n, a line strip n + 1, and a point list n.
constexpr D3DPRIMITIVETYPE D3DPT_POINTLIST = 1, D3DPT_LINELIST = 2, D3DPT_LINESTRIP = 3, D3DPT_TRIANGLELIST = 4,
                           D3DPT_TRIANGLESTRIP = 5, D3DPT_TRIANGLEFAN = 6;

// Values for D3DLIGHT9::Type; they start at 1.
constexpr D3DLIGHTTYPE D3DLIGHT_POINT = 1;
constexpr D3DLIGHTTYPE D3DLIGHT_SPOT = 2;
constexpr D3DLIGHTTYPE D3DLIGHT_DIRECTIONAL = 3;

// Vertex declaration element types, methods and usages.
constexpr BYTE D3DDECLTYPE_FLOAT1 = 0;
// Element sizes: FLOAT1 to FLOAT4 take 4 to 16 bytes; D3DCOLOR, UBYTE4, SHORT2 and UBYTE4N take 4
// bytes; SHORT4 takes 8.
constexpr BYTE D3DDECLTYPE_FLOAT2 = 1;
constexpr BYTE D3DDECLTYPE_FLOAT3 = 2;
constexpr BYTE D3DDECLTYPE_FLOAT4 = 3;
constexpr BYTE D3DDECLTYPE_D3DCOLOR = 4;
constexpr BYTE D3DDECLTYPE_UBYTE4 = 5;
constexpr BYTE D3DDECLTYPE_SHORT2 = 6;
constexpr BYTE D3DDECLTYPE_SHORT4 = 7;
constexpr BYTE D3DDECLTYPE_UBYTE4N = 8;
constexpr BYTE D3DDECLTYPE_UNUSED = 17;
constexpr BYTE D3DDECLMETHOD_DEFAULT = 0;
// A usage pairs with UsageIndex, so a vertex's second texture coordinate set is TEXCOORD with
// index 1. POSITIONT marks an already transformed position; the value 8 is not declared.
constexpr BYTE D3DDECLUSAGE_POSITION = 0;
constexpr BYTE D3DDECLUSAGE_BLENDWEIGHT = 1;
constexpr BYTE D3DDECLUSAGE_BLENDINDICES = 2;
constexpr BYTE D3DDECLUSAGE_NORMAL = 3;
constexpr BYTE D3DDECLUSAGE_PSIZE = 4;
constexpr BYTE D3DDECLUSAGE_TEXCOORD = 5;
constexpr BYTE D3DDECLUSAGE_TANGENT = 6;
constexpr BYTE D3DDECLUSAGE_BINORMAL = 7;
constexpr BYTE D3DDECLUSAGE_POSITIONT = 9;
constexpr BYTE D3DDECLUSAGE_COLOR = 10;
constexpr BYTE D3DDECLUSAGE_FOG = 11;
constexpr BYTE D3DDECLUSAGE_DEPTH = 12;

// Bits of D3DCAPS9::PrimitiveMiscCaps.
constexpr DWORD D3DPMISCCAPS_BLENDOP = 0x800;
constexpr DWORD D3DPMISCCAPS_TSSARGTEMP = 0x400;
constexpr DWORD D3DPMISCCAPS_SEPARATEALPHABLEND = 0x20000;
// Bits of D3DCAPS9::TextureCaps. POW2 alone demands power-of-two sizes; POW2 together with
// NONPOW2CONDITIONAL allows other sizes under conditions. SQUAREONLY demands equal width and
// height.
constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x2;
constexpr DWORD D3DPTEXTURECAPS_SQUAREONLY = 0x20;
constexpr DWORD D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;

// Results of the Direct3D calls.
constexpr HRESULT D3D_OK = S_OK;
// Each error value has the top bit set, so the cast from the unsigned literal gives a negative
// HRESULT that FAILED reports as a failure, while D3D_OK is zero.
constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = static_cast<HRESULT>(0x88760818u);
constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);
constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
constexpr HRESULT D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869u);

// Pitch is the byte distance between row starts. With Pitch 64 and 4-byte pixels, pixel (3, 2)
// lies at pBits + 2*64 + 3*4 = pBits + 140. Step rows by Pitch, not by width times pixel size.
struct D3DLOCKED_RECT {
    INT Pitch;
    void* pBits;
};

// Texel (x, y, z) starts at pBits + z*SlicePitch + y*RowPitch + x*pixel size. In a 4x4x2 level of
// 4-byte texels with RowPitch 16 and SlicePitch 64, texel (1, 2, 1) is at byte 64 + 32 + 4 = 100.
struct D3DLOCKED_BOX {
    INT RowPitch;
    INT SlicePitch;
    void* pBits;
};

// The region of a volume level that LockBox takes, given as x, y and z edges.
struct D3DBOX {
    UINT Left, Top, Right, Bottom, Front, Back;
};

// Rectangles for Clear, which takes a count of them. The corners are named x1, y1, x2, y2 rather
// than RECT's names.
struct D3DRECT {
    LONG x1, y1, x2, y2;
};

// Filled by GetDesc and GetLevelDesc. Type holds a D3DRTYPE value and Usage a set of D3DUSAGE
// bits.
struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    UINT Width;
    UINT Height;
};

// CreateDevice and CreateDeviceEx take this through a non-const pointer, so creation can write
// into the caller's struct. GetPresentParameters fills a copy of it from the swap chain.
struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    HWND hDeviceWindow;
    BOOL Windowed;
    // AutoDepthStencilFormat names the depth surface created alongside the back buffer when this
    // is TRUE.
    BOOL EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    UINT FullScreen_RefreshRateInHz;
    UINT PresentationInterval;
};

// Filled by GetAdapterDisplayMode and EnumAdapterModes.
struct D3DDISPLAYMODE {
    UINT Width;
    UINT Height;
    UINT RefreshRate;
    D3DFORMAT Format;
};

// The extended mode taken by GetAdapterDisplayModeEx and CreateDeviceEx; it adds Size and
// ScanLineOrdering.
struct D3DDISPLAYMODEEX {
    UINT Size;
    UINT Width;
    UINT Height;
    UINT RefreshRate;
    D3DFORMAT Format;
    D3DSCANLINEORDERING ScanLineOrdering;
};

// X, Y, Width and Height are in render-target pixels. MinZ and MaxZ bound the depth range, 0 to 1
// when full.
struct D3DVIEWPORT9 {
    DWORD X, Y, Width, Height;
    float MinZ, MaxZ;
};

// Float channels, where 1.0 is full. D3DCOLOR instead packs four 8-bit channels into a DWORD with
// alpha in the top byte, so 0xFF0000FF is opaque blue.
struct D3DCOLORVALUE {
    float r, g, b, a;
};

struct D3DVECTOR {
    float x, y, z;
};

// Indexed m[row][column]. Direct3D multiplies row vectors on the left, so a translation sits in
// m[3][0], m[3][1] and m[3][2].
struct D3DMATRIX {
    float m[4][4];
};

// Set and read back by SetMaterial and GetMaterial. Power is the specular exponent.
struct D3DMATERIAL9 {
    D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
    float Power;
};

// Point and spot lights use Position; spot and directional lights use Direction. Theta and Phi are
// the spot's inner and outer cone angles. Attenuation0 to Attenuation2 are the constant, linear
// and quadratic terms applied within Range.
struct D3DLIGHT9 {
    D3DLIGHTTYPE Type;
    D3DCOLORVALUE Diffuse, Specular, Ambient;
    D3DVECTOR Position, Direction;
    float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};

// Offset counts bytes from the vertex's start in its stream. A FLOAT3 position at 0, a FLOAT3
// normal at 12 and a FLOAT2 texcoord at 24 make a 32-byte stride for SetStreamSource.
struct D3DVERTEXELEMENT9 {
    WORD Stream;
    WORD Offset;
    BYTE Type;
    BYTE Method;
    BYTE Usage;
    BYTE UsageIndex;
};

// The element that ends every declaration list.
constexpr D3DVERTEXELEMENT9 D3DDECL_END = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};

// Fixed-size strings that keep their terminator, so Driver holds at most 511 characters and
// DeviceName 31.
struct D3DADAPTER_IDENTIFIER9 {
    char Driver[512];
    char Description[512];
    char DeviceName[32];
    LARGE_INTEGER DriverVersion;
    DWORD VendorId, DeviceId, SubSysId, Revision;
    GUID DeviceIdentifier;
    DWORD WHQLLevel;
};

// The capabilities the back end reads.
struct D3DCAPS9 {
    D3DDEVTYPE DeviceType;
    UINT AdapterOrdinal;
    DWORD Caps, Caps2, Caps3;
    DWORD PresentationIntervals;
    DWORD DevCaps;
    DWORD PrimitiveMiscCaps;
    DWORD RasterCaps;
    DWORD ZCmpCaps, SrcBlendCaps, DestBlendCaps, AlphaCmpCaps, ShadeCaps;
    DWORD TextureCaps, TextureFilterCaps, CubeTextureFilterCaps, VolumeTextureFilterCaps;
    DWORD TextureAddressCaps, VolumeTextureAddressCaps;
    DWORD MaxTextureWidth, MaxTextureHeight, MaxVolumeExtent;
    DWORD MaxTextureAspectRatio, MaxAnisotropy;
    DWORD StencilCaps, FVFCaps, TextureOpCaps;
    // MaxTextureBlendStages bounds the stages that SetTextureStageState configures;
    // MaxSimultaneousTextures bounds how many textures can be bound at once.
    DWORD MaxTextureBlendStages, MaxSimultaneousTextures;
    DWORD VertexProcessingCaps, MaxActiveLights, MaxUserClipPlanes;
    float MaxPointSize;
    // MaxPrimitiveCount and MaxVertexIndex bound a single draw's primitive count and highest
    // index.
    DWORD MaxPrimitiveCount, MaxVertexIndex, MaxStreams, MaxStreamStride;
    // MaxVertexShaderConst is the number of float constant registers a vertex shader can read
    // through SetVertexShaderConstantF.
    DWORD VertexShaderVersion, MaxVertexShaderConst, PixelShaderVersion;
    DWORD NumSimultaneousRTs;
    DWORD DeclTypes;
};

// Declared ahead so that GetDevice and the surface getters can name these types before their
// definitions.
class IDirect3DDevice9;
class IDirect3DSurface9;

// What every Direct3D resource offers besides IUnknown.
class IDirect3DResource9 : public IUnknown {
public:
    // Returns the owning device through an out pointer. By COM convention the caller receives a
    // reference that it must Release.
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual D3DRESOURCETYPE GetType() = 0;
};

class IDirect3DSurface9 : public IDirect3DResource9 {
public:
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
    // Pair each LockRect with UnlockRect. Pitch and pBits stay valid only until the unlock, and a
    // null rect covers the whole surface.
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect() = 0;
};

class IDirect3DBaseTexture9 : public IDirect3DResource9 {
public:
    // A full chain for 256x64 has 9 levels, halving the long side from 256 down to 1.
    virtual DWORD GetLevelCount() = 0;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    // Level 0 is the largest, and each level halves each side without going below 1. Level 3 of a
    // 256x64 texture is therefore 32x8.
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) = 0;
    // Works like the surface's LockRect for one level. Unlock the same level afterwards.
    virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect(UINT level) = 0;
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
public:
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    // The face and the level together select one square image of the six.
    virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) = 0;
    virtual HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                             DWORD flags) = 0;
    virtual HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) = 0;
};

class IDirect3DVolumeTexture9 : public IDirect3DBaseTexture9 {
public:
    // Fills a D3DLOCKED_BOX for one level. A null box covers the whole level; unlock the same
    // level with UnlockBox.
    virtual HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) = 0;
    virtual HRESULT UnlockBox(UINT level) = 0;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
public:
    // offset and size are in bytes and *data points at offset; by Direct3D's convention, size 0
    // locks to the buffer's end. DISCARD and NOOVERWRITE are the flags meant for dynamic buffers.
    virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9 {
public:
    // Same contract as the vertex buffer's Lock; the indices are laid out in the buffer's
    // D3DFMT_INDEX16 or D3DFMT_INDEX32 format.
    virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
};

class IDirect3DVertexDeclaration9 : public IUnknown {
public:
    // With elements null, *count receives the number of elements including the end; else they are copied.
    virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) = 0;
};
// Shaders expose nothing beyond IUnknown. They serve only as handles for SetVertexShader and
// SetPixelShader.
class IDirect3DVertexShader9 : public IUnknown {};
class IDirect3DPixelShader9 : public IUnknown {};

class IDirect3DSwapChain9 : public IUnknown {
public:
    // Null rectangles mean the whole back buffer and the whole window. dirtyRegion is untyped
    // here.
    virtual HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND overrideWindow,
                            const void* dirtyRegion, DWORD flags) = 0;
    virtual HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) = 0;
    virtual HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) = 0;
};

class IDirect3DDevice9 : public IUnknown {
public:
    virtual HRESULT TestCooperativeLevel() = 0;
    virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
    virtual HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) = 0;
    // Chooses a swap chain first, then a back buffer within it; index 0 is the first back buffer.
    virtual HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) = 0;
    virtual HRESULT SetDialogBoxMode(BOOL enable) = 0;
    virtual HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND overrideWindow,
                            const void* dirtyRegion) = 0;
    // Resources.
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DTexture9** texture, HANDLE* shared) = 0;
    // As with CreateTexture, levels counts mip levels, and by Direct3D's rule 0 asks for the full
    // chain. A 64x32x8 volume has 7 levels.
    virtual HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                        D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                        HANDLE* shared) = 0;
    // A single edge sizes all six square faces.
    virtual HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DCubeTexture9** texture, HANDLE* shared) = 0;
    // length is in bytes. fvf may be 0 when vertices are described by a declaration instead.
    virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** buffer, HANDLE* shared) = 0;
    // length is in bytes, and format is D3DFMT_INDEX16 or D3DFMT_INDEX32.
    virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer9** buffer, HANDLE* shared) = 0;
    // The multisample type and quality should be among those that CheckDeviceMultiSampleType
    // reports for the format.
    virtual HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                       DWORD quality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared) = 0;
    virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                              D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                              IDirect3DSurface9** surface, HANDLE* shared) = 0;
    virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DSurface9** surface, HANDLE* shared) = 0;
    // Copies and fills.
    virtual HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                  const POINT* destPoint) = 0;
    // Copies between two textures of the same kind, level by level.
    virtual HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) = 0;
    // Copies a render target's pixels into a surface where they can be locked and read.
    virtual HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) = 0;
    // Copies and scales between surfaces, using filter to resample. A null rect means the whole
    // surface.
    virtual HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                const RECT* destRect, D3DTEXTUREFILTERTYPE filter) = 0;
    // Fills the rect, or the whole surface when rect is null, with the packed colour.
    virtual HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) = 0;
    // Targets, scene and clear.
    virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) = 0;
    virtual HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) = 0;
    virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) = 0;
    virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) = 0;
    // BeginScene and EndScene come in pairs, with the draws between them.
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    // Clears count rectangles, or the whole viewport when count is 0 and rects is null. flags
    // picks which of colour, z (0 to 1) and stencil are written.
    virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT9* viewport) = 0;
    // Limits drawing only while D3DRS_SCISSORTESTENABLE is on.
    virtual HRESULT SetScissorRect(const RECT* rect) = 0;
    // Fixed-function state.
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL9* material) = 0;
    virtual HRESULT GetMaterial(D3DMATERIAL9* material) = 0;
    // SetLight stores a light at an index; LightEnable switches that index on or off.
    virtual HRESULT SetLight(DWORD index, const D3DLIGHT9* light) = 0;
    virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
    // The meaning of value depends on state, and takes the value constants declared above.
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
    // sampler follows the two numbering ranges described at D3DVERTEXTEXTURESAMPLER0.
    virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
    // Vertex input and draws.
    virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                            IDirect3DVertexDeclaration9** declaration) = 0;
    virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) = 0;
    virtual HRESULT SetFVF(DWORD fvf) = 0;
    // offset is the byte position of the first vertex and stride is the bytes per vertex.
    virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) = 0;
    virtual HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) = 0;
    // Index i reads vertex baseVertex + i. A 10-triangle strip reads 12 indices from startIndex,
    // and minIndex with vertexCount bound the vertices those indices reach.
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount,
                                         UINT startIndex, UINT primitiveCount) = 0;
    // Reads vertices from caller memory, stride bytes apart. A list of 4 triangles at stride 28
    // reads 12 vertices, 336 bytes.
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                                    UINT stride) = 0;
    // Reads indices in indexFormat and vertices from caller memory. minIndex and vertexCount bound
    // the vertices those indices reach.
    virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount,
                                           UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                           const void* vertices, UINT stride) = 0;
    // Shaders.
    virtual HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) = 0;
    virtual HRESULT SetVertexShader(IDirect3DVertexShader9* shader) = 0;
    // count is in four-float registers, so start 4 with count 2 writes registers 4 and 5 from 8
    // floats.
    virtual HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) = 0;
    // Four ints per register, so count 2 reads 8 ints.
    virtual HRESULT SetVertexShaderConstantI(UINT start, const int* data, UINT count) = 0;
    // One BOOL per register, so count 2 reads 2 values.
    virtual HRESULT SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) = 0;
    virtual HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) = 0;
    virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;
    virtual HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) = 0;
    virtual HRESULT SetPixelShaderConstantI(UINT start, const int* data, UINT count) = 0;
    virtual HRESULT SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) = 0;
};

class IDirect3DDevice9Ex : public IDirect3DDevice9 {
public:
    virtual HRESULT SetMaximumFrameLatency(UINT maxLatency) = 0;
};

class IDirect3D9 : public IUnknown {
public:
    // Adapter ordinals run from 0 to the count minus 1.
    virtual UINT GetAdapterCount() = 0;
    virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) = 0;
    // Modes of a format are numbered from 0 to GetAdapterModeCount minus 1, and EnumAdapterModes
    // takes that number.
    virtual UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) = 0;
    virtual HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) = 0;
    virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
    // Answers D3D_OK when the format can serve that usage and resource type, and an error
    // otherwise.
    virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                      D3DRESOURCETYPE resourceType, D3DFORMAT format) = 0;
    // qualityLevels receives the number of quality levels for the type.
    virtual HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                               D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) = 0;
    virtual HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                           D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat) = 0;
    virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
    virtual HMONITOR GetAdapterMonitor(UINT adapter) = 0;
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD flags,
                                 D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) = 0;
};

class IDirect3D9Ex : public IDirect3D9 {
public:
    virtual HRESULT GetAdapterDisplayModeEx(UINT adapter, D3DDISPLAYMODEEX* mode, DWORD* rotation) = 0;
    virtual HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD flags,
                                   D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* fullScreenMode,
                                   IDirect3DDevice9Ex** device) = 0;
};

// The module's exports ("d3d9.dll").
IDirect3D9* Direct3DCreate9(UINT sdkVersion);
// Unlike Direct3DCreate9, reports failure as an HRESULT and returns the object through out.
HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** out);

// Test control: a lost device answers D3DERR_DEVICELOST from TestCooperativeLevel (lost 0 gives it back).
void D3D9Test_LoseDevice(IDirect3DDevice9* device, bool lost);
// Test control: a whole level of a volume texture (any pool), rows top-down and slices in order, RowPitch
// apart; false for a bad level or when `bytes` is not its size.
bool D3D9Test_ReadVolumeLevel(IDirect3DVolumeTexture9* texture, UINT level, void* out, std::size_t bytes);
// Test controls of the adapter (process-wide; D3D9Test_Reset restores them all):
// CreateDeviceEx answers D3DERR_NOTAVAILABLE while refuseEx is set (CreateDevice is not affected).
void D3D9Test_RefuseDeviceEx(bool refuseEx);
// The next `count` device creations (plain or Ex) answer D3DERR_NOTAVAILABLE.
void D3D9Test_RefuseCreations(int count);
// The format is unknown to CheckDeviceFormat, CheckDepthStencilMatch and CheckDeviceMultiSampleType, or only
// to CheckDeviceFormat queries with `usage` among its bits when usage is not 0.
void D3D9Test_HideFormat(D3DFORMAT format, DWORD usage = 0);
// GetDeviceCaps (adapter and device) answers these capabilities; null goes back to the adapter's own.
void D3D9Test_ForceCaps(const D3DCAPS9* caps);
// CheckDeviceMultiSampleType offers types 2 to maxType for the format, each with `levels` quality levels
// (by default only type 0 is offered, with 1 level).
void D3D9Test_SetMultiSampleLevels(D3DFORMAT format, D3DMULTISAMPLE_TYPE maxType, DWORD levels);
void D3D9Test_Reset();
// The calls a device has served since creation or the last D3D9Test_ResetCounts.
struct D3D9TestCounts {
    // Default member initializers start every counter at zero.
    int RenderState = 0, StageState = 0, SamplerState = 0, Texture = 0, Fvf = 0, Draw = 0, BeginScene = 0;
    int BorderClear = 0;  // presents that cleared the window around a picture smaller than it
};
// Returns a copy by value, so later calls leave the returned counts unchanged.
D3D9TestCounts D3D9Test_Counts(IDirect3DDevice9* device);
void D3D9Test_ResetCounts(IDirect3DDevice9* device);
// The next `count` SetRenderState calls of the device fail with D3DERR_INVALIDCALL and change nothing.
void D3D9Test_FailRenderStates(IDirect3DDevice9* device, int count);
// The fixed-function programs the device has made (one per distinct stage key).
int D3D9Test_ProgramCount(IDirect3DDevice9* device);
// The number of shader-constant calls the device has served, and the registers of a kind as it holds them
// (kinds 0-5: vertex float, int, bool, pixel float, int, bool; 4 words per float and int register, 1 per bool).
int D3D9Test_ShaderConstantCalls(IDirect3DDevice9* device);
// out must hold count registers: kind 0 with count 3 needs 12 four-byte words (48 bytes), while
// kind 2 with count 3 needs 3 words.
bool D3D9Test_ReadShaderConstants(IDirect3DDevice9* device, int kind, UINT start, UINT count, void* out);

}  // namespace Win32
