// Strings of memory-cache fonts onto the software draw target: directly, or through the font work images and the
// memory-image blits (1:1, scaled, rotated).
#include <array>

#include "Library/Main/DoDadaDrawInternal.h"
#include "Library/Main/DoDadaString.h"
#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsRect.h"
#include "Library/Main/DxMask.h"
#include "Library/Main/MemImgBlitRotated.h"
#include "Library/Main/RoDizOduBlit.h"
#include "Library/Main/RoDizOduBlitScaled.h"

namespace RaZod {

namespace {

int Sum(long long a, long long b) { return Font_SaturateInt(a + b); }

MEMIMG* SoftTarget() {
    MEMIMG* target = GraphicsSys.DrawImage;
    return target != nullptr && IsMemImgValid(target) ? target : nullptr;
}

// The clip of the front end and of the memory-image renderer set to one rectangle.
void SetClip(const Win32::RECT& r) {
    DrawSettings.Clip = r;
    SetMemImgDrawArea(&r);
}

std::array<int, 4> AsArray(const Win32::RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

Win32::RECT ScreenRect() { return Win32::RECT{0, 0, GraphicsSys.ScreenWidth, GraphicsSys.ScreenHeight}; }

// Keeps the non-alpha work image's trans colour apart from the colours as passed and from the pixel values the
// glyphs are written with (brightness applied), so that no glyph pixel reads as transparent.
void ChooseTransColor(MEMIMG* work, std::uint32_t color, std::uint32_t edgeColor) {
    MemImgBase* base = work->base;
    if (base->hasAlpha) {
        base->transColor = 0;
        return;
    }
    std::uint32_t body = 0, edge = 0;
    Font_WrittenColours(color, edgeColor, &body, &edge);
    std::uint32_t t = base->transColor;
    while (t == color || t == edgeColor || t == body || t == edge) ++t;
    base->transColor = t;
}

// The measured size (w, h) of the string as it lies on the screen.
void Measure(FontHandleRecord* font, const char16_t* text, int length, std::uint32_t color, std::uint32_t edgeColor,
             int vertical, int* size) {
    Font_DrawStringCore(0, 0, 0, 0.0f, 0.0f, 1, 0, 1.0, 1.0, 0, 0.0f, 0.0f, 0.0, text, color, nullptr, nullptr, font,
                        edgeColor, length, vertical, size);
}

// The state a work-image draw saves and puts back.
struct Saved {
    Win32::RECT Clip;
    std::uint32_t Bright;
};

Saved SaveState() { return Saved{DrawSettings.Clip, DrawSettings.Bright & 0xFFFFFF}; }

void RestoreState(const Saved& s) {
    SetClip(s.Clip);
    Font_SetDrawBrightness(s.Bright);
}

// While the core draws into a work image, glyph images (drawn through the front end, not into the core's
// destination) go into the work image too, copied plainly: the blit onto the target blends them like the rest.
class WorkImageAsTarget {
public:
    explicit WorkImageAsTarget(MEMIMG* work)
        : image_(GraphicsSys.DrawImage), blend_(GraphicsSys.BlendImage), mode_(MemImgBlendMode),
          param_(MemImgBlendParam), mask_(MaskScreen.Effective) {
        GraphicsSys.DrawImage = work;
        GraphicsSys.BlendImage = nullptr;
        SetMemImgBlendMode(0, 255);
        MaskScreen.Effective = 0;
    }
    ~WorkImageAsTarget() {
        GraphicsSys.DrawImage = image_;
        GraphicsSys.BlendImage = blend_;
        SetMemImgBlendMode(mode_, param_);
        MaskScreen.Effective = mask_;
    }
    WorkImageAsTarget(const WorkImageAsTarget&) = delete;
    WorkImageAsTarget& operator=(const WorkImageAsTarget&) = delete;

private:
    MEMIMG* image_;
    MEMIMG* blend_;
    int mode_, param_, mask_;
};

// Draws the string into the work image within clip: at (0, 0), or for vertical writing with its first (rightmost)
// column at w - H so that every column lies inside the image.
void DrawIntoWorkImage(MEMIMG* work, const Win32::RECT& clip, FontHandleRecord* font, const char16_t* text,
                       int length, std::uint32_t color, std::uint32_t edgeColor, int vertical, const int* size) {
    const std::array<int, 4> c = AsArray(clip);
    const int x = vertical ? size[0] - font->Metrics.Height : 0;
    WorkImageAsTarget redirect(work);
    Font_DrawStringCore(1, x, 0, static_cast<float>(x), 0.0f, 1, 0, 1.0, 1.0, 0, 0.0f, 0.0f, 0.0, text, color, work,
                        c.data(), font, edgeColor, length, vertical, nullptr);
}

// Draws the string at the top left of its work image (the scaled and rotated routines' first half). Hands out the
// work image, the measured size and the string rectangle; the clip is the string rectangle and the brightness
// 0xFFFFFF on return.
MEMIMG* RenderStringToWorkImage(FontHandleRecord* font, const char16_t* text, int length, std::uint32_t color,
                                std::uint32_t edgeColor, int vertical, int* size, Win32::RECT* rect) {
    Measure(font, text, length, color, edgeColor, vertical, size);
    MEMIMG* work = Font_WorkImageFor(font);
    const Win32::RECT screen = ScreenRect();
    *rect = Win32::RECT{0, 0, size[0], size[1]};
    ClampRectIntoRect(rect, &screen);
    SetClip(*rect);
    ChooseTransColor(work, color, edgeColor);
    Win32::RECT fill{0, 0, Sum(rect->right, 4), Sum(rect->bottom, 4)};
    ClampRectIntoRect(&fill, &screen);
    FillMemImgRect(work, &fill, work->base->transColor);
    DrawIntoWorkImage(work, *rect, font, text, length, color, edgeColor, vertical, size);
    Font_SetDrawBrightness(0xFFFFFF);
    return work;
}

bool WorkImagesReady(const FontHandleRecord* font) {
    const MEMIMG* work = Font_WorkImageFor(font);
    return work != nullptr && IsMemImgValid(work);
}

}  // namespace

MEMIMG* Font_WorkImageFor(const FontHandleRecord* font) {
    return (font->Type & FontTypeAntialiasBit) ? &GraphicsSys.FontWorkAlphaImage : &GraphicsSys.FontWorkImage;
}

int Font_DrawStringByMemImg(int x, int y, const char16_t* text, int length, std::uint32_t color,
                            FontHandleRecord* font, std::uint32_t edgeColor, int vertical) {
    MEMIMG* target = SoftTarget();
    if (font == nullptr || target == nullptr) return 0;
    int size[2] = {0, 0};
    Measure(font, text, length, color, edgeColor, vertical, size);
    // glyph pixels may go straight onto the target: no blending and no anti-aliasing
    const bool antialiased = (font->Type & FontTypeAntialiasBit) != 0;
    if (!antialiased && (DrawSettings.BlendMode == 0 || (DrawSettings.BlendMode == 1 && DrawSettings.BlendParam == 255))) {
        const std::array<int, 4> clip = AsArray(DrawSettings.Clip);
        Font_DrawStringCore(1, x, y, static_cast<float>(x), static_cast<float>(y), 1, 0, 1.0, 1.0, 0, 0.0f, 0.0f, 0.0,
                            text, color, target, clip.data(), font, edgeColor, length, vertical, nullptr);
        return 0;
    }
    if (!WorkImagesReady(font)) return 0;
    MEMIMG* work = Font_WorkImageFor(font);
    const Saved saved = SaveState();
    // an italic string leans beyond its advance
    const int lean = font->Metrics.Italic ? font->Metrics.CellSize / 2 : 0;
    const Win32::RECT screen = ScreenRect();
    Win32::RECT rect{0, 0, Sum(size[0], lean), size[1]};
    ClampRectIntoRect(&rect, &screen);
    SetClip(rect);
    ChooseTransColor(work, color, edgeColor);
    FillMemImgRect(work, &rect, work->base->transColor);
    DrawIntoWorkImage(work, rect, font, text, length, color, edgeColor, vertical, size);
    Font_SetDrawBrightness(0xFFFFFF);
    // vertical writing: the first column, drawn at w - H, lands at x
    const int left = vertical ? Sum(x, -(static_cast<long long>(size[0]) - font->Metrics.Height)) : x;
    Win32::RECT onTarget{left, y, Sum(left, rect.right), Sum(y, rect.bottom)};
    ClampRectIntoRect(&onTarget, &saved.Clip);
    SetClip(onTarget);
    MemImgBlit(target, work, left, y, 1, GraphicsSys.BlendImage);
    RestoreState(saved);
    return 0;
}

int Font_DrawExtendStringByMemImg(int x, int y, double scaleX, double scaleY, const char16_t* text, int length,
                                  std::uint32_t color, FontHandleRecord* font, std::uint32_t edgeColor, int vertical) {
    MEMIMG* target = SoftTarget();
    if (font == nullptr || target == nullptr || !WorkImagesReady(font)) return 0;
    const Saved saved = SaveState();
    int size[2] = {0, 0};
    Win32::RECT rect{};
    MEMIMG* work = RenderStringToWorkImage(font, text, length, color, edgeColor, vertical, size, &rect);
    // vertical writing: the first (rightmost) column starts at x
    const int left = vertical ? Font_TruncSaturate(x - (size[0] - font->Metrics.Height) * scaleX) : x;
    Win32::RECT onTarget{left, y, Sum(Sum(left, Font_TruncSaturate(rect.right * scaleX)), 3),
                         Sum(Sum(y, Font_TruncSaturate(rect.bottom * scaleY)), 3)};
    ClampRectIntoRect(&onTarget, &saved.Clip);
    SetClip(onTarget);
    const Win32::RECT stretched{left, y, Sum(Sum(left, Font_TruncSaturate(GraphicsSys.ScreenWidth * scaleX)), 3),
                                Sum(Sum(y, Font_TruncSaturate(GraphicsSys.ScreenHeight * scaleY)), 3)};
    MemImgBlitScaled(target, work, &stretched, 1, GraphicsSys.BlendImage);
    RestoreState(saved);
    return 0;
}

int Font_DrawRotateStringByMemImg(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                                  double angle, const char16_t* text, int length, std::uint32_t color,
                                  FontHandleRecord* font, std::uint32_t edgeColor, int vertical) {
    MEMIMG* target = SoftTarget();
    if (font == nullptr || target == nullptr || !WorkImagesReady(font)) return 0;
    const Saved saved = SaveState();
    int size[2] = {0, 0};
    Win32::RECT rect{};
    MEMIMG* work = RenderStringToWorkImage(font, text, length, color, edgeColor, vertical, size, &rect);
    MEMIMG string{};
    MakeMemImgSubImage(&string, work, 0, 0, rect.right, rect.bottom);
    SetClip(saved.Clip);
    if (IsMemImgValid(&string) && rect.right > 0 && rect.bottom > 0) {
        const int w = size[0], h = size[1];
        if (angle != 0.0) {
            const float ox = (static_cast<float>(w) * 0.5f - static_cast<float>(centreX)) * static_cast<float>(scaleX);
            const float oy = (static_cast<float>(h) * 0.5f - static_cast<float>(centreY)) * static_cast<float>(scaleY);
            float s = 0.0f, c = 1.0f;
            SinCosFloat(static_cast<float>(angle), &s, &c);
            MemImgBlitRotated(target, &string, Font_TruncSaturate(x + c * ox - s * oy),
                              Font_TruncSaturate(y + c * oy + s * ox), static_cast<float>(angle),
                              static_cast<float>(scaleX), static_cast<float>(scaleY), 1, 0, 0, GraphicsSys.BlendImage);
        } else if (scaleX != 1.0 || scaleY != 1.0) {
            const int left = Font_TruncSaturate(x - scaleX * centreX), top = Font_TruncSaturate(y - scaleY * centreY);
            const Win32::RECT r{left, top, Font_TruncSaturate(w * scaleX + left), Font_TruncSaturate(h * scaleY + top)};
            MemImgBlitScaled(target, &string, &r, 1, GraphicsSys.BlendImage);
        } else {
            MemImgBlit(target, &string, Font_TruncSaturate(x - centreX), Font_TruncSaturate(y - centreY), 1,
                       GraphicsSys.BlendImage);
        }
    }
    ReleaseMemImg(&string);
    Font_SetDrawBrightness(saved.Bright);
    return 0;
}

}  // namespace RaZod
