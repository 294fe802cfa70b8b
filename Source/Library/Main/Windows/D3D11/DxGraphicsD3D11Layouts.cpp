// The Direct3D 11 input layouts (eight standard vertex types, two simple-transfer layouts, six model layouts)
// checked against the vertex-shader code that reads them, and the 2D batch's vertex buffer.
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Draw.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Shader.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11State.h"

namespace RaZod {

using namespace Win32;

// Builds input-element lists for the standard, transfer and model vertex types, then creates each
// input layout against the vertex-shader code that reads it, so the device checks the elements
// against that shader's input signature. The eight standard layouts and two transfer layouts are
// made and released together. The six model layouts form a 2 by 3 table indexed by bump (0-1) and
// skinning (0-2); each is made on demand, after its vertex shader. The 2D batch's dynamic vertex
// buffer is also created and released here.
D3D11InputLayoutTables D3D11InputLayouts;
ID3D11Buffer* D3D11BatchVertexBuffer = nullptr;

namespace {

// Element formats by size: F4, F3 and F2 are 16-, 12- and 8-byte float vectors, and C8 and U8 are
// 4 bytes each; the offsets in the tables below add up these sizes.
constexpr DXGI_FORMAT F4 = DXGI_FORMAT_R32G32B32A32_FLOAT, F3 = DXGI_FORMAT_R32G32B32_FLOAT,
                      F2 = DXGI_FORMAT_R32G32_FLOAT, C8 = DXGI_FORMAT_R8G8B8A8_UNORM, U8 = DXGI_FORMAT_R8G8B8A8_UINT;

// Every element reads input slot 0 as per-vertex data, so each layout is one interleaved stream
// whose offsets count bytes from the start of the vertex.
D3D11_INPUT_ELEMENT_DESC Element(const char* semantic, UINT index, DXGI_FORMAT format, UINT offset) {
    return D3D11_INPUT_ELEMENT_DESC{semantic, index, format, 0, offset, D3D11_INPUT_PER_VERTEX_DATA, 0};
}

// Creates a layout against a vertex shader's code; false on failure.
bool Create(const D3D11_INPUT_ELEMENT_DESC* elements, int count, const D3D11ShaderCodeSlot& code,
            ID3D11InputLayout** out) {
    // An empty code slot fails without calling the device; success also needs a non-null layout,
    // not just a non-negative result.
    if (code.Size == 0) return false;
    return D3D11Dev_CreateInputLayout(elements, static_cast<UINT>(count), code.Code, static_cast<SIZE_T>(code.Size),
                                      out) >= 0 &&
           *out != nullptr;
}

// The first vertex shader of the model shader group of a bump and skinning kind: the unlit vertex shader without
// fog (the model pack's unlit vertex table, index 4 (b + 2s), after 48 + 192 + 72 + 240 + 18 + 6 + 24 + 6 codes).
constexpr int kModelUnlitVertexFirst = 606;
// Kinds sit four shaders apart: bump 1 with skinning 2 gives 606 + 4 * (1 + 4) = 626, and bump 0
// with skinning 0 gives 606.
int ModelLayoutShaderSlot(int bump, int skinning) { return kModelUnlitVertexFirst + 4 * (bump + 2 * skinning); }

}  // namespace

// Writes the elements of a standard type into out and returns their count, or 0 for an unknown
// type; out must hold 9 entries, the most any type writes (types 6 and 9). In type 1 the 16-byte
// position and the 4-byte color put the texture coordinate at 20, giving a 28-byte vertex.
int Graphics_D3D11_StandardLayoutElements(int type, D3D11_INPUT_ELEMENT_DESC* out) {
    int n = 0;
    switch (type) {
        case 0:
            out[n++] = Element("POSITION", 0, F4, 0), out[n++] = Element("COLOR", 0, C8, 16);
            break;
        case 1:
            out[n++] = Element("POSITION", 0, F4, 0), out[n++] = Element("COLOR", 0, C8, 16);
            out[n++] = Element("TEXCOORD", 0, F2, 20);
            break;
        case 2:
        // Type 7 reuses type 2's element list; only the shader code it is created against differs.
        case 7:
            out[n++] = Element("POSITION", 0, F4, 0), out[n++] = Element("COLOR", 0, C8, 16);
            out[n++] = Element("COLOR", 1, C8, 20), out[n++] = Element("TEXCOORD", 0, F2, 24);
            out[n++] = Element("TEXCOORD", 1, F2, 32);
            break;
        case 3:
            out[n++] = Element("POSITION", 0, F3, 0), out[n++] = Element("COLOR", 0, C8, 12);
            break;
        case 4:
            out[n++] = Element("POSITION", 0, F3, 0), out[n++] = Element("COLOR", 0, C8, 12);
            out[n++] = Element("TEXCOORD", 0, F2, 16);
            break;
        case 5:
            out[n++] = Element("POSITION", 0, F3, 0), out[n++] = Element("NORMAL", 0, F3, 12);
            out[n++] = Element("COLOR", 0, C8, 24), out[n++] = Element("COLOR", 1, C8, 28);
            out[n++] = Element("TEXCOORD", 0, F2, 32), out[n++] = Element("TEXCOORD", 1, F2, 40);
            break;
        case 6:
            out[n++] = Element("POSITION", 0, F3, 0), out[n++] = Element("POSITION", 1, F4, 12);
            out[n++] = Element("NORMAL", 0, F3, 28), out[n++] = Element("TANGENT", 0, F3, 40);
            out[n++] = Element("BINORMAL", 0, F3, 52), out[n++] = Element("COLOR", 0, C8, 64);
            out[n++] = Element("COLOR", 1, C8, 68), out[n++] = Element("TEXCOORD", 0, F2, 72);
            out[n++] = Element("TEXCOORD", 1, F2, 80);
            break;
        case 8:
            out[n++] = Element("POSITION", 0, F2, 0), out[n++] = Element("TEXCOORD", 0, F2, 8);
            out[n++] = Element("TEXCOORD", 1, F2, 16);
            break;
        case 9:
            out[n++] = Element("POSITION", 0, F2, 0);
            // TEXCOORD k sits at 8 + 8k, so the last one, k = 7, starts at 64 and the vertex is 72
            // bytes.
            for (UINT k = 0; k < 8; ++k) out[n++] = Element("TEXCOORD", k, F2, 8 + 8 * k);
            break;
        default: break;
    }
    return n;
}

// Every model vertex starts with a 64-byte head. Bump adds 24 bytes of tangent and binormal, and
// each skinning level adds 20 bytes (four 8-bit indices and four float weights). With bump 1 and
// skinning 2 the second index set lands at 88 + 20 = 108 and its weights at 112, and all 12
// elements are written.
int Graphics_D3D11_ModelLayoutElements(int bump, int skinning, D3D11_INPUT_ELEMENT_DESC* out) {
    int n = 0;
    out[n++] = Element("POSITION", 0, F3, 0), out[n++] = Element("NORMAL", 0, F3, 12);
    out[n++] = Element("COLOR", 0, C8, 24), out[n++] = Element("COLOR", 1, C8, 28);
    out[n++] = Element("TEXCOORD", 0, F4, 32), out[n++] = Element("TEXCOORD", 1, F4, 48);
    if (bump) out[n++] = Element("TANGENT", 0, F3, 64), out[n++] = Element("BINORMAL", 0, F3, 76);
    const UINT b = bump ? 88 : 64;
    if (skinning >= 1) out[n++] = Element("BLENDINDICES", 0, U8, b), out[n++] = Element("BLENDWEIGHT", 0, F4, b + 4);
    if (skinning >= 2)
        out[n++] = Element("BLENDINDICES", 1, U8, b + 20), out[n++] = Element("BLENDWEIGHT", 1, F4, b + 24);
    return n;
}

int Graphics_D3D11_CreateBaseInputLayouts() {
    // Releasing first lets a repeated call replace the layouts instead of leaking the old ones.
    Graphics_D3D11_ReleaseBaseInputLayouts();
    Log_AddTextUtf16(u"各種 ID3D11InputLayout の作成.... ");
    if (D3D11_FailingStartUpStep == 7) {  // a test may make this start-up step fail
        Log_AddTextUtf16(u"標準描画用の ID3D11InputLayout の作成に失敗\n");
        return -1;
    }
    D3D11_INPUT_ELEMENT_DESC elements[11];
    for (int type = 0; type < 8; ++type) {
        const int count = Graphics_D3D11_StandardLayoutElements(type, elements);
        // With ARGB vertex colors, each normalized 8-bit color element is read as B8G8R8A8
        // instead; the two transfer layouts have no color element and are left as built.
        if (GraphicsSys.VertexColorArgb)
            for (int k = 0; k < count; ++k)
                if (elements[k].Format == DXGI_FORMAT_R8G8B8A8_UNORM) elements[k].Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        // The first failure returns at once; layouts made before it stay until the next release.
        if (!Create(elements, count, D3D11ShaderCode.StandardVertex[type], &D3D11StandardInputLayouts[type])) {
            Log_AddTextUtf16(u"標準描画用の ID3D11InputLayout の作成に失敗\n");
            return -1;
        }
    }
    int count = Graphics_D3D11_StandardLayoutElements(8, elements);
    if (!Create(elements, count, D3D11ShaderCode.TransferVertex, &D3D11InputLayouts.SimpleTransfer)) {
        Log_AddTextUtf16(u"単純転送用の ID3D11InputLayout の作成に失敗\n");
        return -1;
    }
    count = Graphics_D3D11_StandardLayoutElements(9, elements);
    if (!Create(elements, count, D3D11ShaderCode.TransferVertex8, &D3D11InputLayouts.SimpleTransfer8)) {
        Log_AddTextUtf16(u"テクスチャ座標8個の単純転送用の ID3D11InputLayout の作成に失敗\n");
        return -1;
    }
    Log_AddTextUtf16(u"成功\n");
    return 0;
}

int Graphics_D3D11_ReleaseBaseInputLayouts() {
    if (D3D11DeviceInfo.Device == nullptr) return -1;
    auto release = [](ID3D11InputLayout*& layout) {
        if (layout != nullptr) D3D11Obj_ReleaseInputLayout(layout);
        layout = nullptr;
    };
    for (auto& layout : D3D11StandardInputLayouts) release(layout);
    release(D3D11InputLayouts.SimpleTransfer);
    release(D3D11InputLayouts.SimpleTransfer8);
    return 0;
}

int Graphics_D3D11_InputLayout_Model_Create(int bump, int skinning) {
    // Indices outside the 2 by 3 table are rejected, and a layout that already exists is reused.
    if (D3D11DeviceInfo.Device == nullptr || bump < 0 || bump > 1 || skinning < 0 || skinning > 2) return -1;
    ID3D11InputLayout*& layout = D3D11InputLayouts.Model[bump][skinning];
    if (layout != nullptr) return 0;
    D3D11_INPUT_ELEMENT_DESC elements[12];
    const int count = Graphics_D3D11_ModelLayoutElements(bump, skinning, elements);
    const int slot = ModelLayoutShaderSlot(bump, skinning);
    // The layout is checked against this slot's vertex shader, so that shader is created here when
    // missing, once the model shader code is unpacked; a failed creation leaves the entry null so
    // a later call can retry.
    ID3D11VertexShader*& shader = D3D11Shaders.ModelVertex[slot];
    if (!Graphics_D3D11_ShaderCode_UnpackModel()) return -1;
    const D3D11ShaderCodeSlot& code = D3D11ShaderCode.Model[slot];
    if (shader == nullptr &&
        (code.Size == 0 ||
         D3D11Dev_CreateVertexShader_OnMainThread(code.Code, static_cast<SIZE_T>(code.Size), &shader, 0) < 0 ||
         shader == nullptr)) {
        shader = nullptr;
        Log_AddTextUtf16(u"Graphics_D3D11_InputLayout_Model_Create で頂点シェーダーの作成に失敗しました\n");
        return -1;
    }
    return Create(elements, count, code, &layout) ? 0 : -1;
}

int Graphics_D3D11_ReleaseModelInputLayouts() {
    if (D3D11DeviceInfo.Device == nullptr) return -1;
    for (auto& row : D3D11InputLayouts.Model)
        for (auto& layout : row) {
            if (layout != nullptr) D3D11Obj_ReleaseInputLayout(layout);
            layout = nullptr;
        }
    return 0;
}

int Graphics_D3D11_CreateBatchVertexBuffer() {
    Log_AddTextUtf16(u"標準描画用の頂点バッファの作成.... ");
    // Dynamic usage with CPU write access lets the CPU fill the buffer through mapping; it starts
    // without data.
    const D3D11_BUFFER_DESC desc{D3D11BatchVertexBufferBytes, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER,
                                 D3D11_CPU_ACCESS_WRITE, 0, 0};
    // A forced failure of start-up step 4 skips the creation call entirely.
    if (D3D11_FailingStartUpStep == 4 || D3D11Dev_CreateBuffer(&desc, nullptr, &D3D11BatchVertexBuffer) < 0 ||
        D3D11BatchVertexBuffer == nullptr) {
        D3D11BatchVertexBuffer = nullptr;
        Log_AddTextUtf16(u"失敗\n");
        return -1;
    }
    Log_AddTextUtf16(u"成功\n");
    return 0;
}

int Graphics_D3D11_ReleaseBatchVertexBuffer() {
    // The buffer is unmapped and the batch count zeroed before the release, so no queued vertices
    // outlive the buffer.
    Graphics_D3D11_UnmapBatchBuffer();
    D3D11Batch.Count = 0;
    if (D3D11BatchVertexBuffer != nullptr) D3D11Obj_ReleaseBuffer(D3D11BatchVertexBuffer);
    D3D11BatchVertexBuffer = nullptr;
    return 0;
}

}  // namespace RaZod
