// The graph filters on the device: the pieces the pass machinery shares with the Direct3D 9 and 11 filter bodies
// (shader-table entries, shader names, handle formats, the pass-destination choice) and the bodies themselves.
//
// A filter pass draws one textured quad from the pass source into the pass destination through a pixel shader
// taken by name from the back end's built-in filter archive. Shader contract (both back ends):
//   Direct3D 11: the pixel body reads `in vec2 vTransfer0` (the source coordinate) and `vTransfer1` (the second
//     texture's, filled from the blend graph's or the second graph's rectangle), the textures `Texture0` (pass
//     source), `Texture1` (second), `Texture2` (third), and its constants from
//     `layout(std140) uniform PSConstants3 { vec4 c[80]; };` in the register order of each kind. Quads given as
//     explicit vertices (Bicubic, Lanczos3, the Gauss edge rows) hand `vTransfer0` .. `vTransfer7`.
//   Direct3D 9: the pixel body reads `D3DTex[0]` (source coordinate, eight pairs `D3DTex[0..7]` for explicit
//     vertices), `D3DTex[1]` (the blend graph's coordinate), the samplers `s0` (source) and `s1` (blend graph or
//     the kind's extra texture), and constants `c[0]` on (the filter's registers).
// Main thread only, under the library lock.
#pragma once

#include <cstdint>

#include "Library/Main/DxGraphFilterInternal.h"

namespace RaZod {

constexpr int GraphFilterShaderEntryCount = 638;

// An entry of the filter shader table: -1 while not made.
int& GraphFilter_ShaderEntry(int index);
// "フィルター用シェーダーの作成に失敗しました %s" with the (ASCII) name.
void GraphFilter_LogShaderFailure(const char* name);

// The blend shader name of a blend kind (null for the channel-mixing kinds).
const char* GraphFilter_BlendShaderName(int blendKind);

// The choice of shader for a channel-mixing blend pass, with its selectors as finally adjusted.
struct GraphFilterMixChoice {
    int Entry;
    int Variant;        // >= 0: the index of the back end's precompiled variant table
    char Name[64];      // else the archive file
    int Selectors[4];
    int Swap;           // the source and blend graphs trade places for the pass
};
void GraphFilter_ChooseMixShader(const GraphFilterInfo* info, int red, int green, int blue, int alpha, int pma,
                                 GraphFilterMixChoice* out);

// The float flag and bits per channel of a pass handle (graph, shadow map or -2); -1 for anything else.
struct GraphFilterHandleFormat {
    int Float;
    int Bits;
    int ShadowMap;
    int Drawable;
};
int GraphFilter_HandleFormat(int handle, GraphFilterHandleFormat* out);

// The shared pass-destination choice. getWork(floatFlag, bits, width, height, slot) makes a work texture;
// assemble(record, work) draws every tile of a graph into it at its place.
int GraphFilter_ChoosePassDestination(GraphFilterInfo* info, int* currentSource, int* passDest, int d3d9,
                                      int (*getWork)(int, int, int, int, int),
                                      int (*assemble)(GraphRecord*, int));

// Work-texture sizes: log2 of the smallest power of two not below a size (0..17; -1 past 2^17).
int GraphFilter_SizeClass(int size);
// Makes a drawable work graph of exactly the power-of-two size (logging the failure); -1 on failure.
int GraphFilter_CreateWorkGraph(int floatFlag, int bits, int width, int height, int d3d9);

// The YUV-to-RGB pass of both back ends: the variant (0 plain, +1 with a UV graph, +2 for the right-alpha kinds)
// and register 0's values; answers how many registers carry values (0 or 1).
int GraphFilter_YuvConstants(const GraphFilterInfo* info, int uvGraph, float r0[4], int* variant);

// The eight texture-coordinate pairs that Bicubic (lanczos false) or Lanczos3 give the corner (u, v) of their quad
// over a source texture of texW x texH.
void GraphFilter_ResampleCoordinates(float u, float v, float texW, float texH, bool lanczos, float uv[8][2]);

// 0 keeps the kinds in their software forms even with usable shaders (tests compare the two); 1, the default,
// lets them hand their passes to the device.
void GraphFilter_SetHardwarePasses(int flag);

// ---- Direct3D 11 ----

int Graphics_D3D11_FilterBeginPasses(GraphFilterInfo* info, const GraphFilterParams* params);
int Graphics_D3D11_FilterNextPass(GraphFilterInfo* info, int* currentSource, int* passDest);
int Graphics_D3D11_Filter_GetWorkTexture(int floatFlag, int width, int height, int slot);
// Releases the filter shaders made on the device (device shut-down).
int Graphics_D3D11_Filter_ReleaseShaders();

int Graphics_D3D11_FilterMono(GraphFilterInfo* info, float u, float v);
int Graphics_D3D11_FilterGauss(GraphFilterInfo* info, int tapWidth, float strength, const float* weights);
int Graphics_D3D11_FilterDownScale(GraphFilterInfo* info, int divisor);
int Graphics_D3D11_FilterBrightClip(GraphFilterInfo* info, int comparison, float threshold, int fillFlag,
                                    const float* fillColor, int pma);
int Graphics_D3D11_FilterBrightnessScale(GraphFilterInfo* info, int minimum, int maximum, int pma);
int Graphics_D3D11_FilterHsb(GraphFilterInfo* info, int mode, float hue, float saturation, float brightness,
                             int pma);
int Graphics_D3D11_FilterInvert(GraphFilterInfo* info, int pma);
int Graphics_D3D11_FilterLevel(GraphFilterInfo* info, float minimum, float maximum, float gamma, float outputMin,
                               float outputMax, int pma);
int Graphics_D3D11_FilterTwoColor(GraphFilterInfo* info, float threshold, const float* lowColor,
                                  const float* highColor, int pma);
int Graphics_D3D11_FilterGradientMap(GraphFilterInfo* info, int gradientGraph, int reverse, int pma);
int Graphics_D3D11_FilterReplacement(GraphFilterInfo* info, const std::uint8_t target[4],
                                     const std::uint8_t replacement[4], int pma);
int Graphics_D3D11_FilterPremultipliedAlpha(GraphFilterInfo* info);
int Graphics_D3D11_FilterInterpolatedAlpha(GraphFilterInfo* info);
int Graphics_D3D11_FilterYuvToRgb(GraphFilterInfo* info, int uvGraph);
int Graphics_D3D11_FilterBicubic(GraphFilterInfo* info, int width, int height);
int Graphics_D3D11_FilterLanczos3(GraphFilterInfo* info, int width, int height);
int Graphics_D3D11_FilterSsao(GraphFilterInfo* info, int depthGraph, const float* values, int color, float value5,
                              int colorGraph);
int Graphics_D3D11_FilterFloatColorScale(GraphFilterInfo* info, const float* values);
int Graphics_D3D11_FilterBasicBlend(GraphFilterInfo* info, int pma);
int Graphics_D3D11_FilterRgbaMix(GraphFilterInfo* info, int red, int green, int blue, int alpha, int pma);

// ---- Direct3D 9 ----

int Graphics_D3D9_FilterBeginPasses(GraphFilterInfo* info, const GraphFilterParams* params);
int Graphics_D3D9_FilterNextPass(GraphFilterInfo* info, int* currentSource, int* passDest);
int Graphics_D3D9_FilterAfterPasses();
int Graphics_D3D9_Filter_GetWorkTexture(int floatFlag, int bits, int width, int height, int slot);
int Graphics_D3D9_Filter_ReleaseShaders();

int Graphics_D3D9_FilterMono(GraphFilterInfo* info, float u, float v);
int Graphics_D3D9_FilterGauss(GraphFilterInfo* info, int tapWidth, float strength, const float* weights);
int Graphics_D3D9_FilterDownScale(GraphFilterInfo* info, int divisor);
int Graphics_D3D9_FilterBrightClip(GraphFilterInfo* info, int comparison, float threshold, int fillFlag,
                                   const float* fillColor, int pma);
int Graphics_D3D9_FilterBrightnessScale(GraphFilterInfo* info, int minimum, int maximum, int pma);
int Graphics_D3D9_FilterHsb(GraphFilterInfo* info, int mode, float hue, float saturation, float brightness,
                            int pma);
int Graphics_D3D9_FilterInvert(GraphFilterInfo* info, int pma);
int Graphics_D3D9_FilterLevel(GraphFilterInfo* info, float minimum, float maximum, float gamma, float outputMin,
                              float outputMax, int pma);
int Graphics_D3D9_FilterTwoColor(GraphFilterInfo* info, float threshold, const float* lowColor,
                                 const float* highColor, int pma);
int Graphics_D3D9_FilterGradientMap(GraphFilterInfo* info, int gradientGraph, int reverse, int pma);
int Graphics_D3D9_FilterReplacement(GraphFilterInfo* info, const std::uint8_t target[4],
                                    const std::uint8_t replacement[4], int pma);
int Graphics_D3D9_FilterPremultipliedAlpha(GraphFilterInfo* info);
int Graphics_D3D9_FilterInterpolatedAlpha(GraphFilterInfo* info);
int Graphics_D3D9_FilterYuvToRgb(GraphFilterInfo* info, int uvGraph);
int Graphics_D3D9_FilterBicubic(GraphFilterInfo* info, int width, int height);
int Graphics_D3D9_FilterLanczos3(GraphFilterInfo* info, int width, int height);
int Graphics_D3D9_FilterBasicBlend(GraphFilterInfo* info, int pma);
int Graphics_D3D9_FilterRgbaMix(GraphFilterInfo* info, int red, int green, int blue, int alpha, int pma);

}  // namespace RaZod
