// The Direct3D 11 graph draws: graphs at a point, stretched, rotated and on four corners turned into textured
// quads of the 2D batch (clipped on the processor where they cross the draw area), distorted quads as vertex
// grids, and filled quadrilaterals.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Draw.h"

namespace RaZod {

using namespace Win32;

namespace {

// Shorthand for the shared render-state cache that every draw below reads and updates: the
// selected draw texture, the TextureChanged flag, the pipeline choice and the blend texture's
// inverse size.
D3D11RenderStateCacheState& C() { return D3D11RenderStateCache; }
// Every public draw below returns -1 when this is false, before it touches the graph.
bool HasDevice() { return D3D11DeviceInfo.Device != nullptr; }

// One corner of a quad: screen position, texture coordinates and its position in graph pixels (for the blend
// texture's coordinates).
struct Corner {
    float X, Y, U, V;
    // Positions in the graph, kept apart from the screen position, so that the blend coordinates
    // can be taken in graph space.
    float GraphX, GraphY;
};

// What a graph draw carries from tile to tile.
struct GraphDraw {
    GraphRecord* Graph;
    GraphRecord* Blend;
    // Null until BeginTile picks a blend tile; BlendCoordinates then uses zero destination
    // offsets.
    const GraphDrawEntry* BlendEntry;
};

// The memcpy writes four bytes at any alignment; the unsigned overload takes colours and the 0u
// words, and the float overload takes positions and coordinates.
void Put(std::uint8_t* at, float value) { std::memcpy(at, &value, 4); }
void Put(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, 4); }

const GraphDrawEntry* Entries(GraphRecord* graph) { return GraphDrawEntries(graph); }
// A null graph counts as zero tiles, so each public draw returns 0 before it dereferences it.
int TileCount(const GraphRecord* graph) { return graph != nullptr ? graph->Draw.Hard.Count : 0; }

// Builds the preparation key from flag bits, for example transFlag 1 with an image whose format
// has Alpha gives Textured | Trans | ImageAlpha; without an image only the first three bits can be
// set.
std::uint32_t GraphKey(const GraphRecord* graph, int transFlag, bool integer) {
    std::uint32_t key = D3D11Prep_Textured | (transFlag ? D3D11Prep_Trans : 0u) | (integer ? D3D11Prep_Integer : 0u);
    if (graph->Image != nullptr) {
        if (graph->Image->Format.Alpha) key |= D3D11Prep_ImageAlpha;
        if (graph->Image->Format.AlphaTest) key |= D3D11Prep_ImageAlphaTest;
    }
    return key;
}

// The first tile's texture and the preparation under the calling rule.
void Prelude(GraphRecord* graph, std::uint32_t key) {
    // Precondition: the graph has at least one tile, which every caller checks. Only tile 0 is
    // selected here, and only when it differs from the current texture; later tiles are handled by
    // BeginTile.
    ID3D11ShaderResourceView* first = Graphics_D3D11_TileView(Entries(graph)[0].Tile);
    if (first != C().DrawTexture) Graphics_D3D11_SelectDrawTexture(first);
    if (Graphics_D3D11_NeedsPrepare(key)) Graphics_D3D11_PrepareDrawState(key);
}

// The textures before tile `index`: with a blend texture the tile's and its blend tile's (the blend graph's tile
// of the same index when both have as many tiles, else its first), the choice re-run when they changed; without
// one the next tile's texture, the choice always re-run.
void BeginTile(GraphDraw& draw, int index) {
    const GraphDrawEntry& entry = Entries(draw.Graph)[index];
    // Variant 2 is the batch's blend layout, as EmitQuad writes it. Example: a graph of 4 tiles
    // with a blend graph of 4 pairs tile 2 with blend tile 2, while a blend graph of 1 tile pairs
    // every tile with blend tile 0.
    if (C().Choice.Variant == 2 && TileCount(draw.Blend) > 0) {
        Graphics_D3D11_SelectDrawTexture(Graphics_D3D11_TileView(entry.Tile));
        const GraphDrawEntry* blend = Entries(draw.Blend);
        draw.BlendEntry = TileCount(draw.Blend) == TileCount(draw.Graph) ? &blend[index] : &blend[0];
        const GraphTile* tile = draw.BlendEntry->Tile;
        Graphics_D3D11_SelectBlendTexture(Graphics_D3D11_TileView(tile), tile != nullptr ? tile->TextureWidth : 0,
                                          tile != nullptr ? tile->TextureHeight : 0);
        if (C().TextureChanged) Graphics_D3D11_NormalDraw_ChoosePipeline();
    } else if (index > 0) {
        Graphics_D3D11_SelectDrawTexture(Graphics_D3D11_TileView(entry.Tile));
        Graphics_D3D11_NormalDraw_ChoosePipeline();
    }
}

// The blend texture's coordinates of a corner: from its screen position (position mode 1) or its position in
// the graph.
void BlendCoordinates(const GraphDraw* draw, const Corner& c, float* u, float* v) {
    const D3D11RenderStateCacheState& rs = C();
    const GraphDrawEntry* blend = draw != nullptr ? draw->BlendEntry : nullptr;
    const float bx = blend != nullptr ? blend->DestXF : 0.0f, by = blend != nullptr ? blend->DestYF : 0.0f;
    const float ox = static_cast<float>(DrawSettings.DrawOffsetX), oy = static_cast<float>(DrawSettings.DrawOffsetY);
    // Example in mode 1: a corner at screen X 120, blend DestXF 0, offset 20 and a 256-wide blend
    // texture gives u = 100/256. Otherwise the offset is added to the graph position instead of
    // subtracted.
    if (DrawSettings.DrawOffsetEnable == 1) {
        *u = (c.X - bx - ox) * rs.BlendTextureInvWidth;
        *v = (c.Y - by - oy) * rs.BlendTextureInvHeight;
    } else {
        *u = (c.GraphX - bx + ox) * rs.BlendTextureInvWidth;
        *v = (c.GraphY - by + oy) * rs.BlendTextureInvHeight;
    }
}

// Appends a quad (corners top-left, top-right, bottom-left, bottom-right) as the triangles TL-TR-BL and
// BR-BL-TR in the batch's textured variant; nothing in the untextured one.
void EmitQuad(const GraphDraw* draw, const Corner (&corners)[4]) {
    static constexpr int order[6] = {0, 1, 2, 3, 2, 1};
    const int variant = C().Choice.Variant;
    // Only variants 1 and 2 carry texture coordinates; any other variant leaves the quad undrawn.
    if (variant != 1 && variant != 2) return;
    std::uint8_t* out = Graphics_D3D11_BatchReserve(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6);
    // A failed reservation drops this quad silently.
    if (out == nullptr) return;
    const int stride = D3D11VertexTypeStrides[variant];
    const float z = DrawSettings.Depth2D;
    const std::uint32_t colour = D3D11Batch.DrawColour;
    for (int k = 0; k < 6; ++k) {
        const Corner& c = corners[order[k]];
        std::uint8_t* v = out + k * stride;
        // Each vertex starts with X, Y, depth, a reciprocal-w of 1 and the colour in bytes 0 to
        // 19.
        Put(v, c.X), Put(v + 4, c.Y), Put(v + 8, z), Put(v + 12, 1.0f), Put(v + 16, colour);
        if (variant == 1) {
            // Variant 1 puts the graph's U and V at bytes 20 and 24.
            Put(v + 20, c.U), Put(v + 24, c.V);
        } else {
            float bu = 0.0f, bv = 0.0f;
            BlendCoordinates(draw, c, &bu, &bv);
            // Variant 2 puts a zero word at byte 20, the blend coordinates at 24 and 28, and the
            // graph's coordinates at 32 and 36, so its stride must be at least 40.
            Put(v + 20, 0u), Put(v + 24, bu), Put(v + 28, bv), Put(v + 32, c.U), Put(v + 36, c.V);
        }
    }
}

// Every tile as one quad: its textures, then its corners from place(entry, corners).
template <class Place>
void EmitTiles(GraphDraw& draw, Place&& place) {
    for (int i = 0; i < TileCount(draw.Graph); ++i) {
        // BeginTile has to run before EmitQuad, because EmitQuad reads the BlendEntry that
        // BeginTile sets for this tile.
        BeginTile(draw, i);
        const GraphDrawEntry& entry = Entries(draw.Graph)[i];
        Corner corners[4];
        place(entry, corners);
        EmitQuad(&draw, corners);
    }
}

// A tile's corners at (offsetX, offsetY) plus the tile position times the scale.
void PlaceTile(const GraphDrawEntry& entry, float offsetX, float offsetY, float scaleX, float scaleY,
               Corner (&out)[4]) {
    for (int k = 0; k < 4; ++k) {
        const GraphCorner& g = entry.Corners[k];
        // Only the screen position is scaled. Example: offset 10, tile corner X 64 and scale 2
        // give X 138, while U, V and the graph position stay unscaled.
        out[k] = Corner{offsetX + g.X * scaleX, offsetY + g.Y * scaleY, g.U, g.V, g.X, g.Y};
    }
}

// Clamps each corner into the float draw area; a moved coordinate moves its texture coordinate by the distance
// over the texel size on screen, and its graph position (for the blend coordinates) by the distance.
void ClipCorners(Corner (&corners)[4], const GraphTile* tile, float scaleX, float scaleY) {
    // ClipF is read as left, top, right, bottom.
    const float* f = DrawSettings.ClipF;
    const float tw = tile != nullptr ? static_cast<float>(tile->TextureWidth) : 1.0f;
    const float th = tile != nullptr ? static_cast<float>(tile->TextureHeight) : 1.0f;
    // du is the texture-coordinate change per screen pixel. Example: a 256-wide texture at scale 2
    // gives du = 1/512, so a corner at X -8 clamped to a left edge of 0 gains 8/512 in U. A null
    // tile uses a size of 1.
    const float du = 1.0f / (tw * scaleX), dv = 1.0f / (th * scaleY);
    const auto clamp = [](float& position, float& texture, float& graph, float low, float high, float step) {
        if (position < low) {
            texture += (low - position) * step;
            graph += low - position;
            position = low;
        } else if (position > high) {
            texture -= (position - high) * step;
            graph -= position - high;
            position = high;
        }
    };
    for (Corner& c : corners) {
        clamp(c.X, c.U, c.GraphX, f[0], f[2], du);
        clamp(c.Y, c.V, c.GraphY, f[1], f[3], dv);
    }
}

bool InsideDrawArea(int left, int top, int right, int bottom) {
    const RECT& c = DrawSettings.Clip;
    // The test is inclusive, on the integer clip rectangle. A rectangle that touches the edge
    // counts as inside and skips the float clamping.
    return left >= c.left && top >= c.top && right <= c.right && bottom <= c.bottom;
}

// The axis-aligned draws: every tile placed by PlaceTile, clipped unless the rectangle lies inside.
void DrawAxisAligned(GraphRecord* graph, GraphRecord* blend, int left, int top, int right, int bottom,
                     float offsetX, float offsetY, float scaleX, float scaleY) {
    // Clipping is decided once for the whole graph, not per tile.
    const bool clip = !InsideDrawArea(left, top, right, bottom);
    GraphDraw draw{graph, blend, nullptr};
    EmitTiles(draw, [&](const GraphDrawEntry& entry, Corner (&corners)[4]) {
        PlaceTile(entry, offsetX, offsetY, scaleX, scaleY, corners);
        if (clip) ClipCorners(corners, entry.Tile, scaleX, scaleY);
    });
}

// The rotated draws: every corner turned about the centre and placed at the position.
void DrawTurned(GraphRecord* graph, GraphRecord* blend, float px, float py, float cx, float cy, float scale,
                float sine, float cosine, int mirrorX, int mirrorY) {
    // Mirroring negates the scale on that axis before the rotation, so the graph flips about its
    // centre.
    const float sx = mirrorX ? -scale : scale, sy = mirrorY ? -scale : scale;
    GraphDraw draw{graph, blend, nullptr};
    EmitTiles(draw, [&](const GraphDrawEntry& entry, Corner (&corners)[4]) {
        for (int k = 0; k < 4; ++k) {
            const GraphCorner& g = entry.Corners[k];
            const float dx = (g.X - cx) * sx, dy = (g.Y - cy) * sy;
            // This is the standard rotation followed by a translation. Example: sine 1 and cosine
            // 0 (a quarter turn) with dx 10 and dy 0 put the corner at (px, py + 10).
            corners[k] = Corner{dx * cosine - dy * sine + px, dx * sine + dy * cosine + py, g.U, g.V, g.X, g.Y};
        }
    });
}

// The z part of the 2D cross product; its sign tells which way the path turns from a to b.
float Cross(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }

// Corners 2 and 3 change places when the quad turns the other way at both corners 1 and 4, so that the split
// along the diagonal 2-3 keeps both triangles.
void OrderForDiagonal(Corner (&c)[4]) {
    const float at1 = Cross(c[1].X - c[0].X, c[1].Y - c[0].Y, c[2].X - c[0].X, c[2].Y - c[0].Y);
    const float at4 = Cross(c[2].X - c[3].X, c[2].Y - c[3].Y, c[1].X - c[3].X, c[1].Y - c[3].Y);
    // Example: corners (0,0), (0,10), (10,0), (10,10) give -100 at both ends, so 1 and 2 swap to
    // (0,0), (10,0), (0,10), (10,10). A zero, degenerate, turn also counts.
    if (at1 <= 0.0f && at4 <= 0.0f) std::swap(c[1], c[2]);
}


}  // namespace

int Graphics_D3D11_DrawGraphStretched(int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2,
                                      GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int integerFlag) {
    // Zero-width or zero-height destinations are errors; an empty graph or one of zero size draws
    // nothing and returns 0, which also keeps the divisions below from dividing by zero.
    if (!HasDevice() || x1 == x2 || y1 == y2) return -1;
    if (TileCount(graph) <= 0 || graph->WidthF == 0.0f || graph->HeightF == 0.0f) return 0;
    // The integer bit is dropped when the texture filter mode is 1.
    Prelude(graph, GraphKey(graph, transFlag, integerFlag != 0 && DrawSettings.TextureFilterMode != 1));
    // Example: fx1 0, fx2 200 and WidthF 100 give sx = 2; fx2 below fx1 gives a negative scale,
    // which mirrors the graph.
    const float sx = (fx2 - fx1) / graph->WidthF, sy = (fy2 - fy1) / graph->HeightF;
    // The min and max order the rectangle, so the inside test still works when the corners are
    // given in reverse.
    DrawAxisAligned(graph, blendGraph, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), fx1,
                    fy1, sx, sy);
    return 0;
}

int Graphics_D3D11_DrawGraphAt(int x, int y, float fx, float fy, GraphRecord* graph, GraphRecord* blendGraph,
                               int transFlag, int integerFlag) {
    if (!HasDevice()) return -1;
    if (TileCount(graph) <= 0) return 0;
    Prelude(graph, GraphKey(graph, transFlag, integerFlag != 0));
    // The inside test uses the integer position and size, while the tiles are placed at the float
    // position with scale 1.
    DrawAxisAligned(graph, blendGraph, x, y, x + graph->Width, y + graph->Height, fx, fy, 1.0f, 1.0f);
    return 0;
}

int Graphics_D3D11_DrawGraphRotated(int x, int y, float fx, float fy, double scale, double angle,
                                    GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int mirrorX,
                                    int mirrorY) {
    // A zero scale is rejected as an error, unlike an empty graph.
    if (!HasDevice() || scale == 0.0) return -1;
    if (TileCount(graph) <= 0) return 0;
    Prelude(graph, GraphKey(graph, transFlag, false));
    float sine = 0.0f, cosine = 1.0f;
    // A zero angle skips the sine call and keeps sine 0 and cosine 1.
    if (angle != 0.0) SinCosFloat(static_cast<float>(angle), &sine, &cosine);
    const float halfW = graph->WidthF / 2.0f, halfH = graph->HeightF / 2.0f;
    float px = fx, py = fy, cx = halfW, cy = halfH;
    // The pixel-alignment adjustments below apply only in texture filter mode 0.
    if (DrawSettings.TextureFilterMode == 0) {
        const auto xf = static_cast<float>(x), yf = static_cast<float>(y);
        // Only when the float position equals the integer one to within 1e-5. Then at scale 1 an
        // odd-by-odd graph moves half a pixel up and left (33 x 33 at (100,100) gives px 99.5),
        // and a mixed one moves the centre of the odd axis (width 33 gives cx 16).
        if (std::fabs(fx - xf) < 1e-5f && std::fabs(fy - yf) < 1e-5f) {
            const bool oddW = graph->Width % 2 != 0, oddH = graph->Height % 2 != 0;
            px = xf, py = yf;
            if (scale == 1.0 && !oddW && !oddH) {
                cx = static_cast<float>(graph->Width / 2), cy = static_cast<float>(graph->Height / 2);
            } else if (scale == 1.0 && oddW && oddH) {
                px = xf - 0.5f, py = yf - 0.5f;
            } else if (scale == 1.0) {
                if (oddW) cx -= 0.5f;
                if (oddH) cy -= 0.5f;
            }
        } else {
            // A fractional position is replaced by the integer position plus half a pixel; fx and
            // fy are no longer used.
            px = xf + 0.5f, py = yf + 0.5f;
        }
    }
    DrawTurned(graph, blendGraph, px, py, cx, cy, static_cast<float>(scale), sine, cosine, mirrorX, mirrorY);
    return 0;
}

int Graphics_D3D11_DrawGraphRotatedFast(float fx, float fy, float scale, float angle, GraphRecord* graph,
                                        GraphRecord* blendGraph, int transFlag, int mirrorX, int mirrorY) {
    if (!HasDevice() || scale == 0.0f) return -1;
    if (TileCount(graph) <= 0) return 0;
    Prelude(graph, GraphKey(graph, transFlag, false));
    float sine = 0.0f, cosine = 1.0f;
    // Unlike the exact version, the sine is taken even for a zero angle, and no pixel alignment
    // follows.
    FastSinCos(angle, &sine, &cosine);
    DrawTurned(graph, blendGraph, fx, fy, graph->WidthF / 2.0f, graph->HeightF / 2.0f, scale, sine, cosine, mirrorX,
               mirrorY);
    return 0;
}

int Graphics_D3D11_DrawGraphToQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                    GraphRecord* graph, GraphRecord* blendGraph, int transFlag) {
    if (!HasDevice()) return -1;
    if (TileCount(graph) <= 0) return 0;
    // The blended path takes integer corners, and static_cast truncates toward zero, so -1.7
    // becomes -1.
    if (blendGraph != nullptr && DrawSettings.BlendGraph > 0) {
        const auto i = [](float v) { return static_cast<int>(v); };
        return Graphics_D3D11_DrawGraphToQuadBlended(i(x1), i(y1), i(x2), i(y2), i(x3), i(y3), i(x4), i(y4), graph,
                                                     blendGraph, transFlag);
    }
    Prelude(graph, GraphKey(graph, transFlag, false));
    // With a single tile, the whole quad maps to that tile's texture.
    if (TileCount(graph) == 1)
        return Graphics_D3D11_DrawTextureToQuad(x1, y1, x2, y2, x3, y3, x4, y4, &Entries(graph)[0]);
    const double W = graph->WidthF, H = graph->HeightF;
    for (int i = 0; i < TileCount(graph); ++i) {
        const GraphDrawEntry& entry = Entries(graph)[i];
        float px[4], py[4];
        for (int k = 0; k < 4; ++k) {
            // Each tile corner's fraction of the graph, mapped bilinearly into the quad in double
            // precision. Example: a corner at (64, 0) in a 128-wide graph gives t 0.5 and s 0, the
            // midpoint of the edge from corner 1 to corner 2.
            const double t = entry.Corners[k].X / W, s = entry.Corners[k].Y / H;
            const double lx = x1 + (double{x3} - x1) * s, ly = y1 + (double{y3} - y1) * s;
            const double rx = x2 + (double{x4} - x2) * s, ry = y2 + (double{y4} - y2) * s;
            px[k] = static_cast<float>(lx + (rx - lx) * t), py[k] = static_cast<float>(ly + (ry - ly) * t);
        }
        // The return value of each tile draw is not checked.
        Graphics_D3D11_DrawTextureToQuad(px[0], py[0], px[1], py[1], px[2], py[2], px[3], py[3], &entry);
    }
    return 0;
}

int Graphics_D3D11_DrawTextureToQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                     const GraphDrawEntry* tile) {
    if (!HasDevice()) return -1;
    if (tile == nullptr) return 0;
    Graphics_D3D11_SelectDrawTexture(Graphics_D3D11_TileView(tile->Tile));
    // The pipeline is chosen again only when the selection changed the texture.
    if (C().TextureChanged) Graphics_D3D11_NormalDraw_ChoosePipeline();
    const float tw = tile->Tile != nullptr ? static_cast<float>(tile->Tile->TextureWidth) : 1.0f;
    const float th = tile->Tile != nullptr ? static_cast<float>(tile->Tile->TextureHeight) : 1.0f;
    // The tile's corners are read as 0 top-left, 1 top-right and 2 bottom-left.
    const float leftU = tile->Corners[0].U, rightU = tile->Corners[1].U;
    const float topV = tile->Corners[0].V, bottomV = tile->Corners[2].V;
    // A parallelogram is one where each pair of opposite edges differs by less than one pixel in
    // both components; the quad can then be drawn as two triangles without visible warping.
    const bool parallelogram = std::fabs((x2 - x1) - (x4 - x3)) < 1.0f && std::fabs((y2 - y1) - (y4 - y3)) < 1.0f &&
                               std::fabs((x3 - x1) - (x4 - x2)) < 1.0f && std::fabs((y3 - y1) - (y4 - y2)) < 1.0f;
    if (parallelogram) {
        // The texture pulled in by a sixteenth of a texel on every side.
        const float du = 0.0625f / tw, dv = 0.0625f / th;
        Corner corners[4] = {{x1, y1, leftU + du, topV + dv, 0, 0},
                             {x2, y2, rightU - du, topV + dv, 0, 0},
                             {x3, y3, leftU + du, bottomV - dv, 0, 0},
                             {x4, y4, rightU - du, bottomV - dv, 0, 0}};
        OrderForDiagonal(corners);
        // A null draw means BlendCoordinates uses zero offsets, and no BeginTile runs for this
        // quad.
        EmitQuad(nullptr, corners);
        return 0;
    }
    // Any other shape: an 8 x 8 grid through the general buffers, the texture pulled in by a thousandth of a
    // pixel on the sides inside the texture.
    UserVertex2D grid[64];
    // The floor of 1 keeps the inset from dividing by zero for a tile with no size.
    const float tileW = std::max(tile->WidthF, 1.0f), tileH = std::max(tile->HeightF, 1.0f);
    // Example: a U span of 0.5 over a 128-pixel tile gives insetU = 0.001 × 0.5 / 128.
    const float insetU = 0.001f * (rightU - leftU) / tileW, insetV = 0.001f * (bottomV - topV) / tileH;
    // A side lying on the texture's border, at 0 or 1, is not inset.
    const float u0 = leftU < 1e-6f ? leftU : leftU + insetU, u1 = rightU > 0.99999f ? rightU : rightU - insetU;
    const float v0 = topV < 1e-6f ? topV : topV + insetV, v1 = bottomV > 0.99999f ? bottomV : bottomV - insetV;
    const std::uint32_t colour = D3D11Batch.DrawColour;
    for (int j = 0; j < 8; ++j) {
        // t runs down the left and right edges, from corners 1 and 2 at row 0 to corners 3 and 4
        // at row 7; s runs across each row.
        const float t = static_cast<float>(j) / 7.0f;
        const float lx = x1 + (x3 - x1) * t, ly = y1 + (y3 - y1) * t;
        const float rx = x2 + (x4 - x2) * t, ry = y2 + (y4 - y2) * t;
        for (int i = 0; i < 8; ++i) {
            const float s = static_cast<float>(i) / 7.0f;
            UserVertex2D& v = grid[j * 8 + i];
            v.X = lx + (rx - lx) * s, v.Y = ly + (ry - ly) * s;
            v.Z = DrawSettings.Depth2D, v.Rhw = 1.0f;
            // The four colour bytes are copied starting at the Blue field.
            std::memcpy(&v.Blue, &colour, 4);
            v.U = u0 + (u1 - u0) * s, v.V = v0 + (v1 - v0) * t;
        }
    }
    // The grid is handed over as 8 columns by 8 rows.
    return Graphics_D3D11_DrawTextureToQuadCore(grid, 8, 8);
}

int Graphics_D3D11_DrawGraphToQuadBlended(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                          GraphRecord* graph, GraphRecord* blendGraph, int transFlag) {
    if (!HasDevice()) return -1;
    if (TileCount(graph) <= 0) return 0;
    const auto f = [](int v) { return static_cast<float>(v); };
    // An axis-aligned rectangle, with corners 1 and 3 sharing X, corners 2 and 4 sharing X, and
    // corners 1 and 2 sharing Y, goes to the stretched draw with the integer flag set.
    if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4)
        return Graphics_D3D11_DrawGraphStretched(x1, y1, x4, y4, f(x1), f(y1), f(x4), f(y4), graph, blendGraph,
                                                 transFlag, 1);
    // Unlike the other draws, the integer bit is always set here.
    Prelude(graph, GraphKey(graph, transFlag, true));
    GraphDraw draw{graph, blendGraph, nullptr};
    const float W = graph->WidthF, H = graph->HeightF;
    EmitTiles(draw, [&](const GraphDrawEntry& entry, Corner (&corners)[4]) {
        for (int k = 0; k < 4; ++k) {
            const GraphCorner& g = entry.Corners[k];
            float x, y;
            // Corners above the diagonal use the affine map from corner 1 along the edges to 2 and
            // 3; the others use the map from corner 4 back along the edges to 3 and 2. Example: g
            // = (W, 0) lands on x2 and g = (W, H) on x4, so each half of the graph fills its own
            // triangle of the quad.
            if (entry.AboveDiagonal[k]) {
                x = f(x1) + g.X * f(x2 - x1) / W + g.Y * f(x3 - x1) / H;
                y = f(y1) + g.X * f(y2 - y1) / W + g.Y * f(y3 - y1) / H;
            } else {
                x = f(x4) + (g.X - W) * f(x4 - x3) / W + (g.Y - H) * f(x4 - x2) / H;
                y = f(y4) + (g.X - W) * f(y4 - y3) / W + (g.Y - H) * f(y4 - y2) / H;
            }
            corners[k] = Corner{x, y, g.U, g.V, g.X, g.Y};
        }
        // The reordered corners keep both triangles after EmitQuad's split.
        OrderForDiagonal(corners);
    });
    return 0;
}

int Graphics_D3D11_DrawFilledQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                   std::uint32_t colour, int fillFlag) {
    if (!HasDevice()) return -1;
    // The untextured shape state needs no texture, so any selected one is dropped.
    if (C().DrawTexture != nullptr) Graphics_D3D11_SelectDrawTexture(nullptr);
    if (Graphics_D3D11_NeedsPrepare(D3D11Prep_Shape)) Graphics_D3D11_PrepareDrawState(D3D11Prep_Shape);
    // The colour goes through the shape conversion once and is shared by every vertex.
    const std::uint32_t c = Graphics_D3D11_ShapeColour(colour);
    const float z = DrawSettings.Depth2D;
    const float xs[4] = {x1, x2, x3, x4}, ys[4] = {y1, y2, y3, y4};
    const auto vertex = [&](std::uint8_t* v, int corner) {
        Put(v, xs[corner]), Put(v + 4, ys[corner]), Put(v + 8, z), Put(v + 12, 1.0f), Put(v + 16, c);
    };
    if (fillFlag) {
        // The corners are taken in order around the perimeter, as the outline below joins them.
        // The fill splits along the diagonal from corner 2 to corner 4 into triangles 1-2-4 and
        // 3-4-2.
        static constexpr int order[6] = {0, 1, 3, 2, 3, 1};
        std::uint8_t* out = Graphics_D3D11_BatchReserve(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6);
        if (out != nullptr)
            for (int k = 0; k < 6; ++k) vertex(out + k * D3D11VertexTypeStrides[0], order[k]);
        return 0;
    }
    for (int k = 0; k < 4; ++k) {
        // Each edge is a separate two-vertex line, joining corner k to corner k+1 and corner 4
        // back to corner 1; a failed reservation skips only that edge.
        std::uint8_t* out = Graphics_D3D11_BatchReserve(D3D11_PRIMITIVE_TOPOLOGY_LINELIST, 2);
        if (out == nullptr) continue;
        vertex(out, k);
        vertex(out + D3D11VertexTypeStrides[0], (k + 1) % 4);
    }
    return 0;
}

void Graphics_D3D11_FillDrawEntries(GraphicsBackEnd* entry) {
    // Fills the back end's function table. The lambdas drop trailing arguments that these draws do
    // not use.
    GraphicsBackEnd& b = *entry;
    // graphs
    b.DrawGraphAt = &Graphics_D3D11_DrawGraphAt;
    b.DrawGraphStretched = &Graphics_D3D11_DrawGraphStretched;
    b.DrawGraphRotated = [](int x, int y, float fx, float fy, double scale, double angle, GraphRecord* graph,
                            GraphRecord* blend, int trans, int mirrorX, int mirrorY, int) {
        return Graphics_D3D11_DrawGraphRotated(x, y, fx, fy, scale, angle, graph, blend, trans, mirrorX, mirrorY);
    };
    // The integer position is ignored; only the float position reaches the fast rotation.
    b.DrawGraphRotatedFast = [](int, int, float fx, float fy, float scale, float angle, GraphRecord* graph,
                                GraphRecord* blend, int trans, int mirrorX, int mirrorY, int) {
        return Graphics_D3D11_DrawGraphRotatedFast(fx, fy, scale, angle, graph, blend, trans, mirrorX, mirrorY);
    };
    b.DrawGraphToQuad = [](float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                           GraphRecord* graph, GraphRecord* blend, int trans, int) {
        return Graphics_D3D11_DrawGraphToQuadF(x1, y1, x2, y2, x3, y3, x4, y4, graph, blend, trans);
    };
    b.DrawFilledQuadF = &Graphics_D3D11_DrawFilledQuadF;
    // shapes
    b.DrawFilledBox = &Graphics_D3D11_DrawFilledBox;
    b.DrawBoxOutline = &Graphics_D3D11_DrawBoxOutline;
    b.DrawLine = &Graphics_D3D11_DrawLineSegment;
    b.DrawTriangle = &Graphics_D3D11_DrawTriangleShape;
    b.DrawCircle = [](int x, int y, int r, std::uint32_t colour, int fill, int, int) {
        return Graphics_D3D11_DrawCircle(x, y, r, colour, fill);
    };
    b.DrawCircleThick = &Graphics_D3D11_DrawCircleThick;
    b.DrawOval = [](int x, int y, int rx, int ry, std::uint32_t colour, int fill, int, int) {
        return Graphics_D3D11_DrawOvalShape(x, y, rx, ry, colour, fill);
    };
    b.DrawOvalThick = &Graphics_D3D11_DrawOvalShapeThick;
    b.DrawGraphQuadF = &Graphics_D3D11_DrawGraphQuadF;
    b.DrawUserPrimitive2D = [](const UserVertex2D* vertices, int count, int type, GraphRecord* graph, int trans,
                               int settings3D, int tileIndex, int, int) {
        return Graphics_D3D11_DrawUserPrimitive2D(vertices, count, type, graph, trans, settings3D, tileIndex);
    };
    // the batch
    b.FlushVertexBatch = [](int async) { return Graphics_D3D11_FlushVertexBatch(0, async); };
}

}  // namespace RaZod
