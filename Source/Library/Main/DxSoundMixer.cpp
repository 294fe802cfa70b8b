// The library's own mixer: sums every playing sound buffer into the output device's block, with the limiter.
#include <array>
#include <atomic>
#include <cstring>
#include <type_traits>

#include "Library/Main/DxLog.h"
#include "Library/Main/DxSound.h"
#include "Library/Main/VeVovori.h"

namespace RaZod {

// Mixes every sound buffer on MixerPlayList into one block for the output device. MixSoundBuffers
// clears MixBuffer, which holds a left and a right accumulator per frame (32-bit integers, or
// floats when MixInFloat is set). It then has MixBufferInto add each buffer at its volume and pan,
// directly or resampled, runs the limiter, and converts the accumulators into the device's sample
// format. The mixer state lives in these globals, which the mixing calls read and change under
// MixerLock. InitializeSoundMixer must run first; the limiter's state carries over from one block
// to the next.
int OwnMixerActive = 0;
MixerOutputFormatRecord MixerOutputFormat = {};
void* MixBuffer = nullptr;
std::uint32_t MixBufferFrames = 0;
int MixInFloat = 0;
MixerPlayListRecord MixerPlayList = {};
// Guards the play list, MixBuffer and the limiter state, and is held for the whole of a
// MixSoundBuffers call.
CriticalSectionRecord MixerLock = {};
// Counts frames handed to the device since InitializeSoundMixer, silent blocks included.
std::uint64_t MixedFrameCount = 0;
// While LimiterActive is set, the gain ramps from LimiterGain back to 1 as LimiterCounter climbs
// to LimiterReleaseFrames. A release of 0 or less is used as 1.
int LimiterActive = 0;
float LimiterGain = 1.0f;
int LimiterCounter = 0;
int LimiterReleaseFrames = 0;

namespace {

// Spreads 0..255 over 0..65535 with i * 257, and the offset centres the result: 0 gives -32768,
// 128 gives 128 and 255 gives 32767.
constexpr std::array<std::int16_t, 256> MakeU8ToS16Table() {
    std::array<std::int16_t, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = static_cast<std::int16_t>(i * 257 - 32768);
    return table;
}
// Stored as 1 only after InitializeSoundMixer has built the lock and the list; the release store
// pairs with the acquire load in SoundMixer_IsInitialized.
std::atomic<int> MixerInitialized{0};

// A gain above this is taken as this: integer sums of many voices must stay inside 32 bits.
constexpr float kMaxIntegerGain = 256.0f;

// ---- sample widths: one sample of the data as a signed 16-bit value ----

struct Width8 {
    // Bytes is how far the second channel of a stereo frame lies from the first.
    static constexpr int Bytes = 1;
    static int Read(const unsigned char* p) { return *p * 257 - 32768; }  // U8ToS16Table's entry, computed
};
struct Width16 {
    static constexpr int Bytes = 2;
    static int Read(const unsigned char* p) {
        std::int16_t v;
        // memcpy avoids an unaligned int16 load; the bytes are taken in host order.
        std::memcpy(&v, p, 2);
        return v;
    }
};
struct Width24 {
    static constexpr int Bytes = 3;  // the lowest byte is dropped
    static int Read(const unsigned char* p) {
        // Bytes 1 and 2 form the top 16 bits of the little-endian 24-bit sample: bytes 0x12, 0x34,
        // 0xFF give 0xFF34, which reads as -204.
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[1] | (p[2] << 8)));
    }
};

// ---- accumulators: a value x with gain g ----

struct AccumulateUnity {  // integer, volume 1 and pan 0: the value as it is
    using Type = std::int32_t;
    // Unity ignores the gain; MixBufferInto picks it only when volume is exactly 1 and pan exactly
    // 0.
    static void Add(Type& acc, int x, float) { acc += x; }
    // The interpolated value is truncated toward zero, like the products in AccumulateGain.
    static void AddInterpolated(Type& acc, double x, float) { acc += static_cast<Type>(x); }
};
struct AccumulateGain {  // integer, any other gain: the product truncated toward zero
    using Type = std::int32_t;
    // With x = 1000 and g = 0.3333, the product is 333.3, so 333 is added.
    static void Add(Type& acc, int x, float g) { acc += static_cast<Type>(static_cast<float>(x) * g); }
    static void AddInterpolated(Type& acc, double x, float g) { acc += static_cast<Type>(x * g); }
};
struct AccumulateFloat {  // float: the gain already holds the 1/32768 scale
    using Type = float;
    // Because g carries the 1/32768 scale, x = 32767 at volume 1 adds just under 1.0.
    static void Add(Type& acc, int x, float g) { acc += static_cast<float>(x) * g; }
    static void AddInterpolated(Type& acc, double x, float g) { acc += static_cast<float>(x) * g; }
};

// What the inner loops need of one buffer in one call.
struct Voice {
    const unsigned char* Data;
    std::uint32_t Count;   // frames
    std::uint32_t Stride;  // block align
    int Loop;              // 1 wraps to frame 0; anything else ends
    // Both gains arrive already clamped (integer mode) or already scaled by 1/32768 (float mode)
    // by MixBufferInto.
    float GainLeft;
    float GainRight;
};

// Frames of one layout: Channels 1 feeds its sample to both sides, 2 feeds channels 0 and 1; Stride is the
// frame size when known here, 0 when it is the block align (padded frames, more than two channels).
template <class W, int Channels, int Stride>
struct Layout {
    static const unsigned char* At(const Voice& v, std::uint32_t frame) {
        // A nonzero Stride makes the step a compile-time constant. Otherwise the block align from
        // v is used, which also steps over padding and over channels after the first two.
        return v.Data + static_cast<std::size_t>(frame) * (Stride ? static_cast<std::size_t>(Stride) : v.Stride);
    }
    static void Read(const unsigned char* p, int& a, int& b) {
        a = W::Read(p);
        // For stereo or wider data, b is channel 1, the sample right after channel 0; further
        // channels are never read.
        b = Channels == 1 ? a : W::Read(p + W::Bytes);
    }
};

// Adds n consecutive frames from src.
template <class W, int Channels, int Stride, class Acc>
void MixRun(typename Acc::Type* __restrict acc, const unsigned char* __restrict src, std::uint32_t n,
            std::size_t stride, float gainLeft, float gainRight) {
    // Follows the same rule as Layout::At. acc holds left at 2i and right at 2i + 1, interleaved.
    const std::size_t step = Stride ? static_cast<std::size_t>(Stride) : stride;
#pragma GCC unroll 4
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* p = src + i * step;
        const int a = W::Read(p);
        const int b = Channels == 1 ? a : W::Read(p + W::Bytes);
        Acc::Add(acc[2 * i], a, gainLeft);
        Acc::Add(acc[2 * i + 1], b, gainRight);
    }
}

// Direct mode, frame by frame at the data's own rate. Returns true when a buffer that does not loop reached
// its end (it then adds nothing further); q is the next frame to mix.
template <class W, int Channels, int Stride, class Acc>
bool MixDirect(typename Acc::Type* acc, std::uint32_t frames, const Voice& v, std::uint32_t& q) {
    using L = Layout<W, Channels, Stride>;
    // done counts output frames filled; q advances through data frames one for one with it.
    std::uint32_t done = 0;
    for (;;) {
        // The end test comes before the done test. A buffer that does not loop and finishes
        // exactly at the end of the block is therefore reported ended in this call, not the next.
        if (q >= v.Count) {
            // An empty looping buffer also ends; otherwise it would wrap to 0 with run 0 and spin
            // forever.
            if (v.Loop != 1 || v.Count == 0) return true;
            q = 0;
        }
        if (done >= frames) return false;
        const std::uint32_t left = frames - done;
        // run is the smaller of the data left and the output left. For example, Count 100, q 90
        // and 32 frames while looping mixes 10, wraps, then mixes 22, leaving q at 22.
        const std::uint32_t run = v.Count - q < left ? v.Count - q : left;
        MixRun<W, Channels, Stride, Acc>(acc + 2 * static_cast<std::size_t>(done), L::At(v, q), run, v.Stride,
                                         v.GainLeft, v.GainRight);
        done += run;
        q += run;
    }
}

// Resampling mode: every output frame interpolated between frame q and the frame after it, at fraction t;
// step s data frames per output frame.
template <class W, int Channels, int Stride, class Acc>
bool MixResampled(typename Acc::Type* acc, std::uint32_t frames, const Voice& v, std::uint32_t& q, double& t,
                  double s) {
    using L = Layout<W, Channels, Stride>;
    // Starts like MixDirect: a position at or past the end ends a one-shot buffer or wraps a
    // looping one.
    if (q >= v.Count) {
        if (v.Loop != 1 || v.Count == 0) return true;
        q = 0;
    }
    // al/ar hold frame A and bl/br frame B. dl/dr keep B - A so that each output is A + (B - A) *
    // t.
    int al, ar, bl, br;
    // Frame q into A, the frame after it into B: frame 0 after the last when looping, else silence.
    auto load = [&]() {
        L::Read(L::At(v, q), al, ar);
        if (q + 1 < v.Count) {
            L::Read(L::At(v, q + 1), bl, br);
        } else if (v.Loop == 1) {
            L::Read(L::At(v, 0), bl, br);
        } else {
            // Past the last frame of a one-shot buffer B is silence, so that last frame fades
            // toward zero in the final interpolation.
            bl = 0;
            br = 0;
        }
    };
    load();
    double dl = static_cast<double>(bl - al);
    double dr = static_cast<double>(br - ar);
    // Each output frame takes the current t, then t advances by s. For 44100 Hz data on a 48000 Hz
    // output, s is 0.91875, so most output frames move q on by one frame.
    for (std::uint32_t f = 0; f < frames; ++f) {
        Acc::AddInterpolated(acc[2 * f], dl * t + al, v.GainLeft);
        Acc::AddInterpolated(acc[2 * f + 1], dr * t + ar, v.GainRight);
        // With s = 0.5 (22050 Hz data at 44100 Hz), t runs 0, 0.5, 1.0. At 1.0, q steps on one
        // frame and t returns to 0, so each data frame spans two output frames.
        t += s;
        // The fast path needs q + 2 < Count, so that the new B (q + 1 after the step) is still a
        // real frame and needs neither a wrap nor silence.
        if (t >= 1.0 && t < 2.0 && q + 2 < v.Count) {
            // One frame on, inside the data: the old B is the new A, and only the new B is read.
            t -= 1.0;
            ++q;
            al = bl;
            ar = br;
            L::Read(L::At(v, q + 1), bl, br);
            dl = static_cast<double>(bl - al);
            dr = static_cast<double>(br - ar);
        } else if (t >= 1.0) {
            const double whole = static_cast<double>(static_cast<std::uint64_t>(t));
            t -= whole;
            std::uint64_t next = q + static_cast<std::uint64_t>(whole);
            if (next >= v.Count) {
                // Returns with the rest of the block unmixed; EndBuffer then overwrites the
                // position, so q and t need not be kept.
                if (v.Loop != 1) return true;
                // Looping wraps modulo Count: Count 100, q 99 and whole 3 give frame 2.
                next %= v.Count;
            }
            q = static_cast<std::uint32_t>(next);
            load();
            dl = static_cast<double>(bl - al);
            dr = static_cast<double>(br - ar);
        }
    }
    return false;
}

// Unity and Gain accumulate in int32, Float in float; MixBufferInto chooses one per buffer for
// each call.
enum class AccumulatorKind { Unity, Gain, Float };

// Casts the shared MixBuffer to the accumulator type and picks direct or resampled mixing. q, and
// t when resampling, come back advanced for the caller to store.
template <class W, int Channels, int Stride, class Acc>
bool MixVoiceAs(void* mix, std::uint32_t frames, const Voice& v, std::uint32_t& q, bool resampling, double& t,
                double s) {
    auto* acc = static_cast<typename Acc::Type*>(mix);
    if (resampling) return MixResampled<W, Channels, Stride, Acc>(acc, frames, v, q, t, s);
    return MixDirect<W, Channels, Stride, Acc>(acc, frames, v, q);
}

// Turns the runtime accumulator kind into a template argument, so the inner loops carry no branch
// on it.
template <class W, int Channels, int Stride>
bool MixVoiceLayout(AccumulatorKind kind, void* mix, std::uint32_t frames, const Voice& v, std::uint32_t& q,
                    bool resampling, double& t, double s) {
    switch (kind) {
        case AccumulatorKind::Unity:
            return MixVoiceAs<W, Channels, Stride, AccumulateUnity>(mix, frames, v, q, resampling, t, s);
        case AccumulatorKind::Gain:
            return MixVoiceAs<W, Channels, Stride, AccumulateGain>(mix, frames, v, q, resampling, t, s);
        default:
            return MixVoiceAs<W, Channels, Stride, AccumulateFloat>(mix, frames, v, q, resampling, t, s);
    }
}

// Packed mono or stereo data, such as 16-bit stereo with block align 4, gets a fixed-stride
// layout. Padded frames or more than two channels read through the block align instead.
template <class W>
bool MixVoiceWidth(int channels, AccumulatorKind kind, void* mix, std::uint32_t frames, const Voice& v,
                   std::uint32_t& q, bool resampling, double& t, double s) {
    if (channels == 1 && v.Stride == W::Bytes)
        return MixVoiceLayout<W, 1, W::Bytes>(kind, mix, frames, v, q, resampling, t, s);
    if (channels == 2 && v.Stride == 2 * W::Bytes)
        return MixVoiceLayout<W, 2, 2 * W::Bytes>(kind, mix, frames, v, q, resampling, t, s);
    if (channels == 1) return MixVoiceLayout<W, 1, 0>(kind, mix, frames, v, q, resampling, t, s);
    // Any channel count other than 1 reaches this path and mixes channels 0 and 1.
    return MixVoiceLayout<W, 2, 0>(kind, mix, frames, v, q, resampling, t, s);
}

// Takes a buffer that reached the end of its data off the list.
void EndBuffer(SOUNDBUFFER* buffer) {
    // Every position is set to the frame count, so the buffer reads as played to its end.
    // Unlinking here is safe during the list walk because MixSoundBuffers takes the next node
    // before calling in.
    const std::uint32_t count = static_cast<std::uint32_t>(buffer->sampleCount);
    Sound_StoreRelaxed(buffer->playPosition, count);
    buffer->feedPosition = count;
    if (buffer->resampling) buffer->resamplePosition = static_cast<double>(count);
    Sound_StoreRelaxed(buffer->playing, 0);
    buffer->inMixerList = 0;
    PointerList_Remove(&buffer->mixerListNode);
}

// Adds one buffer's next frames to MixBuffer and then either stores how far it got or ends the
// buffer. It derives the two gains and the accumulator kind, switches resampling on when the rates
// differ, and dispatches on sample width. On return it writes q, and q + t when resampling, back
// as the new position.
void MixBufferInto(SOUNDBUFFER* buffer, std::uint32_t frames, std::uint32_t outputRate) {
    // A buffer with no data or no frames is taken off the list without mixing.
    if (!buffer->waveData || buffer->sampleCount <= 0) {
        EndBuffer(buffer);
        return;
    }
    const float volume = Sound_LoadRelaxed(buffer->volumeFactor);
    const float pan = Sound_LoadRelaxed(buffer->panFactor);
    float gainLeft = volume;
    float gainRight = volume;
    // Pan lowers only the opposite side. Volume 0.8 with pan 0.5 gives left 0.4 and right 0.8; pan
    // -0.5 gives left 0.8 and right 0.4.
    if (pan > 0.0f) gainLeft = volume * (1.0f - pan);
    if (pan < 0.0f) gainRight = volume * (1.0f + pan);
    AccumulatorKind kind;
    if (MixInFloat) {
        kind = AccumulatorKind::Float;
        // The 1/32768 scale puts 16-bit full scale near 1.0, the range the float limiter works in.
        gainLeft *= 1.0f / 32768.0f;
        gainRight *= 1.0f / 32768.0f;
    } else {
        // The comparison is exact, so a volume of 0.9999 already takes the Gain path.
        kind = volume == 1.0f && pan == 0.0f ? AccumulatorKind::Unity : AccumulatorKind::Gain;
        auto hold = [](float g) {
            // At the clamp, one voice adds at most 32768 * 256 = 2^23 in magnitude, so 256 such
            // voices still fit in int32.
            return g > kMaxIntegerGain ? kMaxIntegerGain : g < -kMaxIntegerGain ? -kMaxIntegerGain : g;
        };
        gainLeft = hold(gainLeft);
        gainRight = hold(gainRight);
    }

    const std::uint32_t dataRate = buffer->format.nSamplesPerSec;
    // This function never clears resampling once it is set. resamplePosition starts at the current
    // frame with no fraction.
    if (!buffer->resampling && dataRate != outputRate) {
        buffer->resampling = 1;
        buffer->resamplePosition = static_cast<double>(buffer->feedPosition);
    }
    const Voice voice{static_cast<const unsigned char*>(buffer->waveData->Data),
                      static_cast<std::uint32_t>(buffer->sampleCount), buffer->format.nBlockAlign, buffer->loop,
                      gainLeft, gainRight};
    std::uint32_t q = buffer->feedPosition;
    const bool resampling = buffer->resampling != 0;
    double t = 0.0;
    double step = 0.0;
    if (resampling) {
        // A positive frequency replaces the data's rate as playback speed, and it is read only on
        // the resampling path: frequency 22050 at a 44100 Hz output gives a step of 0.5.
        const int frequency = Sound_LoadRelaxed(buffer->frequency);
        step = (frequency > 0 ? static_cast<double>(frequency) : static_cast<double>(dataRate)) /
               static_cast<double>(outputRate);
        // t recovers the fraction kept from the last block, because feedPosition holds only the
        // whole frame.
        t = buffer->resamplePosition - static_cast<double>(q);
    }
    bool ended;
    // Any width other than 16 or 24 bits is read as unsigned 8-bit.
    switch (buffer->format.wBitsPerSample) {
        case 16:
            ended = MixVoiceWidth<Width16>(buffer->format.nChannels, kind, MixBuffer, frames, voice, q, resampling,
                                           t, step);
            break;
        case 24:
            ended = MixVoiceWidth<Width24>(buffer->format.nChannels, kind, MixBuffer, frames, voice, q, resampling,
                                           t, step);
            break;
        default:
            ended = MixVoiceWidth<Width8>(buffer->format.nChannels, kind, MixBuffer, frames, voice, q, resampling,
                                          t, step);
            break;
    }
    if (ended) {
        EndBuffer(buffer);
        return;
    }
    Sound_StoreRelaxed(buffer->playPosition, q);
    buffer->feedPosition = q;
    if (resampling) buffer->resamplePosition = static_cast<double>(q) + t;
}

// ---- limiter ----

std::int32_t SaturateToInt32(float x) {
    // 2147483520 is 2^31 - 128, the largest float below 2^31. Values from there up are pinned to
    // the int32 maximum rather than overflowing the conversion.
    if (x >= 2147483520.0f) return 2147483647;
    // -2^31 is exactly representable and is the lowest int32, so it and anything below map to it.
    if (x <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<std::int32_t>(x);
}

// Whether any accumulator of the first frames lies outside full scale (-1..1 for floats, -32768..32767 for
// integers), tested on the bit patterns so that one pass of plain integer operations does it.
bool AnyOverload(const float* acc, std::uint32_t frames) {
    const std::size_t n = 2 * static_cast<std::size_t>(frames);
    std::int32_t over = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::int32_t bits;
        std::memcpy(&bits, &acc[i], 4);
        // Clearing the sign bit makes the bit patterns order like the magnitudes. 0x3F800000 is
        // 1.0f, so exactly ±1.0 counts as in range.
        over |= static_cast<std::int32_t>((bits & 0x7FFFFFFF) > 0x3F800000);  // |x| > 1.0 (or not a number)
    }
    return over != 0;
}
bool AnyOverload(const std::int32_t* acc, std::uint32_t frames) {
    const std::size_t n = 2 * static_cast<std::size_t>(frames);
    std::int32_t over = 0;
    for (std::size_t i = 0; i < n; ++i)
        over |= static_cast<std::int32_t>(static_cast<std::uint32_t>(acc[i]) + 32768u > 65535u);
    return over != 0;
}

// The first of frames [from, frames) whose left or right accumulator lies outside lo..hi; frames when none.
template <class T>
std::uint32_t FirstOverload(const T* acc, std::uint32_t from, std::uint32_t frames, T lo, T hi) {
    // Each 64-frame chunk first gets a cheap OR-combined test; only a chunk that has an overload
    // is walked frame by frame.
    constexpr std::uint32_t chunk = 64;
    std::uint32_t f = from;
    while (f < frames) {
        // The last chunk is shorter and ends at frames.
        const std::uint32_t end = frames - f < chunk ? frames : f + chunk;
        int over = 0;
        for (std::size_t i = 2 * static_cast<std::size_t>(f); i < 2 * static_cast<std::size_t>(end); ++i)
            over |= (acc[i] > hi) | (acc[i] < lo);
        if (over) {
            for (; f < end; ++f)
                if (acc[2 * f] > hi || acc[2 * f] < lo || acc[2 * f + 1] > hi || acc[2 * f + 1] < lo) return f;
        }
        f = end;
    }
    return frames;
}

// Scales an overloaded frame so its louder side reaches full scale, then lets the gain climb back to 1
// linearly over LimiterReleaseFrames frames. A frame with the limiter at rest and no overload is not touched.
template <bool Float>
void Limit(std::uint32_t frames) {
    using T = std::conditional_t<Float, float, std::int32_t>;
    T* acc = static_cast<T*>(MixBuffer);
    // These are the full-scale values that the louder side of an overloaded frame is scaled onto.
    const float hi = Float ? 1.0f : 32767.0f;
    const float lo = Float ? -1.0f : -32768.0f;
    const int release = LimiterReleaseFrames > 0 ? LimiterReleaseFrames : 1;
    // Integer values truncate toward zero: l > 32767 once l >= 32768, l < -32768 once l <= -32769.
    const float hiTrigger = Float ? 1.0f : 32768.0f;
    const float loTrigger = Float ? -1.0f : -32769.0f;
    auto over = [&](float product) { return Float ? product > hiTrigger : product >= hiTrigger; };
    auto under = [&](float product) { return Float ? product < loTrigger : product <= loTrigger; };
    // The cheap whole-block pass runs first: with the limiter at rest and nothing out of range,
    // the block is left untouched.
    if (!LimiterActive && !AnyOverload(acc, frames)) return;
    std::uint32_t f = 0;
    while (f < frames) {
        if (!LimiterActive) {
            // At rest, frames before the next overload are skipped unchanged.
            f = FirstOverload<T>(acc, f, frames, static_cast<T>(lo), static_cast<T>(hi));
            if (f >= frames) break;
        }
        const float left = static_cast<float>(acc[2 * f]);
        const float right = static_cast<float>(acc[2 * f + 1]);
        // The gain ramps linearly from LimiterGain to 1: LimiterGain 0.5, release 100 and counter
        // 50 give 0.75.
        float g = LimiterActive ? LimiterGain + (1.0f - LimiterGain) * static_cast<float>(LimiterCounter) /
                                                    static_cast<float>(release)
                                : 1.0f;
        bool triggered = false;
        const float l = left * g;
        if (over(l)) {
            // The new gain puts this side exactly at full scale: left 65534 gives 32767 / 65534 =
            // 0.5.
            LimiterGain = hi / left;
            triggered = true;
        } else if (under(l)) {
            LimiterGain = lo / left;
            triggered = true;
        }
        if (triggered) {
            LimiterActive = 1;
            LimiterCounter = 0;
            g = LimiterGain;
        }
        // Right is tested with g after the left's update. When right is louder, its own smaller
        // gain replaces the left's, and left then stays in range too.
        const float r = right * g;
        triggered = false;
        if (over(r)) {
            LimiterGain = hi / right;
            triggered = true;
        } else if (under(r)) {
            LimiterGain = lo / right;
            triggered = true;
        }
        if (triggered) {
            LimiterActive = 1;
            LimiterCounter = 0;
            g = LimiterGain;
        }
        // Frames are rewritten only while the limiter is active. The triggering frame counts as
        // the first frame of the release.
        if (LimiterActive) {
            if constexpr (Float) {
                acc[2 * f] = left * g;
                acc[2 * f + 1] = right * g;
            } else {
                acc[2 * f] = SaturateToInt32(left * g);
                acc[2 * f + 1] = SaturateToInt32(right * g);
            }
            // Once the release is reached, the limiter goes to rest and later frames stay as
            // mixed. Otherwise the counter carries into the next block.
            if (++LimiterCounter >= release) {
                LimiterActive = 0;
                LimiterCounter = 0;
            }
        }
        ++f;
    }
}

// ---- output writers ----

enum class OutputKind { Float, Bits16, Bits24In32, Bits24Packed, Bits32, None };

// Float accumulators are always written as floats. In integer mode the device's valid bits pick
// the writer, and any other width gives None, which writes nothing.
OutputKind ChooseOutput() {
    if (MixInFloat) return OutputKind::Float;
    switch (MixerOutputFormat.ValidBits) {
        case 16:
            return OutputKind::Bits16;
        case 24:
            return MixerOutputFormat.ContainerBits == 32 ? OutputKind::Bits24In32 : OutputKind::Bits24Packed;
        case 32:
            return OutputKind::Bits32;
        default:
            return OutputKind::None;
    }
}

struct StoreFloat {
    static constexpr int Bytes = 4;
    static void Put(unsigned char* p, float v) { std::memcpy(p, &v, 4); }
};
struct Store16 {
    static constexpr int Bytes = 2;
    // Keeping the low 16 bits preserves any value the limiter has left within -32768..32767.
    static void Put(unsigned char* p, std::int32_t v) {
        const std::uint16_t u = static_cast<std::uint16_t>(v);
        std::memcpy(p, &u, 2);
    }
};
struct Store24In32 {
    static constexpr int Bytes = 4;
    static void Put(unsigned char* p, std::int32_t v) {
        // The 16-bit pattern moves to bits 8..23 of the container, with the low byte zero.
        const std::uint32_t u = static_cast<std::uint32_t>(static_cast<std::uint16_t>(v)) << 8;
        std::memcpy(p, &u, 4);
    }
};
struct Store24Packed {
    static constexpr int Bytes = 3;
    static void Put(unsigned char* p, std::int32_t v) {
        // Three little-endian bytes: a zero low byte under the 16-bit value, so the 24-bit sample
        // equals v * 256.
        const std::uint16_t u = static_cast<std::uint16_t>(v);
        p[0] = 0;
        p[1] = static_cast<unsigned char>(u & 0xFF);
        p[2] = static_cast<unsigned char>(u >> 8);
    }
};
struct Store32 {
    static constexpr int Bytes = 4;
    static void Put(unsigned char* p, std::int32_t v) {
        // The value is sign-extended and then placed in the top half: -2 gives 0xFFFE0000, which
        // is v * 65536.
        const std::uint32_t u = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v)))
                                << 16;
        std::memcpy(p, &u, 4);
    }
};

// Writes the accumulators; Stride is the frame size when the output is interleaved stereo of this width.
template <class S, class T, int Stride>
void WriteFrames(unsigned char* left, unsigned char* right, std::ptrdiff_t stride, const T* acc,
                 std::uint32_t frames, bool mono) {
    const std::ptrdiff_t step = Stride ? Stride : stride;
    // Mono output writes the average of left and right through left alone; right is not used.
    if (mono) {
        for (std::size_t f = 0; f < frames; ++f) {
            // Floats average directly. Integers add in 64 bits so the sum cannot overflow, then >>
            // 1 halves it rounding down: -3 and 0 give -2.
            if constexpr (std::is_same_v<T, float>)
                S::Put(left + static_cast<std::ptrdiff_t>(f) * step, (acc[2 * f] + acc[2 * f + 1]) * 0.5f);
            else
                S::Put(left + static_cast<std::ptrdiff_t>(f) * step, static_cast<std::int32_t>(
                                            (static_cast<std::int64_t>(acc[2 * f]) + acc[2 * f + 1]) >> 1));
        }
        return;
    }
    for (std::size_t f = 0; f < frames; ++f) {
        // left and right advance by the same step, so they may point into one interleaved block or
        // into two separate channel planes.
        S::Put(left + static_cast<std::ptrdiff_t>(f) * step, acc[2 * f]);
        S::Put(right + static_cast<std::ptrdiff_t>(f) * step, acc[2 * f + 1]);
    }
}

template <class S, class T>
void WriteWith(unsigned char* left, unsigned char* right, std::ptrdiff_t stride, const T* acc, std::uint32_t frames,
               bool mono) {
    // Right one sample after left, with a frame of two samples, means plain interleaved stereo of
    // this width.
    if (!mono && right == left + S::Bytes && stride == 2 * S::Bytes) {
        if constexpr (std::is_same_v<S, StoreFloat>) {
            // Float accumulators already sit as left/right pairs of 4-byte floats, 8 bytes per
            // frame, so one copy writes the whole block.
            std::memcpy(left, acc, static_cast<std::size_t>(frames) * 8);
        } else {
            WriteFrames<S, T, 2 * S::Bytes>(left, right, stride, acc, frames, mono);
        }
        return;
    }
    WriteFrames<S, T, 0>(left, right, stride, acc, frames, mono);
}

void WriteOutput(OutputKind kind, unsigned char* left, unsigned char* right, std::ptrdiff_t stride,
                 const void* mix, std::uint32_t frames) {
    // A channel count below 2 means mono.
    const bool mono = MixerOutputFormat.Channels < 2;
    const auto* ints = static_cast<const std::int32_t*>(mix);
    switch (kind) {
        case OutputKind::Float:
            WriteWith<StoreFloat>(left, right, stride, static_cast<const float*>(mix), frames, mono);
            break;
        case OutputKind::Bits16:
            WriteWith<Store16>(left, right, stride, ints, frames, mono);
            break;
        case OutputKind::Bits24In32:
            WriteWith<Store24In32>(left, right, stride, ints, frames, mono);
            break;
        case OutputKind::Bits24Packed:
            WriteWith<Store24Packed>(left, right, stride, ints, frames, mono);
            break;
        case OutputKind::Bits32:
            WriteWith<Store32>(left, right, stride, ints, frames, mono);
            break;
        case OutputKind::None:
            break;
    }
}

// A block of silence in the output format, without touching MixBuffer.
void WriteSilence(OutputKind kind, unsigned char* left, unsigned char* right, std::ptrdiff_t stride,
                  std::uint32_t frames) {
    // Each array holds 64 zeros, enough for 32 stereo frames, which is the chunk size below.
    const std::int32_t zeros[64] = {};
    const float floatZeros[64] = {};
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t n = frames - done < 32 ? frames - done : 32;
        const void* source = kind == OutputKind::Float ? static_cast<const void*>(floatZeros) : zeros;
        // Each chunk starts done frames further on; a null right stays null.
        WriteOutput(kind, left + done * stride, right ? right + done * stride : nullptr, stride, source, n);
        done += n;
    }
}

}  // namespace


// Built at compile time; constinit rules out any dynamic initialization.
constinit const std::array<std::int16_t, 256> U8ToS16Table = MakeU8ToS16Table();

int SoundMixer_IsInitialized() { return MixerInitialized.load(std::memory_order_acquire); }

int InitializeSoundMixer() {
    // A second initialization is refused with -1 and leaves all state as it was.
    if (MixerInitialized.load()) return -1;
    System_InitializeCriticalSection(&MixerLock);
    PointerList_Initialize(&MixerPlayList.Head, &MixerPlayList.Tail);
    MixedFrameCount = 0;
    LimiterActive = 0;
    LimiterGain = 1.0f;
    LimiterCounter = 0;
    // Stored only after the lock and the list exist, so a thread that sees 1 through the acquire
    // load also sees them.
    MixerInitialized.store(1, std::memory_order_release);
    return 0;
}

int TerminateSoundMixer() {
    if (!MixerInitialized.load()) return -1;
    CRITICALSECTION_LOCK(&MixerLock);
    if (MixBuffer) DXFREE(MixBuffer);
    MixBuffer = nullptr;
    MixBufferFrames = 0;
    // The list is emptied by re-initializing its two ends; the buffers that were linked are not
    // visited.
    PointerList_Initialize(&MixerPlayList.Head, &MixerPlayList.Tail);
    CRITICALSECTION_UNLOCK(&MixerLock);
    // Marked uninitialized before the lock is deleted.
    MixerInitialized.store(0, std::memory_order_release);
    System_DeleteCriticalSection(&MixerLock);
    return 0;
}

int SetupMixBuffer(int floatFlag, std::uint32_t frames) {
    if (!SoundMixer_IsInitialized()) return -1;
    CRITICALSECTION_LOCK(&MixerLock);
    // Float mode and the buffer change together under the lock, since the accumulator type decides
    // how MixBuffer's bytes are read.
    MixInFloat = floatFlag ? 1 : 0;
    MixBufferFrames = frames;
    if (MixBuffer) DXFREE(MixBuffer);
    // Each frame takes 8 bytes: two 4-byte accumulators, int32 or float. A request for 0 frames
    // still allocates one frame, while MixBufferFrames stays 0, so the first mixed block regrows
    // the buffer.
    MixBuffer = DXCALLOC(static_cast<std::size_t>(frames > 0 ? frames : 1) * 8);
    // With MixBufferFrames at 0 after a failure, MixSoundBuffers tries to allocate again.
    if (!MixBuffer) MixBufferFrames = 0;
    const bool failed = MixBuffer == nullptr;
    CRITICALSECTION_UNLOCK(&MixerLock);
    if (failed) {
        Log_AddTextUtf16(u"自前ミキシング処理用のメモリの確保に失敗しました\n");
        return -1;
    }
    return 0;
}

int MixSoundBuffers(void* left, void* right, int stride, std::uint32_t frames) {
    // Returns -1 and writes nothing to the output when the own mixer is off or not initialized.
    if (!OwnMixerActive || !SoundMixer_IsInitialized()) return -1;
    CRITICALSECTION_LOCK(&MixerLock);
    // An empty request returns 0 without mixing or counting frames.
    if (frames == 0) {
        CRITICALSECTION_UNLOCK(&MixerLock);
        return 0;
    }
    auto* out0 = static_cast<unsigned char*>(left);
    auto* out1 = static_cast<unsigned char*>(right);
    const OutputKind kind = ChooseOutput();
    const std::uint32_t outputRate = MixerOutputFormat.SampleRate;
    // The buffer only grows; a smaller request reuses the larger one. Fresh memory is cleared by
    // the memset below before use.
    if (frames > MixBufferFrames || !MixBuffer) {
        void* grown = DXALLOC(static_cast<std::size_t>(frames) * 8);
        // When the allocation fails the old buffer is kept, and the test below turns this block
        // into silence while no position advances.
        if (grown) {
            if (MixBuffer) DXFREE(MixBuffer);
            MixBuffer = grown;
            MixBufferFrames = frames;
        }
    }
    if (frames > MixBufferFrames || !MixBuffer || outputRate == 0) {
        // No room to mix in (or no rate to mix at): this block is silence and the sounds wait.
        WriteSilence(kind, out0, out1, stride, frames);
    } else {
        // Only this block's frames are cleared; every voice then adds onto zero.
        std::memset(MixBuffer, 0, static_cast<std::size_t>(frames) * 8);
        PointerListNode* node = MixerPlayList.Head.Next;
        while (node && node != &MixerPlayList.Tail) {
            // next is taken first because MixBufferInto can unlink node through EndBuffer.
            PointerListNode* next = node->Next;
            MixBufferInto(static_cast<SOUNDBUFFER*>(node->Data), frames, outputRate);
            node = next;
        }
        // The limiter is instantiated for the accumulator type that MixInFloat has selected.
        if (MixInFloat)
            Limit<true>(frames);
        else
            Limit<false>(frames);
        WriteOutput(kind, out0, out1, stride, MixBuffer, frames);
    }
    // Silent blocks count too, so this tracks time handed to the device, not frames actually
    // mixed.
    MixedFrameCount += frames;
    CRITICALSECTION_UNLOCK(&MixerLock);
    return 0;
}

}  // namespace RaZod
