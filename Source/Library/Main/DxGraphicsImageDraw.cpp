// Image drawing calls: graphs drawn at a point, stretched, mirrored, as a region, rotated, onto four corners, tiled
// and as user primitives, with their software paths into the software draw image.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/DxGraphicsDrawCallsInternal.h"
#include "Library/Main/MemImgBlitRotated.h"
#include "Library/Main/RoDizOduBlit.h"
#include "Library/Main/RoDizOduBlitScaled.h"
#include "Library/Main/RoDizOduTriangle.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxWindow.h"

namespace RaZod {

// Draws graphs (image handles) at a point, stretched, mirrored, as a source region, rotated, onto
// four corners, tiled, and as user primitives. Most public calls first run PrepareImageDraw, then
// give RunDrawCall a lambda that returns the affected rectangle and a lambda that draws. The draw
// lambda uses the Graphics_Hardware_ functions when the graph's image lives in device textures,
// and otherwise the MemImg blitters into GraphicsSys.DrawImage. Mirrored, region and
// rotated-about-point calls work by arranging corners and calling the stretched, quad or rotated
// draws. GraphMovieFrameUpdater, when set, is called with a graph's movie handle and 0 before that
// graph is drawn.
GraphMovieFrameUpdateFunction GraphMovieFrameUpdater = nullptr;

namespace {

// What the checks found for one image draw.
struct ImageDraw {
    // The record found for the handle; PrepareImageDraw fails with -1 when it is null or has no
    // image.
    GraphRecord* graph = nullptr;
    // Looked up only while DrawSettings.BlendGraph is positive; otherwise it stays null and is
    // passed to the device draws as such.
    GraphRecord* blend = nullptr;
    bool onDevice = false;  // the graph's image lives in device textures
};

// Flags that pick PrepareImageDraw's optional steps. With 0, as DrawGraphTiled passes, the wait,
// handle lookup, blend lookup and projection still run.
enum : unsigned {
    CheckLibrary = 1,    // -1 before the graphics system is up
    CheckClip = 2,       // 0 while the clip rectangle is empty
    CheckBlendSize = 4,  // -1 for a blend graph the software renderer cannot use with this graph
    UpdateMovie = 8,     // bring an attached movie's frame up to date
    AllChecks = CheckLibrary | CheckClip | CheckBlendSize | UpdateMovie,
    // DrawChecks leaves out CheckLibrary, so calls using it do not test
    // GraphicsSys.InitializedFlag here.
    DrawChecks = CheckClip | CheckBlendSize | UpdateMovie,
};

// The steps before a draw: library and clip tests, the wait while inactive, the handle (its pending load
// finished), the blend graph, the movie frame and the 2D projection. false: *result is the call's answer.
bool PrepareImageDraw(int handle, unsigned checks, ImageDraw* call, int* result) {
    *result = 0;
    // The library test comes before the clip test, so an uninitialized system reports -1 even when
    // the clip is empty.
    if ((checks & CheckLibrary) && !GraphicsSys.InitializedFlag) {
        *result = -1;
        return false;
    }
    // An empty clip ends the call with result 0: nothing is drawn, but the call counts as a
    // success.
    if ((checks & CheckClip) && DrawSettings.ClipEmpty) return false;
    // The wait comes only after the cheap tests have passed.
    WaitWhileInactive();
    call->graph = GetGraphRecord(handle);
    if (call->graph == nullptr || call->graph->Image == nullptr) {
        *result = -1;
        return false;
    }
    if (DrawSettings.BlendGraph > 0) {
        call->blend = GetGraphRecord(DrawSettings.BlendGraph);
        // The blend size test runs only with CheckBlendSize; without it, the blend record is still
        // looked up and passed on.
        if ((checks & CheckBlendSize) && IsBlendGraphTooSmall(call->graph) != 0) {
            *result = -1;
            return false;
        }
    }
    GraphImage* image = call->graph->Image;
    // The movie frame is refreshed only when all three hold: the flag is given, the image has a
    // movie (not -1), and an updater is installed.
    if ((checks & UpdateMovie) && image->MovieHandle != -1 && GraphMovieFrameUpdater != nullptr)
        GraphMovieFrameUpdater(image->MovieHandle, 0);
    // The projection is set up before RunDrawCall, so both the box lambda and the draw lambda run
    // under it.
    Ensure2DProjection();
    // This flag alone chooses between the device path and the software path in every caller.
    call->onDevice = image->Format.Hardware != 0;
    return true;
}

// Adds in 64 bits and clamps to the int range, so right and bottom edges cannot wrap. For example,
// SatAdd(INT32_MAX - 10, 100) gives INT32_MAX instead of a negative number.
int SatAdd(int a, int b) {
    const std::int64_t s = static_cast<std::int64_t>(a) + b;
    return s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : static_cast<int>(s);
}

// The software draw image, or null when nothing can be drawn (masking without its work image).
MEMIMG* SoftTarget() {
    // When this returns null, every software path draws nothing and still returns 0.
    MEMIMG* target = GraphicsSys.DrawImage;
    return target != nullptr && IsMemImgValid(target) ? target : nullptr;
}

// The smallest rectangle around the truncated corner values (xs, ys of count points).
Win32::RECT CornerBox(const float* xs, const float* ys, int count) {
    // count must be at least 1, since the first point seeds all four edges. The right and bottom
    // edges are the largest truncated values, not one past them.
    int l = DoubleToIntTruncate(xs[0]), r = l, t = DoubleToIntTruncate(ys[0]), b = t;
    for (int i = 1; i < count; ++i) {
        l = std::min(l, DoubleToIntTruncate(xs[i]));
        r = std::max(r, DoubleToIntTruncate(xs[i]));
        t = std::min(t, DoubleToIntTruncate(ys[i]));
        b = std::max(b, DoubleToIntTruncate(ys[i]));
    }
    return Win32::RECT{l, t, r, b};
}

// The rectangle around a graph of w x h turned by angle (sine and cosine given) and scaled about (x, y),
// widened by 5; T is double for the precise call and float for the fast one.
template <class T>
Win32::RECT RotatedBox(T x, T y, T scale, T sine, T cosine, int w, int h) {
    // The half extents split an odd size unevenly. For w = 5, the x corners are -2 and 3, so the
    // box spans the whole width around the centre.
    const T xs[2] = {static_cast<T>(-(w / 2)), static_cast<T>(w - w / 2)};
    const T ys[2] = {static_cast<T>(-(h / 2)), static_cast<T>(h - h / 2)};
    T minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool first = true;
    for (T cx : xs) {
        for (T cy : ys) {
            // Each corner is rotated by the usual 2D rotation, scaled, then offset to (x, y).
            const T px = x + (cx * cosine - cy * sine) * scale;
            const T py = y + (cy * cosine + cx * sine) * scale;
            // first makes the first corner seed the minimum and maximum values.
            if (first || px < minX) minX = px;
            if (first || px > maxX) maxX = px;
            if (first || py < minY) minY = py;
            if (first || py > maxY) maxY = py;
            first = false;
        }
    }
    // The 5 pixel margin on each side covers rounding in the rotated draw; the result is then
    // fitted to the clip.
    return FitDrawRectToClip(Win32::RECT{DoubleToIntTruncate(minX - 5), DoubleToIntTruncate(minY - 5),
                                         DoubleToIntTruncate(maxX + 5), DoubleToIntTruncate(maxY + 5)});
}

// The work buffer of the user primitives, kept until graphics shutdown.
void* s_userPrimitiveBlock = nullptr;
// Capacity in bytes of s_userPrimitiveBlock. It only grows, and it returns to 0 on release.
std::size_t s_userPrimitiveSize = 0;

}  // namespace

// Also called by DrawPrimitive2DWithGraph before a larger block is allocated, so the old block is
// always freed before the new one replaces it.
void ReleaseUserPrimitiveBuffer() {
    DXFREE(s_userPrimitiveBlock);
    s_userPrimitiveBlock = nullptr;
    s_userPrimitiveSize = 0;
}

// ---- software paths ----

int DrawGraphAtOnMemImg(int x, int y, GraphRecord* graph, int transFlag) {
    // Like every software path here, it returns 0 whether or not a target was found.
    if (MEMIMG* target = SoftTarget())
        MemImgBlit(target, &graph->Draw.SoftImage, x, y, transFlag, GraphicsSys.BlendImage);
    return 0;
}

// The corners are passed in the order given, so a reversed rectangle from DrawGraphMirrored
// reaches MemImgBlitScaled reversed.
int DrawGraphStretchedOnMemImg(int x1, int y1, int x2, int y2, GraphRecord* graph, int transFlag) {
    if (MEMIMG* target = SoftTarget()) {
        const Win32::RECT rect{x1, y1, x2, y2};
        MemImgBlitScaled(target, &graph->Draw.SoftImage, &rect, transFlag, GraphicsSys.BlendImage);
    }
    return 0;
}

// Corners come in row order (top-left, top-right, bottom-left, bottom-right), and the quad is
// split along the 2–3 diagonal. The texture coordinates are the graph corners: for a 64 x 32
// graph, corner 4 maps to (64, 32).
int DrawGraphQuadOnMemImg(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GraphRecord* graph,
                          int transFlag) {
    MEMIMG* target = SoftTarget();
    if (target == nullptr) return 0;
    const int w = graph->Width, h = graph->Height;
    const MemImgTriangleVertex first[3] = {{x1, y1, 0, 0}, {x2, y2, w, 0}, {x3, y3, 0, h}};
    const MemImgTriangleVertex second[3] = {{x2, y2, w, 0}, {x3, y3, 0, h}, {x4, y4, w, h}};
    MemImgFillTriangle(target, &graph->Draw.SoftImage, first, transFlag, GraphicsSys.BlendImage, 0);
    MemImgFillTriangle(target, &graph->Draw.SoftImage, second, transFlag, GraphicsSys.BlendImage, 0);
    return 0;
}

// Truncates each float corner and then uses the integer quad path, so subpixel positions are lost
// on the software renderer.
int DrawGraphToQuadOnMemImg(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                            GraphRecord* graph, int transFlag) {
    return DrawGraphQuadOnMemImg(DoubleToIntTruncate(x1), DoubleToIntTruncate(y1), DoubleToIntTruncate(x2),
                                 DoubleToIntTruncate(y2), DoubleToIntTruncate(x3), DoubleToIntTruncate(y3),
                                 DoubleToIntTruncate(x4), DoubleToIntTruncate(y4), graph, transFlag);
}

// Scale and angle are narrowed to float, and the same scale is used for both axes.
int DrawGraphRotatedOnMemImg(float x, float y, double scale, double angle, GraphRecord* graph, int transFlag,
                             int mirrorX, int mirrorY) {
    if (MEMIMG* target = SoftTarget()) {
        const float s = static_cast<float>(scale);
        MemImgBlitRotated(target, &graph->Draw.SoftImage, DoubleToIntTruncate(x), DoubleToIntTruncate(y),
                          static_cast<float>(angle), s, s, transFlag, mirrorX, mirrorY, GraphicsSys.BlendImage);
    }
    return 0;
}

int DrawGraphRotatedFastOnMemImg(float x, float y, float scale, float angle, GraphRecord* graph, int transFlag,
                                 int mirrorX, int mirrorY) {
    if (MEMIMG* target = SoftTarget()) {
        MemImgBlitRotated(target, &graph->Draw.SoftImage, DoubleToIntTruncate(x), DoubleToIntTruncate(y), angle, scale,
                          scale, transFlag, mirrorX, mirrorY, GraphicsSys.BlendImage);
    }
    return 0;
}

// ---- at a point, stretched, mirrored ----

int DrawGraphAt(int x, int y, int handle, int transFlag) {
    // DrawGraphAt uses AllChecks and so is the only point draw that tests the library flag. The
    // affected rectangle runs from (x, y) to the graph's size beyond it, with saturation.
    ImageDraw c;
    int result;
    if (!PrepareImageDraw(handle, AllChecks, &c, &result)) return result;
    return RunDrawCall(
        NeedsSubtractEmulation(c.onDevice),
        [&] { return FitDrawRectToClip({x, y, SatAdd(x, c.graph->Width), SatAdd(y, c.graph->Height)}); },
        [&] {
            // The device draw gets both the integer and the float position, with a final flag of 1
            // where DrawGraphAtF passes 0.
            return c.onDevice ? Graphics_Hardware_DrawGraphAt(x, y, static_cast<float>(x), static_cast<float>(y),
                                                              c.graph, c.blend, transFlag, 1)
                              : DrawGraphAtOnMemImg(x, y, c.graph, transFlag);
        });
}

// Float positions are truncated for the affected rectangle and the software blit; only the device
// draw sees the fractions.
int DrawGraphAtF(float x, float y, int handle, int transFlag) {
    ImageDraw c;
    int result;
    if (!PrepareImageDraw(handle, DrawChecks, &c, &result)) return result;
    const int ix = DoubleToIntTruncate(x), iy = DoubleToIntTruncate(y);
    return RunDrawCall(
        NeedsSubtractEmulation(c.onDevice),
        [&] { return FitDrawRectToClip({ix, iy, SatAdd(ix, c.graph->Width), SatAdd(iy, c.graph->Height)}); },
        [&] {
            return c.onDevice ? Graphics_Hardware_DrawGraphAt(ix, iy, x, y, c.graph, c.blend, transFlag, 0)
                              : DrawGraphAtOnMemImg(ix, iy, c.graph, transFlag);
        });
}

// OrderedRect is needed only for the affected box: corners may be reversed for mirroring, and the
// draw itself gets them as given.
int DrawGraphStretched(int x1, int y1, int x2, int y2, int handle, int transFlag) {
    ImageDraw c;
    int result;
    if (!PrepareImageDraw(handle, DrawChecks, &c, &result)) return result;
    return RunDrawCall(
        NeedsSubtractEmulation(c.onDevice), [&] { return FitDrawRectToClip(OrderedRect(x1, y1, x2, y2)); },
        [&] {
            return c.onDevice
                       ? Graphics_Hardware_DrawGraphStretched(x1, y1, x2, y2, static_cast<float>(x1),
                                                              static_cast<float>(y1), static_cast<float>(x2),
                                                              static_cast<float>(y2), c.graph, c.blend, transFlag, 1)
                       : DrawGraphStretchedOnMemImg(x1, y1, x2, y2, c.graph, transFlag);
        });
}

// Same as DrawGraphStretched, with truncated corners for the box and the software blit and exact
// floats for the device draw.
int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int handle, int transFlag) {
    ImageDraw c;
    int result;
    if (!PrepareImageDraw(handle, DrawChecks, &c, &result)) return result;
    const int ix1 = DoubleToIntTruncate(x1), iy1 = DoubleToIntTruncate(y1), ix2 = DoubleToIntTruncate(x2),
              iy2 = DoubleToIntTruncate(y2);
    return RunDrawCall(
        NeedsSubtractEmulation(c.onDevice), [&] { return FitDrawRectToClip(OrderedRect(ix1, iy1, ix2, iy2)); },
        [&] {
            return c.onDevice ? Graphics_Hardware_DrawGraphStretched(ix1, iy1, ix2, iy2, x1, y1, x2, y2, c.graph,
                                                                     c.blend, transFlag, 0)
                              : DrawGraphStretchedOnMemImg(ix1, iy1, ix2, iy2, c.graph, transFlag);
        });
}

int DrawGraphMirrored(int x, int y, int handle, int transFlag, int mirrorX, int mirrorY) {
    // With no mirroring this is a plain DrawGraphAt, including its library check.
    if (!mirrorX && !mirrorY) return DrawGraphAt(x, y, handle, transFlag);
    int w = 0, h = 0;
    // A failed size lookup or a negative handle gives -1 before any drawing.
    if (GetGraphDimensions(handle, &w, &h) < 0 || handle < 0) return -1;
    const int right = SatAdd(x, w), bottom = SatAdd(y, h);
    // Mirroring is done by handing DrawGraphStretched reversed corners. For x = 10 and w = 32 with
    // mirrorX, it stretches from (42, y) to (10, bottom), so the image runs right to left.
    if (mirrorX && mirrorY) return DrawGraphStretched(right, bottom, x, y, handle, transFlag);
    if (mirrorX) return DrawGraphStretched(right, y, x, bottom, handle, transFlag);
    // mirrorY only: top and bottom are swapped, and x runs forward.
    return DrawGraphStretched(x, bottom, right, y, handle, transFlag);
}

int DrawGraphMirroredF(float x, float y, int handle, int transFlag, int mirrorX, int mirrorY) {
    if (!mirrorX && !mirrorY) return DrawGraphAtF(x, y, handle, transFlag);
    const GraphRecord* graph = GetGraphRecord(handle);
    if (graph == nullptr) return -1;
    // Uses the float sizes with plain addition, so no saturation is needed.
    const float right = x + graph->WidthF, bottom = y + graph->HeightF;
    if (mirrorX && mirrorY) return DrawGraphStretchedF(right, bottom, x, y, handle, transFlag);
    if (mirrorX) return DrawGraphStretchedF(right, y, x, bottom, handle, transFlag);
    return DrawGraphStretchedF(x, bottom, right, y, handle, transFlag);
}

// ---- regions ----

int DrawGraphRegion(int x, int y, int srcX, int srcY, int width, int height, int handle, int transFlag, int mirrorX,
                    int mirrorY) {
    // Non-positive sizes fail with -1 before the clip is touched.
    if (width <= 0 || height <= 0) return -1;
    DrawSettingsState& d = DrawSettings;
    const Win32::RECT saved = d.Clip;
    float savedF[4];
    std::memcpy(savedF, d.ClipF, sizeof savedF);
    // Keeps the integer clip and its float copy in step. On the software path, it also moves the
    // MemImg draw area to match.
    auto setClip = [&](const Win32::RECT& r) {
        d.Clip = r;
        d.ClipF[0] = static_cast<float>(r.left);
        d.ClipF[1] = static_cast<float>(r.top);
        d.ClipF[2] = static_cast<float>(r.right);
        d.ClipF[3] = static_cast<float>(r.bottom);
        if (!OnHardwarePath()) SetMemImgDrawArea(&d.Clip);
    };
    Win32::RECT region{x, y, SatAdd(x, width), SatAdd(y, height)};
    // The region is clamped into the current clip, so a region draw can never draw outside what
    // the caller's clip allows.
    ClampRectIntoRect(&region, &saved);
    setClip(region);

    int result;
    if (!mirrorX && !mirrorY) {
        // The whole graph is shifted so that source (srcX, srcY) lands on (x, y), and the narrowed
        // clip shows only the region. For x = 100 and srcX = 16, the graph is drawn at 84.
        result = DrawGraphAt(SatAdd(x, -srcX), SatAdd(y, -srcY), handle, transFlag);
    } else if (const GraphRecord* graph = GetGraphRecord(handle)) {
        // The sums are done in 64 bits and clamped back by fit, so large offsets cannot overflow.
        const std::int64_t gw = graph->Width, gh = graph->Height;
        auto fit = [](std::int64_t v) {
            return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
        };
        if (mirrorX) {
            // A flipped graph at mx shows source column c at mx + gw - 1 - c. Taking mx = x + srcX
            // + width - gw puts column srcX + width - 1 at x. For gw = 64, x = 100, srcX = 16 and
            // width = 8, mx is 60.
            const int mx = fit(std::int64_t{x} + srcX + width - gw);
            const int my = mirrorY ? fit(std::int64_t{y} + srcY + height - gh) : fit(std::int64_t{y} - srcY);
            result = DrawGraphMirrored(mx, my, handle, transFlag, mirrorX, mirrorY);
        } else {
            // mirrorY alone: x is placed as in the plain case, and y uses the same flipped
            // placement as the x case above.
            result = DrawGraphMirrored(fit(std::int64_t{x} - srcX), fit(std::int64_t{y} + srcY + height - gh),
                                       handle, transFlag, 0, 1);
        }
    } else {
        // A missing graph still reaches the clip restore below before returning -1.
        result = -1;
    }

    // The saved clip is restored in one of two ways. With screen masking in effect, it goes
    // through SetDrawClipRect; otherwise both the integer and the saved float values are copied
    // back directly.
    if (MaskScreen.Effective) {
        SetDrawClipRect(saved.left, saved.top, saved.right, saved.bottom);
    } else {
        d.Clip = saved;
        std::memcpy(d.ClipF, savedF, sizeof savedF);
        if (!OnHardwarePath()) SetMemImgDrawArea(&d.Clip);
    }
    return result;
}

int DrawGraphRegionF(float x, float y, int srcX, int srcY, int width, int height, int handle, int transFlag,
                     int mirrorX, int mirrorY) {
    GraphRecord* graph = GetGraphRecord(handle);
    if (graph == nullptr || graph->Image == nullptr) return -1;
    // The single-quad path below works only on a device image held in exactly one texture tile.
    // Any other image takes the derived-graph path.
    if (!graph->Image->Format.Hardware || graph->Draw.Hard.Count != 1) {
        // Several texture tiles (or the software renderer): draw a derived graph of the region.
        const int region = CreateGraphFromRegion(srcX, srcY, width, height, handle);
        // Only a failed region graph gives -1; once it exists, the result is 0 whatever the draw
        // returns, and the temporary handle is released.
        if (region < 0) return -1;
        if (mirrorX || mirrorY) {
            DrawGraphMirroredF(x, y, region, transFlag, mirrorX, mirrorY);
        } else {
            DrawGraphAtF(x, y, region, transFlag);
        }
        ReleaseGraphHandle(region);
        return 0;
    }
    // Entry 0 is the only tile, as checked above; a missing tile gives -1.
    const GraphDrawEntry& entry = GraphDrawEntries(graph)[0];
    if (entry.Tile == nullptr) return -1;
    const float tw = static_cast<float>(entry.Tile->TextureWidth), th = static_cast<float>(entry.Tile->TextureHeight);
    // Texture coordinates are the region's pixels, offset by the tile's position in its texture
    // and divided by the texture size. For a 256 wide texture, tile SrcX 0, srcX 64 and width 32,
    // uL is 0.25 and uR is 0.375.
    const float uL = static_cast<float>(srcX + entry.SrcX) / tw, vT = static_cast<float>(srcY + entry.SrcY) / th;
    const float uR = static_cast<float>(srcX + entry.SrcX + width) / tw;
    const float vB = static_cast<float>(srcY + entry.SrcY + height) / th;
    float left = x, right = x + static_cast<float>(width), top = y, bottom = y + static_cast<float>(height);
    // Swapping the screen edges while the texture coordinates stay put flips the region.
    if (mirrorX) std::swap(left, right);
    if (mirrorY) std::swap(top, bottom);
    // Vertices go in row order: top-left, top-right, bottom-left, bottom-right.
    const GraphQuadVertex vertices[4] = {
        {left, top, uL, vT}, {right, top, uR, vT}, {left, bottom, uL, vB}, {right, bottom, uR, vB}};
    const GraphQuadRecord quad{1, vertices, handle, transFlag};
    // DrawGraphQuadF runs its own checks and draws only for device images. Its result is not
    // passed on, so this path returns 0.
    DrawGraphQuadF(&quad);
    return 0;
}

int DrawGraphRegionStretchedF(float x1, float y1, float x2, float y2, int srcX, int srcY, int width, int height,
                              int handle, int transFlag) {
    if (width <= 0 || height <= 0) return -1;
    // The region becomes a temporary graph that is stretched into place and then released. The
    // result is 0 unless the region graph cannot be made.
    const int region = CreateGraphFromRegion(srcX, srcY, width, height, handle);
    if (region < 0) return -1;
    DrawGraphStretchedF(x1, y1, x2, y2, region, transFlag);
    ReleaseGraphHandle(region);
    return 0;
}

// ---- rotated ----

int DrawGraphRotatedF(float x, float y, double scale, double angle, int handle, int transFlag, int mirrorX,
                      int mirrorY) {
    // sine and cosine are computed in float even in this precise call; only the box arithmetic
    // uses double.
    ImageDraw c;
    int result;
    if (!PrepareImageDraw(handle, DrawChecks, &c, &result)) return result;
    return RunDrawCall(
        NeedsSubtractEmulation(c.onDevice),
        [&] {
            float sine, cosine;
            SinCosFloat(static_cast<float>(angle), &sine, &cosine);
            return RotatedBox<double>(x, y, scale, sine, cosine, c.graph->Width, c.graph->Height);
        },
        [&] {
            // The device draw gets the truncated and the exact position, with a final flag of 0.
            return c.onDevice
                       ? Graphics_Hardware_DrawGraphRotated(DoubleToIntTruncate(x), DoubleToIntTruncate(y), x, y, scale,
                                                            angle, c.graph, c.blend, transFlag, mirrorX, mirrorY, 0)
                       : DrawGraphRotatedOnMemImg(x, y, scale, angle, c.graph, transFlag, mirrorX, mirrorY);
        });
}

// Same as DrawGraphRotatedF, but with the fast sine/cosine, float arithmetic for the box, and the
// fast device and software draws.
int DrawGraphRotatedFastF(float x, float y, float scale, float angle, int handle, int transFlag, int mirrorX,
                          int mirrorY) {
    ImageDraw c;
    int result;
    if (!PrepareImageDraw(handle, DrawChecks, &c, &result)) return result;
    return RunDrawCall(
        NeedsSubtractEmulation(c.onDevice),
        [&] {
            float sine, cosine;
            FastSinCos(angle, &sine, &cosine);
            return RotatedBox<float>(x, y, scale, sine, cosine, c.graph->Width, c.graph->Height);
        },
        [&] {
            return c.onDevice ? Graphics_Hardware_DrawGraphRotatedFast(DoubleToIntTruncate(x), DoubleToIntTruncate(y),
                                                                       x, y, scale, angle, c.graph, c.blend, transFlag,
                                                                       mirrorX, mirrorY, 0)
                              : DrawGraphRotatedFastOnMemImg(x, y, scale, angle, c.graph, transFlag, mirrorX, mirrorY);
        });
}

namespace {

// The rotated-about-point worker in double (precise) or float (fast) arithmetic.
template <class T>
int RotateAboutPoint(T x, T y, T cx, T cy, T sx, T sy, T angle, int handle, int transFlag, int mirrorX, int mirrorY,
                     int integerInput, bool fast) {
    int w = 0, h = 0;
    // Unlike the other workers, the handle is checked before its size is read.
    if (handle < 0 || GetGraphDimensions(handle, &w, &h) < 0) return -1;
    // These defaults, meaning no rotation, are overwritten by either sine/cosine call.
    float sine = 0.0f, cosine = 1.0f;
    if (fast) {
        FastSinCos(static_cast<float>(angle), &sine, &cosine);
    } else {
        SinCosFloat(static_cast<float>(angle), &sine, &cosine);
    }
    const T sn = sine, cs = cosine;
    const T W = static_cast<T>(w), H = static_cast<T>(h);
    // With both rotation and scale, the four corners are placed explicitly. Each corner's offset
    // from the pivot (cx, cy), in graph pixels, is scaled by (sx, sy) and then rotated about (x,
    // y). At 90 degrees (sine 1, cosine 0), turn(px, py) gives (x - py, y + px).
    if (angle != 0 && (sx != 1 || sy != 1)) {
        struct P {
            T x, y;
        };
        auto turn = [&](T px, T py) { return P{x + px * cs - py * sn, y + py * cs + px * sn}; };
        const P tl = turn(-sx * cx, -sy * cy), tr = turn((W - cx) * sx, -sy * cy);
        const P bl = turn(-sx * cx, (H - cy) * sy), br = turn((W - cx) * sx, (H - cy) * sy);
        // DrawGraphToQuadBase expects corners in this clockwise order.
        P q[4] = {tl, tr, br, bl};  // clockwise from the top-left
        if (mirrorX && mirrorY) {
            // Each mirror case reorders the corners so the texture flips while the screen shape
            // stays the same. mirrorX swaps left with right, and mirrorY swaps top with bottom.
            q[0] = br, q[1] = bl, q[2] = tl, q[3] = tr;
        } else if (mirrorX) {
            q[0] = tr, q[1] = tl, q[2] = bl, q[3] = br;
        } else if (mirrorY) {
            q[0] = bl, q[1] = br, q[2] = tr, q[3] = tl;
        }
        // Integer callers get a half-pixel shift unless exact pixel centres are on, to match the
        // integer draw calls' pixel placement.
        if (integerInput && !GraphicsSys.ExactPixelCenters) {
            for (P& p : q) {
                p.x -= static_cast<T>(0.5);
                p.y -= static_cast<T>(0.5);
            }
        }
        auto f = [](T v) { return static_cast<float>(v); };
        // Passes option 1, which only the device quad draw receives.
        return DrawGraphToQuadBase(f(q[0].x), f(q[0].y), f(q[1].x), f(q[1].y), f(q[2].x), f(q[2].y), f(q[3].x),
                                   f(q[3].y), handle, transFlag, 1);
    }
    // With rotation alone, the graph's centre is rotated about the pivot and passed to the rotated
    // draw. For a 64 x 32 graph with pivot (0, 0), the offset is (32, 16); at 90 degrees the
    // centre goes to (x - 16, y + 32).
    if (angle != 0) {
        const T dx = W * static_cast<T>(0.5) - cx, dy = H * static_cast<T>(0.5) - cy;
        const float px = static_cast<float>(x + dx * cs - dy * sn), py = static_cast<float>(y + dy * cs + dx * sn);
        if (fast) return DrawGraphRotatedFastF(px, py, 1.0f, static_cast<float>(angle), handle, transFlag, mirrorX,
                                               mirrorY);
        return DrawGraphRotatedF(px, py, 1.0, static_cast<double>(angle), handle, transFlag, mirrorX, mirrorY);
    }
    if (sx != 1 || sy != 1) {
        // With scale alone, the stretched rectangle starts sx·cx left of x. For x = 100, cx = 10,
        // sx = 2 and w = 64, it runs from 80 to 208; mirroring swaps its ends.
        const T x1 = x - sx * cx, x2 = x1 + W * sx, y1 = y - sy * cy, y2 = y1 + H * sy;
        return DrawGraphStretchedF(static_cast<float>(mirrorX ? x2 : x1), static_cast<float>(mirrorY ? y2 : y1),
                                   static_cast<float>(mirrorX ? x1 : x2), static_cast<float>(mirrorY ? y1 : y2),
                                   handle, transFlag);
    }
    // With no rotation and no scale, the graph's top-left is placed at the pivot offset, and
    // mirroring is passed through.
    return DrawGraphMirroredF(static_cast<float>(x - cx), static_cast<float>(y - cy), handle, transFlag, mirrorX,
                              mirrorY);
}

}  // namespace

int DrawGraphRotatedAboutPointBase(double x, double y, double centerX, double centerY, double scaleX, double scaleY,
                                   double angle, int handle, int transFlag, int mirrorX, int mirrorY,
                                   int integerInput) {
    // The precise form: double arithmetic with SinCosFloat.
    return RotateAboutPoint<double>(x, y, centerX, centerY, scaleX, scaleY, angle, handle, transFlag, mirrorX,
                                    mirrorY, integerInput, false);
}

int DrawGraphRotatedAboutPointFastBase(float x, float y, float centerX, float centerY, float scaleX, float scaleY,
                                       float angle, int handle, int transFlag, int mirrorX, int mirrorY,
                                       int integerInput) {
    // The fast form: float arithmetic with FastSinCos.
    return RotateAboutPoint<float>(x, y, centerX, centerY, scaleX, scaleY, angle, handle, transFlag, mirrorX,
                                   mirrorY, integerInput, true);
}

int DrawGraphRotatedAboutPoint(int x, int y, int centerX, int centerY, double scaleX, double scaleY, double angle,
                               int handle, int transFlag, int mirrorX, int mirrorY) {
    // An identity transform takes the integer mirrored draw directly, without the half-pixel
    // shift.
    if (angle == 0 && scaleX == 1 && scaleY == 1)
        return DrawGraphMirrored(SatAdd(x, -centerX), SatAdd(y, -centerY), handle, transFlag, mirrorX, mirrorY);
    // integerInput 1 enables the half-pixel shift in RotateAboutPoint.
    return DrawGraphRotatedAboutPointBase(x, y, centerX, centerY, scaleX, scaleY, angle, handle, transFlag, mirrorX,
                                          mirrorY, 1);
}

int DrawGraphRotatedAboutPointFast(float x, float y, float centerX, float centerY, float scaleX, float scaleY,
                                   float angle, int handle, int transFlag, int mirrorX, int mirrorY) {
    // The identity case here uses the float mirrored draw.
    if (angle == 0 && scaleX == 1 && scaleY == 1)
        return DrawGraphMirroredF(x - centerX, y - centerY, handle, transFlag, mirrorX, mirrorY);
    // integerInput 0: float input is never shifted by half a pixel.
    return DrawGraphRotatedAboutPointFastBase(x, y, centerX, centerY, scaleX, scaleY, angle, handle, transFlag,
                                              mirrorX, mirrorY, 0);
}

// ---- four corners and quads ----

int DrawGraphToQuadBase(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int handle,
                        int transFlag, int option) {
    ImageDraw c;
    int result;
    if (!PrepareImageDraw(handle, DrawChecks, &c, &result)) return result;
    // Corners come clockwise (top-left, top-right, bottom-right, bottom-left); the draws take them row by row.
    return RunDrawCall(
        NeedsSubtractEmulation(c.onDevice),
        [&] {
            const float xs[4] = {x1, x2, x3, x4}, ys[4] = {y1, y2, y3, y4};
            // The affected box is the bounding box of the four truncated corners, and it is not
            // fitted to the clip here.
            return CornerBox(xs, ys, 4);
        },
        [&] {
            // Swapping the third and fourth corners turns the clockwise input into the row order
            // the quad draws take.
            return c.onDevice ? Graphics_Hardware_DrawGraphToQuad(x1, y1, x2, y2, x4, y4, x3, y3, c.graph, c.blend,
                                                                  transFlag, option)
                              : DrawGraphToQuadOnMemImg(x1, y1, x2, y2, x4, y4, x3, y3, c.graph, transFlag);
        });
}

int DrawGraphToQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int handle,
                    int transFlag) {
    // Option 0 is what callers outside this file get; the rotated-about-point worker passes 1.
    return DrawGraphToQuadBase(x1, y1, x2, y2, x3, y3, x4, y4, handle, transFlag, 0);
}

int DrawGraphQuadF(const GraphQuadRecord* quads) {
    // A null record gives -1 before any check runs.
    if (quads == nullptr) return -1;
    ImageDraw c;
    int result;
    if (!PrepareImageDraw(quads->GraphHandle, AllChecks, &c, &result)) return result;
    if (!c.onDevice) return 0;  // the software renderer has no form of these quads
    return RunDrawCall(
        NeedsSubtractEmulation(true),
        [&] {
            // Each quad has four vertices. No quads, or no vertex array, gives an empty box.
            const int count = quads->QuadCount * 4;
            if (count <= 0 || quads->Vertices == nullptr) return Win32::RECT{0, 0, 0, 0};
            int l = DoubleToIntTruncate(quads->Vertices[0].X), r = l, t = DoubleToIntTruncate(quads->Vertices[0].Y),
                b = t;
            for (int i = 1; i < count; ++i) {
                l = std::min(l, DoubleToIntTruncate(quads->Vertices[i].X));
                r = std::max(r, DoubleToIntTruncate(quads->Vertices[i].X));
                t = std::min(t, DoubleToIntTruncate(quads->Vertices[i].Y));
                b = std::max(b, DoubleToIntTruncate(quads->Vertices[i].Y));
            }
            // The box around all vertices is widened by one pixel on each side, with saturation.
            return Win32::RECT{SatAdd(l, -1), SatAdd(t, -1), SatAdd(r, 1), SatAdd(b, 1)};
        },
        [&] { return Graphics_Hardware_DrawGraphQuadF(quads, c.graph, c.blend); });
}

// ---- tiles ----

TileGrid LayOutTiles(int x1, int y1, int x2, int y2, int originX, int originY, double scale, double angle, int w,
                     int h) {
    // Builds a square grid of n x n tiles, centred on the rectangle and rotated by angle, large
    // enough to cover the rectangle at any angle.
    float sineF, cosineF;
    SinCosFloat(static_cast<float>(angle), &sineF, &cosineF);
    const double sine = sineF, cosine = cosineF;
    // The origin is reduced modulo the tile size, so only its offset within one tile moves the
    // grid.
    const int ox = originX % w, oy = originY % h;
    const Win32::RECT r = OrderedRect(x1, y1, x2, y2);
    const double cx = (static_cast<double>(r.left) + r.right) / 2, cy = (static_cast<double>(r.top) + r.bottom) / 2;
    const double dx = static_cast<double>(r.right) - r.left, dy = static_cast<double>(r.bottom) - r.top;
    // The rectangle's diagonal in pixels; a grid that spans it covers the rectangle whatever the
    // rotation.
    const double d = SqrtFloat(static_cast<float>(dx * dx + dy * dy));
    // The substitute for a non-positive scale is used only for the count; the layout vectors below
    // use the scale as given.
    const double s = scale > 0 ? scale : 0.0001;
    // Tiles are never smaller than a pixel across the diagonal: a tiny scale would ask for billions of them.
    double count = d / (std::min(w, h) * s) + 2;
    const double most = std::floor(d) + 2;
    // The !(<=) form also replaces a NaN count with the cap, which is 802 for d = 800.
    if (!(count <= most)) count = most;
    TileGrid g;
    g.n = static_cast<std::int64_t>(count);
    // An even count is raised by one, so the grid has a middle tile.
    if (g.n % 2 == 0) ++g.n;
    // The grid's top-left, before rotation, is half the grid left of and above the centre, less
    // the origin offset. For n = 27 and w = 32, that is -(ox + 432) times scale.
    const double px = (-ox - static_cast<double>(g.n * w / 2)) * scale;
    const double py = (-oy - static_cast<double>(g.n * h / 2)) * scale;
    g.startX = cx + px * cosine - py * sine;
    g.startY = cy + px * sine + py * cosine;
    // U steps one tile along the rotated x axis, and V steps one tile along the rotated y axis.
    g.ux = w * scale * cosine;
    g.uy = w * scale * sine;
    g.vx = -h * scale * sine;
    g.vy = h * scale * cosine;
    return g;
}

// Narrows the full 0..n tile range to the tiles whose cells can reach the clip.
void VisibleTiles(const TileGrid& g, const Win32::RECT& clip, std::int64_t* i0, std::int64_t* i1, std::int64_t* j0,
                  std::int64_t* j1) {
    *i0 = *j0 = 0;
    *i1 = *j1 = g.n;
    const double det = g.ux * g.vy - g.uy * g.vx;
    // The !(>) form also treats a NaN determinant as having no area.
    if (!(std::fabs(det) > 1e-9)) {  // tiles of no area (a scale of 0) cover no pixel
        *i1 = *j1 = 0;
        return;
    }
    double minI = 0, maxI = 0, minJ = 0, maxJ = 0;
    const double xs[2] = {static_cast<double>(clip.left), static_cast<double>(clip.right)};
    const double ys[2] = {static_cast<double>(clip.top), static_cast<double>(clip.bottom)};
    bool first = true;
    for (double x : xs) {
        for (double y : ys) {
            // The corner in grid units: P = start + i U + j V solved for i and j.
            const double dx = x - g.startX, dy = y - g.startY;
            // Cramer's rule gives the grid coordinates of each clip corner; their minimum and
            // maximum bound the tiles needed.
            const double i = (dx * g.vy - dy * g.vx) / det, j = (g.ux * dy - g.uy * dx) / det;
            if (first || i < minI) minI = i;
            if (first || i > maxI) maxI = i;
            if (first || j < minJ) minJ = j;
            if (first || j > maxJ) maxJ = j;
            first = false;
        }
    }
    // Both bounds keep one tile of margin and are clamped to 0..n. For minI = 3.4 and maxI = 7.2,
    // the range is tiles 2 up to 9.
    auto lower = [&](double v) {
        return v <= 0 ? std::int64_t{0} : std::min<std::int64_t>(g.n, static_cast<std::int64_t>(std::floor(v)) - 1);
    };
    auto upper = [&](double v) {
        return v >= static_cast<double>(g.n) ? g.n : std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(v)) + 1);
    };
    *i0 = std::max<std::int64_t>(0, lower(minI));
    *i1 = upper(maxI);
    *j0 = std::max<std::int64_t>(0, lower(minJ));
    *j1 = upper(maxJ);
}

namespace {

// 2^20, so 1,048,576 tiles.
constexpr std::int64_t TiledDrawLimit = 1 << 20;  // tiles one call draws at most

// Runs draw(P, P + U, P + V, P + U + V) for the tiles with the clip rectangle set to the tiled rectangle. Tiles
// whose cell of the grid cannot reach the clip rectangle are skipped: they would draw nothing, and a huge rectangle
// would otherwise take billions of them.
template <class DrawTile>
int DrawTiles(int x1, int y1, int x2, int y2, int originX, int originY, double scale, double angle,
              const GraphRecord* graph, DrawTile&& draw) {
    const TileGrid g = LayOutTiles(x1, y1, x2, y2, originX, originY, scale, angle, graph->Width, graph->Height);
    const Win32::RECT saved = DrawSettings.Clip;
    const Win32::RECT r = OrderedRect(x1, y1, x2, y2);
    // The clip becomes the ordered tiled rectangle for the tile draws, and it is restored after
    // them.
    SetDrawClipRect(r.left, r.top, r.right, r.bottom);
    // On the device path, the projection is rebuilt after each clip change.
    if (OnHardwarePath()) Begin2DProjection();
    std::int64_t i0 = 0, i1 = g.n, j0 = 0, j1 = g.n;
    // The visible range is taken from the clip as SetDrawClipRect left it.
    VisibleTiles(g, DrawSettings.Clip, &i0, &i1, &j0, &j1);
    // Only tiles far smaller than a pixel over a huge rectangle come this far: they are not drawn.
    if (i1 > i0 && j1 > j0 && (i1 - i0) > TiledDrawLimit / (j1 - j0)) i1 = i0, j1 = j0;
    for (std::int64_t j = j0; j < j1; ++j) {
        for (std::int64_t i = i0; i < i1; ++i) {
            const double px = g.startX + i * g.ux + j * g.vx, py = g.startY + i * g.uy + j * g.vy;
            // The corners are passed in row order: P, P + U, P + V, P + U + V.
            draw(px, py, px + g.ux, py + g.uy, px + g.vx, py + g.vy, px + g.ux + g.vx, py + g.uy + g.vy);
        }
    }
    SetDrawClipRect(saved.left, saved.top, saved.right, saved.bottom);
    if (OnHardwarePath()) Begin2DProjection();
    return 0;
}

}  // namespace

int DrawGraphTiledBase(int x1, int y1, int x2, int y2, int originX, int originY, double scale, double angle,
                       GraphRecord* graph, GraphRecord* blendGraph, int transFlag) {
    // Each tile goes to the device quad draw with option 1, and the tile's result is not checked.
    return DrawTiles(x1, y1, x2, y2, originX, originY, scale, angle, graph,
                     [&](double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
                         auto f = [](double v) { return static_cast<float>(v); };
                         Graphics_Hardware_DrawGraphToQuad(f(ax), f(ay), f(bx), f(by), f(cx), f(cy), f(dx), f(dy),
                                                           graph, blendGraph, transFlag, 1);
                     });
}

int DrawGraphTiledOnMemImg(int x1, int y1, int x2, int y2, int originX, int originY, double scale, double angle,
                           GraphRecord* graph, int transFlag) {
    return DrawTiles(x1, y1, x2, y2, originX, originY, scale, angle, graph,
                     [&](double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
                         // Rotated tiles need the two-triangle quad. Unrotated tiles stay
                         // axis-aligned, so a stretched blit between the first and last corners
                         // covers them.
                         if (angle != 0) {
                             DrawGraphQuadOnMemImg(DoubleToIntTruncate(ax), DoubleToIntTruncate(ay),
                                                   DoubleToIntTruncate(bx), DoubleToIntTruncate(by),
                                                   DoubleToIntTruncate(cx), DoubleToIntTruncate(cy),
                                                   DoubleToIntTruncate(dx), DoubleToIntTruncate(dy), graph, transFlag);
                         } else {
                             DrawGraphStretchedOnMemImg(DoubleToIntTruncate(ax), DoubleToIntTruncate(ay),
                                                        DoubleToIntTruncate(dx), DoubleToIntTruncate(dy), graph,
                                                        transFlag);
                         }
                     });
}

int DrawGraphTiled(int x1, int y1, int x2, int y2, int originX, int originY, double scale, double angle, int handle,
                   int transFlag) {
    ImageDraw c;
    int result;
    // 0 checks: no library, clip, blend-size or movie step.
    if (!PrepareImageDraw(handle, 0, &c, &result)) return result;
    // A rectangle with zero width or height draws nothing and succeeds.
    if (x1 == x2 || y1 == y2) return 0;
    // The rectangle is put in order first: the mask hooks take a reversed one as empty.
    return RunDrawCall(
        NeedsSubtractEmulation(c.onDevice), [&] { return FitDrawRectToClip(OrderedRect(x1, y1, x2, y2)); },
        [&] {
            return c.onDevice
                       ? DrawGraphTiledBase(x1, y1, x2, y2, originX, originY, scale, angle, c.graph, c.blend, transFlag)
                       : DrawGraphTiledOnMemImg(x1, y1, x2, y2, originX, originY, scale, angle, c.graph, transFlag);
        });
}

// ---- user primitives and bitmaps ----

int DrawPrimitive2DWithGraph(const UserVertex2D* vertices, int count, int primitiveType, int handle, int transFlag) {
    // This does not go through PrepareImageDraw, so it has no library, clip or blend checks.
    WaitWhileInactive();
    GraphRecord* graph = nullptr;
    // Without a texture, the path follows the current renderer.
    bool onDevice = OnHardwarePath();
    if (handle != UserPrimitiveNoTexture) {
        graph = GetGraphRecord(handle);
        if (graph == nullptr || graph->Image == nullptr) return -1;
        GraphImage* image = graph->Image;
        // A textured primitive still gets its movie frame refreshed.
        if (image->MovieHandle != -1 && GraphMovieFrameUpdater != nullptr) GraphMovieFrameUpdater(image->MovieHandle, 0);
        onDevice = image->Format.Hardware != 0;
    }
    if (!onDevice) return 0;  // the software renderer has no form of user primitives
    if (vertices == nullptr || count <= 0) return 0;

    const DrawSettingsState& d = DrawSettings;
    // The vertex colours are scaled in a copy only when the draw bright is not white, or a blend
    // mode is set with a parameter other than 255. Otherwise the caller's vertices go straight to
    // the device draw.
    if (d.Bright != 0x00FFFFFF || (d.BlendMode != 0 && d.BlendParam != 255)) {
        const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(UserVertex2D);
        // The block only grows. If allocation fails, the release has already set the size to 0, so
        // the next call tries again.
        if (s_userPrimitiveSize < bytes) {
            ReleaseUserPrimitiveBuffer();
            s_userPrimitiveBlock = DXALLOC(bytes);
            if (s_userPrimitiveBlock == nullptr) return -1;
            s_userPrimitiveSize = bytes;
        }
        auto* copy = static_cast<UserVertex2D*>(s_userPrimitiveBlock);
        std::memcpy(copy, vertices, bytes);
        // The bright value is unpacked as 0x00RRGGBB: 0x00FF8000 gives red 255, green 128 and blue
        // 0.
        const int red = (d.Bright >> 16) & 0xFF, green = (d.Bright >> 8) & 0xFF, blue = d.Bright & 0xFF;
        // With no blend mode the alpha factor is 255. Otherwise it is the blend parameter clamped
        // into 0..255, since it is used as a table index.
        const int alphaScale = d.BlendMode == 0 ? 255 : std::clamp(d.BlendParam, 0, 255);
        for (int i = 0; i < count; ++i) {
            // Each channel is replaced by the table entry for its factor and its own value.
            copy[i].Blue = static_cast<std::uint8_t>(MemImgMulTable[blue][copy[i].Blue]);
            copy[i].Green = static_cast<std::uint8_t>(MemImgMulTable[green][copy[i].Green]);
            copy[i].Red = static_cast<std::uint8_t>(MemImgMulTable[red][copy[i].Red]);
            copy[i].Alpha = static_cast<std::uint8_t>(MemImgMulTable[alphaScale][copy[i].Alpha]);
        }
        // The device draw reads the copy; the caller's array is left unchanged.
        vertices = copy;
    }
    Begin2DProjection();
    return RunDrawCall(
        NeedsSubtractEmulation(true), [] { return DrawSettings.Clip; },
        [&] {
            return Graphics_Hardware_DrawUserPrimitive2D(vertices, count, primitiveType, graph, transFlag, 0, 0, 0, 0);
        });
}

int DrawBitmapAt(int x, int y, const BASEIMAGE* image, int transFlag) {
    // A null bitmap, or a failed conversion, ends the call quietly with 0.
    if (image == nullptr) return 0;
    // The bitmap becomes a temporary graph that is drawn once and then deleted. The draw's result
    // is not passed on.
    const int handle = CreateGraphFromBitmap(image, nullptr, 1, 0);
    if (handle < 0) return 0;
    DrawGraphAt(x, y, handle, transFlag);
    Handle_Delete(handle, 0, 0);
    return 0;
}

}  // namespace RaZod
