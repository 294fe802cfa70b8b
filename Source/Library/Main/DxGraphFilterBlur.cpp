// The graph filter kinds that read several source pixels per result pixel: Gaussian blur and down-scaling.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/DxGraphFilterInternal.h"

namespace RaZod {

// The starting strength can never be within 0.0002 of a real argument, so the first call always
// builds the weights.
GaussWeightCache GaussWeightTable = {{}, -10000000.0f, 0};

namespace {

// Arguments up to 8 give 8 taps, 9 to 16 give 16, and anything larger gives 32. The table holds
// half the taps, at most 16.
int TapsFromArgument(int t) { return t <= 8 ? 8 : t <= 16 ? 16 : 32; }

void UpdateGaussWeights(int taps, float strength) {
    GaussWeightCache& g = GaussWeightTable;
    // Weights are rebuilt only when the tap width or the strength changes.
    if (std::fabs(g.Strength - strength) <= 0.0002f && g.TapWidth == taps) return;
    g.Strength = strength;
    g.TapWidth = taps;
    // Strength acts as the variance c in exp(-j²/2c); the floor keeps the division away from zero.
    const float c = strength > 1e-10f ? strength : 1e-10f;
    const int half = taps / 2;
    float total = 0.0f;
    for (int j = 0; j < half; ++j) {
        g.Weights[j] = ExpFloat(-0.5f * static_cast<float>(j * j) / c);
        // The centre counts once and every other weight twice, for its mirror image, so after
        // dividing by total the whole kernel sums to 1.
        total += j == 0 ? g.Weights[j] : 2.0f * g.Weights[j];
    }
    for (int j = 0; j < half; ++j) g.Weights[j] /= total;
    for (int j = half; j < 16; ++j) g.Weights[j] = 0.0f;
}

// Releases the work images without writing anything.
void DropWorkImages(GraphFilterInfo* info) {
    for (BASEIMAGE* image : {&info->SourceImage, &info->BlendImage, &info->DestImage}) {
        if (image->pixels != nullptr) ReleaseBaseImage(image);
        // Zeroing after release leaves pixels null, so a later drop skips the release.
        std::memset(image, 0, sizeof(*image));
    }
}

// acc[i] += wk x (a[i] + b[i] + c[i] + d[i]) over n bytes.
void AccumulateTaps(std::int32_t* acc, const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c,
                    const std::uint8_t* d, int n, std::int32_t wk) {
    for (int i = 0; i < n; ++i) acc[i] += wk * (a[i] + b[i] + c[i] + d[i]);
}

// out[i] = ((acc[i] >> 1) + w0 x centre[i]) >> 16.
void FinishTaps(std::uint8_t* out, const std::int32_t* acc, const std::uint8_t* centre, int n, std::int32_t w0) {
    for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(((acc[i] >> 1) + w0 * centre[i]) >> 16);
}

}  // namespace

int GraphFilter_Gauss(GraphFilterInfo* info, int tapWidth, float strength) {
    const int taps = TapsFromArgument(tapWidth);
    UpdateGaussWeights(taps, strength);
    if (GraphFilter_UsesHardware()) {
        Graphics_Hardware_FilterGauss(info, taps, strength, GaussWeightTable.Weights);
        return 0;
    }
    const int half = taps / 2;
    std::int32_t W[16];
    // Weights become fixed point out of 65536, so the whole kernel sums to about 65536.
    for (int j = 0; j < half; ++j) W[j] = static_cast<std::int32_t>(GaussWeightTable.Weights[j] * 65536.0f);

    if (GraphFilter_SoftBegin(info, 1, -1, -1, nullptr) < 0) return -1;
    const int w = info->WorkWidth, h = info->WorkHeight;
    BASEIMAGE& src = info->SourceImage;
    BASEIMAGE& dst = info->DestImage;
    if (strength < 1e-7f) {
        for (int y = 0; y < h; ++y) std::memcpy(WorkPixelRow(&dst, y), WorkPixelRow(&src, y), w * 4u);
        return GraphFilter_SoftEnd(info);
    }
    BASEIMAGE work;
    std::memset(&work, 0, sizeof(work));
    // If the intermediate image cannot be made, the work images are dropped and nothing is
    // written.
    if (AllocBaseImageARGB8(w, h, &work) < 0) {
        DropWorkImages(info);
        return -1;
    }
    // Tap k covers distances 2k - 1 and 2k. With 8 taps, half is 4, k runs 1 to 3 and reaches 6
    // pixels on each side, so each row needs reach pixels of padding at both ends.
    const int reach = 2 * (half - 1);  // farthest tap distance
    const int n = w * 4;
    std::vector<std::int32_t> acc(static_cast<std::size_t>(n));
    std::vector<std::uint8_t> padded(static_cast<std::size_t>(w + 2 * reach) * 4);

    // Horizontal: each row padded with its first and last pixels, source -> work.
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = WorkPixelRow(&src, y);
        std::uint8_t* pad = padded.data();
        for (int i = 0; i < reach; ++i) {
            std::memcpy(pad + i * 4, row, 4);
            std::memcpy(pad + (reach + w + i) * 4, row + (w - 1) * 4, 4);
        }
        std::memcpy(pad + reach * 4, row, static_cast<std::size_t>(n));
        std::fill(acc.begin(), acc.end(), 0);
        // Each tap adds its weight times the four pixels at ±(2k-1) and ±2k. FinishTaps halves
        // this, so each pair shares the weight as an average. A uniform row of value v comes out
        // as about (W0 + 2ΣWk)v / 65536 = v.
        for (int k = 1; k < half; ++k) {
            AccumulateTaps(acc.data(), pad + (reach - 2 * k + 1) * 4, pad + (reach - 2 * k) * 4,
                           pad + (reach + 2 * k - 1) * 4, pad + (reach + 2 * k) * 4, n, W[k]);
        }
        FinishTaps(WorkPixelRow(&work, y), acc.data(), pad + reach * 4, n, W[0]);
    }
    // Vertical: rows beyond the edges repeat the first and last rows, work -> destination.
    auto rowAt = [&work, h](int y) -> const std::uint8_t* {
        return WorkPixelRow(&work, y < 0 ? 0 : y >= h ? h - 1 : y);
    };
    for (int y = 0; y < h; ++y) {
        std::fill(acc.begin(), acc.end(), 0);
        for (int k = 1; k < half; ++k)
            AccumulateTaps(acc.data(), rowAt(y - 2 * k + 1), rowAt(y - 2 * k), rowAt(y + 2 * k - 1), rowAt(y + 2 * k),
                           n, W[k]);
        FinishTaps(WorkPixelRow(&dst, y), acc.data(), rowAt(y), n, W[0]);
    }
    ReleaseBaseImage(&work);
    return GraphFilter_SoftEnd(info);
}

int GraphFilter_DownScale(GraphFilterInfo* info, int divisor) {
    if (GraphFilter_UsesHardware()) {
        Graphics_Hardware_FilterDownScale(info, divisor);
        return 0;
    }
    // Divisors other than 2, 4 or 8 fall back to 1, a plain copy of the rectangle.
    const int d = divisor == 2 || divisor == 4 || divisor == 8 ? divisor : 1;
    // Integer division drops leftover edge pixels: a 10 x 10 rectangle with divisor 4 gives 2 x 2,
    // taken from its top-left 8 x 8.
    const int outW = (info->X2 - info->X1) / d, outH = (info->Y2 - info->Y1) / d;
    // A rectangle smaller than the divisor reduces to nothing: nothing is written.
    if (outW <= 0 || outH <= 0) return 0;
    if (GraphFilter_SoftBegin(info, 1, outW, outH, nullptr) < 0) return -1;
    BASEIMAGE& src = info->SourceImage;
    BASEIMAGE& dst = info->DestImage;
    // shift is log2 of d x d, so each block's sum becomes its average: 16 pixels of 255 sum to
    // 4080, and shifting by 4 gives 255 again.
    const int shift = d == 1 ? 0 : d == 2 ? 2 : d == 4 ? 4 : 6;
    for (int y = 0; y < outH; ++y) {
        std::uint8_t* out = WorkPixelRow(&dst, y);
        for (int x = 0; x < outW; ++x) {
            unsigned sum[4] = {0, 0, 0, 0};
            for (int j = 0; j < d; ++j) {
                const std::uint8_t* in = WorkPixelRow(&src, y * d + j) + static_cast<std::ptrdiff_t>(x) * d * 4;
                for (int i = 0; i < d; ++i)
                    for (int c = 0; c < 4; ++c) sum[c] += in[i * 4 + c];
            }
            for (int c = 0; c < 4; ++c) out[x * 4 + c] = static_cast<std::uint8_t>(sum[c] >> shift);
        }
    }
    // In place: the source rectangle becomes transparent black before the result is written.
    if (info->SourceHandle == info->DestHandle && info->PassIndex == 0) GraphFilter_ClearSourceRect(info);
    return GraphFilter_SoftEnd(info);
}

}  // namespace RaZod
