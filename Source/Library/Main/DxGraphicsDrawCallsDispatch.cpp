// Forwarding of the image and shape drawing calls to the active Direct3D back end (0 without one).
#include "Library/Main/DxGraphicsDrawCalls.h"

namespace RaZod {

namespace {

// Only the two Direct3D back ends draw; any other back-end type answers 0 without doing anything.
template <class... Params, class... Args>
int Forward(int (*GraphicsBackEnd::*entry)(Params...), Args... args) {
    // The back-end type is read again on every call, so a switch of the active API takes effect on
    // the next draw without any cached state.
    const int api = GraphicsSys.GraphicsApiType;
    // Any back-end type other than the two Direct3D ones, including the software renderer, answers
    // 0 here and never touches the back-end table.
    if (api != GraphicsApi_D3D9 && api != GraphicsApi_D3D11) return 0;
    // Slot 1 of GraphicsBackEnds holds the Direct3D 9 entries and slot 2 the Direct3D 11 entries.
    const GraphicsBackEnd& b = GraphicsBackEnds[api == GraphicsApi_D3D9 ? 1 : 2];
    // entry points to a function-pointer field of GraphicsBackEnd, not to a member function. A
    // back end that left that field null answers 0, as if there were no back end; otherwise each
    // argument converts to the field's own parameter type at the call.
    return b.*entry != nullptr ? (b.*entry)(args...) : 0;
}

}  // namespace

// Both the integer and the float position are passed on unchanged, with integerCoordinates
// alongside, so the back end receives both forms of the position.
int Graphics_Hardware_DrawGraphAt(int x, int y, float xf, float yf, GraphRecord* graph, GraphRecord* blendGraph,
                                  int transFlag, int integerCoordinates) {
    return Forward(&GraphicsBackEnd::DrawGraphAt, x, y, xf, yf, graph, blendGraph, transFlag, integerCoordinates);
}

// Each corner arrives as an integer pair and a float pair, and all are forwarded together with the
// blend graph the caller resolved.
int Graphics_Hardware_DrawGraphStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                                         GraphRecord* graph, GraphRecord* blendGraph, int transFlag,
                                         int integerCoordinates) {
    return Forward(&GraphicsBackEnd::DrawGraphStretched, x1, y1, x2, y2, x1f, y1f, x2f, y2f, graph, blendGraph,
                   transFlag, integerCoordinates);
}

// scale and angle stay double here; the reserved argument is forwarded as given.
int Graphics_Hardware_DrawGraphRotated(int x, int y, float xf, float yf, double scale, double angle,
                                       GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int mirrorX,
                                       int mirrorY, int reserved) {
    return Forward(&GraphicsBackEnd::DrawGraphRotated, x, y, xf, yf, scale, angle, graph, blendGraph, transFlag,
                   mirrorX, mirrorY, reserved);
}

// The same forwarding as the rotated call, but with float scale and angle, which go to the back
// end's DrawGraphRotatedFast field.
int Graphics_Hardware_DrawGraphRotatedFast(int x, int y, float xf, float yf, float scale, float angle,
                                           GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int mirrorX,
                                           int mirrorY, int reserved) {
    return Forward(&GraphicsBackEnd::DrawGraphRotatedFast, x, y, xf, yf, scale, angle, graph, blendGraph, transFlag,
                   mirrorX, mirrorY, reserved);
}

// The corners follow the header's order for this entry (top-left, top-right, bottom-left,
// bottom-right); option is passed through untouched.
int Graphics_Hardware_DrawGraphToQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                      GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int option) {
    return Forward(&GraphicsBackEnd::DrawGraphToQuad, x1, y1, x2, y2, x3, y3, x4, y4, graph, blendGraph, transFlag,
                   option);
}

// Only the record pointer is forwarded; the graph and blend-graph records are looked up by the
// caller.
int Graphics_Hardware_DrawGraphQuadF(const GraphQuadRecord* quads, GraphRecord* graph, GraphRecord* blendGraph) {
    return Forward(&GraphicsBackEnd::DrawGraphQuadF, quads, graph, blendGraph);
}

// All four reserved values travel to the back end as they are.
int Graphics_Hardware_DrawUserPrimitive2D(const UserVertex2D* vertices, int count, int primitiveType,
                                          GraphRecord* graph, int transFlag, int reserved1, int reserved2,
                                          int reserved3, int reserved4) {
    return Forward(&GraphicsBackEnd::DrawUserPrimitive2D, vertices, count, primitiveType, graph, transFlag, reserved1,
                   reserved2, reserved3, reserved4);
}

int Graphics_Hardware_DrawBoxOutline(int x1, int y1, int x2, int y2, std::uint32_t color) {
    return Forward(&GraphicsBackEnd::DrawBoxOutline, x1, y1, x2, y2, color);
}

int Graphics_Hardware_DrawLine(int x1, int y1, int x2, int y2, std::uint32_t color) {
    return Forward(&GraphicsBackEnd::DrawLine, x1, y1, x2, y2, color);
}

// Float corners and fillFlag are forwarded together with the colour.
int Graphics_Hardware_DrawFilledQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                      std::uint32_t color, int fillFlag) {
    return Forward(&GraphicsBackEnd::DrawFilledQuadF, x1, y1, x2, y2, x3, y3, x4, y4, color, fillFlag);
}

// evenWidth and evenHeight reach the back end unchanged, as in the oval call.
int Graphics_Hardware_DrawCircle(int x, int y, int radius, std::uint32_t color, int fillFlag, int evenWidth,
                                 int evenHeight) {
    return Forward(&GraphicsBackEnd::DrawCircle, x, y, radius, color, fillFlag, evenWidth, evenHeight);
}

int Graphics_Hardware_DrawCircleThick(int x, int y, int radius, std::uint32_t color, int thickness) {
    return Forward(&GraphicsBackEnd::DrawCircleThick, x, y, radius, color, thickness);
}

int Graphics_Hardware_DrawOval(int x, int y, int radiusX, int radiusY, std::uint32_t color, int fillFlag,
                               int evenWidth, int evenHeight) {
    return Forward(&GraphicsBackEnd::DrawOval, x, y, radiusX, radiusY, color, fillFlag, evenWidth, evenHeight);
}

int Graphics_Hardware_DrawOvalThick(int x, int y, int radiusX, int radiusY, std::uint32_t color, int thickness) {
    return Forward(&GraphicsBackEnd::DrawOvalThick, x, y, radiusX, radiusY, color, thickness);
}

int Graphics_Hardware_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color,
                                   int fillFlag) {
    return Forward(&GraphicsBackEnd::DrawTriangle, x1, y1, x2, y2, x3, y3, color, fillFlag);
}

// Without a Direct3D back end this answers 0, the same as a back end whose GetPixel field is
// empty.
int Graphics_Hardware_GetPixel(int x, int y) { return Forward(&GraphicsBackEnd::GetPixel, x, y); }

}  // namespace RaZod
