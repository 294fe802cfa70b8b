// The OpenGL 3.3 core context that the Direct3D stand-ins draw with: on the SDL window, or offscreen on EGL.
//
// RAZOD_GL chooses how GL is offered: unset makes a context on an SDL window when the video driver offers GL and
// draws on hardware; "window" makes one on any driver, a software rasteriser too; "offscreen" makes one on EGL's
// surfaceless platform (nothing is shown; presents land in a framebuffer object per window that tests read back);
// "none" offers no GL at all. Unset, a context whose renderer is a software rasteriser (one that draws on the
// processor) is given back at once and no GL is offered for the rest of the process: the Direct3D stand-ins then
// find no adapter, and the library's software renderer, which costs a fraction of what the same frames cost
// through such a rasteriser, draws. One line on the standard error names the rasteriser. When a rasteriser probe
// has begun (GlWindows.h), its answer comes before the first window is made, which then carries no GL when the
// answer is a software rasteriser. There is one context for the process, made on first need and current on the
// main thread only; every call here is for the main thread.
// The entry points are loaded by name when the context is made: a missing one fails the creation.
//
// Windows are made GL-capable (WindowsOfferGl) whenever the driver offers GL and windows want it (GlWindows.h), so
// that a device can later be made on any of them; the software present keeps working on such windows.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>
#include <vector>

#include "Platform/Win32/WinTypes.h"
#include "Platform/Win32/gl/GlWindows.h"

struct SDL_Window;

namespace Win32::Gl {

enum class Mode { Window, Offscreen, None };

// The mode RAZOD_GL asks for (read each time; tests switch it before the first context).
Mode RequestedMode();
// Whether RAZOD_GL asks for GL on any driver ("window"): a software rasteriser is then kept.
bool AnyRasteriserRequested();
// Whether a new SDL window should carry the GL flag: window mode, windows that want GL, a video driver that loads
// GL, and no rasteriser given back yet. The driver is loaded by the first call that gets this far.
bool WindowsOfferGl();
// Whether a GL_RENDERER text names a software rasteriser: Mesa's llvmpipe, softpipe and swrast (and the drivers
// layered on them), SwiftShader, the basic render driver of a machine without a graphics driver, and the like.
bool IsSoftwareRasteriser(const char* renderer);
// The GL_RENDERER text of the rasteriser that was given back, or null when none was.
const char* RefusedRenderer();

// The GL entry points of the context.
struct Functions {
#define RAZOD_GL_FUNCTION(type, name) type name;
#include "Platform/Win32/gl/GlFunctionList.inc"
#undef RAZOD_GL_FUNCTION
};

// Makes the context on first call (on `window` in window mode; the window is ignored offscreen) and makes it
// current; null when GL is not offered or fails. Later calls return the same table and make the context
// current again on the window given (or keep it as it is with a null window).
const Functions* Acquire(SDL_Window* window);
// The table of the live context, or null before Acquire succeeded.
const Functions* Current();
// Whether the context is offscreen (presents go to framebuffer objects, never to a window).
bool IsOffscreen();
// The framebuffer a present draws into, bottom row first: the window's own (0, made current on it) in window
// mode; offscreen, a framebuffer object kept for `key` (the window) and sized width x height.
GLuint BeginPresent(SDL_Window* window, const void* key, int width, int height);
// Shows the default framebuffer of the window (window mode only).
void SwapWindow(SDL_Window* window);
// Offscreen: the last present made for `key`, rows top-down as a window shows them, 0xAARRGGBB. False when none.
bool ReadPresented(const void* key, int* width, int* height, std::vector<std::uint32_t>* pixels);
// Destroys the context (for tests and shut-down) and forgets a rasteriser given back; the next Acquire makes a
// new one.
void Release();
// Tests: the offscreen context is judged as an unset RAZOD_GL judges a window's (a software rasteriser is given
// back) while `refuse` holds. Call with no context live (after Release); the refusal lasts until Release.
void Test_JudgeOffscreenRenderer(bool refuse);

}  // namespace Win32::Gl
