// Building the light-combination numbering of the Direct3D back ends' shader variants.
#include "Library/Main/Windows/DxLightCombinations.h"

#include <cstring>

namespace RaZod {

void LightCombinations_Build(LightCombinationTables* t) {
    // Every index entry starts at -1, because 0xFF in both bytes of an int16 reads as -1. Any
    // digit sequence the loops below never reach, meaning one that is not non-increasing, keeps -1
    // as "no number".
    std::memset(t->SixLight, 0xFF, sizeof t->SixLight);
    std::memset(t->ThreeLight, 0xFF, sizeof t->ThreeLight);
    std::memset(t->ThreeLightReduced, 0xFF, sizeof t->ThreeLightReduced);
    int n = 0;
    // The nested bounds yield each non-increasing sequence exactly once: 4 types over 6 places
    // give 84 sequences. The first is (0,0,0,0,0,0), numbered 0. Next comes (1,0,0,0,0,0),
    // numbered 1 at index 1024, then (1,1,0,0,0,0), numbered 2 at index 1280.
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b <= a; ++b)
            for (int c = 0; c <= b; ++c)
                for (int d = 0; d <= c; ++d)
                    for (int e = 0; e <= d; ++e)
                        for (int f = 0; f <= e; ++f) {
                            t->SixLight[a * 1024 + b * 256 + c * 64 + d * 16 + e * 4 + f] = static_cast<std::int16_t>(n);
                            const int types[6] = {a, b, c, d, e, f};
                            for (int k = 0; k < 6; ++k) t->SixLightTypes[n][k] = static_cast<std::uint8_t>(types[k]);
                            ++n;
                        }
    n = 0;
    // The same walk over three places, giving 20 numbers. For example, (1,1,0) sits at index
    // 1*16+1*4 = 20.
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b <= a; ++b)
            for (int c = 0; c <= b; ++c) {
                t->ThreeLight[a * 16 + b * 4 + c] = static_cast<std::int16_t>(n);
                const int types[3] = {a, b, c};
                for (int k = 0; k < 3; ++k) t->ThreeLightTypes[n][k] = static_cast<std::uint8_t>(types[k]);
                ++n;
            }
    n = 0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b <= a; ++b)
            for (int c = 0; c <= b; ++c) {
                t->ThreeLightReduced[a * 9 + b * 3 + c] = static_cast<std::int16_t>(n);
                const int types[3] = {a, b, c};
                for (int k = 0; k < 3; ++k)
                    t->ThreeLightReducedTypes[n][k] = static_cast<std::uint8_t>(types[k] == 2 ? 3 : types[k]);
                ++n;
            }
}

}  // namespace RaZod
