// The standard 2D pixel shaders' lean copies: the same code with the parts that do nothing under the present
// pixel parameters switched off (the alpha test that passes every pixel, a black additive colour, the
// alpha-multiplied colour switch off), made on first use and drawn with only while those parameters hold.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Shader.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11StateInternal.h"
#include "Platform/Win32/d3d9/D3D9ShaderCode.h"

namespace RaZod {

using namespace Win32;
using namespace D3D11StateDetail;

namespace {

constexpr int kCopyKinds = 8;  // by the mask of parts dropped; 0 is the full shader

struct CopySlot {
    ID3D11PixelShader* Shader;
    bool Failed;  // the copy could not be made: the full shader draws
};
CopySlot g_untextured[14][kCopyKinds];
CopySlot g_textured[4][56][kCopyKinds];

CopySlot* CopiesOf(int table, int index) {
    if (table == D3D11PixelTable_Untextured) return index >= 0 && index < 14 ? g_untextured[index] : nullptr;
    if (table < D3D11PixelTable_Textured || table > D3D11PixelTable_BlendGraph2 || index < 0 || index >= 56) return nullptr;
    return g_textured[table - 1][index];
}

const D3D11ShaderCodeSlot* CodeOf(int table, int index) {
    if (table == D3D11PixelTable_Untextured) return &D3D11ShaderCode.UntexturedPixel[index];
    return &D3D11ShaderCode.TexturedPixel[(table - 1) * 56 + index];
}

const char* const kDropNames[3] = {"DROP_ALPHA_TEST", "DROP_ADDITIVE_COLOR", "DROP_ALPHA_MULTIPLIED"};

// The code of a copy: the full code's body after the defines of the dropped parts. Empty when the full code is
// not pixel code of ours or names none of the switches (a copy would draw as the full shader does).
std::vector<DWORD> CopyCode(const D3D11ShaderCodeSlot& slot, int drops) {
    if (slot.Code == nullptr || slot.Size < 20) return {};
    std::vector<DWORD> words(static_cast<std::size_t>(slot.Size) / 4 + 2, 0);
    std::memcpy(words.data(), slot.Code, static_cast<std::size_t>(slot.Size));
    // Pixel code: magic, stage, no inputs, the body's length, the body and its NUL, all inside the slot.
    if (words[1] != D3D9::ShaderStagePixel || words[2] != 0 || std::size_t{words[3]} + 17 > std::size_t(slot.Size))
        return {};
    std::vector<const char*> names;
    for (int k = 0; k < 3; ++k)
        if (drops & 1 << k) names.push_back(kDropNames[k]);
    return D3D9::CodeWithSwitches(words.data(), names);
}

// The pixel parameters as the next upload sends them (read only: the buffer is not marked changed).
const std::uint8_t* PixelParams() {
    const D3D11ConstantBufferInfo* record = D3D11ConstantBuffers.Standard[D3D11Buffer_PixelParams];
    return record != nullptr ? static_cast<const std::uint8_t*>(record->Data) : nullptr;
}

}  // namespace

int Graphics_D3D11_Pixel2DDrops(int general, const std::uint8_t* params) {
    if (params == nullptr) return 0;
    float alphaMultiplied = 0, alphaRef = 0, additive[3] = {};
    int mode = 0;
    std::memcpy(&alphaMultiplied, params + 16, 4);
    std::memcpy(&alphaRef, params + 20, 4);
    std::memcpy(&mode, params + 32, 4);
    std::memcpy(additive, params + 64, 12);
    int drops = 0;
    // The shaders' alpha lies in 0-255 after its rounding: "greater" passes every pixel under a reference that
    // rounds below 0 (the one the pipeline sets with the test off); the general test under a mode that is none
    // of the comparisons.
    if (general ? mode < 1 || mode > 7 : std::floor(alphaRef * 255.0f + 0.5f) < 0.0f) drops |= D3D11Pixel2D_DropAlphaTest;
    if (additive[0] == 0.0f && additive[1] == 0.0f && additive[2] == 0.0f) drops |= D3D11Pixel2D_DropAdditiveColor;
    if (alphaMultiplied == 0.0f) drops |= D3D11Pixel2D_DropAlphaMultiplied;
    return drops;
}

ID3D11PixelShader* Graphics_D3D11_ChoosePixel2DShader(int table, int index) {
    return Graphics_D3D11_Pixel2DShader(table, index, Graphics_D3D11_Pixel2DDrops(index & 1, PixelParams()));
}

ID3D11PixelShader* Graphics_D3D11_Pixel2DShader(int table, int index, int drops) {
    CopySlot* copies = CopiesOf(table, index);
    if (copies == nullptr) return nullptr;
    ID3D11PixelShader* full = table == D3D11PixelTable_Untextured ? D3D11PixelShaders.Untextured[index]
                                                                  : D3D11PixelShaders.Textured[table - 1][index];
    drops &= kCopyKinds - 1;
    if (full == nullptr || drops == 0) return full;
    CopySlot& copy = copies[drops];
    if (copy.Shader == nullptr && !copy.Failed) {
        const std::vector<DWORD> code = CopyCode(*CodeOf(table, index), drops);
        if (code.empty() ||
            D3D11Dev_CreatePixelShader_OnMainThread(code.data(), code.size() * 4, &copy.Shader, 0) < 0 ||
            copy.Shader == nullptr) {
            copy.Shader = nullptr;
            copy.Failed = true;
        }
    }
    return copy.Shader != nullptr ? copy.Shader : full;
}

void Graphics_D3D11_CommitPixel2DShader() {
    auto& c = C();
    if (!c.PixelShaderStandard || c.PixelShader == nullptr) return;
    const int table = c.Choice.Table;
    const int index = c.Choice.Index % (table == D3D11PixelTable_Untextured ? 14 : 56);
    const CopySlot* copies = CopiesOf(table, index);
    if (copies == nullptr) return;
    // Only while the bound shader is the choice's, full or a copy.
    bool chosen = c.PixelShader == Graphics_D3D11_Pixel2DShader(table, index, 0);
    for (int k = 1; k < kCopyKinds && !chosen; ++k) chosen = c.PixelShader == copies[k].Shader;
    if (!chosen) return;
    ID3D11PixelShader* want = Graphics_D3D11_ChoosePixel2DShader(table, index);
    if (want == c.PixelShader) return;
    D3D11Ctx_PSSetShader(want, nullptr, 0);
    c.PixelShader = want;
}

void Graphics_D3D11_ReleasePixel2DCopies() {
    for (auto& entry : g_untextured)
        for (CopySlot& copy : entry) {
            if (copy.Shader != nullptr) D3D11Obj_ReleasePixelShader(copy.Shader);
            copy = CopySlot{};
        }
    for (auto& table : g_textured)
        for (auto& entry : table)
            for (CopySlot& copy : entry) {
                if (copy.Shader != nullptr) D3D11Obj_ReleasePixelShader(copy.Shader);
                copy = CopySlot{};
            }
}

}  // namespace RaZod
