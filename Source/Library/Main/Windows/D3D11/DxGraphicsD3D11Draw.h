// The Direct3D 11 back end's 2D drawing: the vertex batch in its mapped 64 KB buffer, the draw-state
// preparation with its draw-level setters, the graph draws and the shapes.
//
// Main thread only (a flush may be handed to the main thread with its async flag). Graph and shape draws append
// screen-space vertices (pixels, pixel centres at +0.5) straight into the mapped batch buffer; circles, ovals,
// thick outlines and caller vertex lists draw at once through the general vertex buffer. Every routine answers
// -1 without a device. A tile's back-end block (GraphTile::TextureBlock) is a D3D11GraphTileObjects.
#pragma once

#include <cstdint>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11State.h"

namespace RaZod {

// The objects of one texture tile of a graph image.
struct D3D11GraphTileObjects {
    Win32::ID3D11Texture2D* MultisampleTexture;
    Win32::ID3D11Texture2D* Texture;
    Win32::ID3D11ShaderResourceView* ShaderView;
    Win32::ID3D11RenderTargetView** RenderTargetViews;  // faces x mip levels, index face x mips + mip
    Win32::ID3D11Texture2D* DepthTexture;
    Win32::ID3D11DepthStencilView** DepthStencilViews;  // one per mip level
    Win32::ID3D11ShaderResourceView* DepthShaderView;
};

// The shader view a tile draws with, or null.
Win32::ID3D11ShaderResourceView* Graphics_D3D11_TileView(const GraphTile* tile);

// ---- the 2D vertex batch ----

// The batch: vertices written since the last flush, straight into the mapped batch buffer. Its vertex variant
// (0 untextured, 1 textured, 2 with a blend texture) and its suppress flag are the pipeline choice's
// (D3D11RenderStateCache.Choice).
struct D3D11VertexBatch {
    std::uint8_t* Mapped;  // the mapped buffer, null while unmapped
    std::uint8_t* Cursor;
    int Count;
    int Kind;      // 0: screen-space vertices
    int Topology;  // D3D11_PRIMITIVE_TOPOLOGY of the queued vertices
    std::uint32_t DrawColour;
    std::uint32_t PreparedKey;  // the flags key of the last preparation
    int Flushing;               // a flush is drawing: the state setters it calls must not flush again
};
extern D3D11VertexBatch D3D11Batch;

// The vertex type of a batch kind and variant (0, 1, 2 for kind 0) and the vertices one type holds.
int Graphics_D3D11_BatchVertexType(int kind, int variant);
int Graphics_D3D11_BatchCapacity(int type);

// Draws the batch out (not while the end request or the suppress flag is set), empties it and maps the buffer
// again with write-discard. nextKind >= 0 becomes the batch kind. async: run on the main thread and return that
// run's result.
int Graphics_D3D11_FlushVertexBatch(int nextKind, int async);
// Puts the graph, shape and batch-flush entries into the front end's table (`entry` is GraphicsBackEnds[2]).
void Graphics_D3D11_FillDrawEntries(GraphicsBackEnd* entry);
// Maps the batch buffer with write-discard when it is unmapped.
int Graphics_D3D11_MapBatchBuffer();
// Releases the mapping (shut-down), leaving pointer and cursor null.
int Graphics_D3D11_UnmapBatchBuffer();
// The append rule: room for `count` vertices of a triangle list (topology 4) or line list (2), flushing first
// where the batch holds other vertices or would reach its capacity; the place to write them (cursor and count
// already advanced), or null when the buffer is not mapped.
std::uint8_t* Graphics_D3D11_BatchReserve(int topology, int count);

// ---- draw-state preparation ----

constexpr std::uint32_t D3D11Prep_Trans = 0x1;
constexpr std::uint32_t D3D11Prep_Integer = 0x2;
constexpr std::uint32_t D3D11Prep_Shape = 0x20;
constexpr std::uint32_t D3D11Prep_Fog = 0x80;
constexpr std::uint32_t D3D11Prep_Depth3D = 0x800;
constexpr std::uint32_t D3D11Prep_Address = 0x1000;
constexpr std::uint32_t D3D11Prep_Cull = 0x4000;
constexpr std::uint32_t D3D11Prep_Textured = 0x8000;
constexpr std::uint32_t D3D11Prep_ImageAlpha = 0x10000;
constexpr std::uint32_t D3D11Prep_ImageAlphaTest = 0x20000;

void Graphics_D3D11_PrepareDrawState(std::uint32_t key);
// True when a draw with this key must prepare first (a changed flag is set or the key differs).
bool Graphics_D3D11_NeedsPrepare(std::uint32_t key);
int Graphics_D3D11_SelectDrawTexture(Win32::ID3D11ShaderResourceView* view);
int Graphics_D3D11_SelectBlendTexture(Win32::ID3D11ShaderResourceView* view, int width, int height);
// Kind 0 cross-fade (params[0]), 1 border (border value, border range), 2 mask (no parameter).
int Graphics_D3D11_ApplyBlendGraphParams(int kind, const int* params);
int Graphics_D3D11_ApplyAlphaTestSettings(int mode, int reference);
int Graphics_D3D11_ApplyDrawBlendSettings(int blendMode, const int* userBlend, int alphaTestTexture,
                                          int alphaChannelTexture);
int Graphics_D3D11_ApplyKeepDestAlpha(int flag);
int Graphics_D3D11_ApplyShaderSwitchFloat3(int flag);
int Graphics_D3D11_ApplyShaderSwitchFloat(int flag);
int Graphics_D3D11_ApplyShaderSwitchInt(int flag);

// ---- graphs ----

int Graphics_D3D11_DrawGraphStretched(int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2,
                                      GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int integerFlag);
int Graphics_D3D11_DrawGraphAt(int x, int y, float fx, float fy, GraphRecord* graph, GraphRecord* blendGraph,
                               int transFlag, int integerFlag);
// Corners top-left, top-right, bottom-left, bottom-right.
int Graphics_D3D11_DrawGraphToQuadBlended(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                          GraphRecord* graph, GraphRecord* blendGraph, int transFlag);
int Graphics_D3D11_DrawGraphToQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                    GraphRecord* graph, GraphRecord* blendGraph, int transFlag);
int Graphics_D3D11_DrawTextureToQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                     const GraphDrawEntry* tile);
int Graphics_D3D11_DrawGraphRotated(int x, int y, float fx, float fy, double scale, double angle,
                                    GraphRecord* graph, GraphRecord* blendGraph, int transFlag, int mirrorX,
                                    int mirrorY);
int Graphics_D3D11_DrawGraphRotatedFast(float fx, float fy, float scale, float angle, GraphRecord* graph,
                                        GraphRecord* blendGraph, int transFlag, int mirrorX, int mirrorY);
// Corners in order around the shape.
int Graphics_D3D11_DrawFilledQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                   std::uint32_t colour, int fillFlag);

// ---- shapes ----

// The colour of a shape's vertices: the colour code's channels scaled by the draw colour's, its alpha.
std::uint32_t Graphics_D3D11_ShapeColour(std::uint32_t colourCode);
int Graphics_D3D11_DrawFilledBox(int x1, int y1, int x2, int y2, std::uint32_t colour);
int Graphics_D3D11_DrawBoxOutline(int x1, int y1, int x2, int y2, std::uint32_t colour);
int Graphics_D3D11_DrawLineSegment(int x1, int y1, int x2, int y2, std::uint32_t colour);
int Graphics_D3D11_DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t colour,
                                     int fillFlag);
int Graphics_D3D11_DrawCircle(int cx, int cy, int radius, std::uint32_t colour, int fillFlag);
int Graphics_D3D11_DrawCircleThick(int cx, int cy, int radius, std::uint32_t colour, int thickness);
int Graphics_D3D11_DrawOvalShape(int cx, int cy, int rx, int ry, std::uint32_t colour, int fillFlag);
int Graphics_D3D11_DrawOvalShapeThick(int cx, int cy, int rx, int ry, std::uint32_t colour, int thickness);
// A caller's type-1 vertices of a Direct3D primitive type; -1 for a type without a Direct3D 11 topology.
int Graphics_D3D11_DrawUserPrimitive2D(const UserVertex2D* vertices, int count, int primitiveType,
                                       GraphRecord* graph, int transFlag, int settings3D, int tileIndex);
// -1 unless the graph has exactly one tile.
int Graphics_D3D11_DrawGraphQuadF(const GraphQuadRecord* quads, GraphRecord* graph, GraphRecord* blendGraph);

}  // namespace RaZod
