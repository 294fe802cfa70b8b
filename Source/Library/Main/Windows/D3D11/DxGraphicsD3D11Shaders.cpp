// The Direct3D 11 shader packs and shader objects: unpacking the packs into code slots, the light-combination
// tables, the built-in shaders made at start-up, the standard-3D shader choice and the model shader slots.
#include <atomic>
#include <cstring>
#include <vector>

#include "Library/Main/DxArchive_.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Shader.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11StateInternal.h"
#include "Library/Main/Windows/DxLightCombinations.h"
#include "Library/Main/Windows/DxShaderPack.h"
#include "Library/Main/Windows/DxSystemWin.h"

namespace RaZod {

using namespace Win32;
using namespace D3D11StateDetail;

namespace {

// The packs the program carries, written at build time by tools/shaders.
#include "D3D11ShaderPacks.inc"

}  // namespace

// Slot counts of the standard-3D groups in enum order. Normal3DCode finds a group's first slot by
// adding the sizes before it, and GroupOfSlot walks them the other way. Both read this one table,
// so the Normal3D code array and the Normal3D object array are laid out group after group in the
// same order.
const int D3D11Normal3DGroupSizes[D3D11N3_GroupCount] = {8, 2352, 2, 4, 160, 2, 14, 280};

D3D11ShaderCodeState D3D11ShaderCode;
D3D11BuiltInShaderObjects D3D11Shaders;

namespace {

// The program's own texts keep their decoded state for the life of the process (each is decoded in place once);
// a caller's texts replace them for a while (tests).
ShaderPackText g_builtIn[5] = {{BuiltInD3D11BasePack, false, 0}, {BuiltInD3D11FilterTablePack, false, 0},
                               {BuiltInD3D11FilterArchivePack, false, 0}, {BuiltInD3D11Normal3DPack, false, 0},
                               {BuiltInD3D11ModelPack, false, 0}};
// Caller texts, one per pack kind. UseText keeps an entry while the same pointer comes back, so
// its decoded state is reused, and resets the entry for a new pointer.
ShaderPackText g_given[5] = {};

// Which text each pack is read from, and the unpacked blocks that the code slots point into. A
// block must stay allocated while any slot points into it. ArchiveOpen tells ReleaseBase whether
// the filter archive has to be closed before its block is freed.
struct PackBlocks {
    ShaderPackText* Base = &g_builtIn[0];
    ShaderPackText* FilterTable = &g_builtIn[1];
    ShaderPackText* FilterArchive = &g_builtIn[2];
    ShaderPackText* Normal3D = &g_builtIn[3];
    ShaderPackText* Model = &g_builtIn[4];
    void* BaseImage = nullptr;
    void* FilterTableImage = nullptr;
    void* FilterArchiveImage = nullptr;
    void* Normal3DImage = nullptr;
    void* ModelImage = nullptr;
    bool ArchiveOpen = false;
};
PackBlocks g_packs;

// Walks a size table of `count` u16 sizes and gives each non-zero code its place in the block; false when the
// block is shorter than the table says.
bool AssignSlots(const void* image, std::int64_t size, D3D11ShaderCodeSlot* const* slots, int count) {
    const auto* bytes = static_cast<const std::uint8_t*>(image);
    // The table holds count little-endian u16 sizes, and the codes follow it back to back.
    // Example: count 2 with sizes 16 and 0 puts the first code at offset 4 with 16 bytes, leaves
    // the second slot empty, and needs a block of at least 20 bytes.
    if (size < static_cast<std::int64_t>(count) * 2) return false;
    std::int64_t at = static_cast<std::int64_t>(count) * 2;
    for (int k = 0; k < count; ++k) {
        const int length = bytes[k * 2] | bytes[k * 2 + 1] << 8;
        *slots[k] = D3D11ShaderCodeSlot{nullptr, 0};
        if (length == 0) continue;
        if (at + length > size) return false;
        *slots[k] = D3D11ShaderCodeSlot{bytes + at, length};
        at += length;
    }
    return true;
}

// The base pack's slots in pack order.
void BaseSlotList(D3D11ShaderCodeState& s, D3D11ShaderCodeSlot** out) {
    // Fills out with one pointer per base code, in the exact order of the base pack's size table.
    // out needs room for D3D11BaseCodeCount entries. Unpacking and release both go through this
    // list, so they always agree.
    int n = 0;
    for (auto& slot : s.StandardVertex) out[n++] = &slot;
    for (auto& slot : s.UntexturedPixel) out[n++] = &slot;
    for (auto& slot : s.TexturedPixel) out[n++] = &slot;
    out[n++] = &s.MaskPixel;
    out[n++] = &s.ReverseMaskPixel;
    for (auto& slot : s.MaskChannelPixel) out[n++] = &slot;
    for (auto& slot : s.ReverseMaskChannelPixel) out[n++] = &slot;
    out[n++] = &s.TransferVertex;
    out[n++] = &s.TransferVertex8;
    out[n++] = &s.TransferPixel;
}

// Skips a null block and leaves the pointer null, so a second release does nothing.
void FreeBlock(void*& block) {
    if (block != nullptr) DXFREE(block);
    block = nullptr;
}

// The graph handle type's lock, held while an on-demand pack is unpacked (false when the type is not set up:
// then only the main thread can be asking).
bool LockGraphType() {
    HandleManager& m = HandleManageArray[HandleType_Graph];
    if (!m.InitializeFlag) return false;
    CRITICALSECTION_LOCK(&m.Lock);
    return true;
}
void UnlockGraphType(bool locked) {
    if (locked) CRITICALSECTION_UNLOCK(&HandleManageArray[HandleType_Graph].Lock);
}

// Unpacks an on-demand pack into its slots under the lock; a second check inside the lock returns at once when
// another thread finished first.
int UnpackOnDemand(ShaderPackText& pack, void*& image, int& unpacked, D3D11ShaderCodeSlot* slots, int count) {
    // Fast path without the lock. This acquire load pairs with the release store below, so a
    // thread that reads 1 also sees the filled slots.
    if (std::atomic_ref<int>(unpacked).load(std::memory_order_acquire)) return 1;
    const bool locked = LockGraphType();
    int result = 1;
    // Checked again under the lock, so only one thread unpacks and a latecomer returns 1 without
    // touching the slots.
    if (!std::atomic_ref<int>(unpacked).load(std::memory_order_acquire)) {
        std::int64_t size = 0;
        image = ShaderPack_Unpack(pack, &size);
        std::vector<D3D11ShaderCodeSlot*> list(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k) list[static_cast<std::size_t>(k)] = &slots[k];
        if (image == nullptr || !AssignSlots(image, size, list.data(), count)) {
            FreeBlock(image);
            // On failure the block is freed, every slot is zeroed and the flag stays 0, so the
            // next call tries again from the start.
            std::memset(slots, 0, sizeof(D3D11ShaderCodeSlot) * static_cast<std::size_t>(count));
            result = 0;
        } else {
            std::atomic_ref<int>(unpacked).store(1, std::memory_order_release);
        }
    }
    UnlockGraphType(locked);
    return result;
}

// Releases through the given function only when the pointer is set, and leaves the pointer null
// either way.
template <class T>
void ReleaseObject(T*& object, int (*release)(T*)) {
    if (object != nullptr) release(object);
    object = nullptr;
}

// A standard-3D object is stored as a device child, so the caller says which stage it belongs to
// before it is released.
int ReleaseChild(ID3D11DeviceChild* child, bool pixel) {
    return pixel ? D3D11Obj_ReleasePixelShader(static_cast<ID3D11PixelShader*>(child))
                 : D3D11Obj_ReleaseVertexShader(static_cast<ID3D11VertexShader*>(child));
}

// Maps a flat slot number back to its group by subtracting group sizes in turn. Example: slot 2362
// loses 8 (2354), then 2352 (2), then 2 (0), and lands in group 3. Slots past the total stay in
// the last group.
D3D11Normal3DGroup GroupOfSlot(int slot) {
    int group = 0;
    while (group < D3D11N3_GroupCount - 1 && slot >= D3D11Normal3DGroupSizes[group]) slot -= D3D11Normal3DGroupSizes[group++];
    return static_cast<D3D11Normal3DGroup>(group);
}

// These groups hold pixel shaders and every other group holds vertex shaders; this decides how a
// standard-3D object is made and released.
bool PixelGroup(D3D11Normal3DGroup group) {
    return group == D3D11N3_PixelLightingPixel || group == D3D11N3_ShadowPixel || group == D3D11N3_UnlitPixel ||
           group == D3D11N3_VertexLightingPixel;
}

}  // namespace

// ---- packs ----

namespace {

// The pack of slot k: the program's own text (null) or a caller's.
ShaderPackText* UseText(int k, char* text) {
    if (text == nullptr) return &g_builtIn[k];
    if (g_given[k].Text != text) g_given[k] = ShaderPackText{text, false, 0};
    return &g_given[k];
}

}  // namespace

void Graphics_D3D11_ShaderCode_UsePacks(char* base, char* filterTable, char* filterArchive, char* normal3D,
                                        char* model) {
    // Every slot points into blocks unpacked from the old texts, so all of them are released
    // before the texts change. The next unpack then reads the new texts.
    Graphics_D3D11_ShaderCode_ReleaseAll();
    g_packs.Base = UseText(0, base);
    g_packs.FilterTable = UseText(1, filterTable);
    g_packs.FilterArchive = UseText(2, filterArchive);
    g_packs.Normal3D = UseText(3, normal3D);
    g_packs.Model = UseText(4, model);
}

int Graphics_D3D11_ShaderCode_UnpackBase() {
    D3D11ShaderCodeState& s = D3D11ShaderCode;
    if (s.BaseUnpacked) return 1;
    // Built on every attempt until one succeeds, because BaseUnpacked is set only at the end.
    LightCombinations_Build(&s.Lights);
    std::int64_t size = 0;
    // The base pack, filter table and filter archive are unpacked in that order. Each step runs
    // only while the steps before it succeeded, and size is reused for each block.
    bool ok = (g_packs.BaseImage = ShaderPack_Unpack(*g_packs.Base, &size)) != nullptr;
    if (ok) {
        D3D11ShaderCodeSlot* slots[D3D11BaseCodeCount];
        BaseSlotList(s, slots);
        ok = AssignSlots(g_packs.BaseImage, size, slots, D3D11BaseCodeCount);
    }
    if (ok) ok = (g_packs.FilterTableImage = ShaderPack_Unpack(*g_packs.FilterTable, &size)) != nullptr;
    if (ok) {
        D3D11ShaderCodeSlot* slots[D3D11FilterCodeCount];
        for (int k = 0; k < D3D11FilterCodeCount; ++k) slots[k] = &s.Filter[k];
        ok = AssignSlots(g_packs.FilterTableImage, size, slots, D3D11FilterCodeCount);
    }
    if (ok) ok = (g_packs.FilterArchiveImage = ShaderPack_Unpack(*g_packs.FilterArchive, &size)) != nullptr;
    if (ok) {
        Archive_Clear(&s.FilterArchive);
        // The archive reads its block in place, so FilterArchiveImage must outlive it; ReleaseBase
        // closes the archive before it frees the block.
        ok = Archive_OpenFromMemory(&s.FilterArchive, g_packs.FilterArchiveImage, size, 0, 0, nullptr, nullptr) == 0;
        g_packs.ArchiveOpen = ok;
    }
    if (!ok) {
        // Frees whatever part was unpacked and clears the slots, so a failed call leaves nothing
        // half set.
        Graphics_D3D11_ShaderCode_ReleaseBase();
        return 0;
    }
    s.BaseUnpacked = 1;
    return 1;
}

// Always returns 0. The on-demand Normal3D and Model slots are left alone here; ReleaseAll clears
// those.
int Graphics_D3D11_ShaderCode_ReleaseBase() {
    D3D11ShaderCodeState& s = D3D11ShaderCode;
    if (g_packs.ArchiveOpen) Archive_CloseAndClear(&s.FilterArchive);
    g_packs.ArchiveOpen = false;
    FreeBlock(g_packs.BaseImage);
    FreeBlock(g_packs.FilterTableImage);
    FreeBlock(g_packs.FilterArchiveImage);
    D3D11ShaderCodeSlot* slots[D3D11BaseCodeCount];
    BaseSlotList(s, slots);
    for (D3D11ShaderCodeSlot* slot : slots) *slot = D3D11ShaderCodeSlot{nullptr, 0};
    std::memset(s.Filter, 0, sizeof s.Filter);
    s.BaseUnpacked = 0;
    return 0;
}

// Called at the first standard-3D draw. Returns 1 once unpacked and 0 on failure, with the slots
// cleared so a later call retries.
int Graphics_D3D11_ShaderCode_UnpackNormal3D() {
    return UnpackOnDemand(*g_packs.Normal3D, g_packs.Normal3DImage, D3D11ShaderCode.Normal3DUnpacked,
                          D3D11ShaderCode.Normal3D, D3D11Normal3DCodeCount);
}

int Graphics_D3D11_ShaderCode_UnpackModel() {
    return UnpackOnDemand(*g_packs.Model, g_packs.ModelImage, D3D11ShaderCode.ModelUnpacked, D3D11ShaderCode.Model,
                          D3D11ModelCodeCount);
}

// Only code slots and blocks are released here. Shader objects already made from them stay until
// ReleaseBaseShaders.
int Graphics_D3D11_ShaderCode_ReleaseAll() {
    Graphics_D3D11_ShaderCode_ReleaseBase();
    FreeBlock(g_packs.Normal3DImage);
    FreeBlock(g_packs.ModelImage);
    std::memset(D3D11ShaderCode.Normal3D, 0, sizeof D3D11ShaderCode.Normal3D);
    std::memset(D3D11ShaderCode.Model, 0, sizeof D3D11ShaderCode.Model);
    D3D11ShaderCode.Normal3DUnpacked = 0;
    D3D11ShaderCode.ModelUnpacked = 0;
    return 0;
}

const D3D11ShaderCodeSlot* Graphics_D3D11_Normal3DCode(D3D11Normal3DGroup group, int index) {
    // Null for a group outside the table or an index past its group's size. Example: group 2,
    // index 1 gives slot 8 + 2352 + 1 = 2361.
    if (group < 0 || group >= D3D11N3_GroupCount || index < 0 || index >= D3D11Normal3DGroupSizes[group]) return nullptr;
    int at = index;
    for (int g = 0; g < group; ++g) at += D3D11Normal3DGroupSizes[g];
    return &D3D11ShaderCode.Normal3D[at];
}

// ---- shader objects ----

int Graphics_D3D11_CreateVertexShaderArray(const D3D11ShaderCodeSlot* codes, ID3D11VertexShader** objects,
                                           int count) {
    // Returns 0 when every present code became an object, or ~k for the first slot k that failed.
    // For example, k 3 gives -4, and ~-4 turns back into 3 for the log. Objects made before the
    // failure stay in the array.
    for (int k = 0; k < count; ++k) {
        if (codes[k].Size == 0) continue;  // an absent code leaves its slot empty
        if (D3D11Dev_CreateVertexShader_OnMainThread(codes[k].Code, static_cast<SIZE_T>(codes[k].Size), &objects[k], 0) <
                0 ||
            objects[k] == nullptr)
            return ~k;
    }
    return 0;
}

int Graphics_D3D11_CreatePixelShaderArray(const D3D11ShaderCodeSlot* codes, ID3D11PixelShader** objects, int count) {
    // Same contract as the vertex version: absent codes are skipped, and the first failing slot k
    // comes back as ~k.
    for (int k = 0; k < count; ++k) {
        if (codes[k].Size == 0) continue;
        if (D3D11Dev_CreatePixelShader_OnMainThread(codes[k].Code, static_cast<SIZE_T>(codes[k].Size), &objects[k], 0) <
                0 ||
            objects[k] == nullptr)
            return ~k;
    }
    return 0;
}

int Graphics_D3D11_CreateBaseShaders() {
    // Objects from an earlier call are released first, so creating again for a new device does not
    // leak the old ones.
    Graphics_D3D11_ReleaseBaseShaders();
    Log_AddTextUtf16(u"シェーダーコード関係の初期化.... ");
    // Set before unpacking and cleared only when unpacking fails. A failed object creation returns
    // -1 with the flag still 1.
    GraphicsSys.ShadersAvailable = 1;
    if (!Graphics_D3D11_ShaderCode_UnpackBase()) {
        Log_AddTextUtf16(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
        GraphicsSys.ShadersAvailable = 0;
        return -1;
    }
    const D3D11ShaderCodeState& s = D3D11ShaderCode;
    struct Group {
        const D3D11ShaderCodeSlot* Codes;
        void* Objects;
        int Count;
        bool Pixel;
        const char16_t* Failure;
    };
    const Group groups[] = {
        {s.StandardVertex, D3D11StandardVertexShaders, 8, false,
         u"標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.%d の作成に失敗しました\n"},
        {s.UntexturedPixel, D3D11PixelShaders.Untextured, 14, true,
         u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャなし ) No.%d の作成に失敗しました\n"},
        {s.TexturedPixel, D3D11PixelShaders.Textured, 224, true,
         u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.%d の作成に失敗しました\n"},
        {&s.MaskPixel, &D3D11Shaders.Mask, 1, true, u"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
        {&s.ReverseMaskPixel, &D3D11Shaders.ReverseMask, 1, true,
         u"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
        {s.MaskChannelPixel, D3D11Shaders.MaskChannel, 4, true,
         u"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
        {s.ReverseMaskChannelPixel, D3D11Shaders.ReverseMaskChannel, 4, true,
         u"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
        {&s.TransferVertex, &D3D11Shaders.TransferVertex, 1, false,
         u"単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n"},
        {&s.TransferVertex8, &D3D11Shaders.TransferVertex8, 1, false,
         u"テクスチャ座標8個の単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n"},
        {&s.TransferPixel, &D3D11Shaders.TransferPixel, 1, true,
         u"単純転送用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
    };
    // Groups are created in table order and the first failure stops the loop. The objects made so
    // far stay until the next release.
    for (const Group& g : groups) {
        const int result =
            g.Pixel ? Graphics_D3D11_CreatePixelShaderArray(g.Codes, static_cast<ID3D11PixelShader**>(g.Objects), g.Count)
                    : Graphics_D3D11_CreateVertexShaderArray(g.Codes, static_cast<ID3D11VertexShader**>(g.Objects),
                                                            g.Count);
        if (result < 0) {
            Log_AddFormatUtf16(g.Failure, ~result);
            return -1;
        }
    }
    Log_AddTextUtf16(u"成功\n");
    return 0;
}

int Graphics_D3D11_ReleaseBaseShaders() {
    Graphics_D3D11_ReleasePixel2DCopies();
    for (auto& shader : D3D11StandardVertexShaders) ReleaseObject(shader, D3D11Obj_ReleaseVertexShader);
    for (auto& shader : D3D11PixelShaders.Untextured) ReleaseObject(shader, D3D11Obj_ReleasePixelShader);
    for (auto& table : D3D11PixelShaders.Textured)
        for (auto& shader : table) ReleaseObject(shader, D3D11Obj_ReleasePixelShader);
    ReleaseObject(D3D11Shaders.Mask, D3D11Obj_ReleasePixelShader);
    ReleaseObject(D3D11Shaders.ReverseMask, D3D11Obj_ReleasePixelShader);
    for (auto& shader : D3D11Shaders.MaskChannel) ReleaseObject(shader, D3D11Obj_ReleasePixelShader);
    for (auto& shader : D3D11Shaders.ReverseMaskChannel) ReleaseObject(shader, D3D11Obj_ReleasePixelShader);
    ReleaseObject(D3D11Shaders.TransferVertex, D3D11Obj_ReleaseVertexShader);
    ReleaseObject(D3D11Shaders.TransferVertex8, D3D11Obj_ReleaseVertexShader);
    ReleaseObject(D3D11Shaders.TransferPixel, D3D11Obj_ReleasePixelShader);
    // Each standard-3D object is released by the stage of the group its flat slot falls in.
    for (int k = 0; k < D3D11Normal3DCodeCount; ++k)
        if (D3D11Shaders.Normal3D[k] != nullptr) {
            ReleaseChild(D3D11Shaders.Normal3D[k], PixelGroup(GroupOfSlot(k)));
            D3D11Shaders.Normal3D[k] = nullptr;
        }
    for (auto& shader : D3D11Shaders.ModelVertex) ReleaseObject(shader, D3D11Obj_ReleaseVertexShader);
    for (auto& shader : D3D11Shaders.ModelPixel) ReleaseObject(shader, D3D11Obj_ReleasePixelShader);
    // The cache lets go of the shaders it names.
    auto& c = C();
    // The context may still hold the released shaders, so they are unbound while a device exists.
    // The cache is also cleared, so the next apply does not skip a bind because the pointer looks
    // unchanged.
    if (D3D11DeviceInfo.Device != nullptr) {
        D3D11Ctx_VSSetShader(nullptr, nullptr, 0);
        D3D11Ctx_PSSetShader(nullptr, nullptr, 0);
    }
    c.VertexShader = nullptr;
    c.VertexShaderStandard = 0;
    c.PixelShader = nullptr;
    c.PixelShaderStandard = 0;
    return 0;
}

// Gives 1 only when the alpha test is in use and mode is not 5.
int Graphics_D3D11_NeedsAlphaTestVariant(int alphaTestInUse, int mode) { return alphaTestInUse && mode != 5 ? 1 : 0; }

namespace {

// The object of a standard-3D slot, made from its code on first use; null when it cannot be made.
ID3D11DeviceChild* Normal3DObject(D3D11Normal3DGroup group, int index) {
    const D3D11ShaderCodeSlot* code = Graphics_D3D11_Normal3DCode(group, index);
    if (code == nullptr) return nullptr;
    // The slot is the code's distance from the start of the Normal3D code array, which is the same
    // position in the object array.
    const auto slot = static_cast<std::size_t>(code - D3D11ShaderCode.Normal3D);
    ID3D11DeviceChild*& object = D3D11Shaders.Normal3D[slot];
    // Made on first use and kept. An empty code returns null. A failed creation is not remembered,
    // so it is tried again on the next call.
    if (object != nullptr || code->Size == 0) return object;
    if (PixelGroup(group)) {
        ID3D11PixelShader* made = nullptr;
        if (D3D11Dev_CreatePixelShader_OnMainThread(code->Code, static_cast<SIZE_T>(code->Size), &made, 0) >= 0)
            object = made;
    } else {
        ID3D11VertexShader* made = nullptr;
        if (D3D11Dev_CreateVertexShader_OnMainThread(code->Code, static_cast<SIZE_T>(code->Size), &made, 0) >= 0)
            object = made;
    }
    return object;
}

int LightTypeOf(int light) {
    const auto& c = C();
    // Gives 0 for a disabled light or for a type outside 1 to 3. Each light therefore adds a digit
    // from 0 to 3 to the combination indexes below.
    if (!c.LightEnabled[light]) return 0;
    const int type = static_cast<int>(c.Lights[light].Type);
    return type >= 1 && type <= 3 ? type : 0;
}

}  // namespace

int Graphics_D3D11_Shader_Normal3DDraw_Setup() {
    if (!Graphics_D3D11_ShaderCode_UnpackNormal3D()) return 0;
    auto& c = C();
    // Step 2: the float switch is on for plain opaque draws without a depth test.
    const int switchOn = !c.AlphaChannelTexture && !c.AlphaTestTexture && !c.DepthStencilKey.DepthEnable ? 1 : 0;
    if (c.ShaderSwitchFloat != switchOn || Refresh()) {
        c.ShaderSwitchFloat = switchOn;
        const float value = switchOn ? 1.0f : 0.0f;
        // The float sits at byte 60 of the pixel parameter buffer. It is written only when the
        // switch changes or a refresh is due.
        if (std::uint8_t* bytes = Graphics_D3D11_StandardBufferBytes(D3D11Buffer_PixelParams)) std::memcpy(bytes + 60, &value, 4);
    }
    // Step 3: the shader kind of the blend mode.
    int mode = c.BlendMode < 0 || c.BlendMode >= 38 ? 0 : c.BlendMode;
    if (mode == 0) {
        if (c.AlphaChannelTexture && c.DrawTexture != nullptr)
            mode = 1;
        else if (DrawSettings.TargetHasAlpha)
            mode = 14;
    } else if (mode == 3) {
        mode = 16;
    }
    const int kind = D3D11BlendTable[mode].Kind;
    // Step 4.
    const int alphaTest = c.AlphaTestVariant ? 1 : 0;
    // A fog mode outside 0 to 3 counts as 0, and so does fog switched off.
    const int fog = c.FogEnable ? (c.FogMode >= 0 && c.FogMode <= 3 ? c.FogMode : 0) : 0;
    const int shadow = 0;  // the front end keeps no shadow maps in use yet
    const bool intoShadowMap = false;
    const D3D11ShaderCodeState& s = D3D11ShaderCode;
    ID3D11DeviceChild* vertex = nullptr;
    ID3D11DeviceChild* pixel = nullptr;
    if (intoShadowMap) {
        vertex = Normal3DObject(D3D11N3_ShadowVertex, 0);
        pixel = Normal3DObject(D3D11N3_ShadowPixel, alphaTest);
    } else if (!c.LightingEnable) {
        vertex = Normal3DObject(D3D11N3_UnlitVertex, fog);
        pixel = Normal3DObject(D3D11N3_UnlitPixel, kind * 2 + alphaTest);
    } else {
        int t[6];
        int enabled = 0;
        for (int k = 0; k < 6; ++k) {
            t[k] = LightTypeOf(k);
            if (c.LightEnabled[k]) ++enabled;
        }
        const int l = fog + 4 * shadow;
        // The six light types are read as base-4 digits, with the first light highest. Example:
        // types 1, 0, 0, 0, 0, 2 give 1024 + 2 = 1026. A negative entry means there is no
        // pixel-lighting code for that combination.
        const int six = s.Lights.SixLight[t[0] * 1024 + t[1] * 256 + t[2] * 64 + t[3] * 16 + t[4] * 4 + t[5]];
        // Example: alpha test 1, kind 2, combination 5 and shadow 0 give 1 + 2 * (2 + 7 * 5) = 75.
        const int pixelIndex = alphaTest + 2 * (kind + 7 * (six + 84 * shadow));
        const D3D11ShaderCodeSlot* pv = Graphics_D3D11_Normal3DCode(D3D11N3_PixelLightingVertex, l);
        const D3D11ShaderCodeSlot* pp = Graphics_D3D11_Normal3DCode(D3D11N3_PixelLightingPixel, pixelIndex);
        // Per-pixel lighting is used only with more than three lights enabled and both codes
        // present; otherwise the first three lights go through the vertex-lighting shaders.
        // enabled counts every enabled light, even one whose type LightTypeOf reads as 0.
        if (enabled > 3 && six >= 0 && pv != nullptr && pv->Size > 0 && pp != nullptr && pp->Size > 0) {
            vertex = Normal3DObject(D3D11N3_PixelLightingVertex, l);
            pixel = Normal3DObject(D3D11N3_PixelLightingPixel, pixelIndex);
        } else {
            // The reduced table folds types 1 and 2 together, so its three types are base-3
            // digits. Example: types 3, 1, 0 give 3 * 16 + 1 * 4 = 52 in ThreeLight and 2 * 9 + 1
            // * 3 = 21 in ThreeLightReduced.
            auto reduce = [](int type) { return type == 3 ? 2 : type != 0 ? 1 : 0; };
            const int three = s.Lights.ThreeLight[t[0] * 16 + t[1] * 4 + t[2]];
            const int reduced = s.Lights.ThreeLightReduced[reduce(t[0]) * 9 + reduce(t[1]) * 3 + reduce(t[2])];
            // A negative entry leaves that stage null, and the checks below then log the failure
            // and return 0.
            if (three >= 0) vertex = Normal3DObject(D3D11N3_VertexLightingVertex, three + 20 * l);
            if (reduced >= 0)
                pixel = Normal3DObject(D3D11N3_VertexLightingPixel, alphaTest + 2 * (kind + 7 * (reduced + 10 * shadow)));
        }
    }
    if (vertex == nullptr) {
        Log_AddTextUtf16(u"Graphics_D3D11_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました\n");
        return 0;
    }
    if (pixel == nullptr) {
        Log_AddTextUtf16(u"Graphics_D3D11_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました\n");
        return 0;
    }
    Graphics_D3D11_ApplyVertexShader(static_cast<ID3D11VertexShader*>(vertex), 1);
    auto* ps = static_cast<ID3D11PixelShader*>(pixel);
    // The context call is skipped when this shader is already bound, unless a refresh is due. The
    // cache then marks it as not a standard shader and flags the state as changed.
    if (c.PixelShader != ps || Refresh()) D3D11Ctx_PSSetShader(ps, nullptr, 0);
    c.PixelShader = ps;
    c.PixelShaderStandard = 0;
    c.StateChanged = 1;
    return 1;
}

}  // namespace RaZod
