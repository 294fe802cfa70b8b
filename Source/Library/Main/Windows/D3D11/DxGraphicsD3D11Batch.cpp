// The Direct3D 11 back end's 2D vertex batch: the mapped batch buffer, the append rule and the flush (direct,
// or queued to the main thread).
#include "Library/Main/DxModel.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Draw.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Shader.h"
#include "Library/Main/Windows/DxQueuedCall.h"

namespace RaZod {

using namespace Win32;

// The one batch every function here shares: Mapped and Cursor point into the mapped batch buffer,
// Count is the vertices appended since the last flush, and Kind with Topology decide how the next
// flush draws them.
D3D11VertexBatch D3D11Batch;

namespace {

// The vertex type of kind x 3 + variant.
constexpr int kBatchTypes[6] = {0, 1, 2, 3, 4, 0};

// Main-thread half of a queued flush: it runs the flush again with async 0 and the same next kind.
int FlushOnMainThread(int nextKind) { return Graphics_D3D11_FlushVertexBatch(nextKind, 0); }

// Draws the queued vertices: the type's topology, layout, shaders and the batch buffer, then one Draw.
int DrawQueued(int count) {
    D3D11VertexBatch& b = D3D11Batch;
    // Kind 1 with variant 1 gives index 4, so type 4; the layout, shader and stride below all
    // follow that type.
    const int type = Graphics_D3D11_BatchVertexType(b.Kind, D3D11RenderStateCache.Choice.Variant);
    // The buffer is unmapped before the draw reads it. This also leaves Mapped null, so the flush
    // maps it afresh.
    Graphics_D3D11_UnmapBatchBuffer();
    Graphics_D3D11_ApplyPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(b.Topology));
    Graphics_D3D11_ApplyInputLayout(D3D11StandardInputLayouts[type]);
    if (type != 5) {
        Graphics_D3D11_ApplyVertexShader(D3D11StandardVertexShaders[type], 1);
        if (D3D11RenderStateCache.GeometryShader != nullptr) Graphics_D3D11_ApplyGeometryShaderNone();
    } else if (Graphics_D3D11_Shader_Normal3DDraw_Setup() == 0) {
        // On this path the buffer is already unmapped while Count is kept, so the next reserve
        // flushes again.
        return -1;
    }
    Graphics_D3D11_ApplyVertexBuffer(D3D11BatchVertexBuffer, D3D11VertexTypeStrides[type]);
    Graphics_D3D11_CommitPendingStates();
    D3D11Ctx_Draw(static_cast<UINT>(count), 0);
    ++GraphicsSys.DrawCallCount;
    return 0;
}

}  // namespace

// Kind 1 with variant 2 gives index 5, which is type 0. Kind 2, or any pair outside 0..5, also
// gives type 0.
int Graphics_D3D11_BatchVertexType(int kind, int variant) {
    const int index = kind * 3 + variant;
    return index >= 0 && index < 6 ? kBatchTypes[index] : 0;
}

// A type outside 0..7 gives capacity 0, and BatchReserve then returns null for every request.
int Graphics_D3D11_BatchCapacity(int type) {
    return type >= 0 && type < 8 ? D3D11BatchVertexBufferBytes / D3D11VertexTypeStrides[type] : 0;
}

int Graphics_D3D11_MapBatchBuffer() {
    D3D11VertexBatch& b = D3D11Batch;
    if (D3D11BatchVertexBuffer == nullptr) return -1;
    // Only a fresh map rewinds Cursor. While the buffer stays mapped, repeated calls leave the
    // cursor where it is.
    if (b.Mapped == nullptr) {
        D3D11_MAPPED_SUBRESOURCE mapped{};
        if (D3D11Ctx_Map(D3D11BatchVertexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) < 0) return -1;
        b.Mapped = static_cast<std::uint8_t*>(mapped.pData);
        b.Cursor = b.Mapped;
    }
    return 0;
}

int Graphics_D3D11_UnmapBatchBuffer() {
    D3D11VertexBatch& b = D3D11Batch;
    if (b.Mapped != nullptr && D3D11BatchVertexBuffer != nullptr) D3D11Ctx_Unmap_OnMainThread(D3D11BatchVertexBuffer, 0, 0);
    // Mapped and Cursor are cleared even when nothing was mapped, so the next reserve sees no
    // mapping and flushes.
    b.Mapped = nullptr;
    b.Cursor = nullptr;
    return 0;
}

int Graphics_D3D11_FlushVertexBatch(int nextKind, int async) {
    if (async != 0) return RunCall<&FlushOnMainThread>(async, nextKind);
    if (D3D11DeviceInfo.Device == nullptr) return -1;
    D3D11VertexBatch& b = D3D11Batch;
    // A flush reached again while DrawQueued runs returns 0 at once and leaves Count and the
    // mapping alone.
    if (b.Flushing) return 0;
    // With the end-request flag or Suppress set, the queued vertices are dropped: Count is zeroed
    // below without a draw.
    if (b.Count != 0 && !System_GetEndRequestFlag() && !D3D11RenderStateCache.Choice.Suppress) {
        b.Flushing = 1;
        const int result = DrawQueued(b.Count);
        b.Flushing = 0;
        if (result < 0) return -1;
    }
    b.Count = 0;
    // BatchReserve passes 0, so Kind is 0 after its flushes. A negative kind keeps the current
    // one.
    if (nextKind >= 0) b.Kind = nextKind;
    // The map result is ignored: on failure Mapped stays null and BatchReserve returns null.
    Graphics_D3D11_MapBatchBuffer();
    // This is needed when the buffer stayed mapped and nothing was drawn, because MapBatchBuffer
    // then leaves Cursor where it was.
    b.Cursor = b.Mapped;
    return 0;
}

std::uint8_t* Graphics_D3D11_BatchReserve(int topology, int count) {
    D3D11VertexBatch& b = D3D11Batch;
    MV1_FlushPendingModelDraw();
    const int variant = D3D11RenderStateCache.Choice.Variant;
    const int capacity = Graphics_D3D11_BatchCapacity(Graphics_D3D11_BatchVertexType(b.Kind, variant));
    // A triangle list shares a batch only with kind 0; any other topology conflicts only with kind
    // 1.
    const bool otherKind = topology == D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST ? b.Kind != 0 : b.Kind == 1;
    // Using >= keeps the batch from filling up: with capacity 100 and Count 90, a request for 10
    // flushes first.
    if (otherKind || b.Topology != topology || b.Count + count >= capacity || b.Mapped == nullptr) {
        Graphics_D3D11_FlushVertexBatch(0, 0);
        b.Topology = topology;
    }
    // Capacity was read for the kind before the flush. A request that alone reaches it gets null,
    // and so does any request after a failed map.
    if (b.Mapped == nullptr || count >= capacity) return nullptr;
    // The stride follows the kind after any flush: kind 0 with variant 1 is type 1 (28 bytes), so
    // 6 vertices move Cursor 168 bytes.
    const int stride = D3D11VertexTypeStrides[Graphics_D3D11_BatchVertexType(b.Kind, variant)];
    std::uint8_t* out = b.Cursor;
    b.Cursor += count * stride;
    b.Count += count;
    return out;
}

}  // namespace RaZod
