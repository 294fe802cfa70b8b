// Stress test: the main thread plays, stops, moves and re-tunes buffers while another thread mixes.
#include <atomic>
#include <cmath>
#include <random>
#include <thread>

#include "SoundTestSupport.h"

using namespace soundtest;

namespace {

using SoundMixerStress = OwnMixerTest;

TEST_F(SoundMixerStress, ControlsWhileAnotherThreadMixes) {
    // Float 32-bit stereo output at 48000 Hz; the mix buffer starts at 64 float frames.
    SetOutput(2, 48000, 32, 32, 1);
    ASSERT_EQ(SetupMixBuffer(1, 64), 0);
    std::vector<SOUNDBUFFER*> sounds;
    for (int i = 0; i < 8; ++i) {
        // Buffer i has 500 + 37i frames if stereo, or twice as many if mono. Its samples lie in
        // [-30000, 29999], and its rate is 48000 or 22050 + 1000i.
        std::vector<int> samples(2 * (500 + 37 * i));
        for (std::size_t s = 0; s < samples.size(); ++s) samples[s] = static_cast<int>((s * 977 + i * 131) % 60000) - 30000;
        sounds.push_back(Make16(i % 2 + 1, i % 3 == 0 ? 48000 : 22050 + 1000 * i, samples));
    }

    std::atomic<bool> stop{false};
    std::atomic<int> mixes{0};
    std::atomic<bool> failed{false};
    std::thread mixer([&] {
        std::vector<float> out(2 * 310);
        // frames = frames % 290 + 13 cycles through 13..302, which always fits the 310-frame
        // output and often exceeds the 64 frames set up.
        std::uint32_t frames = 17;
        while (!stop.load() && !failed.load()) {
            if (MixSoundBuffers(out.data(), out.data() + 1, 8, frames) != 0) failed.store(true);
            for (std::uint32_t i = 0; i < 2 * frames; ++i)
                if (!(std::fabs(out[i]) <= 1.0001f)) failed.store(true);
            frames = frames % 290 + 13;  // now and then more than the mix buffer holds
            mixes.fetch_add(1);
        }
    });

    // A fixed seed makes the sequence of control calls the same on every run.
    std::mt19937 random(59);
    // The loop runs at least 20000 steps and until 200 mixes have run, unless the mixer thread
    // reports a failure first.
    for (int step = 0; (step < 20000 || mixes.load() < 200) && !failed.load(); ++step) {
        SOUNDBUFFER* b = sounds[random() % sounds.size()];
        switch (random() % 9) {
            case 0: PlaySoundBuffer(b, static_cast<int>(random() % 2)); break;
            case 1: StopSoundBuffer(b, 0); break;
            case 2: SetSoundBufferVolume(b, -static_cast<int>(random() % 3000)); break;
            case 3: SetSoundBufferPan(b, static_cast<int>(random() % 20001) - 10000); break;
            // Rate 0 returns the buffer to its data's rate; 20000 and 40000 turn resampling on.
            case 4: SetSoundBufferFrequency(b, static_cast<int>(random() % 3) * 20000); break;
            // Offsets up to 599 frames can lie past the end of the shorter buffers; those calls
            // are refused and their results ignored.
            case 5: SetSoundBufferPosition(b, static_cast<std::int64_t>(random() % 600) * b->format.nBlockAlign); break;
            case 6: IsSoundBufferPlaying(b); break;
            case 7: {
                std::int64_t play = 0, write = 0;
                GetSoundBufferPosition(b, &play, &write);
                // Even while another thread mixes, the play position must not pass the data's size
                // in bytes.
                EXPECT_LE(play, static_cast<std::int64_t>(b->sampleCount) * b->format.nBlockAlign);
                break;
            }
            default: {
                // Release and re-create from a duplicate, as handles come and go.
                SOUNDBUFFER* other = sounds[(random() % sounds.size())];
                // The same record is skipped, since releasing it first would leave nothing to copy
                // from.
                if (other != b) {
                    ReleaseSoundBuffer(b);
                    ASSERT_EQ(DuplicateSoundBuffer(b, other, 0), 0);
                }
                break;
            }
        }
    }
    stop.store(true);
    mixer.join();
    EXPECT_FALSE(failed.load());
    // The buffers are stopped after the mixer thread has joined. The list must then hold only its
    // sentinels.
    for (SOUNDBUFFER* b : sounds) StopSoundBuffer(b, 0);
    EXPECT_EQ(MixerPlayList.Head.Next, &MixerPlayList.Tail);
}

}  // namespace
