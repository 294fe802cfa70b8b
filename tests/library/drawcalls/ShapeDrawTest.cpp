// Tests of the shape drawing calls: the span tables of thick outlines, the ellipse walk, and the pixels the software
// renderer draws for lines, boxes, circles, ovals and triangles, against expectations worked out here.
#include <set>
#include <utility>

#include "Library/Main/RoDizOduTriangle.h"
#include "Library/Main/RoRizOdoZudeVerarara3.h"
#include "tests/library/drawcalls/DrawCallsTestSupport.h"

using namespace RaZod;
using namespace DrawCallsTestSupport;

namespace {

constexpr std::uint32_t Red = 0x00FF0000;

// The ellipse walk step by step as written, one trial step per turn: the reference for the walk that takes runs
// of steps at once.
std::vector<std::pair<std::int64_t, std::int64_t>> LiteralWalk(int rx, int ry, bool inner) {
    using I = std::int64_t;
    std::vector<std::pair<I, I>> out;
    // The walk always runs along the larger radius L with S the smaller one; tall swaps the roles
    // so one set of recurrences serves both orientations. M is L*L/S rounded down, and the
    // accumulator A gains S on each trial step and carries into the other coordinate whenever it
    // reaches M.
    const bool tall = rx < ry;
    const I L = tall ? ry : rx, S = tall ? rx : ry, M = L * L / S;
    if (tall) {
        // With L of 2 or more the tall walk starts at row k = L with P = 5 - 2L and Q = 3 - 4L,
        // for example -5 and -17 when L is 5. A radius of 1 starts at k = 0 with P = 3 and Q = 1
        // instead.
        I A = S, e = 0, k = L >= 2 ? L : 0, P = L >= 2 ? 5 - 2 * L : 3, Q = L >= 2 ? 3 - 4 * L : 1;
        while (k >= 0) {
            // Each turn computes a trial step (A2, e2), but only the branches that assign A and e
            // keep it; the branch with Q not negative drops it and moves k alone.
            I A2 = A + S, e2 = e;
            if (A2 >= M) A2 -= M, e2 = e + 1;
            // A negative P keeps the walk on row k, so nothing is recorded. Otherwise row k is
            // finished: (k, e) is emitted before k moves down, so each row appears once.
            if (P < 0) {
                P += 4 * e2 + 2, Q += 4 * e2, A = A2, e = e2;
            } else {
                out.emplace_back(k, e);
                --k;
                if (Q < 0) {
                    P += 4 * (e2 - k) + 2, Q += 4 * (e2 - k) + 2, A = A2, e = e2;
                } else {
                    Q += 2 - 4 * k, P -= 4 * k;
                }
            }
        }
        return out;
    }
    // The wide walk always opens with (0, L) and closes with (k, 0), so even a 1x1 ellipse yields
    // those two points.
    out.emplace_back(0, L);
    // f is 1 when S alone reaches M, and then the start is one carry ahead: A holds S - M, k
    // starts at 1 and P and Q each gain 4. For a 5x5 circle M = 25/5 = 5 and S = 5, so f = 1, A =
    // 0, Q = -13 and P = -1.
    const I f = S >= M;
    I A = f ? S - M : S, k = f, e = L, Q = 3 - 4 * L + 4 * f, P = 5 - 2 * L + 4 * f;
    // pending records whether the current (k, e) must be emitted at the top of the next turn.
    // Without inner, only turns that changed k set it, so a run of e steps at one k is emitted
    // once. With inner, every decrement of e is emitted.
    bool pending = f;
    // A radius-1 wide ellipse sets e to 0, so the loop never runs and only the two end points come
    // out: for 1x1, f = 1 gives (0, 1) and then (1, 0).
    if (L == 1) Q = 1 + 4 * f, P = 3 + 4 * f, pending = true, e = 0;
    while (e > 0) {
        if (pending) out.emplace_back(k, e);
        I A2 = A + S, k2 = k;
        if (A2 >= M) A2 -= M, k2 = k + 1;
        if (P < 0) {
            Q += 4 * k2, P += 4 * k2 + 2, pending = k2 != k, A = A2, k = k2;
        } else {
            --e;
            if (Q < 0) {
                P += 4 * (k2 - e) + 2, Q += 4 * (k2 - e) + 2, pending = inner || k2 != k, A = A2, k = k2;
            } else {
                Q += 2 - 4 * e, P -= 4 * e, pending = inner;
            }
        }
    }
    out.emplace_back(k, 0);
    return out;
}

// Collects the points WalkEllipse hands to its callback, in call order, so they can be compared
// with LiteralWalk entry by entry.
std::vector<std::pair<std::int64_t, std::int64_t>> Walk(int rx, int ry, bool inner) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    WalkEllipse(rx, ry, inner, [&](std::int64_t k, std::int64_t e) { out.emplace_back(k, e); });
    return out;
}

class ShapeDrawTest : public DrawCallsTest {
protected:
    // Holds one row per screen row of a 480-row screen; the Compute*Span functions write into it
    // by absolute y, and each row holds absolute x values.
    std::vector<ThickSpanRow> table = std::vector<ThickSpanRow>(480);
    // Resets every row to a default ThickSpanRow, whose Flags read 0 and print as "", so rows left
    // over from an earlier computation cannot show through.
    void ClearTable() { std::fill(table.begin(), table.end(), ThickSpanRow{}); }
    // "outer l..r", "outer l..r inner l..r" or "" for a row of the table.
    std::string Row(int y) const {
        const ThickSpanRow& r = table[y];
        char text[80] = "";
        if (r.Flags == 0) return text;
        // Only the InnerLeft flag decides whether the inner span is printed.
        if (r.Flags & ThickSpan_InnerLeft) {
            std::snprintf(text, sizeof text, "outer %d..%d inner %d..%d", r.OuterLeft, r.OuterRight, r.InnerLeft,
                          r.InnerRight);
        } else {
            std::snprintf(text, sizeof text, "outer %d..%d", r.OuterLeft, r.OuterRight);
        }
        return text;
    }
    // The pixels of the screen that are not the background.
    static std::set<std::pair<int, int>> Drawn() {
        // Any pixel equal to Background counts as not drawn, so this only sees shapes drawn in a
        // colour other than the background.
        std::set<std::pair<int, int>> out;
        const Pixels p = Screen();
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if (p.at(x, y) != Background) out.insert({x, y});
        return out;
    }
    // The box is half-open, covering columns l..r-1 and rows t..b-1: Box(9, 10, 12, 50) is three
    // columns wide and forty rows high.
    static std::set<std::pair<int, int>> Box(int l, int t, int r, int b) {
        std::set<std::pair<int, int>> out;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) out.insert({x, y});
        return out;
    }
};

TEST_F(ShapeDrawTest, ThickOvalSpansOfTheWorkedExample) {
    StartSoftware();
    ASSERT_EQ(SetDrawClipRect(0, 0, 200, 200), 0);
    ClearTable();
    // Radii 10 and 5 with thickness 3 give an outer oval of 11 by 6 and an inner one of 9 by 4, so
    // the outline spans rows 94..106 and row 100 runs 89..111 outside and 91..109 inside.
    ASSERT_EQ(ComputeThickOvalSpans(100, 100, 10, 5, 3, table.data()), 0);
    // Only the upper half is listed. The loop checks each entry against its mirror row 200 - y as
    // well, since the oval is symmetric about row 100.
    const std::pair<int, const char*> rows[] = {
        {94, "outer 97..103"},
        {95, "outer 94..106"},
        {96, "outer 92..108 inner 100..100"},
        {97, "outer 90..110 inner 97..103"},
        {98, "outer 90..110 inner 94..106"},
        {99, "outer 89..111 inner 92..108"},
        {100, "outer 89..111 inner 91..109"},
    };
    for (const auto& [y, text] : rows) {
        EXPECT_EQ(Row(y), text) << "row " << y;
        EXPECT_EQ(Row(200 - y), text) << "row " << 200 - y;
    }
    for (int y = 0; y < 200; ++y)
        if (y < 94 || y > 106) {
            EXPECT_EQ(Row(y), "") << "row " << y;
        }
    // Drawn: row 100 as two spans, row 96 as one.
    EXPECT_EQ(DrawThickOvalOnMemImg(100, 100, 10, 5, Red, 3), 0);
    const auto drawn = Drawn();
    for (int x = 80; x < 120; ++x) {
        // Row 100 sets 89..91 and 109..111, so the inner ends 91 and 109 belong to the ring and
        // only 92..108 stay empty. Row 96, whose inner span is the single pixel 100..100, is
        // filled 92..108 with no gap.
        EXPECT_EQ(drawn.count({x, 100}), (x >= 89 && x <= 91) || (x >= 109 && x <= 111) ? 1u : 0u) << x;
        EXPECT_EQ(drawn.count({x, 96}), x >= 92 && x <= 108 ? 1u : 0u) << x;
    }
    // Row 93 lies one above the outline's top row 94.
    EXPECT_EQ(drawn.count({100, 93}), 0u);
}

TEST_F(ShapeDrawTest, TheEllipseWalk) {
    using V = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // A 1x1 ellipse gives the same two end points whether inner is set or not.
    EXPECT_EQ(Walk(1, 1, false), (V{{0, 1}, {1, 0}}));
    EXPECT_EQ(Walk(1, 1, true), (V{{0, 1}, {1, 0}}));
    EXPECT_EQ(Walk(0, 5, false), V{});
    // Runs taken at once visit exactly what the step-by-step walk visits.
    for (int rx = 1; rx <= 40; ++rx)
        for (int ry = 1; ry <= 40; ++ry)
            for (bool inner : {false, true})
                ASSERT_EQ(Walk(rx, ry, inner), LiteralWalk(rx, ry, inner)) << rx << "x" << ry << " " << inner;
    // For 3000x2, A gains only S = 2 per trial step against M = 3000*3000/2 = 4500000, so long
    // runs of turns pass without a carry. Walk must take these runs at once and still match the
    // literal walk.
    for (auto [rx, ry] : {std::pair{3000, 2}, std::pair{2, 3000}, std::pair{5000, 7}, std::pair{9, 4000}})
        for (bool inner : {false, true}) EXPECT_EQ(Walk(rx, ry, inner), LiteralWalk(rx, ry, inner)) << rx << "x" << ry;
    // Thin ellipses with large radii take steps in proportion to the larger radius, not to its square (one trial
    // step per turn would walk about 10^12 steps here and never finish).
    EXPECT_FALSE(Walk(3000000, 3, false).empty());
    EXPECT_FALSE(Walk(2, 3000000, true).empty());
}

TEST_F(ShapeDrawTest, ThickCircleRadii) {
    StartSoftware();
    ASSERT_EQ(SetDrawClipRect(0, 0, 200, 200), 0);
    struct Case {
        int r, t, outer, inner;
    };
    // Each case gives the radius, the thickness and the expected outer and inner radii. The
    // numbers fit outer = r + t/2 and inner = r - (t-1)/2 in integer division: radius 10 with
    // thickness 4 gives 12 and 9, and with thickness 2 gives 11 and 10.
    for (const Case& c : {Case{10, 4, 12, 9}, Case{10, 3, 11, 9}, Case{10, 2, 11, 10}, Case{20, 7, 23, 17}}) {
        ClearTable();
        ASSERT_EQ(ComputeThickCircleSpans(100, 100, c.r, c.t, table.data()), 0);
        char want[80];
        std::snprintf(want, sizeof want, "outer %d..%d inner %d..%d", 100 - c.outer, 100 + c.outer, 100 - c.inner,
                      100 + c.inner);
        EXPECT_EQ(Row(100), want) << "radius " << c.r << " thickness " << c.t;
        // The top row of the outline is 100 - outer, and the row just above it stays unwritten.
        EXPECT_NE(Row(100 - c.outer), "");
        EXPECT_EQ(Row(99 - c.outer), "");
    }
    // Radius 1, thickness 5: inner radius -1, so every row is one span: a disc of radius 3.
    ClearTable();
    ASSERT_EQ(ComputeThickCircleSpans(100, 100, 1, 5, table.data()), 0);
    for (int y = 97; y <= 103; ++y) {
        const ThickSpanRow& r = table[y];
        EXPECT_NE(r.Flags, 0) << y;
        // An inner flag may appear only with an empty span, left not below right, so no row of the
        // disc gets a hole.
        EXPECT_FALSE((r.Flags & (ThickSpan_InnerLeft | ThickSpan_InnerRight)) && r.InnerLeft < r.InnerRight) << y;
    }
    EXPECT_EQ(Row(100), "outer 97..103");
    EXPECT_EQ(Row(96), "");
    // Drawn, it is the filled circle of radius 3.
    EXPECT_EQ(DrawCircleShape(100, 100, 1, Red, 0, 5), 0);
    const auto thick = Drawn();
    ClearScreen();
    // The reference disc is drawn straight on the main screen image after the screen is cleared,
    // and the two pixel sets must be equal.
    MemImgCircle(&GraphicsSys.MainScreenImage, 100, 100, 3, Red, 1, 0, 0);
    EXPECT_EQ(thick, Drawn());
    // Only the clip's rows are written.
    ASSERT_EQ(SetDrawClipRect(0, 0, 200, 98), 0);
    ClearTable();
    // Row 97 is the last row inside a clip whose bottom edge is 98.
    ComputeThickCircleSpans(100, 100, 10, 3, table.data());
    EXPECT_NE(Row(97), "");
    EXPECT_EQ(Row(98), "");
}

TEST_F(ShapeDrawTest, ThickLines) {
    StartSoftware();
    EXPECT_EQ(DrawThickLine(10, 10, 10, 50, Red, 3), 0);
    // Thickness 3 about x = 10 covers columns 9..11 for rows 10..49; the end row 50 is left out.
    EXPECT_EQ(Drawn(), Box(9, 10, 12, 50));
    ClearScreen();
    EXPECT_EQ(DrawLineSegment(10, 20, 60, 20, Red, 5), 0);  // horizontal, odd: the box (10, 18, 60, 23)
    EXPECT_EQ(Drawn(), Box(10, 18, 60, 23));
    // Thickness 4: the quad of half-width 2 about the line, as two flat triangles over (1, 2, 4) and (3, 4, 2).
    ClearScreen();
    EXPECT_EQ(DrawThickLine(10, 10, 10, 50, Red, 4), 0);
    const auto quad = Drawn();
    ClearScreen();
    // The x values 8 and 12 lie half-width 2 either side of x = 10. The two triangles share the
    // diagonal from (12, 50) to (8, 10), so together they cover the quad.
    const MemImgTriangleVertex first[3] = {{12, 10, 0, 0}, {12, 50, 0, 0}, {8, 10, 0, 0}};
    const MemImgTriangleVertex second[3] = {{8, 50, 0, 0}, {8, 10, 0, 0}, {12, 50, 0, 0}};
    MemImgFillTriangle(&GraphicsSys.MainScreenImage, nullptr, first, 0, nullptr, Red);
    MemImgFillTriangle(&GraphicsSys.MainScreenImage, nullptr, second, 0, nullptr, Red);
    EXPECT_EQ(quad, Drawn());
    // This guards against both sets being empty, which would compare equal.
    EXPECT_FALSE(quad.empty());
    // Thickness 1, 0 or negative draws the one-pixel line; a point widened has no direction and draws nothing.
    for (int t : {1, 0, -3}) {
        ClearScreen();
        EXPECT_EQ(DrawLineSegment(5, 5, 9, 5, Red, t), 0);
        // The line from (5, 5) to (9, 5) sets x = 5..8 on row 5, so its end point 9 is not drawn.
        EXPECT_EQ(Drawn(), Box(5, 5, 9, 6)) << t;
    }
    ClearScreen();
    EXPECT_EQ(DrawThickLine(30, 30, 30, 30, Red, 4), 0);
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(ShapeDrawTest, SizesThatDrawLittleOrNothing) {
    StartSoftware();
    // Radius 0 draws only the centre pixel (50, 60).
    EXPECT_EQ(DrawCircleShape(50, 60, 0, Red, 0, 1), 0);
    EXPECT_EQ(Drawn(), (std::set<std::pair<int, int>>{{50, 60}}));
    ClearScreen();
    // A negative radius, a zero radius or a negative radius again all return 0 and draw nothing.
    EXPECT_EQ(DrawCircleShape(50, 60, -1, Red, 1, 1), 0);
    EXPECT_EQ(DrawOvalShape(50, 60, 0, 5, Red, 1, 1), 0);
    EXPECT_EQ(DrawOvalShape(50, 60, 5, -2, Red, 1, 3), 0);
    EXPECT_TRUE(Drawn().empty());
    EXPECT_EQ(DrawThickOvalOnMemImg(50, 60, 1, 1, Red, 4), -1);  // inner radius 0
    // Each of these calls has a radius of 1 with thickness 4, which leaves an inner radius of 1 -
    // (4-1)/2 = 0, and each returns -1.
    EXPECT_EQ(DrawOvalShape(50, 60, 1, 8, Red, 0, 4), -1);
    EXPECT_EQ(ComputeThickOvalSpans(50, 60, 8, 1, 4, table.data()), -1);
    // Thickness 0 is the thick path: an outline of no width.
    EXPECT_EQ(DrawCircleShape(50, 60, 10, Red, 1, 0), 0);
    EXPECT_TRUE(Drawn().empty());
    // A thin oval with a large radius finishes.
    EXPECT_EQ(DrawOvalShape(320, 240, 3000000, 3, Red, 0, 3), 0);
    EXPECT_FALSE(Drawn().empty());
}

TEST_F(ShapeDrawTest, BoxesTrianglesAndOutlines) {
    StartSoftware();
    // With 1 as the last argument the box is filled. With 0 only its one-pixel border is drawn:
    // the box minus its interior Box(11, 21, 29, 24).
    EXPECT_EQ(DrawBoxShape(10, 20, 30, 25, Red, 1), 0);
    EXPECT_EQ(Drawn(), Box(10, 20, 30, 25));
    ClearScreen();
    EXPECT_EQ(DrawBoxShape(10, 20, 30, 25, Red, 0), 0);
    auto outline = Box(10, 20, 30, 25);
    for (const auto& p : Box(11, 21, 29, 24)) outline.erase(p);
    EXPECT_EQ(Drawn(), outline);
    ClearScreen();
    // The filled triangle must match MemImgFillTriangle given the same three corners.
    EXPECT_EQ(DrawTriangleShape(10, 10, 40, 10, 10, 40, Red, 1), 0);
    const auto filled = Drawn();
    ClearScreen();
    const MemImgTriangleVertex corners[3] = {{10, 10, 0, 0}, {40, 10, 0, 0}, {10, 40, 0, 0}};
    MemImgFillTriangle(&GraphicsSys.MainScreenImage, nullptr, corners, 0, nullptr, Red);
    EXPECT_EQ(filled, Drawn());
    ClearScreen();
    EXPECT_EQ(DrawTriangleShape(10, 10, 40, 10, 10, 40, Red, 0), 0);
    const auto edges = Drawn();
    ClearScreen();
    // The outline must match three line records that close the loop corner to corner.
    const MemImgLineRecord lines[3] = {{10, 10, 40, 10, Red, 0}, {40, 10, 10, 40, Red, 0}, {10, 40, 10, 10, Red, 0}};
    MemImgLineList(&GraphicsSys.MainScreenImage, lines, 3);
    EXPECT_EQ(edges, Drawn());
    ClearScreen();
    EXPECT_EQ(DrawOvalShape(100, 100, 20, 10, Red, 1, 1), 0);
    const auto oval = Drawn();
    ClearScreen();
    // The filled oval must match MemImgOval on the main screen image.
    MemImgOval(&GraphicsSys.MainScreenImage, 100, 100, 20, 10, Red, 1, 0, 0);
    EXPECT_EQ(oval, Drawn());
}

TEST_F(ShapeDrawTest, ReadingOnePixel) {
    StartSoftware();
    DrawFilledBox(3, 4, 5, 6, 0x00123456);
    // The box covers (3, 4) but not (5, 4), since its right edge 5 is exclusive.
    EXPECT_EQ(GetDrawTargetPixel(3, 4), 0x00123456);
    EXPECT_EQ(GetDrawTargetPixel(5, 4), static_cast<int>(Background));
    // Reads outside the 640x480 screen, whether at x = -1, x = 640 or y = 480, return -1.
    EXPECT_EQ(GetDrawTargetPixel(-1, 0), -1);
    EXPECT_EQ(GetDrawTargetPixel(640, 0), -1);
    EXPECT_EQ(GetDrawTargetPixel(0, 480), -1);
    // A graph target is read from its own image.
    const int target = CreatePlainGraph(16, 8, 0);
    ASSERT_EQ(SetDrawTarget(target), 0);
    DrawFilledBox(0, 0, 16, 8, 0x00ABCDEF);
    // On the 16x8 graph, (15, 7) is its last pixel and (16, 0) is just past its right edge.
    EXPECT_EQ(GetDrawTargetPixel(15, 7), 0x00ABCDEF);
    EXPECT_EQ(GetDrawTargetPixel(16, 0), -1);
}

TEST_F(ShapeDrawTest, TheMaskAndTheEmptyClipApplyToShapes) {
    StartSoftware();
    ASSERT_EQ(SetupMaskScreen(), 0);
    // The mask holds 0 left of column 50 and 1 from column 50 on, and the test expects shapes to
    // appear only where it holds 0.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            MaskScreen.Buffer[static_cast<std::size_t>(y) * MaskScreen.Pitch + x] = x < 50 ? 0 : 1;
    // The box spans columns 40..59 across the mask edge, so only its part left of column 50,
    // including (45, 15), may appear.
    EXPECT_EQ(DrawFilledBox(40, 10, 60, 20, Red), 0);
    EXPECT_EQ(DrawCircleShape(50, 100, 20, Red, 1, 4), 0);
    for (const auto& [x, y] : Drawn()) EXPECT_LT(x, 50) << x << "," << y;
    EXPECT_EQ(Drawn().count({45, 15}), 1u);
    EnableMaskScreen(0);
    ClearScreen();
    // Left and right are both 10, which makes the clip empty. Every shape call below still returns
    // 0 but must write nothing.
    ASSERT_EQ(SetDrawClipRect(10, 10, 10, 100), 0);
    const int results[] = {
        DrawFilledBox(0, 0, 100, 100, Red),
        DrawBoxOutline(0, 0, 100, 100, Red),
        DrawLineSegment(0, 0, 100, 100, Red, 1),
        DrawCircleShape(20, 20, 5, Red, 1, 1),
        DrawOvalShape(20, 20, 5, 3, Red, 1, 3),
        DrawTriangleShape(0, 0, 50, 0, 0, 50, Red, 1),
    };
    for (int r : results) EXPECT_EQ(r, 0);
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(ShapeDrawTest, ShapesReachTheDeviceAndItsSubtractEmulation) {
    StartRecording(GraphicsBackEnds[2]);
    GraphicsBackEnd& b = GraphicsBackEnds[2];
    // These lambdas replace three drawing entries and GetPixel so that each call is noted with the
    // arguments it reached the device with.
    b.DrawLine = [](int x1, int y1, int x2, int y2, std::uint32_t) {
        Note("line(%d %d %d %d m%d)", x1, y1, x2, y2, DrawSettings.BlendMode);
        return 0;
    };
    b.DrawFilledQuadF = [](float x1, float y1, float, float, float, float, float x4, float y4, std::uint32_t, int f) {
        Note("quad(%g %g .. %g %g f%d)", x1, y1, x4, y4, f);
        return 0;
    };
    b.DrawCircleThick = [](int x, int y, int r, std::uint32_t, int t) {
        Note("thickcircle(%d %d %d %d)", x, y, r, t);
        return 0;
    };
    // GetPixel returns x*1000 + y, so reading (7, 9) gives 7009 only if the read goes to the back
    // end.
    b.GetPixel = [](int x, int y) { return x * 1000 + y; };
    GraphicsSys.NativeSubtractBlend = 0;
    EXPECT_EQ(DrawLineSegment(10, 20, 30, 5, 0xFFFFFFFF, 1), 0);
    EXPECT_EQ(DrawThickLine(10, 10, 10, 50, 0xFFFFFFFF, 4), 0);
    EXPECT_EQ(DrawCircleShape(100, 100, 10, 0xFFFFFFFF, 1, 0), 0);
    EXPECT_EQ(GetDrawTargetPixel(7, 9), 7009);
    // The thickness-4 vertical line reaches the device as one quad from (12, 10) to (8, 10),
    // half-width 2 either side of x = 10. The circle with thickness 0 goes to DrawCircleThick with
    // t = 0.
    EXPECT_EQ(g_sent, "line(10 20 30 5 m0) quad(12 10 .. 8 10 f1) thickcircle(100 100 10 0) ");
    ASSERT_EQ(SetDrawingBlendMode(3, 255), 0);
    g_sent.clear();
    EXPECT_EQ(DrawLineSegment(10, 20, 30, 5, 0xFFFFFFFF, 1), 0);
    // With native subtract off, mode 3 wraps the line between two mode-3 boxes while the line
    // itself is drawn in mode 5. The box 9 4 32 22 is the line's extent, 10..30 by 5..20, widened
    // by one on the left and top and by two on the right and bottom.
    EXPECT_EQ(g_sent, "box(9 4 32 22 m3) line(10 20 30 5 m5) box(9 4 32 22 m3) ");
}

}  // namespace
