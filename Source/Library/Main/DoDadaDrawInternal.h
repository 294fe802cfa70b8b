// The glyph drawers behind Font_DrawStringCore and the table of front-end calls they draw through.
//
// FontFrontEnd holds the graphics front end's calls that the front-end glyph drawer makes; it starts out pointing
// at the real calls, and a test may point entries at recorders (and put the table back afterwards). The two
// drawers are called by the string core once per glyph with the glyph's placement in a FontGlyphDraw record.
#pragma once

#include <cstdint>

#include "Library/Main/DoDada.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/RoDizOdu.h"

namespace RaZod {

struct FontFrontEndCalls {
    int (*IsDeviceReady)();
    int (*DrawGraphAt)(int x, int y, int graph, int transFlag);
    int (*DrawGraphAtF)(float x, float y, int graph, int transFlag);
    int (*DrawGraphRegion)(int x, int y, int srcX, int srcY, int width, int height, int graph, int transFlag,
                           int mirrorX, int mirrorY);
    int (*DrawGraphRegionF)(float x, float y, int srcX, int srcY, int width, int height, int graph, int transFlag,
                            int mirrorX, int mirrorY);
    int (*DrawGraphStretchedF)(float x1, float y1, float x2, float y2, int graph, int transFlag);
    int (*DrawGraphRegionStretchedF)(float x1, float y1, float x2, float y2, int srcX, int srcY, int width,
                                     int height, int graph, int transFlag);
    int (*DrawGraphToQuad)(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                           int graph, int transFlag);
    int (*DrawGraphQuadF)(const GraphQuadRecord* quads);
    int (*CreateGraphFromRegion)(int x, int y, int width, int height, int sourceHandle);
    int (*DeleteHandle)(int handle, int deferFlag, int onLoadingThread);
    int (*GetGraphDimensions)(int handle, int* width, int* height);
    int (*SetDrawClipRect)(int left, int top, int right, int bottom);
    int (*ChooseBlendGraphWithBorder)(int handle, int borderParam, int borderRange);
};
extern FontFrontEndCalls FontFrontEnd;
// The real front-end calls (what FontFrontEnd holds at start).
FontFrontEndCalls Font_RealFrontEndCalls();

// One glyph as the string core hands it to a drawer.
struct FontGlyphDraw {
    FontHandleRecord* Font;
    const GlyphCacheEntry* Entry;
    int IntCoords;
    int Px, Py;         // origin with integer coordinates
    float Pxf, Pyf;     // origin with float coordinates
    double Advance;     // pen advance a along the line (scaled pixels)
    double LineOffset;  // line offset l across the lines (scaled pixels)
    double ScaleX, ScaleY;
    int Scaled;  // the scale flag survived set-up
    int Rotated;
    float CentreX, CentreY;
    float Sin, Cos;
    float PixelCentre;  // -0.5 or 0
    int Vertical;
    int X0, Y0, X1, Y1;  // source rectangle in the cache
    std::uint32_t BodyBright, EdgeBright;  // colours for the brightness setter
    std::uint32_t BodyColor, EdgeColor;    // packed colours in the destination's format
};

// Integer positions are summed in 64 bits and kept inside int (texts far off the screen saturate).
inline int Font_SaturateInt(long long v) {
    return v > 0x7FFFFFFFLL ? 0x7FFFFFFF : v < -0x7FFFFFFFLL - 1 ? -0x7FFFFFFF - 1 : static_cast<int>(v);
}

// A double truncated toward zero into int; values beyond int saturate, NaN gives 0.
inline int Font_TruncSaturate(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 0x7FFFFFFF;
    if (v <= -2147483648.0) return -0x7FFFFFFF - 1;
    return static_cast<int>(v);
}

// The brightness setter: stores the low 24 bits as the draw brightness and hands them to the back end or the
// memory-image renderer, only when they differ from the stored value.
void Font_SetDrawBrightness(std::uint32_t value);

// Draws one glyph through the graphics front end.
void Font_DrawGlyphFrontEnd(const FontGlyphDraw& g);
// Draws one glyph of a memory-image cache into dest, inside clip (left, top, right, bottom; right and bottom
// exclusive). Nothing is drawn when dest's pixel size is not the one the screen depth gives.
void Font_DrawGlyphToMemImg(MEMIMG* dest, const int* clip, const FontGlyphDraw& g);

// The body and edge pixel values the string core writes for these colours under the current draw brightness.
void Font_WrittenColours(std::uint32_t color, std::uint32_t edgeColor, std::uint32_t* body, std::uint32_t* edge);

}  // namespace RaZod
