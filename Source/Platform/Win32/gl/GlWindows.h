// Whether the windows made from now on may carry GL: the part of the GL core that the game library steers before
// it makes its window. A window that carries GL loads the GL driver when it is made (to pick its visual), which on
// a machine without a graphics processor is the larger part of a start; the library turns it off when its settings
// ask for the software renderer, which makes no device on any window.
#pragma once

namespace Win32::Gl {

// Wanted until set otherwise; read by WindowsOfferGl (GlCore.h) on any thread.
void SetWindowsWantGl(bool wanted);

}  // namespace Win32::Gl
