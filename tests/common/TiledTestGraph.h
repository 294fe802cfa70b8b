// Graph records made in a test for the hardware back ends' draw tests: an image cut into texture tiles side by
// side, each tile's texture a power of two in size whose edges repeat the image's last column and row, with the
// draw entries the front end would build. The back end's own part (its texture objects) is made by the caller.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "Library/Main/DxGraphics.h"

namespace TestSupport {

// The records of one test graph; `TileObjects` is the back end's per-tile object record.
template <class TileObjects, class Extra = int>
struct TiledTestGraph {
    RaZod::GraphImage Image{};
    std::vector<RaZod::GraphTile> Tiles;
    std::vector<TileObjects> Objects;
    Extra Keep{};  // what the back end keeps alive beside the records (its textures)
    RaZod::GraphRecord Record{};
};

// Fills `g` for a graph of the pixels (0xAARRGGBB, rows top-down) cut into tiles of the widths given (the whole
// width when none). For each tile calls makeTexture(objects, width, height, texels) with the tile's texels (rows
// top-down) to make the back end's texture into its tile object.
template <class Graph, class MakeTexture>
void LayOutTiledGraph(Graph& g, int width, int height, const std::vector<std::uint32_t>& pixels,
                      std::vector<int> tileWidths, bool alpha, bool alphaTest, MakeTexture makeTexture) {
    using namespace RaZod;
    if (tileWidths.empty()) tileWidths.push_back(width);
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
    const auto pow2 = [](int n) {
        int p = 1;
        while (p < n) p *= 2;
        return p;
    };
    int x0 = 0;
    for (int t = 0; t < count; ++t) {
        const auto ts = static_cast<std::size_t>(t);
        const int used = tileWidths[ts];
        const int tw = pow2(used), th = pow2(height);
        std::vector<std::uint32_t> texels(static_cast<std::size_t>(tw * th));
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x)
                texels[static_cast<std::size_t>(y * tw + x)] =
                    pixels[static_cast<std::size_t>(std::min(y, height - 1) * width + x0 + std::min(x, used - 1))];
        g.Objects[ts] = {};
        makeTexture(g.Objects[ts], tw, th, texels);
        GraphTile& tile = g.Tiles[ts];
        tile = GraphTile{&g.Objects[ts], x0, 0, used, height, tw, th};
        GraphDrawEntry& e = g.Record.Draw.Hard.Entries[t];
        e = GraphDrawEntry{};
        e.DestXF = static_cast<float>(x0), e.DestX = x0;
        e.Width = used, e.Height = height;
        e.WidthF = static_cast<float>(used), e.HeightF = static_cast<float>(height);
        const float u2 = static_cast<float>(used) / static_cast<float>(tw);
        const float v2 = static_cast<float>(height) / static_cast<float>(th);
        const float px1 = static_cast<float>(x0), px2 = static_cast<float>(x0 + used);
        const float py2 = static_cast<float>(height);
        e.Corners[0] = GraphCorner{px1, 0.0f, 0.0f, 0.0f};
        e.Corners[1] = GraphCorner{px2, 0.0f, u2, 0.0f};
        e.Corners[2] = GraphCorner{px1, py2, 0.0f, v2};
        e.Corners[3] = GraphCorner{px2, py2, u2, v2};
        const float w = static_cast<float>(width), h = static_cast<float>(height);
        for (int c = 0; c < 4; ++c) e.AboveDiagonal[c] = e.Corners[c].Y <= h - e.Corners[c].X * h / w ? 1 : 0;
        e.Tile = &tile;
        x0 += used;
    }
}

}  // namespace TestSupport
