// The graph filters' device side shared by both back ends: the dispatch of every filter entry and pass step by
// GraphicsApiType, the choice of each pass's destination (work textures, the assembly of tiled sources), the
// finishing copy, the shader names of the blend kinds and the channel-mixing shader choice.
#include "Library/Main/DxGraphFilterHardware.h"

#include <cstdio>
#include <cstring>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/DxLog.h"

namespace RaZod {

namespace {

// While 0, every filter runs its software form even on a Direct3D back end.
int g_hardwarePasses = 1;
// A pass of the running call whose device body failed: the kind routines answer 0 whatever their device body
// did, so the finish step learns here that the work texture holds no result and must not be copied.
int g_passFailed = 0;

// The result passes through unchanged; any negative one latches g_passFailed until the next
// BeginPasses.
int Note(int result) {
    if (result < 0) g_passFailed = 1;
    return result;
}

constexpr int kApiD3D9 = GraphicsApi_D3D9;
constexpr int kApiD3D11 = GraphicsApi_D3D11;

// The back end is read on each call.
int Api() { return GraphicsSys.GraphicsApiType; }

// Indexed by blend kind; the null entries have no shader, and BlendShaderName returns null for
// them as for out-of-range kinds.
const char* const kBlendNames[GraphBlendKind::Count] = {
    "BasBF_Normal.pso",          nullptr,                        "BasBF_Multiple.pso",
    "BasBF_Difference.pso",      "BasBF_Add.pso",                "BasBF_Screen.pso",
    "BasBF_Overlay.pso",         "BasBF_Dodge.pso",              "BasBF_Burn.pso",
    "BasBF_Darken.pso",          "BasBF_Lighten.pso",            "BasBF_SoftLight.pso",
    "BasBF_HardLight.pso",       "BasBF_Exclusion.pso",          "BasBF_Normal_AlphaCh.pso",
    "BasBF_Add_AlphaCh.pso",     "BasBF_Multiple_AOnly.pso",     "BasBF_Normal_PMA.pso",
    nullptr,                     "BasBF_Multiple_PMA.pso",       "BasBF_Difference_PMA.pso",
    "BasBF_Add_PMA.pso",         "BasBF_Screen_PMA.pso",         "BasBF_Overlay_PMA.pso",
    "BasBF_Dodge_PMA.pso",       "BasBF_Burn_PMA.pso",           "BasBF_Darken_PMA.pso",
    "BasBF_Lighten_PMA.pso",     "BasBF_SoftLight_PMA.pso",      "BasBF_HardLight_PMA.pso",
    "BasBF_Exclusion_PMA.pso",   "BasBF_Normal_AlphaCh_PMA.pso", "BasBF_Add_AlphaCh_PMA.pso",
    "BasBF_Multiple_AOnly_PMA.pso",
};

// Channel letters by index 0..3, used in the mix shader names.
const char kChannelLetters[4] = {'R', 'G', 'B', 'A'};

}  // namespace

// Any nonzero flag becomes 1.
void GraphFilter_SetHardwarePasses(int flag) { g_hardwarePasses = flag != 0 ? 1 : 0; }

// variant is withUv + 2 * rightAlpha, 0..3; the result is 1 when r0 holds constants and 0 when the
// plain form needs none.
int GraphFilter_YuvConstants(const GraphFilterInfo* info, int uvGraph, float r0[4], int* variant) {
    // A negative uvGraph means the chroma comes from no separate graph.
    const int withUv = uvGraph >= 0 ? 1 : 0;
    const int rightAlpha = info->Kind == GraphFilterKind::YuvToRgbRightAlpha ||
                                   info->Kind == GraphFilterKind::YuvToRgbWithUvRightAlpha
                               ? 1
                               : 0;
    // The part of a graph's texture its pixels cover. The luma graph's own size counts: a graph of several tiles
    // was first put together in a larger work texture, which the pass reads.
    auto scale = [](int handle, const GraphRecord* own, float* su, float* sv) {
        // The factors start at 1, so a failed size lookup leaves them neutral.
        int gw = 0, gh = 0, tw = 0, th = 0;
        *su = *sv = 1.0f;
        if (GetGraphDimensions(handle, &gw, &gh) < 0 || GetGraphTextureDimensions(handle, &tw, &th) < 0) return;
        if (own != nullptr) gw = own->Width, gh = own->Height;
        // e.g. a graph 300 wide in a 512-wide texture gives su of about 0.586.
        if (tw > 0) *su = static_cast<float>(gw) / static_cast<float>(tw);
        if (th > 0) *sv = static_cast<float>(gh) / static_cast<float>(th);
    };
    float suY = 1, svY = 1, suUv = 1, svUv = 1;
    scale(info->SourceHandle, info->SourceGraph, &suY, &svY);
    r0[0] = r0[1] = r0[2] = r0[3] = 0.0f;
    *variant = withUv + rightAlpha * 2;
    if (withUv) {
        scale(uvGraph, nullptr, &suUv, &svUv);
        // r0[0] and r0[1] turn luma coordinates into chroma coordinates; r0[2] and r0[3] are the
        // half widths that reach the right halves.
        r0[0] = suUv / suY, r0[1] = svUv / svY, r0[2] = suY * 0.5f, r0[3] = suUv * 0.5f;
        return 1;
    }
    if (rightAlpha) {
        // Without a chroma graph only the luma half width is needed.
        r0[2] = suY * 0.5f;
        return 1;
    }
    return 0;
}

// Eight sample points around u, v in texels, divided by the texture size: with lanczos one column
// at -0.5 over rows -2.5..2.5, the last two at row 0; otherwise columns -1.5 and -0.5 over rows
// -1.5..1.5.
void GraphFilter_ResampleCoordinates(float u, float v, float texW, float texH, bool lanczos, float uv[8][2]) {
    for (int j = 0; j < 8; ++j) {
        float du = 0, dv = 0;
        if (lanczos) {
            du = -0.5f;
            dv = j < 6 ? -2.5f + static_cast<float>(j) : 0.0f;
        } else {
            du = j < 4 ? -1.5f : -0.5f;
            dv = -1.5f + static_cast<float>(j % 4);
        }
        uv[j][0] = u + du / texW;
        uv[j][1] = v + dv / texH;
    }
}

// The kinds hand their passes to the device where a Direct3D back end runs with usable shaders (tests may keep
// them in their software forms to compare the two).
int GraphFilter_UsesHardware() {
    // All three conditions must hold.
    return g_hardwarePasses && GraphicsSys.ShadersAvailable &&
                   (Api() == kApiD3D9 || Api() == kApiD3D11)
               ? 1
               : 0;
}

// The log takes UTF-16 formats, so the ASCII shader name is converted first.
void GraphFilter_LogShaderFailure(const char* name) {
    char16_t wide[128] = {};
    Char_ConvertString(name, -1, DX_CHARCODEFORMAT_ASCII, wide, sizeof wide, DX_CHARCODEFORMAT_UTF16LE);
    Log_AddFormatUtf16(u"フィルター用シェーダーの作成に失敗しました %s", wide);
}

const char* GraphFilter_BlendShaderName(int blendKind) {
    return blendKind >= 0 && blendKind < GraphBlendKind::Count ? kBlendNames[blendKind] : nullptr;
}

void GraphFilter_ChooseMixShader(const GraphFilterInfo* info, int red, int green, int blue, int alpha, int pma,
                                 GraphFilterMixChoice* out) {
    // Zeroing leaves Swap 0 and Name empty unless a branch sets them.
    std::memset(out, 0, sizeof(*out));
    int s[4] = {red, green, blue, alpha};
    // -1 marks a choice with no per-selector variant.
    out->Variant = -1;
    auto general = [&] {
        // The general shader is entry 84 or, with pma, 85, and takes the selectors as given.
        out->Entry = 84 + pma;
        std::snprintf(out->Name, sizeof out->Name, "%s", pma ? "RGBAMix_Base_PMA.pso" : "RGBAMix_Base.pso");
        std::memcpy(out->Selectors, s, sizeof s);
    };
    bool wide = false;
    // Selectors 0..3 pick channels of the source and 4..7 of the blend graph; any other forces the
    // general shader.
    for (int v : s) wide = wide || v < 0 || v > 7;
    const GraphRecord* src = info->SourceGraph;
    const GraphRecord* blend = info->BlendGraph;
    // Differing graph sizes or a Reserved origin other than X1, Y1 also force the general shader.
    const bool sizes = src != nullptr && blend != nullptr && (src->Width != blend->Width || src->Height != blend->Height);
    const bool reserved = (info->Reserved[0] != 0 || info->Reserved[1] != 0) &&
                          (info->Reserved[0] != info->X1 || info->Reserved[1] != info->Y1);
    if (wide || sizes || reserved) return general();
    auto all = [&](int lo, int hi) {
        for (int v : s)
            if (v < lo || v > hi) return false;
        return true;
    };
    // All four channels from one graph: 512 entries from 126; blend-only selectors are rebased to
    // 0..3 and Swap set; e.g. 2, 1, 0, 3 without pma is index 294, entry 420.
    if (all(0, 3) || all(4, 7)) {
        if (all(4, 7)) {
            for (int& v : s) v -= 4;
            out->Swap = 1;
        }
        const int index = (((s[0] * 4 + s[1]) * 4 + s[2]) * 4 + s[3]) * 2 + pma;
        out->Entry = 126 + index;
        out->Variant = index;
        std::memcpy(out->Selectors, s, sizeof s);
        return;
    }
    // From here the colour channels and the alpha lie on different graphs.
    if (s[0] == s[1] && s[1] == s[2] && s[0] != 3 && s[0] != 7) {
        // Colour from the blend graph: selectors are rebased and alpha moved to 4..7, so a is
        // always 0..3.
        if (s[0] >= 4) {
            for (int k = 0; k < 3; ++k) s[k] -= 4;
            s[3] += 4;
            out->Swap = 1;
        }
        const int a = s[3] - 4;
        const char c = kChannelLetters[s[0]];
        std::snprintf(out->Name, sizeof out->Name, "RGBAMix_S%cS%cS%cB%c%s.pso", c, c, c, kChannelLetters[a],
                      pma ? "_PMA" : "");
        // Entries 86..109; e.g. green colour with alpha A and pma gives 86 + (3 + 4) * 2 + 1 =
        // 101.
        out->Entry = 86 + (a + 4 * s[0]) * 2 + pma;
        std::memcpy(out->Selectors, s, sizeof s);
        return;
    }
    // Colour in order from one graph with alpha from the other.
    if ((s[0] == 0 && s[1] == 1 && s[2] == 2 && s[3] >= 4) || (s[0] == 4 && s[1] == 5 && s[2] == 6 && s[3] <= 3)) {
        if (s[0] >= 4) {
            for (int k = 0; k < 3; ++k) s[k] -= 4;
            s[3] += 4;
            out->Swap = 1;
        }
        const int a = s[3] - 4;
        std::snprintf(out->Name, sizeof out->Name, "RGBAMix_SRSGSBB%c%s.pso", kChannelLetters[a], pma ? "_PMA" : "");
        // Entries 110..117: the range 78..85 named for these belongs to blend kinds 28..33 and the general shader.
        out->Entry = 110 + 2 * a + pma;
        std::memcpy(out->Selectors, s, sizeof s);
        return;
    }
    // Every other mix takes the general shader.
    general();
}

int GraphFilter_HandleFormat(int handle, GraphFilterHandleFormat* out) {
    std::memset(out, 0, sizeof(*out));
    // Handle -2 is the screen: drawable, at the display's colour depth.
    if (handle == -2) {
        out->Bits = GraphicsSys.ColorBitDepth;
        out->Drawable = 1;
        return 0;
    }
    if (GraphRecord* r = GetGraphRecord(handle)) {
        if (r->Image == nullptr) return -1;
        const int option = r->Image->Format.Option7;
        // Option7 17..22 are float formats: 20..22 give 32 bits, 17..19 16 bits, all others 8.
        out->Float = option >= 17 && option <= 22 ? 1 : 0;
        out->Bits = option >= 20 && option <= 22 ? 32 : option >= 17 ? 16 : 8;
        out->Drawable = r->Image->Format.DrawTarget != 0 ? 1 : 0;
        return 0;
    }
    // A shadow map of an initialised type whose load finishes is treated as a 16-bit float target.
    if (handle >= 0 && Handle_GetType(handle) == HandleType_ShadowMap &&
        HandleManageArray[HandleType_ShadowMap].InitializeFlag && Handle_FinishPendingLoad(handle) != nullptr) {
        out->Float = 1;
        out->Bits = 16;
        out->ShadowMap = 1;
        out->Drawable = 1;  // a shadow map is always drawn into
        return 0;
    }
    return -1;
}

// The smallest k with 2^k at least size, e.g. 300 gives 9; sizes of 1 or less give 0, sizes above
// 131072 give -1.
int GraphFilter_SizeClass(int size) {
    for (int k = 0; k <= 17; ++k)
        if ((1 << k) >= size) return k;
    return -1;
}

// A draw target; only on Direct3D 9 with float does it set four channels of the given bits.
// Failure is logged and the negative handle returned.
int GraphFilter_CreateWorkGraph(int floatFlag, int bits, int width, int height, int d3d9) {
    GraphCreateParams params;
    InitGraphCreateParamsForTarget(&params, 32, 1, 1);
    params.DrawTargetFloat = floatFlag;
    if (d3d9 && floatFlag) {
        params.DrawTargetChannelCount = 4;
        params.ChannelBits = bits;
    }
    const int handle = CreateEmptyGraphWithParams(&params, width, height, 0, 0, 0, 0, 0);
    if (handle < 0)
        Log_AddFormatUtf16(u"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", width, height);
    return handle;
}

// A graph whose pixels lie in more than one tile, or not at the corner of its one texture.
static bool NeedsAssembly(GraphRecord* r) {
    // Images not held on the device never need assembly; more than one tile always does; one tile
    // only when not at 0, 0.
    if (r == nullptr || r->Image == nullptr || !r->Image->Format.Hardware) return false;
    if (r->Draw.Hard.Count != 1) return r->Draw.Hard.Count > 1;
    const GraphDrawEntry& e = GraphDrawEntries(r)[0];
    return e.SrcX != 0 || e.SrcY != 0;
}

int GraphFilter_ChoosePassDestination(GraphFilterInfo* info, int* currentSource, int* passDest, int d3d9,
                                      int (*getWork)(int, int, int, int, int),
                                      int (*assemble)(GraphRecord*, int)) {
    // S may be replaced by the assembled texture, which is written back so later passes read it.
    int S = *currentSource;
    const int D = info->DestHandle;
    GraphFilterHandleFormat fs, fd;
    if (GraphFilter_HandleFormat(S, &fs) < 0 || GraphFilter_HandleFormat(D, &fd) < 0) return -1;
    const int W = info->WorkGraphFlag, i = info->PassIndex, n = info->PassCount;
    bool useWork = true;
    // Passes draw straight into the destination for a shadow-map source, the screen, or a drawable
    // destination not also the source (on Direct3D 9 that last case also needs WorkGraphFlag 1).
    if (fs.ShadowMap || D == -2) useWork = false;
    else if (fd.Drawable && !(d3d9 ? (W == 1 && D == S) : D == S)) useWork = false;
    // With WorkGraphFlag 1 the slots swap from pass to pass, so no pass writes the slot it reads.
    const bool sameParity = W == 1 && (i % 2) == (n % 2);
    int destSlot = -1, sourceSlot = 0;
    if (useWork || sameParity) {
        destSlot = sameParity ? 0 : 1;
        sourceSlot = sameParity ? 1 : 0;
    }
    // Before the first pass a tiled source is drawn whole into a work texture, so no pass samples outside it.
    GraphRecord* sr = fs.ShadowMap ? nullptr : GetGraphRecord(S);
    if (i == 0 && sr != nullptr && NeedsAssembly(sr)) {
        // The assembly goes into the source slot so it cannot clash with this pass's destination
        // slot.
        const int work = getWork(fs.Float, fs.Bits, sr->Width, sr->Height, sourceSlot);
        if (work < 0 || assemble(sr, work) < 0) return -1;
        S = *currentSource = work;
    }
    if (destSlot < 0) {
        *passDest = D;
        return 0;
    }
    int tw = 0, th = 0;
    if (GetGraphTextureDimensions(S, &tw, &th) < 0) {
        // A shadow-map source: its size is the destination's own.
        tw = info->DestX + (info->X2 - info->X1);
        th = info->DestY + (info->Y2 - info->Y1);
    }
    // The work texture also covers the destination rectangle (it is drawn at the destination position).
    const int d = info->Divisor > 0 ? info->Divisor : 1;
    const int needW = info->DestX + (info->X2 - info->X1) / d, needH = info->DestY + (info->Y2 - info->Y1) / d;
    if (tw < needW) tw = needW;
    if (th < needH) th = needH;
    *passDest = getWork(fd.Float, fd.Bits, tw, th, destSlot);
    return *passDest < 0 ? -1 : 0;
}

// ---- pass machinery ----

int GraphFilter_BeginPasses(GraphFilterInfo* info, const GraphFilterParams* params) {
    // Each filter call starts with no failed pass.
    g_passFailed = 0;
    if (GraphFilter_UsesHardware()) {
        if (Api() == kApiD3D9) return Graphics_D3D9_FilterBeginPasses(info, params);
        if (Api() == kApiD3D11) return Graphics_D3D11_FilterBeginPasses(info, params);
    }
    // The software form is one pass; WorkGraphFlag is set when the source and destination origins
    // differ.
    info->PassCount = 1;
    info->WorkGraphFlag = info->X1 != info->DestX || info->Y1 != info->DestY ? 1 : 0;
    return 0;
}

int GraphFilter_NextPass(GraphFilterInfo* info, int* currentSource, int* passDest) {
    if (GraphFilter_UsesHardware()) {
        if (Api() == kApiD3D9) return Graphics_D3D9_FilterNextPass(info, currentSource, passDest);
        if (Api() == kApiD3D11) return Graphics_D3D11_FilterNextPass(info, currentSource, passDest);
    }
    *passDest = info->DestHandle;
    return 0;
}

int GraphFilter_AfterPasses() {
    // Only Direct3D 9 has an after-passes step.
    if (GraphFilter_UsesHardware() && Api() == kApiD3D9) return Graphics_D3D9_FilterAfterPasses();
    return 0;
}

int GraphFilter_FinishPasses(GraphFilterInfo* info, int lastDest, int lastResult) {
    // Nothing is copied in software, after a failed last pass, or when any pass failed.
    if (!GraphFilter_UsesHardware() || lastResult < 0 || lastDest < 0 || g_passFailed) return 0;
    // A last pass that drew into the destination itself leaves nothing to copy (a copy onto itself would read
    // the texture it writes).
    const int D = info->DestHandle;
    if (lastDest == D || D == -2) return 0;
    const int d = info->Divisor > 0 ? info->Divisor : 1;
    // The work texture was drawn at the destination position, so the same rectangle is copied to
    // the same place.
    const int w = (info->X2 - info->X1) / d, h = (info->Y2 - info->Y1) / d;
    CopyDrawTargetRegionToGraph(lastDest, 0, 0, info->DestX, info->DestY, info->DestX + w, info->DestY + h,
                                info->DestX, info->DestY, D);
    return 0;
}

// ---- filter entries ----

#define RAZOD_FILTER_DISPATCH(name, ...)                                                \
    switch (Api()) {                                                                   \
        case kApiD3D9: return Note(Graphics_D3D9_##name(__VA_ARGS__));                 \
        case kApiD3D11: return Note(Graphics_D3D11_##name(__VA_ARGS__));               \
        default: return 0;                                                             \
    }

// Each entry passes its arguments to the active back end's routine and returns its result through
// Note; other back ends return 0.
int Graphics_Hardware_FilterMono(GraphFilterInfo* info, float u, float v) {
    RAZOD_FILTER_DISPATCH(FilterMono, info, u, v)
}
int Graphics_Hardware_FilterGauss(GraphFilterInfo* info, int tapWidth, float strength, const float* weights) {
    RAZOD_FILTER_DISPATCH(FilterGauss, info, tapWidth, strength, weights)
}
int Graphics_Hardware_FilterDownScale(GraphFilterInfo* info, int divisor) {
    RAZOD_FILTER_DISPATCH(FilterDownScale, info, divisor)
}
int Graphics_Hardware_FilterBrightClip(GraphFilterInfo* info, int comparison, float threshold, int fillFlag,
                                       const float* fillColor, int pma) {
    RAZOD_FILTER_DISPATCH(FilterBrightClip, info, comparison, threshold, fillFlag, fillColor, pma)
}
int Graphics_Hardware_FilterBrightnessScale(GraphFilterInfo* info, int minimum, int maximum, int pma) {
    RAZOD_FILTER_DISPATCH(FilterBrightnessScale, info, minimum, maximum, pma)
}
int Graphics_Hardware_FilterHsb(GraphFilterInfo* info, int mode, float hue, float saturation, float brightness,
                                int pma) {
    RAZOD_FILTER_DISPATCH(FilterHsb, info, mode, hue, saturation, brightness, pma)
}
int Graphics_Hardware_FilterInvert(GraphFilterInfo* info, int pma) { RAZOD_FILTER_DISPATCH(FilterInvert, info, pma) }
int Graphics_Hardware_FilterLevel(GraphFilterInfo* info, float minimum, float maximum, float gamma,
                                  float outputMin, float outputMax, int pma) {
    RAZOD_FILTER_DISPATCH(FilterLevel, info, minimum, maximum, gamma, outputMin, outputMax, pma)
}
int Graphics_Hardware_FilterTwoColor(GraphFilterInfo* info, float threshold, const float* lowColor,
                                     const float* highColor, int pma) {
    RAZOD_FILTER_DISPATCH(FilterTwoColor, info, threshold, lowColor, highColor, pma)
}
int Graphics_Hardware_FilterGradientMap(GraphFilterInfo* info, int gradientGraph, int reverse, int pma) {
    RAZOD_FILTER_DISPATCH(FilterGradientMap, info, gradientGraph, reverse, pma)
}
int Graphics_Hardware_FilterReplacement(GraphFilterInfo* info, const std::uint8_t target[4],
                                        const std::uint8_t replacement[4], int pma) {
    RAZOD_FILTER_DISPATCH(FilterReplacement, info, target, replacement, pma)
}
int Graphics_Hardware_FilterPremultipliedAlpha(GraphFilterInfo* info) {
    RAZOD_FILTER_DISPATCH(FilterPremultipliedAlpha, info)
}
int Graphics_Hardware_FilterInterpolatedAlpha(GraphFilterInfo* info) {
    RAZOD_FILTER_DISPATCH(FilterInterpolatedAlpha, info)
}
int Graphics_Hardware_FilterYuvToRgb(GraphFilterInfo* info, int uvGraph) {
    RAZOD_FILTER_DISPATCH(FilterYuvToRgb, info, uvGraph)
}
int Graphics_Hardware_FilterBicubic(GraphFilterInfo* info, int width, int height) {
    RAZOD_FILTER_DISPATCH(FilterBicubic, info, width, height)
}
int Graphics_Hardware_FilterLanczos3(GraphFilterInfo* info, int width, int height) {
    RAZOD_FILTER_DISPATCH(FilterLanczos3, info, width, height)
}
int Graphics_Hardware_FilterBasicBlend(GraphFilterInfo* info, int pma) {
    RAZOD_FILTER_DISPATCH(FilterBasicBlend, info, pma)
}
int Graphics_Hardware_FilterRgbaMix(GraphFilterInfo* info, int red, int green, int blue, int alpha, int pma) {
    RAZOD_FILTER_DISPATCH(FilterRgbaMix, info, red, green, blue, alpha, pma)
}

#undef RAZOD_FILTER_DISPATCH

// Direct3D 9 has no form of these two: they do nothing there (and leave nothing for the finish step to copy).
int Graphics_Hardware_FilterSsao(GraphFilterInfo* info, int depthGraph, const float* values, int color,
                                 float value5, int colorGraph) {
    // Note(-1) keeps FinishPasses from copying a work texture that was never drawn.
    if (Api() != kApiD3D11) {
        Note(-1);
        return 0;
    }
    return Note(Graphics_D3D11_FilterSsao(info, depthGraph, values, color, value5, colorGraph));
}
int Graphics_Hardware_FilterFloatColorScale(GraphFilterInfo* info, const float* values) {
    // As with SSAO, other back ends mark the pass failed and return 0.
    if (Api() != kApiD3D11) {
        Note(-1);
        return 0;
    }
    return Note(Graphics_D3D11_FilterFloatColorScale(info, values));
}

}  // namespace RaZod
