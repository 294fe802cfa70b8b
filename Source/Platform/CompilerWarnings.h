// Turning off one compiler diagnostic for a few statements.
//
// GCC 12 warns (-Wrestrict, -Wstringop-overflow, -Warray-bounds) inside libstdc++'s inlined string and vector code
// about overlaps and overflows that cannot happen: after inlining, its middle-end loses track of the sizes. Where
// it does so about correct code, the statements are put between RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Wname")
// and RAZOD_GCC_STDLIB_FALSE_POSITIVE_END, which turn that one diagnostic off there for GCC and are nothing for
// other compilers.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#define RAZOD_PRAGMA(text) _Pragma(#text)
#define RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN(warning) \
    RAZOD_PRAGMA(GCC diagnostic push) RAZOD_PRAGMA(GCC diagnostic ignored warning)
#define RAZOD_GCC_STDLIB_FALSE_POSITIVE_END RAZOD_PRAGMA(GCC diagnostic pop)
#else
#define RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN(warning)
#define RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
#endif
