// The Direct3D 11 device objects of shader, buffer and constant-buffer handles, and the user shaders by handle.
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11ShaderHandles.h"

#include "Library/Main/Windows/D3D11/DxGraphicsD3D11State.h"

namespace RaZod {

using namespace Win32;

// These checks stop the build if a back-end object, or the constant buffer's info pointer, would
// not fit in the record's fixed BackEndArea.
static_assert(sizeof(D3D11ShaderObject) <= sizeof(ShaderRecord::BackEndArea));
static_assert(sizeof(D3D11BufferObject) <= sizeof(BufferRecord::BackEndArea));
static_assert(sizeof(D3D11ConstantBufferInfo*) <= sizeof(ConstantBufferRecord::BackEndArea));

// Null when the record or its BackEnd is null, so callers need only one null check.
D3D11ShaderObject* Graphics_D3D11_ShaderObjectOf(ShaderRecord* shader) {
    return shader != nullptr && shader->BackEnd != nullptr ? static_cast<D3D11ShaderObject*>(shader->BackEnd)
                                                           : nullptr;
}

D3D11BufferObject* Graphics_D3D11_BufferObjectOf(BufferRecord* buffer) {
    return buffer != nullptr && buffer->BackEnd != nullptr ? static_cast<D3D11BufferObject*>(buffer->BackEnd)
                                                           : nullptr;
}

// The unnamed int argument is ignored and 0 is passed in its place. A record with no back-end
// object gives -1.
int Graphics_D3D11_CreateShaderHandle(ShaderRecord* shader, int kind, const void* code, int size, int,
                                      int asyncFlag) {
    D3D11ShaderObject* object = Graphics_D3D11_ShaderObjectOf(shader);
    if (object == nullptr) return -1;
    return Graphics_D3D11_CreateShaderHandleObject(object, kind, code, size, 0, asyncFlag);
}

int Graphics_D3D11_ReleaseShaderHandle(ShaderRecord* shader) {
    D3D11ShaderObject* object = Graphics_D3D11_ShaderObjectOf(shader);
    if (object == nullptr) return -1;
    // A shader the context still holds is taken off first: the state cache must not keep a released object.
    D3D11RenderStateCacheState& c = D3D11RenderStateCache;
    // Unbinding the pixel shader also sets ChoiceNeeded, so the next draw chooses a pixel shader
    // again instead of running with none.
    if (object->PixelShader != nullptr && c.PixelShader == object->PixelShader) {
        Graphics_D3D11_ApplyPixelShader(nullptr, 0);
        c.ChoiceNeeded = 1;
    }
    if (object->VertexShader != nullptr && c.VertexShader == object->VertexShader)
        Graphics_D3D11_ApplyVertexShaderNone(0);
    if (object->GeometryShader != nullptr && c.GeometryShader == object->GeometryShader)
        Graphics_D3D11_ApplyGeometryShaderNone();
    return Graphics_D3D11_ReleaseShaderHandleObject(object);
}

// Each record is released in turn and per-record results are ignored, so this always returns 0.
int Graphics_D3D11_ReleaseShaderHandleObjects() {
    ForEachShaderRecord([](ShaderRecord* shader) { Graphics_D3D11_ReleaseShaderHandle(shader); });
    return 0;
}

int Graphics_D3D11_RecreateShaderHandleObjects() {
    ForEachShaderRecord([](ShaderRecord* shader) {
        D3D11ShaderObject* object = Graphics_D3D11_ShaderObjectOf(shader);
        // Only records that kept their code and whose object has no code (released, for example
        // after a device loss) are rebuilt, with async 0. Live objects are left alone, and
        // failures are ignored.
        if (object != nullptr && shader->Code != nullptr && object->Code == nullptr)
            Graphics_D3D11_CreateShaderHandleObject(object, shader->Kind, shader->Code, shader->CodeSize, 0, 0);
    });
    return 0;
}

int Graphics_D3D11_UpdateBufferHandle(BufferRecord* buffer, int start, const void* data, int count) {
    // The record's object may be null; it is passed on as it is.
    return Graphics_D3D11_WriteBufferHandleData(Graphics_D3D11_BufferObjectOf(buffer), start, data, count);
}

int Graphics_D3D11_ReleaseBufferHandle(BufferRecord* buffer) {
    return Graphics_D3D11_ReleaseBufferHandleObject(Graphics_D3D11_BufferObjectOf(buffer));
}

int Graphics_D3D11_ReleaseConstantBufferHandle(ConstantBufferRecord* buffer) {
    if (buffer == nullptr || buffer->BackEnd == nullptr) return -1;
    // A constant buffer's BackEnd holds a pointer to the info pointer rather than the info itself.
    return Graphics_D3D11_ReleaseConstantBufferHandleObject(static_cast<D3D11ConstantBufferInfo**>(buffer->BackEnd));
}

int Graphics_D3D11_ApplyVertexShaderHandle(int handle) {
    ShaderRecord* shader = GetShaderRecord(handle);
    D3D11ShaderObject* object = Graphics_D3D11_ShaderObjectOf(shader);
    // Gives -1 for an unknown handle, a pixel or other kind, or a vertex shader whose device
    // object has not been made.
    if (object == nullptr || object->Kind != ShaderKind_Vertex || object->VertexShader == nullptr) return -1;
    return Graphics_D3D11_ApplyVertexShader(object->VertexShader, 0);
}

int Graphics_D3D11_ApplyPixelShaderHandle(int handle) {
    ShaderRecord* shader = GetShaderRecord(handle);
    D3D11ShaderObject* object = Graphics_D3D11_ShaderObjectOf(shader);
    if (object == nullptr || object->Kind != ShaderKind_Pixel || object->PixelShader == nullptr) return -1;
    return Graphics_D3D11_ApplyPixelShader(object->PixelShader, 0);
}

ID3D11ShaderResourceView* Graphics_D3D11_SlotView(int handle) {
    GraphRecord* graph = GetGraphRecord(handle);
    // Only a hardware image with at least one draw entry has a view, which is that of its first
    // entry's tile. Otherwise the result is null.
    if (graph == nullptr || graph->Image == nullptr || !graph->Image->Format.Hardware || graph->Draw.Hard.Count < 1)
        return nullptr;
    return Graphics_D3D11_TileView(GraphDrawEntries(graph)[0].Tile);
}

// Setting both flags makes the next draw re-choose its shader and re-apply state. Nothing is bound
// here.
int Graphics_D3D11_RefreshShaderChoice() {
    D3D11RenderStateCache.ChoiceNeeded = 1;
    D3D11RenderStateCache.StateChanged = 1;
    return 0;
}

}  // namespace RaZod
