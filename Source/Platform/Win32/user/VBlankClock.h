// The vertical-blank clock of displays that give no blank signal (a GL driver without a swap interval, Xvfb,
// no display at all): the blank is taken to fall on every tick of the display's refresh rate.
#pragma once

#include <cstdint>

namespace Win32 {

// The refresh rate of the first display in hertz, 60 when the video layer does not tell.
int VBlankClock_RefreshRate();
// Sleeps until the next tick of that rate (ticks counted from the steady clock's epoch). Any thread.
void VBlankClock_WaitForNextTick();
// A picture presented now with `interval` (1 or more) ticks after the previous one, which is shown at *shownAt
// (steady-clock nanoseconds, 0 before the first): it is shown at the first tick after now and not before that
// interval, and like a flip queue of one frame the call sleeps only while the picture would be shown more than
// one tick from now. *shownAt becomes the tick it is shown at. Any thread.
void VBlankClock_QueuePresent(std::int64_t* shownAt, unsigned interval);

}  // namespace Win32
