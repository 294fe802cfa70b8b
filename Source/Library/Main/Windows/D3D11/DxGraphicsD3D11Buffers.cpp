// The Direct3D 11 back end's constant buffers (records, the seven standard buffers, uploads and binding), the
// growing general vertex and index buffers with their draws, and the textured-grid strip builder.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Library/Main/DxLog.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Shader.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11StateInternal.h"
#include "Library/Main/Windows/DxSystemWin.h"

namespace RaZod {

using namespace Win32;

// A doubly linked list of every constant-buffer record, newest at Head, with its Count and the
// Standard record slots; links change only under RecordLock.
D3D11ConstantBufferList D3D11ConstantBuffers;
D3D11GeneralBufferState D3D11GeneralBuffers;
// Every size is a multiple of 16, as ConstantBuffer_Create requires; for example, 2592 is 162 rows
// of 16 bytes.
const int D3D11StandardBufferSizes[D3D11Buffer_StandardCount] = {768, 256, 288, 2592, 80, 96, 1280};
// Bytes per vertex for types 0..7. Batch capacity, general-buffer sizes and vertex-buffer binding
// all index this table by type.
const int D3D11VertexTypeStrides[8] = {20, 28, 40, 16, 24, 48, 88, 40};
ID3D11InputLayout* D3D11StandardInputLayouts[8];
ID3D11VertexShader* D3D11StandardVertexShaders[8];

namespace {

// Constant-buffer records are made and deleted from loading threads too.
CriticalSectionRecord& RecordLock() {
    // A function-local static is built once, thread-safely, on first use, so the first thread that
    // locks also initializes it.
    static CriticalSectionRecord lock = [] {
        CriticalSectionRecord r{};
        System_InitializeCriticalSection(&r);
        return r;
    }();
    return lock;
}

// Holds RecordLock for one scope; copying is deleted so each lock pairs with exactly one unlock.
class Locked {
public:
    Locked() { System_LockCriticalSection(&RecordLock(), __FILE__, __LINE__); }
    ~Locked() { System_UnlockCriticalSection(&RecordLock()); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// The header size rounded up to a multiple of 16, so a 40-byte header becomes 48 and Data starts a
// whole number of 16-byte steps into the block.
constexpr int HeaderBytes = (static_cast<int>(sizeof(D3D11ConstantBufferInfo)) + 15) / 16 * 16;

}  // namespace

D3D11ConstantBufferInfo* Graphics_D3D11_ConstantBuffer_Create(int size, int async) {
    // A size below 0 is refused with the same text: the block would be smaller than its header.
    if (size % 16 != 0 || size < 0) {
        Log_AddTextUtf16(u"定数バッファのサイズは１６の倍数である必要があります\n");
        return nullptr;
    }
    // Header and data share one block, so the later Memory_Free on the record frees both.
    auto* block = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(HeaderBytes + size)));
    if (block == nullptr) {
        Log_AddTextUtf16(u"定数バッファ情報を格納するメモリ領域の確保に失敗しました\n");
        return nullptr;
    }
    // Data starts as zeros, and so does any header field not set below.
    std::memset(block, 0, static_cast<std::size_t>(HeaderBytes + size));
    // The buffer is made outside the lock: a loading thread waits here for the main thread, which may itself be
    // making or deleting a record at that moment.
    D3D11_BUFFER_DESC desc{static_cast<UINT>(size), D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    if (D3D11Dev_CreateBuffer_OnMainThread(&desc, nullptr, &buffer, async) != 0) {
        Log_AddTextUtf16(u"定数バッファ用の ID3D11Buffer の作成に失敗しました\n");
        // A buffer handed back despite the failure is released through the same async route that
        // made it.
        if (buffer != nullptr) D3D11Obj_ReleaseBuffer_OnMainThread(buffer, async);
        Memory_Free(block);
        return nullptr;
    }
    auto* record = reinterpret_cast<D3D11ConstantBufferInfo*>(block);
    record->Size = size;
    record->Buffer = buffer;
    record->Data = block + HeaderBytes;
    record->Changed = 0;
    // The lock covers only the list insertion, which puts the new record at Head.
    Locked hold;
    record->Previous = nullptr;
    record->Next = D3D11ConstantBuffers.Head;
    if (record->Next != nullptr) record->Next->Previous = record;
    D3D11ConstantBuffers.Head = record;
    ++D3D11ConstantBuffers.Count;
    return record;
}

// Null is accepted and returns 0. Cached VS and PS slots holding this buffer are cleared first, so
// the cache keeps no pointer to the released buffer.
int Graphics_D3D11_ConstantBuffer_Delete(D3D11ConstantBufferInfo* record) {
    if (record == nullptr) return 0;
    Locked hold;
    D3D11RenderStateCacheState& c = D3D11RenderStateCache;
    for (int i = 0; i < D3D11_CONSTANT_BUFFER_SLOTS; ++i) {
        if (c.VsConstantBuffers[i] == record->Buffer) c.VsConstantBuffers[i] = nullptr;
        if (c.PsConstantBuffers[i] == record->Buffer) c.PsConstantBuffers[i] = nullptr;
    }
    // Released directly, not through the queued form that Create uses.
    if (record->Buffer != nullptr) D3D11Obj_ReleaseBuffer(record->Buffer);
    if (record->Previous != nullptr)
        record->Previous->Next = record->Next;
    else
        D3D11ConstantBuffers.Head = record->Next;
    if (record->Next != nullptr) record->Next->Previous = record->Previous;
    // record is the start of the block, so this frees header and data together.
    Memory_Free(record);
    --D3D11ConstantBuffers.Count;
    return 0;
}

// Uploads the whole of Data (null box) only when Changed is set, then clears the flag; for
// standard buffers, StandardBufferBytes is what sets it.
int Graphics_D3D11_ConstantBuffer_Upload(D3D11ConstantBufferInfo* record) {
    if (record == nullptr || !record->Changed) return 0;
    D3D11Ctx_UpdateSubresource(record->Buffer, 0, nullptr, record->Data, 0, 0);
    record->Changed = 0;
    return 0;
}

int Graphics_D3D11_BindConstantBufferInfos(int first, int count, D3D11ConstantBufferInfo* const* records) {
    // first plus count must fit the slots, so first 2 with count 3 needs at least 5 slots. A null
    // record binds an empty slot.
    if (first < 0 || count < 0 || first + count > D3D11_CONSTANT_BUFFER_SLOTS || records == nullptr) return -1;
    ID3D11Buffer* buffers[D3D11_CONSTANT_BUFFER_SLOTS] = {};
    for (int i = 0; i < count; ++i) buffers[i] = records[i] != nullptr ? records[i]->Buffer : nullptr;
    return Graphics_D3D11_ApplyConstantBuffers(first, count, buffers);
}

int Graphics_D3D11_CreateStandardConstantBuffers() {
    Log_AddTextUtf16(u"各種シェーダー用定数バッファの作成.... ");
    bool made = D3D11_FailingStartUpStep != 6;  // a test may make this start-up step fail
    // Stops at the first failure. The delete then clears every slot, including ones never made,
    // because Delete on null returns 0.
    for (int i = 0; i < D3D11Buffer_StandardCount && made; ++i) {
        D3D11ConstantBuffers.Standard[i] = Graphics_D3D11_ConstantBuffer_Create(D3D11StandardBufferSizes[i], 0);
        made = D3D11ConstantBuffers.Standard[i] != nullptr;
    }
    if (made) {
        Log_AddTextUtf16(u"成功\n");
        return 0;
    }
    Log_AddTextUtf16(u"失敗\n");
    Graphics_D3D11_DeleteStandardConstantBuffers();
    return -1;
}

int Graphics_D3D11_DeleteStandardConstantBuffers() {
    // Each slot is set to null after its delete, so a later create-and-delete cycle starts from
    // empty slots.
    for (D3D11ConstantBufferInfo*& record : D3D11ConstantBuffers.Standard) {
        Graphics_D3D11_ConstantBuffer_Delete(record);
        record = nullptr;
    }
    return 0;
}

std::uint8_t* Graphics_D3D11_StandardBufferBytes(D3D11StandardBuffer which) {
    D3D11ConstantBufferInfo* record = D3D11ConstantBuffers.Standard[which];
    if (record == nullptr) return nullptr;
    // Every call marks the record changed, whether or not the caller then writes; the caller may
    // write up to the record's Size bytes.
    record->Changed = 1;
    return static_cast<std::uint8_t*>(record->Data);
}

// ---- general buffers ----

namespace {

int Grow(ID3D11Buffer*& buffer, int& size, int bytes, UINT bind, const char16_t* failure) {
    // A buffer that is already big enough is kept. Otherwise it is dropped and made again; it is
    // never shrunk.
    if (size >= bytes && buffer != nullptr) return 0;
    D3D11RenderStateCacheState& c = D3D11RenderStateCache;
    if (buffer != nullptr) {
        // A bound vertex buffer is also unbound from slot 0 on the context, while a bound index
        // buffer is only cleared in the cache, back to 16-bit.
        if (bind == D3D11_BIND_VERTEX_BUFFER && c.VertexBuffer == buffer) {
            ID3D11Buffer* none = nullptr;
            const UINT zero = 0;
            D3D11Ctx_IASetVertexBuffers(0, 1, &none, &zero, &zero);
            c.VertexBuffer = nullptr;
        }
        if (bind == D3D11_BIND_INDEX_BUFFER && c.IndexBuffer == buffer) {
            c.IndexBuffer = nullptr;
            c.IndexFormat = DXGI_FORMAT_R16_UINT;
        }
        D3D11Obj_ReleaseBuffer(buffer);
        buffer = nullptr;
        size = 0;
    }
    // Adds 16384 bytes of slack and rounds up to 16: a 1000-byte request makes a 17392-byte
    // buffer, so small later growths reuse it.
    const int width = (bytes + 16384 + 15) / 16 * 16;
    D3D11_BUFFER_DESC desc{static_cast<UINT>(width), D3D11_USAGE_DYNAMIC, bind, D3D11_CPU_ACCESS_WRITE, 0, 0};
    // On failure the buffer stays null and size stays 0, so the next request tries to create it
    // again.
    if (D3D11Dev_CreateBuffer(&desc, nullptr, &buffer) != 0) {
        buffer = nullptr;
        Log_AddFormatUtf16(failure, width);
        return -1;
    }
    size = width;
    return 0;
}

// Only R32_UINT selects the 32-bit buffer; every other format uses the 16-bit one.
ID3D11Buffer*& IndexBuffer(DXGI_FORMAT format) {
    return format == DXGI_FORMAT_R32_UINT ? D3D11GeneralBuffers.IndexBuffer32 : D3D11GeneralBuffers.IndexBuffer16;
}
int& IndexBufferSize(DXGI_FORMAT format) {
    return format == DXGI_FORMAT_R32_UINT ? D3D11GeneralBuffers.IndexBuffer32Size
                                          : D3D11GeneralBuffers.IndexBuffer16Size;
}

// WRITE_DISCARD replaces the whole contents; callers first grow the buffer to hold at least bytes.
int Fill(ID3D11Buffer* buffer, const void* data, std::size_t bytes) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (D3D11Ctx_Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != 0) return -1;
    std::memcpy(mapped.pData, data, bytes);
    D3D11Ctx_Unmap_OnMainThread(buffer, 0, 0);
    return 0;
}

// Steps shared by both general draws: the vertices in the buffer, topology, layout and (with setShader) the
// standard vertex shader of the type.
int PrepareVertices(int type, D3D11_PRIMITIVE_TOPOLOGY topology, const void* vertices, int count, int setShader,
                    bool indexed) {
    // type must be 0..7 to index the stride, layout and shader tables.
    if (type < 0 || type > 7 || vertices == nullptr || count <= 0) return -1;
    // For example, 100 vertices of type 1 take 2800 bytes.
    const int bytes = count * D3D11VertexTypeStrides[type];
    if (Graphics_D3D11_GeneralVertexBuffer_Setup(bytes) < 0) return -1;
    if (Fill(D3D11GeneralBuffers.VertexBuffer, vertices, static_cast<std::size_t>(bytes)) < 0) return -1;
    Graphics_D3D11_ApplyPrimitiveTopology(topology);
    Graphics_D3D11_ApplyInputLayout(D3D11StandardInputLayouts[type]);
    if (setShader) {
        if (type != 5) {
            Graphics_D3D11_ApplyVertexShader(D3D11StandardVertexShaders[type], 1);
        } else if (Graphics_D3D11_Shader_Normal3DDraw_Setup() == 0) {
            return -1;
        }
        // Only indexed draws clear the geometry shader here.
        if (indexed) Graphics_D3D11_ApplyGeometryShaderNone();
    }
    return 0;
}

}  // namespace


int Graphics_D3D11_GeneralVertexBuffer_Setup(int bytes) {
    return Grow(D3D11GeneralBuffers.VertexBuffer, D3D11GeneralBuffers.VertexBufferSize, bytes, D3D11_BIND_VERTEX_BUFFER,
                u"汎用描画用の頂点バッファの作成に失敗しました( サイズ %d byte )\n");
}

int Graphics_D3D11_GeneralIndexBuffer_Setup(int bytes, DXGI_FORMAT format) {
    return Grow(IndexBuffer(format), IndexBufferSize(format), bytes, D3D11_BIND_INDEX_BUFFER,
                u"汎用描画用のインデックスバッファの作成に失敗しました( サイズ %d byte )\n");
}

// The cached binding is reset to none, with 16-bit format, before the release, so the cache keeps
// no released pointer.
int Graphics_D3D11_GeneralIndexBuffer_Release(DXGI_FORMAT format) {
    ID3D11Buffer*& buffer = IndexBuffer(format);
    if (buffer == nullptr) return 0;
    if (D3D11RenderStateCache.IndexBuffer == buffer) {
        D3D11RenderStateCache.IndexBuffer = nullptr;
        D3D11RenderStateCache.IndexFormat = DXGI_FORMAT_R16_UINT;
    }
    D3D11Obj_ReleaseBuffer(buffer);
    buffer = nullptr;
    IndexBufferSize(format) = 0;
    return 0;
}

// Size 0 makes the next Setup call create a new buffer.
int Graphics_D3D11_GeneralVertexBuffer_Release() {
    ID3D11Buffer*& buffer = D3D11GeneralBuffers.VertexBuffer;
    if (buffer == nullptr) return 0;
    if (D3D11RenderStateCache.VertexBuffer == buffer) D3D11RenderStateCache.VertexBuffer = nullptr;
    D3D11Obj_ReleaseBuffer(buffer);
    buffer = nullptr;
    D3D11GeneralBuffers.VertexBufferSize = 0;
    return 0;
}

// The vertices are copied into the general buffer on every call, then bound with the type's stride
// and drawn once from vertex 0.
int Graphics_D3D11_DrawThroughGeneralBuffer(int vertexType, D3D11_PRIMITIVE_TOPOLOGY topology, const void* vertices,
                                            int vertexCount, int setShader) {
    if (D3D11DeviceInfo.Device == nullptr) return -1;
    if (PrepareVertices(vertexType, topology, vertices, vertexCount, setShader, false) < 0) return -1;
    Graphics_D3D11_ApplyVertexBuffer(D3D11GeneralBuffers.VertexBuffer, D3D11VertexTypeStrides[vertexType]);
    Graphics_D3D11_CommitPendingStates();
    D3D11Ctx_Draw(static_cast<UINT>(vertexCount), 0);
    ++GraphicsSys.DrawCallCount;
    return 0;
}

int Graphics_D3D11_DrawIndexedThroughGeneralBuffers(int vertexType, D3D11_PRIMITIVE_TOPOLOGY topology,
                                                    const void* vertices, int vertexCount, const void* indices,
                                                    int indexCount, DXGI_FORMAT indexFormat, int setShader) {
    if (D3D11DeviceInfo.Device == nullptr) return -1;
    if (indices == nullptr || indexCount <= 0) return -1;
    // Any format but R32_UINT counts as 2-byte indices, so 300 16-bit indices fill 600 bytes.
    const int indexSize = indexFormat == DXGI_FORMAT_R32_UINT ? 4 : 2;
    if (PrepareVertices(vertexType, topology, vertices, vertexCount, setShader, true) < 0) return -1;
    const int indexBytes = indexCount * indexSize;
    if (Graphics_D3D11_GeneralIndexBuffer_Setup(indexBytes, indexFormat) < 0) return -1;
    if (Fill(IndexBuffer(indexFormat), indices, static_cast<std::size_t>(indexBytes)) < 0) return -1;
    // The index buffer is bound before the vertex buffer, and both before the commit.
    Graphics_D3D11_ApplyIndexBuffer(IndexBuffer(indexFormat), indexFormat);
    Graphics_D3D11_ApplyVertexBuffer(D3D11GeneralBuffers.VertexBuffer, D3D11VertexTypeStrides[vertexType]);
    Graphics_D3D11_CommitPendingStates();
    D3D11Ctx_DrawIndexed(static_cast<UINT>(indexCount), 0, 0);
    ++GraphicsSys.DrawCallCount;
    return 0;
}

// ---- the textured grid ----

int Graphics_D3D11_BuildGridStrips(int columns, int rows,
                                   int (*draw)(const std::uint16_t* indices, int count, void* context), void* context) {
    // Builds triangle-strip index lists for a columns x rows vertex grid and hands them to draw in
    // batches of at most 1000 indices, or a single row when one row alone is longer.
    if (columns < 2 || rows < 2) return -1;
    // Indices are 16-bit: a grid of more vertices cannot be addressed.
    if (static_cast<long long>(columns) * rows > 65536) return -1;
    constexpr int Limit = 1000;
    // A row longer than the batch limit is drawn alone in a batch of its own size.
    std::vector<std::uint16_t> indices(static_cast<std::size_t>(std::max(Limit, 2 * columns + 2)));
    int count = 0;
    // Each row pair adds 2 * columns indices, a row r+1 vertex then a row r vertex per column;
    // repeated joining indices make degenerate triangles that link the rows into one strip.
    for (int r = 0; r <= rows - 2; ++r) {
        // With 100 columns the rows take 201, 202, 202 and 202 indices; at 807 a fifth row would
        // reach 1009, so the 807 are drawn first.
        if (count > 0 && count + 2 * columns + 2 > Limit) {
            if (draw(indices.data(), count, context) < 0) return -1;
            count = 0;
        }
        // Repeats (r+1) * columns, the first index of the coming row pair, but only when the batch
        // already holds indices.
        if (count > 0) indices[static_cast<std::size_t>(count++)] = static_cast<std::uint16_t>(r * columns + columns);
        for (int c = 0; c < columns; ++c) {
            indices[static_cast<std::size_t>(count++)] = static_cast<std::uint16_t>((r + 1) * columns + c);
            indices[static_cast<std::size_t>(count++)] = static_cast<std::uint16_t>(r * columns + c);
        }
        // The last index is repeated after every row pair but the final one. A 3 x 3 grid gives
        // 3,0,4,1,5,2,2,6,6,3,7,4,8,5, which is 14 indices.
        if (r < rows - 2) {
            indices[static_cast<std::size_t>(count)] = indices[static_cast<std::size_t>(count - 1)];
            ++count;
        }
    }
    if (count > 0 && draw(indices.data(), count, context) < 0) return -1;
    return 0;
}

namespace {

// Carries the grid's vertices and vertex count through the draw callback's context pointer.
struct GridDraw {
    const void* Vertices;
    int VertexCount;
};

// Each batch uploads the full vertex array again as type 1, with its own 16-bit indices, and sets
// the shader.
int DrawGridBatch(const std::uint16_t* indices, int count, void* context) {
    const auto* grid = static_cast<const GridDraw*>(context);
    return Graphics_D3D11_DrawIndexedThroughGeneralBuffers(1, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, grid->Vertices,
                                                           grid->VertexCount, indices, count, DXGI_FORMAT_R16_UINT, 1);
}

}  // namespace

int Graphics_D3D11_DrawTextureToQuadCore(const void* vertices, int columns, int rows) {
    // Without a device this returns 0, not -1, and draws nothing.
    if (D3D11DeviceInfo.Device == nullptr) return 0;
    if (columns < 2 || rows < 2) return -1;
    D3D11StateDetail::Flush();
    // The grid has columns * rows vertices, the same count that BuildGridStrips indexes.
    GridDraw grid{vertices, columns * rows};
    return Graphics_D3D11_BuildGridStrips(columns, rows, &DrawGridBatch, &grid);
}

}  // namespace RaZod
