// A started Direct3D 11 back end for the 2D draw tests: the front end's draw settings after its reset, a render
// target of a chosen size with the 2D screen matrix, and graph records made in the test (an image cut into
// texture tiles side by side, each tile's edges repeating the image's last column and row).
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Draw.h"
#include "tests/common/TiledTestGraph.h"
#include "tests/library/d3d11/D3D11TestSupport.h"

namespace D3D11DrawTesting {

using namespace RaZod;
using namespace Win32;
using D3D11TestSupport::Target;

using TestGraph = TestSupport::TiledTestGraph<D3D11GraphTileObjects, std::vector<std::unique_ptr<Target>>>;

class D3D11DrawDevice : public ::testing::Test {
protected:
    static constexpr int Width = 64, Height = 48;

    void SetUp() override {
        m_savedSys = GraphicsSys;
        m_savedSettings = DrawSettings;
        D3D11TestSupport::ResetBackEnd();
        ASSERT_EQ(Graphics_D3D11_StartUpEntry(), 0);
        ASSERT_EQ(Graphics_D3D11_FinishStartUp(), 0);
        GraphicsSys.GraphicsApiType = GraphicsApi_D3D11;
        GraphicsSys.HardwareFlag = 1;
        DrawSettingsState& d = DrawSettings;
        d = DrawSettingsState{};
        d.Depth2D = 0.2f;
        d.Depth2DCompare = d.Depth3DCompare = 4;
        d.FillMode = 3;
        d.AlphaTestMode = -1;
        d.Bright = 0xFFFFFF;
        d.BlendMode = 0, d.BlendParam = 255;
        d.BlendGraph = -1;
        d.MaxAnisotropy = 1;
        for (int i = 0; i < 16; ++i) d.AddressU[i] = d.AddressV[i] = d.AddressW[i] = 3;
        Graphics_D3D11_InitializeDeviceState();
        D3D11Batch.DrawColour = Graphics_D3D11_ComputeDrawColor();
        DrawSettingsChanged = 1;
        UseTarget(Width, Height);
    }
    void TearDown() override {
        m_graphs.clear();
        m_targets.clear();
        Graphics_D3D11_ShutDownDevice();
        Graphics_D3D11_ShaderCode_UsePacks(nullptr, nullptr, nullptr, nullptr, nullptr);
        D3D11TestSupport::ResetBackEnd();
        D3D11Batch = D3D11VertexBatch{};
        GraphicsSys = m_savedSys;
        DrawSettings = m_savedSettings;
    }

    // Makes a target of the size (cleared to black), binds it, maps pixels to it and clips to the whole of it.
    Target& UseTarget(int width, int height) {
        m_targets.push_back(std::make_unique<Target>(width, height, nullptr));
        Target& t = *m_targets.back();
        EXPECT_EQ(Graphics_D3D11_ApplyRenderTarget(t.Texture, t.RenderView, 0), 0);
        // A target of another size than the screen draws without the screen depth buffer.
        Graphics_D3D11_ApplyDepthStencilView(nullptr, nullptr);
        Graphics_D3D11_ApplyViewportRect(0, 0, static_cast<float>(width), static_cast<float>(height));
        D3D11TestSupport::UploadScreenMatrix(width, height);
        SetClip(0, 0, width, height);
        return t;
    }

    static void SetClip(int left, int top, int right, int bottom) {
        DrawSettings.Clip = RECT{left, top, right, bottom};
        const float f[4] = {static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
                            static_cast<float>(bottom)};
        std::copy(f, f + 4, DrawSettings.ClipF);
    }

    // A graph of the pixels (0xAARRGGBB, rows top-down) cut into tiles of the widths given, side by side.
    GraphRecord* MakeGraph(int width, int height, const std::vector<std::uint32_t>& pixels,
                           std::vector<int> tileWidths = {}, bool alpha = false, bool alphaTest = false) {
        auto graph = std::make_unique<TestGraph>();
        TestGraph& g = *graph;
        const auto texture = [&g](D3D11GraphTileObjects& o, int tw, int th, const std::vector<std::uint32_t>& texels) {
            g.Keep.push_back(std::make_unique<Target>(tw, th, texels.data()));
            o.Texture = g.Keep.back()->Texture;
            o.ShaderView = g.Keep.back()->View;
        };
        TestSupport::LayOutTiledGraph(g, width, height, pixels, std::move(tileWidths), alpha, alphaTest, texture);
        m_graphs.push_back(std::move(graph));
        return &m_graphs.back()->Record;
    }

    // Vertex k of the queued batch (stride of the current variant): position and texture coordinates.
    static void BatchVertex(int k, float* x, float* y, float* u = nullptr, float* v = nullptr) {
        const int variant = D3D11RenderStateCache.Choice.Variant;
        const int stride = D3D11VertexTypeStrides[variant];
        const std::uint8_t* at = D3D11Batch.Mapped + k * stride;
        std::memcpy(x, at, 4);
        std::memcpy(y, at + 4, 4);
        const int uv = variant == 1 ? 20 : 32;
        if (u != nullptr && variant != 0) std::memcpy(u, at + uv, 4);
        if (v != nullptr && variant != 0) std::memcpy(v, at + uv + 4, 4);
    }

    std::vector<std::unique_ptr<TestGraph>> m_graphs;
    std::vector<std::unique_ptr<Target>> m_targets;
    GraphicsSystemState m_savedSys{};
    DrawSettingsState m_savedSettings{};
};

}  // namespace D3D11DrawTesting
