// The light-combination numbering both Direct3D back ends choose shader variants by: each non-increasing
// sequence of light types gets a number, in enumeration order (the first position in the outer loop, each later
// one from 0 up to the previous).
#pragma once

#include <cstdint>

namespace RaZod {

struct LightCombinationTables {
    // Six lights of types 0-3 as base-4 digits, light 0 most significant: 84 numbers (-1: no entry).
    std::int16_t SixLight[4096];
    std::uint8_t SixLightTypes[84][6];
    // Three lights of types 0-3 as base-4 digits: 20 numbers.
    std::int16_t ThreeLight[64];
    std::uint8_t ThreeLightTypes[20][3];
    // Three lights reduced to 0 (none), 1 (point or spot), 2 (directional) as base-3 digits: 10 numbers, whose
    // types are reported as 0, 1 and 3.
    std::int16_t ThreeLightReduced[27];
    std::uint8_t ThreeLightReducedTypes[10][3];
};

void LightCombinations_Build(LightCombinationTables* tables);

}  // namespace RaZod
