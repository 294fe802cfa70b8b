// The process's one OpenGL 3.3 core context: on an SDL window, or on EGL's surfaceless platform for headless runs.
#include "Platform/Win32/gl/GlCore.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Platform/Win32/gl/GlCoreProbe.h"
#include "Platform/Win32/gl/GlStateShadow.h"

namespace Win32::Gl {

namespace {

struct PresentImage {
    GLuint Texture = 0;
    GLuint Framebuffer = 0;
    int Width = 0, Height = 0;
};

struct State {
    bool Live = false;
    bool Offscreen = false;
    SDL_GLContext SdlContext = nullptr;
    SDL_Window* Window = nullptr;
    EGLDisplay Display = EGL_NO_DISPLAY;
    EGLContext EglContext = EGL_NO_CONTEXT;
    Functions Table{};
    std::map<const void*, PresentImage> Images;  // offscreen presents, one per window
    std::string Refused;                          // the renderer text of a rasteriser given back
    bool JudgeOffscreen = false;                  // tests: offscreen contexts are judged as windows' are
};

// Read by WindowsOfferGl on any thread: set once a rasteriser was given back.
std::atomic<bool> g_refused{false};
// Cleared while the library's settings ask for the software renderer.
std::atomic<bool> g_windowsWantGl{true};

State& S() {
    static State state;
    return state;
}

using Loader = void* (*)(const char* name);

bool LoadTable(Functions* table, Loader load) {
    bool complete = true;
#define RAZOD_GL_FUNCTION(type, name)                                  \
    table->name = reinterpret_cast<type>(load(#name));                 \
    if (table->name == nullptr) complete = false;
#include "Platform/Win32/gl/GlFunctionList.inc"
#undef RAZOD_GL_FUNCTION
    return complete;
}

void* LoadFromEgl(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }
void* LoadFromSdl(const char* name) { return SDL_GL_GetProcAddress(name); }

// llvmpipe allocates and frees its scene state at every draw-state change; with glibc's default trimming each
// change gives the memory back and page-faults it in again (tens of milliseconds a frame). Keep it.
void KeepFreedMemory() {
    static bool done = false;
    if (done) return;
    done = true;
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

// Mesa's software rasteriser spreads each scene over one thread per processor, and this runtime's frames are
// small (a 640 x 480 screen, a few dozen draws, a copy and a present): waking and joining eight threads for each of
// a frame's scenes cost more than the drawing they share. Two threads keep the frame pace at about three quarters
// of the processor time. Set before main, while the process has one thread (the variable is read when the
// rasteriser starts; hardware drivers never read it); a value already in the environment stays.
const bool g_rasteriserThreads = [] {
    if (std::getenv("LP_NUM_THREADS") == nullptr && sysconf(_SC_NPROCESSORS_ONLN) > 2)
        setenv("LP_NUM_THREADS", "2", 0);
    return true;
}();

bool CreateOffscreen(State& s) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) return false;
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return false;
    if (!eglInitialize(display, nullptr, nullptr)) return false;
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    EGLContext context = EGL_NO_CONTEXT;
    if (eglBindAPI(EGL_OPENGL_API))
        context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
        eglTerminate(display);
        return false;
    }
    s.Display = display;
    s.EglContext = context;
    s.Offscreen = true;
    if (!LoadTable(&s.Table, LoadFromEgl)) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
        eglTerminate(display);
        s.Display = EGL_NO_DISPLAY;
        s.EglContext = EGL_NO_CONTEXT;
        return false;
    }
    return true;
}

bool CreateOnWindow(State& s, SDL_Window* window) {
    if (window == nullptr || (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) return false;
    s.SdlContext = context;
    s.Window = window;
    s.Offscreen = false;
    if (!LoadTable(&s.Table, LoadFromSdl)) {
        SDL_GL_DeleteContext(context);
        s.SdlContext = nullptr;
        s.Window = nullptr;
        return false;
    }
    return true;
}

// Destroys the context being made or live (the entry-point table goes with it). The EGL display stays
// initialised: ending it would unload the driver, whose blocks the leak checker then can no longer put a name to.
void DestroyContext(State& s) {
    if (s.Offscreen) {
        eglMakeCurrent(s.Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(s.Display, s.EglContext);
        eglReleaseThread();
        s.Display = EGL_NO_DISPLAY;
        s.EglContext = EGL_NO_CONTEXT;
    } else {
        SDL_GL_DeleteContext(s.SdlContext);
        s.SdlContext = nullptr;
        s.Window = nullptr;
    }
    s.Table = Functions{};
}

// From now on no GL is offered: `renderer` names the software rasteriser given back.
void Refuse(State& s, const char* renderer) {
    s.Refused = renderer;
    g_refused = true;
    std::fprintf(stderr,
                 "OpenGL renderer \"%s\" is a software rasteriser: the game draws with its software renderer "
                 "(RAZOD_GL=window draws through this rasteriser)\n",
                 s.Refused.c_str());
    std::fflush(stderr);
}

// A new context on a software rasteriser is given back when RAZOD_GL is unset (and, for tests, offscreen when
// asked): true when it was.
bool GiveBackSoftwareRasteriser(State& s, Mode mode) {
    if (mode == Mode::Window ? AnyRasteriserRequested() : !s.JudgeOffscreen) return false;
    const auto* renderer = reinterpret_cast<const char*>(s.Table.glGetString(GL_RENDERER));
    if (!IsSoftwareRasteriser(renderer)) return false;
    const std::string name = renderer;
    Shadow().Forget();
    DestroyContext(s);
    Refuse(s, name.c_str());
    return true;
}

// The rasteriser probe (BeginRendererProbe): started at most once until Release, its answer taken by the first
// window that would carry GL.
struct Probe {
    std::mutex Lock;
    std::condition_variable Finished;
    bool Started = false, Done = false, Taken = false;
    std::optional<std::string> Renderer;
    std::thread Thread;
    // A process that ends before any window asked lets the probe finish first.
    ~Probe() {
        if (Thread.joinable()) Thread.join();
    }
};

Probe& TheProbe() {
    static Probe probe;
    return probe;
}

// The probe's answer once it has finished (waiting for it), the first time it is asked for; nothing otherwise.
std::optional<std::string> TakeProbeAnswer() {
    Probe& probe = TheProbe();
    std::unique_lock<std::mutex> hold(probe.Lock);
    if (!probe.Started || probe.Taken) return std::nullopt;
    probe.Finished.wait(hold, [&probe] { return probe.Done; });
    probe.Taken = true;
    return probe.Renderer;
}

// Whether SDL's video runs on its X11 driver.
bool OnX11() {
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) != 0 ? SDL_GetCurrentVideoDriver() : nullptr;
    return driver != nullptr && std::strcmp(driver, "x11") == 0;
}

// Waits for a running probe and forgets it (Release).
void ForgetProbe() {
    Probe& probe = TheProbe();
    if (probe.Thread.joinable()) probe.Thread.join();
    std::lock_guard<std::mutex> hold(probe.Lock);
    probe.Started = probe.Done = probe.Taken = false;
    probe.Renderer.reset();
}

}  // namespace

bool IsSoftwareRasteriser(const char* renderer) {
    if (renderer == nullptr) return false;
    std::string name;
    for (const char* c = renderer; *c != 0; ++c) name += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    // Hardware drivers built on LLVM name "LLVM" too, never these.
    static constexpr const char* kSoftware[] = {"llvmpipe",        "softpipe",          "swrast",
                                                "software rasterizer", "software renderer", "swiftshader",
                                                "lavapipe",        "basic render driver", "gdi generic"};
    for (const char* part : kSoftware)
        if (name.find(part) != std::string::npos) return true;
    // The older LLVM rasteriser names itself "SWR" followed by its LLVM version.
    return name == "swr" || name.rfind("swr ", 0) == 0;
}

const char* RefusedRenderer() {
    const State& s = S();
    return g_refused ? s.Refused.c_str() : nullptr;
}

bool AnyRasteriserRequested() {
    const char* value = std::getenv("RAZOD_GL");
    return value != nullptr && std::strcmp(value, "window") == 0;
}

void Test_JudgeOffscreenRenderer(bool refuse) { S().JudgeOffscreen = refuse; }

Mode RequestedMode() {
    const char* value = std::getenv("RAZOD_GL");
    if (value == nullptr || *value == 0 || std::strcmp(value, "window") == 0) return Mode::Window;
    if (std::strcmp(value, "offscreen") == 0) return Mode::Offscreen;
    return Mode::None;
}

void SetWindowsWantGl(bool wanted) { g_windowsWantGl = wanted; }

void BeginRendererProbe() {
    if (RequestedMode() != Mode::Window || AnyRasteriserRequested() || g_refused || !g_windowsWantGl) return;
    // Only where SDL's windows take their GL from GLX on the same display, with the library it loads by default.
    // Before SDL's video starts, where it can only take X11 (asked for by name, or the one display there is);
    // WindowsOfferGl checks the driver it did take.
    if (SDL_GetHintBoolean(SDL_HINT_VIDEO_X11_FORCE_EGL, SDL_FALSE) || SDL_getenv("SDL_OPENGL_LIBRARY") != nullptr)
        return;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        if (!OnX11()) return;
    } else {
        const char* requested = SDL_getenv("SDL_VIDEODRIVER");
        const char* display = SDL_getenv("DISPLAY");
        const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
        if ((requested != nullptr && *requested != 0 && std::strcmp(requested, "x11") != 0) || display == nullptr ||
            *display == 0 || (wayland != nullptr && *wayland != 0))
            return;
    }
    Probe& probe = TheProbe();
    std::lock_guard<std::mutex> hold(probe.Lock);
    if (probe.Started) return;
    probe.Started = true;
    probe.Thread = std::thread([&probe] {
        std::optional<std::string> renderer = AskX11Renderer();
        std::lock_guard<std::mutex> done(probe.Lock);
        probe.Renderer = std::move(renderer);
        probe.Done = true;
        probe.Finished.notify_all();
    });
}

bool WindowsOfferGl() {
    if (RequestedMode() != Mode::Window || g_refused || !g_windowsWantGl) return false;
    if (std::optional<std::string> renderer = TakeProbeAnswer();
        renderer && !AnyRasteriserRequested() && OnX11() && IsSoftwareRasteriser(renderer->c_str())) {
        Refuse(S(), renderer->c_str());
        return false;
    }
    // Windows may be made on any thread: the driver is asked once (the dummy driver, for one, has no GL).
    static std::once_flag asked;
    static bool loadable = false;
    std::call_once(asked, [] { loadable = SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_GL_LoadLibrary(nullptr) == 0; });
    return loadable;
}

const Functions* Acquire(SDL_Window* window) {
    State& s = S();
    if (s.Live) {
        if (!s.Offscreen && window != nullptr && window != s.Window && SDL_GL_MakeCurrent(window, s.SdlContext) == 0)
            s.Window = window;
        return &s.Table;
    }
    const Mode mode = RequestedMode();
    if (mode == Mode::None || g_refused) return nullptr;
    KeepFreedMemory();
    s.Live = mode == Mode::Offscreen ? CreateOffscreen(s) : CreateOnWindow(s, window);
    if (s.Live && GiveBackSoftwareRasteriser(s, mode)) s.Live = false;
    return s.Live ? &s.Table : nullptr;
}

const Functions* Current() { return S().Live ? &S().Table : nullptr; }

bool IsOffscreen() { return S().Live && S().Offscreen; }

void SwapWindow(SDL_Window* window) {
    State& s = S();
    if (s.Live && !s.Offscreen && window != nullptr) SDL_GL_SwapWindow(window);
}

GLuint BeginPresent(SDL_Window* window, const void* key, int width, int height) {
    State& s = S();
    if (!s.Live) return 0;
    if (!s.Offscreen) {
        if (window != nullptr && window != s.Window && SDL_GL_MakeCurrent(window, s.SdlContext) == 0) s.Window = window;
        return 0;
    }
    const Functions& gl = s.Table;
    PresentImage& image = s.Images[key];
    if (image.Framebuffer == 0) {
        gl.glGenTextures(1, &image.Texture);
        gl.glGenFramebuffers(1, &image.Framebuffer);
    }
    if (image.Width != width || image.Height != height) {
        Shadow().BindTextureForEdit(GL_TEXTURE_2D, image.Texture);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        Shadow().BindFramebuffer(GL_FRAMEBUFFER, image.Framebuffer);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, image.Texture, 0);
        image.Width = width;
        image.Height = height;
    }
    return image.Framebuffer;
}

bool ReadPresented(const void* key, int* width, int* height, std::vector<std::uint32_t>* pixels) {
    State& s = S();
    auto found = s.Images.find(key);
    if (!s.Live || found == s.Images.end()) return false;
    const Functions& gl = s.Table;
    const PresentImage& image = found->second;
    *width = image.Width;
    *height = image.Height;
    std::vector<std::uint32_t> bottomUp(static_cast<std::size_t>(image.Width) * image.Height);
    Shadow().BindFramebuffer(GL_READ_FRAMEBUFFER, image.Framebuffer);
    gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glReadPixels(0, 0, image.Width, image.Height, GL_BGRA, GL_UNSIGNED_BYTE, bottomUp.data());
    // A window shows its framebuffer's last row at the top: hand the rows over top-down.
    pixels->resize(bottomUp.size());
    for (int y = 0; y < image.Height; ++y)
        std::memcpy(pixels->data() + static_cast<std::size_t>(y) * image.Width,
                    bottomUp.data() + static_cast<std::size_t>(image.Height - 1 - y) * image.Width,
                    sizeof(std::uint32_t) * image.Width);
    return true;
}

void Release() {
    State& s = S();
    ForgetProbe();
    g_refused = false;
    s.Refused.clear();
    if (!s.Live) return;
    for (auto& [key, image] : s.Images) {
        Shadow().DeleteFramebuffer(image.Framebuffer);
        Shadow().DeleteTexture(image.Texture);
    }
    s.Images.clear();
    Shadow().Forget();
    DestroyContext(s);
    s.Live = false;
}

}  // namespace Win32::Gl
