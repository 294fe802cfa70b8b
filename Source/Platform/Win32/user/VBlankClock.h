// The vertical-blank clock of displays that give no blank signal (a GL driver without a swap interval, Xvfb,
// no display at all): the blank is taken to fall on every tick of the display's refresh rate.
#pragma once

namespace Win32 {

// The refresh rate of the first display in hertz, 60 when the video layer does not tell.
int VBlankClock_RefreshRate();
// Sleeps until the next tick of that rate (ticks counted from the steady clock's epoch). Any thread.
void VBlankClock_WaitForNextTick();

}  // namespace Win32
