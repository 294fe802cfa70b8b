// The blend kinds of the graph filters: a source rectangle combined with a blend graph, weighted by a ratio.
#include <cstring>

#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/DxGraphFilterInternal.h"

namespace RaZod {

namespace {

// The per-channel result of kinds 0 and 2 to 13 before weighting.
inline int BlendChannel(int kind, int s, int b) {
    // s is the source channel and b the blend channel, both 0..255. Kinds without a case return s,
    // which the caller's weighting turns into no change. Products divide by 256 with >> 8, so
    // Multiple of 255 and 255 gives 254.
    switch (kind) {
        case GraphBlendKind::Normal: return b;
        case GraphBlendKind::Multiple: return (b * s) >> 8;
        case GraphBlendKind::Difference: return s - b > 0 ? s - b : 0;
        case GraphBlendKind::Add: return s + b < 255 ? s + b : 255;
        case GraphBlendKind::Screen: return 255 - (((255 - b) * (255 - s)) >> 8);
        case GraphBlendKind::Overlay:
            if (s < 128) return (b * s * 2) >> 8;
            // This is the upper half of Overlay: s = 200, b = 100 gives (113600 >> 8) - 255 = 188.
            // Only the top needs clamping here.
            return ClampInt(((((256 - b) * s + b * 256) * 2) >> 8) - 255, INT32_MIN, 255);
        case GraphBlendKind::Dodge:
            // A b of 255 would make the divisor zero, so it goes straight to 255.
            if (b == 255) return 255;
            return ClampInt((s * 256) / (255 - b), INT32_MIN, 255);
        case GraphBlendKind::Burn: {
            // Dividing by b + 1 keeps b = 0 legal: s = 0, b = 0 gives -65280 + 255, which the
            // floor turns into 0.
            const int v = ((s - 255) * 256) / (b + 1) + 255;
            return v > 0 ? v : 0;
        }
        case GraphBlendKind::Darken: return s < b ? s : b;
        case GraphBlendKind::Lighten: return s > b ? s : b;
        case GraphBlendKind::SoftLight: {
            const float bf = static_cast<float>(b) / 255.0f;
            // The exponent is 2(1 - b/255) below 128 and 0.5/(b/255) from 128 up, so b near 128
            // gives an exponent of about 1 and leaves s nearly unchanged.
            const float e = b < 128 ? 2.0f * (1.0f - bf) : 0.5f / bf;
            const float v = PowFloat(static_cast<float>(s) / 255.0f, e) * 255.0f;
            return ClampInt(DoubleToIntTruncate(static_cast<double>(v)), 0, 255);
        }
        case GraphBlendKind::HardLight:
            if (b < 128) return (s * b * 2) >> 8;
            return ClampInt(((((256 - b) * s + b * 256) * 2) >> 8) - 255, INT32_MIN, 255);
        case GraphBlendKind::Exclusion: return ClampInt(((((128 - b) * s) + b * 128) * 2) >> 8, INT32_MIN, 255);
        default: return s;
    }
}

// Channels of a work pixel as red, green, blue, alpha (colour unpremultiplied with pma).
inline void ReadPixel(const std::uint8_t* p, int pma, int c[4]) {
    // Work pixels lie in memory as blue, green, red, alpha, so channel i reads byte 2 - i. Alpha
    // is read first because unpremultiplying needs it.
    c[3] = p[3];
    for (int i = 0; i < 3; ++i) c[i] = pma ? Unpremul(p[2 - i], p[3]) : p[2 - i];
}

inline void WritePixel(std::uint8_t* d, const int c[4], int pma) {
    for (int i = 0; i < 3; ++i)
        d[2 - i] = pma ? Premul(c[i], c[3]) : static_cast<std::uint8_t>(c[i]);
    d[3] = static_cast<std::uint8_t>(c[3]);
}

template <class F>
int ForEachBlendPixel(GraphFilterInfo* info, F f) {
    // newDest 1 starts the destination as transparent black, so any pixel the functor returns from
    // early keeps that value. Each pixel is 4 bytes.
    if (GraphFilter_SoftBegin(info, 1, -1, -1, nullptr) < 0) return -1;
    for (int y = 0; y < info->WorkHeight; ++y) {
        const std::uint8_t* s = WorkPixelRow(&info->SourceImage, y);
        const std::uint8_t* b = WorkPixelRow(&info->BlendImage, y);
        std::uint8_t* d = WorkPixelRow(&info->DestImage, y);
        for (int x = 0; x < info->WorkWidth; ++x) f(s + x * 4, b + x * 4, d + x * 4);
    }
    return GraphFilter_SoftEnd(info);
}

}  // namespace

int GraphBlend_Basic(GraphFilterInfo* info, int pma) {
    if (GraphFilter_UsesHardware()) {
        Graphics_Hardware_FilterBasicBlend(info, pma);
        return 0;
    }
    const int kind = info->Kind >= GraphBlendKind::PmaFirst ? info->Kind - GraphBlendKind::PmaFirst : info->Kind;
    // The ratio becomes a weight out of 256: 0.5 gives 128, and values outside 0..1 clamp.
    const int r = ClampInt(DoubleToIntTruncate(static_cast<double>(info->BlendRatio * 256.0f)), 0, 256);
    return ForEachBlendPixel(info, [=](const std::uint8_t* sp, const std::uint8_t* bp, std::uint8_t* d) {
        int s[4], b[4], out[4];
        ReadPixel(sp, pma, s);
        ReadPixel(bp, pma, b);
        const int sa = s[3], ba = b[3];
        if (kind == GraphBlendKind::NormalAlphaCh) {
            const int ab = (ba * r) >> 8;
            // This is the combined alpha times 256. Source alpha 255 under ab 255 gives 255 +
            // 65280 = 65535, stored as alpha 255.
            const unsigned a256 = static_cast<unsigned>(sa * (256 - ab) + (ab << 8));
            if (a256 == 0) return;  // left transparent black
            for (int i = 0; i < 3; ++i)
                out[i] = static_cast<int>((static_cast<unsigned>(s[i] * sa * (256 - ab)) +
                                           static_cast<unsigned>(b[i] * ab * 256)) / a256);
            out[3] = static_cast<int>(a256 >> 8);
        } else if (kind == GraphBlendKind::AddAlphaCh) {
            const int ab = (ba * r) >> 8;
            const int a = ((256 - ab) * sa + (ab << 8)) >> 8;
            if (a == 0) return;  // left transparent black
            for (int i = 0; i < 3; ++i) {
                // Colours add, weighted by their alphas, and are capped, so bright pairs saturate
                // at 255.
                const int v = (b[i] * ab + s[i] * sa) / a;
                out[i] = v < 255 ? v : 255;
            }
            out[3] = a;
        } else if (kind == GraphBlendKind::MultipleAOnly) {
            for (int i = 0; i < 3; ++i) out[i] = s[i];
            const int m = (sa * ba) >> 8;
            // Alpha moves from sa towards sa x ba / 256 by r x 255 / 65536. That is just under r /
            // 256, so at full ratio it lands near the product, not on it.
            out[3] = (((m - sa) * r * 255) + (sa << 16)) >> 16;
        } else {
            const int k = ba * r;
            // k is blend alpha times ratio, at most 65280, and the source moves towards the kind's
            // result by k / 65536. Source 100, blend 200, opaque blend and full ratio: (100 x
            // 65280 + 6553600) >> 16 = 199.
            for (int i = 0; i < 3; ++i) out[i] = (((BlendChannel(kind, s[i], b[i]) - s[i]) * k) + (s[i] << 16)) >> 16;
            out[3] = sa;
        }
        for (int& v : out) v = ClampInt(v, 0, 255);
        WritePixel(d, out, pma);
    });
}

int GraphBlend_RgbaMix(GraphFilterInfo* info, int red, int green, int blue, int alpha, int pma) {
    if (GraphFilter_UsesHardware()) {
        Graphics_Hardware_FilterRgbaMix(info, red, green, blue, alpha, pma);
        return 0;
    }
    // Memory offsets of the channels a selector names: 0..3 source red, green, blue, alpha; 4..7 the blend's.
    static constexpr int Offset[4] = {2, 1, 0, 3};
    // Output channel i takes the byte that selectors[i] names. Selector 5, for example, copies the
    // blend's green byte, b[Offset[1]].
    const int selectors[4] = {red, green, blue, alpha};
    return ForEachBlendPixel(info, [=](const std::uint8_t* s, const std::uint8_t* b, std::uint8_t* d) {
        for (int i = 0; i < 4; ++i) {
            const int sel = selectors[i];
            if (sel < 0 || sel > 7) continue;  // that byte stays transparent black
            d[Offset[i]] = sel < 4 ? s[Offset[sel]] : b[Offset[sel - 4]];
        }
    });
}

}  // namespace RaZod
