// The XAudio2 stand-in: source, submix and mastering voices run in passes by SDL's callback; the reverb; X3DAudio.
#include "Platform/Win32/sound/XAudio2.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/sound/AudioEndpoint.h"
#include "Platform/Win32/sound/SdlAudioOpen.h"

namespace Win32 {

namespace {

// Used only by the pan law in X3DAudioCalculate, where a quarter of it spans the full
// left-to-right swing.
constexpr float kPi = 3.14159265358979f;
// The mastering voice, the SDL device and every Render buffer are stereo and interleaved, so a
// sample count there is always twice the frame count.
constexpr int kMasterChannels = 2;

// Read only when a mastering voice is created: when set, no SDL device is opened and the engine is
// registered in ManualEngine for Stub_XAudio2Render to drive instead.
std::atomic<bool> ManualRender{false};
// When set, CreateEngine27 answers REGDB_E_CLASSNOTREG for both registered class ids;
// XAudio2Create does not look at it.
std::atomic<bool> HiddenClasses{false};

// The reverb effect: a feedback delay per channel whose delay, decay and wet level follow the parameters.
class Reverb final : public ComObject<Reverb, IUnknown> {
public:
    static bool Answers(REFIID) { return false; }

    // The parameters are zeroed before the copy, so a short buffer leaves the remaining fields at
    // zero and a long one is cut to the struct's size; clearing the lines makes the next Process
    // rebuild them, because their count no longer matches the channel count.
    void SetParameters(const void* data, UINT32 bytes) {
        parameters_ = {};
        std::memcpy(&parameters_, data, std::min<UINT32>(bytes, sizeof parameters_));
        lines_.clear();
    }
    const XAUDIO2FX_REVERB_PARAMETERS& Parameters() const { return parameters_; }

    // Runs in place over `frames` frames of `channels` channels at `rate`.
    void Process(float* samples, int frames, int channels, int rate) {
        // Total delay is ReflectionsDelay plus ReverbDelay in milliseconds, at least 1; for
        // example 20 + 30 = 50 ms at 44100 Hz gives 2205 frames per line.
        const float delayMs = std::max(1.0f, static_cast<float>(parameters_.ReflectionsDelay + parameters_.ReverbDelay));
        const std::size_t delay = std::max<std::size_t>(1, static_cast<std::size_t>(delayMs * rate / 1000.0f));
        // The lines are rebuilt, and the echo tail lost, whenever the channel count or delay
        // length changes; the size check runs first, so lines_[0] is never read on an empty
        // vector.
        if (lines_.size() != static_cast<std::size_t>(channels) || lines_[0].size() != delay) {
            lines_.assign(static_cast<std::size_t>(channels), std::vector<float>(delay, 0.0f));
            cursor_ = 0;
        }
        const float decay = std::max(0.1f, parameters_.DecayTime);
        // Gain applied on each trip round the line, chosen so an echo falls by a factor of 1000
        // over DecayTime seconds; with 50 ms and a 1 s decay it is 10^-0.15, about 0.708.
        const float feedback = std::pow(10.0f, -3.0f * (delayMs / 1000.0f) / decay);
        // WetDryMix is a percentage; 100 gives only the echo and 0 only the dry input.
        const float wet = std::clamp(parameters_.WetDryMix / 100.0f, 0.0f, 1.0f);
        for (int f = 0; f < frames; ++f) {
            for (int c = 0; c < channels; ++c) {
                // Each channel has its own line but all share one cursor, which moves once per
                // frame, after every channel has been handled.
                float& stored = lines_[static_cast<std::size_t>(c)][cursor_];
                const float in = samples[f * channels + c];
                const float echo = stored;
                // The slot now holds what comes back one delay later: this input plus the decayed
                // echo, which gives repeated echoes.
                stored = in + echo * feedback;
                samples[f * channels + c] = in * (1.0f - wet) + echo * wet;
            }
            cursor_ = (cursor_ + 1) % delay;
        }
    }

private:
    XAUDIO2FX_REVERB_PARAMETERS parameters_{};
    std::vector<std::vector<float>> lines_;
    std::size_t cursor_ = 0;
};

class Engine;

// The engine whose mastering voice renders by hand.
std::mutex& ManualLock() {
    static std::mutex lock;
    return lock;
}
// Holds one engine at most; a later manual mastering voice on another engine replaces it.
Engine*& ManualEngine() {
    static Engine* engine = nullptr;
    return engine;
}

// What every voice has: its input channels, sends with their matrices and filters, channel volumes, effects.
class VoiceCore {
public:
    // One output route of a voice; Matrix is stored destination-major, so the gain from source
    // channel c to destination channel d is Matrix[d * source channels + c].
    struct Send {
        VoiceCore* Destination;
        std::vector<float> Matrix;  // destination x source
        XAUDIO2_FILTER_PARAMETERS Filter;
        bool UseFilter;
        std::vector<float> FilterState;  // the low-pass's last output, per destination channel
    };

    // Channel volumes start at 1.0; input_ stays empty until Engine::Pass sizes it, which it does
    // only for submix and mastering voices.
    VoiceCore(Engine* engine, UINT32 channels) : engine_(engine), channels_(channels), volumes_(channels, 1.0f) {}
    // Balances the AddRef that SetEffects takes on each reverb.
    virtual ~VoiceCore() {
        for (auto& effect : effects_) effect.first->Release();
    }

    UINT32 Channels() const { return channels_; }
    std::vector<float>& Input() { return input_; }

    // The filter starts as a low-pass at frequency 1.0, which LowPassOn treats as off, so even
    // with XAUDIO2_SEND_USEFILTER nothing is filtered until a frequency below 1.0 is set.
    void AddSend(VoiceCore* destination, UINT32 flags) {
        Send send{destination, DefaultMatrix(channels_, destination->Channels()), {LowPassFilter, 1.0f, 1.0f},
                  (flags & XAUDIO2_SEND_USEFILTER) != 0, std::vector<float>(destination->Channels(), 0.0f)};
        sends_.push_back(std::move(send));
    }
    // A null chain means no effects; only Reverb objects are accepted, and a reverb taken before a
    // failing descriptor stays in effects_ until the destructor releases it.
    bool SetEffects(const XAUDIO2_EFFECT_CHAIN* chain) {
        if (!chain) return true;
        for (UINT32 i = 0; i < chain->EffectCount; ++i) {
            auto* reverb = dynamic_cast<Reverb*>(chain->pEffectDescriptors[i].pEffect);
            if (!reverb) return false;
            reverb->AddRef();
            effects_.emplace_back(reverb, chain->pEffectDescriptors[i].InitialState != 0);
        }
        return true;
    }
    // Adds `frames` frames of `samples` (this voice's channels) through the channel volumes, each send's matrix
    // and its low-pass (when it has one) into every send.
    void Deliver(const float* samples, int frames) {
        // Scratch space grows to the largest pass seen and is never shrunk, so later passes do not
        // allocate.
        if (sums_.size() < static_cast<std::size_t>(frames)) sums_.resize(static_cast<std::size_t>(frames));
        for (Send& send : sends_) {
            float* to = send.Destination->Input().data();
            const UINT32 out = send.Destination->Channels();
            // Each gain folds the source channel's volume into the send matrix, so the inner loops
            // need one multiply per sample.
            gains_.resize(static_cast<std::size_t>(out) * channels_);
            for (UINT32 d = 0; d < out; ++d)
                for (UINT32 c = 0; c < channels_; ++c) gains_[d * channels_ + c] = send.Matrix[d * channels_ + c] * volumes_[c];
            const bool lowPass = LowPassOn(send);
            // Frequency serves directly as the one-pole coefficient: with a = 0.5 and a steady
            // input of 1 from rest the output runs 0.5, 0.75, 0.875.
            const float a = std::max(0.0f, send.Filter.Frequency);
            for (UINT32 d = 0; d < out; ++d) {
                const float* g = gains_.data() + d * channels_;
                // Destination input is interleaved, so this channel's samples sit every `out`
                // floats apart.
                float* o = to + d;
                if (channels_ == 1) {
                    for (int f = 0; f < frames; ++f) sums_[f] = g[0] * samples[f];
                } else {
                    for (int f = 0; f < frames; ++f) {
                        float sum = 0.0f;
                        for (UINT32 c = 0; c < channels_; ++c) sum += g[c] * samples[f * channels_ + c];
                        sums_[f] = sum;
                    }
                }
                if (lowPass) {
                    // The filter's last output is saved per send and per destination channel, so
                    // it carries on smoothly from one pass to the next.
                    float y = send.FilterState[d];
                    for (int f = 0; f < frames; ++f) sums_[f] = y += a * (sums_[f] - y);
                    send.FilterState[d] = y;
                }
                // Samples are added, not stored: Engine::Pass zeroes each destination's input
                // before the pass, and several voices may feed one destination.
                for (int f = 0; f < frames; ++f) o[static_cast<std::size_t>(f) * out] += sums_[f];
            }
        }
    }

    // True when every send is one pass of mono or stereo into stereo without a low-pass.
    bool DirectSends() const {
        if (channels_ > 2) return false;
        for (const Send& send : sends_)
            if (send.Destination->Channels() != 2 || LowPassOn(send)) return false;
        return true;
    }
    // Adds `frames` frames of 16-bit samples at `from` into every send from frame `at` on (DirectSends only).
    void DeliverPcm16(const BYTE* from, int frames, int at) {
        for (Send& send : sends_) {
            float* to = send.Destination->Input().data() + 2 * static_cast<std::size_t>(at);
            constexpr float k = 1.0f / 32768.0f;
            if (channels_ == 1) {
                // With one source channel the matrix has one column, so entries 0 and 1 are its
                // left and right gains.
                const float g0 = send.Matrix[0] * volumes_[0] * k, g1 = send.Matrix[1] * volumes_[0] * k;
                for (int f = 0; f < frames; ++f) {
                    Sint16 v;
                    std::memcpy(&v, from + 2 * f, 2);
                    to[2 * f] += g0 * static_cast<float>(v);
                    to[2 * f + 1] += g1 * static_cast<float>(v);
                }
            } else {
                const float g00 = send.Matrix[0] * volumes_[0] * k, g01 = send.Matrix[1] * volumes_[1] * k;
                const float g10 = send.Matrix[2] * volumes_[0] * k, g11 = send.Matrix[3] * volumes_[1] * k;
                if (g01 == 0.0f && g10 == 0.0f) {  // each side to its own (the matrix until one is set)
                    for (int f = 0; f < frames; ++f) {
                        Sint16 a, b;
                        std::memcpy(&a, from + 4 * f, 2);
                        std::memcpy(&b, from + 4 * f + 2, 2);
                        to[2 * f] += g00 * static_cast<float>(a);
                        to[2 * f + 1] += g11 * static_cast<float>(b);
                    }
                    continue;
                }
                for (int f = 0; f < frames; ++f) {
                    Sint16 a, b;
                    std::memcpy(&a, from + 4 * f, 2);
                    std::memcpy(&b, from + 4 * f + 2, 2);
                    const float l = static_cast<float>(a), r = static_cast<float>(b);
                    to[2 * f] += g00 * l + g01 * r;
                    to[2 * f + 1] += g10 * l + g11 * r;
                }
            }
        }
    }
    // Effects run in place on the voice's own samples, in chain order, skipping disabled ones;
    // Engine::Pass calls this only for submix voices.
    void RunEffects(float* samples, int frames, int rate) {
        for (auto& effect : effects_)
            if (effect.second) effect.first->Process(samples, frames, static_cast<int>(channels_), rate);
    }
    // Read by Stub_GetReverbState, which reports only the first effect.
    Reverb* FirstReverb() { return effects_.empty() ? nullptr : effects_[0].first; }
    bool FirstEffectEnabled() const { return !effects_.empty() && effects_[0].second; }

    HRESULT EnableEffectCore(UINT32 index, bool on);
    HRESULT SetEffectParametersCore(UINT32 index, const void* data, UINT32 bytes);
    HRESULT SetFilterCore(IXAudio2Voice* destination, const XAUDIO2_FILTER_PARAMETERS* filter);
    HRESULT SetVolumesCore(UINT32 channels, const float* volumes);
    HRESULT SetMatrixCore(IXAudio2Voice* destination, UINT32 source, UINT32 target, const float* matrix);
    virtual IXAudio2Voice* Interface() = 0;

protected:
    // A frequency of 1.0 or more counts as no filtering, whatever the filter type.
    static bool LowPassOn(const Send& send) {
        return send.UseFilter && send.Filter.Type == LowPassFilter && send.Filter.Frequency < 1.0f;
    }
    // A mono source goes to every target channel at 1.0; otherwise channel c goes to target c
    // alone and source channels without a same-index target are dropped, so stereo into mono keeps
    // only the left.
    static std::vector<float> DefaultMatrix(UINT32 source, UINT32 target) {
        std::vector<float> m(static_cast<std::size_t>(source) * target, 0.0f);
        for (UINT32 d = 0; d < target; ++d)
            for (UINT32 c = 0; c < source; ++c)
                if (source == 1 || c == d) m[d * source + c] = 1.0f;
        return m;
    }

    // Not owned; each voice is created and tracked by this engine.
    Engine* engine_;
    UINT32 channels_;
    std::vector<float> volumes_;
    std::vector<Send> sends_;
    std::vector<std::pair<Reverb*, bool>> effects_;
    // The buffer senders add into, sized by Engine::Pass to frames x channels each pass.
    std::vector<float> input_;
    std::vector<float> gains_;  // the pass's matrix x channel volumes of one send
    std::vector<float> sums_;   // the pass's frames of one destination channel
};

class SourceVoice;
class SubmixVoice;
class MasteringVoice;

// lock_ is recursive because voice callbacks run under it during a pass and may call back into
// methods that take it again on the same thread, such as SubmitSourceBuffer or Start.
class Engine final : public ComObject<Engine, IXAudio2> {
public:
    static bool Answers(REFIID) { return false; }
    ~Engine();

    HRESULT CreateSourceVoice(IXAudio2SourceVoice** out, const WAVEFORMATEX* format, UINT32 flags, float maxRatio,
                              IXAudio2VoiceCallback* callback, const XAUDIO2_VOICE_SENDS* sends,
                              const XAUDIO2_EFFECT_CHAIN* effects) override;
    HRESULT CreateSubmixVoice(IXAudio2SubmixVoice** out, UINT32 channels, UINT32 rate, UINT32 flags, UINT32 stage,
                              const XAUDIO2_VOICE_SENDS* sends, const XAUDIO2_EFFECT_CHAIN* effects) override;
    HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** out, UINT32 channels, UINT32 rate, UINT32 flags,
                                 LPCWSTR device, const XAUDIO2_EFFECT_CHAIN* effects, int category) override;

    std::recursive_mutex& Lock() { return lock_; }
    void Forget(VoiceCore* voice);
    bool ApplySends(VoiceCore* voice, const XAUDIO2_VOICE_SENDS* sends);
    void MasteringGone();
    int Rate() const { return rate_; }
    // `count` samples (stereo, interleaved) of the graph's output, engine lock taken.
    void Render(float* out, std::size_t count);

private:
    // Runs on SDL's audio thread and renders under the engine lock.
    static void SDLCALL Callback(void* self, Uint8* stream, int length);
    void Pass(float* out, int frames);

    std::recursive_mutex lock_;
    // Zero whenever no SDL device is open, as in manual rendering.
    SDL_AudioDeviceID device_ = 0;
    int rate_ = 44100;
    // Owned by the engine and deleted through DestroyVoice.
    MasteringVoice* master_ = nullptr;
    // Not owned: each voice removes itself through Forget before it is deleted; the submix list's
    // order is the order Pass runs them in.
    std::vector<SourceVoice*> sources_;
    std::vector<SubmixVoice*> submixes_;
    // Holds one mixed pass; pendingAt_ is the next sample to hand out, and reaching
    // pending_.size(), as at the start when both are zero, makes Render mix a new pass.
    std::vector<float> pending_;  // mixed frames not yet handed to SDL (stereo)
    std::size_t pendingAt_ = 0;
};

// Joins an XAudio2 interface to the shared core; the trailing UINT32 arguments are ignored, so
// each change applies at once.
template <class I>
class VoiceOf : public I, public VoiceCore {
public:
    VoiceOf(Engine* engine, UINT32 channels) : VoiceCore(engine, channels) {}
    HRESULT EnableEffect(UINT32 index, UINT32) override { return EnableEffectCore(index, true); }
    HRESULT DisableEffect(UINT32 index, UINT32) override { return EnableEffectCore(index, false); }
    HRESULT SetEffectParameters(UINT32 index, const void* data, UINT32 bytes, UINT32) override {
        return SetEffectParametersCore(index, data, bytes);
    }
    HRESULT SetOutputFilterParameters(IXAudio2Voice* destination, const XAUDIO2_FILTER_PARAMETERS* filter,
                                      UINT32) override {
        return SetFilterCore(destination, filter);
    }
    HRESULT SetChannelVolumes(UINT32 channels, const float* volumes, UINT32) override {
        return SetVolumesCore(channels, volumes);
    }
    HRESULT SetOutputMatrix(IXAudio2Voice* destination, UINT32 source, UINT32 target, const float* matrix,
                            UINT32) override {
        return SetMatrixCore(destination, source, target, matrix);
    }
    // Forget runs first so the engine never walks a deleted voice; for the mastering voice it goes
    // through MasteringGone, which closes the SDL device before the delete.
    void DestroyVoice() override {
        engine_->Forget(this);
        delete this;
    }
    IXAudio2Voice* Interface() override { return this; }
};

class MasteringVoice final : public VoiceOf<IXAudio2MasteringVoice> {
public:
    using VoiceOf::VoiceOf;
    // Always answers front left plus front right, matching the fixed two channels.
    HRESULT GetChannelMask(DWORD* mask) override {
        if (!mask) return E_INVALIDARG;
        *mask = 0x3;
        return S_OK;
    }
};

class SubmixVoice final : public VoiceOf<IXAudio2SubmixVoice> {
public:
    using VoiceOf::VoiceOf;
};

class SourceVoice final : public VoiceOf<IXAudio2SourceVoice> {
public:
    // maxRatio arrives from CreateSourceVoice already defaulted to 2.0 when not positive; the
    // callback is not owned.
    SourceVoice(Engine* engine, const WAVEFORMATEX& format, float maxRatio, IXAudio2VoiceCallback* callback)
        : VoiceOf(engine, format.nChannels), format_(format), maxRatio_(maxRatio), callback_(callback) {}

    // Start and Stop take the engine lock so the flag only changes between passes.
    HRESULT Start(UINT32, UINT32) override {
        std::lock_guard<std::recursive_mutex> hold(engine_->Lock());
        started_ = true;
        return S_OK;
    }
    HRESULT Stop(UINT32, UINT32) override {
        std::lock_guard<std::recursive_mutex> hold(engine_->Lock());
        started_ = false;
        return S_OK;
    }
    // Only pAudioData, AudioBytes and pContext are read; the data pointer is kept, not copied, so
    // the memory must stay valid until OnBufferEnd. Bytes past a whole frame are ignored: 4410
    // bytes of 16-bit stereo is 1102 frames.
    HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const void*) override {
        if (!buffer || !buffer->pAudioData || buffer->AudioBytes < format_.nBlockAlign) return E_INVALIDARG;
        std::lock_guard<std::recursive_mutex> hold(engine_->Lock());
        queue_.push_back({buffer->pAudioData, buffer->AudioBytes / format_.nBlockAlign, buffer->pContext});
        return S_OK;
    }
    // Buffers go back newest first, each with OnBufferEnd called under the engine lock.
    HRESULT FlushSourceBuffers() override {
        std::lock_guard<std::recursive_mutex> hold(engine_->Lock());
        // The buffer playing now plays on; the others go back, each with its end.
        while (queue_.size() > 1) {
            void* context = queue_.back().Context;
            queue_.pop_back();
            if (callback_) callback_->OnBufferEnd(context);
        }
        return S_OK;
    }
    // The negated test also rejects NaN; ratios above maxRatio_ are capped rather than refused.
    HRESULT SetFrequencyRatio(float ratio, UINT32) override {
        if (!(ratio > 0.0f)) return E_INVALIDARG;
        std::lock_guard<std::recursive_mutex> hold(engine_->Lock());
        ratio_ = std::min(ratio, maxRatio_);
        return S_OK;
    }

    // One pass of `frames` frames at the engine's rate, engine lock held.
    void Run(int frames, int rate) {
        if (!started_) return;
        // Source frames consumed per output frame; ratio 1 with a 22050 Hz source and a 44100 Hz
        // engine gives 0.5.
        const double step = static_cast<double>(ratio_) * format_.nSamplesPerSec / rate;
        if (callback_) {
            // Frames queued beyond the current position; the request adds one frame for the
            // interpolation's lookahead, e.g. step 0.5, 441 frames, 100 queued: 0.5 x 441 + 1 -
            // 100 = 121.5, rounded up to 122 frames of nBlockAlign bytes.
            double queued = -position_;
            for (const Queued& q : queue_) queued += q.Frames;
            const double needed = step * frames + 1.0 - queued;
            // Called before any frame is read, so a callback that submits a buffer here has it
            // played in this same pass.
            callback_->OnVoiceProcessingPassStart(
                needed > 0.0 ? static_cast<UINT32>(std::ceil(needed)) * format_.nBlockAlign : 0);
        }
        // Frames can be copied without interpolation only at a step of exactly 1, with 16-bit data
        // and the position on a frame boundary.
        const bool whole = step == 1.0 && format_.wBitsPerSample == 16 && position_ == std::floor(position_);
        if (whole && DirectSends()) {
            // Straight into the sends, without a float copy in between; past the queue's end is silence.
            TakeWholeFrames(frames, [this](const BYTE* from, int n, int at) { DeliverPcm16(from, n, at); });
            return;
        }
        samples_.resize(static_cast<std::size_t>(frames) * channels_);
        int f = 0;
        // After TakeWholeFrames either every frame is filled or the queue is empty, so the
        // interpolating loop below adds nothing on this path.
        if (whole)
            f = TakeWholeFrames(frames, [this](const BYTE* from, int n, int at) {
                float* to = samples_.data() + static_cast<std::size_t>(at) * channels_;
                for (std::size_t k = 0; k < static_cast<std::size_t>(n) * channels_; ++k) {
                    Sint16 v;
                    std::memcpy(&v, from + 2 * k, 2);
                    to[k] = static_cast<float>(v) * (1.0f / 32768.0f);
                }
            });
        // Linear interpolation between frame i and i + 1 of the front buffer; at a buffer's last
        // frame it repeats that frame instead of reading into the next buffer.
        for (; f < frames && !queue_.empty(); ++f) {
            const Queued& q = queue_.front();
            const UINT32 i = static_cast<UINT32>(position_);
            const float t = static_cast<float>(position_ - i);
            for (UINT32 c = 0; c < channels_; ++c) {
                const float a = Sample(q, i, c);
                const float b = i + 1 < q.Frames ? Sample(q, i + 1, c) : a;
                samples_[static_cast<std::size_t>(f) * channels_ + c] = a + (b - a) * t;
            }
            position_ += step;
            // A loop, not a test: with a large step and short buffers one output frame can pass
            // over several buffers, and the leftover fraction carries into the next.
            while (!queue_.empty() && position_ >= queue_.front().Frames) {
                position_ -= queue_.front().Frames;
                void* context = queue_.front().Context;
                queue_.pop_front();
                if (callback_) callback_->OnBufferEnd(context);
            }
        }
        // Frames past the end of the queue are silence.
        std::fill(samples_.begin() + static_cast<std::ptrdiff_t>(f) * channels_, samples_.end(), 0.0f);
        // Once the queue is empty the fraction is dropped, so the next buffer starts at its first
        // frame.
        if (queue_.empty()) position_ = 0.0;
        Deliver(samples_.data(), frames);
    }

private:
    struct Queued {
        const BYTE* Data;
        UINT32 Frames;
        void* Context;
    };
    // At a whole frame and the data's own rate: hands take(data, n, first frame) each run of queued frames, buffer
    // after buffer, up to `frames` frames; answers the frames taken.
    template <class Take>
    int TakeWholeFrames(int frames, Take take) {
        int f = 0;
        while (f < frames && !queue_.empty()) {
            const Queued& q = queue_.front();
            const auto i = static_cast<UINT32>(position_);
            // The subtraction is done in 64 bits to keep it signed; e.g. 441 frames wanted at
            // frame 1000 of a 1102-frame buffer gives a run of 102.
            const int n = static_cast<int>(std::min<std::int64_t>(frames - f, static_cast<std::int64_t>(q.Frames) - i));
            take(q.Data + static_cast<std::size_t>(i) * format_.nBlockAlign, n, f);
            f += n;
            position_ += n;
            if (position_ >= q.Frames) {
                position_ = 0.0;
                void* context = q.Context;
                queue_.pop_front();
                if (callback_) callback_->OnBufferEnd(context);
            }
        }
        if (queue_.empty()) position_ = 0.0;
        return f;
    }
    // 8-bit samples are unsigned around 128; 16-bit ones are read through memcpy in the host's
    // byte order, so the data needs no alignment.
    float Sample(const Queued& q, UINT32 frame, UINT32 channel) const {
        const BYTE* p = q.Data + static_cast<std::size_t>(frame) * format_.nBlockAlign;
        if (format_.wBitsPerSample == 8) return (static_cast<float>(p[channel]) - 128.0f) / 128.0f;
        Sint16 s = 0;
        std::memcpy(&s, p + 2 * channel, 2);
        return static_cast<float>(s) / 32768.0f;
    }

    WAVEFORMATEX format_;
    float maxRatio_;
    IXAudio2VoiceCallback* callback_;
    // A voice makes no pass, and requests no data, until Start.
    bool started_ = false;
    float ratio_ = 1.0f;
    // Fractional frame index into the front buffer of queue_.
    double position_ = 0.0;
    std::deque<Queued> queue_;
    std::vector<float> samples_;
};

// Like every setter below, this takes the engine lock so the change lands between passes.
HRESULT VoiceCore::EnableEffectCore(UINT32 index, bool on) {
    std::lock_guard<std::recursive_mutex> hold(engine_->Lock());
    if (index >= effects_.size()) return E_INVALIDARG;
    effects_[index].second = on;
    return S_OK;
}

HRESULT VoiceCore::SetEffectParametersCore(UINT32 index, const void* data, UINT32 bytes) {
    if (!data) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> hold(engine_->Lock());
    if (index >= effects_.size()) return E_INVALIDARG;
    effects_[index].first->SetParameters(data, bytes);
    return S_OK;
}

// A null destination sets the filter on every send.
HRESULT VoiceCore::SetFilterCore(IXAudio2Voice* destination, const XAUDIO2_FILTER_PARAMETERS* filter) {
    if (!filter) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> hold(engine_->Lock());
    for (Send& send : sends_)
        if (!destination || send.Destination->Interface() == destination) send.Filter = *filter;
    return S_OK;
}

// The count must equal the voice's own channel count exactly.
HRESULT VoiceCore::SetVolumesCore(UINT32 channels, const float* volumes) {
    if (!volumes || channels != channels_) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> hold(engine_->Lock());
    volumes_.assign(volumes, volumes + channels);
    return S_OK;
}

// A null destination sets every send; the first send whose channel count differs from `target`
// ends the call with E_INVALIDARG, leaving earlier sends already changed.
HRESULT VoiceCore::SetMatrixCore(IXAudio2Voice* destination, UINT32 source, UINT32 target, const float* matrix) {
    if (!matrix || source != channels_) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> hold(engine_->Lock());
    for (Send& send : sends_) {
        if (destination && send.Destination->Interface() != destination) continue;
        if (send.Destination->Channels() != target) return E_INVALIDARG;
        send.Matrix.assign(matrix, matrix + static_cast<std::size_t>(source) * target);
    }
    return S_OK;
}

// Without a send list the voice goes to the mastering voice alone, which must already exist;
// listed destinations must be voices of this engine, found by dynamic_cast.
bool Engine::ApplySends(VoiceCore* voice, const XAUDIO2_VOICE_SENDS* sends) {
    if (!sends) {
        if (!master_) return false;
        voice->AddSend(master_, 0);
        return true;
    }
    for (UINT32 i = 0; i < sends->SendCount; ++i) {
        auto* destination = dynamic_cast<VoiceCore*>(sends->pSends[i].pOutputVoice);
        if (!destination) return false;
        voice->AddSend(destination, sends->pSends[i].Flags);
    }
    return true;
}

HRESULT Engine::CreateSourceVoice(IXAudio2SourceVoice** out, const WAVEFORMATEX* format, UINT32, float maxRatio,
                                  IXAudio2VoiceCallback* callback, const XAUDIO2_VOICE_SENDS* sends,
                                  const XAUDIO2_EFFECT_CHAIN* effects) {
    if (!out || !format) return E_INVALIDARG;
    *out = nullptr;
    // Only 8- or 16-bit PCM, mono or stereo, 1000 to 200000 Hz, with a packed block size, e.g.
    // 16-bit stereo needs nBlockAlign 4.
    if (format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels < 1 || format->nChannels > 2 ||
        (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) ||
        format->nBlockAlign != format->nChannels * format->wBitsPerSample / 8 || format->nSamplesPerSec < 1000 ||
        format->nSamplesPerSec > 200000)
        return XAUDIO2_E_INVALID_CALL;
    // Created and listed under the lock so a pass never sees a voice half-built.
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto* voice = new SourceVoice(this, *format, maxRatio > 0.0f ? maxRatio : 2.0f, callback);
    if (!ApplySends(voice, sends) || !voice->SetEffects(effects)) {
        delete voice;
        return XAUDIO2_E_INVALID_CALL;
    }
    sources_.push_back(voice);
    *out = voice;
    return S_OK;
}

// Rate, flags and processing stage are not used; submixes run in creation order.
HRESULT Engine::CreateSubmixVoice(IXAudio2SubmixVoice** out, UINT32 channels, UINT32, UINT32, UINT32,
                                  const XAUDIO2_VOICE_SENDS* sends, const XAUDIO2_EFFECT_CHAIN* effects) {
    if (!out || channels < 1 || channels > 2) return E_INVALIDARG;
    *out = nullptr;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto* voice = new SubmixVoice(this, channels);
    if (!ApplySends(voice, sends) || !voice->SetEffects(effects)) {
        delete voice;
        return XAUDIO2_E_INVALID_CALL;
    }
    submixes_.push_back(voice);
    *out = voice;
    return S_OK;
}

// The requested channel count is ignored and the voice is always stereo; an engine has at most one
// mastering voice, and a rate of 0 means 44100.
HRESULT Engine::CreateMasteringVoice(IXAudio2MasteringVoice** out, UINT32, UINT32 rate, UINT32, LPCWSTR,
                                     const XAUDIO2_EFFECT_CHAIN*, int) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (master_) return XAUDIO2_E_INVALID_CALL;
    const bool manual = ManualRender.load();
    if (!manual && (NullAudioRequested() || !StartSdlAudio())) return XAUDIO2_E_DEVICE_INVALIDATED;
    rate_ = rate ? static_cast<int>(rate) : 44100;
    master_ = new MasteringVoice(this, kMasterChannels);
    if (manual) {
        std::lock_guard<std::mutex> hold(ManualLock());
        ManualEngine() = this;
        *out = master_;
        return S_OK;
    }
    SDL_AudioSpec want{};
    want.freq = rate_;
    want.format = AUDIO_F32SYS;
    want.channels = kMasterChannels;
    // Frames per SDL callback; Render serves them from 10 ms passes regardless.
    want.samples = 512;
    want.callback = Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = OpenDefaultSdlAudioDevice(&want, &have, 0);
    // On failure the mastering voice is undone and the SDL audio subsystem quit, so a later
    // attempt starts from scratch.
    if (device_ == 0) {
        delete master_;
        master_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return XAUDIO2_E_DEVICE_INVALIDATED;
    }
    // Unpausing starts SDL's callbacks, and with them the passes.
    SDL_PauseAudioDevice(device_, 0);
    *out = master_;
    return S_OK;
}

// The mastering voice is handled by MasteringGone, which must not hold the engine lock while SDL's
// thread is joined.
void Engine::Forget(VoiceCore* voice) {
    if (voice == master_) {
        MasteringGone();
        return;
    }
    std::lock_guard<std::recursive_mutex> hold(lock_);
    sources_.erase(std::remove(sources_.begin(), sources_.end(), voice), sources_.end());
    submixes_.erase(std::remove(submixes_.begin(), submixes_.end(), voice), submixes_.end());
}

void Engine::MasteringGone() {
    {
        // Waiting on this lock lets any manual render in progress finish before the pointer is
        // cleared.
        std::lock_guard<std::mutex> hold(ManualLock());
        if (ManualEngine() == this) ManualEngine() = nullptr;
    }
    // Closing joins SDL's thread, which takes the engine lock: not held here.
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device_ = 0;
    }
    // With master_ null, Render produces silence instead of running passes.
    std::lock_guard<std::recursive_mutex> hold(lock_);
    master_ = nullptr;
}

// Only the mastering voice is destroyed here; source and submix voices are not.
Engine::~Engine() {
    if (master_) master_->DestroyVoice();
}

// Runs with the engine lock held and master_ set: inputs are zeroed, sources add into their
// destinations, each submix runs its effects and passes its sum on, and the mastering voice's
// input becomes the output.
void Engine::Pass(float* out, int frames) {
    master_->Input().assign(static_cast<std::size_t>(frames) * kMasterChannels, 0.0f);
    for (SubmixVoice* submix : submixes_) submix->Input().assign(static_cast<std::size_t>(frames) * submix->Channels(), 0.0f);
    // A callback may destroy or create voices: the pass walks a copy.
    const std::vector<SourceVoice*> sources = sources_;
    for (SourceVoice* source : sources)
        if (std::find(sources_.begin(), sources_.end(), source) != sources_.end()) source->Run(frames, rate_);
    for (SubmixVoice* submix : submixes_) {
        submix->RunEffects(submix->Input().data(), frames, rate_);
        submix->Deliver(submix->Input().data(), frames);
    }
    std::memcpy(out, master_->Input().data(), static_cast<std::size_t>(frames) * kMasterChannels * sizeof(float));
}

// `wanted` counts samples, not frames; passes are 10 ms, e.g. 441 frames (882 samples) at 44100
// Hz, so a 1024-sample SDL request takes parts of two or three passes and the rest waits in
// pending_ for the next call.
void Engine::Render(float* out, std::size_t wanted) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const int pass = std::max(1, rate_ / 100);
    std::size_t done = 0;
    while (done < wanted) {
        if (pendingAt_ >= pending_.size()) {
            pending_.resize(static_cast<std::size_t>(pass) * kMasterChannels);
            if (master_)
                Pass(pending_.data(), pass);
            else
                std::fill(pending_.begin(), pending_.end(), 0.0f);
            pendingAt_ = 0;
        }
        const std::size_t n = std::min(wanted - done, pending_.size() - pendingAt_);
        const float* from = pending_.data() + pendingAt_;
        float* to = out + done;
        // Output is clipped to -1..1; the voice graph itself is not clamped.
        for (std::size_t i = 0; i < n; ++i) to[i] = std::clamp(from[i], -1.0f, 1.0f);
        pendingAt_ += n;
        done += n;
    }
}

// SDL's length is in bytes; the device was asked for 32-bit floats, so it divides by
// sizeof(float).
void SDLCALL Engine::Callback(void* self, Uint8* stream, int length) {
    static_cast<Engine*>(self)->Render(reinterpret_cast<float*>(stream), static_cast<std::size_t>(length) / sizeof(float));
}

// The 2.7 interface over an engine: voices only once initialised, and its one device described.
class Engine27 final : public ComObject<Engine27, IXAudio2_7> {
public:
    static bool Answers(REFIID id) { return IsEqualGUID(id, IID_IXAudio2_7); }
    // The engine is created with this object and released with it.
    ~Engine27() { engine_->Release(); }

    HRESULT GetDeviceCount(UINT32* count) override {
        if (!count) return E_INVALIDARG;
        if (!initialized_) return XAUDIO2_E_INVALID_CALL;
        *count = 1;
        return S_OK;
    }
    // Describes one fixed device: stereo 32-bit float at 44100 Hz, 8 bytes per frame and 352800
    // bytes per second, with the 22 extra bytes of WAVEFORMATEXTENSIBLE.
    HRESULT GetDeviceDetails(UINT32 index, XAUDIO2_DEVICE_DETAILS* details) override {
        if (!details || index != 0) return E_INVALIDARG;
        if (!initialized_) return XAUDIO2_E_INVALID_CALL;
        *details = {};
        const char16_t id[] = u"sdl", name[] = u"SDL audio output";
        std::memcpy(details->DeviceID, id, sizeof id);
        std::memcpy(details->DisplayName, name, sizeof name);
        details->Role = 0xF;  // the default device for every role
        WAVEFORMATEXTENSIBLE& f = details->OutputFormat;
        f.Format = {WAVE_FORMAT_EXTENSIBLE, kMasterChannels, 44100, 44100 * 8, 8, 32, 22};
        f.wValidBitsPerSample = 32;
        f.dwChannelMask = 0x3;
        f.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
        return S_OK;
    }
    // Allowed once; until then every create and device query answers XAUDIO2_E_INVALID_CALL.
    HRESULT Initialize(UINT32, UINT32) override {
        if (initialized_) return XAUDIO2_E_INVALID_CALL;
        initialized_ = true;
        return S_OK;
    }
    HRESULT CreateSourceVoice(IXAudio2SourceVoice** out, const WAVEFORMATEX* format, UINT32 flags, float maxRatio,
                              IXAudio2VoiceCallback* callback, const XAUDIO2_VOICE_SENDS* sends,
                              const XAUDIO2_EFFECT_CHAIN* effects) override {
        if (!initialized_) return XAUDIO2_E_INVALID_CALL;
        return engine_->CreateSourceVoice(out, format, flags, maxRatio, callback, sends, effects);
    }
    HRESULT CreateSubmixVoice(IXAudio2SubmixVoice** out, UINT32 channels, UINT32 rate, UINT32 flags, UINT32 stage,
                              const XAUDIO2_VOICE_SENDS* sends, const XAUDIO2_EFFECT_CHAIN* effects) override {
        if (!initialized_) return XAUDIO2_E_INVALID_CALL;
        return engine_->CreateSubmixVoice(out, channels, rate, flags, stage, sends, effects);
    }
    // Only device index 0 exists; it is passed on with no device id and the game-effects category.
    HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** out, UINT32 channels, UINT32 rate, UINT32 flags,
                                 UINT32 deviceIndex, const XAUDIO2_EFFECT_CHAIN* effects) override {
        if (!initialized_) return XAUDIO2_E_INVALID_CALL;
        if (deviceIndex != 0) return E_INVALIDARG;
        return engine_->CreateMasteringVoice(out, channels, rate, flags, nullptr, effects, AudioCategory_GameEffects);
    }

private:
    // Owned, released in the destructor.
    Engine* engine_ = new Engine();
    bool initialized_ = false;
};

// HiddenClasses makes the class look unregistered.
HRESULT CreateEngine27(REFIID interfaceId, void** out) {
    if (HiddenClasses.load()) return REGDB_E_CLASSNOTREG;
    auto* object = new Engine27();
    const HRESULT result = object->QueryInterface(interfaceId, out);
    object->Release();
    return result;
}

HRESULT CreateReverbObject(REFIID interfaceId, void** out) {
    auto* object = new Reverb();
    const HRESULT result = object->QueryInterface(interfaceId, out);
    object->Release();
    return result;
}

// The release and debug class ids share one factory, so both yield the same engine.
ComClassRegistration s_engine27Class(CLSID_XAudio2_7, CreateEngine27);
ComClassRegistration s_engine27DebugClass(CLSID_XAudio2_7Debug, CreateEngine27);
ComClassRegistration s_reverbClass(CLSID_AudioReverb, CreateReverbObject);

// ---- X3DAudio ----

struct Instance {
    // Copied into the front of the caller's X3DAUDIO_HANDLE, whose remaining bytes are zeroed.
    UINT32 Mask;
    float SpeedOfSound;
};
// Guarantees the copy in X3DAudioInitialize stays inside the handle.
static_assert(sizeof(Instance) <= sizeof(X3DAUDIO_HANDLE));

float Dot(const X3DAUDIO_VECTOR& a, const X3DAUDIO_VECTOR& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
X3DAUDIO_VECTOR Cross(const X3DAUDIO_VECTOR& a, const X3DAUDIO_VECTOR& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The curve's value at normalised distance d: linear between its points, the last value beyond them.
float CurveAt(const X3DAUDIO_DISTANCE_CURVE* curve, float d, float fallback) {
    if (!curve || !curve->pPoints || curve->PointCount == 0) return fallback;
    const X3DAUDIO_DISTANCE_CURVE_POINT* p = curve->pPoints;
    if (d <= p[0].Distance) return p[0].DSPSetting;
    for (UINT32 i = 1; i < curve->PointCount; ++i) {
        if (d <= p[i].Distance) {
            const float span = p[i].Distance - p[i - 1].Distance;
            const float t = span > 0.0f ? (d - p[i - 1].Distance) / span : 1.0f;
            return p[i - 1].DSPSetting + (p[i].DSPSetting - p[i - 1].DSPSetting) * t;
        }
    }
    return p[curve->PointCount - 1].DSPSetting;
}

// The cone's volume for a direction at `angle` radians off its axis (cone angles are full angles).
float ConeVolume(const X3DAUDIO_CONE* cone, float angle) {
    if (!cone) return 1.0f;
    const float full = 2.0f * angle;
    if (full <= cone->InnerAngle) return cone->InnerVolume;
    if (full >= cone->OuterAngle) return cone->OuterVolume;
    const float t = (full - cone->InnerAngle) / (cone->OuterAngle - cone->InnerAngle);
    return cone->InnerVolume + (cone->OuterVolume - cone->InnerVolume) * t;
}

// A zero-length vector counts as straight ahead.
float AngleBetween(const X3DAUDIO_VECTOR& a, const X3DAUDIO_VECTOR& b) {
    const float la = std::sqrt(Dot(a, a)), lb = std::sqrt(Dot(b, b));
    if (la <= 0.0f || lb <= 0.0f) return 0.0f;
    return std::acos(std::clamp(Dot(a, b) / (la * lb), -1.0f, 1.0f));
}

}  // namespace

// The engine works without Initialize, and HiddenClasses is not consulted here.
HRESULT XAudio2Create(IXAudio2** out, UINT32, UINT32) {
    if (!out) return E_INVALIDARG;
    *out = new Engine();
    return S_OK;
}

HRESULT CreateAudioReverb(IUnknown** out) {
    if (!out) return E_INVALIDARG;
    *out = new Reverb();
    return S_OK;
}

// The negated test also rejects NaN; a zero mask is stored like any other.
HRESULT X3DAudioInitialize(UINT32 mask, float speedOfSound, X3DAUDIO_HANDLE instance) {
    if (!(speedOfSound > 0.0f)) return E_INVALIDARG;
    const Instance value{mask, speedOfSound};
    std::memset(instance, 0, sizeof(X3DAUDIO_HANDLE));
    std::memcpy(instance, &value, sizeof value);
    return S_OK;
}

// d points from the listener to the emitter; distances are divided by CurveDistanceScaler (1 when
// not positive) before any curve is read.
void X3DAudioCalculate(const X3DAUDIO_HANDLE instance, const X3DAUDIO_LISTENER* listener,
                       const X3DAUDIO_EMITTER* emitter, UINT32 flags, X3DAUDIO_DSP_SETTINGS* settings) {
    if (!listener || !emitter || !settings) return;
    Instance state{};
    std::memcpy(&state, instance, sizeof state);
    const X3DAUDIO_VECTOR d{emitter->Position.x - listener->Position.x, emitter->Position.y - listener->Position.y,
                            emitter->Position.z - listener->Position.z};
    const float distance = std::sqrt(Dot(d, d));
    const float scaler = emitter->CurveDistanceScaler > 0.0f ? emitter->CurveDistanceScaler : 1.0f;
    const float normalised = distance / scaler;
    const X3DAUDIO_VECTOR toListener{-d.x, -d.y, -d.z};
    const float emitterAngle = AngleBetween(emitter->OrientFront, toListener);
    const float listenerAngle = AngleBetween(listener->OrientFront, d);
    settings->EmitterToListenerDistance = distance;
    settings->EmitterToListenerAngle = emitterAngle;

    if (flags & X3DAUDIO_CALCULATE_MATRIX) {
        // The inverse-square rule without a curve, then both cones.
        const float curve = CurveAt(emitter->pVolumeCurve, normalised, 1.0f / std::max(1.0f, normalised * normalised));
        const float volume = curve * ConeVolume(emitter->pCone, emitterAngle) * ConeVolume(listener->pCone, listenerAngle);
        // Left/right position: the sine of the azimuth about the listener, pulled to the centre inside the
        // emitter's inner radius; equal-power between the two front speakers.
        const X3DAUDIO_VECTOR right = Cross(listener->OrientTop, listener->OrientFront);
        // Projection of d onto the listener's right; an emitter straight to the right gives 1,
        // straight ahead 0.
        float side = distance > 0.0f ? Dot(d, right) / distance : 0.0f;
        if (emitter->InnerRadius > 0.0f && distance < emitter->InnerRadius) side *= distance / emitter->InnerRadius;
        // phi goes from 0 (full left) to pi/2 (full right); centred it is pi/4, giving both gains
        // 0.707, and cos squared plus sin squared keeps total power equal to volume squared.
        const float phi = (std::clamp(side, -1.0f, 1.0f) + 1.0f) * kPi / 4.0f;
        const float gains[2] = {std::cos(phi) * volume, std::sin(phi) * volume};
        const UINT32 src = settings->SrcChannelCount;
        const UINT32 dst = settings->DstChannelCount;
        // Every source channel gets the same two gains; destination channels past the second stay
        // zero, in the destination-major layout used for send matrices.
        if (settings->pMatrixCoefficients) {
            std::fill(settings->pMatrixCoefficients, settings->pMatrixCoefficients + src * dst, 0.0f);
            for (UINT32 o = 0; o < dst && o < 2; ++o)
                for (UINT32 c = 0; c < src; ++c) settings->pMatrixCoefficients[o * src + c] = gains[o];
        }
    }
    // Without their curves the low-pass coefficients follow the default ones: the direct path from 1.0 at the
    // emitter down to 0.75 at the scaler's distance and beyond, the reverb path 0.75 everywhere.
    if (flags & X3DAUDIO_CALCULATE_LPF_DIRECT)
        settings->LPFDirectCoefficient =
            CurveAt(emitter->pLPFDirectCurve, normalised, 1.0f - 0.25f * std::min(normalised, 1.0f));
    // The fallback for the direct path is 1 - 0.25 x min(d, 1), e.g. 0.875 at half the scaler's
    // distance.
    if (flags & X3DAUDIO_CALCULATE_LPF_REVERB)
        settings->LPFReverbCoefficient = CurveAt(emitter->pLPFReverbCurve, normalised, 0.75f);
    // With no curve the reverb level falls linearly from 1 to 0 at the scaler's distance, e.g.
    // 0.75 at a quarter of it.
    if (flags & X3DAUDIO_CALCULATE_REVERB)
        settings->ReverbLevel = CurveAt(emitter->pReverbCurve, normalised, std::clamp(1.0f - normalised, 0.0f, 1.0f));
    if (flags & X3DAUDIO_CALCULATE_DOPPLER) {
        // 343.5 is used when the stored speed is not positive, as with a zeroed handle.
        const float c = state.SpeedOfSound > 0.0f ? state.SpeedOfSound : 343.5f;
        const X3DAUDIO_VECTOR u = distance > 0.0f ? X3DAUDIO_VECTOR{d.x / distance, d.y / distance, d.z / distance}
                                                  : X3DAUDIO_VECTOR{0.0f, 0.0f, 0.0f};
        const float scale = emitter->DopplerScaler;
        // Components along the line from the listener to the emitter, held below the speed of sound.
        const float emitterAway = std::min(Dot(emitter->Velocity, u) * scale, c * 0.99f);
        const float listenerToward = std::min(Dot(listener->Velocity, u) * scale, c * 0.99f);
        settings->EmitterVelocityComponent = emitterAway;
        settings->ListenerVelocityComponent = listenerToward;
        // A positive emitter component means moving away and lowers the factor: with c = 343.5,
        // the emitter receding at 34.35 and the listener still, 343.5 / 377.85 is about 0.909; the
        // max keeps it from going negative.
        settings->DopplerFactor = std::max(0.0f, (c + listenerToward) / (c + emitterAway));
    }
}

// A voice from elsewhere or one with no effects gives the default state; only the first effect is
// reported.
StubReverbState Stub_GetReverbState(IXAudio2Voice* submix) {
    StubReverbState state{};
    auto* core = dynamic_cast<VoiceCore*>(submix);
    if (!core) return state;
    if (Reverb* reverb = core->FirstReverb()) state.Parameters = reverb->Parameters();
    state.Enabled = core->FirstEffectEnabled();
    return state;
}

void Stub_HideXAudio2_7Classes(bool hidden) { HiddenClasses.store(hidden); }

// Only mastering voices created after the change are affected.
void Stub_XAudio2ManualRender(bool manual) { ManualRender.store(manual); }

// `frames` are stereo frames, so frames x 2 floats are written, silence when no manual engine is
// registered.
void Stub_XAudio2Render(float* stereo, int frames) {
    // Held through the render: the engine cannot lose its mastering voice meanwhile.
    std::lock_guard<std::mutex> hold(ManualLock());
    if (Engine* engine = ManualEngine())
        engine->Render(stereo, static_cast<std::size_t>(frames) * kMasterChannels);
    else
        std::fill(stereo, stereo + static_cast<std::size_t>(frames) * kMasterChannels, 0.0f);
}

// The two X3DAudio functions are exported from both modules.
static ModuleExports s_x3daudio17{"X3DAudio1_7.dll", {WIN32_EXPORT(X3DAudioInitialize), WIN32_EXPORT(X3DAudioCalculate)}};

static ModuleExports s_xaudio28{"XAudio2_8.dll",
                                {WIN32_EXPORT(XAudio2Create), WIN32_EXPORT(CreateAudioReverb),
                                 WIN32_EXPORT(X3DAudioInitialize), WIN32_EXPORT(X3DAudioCalculate)}};

}  // namespace Win32
