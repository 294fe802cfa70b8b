// The vertical-blank clock: sleeps to the next tick of the display's refresh rate.
#include "Platform/Win32/user/VBlankClock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "Platform/Win32/user/SdlVideo.h"

namespace Win32 {

int VBlankClock_RefreshRate() {
    if (Sdl::VideoStarted()) {
        SDL_DisplayMode mode;
        // Display 0 is asked only once the SDL video layer has started; a failed query or a rate
        // of 0 or less falls through to 60.
        if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
    }
    return 60;
}

void VBlankClock_WaitForNextTick() {
    using Clock = std::chrono::steady_clock;
    // Whole nanoseconds per tick, remainder dropped: 60 Hz gives 16,666,666 ns.
    const auto period = std::chrono::nanoseconds(1000000000LL / VBlankClock_RefreshRate());
    const auto now = Clock::now().time_since_epoch();
    // Dividing the durations rounds down to the tick that now lies in, so adding one gives the
    // first boundary strictly after now, even when now falls exactly on a tick.
    const auto next = (now / period + 1) * period;
    std::this_thread::sleep_until(Clock::time_point(std::chrono::duration_cast<Clock::duration>(next)));
}

void VBlankClock_QueuePresent(std::int64_t* shownAt, unsigned interval) {
    using Clock = std::chrono::steady_clock;
    const std::int64_t period = 1000000000LL / VBlankClock_RefreshRate();
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    const std::int64_t nextTick = (now / period + 1) * period;
    // With a 16 ms period, now 100, previous shown at 112 and interval 2: nextTick 112, shown 144,
    // release 128, so the call sleeps until 128.
    const std::int64_t shown = std::max(nextTick, *shownAt + static_cast<std::int64_t>(interval) * period);
    const std::int64_t release = shown - period;
    if (release > now)
        std::this_thread::sleep_until(
            Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(release))));
    *shownAt = shown;
}

}  // namespace Win32
