// Drawing of key-input fields (text, selection, cursor) and of the IME composition and candidate page.
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "Library/Main/DiVivizIdedod.h"
#include "Library/Main/DoDada.h"
#include "Library/Main/DoDadaString.h"
#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxInput.h"
#include "Library/Main/Windows/DxWinAPI.h"

namespace RaZod {

namespace {

// The same surrogate tests as the editing module. UnitsAt keeps a pair together only when both of
// its units lie before end.
bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
int UnitsAt(const char16_t* text, int pos, int end) {
    return pos + 1 < end && IsHigh(text[pos]) && IsLow(text[pos + 1]) ? 2 : 1;
}

// Converts the slot's 0xRRGGBB value at draw time, so a colour change shows on the next draw.
std::uint32_t Color(int slot) {
    const std::uint32_t c = KeyInputSystem.Colors[slot];
    return MakeScreenColorCode(static_cast<int>((c >> 16) & 255), static_cast<int>((c >> 8) & 255),
                               static_cast<int>(c & 255));
}

// What one drawing call works with: clip, font, scaling and line height.
struct DrawContext {
    int L, T, R, B;
    int scale;
    double xRate, yRate;
    int font;
    int size;        // font size, scaled
    int lineHeight;
};

// A font handle that has been set wins; otherwise the default font is used.
int FontOf() { return KeyInputSystem.FontHandle >= 0 ? KeyInputSystem.FontHandle : GetDefaultFontHandle(); }

bool MakeContext(DrawContext& c, int scale, double xRate, double yRate) {
    int rect[4] = {0, 0, 0, 0};
    GetDrawClipRectCopy(rect);
    c.L = rect[0];
    c.T = rect[1];
    c.R = rect[2];
    c.B = rect[3];
    if (c.L >= c.R || c.T >= c.B) return false;
    // Scaling takes positive rates of a sensible size (NaN fails these tests too).
    if (scale && !(xRate > 0.0 && xRate <= 1000.0 && yRate > 0.0 && yRate <= 1000.0)) return false;
    // Line height adds three tenths of the size in integer steps: size 16 gives 16 + 3 = 19. It is
    // never below 1, so dividing by it later is defined.
    c.scale = scale ? 1 : 0;
    c.xRate = xRate;
    c.yRate = yRate;
    c.font = FontOf();
    int s = GetFontSizeOfHandle(c.font);
    if (s < 0) s = 0;
    if (c.scale) s = static_cast<int>(s * yRate);
    c.size = s;
    c.lineHeight = s + 3 * (s / 10);
    if (c.lineHeight < 1) c.lineHeight = 1;
    return true;
}

// Width in pixels; a negative result reads as 0.
int Width(const DrawContext& c, const char16_t* p, int units) {
    if (units <= 0) return 0;
    int w;
    if (c.scale) {
        // Fonts cached in memory images do not measure scaled: their width times the rate is the same.
        w = GetExtendStringWidthWithFontW(c.xRate, p, units, -1, c.font, 0);
        if (w < 0) w = static_cast<int>(GetStringWidthWithFontW(p, units, -1, c.font, 0) * c.xRate);
    } else {
        w = GetStringWidthWithFontW(p, units, -1, c.font, 0);
    }
    return w < 0 ? 0 : w;
}

void Text(const DrawContext& c, int x, int y, const char16_t* p, int units, std::uint32_t color, std::uint32_t edge) {
    if (c.scale)
        DrawExtendStringWithFontW(x, y, c.xRate, c.yRate, p, units, color, c.font, edge, 0);
    else
        DrawStringWithFontW(x, y, p, units, color, c.font, edge, 0);
}

// The start of drawing: (x, y) moved into the clip, and wrapped while right of its right edge.
void StartPoint(const DrawContext& c, int x, int y, int step, int& x0, int& y0) {
    // Example: with clip 0..100 and x 250, lines = (150 + 99) / 100 = 2, so x0 = 50 and y0 moves
    // down two steps. The cap keeps y0 from overflowing.
    x0 = std::max(x, c.L);
    y0 = std::max(y, c.T);
    if (x0 > c.R) {
        const long long width = c.R - c.L;
        const long long lines = (static_cast<long long>(x0) - c.R + width - 1) / width;
        x0 = static_cast<int>(x0 - lines * width);
        y0 = static_cast<int>(std::min<long long>(y0 + lines * step, 0x3FFFFFFF));
    }
}

// Lays out (and with drawFlag draws) `count` units of text from `from`, starting at (x0, y0); selected units
// (selA <= unit < selB) sit on a box of the selection colour. The end position goes to endX, endY.
void KeyInput_LayoutText(const DrawContext& c, int x0, int y0, const char16_t* text, int from, int count, int selA,
                         int selB, int drawFlag, int* endX, int* endY) {
    // Wrapped lines continue at x0, not at the clip's left edge.
    int x = x0, y = y0;
    const int end = from + count;
    for (int p = from; p < end;) {
        const int n = UnitsAt(text, p, end);
        // A line feed starts the next line; it is neither drawn nor measured.
        if (text[p] == 10) {
            x = x0;
            y += c.lineHeight;
            p += n;
            continue;
        }
        const int w = Width(c, text + p, n);
        // Wraps before a character that would pass the right edge, so a character never straddles
        // it.
        if (x + w > c.R) {
            x = x0;
            y += c.lineHeight;
        }
        if (drawFlag) {
            // Draws the box one font size tall first, then the text in slots 3 and 4 on top of it.
            if (p >= selA && p < selB) {
                DrawBoxShape(x, y, x + w, y + c.size, Color(5), 1);
                Text(c, x, y, text + p, n, Color(3), Color(4));
            } else {
                Text(c, x, y, text + p, n, Color(0), Color(1));
            }
        }
        x += w;
        p += n;
    }
    *endX = x;
    *endY = y;
}

// A box from (x1, y1) to (x2, y2) that continues from the clip's left edge on the next line where it passes the
// right edge.
void KeyInput_DrawWrappedBox(const DrawContext& c, int x1, int y1, int x2, int y2, std::uint32_t color, int fill) {
    const int width = c.R - c.L;
    // A box that starts right of the edge is first moved back one clip width and down one line at
    // a time. Each piece then ends at the right edge and the rest continues from the left edge.
    // The guards cap both loops at 4096 steps.
    for (int guard = 0; x1 > c.R && guard < 4096; ++guard) {
        x1 -= width;
        x2 -= width;
        y1 += c.lineHeight;
        y2 += c.lineHeight;
    }
    for (int guard = 0; guard < 4096; ++guard) {
        if (x2 <= c.R) {
            DrawBoxShape(x1, y1, x2, y2, color, fill);
            return;
        }
        DrawBoxShape(x1, y1, c.R, y2, color, fill);
        x2 = c.L + (x2 - c.R);
        x1 = c.L;
        y1 += c.lineHeight;
        y2 += c.lineHeight;
    }
}

}  // namespace

int KeyInput_Draw(int x, int y, int handle, int candidateFlag) {
    return KeyInput_DrawWithScale(x, y, 0, 1.0, 1.0, handle, candidateFlag);
}

int KeyInput_DrawWithScale(int x, int y, int scaleFlag, double xRate, double yRate, int handle, int candidateFlag) {
    KeyInputField* f = KeyInput_GetField(handle);
    // A bad or finished handle draws nothing.
    if (f == nullptr || f->EndFlag) return -1;
    DrawContext c;
    if (!MakeContext(c, scaleFlag, xRate, yRate)) return -1;
    const int h = c.lineHeight;
    int x0, y0;
    StartPoint(c, x, y, h, x0, y0);
    // At least one line fits. Example: 100 px below y0 with line height 19 gives 5 lines, the last
    // one starting 76 px below y0.
    const int fitting = std::max(1, (c.B - y0) / h);
    const char16_t* text = f->Text;
    const int length = f->Length;

    // Scrolling: keep the cursor on the lines that fit.
    int ex, ey;
    // A layout of the whole text, without drawing, decides the scrolling.
    KeyInput_LayoutText(c, x0, y0, text, 0, length, 0, 0, 0, &ex, &ey);
    if (f->DrawStartPos < 0 || f->DrawStartPos > length) f->DrawStartPos = 0;
    // When the text ends above the last full line, everything fits and drawing starts at 0.
    if (ey < c.B - h) {
        f->DrawStartPos = 0;
    } else {
        // The first drawn unit is never after the cursor.
        if (f->DrawStartPos > f->Cursor) f->DrawStartPos = f->Cursor;
        const int lastLine = y0 + (fitting - 1) * h;
        // Advances the start one character at a time, laying out again each time, until the
        // cursor's line is one of the lines that fit.
        for (;;) {
            KeyInput_LayoutText(c, x0, y0, text, f->DrawStartPos, f->Cursor - f->DrawStartPos, 0, 0, 0, &ex, &ey);
            if (ey <= lastLine || f->DrawStartPos >= f->Cursor) break;
            f->DrawStartPos += UnitsAt(text, f->DrawStartPos, length);
        }
    }
    const int start = f->DrawStartPos;
    int cx, cy;
    KeyInput_LayoutText(c, x0, y0, text, start, f->Cursor - start, 0, 0, 0, &cx, &cy);

    const bool active = KeyInputSystem.ActiveHandle == handle;
    // With the blink flag off, the cursor is always shown.
    const bool cursorVisible = !KeyInputSystem.CursorBlinkFlag || KeyInputSystem.CursorVisible;
    if (active && cursorVisible) KeyInput_DrawWrappedBox(c, cx, cy, cx + 2, cy + c.size, Color(2), 1);

    int selA = 0, selB = 0;
    // A selection whose ends are equal draws no box.
    if (f->SelectStart >= 0 && f->SelectStart != f->SelectEnd) {
        selA = std::min(f->SelectStart, f->SelectEnd);
        selB = std::max(f->SelectStart, f->SelectEnd);
    }
    // Drawn after the cursor box, so the text paints over it.
    KeyInput_LayoutText(c, x0, y0, text, start, length - start, selA, selB, 1, &ex, &ey);

    // The composition starts at the cursor position and uses candidate pages of 5 lines.
    if (active) Ime_DrawComposition(cx, cy, scaleFlag, xRate, yRate, 5, candidateFlag);
    return 0;
}

// Works in two modes. With a null block it only counts lines and characters and returns the bytes
// needed. With a block, *lineCount and *charCount come in as room for records: records past that
// room are counted but not stored, and the header holds the stored counts.
int Ime_LayoutComposition(int x, int y, int scaleFlag, double xRate, double yRate, int lineHeight, const int clip[4],
                          int units, int font, void* block, int* lineCount, int* charCount) {
    if (clip == nullptr || lineCount == nullptr || charCount == nullptr) return -1;
    const ImeState& ime = KeyInputSystem.Ime;
    DrawContext c{};
    c.L = clip[0];
    c.T = clip[1];
    c.R = clip[2];
    c.B = clip[3];
    c.scale = scaleFlag ? 1 : 0;
    c.xRate = xRate;
    c.yRate = yRate;
    c.font = font;
    // The unit count is limited to 0..1024.
    units = std::clamp(units, 0, 1024);
    const char16_t* comp = ime.Composition;

    // With a block, its records hold as many lines and characters as the counts say.
    const int lineRoom = block != nullptr ? std::max(0, *lineCount) : 0;
    const int charRoom = block != nullptr ? std::max(0, *charCount) : 0;
    // The block holds the header, then lineRoom line records, then the character records.
    auto* header = static_cast<ImeLayoutHeader*>(block);
    auto* lines = header != nullptr ? reinterpret_cast<ImeLayoutLine*>(header + 1) : nullptr;
    auto* chars = lines != nullptr ? reinterpret_cast<ImeLayoutChar*>(lines + lineRoom) : nullptr;

    int px = x, py = y, lineTotal = 0, charTotal = 0;
    // A line is counted even when there is no room to store its record.
    const auto startLine = [&](int lineX, int lineY) {
        if (lineTotal < lineRoom) lines[lineTotal] = ImeLayoutLine{lineX, lineY, charTotal, 0};
        ++lineTotal;
    };
    startLine(px, py);
    for (int p = 0; p < units;) {
        ImeLayoutChar ch{};
        ch.Units = UnitsAt(comp, p, units);
        ch.Pos = p;
        // A character is a target when the attribute at its first unit is 1.
        ch.Target = p < ime.AttributeCount && ime.Attributes[p] == 1 ? 1 : 0;
        // A line break, or a character that would pass the right edge, starts a new line at the left edge.
        if (comp[p] != 10) ch.Width = Width(c, comp + p, ch.Units);
        // A line feed keeps width 0, so it is never drawn; it only starts a new line at the clip's
        // left edge.
        if (comp[p] == 10 || px + ch.Width > c.R) {
            px = c.L;
            py += lineHeight;
            startLine(px, py);
        }
        ch.X = px;
        ch.Y = py;
        ch.Line = lineTotal - 1;
        px += ch.Width;
        if (charTotal < charRoom) {
            chars[charTotal] = ch;
            // A line's character count grows only for characters that were stored.
            if (ch.Line < lineRoom) ++lines[ch.Line].CharCount;
        }
        ++charTotal;
        p += ch.Units;
    }
    *lineCount = lineTotal;
    *charCount = charTotal;
    if (block == nullptr)
        return static_cast<int>(sizeof(ImeLayoutHeader) + sizeof(ImeLayoutLine) * static_cast<std::size_t>(lineTotal) +
                                sizeof(ImeLayoutChar) * static_cast<std::size_t>(charTotal));
    header->LineCount = std::min(lineTotal, lineRoom);
    header->CharCount = std::min(charTotal, charRoom);
    return 0;
}

int Ime_DrawComposition(int x, int y, int scaleFlag, double xRate, double yRate, int pageSize, int candidateFlag) {
    ImeState& ime = KeyInputSystem.Ime;
    // Returns -1 when the IME is not enabled or open, and 0 whenever there is simply nothing to
    // draw.
    if (!ime.EnabledFlag || !ime.OpenFlag) return -1;
    DrawContext c;
    // Nothing can show in an empty clip rectangle or at unusable rates.
    if (!MakeContext(c, scaleFlag, xRate, yRate)) return 0;
    const int fh = c.size;
    // unit is a tenth of the font size, and lh comes out the same as the context's line height.
    const int unit = fh / 10;
    const int lh = fh + 3 * unit;
    if (fh <= 0) return 0;
    const char16_t* comp = ime.Composition;
    int length = 0;
    while (length < 1024 && comp[length] != 0) ++length;
    if (length == 0) return 0;

    // Layout, one record per line and per character: the first pass measures, the second fills.
    int sx, sy;
    StartPoint(c, x, y, lh, sx, sy);
    const int clip[4] = {c.L, c.T, c.R, c.B};
    int lineCount = 0, charCount = 0;
    // The first pass measures and the second fills a block of exactly that size. The counts from
    // the first pass become the room for the second.
    const int bytes =
        Ime_LayoutComposition(sx, sy, scaleFlag, xRate, yRate, lh, clip, length, c.font, nullptr, &lineCount, &charCount);
    void* layout = bytes > 0 ? DXALLOC(static_cast<std::size_t>(bytes)) : nullptr;
    if (layout == nullptr) {
        Log_AddFormatUtf16(u"IME文字列描画情報を格納するメモリ領域の確保に失敗しました( 確保しようとしたサイズ %d バイト )",
                           bytes);
        return -1;
    }
    Ime_LayoutComposition(sx, sy, scaleFlag, xRate, yRate, lh, clip, length, c.font, layout, &lineCount, &charCount);
    const auto* header = static_cast<const ImeLayoutHeader*>(layout);
    const auto* lineRecords = reinterpret_cast<const ImeLayoutLine*>(header + 1);
    // Character records follow lineCount line records, which matches the layout's offset because
    // room and count are equal in the second pass.
    const auto* charRecords = reinterpret_cast<const ImeLayoutChar*>(lineRecords + lineCount);
    const std::span<const ImeLayoutChar> chars(charRecords, static_cast<std::size_t>(header->CharCount));
    // Where the next character would stand.
    int px = sx, py = sy;
    if (!chars.empty()) {
        // Without a valid cursor position, the IME cursor stands after the last character.
        px = chars.back().X + chars.back().Width;
        py = chars.back().Y;
    }

    // All backgrounds go down before any text, so no box covers a neighbour's glyphs. Target
    // characters use slot 13 and the rest slot 8.
    for (const ImeLayoutChar& ch : chars)
        if (ch.Width > 0) DrawBoxShape(ch.X, ch.Y, ch.X + ch.Width, ch.Y + fh, Color(ch.Target ? 13 : 8), 1);
    const std::uint32_t plainEdge = KeyInputSystem.CompositionEdgeSetFlag ? Color(7) : Color(8);
    for (const ImeLayoutChar& ch : chars) {
        if (ch.Width <= 0) continue;
        if (ch.Target)
            Text(c, ch.X, ch.Y, comp + ch.Pos, ch.Units, Color(11), Color(13));
        else
            Text(c, ch.X, ch.Y, comp + ch.Pos, ch.Units, Color(6), plainEdge);
    }

    // The IME cursor.
    int cursorX = px, cursorY = py;
    // CompositionCursor indexes character records, not units.
    if (ime.CompositionCursor >= 0 && ime.CompositionCursor < static_cast<int>(chars.size())) {
        cursorX = chars[ime.CompositionCursor].X;
        cursorY = chars[ime.CompositionCursor].Y;
    }
    const bool cursorVisible = !KeyInputSystem.CursorBlinkFlag || KeyInputSystem.CursorVisible;
    if (cursorVisible) DrawBoxShape(cursorX, cursorY, cursorX + 2, cursorY + fh, Color(9), 1);

    // Clause underlines, one box per layout line a clause covers.
    const int fontSize = std::max(0, GetFontSizeOfHandle(c.font));
    // Example: size 40 unscaled gives 4 * 2 = 8 px. Clauses no wider than this get no underline.
    const int minWidth = 4 * std::max(1, static_cast<int>(fontSize * (scaleFlag ? xRate : 1.0)) / 20);
    const int clauseCount = std::min(ime.ClauseCount, 1024);
    // Clause i spans offsets i to i + 1, each clamped to the composition length.
    for (int i = 0; i + 1 < clauseCount; ++i) {
        const int a = static_cast<int>(std::min<std::uint32_t>(ime.ClauseOffsets[i], length));
        const int b = static_cast<int>(std::min<std::uint32_t>(ime.ClauseOffsets[i + 1], length));
        if (a >= b || Width(c, comp + a, b - a) <= minWidth) continue;
        const int t = a < ime.AttributeCount && ime.Attributes[a] == 1 ? 1 : 0;
        int lineY = 0, left = 0, right = 0;
        bool open = false;
        auto flush = [&]() {
            // The underline starts one unit below the glyph box. It is two units tall, or three
            // for a target clause; with fh 20 that is y + 22 to y + 24, or to y + 26.
            if (open) DrawBoxShape(left, lineY + fh + unit, right, lineY + fh + (2 + t) * unit, Color(10), 1);
            open = false;
        };
        for (const ImeLayoutChar& ch : chars) {
            if (ch.Pos < a || ch.Pos >= b || ch.Width <= 0) continue;
            // A clause that wraps gets a separate box on each layout line.
            if (open && ch.Y != lineY) flush();
            if (!open) {
                open = true;
                lineY = ch.Y;
                left = ch.X;
            }
            right = ch.X + ch.Width;
        }
        flush();
    }

    // The candidate page.
    ImeCandidatePage page;
    if (candidateFlag && Ime_BuildCandidatePage(pageSize, fh, c.B - c.T, &page) == 0 && page.LineCount > 0) {
        bool any = false;
        // The box width fits the widest candidate line or the count line.
        int w = Width(c, page.CountLine, static_cast<int>(std::char_traits<char16_t>::length(page.CountLine)));
        for (int i = 0; i < page.LineCount; ++i) {
            const char16_t* line = page.Lines[i];
            const char16_t* colon = line;
            while (*colon != 0 && *colon != u':') ++colon;
            // The page is shown only when some line has text after its colon.
            if (*colon == u':' && colon[1] != 0) any = true;
            w = std::max(w, Width(c, line, static_cast<int>(std::char_traits<char16_t>::length(line))));
        }
        if (any) {
            const int k = page.LineCount;
            const int g = 2 * (fh / 3);
            const int h2 = fh / 2;
            int left = cursorX, right = cursorX + w + g;
            // The box starts half a font size below the composition line and is tall enough for k
            // lines plus two font heights and the padding g.
            int top = cursorY + fh + h2, bottom = cursorY + h2 + (k + 2) * fh + g;
            if (bottom > c.B) {
                const int o = sy;
                int up;
                // When there is no room above, the box's bottom moves to half a font size above
                // the composition start. Otherwise it moves up just enough to meet the clip
                // bottom.
                if (o - (k + 1) * fh - h2 - g <= c.T)
                    up = bottom - (o - h2);
                else
                    up = bottom - c.B;
                top -= up;
                bottom -= up;
            }
            // A box past the right edge slides left so that it ends at the edge.
            if (right > c.R) {
                left -= right - c.R;
                right = c.R;
            }
            DrawBoxShape(left, top, right, bottom, Color(20), 1);
            DrawBoxShape(left, top, right, bottom, Color(19), 0);
            const int lx = left + fh / 3;
            int ly = top + fh / 3;
            for (int i = 0; i < k; ++i, ly += fh) {
                const bool selected = i == page.SelectedLine;
                Text(c, lx, ly, page.Lines[i], static_cast<int>(std::char_traits<char16_t>::length(page.Lines[i])),
                     Color(selected ? 16 : 14), Color(selected ? 17 : 15));
            }
            const int countUnits = static_cast<int>(std::char_traits<char16_t>::length(page.CountLine));
            // The count line sits below the last candidate, right-aligned to w.
            Text(c, lx + w - Width(c, page.CountLine, countUnits), ly, page.CountLine, countUnits, Color(14),
                 Color(15));
            // Tells the IME the page size and start that were drawn.
            const Win32::HWND window = Input_GetWindowLink().MainWindow ? Input_GetWindowLink().MainWindow() : nullptr;
            if (window && WINAPI_HAS(ImmGetContext) && WINAPI_HAS(ImmNotifyIME)) {
                Win32::HIMC context = WINAPI_FN(ImmGetContext)(window);
                if (context) {
                    WINAPI_FN(ImmNotifyIME)(context, Win32::NI_SETCANDIDATE_PAGESIZE,
                                            0, static_cast<Win32::DWORD>(page.PageSize));
                    WINAPI_FN(ImmNotifyIME)(context, Win32::NI_SETCANDIDATE_PAGESTART, 0,
                                            static_cast<Win32::DWORD>(page.PageStart));
                    if (WINAPI_HAS(ImmReleaseContext)) WINAPI_FN(ImmReleaseContext)(window, context);
                }
            }
        }
    }
    DXFREE(layout);
    return 0;
}

}  // namespace RaZod
