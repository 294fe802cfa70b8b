// The Direct3D 9 shader packs and shader objects: unpacking the three packs, the built-in shaders, the model
// shaders made on first use, the model shader-variant indices and the cache's shader setters.
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "Library/Main/DxArchive_.h"
#include "Library/Main/DxArchive_Decode.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Shader.h"
#include "Library/Main/Windows/DxLightCombinations.h"
#include "Library/Main/Windows/DxShaderPack.h"
#include "Library/Main/Windows/ReVazozD3D9/ReVazozD3D9Variants.h"
#include "Platform/Win32/d3d9/D3D9ShaderCode.h"

namespace RaZod {

using namespace Win32;

namespace {

// The packs the program carries, made at build time from the shader folder by the archive writer.
#include "D3D9ShaderPacks.inc"

}  // namespace

// Every slot is nulled by ReleaseShaderObjects, so a null entry means that shader is not made.
D3D9BaseShaders D3D9Shaders;
D3D9ShaderVariantIndex D3D9ShaderVariant;
D3D9ModelShaderCounts D3D9ModelShaderSets;

namespace {

constexpr int kModelTableEntries = 512;

using PackText = ShaderPackText;

// Each pack starts as the program's own text, not yet decoded. The *Image pointers own the
// unpacked bytes, and the three archives and all blob pointers point into those bytes, so they
// hold only while Unpacked is true.
struct ShaderCodeState {
    PackText Base{BuiltInBasePack, false, 0};
    PackText ModelTable{BuiltInModelTablePack, false, 0};
    PackText ModelArchive{BuiltInModelArchivePack, false, 0};
    PackText FilterTable{BuiltInFilterTablePack, false, 0};
    PackText FilterArchive{BuiltInFilterArchivePack, false, 0};
    bool Unpacked = false;
    void* BaseImage = nullptr;
    void* ModelTableImage = nullptr;
    void* ModelArchiveImage = nullptr;
    void* FilterTableImage = nullptr;
    void* FilterArchiveImage = nullptr;
    Archive BaseArchive{};
    Archive ModelArchiveRecord{};
    Archive FilterArchiveRecord{};
    // Pointers into ModelTableImage, with sizes from the table's header; a null entry has no blob.
    const std::uint8_t* ModelBlob[kModelTableEntries] = {};
    std::uint16_t ModelBlobSize[kModelTableEntries] = {};
    // The channel-mixing filter's precompiled variants.
    const std::uint8_t* FilterBlob[kModelTableEntries] = {};
    std::uint16_t FilterBlobSize[kModelTableEntries] = {};
    // Model variant numbering: non-increasing sequences of six values 0-3, of three values 0-3, of three 0-2.
    LightCombinationTables Lights{};
};
ShaderCodeState g_code;

// Model shader objects made on first use, by variant code: plain vertex and pixel, per-pixel vertex and pixel.
std::map<int, IUnknown*> g_modelSlots[4];
// The model pixel shaders' lean copies (tables 1 and 3), by the mask of the parts they leave out
// (D3D9ModelPixel_Drop*): made on first use, released with the slots.
struct LeanCopy {
    // Stays null until the copy is made.
    IUnknown* Shader = nullptr;
    bool Failed = false;  // the copy could not be made: the full shader draws
};
// Index 0 holds the copies for table 1 and index 1 those for table 3. Each LeanCopy array is
// indexed by the drop mask 1-3; entry 0 is never filled, because a zero mask answers the full
// shader.
std::map<int, LeanCopy[4]> g_modelPixelCopies[2];

// The code of a file of an unpacked archive, copied into whole words with a zero tail (the shader code reader
// stops at a NUL, so a damaged file ends inside its copy); empty when the file is missing.
std::vector<DWORD> ArchiveFile(Archive& archive, const char* name) {
    std::int64_t offset = 0, size = 0;
    // A missing name or an empty file gives an empty vector, and every caller treats that as
    // failure.
    if (Archive_GetFileLocation(&archive, DX_CHARCODEFORMAT_ASCII, name, &offset, &size) < 0 || size <= 0) return {};
    // Take a 102-byte file: it gets 25 + 32 = 57 words (228 bytes), so 126 zero bytes follow the
    // copy. At least 125 zero bytes always follow.
    std::vector<DWORD> code(static_cast<std::size_t>(size) / 4 + 32, 0);
    std::memcpy(code.data(), static_cast<const std::uint8_t*>(Archive_GetMemoryImage(&archive)) + offset,
                static_cast<std::size_t>(size));
    return code;
}

template <class T>
void ReleaseObject(T*& object) {
    // The slot is nulled even when it was already null, so a second release does nothing.
    if (object != nullptr) object->Release();
    object = nullptr;
}

bool MakePixelShader(const char* name, IDirect3DPixelShader9** out) {
    const std::vector<DWORD> code = ArchiveFile(g_code.BaseArchive, name);
    // Fails on a missing file, on a failed creation, or when the device hands back null.
    return !code.empty() && D3D9Dev_CreatePixelShader(code.data(), out) >= 0 && *out != nullptr;
}

// Stops at the first failure. The slots made until then stay filled, and CreateBaseShaders
// releases them.
bool MakeBaseShaders() {
    if (!Graphics_D3D9_ShaderCode_UnpackBase()) {
        Log_AddTextUtf16(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
        return false;
    }
    const std::vector<DWORD> vertex = ArchiveFile(g_code.BaseArchive, "Base2DVertexShader.vso");
    if (vertex.empty() || D3D9Dev_CreateVertexShader(vertex.data(), &D3D9Shaders.Base2DVertex) < 0 ||
        D3D9Shaders.Base2DVertex == nullptr) {
        Log_AddTextUtf16(u"２Ｄ描画用基本頂点シェーダーオブジェクトの作成に失敗しました\n");
        return false;
    }
    char name[64];
    bool ok = true;
    // Untextured index type * 2 + ach: type 6 with ach 1 gives 13, the last of the 14 slots.
    for (int type = 0; type < 7 && ok; ++type)
        for (int ach = 0; ach < 2 && ok; ++ach) {
            std::snprintf(name, sizeof name, "ps_nonetex_type%d_ach%d.pso", type, ach);
            ok = MakePixelShader(name, &D3D9Shaders.Untextured[type * 2 + ach]);
        }
    for (int blend = 0; blend < 4 && ok; ++blend)
        for (int type = 0; type < 7 && ok; ++type)
            for (int igcolor = 0; igcolor < 2 && ok; ++igcolor)
                for (int igtalpha = 0; igtalpha < 2 && ok; ++igtalpha)
                    for (int ach = 0; ach < 2 && ok; ++ach) {
                        std::snprintf(name, sizeof name, "ps_blend%d_type%d_igcolor%d_igtalpha%d_ach%d.pso", blend,
                                      type, igcolor, igtalpha, ach);
                        // Blend 3, type 6, igcolor 1, igtalpha 1 and ach 1 give 1 + 2 + 4 + 8 * (6
                        // + 21) = 223, the last of 224. All zeros give slot 0.
                        ok = MakePixelShader(
                            name, &D3D9Shaders.Textured[ach + 2 * igtalpha + 4 * igcolor + 8 * (type + 7 * blend)]);
                    }
    if (!ok) {
        Log_AddTextUtf16(u"基本シェーダーオブジェクトの作成に失敗しました\n");
        return false;
    }
    // Indexed by k in the order of MaskChannel: a, r, g, b.
    const char* const channels = "argb";
    ok = MakePixelShader("ps_mask_blend.pso", &D3D9Shaders.Mask);
    for (int k = 0; k < 4 && ok; ++k) {
        std::snprintf(name, sizeof name, "ps_mask_blend_use_grhandle_ch%c.pso", channels[k]);
        ok = MakePixelShader(name, &D3D9Shaders.MaskChannel[k]);
        std::snprintf(name, sizeof name, "ps_mask_blend_use_grhandle_ch%c_reverse.pso", channels[k]);
        // The reverse shader of a channel is tried only when that channel's plain shader was made.
        ok = ok && MakePixelShader(name, &D3D9Shaders.MaskChannelReverse[k]);
    }
    if (!ok) {
        Log_AddTextUtf16(u"マスク処理用シェーダーオブジェクトの作成に失敗しました\n");
        return false;
    }
    return true;
}

void ReleaseShaderObjects() {
    ReleaseObject(D3D9Shaders.Base2DVertex);
    for (auto& s : D3D9Shaders.Untextured) ReleaseObject(s);
    for (auto& s : D3D9Shaders.Textured) ReleaseObject(s);
    ReleaseObject(D3D9Shaders.Mask);
    for (auto& s : D3D9Shaders.MaskChannel) ReleaseObject(s);
    for (auto& s : D3D9Shaders.MaskChannelReverse) ReleaseObject(s);
    // The model maps and lean copies are cleared as well as released. The next ModelShader call
    // therefore makes each shader again on the current device instead of answering a released
    // pointer.
    for (auto& slots : g_modelSlots) {
        for (auto& [code, object] : slots)
            if (object != nullptr) object->Release();
        slots.clear();
    }
    for (auto& copies : g_modelPixelCopies) {
        for (auto& [code, kinds] : copies)
            for (LeanCopy& copy : kinds)
                if (copy.Shader != nullptr) copy.Shader->Release();
        copies.clear();
    }
}

// A model slot's code: a plain vertex variant below 512 is a blob of the model code table, every other variant a
// file of the model archive ("vs_<code>.vso", "ps_<code>.pso", "vs_ppl_<code>.vso", "ps_ppl_<code>.pso").
std::vector<DWORD> ModelCode(int table, int code) {
    // Codes of 512 and up in table 0 fall through to the archive, as do all codes of tables 1-3. A
    // blob is padded like an archive file: a 300-byte blob gets 75 + 32 = 107 words.
    if (table == 0 && code < kModelTableEntries) {
        if (g_code.ModelBlob[code] == nullptr) return {};
        std::vector<DWORD> words(g_code.ModelBlobSize[code] / 4u + 32u, 0);
        std::memcpy(words.data(), g_code.ModelBlob[code], g_code.ModelBlobSize[code]);
        return words;
    }
    static const char* const patterns[] = {"vs_%d.vso", "ps_%d.pso", "vs_ppl_%d.vso", "ps_ppl_%d.pso"};
    char name[48];
    // The pattern is chosen by table, so table must be 0-3.
    std::snprintf(name, sizeof name, patterns[table], code);
    return ArchiveFile(g_code.ModelArchiveRecord, name);
}

IUnknown* ModelShader(int table, int code) {
    if (code < 0) return nullptr;
    auto found = g_modelSlots[table].find(code);
    // Only successes are stored. A code that is missing or fails to compile is read and tried
    // again on every call.
    if (found != g_modelSlots[table].end()) return found->second;
    // The packs are unpacked on demand; when that fails, no model shader is made.
    if (!Graphics_D3D9_ShaderCode_UnpackBase()) return nullptr;
    const std::vector<DWORD> words = ModelCode(table, code);
    if (words.empty()) return nullptr;
    IUnknown* made = nullptr;
    // Even tables hold vertex shaders, odd tables pixel shaders.
    if (table % 2 == 0) {
        IDirect3DVertexShader9* shader = nullptr;
        if (D3D9Dev_CreateVertexShader(words.data(), &shader) >= 0) made = shader;
    } else {
        IDirect3DPixelShader9* shader = nullptr;
        if (D3D9Dev_CreatePixelShader(words.data(), &shader) >= 0) made = shader;
    }
    if (made != nullptr) g_modelSlots[table][code] = made;
    return made;
}

// Pixel shader `code` of table 1 or 3 without the parts in `drops`: a copy of its code with their switches set,
// or the full shader when the code has no such switch or the copy fails.
IUnknown* ModelPixelShader(int table, int code, int drops) {
    IUnknown* full = ModelShader(table, code);
    // The mask keeps drops within 0-3, the size of each LeanCopy array.
    drops &= D3D9ModelPixel_DropAdditiveColor | D3D9ModelPixel_DropAlphaMultiplied;
    if (full == nullptr || drops == 0) return full;
    // operator[] makes the map entry on first use.
    LeanCopy& copy = g_modelPixelCopies[table / 2][code][drops];
    // Failed stops further attempts. Once a copy is made or has failed, that outcome holds until
    // ReleaseShaderObjects.
    if (copy.Shader == nullptr && !copy.Failed) {
        std::vector<const char*> names;
        if (drops & D3D9ModelPixel_DropAdditiveColor) names.push_back("DROP_ADDITIVE_COLOR");
        if (drops & D3D9ModelPixel_DropAlphaMultiplied) names.push_back("DROP_ALPHA_MULTIPLIED");
        const std::vector<DWORD> words = ModelCode(table, code);
        // The copy is the code with the named switches set, one name per part left out.
        const std::vector<DWORD> lean = words.empty() ? words : D3D9::CodeWithSwitches(words.data(), names);
        IDirect3DPixelShader9* shader = nullptr;
        if (!lean.empty() && D3D9Dev_CreatePixelShader(lean.data(), &shader) >= 0 && shader != nullptr)
            copy.Shader = shader;
        else
            copy.Failed = true;
    }
    // When the copy fails, the full shader draws.
    return copy.Shader != nullptr ? copy.Shader : full;
}

}  // namespace

// ---- packs ----

namespace {

// A code table: 512 little-endian sizes, then the blobs of the non-empty entries in order.
bool ReadBlobTable(const void* image, std::int64_t size, const std::uint8_t** blobs, std::uint16_t* sizes) {
    // The header holds 512 two-byte sizes, 1024 bytes in all; a smaller image fails.
    if (image == nullptr || size < kModelTableEntries * 2) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(image);
    std::int64_t at = kModelTableEntries * 2;
    for (int e = 0; e < kModelTableEntries; ++e) {
        // Little-endian: the bytes 0x2C and 0x01 give 300.
        const std::uint16_t blob = static_cast<std::uint16_t>(bytes[e * 2] | bytes[e * 2 + 1] << 8);
        sizes[e] = blob;
        blobs[e] = nullptr;
        if (blob == 0) continue;
        // With sizes 0, 300, 0 and 16, blob 1 lies at bytes 1024-1323 and blob 3 at 1324-1339. A
        // blob that runs past the image fails the whole table.
        if (at + blob > size) return false;
        blobs[e] = bytes + at;
        at += blob;
    }
    return true;
}

}  // namespace

void Graphics_D3D9_ShaderCode_UseFilterPacks(char* table, char* archive) {
    // Releases what was unpacked first, because those images came from the old texts.
    Graphics_D3D9_ShaderCode_ReleaseBase();
    static PackText saved[2] = {{BuiltInFilterTablePack, false, 0}, {BuiltInFilterArchivePack, false, 0}};
    PackText* packs[2] = {&g_code.FilterTable, &g_code.FilterArchive};
    char* given[2] = {table, archive};
    for (int k = 0; k < 2; ++k) {
        // While a pack still uses the program's own text, its current state is copied into saved.
        // Coming back to the program's text later then keeps the state of that text, which was
        // decoded in place, rather than restarting it as undecoded.
        if (packs[k]->Text == saved[k].Text) saved[k] = *packs[k];
        if (given[k] == nullptr)
            *packs[k] = saved[k];
        else if (packs[k]->Text != given[k])
            *packs[k] = PackText{given[k], false, 0};
    }
}

std::vector<std::uint32_t> Graphics_D3D9_ShaderCode_ModelCode(int table, int code) {
    // Unlike the internal ModelShader path, this does not unpack the packs; it answers empty while
    // they are packed or when table is outside 0-3.
    if (!g_code.Unpacked || table < 0 || table > 3 || code < 0) return {};
    const std::vector<DWORD> words = ModelCode(table, code);
    return std::vector<std::uint32_t>(words.begin(), words.end());
}

Archive* Graphics_D3D9_ShaderCode_FilterArchive() {
    return g_code.Unpacked && g_code.FilterArchiveImage != nullptr ? &g_code.FilterArchiveRecord : nullptr;
}

const std::uint8_t* Graphics_D3D9_ShaderCode_FilterVariant(int index, int* size) {
    *size = 0;
    if (!g_code.Unpacked || index < 0 || index >= kModelTableEntries) return nullptr;
    *size = g_code.FilterBlobSize[index];
    return g_code.FilterBlob[index];
}

void Graphics_D3D9_ShaderCode_UsePacks(char* base, char* modelTable, char* modelArchive) {
    Graphics_D3D9_ShaderCode_ReleaseBase();
    // The program's own texts are decoded in place once: their decoded state is kept while a caller's are used.
    static PackText saved[3] = {{BuiltInBasePack, false, 0}, {BuiltInModelTablePack, false, 0},
                                {BuiltInModelArchivePack, false, 0}};
    PackText* packs[3] = {&g_code.Base, &g_code.ModelTable, &g_code.ModelArchive};
    char* given[3] = {base, modelTable, modelArchive};
    for (int k = 0; k < 3; ++k) {
        if (packs[k]->Text == saved[k].Text) saved[k] = *packs[k];
        if (given[k] == nullptr)
            *packs[k] = saved[k];
        else if (packs[k]->Text != given[k])
            *packs[k] = PackText{given[k], false, 0};
    }
}

// The steps run in order, each only when the previous one succeeded: the base archive, the model
// table, the model archive, the filter table, then the filter archive. size is reused for each
// pack.
int Graphics_D3D9_ShaderCode_UnpackBase() {
    if (g_code.Unpacked) return 1;
    // The numbering tables are built before any pack, and ReleaseBase leaves them in place.
    LightCombinations_Build(&g_code.Lights);
    std::int64_t size = 0;
    g_code.BaseImage = ShaderPack_Unpack(g_code.Base, &size);
    bool ok = g_code.BaseImage != nullptr;
    if (ok) {
        Archive_Clear(&g_code.BaseArchive);
        ok = Archive_OpenFromMemory(&g_code.BaseArchive, g_code.BaseImage, size, 0, 0, nullptr, nullptr) == 0;
    }
    if (ok) {
        g_code.ModelTableImage = ShaderPack_Unpack(g_code.ModelTable, &size);
        ok = ReadBlobTable(g_code.ModelTableImage, size, g_code.ModelBlob, g_code.ModelBlobSize);
    }
    if (ok) {
        g_code.ModelArchiveImage = ShaderPack_Unpack(g_code.ModelArchive, &size);
        ok = g_code.ModelArchiveImage != nullptr;
        if (ok) {
            Archive_Clear(&g_code.ModelArchiveRecord);
            ok = Archive_OpenFromMemory(&g_code.ModelArchiveRecord, g_code.ModelArchiveImage, size, 0, 0, nullptr,
                                        nullptr) == 0;
        }
    }
    if (ok) {
        g_code.FilterTableImage = ShaderPack_Unpack(g_code.FilterTable, &size);
        ok = ReadBlobTable(g_code.FilterTableImage, size, g_code.FilterBlob, g_code.FilterBlobSize);
    }
    if (ok) {
        g_code.FilterArchiveImage = ShaderPack_Unpack(g_code.FilterArchive, &size);
        ok = g_code.FilterArchiveImage != nullptr;
        if (ok) {
            Archive_Clear(&g_code.FilterArchiveRecord);
            ok = Archive_OpenFromMemory(&g_code.FilterArchiveRecord, g_code.FilterArchiveImage, size, 0, 0, nullptr,
                                        nullptr) == 0;
        }
    }
    // Unpacked is set before the failure path, so that ReleaseBase closes the archives and frees
    // every image made so far.
    g_code.Unpacked = true;
    if (!ok) {
        Graphics_D3D9_ShaderCode_ReleaseBase();
        return 0;
    }
    return 1;
}

int Graphics_D3D9_ShaderCode_ReleaseBase() {
    if (g_code.Unpacked) {
        Archive_CloseAndClear(&g_code.BaseArchive);
        Archive_CloseAndClear(&g_code.ModelArchiveRecord);
        Archive_CloseAndClear(&g_code.FilterArchiveRecord);
    }
    // The blob pointers are cleared below because they point into the table images freed here.
    for (void** image : {&g_code.BaseImage, &g_code.ModelTableImage, &g_code.ModelArchiveImage,
                         &g_code.FilterTableImage, &g_code.FilterArchiveImage}) {
        if (*image != nullptr) DXFREE(*image);
        *image = nullptr;
    }
    std::memset(g_code.ModelBlob, 0, sizeof g_code.ModelBlob);
    std::memset(g_code.FilterBlob, 0, sizeof g_code.FilterBlob);
    g_code.Unpacked = false;
    // Always answers 1.
    return 1;
}

// ---- shader objects ----

int Graphics_D3D9_CreateBaseShaders() {
    // The old set is released first, so calling this again replaces it.
    Graphics_D3D9_ReleaseBaseShaders();
    const D3D9DeviceState& d = D3D9DeviceInfo;
    // Either full pair enables shaders. Vs20 with only Ps30, and no Vs30, gives 0.
    GraphicsSys.ShadersAvailable = (d.Vs20 && d.Ps20) || (d.Vs30 && d.Ps30) ? 1 : 0;
    // A failed set turns shaders off and releases the partly made set.
    if (GraphicsSys.ShadersAvailable && !MakeBaseShaders()) {
        GraphicsSys.ShadersAvailable = 0;
        ReleaseShaderObjects();
    }
    Log_AddTextUtf16(GraphicsSys.ShadersAvailable ? u"プログラマブルシェーダーを使用します\n"
                                                  : u"プログラマブルシェーダーを使用しません\n");
    // The c0 values go to layer 0 of kind 0 (vertex float) and kind 3 (pixel float) even when
    // shaders are off. The answer is 1 either way.
    const float vertexC0[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    const float pixelC0[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, 0, 0, 0, 1, vertexC0, 1);
    Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, 3, 0, 0, 1, pixelC0, 1);
    return 1;
}

int Graphics_D3D9_ReleaseBaseShaders() {
    // Without a device this returns at once and releases nothing.
    if (D3D9DeviceInfo.Device == nullptr) return 0;
    // The shaders are unbound first, so the cache holds no released object.
    Graphics_D3D9_ApplyVertexShaderNone(0);
    Graphics_D3D9_ApplyPixelShaderNone(0);
    ReleaseShaderObjects();
    return 0;
}

int Graphics_D3D9_SetupModelShader(int vertexVariant, int perPixelVertexVariant, int pixelVariant,
                                   int perPixelPixelVariant) {
    if (GraphicsSys.ShadersAvailable != 1) return 0;
    const D3D9DeviceState& d = D3D9DeviceInfo;
    // Per-pixel lighting takes over for a lit model pair when both stages have 3.0 and lights beyond the third
    // take part.
    const bool perPixel = d.Vs30 && d.Ps30 && D3D9ShaderVariant.MoreThanThreeLights && perPixelVertexVariant >= 0 &&
                          perPixelPixelVariant >= 0 && MV1_D3D9_LitVertexVariant(vertexVariant) &&
                          MV1_D3D9_LitPixelVariant(pixelVariant);
    IUnknown* vertex = perPixel ? ModelShader(2, perPixelVertexVariant) : ModelShader(0, vertexVariant);
    // The pixel registers the model draw has set: the additive colour and the alpha-multiplied switch (c22).
    float c22[4];
    // Pixel float registers are 16 bytes each, so c22 starts at byte 22 * 16 = 352 of Current[3].
    std::memcpy(c22, D3D9ShaderConstants.Current[3].Values + 22 * 16, sizeof c22);
    const int drops = Graphics_D3D9_ModelPixelDrops(c22);
    IUnknown* pixel = perPixel ? ModelPixelShader(3, perPixelPixelVariant, drops)
                               : ModelPixelShader(1, pixelVariant, drops);
    if (vertex == nullptr || pixel == nullptr) return 0;
    Graphics_D3D9_ApplyVertexShader(static_cast<IDirect3DVertexShader9*>(vertex), 0);
    Graphics_D3D9_ApplyPixelShader(static_cast<IDirect3DPixelShader9*>(pixel), 0);
    ++(perPixel ? D3D9ModelShaderSets.PerPixel : D3D9ModelShaderSets.Plain);
    // Because ModelShader answers the cached pointer, any difference here means a lean copy was
    // bound.
    if (pixel != (perPixel ? ModelShader(3, perPixelPixelVariant) : ModelShader(1, pixelVariant)))
        ++D3D9ModelShaderSets.Lean;
    return 1;
}

int Graphics_D3D9_ModelPixelDrops(const float c22[4]) {
    int drops = 0;
    // Exact zeros only (a negative zero is one); a NaN keeps its part.
    if (c22[1] == 0.0f && c22[2] == 0.0f && c22[3] == 0.0f) drops |= D3D9ModelPixel_DropAdditiveColor;
    if (c22[0] == 0.0f) drops |= D3D9ModelPixel_DropAlphaMultiplied;
    return drops;
}

void Graphics_D3D9_RecomputeShaderVariantIndex() {
    if (GraphicsSys.ShadersAvailable != 1) return;
    // Its result is ignored; the tables come from g_code.Lights.
    Graphics_D3D9_ShaderCode_UnpackBase();  // the numbering tables
    const D3D9RenderStateCache& c = D3D9RenderState;
    int t[6] = {};
    D3D9ShaderVariant.MoreThanThreeLights = 0;
    // t[k] is the light type & 3 for each enabled light among the six. It stays 0 for a disabled
    // light, and for all lights while lighting is off.
    if (c.LightingEnable)
        for (int k = 0; k < 6; ++k)
            if (c.LightEnabled[k]) {
                t[k] = static_cast<int>(c.Lights[k].Type) & 3;
                // Any enabled light in slots 3-5 sets the flag, even when slots 0-2 are off.
                if (k >= 3) D3D9ShaderVariant.MoreThanThreeLights = 1;
            }
    // The front end has no shadow maps yet: no slot holds one, and the second model switch is off.
    const int shadow = 0;
    const int h = shadow;
    // The vertex fog mode counts only while fog is enabled; otherwise 0.
    const int fog = c.FogEnable ? c.FogVertexMode : 0;
    int v[4];
    // The helper fills v in the order vertex, pixel, fog, per-pixel.
    Graphics_D3D9_ModelVariantBase(g_code.Lights, t, fog, shadow, h, v);
    D3D9ShaderVariant.Vertex = v[0];
    D3D9ShaderVariant.Pixel = v[1];
    D3D9ShaderVariant.Fog = v[2];
    D3D9ShaderVariant.PerPixel = v[3];
}

// ---- the cache's shader setters ----

int Graphics_D3D9_ApplyVertexShader(IDirect3DVertexShader9* shader, int user) {
    D3D9RenderStateCache& c = D3D9RenderState;
    if (D3D9DeviceInfo.Device == nullptr) return -1;
    // For the shader already bound there is no device call and no change flag, and the user flag
    // keeps its old value.
    if (c.VertexShader == shader) return 0;
    D3D9Dev_SetVertexShader(shader);
    c.VertexShader = shader;
    c.VertexShaderUser = user;
    // A vertex shader change always marks the state. The pixel setter below marks it only for a
    // non-user shader.
    c.StateChanged = 1;
    return 0;
}

int Graphics_D3D9_ApplyPixelShader(IDirect3DPixelShader9* shader, int user) {
    D3D9RenderStateCache& c = D3D9RenderState;
    if (D3D9DeviceInfo.Device == nullptr) return -1;
    if (c.PixelShader == shader) return 0;
    D3D9Dev_SetPixelShader(shader);
    c.PixelShader = shader;
    c.PixelShaderUser = user;
    if (!user) c.StateChanged = 1;
    return 0;
}

int Graphics_D3D9_ApplyVertexShaderNone(int keep) {
    D3D9RenderStateCache& c = D3D9RenderState;
    if (D3D9DeviceInfo.Device == nullptr) return -1;
    // With keep 1, a user shader stays bound. The declaration is cleared together with the shader,
    // and the call does nothing only when both are already null.
    if ((keep == 1 && c.VertexShaderUser) || (c.VertexShader == nullptr && c.VertexDeclaration == nullptr)) return 0;
    D3D9Dev_SetVertexShader(nullptr);
    D3D9Dev_SetVertexDeclaration(nullptr);
    c.VertexShader = nullptr;
    c.VertexShaderUser = 0;
    c.VertexDeclaration = nullptr;
    return 0;
}

int Graphics_D3D9_ApplyPixelShaderNone(int keep) {
    D3D9RenderStateCache& c = D3D9RenderState;
    if (D3D9DeviceInfo.Device == nullptr) return -1;
    if ((keep == 1 && c.PixelShaderUser) || c.PixelShader == nullptr) return 0;
    D3D9Dev_SetPixelShader(nullptr);
    c.PixelShader = nullptr;
    c.PixelShaderUser = 0;
    return 0;
}

}  // namespace RaZod
