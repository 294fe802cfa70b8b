// Graph records made in the test for the Direct3D 9 draws: an image cut into texture tiles side by side, each
// tile a managed texture whose edges repeat the image's last column and row, with the draw entries the front end
// would build; and the draw settings the front end's reset gives, on a target of a chosen size.
#pragma once

#include <memory>
#include <vector>

#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Draw.h"
#include "tests/library/d3d9/D3D9StateFixture.h"

namespace D3D9StateTesting {

struct TestGraph {
    GraphImage Image{};
    std::vector<GraphTile> Tiles;
    std::vector<D3D9GraphTileObjects> Objects;
    GraphRecord Record{};
};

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
        if (tileWidths.empty()) tileWidths.push_back(width);
        auto graph = std::make_unique<TestGraph>();
        TestGraph& g = *graph;
        const int count = static_cast<int>(tileWidths.size());
        g.Tiles.resize(static_cast<std::size_t>(count));
        g.Objects.resize(static_cast<std::size_t>(count));
        g.Image.Format.Hardware = 1;
        g.Image.Format.Alpha = alpha ? 1 : 0;
        g.Image.Format.AlphaTest = alphaTest ? 1 : 0;
        g.Image.Width = width, g.Image.Height = height;
        g.Image.TileCount = count;
        g.Image.Tiles = g.Tiles.data();
        g.Record.Image = &g.Image;
        g.Record.Width = width, g.Record.Height = height;
        g.Record.WidthF = static_cast<float>(width), g.Record.HeightF = static_cast<float>(height);
        g.Record.Draw.Hard.Count = count;
        int x0 = 0;
        const auto pow2 = [](int n) {
            int p = 1;
            while (p < n) p *= 2;
            return p;
        };
        for (int t = 0; t < count; ++t) {
            const int used = tileWidths[static_cast<std::size_t>(t)];
            const int tw = pow2(used), th = pow2(height);
            std::vector<std::uint32_t> texels(static_cast<std::size_t>(tw * th));
            for (int y = 0; y < th; ++y)
                for (int x = 0; x < tw; ++x)
                    texels[static_cast<std::size_t>(y * tw + x)] =
                        pixels[static_cast<std::size_t>(std::min(y, height - 1) * width + x0 + std::min(x, used - 1))];
            g.Objects[static_cast<std::size_t>(t)].Texture = MakeTexture(tw, th, texels);
            GraphTile& tile = g.Tiles[static_cast<std::size_t>(t)];
            tile = GraphTile{&g.Objects[static_cast<std::size_t>(t)], x0, 0, used, height, tw, th};
            GraphDrawEntry& e = g.Record.Draw.Hard.Entries[t];
            e = GraphDrawEntry{};
            e.DestXF = static_cast<float>(x0), e.DestX = x0;
            e.Width = used, e.Height = height;
            e.WidthF = static_cast<float>(used), e.HeightF = static_cast<float>(height);
            const float u2 = static_cast<float>(used) / static_cast<float>(tw);
            const float v2 = static_cast<float>(height) / static_cast<float>(th);
            const float px1 = static_cast<float>(x0), px2 = static_cast<float>(x0 + used), py2 = static_cast<float>(height);
            e.Corners[0] = GraphCorner{px1, 0.0f, 0.0f, 0.0f};
            e.Corners[1] = GraphCorner{px2, 0.0f, u2, 0.0f};
            e.Corners[2] = GraphCorner{px1, py2, 0.0f, v2};
            e.Corners[3] = GraphCorner{px2, py2, u2, v2};
            const float w = static_cast<float>(width), h = static_cast<float>(height);
            for (int c = 0; c < 4; ++c)
                e.AboveDiagonal[c] = e.Corners[c].Y <= h - e.Corners[c].X * h / w ? 1 : 0;
            e.Tile = &tile;
            x0 += used;
        }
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
