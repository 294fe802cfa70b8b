// The graph filter front: entry points, checks, clipping, parameter decoding, the pass loop, the software work
// images and the reading of graph regions into base images.
#include "Library/Main/DxGraphFilter.h"

#include <algorithm>
#include <cstring>

#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/DxGraphFilterHardware.h"
#include "Library/Main/DxGraphFilterInternal.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/RoDizOdu.h"

namespace RaZod {

namespace {

// Runs the graph filters and blends over a rectangle of a source graph into a destination graph, a
// shadow map or the main screen (-2). The entry points pass their parameter lists to
// GraphFilter_Run, which sizes both ends, checks the kind, clips the rectangle in 64 bits, decodes
// the kind's values into a GraphFilterParams and fills a GraphFilterInfo. It then loops over the
// passes that GraphFilter_BeginPasses counts, and RunKind sends each pass to the kind's routine.
// GraphFilter_SoftBegin reads the source, blend and destination regions into ARGB8 base images,
// and GraphFilter_SoftEnd writes the destination image back and releases all three. A file-wide
// table of shader handles, all -1 at load and after a reset, is reached through reference
// accessors.
constexpr int FilterShaderHandleCount = 638;

// The hardware layer's table of filter shader handles (entries 27 and 28 are not shaders), with the level
// filter's gamma graph and the gamma that graph was made for beside it.
struct FilterShaderHandleTable {
    // Indexed by GraphFilter_ShaderEntry without a range check, so callers must pass 0 to 637.
    int Shaders[FilterShaderHandleCount];
    int LevelGammaGraph;
    // Filling with 0xFF leaves all bits set, which is a NaN, so this compares equal to no gamma
    // until it is written.
    float LevelGammaGraphGamma;
};

// Every byte set to 0xFF makes each int -1, the same state ResetGraphFilterShaderHandles restores.
FilterShaderHandleTable ShaderHandles = [] {
    FilterShaderHandleTable t;
    std::memset(&t, 0xFF, sizeof(t));
    return t;
}();

// Null for a negative handle, a handle of another type, or while the shadow map handle type is not
// initialized; otherwise whatever Handle_FinishPendingLoad gives for the handle.
HandleHeader* ShadowMapRecord(int handle) {
    if (handle < 0 || Handle_GetType(handle) != HandleType_ShadowMap) return nullptr;
    if (!HandleManageArray[HandleType_ShadowMap].InitializeFlag) return nullptr;
    return Handle_FinishPendingLoad(handle);
}

// The size of a graph or shadow map; null record and -1 when the handle is neither.
int SizeOfGraphOrShadowMap(int handle, GraphRecord** record, int* width, int* height) {
    *record = nullptr;
    // Graph records are tried first, so a graph handle never reaches the shadow map lookup.
    if (GraphRecord* r = GetGraphRecord(handle)) {
        *record = r;
        *width = r->Width;
        *height = r->Height;
        return 0;
    }
    if (ShadowMapRecord(handle) != nullptr) {
        // Shadow maps keep no size until their records are built: nothing of them can be filtered yet.
        *width = 0;
        *height = 0;
        return 0;
    }
    // Neither a graph nor a shadow map: GraphFilter_Run treats this as a bad handle and fails with
    // -1.
    return -1;
}

// Calls the registered frame updater with the movie handle and 0 before the graph is read; does
// nothing for a null record, an image without a movie (-1), or when no updater is set.
void UpdateMovieOf(GraphRecord* r) {
    if (r != nullptr && r->Image != nullptr && r->Image->MovieHandle != -1 && GraphMovieFrameUpdater != nullptr)
        GraphMovieFrameUpdater(r->Image->MovieHandle, 0);
}

// The main screen (-2) is accepted here because it has no record; any other pass destination must
// be a graph or a shadow map.
int IsValidPassDestination(int handle) {
    if (handle == -2) return 1;
    return GetGraphRecord(handle) != nullptr || ShadowMapRecord(handle) != nullptr ? 1 : 0;
}

// Keeps a 64-bit blend offset inside int: blendX 2147483647 with x1 -10 becomes 2147483657 after
// clipping and is held at 2147483647.
int ClampToInt(long long v) {
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int>(v);
}

// A colour code and an alpha as four floats red, green, blue, alpha (each / 255).
void ReadColor(std::uint32_t code, int alpha, float out[4]) {
    // Each channel is divided by 255, so 255 gives 1.0 and 128 gives about 0.502; the alpha is
    // scaled the same way.
    int r = 0, g = 0, b = 0;
    SplitScreenColorCode(code, &r, &g, &b);
    out[0] = static_cast<float>(r) / 255.0f;
    out[1] = static_cast<float>(g) / 255.0f;
    out[2] = static_cast<float>(b) / 255.0f;
    out[3] = static_cast<float>(alpha) / 255.0f;
}

// Rounds the request up to 1, 2, 4 or 8: zero or negative gives 1, 3 gives 4, and anything above 4
// gives 8.
int DivisorFromArgument(int value) {
    if (value <= 1) return 1;
    if (value == 2) return 2;
    if (value <= 4) return 4;
    return 8;
}

// The UV graph of kinds 14 and 16 must be as wide as the source, half or a quarter of it; the same for heights.
int UvGraphFits(int source, int uvGraph) {
    // Uses integer halves and quarters: a source 101 wide accepts UV widths 101, 50 and 25. A
    // failed size lookup of either graph counts as not fitting.
    int w = 0, h = 0, uw = 0, uh = 0;
    if (GetGraphDimensions(source, &w, &h) < 0 || GetGraphDimensions(uvGraph, &uw, &uh) < 0) return 0;
    const bool wOk = uw == w || uw == w / 2 || uw == w / 4;
    const bool hOk = uh == h || uh == h / 2 || uh == h / 4;
    return wOk && hOk ? 1 : 0;
}

// Reads the kind's group from the parameter list. -1 when the call cannot run (a UV graph that does not fit).
int DecodeParams(int blendFlag, int kind, int source, std::va_list& list, GraphFilterParams* p) {
    // Only the two RGBA mix kinds take values from the list (four selectors); the other blend
    // kinds take none.
    if (blendFlag) {
        if (kind == GraphBlendKind::RgbaMix || kind == GraphBlendKind::RgbaMixPma)
            for (int& s : p->RgbaMix.Selectors) s = va_arg(list, int);
        p->Premultiplied = kind >= GraphBlendKind::PmaFirst ? 1 : 0;
        return 0;
    }
    // The premultiplied filter kinds map onto the plain kinds from BrightClip on, in the same
    // order, and set the premultiplied flag: BrightClipPma runs as BrightClip. RunKind repeats
    // this mapping.
    int base = kind;
    if (kind >= GraphFilterKind::BrightClipPma) {
        base = kind - GraphFilterKind::BrightClipPma + GraphFilterKind::BrightClip;
        p->Premultiplied = 1;
    }
    switch (base) {
        case GraphFilterKind::Mono:
            // Scales 0 to 255 onto 0 to 100: 255 gives 100 and 128 gives about 50.2. Saturation
            // and brightness below use the same scale.
            p->Mono.Cb = static_cast<float>(va_arg(list, int)) * 100.0f / 255.0f;
            p->Mono.Cr = static_cast<float>(va_arg(list, int)) * 100.0f / 255.0f;
            break;
        case GraphFilterKind::Gauss:
            p->Gauss.TapWidth = va_arg(list, int);
            // Strength comes in hundredths: 100 gives 1.0.
            p->Gauss.Strength = static_cast<float>(va_arg(list, int)) / 100.0f;
            break;
        // The divisor was already taken from this same list during clipping, which is why the list
        // is passed by reference.
        case GraphFilterKind::DownScale: break;  // read during clipping
        case GraphFilterKind::BrightClip: {
            p->BrightClip.Comparison = va_arg(list, int);
            p->BrightClip.Threshold = static_cast<float>(va_arg(list, int));
            p->BrightClip.FillFlag = va_arg(list, int);
            // The colour and alpha are taken from the list whatever the fill flag, but only
            // converted when it is set; otherwise FillColor stays zero from the memset.
            const std::uint32_t code = va_arg(list, unsigned int);
            const int alpha = va_arg(list, int);
            if (p->BrightClip.FillFlag != 0) ReadColor(code, alpha, p->BrightClip.FillColor);
            break;
        }
        case GraphFilterKind::BrightnessScale:
            p->BrightnessScale.Minimum = va_arg(list, int);
            p->BrightnessScale.Maximum = va_arg(list, int);
            break;
        case GraphFilterKind::Hsb:
            p->Hsb.Mode = va_arg(list, int);
            p->Hsb.Hue = static_cast<float>(va_arg(list, int));
            p->Hsb.Saturation = static_cast<float>(va_arg(list, int)) * 100.0f / 255.0f;
            p->Hsb.Brightness = static_cast<float>(va_arg(list, int)) * 100.0f / 255.0f;
            break;
        case GraphFilterKind::Invert: break;
        case GraphFilterKind::Level:
            p->Level.InputMin = static_cast<float>(va_arg(list, int));
            p->Level.InputMax = static_cast<float>(va_arg(list, int));
            // Gamma comes in hundredths as well: 100 gives 1.0.
            p->Level.Gamma = static_cast<float>(va_arg(list, int)) / 100.0f;
            p->Level.OutputMin = static_cast<float>(va_arg(list, int));
            p->Level.OutputMax = static_cast<float>(va_arg(list, int));
            break;
        case GraphFilterKind::TwoColor: {
            p->TwoColor.Threshold = static_cast<float>(va_arg(list, int));
            // Order after the threshold: low colour, low alpha, high colour, high alpha.
            const std::uint32_t low = va_arg(list, unsigned int);
            const int lowAlpha = va_arg(list, int);
            const std::uint32_t high = va_arg(list, unsigned int);
            const int highAlpha = va_arg(list, int);
            ReadColor(low, lowAlpha, p->TwoColor.LowColor);
            ReadColor(high, highAlpha, p->TwoColor.HighColor);
            break;
        }
        case GraphFilterKind::GradientMap:
            p->GradientMap.Graph = va_arg(list, int);
            p->GradientMap.Reverse = va_arg(list, int);
            break;
        case GraphFilterKind::Replacement: {
            int v[8];
            for (int& x : v) x = va_arg(list, int);
            // Arguments come red, green, blue, alpha; stored blue, green, red, alpha.
            const int order[4] = {2, 1, 0, 3};
            for (int i = 0; i < 4; ++i) {
                // Only the low byte is kept: 300 becomes 44 and -1 becomes 255.
                p->Replacement.Target[i] = static_cast<std::uint8_t>(v[order[i]] & 255);
                p->Replacement.New[i] = static_cast<std::uint8_t>(v[4 + order[i]] & 255);
            }
            break;
        }
        case GraphFilterKind::PremultipliedAlpha:
        case GraphFilterKind::InterpolatedAlpha: break;
        case GraphFilterKind::YuvToRgb:
        // The plain YUV kinds carry -1 for "no UV graph".
        case GraphFilterKind::YuvToRgbRightAlpha: p->Yuv.UvGraph = -1; break;
        case GraphFilterKind::YuvToRgbWithUv:
        case GraphFilterKind::YuvToRgbWithUvRightAlpha:
            p->Yuv.UvGraph = va_arg(list, int);
            // A UV graph that does not fit fails the whole call before any pass runs or any graph
            // is touched.
            if (!UvGraphFits(source, p->Yuv.UvGraph)) return -1;
            break;
        case GraphFilterKind::Bicubic:
        case GraphFilterKind::Lanczos3:
            p->Resample.Value1 = va_arg(list, int);
            p->Resample.Value2 = va_arg(list, int);
            break;
        case GraphFilterKind::Ssao:
            p->Ssao.Graph = va_arg(list, int);
            // Floats passed through a parameter list arrive promoted to double, so they are read
            // as double and narrowed.
            for (float& f : p->Ssao.Values) f = static_cast<float>(va_arg(list, double));
            p->Ssao.Color = static_cast<int>(va_arg(list, unsigned int));
            p->Ssao.Value5 = static_cast<float>(va_arg(list, double));
            p->Ssao.ColorGraph = p->Ssao.Graph;
            break;
        case GraphFilterKind::FloatColorScale:
            for (float& f : p->FloatColorScale.Values) f = static_cast<float>(va_arg(list, double));
            break;
        // Kinds without values take nothing; GraphFilter_Run has already rejected kinds beyond the
        // count.
        default: break;
    }
    return 0;
}

// Runs one pass with the decoded values and returns the routine's result. The hardware-only kinds
// return 0 whether or not the device drew them, and an unknown kind returns -1.
int RunKind(GraphFilterInfo* info, GraphFilterParams* p) {
    const int pma = p->Premultiplied;
    if (info->BlendFlag) {
        if (info->Kind == GraphBlendKind::RgbaMix || info->Kind == GraphBlendKind::RgbaMixPma) {
            const int* s = p->RgbaMix.Selectors;
            return GraphBlend_RgbaMix(info, s[0], s[1], s[2], s[3], pma);
        }
        return GraphBlend_Basic(info, pma);
    }
    int base = info->Kind;
    if (base >= GraphFilterKind::BrightClipPma) base = base - GraphFilterKind::BrightClipPma + GraphFilterKind::BrightClip;
    // Asked again on each pass; only the hardware-only kinds consult it here.
    const bool hw = GraphFilter_UsesHardware() != 0;
    switch (base) {
        case GraphFilterKind::Mono: return GraphFilter_Mono(info, p->Mono.Cb, p->Mono.Cr);
        case GraphFilterKind::Gauss: return GraphFilter_Gauss(info, p->Gauss.TapWidth, p->Gauss.Strength);
        case GraphFilterKind::DownScale: return GraphFilter_DownScale(info, p->Divisor);
        case GraphFilterKind::BrightClip:
            return GraphFilter_BrightClip(info, p->BrightClip.Comparison, p->BrightClip.Threshold,
                                          p->BrightClip.FillFlag,
                                          p->BrightClip.FillFlag != 0 ? p->BrightClip.FillColor : nullptr, pma);
        case GraphFilterKind::BrightnessScale:
            return GraphFilter_BrightnessScale(info, p->BrightnessScale.Minimum, p->BrightnessScale.Maximum, pma);
        case GraphFilterKind::Hsb:
            return GraphFilter_Hsb(info, p->Hsb.Mode, p->Hsb.Hue, p->Hsb.Saturation, p->Hsb.Brightness, pma);
        case GraphFilterKind::Invert: return GraphFilter_Invert(info, pma);
        case GraphFilterKind::Level:
            return GraphFilter_Level(info, p->Level.InputMin, p->Level.InputMax, p->Level.Gamma, p->Level.OutputMin,
                                     p->Level.OutputMax, pma);
        case GraphFilterKind::TwoColor:
            return GraphFilter_TwoColor(info, p->TwoColor.Threshold, p->TwoColor.LowColor, p->TwoColor.HighColor,
                                        pma);
        case GraphFilterKind::GradientMap:
            return GraphFilter_GradientMap(info, p->GradientMap.Graph, p->GradientMap.Reverse, pma);
        case GraphFilterKind::Replacement:
            return GraphFilter_Replacement(info, p->Replacement.Target, p->Replacement.New, pma);
        case GraphFilterKind::PremultipliedAlpha: return GraphFilter_PremultipliedAlpha(info);
        case GraphFilterKind::InterpolatedAlpha: return GraphFilter_InterpolatedAlpha(info);
        case GraphFilterKind::YuvToRgb:
        case GraphFilterKind::YuvToRgbWithUv:
        case GraphFilterKind::YuvToRgbRightAlpha:
        case GraphFilterKind::YuvToRgbWithUvRightAlpha: return GraphFilter_YuvToRgb(info, p->Yuv.UvGraph);
        // Kinds without a software form: nothing happens unless the device draws them.
        case GraphFilterKind::Bicubic:
            if (hw) Graphics_Hardware_FilterBicubic(info, p->Resample.Value1, p->Resample.Value2);
            return 0;
        case GraphFilterKind::Lanczos3:
            if (hw) Graphics_Hardware_FilterLanczos3(info, p->Resample.Value1, p->Resample.Value2);
            return 0;
        case GraphFilterKind::Ssao:
            if (hw)
                Graphics_Hardware_FilterSsao(info, p->Ssao.Graph, p->Ssao.Values, p->Ssao.Color, p->Ssao.Value5,
                                             p->Ssao.ColorGraph);
            return 0;
        case GraphFilterKind::FloatColorScale:
            if (hw) Graphics_Hardware_FilterFloatColorScale(info, p->FloatColorScale.Values);
            return 0;
        default: return -1;
    }
}

}  // namespace

// ---- entry points ----

int ApplyGraphFilter(int graph, int kind, ...) {
    // Filters the whole graph in place: the rectangle is 0,0 to its size and the destination is
    // the same handle at 0,0.
    int w = 0, h = 0;
    if (GetGraphDimensions(graph, &w, &h) < 0) return -1;
    std::va_list params;
    va_start(params, kind);
    const int result = GraphFilter_Run(0, graph, -1, graph, 0, kind, 0, 0, w, h, 0, 0, 0, 0, 0, 0, 0, 0, params);
    va_end(params);
    return result;
}

// The rectangle comes from the source's size; the destination's own size only limits it later,
// during clipping.
int ApplyGraphFilterBlt(int source, int destination, int kind, ...) {
    int w = 0, h = 0;
    if (GetGraphDimensions(source, &w, &h) < 0) return -1;
    std::va_list params;
    va_start(params, kind);
    const int result =
        GraphFilter_Run(0, source, -1, destination, 0, kind, 0, 0, w, h, 0, 0, 0, 0, 0, 0, 0, 0, params);
    va_end(params);
    return result;
}

// x2 and y2 are the far edges, so a rectangle with x2 <= x1 fails; the destination offset is not
// checked here, since GraphFilter_Run clips it.
int ApplyGraphFilterRectBlt(int source, int destination, int x1, int y1, int x2, int y2, int destX, int destY,
                            int kind, ...) {
    std::va_list params;
    va_start(params, kind);
    const int result = GraphFilter_Run(0, source, -1, destination, 0, kind, x1, y1, x2, y2, 0, 0, 0, 0, 0, 0, destX,
                                       destY, params);
    va_end(params);
    return result;
}

// Every entry returns to -1 at once, the level gamma graph and its gamma included.
int ResetGraphFilterShaderHandles() {
    std::memset(&ShaderHandles, 0xFF, sizeof(ShaderHandles));
    return 0;
}

// These return references into the table, so the hardware layer reads and writes the entries in
// place.
int& LevelGammaGraphRef() { return ShaderHandles.LevelGammaGraph; }
int& GraphFilter_ShaderEntry(int index) { return ShaderHandles.Shaders[index]; }
float& LevelGammaGraphGammaRef() { return ShaderHandles.LevelGammaGraphGamma; }

// ---- the common routine ----

int GraphFilter_Run(int blendFlag, int source, int blendGraph, int destination, int blendRatio, int kind, int x1,
                    int y1, int x2, int y2, int blendX, int blendY, int reserved1, int reserved2, int reserved3,
                    int reserved4, int destX, int destY, std::va_list params) {
    // The last pass's result and destination go to GraphFilter_FinishPasses; both stay -1 when no
    // pass ran.
    int kindResult = -1;
    int lastDest = -1;
    GraphRecord* sourceGraph = nullptr;
    GraphRecord* destGraph = nullptr;
    GraphRecord* blendRecord = nullptr;
    GraphRecord* targetRecord = nullptr;
    // Any nonzero flag becomes 1, the value stored in info.BlendFlag.
    blendFlag = blendFlag != 0 ? 1 : 0;

    // Source and destination sizes.
    int W = 0, H = 0, DW = 0, DH = 0;
    if (SizeOfGraphOrShadowMap(source, &sourceGraph, &W, &H) < 0) return -1;
    UpdateMovieOf(sourceGraph);
    // The main screen has no record; its size comes from GraphicsSys.
    if (destination == -2) {
        DW = GraphicsSys.MainScreenWidth;
        DH = GraphicsSys.MainScreenHeight;
    } else if (SizeOfGraphOrShadowMap(destination, &destGraph, &DW, &DH) < 0) {
        return -1;
    }
    // Only a multi-sampled draw target is handed on as info.MultiSampledTarget; otherwise that
    // stays null.
    const int target = GetDrawTargetHandle();
    if (target >= 0 && IsGraphMultiSampled(target)) targetRecord = GetGraphRecord(target);

    // An empty or reversed rectangle as given is an error (-1), while one that clipping later
    // empties returns 0.
    if (x2 <= x1 || y2 <= y1) return -1;
    if (kind < 0) return -1;
    if (blendFlag) {
        blendRecord = GetGraphRecord(blendGraph);
        if (blendRecord == nullptr) return -1;
        if (kind >= GraphBlendKind::Count) return -1;
        UpdateMovieOf(blendRecord);
    } else if (kind >= GraphFilterKind::Count) {
        return -1;
    }
    // Clamped before scaling: 300 gives 1.0 and 128 gives about 0.502.
    const float ratio = static_cast<float>(ClampInt(blendRatio, 0, 255)) / 255.0f;

    std::va_list list;
    // Values are read from a copy, so the caller's list is left as it was and the caller still
    // ends its own.
    va_copy(list, params);
    GraphFilterParams p;
    std::memset(&p, 0, sizeof(p));
    p.Divisor = 1;

    // Clipping, in 64 bits so that no sum overflows.
    long long cx1 = x1, cy1 = y1, cx2 = x2, cy2 = y2, dx = destX, dy = destY, bx = blendX, by = blendY;
    bool empty = false;
    // A negative source start moves the destination and blend starts by the same amount: x1 -5
    // with destX 10 gives cx1 0 and dx 15; a negative destination start moves the source the other
    // way.
    if (cx1 < 0) { dx -= cx1; bx -= cx1; cx1 = 0; }
    if (cy1 < 0) { dy -= cy1; by -= cy1; cy1 = 0; }
    if (dx < 0) { cx1 -= dx; bx -= dx; dx = 0; }
    if (dy < 0) { cy1 -= dy; by -= dy; dy = 0; }
    if (cx2 <= cx1 || cy2 <= cy1) empty = true;
    if (!empty) {
        cx2 = cx2 < W ? cx2 : W;
        cy2 = cy2 < H ? cy2 : H;
        // Checked after the far edges are held to the source size.
        if (cx1 >= W || cy1 >= H || cx2 <= 0 || cy2 <= 0 || dx >= DW || dy >= DH) empty = true;
    }
    long long w = cx2 - cx1, h = cy2 - cy1;
    if (!empty && (w <= 0 || h <= 0)) empty = true;
    if (!empty) {
        if (!blendFlag && kind == GraphFilterKind::DownScale) {
            p.Divisor = DivisorFromArgument(va_arg(list, int));
            const int d = p.Divisor;
            // The limit is counted in source pixels, times the divisor: divisor 4, width 100, dx 0
            // and DW 20 give 25 > 20, so the width becomes 80.
            if (w / d + dx > DW) { w = (DW - dx) * d; cx2 = cx1 + w; }
            if (h / d + dy > DH) { h = (DH - dy) * d; cy2 = cy1 + h; }
        } else {
            if (w + dx > DW) { w = DW - dx; cx2 = cx1 + w; }
            if (h + dy > DH) { h = DH - dy; cy2 = cy1 + h; }
        }
        if (w <= 0 || h <= 0) empty = true;
    }
    // A call clipped to nothing returns 0 without decoding values, so a misfit UV graph is not
    // noticed.
    if (empty) {
        va_end(list);
        return 0;
    }

    const int decoded = DecodeParams(blendFlag, kind, source, list, &p);
    va_end(list);
    if (decoded < 0) return -1;

    GraphFilterInfo info;
    std::memset(&info, 0, sizeof(info));
    info.OptionA = 1;
    info.OptionB = 0;
    info.BlendFlag = blendFlag;
    info.Kind = kind;
    info.SourceHandle = source;
    info.BlendHandle = blendFlag ? blendGraph : -1;
    info.DestHandle = destination;
    info.DownScaleFlag = !blendFlag && kind == GraphFilterKind::DownScale ? 1 : 0;
    info.BlendRatio = ratio;
    // These fit in int: clipping keeps cx1 and cx2 within the source size and dx, dy within the
    // destination; only the blend offsets need ClampToInt.
    info.X1 = static_cast<int>(cx1);
    info.Y1 = static_cast<int>(cy1);
    info.X2 = static_cast<int>(cx2);
    info.Y2 = static_cast<int>(cy2);
    info.Divisor = p.Divisor;
    info.BlendX = ClampToInt(bx);
    info.BlendY = ClampToInt(by);
    info.Reserved[0] = reserved1;
    info.Reserved[1] = reserved2;
    info.Reserved[2] = reserved3;
    info.Reserved[3] = reserved4;
    info.DestX = static_cast<int>(dx);
    info.DestY = static_cast<int>(dy);
    info.SourceGraph = sourceGraph;
    info.DestGraph = destGraph;
    info.BlendGraph = blendRecord;
    info.MultiSampledTarget = targetRecord;

    // Sets info.PassCount, which bounds the loop below.
    GraphFilter_BeginPasses(&info, &p);
    int current = source;
    bool early = false;
    for (int i = 0; i < info.PassCount; ++i) {
        info.PassIndex = i;
        // Each pass starts from the call's own handles; GraphFilter_NextPass picks the pass's
        // source into current (initially the source, then the last destination) and its
        // destination, and info is pointed at those for RunKind.
        info.SourceHandle = source;
        info.DestHandle = destination;
        int passDest = -1;
        // A failed step or an unusable destination stops the loop; passes already run are still
        // finished below, and the call returns -1.
        if (GraphFilter_NextPass(&info, &current, &passDest) < 0 || !IsValidPassDestination(passDest)) {
            early = true;
            break;
        }
        info.SourceHandle = current;
        info.DestHandle = passDest;
        // Each pass's result is overwritten by the next; only the last reaches
        // GraphFilter_FinishPasses.
        kindResult = RunKind(&info, &p);
        lastDest = passDest;
        // In software the down-scale clears its source itself, between reading it and writing the result.
        if (info.DownScaleFlag && source == destination && i == 0 && GraphFilter_UsesHardware())
            GraphFilter_ClearSourceRect(&info);
        current = passDest;
    }
    // Both run even after an early stop, with info set back to the call's handles.
    GraphFilter_AfterPasses();
    info.SourceHandle = source;
    info.DestHandle = destination;
    GraphFilter_FinishPasses(&info, lastDest, kindResult);
    return early ? -1 : 0;
}

// Writes transparent black over the clipped source rectangle of info->SourceHandle from a zeroed
// ARGB8 image of that size; -1 if the image cannot be allocated, otherwise the transfer's result.
int GraphFilter_ClearSourceRect(GraphFilterInfo* info) {
    const int w = info->X2 - info->X1, h = info->Y2 - info->Y1;
    BASEIMAGE zero;
    std::memset(&zero, 0, sizeof(zero));
    if (AllocBaseImageARGB8(w, h, &zero) < 0) return -1;
    FillBaseImage(&zero, 0, 0, 0, 0);
    // A plain transfer: the graph's stored source for restores and its offset from the root stay as they were.
    const Win32::RECT all{0, 0, w, h};
    const int result =
        TransferImageToGraph(&all, info->X1, info->Y1, info->SourceHandle, &zero, nullptr, 0, 0, 0, 0);
    ReleaseBaseImage(&zero);
    return result;
}

// ---- software work images ----

int ReadGraphRegionToBaseImage(int graph, BASEIMAGE* image, const Win32::RECT* rect) {
    // Copies a rectangle of a graph or of the main screen (-2) into a new ARGB8 image that the
    // caller releases. On any failure the image is released and left zeroed, so its pixels are
    // null.
    if (image == nullptr) return -1;
    int gw = 0, gh = 0;
    if (graph == -2) {
        gw = GraphicsSys.MainScreenWidth;
        gh = GraphicsSys.MainScreenHeight;
    } else {
        GraphRecord* r = GetGraphRecord(graph);
        if (r == nullptr) return -1;
        gw = r->Width;
        gh = r->Height;
    }
    // A null rectangle means the whole graph.
    Win32::RECT area = rect != nullptr ? *rect : Win32::RECT{0, 0, gw, gh};
    // A rectangle that leaves the graph cannot be locked.
    if (area.left < 0 || area.top < 0 || area.right > gw || area.bottom > gh || area.right <= area.left ||
        area.bottom <= area.top)
        return -1;
    const int w = area.right - area.left, h = area.bottom - area.top;
    // The image is zeroed before allocation, so a failed allocation leaves no stale pixels behind.
    std::memset(image, 0, sizeof(*image));
    if (AllocBaseImageARGB8(w, h, image) < 0) return -1;

    // The whole rectangle is locked at once (the lock resolves a graph of several textures itself).
    BASEIMAGE locked;
    std::memset(&locked, 0, sizeof(locked));
    if (LockDrawTargetPixels(&area, &locked, graph, 0, 0, 1, 0) < 0) {
        ReleaseBaseImage(image);
        std::memset(image, 0, sizeof(*image));
        return -1;
    }
    const int copied = BltBaseImageRect(0, 0, w, h, 0, 0, &locked, image);
    // The unlock comes before the copy result is checked, so no path leaves the pixels locked.
    UnlockDrawTargetPixels();
    if (copied < 0) {
        ReleaseBaseImage(image);
        std::memset(image, 0, sizeof(*image));
        return -1;
    }
    return 0;
}

// The work size comes from the rectangle (by default the clipped one) unless both width and height
// are given: a rectangle 100 wide with width 25 and height 25 reads the source 100 wide but works
// at 25 by 25. Any failure releases what was allocated, leaves all three images zeroed and returns
// -1.
int GraphFilter_SoftBegin(GraphFilterInfo* info, int newDest, int width, int height, const Win32::RECT* rect) {
    const Win32::RECT area = rect != nullptr ? *rect : Win32::RECT{info->X1, info->Y1, info->X2, info->Y2};
    info->WorkWidth = area.right - area.left;
    info->WorkHeight = area.bottom - area.top;
    if (width >= 0 && height >= 0) {
        info->WorkWidth = width;
        info->WorkHeight = height;
    }
    // Null pixels mark an image as not allocated; zeroing them first keeps fail from releasing
    // anything this call did not make.
    std::memset(&info->SourceImage, 0, sizeof(BASEIMAGE));
    std::memset(&info->BlendImage, 0, sizeof(BASEIMAGE));
    std::memset(&info->DestImage, 0, sizeof(BASEIMAGE));
    auto fail = [info] {
        if (info->SourceImage.pixels != nullptr) ReleaseBaseImage(&info->SourceImage);
        if (info->BlendImage.pixels != nullptr) ReleaseBaseImage(&info->BlendImage);
        if (info->DestImage.pixels != nullptr) ReleaseBaseImage(&info->DestImage);
        std::memset(&info->SourceImage, 0, sizeof(BASEIMAGE));
        std::memset(&info->BlendImage, 0, sizeof(BASEIMAGE));
        std::memset(&info->DestImage, 0, sizeof(BASEIMAGE));
        return -1;
    };
    if (info->WorkWidth <= 0 || info->WorkHeight <= 0) return fail();
    if (ReadGraphRegionToBaseImage(info->SourceHandle, &info->SourceImage, &area) < 0) return fail();
    if (info->BlendFlag && ReadGraphRegionToBaseImage(info->BlendHandle, &info->BlendImage, &area) < 0)
        return fail();
    if (newDest) {
        if (AllocBaseImageARGB8(info->WorkWidth, info->WorkHeight, &info->DestImage) < 0) return fail();
        // Pixels a kind leaves unwritten stay transparent black.
        FillBaseImage(&info->DestImage, 0, 0, 0, 0);
    } else {
        // The destination is read at DestX and DestY with the work size; if that leaves the
        // destination graph, the read fails and so does the call.
        const Win32::RECT d{info->DestX, info->DestY, info->DestX + info->WorkWidth,
                            info->DestY + info->WorkHeight};
        if (ReadGraphRegionToBaseImage(info->DestHandle, &info->DestImage, &d) < 0) return fail();
    }
    return 0;
}

// Releases the source and blend images, writes the destination image to its target and releases
// it; nothing is written when there is no destination image. Returns 0 in every case.
int GraphFilter_SoftEnd(GraphFilterInfo* info) {
    if (info->SourceImage.pixels != nullptr) ReleaseBaseImage(&info->SourceImage);
    if (info->BlendImage.pixels != nullptr) ReleaseBaseImage(&info->BlendImage);
    std::memset(&info->SourceImage, 0, sizeof(BASEIMAGE));
    std::memset(&info->BlendImage, 0, sizeof(BASEIMAGE));
    if (info->DestImage.pixels != nullptr) {
        if (info->DestHandle == -2) {
            int mode = 0, param = 0;
            // The caller's blend mode is saved here and restored after the draw.
            GetDrawingBlendMode(&mode, &param);
            SetDrawingBlendMode(14, 255);
            if (GraphicsSys.HardwareFlag) {
                DrawBitmapAt(info->DestX, info->DestY, &info->DestImage, 1);
            } else {
                // The software renderer draws nothing in mode 14 (a plain copy on the device): copy the pixels.
                MEMIMG* screen = &GraphicsSys.MainScreenImage;
                // Held to the screen: a screen 640 wide, DestX 600 and work width 100 give 40.
                const int w = std::min(info->WorkWidth, screen->width - info->DestX);
                const int h = std::min(info->WorkHeight, screen->height - info->DestY);
                if (IsMemImgValid(screen) && info->DestX >= 0 && info->DestY >= 0 && w > 0 && h > 0)
                    CopyBaseImageToMemImg(&info->DestImage, nullptr, screen, 0, 0, w, h, info->DestX, info->DestY, 0);
            }
            SetDrawingBlendMode(mode, param);
        } else {
            const Win32::RECT r{0, 0, info->WorkWidth, info->WorkHeight};
            TransferImageToGraph(&r, info->DestX, info->DestY, info->DestHandle, &info->DestImage, nullptr, 0, 0, 0,
                                 0);
        }
        ReleaseBaseImage(&info->DestImage);
        std::memset(&info->DestImage, 0, sizeof(BASEIMAGE));
    }
    return 0;
}

}  // namespace RaZod
