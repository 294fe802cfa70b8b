// Forwarding of the shader, buffer, constant-buffer and shadow-map handle operations to the active back end.
#include "Library/Main/DxGraphicsShader.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11ShaderHandles.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9ShaderHandles.h"

namespace RaZod {

namespace {
// Each forwarder below reads this value at the moment it is called, so the back end that gets a
// call is the one active at that time.
int Api() { return GraphicsSys.GraphicsApiType; }
}  // namespace

// Both back ends get the same arguments. Any other API value (the software renderer) answers 0, so
// CreateDeviceShader counts the creation as a success without making any device object.
int Graphics_Hardware_CreateShader(ShaderRecord* shader, int kind, const void* code, int size, int option,
                                   int asyncFlag) {
    switch (Api()) {
        case GraphicsApi_D3D9: return Graphics_D3D9_CreateShaderHandle(shader, kind, code, size, option, asyncFlag);
        case GraphicsApi_D3D11: return Graphics_D3D11_CreateShaderHandle(shader, kind, code, size, option, asyncFlag);
        default: return 0;
    }
}

int Graphics_Hardware_ReleaseShader(ShaderRecord* shader) {
    switch (Api()) {
        case GraphicsApi_D3D9: return Graphics_D3D9_ReleaseShaderHandle(shader);
        case GraphicsApi_D3D11: return Graphics_D3D11_ReleaseShaderHandle(shader);
        default: return 0;
    }
}

// On Direct3D 9 this answers -1. The terminate callback ignores the result, so deletion still goes
// ahead.
int Graphics_Hardware_ReleaseConstantBuffer(ConstantBufferRecord* buffer) {
    switch (Api()) {
        case GraphicsApi_D3D9: return -1;
        case GraphicsApi_D3D11: return Graphics_D3D11_ReleaseConstantBufferHandle(buffer);
        default: return 0;
    }
}

// Direct3D 11 uses one update routine for vertex and index buffers, while Direct3D 9 has one for
// each buffer kind.
int Graphics_Hardware_UpdateVertexBuffer(BufferRecord* buffer, int start, const void* data, int count) {
    switch (Api()) {
        case GraphicsApi_D3D9: return Graphics_D3D9_UpdateVertexBufferHandle(buffer, start, data, count);
        case GraphicsApi_D3D11: return Graphics_D3D11_UpdateBufferHandle(buffer, start, data, count);
        default: return 0;
    }
}

int Graphics_Hardware_UpdateIndexBuffer(BufferRecord* buffer, int start, const void* data, int count) {
    switch (Api()) {
        case GraphicsApi_D3D9: return Graphics_D3D9_UpdateIndexBufferHandle(buffer, start, data, count);
        case GraphicsApi_D3D11: return Graphics_D3D11_UpdateBufferHandle(buffer, start, data, count);
        default: return 0;
    }
}

int Graphics_Hardware_ReleaseBufferObjects(BufferRecord* buffer) {
    switch (Api()) {
        case GraphicsApi_D3D9: return Graphics_D3D9_ReleaseBufferHandle(buffer);
        case GraphicsApi_D3D11: return Graphics_D3D11_ReleaseBufferHandle(buffer);
        default: return 0;
    }
}

// Only Direct3D 9 has a shader variant to refresh here; every other API answers 0.
int Graphics_Hardware_RefreshShaderSelection() {
    return Api() == GraphicsApi_D3D9 ? Graphics_D3D9_HwRefreshShaderVariant() : 0;
}

// Only Direct3D 11 uploads shadow-map matrices here; every other API answers 0.
int Graphics_Hardware_ApplyShadowMapTextures() {
    return Api() == GraphicsApi_D3D11 ? Graphics_D3D11_UploadShadowMapMatrices() : 0;
}

// Direct3D 9 makes no device surfaces for shadow maps (nothing creates shadow maps there).
int Graphics_Hardware_ReleaseShadowMap(ShadowMapRecord* shadowMap) {
    // A null record answers 0 as well. The Direct3D 11 release is keyed by the handle number taken
    // from the header, not by the record pointer.
    if (Api() != GraphicsApi_D3D11 || shadowMap == nullptr) return 0;
    return Graphics_D3D11_ReleaseShadowMapTextures(shadowMap->Header.Handle);
}

// The shadow-map terminate callback calls this after emptying a use slot. On Direct3D 9 the blend
// state is refreshed together with the shader variant.
int Graphics_Hardware_RefreshShaderSelectionAfterShadowMap() {
    switch (Api()) {
        case GraphicsApi_D3D9: return Graphics_D3D9_HwRefreshShaderVariantAndBlend();
        case GraphicsApi_D3D11: return Graphics_D3D11_RefreshShaderChoice();
        default: return 0;
    }
}

}  // namespace RaZod
