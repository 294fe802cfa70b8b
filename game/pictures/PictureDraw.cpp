// Picture drawing: cell choice, culling, draw state, the two colour passes, every kind, and the layer walks.
#include "game/pictures/PictureDraw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "game/data/GameInfo.h"
#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxMask.h"
#include "game/pictures/PicturePlacement.h"
#include "game/screen/FormattedText.h"
#include "game/screen/MaskLayer.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/CharacterMath.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"

namespace Game {

namespace {

using i64 = std::int64_t;

constexpr double StringRadians = 3.1415926535 / 1800.0;  // tenths of a degree to radians
// The same tenths-of-a-degree factor as StringRadians, as a float for the fast rotated call: an
// angle of 900 gives about 1.5708 radians.
constexpr float FastRadians = 0.0017453292f;

// Picture blend codes 0..4 to the front end's modes; other codes draw as code 0.
int FrontEndBlendMode(int code) {
    static constexpr int table[5] = {1, 2, 3, 11, 10};
    return code >= 0 && code <= 4 ? table[code] : 1;
}

using CharacterMath::Clamp32;

// Truncation to int that saturates (NaN gives 0).
int TruncInt(double v) {
    if (std::isnan(v)) return 0;
    // The bounds are compared as doubles before the cast, so a value such as 3e9 saturates instead
    // of reaching a cast whose result the language leaves undefined.
    if (v >= 2147483647.0) return std::numeric_limits<int>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// A ScreenScale below 1 counts as 1, so the division by it in the cull never divides by zero and
// picture units always map to at least one output pixel.
int Scale() { return std::max(1, ScreenScale); }

// One picture's values for its draw calls, worked out once for both passes.
struct DrawJob {
    // Both members are references to the caller's record and placement, so a job is only valid
    // during the DrawPicture call that builds it.
    PictureRecord& rec;
    const PicturePlacement& p;
    int cell = 0;  // image pictures: 1-based cell drawn
};

// Draws a picture's image graph by its kind.
void DrawImage(const DrawJob& job, int graph) {
    const PictureRecord& rec = job.rec;
    const PicturePlacement& p = job.p;
    const int s = Scale();
    if (p.kind == PictureKind::FourCorner) {
        // Record corners are top-left, top-right, bottom-left, bottom-right; the quad goes clockwise.
        auto fx = [&](int i) { return static_cast<float>(static_cast<double>(p.cornerX[static_cast<std::size_t>(i)]) * s); };
        auto fy = [&](int i) { return static_cast<float>(static_cast<double>(p.cornerY[static_cast<std::size_t>(i)]) * s); };
        // Passing indices 0, 1, 3, 2 gives top-left, top-right, bottom-right, bottom-left.
        RaZod::DrawGraphToQuad(fx(0), fy(0), fx(1), fy(1), fx(3), fy(3), fx(2), fy(2), graph, 1);
        return;
    }
    if (p.kind == PictureKind::Unrotated) {
        // A box less than one unit wide or high draws nothing; the difference is taken as a
        // magnitude, so a mirrored box whose right lies left of its left still draws.
        if (std::fabs(static_cast<double>(p.right) - p.left) < 1.0 || std::fabs(static_cast<double>(p.bottom) - p.top) < 1.0)
            return;
        RaZod::DrawGraphStretched(TruncInt(static_cast<double>(p.left) * s), TruncInt(static_cast<double>(p.top) * s),
                                  TruncInt(static_cast<double>(p.right) * s), TruncInt(static_cast<double>(p.bottom) * s),
                                  graph, 1);
        return;
    }
    // Rotated.
    const double point = p.pointPercent / 100.0;
    // Data from version 230 uses the fast call with separate X and Y rates taken straight from the
    // placement; older data uses one rate that follows the zoom transition.
    if (GameInfo.DataVersion() >= 230) {
        // Zoom percent times 0.01 times the pixel scale times the point factor: zoomX 200 at scale
        // 2 and pointPercent 100 gives a rate of 4.
        const float rateX = static_cast<float>(p.zoomX * 0.01 * s * point);
        const float rateY = static_cast<float>(p.zoomY * 0.01 * s * point);
        double px = static_cast<double>(p.left) * s, py = static_cast<double>(p.top) * s;
        if (p.anchor == 5 || p.anchor == 6) {
            // The placement's top-right rotation point, moved to the centre.
            px += -static_cast<double>(rec.width) * static_cast<double>(rateX) / 2;
            py += rec.height * static_cast<double>(rateY) / 2;
        }
        // The position is truncated with saturation before it goes back to float, and the image
        // turns about its own middle, with width and height halved by integer division.
        RaZod::DrawGraphRotatedAboutPointFast(static_cast<float>(TruncInt(px)), static_cast<float>(TruncInt(py)),
                                              static_cast<float>(rec.width / 2), static_cast<float>(rec.height / 2), rateX, rateY,
                                              static_cast<float>(p.angle) * FastRadians, graph, 1, 0, 0);
    } else {
        // A zoom pair whose X is exactly 100 uses its Y: (100, 150) gives 150 and (120, 150) gives
        // 120, each then times the point factor.
        auto endRate = [&](double zx, double zy) { return (zx == 100.0 ? zy : zx) * point; };
        const double target = endRate(p.targetZoomX, p.targetZoomY), start = endRate(p.startZoomX, p.startZoomY);
        // Start 200 and target 100 with 5 of 10 updates left give 150, then times 0.01 and the
        // scale.
        const double rate = (target + (start - target) * p.remaining / p.total) * 0.01 * s;
        RaZod::DrawGraphRotatedF(static_cast<float>(static_cast<double>(p.left) * s),
                                 static_cast<float>(static_cast<double>(p.top) * s), rate, p.angle * StringRadians, graph,
                                 1, 0, 0);
    }
}

// A nine-cell window frame, stretched or with tiled edges and centre.
void DrawWindowFrame(const DrawJob& job) {
    const PictureRecord& rec = job.rec;
    const PicturePlacement& p = job.p;
    const i64 s = Scale();
    // The edges stay in picture units and are multiplied by the scale only inside the draw
    // lambdas, where Clamp32 saturates products that overflow 32 bits.
    const i64 x1 = TruncInt(p.left), y1 = TruncInt(p.top), x2 = TruncInt(p.right), y2 = TruncInt(p.bottom);
    const i64 w = rec.width, h = rec.height;
    // An index past the cell list gives -1, and the lambdas skip -1, so a frame with fewer than
    // nine cells draws the cells it has.
    auto cell = [&](int i) { return i < static_cast<int>(rec.cellGraphs.size()) ? rec.cellGraphs[static_cast<std::size_t>(i)] : -1; };
    auto stretched = [&](int i, i64 a, i64 b, i64 c, i64 d) {
        if (cell(i) == -1) return;
        RaZod::DrawGraphStretched(Clamp32(a * s), Clamp32(b * s), Clamp32(c * s), Clamp32(d * s), cell(i), 1);
    };
    // The four corners are always drawn at one cell's unscaled size, whatever the frame's size.
    stretched(0, x1, y1, x1 + w, y1 + h);
    stretched(2, x2 - w, y1, x2, y1 + h);
    stretched(6, x1, y2 - h, x1 + w, y2);
    stretched(8, x2 - w, y2 - h, x2, y2);
    if (rec.tiledFrame == 0) {
        stretched(3, x1, y1 + h, x1 + w, y2 - h);
        stretched(5, x2 - w, y1 + h, x2, y2 - h);
        stretched(1, x1 + w, y1, x2 - w, y1 + h);
        stretched(4, x1 + w, y1 + h, x2 - w, y2 - h);
        stretched(7, x1 + w, y2 - h, x2 - w, y2);
        return;
    }
    // Tiles start from the middle of each run: the leftover of the run over a whole tile, halved.
    const i64 originX = w != 0 ? ((x2 - x1) - w) % (2 * w) / 2 : 0;
    const i64 originY = h != 0 ? ((y2 - y1) - h) % (2 * h) / 2 : 0;
    auto tiled = [&](int i, i64 a, i64 b, i64 c, i64 d, i64 ox, i64 oy, double angle) {
        if (cell(i) == -1) return;
        // The origin goes in unscaled, and the pixel scale is passed as the tile scale.
        RaZod::DrawGraphTiled(Clamp32(a * s), Clamp32(b * s), Clamp32(c * s), Clamp32(d * s), Clamp32(ox), Clamp32(oy),
                          static_cast<double>(s), angle, cell(i), 1);
    };
    tiled(3, x1, y1 + h, x1 + w, y2 - h, 0, originY, 0.0);
    tiled(5, x2 - w, y1 + h, x2, y2 - h, 0, originY, 0.0);
    tiled(1, x1 + w, y1, x2 - w, y1 + h, originX, 0, 0.0);
    // Only the centre takes the picture's angle; the edge runs are tiled unturned.
    tiled(4, x1 + w, y1 + h, x2 - w, y2 - h, originX, originY, p.angle * StringRadians);
    tiled(7, x1 + w, y2 - h, x2 - w, y2, originX, 0, 0.0);
}

// Digit 9 gives 261, clamped to 255; digit 5 gives 145.
int GradientDigitColour(int digit) { return std::clamp(digit * 29, 0, 255); }

// A shape or gradient, white (coloured by the modulation) or in the gradient's colours.
void DrawShape(const DrawJob& job) {
    const PictureRecord& rec = job.rec;
    const PicturePlacement& p = job.p;
    const int kind = rec.generatedKind;
    // A line (kind 1) skips the size check, so a purely horizontal or vertical line still draws.
    if (kind != 1 &&
        (std::fabs(static_cast<double>(p.right) - p.left) < 1.0 || std::fabs(static_cast<double>(p.bottom) - p.top) < 1.0))
        return;
    const int s = Scale();
    const int X1 = TruncInt(static_cast<double>(p.left) * s), Y1 = TruncInt(static_cast<double>(p.top) * s);
    const int X2 = TruncInt(static_cast<double>(p.right) * s), Y2 = TruncInt(static_cast<double>(p.bottom) * s);
    // The sums are taken in 64 bits, so two large edges don't overflow before halving.
    const int midX = Clamp32((static_cast<i64>(X1) + X2) / 2), midY = Clamp32((static_cast<i64>(Y1) + Y2) / 2);
    auto white = [] { return RaZod::MakeScreenColorCode(255, 255, 255); };
    switch (kind) {
    case 0:
        RaZod::DrawBoxShape(X1, Y1, X2, Y2, white(), rec.shapeFill);
        return;
    case 1:
        RaZod::DrawLineSegment(X1, Y1, X2, Y2, white(), rec.shapeFill);
        return;
    case 2:
        RaZod::DrawOvalShape(midX, midY, Clamp32(std::llabs(static_cast<i64>(X2) - X1) / 2),
                             Clamp32(std::llabs(static_cast<i64>(Y2) - Y1) / 2), white(), rec.shapeFill, 1);
        return;
    case 3: {
        // Param 1 puts the apex at the bottom middle, 2 at the left middle, 3 at the right middle
        // and 4 at the top middle; any other value draws nothing.
        switch (rec.shapeParam) {
        case 1: RaZod::DrawTriangleShape(X1, Y1, X2, Y1, midX, Y2, white(), rec.shapeFill); return;
        case 2: RaZod::DrawTriangleShape(X2, Y1, X2, Y2, X1, midY, white(), rec.shapeFill); return;
        case 3: RaZod::DrawTriangleShape(X1, Y1, X1, Y2, X2, midY, white(), rec.shapeFill); return;
        case 4: RaZod::DrawTriangleShape(X1, Y2, X2, Y2, midX, Y1, white(), rec.shapeFill); return;
        default: return;
        }
    }
    case 4:
    case 5: {
        const int param = rec.shapeParam;
        int digit[6];
        // The six low decimal digits split most significant first: 900009 gives a = (255, 0, 0)
        // and b = (0, 0, 255); higher digits are dropped, and the negative digits of a negative
        // param clamp to 0.
        int rest = param;
        for (int i = 5; i >= 0; --i) {
            digit[i] = rest % 10;
            rest /= 10;
        }
        const int a[3] = {GradientDigitColour(digit[0]), GradientDigitColour(digit[1]), GradientDigitColour(digit[2])};
        const int b[3] = {GradientDigitColour(digit[3]), GradientDigitColour(digit[4]), GradientDigitColour(digit[5])};
        auto colour = [&](const int c[3]) {
            return RaZod::MakeScreenColorCode(c[0], c[1], c[2]);
        };
        // Kind 4 lays its strips along X and kind 5 along Y.
        const bool horizontal = kind == 4;
        const i64 from = horizontal ? X1 : Y1, to = horizontal ? X2 : Y2;
        // Each strip is one scale step wide: a span of 200 output pixels at scale 2 gives k = 100
        // strips.
        const i64 k = std::llabs(to - from) / s;
        // Strips wholly outside the output screen would draw nothing: they are skipped, so a huge gradient costs
        // no more than the screen it covers.
        const i64 screenEnd = horizontal ? ScreenWidth : ScreenHeight;
        i64 firstStrip = 0, lastStrip = k;  // strips [firstStrip, lastStrip) can reach the screen
        // From -100 at scale 2 the first strip is 49, one strip before the strip that starts at 0.
        if (from < 0) firstStrip = std::max<i64>(0, -from / s - 1);
        // From 0 on a 640-pixel screen at scale 2 this gives 321, capped at k; with k 0 the loop
        // is empty, so i / k below never divides by zero.
        lastStrip = std::min<i64>(k, std::max<i64>(0, (screenEnd - from) / s + 1));
        for (i64 i = firstStrip; i < lastStrip; ++i) {
            const i64 lo = from + i * s, hi = from + (i + 1) * s;
            int c[3];
            // Strip i runs from a toward b: with a 255, b 0 and k 100, strip 50 gets 255 - 12750 /
            // 100 = 128.
            for (int ch = 0; ch < 3; ++ch) c[ch] = static_cast<int>(a[ch] - (a[ch] - b[ch]) * i / k);
            if (horizontal)
                RaZod::DrawBoxShape(Clamp32(lo), Y1, Clamp32(hi), Y2, colour(c), 1);
            else
                RaZod::DrawBoxShape(X1, Clamp32(lo), X2, Clamp32(hi), colour(c), 1);
        }
        // Fills from the end of the last whole strip to the far edge in the end colour, so a span
        // that is not a multiple of the scale still fills; when k is 0 this box is the whole
        // shape.
        const int end = Clamp32(from + k * s);
        if (horizontal)
            RaZod::DrawBoxShape(end, Y1, X2, Y2, colour(b), 1);
        else
            RaZod::DrawBoxShape(X1, end, X2, Y2, colour(b), 1);
        return;
    }
    default:
        return;
    }
}

// Step 10: the picture once, by its kind.
void DrawByKind(const DrawJob& job) {
    PictureRecord& rec = job.rec;
    const PicturePlacement& p = job.p;
    switch (p.kind) {
    case PictureKind::String: {
        const double point = p.pointPercent / 100.0;
        // Laid out once per text, then drawn scaled and turned about its draw position.
        if (rec.text.laidOutSource != rec.text.source) rec.text.DrawMessageText(1.0, 1.0, 0, 0.0);
        // Zoom 150 with pointPercent 100 draws the text at 1.5 times.
        rec.text.DrawMessageText(p.zoomX / 100.0 * point, p.zoomY / 100.0 * point, 1, p.angle * StringRadians);
        return;
    }
    case PictureKind::Generated:
        // A generatedKind of -1 marks a window frame; any other value is drawn as a shape.
        if (rec.generatedKind == -1)
            DrawWindowFrame(job);
        else
            DrawShape(job);
        return;
    default: {
        // DrawPicture returns early when the cell is 0 and caps it at the cell count, so cell - 1
        // always indexes an existing cell graph.
        const int cellGraph = rec.cellGraphs[static_cast<std::size_t>(job.cell - 1)];
        if (rec.clipEnabled == 0) {
            DrawImage(job, cellGraph);
            return;
        }
        // A clipped picture draws a region graph made for this draw alone.
        const int region = RaZod::CreateGraphFromRegion(rec.clipX, rec.clipY, rec.clipWidth, rec.clipHeight, cellGraph);
        DrawImage(job, region);
        if (region != -1) RaZod::ReleaseGraphHandle(region);
        return;
    }
    }
}

// Only image pictures pick a cell; strings and generated pictures keep cell 0 and skip that check.
bool ImagePicture(const PictureRecord& rec) { return !rec.isString && !rec.isGenerated; }

}  // namespace

void DrawPicture(PictureRecord& rec, bool draw) {

    // 1. Placement (nothing at all for an erased or unloaded picture).
    std::optional<PicturePlacement> placed = ComputePicturePlacement(rec);
    if (!placed) return;
    PicturePlacement& p = *placed;

    // 2. Cell: compared unsigned, so every cell past the last (negative ones included) draws the last.
    DrawJob job{rec, p, 0};
    if (ImagePicture(rec)) {
        // The count is capped to the int range, so it converts back to int below without change.
        const unsigned count = static_cast<unsigned>(std::min<std::size_t>(rec.cellGraphs.size(), 0x7FFFFFFF));
        // While an animation runs, its current cell replaces the picture's pattern.
        const int wanted = rec.animFrames > 0 ? rec.animCell : rec.pattern;
        // With 4 cells, a wanted cell of 6 draws 4, -1 turns into a huge unsigned value and also
        // draws 4, and 0 stays 0.
        job.cell = static_cast<unsigned>(wanted) >= count ? static_cast<int>(count) : wanted;
        // A cell of 0, from pattern 0 or an empty cell list, draws nothing.
        if (job.cell == 0) return;
    }

    // 3. Visibility.
    if (p.opacity < 1) return;
    // In software mode the placement is clamped before culling; a rotated placement keeps its
    // right and bottom as they are.
    if (SoftModeFlag == 1) {
        p.left = std::clamp(p.left, -20000.0f, 20000.0f);
        p.top = std::clamp(p.top, -16000.0f, 16000.0f);
        if (p.kind != PictureKind::Rotated) {
            p.right = std::clamp(p.right, -20000.0f, 20000.0f);
            p.bottom = std::clamp(p.bottom, -16000.0f, 16000.0f);
        }
    }
    if (p.kind == PictureKind::Unrotated) {
        const int s = Scale();
        // The output screen in picture units: 1280 pixels at scale 2 gives 640.
        const float screenW = static_cast<float>(ScreenWidth / s), screenH = static_cast<float>(ScreenHeight / s);
        // Only an unrotated box wholly off screen is culled; a box whose bottom lies between -10
        // and 0 still goes on.
        if (std::min(p.left, p.right) > screenW || std::min(p.top, p.bottom) > screenH || std::max(p.left, p.right) < 0.0f ||
            std::max(p.top, p.bottom) < -10.0f)
            return;
    }

    // 4. Measure mode ends here.
    if (!draw) return;

    // 5. Mask screen.
    if (LiveMaskLayer().MaskScreenCreated == 1) {
        // A value of -1 or 0 switches the mask screen off and 1 switches it on; any other value
        // leaves the switch as it is.
        if (rec.useMaskScreen == -1 || rec.useMaskScreen == 0)
            RaZod::EnableMaskScreen(0);
        else if (rec.useMaskScreen == 1)
            RaZod::EnableMaskScreen(1);
    }

    // 6. Texture filter.
    const bool nearest = rec.nearestFilter == 1;
    // The filter setting is put back after the passes to the shell's TextureFilterMode, not to
    // mode 0.
    if (nearest) RaZod::SetTextureFilterMode(0);

    // 7. Blend mode and opacity; an erasing picture fades from its opacity to 0.
    const int r = p.remaining, n = p.total;
    // Erasing with target 200 and 3 of 12 updates left gives 50; otherwise start 0 and target 255
    // with 6 of 12 left gives 127.
    const int o = rec.erasing ? TruncInt(static_cast<double>(p.targetOpacity) * r / n)
                              : TruncInt(p.targetOpacity + (static_cast<double>(p.startOpacity) - p.targetOpacity) * r / n);
    RaZod::SetDrawingBlendMode(FrontEndBlendMode(rec.blendMode), o);
    rec.drawnOpacity = o;

    // 8. Base brightness: the screen's darkening reaches the pictures under and among the map.
    int base[3] = {255, 255, 255};
    // Only negative picture numbers on data version 306 or later are darkened: a tone channel of
    // -55 gives a base of 200, while a positive channel leaves 255.
    if (rec.number < 0 && GameInfo.DataVersion() >= 306) {
        // Screen tone: the live screen state's colour tone.
        const auto& tone = LiveScreenState().ToneCurrent;
        for (int c = 0; c < 3; ++c)
            if (tone[static_cast<std::size_t>(c)] <= 0) base[c] = 255 + tone[static_cast<std::size_t>(c)];
    }

    // 9. First pass: colour adjustment plus effect tone, never brighter than unmodulated.
    const int effect[3] = {p.toneR, p.toneG, p.toneB};
    const int target[3] = {rec.colorR, rec.colorG, rec.colorB};
    const int start[3] = {rec.startColorR, rec.startColorG, rec.startColorB};
    i64 lerp[3];
    i64 first[3];
    for (int c = 0; c < 3; ++c) {
        lerp[c] = TruncInt(target[c] + (static_cast<double>(start[c]) - target[c]) * r / n);
        // Capped at 255, the first pass can only darken: a colour of -100 with no effect gives
        // 155, and with a base of 200 the channel becomes 200 * 155 / 255 = 121.
        const i64 v = std::min<i64>(lerp[c] + 255 + effect[c], 255);
        first[c] = base[c] * v / 255;
    }
    RaZod::SetDrawColorModulation(Clamp32(first[0]), Clamp32(first[1]), Clamp32(first[2]));

    // 10. The picture once.
    DrawByKind(job);

    // 11. A positive colour adds a second, additive pass.
    bool second = false;
    // Both ends of the colour transition are checked, so a picture fading toward or away from a
    // positive colour keeps its second pass all the way.
    for (int c = 0; c < 3; ++c)
        if (static_cast<i64>(target[c]) + effect[c] > 0 || static_cast<i64>(start[c]) + effect[c] > 0) second = true;
    if (second) {
        // The second pass carries only the positive part of colour plus effect: a colour of 50
        // with no effect adds 50 on that channel.
        RaZod::SetDrawColorModulation(Clamp32(std::max<i64>(0, lerp[0] + effect[0])),
                                      Clamp32(std::max<i64>(0, lerp[1] + effect[1])),
                                      Clamp32(std::max<i64>(0, lerp[2] + effect[2])));
        // The second pass uses the same opacity as the first.
        RaZod::SetDrawingBlendMode(2, o);
        DrawByKind(job);
    }

    // 12. Restore.
    RaZod::SetDrawingBlendMode(0, 255);
    RaZod::SetDrawColorModulation(255, 255, 255);
    if (nearest) RaZod::SetTextureFilterMode(TextureFilterMode);
}

void DrawPicturesInRange(int lowest, int highest) {
    PictureTable& table = LivePictureTable();
    auto inRange = [&](const PictureRecord& rec) { return rec.number >= lowest && rec.number <= highest; };
    // When draw-order keys are in use, the walk follows CurrentPictureDrawOrder's table indices;
    // otherwise it draws in table order.
    if (pictureOrderKeysInUse) {
        // The order is fetched again after every picture, so it always names records of the table as it is.
        for (std::size_t i = 0; i < CurrentPictureDrawOrder().size(); ++i) {
            const int at = CurrentPictureDrawOrder()[i];
            // Indices outside the table, which can appear if drawing changes it, are skipped.
            if (at < 0 || static_cast<std::size_t>(at) >= table.records.size()) continue;
            PictureRecord& rec = table.records[static_cast<std::size_t>(at)];
            if (inRange(rec)) DrawPicture(rec, true);
        }
        return;
    }
    for (std::size_t i = 0; i < table.records.size(); ++i)
        if (inRange(table.records[i])) DrawPicture(table.records[i], true);
}

void DrawPictureLayer(int layer) {
    constexpr int lowest = std::numeric_limits<int>::min(), highest = std::numeric_limits<int>::max();
    switch (layer) {
    case -2: DrawPicturesInRange(lowest, -100000); break;
    case -1: DrawPicturesInRange(-99999, -1); break;
    case 0: DrawPicturesInRange(0, 99999); break;
    case 1: DrawPicturesInRange(100000, highest); break;
    default: break;
    }
    if (LiveMaskLayer().MaskScreenCreated == 1) RaZod::EnableMaskScreen(0);
}

void InstallPictureDrawing() {
    SceneCallSlots& s = SceneCalls();
    s.DrawPictureLayer = [](int layer) { DrawPictureLayer(layer); };
    s.DrawPicturesInRange = [](int lowest, int highest) { DrawPicturesInRange(lowest, highest); };
}

}  // namespace Game
