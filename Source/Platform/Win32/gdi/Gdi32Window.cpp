// Window device contexts over SDL: each window's canvas (renderer and streaming texture), PatBlt and stock objects.
#include "Platform/Win32/gdi/Gdi32Window.h"

#include <cstring>
#include <map>
#include <mutex>

#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/user/SdlVideo.h"

namespace Win32 {

namespace {

struct Canvas {
    SDL_Renderer* Renderer = nullptr;
    SDL_Texture* Texture = nullptr;
    Uint32 Format = 0;
    int Width = 0, Height = 0;
    bool Drawn = false;    // something was drawn since the last present
    bool Covered = false;  // ... and it covered the whole output
};

// Lock order: a canvas lock first, then the window registry's (Sdl::RegistryLock), never the other way round:
// drawing and presenting hold the canvas while SDL and the registry are asked about the window, so DestroyWindow
// releases the canvas with the registry not held. No window procedure is called with either held.
struct CanvasState {
    std::mutex Lock;
    std::map<HWND, Canvas> Canvases;
};

CanvasState& C() {
    static CanvasState* state = new CanvasState;
    return *state;
}

int s_stockBrushes[6];

// Solid brushes: their colours by handle.
struct BrushState {
    std::mutex Lock;
    std::map<const void*, DWORD> Colors;
};

BrushState& B() {
    static BrushState* state = new BrushState;
    return *state;
}

// Whether a live window can be seen: shown and not minimised, by our record and by SDL's (a window that the
// display unmapped, with or without a window manager, counts as hidden). Call with the registry lock held.
bool Shown(HWND window) {
    if (!window->Visible || window->Minimized) return false;
    return window->Sdl == nullptr || (SDL_GetWindowFlags(window->Sdl) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

// The canvas of a live window, made on first use; null when SDL cannot draw into it. `shown` tells whether the
// window can be seen (neither hidden nor minimised). Call with the canvas lock held (the registry's is taken
// here, after it).
Canvas* CanvasOf(HWND window, bool* shown) {
    std::lock_guard<std::recursive_mutex> registry(Sdl::RegistryLock());
    if (!Sdl::IsLiveLocked(window) || window->Sdl == nullptr || window->GlPresents) return nullptr;
    *shown = Shown(window);
    Canvas& c = C().Canvases[window];
    if (c.Renderer == nullptr) {
        // The software renderer draws into the window as it is and stretches exactly nearest-pixel. A GPU
        // renderer, or a window framebuffer made through one, would make the window again under X11 (and
        // change its id under whoever watches it).
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        c.Renderer = SDL_CreateRenderer(window->Sdl, -1, SDL_RENDERER_SOFTWARE);
        if (c.Renderer == nullptr) {
            C().Canvases.erase(window);
            return nullptr;
        }
        SDL_SetRenderDrawBlendMode(c.Renderer, SDL_BLENDMODE_NONE);
    }
    return &c;
}

// The format the window shows: DIB rows are converted into it once, so the renderer only copies or stretches.
Uint32 WindowFormat(HWND window) {
    const Uint32 format = SDL_GetWindowPixelFormat(window->Sdl);
    if (format == SDL_PIXELFORMAT_UNKNOWN || SDL_ISPIXELFORMAT_INDEXED(format) || SDL_BYTESPERPIXEL(format) < 2)
        return SDL_PIXELFORMAT_RGB888;
    return format;
}

// Clears what a draw will not cover, once per frame.
void BeginDraw(Canvas& c, int x, int y, int w, int h) {
    if (c.Drawn) return;
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(c.Renderer, &ow, &oh);
    c.Covered = x <= 0 && y <= 0 && x + w >= ow && y + h >= oh;
    if (!c.Covered) {
        SDL_SetRenderDrawColor(c.Renderer, 0, 0, 0, 255);
        SDL_RenderClear(c.Renderer);
    }
    c.Drawn = true;
}

Uint32 DibFormat(const BITMAPINFO* info) {
    const BITMAPINFOHEADER& h = info->bmiHeader;
    Uint32 masks[3] = {};
    if (h.biCompression == BI_BITFIELDS) std::memcpy(masks, info->bmiColors, sizeof masks);
    switch (h.biBitCount) {
        case 32:
            if (h.biCompression == BI_RGB) return SDL_PIXELFORMAT_RGB888;
            if (h.biCompression == BI_BITFIELDS) return SDL_MasksToPixelFormatEnum(32, masks[0], masks[1], masks[2], 0);
            return SDL_PIXELFORMAT_UNKNOWN;
        case 24: return h.biCompression == BI_RGB ? SDL_PIXELFORMAT_BGR24 : SDL_PIXELFORMAT_UNKNOWN;
        case 16:
            if (h.biCompression == BI_RGB) return SDL_PIXELFORMAT_RGB555;
            if (h.biCompression == BI_BITFIELDS) return SDL_MasksToPixelFormatEnum(16, masks[0], masks[1], masks[2], 0);
            return SDL_PIXELFORMAT_UNKNOWN;
        default: return SDL_PIXELFORMAT_UNKNOWN;
    }
}

// 16-bit pixels widened to X8R8G8B8 for a stretched draw: each field v of width w becomes floor(v * 255 /
// (2^w - 1)), as the system's renderer widened them when it stretched a 16-bit texture. (Drawn at their own
// size, SDL's converter widens them, as it always did there.)
struct WideningTables {
    std::uint32_t Five[32], Six[64];
    WideningTables() {
        for (std::uint32_t v = 0; v < 32; ++v) Five[v] = v * 255 / 31;
        for (std::uint32_t v = 0; v < 64; ++v) Six[v] = v * 255 / 63;
    }
};

void WidenRow16(const std::uint8_t* from, bool rgb565, std::uint8_t* to, int n) {
    static const WideningTables t;
    for (int x = 0; x < n; ++x) {
        const std::uint32_t v = static_cast<std::uint32_t>(from[2 * x]) | static_cast<std::uint32_t>(from[2 * x + 1]) << 8;
        const std::uint32_t out = rgb565 ? t.Five[v >> 11] << 16 | t.Six[(v >> 5) & 63] << 8 | t.Five[v & 31]
                                         : t.Five[(v >> 10) & 31] << 16 | t.Five[(v >> 5) & 31] << 8 | t.Five[v & 31];
        std::memcpy(to + 4 * x, &out, 4);
    }
}

// `rows` rows of n pixels from a DIB format into the texture's (the same format: copied); false when SDL cannot
// convert between them.
bool ConvertRows(const std::uint8_t* from, int fromPitch, Uint32 fromFormat, std::uint8_t* to, int toPitch,
                 Uint32 toFormat, int n, int rows, bool stretched) {
    if (fromFormat == toFormat) {
        for (int row = 0; row < rows; ++row)
            std::memcpy(to + static_cast<std::ptrdiff_t>(row) * toPitch, from + static_cast<std::ptrdiff_t>(row) * fromPitch,
                        static_cast<std::size_t>(n) * SDL_BYTESPERPIXEL(fromFormat));
        return true;
    }
    if (stretched && toFormat == SDL_PIXELFORMAT_RGB888 &&
        (fromFormat == SDL_PIXELFORMAT_RGB565 || fromFormat == SDL_PIXELFORMAT_RGB555)) {
        for (int row = 0; row < rows; ++row)
            WidenRow16(from + static_cast<std::ptrdiff_t>(row) * fromPitch, fromFormat == SDL_PIXELFORMAT_RGB565,
                       to + static_cast<std::ptrdiff_t>(row) * toPitch, n);
        return true;
    }
    return SDL_ConvertPixels(n, rows, fromFormat, from, fromPitch, toFormat, to, toPitch) == 0;
}

}  // namespace

namespace Sdl {

bool CanvasDrawDib(HWND window, int destX, int destY, int destWidth, int destHeight, int srcX, int srcY,
                   int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info) {
    if (bits == nullptr || info == nullptr || destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || h.biWidth > 0x4000) return false;
    const int dibWidth = h.biWidth, dibHeight = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (dibHeight > 0x4000) return false;
    const Uint32 format = DibFormat(info);
    if (format == SDL_PIXELFORMAT_UNKNOWN) return false;
    // The source rectangle inside the DIB, counted from its top row.
    const long long top = static_cast<long long>(dibHeight) - srcY - srcHeight;
    if (srcX < 0 || top < 0 || static_cast<long long>(srcX) + srcWidth > dibWidth || top + srcHeight > dibHeight)
        return false;
    std::lock_guard<std::mutex> guard(C().Lock);
    bool shown = false;
    Canvas* c = CanvasOf(window, &shown);
    if (c == nullptr) return false;
    if (!shown) return true;  // nothing reaches a window that cannot be seen
    const Uint32 textureFormat = WindowFormat(window);
    if (c->Texture == nullptr || c->Format != textureFormat || c->Width != dibWidth || c->Height != dibHeight) {
        if (c->Texture != nullptr) SDL_DestroyTexture(c->Texture);
        c->Texture = SDL_CreateTexture(c->Renderer, textureFormat, SDL_TEXTUREACCESS_STREAMING, dibWidth, dibHeight);
        if (c->Texture == nullptr) return false;
        SDL_SetTextureScaleMode(c->Texture, SDL_ScaleModeNearest);
        SDL_SetTextureBlendMode(c->Texture, SDL_BLENDMODE_NONE);
        c->Format = textureFormat;
        c->Width = dibWidth;
        c->Height = dibHeight;
    }
    const std::size_t stride = (static_cast<std::size_t>(dibWidth) * h.biBitCount + 31) / 32 * 4;
    const std::size_t pixelBytes = h.biBitCount / 8u;
    const SDL_Rect src{srcX, static_cast<int>(top), srcWidth, srcHeight};
    const auto* base = static_cast<const std::uint8_t*>(bits);
    // The rows go into the texture in one pass, converted on the way when the formats differ.
    void* locked = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(c->Texture, &src, &locked, &pitch) != 0) return false;
    const bool stretched = destWidth != srcWidth || destHeight != srcHeight;
    auto* out = static_cast<std::uint8_t*>(locked);
    bool converted = true;
    if (h.biHeight < 0) {
        converted = ConvertRows(base + stride * static_cast<std::size_t>(top) + pixelBytes * srcX, static_cast<int>(stride),
                                format, out, pitch, textureFormat, srcWidth, srcHeight, stretched);
    } else {
        for (int row = 0; row < srcHeight && converted; ++row) {
            const std::size_t memoryRow = static_cast<std::size_t>(dibHeight - 1 - (top + row));
            converted = ConvertRows(base + stride * memoryRow + pixelBytes * srcX, static_cast<int>(stride), format,
                                    out + static_cast<std::ptrdiff_t>(row) * pitch, pitch, textureFormat, srcWidth, 1,
                                    stretched);
        }
    }
    SDL_UnlockTexture(c->Texture);
    if (!converted) return false;
    BeginDraw(*c, destX, destY, destWidth, destHeight);
    const SDL_Rect dest{destX, destY, destWidth, destHeight};
    return SDL_RenderCopy(c->Renderer, c->Texture, &src, &dest) == 0;
}

bool CanvasFill(HWND window, int x, int y, int width, int height, BYTE value) {
    return CanvasFillColor(window, x, y, width, height, static_cast<DWORD>(value) * 0x010101u);
}

bool CanvasFillColor(HWND window, int x, int y, int width, int height, DWORD color) {
    if (width <= 0 || height <= 0) return false;
    std::lock_guard<std::mutex> guard(C().Lock);
    bool shown = false;
    Canvas* c = CanvasOf(window, &shown);
    if (c == nullptr) return false;
    if (!shown) return true;
    BeginDraw(*c, x, y, width, height);
    SDL_SetRenderDrawColor(c->Renderer, static_cast<Uint8>(color), static_cast<Uint8>(color >> 8),
                           static_cast<Uint8>(color >> 16), 255);
    const SDL_Rect r{x, y, width, height};
    return SDL_RenderFillRect(c->Renderer, &r) == 0;
}

bool BrushColor(HGDIOBJ brush, DWORD* color) {
    if (IsStockBrush(brush)) {
        static const DWORD levels[] = {255, 192, 128, 64, 0};
        const int index = static_cast<int>(static_cast<int*>(brush) - s_stockBrushes);
        if (index == NULL_BRUSH) return false;
        *color = levels[index] * 0x010101u;
        return true;
    }
    std::lock_guard<std::mutex> guard(B().Lock);
    auto it = B().Colors.find(brush);
    if (it == B().Colors.end()) return false;
    *color = it->second;
    return true;
}

bool DeleteSolidBrush(HGDIOBJ brush) {
    std::lock_guard<std::mutex> guard(B().Lock);
    auto it = B().Colors.find(brush);
    if (it == B().Colors.end()) return false;
    B().Colors.erase(it);
    delete static_cast<DWORD*>(brush);
    return true;
}

void CanvasPresent(HWND window) {
    std::lock_guard<std::mutex> guard(C().Lock);
    auto it = C().Canvases.find(window);
    if (it == C().Canvases.end() || !it->second.Drawn) return;
    it->second.Drawn = false;
    bool shown = false;
    {
        std::lock_guard<std::recursive_mutex> registry(Sdl::RegistryLock());
        shown = Sdl::IsLiveLocked(window) && Shown(window);
    }
    if (shown) SDL_RenderPresent(it->second.Renderer);
}

void ReleaseCanvas(HWND window) {
    std::lock_guard<std::mutex> guard(C().Lock);
    auto it = C().Canvases.find(window);
    if (it == C().Canvases.end()) return;
    if (it->second.Texture != nullptr) SDL_DestroyTexture(it->second.Texture);
    if (it->second.Renderer != nullptr) SDL_DestroyRenderer(it->second.Renderer);
    C().Canvases.erase(it);
}

}  // namespace Sdl

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    HWND window = Sdl::WindowOfDc(dc);
    if (window == nullptr || (rop != BLACKNESS && rop != WHITENESS && rop != PATCOPY)) return FALSE;
    BYTE value = rop == WHITENESS ? 255 : 0;
    if (rop == PATCOPY) {
        static const int levels[] = {255, 192, 128, 64, 0};
        const HGDIOBJ brush = Sdl::WindowDcBrush(dc);
        const int index = static_cast<int>(static_cast<int*>(brush) - s_stockBrushes);
        if (index == NULL_BRUSH) return TRUE;  // draws nothing
        value = static_cast<BYTE>(levels[index]);
    }
    // Negative sizes extend left and up.
    if (width < 0) {
        x += width + 1;
        width = -width;
    }
    if (height < 0) {
        y += height + 1;
        height = -height;
    }
    return Sdl::CanvasFill(window, x, y, width, height, value) ? TRUE : FALSE;
}

bool IsStockBrush(HGDIOBJ object) {
    return object >= static_cast<void*>(&s_stockBrushes[0]) && object <= static_cast<void*>(&s_stockBrushes[NULL_BRUSH]);
}

HGDIOBJ GetStockObject(int index) {
    if (index < 0 || index > NULL_BRUSH) return nullptr;
    return &s_stockBrushes[index];
}

HGDIOBJ CreateSolidBrush(DWORD color) {
    // The handle is a small block of its own so that it never equals another object's.
    auto* brush = new DWORD(color & 0xFFFFFFu);
    std::lock_guard<std::mutex> guard(B().Lock);
    B().Colors[brush] = color & 0xFFFFFFu;
    return brush;
}

static ModuleExports s_gdi32Window{"gdi32.dll",
                                   {WIN32_EXPORT(PatBlt), WIN32_EXPORT(GetStockObject), WIN32_EXPORT(CreateSolidBrush)}};

}  // namespace Win32
