// The Direct3D 9 device objects of shader, buffer and shadow-map handles, and the user shaders by handle.
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9ShaderHandles.h"

#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Shader.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Textures.h"

namespace RaZod {

using namespace Win32;

static_assert(sizeof(D3D9ShaderObject) <= sizeof(ShaderRecord::BackEndArea));
static_assert(sizeof(D3D9BufferObject) <= sizeof(BufferRecord::BackEndArea));

// Returns null when the record or its back-end area is missing. The buffer form below works the
// same way, and the buffer entries pass that null straight on to the write and release functions.
D3D9ShaderObject* Graphics_D3D9_ShaderObjectOf(ShaderRecord* shader) {
    return shader != nullptr && shader->BackEnd != nullptr ? static_cast<D3D9ShaderObject*>(shader->BackEnd) : nullptr;
}

D3D9BufferObject* Graphics_D3D9_BufferObjectOf(BufferRecord* buffer) {
    return buffer != nullptr && buffer->BackEnd != nullptr ? static_cast<D3D9BufferObject*>(buffer->BackEnd) : nullptr;
}

namespace {
// A creation asked for by a loading thread, run by the main thread.
struct CreateRequest {
    MainThreadRequest Request;
    D3D9ShaderObject* Object;
    int Kind;
    const void* Code;
    int Size;
};
}  // namespace

// The fifth argument is not used. Off a loading thread, or without asyncFlag, the object is made
// at once. Otherwise the arguments are packed into a CreateRequest for the main thread, whose
// callback casts the MainThreadRequest pointer back to the whole request; that cast relies on
// Request being its first member.
int Graphics_D3D9_CreateShaderHandle(ShaderRecord* shader, int kind, const void* code, int size, int, int asyncFlag) {
    D3D9ShaderObject* object = Graphics_D3D9_ShaderObjectOf(shader);
    if (object == nullptr) return -1;
    if (!asyncFlag || !ASyncLoad_IsLoadingThread())
        return Graphics_D3D9_CreateShaderHandleObject(object, kind, code, size, 0);
    // The device belongs to the main thread.
    CreateRequest request{};
    request.Request.RequestCallback = [](MainThreadRequest* q) {
        auto* r = reinterpret_cast<CreateRequest*>(q);
        return Graphics_D3D9_CreateShaderHandleObject(r->Object, r->Kind, r->Code, r->Size, 0);
    };
    request.Object = object;
    request.Kind = kind;
    request.Code = code;
    request.Size = size;
    return ASyncLoad_RequestMainThread(&request.Request);
}

// Answers -1 for a record without a back-end area; otherwise it answers what the object release
// answers.
int Graphics_D3D9_ReleaseShaderHandle(ShaderRecord* shader) {
    D3D9ShaderObject* object = Graphics_D3D9_ShaderObjectOf(shader);
    if (object == nullptr) return -1;
    // A shader the device still holds is taken off first: the state cache must not keep a released object.
    if (object->PixelShader != nullptr && D3D9RenderState.PixelShader == object->PixelShader)
        Graphics_D3D9_ApplyPixelShaderNone(0);
    if (object->VertexShader != nullptr && D3D9RenderState.VertexShader == object->VertexShader)
        Graphics_D3D9_ApplyVertexShaderNone(0);
    return Graphics_D3D9_ReleaseShaderHandleObject(object);
}

int Graphics_D3D9_ReleaseShaderHandleObjects() {
    // The result of each release is ignored, so this always answers 0.
    ForEachShaderRecord([](ShaderRecord* shader) { Graphics_D3D9_ReleaseShaderHandle(shader); });
    return 0;
}

int Graphics_D3D9_RecreateShaderHandleObjects() {
    // Only objects whose code copy is gone are made again, so a handle whose device shader still
    // stands is left alone. Records without code of their own are skipped.
    ForEachShaderRecord([](ShaderRecord* shader) {
        D3D9ShaderObject* object = Graphics_D3D9_ShaderObjectOf(shader);
        if (object != nullptr && shader->Code != nullptr && object->Code == nullptr)
            Graphics_D3D9_CreateShaderHandleObject(object, shader->Kind, shader->Code, shader->CodeSize, 0);
    });
    return 0;
}

int Graphics_D3D9_UpdateVertexBufferHandle(BufferRecord* buffer, int start, const void* data, int count) {
    return Graphics_D3D9_WriteVertexBufferHandleData(Graphics_D3D9_BufferObjectOf(buffer), start, data, count);
}

int Graphics_D3D9_UpdateIndexBufferHandle(BufferRecord* buffer, int start, const void* data, int count) {
    return Graphics_D3D9_WriteIndexBufferHandleData(Graphics_D3D9_BufferObjectOf(buffer), start, data, count);
}

int Graphics_D3D9_ReleaseBufferHandle(BufferRecord* buffer) {
    return Graphics_D3D9_ReleaseBufferHandleObject(Graphics_D3D9_BufferObjectOf(buffer));
}

// The shader is bound with user flag 1, which the cache's none-setters respect when they are
// called with keep 1.
int Graphics_D3D9_ApplyVertexShaderHandle(int handle) {
    ShaderRecord* shader = GetShaderRecord(handle);
    D3D9ShaderObject* object = Graphics_D3D9_ShaderObjectOf(shader);
    if (object == nullptr || shader->Kind != ShaderKind_Vertex || object->VertexShader == nullptr) return -1;
    return Graphics_D3D9_ApplyVertexShader(object->VertexShader, 1);
}

int Graphics_D3D9_ApplyPixelShaderHandle(int handle) {
    ShaderRecord* shader = GetShaderRecord(handle);
    D3D9ShaderObject* object = Graphics_D3D9_ShaderObjectOf(shader);
    if (object == nullptr || shader->Kind != ShaderKind_Pixel || object->PixelShader == nullptr) return -1;
    return Graphics_D3D9_ApplyPixelShader(object->PixelShader, 1);
}

IDirect3DBaseTexture9* Graphics_D3D9_SlotTexture(int handle) {
    GraphRecord* graph = GetGraphRecord(handle);
    // Only a hardware image with at least one hard draw entry has a device texture.
    if (graph == nullptr || graph->Image == nullptr || !graph->Image->Format.Hardware || graph->Draw.Hard.Count < 1)
        return nullptr;
    // The first draw entry's tile answers, so a graph split over several tiles gives only its
    // first texture.
    const D3D9GraphTileObjects* o = Graphics_D3D9_TileObjects(GraphDrawEntries(graph)[0].Tile);
    return o != nullptr ? o->Texture : nullptr;
}

int Graphics_D3D9_HwRefreshShaderVariant() {
    Graphics_D3D9_RecomputeShaderVariantIndex();
    return 0;
}

// Besides recomputing the variant, both cache flags are raised, so the next draw chooses its
// pipeline again and sends state again.
int Graphics_D3D9_HwRefreshShaderVariantAndBlend() {
    Graphics_D3D9_RecomputeShaderVariantIndex();
    D3D9RenderState.PipelineDirty = 1;
    D3D9RenderState.StateChanged = 1;
    return 0;
}

}  // namespace RaZod
