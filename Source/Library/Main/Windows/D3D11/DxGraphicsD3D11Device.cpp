// The Direct3D 11 back end's start: libraries, the DXGI factory chain, the adapter table and choice, device
// creation, the capability words, the format probe, colour descriptors and the start-up sequence.
#include <cstring>
#include <string>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsRect.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11ShaderHandles.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Output.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Shader.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11State.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Library/Main/Windows/Movie/DxMovieWin.h"
#include "Platform/Win32/kernel/Modules.h"

namespace RaZod {

using namespace Win32;

D3D11DeviceState D3D11DeviceInfo = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                                    DXGI_FORMAT_R8G8B8A8_UNORM, {}, {}};
// Filled once by Graphics_D3D11_LogAdapters. ChooseAdapter reads it, and so does the device-name
// lookup in Graphics_D3D11_CreateDeviceAndProbeFormats.
D3D11AdapterTable D3D11Adapters;

namespace {

D3D11DeviceState& Info() { return D3D11DeviceInfo; }

void Success() { Log_AddTextUtf16(u"成功\n"); }
void Failure() { Log_AddTextUtf16(u"失敗\n"); }

// Releases through Graphics_D3D_ReleaseObject only when the pointer is set, and always nulls it
// afterwards. Calling it again on the same slot therefore does nothing.
template <class T>
void ReleaseAndClear(T*& object) {
    if (object != nullptr) Graphics_D3D_ReleaseObject(object);
    object = nullptr;
}

// The full name of a DXGI format for the probe's log.
const char16_t* FormatName(DXGI_FORMAT format) {
    // Only the formats listed here have a name. Every other value, including the compressed BC
    // formats, logs as the UNKNOWN text.
    switch (format) {
        case DXGI_FORMAT_R32G32B32A32_FLOAT: return u"DXGI_FORMAT_R32G32B32A32_FLOAT";
        case DXGI_FORMAT_R16G16B16A16_FLOAT: return u"DXGI_FORMAT_R16G16B16A16_FLOAT";
        case DXGI_FORMAT_R16G16B16A16_UNORM: return u"DXGI_FORMAT_R16G16B16A16_UNORM";
        case DXGI_FORMAT_R32G32_FLOAT: return u"DXGI_FORMAT_R32G32_FLOAT";
        case DXGI_FORMAT_R8G8B8A8_UNORM: return u"DXGI_FORMAT_R8G8B8A8_UNORM";
        case DXGI_FORMAT_R16G16_FLOAT: return u"DXGI_FORMAT_R16G16_FLOAT";
        case DXGI_FORMAT_R16G16_UNORM: return u"DXGI_FORMAT_R16G16_UNORM";
        case DXGI_FORMAT_D32_FLOAT: return u"DXGI_FORMAT_D32_FLOAT";
        case DXGI_FORMAT_R32_FLOAT: return u"DXGI_FORMAT_R32_FLOAT";
        case DXGI_FORMAT_D24_UNORM_S8_UINT: return u"DXGI_FORMAT_D24_UNORM_S8_UINT";
        case DXGI_FORMAT_R8G8_UNORM: return u"DXGI_FORMAT_R8G8_UNORM";
        case DXGI_FORMAT_R16_FLOAT: return u"DXGI_FORMAT_R16_FLOAT";
        case DXGI_FORMAT_D16_UNORM: return u"DXGI_FORMAT_D16_UNORM";
        case DXGI_FORMAT_R16_UNORM: return u"DXGI_FORMAT_R16_UNORM";
        case DXGI_FORMAT_R8_UNORM: return u"DXGI_FORMAT_R8_UNORM";
        case DXGI_FORMAT_B5G6R5_UNORM: return u"DXGI_FORMAT_B5G6R5_UNORM";
        case DXGI_FORMAT_B5G5R5A1_UNORM: return u"DXGI_FORMAT_B5G5R5A1_UNORM";
        case DXGI_FORMAT_B8G8R8A8_UNORM: return u"DXGI_FORMAT_B8G8R8A8_UNORM";
        case DXGI_FORMAT_B8G8R8X8_UNORM: return u"DXGI_FORMAT_B8G8R8X8_UNORM";
        case DXGI_FORMAT_B4G4R4A4_UNORM: return u"DXGI_FORMAT_B4G4R4A4_UNORM";
        default: return u"DXGI_FORMAT_UNKNOWN";
    }
}

// ---- adapter choice ----

bool Fits(const RECT& window, const RECT& output) {
    // A window counts as held only when it lies wholly inside the output, edges included. For
    // example, (100,100)-(900,700) fits inside (0,0)-(1920,1080), but (1800,0)-(2000,600) does
    // not.
    return window.left >= output.left && window.top >= output.top && window.right <= output.right &&
           window.bottom <= output.bottom;
}

// Checks only the first OutputCount entries, which are those filled by the enumeration. An adapter
// with no outputs never holds a window.
bool AdapterHolds(const D3D11AdapterInfo& adapter, const RECT& window) {
    for (int o = 0; o < adapter.OutputCount; ++o)
        if (Fits(window, adapter.Outputs[o].DesktopCoordinates)) return true;
    return false;
}

// The adapter that shows the main window: the current one when an output holds it, else the first that holds
// it, else the one whose last attached output covers the largest part of it (the first on a tie).
void ChooseAdapter() {
    const D3D11AdapterTable& t = D3D11Adapters;
    const RECT window = WindowData.WindowRect;
    int& index = Info().AdapterIndex;
    // A valid current index is kept when it still holds the window. Re-creating the device then
    // keeps the same adapter.
    if (index >= 0 && index < t.Count && AdapterHolds(t.Adapters[index], window)) return;
    for (int a = 0; a < t.Count; ++a)
        if (AdapterHolds(t.Adapters[a], window)) {
            index = a;
            return;
        }
    // The best area starts at zero, so only an adapter with a positive overlap can be picked. When
    // none overlaps, the index is left as it was.
    long long bestArea = 0;
    int best = -1;
    for (int a = 0; a < t.Count; ++a) {
        // An adapter with no attached output keeps this empty rectangle. Each attached output
        // overwrites it, so only the last attached output is measured.
        RECT desktop{0, 0, 0, 0};
        for (int o = 0; o < t.Adapters[a].OutputCount; ++o)
            if (t.Adapters[a].Outputs[o].AttachedToDesktop) desktop = t.Adapters[a].Outputs[o].DesktopCoordinates;
        RECT clipped = window;
        ClampRectIntoRect(&clipped, &desktop);
        // The area is computed in 64-bit. For example, if the clamp leaves (1800,0)-(1920,600),
        // the area is 120*600 = 72000. The strict > keeps the earlier adapter on a tie.
        const long long area = static_cast<long long>(clipped.right - clipped.left) * (clipped.bottom - clipped.top);
        if (area > bestArea) {
            bestArea = area;
            best = a;
        }
    }
    if (best >= 0) index = best;
}

// Fetches the adapter at adapterIndex (by GPU preference when IDXGIFactory6 exists).
HRESULT FetchAdapter(UINT index, IDXGIAdapter** adapter) {
    // Graphics_D3D11_LogAdapters also fetches through this function. The table index and the index
    // used for device creation therefore follow the same ordering, whether by preference or by
    // plain enumeration.
    if (DXGI_HasFactory6())
        return DXGIFactory6_EnumAdapterByGpuPreference(index, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, IID_IDXGIAdapter,
                                                       reinterpret_cast<void**>(adapter));
    return DXGIFactory_EnumAdapters(index, adapter);
}

template <class Newer, class Older>
void QueryNewer(Older* older, const IID& id, Newer** newer, const char16_t* announcement) {
    // A missing older interface skips the query with no log. A failed query leaves *newer
    // untouched, so each later rung of the chain is skipped in turn.
    if (older == nullptr) return;
    Log_AddTextUtf16(announcement);
    void* out = nullptr;
    // Only an exact zero (S_OK) counts as success.
    if (older->QueryInterface(id, &out) == 0) {
        *newer = static_cast<Newer*>(out);
        Success();
    } else {
        Failure();
    }
}

// Releases the context first and the base adapter last. Each slot is nulled, so this can run on a
// half-built state after any failure in D3D11Dev_Create.
void ReleaseDeviceObjects() {
    D3D11DeviceState& d = Info();
    ReleaseAndClear(d.Context);
    ReleaseAndClear(d.DxgiDevice1);
    ReleaseAndClear(d.Device);
    ReleaseAndClear(d.Adapter4);
    ReleaseAndClear(d.Adapter3);
    ReleaseAndClear(d.Adapter2);
    ReleaseAndClear(d.Adapter1);
    ReleaseAndClear(d.Adapter);
}

// ---- the format probe ----

using TestFlags = UINT;
// Plain textures need only 2D texture support. Drawable ones also need render-target support, and
// Passes demands every bit in the mask.
constexpr TestFlags kTexture = D3D11_FORMAT_SUPPORT_TEXTURE2D;
constexpr TestFlags kDraw = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET;

bool Passes(DXGI_FORMAT format, TestFlags flags) {
    UINT support = 0;
    // Support counts only when the query succeeds and every requested bit is set. If the query
    // fails, support stays 0 and the check fails.
    return D3D11Dev_CheckFormatSupport(format, &support) == 0 && (support & flags) == flags;
}

// The first candidate that passes, or 0.
DXGI_FORMAT FirstPassing(std::initializer_list<DXGI_FORMAT> candidates, TestFlags flags) {
    // The candidates are tried in list order, so the earlier entries are preferred.
    for (DXGI_FORMAT f : candidates)
        if (Passes(f, flags)) return f;
    return DXGI_FORMAT_UNKNOWN;
}

// Builds the message from the format's printable name.
void LogFormat(const char16_t* format, DXGI_FORMAT value) { Log_AddFormatUtf16(format, FormatName(value)); }

// The channel codes 24-34: candidates and label.
struct ChannelCode {
    // The formats are tried in order, first as plain textures and then, for codes 38-48, as
    // drawable ones.
    std::initializer_list<DXGI_FORMAT> Candidates;
    const char16_t* Label;
    bool BlankAfterUsable;  // the failure text has a blank after "使用できる"
};

// Entry i sets code 24+i and code 38+i. For example, entry 3 sets codes 27 and 41.
const ChannelCode kChannelCodes[11] = {
    {{11}, u"ABGR 整数 16 ビット型カラーフォーマット", true},
    {{10}, u"ABGR 浮動小数点 16 ビット型カラーフォーマット", false},
    {{2, 10}, u"ABGR 浮動小数点 32 ビット型カラーフォーマット", false},
    {{61, 49, 28}, u"１チャンネル整数 8 ビット型カラーフォーマット", true},
    {{56, 35, 11}, u"１チャンネル整数 16 ビット型カラーフォーマット", true},
    {{54, 34, 10, 2}, u"１チャンネル浮動小数点 16 ビット型カラーフォーマット", true},
    {{41, 16, 2, 10}, u"１チャンネル浮動小数点 32 ビット型カラーフォーマット", true},
    {{49, 28}, u"２チャンネル整数 8 ビット型カラーフォーマット", true},
    {{35, 11}, u"２チャンネル整数 16 ビット型カラーフォーマット", true},
    {{34, 10, 2}, u"２チャンネル浮動小数点 16 ビット型カラーフォーマット", true},
    {{16, 2, 10}, u"２チャンネル浮動小数点 32 ビット型カラーフォーマット", true},
};

void ProbeDepthFormats() {
    // Rows 0, 1 and 2 serve the 16-, 24- and 32-bit requests. A missing depth format falls back to
    // the row below it.
    D3D11DepthFormats& depth = Info().DepthFormats;
    depth.Rows[0] = {DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_D16_UNORM};
    // If D24S8 cannot be a depth-stencil, row 1 copies row 0, so a 24-bit request gets the 16-bit
    // formats.
    depth.Rows[1] = Passes(DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL)
                        ? D3D11DepthFormatRow{DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS,
                                              DXGI_FORMAT_D24_UNORM_S8_UINT}
                        : depth.Rows[0];
    depth.Rows[2] = Passes(DXGI_FORMAT_D32_FLOAT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL)
                        ? D3D11DepthFormatRow{DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_D32_FLOAT}
                        : depth.Rows[1];
    LogFormat(u"16bit Zバッファフォーマットは %s です", depth.Rows[0].DepthView);
    LogFormat(u"24bit Zバッファフォーマットは %s です", depth.Rows[1].DepthView);
    LogFormat(u"32bit Zバッファフォーマットは %s です", depth.Rows[2].DepthView);
}

// A compressed code: its format when supported, else the fallback; logged either way.
DXGI_FORMAT ProbeCompressed(DXGI_FORMAT format, DXGI_FORMAT fallback, const char16_t* text, const char16_t* supported) {
    const bool passes = Passes(format, kTexture);
    Log_AddFormatUtf16(text, passes ? supported : u"使えません");
    return passes ? format : fallback;
}

void ProbeTextureFormats() {
    DXGI_FORMAT* t = Info().TextureFormats.Formats;
    // Clears every code first. Codes the probe never assigns, such as 19-23, stay UNKNOWN.
    for (int code = 0; code < D3D11_TEXTURE_FORMAT_COUNT; ++code) t[code] = DXGI_FORMAT_UNKNOWN;
    for (int code = 0; code <= 5; ++code) t[code] = DXGI_FORMAT_R8G8B8A8_UNORM;
    t[6] = FirstPassing({DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B5G5R5A1_UNORM}, kTexture);
    // The 16-bit code can never stay UNKNOWN: when neither 565 nor 5551 passes, it falls back to
    // R8G8B8A8.
    if (t[6] == DXGI_FORMAT_UNKNOWN) t[6] = DXGI_FORMAT_R8G8B8A8_UNORM;
    LogFormat(u"16bit カラーフォーマットは %s です", t[6]);
    // If X8 is not supported, the 32-bit code reuses whatever the 16-bit code settled on.
    t[7] = Passes(DXGI_FORMAT_B8G8R8X8_UNORM, kTexture) ? DXGI_FORMAT_B8G8R8X8_UNORM : t[6];
    LogFormat(u"32bit カラーフォーマットは %s です", t[7]);
    t[8] = FirstPassing({DXGI_FORMAT_B4G4R4A4_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, kTexture);
    LogFormat(u"アルファ付き 16bit カラーフォーマットは %s です", t[8]);
    t[9] = DXGI_FORMAT_R8G8B8A8_UNORM;
    LogFormat(u"アルファ付き 32bit カラーフォーマットは %s です", t[9]);
    t[10] = FirstPassing({DXGI_FORMAT_B5G5R5A1_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, kTexture);
    LogFormat(u"アルファテスト用 16bit カラーフォーマットは %s です", t[10]);
    t[11] = DXGI_FORMAT_R8G8B8A8_UNORM;
    LogFormat(u"アルファテスト用 32bit カラーフォーマットは %s です", t[11]);
    // A supported BC1 is used directly. Otherwise the code falls back to the alpha-test 16-bit
    // format from code 10, while the other compressed codes fall back to code 9.
    t[12] = ProbeCompressed(DXGI_FORMAT_BC1_UNORM, t[10], u"ＤＸＴ１テクスチャフォーマットは%s",
                            u" DXGI_FORMAT_BC1_UNORM です");
    // DXT2 is never probed and always maps to the 32-bit alpha format.
    t[13] = t[9];
    Log_AddTextUtf16(u"ＤＸＴ２テクスチャフォーマットは使えません\n");
    t[14] = ProbeCompressed(DXGI_FORMAT_BC2_UNORM, t[9], u"ＤＸＴ３テクスチャフォーマットは%s",
                            u" DXGI_FORMAT_BC2_UNORM です");
    // DXT4 is likewise never probed and maps to the 32-bit alpha format.
    t[15] = t[9];
    Log_AddTextUtf16(u"ＤＸＴ４テクスチャフォーマットは使えません\n");
    t[16] = ProbeCompressed(DXGI_FORMAT_BC3_UNORM, t[9], u"ＤＸＴ５テクスチャフォーマットは%s",
                            u" DXGI_FORMAT_BC3_UNORM です");
    t[17] = ProbeCompressed(DXGI_FORMAT_BC7_UNORM, t[9], u"BC7_UNORM テクスチャフォーマットは%s",
                            u" DXGI_FORMAT_BC7_UNORM です");
    t[18] = ProbeCompressed(DXGI_FORMAT_BC7_UNORM_SRGB, t[9], u"BC7_UNORM_SRGB テクスチャフォーマットは%s",
                            u" DXGI_FORMAT_BC7_UNORM_SRGB です");
    // Codes 24-34 and their drawable versions 38-48.
    for (int drawable = 0; drawable < 2; ++drawable) {
        for (int i = 0; i < 11; ++i) {
            const ChannelCode& c = kChannelCodes[i];
            // The first pass writes codes 24-34 with texture-only tests. The second writes 38-48
            // with texture plus render-target tests.
            const int code = (drawable ? 38 : 24) + i;
            t[code] = FirstPassing(c.Candidates, drawable ? kDraw : kTexture);
            // Drawable codes get a prefix in front of the label, so both passes share one label
            // table.
            const std::u16string label = drawable ? std::u16string(u"描画用 ") + c.Label : std::u16string(c.Label);
            if (t[code] != DXGI_FORMAT_UNKNOWN) {
                // The built string lives until the end of this full expression, so its c_str()
                // stays valid for the duration of the logging call.
                LogFormat((label + u"は %s です").c_str(), t[code]);
            } else {
                // On the drawable pass the failure text never has the trailing blank. On the plain
                // pass, BlankAfterUsable chooses whether it does.
                const char16_t* usable = drawable ? u"使用できる" : c.BlankAfterUsable ? u"使用できる " : u"使用できる";
                Log_AddTextUtf16((usable + label + u"がありませんでした\n").c_str());
            }
        }
    }
    // The drawable colour codes.
    const struct {
        int Code;
        std::initializer_list<DXGI_FORMAT> Candidates;
        const char16_t* Found;
        const char16_t* Missing;
    } drawables[] = {
        {35, {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
         u"描画用 16bit カラーフォーマットは %s です", u"使用できる 16bit 描画可能カラーフォーマットが見つかりませんでした\n"},
        {36, {DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, u"描画用 32bit カラーフォーマットは %s です",
         u"使用できる 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
        {37, {DXGI_FORMAT_R8G8B8A8_UNORM}, u"描画用アルファ付き 32bit カラーフォーマットは %s です",
         u"使用できるアルファ付き 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    };
    for (const auto& d : drawables) {
        // These codes all use the drawable test. Code 37 has only one candidate, so it is UNKNOWN
        // whenever R8G8B8A8 cannot be a render target.
        t[d.Code] = FirstPassing(d.Candidates, kDraw);
        if (t[d.Code] != DXGI_FORMAT_UNKNOWN)
            LogFormat(d.Found, t[d.Code]);
        else
            Log_AddTextUtf16(d.Missing);
    }
    // Code 49 follows the current screen depth: at 32 bits it copies code 36, at any other depth
    // code 35. It must therefore run after the loop above.
    t[49] = GetScreenColorDepth() == 32 ? t[36] : t[35];
    // Code 50 is set without any probe.
    t[50] = DXGI_FORMAT_R8_UNORM;
}

void WriteCapabilityWords() {
    // These words are fixed values, not queried from the device.
    GraphicsSystemState& g = GraphicsSys;
    // 16384 is the largest 2D texture dimension Direct3D 11 feature level 11 guarantees.
    g.MaxTextureWidth = 16384;
    g.MaxTextureHeight = 16384;
    g.MaxTextureSize = 16384;
    g.NonPowerOfTwoConditional = 1;
    g.PowerOfTwoRequired = 0;
    g.SquareTexturesRequired = 0;
    g.RenderTargetSlotCount = 8;
    // The primitive count limit is the largest signed 32-bit value.
    g.MaxPrimitiveCount = 0x7FFFFFFF;
    // 0xFFFF, or 65535, is the top of a 16-bit index range.
    g.MaxVertexIndex = 0xFFFF;
    g.VertexColorArgb = 1;
    g.NativeSubtractBlend = 1;
    g.SeparateAlphaBlend = 1;
    g.ExactPixelCenters = 1;
}

}  // namespace

// ---- libraries ----

int D3D11_LoadLibrary() {
    Log_AddTextUtf16(u"d3d11.dll の読み込み.... ");
    // The handle is stored in the shared state. D3D11Dev_Create later looks up D3D11CreateDevice
    // through it, so this must run first.
    Info().D3D11Library = LoadLibraryW(u"d3d11.dll");
    if (Info().D3D11Library == nullptr) {
        Failure();
        return -1;
    }
    Success();
    return 0;
}

void D3D11_FreeLibrary() {
    // Does nothing when the library was never loaded or is already freed.
    if (Info().D3D11Library == nullptr) return;
    FreeLibrary(Info().D3D11Library);
    Info().D3D11Library = nullptr;
    Log_AddTextUtf16(u"d3d11.dll の解放 1\n");
}

int DXGI_LoadLibrary(int logFlag) {
    // logFlag controls only logging. The load and the cleanup happen either way.
    if (logFlag) Log_AddTextUtf16(u"dxgi.dll の読み込み.... ");
    Info().DxgiLibrary = LoadLibraryW(u"dxgi.dll");
    if (Info().DxgiLibrary == nullptr) {
        // A failed DXGI load also frees d3d11.dll, so after a failure neither library is held.
        if (Info().D3D11Library != nullptr) {
            FreeLibrary(Info().D3D11Library);
            Info().D3D11Library = nullptr;
        }
        if (logFlag) Failure();
        return -1;
    }
    if (logFlag) Success();
    return 0;
}

void DXGI_FreeLibrary(int logFlag) {
    // Does nothing when nothing is loaded. The handle is nulled so a second call is harmless.
    if (Info().DxgiLibrary == nullptr) return;
    FreeLibrary(Info().DxgiLibrary);
    Info().DxgiLibrary = nullptr;
    if (logFlag) Log_AddTextUtf16(u"dxgi.dll の解放 1\n");
}

// ---- the factory ----

int DXGI_CreateFactory(int logFlag) {
    // Drops any previous factory first, so repeated calls never hold two. The lookups below need
    // DxgiLibrary to be loaded already.
    DXGI_ReleaseFactory();
    D3D11DeviceState& d = Info();
    auto announce = [logFlag](const char16_t* text) {
        if (logFlag) Log_AddTextUtf16(text);
    };
    auto report = [logFlag](bool ok) {
        if (logFlag) ok ? Success() : Failure();
    };
    using Create2 = HRESULT (*)(UINT, REFIID, void**);
    using Create = HRESULT (*)(REFIID, void**);
    announce(u"API CreateDXGIFactory2 のアドレスを取得します.... ");
    auto create2 = reinterpret_cast<Create2>(GetProcAddress(d.DxgiLibrary, "CreateDXGIFactory2"));
    report(create2 != nullptr);
    // The factories are tried newest first: 2, then 1, then the original. Only a failure of the
    // last step makes the call fail.
    if (create2 != nullptr) {
        announce(u"IDXGIFactory2 を作成します.... ");
        void* made = nullptr;
        const bool ok = create2(0, IID_IDXGIFactory2, &made) == 0;
        report(ok);
        if (ok) {
            d.Factory2 = static_cast<IDXGIFactory2*>(made);
            // Factory always points at whichever factory was made. Factory1 and Factory2 are
            // aliases of that same object and hold no reference of their own.
            d.Factory = d.Factory2;
        }
    }
    if (d.Factory == nullptr) {
        announce(u"API CreateDXGIFactory1 のアドレスを取得します.... ");
        auto create1 = reinterpret_cast<Create>(GetProcAddress(d.DxgiLibrary, "CreateDXGIFactory1"));
        report(create1 != nullptr);
        if (create1 != nullptr) {
            announce(u"IDXGIFactory1 を作成します.... ");
            void* made = nullptr;
            const bool ok = create1(IID_IDXGIFactory1, &made) == 0;
            report(ok);
            if (ok) {
                d.Factory1 = static_cast<IDXGIFactory1*>(made);
                d.Factory = d.Factory1;
            }
        }
    }
    if (d.Factory == nullptr) {
        announce(u"API CreateDXGIFactory のアドレスを取得します.... ");
        auto create = reinterpret_cast<Create>(GetProcAddress(d.DxgiLibrary, "CreateDXGIFactory"));
        report(create != nullptr);
        if (create == nullptr) return -1;
        announce(u"IDXGIFactory を作成します.... ");
        void* made = nullptr;
        const bool ok = create(IID_IDXGIFactory, &made) == 0;
        report(ok);
        if (!ok) return -1;
        d.Factory = static_cast<IDXGIFactory*>(made);
    }
    announce(u"API CreateDXGIFactory6 のアドレスを取得します.... ");
    void* six = nullptr;
    // IDXGIFactory6 is queried from whichever factory exists. If it is missing the call still
    // succeeds, and FetchAdapter then uses plain enumeration.
    const bool ok = d.Factory->QueryInterface(IID_IDXGIFactory6, &six) == 0;
    report(ok);
    if (ok) d.Factory6 = static_cast<IDXGIFactory6*>(six);
    return 0;
}

void DXGI_ReleaseFactory() {
    D3D11DeviceState& d = Info();
    // Only Factory6 and Factory are released. Factory1 and Factory2 alias Factory, so they are
    // only cleared.
    ReleaseAndClear(d.Factory6);
    ReleaseAndClear(d.Factory);
    d.Factory1 = nullptr;
    d.Factory2 = nullptr;
}

// ---- adapters ----

int Graphics_D3D11_LogAdapters() {
    D3D11AdapterTable& t = D3D11Adapters;
    // The listing runs once. Later calls return 0 at once, even after the device is re-created.
    if (t.EnumeratedFlag) return 0;
    D3D11DeviceState& d = Info();
    // Without a factory, one is made for the listing alone.
    const bool ownFactory = d.Factory == nullptr;
    if (ownFactory) {
        if (DXGI_LoadLibrary(1) < 0) return -1;
        if (DXGI_CreateFactory(1) < 0) {
            // The library is freed again here, because a failed factory creation leaves it loaded.
            DXGI_FreeLibrary(1);
            return -1;
        }
    }
    Log_AddTextUtf16(u"IDXGIAdapter を列挙\n");
    t.Count = 0;
    for (int a = 0; a < D3D11_MAX_ADAPTERS; ++a) {
        IDXGIAdapter* adapter = nullptr;
        // Enumeration stops at the first failed or empty fetch, or at D3D11_MAX_ADAPTERS.
        if (FetchAdapter(static_cast<UINT>(a), &adapter) != 0 || adapter == nullptr) break;
        D3D11AdapterInfo& info = t.Adapters[a];
        // Resets the entry so that OutputCount and stale descriptions from an earlier listing are
        // cleared.
        info = D3D11AdapterInfo{};
        DXGIAdapter_GetDesc(adapter, &info.Desc);
        Log_AddFormatUtf16(u"\tAdapter No.%d Desc:%s  VRAM:%dMB", a, info.Desc.Description,
                           static_cast<int>(info.Desc.DedicatedVideoMemory >> 20));
        for (int o = 0; o < D3D11_MAX_OUTPUTS; ++o) {
            IDXGIOutput* output = nullptr;
            if (DXGIAdapter_EnumOutputs(adapter, static_cast<UINT>(o), &output) != 0 || output == nullptr) break;
            DXGI_OUTPUT_DESC& desc = info.Outputs[o];
            DXGIOutput_GetDesc(output, &desc);
            // The count is raised only after a successful description, so OutputCount always
            // matches the filled entries.
            info.OutputCount = o + 1;
            Log_AddFormatUtf16(u"\t\tOutput Device No.%d Name:%s ( %d, %d )-( %d, %d )", o, desc.DeviceName,
                               desc.DesktopCoordinates.left, desc.DesktopCoordinates.top,
                               desc.DesktopCoordinates.right, desc.DesktopCoordinates.bottom);
            Graphics_D3D_ReleaseObject(output);
        }
        Graphics_D3D_ReleaseObject(adapter);
        // The count grows per adapter, so an early break still leaves a consistent table.
        t.Count = a + 1;
    }
    t.EnumeratedFlag = 1;
    if (ownFactory) {
        DXGI_ReleaseFactory();
        DXGI_FreeLibrary(1);
    }
    return 0;
}

// ---- the device ----

int D3D11Dev_Create() {
    D3D11DeviceState& d = Info();
    // d3d11.dll must already be loaded by D3D11_LoadLibrary.
    if (d.D3D11Library == nullptr) return -1;
    // Desktop composition is turned on for windowed mode or when the effective full-screen
    // resolution mode is 0.
    if (IsWindowedMode() || GetEffectiveFullScreenResolutionMode() == 0) SetDesktopComposition(1);
    Log_AddTextUtf16(u"API D3D11CreateDevice のアドレスを取得します.... ");
    auto create = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(GetProcAddress(d.D3D11Library, "D3D11CreateDevice"));
    if (create == nullptr) {
        Failure();
        return -1;
    }
    Success();
    Log_AddTextUtf16(u"IDXGIAdapter を取得します.... ");
    // The adapter is chosen before the fetch, using the table built by Graphics_D3D11_LogAdapters.
    ChooseAdapter();
    if (FetchAdapter(static_cast<UINT>(d.AdapterIndex), &d.Adapter) != 0 || d.Adapter == nullptr) {
        // Clears any partial output before the cleanup, so no unset pointer is released.
        d.Adapter = nullptr;
        Failure();
        ReleaseDeviceObjects();
        return -1;
    }
    Success();
    QueryNewer(d.Adapter, IID_IDXGIAdapter1, &d.Adapter1, u"IDXGIAdapter1 を取得します.... ");
    QueryNewer(d.Adapter1, IID_IDXGIAdapter2, &d.Adapter2, u"IDXGIAdapter2 を取得します.... ");
    QueryNewer(d.Adapter2, IID_IDXGIAdapter3, &d.Adapter3, u"IDXGIAdapter3 を取得します.... ");
    QueryNewer(d.Adapter3, IID_IDXGIAdapter4, &d.Adapter4, u"IDXGIAdapter4 を取得します.... ");
    Log_AddTextUtf16(u"Direct3D 11 FeatureLevel 11_0 以上を対象とします\n");
    // 11_1 is listed first and preferred, with 11_0 as the floor.
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    Log_AddTextUtf16(u"ID3D11Device オブジェクトを取得します.... ");
    D3D_FEATURE_LEVEL level = 0;
    // Direct3D 11 requires D3D_DRIVER_TYPE_UNKNOWN whenever an explicit adapter is passed. The
    // device is single-threaded, so all calls on it must come from one thread.
    if (create(d.Adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED, levels, 2,
               D3D11_SDK_VERSION, &d.Device, &level, &d.Context) != 0 ||
        d.Device == nullptr) {
        Failure();
        ReleaseDeviceObjects();
        return -1;
    }
    // The granted level is kept for the log at the end of start-up.
    d.FeatureLevel = static_cast<int>(level);
    Success();
    Log_AddTextUtf16(u"IDXGIDevice1 を取得します.... ");
    void* dxgi = nullptr;
    // Lacking IDXGIDevice1 is not fatal: the device stays usable and the call returns success
    // without the latency setting.
    if (d.Device->QueryInterface(IID_IDXGIDevice1, &dxgi) != 0) {
        Failure();
        return 0;
    }
    Success();
    d.DxgiDevice1 = static_cast<IDXGIDevice1*>(dxgi);
    // Limits the frames queued ahead of presentation to one.
    d.DxgiDevice1->SetMaximumFrameLatency(1);
    Log_AddTextUtf16(u"IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました\n");
    return 0;
}

void D3D11Dev_Release() {
    D3D11DeviceState& d = Info();
    // Before the release, every bound object is unbound and pending commands are submitted.
    if (d.Context != nullptr) {
        d.Context->ClearState();
        d.Context->Flush();
    }
    ReleaseDeviceObjects();
    // Releasing the device also drops the factory. Graphics_D3D11_CreateDeviceAndProbeFormats
    // creates a new one afterwards.
    DXGI_ReleaseFactory();
}

// ---- colour descriptors ----

PixelFormat* Graphics_D3D11_GetFormatColorData(DXGI_FORMAT format) {
    struct Descriptor {
        DXGI_FORMAT Format;
        int Bits;
        std::uint32_t Red, Green, Blue, Alpha;
        int Channels, ChannelBits, Float;
    };
    // Packed formats give a bit depth and channel masks. For example, in B5G6R5 red is 0xF800, the
    // top five of 16 bits. Channel formats leave those at zero and give a channel count, bits per
    // channel and a float flag instead.
    static const Descriptor kDescriptors[] = {
        {DXGI_FORMAT_B5G6R5_UNORM, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
        {DXGI_FORMAT_B5G5R5A1_UNORM, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0},
        {DXGI_FORMAT_B4G4R4A4_UNORM, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0},
        {DXGI_FORMAT_R8G8B8A8_UNORM, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, 0, 0, 0},
        {DXGI_FORMAT_B8G8R8X8_UNORM, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0, 0, 0},
        {DXGI_FORMAT_B8G8R8A8_UNORM, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0, 0, 0},
        {DXGI_FORMAT_R16G16B16A16_UNORM, 0, 0, 0, 0, 0, 4, 16, 0},
        {DXGI_FORMAT_R16G16B16A16_FLOAT, 0, 0, 0, 0, 0, 4, 16, 1},
        {DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, 0, 0, 0, 4, 32, 1},
        {DXGI_FORMAT_R8_UNORM, 0, 0, 0, 0, 0, 1, 8, 0},
        {DXGI_FORMAT_R16_UNORM, 0, 0, 0, 0, 0, 1, 16, 0},
        {DXGI_FORMAT_R16_FLOAT, 0, 0, 0, 0, 0, 1, 16, 1},
        {DXGI_FORMAT_R32_FLOAT, 0, 0, 0, 0, 0, 1, 32, 1},
        {DXGI_FORMAT_R8G8_UNORM, 0, 0, 0, 0, 0, 2, 8, 0},
        {DXGI_FORMAT_R16G16_UNORM, 0, 0, 0, 0, 0, 2, 16, 0},
        {DXGI_FORMAT_R16G16_FLOAT, 0, 0, 0, 0, 0, 2, 16, 1},
        {DXGI_FORMAT_R32G32_FLOAT, 0, 0, 0, 0, 0, 2, 32, 1},
    };
    constexpr int kCount = sizeof(kDescriptors) / sizeof(kDescriptors[0]);
    static PixelFormat formats[kCount];
    // The descriptors are built on the first call only. Later calls just search.
    static bool built = false;
    if (!built) {
        for (int i = 0; i < kCount; ++i) {
            const Descriptor& d = kDescriptors[i];
            SetupPixelFormat(&formats[i], d.Bits, d.Red, d.Green, d.Blue, d.Alpha, d.Channels, d.ChannelBits, d.Float);
        }
        built = true;
    }
    for (int i = 0; i < kCount; ++i)
        if (kDescriptors[i].Format == format) return &formats[i];
    return nullptr;
}

// ---- device, probe and start-up ----

int Graphics_D3D11_CreateDeviceAndProbeFormats() {
    D3D11DeviceState& d = Info();
    // Tears down any previous device and factory, so this can also serve as a re-creation.
    D3D11Dev_Release();
    // Order matters: the factory must exist for the adapter listing, the listing for the adapter
    // choice, and the device for the output window.
    if (DXGI_CreateFactory(1) < 0 || Graphics_D3D11_LogAdapters() < 0 || D3D11Dev_Create() < 0 ||
        Graphics_D3D11_AddOutputWindow(GetDrawWindowHandle(), 1) < 0)
        return -1;
    if (!IsWindowedMode() && GetEffectiveFullScreenResolutionMode() != 0) {
        if (GraphicsSys.DisplayInfo == nullptr) CollectDisplayInformation();
        auto* table = static_cast<DisplayInfoRecord*>(GraphicsSys.DisplayInfo);
        if (table != nullptr && GraphicsSys.DisplayCount > 0) {
            // An explicitly chosen display wins over the primary display. An index out of range
            // falls back to display 0.
            int index = GraphicsSys.DisplayChosenFlag ? GraphicsSys.DisplayIndex : GraphicsSys.PrimaryDisplayIndex;
            if (index < 0 || index >= GraphicsSys.DisplayCount) index = 0;
            const DisplayInfoRecord& display = table[index];
            GraphicsSys.MonitorRect = RECT{display.Left, display.Top, display.Right, display.Bottom};
        }
    }
    WriteCapabilityWords();
    const char16_t* description = D3D11Adapters.Adapters[d.AdapterIndex].Desc.Description;
    Log_AddFormatUtf16(u"Graphics Device:%s", description);
    GraphicsSys_CopyNameText(description, GraphicsSys.GraphicsDeviceName, sizeof GraphicsSys.GraphicsDeviceName);
    LogFormat(u"画面のフォーマットは %s です", d.ScreenFormat);
    // The probes query the device, so they must follow the device creation above.
    ProbeDepthFormats();
    ProbeTextureFormats();
    Log_AddFormatUtf16(u"使用する機能レベル:%s",
                       d.FeatureLevel == D3D_FEATURE_LEVEL_11_1 ? u"D3D_FEATURE_LEVEL_11_1" : u"D3D_FEATURE_LEVEL_11_0");
    Log_AddFormatUtf16(u"同時にレンダリングできるバッファの数:%d", GraphicsSys.RenderTargetSlotCount);
    Log_AddFormatUtf16(u"最大テクスチャサイズ　幅:%d 高さ:%d", GraphicsSys.MaxTextureWidth, GraphicsSys.MaxTextureHeight);
    // The result is discarded; this call only makes sure the descriptor table is built during
    // start-up.
    Graphics_D3D11_GetFormatColorData(DXGI_FORMAT_R8G8B8A8_UNORM);
    return 0;
}

int Graphics_D3D11_SetupDevice() {
    // Every failure below goes through one full shutdown, so partial state is torn down the same
    // way at every step.
    auto failed = [] {
        Graphics_D3D11_ShutDownDevice();
        return -1;
    };
    // d3d11.dll must be loaded before DXGI, because a failed DXGI load also unloads it.
    if (D3D11_LoadLibrary() < 0) return failed();
    if (DXGI_LoadLibrary(1) < 0) return failed();
    if (Graphics_D3D11_CreateDeviceAndProbeFormats() < 0) return failed();
    if (Graphics_D3D11_CreateBatchVertexBuffer() < 0) return failed();
    if (Graphics_D3D11_CreateBaseShaders() < 0) return failed();
    if (Graphics_D3D11_CreateStandardConstantBuffers() < 0) return failed();
    if (Graphics_D3D11_CreateBaseInputLayouts() < 0) return failed();
    // The result of this call is not checked, so its failure does not stop start-up.
    Graphics_D3D11_CreateMaxBrightnessVolumeTexture();
    if (Graphics_D3D11_CreateSimpleTransferStates() < 0) return failed();
    if (Graphics_D3D11_MakeScreenDepthBuffer() < 0) return failed();
    // The sub back buffer is required only in full-screen mode with a non-zero effective
    // resolution mode.
    if (!IsWindowedMode() && GetEffectiveFullScreenResolutionMode() != 0 && Graphics_D3D11_EnsureSubBackBuffer() < 0)
        return failed();
    // The hardware flag is set only after every step has succeeded.
    GraphicsSys.HardwareFlag = 1;
    return 0;
}

int Graphics_D3D11_StartUpEntry() { return Graphics_D3D11_SetupDevice() < 0 ? -1 : 0; }

int Graphics_D3D11_FinishStartUp() {
    // States are reapplied before the projection is set, both on the newly started device.
    Graphics_D3D11_ReapplyAllStates();
    Graphics_D3D11_HwSetProjection(nullptr);
    GraphicsSys_CopyNameText(u"DirectX 11", GraphicsSys.GraphicsApiName, sizeof GraphicsSys.GraphicsApiName);
    return 0;
}

int Graphics_D3D11_CreateAllDeviceObjects() {
    HandleManager& graphs = HandleManageArray[HandleType_Graph];
    if (graphs.InitializeFlag)
        for (int i = graphs.LowestIndex; i <= graphs.HighestIndex; ++i) {
            auto* r = reinterpret_cast<GraphRecord*>(graphs.Slots[i]);
            if (r != nullptr && r->Image != nullptr) Graphics_Hardware_CreateGraphTextures(r->Image, 0);
        }
    HandleManager& shadows = HandleManageArray[HandleType_ShadowMap];
    if (shadows.InitializeFlag)
        for (int i = shadows.LowestIndex; i <= shadows.HighestIndex; ++i)
            if (shadows.Slots[i] != nullptr) Graphics_D3D11_CreateShadowMapTextures(shadows.Slots[i]->Handle);
    // Shader handle objects are re-created last, after graph and shadow-map textures.
    Graphics_D3D11_RecreateShaderHandleObjects();
    return 0;
}

int Graphics_D3D11_ReleaseAllDeviceObjects() {
    HandleManager& graphs = HandleManageArray[HandleType_Graph];
    if (graphs.InitializeFlag)
        for (int i = graphs.LowestIndex; i <= graphs.HighestIndex; ++i) {
            auto* r = reinterpret_cast<GraphRecord*>(graphs.Slots[i]);
            if (r == nullptr) continue;
            // Waits on every occupied slot, even one with no image, before its textures are
            // released.
            Handle_WaitASyncLoad(r->Header.Handle);
            if (r->Image == nullptr) continue;
            Graphics_Hardware_ReleaseGraphTextures(r->Image);
            // A MovieHandle of -1 means the image has no movie surface to release.
            if (r->Image->MovieHandle != -1) Movie_ReleaseDeviceSurface(r->Image->MovieHandle);
        }
    HandleManager& shadows = HandleManageArray[HandleType_ShadowMap];
    if (shadows.InitializeFlag)
        for (int i = shadows.LowestIndex; i <= shadows.HighestIndex; ++i)
            if (shadows.Slots[i] != nullptr) {
                Handle_WaitASyncLoad(shadows.Slots[i]->Handle);
                Graphics_D3D11_ReleaseShadowMapTextures(shadows.Slots[i]->Handle);
            }
    Graphics_D3D11_ReleaseShaderHandleObjects();
    // Bound objects are forgotten last, after everything they could refer to has been released.
    Graphics_D3D11_ForgetBoundObjects();
    return 0;
}

}  // namespace RaZod
