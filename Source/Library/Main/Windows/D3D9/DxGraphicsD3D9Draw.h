// The Direct3D 9 back end's drawing: the draw-state preparation that turns the front end's draw settings into
// device state, the graph draws (at a point, stretched, rotated, on four corners, quad lists, caller vertex lists,
// vertex grids) and the shapes (boxes, lines, triangles, quadrilaterals, circles, ovals, thick outlines).
//
// Main thread only, with the device made and its draw state initialised (Graphics_D3D9_InitializeDrawState).
// Every routine answers -1 without a device. Graph draws append to the 2D batch (DxGraphicsD3D9State.h);
// circles, ovals, thick outlines, filled quadrilaterals, caller vertex lists and vertex grids flush it and draw
// at once. The graph records come from the front end: a hardware graph's draw entries carry their corners and
// tile, and each tile's back-end block is a D3D9GraphTileObjects.
#pragma once

#include <cstdint>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Textures.h"

namespace RaZod {

// The texture a tile draws with, or null.
Win32::IDirect3DBaseTexture9* Graphics_D3D9_TileTexture(const GraphTile* tile);

// The offsets added to the two ends of the spans of thin circles and ovals (start, end). The set-up measures
// them on the device; until it does they stay at -0.5.
extern float D3D9SpanStartOffset;
extern float D3D9SpanEndOffset;

// ---- preparation flags ----

constexpr std::uint32_t D3D9Prep_Trans = 0x1;
constexpr std::uint32_t D3D9Prep_Integer = 0x2;
constexpr std::uint32_t D3D9Prep_Gouraud = 0x8;
constexpr std::uint32_t D3D9Prep_VertexColour = 0x20;
constexpr std::uint32_t D3D9Prep_ForceBlend = 0x40;
constexpr std::uint32_t D3D9Prep_Fog = 0x80;
constexpr std::uint32_t D3D9Prep_KeepPipeline = 0x100;
constexpr std::uint32_t D3D9Prep_Lighting = 0x200;
constexpr std::uint32_t D3D9Prep_Specular = 0x400;
constexpr std::uint32_t D3D9Prep_Z3D = 0x800;
constexpr std::uint32_t D3D9Prep_Address = 0x1000;
constexpr std::uint32_t D3D9Prep_KeepShaders = 0x2000;
constexpr std::uint32_t D3D9Prep_Cull = 0x4000;
constexpr std::uint32_t D3D9Prep_Textured = 0x8000;
constexpr std::uint32_t D3D9Prep_ImageAlpha = 0x10000;
constexpr std::uint32_t D3D9Prep_ImageAlphaTest = 0x20000;

// ---- draw-state preparation ----

// Brings the device to the state the draw settings and the flags ask for, sending only what differs; clears the
// changed flags and stores the flags as the prepared ones.
int Graphics_D3D9_PrepareDrawState(std::uint32_t flags);
// True when a draw with these flags must prepare first (a changed flag is set or the flags differ).
bool Graphics_D3D9_NeedsPrepare(std::uint32_t flags);
int Graphics_D3D9_SelectDrawTexture(Win32::IDirect3DBaseTexture9* texture);
int Graphics_D3D9_SelectBlendTexture(Win32::IDirect3DBaseTexture9* texture, int width, int height);
// Kind 0 cross-fade (params[0]), 1 wipe (border parameter and range), 2 mask.
int Graphics_D3D9_SetBlendGraphKind(int kind, const int* params);
int Graphics_D3D9_ApplyDrawBlendSettings(int blendMode, const int* customBlend, int keepDestAlphaWord,
                                         int imageUsesAlphaTest, int imageHasAlpha);
int Graphics_D3D9_SetAlphaTest(int mode, int reference);
int Graphics_D3D9_SetColourModulate(int flag);
int Graphics_D3D9_SetAlphaModulate(int flag);
int Graphics_D3D9_SetFillFlag(int flag);
int Graphics_D3D9_SetKeepDestAlpha(int flag);
// The front end's blend-graph setting: the graph's first tile as blend texture, or none.
int Graphics_D3D9_ApplyBlendGraphParams(GraphRecord* graph, int kind, const int* params);
// The draw colour of graph draws from the blend mode, parameter and brightness of the draw settings.
int Graphics_D3D9_ApplyBlendAndBrightness();
// Prepares drawing with the caller's shaders (vertex-declaration index < 0: the FVF of the 2D flag).
int Graphics_D3D9_PrepareDrawToShader(std::uint32_t flags, int declarationIndex, int flag2D, int layerFlag);

// ---- graphs ----

int Graphics_D3D9_DrawGraphAt(int x, int y, float fx, float fy, GraphRecord* graph, GraphRecord* blendGraph,
                              int transFlag, int integerFlag);
int Graphics_D3D9_DrawGraphStretched(int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2,
                                     GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int integerFlag);
int Graphics_D3D9_DrawGraphRotated(int x, int y, float fx, float fy, double scale, double angle, GraphRecord* graph,
                                   GraphRecord* blendGraph, int transFlag, int flipX, int flipY);
int Graphics_D3D9_DrawGraphRotatedFast(float fx, float fy, float scale, float angle, GraphRecord* graph,
                                       GraphRecord* blendGraph, int transFlag, int flipX, int flipY);
// Corners top-left, top-right, bottom-left, bottom-right.
int Graphics_D3D9_DrawGraphToQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                   GraphRecord* graph, GraphRecord* blendGraph, int transFlag);
int Graphics_D3D9_DrawGraphToQuadBlended(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                         GraphRecord* graph, GraphRecord* blendGraph, int transFlag);
int Graphics_D3D9_DrawTextureToQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                    const GraphDrawEntry* tile, int simple);
// -1 unless the graph has exactly one tile.
int Graphics_D3D9_DrawGraphQuadF(const GraphQuadRecord* quads, GraphRecord* graph, GraphRecord* blendGraph);
int Graphics_D3D9_DrawUserPrimitive2D(const UserVertex2D* vertices, int count, int primitiveType, GraphRecord* graph,
                                      int transFlag, int settings3D, int tileIndex);
int Graphics_D3D9_DrawVerticesToShader(UserVertex2D* vertices, int count, int primitiveType, GraphRecord* graph,
                                       std::uint32_t flags, int quadFill, int settings3D, int flipU, int flipV,
                                       int tileIndex);
// 0 without a device, -1 for fewer than two vertices per row or two rows.
int Graphics_D3D9_DrawVertexGrid(const UserVertex2D* vertices, int width, int height);

// ---- shapes ----

int Graphics_D3D9_DrawFilledBox(int x1, int y1, int x2, int y2, std::uint32_t colour);
int Graphics_D3D9_DrawBoxOutline(int x1, int y1, int x2, int y2, std::uint32_t colour);
int Graphics_D3D9_DrawLineSegment(int x1, int y1, int x2, int y2, std::uint32_t colour);
int Graphics_D3D9_DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t colour,
                                    int fillFlag);
// Corners along the perimeter.
int Graphics_D3D9_DrawFilledQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                  std::uint32_t colour, int fillFlag);
int G_D3D_DrawCircle(int cx, int cy, int radius, std::uint32_t colour, int fillFlag);
int Graphics_D3D9_DrawCircleThick(int cx, int cy, int radius, std::uint32_t colour, int thickness);
int Graphics_D3D9_DrawOvalShape(int cx, int cy, int rx, int ry, std::uint32_t colour, int fillFlag);
int Graphics_D3D9_DrawOvalShapeThick(int cx, int cy, int rx, int ry, std::uint32_t colour, int thickness);

}  // namespace RaZod
