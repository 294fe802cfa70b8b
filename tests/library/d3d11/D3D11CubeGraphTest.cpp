// Cube-map graphs through the front end, on Direct3D 11 and, for the same answers, on Direct3D 9: a cube image
// with mip levels puts every face and level where a lock of that face and level finds it; on Direct3D 11 a
// drawable cube graph is drawn into face by face and mip by mip through render-target slot 0's surface and mip.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxGraphicsShader.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Entries.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Shader.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Setup.h"
#include "Platform/Win32/d3d9/D3D9.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "tests/common/LockedPixels.h"
#include "tests/common/LogCapture.h"
#include "tests/common/PrivateRuntimeFolder.h"
#include "tests/library/d3d11/BothApiLibraryFixture.h"
#include "tests/library/d3d11/D3D11TestSupport.h"

using namespace RaZod;

namespace {

// The colour of a face's level: red from the face, green from the level (0xRRGGBB).
std::uint32_t FaceColour(int face, int level) {
    return static_cast<std::uint32_t>(face * 40 + 20) << 16 | static_cast<std::uint32_t>(level * 60 + 30) << 8 | 0x55;
}

class CubeGraph : public D3D11TestSupport::BothApiLibrary {
protected:
    void SetUp() override {
        // The built-in shader packs, whatever an earlier test left.
        Graphics_D3D11_ShaderCode_UsePacks(nullptr, nullptr, nullptr, nullptr, nullptr);
        BothApiLibrary::SetUp();
    }
    void TearDown() override {
        GraphicsSys.CreateCubeMap = 0;
        BothApiLibrary::TearDown();
    }

    // The pixels of a face and level of a graph as 0xRRGGBB, through the front end's lock.
    static std::vector<std::uint32_t> Face(int graph, int face, int level, int side) {
        return TestSupport::LockedRgb(graph, face, level, side);
    }

};

TEST_P(CubeGraph, ACubeImageWithMipsPutsEveryFaceAndLevelWhereItsLockFindsIt) {
    constexpr int side = 8, levels = 2;
    // Six faces one after another, each of an 8 x 8 level and a 4 x 4 level of their own colour; each level's
    // top-left pixel is white so that a face turned over would show. The pixels are in the texture's own layout
    // (red in the low byte), which both back ends take level by level as it is.
    std::vector<std::uint32_t> pixels;
    auto redLow = [](std::uint32_t rgb) { return (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF); };
    for (int face = 0; face < 6; ++face)
        for (int level = 0, s = side; level < levels; ++level, s /= 2)
            for (int i = 0; i < s * s; ++i)
                pixels.push_back(0xFF000000u | (i == 0 ? 0xFFFFFFu : redLow(FaceColour(face, level))));
    BASEIMAGE image{};
    SetupPixelFormat(&image.format, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u, 0, 0, 0);
    image.width = image.height = side;
    image.pitch = side * 4;
    image.pixels = pixels.data();
    image.mipCount = levels;
    image.cubeFlag = 1;
    const int graph = CreateGraphFromBitmap(&image, nullptr, 0, 0);
    ASSERT_GE(graph, 0);
    for (int face = 0; face < 6; ++face)
        for (int level = 0, s = side; level < levels; ++level, s /= 2) {
            SCOPED_TRACE("face " + std::to_string(face) + " level " + std::to_string(level));
            const std::vector<std::uint32_t> got = Face(graph, face, level, s);
            ASSERT_EQ(got.size(), static_cast<std::size_t>(s * s));
            EXPECT_EQ(got[0], 0xFFFFFFu);
            EXPECT_EQ(got[1], FaceColour(face, level));
            EXPECT_EQ(got[static_cast<std::size_t>(s * s - 1)], FaceColour(face, level));
        }
    ReleaseGraphHandle(graph);
}

TEST_P(CubeGraph, APlainImageWithMipsGivesEachLevelToItsLock) {
    // Level 0 of 8 x 8 and level 1 of 4 x 4 in colours of their own, as face 0 of the cube above.
    constexpr int side = 8;
    std::vector<std::uint32_t> pixels;
    auto redLow = [](std::uint32_t rgb) { return (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF); };
    for (int level = 0, s = side; level < 2; ++level, s /= 2)
        for (int i = 0; i < s * s; ++i) pixels.push_back(0xFF000000u | redLow(FaceColour(0, level)));
    BASEIMAGE image{};
    SetupPixelFormat(&image.format, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u, 0, 0, 0);
    image.width = image.height = side;
    image.pitch = side * 4;
    image.pixels = pixels.data();
    image.mipCount = 2;
    const int graph = CreateGraphFromBitmap(&image, nullptr, 0, 0);
    ASSERT_GE(graph, 0);
    for (int level = 0, s = side; level < 2; ++level, s /= 2) {
        SCOPED_TRACE("level " + std::to_string(level));
        const std::vector<std::uint32_t> got = Face(graph, 0, level, s);
        ASSERT_EQ(got.size(), static_cast<std::size_t>(s * s));
        EXPECT_EQ(got[0], FaceColour(0, level));
        EXPECT_EQ(got[static_cast<std::size_t>(s * s - 1)], FaceColour(0, level));
    }
    ReleaseGraphHandle(graph);
}

// Drawing into a face goes through render-target slot 0 with a surface, which only Direct3D 11 serves there.
class DrawableCubeGraph : public CubeGraph {};

TEST_P(DrawableCubeGraph, IsDrawnIntoFaceByFaceAndMipByMip) {
    constexpr int side = 8;
    GraphicsSys.CreateCubeMap = 1;
    GraphicsSys.CreateDrawTargetMipLevels = 2;
    const int graph = CreateDrawableGraph(side, side, 1);
    GraphicsSys.CreateCubeMap = 0;
    GraphicsSys.CreateDrawTargetMipLevels = 0;
    ASSERT_GE(graph, 0);
    ASSERT_EQ(GetGraphRecord(graph)->Image->Format.CubeMap, 1);
    ASSERT_EQ(GetGraphRecord(graph)->Image->MipLevels, 2);
    // Each face and mip gets its own box; the pixel read of the target sees the face and mip drawn into.
    for (int face = 0; face < 6; ++face)
        for (int level = 0; level < 2; ++level) {
            SCOPED_TRACE("face " + std::to_string(face) + " level " + std::to_string(level));
            ASSERT_EQ(SetRenderTargetSlot(0, graph, face, level), 0);
            ASSERT_EQ(DrawBoxShape(1, 1, 3, 3, FaceColour(face, level), 1), 0);
            EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(2, 2)) & 0xFFFFFF, FaceColour(face, level));
            EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(0, 0)) & 0xFFFFFF, 0u);
        }
    ASSERT_EQ(SetDrawTarget(DrawTarget_BackScreen), 0);
    for (int face = 0; face < 6; ++face)
        for (int level = 0, s = side; level < 2; ++level, s /= 2) {
            SCOPED_TRACE("face " + std::to_string(face) + " level " + std::to_string(level));
            const std::vector<std::uint32_t> got = Face(graph, face, level, s);
            ASSERT_EQ(got.size(), static_cast<std::size_t>(s * s));
            EXPECT_EQ(got[0], 0u);
            EXPECT_EQ(got[static_cast<std::size_t>(1 * s + 1)], FaceColour(face, level));
            EXPECT_EQ(got[static_cast<std::size_t>(2 * s + 2)], FaceColour(face, level));
            EXPECT_EQ(got[static_cast<std::size_t>(3 * s + 3)], 0u);
        }
    ReleaseGraphHandle(graph);
}

INSTANTIATE_TEST_SUITE_P(BothApis, CubeGraph, ::testing::Values(GraphicsApi_D3D9, GraphicsApi_D3D11),
                         D3D11TestSupport::ApiName);
INSTANTIATE_TEST_SUITE_P(Direct3D11, DrawableCubeGraph, ::testing::Values(GraphicsApi_D3D11),
                         D3D11TestSupport::ApiName);

}  // namespace
