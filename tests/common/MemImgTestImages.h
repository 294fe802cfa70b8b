// Images for the memory-image draw tests: guard-banded views, random fills with plenty of trans-colour pixels and
// alpha 0 and 255, and the SIMD paths of this machine. Call BuildMemImgBlendTables before drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Library/Main/RoDizOdu.h"
#include "Library/Main/RoDizOduBlit.h"

namespace RaZod::MemImgTestImages {

enum Kind { Direct, Alpha, Palette };

constexpr int kGuard = 3;

// A destination view inside a parent with a guard band on every side, or a source view inside a wider parent.
struct Image {
    MEMIMG parent{};
    MEMIMG view{};
    Image(int w, int h, int type, Kind kind, int margin = kGuard, std::uint32_t trans = 0) {
        EXPECT_EQ(SetupMemImg(&parent, w + 2 * margin, h + 2 * margin, -1, trans, type, kind == Palette ? 1 : 0,
                              kind == Alpha ? 1 : 0, 0, nullptr),
                  0);
        MakeMemImgSubImage(&view, &parent, margin, margin, w, h);
    }
    ~Image() {
        ReleaseMemImg(&view);
        ReleaseMemImg(&parent);
    }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    std::size_t Bytes() const { return static_cast<std::size_t>(parent.base->pitch) * parent.height; }
    std::vector<std::uint8_t> Snapshot() const {
        return std::vector<std::uint8_t>(parent.pixels, parent.pixels + Bytes());
    }
    void Restore(const std::vector<std::uint8_t>& bytes) { std::memcpy(parent.pixels, bytes.data(), Bytes()); }
    void Fill(std::mt19937& rng) {
        for (std::size_t i = 0; i < Bytes(); ++i) parent.pixels[i] = static_cast<std::uint8_t>(rng());
    }
};

// A random image for the comparisons: plenty of trans-colour pixels and alpha 0 and 255.
inline void FillSource(Image& img, Kind kind, int type, std::mt19937& rng) {
    img.Fill(rng);
    const MemImgBase& b = *img.parent.base;
    const std::uint32_t trans = b.transColor;
    for (int y = 0; y < img.parent.height; ++y) {
        std::uint8_t* row = img.parent.pixels + static_cast<std::ptrdiff_t>(y) * b.pitch;
        for (int x = 0; x < img.parent.width; ++x) {
            const unsigned pick = rng() % 4;
            if (kind == Palette) {
                if (pick == 0) row[x] = static_cast<std::uint8_t>(trans);
            } else if (kind == Alpha) {
                if (pick < 2) row[x * 4 + (type == 1 ? 3 : 2)] = pick == 0 ? 0 : 255;
            } else if (pick == 0) {
                std::memcpy(row + x * (type == 1 ? 4 : 2), &trans, type == 1 ? 4 : 2);
            } else if (pick == 1 && type == 1) {
                const std::uint32_t near = trans ^ 0x80000000u;  // differs in byte 3 only
                std::memcpy(row + x * 4, &near, 4);
            }
        }
    }
    if (kind == Palette) {
        for (int i = 0; i < 1024; ++i) b.paletteTable[i] = static_cast<std::uint8_t>(rng());
    }
}

inline std::vector<MemImgSimdPath> PathsOfThisMachine() {
    std::vector<MemImgSimdPath> paths;
    for (const MemImgSimdPath p : {MemImgSimdPath::Portable, MemImgSimdPath::Sse2, MemImgSimdPath::Avx2}) {
        if (SetMemImgSimdPath(p) == p) paths.push_back(p);
    }
    return paths;
}

}  // namespace RaZod::MemImgTestImages
