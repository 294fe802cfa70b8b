// Graph records made in the test for the Direct3D 9 draws: an image cut into texture tiles side by side, each
// tile a managed texture whose edges repeat the image's last column and row, with the draw entries the front end
// would build; and the draw settings the front end's reset gives, on a target of a chosen size.
#pragma once

#include <memory>
#include <vector>

#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Draw.h"
#include "tests/common/TiledTestGraph.h"
#include "tests/library/d3d9/D3D9StateFixture.h"

namespace D3D9StateTesting {

using TestGraph = TestSupport::TiledTestGraph<D3D9GraphTileObjects>;

class D3D9DrawDevice : public D3D9StateDevice {
protected:
    void SetUp() override {
        D3D9StateDevice::SetUp();
        GraphicsSys.HardwareFlag = 1;
        GraphicsSys.ColorBitDepth = 32;
        DrawSettingsState& d = DrawSettings;
        d.Depth2D = 0.2f;
        d.Depth2DCompare = d.Depth3DCompare = 4;
        d.FillMode = 3;
        d.AlphaTestMode = -1;
        d.Bright = 0xFFFFFF;
        d.BlendMode = 0, d.BlendParam = 255;
        d.TextureFilterMode = 0;
        d.BlendGraph = -1;
        Graphics_D3D9_ApplyBlendAndBrightness();
        UseTarget(Width, Height);
    }

    // Makes a target of the size, binds it and clips to the whole of it.
    IDirect3DSurface9* UseTarget(int width, int height) {
        IDirect3DSurface9* target = MakeTarget(width, height);
        EXPECT_EQ(Graphics_D3D9_ApplyRenderTarget(target, 0), 0);
        D3DVIEWPORT9 viewport{0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0.0f, 1.0f};
        Graphics_D3D9_ApplyViewport(&viewport);
        SetClip(0, 0, width, height);
        return target;
    }

    static void SetClip(int left, int top, int right, int bottom) {
        DrawSettings.Clip = RECT{left, top, right, bottom};
        const float f[4] = {static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
                            static_cast<float>(bottom)};
        std::copy(f, f + 4, DrawSettings.ClipF);
        const RECT scissor{left, top, right, bottom};
        Graphics_D3D9_ApplyScissorRect(&scissor);
    }

    // A graph of the pixels (0xAARRGGBB, rows top-down) cut into tiles of the widths given, side by side.
    GraphRecord* MakeGraph(int width, int height, const std::vector<std::uint32_t>& pixels,
                           std::vector<int> tileWidths = {}, bool alpha = false, bool alphaTest = false) {
        auto graph = std::make_unique<TestGraph>();
        const auto texture = [this](D3D9GraphTileObjects& o, int tw, int th, const std::vector<std::uint32_t>& texels) {
            o.Texture = MakeTexture(tw, th, texels);
        };
        TestSupport::LayOutTiledGraph(*graph, width, height, pixels, std::move(tileWidths), alpha, alphaTest, texture);
        m_graphs.push_back(std::move(graph));
        return &m_graphs.back()->Record;
    }

    // Vertex k of the batch: x, y and (textured formats) the graph texture's u, v.
    static void BatchVertex(int k, float* x, float* y, float* u = nullptr, float* v = nullptr) {
        const int format = D3D9Batch.Format, stride = D3D9BatchStride[format];
        const std::uint8_t* at = D3D9Batch.Arrays[format] + k * stride;
        std::memcpy(x, at, 4);
        std::memcpy(y, at + 4, 4);
        const int uv = format == 1 ? 20 : 32;
        if (u != nullptr && format != 0) std::memcpy(u, at + uv, 4);
        if (v != nullptr && format != 0) std::memcpy(v, at + uv + 4, 4);
    }

    std::vector<std::unique_ptr<TestGraph>> m_graphs;
};

}  // namespace D3D9StateTesting
