// Picture queries, image filters and their removal.
#include "game/pictures/PictureValues.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>

#include "game/data/GameInfo.h"
#include "game/map/MapState.h"
#include "game/pictures/PictureDraw.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphFilter.h"
#include "game/pictures/PictureImages.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/CharacterMath.h"
#include "game/state/InputState.h"

namespace Game {

namespace {

using i64 = std::int64_t;

using CharacterMath::Clamp32;

int Trunc(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}

// Interpolates a transition with r frames left out of n: Of gives start when r equals n and target
// when r reaches 0. Example: target 200, start 100, 30 of 60 frames left gives 150. A negative
// remaining count counts as 0 and a total below 1 as 1.
struct Interp {
    i64 r, n;
    explicit Interp(const PictureRecord& rec)
        : r(std::max(rec.remainingFrames, 0)), n(std::max(rec.totalFrames, 1)) {}
    double Of(double target, double start) const {
        return target + (start - target) * static_cast<double>(r) / static_cast<double>(n);
    }
    int OfInt(int target, int start) const {
        // The integer division truncates toward zero: target 10, start 0, 1 of 3 frames left gives
        // 10 + (-10 × 1) / 3 = 7.
        return Clamp32(target + (static_cast<i64>(start) - target) * r / n);
    }
};

void ScrollTerm(const PictureRecord& rec, int& sx, int& sy) {
    sx = sy = 0;
    // Only scroll-linked pictures follow the camera, by a quarter of its position.
    if (rec.scrollLinked == 0) return;
    const MapState& map = LiveMapState();
    sx = map.cameraX / 4;
    sy = map.cameraY / 4;
}

// The angle between two vectors, lengths truncated to integers before their product.
double AngleBetween(double ax, double ay, double bx, double by) {
    // Example: (3,4) and (4,-3) have lengths 5 and 5 and a dot product of 0, which gives a right
    // angle, π/2. The clamp keeps acos defined when rounding or the truncated lengths push q past
    // ±1.
    const double la = std::trunc(std::sqrt(ax * ax + ay * ay));
    const double lb = std::trunc(std::sqrt(bx * bx + by * by));
    const double q = (ax * bx + ay * by) / (lb * la);
    if (std::isnan(q)) return 0.0;  // a point on a corner: that pair adds nothing
    return std::acos(std::clamp(q, -1.0, 1.0));
}

constexpr double FullTurn = 6.233185307;

// A point within one pixel of a corner counts as inside (the angles there are not defined).
bool NearACorner(const std::array<double, 4>& px, const std::array<double, 4>& py) {
    for (int i = 0; i < 4; ++i)
        if (px[i] * px[i] + py[i] * py[i] <= 1.0) return true;
    return false;
}

// Returns 1 when the mouse is over the record and 0 otherwise; an erased record always gives 0.
// The tests below read the box and drawnCorner fields after DrawPicture(rec, false) has run.
int MouseOver(PictureRecord& rec) {
    if (rec.erased != 0) return 0;
    DrawPicture(rec, false);
    const InputState& input = LiveInputState();
    const double mx = input.mouseX, my = input.mouseY;
    const Interp in(rec);
    // The rotation is the interpolated angle plus the current value of the angle-shift effect,
    // both in tenths of a degree, so 900 and 0 give π/2.
    const i64 a = in.OfInt(rec.angle, rec.startAngle);
    const i64 e = rec.angleShift - (static_cast<i64>(rec.angleShift) - rec.startAngleShift) * rec.angleShiftLeft /
                                       std::max(rec.angleShiftFrames, 1);
    const double theta = static_cast<double>(e) * 3.1415926535 / 1800 + static_cast<double>(a) * 3.1415926535 / 1800;
    const bool fourCorner = rec.isFourCorner != 0;
    // A plain box test is used for data versions below 230, for generated pictures, and for
    // unrotated pictures without four corners. Every other picture gets the angle-sum test.
    const bool boxTest = GameInfo.DataVersion() < 230 || rec.isGenerated != 0 || (!fourCorner && theta == 0.0);
    if (boxTest) {
        double l, r, t, b;
        if (fourCorner) {
            const auto& cx = rec.drawnCornerX;
            const auto& cy = rec.drawnCornerY;
            // Four-corner pictures under the box test use the bounding box of their drawn corners,
            // truncated.
            l = std::trunc(*std::min_element(cx.begin(), cx.end()));
            r = std::trunc(*std::max_element(cx.begin(), cx.end()));
            t = std::trunc(*std::min_element(cy.begin(), cy.end()));
            b = std::trunc(*std::max_element(cy.begin(), cy.end()));
        } else {
            // Taking min and max means a box whose edges are swapped still gives a proper range.
            // The edges count as inside.
            l = std::min(rec.boxLeft, rec.boxRight);
            r = std::max(rec.boxLeft, rec.boxRight);
            t = std::min(rec.boxTop, rec.boxBottom);
            b = std::max(rec.boxTop, rec.boxBottom);
        }
        return (l <= mx && mx <= r && t <= my && my <= b) ? 1 : 0;
    }
    std::array<double, 4> px{}, py{};
    if (fourCorner) {
        // Cyclic order: top-left, top-right, bottom-right, bottom-left.
        static constexpr int order[4] = {0, 1, 3, 2};
        for (int i = 0; i < 4; ++i) {
            px[i] = rec.drawnCornerX[order[i]] - mx;
            py[i] = rec.drawnCornerY[order[i]] - my;
        }
        if (NearACorner(px, py)) return 1;
        // The four triangles cut the quad along both diagonals, 0-2 and 1-3 in cyclic order. The
        // point is inside when, for any one triangle, the angles its corners subtend sum past
        // FullTurn.
        static constexpr int tri[4][3] = {{0, 2, 3}, {0, 1, 2}, {1, 2, 3}, {3, 0, 1}};
        double best = 0.0;
        for (const auto& t : tri) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) {
                const int u = t[k], v = t[(k + 1) % 3];
                sum += AngleBetween(px[u], py[u], px[v], py[v]);
            }
            best = std::max(best, sum);
            // best holds the largest sum so far, and the test returns at the first triangle over
            // the limit.
            if (best > FullTurn) return 1;
        }
        return 0;
    }
    // The unrotated box corners are turned by theta about the truncated box centre, then taken
    // relative to the mouse.
    const double cx = std::trunc((rec.boxLeft + rec.boxRight) * 0.5);
    const double cy = std::trunc((rec.boxTop + rec.boxBottom) * 0.5);
    const double bx[4] = {rec.boxLeft, rec.boxRight, rec.boxRight, rec.boxLeft};
    const double by[4] = {rec.boxTop, rec.boxTop, rec.boxBottom, rec.boxBottom};
    const double c = std::cos(theta), s = std::sin(theta);
    for (int i = 0; i < 4; ++i) {
        px[i] = cx + (bx[i] - cx) * c - (by[i] - cy) * s - mx;
        py[i] = cy + (bx[i] - cx) * s + (by[i] - cy) * c - my;
    }
    if (NearACorner(px, py)) return 1;
    double sum = 0.0;
    // Seen from the mouse, the angles between consecutive corners sum to a full turn for a point
    // inside the convex box and to less for a point outside.
    for (int i = 0; i < 4; ++i) sum += AngleBetween(px[i], py[i], px[(i + 1) % 4], py[(i + 1) % 4]);
    return sum > FullTurn ? 1 : 0;
}

int MovieLength(int graph) {
    return MovieLengthMs(RaZod::GetGraphMovieFrameTime(graph), RaZod::GetGraphMovieTotalFrames(graph));
}

// Returns -1 for a picture without four corners; otherwise the interpolated corner less the scroll
// term, truncated.
int CornerValue(const PictureRecord& rec, int corner, bool yAxis) {
    if (rec.isFourCorner == 0) return -1;
    int sx, sy;
    ScrollTerm(rec, sx, sy);
    const Interp in(rec);
    if (yAxis) return Trunc(in.Of(rec.cornerY[corner], rec.startCornerY[corner]) - sy);
    return Trunc(in.Of(rec.cornerX[corner], rec.startCornerX[corner]) - sx);
}

int Position(const PictureRecord& rec, bool yAxis) {
    int sx, sy;
    ScrollTerm(rec, sx, sy);
    const Interp in(rec);
    const int scroll = yAxis ? sy : sx;
    const int wrap = yAxis ? rec.wrapOffsetY : rec.wrapOffsetX;
    if (rec.isFourCorner != 0) {
        // The corners are summed with a truncation after each addition, then averaged by integer
        // division. Example: x corners 10.5, 20.5, 30.5, 40.5 give running sums 10, 30, 60, 100,
        // so the result is 25.
        int s = 0;
        for (int i = 0; i < 4; ++i) {
            const double c = yAxis ? in.Of(rec.cornerY[i], rec.startCornerY[i]) : in.Of(rec.cornerX[i], rec.startCornerX[i]);
            s = Trunc(c + s);
        }
        return Clamp32(static_cast<i64>(s / 4) + wrap - scroll);
    }
    const double v = yAxis ? in.Of(rec.y, rec.startY) : in.Of(rec.x, rec.startX);
    // The wrap offset is added and the scroll term subtracted before truncating.
    return Trunc(v - scroll + wrap);
}

}  // namespace

int MovieLengthMs(std::int64_t frameTime, std::int64_t frames) {
    // A frame time below 1 counts as 1; any other is read as its low 32 bits, unsigned. Example:
    // 250 frames of time 40000 give 10,000,000 / 1000 = 10000, clamped to int.
    const i64 t = frameTime < 1 ? 1 : static_cast<i64>(static_cast<std::uint32_t>(frameTime));
    return Clamp32(frames * t / 1000);
}

int GetPictureValue(PictureRecord& rec, int kind) {
    const Interp in(rec);
    switch (kind) {
    case 0: return Position(rec, false);
    case 1: return Position(rec, true);
    // Generated pictures report their divisions scaled by zoom, so divX 200 at zoomX 150 gives
    // 300; all others report the stored cell width.
    case 2: return rec.isGenerated != 0 ? Trunc(rec.divX * rec.zoomX / 100) : rec.width;
    case 3: return rec.isGenerated != 0 ? Trunc(rec.divY * rec.zoomY / 100) : rec.height;
    case 4: return rec.pattern;
    case 5: return in.OfInt(rec.opacity, rec.startOpacity);
    case 6: return in.OfInt(rec.angle, rec.startAngle);
    case 7: {
        const double zx = in.Of(rec.zoomX, rec.startZoomX);
        // Reports zoomX unless it is exactly 100, in which case it reports zoomY, so a change on
        // either axis shows.
        return zx == 100.0 ? Trunc(in.Of(rec.zoomY, rec.startZoomY)) : Trunc(zx);
    }
    case 8: return MouseOver(rec);
    // Shown means not erased, and either not fading out or with frames of the fade-out still left.
    case 9: return (rec.erased == 0 && (rec.erasing == 0 || rec.remainingFrames > 0)) ? 1 : 0;
    case 10: {
        // Typed out once the progress, less this frame's step, reaches the laid-out text's last byte.
        if (rec.isString == 0) return -1;
        const FormattedText& t = rec.text;
        const double shown = static_cast<double>(static_cast<long long>(t.shownCount) + t.codeBytes);
        // Example: text of 10 bytes, no code bytes, shownCount 11 and a step of 2 give 11 - 2 + 1
        // = 10, which reaches 10, so the answer is 1.
        return shown - FrameMultiplier * t.revealSpeed / 30.0 + 1 >= static_cast<double>(t.text.size()) ? 1 : 0;
    }
    case 11: return Trunc(in.Of(rec.zoomX, rec.startZoomX));
    case 12: return Trunc(in.Of(rec.zoomY, rec.startZoomY));
    // Kinds 13 to 20 alternate x and y per corner: 13/14 give corner 0, 15/16 corner 1, and so on
    // up to 19/20 for corner 3.
    case 13: case 15: case 17: case 19: return CornerValue(rec, (kind - 13) / 2, false);
    case 14: case 16: case 18: case 20: return CornerValue(rec, (kind - 14) / 2, true);
    case 21: {
        const int length = MovieLength(rec.graph);
        const int pos = RaZod::GetGraphMoviePosition(rec.graph);
        // A stopped movie within 24 of its end reports the full length, so a finished movie reads
        // as being at its end.
        if (rec.moviePlaying == 0 && length > 0 && static_cast<i64>(length) - pos <= 24) return length;
        return pos;
    }
    case 22: return MovieLength(rec.graph);
    case 23: return rec.drawOrderKey;
    default: return -1;
    }
}

namespace {

// Cells of the private copy, row by row, as the record's divisions say.
void CutCellsFromGraph(PictureRecord& rec, int across, int down) {
    rec.cellGraphs.clear();
    // With clipping on, a single cell covers the whole source image.
    if (rec.clipEnabled != 0) {
        rec.cellGraphs.push_back(
            RaZod::CreateGraphFromRegion(0, 0, rec.sourceWidth, rec.sourceHeight, rec.graph));
        return;
    }
    // Cells are cut row by row. Example: across 3, down 2, cells 32 wide and high, so cell 4 is
    // cut at (32, 32).
    for (int j = 0; j < down; ++j)
        for (int i = 0; i < across; ++i)
            rec.cellGraphs.push_back(
                RaZod::CreateGraphFromRegion(rec.width * i, rec.height * j, rec.width, rec.height, rec.graph));
}

// Draws the record's graph into a new drawable graph, which becomes the record's graph. False, with the record
// unchanged, when no graph could be made.
bool DrawIntoCopy(PictureRecord& rec, int alpha) {
    // The current draw target is saved and restored after drawing, so the caller's drawing carries
    // on where it was.
    const int target = RaZod::GetDrawTargetHandle();
    const int g = RaZod::CreateDrawableGraph(rec.sourceWidth, rec.sourceHeight, alpha);
    // -1 means no graph could be made; nothing in the record has been changed yet.
    if (g == -1) return false;
    rec.filteredGraph = g;
    RaZod::SetDrawTarget(g);
    RaZod::SetDrawingBlendMode(0, 255);
    RaZod::SetDrawColorModulation(255, 255, 255);
    RaZod::DrawGraphAt(0, 0, rec.graph, 1);
    RaZod::SetDrawTarget(target);
    // The shared graph and cells are kept aside for DropFilteredCopy to restore.
    rec.unfilteredGraph = rec.graph;
    rec.unfilteredCells = rec.cellGraphs;
    rec.graph = g;
    return true;
}

}  // namespace

void PrepareFilterTarget(PictureRecord& rec) {
    // Generated pictures are cut 3 by 3 whatever their divisions.
    const int across = rec.isGenerated != 0 ? 3 : rec.divX;
    const int down = rec.isGenerated != 0 ? 3 : rec.divY;
    // A record that already holds a copy is left as it is, so further filters stack on the same
    // copy.
    if (rec.filteredGraph != -1) return;
    // Software drawing is asked for in Game.ini, or is all there is: without a hardware renderer no alpha draw
    // target can be made, so the filters would never apply.
    const bool software = SoftModeFlag == 1 ||
                          RaZod::IsHardwareRenderingActive() == 0;
    // In software rendering, a file image is loaded again outside the cache, so filtering changes
    // only this record's graphs. filteredGraph then equals graph, marking them as the record's
    // own.
    if (software && rec.captureKind < 1 && rec.generatedKind < 0) {
        rec.unfilteredGraph = rec.graph;
        rec.unfilteredCells = rec.cellGraphs;
        if (!LoadPictureImageUncached(rec, across, down, rec.fileName)) return;  // the picture stays unfiltered
        rec.filteredGraph = rec.graph;
        return;
    }
    // In software rendering a capture's or window frame's cells are shared with the image cache and other
    // pictures: they are kept as the unfiltered cells, as outside it.
    if (DrawIntoCopy(rec, software ? 0 : 1)) CutCellsFromGraph(rec, across, down);
}

void ApplyPictureFilter(PictureRecord& rec, const std::vector<int>& entry) {
    // String pictures and shapes are never filtered.
    if (rec.isString != 0 || rec.generatedKind >= 0) return;
    PrepareFilterTarget(rec);
    if (entry.empty() || rec.filteredGraph == -1) return;  // no copy: the shared image is never filtered
    // Parameters missing from the entry read as 0.
    auto e = [&entry](std::size_t i) { return i < entry.size() ? entry[i] : 0; };
    auto filter = [](int graph, int kind, const std::vector<int>& p) {
        auto at = [&p](std::size_t i) { return i < p.size() ? p[i] : 0; };
        RaZod::ApplyGraphFilter(graph, kind, at(0), at(1), at(2), at(3), at(4));
    };
    switch (entry[0]) {
    // The first parameter is wrapped into -180..179: ((270 % 360) + 180) % 360 - 180 = -90.
    case 0: filter(rec.graph, 5, {0, ((e(1) % 360) + 180) % 360 - 180, e(2), e(3)}); break;
    case 1: filter(rec.graph, 5, {1, e(1), e(2), e(3)}); break;
    case 2: {
        const int v = e(1);
        // Width is 8 for values up to 7, 16 up to 11, and 32 above that. The second value is
        // clamp(v, 0, 16) × (v + 1) × 10, so v = 5 gives width 8 and 300.
        const int width = v <= 7 ? 8 : (v <= 11 ? 16 : 32);
        filter(rec.graph, 1, {width, Clamp32(static_cast<i64>(std::clamp(v, 0, 16)) * (static_cast<i64>(v) + 1) * 10)});
        break;
    }
    case 3: filter(rec.graph, 6, {}); break;
    case 5:
        // Four values are clamped to 0..255, with a fixed 100 in the middle.
        filter(rec.graph, 7, {std::clamp(e(1), 0, 255), std::clamp(e(2), 0, 255), 100, std::clamp(e(3), 0, 255),
                              std::clamp(e(4), 0, 255)});
        break;
    default: break;
    }
}

void DropFilteredCopy(PictureRecord& rec) {
    if (rec.filteredGraph == -1) return;
    // The copy's cells, whether cut from the copy or loaded uncached, are the record's own and are
    // released with it. The saved shared graph and cells then come back.
    for (int cell : rec.cellGraphs) RaZod::ReleaseGraphHandle(cell);
    RaZod::ReleaseGraphHandle(rec.filteredGraph);
    rec.filteredGraph = -1;
    rec.graph = rec.unfilteredGraph;
    rec.cellGraphs = rec.unfilteredCells;
    rec.unfilteredGraph = -1;
    rec.unfilteredCells.clear();
}

void RemovePictureFilters(PictureRecord& rec) {
    // Unlike DropFilteredCopy, this also forgets the filter list; RefreshPictureImages calls
    // DropFilteredCopy directly so the list survives for reapplying. With no copy, the list stays
    // as it is.
    if (rec.filteredGraph == -1) return;
    DropFilteredCopy(rec);
    rec.filters.clear();
}

}  // namespace Game
