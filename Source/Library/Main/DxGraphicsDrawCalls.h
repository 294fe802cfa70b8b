// The image and shape drawing calls: graphs drawn at a point, stretched, mirrored, as a region, rotated, onto
// four corners, tiled and as user primitives; boxes, lines, circles, ovals and triangles; one pixel read back.
//
// The graphics system must be started (StartGraphicsSystem) and the draw settings are those of DrawSettings: blend
// mode and parameter, brightness, blend graph, clip rectangle and draw target. Every call runs the same steps:
// the clip-empty test, the wait while the window is inactive, the graph's handle check (finishing its pending
// load), the blend-graph check, the movie frame, the 2D projection, the subtract emulation and the mask hooks; then
// it draws through the active Direct3D back end or with the software renderer into the software draw image. Image
// calls choose by their graph's own hardware flag, shape calls by the global one. Main thread only.
#pragma once

#include <cstdint>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"

namespace RaZod {

// One vertex of a DrawGraphQuadF quad: position and texture coordinates (0..1 of the graph's texture).
struct GraphQuadVertex {
    float X, Y, U, V;
};

// Quads with their own texture coordinates: four vertices per quad, top-left, top-right, bottom-left,
// bottom-right.
struct GraphQuadRecord {
    int QuadCount;
    const GraphQuadVertex* Vertices;
    int GraphHandle;
    int TransFlag;
};

// A caller's 2D vertex (28 bytes): position, colour bytes blue, green, red, alpha, texture coordinates.
struct UserVertex2D {
    float X, Y, Z, Rhw;
    std::uint8_t Blue, Green, Red, Alpha;
    float U, V;
};
static_assert(sizeof(UserVertex2D) == 28);

constexpr int UserPrimitiveNoTexture = -5;  // graph handle of DrawPrimitive2DWithGraph without a texture

// ---- image drawing ----

int DrawGraphAt(int x, int y, int graph, int transFlag);
int DrawGraphAtF(float x, float y, int graph, int transFlag);
int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transFlag);
int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int transFlag);
int DrawGraphMirrored(int x, int y, int graph, int transFlag, int mirrorX, int mirrorY);
int DrawGraphMirroredF(float x, float y, int graph, int transFlag, int mirrorX, int mirrorY);
int DrawGraphRegion(int x, int y, int srcX, int srcY, int width, int height, int graph, int transFlag, int mirrorX,
                    int mirrorY);
int DrawGraphRegionF(float x, float y, int srcX, int srcY, int width, int height, int graph, int transFlag,
                     int mirrorX, int mirrorY);
int DrawGraphRegionStretchedF(float x1, float y1, float x2, float y2, int srcX, int srcY, int width, int height,
                              int graph, int transFlag);
int DrawGraphRotatedF(float x, float y, double scale, double angle, int graph, int transFlag, int mirrorX,
                      int mirrorY);
int DrawGraphRotatedFastF(float x, float y, float scale, float angle, int graph, int transFlag, int mirrorX,
                          int mirrorY);
int DrawGraphRotatedAboutPoint(int x, int y, int centerX, int centerY, double scaleX, double scaleY, double angle,
                               int graph, int transFlag, int mirrorX, int mirrorY);
int DrawGraphRotatedAboutPointFast(float x, float y, float centerX, float centerY, float scaleX, float scaleY,
                                   float angle, int graph, int transFlag, int mirrorX, int mirrorY);
// Corners clockwise from the top-left.
int DrawGraphToQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                    int transFlag);
// Direct3D only: the software renderer draws nothing and answers 0.
int DrawGraphQuadF(const GraphQuadRecord* quads);
int DrawGraphTiled(int x1, int y1, int x2, int y2, int originX, int originY, double scale, double angle, int graph,
                   int transFlag);
// Direct3D only: the software renderer draws nothing and answers 0.
int DrawPrimitive2DWithGraph(const UserVertex2D* vertices, int count, int primitiveType, int graph, int transFlag);
// Draws a base image at (x, y) through a temporary graph; always 0.
int DrawBitmapAt(int x, int y, const BASEIMAGE* image, int transFlag);

// The shared workers.
int DrawGraphToQuadBase(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                        int transFlag, int option);
int DrawGraphRotatedAboutPointBase(double x, double y, double centerX, double centerY, double scaleX,
                                   double scaleY, double angle, int graph, int transFlag, int mirrorX, int mirrorY,
                                   int integerInput);
int DrawGraphRotatedAboutPointFastBase(float x, float y, float centerX, float centerY, float scaleX, float scaleY,
                                       float angle, int graph, int transFlag, int mirrorX, int mirrorY,
                                       int integerInput);
int DrawGraphTiledBase(int x1, int y1, int x2, int y2, int originX, int originY, double scale, double angle,
                       GraphRecord* graph, GraphRecord* blendGraph, int transFlag);

// Software paths: the software draw image is the target, the graph's image the source.
int DrawGraphAtOnMemImg(int x, int y, GraphRecord* graph, int transFlag);
int DrawGraphStretchedOnMemImg(int x1, int y1, int x2, int y2, GraphRecord* graph, int transFlag);
// Corners top-left, top-right, bottom-left, bottom-right.
int DrawGraphQuadOnMemImg(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GraphRecord* graph,
                          int transFlag);
int DrawGraphToQuadOnMemImg(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                            GraphRecord* graph, int transFlag);
int DrawGraphRotatedOnMemImg(float x, float y, double scale, double angle, GraphRecord* graph, int transFlag,
                             int mirrorX, int mirrorY);
int DrawGraphRotatedFastOnMemImg(float x, float y, float scale, float angle, GraphRecord* graph, int transFlag,
                                 int mirrorX, int mirrorY);
int DrawGraphTiledOnMemImg(int x1, int y1, int x2, int y2, int originX, int originY, double scale, double angle,
                           GraphRecord* graph, int transFlag);

// Releases the work buffer of DrawPrimitive2DWithGraph (graphics shutdown).
void ReleaseUserPrimitiveBuffer();

// ---- shapes ----

int DrawBoxShape(int x1, int y1, int x2, int y2, std::uint32_t color, int fillFlag);
int DrawFilledBox(int x1, int y1, int x2, int y2, std::uint32_t color);
int DrawBoxOutline(int x1, int y1, int x2, int y2, std::uint32_t color);
int DrawLineSegment(int x1, int y1, int x2, int y2, std::uint32_t color, int thickness);
int DrawThickLine(int x1, int y1, int x2, int y2, std::uint32_t color, int thickness);
int DrawCircleShape(int x, int y, int radius, std::uint32_t color, int fillFlag, int thickness);
int DrawOvalShape(int x, int y, int radiusX, int radiusY, std::uint32_t color, int fillFlag, int thickness);
int DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fillFlag);
// The raw pixel of the draw target at (x, y); -1 outside it or for a screen depth other than 16 or 32.
int GetDrawTargetPixel(int x, int y);

// One row of the span table of the thick outlines.
struct ThickSpanRow {
    std::int16_t OuterLeft, OuterRight, InnerLeft, InnerRight;
    std::int16_t Flags;  // bit 0 outer left, 1 outer right, 2 inner left, 3 inner right set
};
static_assert(sizeof(ThickSpanRow) == 10);
constexpr int ThickSpan_OuterLeft = 1, ThickSpan_OuterRight = 2, ThickSpan_InnerLeft = 4, ThickSpan_InnerRight = 8;

// Fill rows clip top .. clip bottom - 1 of table (indexed by y, zeroed by the caller).
int ComputeThickCircleSpans(int x, int y, int radius, int thickness, ThickSpanRow* table);
// -1 when a radius of the inner or the outer oval is 0 or less (nothing is written then).
int ComputeThickOvalSpans(int x, int y, int radiusX, int radiusY, int thickness, ThickSpanRow* table);
// The integer ellipse walk: visit(k, e) for row offset k and extent e. innerWalk ends every row of a wide
// ellipse with its innermost extent.
template <class Visit>
void WalkEllipse(int radiusX, int radiusY, bool innerWalk, Visit&& visit);

int DrawCircleOnMemImg(int x, int y, int radius, std::uint32_t color, int fillFlag, int evenWidth, int evenHeight);
int DrawOvalOnMemImg(int x, int y, int radiusX, int radiusY, std::uint32_t color, int fillFlag, int evenWidth,
                     int evenHeight);
int DrawThickCircleOnMemImg(int x, int y, int radius, std::uint32_t color, int thickness);
int DrawThickOvalOnMemImg(int x, int y, int radiusX, int radiusY, std::uint32_t color, int thickness);
int DrawFilledBoxOnMemImg(int x1, int y1, int x2, int y2, std::uint32_t color);
int DrawLineOnMemImg(int x1, int y1, int x2, int y2, std::uint32_t color);
int DrawBoxOutlineOnMemImg(int x1, int y1, int x2, int y2, std::uint32_t color);
int DrawFilledQuadOnMemImg(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, std::uint32_t color,
                           int fillFlag);
int DrawTriangleOnMemImg(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fillFlag);

// ---- dispatch to the active Direct3D back end (0 without one) ----

int Graphics_Hardware_DrawGraphAt(int x, int y, float xf, float yf, GraphRecord* graph, GraphRecord* blendGraph,
                                  int transFlag, int integerCoordinates);
int Graphics_Hardware_DrawGraphStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                                         GraphRecord* graph, GraphRecord* blendGraph, int transFlag,
                                         int integerCoordinates);
int Graphics_Hardware_DrawGraphRotated(int x, int y, float xf, float yf, double scale, double angle,
                                       GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int mirrorX,
                                       int mirrorY, int reserved);
int Graphics_Hardware_DrawGraphRotatedFast(int x, int y, float xf, float yf, float scale, float angle,
                                           GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int mirrorX,
                                           int mirrorY, int reserved);
// Corners top-left, top-right, bottom-left, bottom-right.
int Graphics_Hardware_DrawGraphToQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                      GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int option);
int Graphics_Hardware_DrawGraphQuadF(const GraphQuadRecord* quads, GraphRecord* graph, GraphRecord* blendGraph);
int Graphics_Hardware_DrawUserPrimitive2D(const UserVertex2D* vertices, int count, int primitiveType,
                                          GraphRecord* graph, int transFlag, int reserved1, int reserved2,
                                          int reserved3, int reserved4);
int Graphics_Hardware_DrawBoxOutline(int x1, int y1, int x2, int y2, std::uint32_t color);
int Graphics_Hardware_DrawLine(int x1, int y1, int x2, int y2, std::uint32_t color);
int Graphics_Hardware_DrawFilledQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                      std::uint32_t color, int fillFlag);
int Graphics_Hardware_DrawCircle(int x, int y, int radius, std::uint32_t color, int fillFlag, int evenWidth,
                                 int evenHeight);
int Graphics_Hardware_DrawCircleThick(int x, int y, int radius, std::uint32_t color, int thickness);
int Graphics_Hardware_DrawOval(int x, int y, int radiusX, int radiusY, std::uint32_t color, int fillFlag,
                               int evenWidth, int evenHeight);
int Graphics_Hardware_DrawOvalThick(int x, int y, int radiusX, int radiusY, std::uint32_t color, int thickness);
int Graphics_Hardware_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color,
                                   int fillFlag);
int Graphics_Hardware_GetPixel(int x, int y);

// The movie layer's frame update of a graph that shows a movie (movie handle, flag); until it is filled no graph
// carries a movie and nothing is called.
using GraphMovieFrameUpdateFunction = int (*)(int movieHandle, int flag);
extern GraphMovieFrameUpdateFunction GraphMovieFrameUpdater;

// ---- the ellipse walk ----

template <class Visit>
void WalkEllipse(int radiusX, int radiusY, bool innerWalk, Visit&& visit) {
    using I = std::int64_t;
    if (radiusX < 1 || radiusY < 1) return;
    const bool tall = radiusX < radiusY;
    const I L = tall ? radiusY : radiusX;
    const I S = tall ? radiusX : radiusY;
    const I M = L * L / S;
    if (tall) {
        I A = S, e = 0, k, P, Q;
        if (L >= 2) {
            k = L;
            P = 5 - 2 * L;
            Q = 3 - 4 * L;
        } else {
            k = 0;
            P = 3;
            Q = 1;
        }
        while (k >= 0) {
            // A run of steps that neither visit nor widen the extent is taken at once (thin ellipses
            // would otherwise step about L * L / S times).
            if (P < 0) {
                const I c = 4 * e + 2;
                I j = (-P + c - 1) / c;
                const I byA = (M - A - 1) / S;
                if (byA < j) j = byA;
                if (j > 1) {
                    P += (j - 1) * c;
                    Q += (j - 1) * 4 * e;
                    A += (j - 1) * S;
                }
            }
            I A2 = A + S, e2 = e;
            if (A2 >= M) {
                A2 -= M;
                e2 = e + 1;
            }
            if (P < 0) {
                P += 4 * e2 + 2;
                Q += 4 * e2;
                A = A2;
                e = e2;
            } else {
                visit(k, e);
                --k;
                if (Q < 0) {
                    P += 4 * (e2 - k) + 2;
                    Q += 4 * (e2 - k) + 2;
                    A = A2;
                    e = e2;
                } else {
                    Q += 2 - 4 * k;
                    P -= 4 * k;
                }
            }
        }
        return;
    }
    visit(I{0}, L);
    const I f = S >= M ? 1 : 0;
    I A = f ? S - M : S, k = f, e = L, P, Q;
    bool pending;
    if (L >= 2) {
        Q = 3 - 4 * L + 4 * f;
        P = 5 - 2 * L + 4 * f;
        pending = f != 0;
    } else {
        Q = 1 + 4 * f;
        P = 3 + 4 * f;
        pending = true;
        e = 0;
    }
    while (e > 0) {
        if (pending) visit(k, e);
        if (P < 0) {  // as in the tall walk: steps that change neither k nor e, taken at once
            const I c = 4 * k + 2;
            I j = (-P + c - 1) / c;
            const I byA = (M - A - 1) / S;
            if (byA < j) j = byA;
            if (j > 1) {
                P += (j - 1) * c;
                Q += (j - 1) * 4 * k;
                A += (j - 1) * S;
                pending = false;
            }
        }
        I A2 = A + S, k2 = k;
        if (A2 >= M) {
            A2 -= M;
            k2 = k + 1;
        }
        if (P < 0) {
            Q += 4 * k2;
            P += 4 * k2 + 2;
            A = A2;
            pending = k2 != k;
            k = k2;
        } else {
            --e;
            if (Q < 0) {
                P += 4 * (k2 - e) + 2;
                Q += 4 * (k2 - e) + 2;
                A = A2;
                pending = innerWalk || k2 != k;
                k = k2;
            } else {
                Q += 2 - 4 * e;
                P -= 4 * e;
                pending = innerWalk;
            }
        }
    }
    visit(k, I{0});
}

}  // namespace RaZod
