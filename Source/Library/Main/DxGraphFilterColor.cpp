// The colour filter kinds: each result pixel from the source pixel at the same place (mono tint, bright clip,
// brightness scale, hue-saturation-brightness, invert, levels, two colours, gradient map, replacement, alpha
// premultiplication and its inverse, YUV to RGB).
#include <cmath>
#include <cstring>

#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/DxGraphFilterInternal.h"
#include "Library/Main/DxGraphics.h"

namespace RaZod {

// The gamma starts far outside any clamped gamma, so the first software level call always finds a
// difference above 0.0001 and builds the table.
LevelGammaCache LevelGammaTable = {{}, -10000000.0f};

namespace {

// Runs f(source pixel, destination pixel) over the work images.
template <class F>
int ForEachPixel(GraphFilterInfo* info, int newDest, F f) {
    // A negative result from the begin step ends the call with -1 before any pixel is touched.
    if (GraphFilter_SoftBegin(info, newDest, -1, -1, nullptr) < 0) return -1;
    // Source and destination rows are walked in step over WorkWidth by WorkHeight, so f always
    // sees the two pixels at the same place; pixels are four bytes, blue, green, red, alpha.
    for (int y = 0; y < info->WorkHeight; ++y) {
        const std::uint8_t* s = WorkPixelRow(&info->SourceImage, y);
        std::uint8_t* d = WorkPixelRow(&info->DestImage, y);
        for (int x = 0; x < info->WorkWidth; ++x) f(s + x * 4, d + x * 4);
    }
    // The end step's result becomes the filter's result.
    return GraphFilter_SoftEnd(info);
}

// The colour channels of a work pixel (unpremultiplied with pma): red, green, blue.
inline void ReadRgb(const std::uint8_t* p, int pma, int& r, int& g, int& b) {
    // With pma the stored channels are multiplied by alpha, so Unpremul recovers the straight
    // values the filters compute on.
    if (pma) {
        r = Unpremul(p[2], p[3]);
        g = Unpremul(p[1], p[3]);
        b = Unpremul(p[0], p[3]);
    } else {
        r = p[2];
        g = p[1];
        b = p[0];
    }
}

// The inverse of ReadRgb: alpha is stored as given, and with pma each colour is multiplied by it
// again.
inline void WriteRgba(std::uint8_t* d, int r, int g, int b, int a, int pma) {
    if (pma) {
        d[0] = Premul(b, a);
        d[1] = Premul(g, a);
        d[2] = Premul(r, a);
    } else {
        d[0] = static_cast<std::uint8_t>(b);
        d[1] = static_cast<std::uint8_t>(g);
        d[2] = static_cast<std::uint8_t>(r);
    }
    d[3] = static_cast<std::uint8_t>(a);
}

// A four-float colour as bytes blue, green, red, alpha (premultiplied by its own alpha with pma).
void ColorBytes(const float* c, int pma, std::uint8_t out[4]) {
    // Each 0..1 float becomes a byte by truncation and clamping, e.g. 0.5 gives 127.5 and so 127;
    // values outside 0..1 end at 0 or 255.
    auto byte = [](float v) { return ClampInt(DoubleToIntTruncate(static_cast<double>(v * 255.0f)), 0, 255); };
    const int r = byte(c[0]), g = byte(c[1]), b = byte(c[2]), a = byte(c[3]);
    WriteRgba(out, r, g, b, a, pma);
}

// HSL decomposition of kinds 4 and 5.
struct Hsl {
    // mx and mn are the largest and smallest channel, L the lightness, S the saturation on a
    // 0..256 scale, and rc, gc, bc each channel's distance below mx as a share of mx - mn (0 for
    // the largest channel, 256 for the smallest).
    int mx, mn, L, S, rc, gc, bc;
};

Hsl Decompose(int r, int g, int b) {
    Hsl h{};
    h.mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
    h.mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
    h.L = (h.mx + h.mn) >> 1;
    // For a grey pixel the range is zero: S and the three distances stay 0 from the
    // value-initialisation, and no division is made.
    if (h.mx == h.mn) return h;
    // Saturation divides by mx + mn for dark pixels and by 512 - mx - mn for light ones; e.g. 200,
    // 100, 50 gives L 125, S (150 * 256) / 250 = 153, gc 170 and bc 256.
    const int sum = h.L <= 128 ? h.mx + h.mn : 512 - h.mx - h.mn;
    h.S = sum != 0 ? ((h.mx - h.mn) * 256) / sum : 0;
    const int range = h.mx - h.mn;
    h.rc = ((h.mx - r) * 256) / range;
    h.gc = ((h.mx - g) * 256) / range;
    h.bc = ((h.mx - b) * 256) / range;
    return h;
}

// Re-lights a fully saturated channel c with grey factor I and lightness L; 256 (which no byte holds) is 255.
inline int Relight(int c, int I, int L) {
    // I = 0 leaves c; I = 256 moves it all the way to 128, so callers pass 256 - S and a grey
    // pixel becomes mid-grey before relighting.
    c = c + (((128 - c) * I) >> 8);
    // Up to L 128 the channel is scaled toward black (L 0 gives 0, L 128 keeps c); above it moves
    // toward 255; e.g. c 203 with L 125 gives (250 * 203) >> 8 = 198.
    const int out = L <= 128 ? (2 * L * c) >> 8 : c + (((255 - c) * (L - 128) * 2) >> 8);
    return ClampInt(out, 0, 255);
}

// Each entry is 255 * (i / 255)^(1 / gamma), truncated and kept in 0..255; e.g. gamma 2 maps 64 to
// 127.
void BuildGammaTable(int table[256], float gamma) {
    for (int i = 0; i < 256; ++i) {
        const float v = PowFloat(static_cast<float>(i) / 255.0f, 1.0f / gamma) * 255.0f;
        table[i] = v > 255.0f ? 255 : DoubleToIntTruncate(static_cast<double>(v));
        if (table[i] < 0) table[i] = 0;
    }
}

// The level filter's 256 x 1 gamma graph for the device, made when missing and refilled when the gamma changes.
void UpdateLevelGammaGraph(float gamma) {
    // Both values live outside this file; a graph handle of -1 means no graph has been made yet.
    int& graph = LevelGammaGraphRef();
    float& cached = LevelGammaGraphGammaRef();
    if (graph == -1) {
        GraphCreateParams params;
        InitGraphCreateParamsDefault(&params, 32, 0, 0);
        graph = CreateEmptyGraphWithParams(&params, 256, 1, 0, 0, 0, 0, 0);
        if (graph < 0) {
            graph = -1;
            return;
        }
        Handle_SetLostFlag(graph, &graph);
        // A freshly made graph holds no table, so the sentinel forces the fill below.
        cached = -10000000.0f;
    }
    // Nothing is redrawn while the requested gamma is within 0.0001 of the one the graph already
    // holds.
    if (!(std::fabs(cached - gamma) > 0.0001f)) return;
    int table[256];
    BuildGammaTable(table, gamma);
    BASEIMAGE image;
    std::memset(&image, 0, sizeof(image));
    // On allocation failure the cached gamma is left unchanged, so the next call tries the fill
    // again.
    if (AllocBaseImageXRGB8(256, 1, &image) < 0) return;
    std::uint8_t* p = static_cast<std::uint8_t*>(image.pixels);
    // All four bytes of pixel i get table[i], so any channel sampled from the graph gives the
    // mapped value.
    for (int i = 0; i < 256; ++i) std::memset(p + i * 4, table[i], 4);
    TransferBitmapToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, 0, 0, graph);
    ReleaseBaseImage(&image);
    // The gamma is recorded only after the transfer, so a failed allocation above is retried.
    cached = gamma;
}

}  // namespace

// ---- mono ----

int GraphFilter_Mono(GraphFilterInfo* info, float cb, float cr) {
    // cb and cr of -100..100 map to u and v of -0.5..0.5.
    const float u = ClampFloat(cb / 200.0f, -0.5f, 0.5f), v = ClampFloat(cr / 200.0f, -0.5f, 0.5f);
    // The device path's own result is not returned here; the hardware file's Note records its
    // failures.
    if (GraphFilter_UsesHardware()) {
        Graphics_Hardware_FilterMono(info, u, v);
        return 0;
    }
    // The offsets are in 4096ths of a byte to match Luminance4096; e.g. v 0.5 adds 0.701 * 255 =
    // about 178.8 to red.
    const int rOff = DoubleToIntTruncate(static_cast<double>(v * 1.402f * 255.0f * 4096.0f));
    const int gOff = DoubleToIntTruncate(static_cast<double>((u * 0.34414f - v * 0.71414f) * 255.0f * 4096.0f));
    const int bOff = DoubleToIntTruncate(static_cast<double>(u * 1.772f * 255.0f * 4096.0f));
    return ForEachPixel(info, 1, [=](const std::uint8_t* s, std::uint8_t* d) {
        // Luminance is kept and the fixed u, v tint replaces each pixel's colour; the source alpha
        // is copied.
        const int y = Luminance4096(s[2], s[1], s[0]);
        d[0] = static_cast<std::uint8_t>(ClampInt((y + bOff) >> 12, 0, 255));
        d[1] = static_cast<std::uint8_t>(ClampInt((y + gOff) >> 12, 0, 255));
        d[2] = static_cast<std::uint8_t>(ClampInt((y + rOff) >> 12, 0, 255));
        d[3] = s[3];
    });
}

// ---- bright clip ----

int GraphFilter_BrightClip(GraphFilterInfo* info, int comparison, float threshold, int fillFlag,
                           const float* fillColor, int pma) {
    // Only comparison 2 (luminance below the threshold) and 5 (above it) are accepted; any other
    // value fails with -1.
    if (comparison != 2 && comparison != 5) return -1;
    if (fillFlag != 0 && fillColor == nullptr) return -1;
    // The threshold is given on a 0..255 luminance scale.
    const float t = ClampFloat(threshold / 255.0f, 0.0f, 1.0f);
    if (GraphFilter_UsesHardware()) {
        Graphics_Hardware_FilterBrightClip(info, comparison, t, fillFlag, fillColor, pma);
        return 0;
    }
    // T is on the same 4096ths scale as Luminance4096.
    const int T = DoubleToIntTruncate(static_cast<double>(t * 255.0f * 4096.0f));
    std::uint8_t fill[4] = {0, 0, 0, 0};
    // The fill colour is turned into bytes once, outside the pixel loop.
    if (fillFlag != 0) ColorBytes(fillColor, pma, fill);
    return ForEachPixel(info, 0, [=](const std::uint8_t* s, std::uint8_t* d) {
        int r, g, b;
        ReadRgb(s, pma, r, g, b);
        const int y = Luminance4096(r, g, b);
        const bool passes = comparison == 2 ? y < T : y > T;
        // Pixels that fail the comparison are copied; passing pixels take the fill colour, or
        // without a fill keep whatever the destination held.
        if (!passes) {
            std::memcpy(d, s, 4);
        } else if (fillFlag != 0) {
            std::memcpy(d, fill, 4);
        }
    });
}

// ---- brightness scale ----

int GraphFilter_BrightnessScale(GraphFilterInfo* info, int minimum, int maximum, int pma) {
    // When the clamped bounds are equal, hi is lifted by one so the division below never meets
    // zero.
    const int lo = ClampInt(minimum, 0, 254);
    int hi = ClampInt(maximum, 1, 255);
    if (lo == hi) hi = lo + 1;
    if (GraphFilter_UsesHardware()) {
        Graphics_Hardware_FilterBrightnessScale(info, lo, hi, pma);
        return 0;
    }
    // scale is 255 * 4096 / (hi - lo), mapping lightness lo to 0 and hi to 255; e.g. lo 50, hi 200
    // gives 6963, and L 125 becomes (75 * 6963) >> 12 = 127.
    const int scale = 1044480 / (hi - lo);
    return ForEachPixel(info, 1, [=](const std::uint8_t* s, std::uint8_t* d) {
        int r, g, b;
        ReadRgb(s, pma, r, g, b);
        const Hsl h = Decompose(r, g, b);
        // R, G, B are rebuilt as the pixel's fully saturated hue: the largest channel is 255, the
        // smallest 0, and the third comes from the distances; e.g. 200, 100, 50 gives 255, 256 -
        // 170 = 86, 0.
        int R = 255, G = 0, B = 0, S = h.S;
        if (h.mx == h.mn) {
            S = 0;
        } else if (r == h.mx) {
            R = 255;
            if (h.bc > h.gc) { G = h.bc - h.gc; B = 0; } else { G = 0; B = h.gc - h.bc; }
        } else if (g == h.mx) {
            G = 255;
            if (h.rc > h.bc) { R = 0; B = h.rc - h.bc; } else { R = h.bc - h.rc; B = 0; }
        } else {
            B = 255;
            if (h.gc > h.rc) { G = 0; R = h.gc - h.rc; } else { R = 0; G = h.rc - h.gc; }
        }
        // Only lightness is remapped; hue and saturation are rebuilt unchanged.
        const int L = ClampInt(((h.L - lo) * scale) >> 12, 0, 255);
        const int I = 256 - S;
        WriteRgba(d, Relight(R, I, L), Relight(G, I, L), Relight(B, I, L), s[3], pma);
    });
}

// ---- hue, saturation, brightness ----

int GraphFilter_Hsb(GraphFilterInfo* info, int mode, float hue, float saturation, float brightness, int pma) {
    // Mode 0 takes a hue shift of -180..180 degrees, mode 1 an absolute hue of 0..360.
    float f = hue / 360.0f;
    f = mode == 0 ? ClampFloat(f, -0.5f, 0.5f) : ClampFloat(f, 0.0f, 1.0f);
    const float g = ClampFloat(saturation / 100.0f, -1.0f, 1.0f);
    // Brightness beyond -255..255 would push channels out of their bytes: clamped.
    const float dd = ClampFloat(brightness / 100.0f, -1.0f, 1.0f);
    if (GraphFilter_UsesHardware()) {
        Graphics_Hardware_FilterHsb(info, mode, f * 6.0f, g, dd, pma);
        return 0;
    }
    // Hue runs in 1536 steps per turn (six sectors of 256); in mode 1 a hue of 360 gives 1536 and
    // is wrapped to 0.
    int h = DoubleToIntTruncate(static_cast<double>(f * 6.0f * 256.0f));
    if (mode == 1 && h == 1536) h = 0;
    // l is the brightness in 256ths, -256..256.
    const int l = DoubleToIntTruncate(static_cast<double>(dd * 256.0f));
    // Positive saturation is scaled five times, so +100 percent multiplies S by 6 (capped below);
    // -100 percent gives m -256 and a grey result.
    const int m = g > 0.0f ? DoubleToIntTruncate(static_cast<double>(g * 5.0f * 256.0f))
                           : DoubleToIntTruncate(static_cast<double>(g * 256.0f));
    return ForEachPixel(info, 1, [=](const std::uint8_t* s, std::uint8_t* d) {
        int c[3];
        ReadRgb(s, pma, c[0], c[1], c[2]);
        // Brightness is applied before decomposing: l -256 sends channels to 0, l 256 to 255; e.g.
        // 100 with l 128 gives 100 + 77 = 177.
        for (int& v : c) v = l <= 0 ? (v * (l + 256)) >> 8 : v + (((255 - v) * l) >> 8);
        const Hsl x = Decompose(c[0], c[1], c[2]);
        int H;
        if (mode == 1) {
            H = h;
        } else {
            // The pixel's own hue uses the same 1536 scale, red sector from 0, green from 512,
            // blue from 1024; negatives wrap by a full turn.
            int own = 0;
            if (x.mx != x.mn) {
                if (c[0] == x.mx) own = x.bc - x.gc;
                else if (c[1] == x.mx) own = 512 + x.rc - x.bc;
                else own = 1024 + x.gc - x.rc;
                if (own < 0) own += 1536;
            }
            H = own + h;
            if (H < 0) H += 1536;
            else if (H >= 1536) H -= 1536;
        }
        H = ClampInt(H, 0, 1535);
        const int f8 = H & 255;
        int R, G, B;
        // H >> 8 picks one of six sectors and f8 the place within it; e.g. H 300 is sector 1, f8
        // 44, giving 211, 255, 0.
        switch (H >> 8) {
            case 0: R = 255; G = f8; B = 0; break;
            case 1: R = 255 - f8; G = 255; B = 0; break;
            case 2: R = 0; G = 255; B = f8; break;
            case 3: R = 0; G = 255 - f8; B = 255; break;
            case 4: R = f8; G = 0; B = 255; break;
            default: R = 255; G = 0; B = 255 - f8; break;
        }
        const int grey = ((m + 256) * x.S) >> 8;
        const int I = 256 - (grey < 256 ? grey : 256);
        // The lightness of the brightness-adjusted pixel is kept.
        WriteRgba(d, Relight(R, I, x.L), Relight(G, I, x.L), Relight(B, I, x.L), s[3], pma);
    });
}

// ---- invert ----

int GraphFilter_Invert(GraphFilterInfo* info, int pma) {
    if (GraphFilter_UsesHardware()) {
        Graphics_Hardware_FilterInvert(info, pma);
        return 0;
    }
    return ForEachPixel(info, 1, [=](const std::uint8_t* s, std::uint8_t* d) {
        const int a = s[3];
        // With pma the straight colour is inverted and multiplied by alpha again; alpha is copied
        // in both forms.
        for (int i = 0; i < 3; ++i)
            d[i] = pma ? Premul(255 - Unpremul(s[i], a), a) : static_cast<std::uint8_t>(255 - s[i]);
        d[3] = s[3];
    });
}

// ---- level ----

int GraphFilter_Level(GraphFilterInfo* info, float inputMin, float inputMax, float gamma, float outputMin,
                      float outputMax, int pma) {
    // Inputs of 0..255 become 0..1; the gamma floor of 0.001 keeps 1 / gamma finite in
    // BuildGammaTable.
    float lo = ClampFloat(inputMin / 255.0f, 0.0f, 1.0f), hi = ClampFloat(inputMax / 255.0f, 0.0f, 1.0f);
    const float gm = gamma > 0.001f ? gamma : 0.001f;
    float olo = ClampFloat(outputMin / 255.0f, 0.0f, 1.0f), ohi = ClampFloat(outputMax / 255.0f, 0.0f, 1.0f);
    // Crossed bounds collapse onto the upper value.
    if (hi < lo) lo = hi;
    if (ohi < olo) olo = ohi;
    if (GraphFilter_UsesHardware()) {
        // The device pass reads its gamma curve from the graph refreshed here.
        UpdateLevelGammaGraph(gm);
        Graphics_Hardware_FilterLevel(info, lo, hi, gm, olo, ohi, pma);
        return 0;
    }
    // The software table is shared across calls and rebuilt only when the gamma moves by more than
    // 0.0001.
    if (std::fabs(LevelGammaTable.Gamma - gm) > 0.0001f) {
        BuildGammaTable(LevelGammaTable.Table, gm);
        LevelGammaTable.Gamma = gm;
    }
    const int* table = LevelGammaTable.Table;
    const int lo8 = DoubleToIntTruncate(static_cast<double>(lo * 255.0f));
    const int range = DoubleToIntTruncate(static_cast<double>(hi * 255.0f)) - lo8;
    const int olo8 = DoubleToIntTruncate(static_cast<double>(olo * 255.0f));
    const int orange = DoubleToIntTruncate(static_cast<double>(ohi * 255.0f)) - olo8;
    auto level = [=](int c) {
        int t;
        if (range == 0) {
            // A zero input range is a step at the minimum.
            t = c < lo8 ? table[0] : table[255];
        } else {
            // i is c's place in the input range on a 0..256 scale; e.g. lo8 50, range 150, c 125
            // gives 128.
            const int i = ((c - lo8) * 256) / range;
            t = i < 0 ? table[0] : i > 255 ? table[255] : table[i];
        }
        // The curve value is scaled into the output range and moved to its start; e.g. t 128 with
        // 0..255 output gives (128 * 255) >> 8 = 127.
        return (t * orange + olo8 * 256) >> 8;
    };
    return ForEachPixel(info, 1, [=](const std::uint8_t* s, std::uint8_t* d) {
        int c[3];
        ReadRgb(s, pma, c[0], c[1], c[2]);
        WriteRgba(d, level(c[0]) & 255, level(c[1]) & 255, level(c[2]) & 255, s[3], pma);
    });
}

// ---- two colours ----

int GraphFilter_TwoColor(GraphFilterInfo* info, float threshold, const float* lowColor, const float* highColor,
                         int pma) {
    // Missing colours fail with -1 before either path runs.
    if (lowColor == nullptr || highColor == nullptr) return -1;
    if (GraphFilter_UsesHardware()) {
        Graphics_Hardware_FilterTwoColor(info, threshold, lowColor, highColor, pma);
        return 0;
    }
    // The threshold is on the 0..255 luminance scale, scaled by 4096 only to match Luminance4096.
    const int T = DoubleToIntTruncate(static_cast<double>(threshold * 4096.0f));
    std::uint8_t low[4], high[4];
    ColorBytes(lowColor, pma, low);
    ColorBytes(highColor, pma, high);
    // Every pixel, alpha included, becomes the low or the high colour whole.
    return ForEachPixel(info, 1, [&](const std::uint8_t* s, std::uint8_t* d) {
        int r, g, b;
        ReadRgb(s, pma, r, g, b);
        std::memcpy(d, Luminance4096(r, g, b) < T ? low : high, 4);
    });
}

// ---- gradient map ----

int GraphFilter_GradientMap(GraphFilterInfo* info, int gradientGraph, int reverse, int pma) {
    if (GraphFilter_UsesHardware()) {
        Graphics_Hardware_FilterGradientMap(info, gradientGraph, reverse, pma);
        return 0;
    }
    int gw = 0, gh = 0;
    // A handle with no dimensions fails with -1.
    if (GetGraphDimensions(gradientGraph, &gw, &gh) < 0) return -1;
    BASEIMAGE gradient;
    if (ReadGraphRegionToBaseImage(gradientGraph, &gradient, nullptr) < 0) return -1;
    std::uint8_t palette[256][4];
    // Only the gradient's first row is sampled.
    const std::uint8_t* row = WorkPixelRow(&gradient, 0);
    for (int i = 0; i < 256; ++i) {
        // Entry i reads x = i * width / 256; e.g. width 512 reads every second pixel, and reverse
        // reads from right to left.
        const int x = ((reverse ? 255 - i : i) * gradient.width) >> 8;
        const std::uint8_t* p = row + x * 4;
        if (pma) {
            // With pma the palette is premultiplied once, so each entry can be copied straight
            // into the destination.
            WriteRgba(palette[i], p[2], p[1], p[0], p[3], 1);
        } else {
            std::memcpy(palette[i], p, 4);
        }
    }
    // The palette holds copies, so the gradient image is released before the pixel loop.
    ReleaseBaseImage(&gradient);
    return ForEachPixel(info, 1, [&](const std::uint8_t* s, std::uint8_t* d) {
        int r, g, b;
        ReadRgb(s, pma, r, g, b);
        // Luminance4096 >> 12 is the byte luminance that picks a palette entry.
        std::memcpy(d, palette[Luminance4096(r, g, b) >> 12], 4);
    });
}

// ---- replacement ----

int GraphFilter_Replacement(GraphFilterInfo* info, const std::uint8_t target[4], const std::uint8_t replacement[4],
                            int pma) {
    if (GraphFilter_UsesHardware()) {
        Graphics_Hardware_FilterReplacement(info, target, replacement, pma);
        return 0;
    }
    std::uint8_t fresh[4];
    std::memcpy(fresh, replacement, 4);
    // With pma the replacement is premultiplied once; the target is compared against the straight
    // colour and the raw alpha.
    if (pma) WriteRgba(fresh, replacement[2], replacement[1], replacement[0], replacement[3], 1);
    std::uint8_t want[4];
    std::memcpy(want, target, 4);
    return ForEachPixel(info, 1, [&](const std::uint8_t* s, std::uint8_t* d) {
        int r, g, b;
        ReadRgb(s, pma, r, g, b);
        const bool match = b == want[0] && g == want[1] && r == want[2] && s[3] == want[3];
        // Only pixels matching all four bytes are replaced; the rest are copied unchanged.
        std::memcpy(d, match ? fresh : s, 4);
    });
}

// ---- alpha ----

int GraphFilter_PremultipliedAlpha(GraphFilterInfo* info) {
    if (GraphFilter_UsesHardware()) {
        Graphics_Hardware_FilterPremultipliedAlpha(info);
        return 0;
    }
    return ForEachPixel(info, 1, [](const std::uint8_t* s, std::uint8_t* d) {
        // Channels are multiplied by alpha / 256; e.g. 200 with alpha 128 gives 100.
        for (int i = 0; i < 3; ++i) d[i] = static_cast<std::uint8_t>((s[i] * s[3]) >> 8);
        d[3] = s[3];
    });
}

int GraphFilter_InterpolatedAlpha(GraphFilterInfo* info) {
    if (GraphFilter_UsesHardware()) {
        Graphics_Hardware_FilterInterpolatedAlpha(info);
        return 0;
    }
    return ForEachPixel(info, 1, [](const std::uint8_t* s, std::uint8_t* d) {
        const int a = s[3];
        for (int i = 0; i < 3; ++i) {
            // Channels are divided by alpha / 255, with zero alpha giving black and results above
            // 255 capped; e.g. 100 with alpha 128 gives 199.
            const int v = a == 0 ? 0 : (s[i] * 255) / a;
            d[i] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
        }
        d[3] = s[3];
    });
}

// ---- YUV to RGB ----

namespace {

// value is in 32768ths of a byte (luma is shifted left by 15); anything outside 0..255 is clamped.
inline std::uint8_t YuvChannel(int value) {
    if (value < 0) return 0;
    if (value > (255 << 15)) return 255;
    return static_cast<std::uint8_t>(value >> 15);
}

}  // namespace

int GraphFilter_YuvToRgb(GraphFilterInfo* info, int uvGraph) {
    if (GraphFilter_UsesHardware()) {
        Graphics_Hardware_FilterYuvToRgb(info, uvGraph);
        return 0;
    }
    // In these kinds the left half of the source holds the colour luma and the right half the
    // alpha.
    const bool rightAlpha =
        info->Kind == GraphFilterKind::YuvToRgbRightAlpha || info->Kind == GraphFilterKind::YuvToRgbWithUvRightAlpha;
    int W = 0, H = 0;
    if (GetGraphDimensions(info->SourceHandle, &W, &H) < 0) return -1;
    if (rightAlpha) {
        // The rectangle must be exactly the left half, from 0, 0 to W / 2, H; any other fails with
        // -1.
        if (info->X1 != 0 || info->Y1 != 0 || info->X2 != W / 2 || info->Y2 != H) return -1;
        const Win32::RECT whole{0, 0, W, H};
        // The work size is the left half while the whole source is read, so the right half's
        // samples are reachable.
        if (GraphFilter_SoftBegin(info, 1, W / 2, H, &whole) < 0) return -1;
    } else if (GraphFilter_SoftBegin(info, 1, -1, -1, nullptr) < 0) {
        return -1;
    }
    BASEIMAGE uv;
    // Begin has already made the work images and the end step is not reached, so they are released
    // and zeroed here.
    if (ReadGraphRegionToBaseImage(uvGraph, &uv, nullptr) < 0) {
        for (BASEIMAGE* image : {&info->SourceImage, &info->BlendImage, &info->DestImage}) {
            if (image->pixels != nullptr) ReleaseBaseImage(image);
            std::memset(image, 0, sizeof(*image));
        }
        return -1;
    }
    const int uw = uv.width, uh = uv.height;
    int rx = 0, ry = 0;
    // The chroma plane may be full size, halved both ways, halved in width or height, or quartered
    // in width; other sizes leave rx 0 and no pixel is converted.
    if (uw == W && uh == H) { rx = 1; ry = 1; }
    else if (uw == W / 2 && uh == H / 2) { rx = 2; ry = 2; }
    else if (uw == W / 2 && uh == H) { rx = 2; ry = 1; }
    else if (uw == W && uh == H / 2) { rx = 1; ry = 2; }
    else if (uw == W / 4 && uh == H) { rx = 4; ry = 1; }
    if (rx != 0) {
        // Only whole pairs and groups are converted; the rest stays transparent black.
        const int w = (info->WorkWidth / rx) * rx, h = (info->WorkHeight / ry) * ry;
        // The alpha samples lie half the luma width and half the chroma width to the right.
        const int alphaOffset = W / 2, uvAlphaOffset = uw / 2;
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* src = WorkPixelRow(&info->SourceImage, y);
            const std::uint8_t* uvRow = WorkPixelRow(&uv, y / ry);
            std::uint8_t* d = WorkPixelRow(&info->DestImage, y);
            for (int x = 0; x < w; ++x) {
                const int ux = x / rx;
                if (ux >= uw) break;
                const int Y = src[x * 4] << 15;
                // Chroma is centred on 128, U from byte 0 and V from byte 1 of the chroma pixel.
                const int U = uvRow[ux * 4] - 128, V = uvRow[ux * 4 + 1] - 128;
                std::uint8_t* out = d + x * 4;
                // The factors are the usual YCbCr to RGB weights times 32768, e.g. 1.402 * 32768
                // is about 45940.
                out[0] = YuvChannel(Y + 58064 * U);
                out[1] = YuvChannel(Y - 11272 * U - 23396 * V);
                out[2] = YuvChannel(Y + 45940 * V);
                out[3] = 255;
                if (rightAlpha) {
                    const int ax = x + alphaOffset, aux = ux + uvAlphaOffset;
                    // The alpha sample is read only when it lies inside both the source and the
                    // chroma row.
                    if (ax < info->SourceImage.width && aux < uw) {
                        const int Ya = src[ax * 4] << 15;
                        const int Va = uvRow[aux * 4 + 1] - 128;
                        // Alpha uses the red formula on the right half's luma and V.
                        out[3] = YuvChannel(Ya + 45940 * Va);
                    }
                }
            }
        }
    }
    ReleaseBaseImage(&uv);
    // The chroma image is released first; the end step's result is returned.
    return GraphFilter_SoftEnd(info);
}

}  // namespace RaZod
