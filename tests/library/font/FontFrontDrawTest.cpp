// Glyphs drawn through the graphics front end: the calls made per method (recorded), the edge and body passes,
// the blend graph around each glyph, vertical columns, and image glyphs on the software screen.
#include "tests/library/font/FontTestSupport.h"

#include <string>
#include <vector>

#include "Library/Main/DoDadaDrawInternal.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/RoDizOdu.h"

namespace {

using namespace RaZod;
using FontTestSupport::FontTest;
using FontTestSupport::Glyph;
using FontWriter::FntfSpec;

// CacheGraph and EdgeGraph are written into the font record by hand. The FromRegion stub hands
// back RegionGraph, so the later ToQuad and Delete calls can be matched to the graph it made.
constexpr int CacheGraph = 7001, EdgeGraph = 7002, RegionGraph = 7100;
// The Dimensions stub reports this size, and TextureFont stores its inverses, so every expected
// texture coordinate is a pixel position divided by TexW or TexH.
constexpr int TexW = 256, TexH = 128;

// One recorded front-end call. The graph handle is kept apart from the arguments, and bright is
// the draw brightness at the moment of the call, so a test can see which colour each pass used.
struct Call {
    std::string name;
    std::vector<double> args;
    int graph;
    std::uint32_t bright;
};
// Every stub appends here in call order; Record and the tests clear it between draws.
std::vector<Call> g_calls;

// Only the low 24 bits of the brightness are kept, so colour checks ignore the top byte.
void Add(const char* name, std::vector<double> args, int graph) {
    g_calls.push_back(Call{name, std::move(args), graph, DrawSettings.Bright & 0xFFFFFF});
}
// Reporting the device as ready lets the draw core go on to issue its graph calls.
int Ready() { return 1; }
// Each drawing stub records its arguments, converted to double, and returns 0 through the comma
// operator.
int At(int x, int y, int g, int t) { return Add("At", {double(x), double(y), double(t)}, g), 0; }
int AtF(float x, float y, int g, int t) { return Add("AtF", {x, y, double(t)}, g), 0; }
int Region(int x, int y, int sx, int sy, int w, int h, int g, int t, int mx, int my) {
    return Add("Region", {double(x), double(y), double(sx), double(sy), double(w), double(h), double(t), double(mx),
                          double(my)}, g), 0;
}
int RegionF(float x, float y, int sx, int sy, int w, int h, int g, int t, int mx, int my) {
    return Add("RegionF", {x, y, double(sx), double(sy), double(w), double(h), double(t), double(mx), double(my)}, g),
           0;
}
int StretchedF(float x1, float y1, float x2, float y2, int g, int t) {
    return Add("StretchedF", {x1, y1, x2, y2, double(t)}, g), 0;
}
int RegionStretchedF(float x1, float y1, float x2, float y2, int sx, int sy, int w, int h, int g, int t) {
    return Add("RegionStretchedF", {x1, y1, x2, y2, double(sx), double(sy), double(w), double(h), double(t)}, g), 0;
}
int ToQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int g, int t) {
    return Add("ToQuad", {x1, y1, x2, y2, x3, y3, x4, y4, double(t)}, g), 0;
}
// The quad record is flattened as quad count, trans flag, then X, Y, U, V for each of the 4
// vertices per quad, so args[4] and args[5] are the first vertex's U and V.
int QuadF(const GraphQuadRecord* q) {
    std::vector<double> a{double(q->QuadCount), double(q->TransFlag)};
    for (int i = 0; i < 4 * q->QuadCount; ++i)
        for (float v : {q->Vertices[i].X, q->Vertices[i].Y, q->Vertices[i].U, q->Vertices[i].V}) a.push_back(v);
    return Add("QuadF", a, q->GraphHandle), 0;
}
// The source graph is logged as the call's graph, and RegionGraph comes back whatever the
// arguments.
int FromRegion(int x, int y, int w, int h, int src) {
    Add("FromRegion", {double(x), double(y), double(w), double(h)}, src);
    return RegionGraph;
}
int Delete(int handle, int defer, int loading) { return Add("Delete", {double(defer), double(loading)}, handle), 0; }
// Answers TexW x TexH for any handle and records nothing, so it never shows up in Names.
int Dimensions(int, int* w, int* h) {
    *w = TexW;
    *h = TexH;
    return 0;
}
// Clip calls carry graph 0; the tests compare them with the rectangle saved by
// GetDrawClipRectCopy.
int Clip(int l, int t, int r, int b) { return Add("Clip", {double(l), double(t), double(r), double(b)}, 0), 0; }
int Blend(int handle, int p, int r) { return Add("Blend", {double(p), double(r)}, handle), 0; }

// Joins the names with a trailing space each, so a whole sequence compares as one string, e.g.
// "Region Region ".
std::string Names() {
    std::string s;
    for (const Call& c : g_calls) s += c.name + " ";
    return s;
}

class FontFrontDrawTest : public FontTest {
protected:
    // The stubs and the transform flag live in globals, so they are put back here before later
    // tests run.
    void TearDown() override {
        FontFrontEnd = Font_RealFrontEndCalls();
        DrawSettings.Transform2DEnable = 0;
        FontTest::TearDown();
    }
    void Record() {
        g_calls.clear();
        // Value-initialised, so any member left unassigned stays null.
        FontFrontEndCalls c{};
        c.IsDeviceReady = Ready;
        c.DrawGraphAt = At;
        c.DrawGraphAtF = AtF;
        c.DrawGraphRegion = Region;
        c.DrawGraphRegionF = RegionF;
        c.DrawGraphStretchedF = StretchedF;
        c.DrawGraphRegionStretchedF = RegionStretchedF;
        c.DrawGraphToQuad = ToQuad;
        c.DrawGraphQuadF = QuadF;
        c.CreateGraphFromRegion = FromRegion;
        c.DeleteHandle = Delete;
        c.GetGraphDimensions = Dimensions;
        c.SetDrawClipRect = Clip;
        c.ChooseBlendGraphWithBorder = Blend;
        FontFrontEnd = c;
    }
    // A data font ('A': offsets 1, 3, 5 x 7, advance 7; 'B': 4 x 6, advance 6; height 18) with its glyphs cached,
    // then put in texture mode with a recorded device.
    FontHandleRecord* TextureFont(int edge = 0) {
        FntfSpec spec;
        spec.cellSize = 16;
        spec.height = 18;
        spec.glyphs = {Glyph('A', 5, 7, 1), Glyph('B', 4, 6, 1)};
        const FontWriter::Bytes data = FontWriter::WriteFntf(spec);
        const int h = CreateFontHandleFromData(nullptr, data.data(), static_cast<int>(data.size()), edge, -1, 0);
        EXPECT_GE(h, 0);
        // Kept so tests can register image glyphs through the public handle-based calls.
        handle_ = h;
        FontHandleRecord* r = Rec(h);
        int n = 0;
        // 'A' and 'B' go into the memory cache first, through the real front end, so their entries
        // have a row and column before texture mode is switched on.
        EXPECT_EQ(Font_CacheStringGlyphs(r, u"AB", -1, nullptr, nullptr, &n), 0);
        r->TextureCache = 1;
        r->TextureGraph = CacheGraph;
        // Only edge fonts get an edge graph; -1 marks its absence.
        r->EdgeHalfGraph = edge ? EdgeGraph : -1;
        // These inverses match the Dimensions stub, so quad texture coordinates come out as pixel
        // / 256 and pixel / 128.
        r->TextureWidthInv = 1.0f / TexW;
        r->TextureHeightInv = 1.0f / TexH;
        // Recording starts last, so the font creation and caching above are not logged.
        Record();
        return r;
    }
    static const GlyphCacheEntry* EntryOf(FontHandleRecord* r, char16_t c) {
        return Font_LookupGlyph(r, c, 0, nullptr, nullptr, nullptr, 1);
    }
    static int Draw(FontHandleRecord* r, const char16_t* text, int x, int y, int vertical = 0, int scale = 0,
                    double sx = 1, double sy = 1, int intCoords = 1, float xf = 0, float yf = 0,
                    std::uint32_t colour = 0x00FF8000, std::uint32_t edge = 0x000000FF) {
        // The result is the pen advance; for u"BA" it is 6 + 7 = 13.
        return Font_DrawStringCore(1, x, y, xf, yf, intCoords, scale, sx, sy, 0, 0, 0, 0, text, colour, nullptr,
                                   nullptr, r, edge, -1, vertical, nullptr);
    }
    int handle_ = -1;
};

void ExpectArgs(const Call& c, const char* name, int graph, const std::vector<double>& args) {
    EXPECT_EQ(c.name, name);
    EXPECT_EQ(c.graph, graph);
    // An assert rather than an expect, so the loop below never reads past either vector.
    ASSERT_EQ(c.args.size(), args.size()) << name;
    for (std::size_t i = 0; i < args.size(); ++i) EXPECT_FLOAT_EQ(c.args[i], args[i]) << name << " arg " << i;
}

TEST_F(FontFrontDrawTest, HorizontalMethods) {
    Start();
    FontHandleRecord* r = TextureFont();
    const GlyphCacheEntry* a = EntryOf(r, 'A');
    ASSERT_NE(a, nullptr);
    // the one-pixel cell border of texture caches
    const double x0 = a->Column * r->Metrics.CellSize + 1, y0 = a->Row * r->Metrics.CellSize + 1;
    // integer, unscaled: exactly one region call with the cell rectangle, in the body colour
    EXPECT_EQ(Draw(r, u"BA", 100, 50), 13);
    // 'B' is drawn first, so g_calls[1] belongs to 'A'.
    ASSERT_EQ(Names(), "Region Region ");
    // Worked example: x = 100 + B's advance 6 + A's offset 1 = 107, and y = 50 + 3 = 53. The
    // source is the cell's inner corner and the size is the ink, 5 x 7.
    ExpectArgs(g_calls[1], "Region", CacheGraph, {100 + 6 + 1, 50 + 3, x0, y0, 5, 7, 1, 0, 0});
    // The body colour 0x00FF8000 serves as the brightness while the glyph is drawn.
    EXPECT_EQ(g_calls[1].bright, 0xFF8000u);
    EXPECT_EQ(DrawSettings.Bright & 0xFFFFFF, 0xFFFFFFu);  // put back after the string
    EXPECT_EQ(DrawSettings.DrawingString, 0);
    // hardware mode: the colour is 0x00RRGGBB, the draw brightness multiplied in
    GraphicsSys.HardwareFlag = 1;
    DrawSettings.Bright = 0x8080FF;
    g_calls.clear();
    Draw(r, u"A", 100, 50, 0, 0, 1, 1, 1, 0, 0, 0xFF804020);
    ASSERT_EQ(Names(), "Region ");
    EXPECT_EQ(g_calls[0].bright, 0x402020u);
    EXPECT_EQ(DrawSettings.Bright, 0x8080FFu);
    DrawSettings.Bright = 0xFFFFFF;
    GraphicsSys.HardwareFlag = 0;
    // float: the cell with its border, one pixel up and left
    g_calls.clear();
    // 100.25 + 6 + 1 - 1 = 106.25. The size grows by the border on both sides: 5 + 2 by 7 + 2.
    Draw(r, u"BA", 0, 0, 0, 0, 1, 1, 0, 100.25f, 50.5f);
    ASSERT_EQ(Names(), "RegionF RegionF ");
    ExpectArgs(g_calls[1], "RegionF", CacheGraph, {100.25 + 6 + 1 - 1, 50.5 + 3 - 1, x0 - 1, y0 - 1, 7, 9, 1, 0, 0});
    // scaled
    g_calls.clear();
    // Worked example for 'A': x1 = 100 + 6 x 2 + (1 - 1) x 2 = 112, y1 = 50 + (3 - 1) x 3 = 56, x2
    // = 112 + 9... more exactly x2 = 112 + 7 x 2 = 126 and y2 = 56 + 9 x 3 = 83.
    Draw(r, u"BA", 100, 50, 0, 1, 2.0, 3.0);
    ASSERT_EQ(Names(), "RegionStretchedF RegionStretchedF ");
    ExpectArgs(g_calls[1], "RegionStretchedF", CacheGraph,
               {0 * 2 + 112, 2 * 3 + 50, 112 + 7 * 2, 56 + 9 * 3, x0 - 1, y0 - 1, 7, 9, 1});
}

TEST_F(FontFrontDrawTest, EdgeFontsDrawTheEdgeBeforeTheBody) {
    Start();
    FontHandleRecord* r = TextureFont(1);
    ASSERT_EQ(r->Type & FontTypeEdgeBit, FontTypeEdgeBit);
    const GlyphCacheEntry* a = EntryOf(r, 'A');
    // A red body with a blue edge, so the recorded brightness tells the two passes apart.
    Draw(r, u"A", 10, 20, 0, 0, 1, 1, 1, 0, 0, 0x00FF0000, 0x000000FF);
    ASSERT_EQ(Names(), "Region Region ");
    const double x = 10 + a->OffsetX, y = 20 + a->OffsetY;
    const double x0 = a->Column * r->Metrics.CellSize + 1, y0 = a->Row * r->Metrics.CellSize + 1;
    // The edge pass uses EdgeGraph with the same rectangle as the body, in the edge colour.
    ExpectArgs(g_calls[0], "Region", EdgeGraph, {x, y, x0, y0, double(a->Width), double(a->Height), 1, 0, 0});
    EXPECT_EQ(g_calls[0].bright, 0x0000FFu);
    ExpectArgs(g_calls[1], "Region", CacheGraph, {x, y, x0, y0, double(a->Width), double(a->Height), 1, 0, 0});
    EXPECT_EQ(g_calls[1].bright, 0xFF0000u);
    // on the quad path the edge pass takes the right half of the texture
    g_calls.clear();
    // With the 2D transform on, both passes use quads on the cache graph, and the edge pass's U is
    // shifted by half the texture.
    DrawSettings.Transform2DEnable = 1;
    Draw(r, u"A", 10, 20);
    ASSERT_EQ(Names(), "QuadF QuadF ");
    EXPECT_EQ(g_calls[0].graph, CacheGraph);
    EXPECT_FLOAT_EQ(g_calls[0].args[4], g_calls[1].args[4] + 0.5f);  // first vertex u
    EXPECT_FLOAT_EQ(g_calls[0].args[5], g_calls[1].args[5]);
}

TEST_F(FontFrontDrawTest, QuadsUnderATransform) {
    Start();
    FontHandleRecord* r = TextureFont();
    const int graph = CreatePlainGraph(8, 10, 0);
    ASSERT_GE(graph, 0);
    // An 8 x 10 graph stands in for 'A'; the offsets 2 and 4 are scaled by 2 and 3 in the expected
    // corners.
    ASSERT_EQ(AddFontGlyphImageW(handle_, u"A", graph, 2, 4, 9), 0);
    const GlyphCacheEntry* b = EntryOf(r, 'B');
    DrawSettings.Transform2DEnable = 1;
    Draw(r, u"BA", 100, 50, 0, 1, 2.0, 3.0);
    // Worked example for the image glyph: x = 99.5 + B's advance 6 x 2 + 2 x 2 = 115.5, y = 49.5 +
    // 4 x 3 = 61.5, with width 8 x 2 = 16 and height 10 x 3 = 30.
    ASSERT_EQ(Names(), "QuadF ToQuad ");
    // image glyph: first corner at (Px + c + a + dx sx, Py + c + l + dy sy), c = -0.5, a = 6 x 2
    ExpectArgs(g_calls[1], "ToQuad", graph,
               {99.5 + 12 + 4, 49.5 + 12, 99.5 + 12 + 4 + 16, 61.5, 131.5, 61.5 + 30, 115.5, 91.5, 1});
    // cache glyph: the cell with its border, corners TL, TR, BL, BR with texture coordinates
    const double bx0 = b->Column * r->Metrics.CellSize + 1, by0 = b->Row * r->Metrics.CellSize + 1;
    // For 'B': x = 99.5 + (1 - 1) x 2, y = 49.5 + (3 - 1) x 3 = 55.5, width (4 + 2) x 2 = 12,
    // height (6 + 2) x 3 = 24.
    ExpectArgs(g_calls[0], "QuadF", CacheGraph,
               {1, 1,
                99.5, 49.5 + 6, (bx0 - 1) / TexW, (by0 - 1) / TexH,
                99.5 + 12, 55.5, (bx0 + 4 + 1) / TexW, (by0 - 1) / TexH,
                99.5, 55.5 + 24, (bx0 - 1) / TexW, (by0 + 6 + 1) / TexH,
                111.5, 79.5, (bx0 + 5) / TexW, (by0 + 7) / TexH});
}

TEST_F(FontFrontDrawTest, BlendGraphAroundEachGlyph) {
    Start();
    FontHandleRecord* r = TextureFont();
    DrawSettings.BlendGraph = 4242;
    DrawSettings.BlendGraphBorderParam = 10;
    DrawSettings.BlendGraphBorderRange = 20;
    DrawSettings.DrawOffsetEnable = 0;
    Draw(r, u"AB", 0, 0);
    // Before each glyph the blend graph is deselected (-1, 0, 0), and afterwards it is selected
    // again with its border values.
    ASSERT_EQ(Names(), "Blend Region Blend Blend Region Blend ");
    ExpectArgs(g_calls[0], "Blend", -1, {0, 0});
    ExpectArgs(g_calls[2], "Blend", 4242, {10, 20});
    // a blend graph placed at a set position stays selected
    g_calls.clear();
    DrawSettings.DrawOffsetEnable = 1;
    Draw(r, u"AB", 0, 0);
    EXPECT_EQ(Names(), "Region Region ");
    // TearDown does not restore these settings, so they are reset here.
    DrawSettings.DrawOffsetEnable = 0;
    DrawSettings.BlendGraph = -1;
}

TEST_F(FontFrontDrawTest, VerticalColumnsRunFromRightToLeft) {
    Start();
    FontHandleRecord* r = TextureFont();
    const GlyphCacheEntry* a = EntryOf(r, 'A');
    const GlyphCacheEntry* b = EntryOf(r, 'B');
    int saved[4];
    // The clip is restored to this copy after each vertical glyph.
    GetDrawClipRectCopy(saved);
    // integer, unscaled: the whole texture through a clip rectangle of one glyph
    Draw(r, u"A\nB", 100, 50, 1);
    ASSERT_EQ(Names(), "Clip ToQuad Clip Clip ToQuad Clip ");
    // This local struct hides FontTestSupport::Glyph inside the test.
    struct Glyph {
        const GlyphCacheEntry* e;
        int call;
        double right;  // the column's right edge minus the glyph's y offset
    } glyphs[] = {{a, 0, 100 + 18 - 3}, {b, 3, 100 + 18 - 3 - 18}};
    for (const Glyph& g : glyphs) {
        // In vertical writing the glyph's x offset runs down the column.
        const double R = g.right, T = 50 + g.e->OffsetX, w = g.e->Width, h = g.e->Height;
        const double x0 = g.e->Column * r->Metrics.CellSize + 1, y0 = g.e->Row * r->Metrics.CellSize + 1;
        // The clip spans the glyph's height plus a pixel on each side across, and its width down.
        ExpectArgs(g_calls[g.call], "Clip", 0, {R - h - 1, T, R + 1, T + w});
        // the glyph's top row lands on x = R: the quad's top edge is R + y0, and row y0 is y0 pixels in
        ExpectArgs(g_calls[g.call + 1], "ToQuad", CacheGraph,
                   {R + y0 - 0.5, T - x0 - 0.5, R + y0 - 0.5, T - x0 + TexW - 0.5, R + y0 - TexH - 0.5,
                    T - x0 + TexW - 0.5, R + y0 - TexH - 0.5, T - x0 - 0.5, 1});
        ExpectArgs(g_calls[g.call + 2], "Clip", 0, {double(saved[0]), double(saved[1]), double(saved[2]),
                                                    double(saved[3])});
    }
    // integer, scaled: a region graph per pass inside a clip rectangle
    g_calls.clear();
    Draw(r, u"A", 100, 50, 1, 1, 2.0, 3.0);
    ASSERT_EQ(Names(), "Clip FromRegion ToQuad Delete Clip ");
    const double x0 = a->Column * r->Metrics.CellSize + 1, y0 = a->Row * r->Metrics.CellSize + 1;
    // The quad spans 9 x 2 = 18 in x (131.5 to 113.5) and 7 x 3 = 21 in y (49.5 to 70.5); the clip
    // encloses it.
    ExpectArgs(g_calls[0], "Clip", 0, {113, 49, 133, 72});
    // The region is the cell with its border, 5 + 2 by 7 + 2.
    ExpectArgs(g_calls[1], "FromRegion", CacheGraph, {x0 - 1, y0 - 1, 7, 9});
    ExpectArgs(g_calls[2], "ToQuad", RegionGraph,
               {131.5, 49.5, 131.5, 70.5, 113.5, 70.5, 113.5, 49.5, 1});
    // The temporary region graph is deleted right after its one quad, with both flags 0.
    ExpectArgs(g_calls[3], "Delete", RegionGraph, {0, 0});
    // float: a region graph, the clip left alone
    g_calls.clear();
    Draw(r, u"A", 0, 0, 1, 0, 1, 1, 0, 100.0f, 50.0f);
    ASSERT_EQ(Names(), "FromRegion ToQuad Delete ");
    // Worked example: x = 100 + 18 - (3 - 1) - 0.5 = 115.5, using the bordered region, with no
    // clip change.
    ExpectArgs(g_calls[1], "ToQuad", RegionGraph,
               {100 + 18 - 2 - 0.5, 50 + 0 - 0.5, 115.5, 50 + 7 - 0.5, 116 - 9 - 0.5, 56.5, 106.5, 49.5, 1});
}

TEST_F(FontFrontDrawTest, ImageGlyphsOnTheSoftwareScreen) {
    // Runs on the software screen, where the default font's glyphs are image glyphs.
    Start(false);
    FontHandleRecord* r = Rec(GetDefaultFontHandle());
    ASSERT_NE(r, nullptr);
    const GlyphCacheEntry* a = EntryOf(r, 'A');
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->ImageGlyph, 1);
    MEMIMG* screen = GetDrawTargetMemImg();
    ASSERT_NE(screen, nullptr);
    const Win32::RECT all{0, 0, screen->width, screen->height};
    // Raw bytes of the top-left 60 x 60 block, so it can be compared bytewise.
    auto pixels = [&] {
        std::vector<std::uint8_t> out;
        const int bytes = GetMemImgBytesPerPixel(screen->base);
        for (int y = 0; y < 60; ++y)
            out.insert(out.end(), screen->pixels + static_cast<std::ptrdiff_t>(y) * screen->base->pitch,
                       screen->pixels + static_cast<std::ptrdiff_t>(y) * screen->base->pitch + 60 * bytes);
        return out;
    };
    // red text: the glyph graph drawn at its place with the brightness of the colour
    FillMemImgRect(screen, &all, 0);
    const std::uint32_t red = 0x00FF0000;
    // The result is the glyph's advance plus the font's spacing.
    EXPECT_EQ(Font_DrawStringCore(1, 10, 20, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, u"A", red, nullptr, nullptr, r, 0, -1, 0,
                                  nullptr),
              a->Advance + r->Spacing);
    const std::vector<std::uint8_t> drawn = pixels();
    EXPECT_EQ(DrawSettings.Bright & 0xFFFFFF, 0xFFFFFFu);
    FillMemImgRect(screen, &all, 0);
    // Reference drawing: the glyph's graph at its offset, raised by half the extra height, with
    // the red modulation the core should apply.
    SetDrawColorModulation(255, 0, 0);
    DrawGraphAt(10 + a->OffsetX, 20 - (r->Metrics.ExtraHeight >> 1) + a->OffsetY, a->Slot, 1);
    SetDrawColorModulation(255, 255, 255);
    EXPECT_EQ(drawn, pixels());
    int lit = 0;
    for (std::uint8_t v : drawn) lit += v != 0;
    // More than 8 lit bytes, so the comparison is not between two blank areas.
    EXPECT_GT(lit, 8);
}

}  // namespace
