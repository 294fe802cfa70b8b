// The Direct3D 9 model shader-variant numbering (see ReVazozD3D9Variants.h).
#include "Library/Main/Windows/ReVazozD3D9/ReVazozD3D9Variants.h"

namespace RaZod {

void Graphics_D3D9_ModelVariantBase(const LightCombinationTables& n, const int t[6], int fog, int shadow, int h,
                                    int out[4]) {
    // Maps a D3DLIGHTTYPE to a base-3 digit: directional (3) becomes 2, point or spot becomes 1,
    // and no light stays 0.
    auto three = [](int type) { return type == 3 ? 2 : (type != 0 ? 1 : 0); };
    // A sequence that is not non-increasing has no number: it counts as number 0 here.
    auto number = [](int value) { return value < 0 ? 0 : value; };
    // Index is t[0] * 16 + t[1] * 4 + t[2]. The light number is doubled so bit 0 stays free for
    // specular, and fog and h land at steps 40 and 960.
    out[0] = (number(n.ThreeLight[t[1] * 4 + t[0] * 16 + t[2]]) + (fog + h * 24) * 20) * 2;
    // Base-3 index: t = {3, 1, 0} gives 2 * 9 + 1 * 3 + 0 = 21; h lands at step 19200.
    out[1] = (number(n.ThreeLightReduced[three(t[0]) * 9 + three(t[1]) * 3 + three(t[2])]) + h * 9600) * 2;
    out[2] = fog + shadow * 24;
    // Base-4 index of six lights: t[0] has weight 1024 and t[5] weight 1.
    out[3] = shadow * 80640 +
             number(n.SixLight[t[0] * 1024 + t[1] * 256 + t[2] * 64 + t[3] * 16 + t[4] * 4 + t[5]]) * 2;
}

// The digit is (value / step) % radix: 95 at step 40 and radix 4 has digit 2, so the result is 95
// - 80 = 15.
int MV1_D3D9_ClearVariantDigit(int value, int step, int radix) { return value - step * ((value / step) % radix); }

void MV1_D3D9_AddMaterialDigits(int v[4], const D3D9ModelMaterialDigits& m) {
    int& a = v[0];
    int& b = v[1];
    int& c = v[2];
    int& d = v[3];
    // Clears A's specular, light, fog, normal-map and step-3840 digits, B's light digit and D's
    // six-light digit before the kind goes into B.
    if (m.Type >= 3 && m.Type <= 8) {
        // Unlit kinds: no lighting digits; the pixel stage takes the kind instead.
        constexpr int steps[5][2] = {{1, 2}, {2, 20}, {40, 4}, {160, 2}, {3840, 3}};
        for (const auto& s : steps) a = MV1_D3D9_ClearVariantDigit(a, s[0], s[1]);
        b = MV1_D3D9_ClearVariantDigit(b, 2, 10) + m.Type * 230400;
        d = MV1_D3D9_ClearVariantDigit(d, 2, 84);
    }
    const bool sphere = m.SphereBlendType >= 0;
    if (m.Type == 1) {
        // 1920 is toon kind 2 in B (step 960), and 161280 is 2 in D (step 80640).
        b += 1920, d += 161280;
        if (m.DiffuseRampBlendType == 2) b += 160, d += 1344;
        if (m.SpecularRampBlendType == 1 && m.Specular) b += 80, d += 672;
    } else if (m.Type == 2) {
        b += 2880, d += 169344;
        if (sphere && m.SphereBlendType == 2) b += 320, d += 2688;
        if (sphere && m.SphereBlendType == 1) b += 640, d += 5376;
    }
    if (m.DiffuseLayerCount >= 2) {
        const int k = m.SecondLayerBlendMode + 1;
        b += 3840 * k, d += 16128 * k;
    }
    if (m.NormalMap) a += 160, b += 20, c += 4, d += 168;
    if (m.Specular) a += 1, b += 1, d += 1;
    if (m.SpecularMap) b += 40, d += 336;
}

void MV1_D3D9_AddSkinningDigit(int v[4], int skinning) {
    v[0] += 320 * skinning;
    v[2] += 8 * skinning;
}

// a / 2 % 20 is the three-light digit; 0 means no light takes part.
bool MV1_D3D9_LitVertexVariant(int a) { return a >= 0 && a / 2 % 20 != 0; }

// The bound of 230400 excludes special types; b / 2 % 10 is the reduced light digit.
bool MV1_D3D9_LitPixelVariant(int b) { return b >= 0 && b < 230400 && b / 2 % 10 != 0; }

}  // namespace RaZod
