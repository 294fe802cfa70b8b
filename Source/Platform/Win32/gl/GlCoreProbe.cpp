// The GLX question of the rasteriser probe.
#include "Platform/Win32/gl/GlCoreProbe.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

namespace Win32::Gl {

namespace {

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
};

template <typename Function>
bool Resolve(void* library, const char* name, Function* out) {
    *out = reinterpret_cast<Function>(dlsym(library, name));
    return *out != nullptr;
}

// The libraries that SDL opens for the same display (it finds them open then).
bool Load(Glx* glx) {
    void* gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (gl == nullptr || x11 == nullptr) return false;
    return Resolve(x11, "XOpenDisplay", &glx->OpenDisplay) && Resolve(x11, "XCloseDisplay", &glx->CloseDisplay) &&
           Resolve(x11, "XFree", &glx->Free) && Resolve(gl, "glXChooseFBConfig", &glx->ChooseFBConfig) &&
           Resolve(gl, "glXCreateNewContext", &glx->CreateNewContext) &&
           Resolve(gl, "glXCreatePbuffer", &glx->CreatePbuffer) &&
           Resolve(gl, "glXMakeContextCurrent", &glx->MakeContextCurrent) &&
           Resolve(gl, "glXDestroyPbuffer", &glx->DestroyPbuffer) &&
           Resolve(gl, "glXDestroyContext", &glx->DestroyContext) && Resolve(gl, "glGetString", &glx->GetString);
}

std::optional<std::string> Ask(const Glx& glx, Display* display) {
    // Every driver names itself the same in any context: a legacy one asks for no version the driver could refuse.
    const int wanted[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None};
    int count = 0;
    GLXFBConfig* configs = glx.ChooseFBConfig(display, DefaultScreen(display), wanted, &count);
    if (configs == nullptr) return std::nullopt;
    std::optional<std::string> renderer;
    if (count > 0) {
        GLXContext context = glx.CreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
        const int size[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
        GLXPbuffer buffer = context != nullptr ? glx.CreatePbuffer(display, configs[0], size) : 0;
        if (buffer != 0 && glx.MakeContextCurrent(display, buffer, buffer, context)) {
            if (const GLubyte* text = glx.GetString(GL_RENDERER)) renderer = reinterpret_cast<const char*>(text);
            glx.MakeContextCurrent(display, None, None, nullptr);
        }
        if (buffer != 0) glx.DestroyPbuffer(display, buffer);
        if (context != nullptr) glx.DestroyContext(display, context);
    }
    glx.Free(configs);
    return renderer;
}

}  // namespace

std::optional<std::string> AskX11Renderer() {
    Glx glx{};
    if (!Load(&glx)) return std::nullopt;
    Display* display = glx.OpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    std::optional<std::string> renderer = Ask(glx, display);
    glx.CloseDisplay(display);
    return renderer;
}

}  // namespace Win32::Gl
