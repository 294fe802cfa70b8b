// The public text functions of the font layer: draw a string with a font handle (plain, scaled, rotated), with the
// default font, printf-style, and measure a string's width; and the internal routines they draw through.
//
// The graphics system must be up (it starts the font manager). Every function that takes a font handle accepts
// -2 for the default font, which it brings up to date first. Narrow texts are in the char-code format of the font
// handle (GetFontCharCodeFormatOfHandle), not the library's narrow format. Colours are colour values of the current
// screen (0x00RRGGBB on a hardware back end, a pixel value of the software screen otherwise). Draw functions return
// 0 (also when nothing had to be drawn) and -1 for a bad handle or a failed conversion; width functions return the
// width of the longest line along the writing direction, or -1. Main thread only; not reentrant.
#pragma once

#include <cstdint>

#include "Library/Main/DoDada.h"

namespace RaZod {

// ---- drawing ----

int DrawStringWithFont(int x, int y, const char* text, std::uint32_t color, int fontHandle, std::uint32_t edgeColor,
                       int vertical);
// length: code units to draw; negative: up to the terminator; 0 draws nothing.
int DrawStringWithFontW(int x, int y, const char16_t* text, int length, std::uint32_t color, int fontHandle,
                        std::uint32_t edgeColor, int vertical);
int DrawStringDefaultFont(int x, int y, const char* text, std::uint32_t color, std::uint32_t edgeColor);
// The formatted text is at most 2,048 bytes (terminator included); longer results are cut.
int DrawFormatStringDefaultFont(int x, int y, std::uint32_t color, const char* format, ...);
int DrawExtendStringWithFont(float x, float y, double scaleX, double scaleY, const char* text, std::uint32_t color,
                             int fontHandle, std::uint32_t edgeColor, int vertical);
int DrawExtendStringFWithFontW(float x, float y, double scaleX, double scaleY, const char16_t* text, int length,
                               std::uint32_t color, int fontHandle, std::uint32_t edgeColor, int vertical);
int DrawExtendStringWithFontW(int x, int y, double scaleX, double scaleY, const char16_t* text, int length,
                              std::uint32_t color, int fontHandle, std::uint32_t edgeColor, int vertical);
// angle in radians; the point (centreX, centreY) of the unscaled string lands on (x, y).
int DrawRotateStringWithFont(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                             double angle, std::uint32_t color, int fontHandle, std::uint32_t edgeColor,
                             int vertical, const char* text);
int DrawRotateStringWithFontW(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                              double angle, std::uint32_t color, int fontHandle, std::uint32_t edgeColor,
                              int vertical, const char16_t* text, int length);

// ---- widths ----

// length >= 0: the first length code units (more than the text: the whole text); negative: the whole text.
int GetStringWidthWithFont(const char* text, int length, int fontHandle, int vertical);
// length 0: the whole text, or the first limit units when 0 <= limit <= its length; any other length is used as
// it is (negative: up to the terminator) and the limit is ignored.
int GetStringWidthWithFontW(const char16_t* text, int length, int limit, int fontHandle, int vertical);
int GetStringWidthDefaultFont(const char* text, int length, int vertical);
int GetExtendStringWidthWithFontW(double scaleX, const char16_t* text, int length, int limit, int fontHandle,
                                  int vertical);

// ---- the drawing routines behind them ----

// Through the graphics front end, for fonts whose glyph cache is a texture (others: nothing). Return 0.
int Font_DrawStringByTexture(int x, int y, float xf, float yf, int intCoords, const char16_t* text, int length,
                             std::uint32_t color, FontHandleRecord* font, std::uint32_t edgeColor, int vertical);
int Font_DrawExtendStringByTexture(int x, int y, float xf, float yf, int intCoords, double scaleX, double scaleY,
                                   const char16_t* text, int length, std::uint32_t color, FontHandleRecord* font,
                                   std::uint32_t edgeColor, int vertical);
int Font_DrawRotateStringByTexture(int x, int y, float xf, float yf, int intCoords, double scaleX, double scaleY,
                                   float centreX, float centreY, double angle, const char16_t* text, int length,
                                   std::uint32_t color, FontHandleRecord* font, std::uint32_t edgeColor,
                                   int vertical);

// Onto the software draw target (GraphicsSys.DrawImage), directly or through the font work images. Return 0; the
// clip rectangle and the draw brightness are always as before on return.
int Font_DrawStringByMemImg(int x, int y, const char16_t* text, int length, std::uint32_t color,
                            FontHandleRecord* font, std::uint32_t edgeColor, int vertical);
int Font_DrawExtendStringByMemImg(int x, int y, double scaleX, double scaleY, const char16_t* text, int length,
                                  std::uint32_t color, FontHandleRecord* font, std::uint32_t edgeColor, int vertical);
int Font_DrawRotateStringByMemImg(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                                  double angle, const char16_t* text, int length, std::uint32_t color,
                                  FontHandleRecord* font, std::uint32_t edgeColor, int vertical);

// The work image a font draws through: the one with alpha for anti-aliased fonts, else the other.
MEMIMG* Font_WorkImageFor(const FontHandleRecord* font);

}  // namespace RaZod
