// The GLX question of the rasteriser probe.
#include "Platform/Win32/gl/GlCoreProbe.h"

#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstring>

namespace Win32::Gl {

namespace {

// The GLX and Xlib entry points the probe calls, each filled from dlsym by Load; Ask and
// AskX11Renderer run only after Load has resolved every one of them.
struct Glx {
    Display* (*OpenDisplay)(const char*);
    int (*CloseDisplay)(Display*);
    int (*Free)(void*);
    GLXFBConfig* (*ChooseFBConfig)(Display*, int, const int*, int*);
    GLXContext (*CreateNewContext)(Display*, GLXFBConfig, int, GLXContext, Bool);
    GLXPbuffer (*CreatePbuffer)(Display*, GLXFBConfig, const int*);
    Bool (*MakeContextCurrent)(Display*, GLXDrawable, GLXDrawable, GLXContext);
    void (*DestroyPbuffer)(Display*, GLXPbuffer);
    void (*DestroyContext)(Display*, GLXContext);
    const GLubyte* (*GetString)(GLenum);
    const char* (*QueryExtensionsString)(Display*, int);
    void* (*GetProcAddress)(const GLubyte*);
};

// Casts whatever dlsym finds for `name` to the field's function-pointer type and reports false
// when the library has no such symbol, so a missing entry point stops Load rather than failing at
// its first call.
template <typename Function>
bool Resolve(void* library, const char* name, Function* out) {
    *out = reinterpret_cast<Function>(dlsym(library, name));
    return *out != nullptr;
}

// The libraries that SDL opens for the same display (it finds them open then).
bool Load(Glx* glx) {
    // RTLD_NOW resolves the library's symbols at load and RTLD_LOCAL keeps them out of the global
    // namespace, so they are reached only through the pointers taken here; neither handle is
    // closed.
    void* gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (gl == nullptr || x11 == nullptr) return false;
    // The && chain stops at the first symbol not found and Load then reports false, so every
    // pointer is required, the context path's too, even where Mesa's query would answer first.
    return Resolve(x11, "XOpenDisplay", &glx->OpenDisplay) && Resolve(x11, "XCloseDisplay", &glx->CloseDisplay) &&
           Resolve(x11, "XFree", &glx->Free) && Resolve(gl, "glXChooseFBConfig", &glx->ChooseFBConfig) &&
           Resolve(gl, "glXCreateNewContext", &glx->CreateNewContext) &&
           Resolve(gl, "glXCreatePbuffer", &glx->CreatePbuffer) &&
           Resolve(gl, "glXMakeContextCurrent", &glx->MakeContextCurrent) &&
           Resolve(gl, "glXDestroyPbuffer", &glx->DestroyPbuffer) &&
           Resolve(gl, "glXDestroyContext", &glx->DestroyContext) && Resolve(gl, "glGetString", &glx->GetString) &&
           Resolve(gl, "glXQueryExtensionsString", &glx->QueryExtensionsString) &&
           Resolve(gl, "glXGetProcAddressARB", &glx->GetProcAddress);
}

// True when `name` is a whole entry of a space-separated list, not the front or tail of a longer
// one. With list "GLX_A_x GLX_A" and name "GLX_A", the first hit is followed by '_' and skipped,
// the scan moves on `length` characters, and the second hit, after a space and ending the string,
// matches. A null list gives false.
bool HasExtension(const char* list, const char* name) {
    const std::size_t length = std::strlen(name);
    for (const char* at = list; at != nullptr && (at = std::strstr(at, name)) != nullptr; at += length)
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == 0)) return true;
    return false;
}

// Mesa's drivers name their device without a context, by the text GL_RENDERER gives (the driver is loaded for
// the question all the same); nothing from a driver that cannot.
std::optional<std::string> AskWithoutContext(const Glx& glx, Display* display) {
    // The default screen's extension string must list the query before its entry point is looked
    // up.
    if (!HasExtension(glx.QueryExtensionsString(display, DefaultScreen(display)), "GLX_MESA_query_renderer"))
        return std::nullopt;
    const auto query = reinterpret_cast<PFNGLXQUERYRENDERERSTRINGMESAPROC>(
        glx.GetProcAddress(reinterpret_cast<const GLubyte*>("glXQueryRendererStringMESA")));
    // Asks renderer 0 of the default screen; a null entry point and a null answer both end up as
    // no answer below.
    const char* name = query != nullptr ? query(display, DefaultScreen(display), 0, GLX_RENDERER_DEVICE_ID_MESA) : nullptr;
    // An empty name counts as no answer, so Ask goes on to make a context.
    if (name == nullptr || *name == 0) return std::nullopt;
    return std::string(name);
}

std::optional<std::string> Ask(const Glx& glx, Display* display) {
    if (std::optional<std::string> named = AskWithoutContext(glx, display)) return named;
    // Every driver names itself the same in any context: a legacy one asks for no version the driver could refuse.
    const int wanted[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None};
    int count = 0;
    // Any pixel-buffer-capable RGBA configuration will do, since the renderer text does not depend
    // on which.
    GLXFBConfig* configs = glx.ChooseFBConfig(display, DefaultScreen(display), wanted, &count);
    // No list means nothing to try; a list with a zero count is still given back with XFree below.
    if (configs == nullptr) return std::nullopt;
    std::optional<std::string> renderer;
    if (count > 0) {
        // A direct (True) context on the first configuration, sharing with none; a null context
        // skips the buffer and the current steps.
        GLXContext context = glx.CreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
        const int size[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
        // A 1 x 1 pbuffer is the smallest drawable the context can be made current on, and
        // glGetString answers only with a current context.
        GLXPbuffer buffer = context != nullptr ? glx.CreatePbuffer(display, configs[0], size) : 0;
        if (buffer != 0 && glx.MakeContextCurrent(display, buffer, buffer, context)) {
            // The text is copied into the string here, while the context is still current, because
            // the pointer belongs to that context.
            if (const GLubyte* text = glx.GetString(GL_RENDERER)) renderer = reinterpret_cast<const char*>(text);
            // Made not current before the pbuffer and the context are destroyed, so neither is
            // current when it goes.
            glx.MakeContextCurrent(display, None, None, nullptr);
        }
        // Each teardown runs only for what was made, so a failure part way through leaves nothing
        // behind.
        if (buffer != 0) glx.DestroyPbuffer(display, buffer);
        if (context != nullptr) glx.DestroyContext(display, context);
    }
    // The configuration list is given back whatever happened in between.
    glx.Free(configs);
    return renderer;
}

}  // namespace

// Load the entry points, open a connection of its own, ask, close the connection; any failed step
// gives nothing.
std::optional<std::string> AskX11Renderer() {
    Glx glx{};
    if (!Load(&glx)) return std::nullopt;
    // A null name makes Xlib connect to the display named by the DISPLAY environment variable.
    Display* display = glx.OpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    std::optional<std::string> renderer = Ask(glx, display);
    // Only the connection is closed; the text is already copied into `renderer`, and the libraries
    // stay loaded.
    glx.CloseDisplay(display);
    return renderer;
}

}  // namespace Win32::Gl
