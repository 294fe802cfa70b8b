// Inside the graph filters: the kind routines, the pass machinery, the hardware handovers and the pixel helpers
// shared by the software forms.
//
// Kind routines take the running call's record (filled by GraphFilter_Run) and their decoded parameters. With the
// shaders-available flag of the graphics system set they hand over to the device and answer 0; otherwise they run
// their software form on A8R8G8B8 work images loaded by GraphFilter_SoftBegin.
#pragma once

#include <cstdint>

#include "Library/Main/DxGraphFilter.h"

namespace RaZod {

// ---- pass machinery (no back end: one pass, destination as given, nothing to finish) ----

int GraphFilter_BeginPasses(GraphFilterInfo* info, const GraphFilterParams* params);
int GraphFilter_NextPass(GraphFilterInfo* info, int* currentSource, int* passDest);
int GraphFilter_AfterPasses();
int GraphFilter_FinishPasses(GraphFilterInfo* info, int lastDest, int lastResult);

// Makes the call's source rectangle transparent black (the in-place down-scale).
int GraphFilter_ClearSourceRect(GraphFilterInfo* info);

// 1 when the kind routines hand over to the device.
int GraphFilter_UsesHardware();

// ---- kind routines ----

int GraphFilter_Gauss(GraphFilterInfo* info, int tapWidth, float strength);
int GraphFilter_DownScale(GraphFilterInfo* info, int divisor);
int GraphFilter_Mono(GraphFilterInfo* info, float cb, float cr);
int GraphFilter_BrightClip(GraphFilterInfo* info, int comparison, float threshold, int fillFlag,
                           const float* fillColor, int pma);
int GraphFilter_BrightnessScale(GraphFilterInfo* info, int minimum, int maximum, int pma);
int GraphFilter_Hsb(GraphFilterInfo* info, int mode, float hue, float saturation, float brightness, int pma);
int GraphFilter_Invert(GraphFilterInfo* info, int pma);
int GraphFilter_Level(GraphFilterInfo* info, float inputMin, float inputMax, float gamma, float outputMin,
                      float outputMax, int pma);
int GraphFilter_TwoColor(GraphFilterInfo* info, float threshold, const float* lowColor, const float* highColor,
                         int pma);
int GraphFilter_GradientMap(GraphFilterInfo* info, int gradientGraph, int reverse, int pma);
int GraphFilter_Replacement(GraphFilterInfo* info, const std::uint8_t target[4], const std::uint8_t replacement[4],
                            int pma);
int GraphFilter_PremultipliedAlpha(GraphFilterInfo* info);
int GraphFilter_InterpolatedAlpha(GraphFilterInfo* info);
int GraphFilter_YuvToRgb(GraphFilterInfo* info, int uvGraph);
int GraphBlend_Basic(GraphFilterInfo* info, int pma);
int GraphBlend_RgbaMix(GraphFilterInfo* info, int red, int green, int blue, int alpha, int pma);

// ---- hardware handovers (0 while no back end draws filters) ----

int Graphics_Hardware_FilterMono(GraphFilterInfo* info, float u, float v);
int Graphics_Hardware_FilterGauss(GraphFilterInfo* info, int tapWidth, float strength, const float* weights);
int Graphics_Hardware_FilterDownScale(GraphFilterInfo* info, int divisor);
int Graphics_Hardware_FilterBrightClip(GraphFilterInfo* info, int comparison, float threshold, int fillFlag,
                                       const float* fillColor, int pma);
int Graphics_Hardware_FilterBrightnessScale(GraphFilterInfo* info, int minimum, int maximum, int pma);
int Graphics_Hardware_FilterHsb(GraphFilterInfo* info, int mode, float hue, float saturation, float brightness,
                                int pma);
int Graphics_Hardware_FilterInvert(GraphFilterInfo* info, int pma);
int Graphics_Hardware_FilterLevel(GraphFilterInfo* info, float minimum, float maximum, float gamma,
                                  float outputMin, float outputMax, int pma);
int Graphics_Hardware_FilterTwoColor(GraphFilterInfo* info, float threshold, const float* lowColor,
                                     const float* highColor, int pma);
int Graphics_Hardware_FilterGradientMap(GraphFilterInfo* info, int gradientGraph, int reverse, int pma);
int Graphics_Hardware_FilterReplacement(GraphFilterInfo* info, const std::uint8_t target[4],
                                        const std::uint8_t replacement[4], int pma);
int Graphics_Hardware_FilterPremultipliedAlpha(GraphFilterInfo* info);
int Graphics_Hardware_FilterInterpolatedAlpha(GraphFilterInfo* info);
int Graphics_Hardware_FilterYuvToRgb(GraphFilterInfo* info, int uvGraph);
int Graphics_Hardware_FilterBicubic(GraphFilterInfo* info, int width, int height);
int Graphics_Hardware_FilterLanczos3(GraphFilterInfo* info, int width, int height);
int Graphics_Hardware_FilterSsao(GraphFilterInfo* info, int depthGraph, const float* values, int color,
                                 float value5, int colorGraph);
int Graphics_Hardware_FilterFloatColorScale(GraphFilterInfo* info, const float* values);
int Graphics_Hardware_FilterBasicBlend(GraphFilterInfo* info, int pma);
int Graphics_Hardware_FilterRgbaMix(GraphFilterInfo* info, int red, int green, int blue, int alpha, int pma);

// ---- caches (process-wide, under the library lock) ----

struct GaussWeightCache {
    float Weights[16];
    float Strength;  // -10000000 before the first computation
    int TapWidth;
};
extern GaussWeightCache GaussWeightTable;

struct LevelGammaCache {
    int Table[256];
    float Gamma;  // -10000000 before the first computation
};
extern LevelGammaCache LevelGammaTable;
// The level filter's 256 x 1 gamma graph for the device and the gamma it holds (entries of the shader table).
int& LevelGammaGraphRef();
float& LevelGammaGraphGammaRef();

// ---- pixel helpers of the software forms ----

// A pixel of an A8R8G8B8 work image: bytes blue, green, red, alpha.
inline std::uint8_t* WorkPixelRow(BASEIMAGE* image, int y) {
    return static_cast<std::uint8_t*>(image->pixels) + static_cast<std::ptrdiff_t>(y) * image->pitch;
}

// Luminance x 4096 (weights 1224, 2404, 466).
inline int Luminance4096(int r, int g, int b) { return 1224 * r + 2404 * g + 466 * b; }

inline std::uint8_t Premul(int x, int a) { return ByteMulTable[x & 255][a & 255]; }
inline std::uint8_t Unpremul(int c, int a) { return ByteDivTable[c & 255][a & 255]; }

inline int ClampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
inline float ClampFloat(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace RaZod
