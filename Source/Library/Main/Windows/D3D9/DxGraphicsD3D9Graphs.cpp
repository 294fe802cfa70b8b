// The Direct3D 9 graph draws: graphs at a point, stretched, rotated and on four corners turned into textured
// quads of the 2D batch; quad lists, caller vertex lists and the vertex grid of distorted four-corner draws.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Draw.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"

namespace RaZod {

using namespace Win32;

namespace {

// Turns graph draws into textured quads appended to the shared 2D vertex batch, and draws caller
// vertex lists and vertex grids directly. A graph draw runs Prelude (begin the scene, select the
// first tile's texture, prepare render state) and then EmitTiles. For each draw entry, EmitTiles
// calls BeginTile to switch textures, then a placement lambda to compute four corners, then
// EmitQuad to write two triangles into space reserved in D3D9Batch. Placement depends on the draw:
// translate and scale with optional clipping, rotation about a centre, or bilinear and
// two-triangle mappings onto four given corners. Vertex lists and grids flush the batch and go to
// the device themselves. All of these share the render-state cache C(), DrawSettings and
// D3D9Batch.
D3D9RenderStateCache& C() { return D3D9RenderState; }
bool HasDevice() { return D3D9DeviceInfo.Device != nullptr; }

// One corner of a batch quad: its screen position, texture coordinates and its position in the graph before
// any transform (for the blend texture's coordinates).
struct Corner {
    float X, Y, U, V;
    // TileX and TileY start as the untransformed graph position and are moved by ClipCorners
    // together with X and Y.
    float TileX, TileY;
};

// What a graph draw carries from tile to tile.
struct GraphDraw {
    GraphRecord* Graph;
    // Optional blend graph; null when the draw has none.
    GraphRecord* Blend;
    // The blend entry BeginTile chose for the current tile. It is null before that, and
    // BlendCoordinates then measures from 0,0.
    const GraphDrawEntry* BlendEntry;
};

// Writes the 4 bytes with memcpy, so vertex fields need no alignment.
void Put(std::uint8_t* at, float value) { std::memcpy(at, &value, 4); }
void Put(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, 4); }

// Textured is always set; transparency, integer placement and the image's alpha and alpha-test
// formats each add their bit.
std::uint32_t PreparationFlags(const GraphRecord* graph, int transFlag, bool integer) {
    std::uint32_t flags = D3D9Prep_Textured | (transFlag ? D3D9Prep_Trans : 0u) | (integer ? D3D9Prep_Integer : 0u);
    if (graph->Image != nullptr) {
        if (graph->Image->Format.Alpha) flags |= D3D9Prep_ImageAlpha;
        if (graph->Image->Format.AlphaTest) flags |= D3D9Prep_ImageAlphaTest;
    }
    return flags;
}

// Steps 1-4 of every graph draw: the scene, the first tile's texture and the preparation.
void Prelude(GraphRecord* graph, std::uint32_t flags) {
    Graphics_D3D9_BeginScene();
    // Entry 0 must exist; every caller checks Draw.Hard.Count > 0 before calling Prelude.
    IDirect3DBaseTexture9* first = Graphics_D3D9_TileTexture(GraphDrawEntries(graph)[0].Tile);
    if (first != C().Texture) Graphics_D3D9_SelectDrawTexture(first);
    // State is prepared only when Graphics_D3D9_NeedsPrepare returns true for these flags.
    if (Graphics_D3D9_NeedsPrepare(flags)) Graphics_D3D9_PrepareDrawState(flags);
}

// Step 5: the textures of tile `index` (and of its blend tile) before its quad.
void BeginTile(GraphDraw& draw, int index) {
    const GraphDrawEntry& entry = GraphDrawEntries(draw.Graph)[index];
    // With a blend graph, both textures are selected for every tile. The blend pipeline is
    // reapplied only when the cache marks textures or pipeline dirty.
    if (draw.Blend != nullptr && draw.Blend->Draw.Hard.Count > 0) {
        Graphics_D3D9_SelectDrawTexture(Graphics_D3D9_TileTexture(entry.Tile));
        const GraphDrawEntry* blendEntries = GraphDrawEntries(draw.Blend);
        // Blend entries pair with the graph's entries by index only when both graphs have the same
        // number of entries; otherwise entry 0 serves every tile.
        draw.BlendEntry = draw.Blend->Draw.Hard.Count == draw.Graph->Draw.Hard.Count ? &blendEntries[index]
                                                                                       : &blendEntries[0];
        const GraphTile* tile = draw.BlendEntry->Tile;
        Graphics_D3D9_SelectBlendTexture(Graphics_D3D9_TileTexture(tile), tile != nullptr ? tile->TextureWidth : 0,
                                         tile != nullptr ? tile->TextureHeight : 0);
        if (C().TextureDirty || C().PipelineDirty) Graphics_D3D9_ApplyBlendPipeline(nullptr, 0, 0, 1);
    } else if (index > 0) {
        Graphics_D3D9_SelectDrawTexture(Graphics_D3D9_TileTexture(entry.Tile));
        Graphics_D3D9_ApplyBlendPipeline(nullptr, 0, 0, 1);
    }
}

// The blend texture's coordinates of a corner.
void BlendCoordinates(const GraphDraw& draw, const Corner& c, float* u, float* v) {
    const D3D9RenderStateCache& rs = C();
    const float bx = draw.BlendEntry != nullptr ? draw.BlendEntry->DestXF : 0.0f;
    const float by = draw.BlendEntry != nullptr ? draw.BlendEntry->DestYF : 0.0f;
    const float ox = static_cast<float>(DrawSettings.DrawOffsetX), oy = static_cast<float>(DrawSettings.DrawOffsetY);
    // With the draw offset enabled, blend coordinates follow the screen position; otherwise they
    // follow the graph position plus the offset. Example: X 110, DestXF 100, offset 0 and a
    // 64-wide blend texture give u = 10/64 = 0.15625.
    if (DrawSettings.DrawOffsetEnable == 1) {
        *u = (c.X - bx - ox) * rs.BlendTextureInvWidth;
        *v = (c.Y - by - oy) * rs.BlendTextureInvHeight;
    } else {
        *u = (c.TileX - bx + ox) * rs.BlendTextureInvWidth;
        *v = (c.TileY - by + oy) * rs.BlendTextureInvHeight;
    }
}

// Appends one quad (corners top-left, top-right, bottom-left, bottom-right) as two triangles in the batch's
// format; the draw colour goes into the first vertex of each triangle, or into all six.
void EmitQuad(const GraphDraw* draw, const Corner (&corners)[4], bool colourAll = false) {
    // The triangles are top-left, top-right, bottom-left and bottom-right, bottom-left, top-right,
    // so vertices 0 and 3 start the two triangles.
    static constexpr int order[6] = {0, 1, 2, 3, 2, 1};
    const int format = D3D9Batch.Format;
    // Bytes 0-11 hold X, Y and Z, and bytes 16-19 the colour. Format 1 adds one texture pair at
    // 20; format 2 adds the blend pair at 24 and the graph pair at 32. Any other format carries no
    // texture coordinates.
    const int stride = D3D9BatchStride[format];
    std::uint8_t* out = Graphics_D3D9_ReserveVertices(D3DPT_TRIANGLELIST, 6);
    // When no batch space is reserved, the quad is dropped and the batch counters stay unchanged.
    if (out == nullptr) return;
    const float z = DrawSettings.Depth2D;
    for (int k = 0; k < 6; ++k) {
        const Corner& c = corners[order[k]];
        std::uint8_t* v = out + k * stride;
        Put(v, c.X), Put(v + 4, c.Y), Put(v + 8, z);
        if (colourAll || k == 0 || k == 3) Put(v + 16, D3D9Batch.DrawColour);
        if (format == 1) {
            Put(v + 20, c.U), Put(v + 24, c.V);
        } else if (format == 2) {
            float bu = 0.0f, bv = 0.0f;
            if (draw != nullptr) BlendCoordinates(*draw, c, &bu, &bv);
            Put(v + 24, bu), Put(v + 28, bv), Put(v + 32, c.U), Put(v + 36, c.V);
        }
    }
    // The write position and vertex count advance only after all six vertices are written.
    D3D9Batch.WritePosition += 6 * stride;
    D3D9Batch.VertexCount += 6;
}

// Every tile of the draw as one quad: its textures, then its corners from place(entry, corners).
template <class Place>
void EmitTiles(GraphDraw& draw, Place&& place, bool colourAll = false) {
    for (int i = 0; i < draw.Graph->Draw.Hard.Count; ++i) {
        // BeginTile runs before placement, so its blend entry is the one this quad's blend
        // coordinates use.
        BeginTile(draw, i);
        const GraphDrawEntry& entry = GraphDrawEntries(draw.Graph)[i];
        Corner corners[4];
        place(entry, corners);
        EmitQuad(&draw, corners, colourAll);
    }
}

// A tile's four corners placed at (offsetX, offsetY) plus the tile position times the scale.
void PlaceTile(const GraphDrawEntry& entry, float offsetX, float offsetY, float scaleX, float scaleY,
               Corner (&out)[4]) {
    for (int k = 0; k < 4; ++k) {
        const GraphCorner& g = entry.Corners[k];
        // Example: a corner at X 256 with scale 2 and offset 9.5 lands at 521.5. U, V and the
        // graph position are kept unscaled.
        out[k] = Corner{g.X * scaleX + offsetX, g.Y * scaleY + offsetY, g.U, g.V, g.X, g.Y};
    }
}

// Moves the corners into the clip rectangle (shifted by `shift`), each texture coordinate along with its
// position.
void ClipCorners(Corner (&corners)[4], const GraphTile* tile, float scaleX, float scaleY, float shift) {
    const float* f = DrawSettings.ClipF;
    // The float clip rectangle is ordered left, top, right, bottom. Stretched draws pass shift
    // -0.5, the same half pixel their positions are moved by.
    const float left = f[0] + shift, top = f[1] + shift, right = f[2] + shift, bottom = f[3] + shift;
    // A missing tile counts as 1 x 1, so the divisions below stay finite.
    const float tw = tile != nullptr ? static_cast<float>(tile->TextureWidth) : 1.0f;
    const float th = tile != nullptr ? static_cast<float>(tile->TextureHeight) : 1.0f;
    // One axis of a corner: the position clamped, its texture and tile coordinates moved along with it.
    const auto clamp = [](float& position, float& texture, float& tilePosition, float low, float high, float size,
                          float scale) {
        const float moved = std::clamp(position, low, high);
        if (moved == position) return;
        // Texture coordinates move by the clamped distance over the scaled tile size. X -10
        // clamped to left 0 on a 256-wide tile at scale 1 adds 10/256 = 0.0390625 to U and 10 to
        // TileX. This matches only corners of axis-aligned quads, which is where DrawAxisAligned
        // uses it.
        const float d = moved - position;
        texture += d / (size * scale);
        tilePosition += d / scale;
        position = moved;
    };
    for (Corner& c : corners) {
        clamp(c.X, c.U, c.TileX, left, right, tw, scaleX);
        clamp(c.Y, c.V, c.TileY, top, bottom, th, scaleY);
    }
}

// Where an axis-aligned rectangle lies against the clip rectangle: 1 inside, -1 outside, 0 across its edge.
int ClipClass(int left, int top, int right, int bottom) {
    const RECT& c = DrawSettings.Clip;
    if (left >= c.left && top >= c.top && right <= c.right && bottom <= c.bottom) return 1;
    // A rectangle that only touches an edge from outside, such as right equal to the clip's left,
    // counts as outside.
    if (right <= c.left || bottom <= c.top || top >= c.bottom || left >= c.right) return -1;
    return 0;
}

// The axis-aligned draws: every tile placed by PlaceTile, clipped when the rectangle crosses the clip edge.
int DrawAxisAligned(GraphRecord* graph, GraphRecord* blend, std::uint32_t flags, int left, int top, int right,
                    int bottom, float offsetX, float offsetY, float scaleX, float scaleY, float clipShift) {
    // Rectangles wholly outside return 0 before the scene starts or any texture is selected;
    // rectangles wholly inside skip clipping.
    const int where = ClipClass(left, top, right, bottom);
    if (where < 0) return 0;
    Prelude(graph, flags);
    GraphDraw draw{graph, blend, nullptr};
    EmitTiles(draw, [&](const GraphDrawEntry& entry, Corner (&corners)[4]) {
        PlaceTile(entry, offsetX, offsetY, scaleX, scaleY, corners);
        if (where == 0) ClipCorners(corners, entry.Tile, scaleX, scaleY, clipShift);
    });
    return 0;
}

// The rotated draws: every corner turned about the centre.
int DrawTurned(GraphRecord* graph, GraphRecord* blend, int transFlag, float cx, float cy, float hw, float hh,
               float scale, float sine, float cosine, int flipX, int flipY, bool snap) {
    Prelude(graph, PreparationFlags(graph, transFlag, false));
    GraphDraw draw{graph, blend, nullptr};
    // A flip negates the scale on that axis, mirroring positions about the centre while U and V
    // stay unchanged.
    const float sx = flipX ? -scale : scale, sy = flipY ? -scale : scale;
    EmitTiles(draw, [&](const GraphDrawEntry& entry, Corner (&corners)[4]) {
        for (int k = 0; k < 4; ++k) {
            const GraphCorner& g = entry.Corners[k];
            // Each corner's offset from the graph centre (hw, hh) is scaled, rotated and moved to
            // (cx, cy). At angle 0, corner 0,0 of a 64 x 32 graph with scale 1 and centre 100,50
            // lands at 68,34.
            const float dx = (g.X - hw) * sx, dy = (g.Y - hh) * sy;
            corners[k] = Corner{dx * cosine - dy * sine + cx, dy * cosine + dx * sine + cy, g.U, g.V, g.X, g.Y};
        }
        // Snapping applies on an axis when the tile's left or top edge is parallel to that axis
        // and the top-left corner lies within 0.001 of a whole pixel. The whole quad then moves
        // half a pixel left or up.
        if (snap) {
            auto nearInteger = [](float v) { return std::fabs(v - std::round(v)) < 0.001f; };
            const Corner &tl = corners[0], &tr = corners[1], &bl = corners[2];
            if ((std::fabs(tl.X - bl.X) < 0.01f || std::fabs(tl.X - tr.X) < 0.01f) && nearInteger(tl.X))
                for (Corner& c : corners) c.X -= 0.5f;
            if ((std::fabs(tl.Y - bl.Y) < 0.01f || std::fabs(tl.Y - tr.Y) < 0.01f) && nearInteger(tl.Y))
                for (Corner& c : corners) c.Y -= 0.5f;
        }
    });
    return 0;
}

// Z component of the 2D cross product; its sign tells which side of a the vector b lies on, and so
// the winding of a triangle.
float Cross(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }


}  // namespace

int Graphics_D3D9_DrawGraphAt(int x, int y, float fx, float fy, GraphRecord* graph, GraphRecord* blendGraph,
                              int transFlag, int integerFlag) {
    if (!HasDevice()) return -1;
    if (graph == nullptr || graph->Draw.Hard.Count <= 0) return 0;
    const std::uint32_t flags = PreparationFlags(graph, transFlag, integerFlag != 0);
    // The integer x, y and the graph's Width x Height only decide clipping; the quad is placed at
    // fx, fy, moved by the Direct3D 9 half-pixel offset.
    return DrawAxisAligned(graph, blendGraph, flags, x, y, x + graph->Width, y + graph->Height, fx - 0.5f, fy - 0.5f,
                           1.0f, 1.0f, 0.0f);
}

int Graphics_D3D9_DrawGraphStretched(int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2,
                                     GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int integerFlag) {
    if (!HasDevice()) return -1;
    // A zero-width or zero-height destination fails with -1, while a graph of zero size draws
    // nothing and returns 0.
    if (x1 == x2 || y1 == y2) return -1;
    if (graph == nullptr || graph->Draw.Hard.Count <= 0 || graph->WidthF == 0.0f || graph->HeightF == 0.0f) return 0;
    // Integer placement is dropped when TextureFilterMode is 1.
    const std::uint32_t flags =
        PreparationFlags(graph, transFlag, integerFlag != 0 && DrawSettings.TextureFilterMode != 1);
    // A scale is negative when fx2 < fx1, mirroring the draw, and min and max keep the clip
    // rectangle ordered either way. Example: fx1 0 and fx2 128 on a 64-wide graph give sx 2.
    const float sx = (fx2 - fx1) / graph->WidthF, sy = (fy2 - fy1) / graph->HeightF;
    return DrawAxisAligned(graph, blendGraph, flags, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2),
                           std::max(y1, y2), fx1 - 0.5f, fy1 - 0.5f, sx, sy, -0.5f);
}

int Graphics_D3D9_DrawGraphRotated(int x, int y, float fx, float fy, double scale, double angle, GraphRecord* graph,
                                   GraphRecord* blendGraph, int transFlag, int flipX, int flipY) {
    if (!HasDevice()) return -1;
    if (scale == 0.0) return -1;
    if (graph == nullptr || graph->Draw.Hard.Count <= 0) return 0;
    float sine = 0.0f, cosine = 1.0f;
    // Angle 0 skips the sine call and keeps sine 0, cosine 1.
    if (angle != 0.0) SinCosFloat(static_cast<float>(angle), &sine, &cosine);
    const float w = graph->WidthF, h = graph->HeightF;
    float cx, cy, hw = w / 2.0f, hh = h / 2.0f;
    bool snap = false;
    // With filtering (mode not 0), the centre is the float position minus half a pixel. In mode 0
    // the integer position is used: it is adjusted by the graph's odd or even size when the float
    // position equals it, and otherwise DrawTurned snaps each tile.
    if (DrawSettings.TextureFilterMode != 0) {
        cx = fx - 0.5f, cy = fy - 0.5f;
    } else if (std::fabs(fx - static_cast<float>(x)) < 1e-5f && std::fabs(fy - static_cast<float>(y)) < 1e-5f) {
        const bool oddW = graph->Width % 2 != 0, oddH = graph->Height % 2 != 0;
        // Scaled graphs, and graphs even on both sides, centre half a pixel up and left of (x, y);
        // graphs odd on both sides centre exactly on it.
        if (scale != 1.0 || (!oddW && !oddH)) {
            cx = static_cast<float>(x) - 0.5f, cy = static_cast<float>(y) - 0.5f;
        } else if (oddW && oddH) {
            cx = static_cast<float>(x), cy = static_cast<float>(y);
        } else {
            // An unscaled graph with one odd side keeps the centre on (x, y) and shortens the even
            // side's half size by half a pixel: a 5 x 4 graph gets hw 2.5 and hh 1.5.
            cx = static_cast<float>(x), cy = static_cast<float>(y);
            hw = w / 2.0f - (oddW ? 0.0f : 0.5f);
            hh = h / 2.0f - (oddH ? 0.0f : 0.5f);
        }
    } else {
        cx = static_cast<float>(x), cy = static_cast<float>(y);
        snap = true;
    }
    return DrawTurned(graph, blendGraph, transFlag, cx, cy, hw, hh, static_cast<float>(scale), sine, cosine, flipX,
                      flipY, snap);
}

int Graphics_D3D9_DrawGraphRotatedFast(float fx, float fy, float scale, float angle, GraphRecord* graph,
                                       GraphRecord* blendGraph, int transFlag, int flipX, int flipY) {
    if (!HasDevice()) return -1;
    if (scale == 0.0f) return -1;
    if (graph == nullptr || graph->Draw.Hard.Count <= 0) return 0;
    float sine = 0.0f, cosine = 1.0f;
    // FastSinCos runs even at angle 0; the centre is always fx, fy minus half a pixel, with no
    // snapping.
    FastSinCos(angle, &sine, &cosine);
    return DrawTurned(graph, blendGraph, transFlag, fx - 0.5f, fy - 0.5f, graph->WidthF / 2.0f, graph->HeightF / 2.0f,
                      scale, sine, cosine, flipX, flipY, false);
}

int Graphics_D3D9_DrawGraphToQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                   GraphRecord* graph, GraphRecord* blendGraph, int transFlag) {
    if (!HasDevice()) return -1;
    if (graph == nullptr || graph->Draw.Hard.Count <= 0) return 0;
    // Blend draws go to the two-triangle path, which takes integer corners, so fractional corners
    // are truncated toward zero.
    if (blendGraph != nullptr && DrawSettings.BlendGraph > 0)
        return Graphics_D3D9_DrawGraphToQuadBlended(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2),
                                                    static_cast<int>(y2), static_cast<int>(x3), static_cast<int>(y3),
                                                    static_cast<int>(x4), static_cast<int>(y4), graph, blendGraph,
                                                    transFlag);
    Prelude(graph, PreparationFlags(graph, transFlag, false));
    const int count = graph->Draw.Hard.Count;
    // A graph with one entry maps its only tile straight onto the four corners, after Prelude has
    // already run.
    if (count == 1)
        return Graphics_D3D9_DrawTextureToQuad(x1, y1, x2, y2, x3, y3, x4, y4, &GraphDrawEntries(graph)[0], 0);
    const float w = graph->WidthF, h = graph->HeightF;
    for (int i = 0; i < count; ++i) {
        const GraphDrawEntry& entry = GraphDrawEntries(graph)[i];
        float px[4], py[4];
        for (int k = 0; k < 4; ++k) {
            // Each tile corner is placed by bilinear interpolation in the quad: b moves down the
            // left (1 to 3) and right (2 to 4) edges, and a moves across between them. A corner at
            // 128,0 of a 256 x 256 graph lands midway between corners 1 and 2.
            const float a = entry.Corners[k].X / w, b = entry.Corners[k].Y / h;
            const float lx = x1 + b * (x3 - x1), ly = y1 + b * (y3 - y1);
            const float rx = x2 + b * (x4 - x2), ry = y2 + b * (y4 - y2);
            px[k] = lx + a * (rx - lx), py[k] = ly + a * (ry - ly);
        }
        Graphics_D3D9_DrawTextureToQuad(px[0], py[0], px[1], py[1], px[2], py[2], px[3], py[3], &entry, 0);
    }
    return 0;
}

int Graphics_D3D9_DrawTextureToQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                    const GraphDrawEntry* tile, int simple) {
    if (!HasDevice()) return -1;
    if (tile == nullptr) return 0;
    Graphics_D3D9_SelectDrawTexture(Graphics_D3D9_TileTexture(tile->Tile));
    Graphics_D3D9_ApplyBlendPipeline(nullptr, 0, 0, 1);
    const float tw = tile->Tile != nullptr ? static_cast<float>(tile->Tile->TextureWidth) : 1.0f;
    const float th = tile->Tile != nullptr ? static_cast<float>(tile->Tile->TextureHeight) : 1.0f;
    const float leftU = tile->Corners[0].U, rightU = tile->Corners[1].U;
    const float topV = tile->Corners[0].V, bottomV = tile->Corners[2].V;
    // Opposite edges that differ by less than a pixel on both axes count as a parallelogram, which
    // one two-triangle quad maps exactly.
    const bool parallelogram = std::fabs((x2 - x1) - (x4 - x3)) < 1.0f && std::fabs((y2 - y1) - (y4 - y3)) < 1.0f &&
                               std::fabs((x3 - x1) - (x4 - x2)) < 1.0f && std::fabs((y3 - y1) - (y4 - y2)) < 1.0f;
    if (simple || parallelogram) {
        // Texture coordinates move inward by 1/16 texel on each edge: on a 256-wide tile, du is
        // 0.000244140625.
        const float du = 0.0625f / tw, dv = 0.0625f / th;
        Corner corners[4] = {{x1, y1, leftU + du, topV + dv, 0, 0},
                             {x2, y2, rightU - du, topV + dv, 0, 0},
                             {x3, y3, leftU + du, bottomV - dv, 0, 0},
                             {x4, y4, rightU - du, bottomV - dv, 0, 0}};
        const float c1 = Cross(x2 - x1, y2 - y1, x3 - x1, y3 - y1);
        const float c2 = Cross(x3 - x4, y3 - y4, x2 - x4, y2 - y4);
        // When both triangles' cross products are non-positive, swapping corners 1 and 2 reverses
        // the winding of both triangles.
        if (c1 <= 0.0f && c2 <= 0.0f) std::swap(corners[1], corners[2]);
        EmitQuad(nullptr, corners);
        return 0;
    }
    // Any other shape: an 8 x 8 grid, its texture edges pulled in by a thousandth of a pixel.
    static UserVertex2D grid[64];
    const float tileW = std::max(tile->WidthF, 1.0f), tileH = std::max(tile->HeightF, 1.0f);
    const float insetU = 0.001f * (rightU - leftU) / tileW, insetV = 0.001f * (bottomV - topV) / tileH;
    // Edges already at 0 or 1 stay there; only interior edges are pulled in.
    const float u0 = leftU < 1e-6f ? leftU : leftU + insetU, u1 = rightU > 0.99999f ? rightU : rightU - insetU;
    const float v0 = topV < 1e-6f ? topV : topV + insetV, v1 = bottomV > 0.99999f ? bottomV : bottomV - insetV;
    const std::uint32_t colour = D3D9Batch.DrawColour;
    for (int j = 0; j < 8; ++j) {
        // Row j sits at t = j/7 along the left (1 to 3) and right (2 to 4) edges, and column i at
        // s = i/7 between them, so the outer rows and columns lie on the quad's edges.
        const float t = static_cast<float>(j) / 7.0f;
        const float lx = x1 + (x3 - x1) * t, ly = y1 + (y3 - y1) * t;
        const float rx = x2 + (x4 - x2) * t, ry = y2 + (y4 - y2) * t;
        for (int i = 0; i < 8; ++i) {
            const float s = static_cast<float>(i) / 7.0f;
            UserVertex2D& v = grid[j * 8 + i];
            v.X = lx + (rx - lx) * s, v.Y = ly + (ry - ly) * s;
            v.Z = DrawSettings.Depth2D, v.Rhw = 1.0f;
            // The batch's draw colour is copied bytewise into the four colour bytes starting at
            // Blue.
            std::memcpy(&v.Blue, &colour, 4);
            v.U = u0 + (u1 - u0) * s, v.V = v0 + (v1 - v0) * t;
        }
    }
    return Graphics_D3D9_DrawVertexGrid(grid, 8, 8);
}

int Graphics_D3D9_DrawGraphToQuadBlended(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                         GraphRecord* graph, GraphRecord* blendGraph, int transFlag) {
    if (!HasDevice()) return -1;
    if (graph == nullptr || graph->Draw.Hard.Count <= 0) return 0;
    // Corners forming an axis-aligned rectangle (1 and 3 share x, 1 and 2 share y) are drawn as a
    // stretched graph with integer placement.
    if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4) {
        const auto f = [](int v) { return static_cast<float>(v); };
        return Graphics_D3D9_DrawGraphStretched(x1, y1, x4, y4, f(x1), f(y1), f(x4), f(y4), graph, blendGraph,
                                                transFlag, 1);
    }
    // Unlike the other graph draws, this one flushes the batch before Prelude.
    Graphics_D3D9_FlushVertexBatch(0);
    Prelude(graph, PreparationFlags(graph, transFlag, true));
    GraphDraw draw{graph, blendGraph, nullptr};
    const float W = graph->WidthF, H = graph->HeightF;
    const auto f = [](int v) { return static_cast<float>(v); };
    // Every vertex of these quads carries the draw colour (colourAll true).
    EmitTiles(draw, [&](const GraphDrawEntry& entry, Corner (&corners)[4]) {
        for (int k = 0; k < 4; ++k) {
            const GraphCorner& g = entry.Corners[k];
            float x, y;
            // Each corner uses one of two affine maps. Corners flagged AboveDiagonal are placed
            // from corner 1 along the edges to 2 and 3; the rest are placed from corner 4 back
            // along the edges from 3 and 2. The quad therefore folds along its 2-3 diagonal.
            if (entry.AboveDiagonal[k]) {
                x = f(x1) - 0.5f + g.X * f(x2 - x1) / W + g.Y * f(x3 - x1) / H;
                y = f(y1) - 0.5f + g.X * f(y2 - y1) / W + g.Y * f(y3 - y1) / H;
            } else {
                x = f(x4) - 0.5f + (g.X - W) * f(x4 - x3) / W + (g.Y - H) * f(x4 - x2) / H;
                y = f(y4) - 0.5f + (g.X - W) * f(y4 - y3) / W + (g.Y - H) * f(y4 - y2) / H;
            }
            corners[k] = Corner{x, y, g.U, g.V, g.X, g.Y};
        }
        // A non-positive cross product of the first triangle means the quad winds the other way;
        // swapping corners 1 and 2 reverses it.
        if (Cross(corners[1].X - corners[0].X, corners[1].Y - corners[0].Y, corners[2].X - corners[0].X,
                  corners[2].Y - corners[0].Y) <= 0.0f)
            std::swap(corners[1], corners[2]);
    }, true);
    return 0;
}

int Graphics_D3D9_DrawGraphQuadF(const GraphQuadRecord* quads, GraphRecord* graph, GraphRecord* blendGraph) {
    if (!HasDevice()) return -1;
    // Only graphs with exactly one draw entry are accepted. QuadCount quads are read from
    // Vertices, four vertices each.
    if (graph == nullptr || graph->Draw.Hard.Count != 1) return -1;
    if (quads == nullptr || quads->Vertices == nullptr) return 0;
    Prelude(graph, PreparationFlags(graph, quads->TransFlag, false));
    GraphDraw draw{graph, blendGraph, nullptr};
    BeginTile(draw, 0);
    for (int q = 0; q < quads->QuadCount; ++q) {
        const GraphQuadVertex* v = quads->Vertices + 4 * q;
        Corner corners[4];
        for (int k = 0; k < 4; ++k)
            corners[k] = Corner{v[k].X - 0.5f, v[k].Y - 0.5f, v[k].U, v[k].V, v[k].U * graph->WidthF,
                                v[k].V * graph->HeightF};
        EmitQuad(&draw, corners, true);
    }
    return 0;
}

namespace {

// The texture bits of a caller's vertex list and the texture it draws with (none without a graph).
IDirect3DBaseTexture9* ListTexture(GraphRecord* graph, int tileIndex, std::uint32_t* flags) {
    // Without a graph, or with no entries, no texture is used and flags stay unchanged. tileIndex
    // is clamped into the entry range, so -1 picks entry 0.
    if (graph == nullptr || graph->Draw.Hard.Count <= 0) return nullptr;
    const int index = std::clamp(tileIndex, 0, graph->Draw.Hard.Count - 1);
    *flags |= D3D9Prep_Textured;
    if (graph->Image != nullptr) {
        if (graph->Image->Format.Alpha) *flags |= D3D9Prep_ImageAlpha;
        if (graph->Image->Format.AlphaTest) *flags |= D3D9Prep_ImageAlphaTest;
    }
    return Graphics_D3D9_TileTexture(GraphDrawEntries(graph)[index].Tile);
}

void DrawList(const UserVertex2D* vertices, int count, int primitiveType) {
    // The primitive count is derived from the vertex count for this primitive type; zero or fewer
    // draws nothing and counts no draw call.
    const int primitives = Graphics_D3D9_PrimitiveCount(primitiveType, count);
    if (primitives <= 0) return;
    Graphics_D3D9_ApplyVertexType(0);
    D3D9Dev_DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(primitiveType), static_cast<UINT>(primitives), vertices,
                            sizeof(UserVertex2D));
    ++GraphicsSys.DrawCallCount;
}

}  // namespace

int Graphics_D3D9_DrawUserPrimitive2D(const UserVertex2D* vertices, int count, int primitiveType, GraphRecord* graph,
                                      int transFlag, int settings3D, int tileIndex) {
    if (!HasDevice()) return -1;
    // Batched quads are drawn before this list, and no blend texture stays bound for it.
    Graphics_D3D9_FlushVertexBatch(0);
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_SelectBlendTexture(nullptr, 0, 0);
    // The fixed flag set depends on settings3D; texture bits are added only when a graph supplies
    // a texture.
    std::uint32_t flags = (transFlag ? D3D9Prep_Trans : 0u) | (settings3D ? 0x58F8u : 0x5078u);
    IDirect3DBaseTexture9* texture = ListTexture(graph, tileIndex, &flags);
    Graphics_D3D9_SelectDrawTexture(texture);
    Graphics_D3D9_PrepareDrawState(flags);
    // A null vertex list still prepares state and returns 0.
    if (vertices != nullptr) DrawList(vertices, count, primitiveType);
    return 0;
}

int Graphics_D3D9_DrawVerticesToShader(UserVertex2D* vertices, int count, int primitiveType, GraphRecord* graph,
                                       std::uint32_t flags, int quadFill, int settings3D, int flipU, int flipV,
                                       int tileIndex) {
    if (!HasDevice()) return -1;
    Graphics_D3D9_FlushVertexBatch(0);
    Graphics_D3D9_BeginScene();
    // Textured and the fixed 0x58F8 bits are always set; bits are then cleared for quad fills and
    // for draws without settings3D.
    flags |= D3D9Prep_Textured | 0x58F8u;
    if (quadFill == 1) flags &= ~0x4078u;
    if (!settings3D) flags &= ~0x880u;
    IDirect3DBaseTexture9* texture = ListTexture(graph, tileIndex, &flags);
    // State is prepared only when there is a texture; without one, the list draws with the current
    // state.
    if (texture != nullptr) {
        Graphics_D3D9_SelectDrawTexture(texture);
        Graphics_D3D9_PrepareDrawState(flags);
    }
    if (vertices == nullptr) return 0;
    if (quadFill == 1 && graph != nullptr && graph->Draw.Hard.Count > 0) {
        const GraphDrawEntry& entry = GraphDrawEntries(graph)[std::clamp(tileIndex, 0, graph->Draw.Hard.Count - 1)];
        float left = entry.Corners[0].U, right = entry.Corners[1].U;
        float top = entry.Corners[0].V, bottom = entry.Corners[2].V;
        if (flipU) std::swap(left, right);
        if (flipV) std::swap(top, bottom);
        // UVs in each six-vertex group follow the quad order top-left, top-right, bottom-left,
        // bottom-right, bottom-left, top-right. A trailing group of fewer than six vertices keeps
        // its own UVs.
        const float us[6] = {left, right, left, right, left, right}, vs[6] = {top, top, bottom, bottom, bottom, top};
        for (int q = 0; q + 6 <= count; q += 6)
            for (int k = 0; k < 6; ++k) vertices[q + k].U = us[k], vertices[q + k].V = vs[k];
    }
    DrawList(vertices, count, primitiveType);
    return 0;
}

// Draws a width x height row-major vertex grid as triangle strips. Without a device it returns 0;
// with fewer than two rows or columns it returns -1.
int Graphics_D3D9_DrawVertexGrid(const UserVertex2D* vertices, int width, int height) {
    if (!HasDevice()) return 0;
    if (width < 2 || height < 2) return -1;
    Graphics_D3D9_FlushVertexBatch(0);
    Graphics_D3D9_ApplyVertexType(2);
    // Index chunks are kept within about 1000 entries. Indices are 16-bit, so the grid must hold
    // at most 65536 vertices.
    constexpr std::size_t limit = 1000;
    std::vector<std::uint16_t> indices;
    indices.reserve(limit + 2);
    auto draw = [&] {
        if (indices.size() < 3) return;
        // Each chunk draws indices minus 2 strip triangles, the degenerate join triangles
        // included, over the whole vertex array.
        D3D9Dev_DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, static_cast<UINT>(width * height),
                                       static_cast<UINT>(indices.size() - 2), indices.data(), D3DFMT_INDEX16,
                                       vertices, sizeof(UserVertex2D));
        ++GraphicsSys.DrawCallCount;
        indices.clear();
    };
    const std::size_t pairSize = static_cast<std::size_t>(width) * 2;
    // Each row pair adds 2 x width indices, alternating between the lower and upper row. An 8 x 8
    // grid gives 16 indices for the first pair and 18 for each of the other six, 124 in a single
    // call.
    for (int r = 0; r + 1 < height; ++r) {
        // A row pair joined to the one before it costs two more indices (the repeated last and first).
        const std::size_t adds = pairSize + (indices.empty() ? 0 : 2);
        // A pair that would take the chunk past the limit is added only after the current chunk is
        // drawn, starting a new strip.
        if (!indices.empty() && indices.size() + adds > limit) draw();
        const int base = r * width;
        if (!indices.empty()) {
            indices.push_back(indices.back());
            indices.push_back(static_cast<std::uint16_t>(base + width));
        }
        for (int k = 0; k < width; ++k) {
            indices.push_back(static_cast<std::uint16_t>(base + width + k));
            indices.push_back(static_cast<std::uint16_t>(base + k));
        }
    }
    // The last, partly filled chunk is drawn here; an empty one draws nothing.
    draw();
    return 0;
}

}  // namespace RaZod
