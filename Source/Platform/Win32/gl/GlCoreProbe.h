// Asking an X11 display's GL driver which rasteriser it draws with, without a window: GLX on a connection of its
// own; Mesa's drivers name their device without a context, others answer through a legacy context on a 1 x 1
// pixel buffer, GL_RENDERER read and everything given back. The GL and X libraries are opened by name and stay
// open (the driver stays loaded for the contexts made later). Any thread.
#pragma once

#include <optional>
#include <string>

namespace Win32::Gl {

// The GL_RENDERER text of the display named by DISPLAY, or nothing when GLX cannot answer (no display, no GLX, no
// pixel-buffer configuration, a failed context).
std::optional<std::string> AskX11Renderer();

}  // namespace Win32::Gl
