// The Direct3D 9 shape draws: boxes, outlines, lines and triangles into the 2D batch; filled quadrilaterals,
// circles, ovals and thick outlines drawn at once from a work buffer of untextured vertices.
#include <algorithm>
#include <cstring>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsShapeSpans.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Draw.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"

namespace RaZod {

using namespace Win32;

namespace {

// Each public draw in this file returns -1 through this check before it touches the batch, the
// work buffers or the device.
bool HasDevice() { return D3D9DeviceInfo.Device != nullptr; }

// ChunkWriter draws as soon as this many vertices are in the work buffer, so buffer 0 is reserved
// at 2000 x 20 = 40000 bytes. Because the count is even, a line's two vertices never fall into two
// different draws.
constexpr int ChunkVertices = 2000;
// The vertex layout used throughout is x at 0, y at 4 and the 2D depth at 8. The float at 12 is
// written (as 1.0) only on the paths that draw from the work buffer or the stack, and the colour
// sits at 16.
constexpr int VertexBytes = 20;

// Copies the four bytes in host order, so writes into the byte buffer need no alignment and no
// type punning.
void Put(std::uint8_t* at, float value) { std::memcpy(at, &value, 4); }
void Put(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, 4); }

// The scene, no texture, and the untextured preparation.
void Prelude() {
    // BeginScene returns at once when a scene is already open, so every shape may call this.
    Graphics_D3D9_BeginScene();
    if (D3D9RenderState.Texture != nullptr) {
        // Vertices queued for the current texture are drawn out with it before the texture is
        // dropped, so they do not share a draw with the untextured shape.
        Graphics_D3D9_FlushVertexBatch(0);
        Graphics_D3D9_SelectDrawTexture(nullptr);
    }
    // The vertex-colour preparation runs only when NeedsPrepare reports it missing, so a run of
    // shapes prepares once.
    if (Graphics_D3D9_NeedsPrepare(D3D9Prep_VertexColour)) Graphics_D3D9_PrepareDrawState(D3D9Prep_VertexColour);
}

// The shape colour: the colour code's channels scaled by the draw colour's, the draw colour's alpha.
std::uint32_t ShapeColour(std::uint32_t code) {
    int r = 0, g = 0, b = 0;
    SplitScreenColorCode(code, &r, &g, &b);
    const std::uint32_t d = D3D9Batch.DrawColour;
    // Values from the split are clamped to 0-255 first; the product is then at most 255 x 255,
    // well inside 32 bits.
    const auto scale = [](std::uint32_t channel, int value) {
        return channel * static_cast<std::uint32_t>(std::clamp(value, 0, 255)) / 255u;
    };
    // Example: a code splitting to r 255, g 128, b 0 with draw colour 0x80FFFFFF gives 255, 128
    // and 0, so 0x80FF8000. The draw colour's alpha 0x80 passes through unscaled.
    return (d & 0xFF000000u) | scale((d >> 16) & 0xFF, r) << 16 | scale((d >> 8) & 0xFF, g) << 8 | scale(d & 0xFF, b);
}

// Writes an untextured vertex.
void Vertex(std::uint8_t* v, float x, float y, std::uint32_t colour, bool withColour = true) {
    // When withColour is false the four colour bytes at 16 are not written and keep what the
    // buffer already holds there.
    Put(v, x), Put(v + 4, y), Put(v + 8, DrawSettings.Depth2D);
    if (withColour) Put(v + 16, colour);
}

// Appends vertices of one primitive type to the batch; false when there is no room to be had.
template <class Fill>
bool Append(int primitiveType, int count, Fill&& fill) {
    // The reservation chooses where the vertices go. The write position and vertex count move only
    // after fill has written them, so a null reservation leaves the batch untouched; the callers
    // here ignore the returned false.
    std::uint8_t* out = Graphics_D3D9_ReserveVertices(primitiveType, count);
    if (out == nullptr) return false;
    fill(out);
    D3D9Batch.WritePosition += count * VertexBytes;
    D3D9Batch.VertexCount += count;
    return true;
}

// One quad (corners top-left, top-right, bottom-left, bottom-right) of the batch's untextured format at `out`.
void QuadVertices(std::uint8_t* out, float x1, float y1, float x2, float y2, std::uint32_t colour, bool colourAll) {
    // Two triangles: (x1,y1), (x2,y1), (x1,y2), then (x2,y2), (x1,y2), (x2,y1). For (0,0)-(4,2)
    // that is (0,0), (4,0), (0,2), then (4,2), (0,2), (4,0). With colourAll false only vertices 0
    // and 3, the first of each triangle, get the colour written.
    const float xs[6] = {x1, x2, x1, x2, x1, x2}, ys[6] = {y1, y1, y2, y2, y2, y1};
    for (int k = 0; k < 6; ++k) Vertex(out + k * VertexBytes, xs[k], ys[k], colour, colourAll || k == 0 || k == 3);
}

// The work buffer of vertices drawn 2000 at a time as one primitive type.
class ChunkWriter {
public:
    // The writer borrows the buffer, which must hold ChunkVertices vertices; it never frees it.
    // Every vertex gets the one colour and the one primitive type given here.
    ChunkWriter(std::uint8_t* buffer, D3DPRIMITIVETYPE type, std::uint32_t colour)
        : m_buffer(buffer), m_type(type), m_colour(colour) {}
    // Leaving scope draws whatever is left, so a shape's partial last chunk goes out when the
    // writer in DrawThick or DrawRasterShape ends.
    ~ChunkWriter() { Draw(); }

    // Each vertex also gets 1.0 at offset 12. On the 2000th vertex the chunk is drawn and writing
    // restarts at the start of the buffer.
    void Add(float x, float y) {
        std::uint8_t* v = m_buffer + m_count * VertexBytes;
        Vertex(v, x, y, m_colour);
        Put(v + 12, 1.0f);
        if (++m_count >= ChunkVertices) Draw();
    }

private:
    // The primitive count comes from the type and the number of vertices written, and no draw call
    // is made when it is zero. The count is reset either way, so the next Add starts at the
    // buffer's start.
    void Draw() {
        const int primitives = Graphics_D3D9_PrimitiveCount(m_type, m_count);
        if (primitives > 0) {
            D3D9Dev_DrawPrimitiveUP(m_type, static_cast<UINT>(primitives), m_buffer, VertexBytes);
            ++GraphicsSys.DrawCallCount;
        }
        m_count = 0;
    }

    std::uint8_t* m_buffer;
    D3DPRIMITIVETYPE m_type;
    std::uint32_t m_colour;
    // Vertices written since the last draw: 0 to 1999 between calls to Add.
    int m_count = 0;
};

// What a circle or oval draws with: the flushed batch, the preparation, the vertex buffer and (filled) the row
// table. -1 when the vertex buffer cannot be had, 0 (logged) when the row table cannot.
int BeginRasterShape(bool filled, std::uint8_t** vertices, std::uint8_t** rows) {
    // The shape is drawn straight from the work buffer with DrawPrimitiveUP, so queued batch
    // vertices and any pending model draw go out first to keep the draw order.
    Graphics_D3D9_FlushVertexBatch(0);
    MV1_FlushPendingModelDraw();
    Prelude();
    if (ReserveGraphicsWorkBuffer(0, ChunkVertices * VertexBytes) < 0) return -1;
    *vertices = static_cast<std::uint8_t*>(GraphicsSys.WorkBuffers[0].Block);
    *rows = nullptr;
    if (filled) {
        // One byte per row from 0 to the clip's bottom, with at least one so that a clip whose
        // bottom is 0 or negative still has a table.
        const int count = std::max<int>(DrawSettings.Clip.bottom, 1);
        if (ReserveGraphicsWorkBuffer(1, count) < 0) {
            Log_AddTextUtf16(u"メモリの確保に失敗しました in G_D3D_DrawCircle\n");
            return 0;
        }
        *rows = static_cast<std::uint8_t*>(GraphicsSys.WorkBuffers[1].Block);
        // Zeroed so that no row begins marked before the span filter sees it.
        std::memset(*rows, 0, static_cast<std::size_t>(count));
    }
    // Vertex type 1 is chosen only after both reservations succeed. On a failure return, only the
    // flushes and the preparation have happened.
    Graphics_D3D9_ApplyVertexType(1);
    return 1;
}

// Hands the clip rectangle's four edges and the row table (null on the thick path) to the span
// filter.
ShapeSpanFilter ClipFilter(std::uint8_t* rows) {
    const RECT& c = DrawSettings.Clip;
    return ShapeSpanFilter{c.left, c.top, c.right, c.bottom, rows};
}

// A span [left, right] on a row as a line of the work buffer, with the measured end offsets.
void AddSpan(ChunkWriter& out, std::int64_t row, std::int64_t left, std::int64_t right, float startOffset,
             float endOffset) {
    // Spans are inclusive, so the line ends at right + 1. Span [3, 7] on row 10 becomes a line
    // from x = 3 + startOffset to x = 8 + endOffset at y = 10.
    out.Add(static_cast<float>(left) + startOffset, static_cast<float>(row));
    out.Add(static_cast<float>(right + 1) + endOffset, static_cast<float>(row));
}

// Thick outlines: the front end's span table walked row by row, without offsets.
template <class Compute>
int DrawThick(std::uint32_t colourCode, int thickness, Compute&& compute) {
    if (!HasDevice()) return -1;
    // A thickness of 1 or less is refused with -1 before anything is flushed.
    if (thickness <= 1) return -1;
    Graphics_D3D9_FlushVertexBatch(0);
    MV1_FlushPendingModelDraw();
    Prelude();
    const RECT& c = DrawSettings.Clip;
    // One ThickSpanRow per row from 0 to the clip's bottom, with at least one, so every row index
    // the loop below reads stays inside the table.
    const int rows = std::max<int>(c.bottom, 1);
    if (ReserveGraphicsWorkBuffer(0, ChunkVertices * VertexBytes) < 0) return -1;
    if (ReserveGraphicsWorkBuffer(1, rows * static_cast<int>(sizeof(ThickSpanRow))) < 0) {
        Log_AddTextUtf16(u"メモリの確保に失敗しました in G_D3D_DrawCircle\n");
        return 0;
    }
    auto* table = static_cast<ThickSpanRow*>(GraphicsSys.WorkBuffers[1].Block);
    // Rows the compute step does not fill keep Flags 0 and are skipped below.
    std::memset(table, 0, static_cast<std::size_t>(rows) * sizeof(ThickSpanRow));
    // A failing compute step returns 0 with nothing drawn.
    if (compute(table) < 0) return 0;
    Graphics_D3D9_ApplyVertexType(1);
    const std::uint32_t colour = ShapeColour(colourCode);
    // Declared in the function's scope, so its destructor draws the last chunk on the return
    // below.
    ChunkWriter out(static_cast<std::uint8_t*>(GraphicsSys.WorkBuffers[0].Block), D3DPT_LINELIST, colour);
    // No row table on this path; only the clip edges apply.
    const ShapeSpanFilter clip = ClipFilter(nullptr);
    // Rows above 0 are never read, even when the clip's top is negative.
    for (int row = std::max<int>(c.top, 0); row < c.bottom; ++row) {
        const ThickSpanRow& r = table[row];
        if (r.Flags == 0) continue;
        auto span = [&](std::int64_t left, std::int64_t right) {
            if (clip.TakeSpan(row, &left, &right)) AddSpan(out, row, left, right, 0.0f, 0.0f);
        };
        // Flags bit 0x4 or 0x8 together with a non-empty inner gap marks a ring row: outer 10..30
        // with inner 14..26 draws [10, 14] and [26, 30]. Any other marked row draws one span from
        // outer left to outer right.
        if ((r.Flags & 0xC) != 0 && r.InnerLeft < r.InnerRight) {
            span(r.OuterLeft, r.InnerLeft);
            span(r.InnerRight, r.OuterRight);
        } else {
            span(r.OuterLeft, r.OuterRight);
        }
    }
    return 0;
}


}  // namespace

int Graphics_D3D9_DrawFilledBox(int x1, int y1, int x2, int y2, std::uint32_t colour) {
    if (!HasDevice()) return -1;
    Prelude();
    // Corners are put in order first, so (10, 5)-(2, 8) becomes left 2, top 5, right 10, bottom 8;
    // the rectangle is then clamped into the clip.
    RECT r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    ClampRectIntoRect(&r, &DrawSettings.Clip);
    // An empty or fully clipped rectangle draws nothing and still returns 0.
    if (r.right <= r.left || r.bottom <= r.top) return 0;
    const std::uint32_t c = ShapeColour(colour);
    const auto f = [](LONG v) { return static_cast<float>(v); };
    Append(D3DPT_TRIANGLELIST, 6,
           [&](std::uint8_t* out) { QuadVertices(out, f(r.left), f(r.top), f(r.right), f(r.bottom), c, false); });
    return 0;
}

int Graphics_D3D9_DrawBoxOutline(int x1, int y1, int x2, int y2, std::uint32_t colour) {
    if (!HasDevice()) return -1;
    Prelude();
    // Corners are swapped into order; unlike the filled box, the outline is not clamped to the
    // clip here.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const std::uint32_t c = ShapeColour(colour);
    const auto f = [](int v) { return static_cast<float>(v); };
    // Four one-pixel bands with no shared pixel, so a translucent colour is not applied twice at
    // the corners. For (0,0)-(4,3) they are top (0,0)-(4,1), right (3,1)-(4,3), left (0,1)-(1,3)
    // and bottom (1,2)-(3,3).
    Append(D3DPT_TRIANGLELIST, 24, [&](std::uint8_t* out) {
        QuadVertices(out, f(x1), f(y1), f(x2), f(y1 + 1), c, true);
        QuadVertices(out + 6 * VertexBytes, f(x2 - 1), f(y1 + 1), f(x2), f(y2), c, true);
        QuadVertices(out + 12 * VertexBytes, f(x1), f(y1 + 1), f(x1 + 1), f(y2), c, true);
        QuadVertices(out + 18 * VertexBytes, f(x1 + 1), f(y2 - 1), f(x2 - 1), f(y2), c, true);
    });
    return 0;
}

int Graphics_D3D9_DrawLineSegment(int x1, int y1, int x2, int y2, std::uint32_t colour) {
    if (!HasDevice()) return -1;
    // A zero-length segment draws nothing and returns 0.
    if (x1 == x2 && y1 == y2) return 0;
    Prelude();
    const std::uint32_t c = ShapeColour(colour);
    float ex = static_cast<float>(x2), ey = static_cast<float>(y2);
    // An axis-aligned line ends 0.1 pixel short of its end point, towards its start.
    if (x1 == x2) ey += y2 > y1 ? -0.1f : 0.1f;
    // Examples: (0,0)-(0,10) ends at (0, 9.9) and (5,2)-(1,2) ends at (1.1, 2). A diagonal segment
    // keeps its exact end point.
    if (y1 == y2) ex += x2 > x1 ? -0.1f : 0.1f;
    Append(D3DPT_LINELIST, 2, [&](std::uint8_t* out) {
        Vertex(out, static_cast<float>(x1), static_cast<float>(y1), c);
        Vertex(out + VertexBytes, ex, ey, c);
    });
    return 0;
}

int Graphics_D3D9_DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t colour,
                                    int fillFlag) {
    if (!HasDevice()) return -1;
    Prelude();
    const std::uint32_t c = ShapeColour(colour);
    const auto f = [](int v) { return static_cast<float>(v); };
    if (!fillFlag) {
        // The outline is three line pairs: corner 1 to 2, 2 to 3 and 3 to 1.
        const int xs[6] = {x1, x2, x2, x3, x3, x1}, ys[6] = {y1, y2, y2, y3, y3, y1};
        Append(D3DPT_LINELIST, 6, [&](std::uint8_t* out) {
            for (int k = 0; k < 6; ++k) Vertex(out + k * VertexBytes, f(xs[k]), f(ys[k]), c);
        });
        return 0;
    }
    // The second and third corners in the order that keeps the front end's cull mode from removing the triangle.
    const std::int64_t cross = std::int64_t{x2 - x1} * (y3 - y1) - std::int64_t{x3 - x1} * (y2 - y1);
    const int cull = DrawSettings.CullMode;
    // Example: (0,0), (10,0), (0,10) gives cross = 10 x 10 - 0 x 0 = 100, so cull mode 2 swaps
    // corners 2 and 3 while cull mode 1 keeps them. A zero cross swaps under either mode.
    const bool swapped = (cull == 1 && cross <= 0) || (cull == 2 && cross >= 0);
    const int bx = swapped ? x3 : x2, by = swapped ? y3 : y2, cx = swapped ? x2 : x3, cy = swapped ? y2 : y3;
    Append(D3DPT_TRIANGLELIST, 3, [&](std::uint8_t* out) {
        Vertex(out, f(x1), f(y1), c);
        Vertex(out + VertexBytes, f(bx), f(by), c, false);
        Vertex(out + 2 * VertexBytes, f(cx), f(cy), c, false);
    });
    return 0;
}

int Graphics_D3D9_DrawFilledQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                  std::uint32_t colour, int fillFlag) {
    if (!HasDevice()) return -1;
    // Drawn from a stack array with DrawPrimitiveUP outside the batch, so pending batch vertices
    // and model draws go out first.
    Graphics_D3D9_FlushVertexBatch(0);
    MV1_FlushPendingModelDraw();
    Prelude();
    const std::uint32_t c = ShapeColour(colour);
    float xs[5], ys[5];
    int count;
    D3DPRIMITIVETYPE type;
    if (!fillFlag) {
        // The outline is a line strip of five vertices that returns to the first corner, four
        // lines in all.
        const float px[5] = {x1, x2, x3, x4, x1}, py[5] = {y1, y2, y3, y4, y1};
        std::copy(px, px + 5, xs), std::copy(py, py + 5, ys);
        count = 5, type = D3DPT_LINESTRIP;
    } else {
        float p[4][2] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
        // c1 is the cross product at corner 1 of the edges to corners 2 and 4, and c2 the matching
        // product at corner 3. For the square (0,0), (1,0), (1,1), (0,1) both are 1, so neither
        // swap below runs and the strip is (0,0), (1,0), (0,1), (1,1).
        const float c1 = (x2 - x1) * (y4 - y1) - (y2 - y1) * (x4 - x1);
        const float c2 = (y2 - y3) * (x4 - x3) - (x2 - x3) * (y4 - y3);
        // When both products are zero or negative, corners 2 and 4 trade places before the strip
        // order is applied.
        if (c1 <= 0.0f && c2 <= 0.0f) std::swap(p[1], p[3]);
        // The strip p1, p2, p4, p3.
        const int order[4] = {0, 1, 3, 2};
        for (int k = 0; k < 4; ++k) xs[k] = p[order[k]][0], ys[k] = p[order[k]][1];
        // When the signs differ and c1 is the negative one, the strip's second and third vertices
        // trade places.
        if (c1 * c2 < 0.0f && c1 < 0.0f) std::swap(xs[1], xs[2]), std::swap(ys[1], ys[2]);
        count = 4, type = D3DPT_TRIANGLESTRIP;
    }
    // Five slots cover the outline; the filled strip uses four.
    std::uint8_t vertices[5 * VertexBytes];
    for (int k = 0; k < count; ++k) {
        Vertex(vertices + k * VertexBytes, xs[k], ys[k], c);
        Put(vertices + k * VertexBytes + 12, 1.0f);
    }
    Graphics_D3D9_ApplyVertexType(1);
    D3D9Dev_DrawPrimitiveUP(type, static_cast<UINT>(Graphics_D3D9_PrimitiveCount(type, count)), vertices, VertexBytes);
    ++GraphicsSys.DrawCallCount;
    return 0;
}

namespace {

// A thin circle or oval: its spans as lines through the row table, or its points, in chunks.
template <class Spans, class Points>
int DrawRasterShape(int fillFlag, std::uint32_t colourCode, Spans&& walkSpans, Points&& walkPoints) {
    std::uint8_t *vertices = nullptr, *rows = nullptr;
    const int ready = BeginRasterShape(fillFlag != 0, &vertices, &rows);
    // BeginRasterShape's -1 (no vertex buffer) or 0 (no row table, logged) goes straight to the
    // caller with nothing drawn.
    if (ready <= 0) return ready;
    const ShapeSpanFilter clip = ClipFilter(rows);
    const std::uint32_t c = ShapeColour(colourCode);
    // Filled shapes go out as horizontal lines, one vertex pair per span, shifted by the span
    // offsets. Outlines go out as single points, and a point outside the clip is dropped.
    if (fillFlag) {
        ChunkWriter out(vertices, D3DPT_LINELIST, c);
        walkSpans([&](std::int64_t row, std::int64_t left, std::int64_t right) {
            if (clip.TakeSpan(row, &left, &right))
                AddSpan(out, row, left, right, D3D9SpanStartOffset, D3D9SpanEndOffset);
        });
    } else {
        ChunkWriter out(vertices, D3DPT_POINTLIST, c);
        walkPoints([&](std::int64_t x, std::int64_t y) {
            if (clip.Inside(x, y)) out.Add(static_cast<float>(x), static_cast<float>(y));
        });
    }
    return 0;
}

}  // namespace

// The radius goes to the walkers unchanged; unlike the oval, there is no zero or sign check here.
int G_D3D_DrawCircle(int cx, int cy, int radius, std::uint32_t colour, int fillFlag) {
    if (!HasDevice()) return -1;
    return DrawRasterShape(
        fillFlag, colour, [&](auto&& span) { WalkCircleSpans(cx, cy, radius, span); },
        [&](auto&& point) { WalkCirclePoints(cx, cy, radius, point); });
}

int Graphics_D3D9_DrawOvalShape(int cx, int cy, int rx, int ry, std::uint32_t colour, int fillFlag) {
    if (!HasDevice()) return -1;
    Graphics_D3D9_FlushVertexBatch(0);
    MV1_FlushPendingModelDraw();
    // The batch is already flushed when a zero radius returns -1.
    if (rx == 0 || ry == 0) return -1;
    // Negative radii are drawn as their magnitudes: rx -5 is drawn as 5.
    rx = rx < 0 ? -rx : rx, ry = ry < 0 ? -ry : ry;
    return DrawRasterShape(
        fillFlag, colour, [&](auto&& span) { WalkOvalSpans(cx, cy, rx, ry, span); },
        [&](auto&& point) { WalkOvalPoints(cx, cy, rx, ry, point); });
}

// The thickness check is in DrawThick; the compute step fills the row table from the centre,
// radius and thickness.
int Graphics_D3D9_DrawCircleThick(int cx, int cy, int radius, std::uint32_t colour, int thickness) {
    return DrawThick(colour, thickness,
                     [&](ThickSpanRow* table) { return ComputeThickCircleSpans(cx, cy, radius, thickness, table); });
}

int Graphics_D3D9_DrawOvalShapeThick(int cx, int cy, int rx, int ry, std::uint32_t colour, int thickness) {
    return DrawThick(colour, thickness,
                     [&](ThickSpanRow* table) { return ComputeThickOvalSpans(cx, cy, rx, ry, thickness, table); });
}

}  // namespace RaZod
