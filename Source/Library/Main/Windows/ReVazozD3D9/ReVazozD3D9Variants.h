// The Direct3D 9 model shader-variant numbering: the four indices the lighting and fog settings give (A plain
// vertex, B plain pixel, C per-pixel vertex, D per-pixel pixel), the digits a material adds and the skinning
// digit of a triangle list. Plain arithmetic: the shader writer (tools/shaders) numbers its variants with the same
// functions.
//
// Digits (step, radix) of the indices as these functions set them:
//   A: specular (1, 2), three lights (2, 20), fog (40, 4), normal map (160, 2), skinning (320, 3), h (960, ...)
//   B: specular (1, 2), reduced three lights (2, 10), normal map (20, 2), specular map (40, 2), toon-1 specular
//      ramp added (80, 2), toon-1 diffuse ramp multiplied (160, 2), toon-2 sphere (320, 3: 1 added, 2 multiplied),
//      toon kind (960: 2 type 1, 3 type 2), second layer (3840, 5), h (19200, 12), special type (230400)
//   C: fog (1, 4), normal map (4, 2), skinning (8, 3), shadow (24)
//   D: specular (1, 2), six lights (2, 84), normal map (168, 2), specular map (336, 2), toon-1 specular ramp added
//      (672, 2), toon-1 diffuse ramp multiplied (1344, 2), toon-2 sphere (2688, 3), toon-2 (8064, 2), second layer
//      (16128, 5), shadow + 2 toon (80640)
#pragma once

#include "Library/Main/Windows/DxLightCombinations.h"

namespace RaZod {

// What of a material the digits read.
struct D3D9ModelMaterialDigits {
    int Type;                   // material type 0-8
    int Specular;               // the specular flag as the material set-up decided it
    int DiffuseRampBlendType;   // toon
    int SpecularRampBlendType;  // toon type 1
    int SphereBlendType;        // toon type 2; -1 without a sphere map
    int DiffuseLayerCount;
    int SecondLayerBlendMode;
    int NormalMap;
    int SpecularMap;
};

// The four indices for light types t[0..5] (D3DLIGHTTYPE, 0 for a light that takes no part), the fog vertex mode
// (0 without fog), the shadow flag and h (shadow, + 4 with the front end's second model switch).
void Graphics_D3D9_ModelVariantBase(const LightCombinationTables& tables, const int t[6], int fog, int shadow, int h,
                                    int out[4]);
// v with its digit at step s (radix r) set to 0.
int MV1_D3D9_ClearVariantDigit(int value, int step, int radix);
// The material's digits added to the four indices.
void MV1_D3D9_AddMaterialDigits(int v[4], const D3D9ModelMaterialDigits& material);
// The skinning digit of a list drawn with the shaders: 0 rigid, 1 up to four bones, 2 up to eight bones.
void MV1_D3D9_AddSkinningDigit(int v[4], int skinning);
// A plain vertex variant of a lit model (some light among 0-2 takes part), and a plain pixel variant of a lit
// model material (not a special type): the per-pixel pair may stand in for such a pair.
bool MV1_D3D9_LitVertexVariant(int a);
bool MV1_D3D9_LitPixelVariant(int b);

}  // namespace RaZod
