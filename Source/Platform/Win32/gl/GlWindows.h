// Whether the windows made from now on may carry GL: the part of the GL core that the game library steers before
// it makes its window. A window that carries GL loads the GL driver when it is made (to pick its visual), which on
// a machine without a graphics processor is the larger part of a start; the library turns it off when its settings
// ask for the software renderer, which makes no device on any window.
#pragma once

namespace Win32::Gl {

// Wanted until set otherwise; read by WindowsOfferGl (GlCore.h) on any thread.
void SetWindowsWantGl(bool wanted);

// Once the settings are known to want hardware drawing: with RAZOD_GL unset and windows that want GL on an X11
// display (SDL's video on its X11 driver, or not started yet where X11 is all it can take), starts asking the
// display's GL driver for its renderer on a thread and a connection of its own (AskX11Renderer), so that the driver
// loads while start-up goes on. The first window that would carry GL waits for the answer: on X11, a software
// rasteriser is given back then, and the window is made without GL (nor the driver loaded for it). Other answers,
// or none, leave windows as they are. Main thread; once a process (until Release).
void BeginRendererProbe();

}  // namespace Win32::Gl
