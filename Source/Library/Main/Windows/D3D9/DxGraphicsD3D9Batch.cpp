// The Direct3D 9 back end's 2D vertex batch: three arrays of pre-transformed vertices, the lazy scene, the flush
// (direct, or queued to the main thread) and the room-making rule of every append.
#include <cstring>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"
#include "Library/Main/Windows/DxQueuedCall.h"

namespace RaZod {

using namespace Win32;

// The one batch every function here works on. Format picks one of the three vertex arrays, and
// VertexCount counts the vertices pending in it, all of type PrimitiveType. WritePosition is
// rewound to the start of the current array by every flush, set-up, format change and type change.
D3D9VertexBatch D3D9Batch;

namespace {

// The vertex type of each batch format (its FVF through Graphics_D3D9_ApplyVertexType).
constexpr int kVertexType[3] = {1, 2, 3};

// The base of the current format's array. Every reset of WritePosition points it here, so the next
// vertices overwrite the drawn ones from the start.
std::uint8_t* ArrayStart() { return D3D9Batch.Arrays[D3D9Batch.Format]; }

// Draws the pending vertices (flush step 2b).
void DrawPending() {
    D3D9VertexBatch& b = D3D9Batch;
    // With DrawNothing set, no draw is made and nothing is counted. The callers still reset
    // VertexCount, so the pending vertices are dropped.
    if (b.DrawNothing) return;
    // Formats 0, 1 and 2 select vertex types 1, 2 and 3, and Graphics_D3D9_ApplyVertexType maps
    // those to FVF 0x44, 0x144 and 0x2C4.
    Graphics_D3D9_ApplyVertexType(kVertexType[b.Format]);
    // The primitive count comes from the vertex count. For example, 7 pending vertices of a
    // triangle list draw 7 / 3 = 2 triangles, and the seventh vertex is not drawn. The format's
    // stride steps through the array.
    D3D9Dev_DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(b.PrimitiveType),
                            static_cast<UINT>(Graphics_D3D9_PrimitiveCount(b.PrimitiveType, b.VertexCount)), ArrayStart(),
                            static_cast<UINT>(D3D9BatchStride[b.Format]));
    ++GraphicsSys.DrawCallCount;
}


}  // namespace

// Applies Direct3D's vertex-to-primitive rule for each type. For example, 10 vertices make 5 lines
// as a list, 9 as a strip, and 8 triangles as a strip or fan. Unknown types give 0.
int Graphics_D3D9_PrimitiveCount(int primitiveType, int vertexCount) {
    switch (primitiveType) {
        case D3DPT_POINTLIST: return vertexCount;
        case D3DPT_LINELIST: return vertexCount / 2;
        case D3DPT_LINESTRIP: return vertexCount - 1;
        case D3DPT_TRIANGLELIST: return vertexCount / 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: return vertexCount - 2;
        default: return 0;
    }
}

// A nonzero async runs the call on the main thread through RunCall. Without a device it answers -1
// and keeps the pending vertices. Otherwise the count and write position are reset even when the
// end-request flag stops the draw, so the vertices are then dropped. A scene is begun only when
// none is open.
int Graphics_D3D9_FlushVertexBatch(int async) {
    if (async != 0) return RunCall<&Graphics_D3D9_FlushVertexBatchOnMainThread>(async);
    D3D9VertexBatch& b = D3D9Batch;
    if (D3D9DeviceInfo.Device == nullptr) return -1;
    if (b.VertexCount != 0 && !System_GetEndRequestFlag()) {
        if (!D3D9RenderState.InScene) Graphics_D3D9_BeginScene();
        DrawPending();
    }
    b.VertexCount = 0;
    b.WritePosition = ArrayStart();
    return 0;
}

// Passes async 0 so that the queued call draws directly and does not queue itself again.
int Graphics_D3D9_FlushVertexBatchOnMainThread() { return Graphics_D3D9_FlushVertexBatch(0); }

// Types 0 and 2 share one FVF. A type outside 0–3 answers -1 without touching the device.
int Graphics_D3D9_ApplyVertexType(int type) {
    static constexpr DWORD fvf[4] = {0x144, 0x44, 0x144, 0x2C4};
    if (type < 0 || type > 3) return -1;
    return Graphics_D3D9_ApplyFVF(fvf[type]);
}

// Answers 0 without a device, and 1 when no scene is open (then nothing is called). Otherwise it
// answers EndScene's result. InScene is cleared even when EndScene fails, so the next flush begins
// a new scene.
int Graphics_D3D9_EndScene() {
    if (D3D9DeviceInfo.Device == nullptr) return 0;
    if (!D3D9RenderState.InScene) return 1;
    const HRESULT result = D3D9Dev_EndScene();
    D3D9RenderState.InScene = 0;
    return static_cast<int>(result);
}

namespace {
// The alpha last written into the format-2 vertices. It starts at 255 to match the white that
// Graphics_D3D9_SetupVertexBatch writes.
int g_blendSpecularAlpha = 255;
}

// Byte 23 is the top byte of the four-byte colour at offset 20 of each format-2 vertex. The alpha
// is written into every slot of the array, not only the pending ones, so later appends that keep
// that colour inherit it. An unchanged alpha costs nothing.
void Graphics_D3D9_SetBlendSpecularAlpha(int alpha) {
    if (alpha == g_blendSpecularAlpha) return;
    g_blendSpecularAlpha = alpha;
    for (int k = 0; k < D3D9BatchCapacity[2]; ++k)
        D3D9Batch.Arrays[2][k * D3D9BatchStride[2] + 23] = static_cast<std::uint8_t>(alpha);
}

// Fills the fields that appends do not rewrite. For each vertex of all three formats, it writes
// the floats 0.0 and 1.0 at bytes 8 and 12, and for format 2 it writes 0xFFFFFFFF at bytes 20–23.
// Resetting the cached alpha to 255 keeps Graphics_D3D9_SetBlendSpecularAlpha consistent with that
// white.
void Graphics_D3D9_SetupVertexBatch() {
    g_blendSpecularAlpha = 255;
    D3D9VertexBatch& b = D3D9Batch;
    const float depthAndRhw[2] = {0.0f, 1.0f};
    for (int format = 0; format < 3; ++format)
        for (int k = 0; k < D3D9BatchCapacity[format]; ++k) {
            std::uint8_t* vertex = b.Arrays[format] + k * D3D9BatchStride[format];
            std::memcpy(vertex + 8, depthAndRhw, sizeof depthAndRhw);
            if (format == 2) {
                const std::uint32_t white = 0xFFFFFFFFu;
                std::memcpy(vertex + 20, &white, 4);
            }
        }
    b.VertexCount = 0;
    b.WritePosition = ArrayStart();
}

// A format outside 0–2 is ignored. Only the write position moves to the new array; VertexCount and
// PrimitiveType are left as they are.
void Graphics_D3D9_SelectBatchFormat(int format) {
    D3D9VertexBatch& b = D3D9Batch;
    if (format < 0 || format > 2) return;
    b.Format = format;
    b.WritePosition = ArrayStart();
}

// Pending model draws are flushed first so that they keep their order. Counts of 0 or less, or of
// at least the capacity, give null. A change of type, or an append that would reach the capacity,
// draws the pending vertices and restarts the array. For example, with capacity 100 and 60
// pending, a request for 40 gives 100 ≥ 100, so the batch flushes first. The returned pointer is
// not advanced here, and VertexCount is not raised.
std::uint8_t* Graphics_D3D9_ReserveVertices(int primitiveType, int vertexCount) {
    D3D9VertexBatch& b = D3D9Batch;
    MV1_FlushPendingModelDraw();
    if (vertexCount <= 0 || vertexCount >= D3D9BatchCapacity[b.Format]) return nullptr;
    if (b.PrimitiveType != primitiveType || b.VertexCount + vertexCount >= D3D9BatchCapacity[b.Format]) {
        // Without a device the pending vertices are discarded rather than drawn.
        if (b.VertexCount != 0 && D3D9DeviceInfo.Device != nullptr) {
            Graphics_D3D9_BeginScene();
            DrawPending();
        }
        b.VertexCount = 0;
        b.WritePosition = ArrayStart();
        b.PrimitiveType = primitiveType;
    }
    return b.WritePosition;
}

}  // namespace RaZod
