// Direct3D 9 device creation: the library and the Direct3D object, the device with its fallbacks, the multisample
// choice, the probe of capabilities, depth and texture formats, and the back-buffer read timing.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/kernel/Modules.h"

namespace RaZod {

using namespace Win32;

// Loads d3d9.dll, creates the Direct3D object and the device, and then probes what the device
// supports. `D3D9_LoadLibrary` and `D3D9_Create` must run first, because
// `Graphics_D3D9_CreateDeviceAndProbeFormats` returns -1 while `Direct3D9` is null. That function
// creates the device through `D3D9Dev_Create`, retrying with fallback settings, and then reads the
// caps, the back-buffer format, the depth and texture formats, and the back-buffer read timing.
// The steps share state through `D3D9DeviceInfo`, `GraphicsSys`, the render state cache and
// `g_adapter`. `D3D9Dev_Create` sets `g_adapter`, and later probes read it together with the
// back-buffer format recorded after creation.
D3D9RenderStateCache D3D9RenderState;

namespace {

D3D9DeviceState& Info() { return D3D9DeviceInfo; }

// Exclusive full screen: not windowed and a resolution mode other than 0.
bool ExclusiveFullScreen() { return IsWindowedMode() == 0 && GetEffectiveFullScreenResolutionMode() != 0; }

// The adapter whose monitor shows the chosen display, else 0.
UINT ChosenAdapter() {
    const GraphicsSystemState& g = GraphicsSys;
    if (g.DisplayChosenFlag == 0 || g.DisplayInfo == nullptr || Info().Direct3D9 == nullptr) return 0;
    if (g.DisplayIndex < 0 || g.DisplayIndex >= g.DisplayCount) return 0;
    // `DisplayInfo` is read as an array of `DisplayInfoRecord`, indexed only after the range check
    // above.
    const HMONITOR monitor = static_cast<const DisplayInfoRecord*>(g.DisplayInfo)[g.DisplayIndex].Monitor;
    const UINT count = Info().Direct3D9->GetAdapterCount();
    // The first adapter whose monitor matches wins, and no match falls back to adapter 0.
    for (UINT a = 0; a < count; ++a)
        if (D3D9_GetAdapterMonitor(a) == monitor) return a;
    return 0;
}

// Set by `D3D9Dev_Create`, then used by device creation, the format probes and the monitor lookup.
UINT g_adapter = 0;

// Depth 32 selects X8R8G8B8 as the memory image default, and any other depth selects R5G6B5.
void SetDepth(int depth) {
    GraphicsSys.ColorBitDepth = depth;
    SetMemImgDefaultPixelType(depth == 32 ? MemImgType_X8R8G8B8 : MemImgType_R5G6B5);
}

// Widens each byte to one UTF-16 unit without any code page conversion. It copies at most room-1
// characters and always ends with 0; for example, room 256 and a 300-byte text keep 255
// characters. `room` must be at least 1.
void CopyAscii(char16_t* out, std::size_t room, const char* text) {
    std::size_t i = 0;
    for (; i + 1 < room && text[i] != '\0'; ++i) out[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    out[i] = 0;
}

struct FormatName {
    D3DFORMAT Format;
    const char16_t* Name;
};

// Searched linearly by `Graphics_D3D9_FormatName`. A format absent from this table has no name,
// and `NameOf` turns that into an empty string.
const FormatName kFormatNames[] = {
    {D3DFMT_R8G8B8, u"D3DFMT_R8G8B8"},
    {D3DFMT_A8R8G8B8, u"D3DFMT_A8R8G8B8"},
    {D3DFMT_X8R8G8B8, u"D3DFMT_X8R8G8B8"},
    {D3DFMT_R5G6B5, u"D3DFMT_R5G6B5"},
    {D3DFMT_X1R5G5B5, u"D3DFMT_X1R5G5B5"},
    {D3DFMT_A1R5G5B5, u"D3DFMT_A1R5G5B5"},
    {D3DFMT_A4R4G4B4, u"D3DFMT_A4R4G4B4"},
    {D3DFMT_X4R4G4B4, u"D3DFMT_X4R4G4B4"},
    {D3DFMT_A2B10G10R10, u"D3DFMT_A2B10G10R10"},
    {D3DFMT_A8B8G8R8, u"D3DFMT_A8B8G8R8"},
    {D3DFMT_X8B8G8R8, u"D3DFMT_X8B8G8R8"},
    {D3DFMT_G16R16, u"D3DFMT_G16R16"},
    {D3DFMT_A2R10G10B10, u"D3DFMT_A2R10G10B10"},
    {D3DFMT_A16B16G16R16, u"D3DFMT_A16B16G16R16"},
    {D3DFMT_L8, u"D3DFMT_L8"},
    {D3DFMT_A8L8, u"D3DFMT_A8L8"},
    {D3DFMT_L16, u"D3DFMT_L16"},
    {D3DFMT_R16F, u"D3DFMT_R16F"},
    {D3DFMT_G16R16F, u"D3DFMT_G16R16F"},
    {D3DFMT_A16B16G16R16F, u"D3DFMT_A16B16G16R16F"},
    {D3DFMT_R32F, u"D3DFMT_R32F"},
    {D3DFMT_G32R32F, u"D3DFMT_G32R32F"},
    {D3DFMT_A32B32G32R32F, u"D3DFMT_A32B32G32R32F"},
    {D3DFMT_DXT1, u"D3DFMT_DXT1"},
    {D3DFMT_DXT2, u"D3DFMT_DXT2"},
    {D3DFMT_DXT3, u"D3DFMT_DXT3"},
    {D3DFMT_DXT4, u"D3DFMT_DXT4"},
    {D3DFMT_DXT5, u"D3DFMT_DXT5"},
    {D3DFMT_D16, u"D3DFMT_D16"},
    {D3DFMT_D24X8, u"D3DFMT_D24X8"},
    {D3DFMT_D32, u"D3DFMT_D32"},
};

// Gives the log functions an empty string rather than null for formats with no name.
const char16_t* NameOf(D3DFORMAT format) {
    const char16_t* name = Graphics_D3D9_FormatName(format);
    return name != nullptr ? name : u"";
}

// ---- device creation ----

HRESULT MakeDevice(DWORD behaviour, D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* mode) {
    // On the Ex path only `DeviceEx` is stored here. `D3D9Dev_Create` then copies it into
    // `Device`, and the plain path ignores `mode`.
    D3D9DeviceState& d = Info();
    if (d.Direct3D9Ex != nullptr) {
        IDirect3DDevice9Ex* made = nullptr;
        const HRESULT result = d.Direct3D9Ex->CreateDeviceEx(g_adapter, D3DDEVTYPE_HAL, GetMainWindowHandle(),
                                                            behaviour, parameters, mode, &made);
        if (result >= 0) d.DeviceEx = made;
        return result;
    }
    IDirect3DDevice9* made = nullptr;
    const HRESULT result = d.Direct3D9->CreateDevice(g_adapter, D3DDEVTYPE_HAL, GetMainWindowHandle(), behaviour,
                                                     parameters, &made);
    if (result >= 0) d.Device = made;
    return result;
}

// ---- the probe ----

// The first candidate the adapter serves as a texture with the usage, or 0.
D3DFORMAT FirstUsable(std::initializer_list<D3DFORMAT> candidates, DWORD usage) {
    // Candidates are tried in the listed order against the current back-buffer format, so
    // `BackBufferFormat` must already be set. 0 stands for "none usable".
    for (D3DFORMAT f : candidates)
        if (D3D9_CheckDeviceFormat(g_adapter, D3DDEVTYPE_HAL, Info().BackBufferFormat, usage, D3DRTYPE_TEXTURE, f) >=
            0)
            return f;
    return 0;
}

// `Code` is the index into `TextureFormats`; `Found` is logged with the format name when a
// candidate is usable, and `None` is logged when none is.
struct OptionalRow {
    int Code;
    std::initializer_list<D3DFORMAT> Candidates;
    const char16_t* Found;
    const char16_t* None;
};

// The drawable rows 35 and 36 name the X1R5G5B5 layout "D3DFMT_R5G5B5".
const char16_t* DrawableName(D3DFORMAT format) {
    return format == D3DFMT_X1R5G5B5 ? u"D3DFMT_R5G5B5" : NameOf(format);
}

// Fills the texture format table; -1 (after the row's text) when a format every device must have is missing.
int ProbeTextureFormats() {
    // Every entry starts at 0. Entries 19 to 23 are never written below, so they stay 0.
    D3DFORMAT* t = Info().TextureFormats;
    std::fill(t, t + D3D9TextureFormatCount, 0);
    const bool screen16 = GraphicsSys.ColorBitDepth == 16;

    struct MandatoryRow {
        int Code;
        std::initializer_list<D3DFORMAT> Candidates;
        const char16_t* Found;
        const char16_t* None;
    };
    const MandatoryRow first[] = {
        {6, {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, u"16bit カラーフォーマットは %s です",
         u"使用できる 16bit カラーフォーマットが見つかりませんでした\n"},
        {7, {D3DFMT_X8R8G8B8}, u"32bit カラーフォーマットは %s です", nullptr},
        {8, {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8}, u"アルファ付き 16bit カラーフォーマットは %s です",
         u"使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n"},
        {9, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, u"アルファ付き 32bit カラーフォーマットは %s です",
         u"使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n"},
        {10, {D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, u"アルファテスト用 16bit カラーフォーマットは %s です",
         u"使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n"},
        {11, {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4}, u"アルファテスト用 32bit カラーフォーマットは %s です",
         u"使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n"},
    };
    // Row 6 runs before row 7 and must succeed, so the fallback to t[6] is never 0. That is why
    // row 7's null message is never logged.
    for (const MandatoryRow& row : first) {
        D3DFORMAT f = FirstUsable(row.Candidates, 0);
        if (f == 0 && row.Code == 7) f = t[6];  // 32-bit colour falls back to the 16-bit one
        if (f == 0) {
            Log_AddTextUtf16(row.None);
            return -1;
        }
        t[row.Code] = f;
        Log_AddFormatUtf16(row.Found, NameOf(f));
    }
    // Palette images take the screen depth's plain, alpha and alpha-test formats.
    t[0] = t[1] = screen16 ? t[6] : t[7];
    t[2] = t[3] = screen16 ? t[8] : t[9];
    t[4] = t[5] = screen16 ? t[10] : t[11];

    const char16_t* const dxtMessages[] = {u"ＤＸＴ１テクスチャフォーマットは%s", u"ＤＸＴ２テクスチャフォーマットは%s",
                                           u"ＤＸＴ３テクスチャフォーマットは%s", u"ＤＸＴ４テクスチャフォーマットは%s",
                                           u"ＤＸＴ５テクスチャフォーマットは%s"};
    const char16_t* const dxtFound[] = {u"D3DFMT_DXT1 です", u"D3DFMT_DXT2 です", u"D3DFMT_DXT3 です",
                                        u"D3DFMT_DXT4 です", u"D3DFMT_DXT5 です"};
    const D3DFORMAT dxt[] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
    for (int k = 0; k < 5; ++k) {
        const D3DFORMAT f = FirstUsable({dxt[k]}, 0);
        Log_AddFormatUtf16(dxtMessages[k], f != 0 ? dxtFound[k] : u"使えません");
        // Without the block format, kind 1 is decoded to the 16-bit alpha-test format, the others to 32-bit alpha.
        t[12 + k] = f != 0 ? f : (k == 0 ? t[10] : t[9]);
    }
    // Entries 17 and 18 take the 32-bit alpha format.
    t[17] = t[18] = t[9];

    // A back buffer in R5G6B5 tries R5G6B5 first. Any other back buffer, including X8R8G8B8, tries
    // X1R5G5B5 first, and X8R8G8B8 is the last resort for the 16-bit drawable row.
    const D3DFORMAT back16 = Info().BackBufferFormat == D3DFMT_R5G6B5 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
    const D3DFORMAT other16 = back16 == D3DFMT_R5G6B5 ? D3DFMT_X1R5G5B5 : D3DFMT_R5G6B5;
    const OptionalRow rows[] = {
        {24, {D3DFMT_A16B16G16R16}, u"ABGR 整数 16 ビット型カラーフォーマットは %s です",
         u"使用できるABGR整数16ビット型カラーフォーマットがありませんでした\n"},
        {25, {D3DFMT_A16B16G16R16F}, u"ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
         u"使用できるABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
        {26, {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, u"ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
         u"使用できるABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
        {27, {D3DFMT_A8R8G8B8}, u"１チャンネル整数 8 ビット型カラーフォーマットは %s です",
         u"使用できる１チャンネル整数8ビット型カラーフォーマットがありませんでした\n"},
        {28, {D3DFMT_G16R16, D3DFMT_A16B16G16R16}, u"１チャンネル整数 16 ビット型カラーフォーマットは %s です",
         u"使用できる１チャンネル整数16ビット型カラーフォーマットがありませんでした\n"},
        {29, {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
         u"１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
         u"使用できる１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
        {30, {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
         u"１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
         u"使用できる１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
        {31, {D3DFMT_A8R8G8B8}, u"２チャンネル整数 8 ビット型カラーフォーマットは %s です",
         u"使用できる２チャンネル整数8ビット型カラーフォーマットがありませんでした\n"},
        {32, {D3DFMT_G16R16, D3DFMT_A16B16G16R16}, u"２チャンネル整数 16 ビット型カラーフォーマットは %s です",
         u"使用できる２チャンネル整数16ビット型カラーフォーマットがありませんでした\n"},
        {33, {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
         u"２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
         u"使用できる２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
        {34, {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
         u"２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
         u"使用できる２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
        {35, {back16, other16, D3DFMT_X8R8G8B8}, u"描画用 16bit カラーフォーマットは %s です",
         u"使用できる描画用 16bit カラーフォーマットがありませんでした\n"},
        {36, {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, u"描画用 32bit カラーフォーマットは %s です",
         u"使用できる描画用 32bit カラーフォーマットがありませんでした\n"},
        {37, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, u"描画用アルファ付き 32bit カラーフォーマットは %s です",
         u"使用できる描画用アルファ付き 32bit カラーフォーマットがありませんでした\n"},
        {38, {D3DFMT_A16B16G16R16}, u"描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です",
         u"使用できる描画用ABGR整数16ビット型カラーフォーマットがありませんでした\n"},
        {39, {D3DFMT_A16B16G16R16F}, u"描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
         u"使用できる描画用ABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
        {40, {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, u"描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
         u"使用できる描画用ABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
        {41, {D3DFMT_L8, D3DFMT_A8L8, D3DFMT_A8R8G8B8}, u"描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です",
         u"使用できる描画用１チャンネル整数8ビット型カラーフォーマットがありませんでした\n"},
        {42, {D3DFMT_L16, D3DFMT_G16R16, D3DFMT_A16B16G16R16},
         u"描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です",
         u"使用できる描画用１チャンネル整数16ビット型カラーフォーマットがありませんでした\n"},
        {43, {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
         u"描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
         u"使用できる描画用１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
        {44, {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
         u"描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
         u"使用できる描画用１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
        {45, {D3DFMT_A8L8, D3DFMT_A8R8G8B8}, u"描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です",
         u"使用できる描画用２チャンネル整数8ビット型カラーフォーマットがありませんでした\n"},
        {46, {D3DFMT_G16R16, D3DFMT_A16B16G16R16}, u"描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です",
         u"使用できる描画用２チャンネル整数16ビット型カラーフォーマットがありませんでした\n"},
        {47, {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
         u"描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
         u"使用できる描画用２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
        {48, {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
         u"描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
         u"使用できる描画用２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
    };
    for (const OptionalRow& row : rows) {
        // Codes 35 and up are checked for render-target use, and lower codes only as plain
        // textures. A missing optional format stays 0 and is logged, but it never fails the probe.
        const D3DFORMAT f = FirstUsable(row.Candidates, row.Code >= 35 ? D3DUSAGE_RENDERTARGET : 0);
        t[row.Code] = f;
        if (f == 0)
            Log_AddTextUtf16(row.None);
        else
            Log_AddFormatUtf16(row.Found, row.Code == 35 || row.Code == 36 ? DrawableName(f) : NameOf(f));
    }
    // Entry 49 is the drawable format for the screen depth, and entry 50 is the alpha-test format
    // for that depth.
    t[49] = screen16 ? t[35] : t[36];
    t[50] = screen16 ? t[10] : t[11];
    return 0;
}

void ProbeDepthFormats() {
    D3D9DeviceState& d = Info();
    const D3DFORMAT back = d.BackBufferFormat;
    // Usable means `CheckDepthFormat` returned 0: the format works as a depth surface and matches
    // the back-buffer format.
    auto usable = [&](D3DFORMAT f) {
        return Graphics_D3D9_CheckDepthFormat(g_adapter, D3DDEVTYPE_HAL, back, back, f) == 0;
    };
    // The 16-bit depth format is D16 without any check.
    d.DepthFormat16 = D3DFMT_D16;
    // Prefers D24X8, then D32, and otherwise falls back to D16 even if D16 was not checked.
    d.DepthFormat24 = usable(D3DFMT_D24X8) ? D3DFMT_D24X8 : usable(D3DFMT_D32) ? D3DFMT_D32 : D3DFMT_D16;
    // If none of the three is usable, `DepthFormat32` keeps whatever value it already had.
    if (usable(D3DFMT_D32))
        d.DepthFormat32 = D3DFMT_D32;
    else if (usable(D3DFMT_D24X8))
        d.DepthFormat32 = D3DFMT_D24X8;
    else if (usable(D3DFMT_D16))
        d.DepthFormat32 = D3DFMT_D16;
    Log_AddFormatUtf16(u"16bit Zバッファフォーマットは %s です", NameOf(d.DepthFormat16));
    Log_AddFormatUtf16(u"24bit Zバッファフォーマットは %s です", NameOf(d.DepthFormat24));
    Log_AddFormatUtf16(u"32bit Zバッファフォーマットは %s です", NameOf(d.DepthFormat32));
}

// Only logs vertex-texture support for five formats; nothing is stored.
void LogVertexTextureFetch() {
    const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5};
    for (D3DFORMAT f : formats) {
        const bool usable = D3D9_CheckDeviceFormat(g_adapter, D3DDEVTYPE_HAL, Info().BackBufferFormat,
                                                   D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, f) >= 0;
        Log_AddFormatUtf16(usable ? u"%s カラーフォーマットは頂点テクスチャフェッチに使用できます"
                                  : u"%s カラーフォーマットは頂点テクスチャフェッチに使用できません",
                           NameOf(f) + 7);  // without "D3DFMT_"
    }
}

void LogCaps() {
    const D3D9DeviceState& d = Info();
    const D3DCAPS9& c = d.Caps;
    Log_AddFormatUtf16(u"一度に描画できるプリミティブの最大数:%d", static_cast<int>(c.MaxPrimitiveCount));
    Log_AddFormatUtf16(u"対応している最大頂点インデックス:%d", static_cast<int>(c.MaxVertexIndex));
    Log_AddFormatUtf16(u"同時にレンダリングできるバッファの数:%d", static_cast<int>(c.NumSimultaneousRTs));
    Log_AddFormatUtf16(u"最大テクスチャサイズ　幅:%d 高さ:%d", static_cast<int>(c.MaxTextureWidth),
                       static_cast<int>(c.MaxTextureHeight));
    Log_AddFormatUtf16(u"テクスチャステージテンポラリレジスタ：%s", d.TssArgTemp ? u"使用可" : u"使用不可");
    Log_AddFormatUtf16(u"減算合成のハードウェア対応：%s", d.BlendOp ? u"ネイティブ" : u"エミュレート");
    // Under software vertex processing the device caps describe the emulated shader version, so
    // the HAL version saved by `D3D9Dev_Create` is logged as the hardware one. The low 16 bits
    // hold the major and minor version; for example, 0xFFFE0300 logs as 300.
    if (d.HardwareVertexProcessing) {
        Log_AddFormatUtf16(u"ハードウェア頂点シェーダーバージョンコード：%x", c.VertexShaderVersion & 0xFFFF);
        Log_AddFormatUtf16(u"エミュレーション頂点シェーダーバージョンコード：エミュレーション無し");
    } else {
        Log_AddFormatUtf16(u"ハードウェア頂点シェーダーバージョンコード：%x", d.HalVertexShaderVersion & 0xFFFF);
        Log_AddFormatUtf16(u"エミュレーション頂点シェーダーバージョンコード：%x", c.VertexShaderVersion & 0xFFFF);
    }
    Log_AddFormatUtf16(u"ピクセルシェーダーバージョンコード：%x", c.PixelShaderVersion & 0xFFFF);
}

// Counter ticks since `since`; the unsigned difference is read as a signed count.
std::int64_t Elapsed(std::uint64_t since) {
    return static_cast<std::int64_t>(System_GetPerformanceCount() - since);
}

// Copies `side` rows of `rowBytes` between two locked rectangles.
void CopyRows(const D3DLOCKED_RECT& from, const D3DLOCKED_RECT& to, int side, int rowBytes) {
    // Each surface keeps its own pitch, so rows are addressed separately on each side and only
    // `rowBytes` are copied per row.
    for (int y = 0; y < side; ++y)
        std::memcpy(static_cast<std::uint8_t*>(to.pBits) + static_cast<std::ptrdiff_t>(y) * to.Pitch,
                    static_cast<const std::uint8_t*>(from.pBits) + static_cast<std::ptrdiff_t>(y) * from.Pitch,
                    static_cast<std::size_t>(rowBytes));
}

// One pass of the timing: lockTime and copyTime stay -1 from the first step that fails.
void TimeBackBufferReads(std::int64_t* lockTime, std::int64_t* copyTime) {
    D3D9DeviceState& d = Info();
    *lockTime = *copyTime = -1;
    // Halves from 256 until the square fits the screen. For example, a 640x200 screen gives 128,
    // and a zero dimension runs down to 0, which makes the function return.
    int side = 256;
    while (side > GraphicsSys.ScreenWidth || side > GraphicsSys.ScreenHeight) {
        side /= 2;
        if (side == 0) break;
    }
    const PixelFormat* color = Graphics_D3D9_GetFormatColorData(d.BackBufferFormat);
    // Falls back to 4 bytes per pixel when the back-buffer format has no colour data.
    const int rowBytes = side * (color != nullptr ? color->bytesPerPixel : 4);
    const RECT rect{0, 0, side, side};
    IDirect3DSurface9* system = nullptr;
    if (side == 0 ||
        D3D9Dev_CreateOffscreenPlainSurface(static_cast<UINT>(side), static_cast<UINT>(side), d.BackBufferFormat,
                                            D3DPOOL_SYSTEMMEM, &system, nullptr) < 0)
        return;
    D3DLOCKED_RECT target{};
    // The system-memory surface stays locked for the whole pass as the destination of both reads.
    if (D3D9Surf_LockRect(system, &target, &rect, D3DLOCK_READONLY) < 0) {
        system->Release();
        return;
    }
    std::uint64_t start = System_GetPerformanceCount();
    D3DLOCKED_RECT back{};
    // First way: lock the back buffer directly and copy the rows.
    if (d.BackBuffer != nullptr && D3D9Surf_LockRect(d.BackBuffer, &back, &rect, D3DLOCK_READONLY) >= 0) {
        CopyRows(back, target, side, rowBytes);
        D3D9Surf_UnlockRect(d.BackBuffer);
        *lockTime = Elapsed(start);

        // Second way: stretch-copy into a render target, fetch that into system memory, then lock
        // and copy. `copyTime` is set only if every step of the chain succeeds.
        start = System_GetPerformanceCount();
        IDirect3DSurface9* renderTarget = nullptr;
        IDirect3DSurface9* second = nullptr;
        D3DLOCKED_RECT read{};
        if (D3D9Dev_CreateRenderTarget(static_cast<UINT>(side), static_cast<UINT>(side), d.BackBufferFormat, 0, 0, 0,
                                       &renderTarget, nullptr) >= 0 &&
            D3D9Dev_CreateOffscreenPlainSurface(static_cast<UINT>(side), static_cast<UINT>(side), d.BackBufferFormat,
                                                D3DPOOL_SYSTEMMEM, &second, nullptr) >= 0 &&
            D3D9Dev_StretchRect(d.BackBuffer, &rect, renderTarget, &rect, D3DTEXF_NONE) >= 0 &&
            D3D9Dev_GetRenderTargetData(renderTarget, second) >= 0 &&
            D3D9Surf_LockRect(second, &read, &rect, D3DLOCK_READONLY) >= 0) {
            CopyRows(read, target, side, rowBytes);
            D3D9Surf_UnlockRect(second);
            *copyTime = Elapsed(start);
        }
        if (second != nullptr) second->Release();
        if (renderTarget != nullptr) renderTarget->Release();
    }
    D3D9Surf_UnlockRect(system);
    system->Release();
}

void ChooseBackBufferRead() {
    D3D9DeviceState& d = Info();
    // Multisampled devices are created without a lockable back buffer, which is why they skip the
    // timing.
    d.UseBackBufferLock = 0;
    if (GraphicsSys.MultiSampleType != 0) {
        Log_AddTextUtf16(u"フルシーンアンチエイリアスを使用する場合はバックバッファはロックできません\n");
        return;
    }
    std::int64_t lockTime = -1, copyTime = -1;
    // Each pass resets both times, so only the third pass counts and the first two act as warm-up.
    for (int pass = 0; pass < 3; ++pass) TimeBackBufferReads(&lockTime, &copyTime);
    if (lockTime == -1 || copyTime == -1) {
        Log_AddTextUtf16(u"バックバッファはロックできません\n");
        return;
    }
    Log_AddFormatUtf16(u"バックバッファロック転送の時間:%dnsec  一時的な描画可能バッファを使用した転送の時間:%dnsec",
                       static_cast<int>(System_ConvPerformanceCountToNanoseconds(static_cast<std::uint64_t>(lockTime))),
                       static_cast<int>(System_ConvPerformanceCountToNanoseconds(static_cast<std::uint64_t>(copyTime))));
    // Locking is chosen only if it is strictly faster; a tie keeps the copy path.
    if (lockTime < copyTime) {
        d.UseBackBufferLock = 1;
        Log_AddTextUtf16(u"バックバッファロックを使用します\n");
    } else {
        Log_AddTextUtf16(u"バックバッファロックを使用しません\n");
    }
}

void ReadCaps() {
    D3D9DeviceState& d = Info();
    GraphicsSystemState& g = GraphicsSys;
    // The device caps are copied into `D3D9DeviceInfo` and then spread into the flags used by the
    // rest of the library.
    D3D9Dev_GetDeviceCaps(&d.Caps);
    const D3DCAPS9& c = d.Caps;
    d.MaxTextureBlendStages = static_cast<int>(c.MaxTextureBlendStages);
    d.TssArgTemp = (c.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP) != 0 ? 1 : 0;
    d.BlendOp = (c.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) != 0 ? 1 : 0;
    g.NativeSubtractBlend = d.BlendOp;
    g.SeparateAlphaBlend = (c.PrimitiveMiscCaps & D3DPMISCCAPS_SEPARATEALPHABLEND) != 0 ? 1 : 0;
    g.PowerOfTwoRequired = (c.TextureCaps & D3DPTEXTURECAPS_POW2) != 0 ? 1 : 0;
    g.SquareTexturesRequired = (c.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0 ? 1 : 0;
    g.NonPowerOfTwoConditional = (c.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0 ? 1 : 0;
    // A reported size of 0 becomes 256.
    g.MaxTextureWidth = c.MaxTextureWidth != 0 ? static_cast<int>(c.MaxTextureWidth) : 256;
    g.MaxTextureHeight = c.MaxTextureHeight != 0 ? static_cast<int>(c.MaxTextureHeight) : 256;
    g.MaxTextureSize = std::min(g.MaxTextureWidth, g.MaxTextureHeight);
    // The render-target slot count is capped at 8.
    g.RenderTargetSlotCount = static_cast<int>(std::min<DWORD>(c.NumSimultaneousRTs, 8));
    g.MaxPrimitiveCount = static_cast<int>(c.MaxPrimitiveCount);
    g.MaxVertexIndex = static_cast<int>(c.MaxVertexIndex);
    g.VertexColorArgb = 1;
    g.ExactPixelCenters = 0;
    g.MovieCapability = 1;
    const DWORD vs = c.VertexShaderVersion & 0xFFFF, ps = c.PixelShaderVersion & 0xFFFF;
    d.Vs20 = vs >= 0x200 ? 1 : 0;
    d.Ps20 = ps >= 0x200 ? 1 : 0;
    d.Vs30 = vs >= 0x300 ? 1 : 0;
    d.Ps30 = ps >= 0x300 ? 1 : 0;
    // Shader model 3.0 is kept only when both the vertex and the pixel stages have it; otherwise
    // both flags are cleared.
    if (d.Vs30 == 0 || d.Ps30 == 0) d.Vs30 = d.Ps30 = 0;
    // 255 matches no `D3DMATERIALCOLORSOURCE` value, and `StateChanged` is raised along with it.
    D3D9RenderState.DiffuseMaterialSource = 255;
    D3D9RenderState.SpecularMaterialSource = 255;
    D3D9RenderState.StateChanged = 1;
}

}  // namespace

PixelFormat* Graphics_D3D9_GetFormatColorData(D3DFORMAT format) {
    struct Row {
        D3DFORMAT Format;
        int Bits;
        std::uint32_t R, G, B, A;
        int Channels, ChannelBits, Float;
    };
    // Formats with channel masks give bit count and masks. Formats without masks give bit count 0
    // plus a channel count, bits per channel and a float flag.
    static const Row rows[] = {
        {D3DFMT_R8G8B8, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
        {D3DFMT_A8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0, 0, 0},
        {D3DFMT_X8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
        {D3DFMT_R5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0},
        {D3DFMT_X1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0},
        {D3DFMT_A1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, 0, 0},
        {D3DFMT_A4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000, 0, 0, 0},
        {27, 8, 0xE0, 0x1C, 0x3, 0, 0, 0, 0},         // R3G3B2
        {29, 16, 0xE0, 0x1C, 0x3, 0xFF00, 0, 0, 0},   // A8R3G3B2
        {D3DFMT_X4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0, 0, 0, 0},
        {D3DFMT_A2B10G10R10, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000u, 0, 0, 0},
        {D3DFMT_A8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u, 0, 0, 0},
        {D3DFMT_X8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0},
        {D3DFMT_G16R16, 0, 0, 0, 0, 0, 2, 16, 0},
        {D3DFMT_A2R10G10B10, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u, 0, 0, 0},
        {D3DFMT_A16B16G16R16, 0, 0, 0, 0, 0, 4, 16, 0},
        {D3DFMT_L8, 0, 0, 0, 0, 0, 1, 8, 0},
        {D3DFMT_A8L8, 0, 0, 0, 0, 0, 2, 8, 0},
        {60, 0, 0, 0, 0, 0, 2, 8, 0},  // V8U8
        {D3DFMT_L16, 0, 0, 0, 0, 0, 1, 16, 0},
        {D3DFMT_R16F, 0, 0, 0, 0, 0, 1, 16, 1},
        {D3DFMT_G16R16F, 0, 0, 0, 0, 0, 2, 16, 1},
        {D3DFMT_A16B16G16R16F, 0, 0, 0, 0, 0, 4, 16, 1},
        {D3DFMT_R32F, 0, 0, 0, 0, 0, 1, 32, 1},
        {D3DFMT_G32R32F, 0, 0, 0, 0, 0, 2, 32, 1},
        {D3DFMT_A32B32G32R32F, 0, 0, 0, 0, 0, 4, 32, 1},
    };
    constexpr int count = static_cast<int>(sizeof(rows) / sizeof(rows[0]));
    static PixelFormat formats[count];
    static bool built = false;
    // The pixel formats are built once, on the first call. The returned pointer points into static
    // storage, and formats not listed, such as DXT or depth formats, give null.
    if (!built) {
        for (int i = 0; i < count; ++i)
            SetupPixelFormat(&formats[i], rows[i].Bits, rows[i].R, rows[i].G, rows[i].B, rows[i].A, rows[i].Channels,
                             rows[i].ChannelBits, rows[i].Float);
        built = true;
    }
    for (int i = 0; i < count; ++i)
        if (rows[i].Format == format) return &formats[i];
    return nullptr;
}

const char16_t* Graphics_D3D9_FormatName(D3DFORMAT format) {
    for (const FormatName& n : kFormatNames)
        if (n.Format == format) return n.Name;
    return nullptr;
}

// ---- the library and the Direct3D object ----

int D3D9_LoadLibrary() {
    // Calling this again after a successful load does nothing and returns 0.
    WinAPI_EnsureLoaded();
    if (Info().Library != nullptr) return 0;
    Info().Library = LoadLibraryW(u"d3d9.dll");
    if (Info().Library == nullptr) {
        Log_AddTextUtf16(u"d3d9.dll の読み込みに失敗しました\n");
        return -1;
    }
    return 0;
}

int D3D9_FreeLibrary() {
    if (Info().Library != nullptr) {
        Log_AddTextUtf16(u"d3d9.dll の解放 1\n");
        FreeLibrary(Info().Library);
        Info().Library = nullptr;
    }
    return 0;
}

int D3D9_Create() {
    D3D9DeviceState& d = Info();
    // Releases any earlier object first, then clears both pointers.
    D3D9_Release();
    d.Direct3D9 = nullptr;
    d.Direct3D9Ex = nullptr;
    // `ExRefused` is set to 1 by `D3D9Dev_Create` when an Ex device cannot be created. After that,
    // later calls go straight to the plain object.
    if (d.ExRefused != 1) {
        Log_AddTextUtf16(u"IDirect3D9Ex オブジェクトを取得します.... ");
        using CreateEx = HRESULT (*)(UINT, IDirect3D9Ex**);
        auto create = d.Library != nullptr
                          ? reinterpret_cast<CreateEx>(GetProcAddress(d.Library, "Direct3DCreate9Ex"))
                          : nullptr;
        IDirect3D9Ex* made = nullptr;
        if (create != nullptr && create(D3D_SDK_VERSION, &made) >= 0 && made != nullptr) {
            // The Ex object serves as both pointers, so code that only needs `IDirect3D9` works on
            // either path.
            d.Direct3D9Ex = made;
            d.Direct3D9 = made;
        }
    }
    if (d.Direct3D9 == nullptr) {
        Log_AddTextUtf16(u"IDirect3D9 オブジェクトを取得します.... ");
        using Create = IDirect3D9* (*)(UINT);
        auto create =
            d.Library != nullptr ? reinterpret_cast<Create>(GetProcAddress(d.Library, "Direct3DCreate9")) : nullptr;
        if (create == nullptr) {
            Log_AddTextUtf16(u"Direct3DCreate9 APIのアドレス取得に失敗しました\n");
            // Every path returns 0; failure shows only as a log line and a null `Direct3D9`, which
            // `Graphics_D3D9_CreateDeviceAndProbeFormats` checks.
            return 0;
        }
        d.Direct3D9 = create(D3D_SDK_VERSION);
        if (d.Direct3D9 == nullptr) {
            Log_AddTextUtf16(u"IDirect3D9 オブジェクトの取得に失敗しました\n");
            return 0;
        }
    }
    Log_AddTextUtf16(u"成功\n");
    return 0;
}

// ---- the device ----

int D3D9_CheckMultisample(D3DFORMAT format, int* type, DWORD* quality, int exact) {
    // Treated as windowed whenever the device is not exclusive full screen, the same test as
    // `ExclusiveFullScreen`.
    const BOOL windowed = IsWindowedMode() != 0 || GetEffectiveFullScreenResolutionMode() == 0 ? TRUE : FALSE;
    // Steps `*type` down until the format accepts it; 0 means no multisampling. With `exact` set,
    // the first refusal fails with quality 0 instead of stepping down.
    auto lower = [&](D3DFORMAT f, DWORD* levels) -> int {
        *levels = 0;
        while (*type > 0) {
            if (Info().Direct3D9->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, f, windowed,
                                                             static_cast<D3DMULTISAMPLE_TYPE>(*type), levels) >= 0)
                return 0;
            if (exact) {
                *quality = 0;
                return -1;
            }
            --*type;
        }
        return 0;
    };
    DWORD levelsColour = 0, levelsDepth = 0;
    if (lower(format, &levelsColour) < 0) return -1;
    if (*type == 0) {
        *quality = 0;
        return 0;
    }
    // The depth check starts from the type the colour format accepted, so the final type suits
    // both formats.
    if (lower(D3DFMT_D16, &levelsDepth) < 0) return -1;
    if (*type == 0) {
        *quality = 0;
        return 0;
    }
    *quality = std::min(*quality, std::min(levelsColour, levelsDepth) - 1);
    return 0;
}

int D3D9Dev_Create() {
    D3D9DeviceState& d = Info();
    GraphicsSystemState& g = GraphicsSys;
    g_adapter = ChosenAdapter();
    const bool exclusive = ExclusiveFullScreen();
    D3DPRESENT_PARAMETERS p{};
    D3DDISPLAYMODEEX mode{};
    if (exclusive) {
        ChooseFullScreenDisplayMode();
        D3DFORMAT format = 0;
        // A 16-bit mode uses R5G6B5 when the adapter lists modes for it, and X1R5G5B5 otherwise.
        // Depths other than 16 and 32 fail with -1.
        if (g.ColorBitDepth == 16)
            format = d.Direct3D9->GetAdapterModeCount(g_adapter, D3DFMT_R5G6B5) != 0 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
        else if (g.ColorBitDepth == 32)
            format = D3DFMT_X8R8G8B8;
        if (format == 0) {
            Log_AddTextUtf16(u"非対応のバックバッファービット深度が指定されました\n");
            return -1;
        }
        p.BackBufferWidth = static_cast<UINT>(g.FullScreenModeWidth);
        p.BackBufferHeight = static_cast<UINT>(g.FullScreenModeHeight);
        p.BackBufferFormat = format;
        p.FullScreen_RefreshRateInHz = static_cast<UINT>(g.FullScreenModeRefresh);
        Log_AddFormatUtf16(u"画面解像度を %u x %u  リフレッシュレートを %dHz に変更します", p.BackBufferWidth,
                           p.BackBufferHeight, g.FullScreenModeRefresh);
        SetDesktopComposition(0);
        // Only logs whether dwmapi.dll exports `DwmEnableComposition`; composition itself was set
        // on the line above.
        if (HMODULE dwm = LoadLibraryW(u"dwmapi.dll")) {
            if (GetProcAddress(dwm, "DwmEnableComposition") != nullptr)
                Log_AddTextUtf16(u"Desktop Window Manager を無効にしました\n");
            FreeLibrary(dwm);
        }
    } else {
        D3DDISPLAYMODE desktop{};
        d.Direct3D9->GetAdapterDisplayMode(0, &desktop);
        // Outside exclusive mode the back buffer takes the desktop format of adapter 0.
        p.BackBufferFormat = desktop.Format;
        if (IsWindowedMode() != 0) {
            p.BackBufferWidth = static_cast<UINT>(g.ScreenWidth);
            p.BackBufferHeight = static_cast<UINT>(g.ScreenHeight);
        } else {
            ChooseFullScreenDisplayMode();
            p.BackBufferWidth = static_cast<UINT>(g.FullScreenModeWidth);
            p.BackBufferHeight = static_cast<UINT>(g.FullScreenModeHeight);
        }
        // The colour depth follows the desktop format. Desktop formats outside these four leave
        // the depth unchanged.
        if (desktop.Format == D3DFMT_X8R8G8B8)
            SetDepth(32);
        else if (desktop.Format == D3DFMT_R5G6B5 || desktop.Format == D3DFMT_X1R5G5B5 ||
                 desktop.Format == D3DFMT_A1R5G5B5)
            SetDepth(16);
        SetDesktopComposition(1);
    }
    p.BackBufferCount = 1;
    if (g.MultiSampleType != 0) {
        int type = g.MultiSampleType;
        DWORD quality = static_cast<DWORD>(g.MultiSampleQuality);
        // `exact` is 0 here, so the check only lowers the type and quality and never fails. The
        // adjusted values are written back to `GraphicsSys`.
        D3D9_CheckMultisample(p.BackBufferFormat, &type, &quality, 0);
        g.MultiSampleType = type;
        g.MultiSampleQuality = static_cast<int>(quality);
    } else {
        g.MultiSampleQuality = 0;
    }
    p.MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(g.MultiSampleType);
    p.MultiSampleQuality = g.MultiSampleType != 0 ? static_cast<DWORD>(g.MultiSampleQuality) : 0;
    const bool multisampled = p.MultiSampleType != 0;
    // Discard for exclusive or multisampled devices, copy otherwise.
    p.SwapEffect = exclusive || multisampled ? D3DSWAPEFFECT_DISCARD : D3DSWAPEFFECT_COPY;
    p.hDeviceWindow = GetDrawWindowHandle();
    p.Windowed = exclusive ? FALSE : TRUE;
    p.EnableAutoDepthStencil = FALSE;
    // The back buffer is made lockable only without multisampling, which `ChooseBackBufferRead`
    // relies on.
    p.Flags = multisampled ? 0 : D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    p.PresentationInterval = GetFlipWaitsForVSync() ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    mode.Size = sizeof mode;
    mode.Width = p.BackBufferWidth;
    mode.Height = p.BackBufferHeight;
    mode.RefreshRate = p.FullScreen_RefreshRateInHz;
    mode.Format = p.BackBufferFormat;
    mode.ScanLineOrdering = D3DSCANLINEORDERING_PROGRESSIVE;

    // Hardware vertex processing needs 2.0 shaders for both stages.
    D3DCAPS9 hal{};
    D3D9_GetDeviceCaps(g_adapter, D3DDEVTYPE_HAL, &hal);
    d.HardwareVertexProcessing =
        (hal.VertexShaderVersion & 0xFFFF) >= 0x200 && (hal.PixelShaderVersion & 0xFFFF) >= 0x200 ? 1 : 0;
    d.HalVertexShaderVersion = hal.VertexShaderVersion;

    const bool ex = d.Direct3D9Ex != nullptr;
    Log_AddTextUtf16(ex ? u"IDirect3DDevice9Ex オブジェクトを取得します.... "
                        : u"IDirect3DDevice9 オブジェクトを取得します.... ");
    D3DDISPLAYMODEEX* fullScreenMode = exclusive ? &mode : nullptr;
    // Each attempt gets a fresh copy of `p`, so the software retry starts from the same settings.
    D3DPRESENT_PARAMETERS tried = p;
    // The first attempt uses mixed vertex processing when the HAL has 2.0 shaders and software
    // processing otherwise. If it fails, a software attempt follows and `HardwareVertexProcessing`
    // is cleared.
    HRESULT result = MakeDevice(d.HardwareVertexProcessing ? D3DCREATE_MIXED_VERTEXPROCESSING
                                                           : D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                &tried, fullScreenMode);
    if (result >= 0) {
        Log_AddTextUtf16(u"ハードウエア頂点演算を使用します\n");
    } else {
        d.HardwareVertexProcessing = 0;
        tried = p;
        result = MakeDevice(D3DCREATE_SOFTWARE_VERTEXPROCESSING, &tried, fullScreenMode);
        if (result >= 0) {
            Log_AddTextUtf16(u"ソフトウエア頂点演算を使用します\n");
        } else if (ex) {
            // -2 tells the caller to stop retrying, and `ExRefused` makes the next `D3D9_Create`
            // use the plain object.
            d.ExRefused = 1;
            Log_AddTextUtf16(u"Direct3DDevice9Ex の作成に失敗しました\n");
            return -2;
        } else {
            Log_AddTextUtf16(u"Direct3DDevice9 の作成に失敗しました\n");
            return -1;
        }
    }
    if (ex) {
        // From here on the rest of the library uses `Device` whichever interface made it.
        d.Device = d.DeviceEx;
        d.DeviceEx->SetMaximumFrameLatency(1);
    }

    // The first frames show the background colour (windowed or pixel-exact full screen), else black.
    D3DCOLOR clear = 0;
    if (IsWindowedMode() != 0 || GetEffectiveFullScreenResolutionMode() == 2)
        clear = static_cast<D3DCOLOR>(g.BackgroundColor[0]) << 16 | static_cast<D3DCOLOR>(g.BackgroundColor[1]) << 8 |
                g.BackgroundColor[2] | static_cast<D3DCOLOR>(g.BackgroundColor[3]) << 24;
    D3D9Dev_SetRenderState(D3DRS_ZENABLE, TRUE);
    // Three clear-and-present rounds, then one more clear, so the buffers start from the clear
    // colour.
    for (int k = 0; k < 3; ++k) {
        D3D9Dev_Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
        d.Device->Present(nullptr, nullptr, GetDrawWindowHandle(), nullptr);
    }
    D3D9Dev_Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
    d.Device->GetSwapChain(0, &d.SwapChain);
    GraphicsSys_CopyNameText(u"DirectX 9", g.GraphicsApiName, sizeof g.GraphicsApiName);
    return 0;
}

int D3D9Dev_Release() {
    D3D9DeviceState& d = Info();
    // The back buffer and the swap chain are released before the device they came from.
    if (d.BackBuffer != nullptr) {
        d.BackBuffer->Release();
        d.BackBuffer = nullptr;
    }
    if (d.SwapChain != nullptr) {
        d.SwapChain->Release();
        d.SwapChain = nullptr;
    }
    Graphics_D3D9_ReleaseWhiteTexture();
    // The cache's objects belong to the device that goes.
    D3D9RenderStateCache& c = D3D9RenderState;
    // The cached pointers are cleared without calling `Release`.
    c.Texture = c.BlendTexture = nullptr;
    for (int s = 0; s < 16; ++s) {
        // Textures are unbound only while a device exists. Stages 0 to 3 also clear the matching
        // vertex texture sampler.
        if (c.Stages[s].Texture == nullptr || d.Device == nullptr) continue;
        D3D9Dev_SetTexture(static_cast<DWORD>(s), nullptr);
        if (s < 4) D3D9Dev_SetTexture(D3DVERTEXTEXTURESAMPLER0 + static_cast<DWORD>(s), nullptr);
        c.Stages[s].Texture = nullptr;
    }
    for (IDirect3DSurface9*& target : c.RenderTargets) target = nullptr;
    if (d.Device != nullptr) {
        Log_AddTextUtf16(u"Direct3DDevice9 の解放 2\n");
        d.Device->Release();
    }
    d.Device = nullptr;
    d.DeviceEx = nullptr;
    return 0;
}

int Graphics_D3D9_CheckDepthFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat) {
    // Returns 0 only when the format works as a depth surface and also matches the render-target
    // format; otherwise it returns -1.
    if (D3D9_CheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depthFormat) <
        0)
        return -1;
    return D3D9_CheckDepthStencilMatch(adapter, type, adapterFormat, renderTargetFormat, depthFormat) < 0 ? -1 : 0;
}

int Graphics_D3D9_CreateDeviceAndProbeFormats() {
    D3D9DeviceState& d = Info();
    GraphicsSystemState& g = GraphicsSys;
    if (d.Direct3D9 == nullptr) return -1;
    D3D9Dev_Release();
    D3D9RenderState.InScene = 0;
    // Below shader model 2.0 multisampling is switched off before the device is created.
    if (GetShaderModelLevel() < 200) {
        g.MultiSampleType = 0;
        g.MultiSampleQuality = 0;
    }

    // The current settings, then 32-bit colour, then 800x600, then 1024x768.
    int result = D3D9Dev_Create();
    // Each retry keeps the earlier changes, so the 800x600 and 1024x768 attempts also use 32-bit
    // colour. There are at most four creations, and -2 stops the loop.
    for (int attempt = 1; result != 0 && result != -2 && attempt < 4; ++attempt) {
        if (attempt == 1)
            SetDepth(32);
        else
            StoreScreenSize(attempt == 2 ? 800 : 1024, attempt == 2 ? 600 : 768);
        result = D3D9Dev_Create();
    }
    if (result != 0) return result;

    Graphics_MeasureVSyncPeriod();
    // The cache entries point at objects of the old device, so they are cleared for the new one.
    D3D9RenderState.VertexDeclaration = nullptr;
    D3D9RenderState.Fvf = 0;
    D3D9RenderState.IndexBuffer = nullptr;
    D3D9RenderState.PixelShader = nullptr;
    D3D9RenderState.VertexShader = nullptr;
    D3D9RenderState.StreamBuffer = nullptr;
    D3D9RenderState.StreamStride = 0;

    D3D9Dev_GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &d.BackBuffer);
    Log_AddTextUtf16(u"成功\n");
    if (ExclusiveFullScreen()) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (WINAPI_FN(GetMonitorInfoW)(D3D9_GetAdapterMonitor(g_adapter), &monitor)) g.MonitorRect = monitor.rcMonitor;
    }
    ReadCaps();

    D3DADAPTER_IDENTIFIER9 identifier{};
    D3D9_GetAdapterIdentifier(0, 0, &identifier);
    Log_AddFormatCp932("Driver:%s  Description:%s", identifier.Driver, identifier.Description);
    CopyAscii(g.DriverName, 256, identifier.Driver);
    CopyAscii(g.DriverDescription, 256, identifier.Description);

    // Without a back buffer the description stays zeroed and the recorded format is 0.
    D3DSURFACE_DESC desc{};
    if (d.BackBuffer != nullptr) d.BackBuffer->GetDesc(&desc);
    // `FirstUsable`, the depth probe and the read timing all read this format, so it must be set
    // before them.
    d.BackBufferFormat = desc.Format;
    if (desc.Format != D3DFMT_X8R8G8B8 && desc.Format != D3DFMT_R5G6B5 && desc.Format != D3DFMT_X1R5G5B5)
        Log_AddFormatUtf16(u"バックバッファが対応していないフォーマット %d です", static_cast<int>(desc.Format));
    else
        Log_AddFormatUtf16(u"画面のフォーマットは %s です", NameOf(desc.Format));

    ProbeDepthFormats();
    // A missing mandatory format returns -1 with the device still created.
    if (ProbeTextureFormats() < 0) return -1;
    LogVertexTextureFetch();
    LogCaps();
    ChooseBackBufferRead();
    return 0;
}

}  // namespace RaZod
