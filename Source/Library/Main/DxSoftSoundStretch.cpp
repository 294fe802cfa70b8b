// The time stretch (whole periods cut out or repeated, found by autocorrelation) and the windowed-sinc length
// conversion of float soft sounds.
#include <cstring>
#include <limits>

#include "Library/Main/DxSoftSound.h"

namespace RaZod {

namespace {

// A pair both operations accept: valid plain float soft sounds of different lengths and one format.
bool AcceptedPair(int source, int destination, SoftSoundRecord** s, SoftSoundRecord** d) {
    if (!SoundSystem_IsStarted()) return false;
    for (int i = 0; i < 2; ++i) {
        const int handle = i == 0 ? source : destination;
        if (handle < 0 || Handle_GetType(handle) != HandleType_SoftSound) return false;
        auto* r = reinterpret_cast<SoftSoundRecord*>(Handle_FinishPendingLoad(handle, 1));
        // Both hold 32-bit floats: anything else would be read past its data.
        if (!r || r->isPlayer || r->format.wFormatTag != Win32::WAVE_FORMAT_IEEE_FLOAT ||
            r->format.wBitsPerSample != 32 || (!r->samples && r->sampleCount > 0))
            return false;
        (i == 0 ? *s : *d) = r;
    }
    const Win32::WAVEFORMATEX& a = (*s)->format;
    const Win32::WAVEFORMATEX& b = (*d)->format;
    return (*s)->sampleCount != (*d)->sampleCount && a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels &&
           a.nSamplesPerSec == b.nSamplesPerSec && a.wBitsPerSample == b.wBitsPerSample;
}

// One channel of interleaved frames.
struct Channel {
    float* data;
    std::int64_t frames;
    int stride;
    float& at(std::int64_t j) const { return data[j * stride]; }
};

// The stretch of one channel from x (S frames) into y (D frames).
class ChannelStretch {
public:
    // Takes the two interleaved channels and the lag, window and ratio figures that
    // StretchSoftSoundToLength derives from the sample rate and the lengths. Each instance handles
    // exactly one channel and is used for one Run.
    ChannelStretch(Channel x, Channel y, std::int64_t minLag, std::int64_t maxLag, std::int64_t window,
                   std::int64_t ratio512)
        : x_(x), y_(y), S_(x.frames), D_(y.frames), minLag_(minLag), maxLag_(maxLag), window_(window),
          ratio512_(ratio512) {}

    // Alternates cycles until the destination is full or the source is used up, then zero-fills
    // whatever destination frames are still left.
    void Run() {
        // Fast phase: every read and write lies inside the data.
        if (S_ > 2 * maxLag_) {
            // The fast phase stops while 2 * maxLag_ frames of headroom remain on both sides. This
            // is the widest reach of a cycle's autocorrelation and crossfade.
            while (out_ + 2 * maxLag_ < D_) {
                Cycle<false>();
                if (in_ + 2 * maxLag_ >= S_) break;
            }
            // The fast phase alone may already have filled the destination, and then the careful
            // phase must not run.
            if (out_ >= D_) return;
        }
        // Careful phase: reads beyond the source give 0, writes beyond the destination are dropped.
        while (in_ < S_) {
            // The careful cycle bounds every read and write, so it runs until the whole source is
            // consumed or the destination is full.
            Cycle<true>();
            if (out_ >= D_) return;
        }
        // The source ran out first, so the rest of the destination is silence. For example, with
        // D_ 1000 and out_ 940, frames 940..999 become 0.
        for (std::int64_t j = out_; j < D_; ++j) y_.at(j) = 0.0f;
    }

private:
    template <bool Careful>
    float X(std::int64_t j) const {
        if constexpr (Careful) return j < S_ ? x_.at(j) : 0.0f;
        return x_.at(j);
    }
    template <bool Careful>
    void Y(std::int64_t j, float v) const {
        if constexpr (Careful)
            if (j >= D_) return;
        y_.at(j) = v;
    }

    // Finds the lag in [minLag_, maxLag_] whose autocorrelation over window_ frames starting at
    // in_ is largest, and returns it as the length of one period.
    template <bool Careful>
    std::int64_t Period() const {
        float best = 0.0f;
        // If no lag gives a positive sum (silence, for example), the result stays minLag_.
        std::int64_t period = minLag_;
        // Near the end, products with frames beyond the source are 0: the sums stop at the data.
        const std::int64_t left = S_ - in_;
        // For example, with left 300 and maxLag_ 882, the lags stop at 299, so lag + j always
        // points inside the source.
        const std::int64_t lastLag = Careful && maxLag_ > left - 1 ? left - 1 : maxLag_;
        for (std::int64_t lag = minLag_; lag <= lastLag; ++lag) {
            float c = 0.0f;
            // The sum for a lag only takes as many terms as there are frames left after that lag.
            const std::int64_t terms = Careful && window_ > left - lag ? left - lag : window_;
            for (std::int64_t j = 0; j < terms; ++j) c += X<Careful>(in_ + j) * X<Careful>(in_ + lag + j);
            // The comparison is strict, so among equal sums the shortest lag wins.
            if (c > best) {
                best = c;
                period = lag;
            }
        }
        return period;
    }

    // Carries out one period step. When shortening (S_ > D_), two periods are crossfaded into one,
    // then a stretch of the source is copied unchanged. When lengthening, one period is copied,
    // then crossfaded back into itself so that it plays twice. n_ is chosen so that the
    // input/output frame ratio of a cycle approaches S_/D_.
    template <bool Careful>
    void Cycle() {
        const std::int64_t L = Period<Careful>();
        const float fL = static_cast<float>(L);
        if (S_ > D_) {
            // The output fades linearly from the first period into the second. At i = 0 it is
            // wholly x[in_]; at i = L - 1 it is almost wholly x[in_ + 2L - 1].
            for (std::int64_t i = 0; i < L; ++i)
                Y<Careful>(out_ + i, (static_cast<float>(L - i) * X<Careful>(in_ + i) +
                                      static_cast<float>(i) * X<Careful>(in_ + L + i)) / fL);
            if (out_ + L < D_ && in_ + 2 * L < S_) {
                // A ratio just above 1 makes the divisor 0: it counts as 1.
                const std::int64_t divisor = ratio512_ - 512 > 0 ? ratio512_ - 512 : 1;
                // This is n = L / (r - 1), where r = ratio512_ / 512, rounded to the nearest
                // frame. The cycle then consumes L + n input frames for n output frames. For
                // example, with ratio512_ 1024 (S twice D) and L 300: n_ = (300 * 262144 / 512 +
                // 256) / 512 = 300, so 600 frames in give 300 out.
                n_ = (L * (std::int64_t{1} << 18) / divisor + 256) / 512;
                // m is the number of frames copied unchanged after the merged period.
                std::int64_t m = n_ - L;
                // Both limits shrink m and n_ together so that the copy fits into what is left of
                // the source and of the destination.
                if (in_ + 2 * L + m > S_) {
                    m = S_ - in_ - 2 * L;
                    n_ = L + m;
                }
                if (out_ + L + m > D_) {
                    m = D_ - out_ - L;
                    n_ = D_ - out_;
                }
                for (std::int64_t j = 0; j < m; ++j) Y<Careful>(out_ + L + j, X<Careful>(in_ + 2 * L + j));
            } else {
                // The end of the data: move over what this cycle wrote.
                n_ = L;
            }
            // This skips the two merged periods plus the copied stretch, while the output advances
            // by the merged period plus that stretch.
            in_ += L + n_;
            out_ += n_;
        } else {
            // Output frames out_..out_+L-1 repeat the period; frames out_+L..out_+2L-1 fade from
            // the next period back to this one, so the repeat joins smoothly.
            for (std::int64_t i = 0; i < L; ++i) {
                Y<Careful>(out_ + i, X<Careful>(in_ + i));
                Y<Careful>(out_ + L + i, (static_cast<float>(L - i) * X<Careful>(in_ + L + i) +
                                          static_cast<float>(i) * X<Careful>(in_ + i)) / fL);
            }
            // Because S_ < D_, ratio512_ is at most 511, so 512 - ratio512_ is never 0 here.
            if (out_ + 2 * L < D_ && in_ + L < S_) {
                // This is n = L * r / (1 - r), rounded. The cycle consumes n input frames for L +
                // n output frames. For example, with ratio512_ 256 (D twice S) and L 300: n_ =
                // (256 * 300 * 512 / 256 + 256) / 512 = 300, so 300 frames in give 600 out.
                n_ = (ratio512_ * L * 512 / (512 - ratio512_) + 256) / 512;
                std::int64_t m = n_ - L;
                if (in_ + n_ > S_) {
                    n_ = S_ - in_;
                    m = n_ - L;
                }
                if (out_ + 2 * L + m > D_) {
                    m = D_ - out_ - 2 * L;
                    n_ = L + m;
                }
                // After the doubled period, the source continues unchanged from in_ + L for the
                // remaining m frames.
                for (std::int64_t j = 0; j < m; ++j) Y<Careful>(out_ + 2 * L + j, X<Careful>(in_ + L + j));
            } else {
                n_ = L;
            }
            in_ += n_;
            out_ += L + n_;
        }
    }

    // x_ is the source channel and y_ the destination channel. S_ and D_ are their frame counts.
    Channel x_, y_;
    std::int64_t S_, D_, minLag_, maxLag_, window_, ratio512_;
    // in_ and out_ are the read and write frame positions in the two channels. n_ is the stretch
    // length of the current cycle.
    std::int64_t in_ = 0, out_ = 0, n_ = 0;
};

// An index into the sine table: the angle taken modulo 65536 the Euclidean way.
inline int SineAt(std::int64_t angle) {
    // The double modulo maps negative angles into 0..65535. For example, -1 becomes 65535 and
    // 65536 becomes 0.
    return SineTable[static_cast<std::size_t>(((angle % 65536) + 65536) % 65536)];
}

}  // namespace

// Returns 16384 at 0, which is 1.0 in the fixed point the resampler divides out.
int SoftSoundSincPart(std::int64_t x) {
    if (x == 0) return 16384;
    // The product is taken in 64 bits before dividing by 402 * x, so the table value is not
    // truncated first. The sign of x carries through into the result.
    return static_cast<int>(static_cast<std::int64_t>(SineAt(256 * x)) * 16384 / (402 * x));
}

// Called with distances in 128ths of a source frame. The result is the sinc part scaled by a
// second table factor, divided by 16384.
int SoftSoundResampleWeight(std::int64_t x) {
    const std::int64_t s = SoftSoundSincPart(x);
    const std::int64_t q = x * 65536 / 32896;
    const std::int64_t h = SineAt(q + 16384) / 2 + 8192;
    return static_cast<int>(s * h / 16384);
}

// Returns -1 if the pair is rejected, and 0 otherwise, even when a channel count other than 1 or 2
// or an empty destination means nothing is written.
int StretchSoftSoundToLength(int source, int destination) {
    SoftSoundRecord* s = nullptr;
    SoftSoundRecord* d = nullptr;
    if (!AcceptedPair(source, destination, &s, &d)) return -1;
    const int channels = s->format.nChannels;
    if (channels != 1 && channels != 2) return 0;
    const std::int64_t S = s->sampleCount;
    const std::int64_t D = d->sampleCount;
    if (D == 0) return 0;
    const double rate = s->format.nSamplesPerSec;
    // A rate below 200 Hz would give a lag of 0 and a cycle that never moves.
    std::int64_t minLag = static_cast<std::int64_t>(rate * 0.005);
    if (minLag < 1) minLag = 1;
    std::int64_t maxLag = static_cast<std::int64_t>(rate * 0.02);
    // At very low rates maxLag could fall below minLag; it is raised so that the search range is
    // never empty.
    if (maxLag < minLag) maxLag = minLag;
    const std::int64_t window = static_cast<std::int64_t>(rate * 0.01);
    // The length ratio is held in 512ths. For example, S 88200 and D 44100 give 1024, and S 44100
    // and D 88200 give 256.
    const double ratio = static_cast<double>(S) / static_cast<double>(D) * 512.0;
    // Doubles at or above 9.2e18 are not converted directly; they are held at a fixed bound far
    // below the int64 limit.
    const std::int64_t ratio512 = ratio >= 9.2e18 ? std::numeric_limits<std::int64_t>::max() / 1024
                                                  : static_cast<std::int64_t>(ratio);
    for (int c = 0; c < channels; ++c) {
        // Each channel view starts at its own offset in the interleaved data and steps by the
        // channel count, so channel 1 of stereo reads floats 1, 3, 5 and so on.
        const Channel x{static_cast<float*>(s->samples) + c, S, channels};
        const Channel y{static_cast<float*>(d->samples) + c, D, channels};
        ChannelStretch(x, y, minLag, maxLag, window, ratio512).Run();
    }
    return 0;
}

// Rejected pairs give -1. Otherwise the destination is cleared first, so unsupported channel
// counts or an empty source leave silence.
int ResampleSoftSoundToLength(int source, int destination) {
    SoftSoundRecord* s = nullptr;
    SoftSoundRecord* d = nullptr;
    if (!AcceptedPair(source, destination, &s, &d)) return -1;
    const int channels = s->format.nChannels;
    const std::int64_t S = s->sampleCount;
    const std::int64_t D = d->sampleCount;
    auto* y = static_cast<float*>(d->samples);
    if (D > 0) std::memset(y, 0, static_cast<std::size_t>(D) * d->format.nBlockAlign);
    // An empty destination has nothing to fill (and would divide by zero below).
    if ((channels != 1 && channels != 2) || S == 0 || D <= 0) return 0;
    const auto* x = static_cast<const float*>(s->samples);
    constexpr float kScale = 1.0f / 16384.0f;
    // The output position advances by S/D source frames in whole frames plus a remainder. For
    // example, with S 5 and D 2, i runs 0, 2 with rho 0, 1.
    const std::int64_t step = S / D;
    const std::int64_t stepRest = S % D;
    std::int64_t i = 0;
    std::int64_t rho = 0;
    for (std::int64_t k = 0; k < D; ++k) {
        // 64 source frames are taken on each side of the position. When there is a fraction, the
        // first frame behind it is dropped so that the span stays symmetric.
        std::int64_t lo = i - 64 + (rho != 0 ? 1 : 0);
        std::int64_t hi = i + 64;
        if (lo < 0) lo = 0;
        if (lo > S - 1) lo = S - 1;
        if (hi < 0) hi = 0;
        if (hi > S - 1) hi = S - 1;
        // The fraction rho/D is expressed in 128ths of a frame; the 128-bit product keeps rho *
        // 128 from overflowing. For S 5, D 2 at k = 1: rho 1 gives 64.
        const auto fraction =
            static_cast<std::int64_t>(static_cast<unsigned __int128>(rho) * 128u / static_cast<unsigned __int128>(D));
        // In the loop, x0 - (u - lo) * 128 equals fraction + (i - u) * 128. This is the distance
        // from the output position to source frame u, in 128ths.
        const std::int64_t x0 = fraction + (i - lo) * 128;
        float* out = y + k * channels;
        for (std::int64_t u = lo; u <= hi; ++u) {
            const float w = static_cast<float>(SoftSoundResampleWeight(x0 - (u - lo) * 128)) * kScale;
            const float* in = x + u * channels;
            out[0] += w * in[0];
            if (channels == 2) out[1] += w * in[1];
        }
        i += step;
        rho += stepRest;
        // The remainder carries into a whole frame once it reaches D. After S 5, D 2 the position
        // ends exactly at frame 5.
        if (rho >= D) {
            rho -= D;
            ++i;
        }
    }
    return 0;
}

}  // namespace RaZod
