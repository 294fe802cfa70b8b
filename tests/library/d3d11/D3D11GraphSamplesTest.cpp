// Drawable graphs on Direct3D 11 whose pixels live apart from the texture that drawing them reads: a multisampled
// graph (made with the depth buffer every drawable graph gets, filled, then drawn) and a cube graph's face (copied
// into another graph), with the library started on the offscreen stand-in.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxGraphicsShader.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Entries.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Shader.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "tests/common/LockedPixels.h"
#include "tests/common/LogCapture.h"
#include "tests/library/d3d11/D3D11LibraryFixture.h"

using namespace RaZod;

namespace {

constexpr int kSide = 16;

class D3D11GraphSamples : public D3D11TestSupport::D3D11Library {
protected:
    void SetUp() override {
        // The built-in shader packs, whatever an earlier test left.
        Graphics_D3D11_ShaderCode_UsePacks(nullptr, nullptr, nullptr, nullptr, nullptr);
        D3D11Library::SetUp();
        ASSERT_EQ(GraphicsSys.GraphicsApiType, GraphicsApi_D3D11);
    }
    void TearDown() override {
        GraphicsSys.CreateMultiSampleCount = 0;
        GraphicsSys.CreateCubeMap = 0;
        GraphicsSys.CreateDepthBufferBits = 0;
        D3D11Library::TearDown();
    }

    // A drawable graph with four samples per pixel, made with the front end's defaults (a depth buffer).
    static int Multisampled(int depthBits = 0) {
        GraphicsSys.CreateMultiSampleCount = 4;
        GraphicsSys.CreateDepthBufferBits = depthBits;
        const int graph = CreateDrawableGraph(kSide, kSide, 1);
        GraphicsSys.CreateMultiSampleCount = 0;
        GraphicsSys.CreateDepthBufferBits = 0;
        return graph;
    }

    // A graph's pixels (face and level) as 0xRRGGBB, through the front end's lock.
    static std::vector<std::uint32_t> Pixels(int graph, int face = 0, int level = 0, int side = kSide) {
        return TestSupport::LockedRgb(graph, face, level, side);
    }

    // What drawing `graph` at the top-left corner of a new drawable graph shows there.
    static std::vector<std::uint32_t> Drawn(int graph) {
        const int target = CreateDrawableGraph(kSide, kSide, 1);
        EXPECT_GE(target, 0);
        EXPECT_EQ(SetDrawTarget(target), 0);
        EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        EXPECT_EQ(SetDrawTarget(DrawTarget_BackScreen), 0);
        std::vector<std::uint32_t> out = Pixels(target);
        ReleaseGraphHandle(target);
        return out;
    }

};

// Every depth size gives a multisampled graph its own depth buffer, which drawing into it uses.
TEST_F(D3D11GraphSamples, AMultisampledGraphIsMadeWithItsDepthBufferAndDrawnInto) {
    for (const int bits : {0, 16, 24, 32}) {
        SCOPED_TRACE("depth bits " + std::to_string(bits));
        TestSupport::ClearCapturedLog();
        const int graph = Multisampled(bits);
        ASSERT_GE(graph, 0);
        EXPECT_EQ(TestSupport::CountInLog(u"失敗"), 0);
        EXPECT_EQ(IsGraphMultiSampled(graph), 1);
        ASSERT_EQ(SetDrawTarget(graph), 0);
        ASSERT_EQ(DrawBoxShape(2, 2, 6, 6, 0x30A050u, 1), 0);
        ASSERT_EQ(SetDrawTarget(DrawTarget_BackScreen), 0);
        const std::vector<std::uint32_t> drawn = Drawn(graph);
        ASSERT_EQ(drawn.size(), static_cast<std::size_t>(kSide * kSide));
        EXPECT_EQ(drawn[3 * kSide + 3], 0x30A050u);
        EXPECT_EQ(drawn[8 * kSide + 8], 0u);
        ReleaseGraphHandle(graph);
    }
}

// A fill lands in the samples; drawing the graph afterwards (without it ever being the draw target) shows it,
// as its lock does.
TEST_F(D3D11GraphSamples, AFilledMultisampledGraphShowsTheFillWhenDrawn) {
    const int graph = Multisampled();
    ASSERT_GE(graph, 0);
    ASSERT_EQ(FillGraphColor(graph, 0x10, 0x80, 0xF0, 255), 0);
    EXPECT_EQ(Pixels(graph)[5 * kSide + 5], 0x1080F0u) << "lock";
    EXPECT_EQ(Drawn(graph)[5 * kSide + 5], 0x1080F0u) << "draw";
    // A second fill replaces the first on both paths.
    ASSERT_EQ(FillGraphColor(graph, 0x60, 0x20, 0x40, 255), 0);
    EXPECT_EQ(Drawn(graph)[kSide * kSide - 1], 0x602040u);
    ReleaseGraphHandle(graph);
}

// One face (and level) of a drawable cube graph copied into a drawable graph and into a plain one.
TEST_F(D3D11GraphSamples, ACubeFaceIsCopiedIntoAnotherGraph) {
    GraphicsSys.CreateCubeMap = 1;
    GraphicsSys.CreateDrawTargetMipLevels = 2;
    const int cube = CreateDrawableGraph(kSide, kSide, 1);
    GraphicsSys.CreateCubeMap = 0;
    GraphicsSys.CreateDrawTargetMipLevels = 0;
    ASSERT_GE(cube, 0);
    auto colour = [](int face, int level) {
        return static_cast<std::uint32_t>(face * 40 + 20) << 16 | static_cast<std::uint32_t>(level * 90 + 40) << 8 | 0x66;
    };
    for (int face = 0; face < 6; ++face)
        for (int level = 0; level < 2; ++level) {
            ASSERT_EQ(SetRenderTargetSlot(0, cube, face, level), 0);
            ASSERT_EQ(DrawBoxShape(0, 0, kSide >> level, kSide >> level, colour(face, level), 1), 0);
        }
    ASSERT_EQ(SetDrawTarget(DrawTarget_BackScreen), 0);
    for (const bool drawable : {true, false})
        for (const int face : {0, 3, 5})
            for (int level = 0; level < 2; ++level) {
                SCOPED_TRACE(std::string(drawable ? "drawable" : "plain") + " face " + std::to_string(face) +
                             " level " + std::to_string(level));
                const int into = drawable ? CreateDrawableGraph(kSide, kSide, 1) : CreatePlainGraph(kSide, kSide, 0);
                ASSERT_GE(into, 0);
                // The level's top-left part, two pixels short of its size, at (1, 2).
                const int side = (kSide >> level) - 2;
                ASSERT_EQ(CopyDrawTargetRegionToGraph(cube, face, level, 0, 0, side, side, 1, 2, into), 0);
                const std::vector<std::uint32_t> got = Pixels(into);
                ASSERT_EQ(got.size(), static_cast<std::size_t>(kSide * kSide));
                EXPECT_EQ(got[2 * kSide + 1], colour(face, level));
                EXPECT_EQ(got[static_cast<std::size_t>((side + 1) * kSide + side)], colour(face, level));
                if (drawable) {
                    EXPECT_EQ(got[0], 0u);
                }
                ReleaseGraphHandle(into);
            }
    ReleaseGraphHandle(cube);
}

}  // namespace
