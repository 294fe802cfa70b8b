// Glyphs drawn through the graphics front end: image glyphs and glyphs of texture caches, plain, scaled, vertical,
// rotated and with edges.
#include "Library/Main/DoDadaDrawInternal.h"
#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsRect.h"
#include "Library/Main/DxHandle.h"

namespace RaZod {

// Fills each of the table's fourteen entries with the real graphics call, so a table built here
// has no null entry. A test that redirected entries can put the table back by assigning this
// function's result to FontFrontEnd.
FontFrontEndCalls Font_RealFrontEndCalls() {
    FontFrontEndCalls c{};
    c.IsDeviceReady = Graphics_Hardware_IsDeviceReady;
    c.DrawGraphAt = DrawGraphAt;
    c.DrawGraphAtF = DrawGraphAtF;
    c.DrawGraphRegion = DrawGraphRegion;
    c.DrawGraphRegionF = DrawGraphRegionF;
    c.DrawGraphStretchedF = DrawGraphStretchedF;
    c.DrawGraphRegionStretchedF = DrawGraphRegionStretchedF;
    c.DrawGraphToQuad = DrawGraphToQuad;
    c.DrawGraphQuadF = DrawGraphQuadF;
    c.CreateGraphFromRegion = CreateGraphFromRegion;
    c.DeleteHandle = Handle_Delete;
    c.GetGraphDimensions = GetGraphDimensions;
    c.SetDrawClipRect = SetDrawClipRect;
    c.ChooseBlendGraphWithBorder = ChooseBlendGraphWithBorder;
    return c;
}

// Every drawer in this file reaches the graphics front end only through this table, so changing an
// entry redirects that call for all glyphs until it is set back.
FontFrontEndCalls FontFrontEnd = Font_RealFrontEndCalls();

namespace {

// One drawing of a glyph: Graph is what is drawn from, Edge marks the edge pass, and Bright is
// handed to Font_SetDrawBrightness before that pass.
struct Pass {
    int Graph;
    bool Edge;
    std::uint32_t Bright;
};

// The passes of a glyph: an image glyph once from its graph; an edge font's cache glyph edge first, then body.
int PassesOf(const FontGlyphDraw& g, Pass* out) {
    // The caller's array must have room for two entries, the most this returns; the returned count
    // bounds every drawer's loop over the passes.
    const FontHandleRecord* f = g.Font;
    if (g.Entry->ImageGlyph) {
        out[0] = Pass{g.Entry->Slot, false, g.BodyBright};
        return 1;
    }
    int n = 0;
    // The edge pass is listed first so the body pass is drawn over its own edge.
    if (f->Type & FontTypeEdgeBit) out[n++] = Pass{f->EdgeHalfGraph, true, g.EdgeBright};
    out[n++] = Pass{f->TextureGraph, false, g.BodyBright};
    return n;
}

// Corners go (R,T), (R,B), (L,B), (L,T), matching the top-left, top-right, bottom-right,
// bottom-left order DrawAsQuad gives an upright glyph. The graph's top edge therefore lands on the
// right side, turning the glyph a quarter-turn clockwise for vertical text. c, the pixel-centre
// offset, shifts all four corners alike.
void Quad(float rx, float ty, float lx, float by, float c, int graph) {
    FontFrontEnd.DrawGraphToQuad(rx + c, ty + c, rx + c, by + c, lx + c, by + c, lx + c, ty + c, graph, 1);
}

// saved is the caller's clip as left, top, right, bottom. The glyph's rectangle is saturated into
// int and then clamped inside it, so a per-glyph clip can only narrow the clip the caller set.
void SetClipWithin(const int* saved, long long left, long long top, long long right, long long bottom) {
    Win32::RECT r{Font_SaturateInt(left), Font_SaturateInt(top), Font_SaturateInt(right), Font_SaturateInt(bottom)};
    const Win32::RECT bound{saved[0], saved[1], saved[2], saved[3]};
    ClampRectIntoRect(&r, &bound);
    FontFrontEnd.SetDrawClipRect(r.left, r.top, r.right, r.bottom);
}

// Scaled takes precedence over IntCoords. Cache glyphs, except on the integer unscaled path, are
// read with one extra texel on every side (source X0-1, Y0-1, size w+2 by h+2). They are placed
// one pixel up and left, so the glyph's own pixels stay where the unbordered draw puts them.
void DrawHorizontal(const FontGlyphDraw& g, const Pass* passes, int n) {
    const GlyphCacheEntry* e = g.Entry;
    const int dx = e->OffsetX, dy = e->OffsetY, w = e->Width, h = e->Height;
    const bool image = e->ImageGlyph != 0;
    const double sx = g.ScaleX, sy = g.ScaleY;
    const double px = g.IntCoords ? g.Px : static_cast<double>(g.Pxf);
    const double py = g.IntCoords ? g.Py : static_cast<double>(g.Pyf);
    for (int i = 0; i < n; ++i) {
        Font_SetDrawBrightness(passes[i].Bright);
        const int graph = passes[i].Graph;
        if (g.Scaled) {
            if (image) {
                const double l = dx * sx + (px + g.Advance), t = dy * sy + (py + g.LineOffset);
                FontFrontEnd.DrawGraphStretchedF(static_cast<float>(l), static_cast<float>(t),
                                                 static_cast<float>(l + w * sx), static_cast<float>(t + h * sy),
                                                 graph, 1);
            } else {
                // Example: dx 2, sx 2, px 10, Advance 5 give left (2-1)*2 + 15 = 17 and right 17 +
                // (w+2)*2; the border texel covers the scaled pixels 17 to 19.
                const double l = (dx - 1) * sx + (px + g.Advance), t = (dy - 1) * sy + (py + g.LineOffset);
                FontFrontEnd.DrawGraphRegionStretchedF(
                    static_cast<float>(l), static_cast<float>(t), static_cast<float>(l + (w + 2) * sx),
                    static_cast<float>(t + (h + 2) * sy), g.X0 - 1, g.Y0 - 1, w + 2, h + 2, graph, 1);
            }
        } else if (g.IntCoords) {
            // Advance and LineOffset are truncated toward zero before the 64-bit sum, then
            // saturated. Advance 3.7, dx 1, Px 100 give x 104.
            const int x = Font_SaturateInt(static_cast<long long>(Font_TruncSaturate(g.Advance)) + dx + g.Px);
            const int y = Font_SaturateInt(static_cast<long long>(Font_TruncSaturate(g.LineOffset)) + dy + g.Py);
            if (image) FontFrontEnd.DrawGraphAt(x, y, graph, 1);
            else FontFrontEnd.DrawGraphRegion(x, y, g.X0, g.Y0, w, h, graph, 1, 0, 0);
        } else {
            // The float path keeps the fractional advance and line offset; only the sum is rounded
            // to float.
            const float x = static_cast<float>(g.Advance) + g.Pxf + dx;
            const float y = static_cast<float>(g.LineOffset) + g.Pyf + dy;
            if (image) FontFrontEnd.DrawGraphAtF(x, y, graph, 1);
            else FontFrontEnd.DrawGraphRegionF(x - 1, y - 1, g.X0 - 1, g.Y0 - 1, w + 2, h + 2, graph, 1, 0, 0);
        }
    }
}

// Vertical text turns the glyph a quarter-turn. Its right edge R lies H - dy right of the origin,
// less the line offset, so a growing line offset moves it left, while the advance moves the top T
// down. Example, unscaled integer image: Px 100, H 16, dy 2, l 0, h 10 give R 114 and L 104.
void DrawVertical(const FontGlyphDraw& g, const Pass* passes, int n) {
    const FontHandleRecord* f = g.Font;
    const GlyphCacheEntry* e = g.Entry;
    const int dx = e->OffsetX, dy = e->OffsetY, w = e->Width, h = e->Height;
    const int H = f->Metrics.Height;
    const double sx = g.ScaleX, sy = g.ScaleY, a = g.Advance, l = g.LineOffset;
    const float c = g.PixelCentre;
    const double px = g.IntCoords ? g.Px : static_cast<double>(g.Pxf);
    const double py = g.IntCoords ? g.Py : static_cast<double>(g.Pyf);

    // Image glyphs are drawn whole from their own graph in one pass, without touching the clip.
    if (e->ImageGlyph) {
        float R, T, L, B;
        if (g.Scaled) {
            R = static_cast<float>((H - dy) * sx + (px - l));
            T = static_cast<float>(dx * sy + (py + a));
            L = static_cast<float>(R - h * sx);
            B = static_cast<float>(T + w * sy);
        } else if (g.IntCoords) {
            const long long r = static_cast<long long>(g.Px) + H - dy - Font_TruncSaturate(l);
            const long long t = static_cast<long long>(Font_TruncSaturate(a)) + dx + g.Py;
            R = static_cast<float>(r);
            T = static_cast<float>(t);
            L = static_cast<float>(r - h);
            B = static_cast<float>(t + w);
        } else {
            R = (g.Pxf - static_cast<float>(l)) + H - dy;
            T = static_cast<float>(a) + g.Pyf + dx;
            L = R - h;
            B = T + w;
        }
        Font_SetDrawBrightness(passes[0].Bright);
        Quad(R, T, L, B, c, passes[0].Graph);
        return;
    }

    int saved[4];
    // saved holds the caller's clip; each branch below that changes the clip restores it from this
    // copy.
    GetDrawClipRectCopy(saved);
    // Only for integer, unscaled placement. The clip is narrowed to the glyph's turned cell, one
    // pixel wider on the left and right, and the whole texture is drawn through it.
    if (g.IntCoords && !g.Scaled) {
        // whole-texture method: the cache texture through a clip rectangle of one glyph
        const long long R = static_cast<long long>(g.Px) + H - dy - Font_TruncSaturate(l);
        const long long T = static_cast<long long>(Font_TruncSaturate(a)) + dx + g.Py;
        int tw = 0, th = 0;
        FontFrontEnd.GetGraphDimensions(f->TextureGraph, &tw, &th);
        SetClipWithin(saved, R - h - 1, T, R + 1, T + w);
        for (int i = 0; i < n; ++i) {
            Font_SetDrawBrightness(passes[i].Bright);
            // The edge pass draws EdgeHalfGraph, whose width is taken as the larger half of the
            // texture: tw 257 gives 257 - 128 = 129.
            const int gw = passes[i].Edge ? tw - (tw >> 1) : tw;
            // The texture is placed so that its point (X0, Y0) lands on (R, T): texture y runs
            // leftward from R + Y0 and texture x runs downward from T - X0.
            const float x1 = static_cast<float>(R + g.Y0) + c, x2 = static_cast<float>(R + g.Y0 - th) + c;
            const float y1 = static_cast<float>(T - g.X0) + c, y2 = static_cast<float>(T - g.X0 + gw) + c;
            FontFrontEnd.DrawGraphToQuad(x1, y1, x1, y2, x2, y2, x2, y1, passes[i].Graph, 1);
        }
        FontFrontEnd.SetDrawClipRect(saved[0], saved[1], saved[2], saved[3]);
        return;
    }
    // region method: a temporary graph of the glyph's cell per pass
    float R, T, L, B;
    // Reached when scaled or with float coordinates. The cell is grown by one texel on each side
    // as in DrawHorizontal, hence the +1 and -1 terms and the h + 2, w + 2 sizes.
    if (g.Scaled) {
        R = static_cast<float>((H - dy + 1) * sx + (px - l));
        T = static_cast<float>((dx - 1) * sy + (py + a));
        L = static_cast<float>(R - (h + 2) * sx);
        B = static_cast<float>(T + (w + 2) * sy);
    } else {
        R = (g.Pxf - static_cast<float>(l)) + H - (dy - 1);
        T = static_cast<float>(a) + g.Pyf + (dx - 1);
        L = R - (h + 2);
        B = T + (w + 2);
    }
    // Only integer-coordinate callers get a clip here. Since the unscaled integer case returned
    // above, they are always scaled. The clip spans the quad's truncated bounds plus one pixel.
    const bool clipped = g.IntCoords != 0;
    if (clipped)
        SetClipWithin(saved, static_cast<long long>(Font_TruncSaturate(R - Font_TruncSaturate((h + 2) * sx))) - 1,
                      static_cast<long long>(Font_TruncSaturate(T)) - 1,
                      static_cast<long long>(Font_TruncSaturate(R)) + 1,
                      static_cast<long long>(Font_TruncSaturate(B)) + 1);
    for (int i = 0; i < n; ++i) {
        Font_SetDrawBrightness(passes[i].Bright);
        // A temporary graph of the bordered cell is made from each pass's graph and deleted right
        // after drawing, so no handle outlives its pass.
        const int region = FontFrontEnd.CreateGraphFromRegion(g.X0 - 1, g.Y0 - 1, w + 2, h + 2, passes[i].Graph);
        Quad(R, T, L, B, c, region);
        FontFrontEnd.DeleteHandle(region, 0, 0);
    }
    if (clipped) FontFrontEnd.SetDrawClipRect(saved[0], saved[1], saved[2], saved[3]);
}

// Used for rotated glyphs and any glyph under a 2D transform. The cell is built in unscaled glyph
// units (Advance and LineOffset divided back by their scales) and moved so (CentreX, CentreY) is
// the origin. It is then scaled and rotated by Cos and Sin about the origin point; for vertical
// text the along-line axis uses ScaleY.
void DrawAsQuad(const FontGlyphDraw& g, const Pass* passes, int n) {
    const FontHandleRecord* f = g.Font;
    const GlyphCacheEntry* e = g.Entry;
    const bool image = e->ImageGlyph != 0;
    const float sx = static_cast<float>(g.ScaleX), sy = static_cast<float>(g.ScaleY);
    const float alongScale = g.Vertical ? sy : sx, acrossScale = g.Vertical ? sx : sy;
    const float u = static_cast<float>(g.Advance) / alongScale, q = static_cast<float>(g.LineOffset) / acrossScale;
    const float grow = image ? 0.0f : 1.0f;
    const float u0 = u + e->OffsetX - grow, u1 = u0 + e->Width + 2 * grow;
    const float q0 = q + e->OffsetY - grow, q1 = q0 + e->Height + 2 * grow;
    // Example: Advance 20 and alongScale 2 give u 10; OffsetX 1 and grow 1 give u0 10, and width 6
    // gives u1 18. With CentreX 0, U runs 20 to 36, and with Cos 1, Sin 0 the quad spans X + 20 to
    // X + 36.
    const float U0 = (u0 - g.CentreX) * alongScale, U1 = (u1 - g.CentreX) * alongScale;
    const float Q0 = (q0 - g.CentreY) * acrossScale, Q1 = (q1 - g.CentreY) * acrossScale;
    // Integer origins get the pixel-centre offset added; float origins are used as given.
    const float X = g.IntCoords ? static_cast<float>(g.Px) + g.PixelCentre : g.Pxf;
    const float Y = g.IntCoords ? static_cast<float>(g.Py) + g.PixelCentre : g.Pyf;
    auto cx = [&](float U, float Q) { return X + U * g.Cos - Q * g.Sin; };
    auto cy = [&](float U, float Q) { return Y + U * g.Sin + Q * g.Cos; };
    if (image) {
        Font_SetDrawBrightness(passes[0].Bright);
        FontFrontEnd.DrawGraphToQuad(cx(U0, Q0), cy(U0, Q0), cx(U1, Q0), cy(U1, Q0), cx(U1, Q1), cy(U1, Q1),
                                     cx(U0, Q1), cy(U0, Q1), passes[0].Graph, 1);
        return;
    }
    // Cache glyph passes sample f->TextureGraph itself in place of the pass's graph, and the edge
    // pass reads it shifted by half the texture width (0.5 in texture coordinates). Texture
    // coordinates are the bordered texel bounds, X0-1 to X1+1 and Y0-1 to Y1+1, times the stored
    // reciprocals of the texture's size.
    for (int i = 0; i < n; ++i) {
        Font_SetDrawBrightness(passes[i].Bright);
        const float shift = passes[i].Edge ? 0.5f : 0.0f;
        const float tl = static_cast<float>(g.X0 - 1) * f->TextureWidthInv + shift;
        const float tr = static_cast<float>(g.X1 + 1) * f->TextureWidthInv + shift;
        const float tt = static_cast<float>(g.Y0 - 1) * f->TextureHeightInv;
        const float tb = static_cast<float>(g.Y1 + 1) * f->TextureHeightInv;
        // These vertices are in Z order, both top corners then both bottom ones, unlike the ring
        // order given to DrawGraphToQuad above.
        const GraphQuadVertex v[4] = {{cx(U0, Q0), cy(U0, Q0), tl, tt},
                                      {cx(U1, Q0), cy(U1, Q0), tr, tt},
                                      {cx(U0, Q1), cy(U0, Q1), tl, tb},
                                      {cx(U1, Q1), cy(U1, Q1), tr, tb}};
        const GraphQuadRecord record{1, v, f->TextureGraph, 1};
        FontFrontEnd.DrawGraphQuadF(&record);
    }
}

}  // namespace

void Font_DrawGlyphFrontEnd(const FontGlyphDraw& g) {
    // A missing font or cache entry draws nothing.
    if (g.Font == nullptr || g.Entry == nullptr) return;
    const DrawSettingsState& d = DrawSettings;
    const int blend = d.BlendGraph, borderParam = d.BlendGraphBorderParam, borderRange = d.BlendGraphBorderRange;
    // When a blend graph is set and DrawOffsetEnable is 0, the blend graph is switched off for
    // this glyph. It is restored afterwards with the border parameter and range read here.
    const bool suspend = blend > 0 && d.DrawOffsetEnable == 0;  // the position-mode word
    if (suspend) FontFrontEnd.ChooseBlendGraphWithBorder(-1, 0, 0);
    Pass passes[2];
    const int n = PassesOf(g, passes);
    // A rotation or an enabled 2D transform takes precedence over Vertical; the other two drawers
    // handle only axis-aligned placement.
    if (g.Rotated || d.Transform2DEnable) DrawAsQuad(g, passes, n);
    else if (g.Vertical) DrawVertical(g, passes, n);
    else DrawHorizontal(g, passes, n);
    if (suspend) FontFrontEnd.ChooseBlendGraphWithBorder(blend, borderParam, borderRange);
}

}  // namespace RaZod
