// The Direct3D 11 shapes: boxes, outlines, lines and triangles into the 2D batch; circles, ovals and thick
// outlines rasterised into spans or points and drawn through the general vertex buffer 2000 vertices at a time;
// caller vertex lists and quad lists of one-tile graphs.
#include <algorithm>
#include <cstring>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphicsShapeSpans.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Draw.h"

namespace RaZod {

using namespace Win32;

namespace {

bool HasDevice() { return D3D11DeviceInfo.Device != nullptr; }

// 2000 is even, so a line list never splits a line across two draws.
constexpr int ChunkVertices = 2000;
// A type-0 vertex holds x, y, z from Depth2D, a w of 1 and a colour word, four bytes each.
constexpr int VertexBytes = 20;  // type 0

void Put(std::uint8_t* at, float value) { std::memcpy(at, &value, 4); }
void Put(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, 4); }

void Vertex(std::uint8_t* v, float x, float y, std::uint32_t colour) {
    Put(v, x), Put(v + 4, y), Put(v + 8, DrawSettings.Depth2D), Put(v + 12, 1.0f), Put(v + 16, colour);
}

// No texture and the untextured preparation.
void Prelude() {
    // The texture is deselected and the shape preparation redone only when needed, so a run of
    // shapes makes no extra state calls.
    if (D3D11RenderStateCache.DrawTexture != nullptr) Graphics_D3D11_SelectDrawTexture(nullptr);
    if (Graphics_D3D11_NeedsPrepare(D3D11Prep_Shape)) Graphics_D3D11_PrepareDrawState(D3D11Prep_Shape);
}

// Appends `count` vertices of one topology to the batch through fill(out); nothing when there is no room.
template <class Fill>
void Append(int topology, int count, Fill&& fill) {
    // When no room can be reserved, the shape is dropped and its caller still returns 0.
    std::uint8_t* out = Graphics_D3D11_BatchReserve(topology, count);
    if (out != nullptr) fill(out);
}

// The six vertices of the rectangle (x1, y1)-(x2, y2) in the corner order TL, TR, BL, BR, BL, TR.
void Rectangle(std::uint8_t* out, int x1, int y1, int x2, int y2, std::uint32_t colour) {
    // Two triangles, TL-TR-BL and BR-BL-TR, share the BL-TR diagonal. Right and bottom are edges,
    // so a box from 0 to 2 covers pixels 0 and 1.
    const int xs[6] = {x1, x2, x1, x2, x1, x2}, ys[6] = {y1, y1, y2, y2, y2, y1};
    for (int k = 0; k < 6; ++k)
        Vertex(out + k * VertexBytes, static_cast<float>(xs[k]), static_cast<float>(ys[k]), colour);
}

// Work buffer 0 drawn 2000 vertices at a time through the general vertex buffer.
class ChunkWriter {
public:
    // The caller's buffer must hold ChunkVertices vertices. The destructor draws whatever is left,
    // and copying is deleted so that the rest cannot be drawn twice.
    ChunkWriter(std::uint8_t* buffer, D3D11_PRIMITIVE_TOPOLOGY topology, std::uint32_t colour)
        : m_buffer(buffer), m_topology(topology), m_colour(colour) {}
    ~ChunkWriter() { Draw(); }
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    void Add(float x, float y) {
        Vertex(m_buffer + m_count * VertexBytes, x, y, m_colour);
        // A full chunk is drawn at once, and writing starts again at the front of the buffer.
        if (++m_count >= ChunkVertices) Draw();
    }

private:
    void Draw() {
        if (m_count > 0) Graphics_D3D11_DrawThroughGeneralBuffer(0, m_topology, m_buffer, m_count, 1);
        m_count = 0;
    }

    std::uint8_t* m_buffer;
    D3D11_PRIMITIVE_TOPOLOGY m_topology;
    std::uint32_t m_colour;
    int m_count = 0;
};

// rows is the row table that TakeSpan marks; it is null where rows need no marking.
ShapeSpanFilter ClipFilter(std::uint8_t* rows) {
    const RECT& c = DrawSettings.Clip;
    return ShapeSpanFilter{c.left, c.top, c.right, c.bottom, rows};
}

// A span [left, right] (clipped) of a row as one line, its ends moved by 0.1 in x and `rowOffset` in y.
void AddSpan(ChunkWriter& out, std::int64_t row, std::int64_t left, std::int64_t right, float rowOffset) {
    // right + 1 brings the inclusive right pixel into the line: left 3 and right 5 draw from 3.1
    // to 6.1.
    const float y = static_cast<float>(row) + rowOffset;
    out.Add(static_cast<float>(left) + 0.1f, y);
    out.Add(static_cast<float>(right + 1) + 0.1f, y);
}

// The common start of circles and ovals after the batch is out: the preparation and the vertex work buffer.
std::uint8_t* BeginRasterShape() {
    // Work buffer 0 gets room for one chunk, 2000 * 20 = 40000 bytes. Null when that cannot be
    // reserved.
    Prelude();
    if (ReserveGraphicsWorkBuffer(0, ChunkVertices * VertexBytes) < 0) return nullptr;
    return static_cast<std::uint8_t*>(GraphicsSys.WorkBuffers[0].Block);
}

void FlushAll() {
    // These shapes go straight through the general vertex buffer, so the batch and any pending
    // model draws are flushed first to keep the drawing order.
    Graphics_Hardware_FlushVertexBatch(0);
    MV1_FlushPendingModelDraw();
}

// A thin circle or oval: filled as rows through the row table (each row once), outlined as points.
template <class Spans, class Points>
int DrawRasterShape(int fillFlag, std::uint32_t colourCode, Spans&& walkSpans, Points&& walkPoints) {
    std::uint8_t* vertices = BeginRasterShape();
    if (vertices == nullptr) return -1;
    const std::uint32_t colour = Graphics_D3D11_ShapeColour(colourCode);
    if (!fillFlag) {
        const ShapeSpanFilter clip = ClipFilter(nullptr);
        // Outlines: each point the walk yields inside the clip becomes one point vertex, offset by
        // 0.1 into its pixel.
        ChunkWriter out(vertices, D3D11_PRIMITIVE_TOPOLOGY_POINTLIST, colour);
        walkPoints([&](std::int64_t x, std::int64_t y) {
            if (clip.Inside(x, y)) out.Add(static_cast<float>(x) + 0.1f, static_cast<float>(y) + 0.1f);
        });
        return 0;
    }
    // One byte per row up to the clip's bottom, and at least one. It is zeroed so that TakeSpan
    // takes each row once even when the walk yields it again.
    const int rowCount = std::max<int>(DrawSettings.Clip.bottom, 1);
    if (ReserveGraphicsWorkBuffer(1, rowCount) < 0)
        return Log_AddTextUtf16(u"メモリの確保に失敗しました in G_D3D_DrawCircle\n");
    // Reserving buffer 1 may not move buffer 0, but take it again to be safe.
    vertices = static_cast<std::uint8_t*>(GraphicsSys.WorkBuffers[0].Block);
    auto* rows = static_cast<std::uint8_t*>(GraphicsSys.WorkBuffers[1].Block);
    std::memset(rows, 0, static_cast<std::size_t>(rowCount));
    const ShapeSpanFilter clip = ClipFilter(rows);
    ChunkWriter out(vertices, D3D11_PRIMITIVE_TOPOLOGY_LINELIST, colour);
    walkSpans([&](std::int64_t row, std::int64_t left, std::int64_t right) {
        if (clip.TakeSpan(row, &left, &right)) AddSpan(out, row, left, right, 0.2f);
    });
    return 0;
}

// Thick outlines: the front end's span table walked row by row.
template <class Compute>
int DrawThick(std::uint32_t colourCode, int thickness, Compute&& compute) {
    // A thickness under 2 is refused with -1, before anything is flushed.
    if (thickness < 2) return -1;
    FlushAll();
    if (!HasDevice()) return -1;
    std::uint8_t* vertices = BeginRasterShape();
    if (vertices == nullptr) return -1;
    const RECT& c = DrawSettings.Clip;
    const int rowCount = std::max<int>(c.bottom, 1);
    // One ThickSpanRow per row up to the clip's bottom. It is zeroed so rows the computation does
    // not touch keep flags 0 and are skipped.
    if (ReserveGraphicsWorkBuffer(1, rowCount * static_cast<int>(sizeof(ThickSpanRow))) < 0) return -1;
    vertices = static_cast<std::uint8_t*>(GraphicsSys.WorkBuffers[0].Block);
    auto* table = static_cast<ThickSpanRow*>(GraphicsSys.WorkBuffers[1].Block);
    std::memset(table, 0, static_cast<std::size_t>(rowCount) * sizeof(ThickSpanRow));
    if (compute(table) < 0) return -1;
    ChunkWriter out(vertices, D3D11_PRIMITIVE_TOPOLOGY_LINELIST, Graphics_D3D11_ShapeColour(colourCode));
    const ShapeSpanFilter clip = ClipFilter(nullptr);
    // Rows start at the clip's top but never below 0, because the table begins at row 0.
    for (int row = std::max<int>(c.top, 0); row < c.bottom; ++row) {
        const ThickSpanRow& r = table[row];
        if (r.Flags == 0) continue;
        auto span = [&](std::int64_t left, std::int64_t right) {
            if (clip.TakeSpan(row, &left, &right)) AddSpan(out, row, left, right, 0.1f);
        };
        // When one of the bits 0xC is set and the inner span is not empty, the row is a ring: two
        // pieces between the outer and inner edges. Otherwise the whole outer span is drawn.
        if ((r.Flags & 0xC) != 0 && r.InnerLeft < r.InnerRight) {
            span(r.OuterLeft, r.InnerLeft);
            span(r.InnerRight, r.OuterRight);
        } else {
            span(r.OuterLeft, r.OuterRight);
        }
    }
    return 0;
}

// The Direct3D 11 topology of a Direct3D primitive type; 0 for a type without one (the triangle fan).
D3D11_PRIMITIVE_TOPOLOGY TopologyOf(int primitiveType) {
    switch (primitiveType) {
        case 1: return D3D11_PRIMITIVE_TOPOLOGY_POINTLIST;
        case 2: return D3D11_PRIMITIVE_TOPOLOGY_LINELIST;
        case 3: return D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP;
        case 4: return D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
        case 5: return D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
        // Any other type, the triangle fan among them, gives 0, which DrawUserPrimitive2D turns
        // into -1.
        default: return static_cast<D3D11_PRIMITIVE_TOPOLOGY>(0);
    }
}

void SwapRedBlue(UserVertex2D* vertices, int count) {
    for (int k = 0; k < count; ++k) std::swap(vertices[k].Blue, vertices[k].Red);
}

}  // namespace

std::uint32_t Graphics_D3D11_ShapeColour(std::uint32_t colourCode) {
    int r = 0, g = 0, b = 0;
    // Each channel of the draw colour is scaled by the code's channel over 255, with the code's
    // channel clamped to 0 to 255, and alpha is kept. Example: draw red 200 and code red 128 give
    // 200 * 128 / 255 = 100.
    SplitScreenColorCode(colourCode, &r, &g, &b);
    const std::uint32_t d = D3D11Batch.DrawColour;
    const auto scale = [](std::uint32_t channel, int value) {
        return channel * static_cast<std::uint32_t>(std::clamp(value, 0, 255)) / 255u;
    };
    // The draw colour's red sits in the third byte in the A8R8G8B8 order, in the first otherwise.
    const int redShift = GraphicsSys.VertexColorArgb ? 16 : 0, blueShift = 16 - redShift;
    // Green is the second byte in either order, so only red and blue trade places.
    return (d & 0xFF000000u) | scale((d >> redShift) & 0xFF, r) << redShift | scale((d >> 8) & 0xFF, g) << 8 |
           scale((d >> blueShift) & 0xFF, b) << blueShift;
}

int Graphics_D3D11_DrawFilledBox(int x1, int y1, int x2, int y2, std::uint32_t colour) {
    if (!HasDevice()) return -1;
    // The corners are put in order and the box is clipped, with right and bottom exclusive. An
    // empty result draws nothing and returns 0.
    RECT r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    ClampRectIntoRect(&r, &DrawSettings.Clip);
    if (r.right <= r.left || r.bottom <= r.top) return 0;
    Prelude();
    const std::uint32_t c = Graphics_D3D11_ShapeColour(colour);
    Append(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6,
           [&](std::uint8_t* out) { Rectangle(out, r.left, r.top, r.right, r.bottom, c); });
    return 0;
}

int Graphics_D3D11_DrawBoxOutline(int x1, int y1, int x2, int y2, std::uint32_t colour) {
    if (!HasDevice()) return -1;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // Four strips one pixel wide: the top row across the full width, the right and left columns
    // below it, and the bottom row between the columns, so no pixel is drawn twice. These strips
    // are not clipped here.
    Prelude();
    const std::uint32_t c = Graphics_D3D11_ShapeColour(colour);
    Append(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 24, [&](std::uint8_t* out) {
        Rectangle(out, x1, y1, x2, y1 + 1, c);
        Rectangle(out + 6 * VertexBytes, x2 - 1, y1 + 1, x2, y2, c);
        Rectangle(out + 12 * VertexBytes, x1, y1 + 1, x1 + 1, y2, c);
        Rectangle(out + 18 * VertexBytes, x1 + 1, y2 - 1, x2 - 1, y2, c);
    });
    return 0;
}

int Graphics_D3D11_DrawLineSegment(int x1, int y1, int x2, int y2, std::uint32_t colour) {
    if (!HasDevice()) return -1;
    // A zero-length line draws nothing and returns 0.
    if (x1 == x2 && y1 == y2) return 0;
    Prelude();
    const std::uint32_t c = Graphics_D3D11_ShapeColour(colour);
    // Both ends go to pixel centres. Example: (0, 5) to (10, 5) becomes 0.4 to 10.4 in x at y 5.5
    // after the shift below.
    float ax = static_cast<float>(x1) + 0.5f, ay = static_cast<float>(y1) + 0.5f;
    float bx = static_cast<float>(x2) + 0.5f, by = static_cast<float>(y2) + 0.5f;
    // An axis-aligned line moves back by a tenth of a pixel along its direction, so that it lights its first
    // pixel and not the one past its end.
    if (x1 == x2) {
        const float d = y1 < y2 ? -0.1f : 0.1f;
        ay += d, by += d;
    } else if (y1 == y2) {
        const float d = x1 < x2 ? -0.1f : 0.1f;
        ax += d, bx += d;
    }
    Append(D3D11_PRIMITIVE_TOPOLOGY_LINELIST, 2, [&](std::uint8_t* out) {
        Vertex(out, ax, ay, c);
        Vertex(out + VertexBytes, bx, by, c);
    });
    return 0;
}

int Graphics_D3D11_DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t colour,
                                     int fillFlag) {
    if (!HasDevice()) return -1;
    Prelude();
    const std::uint32_t c = Graphics_D3D11_ShapeColour(colour);
    const auto f = [](int v) { return static_cast<float>(v); };
    if (!fillFlag) {
        // The outline is three lines: each corner to the next, and the third back to the first.
        const int xs[6] = {x1, x2, x2, x3, x3, x1}, ys[6] = {y1, y2, y2, y3, y3, y1};
        Append(D3D11_PRIMITIVE_TOPOLOGY_LINELIST, 6, [&](std::uint8_t* out) {
            for (int k = 0; k < 6; ++k) Vertex(out + k * VertexBytes, f(xs[k]), f(ys[k]), c);
        });
        return 0;
    }
    // The second and third corners in the order that keeps the front end's cull mode from removing the triangle.
    const std::int64_t cross = std::int64_t{x2 - x1} * (y3 - y1) - std::int64_t{x3 - x1} * (y2 - y1);
    const int cull = DrawSettings.CullMode;
    const bool swapped = (cull == 1 && cross <= 0) || (cull == 2 && cross >= 0);
    Append(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 3, [&](std::uint8_t* out) {
        Vertex(out, f(x1), f(y1), c);
        Vertex(out + VertexBytes, f(swapped ? x3 : x2), f(swapped ? y3 : y2), c);
        Vertex(out + 2 * VertexBytes, f(swapped ? x2 : x3), f(swapped ? y2 : y3), c);
    });
    return 0;
}

int Graphics_D3D11_DrawCircle(int cx, int cy, int radius, std::uint32_t colour, int fillFlag) {
    FlushAll();
    if (!HasDevice()) return -1;
    return DrawRasterShape(
        fillFlag, colour, [&](auto&& span) { WalkCircleSpans(cx, cy, radius, span); },
        [&](auto&& point) { WalkCirclePoints(cx, cy, radius, point); });
}

int Graphics_D3D11_DrawOvalShape(int cx, int cy, int rx, int ry, std::uint32_t colour, int fillFlag) {
    FlushAll();
    if (!HasDevice()) return -1;
    // A zero radius returns -1; negative radii are used by their size.
    if (rx == 0 || ry == 0) return -1;
    rx = rx < 0 ? -rx : rx, ry = ry < 0 ? -ry : ry;
    return DrawRasterShape(
        fillFlag, colour, [&](auto&& span) { WalkOvalSpans(cx, cy, rx, ry, span); },
        [&](auto&& point) { WalkOvalPoints(cx, cy, rx, ry, point); });
}

int Graphics_D3D11_DrawCircleThick(int cx, int cy, int radius, std::uint32_t colour, int thickness) {
    return DrawThick(colour, thickness,
                     [&](ThickSpanRow* table) { return ComputeThickCircleSpans(cx, cy, radius, thickness, table); });
}

int Graphics_D3D11_DrawOvalShapeThick(int cx, int cy, int rx, int ry, std::uint32_t colour, int thickness) {
    return DrawThick(colour, thickness,
                     [&](ThickSpanRow* table) { return ComputeThickOvalSpans(cx, cy, rx, ry, thickness, table); });
}

int Graphics_D3D11_DrawUserPrimitive2D(const UserVertex2D* vertices, int count, int primitiveType,
                                       GraphRecord* graph, int transFlag, int settings3D, int tileIndex) {
    if (!HasDevice()) return -1;
    const D3D11_PRIMITIVE_TOPOLOGY topology = TopologyOf(primitiveType);
    if (topology == 0) return -1;
    FlushAll();
    // The preparation key starts from the 3D setting and the trans flag; texturing and the image's
    // alpha bits are added below.
    std::uint32_t key = (settings3D ? 0x5880u : 0x5000u) | (transFlag ? D3D11Prep_Trans : 0u);
    auto& c = D3D11RenderStateCache;
    if (graph != nullptr && graph->Draw.Hard.Count > 0) {
        key |= D3D11Prep_Textured;
        if (graph->Image != nullptr) {
            if (graph->Image->Format.Alpha) key |= D3D11Prep_ImageAlpha;
            if (graph->Image->Format.AlphaTest) key |= D3D11Prep_ImageAlphaTest;
        }
        // The tile index is clamped into the graph's tiles: index 7 on a graph with three tiles
        // picks tile 2.
        const int index = std::clamp(tileIndex, 0, graph->Draw.Hard.Count - 1);
        ID3D11ShaderResourceView* view = Graphics_D3D11_TileView(GraphDrawEntries(graph)[index].Tile);
        if (view != c.DrawTexture) Graphics_D3D11_SelectDrawTexture(view);
    } else if (c.DrawTexture != nullptr) {
        Graphics_D3D11_SelectDrawTexture(nullptr);
    }
    if (Graphics_D3D11_NeedsPrepare(key)) Graphics_D3D11_PrepareDrawState(key);
    // The state is prepared even when there is nothing to draw.
    if (vertices == nullptr || count <= 0) return 0;
    // The layout reads colours in the order of the vertex-colour word; the caller's array is left as it was.
    auto* list = const_cast<UserVertex2D*>(vertices);
    if (!GraphicsSys.VertexColorArgb) SwapRedBlue(list, count);
    Graphics_D3D11_DrawThroughGeneralBuffer(1, topology, list, count, 1);
    if (!GraphicsSys.VertexColorArgb) SwapRedBlue(list, count);
    return 0;
}

int Graphics_D3D11_DrawGraphQuadF(const GraphQuadRecord* quads, GraphRecord* graph, GraphRecord* blendGraph) {
    if (!HasDevice()) return -1;
    // Only one-tile graphs are taken. The key's base is the quads' TransFlag.
    if (graph == nullptr || graph->Draw.Hard.Count != 1) return -1;
    if (quads == nullptr || quads->Vertices == nullptr) return 0;
    std::uint32_t key = static_cast<std::uint32_t>(quads->TransFlag) | D3D11Prep_Textured;
    if (graph->Image != nullptr) {
        if (graph->Image->Format.Alpha) key |= D3D11Prep_ImageAlpha;
        if (graph->Image->Format.AlphaTest) key |= D3D11Prep_ImageAlphaTest;
    }
    const GraphDrawEntry& entry = GraphDrawEntries(graph)[0];
    ID3D11ShaderResourceView* view = Graphics_D3D11_TileView(entry.Tile);
    auto& c = D3D11RenderStateCache;
    if (view != c.DrawTexture) Graphics_D3D11_SelectDrawTexture(view);
    if (Graphics_D3D11_NeedsPrepare(key)) Graphics_D3D11_PrepareDrawState(key);
    // Quad vertices 0 to 3 become the triangles 0-1-2 and 3-2-1.
    static constexpr int order[6] = {0, 1, 2, 3, 2, 1};
    const float z = DrawSettings.Depth2D;
    const std::uint32_t colour = D3D11Batch.DrawColour;
    // Variant 1 writes plain textured vertices, and variant 2 adds blend-texture coordinates. Any
    // other variant draws nothing and returns 0.
    const int variant = c.Choice.Variant;
    if (variant == 1) {
        for (int q = 0; q < quads->QuadCount; ++q) {
            const GraphQuadVertex* v = quads->Vertices + 4 * q;
            std::uint8_t* out = Graphics_D3D11_BatchReserve(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6);
            // When the batch has no room, the remaining quads are dropped and 0 is returned.
            if (out == nullptr) return 0;
            for (int k = 0; k < 6; ++k) {
                const GraphQuadVertex& p = v[order[k]];
                std::uint8_t* at = out + k * D3D11VertexTypeStrides[1];
                Put(at, p.X), Put(at + 4, p.Y), Put(at + 8, z), Put(at + 12, 1.0f), Put(at + 16, colour);
                Put(at + 20, p.U), Put(at + 24, p.V);
            }
        }
    } else if (variant == 2 && blendGraph != nullptr && blendGraph->Draw.Hard.Count > 0) {
        const GraphDrawEntry& blend = GraphDrawEntries(blendGraph)[0];
        Graphics_D3D11_SelectDrawTexture(view);
        const GraphTile* tile = blend.Tile;
        Graphics_D3D11_SelectBlendTexture(Graphics_D3D11_TileView(tile), tile != nullptr ? tile->TextureWidth : 0,
                                          tile != nullptr ? tile->TextureHeight : 0);
        // Selecting the blend texture can change the texture state, and then the pipeline is
        // chosen again before any vertices are written.
        if (c.TextureChanged) Graphics_D3D11_NormalDraw_ChoosePipeline();
        // With draw offset mode 1, the blend coordinates follow each vertex's position relative to
        // the blend graph's first corner. Otherwise quad corner k gets a fixed coordinate from the
        // difference between the two graphs' corners k.
        const bool screen = DrawSettings.DrawOffsetEnable == 1;
        const float ox = static_cast<float>(DrawSettings.DrawOffsetX), oy = static_cast<float>(DrawSettings.DrawOffsetY);
        float bu[4], bv[4];
        for (int k = 0; k < 4; ++k) {
            bu[k] = (entry.Corners[k].X - blend.Corners[k].X + ox) * c.BlendTextureInvWidth;
            bv[k] = (entry.Corners[k].Y - blend.Corners[k].Y + oy) * c.BlendTextureInvHeight;
        }
        for (int q = 0; q < quads->QuadCount; ++q) {
            const GraphQuadVertex* v = quads->Vertices + 4 * q;
            std::uint8_t* out = Graphics_D3D11_BatchReserve(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6);
            if (out == nullptr) return 0;
            for (int k = 0; k < 6; ++k) {
                const int i = order[k];
                const GraphQuadVertex& p = v[i];
                std::uint8_t* at = out + k * D3D11VertexTypeStrides[2];
                const float u = screen ? (p.X - blend.Corners[0].X - ox) * c.BlendTextureInvWidth : bu[i];
                const float w = screen ? (p.Y - blend.Corners[0].Y - oy) * c.BlendTextureInvHeight : bv[i];
                Put(at, p.X), Put(at + 4, p.Y), Put(at + 8, z), Put(at + 12, 1.0f), Put(at + 16, colour);
                // The word at offset 20 is written as 0, followed by the blend u and v, then the
                // graph's own u and v.
                Put(at + 20, 0u), Put(at + 24, u), Put(at + 28, w), Put(at + 32, p.U), Put(at + 36, p.V);
            }
        }
    }
    return 0;
}

}  // namespace RaZod
