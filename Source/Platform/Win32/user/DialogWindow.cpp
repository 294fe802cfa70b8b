// The debug dialog stand-in: template 103 as a top-level SDL window with a text box, a static text and a button.
#include "Platform/Win32/user/Dialog.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "Platform/Win32/kernel/CodePage.h"
#include "Platform/Win32/gdi/Gdi32Dib.h"
#include "Platform/Win32/gdi/Gdi32Font.h"
#include "Platform/Win32/gdi/Gdi32Window.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/user/SdlVideo.h"
#include "Platform/Win32/kernel/TextUtf.h"

namespace Win32 {

namespace {

constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr int kFontHeight = -11;  // the template's font: 8 points at 96 dots per inch
// Fixed metrics of the text box that do not follow the font: each character takes one 6-pixel cell
// (two for wide ones), each line is 13 pixels high, and both scroll bars are 17 pixels thick.
constexpr int kCellWidth = 6, kLineHeight = 13, kScrollBar = 17;
// Colors of the painted surfaces, written straight into the 32-bit canvas by Fill and Edge.
constexpr std::uint32_t kFace = 0xF0F0F0, kWhite = 0xFFFFFF, kShadow = 0xA0A0A0, kDark = 0x696969,
                        kTrack = 0xE8E8E8, kThumb = 0xC0C0C0, kPressed = 0xCCE4F7;

enum class Kind { TextBox, Static, Button };

// One child control of a dialog. Message senders identify it by its window handle, while drawing
// and hit tests use Rect in the dialog's client area.
struct Control {
    int Id = 0;
    Kind ControlKind = Kind::Static;
    HWND Window = nullptr;
    RECT Rect{};  // client coordinates of the dialog
    std::u16string Text;
    // Text split by SetLines at its line breaks. The text box draws and scrolls by these lines, so
    // every change to Text has to be followed by SetLines.
    std::vector<std::u16string> Lines;
    // Cleared by WM_SETREDRAW with a zero wParam. While it is false, changes to this control do
    // not invalidate the dialog.
    bool Redraw = true;
    // Index into Lines of the first line shown. Scroll and SetScrollPos keep it between 0 and
    // MaxTopLine.
    int TopLine = 0;
    int Horizontal = 0;  // pixels
    // Set by a left-button press inside a button and cleared on release. It switches the button to
    // its sunken colors.
    bool Pressed = false;
};

// Dialog base units in pixels: the template's font's average character width and its height.
struct BaseUnits {
    int X = 6, Y = 13;
};

// Bookkeeping for one dialog, kept in DialogState under its frame window.
struct DialogRecord {
    DLGPROC Procedure = nullptr;
    std::vector<Control> Controls;
    HWND Focus = nullptr;
};

// Shared by all dialogs of the process. CodePage governs the conversions done by the A functions
// and the choice of font.
struct DialogState {
    std::map<HWND, DialogRecord> Dialogs;
    bool ClassesRegistered = false;
    UINT CodePage = CP_UTF8;
    // The window last given to SetFocus. A control's handle is replaced by its dialog's handle
    // before it is stored.
    HWND Focus = nullptr;
};

// The state is allocated once and never deleted, so it stays usable while other static objects are
// destroyed at exit.
DialogState& S() {
    static DialogState* state = new DialogState;
    return *state;
}

const char16_t kFrameClass[] = u"#32770";
const char16_t kControlClass[] = u"RazodDialogControl";

DialogRecord* DialogOf(HWND dialog) {
    auto it = S().Dialogs.find(dialog);
    return it == S().Dialogs.end() ? nullptr : &it->second;
}

// Finds a control by its window with a linear search across every dialog. When `dialog` is given,
// it receives the owning frame.
Control* ControlOf(HWND window, HWND* dialog = nullptr) {
    for (auto& [owner, record] : S().Dialogs)
        for (Control& c : record.Controls)
            if (c.Window == window) {
                if (dialog) *dialog = owner;
                return &c;
            }
    return nullptr;
}

Control* ControlById(HWND dialog, int id) {
    DialogRecord* d = DialogOf(dialog);
    if (!d) return nullptr;
    for (Control& c : d->Controls)
        if (c.Id == id) return &c;
    return nullptr;
}

// Converts dialog units to pixels the way templates do: x by a quarter of the base width, y by an
// eighth of the base height. With base units 6 x 13, 132 x 295 units give 198 x 479 pixels (3835 /
// 8 truncates to 479).
RECT DluRect(const BaseUnits& u, int x, int y, int w, int h) {
    return RECT{x * u.X / 4, y * u.Y / 8, (x + w) * u.X / 4, (y + h) * u.Y / 8};
}

// The template's font for texts in `codePage`: the system's proportional interface face. Its own texts are
// Japanese, so every code page but the Korean and Chinese ones takes the Japanese face, which also holds Latin
// letters; those take a face of their own language.
HFONT MakeDialogFont(UINT codePage) {
    BYTE charSet = SHIFTJIS_CHARSET;
    switch (codePage) {
        case 949: charSet = HANGUL_CHARSET; break;
        case 936: charSet = GB2312_CHARSET; break;
        case 950: charSet = CHINESEBIG5_CHARSET; break;
        default: break;
    }
    return CreateFontW(kFontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, charSet, 0, 0, 0, 0,
                       charSet == SHIFTJIS_CHARSET ? u"Yu Gothic UI" : u"MS Shell Dlg");
}

// The base units of the template's font, as the system takes them: the average width of the 52 Latin letters
// (rounded) and the font's height. 6 x 13 when no font can be had.
BaseUnits MeasureBaseUnits(UINT codePage) {
    BaseUnits u;
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = dc ? MakeDialogFont(codePage) : nullptr;
    if (font) {
        HGDIOBJ old = Gdi32Font_Select(dc, font);
        const char16_t letters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        SIZE size{0, 0};
        TEXTMETRICW metrics{};
        // Dividing by 26 and then halving with one added rounds the average over 52 letters to the
        // nearest pixel. For example, 318 pixels give 318 / 26 = 12, then (12 + 1) / 2 = 6.
        if (GetTextExtentPoint32W(dc, letters, 52, &size) && size.cx > 0) u.X = static_cast<int>((size.cx / 26 + 1) / 2);
        if (GetTextMetricsW(dc, &metrics) && metrics.tmHeight > 0) u.Y = static_cast<int>(metrics.tmHeight);
        Gdi32Font_Select(dc, old);
        Gdi32Font_Delete(font);
    }
    if (dc) DeleteDC(dc);
    return u;
}

// Pixel width of the text in the font selected into `dc`. It is 0 for empty text or when the
// measurement fails.
int TextWidth(HDC dc, const std::u16string& text) {
    SIZE size{0, 0};
    if (text.empty() || !GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size)) return 0;
    return static_cast<int>(size.cx);
}

// Whether a code unit takes two cells in the text box. Everything from U+1100 up counts as wide
// except U+2000 to U+2E7F and the half-width katakana, so a Latin letter is 6 pixels and a kanji
// 12.
bool IsWide(char16_t c) {
    if (c >= 0xFF61 && c <= 0xFF9F) return false;  // half-width katakana
    return c >= 0x1100 && (c < 0x2000 || c >= 0x2E80);
}

// Width in pixels of a line on the text box's cell grid, independent of any font. Paint also uses
// it to center a button label when no font can be made.
int LineWidth(const std::u16string& line) {
    int width = 0;
    for (char16_t c : line) width += IsWide(c) ? 2 * kCellWidth : kCellWidth;
    return width;
}

// The text area of a text box: inside its 1-pixel edge, left of and above the scroll bars.
RECT TextArea(const Control& c) {
    return RECT{c.Rect.left + 1, c.Rect.top + 1, c.Rect.right - 1 - kScrollBar, c.Rect.bottom - 1 - kScrollBar};
}

// The number of whole lines that fit in the text area, at least 1. The template's text box is 438
// pixels high, so its area is 438 - 2 - 17 = 419 pixels and 419 / 13 = 32 lines.
int VisibleLines(const Control& c) {
    RECT a = TextArea(c);
    return std::max(1, static_cast<int>(a.bottom - a.top) / kLineHeight);
}

// The largest TopLine that still fills the area. With 100 lines and 32 visible it is 68; with
// fewer lines than fit it is 0.
int MaxTopLine(const Control& c) { return std::max(0, static_cast<int>(c.Lines.size()) - VisibleLines(c)); }

// The horizontal scroll limit in pixels: how far the widest line reaches past the text area, or 0
// when every line fits.
int MaxHorizontal(const Control& c) {
    int widest = 0;
    for (const auto& line : c.Lines) widest = std::max(widest, LineWidth(line));
    RECT a = TextArea(c);
    return std::max(0, widest - static_cast<int>(a.right - a.left));
}

// A null control always repaints; otherwise only a control whose redraw flag is set does. The
// whole dialog is invalidated, since Paint redraws everything at once.
void Invalidate(HWND dialog, const Control* c) {
    if (c == nullptr || c->Redraw) InvalidateRect(dialog, nullptr, FALSE);
}

// A CR LF pair counts as one break, as does a lone LF; a lone CR stays in the line. There is
// always at least one line, so empty text gives one empty line and text ending in a break gives a
// trailing empty one.
void SetLines(Control& c) {
    c.Lines.clear();
    std::u16string line;
    for (std::size_t i = 0; i < c.Text.size(); ++i) {
        char16_t ch = c.Text[i];
        if (ch == u'\r' && i + 1 < c.Text.size() && c.Text[i + 1] == u'\n') continue;
        if (ch == u'\n') {
            c.Lines.push_back(line);
            line.clear();
            continue;
        }
        line += ch;
    }
    c.Lines.push_back(line);
}

// Columns are cells of 6 pixels. The sums are done in long long so the large moves passed for Home
// and End cannot overflow before clamping.
void Scroll(Control& c, long long columns, long long lines) {
    long long top = c.TopLine + lines;
    c.TopLine = static_cast<int>(std::clamp<long long>(top, 0, MaxTopLine(c)));
    long long h = c.Horizontal + columns * kCellWidth;
    c.Horizontal = static_cast<int>(std::clamp<long long>(h, 0, MaxHorizontal(c)));
}

// ---- Drawing into a 32-bit top-down buffer ----

struct Canvas {
    std::uint32_t* Bits = nullptr;
    int Width = 0, Height = 0;
    HDC Dc = nullptr;
};

// The rectangle is cut to the canvas, so parts outside it are skipped and a rectangle wholly
// outside draws nothing.
void Fill(Canvas& k, RECT r, std::uint32_t color) {
    int l = std::max<int>(0, r.left), t = std::max<int>(0, r.top);
    int rr = std::min<int>(k.Width, r.right), b = std::min<int>(k.Height, r.bottom);
    for (int y = t; y < b; ++y)
        for (int x = l; x < rr; ++x) k.Bits[static_cast<std::size_t>(y) * k.Width + x] = color;
}

// A one-pixel frame: the top and left lines take the first color and the bottom and right lines
// the second. Swapping the colors turns a raised look into a sunken one.
void Edge(Canvas& k, RECT r, std::uint32_t topLeft, std::uint32_t bottomRight) {
    Fill(k, RECT{r.left, r.top, r.right, r.top + 1}, topLeft);
    Fill(k, RECT{r.left, r.top, r.left + 1, r.bottom}, topLeft);
    Fill(k, RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
    Fill(k, RECT{r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}

void Text(Canvas& k, int x, int y, const std::u16string& text) {
    if (!text.empty()) TextOutW(k.Dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

// Paints the track and both arrow boxes, and the thumb only when there is something to scroll. The
// thumb's share of the track is page over (maximum + page), at least 8 pixels. Example: a
// 419-pixel bar leaves a 385-pixel track; with maximum 68 and page 32 the thumb is 385 * 32 / 100
// = 123 pixels, and at position 34 its offset is 262 * 34 / 68 = 131.
void DrawScrollBar(Canvas& k, RECT bar, bool vertical, int position, int maximum, int page) {
    Fill(k, bar, kTrack);
    int length = vertical ? bar.bottom - bar.top : bar.right - bar.left;
    int track = std::max(0, length - 2 * kScrollBar);
    RECT first = vertical ? RECT{bar.left, bar.top, bar.right, bar.top + kScrollBar}
                          : RECT{bar.left, bar.top, bar.left + kScrollBar, bar.bottom};
    RECT last = vertical ? RECT{bar.left, bar.bottom - kScrollBar, bar.right, bar.bottom}
                         : RECT{bar.right - kScrollBar, bar.top, bar.right, bar.bottom};
    Fill(k, first, kFace);
    Edge(k, first, kWhite, kShadow);
    Fill(k, last, kFace);
    Edge(k, last, kWhite, kShadow);
    if (maximum <= 0 || track <= 0) return;
    int thumb = std::max(8, track * page / (maximum + page));
    int offset = (track - thumb) * position / maximum;
    RECT t = vertical ? RECT{bar.left + 1, bar.top + kScrollBar + offset, bar.right - 1, bar.top + kScrollBar + offset + thumb}
                      : RECT{bar.left + kScrollBar + offset, bar.top + 1, bar.left + kScrollBar + offset + thumb, bar.bottom - 1};
    Fill(k, t, kThumb);
    Edge(k, t, kWhite, kShadow);
}

void DrawTextBox(Canvas& k, const Control& c) {
    RECT a = TextArea(c);
    Fill(k, c.Rect, kWhite);
    int y = a.top;
    // Draws from TopLine onward while a whole line still fits above the bottom of the text area.
    for (std::size_t i = static_cast<std::size_t>(c.TopLine); i < c.Lines.size() && y + kLineHeight <= a.bottom; ++i) {
        // Text starts one pixel inside the area, shifted left by the horizontal scroll.
        int x = a.left + 1 - c.Horizontal;
        for (char16_t ch : c.Lines[i]) {
            int w = IsWide(ch) ? 2 * kCellWidth : kCellWidth;
            // Each character is drawn alone at its own cell, so the grid holds whatever widths the
            // font has. Cells cut by either edge are left out, and so are control characters.
            if (x >= a.left && x + w <= a.right && ch >= 0x20) Text(k, x, y, std::u16string(1, ch));
            x += w;
            if (x >= a.right) break;
        }
        y += kLineHeight;
    }
    RECT v{a.right, c.Rect.top + 1, c.Rect.right - 1, a.bottom};
    RECT h{c.Rect.left + 1, a.bottom, a.right, c.Rect.bottom - 1};
    DrawScrollBar(k, v, true, c.TopLine, MaxTopLine(c), VisibleLines(c));
    DrawScrollBar(k, h, false, c.Horizontal, MaxHorizontal(c), a.right - a.left);
    // Fills the square where the two scroll bars meet.
    Fill(k, RECT{a.right, a.bottom, c.Rect.right - 1, c.Rect.bottom - 1}, kFace);
    Edge(k, c.Rect, kShadow, kWhite);
}

// The frame is validated at once. Then the whole client area is rendered off screen and handed to
// the SDL canvas in one piece; the control windows draw nothing of their own.
void Paint(HWND dialog) {
    PAINTSTRUCT paint;
    BeginPaint(dialog, &paint);
    EndPaint(dialog, &paint);
    DialogRecord* d = DialogOf(dialog);
    RECT client{};
    if (!d || !GetClientRect(dialog, &client) || client.right <= 0 || client.bottom <= 0) return;
    const BITMAPINFO info = TopDown32BitInfo(client.right, client.bottom);
    Canvas k;
    k.Width = client.right;
    k.Height = client.bottom;
    k.Dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(k.Dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) {
        DeleteDC(k.Dc);
        return;
    }
    k.Bits = static_cast<std::uint32_t*>(bits);
    HGDIOBJ oldBitmap = SelectObject(k.Dc, bitmap);
    HFONT font = MakeDialogFont(S().CodePage);
    HGDIOBJ oldFont = font ? Gdi32Font_Select(k.Dc, font) : nullptr;
    SetBkMode(k.Dc, TRANSPARENT);
    SetTextColor(k.Dc, 0);
    TEXTMETRICW metrics{};
    // Static and button labels are centered vertically on the font's height, or on the line height
    // when there is no font.
    const int textHeight = font && GetTextMetricsW(k.Dc, &metrics) && metrics.tmHeight > 0 ? static_cast<int>(metrics.tmHeight)
                                                                                         : kLineHeight;

    Fill(k, client, kFace);
    for (const Control& c : d->Controls) {
        switch (c.ControlKind) {
            case Kind::TextBox: DrawTextBox(k, c); break;
            case Kind::Static:
                Edge(k, c.Rect, kShadow, kWhite);
                Text(k, c.Rect.left + 2, c.Rect.top + (c.Rect.bottom - c.Rect.top - textHeight) / 2, c.Text);
                break;
            case Kind::Button: {
                Fill(k, c.Rect, c.Pressed ? kPressed : kFace);
                Edge(k, c.Rect, c.Pressed ? kDark : kWhite, c.Pressed ? kWhite : kDark);
                // Button labels are centered on the font's measured width when a font exists, and
                // on the cell-grid width otherwise.
                int w = font ? TextWidth(k.Dc, c.Text) : LineWidth(c.Text);
                Text(k, c.Rect.left + (c.Rect.right - c.Rect.left - w) / 2, c.Rect.top + (c.Rect.bottom - c.Rect.top - textHeight) / 2,
                     c.Text);
                break;
            }
        }
    }
    if (font) {
        Gdi32Font_Select(k.Dc, oldFont);
        Gdi32Font_Delete(font);
    }
    Sdl::CanvasDrawDib(dialog, 0, 0, k.Width, k.Height, 0, 0, k.Width, k.Height, k.Bits, &info);
    Sdl::CanvasPresent(dialog);
    // The bitmap is released only after the canvas copy, since k.Bits points into it.
    SelectObject(k.Dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(k.Dc);
}

bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// A click on a text box's scroll bars: arrows scroll a line (a character), the track a page.
void ClickScrollBars(HWND dialog, Control& c, int x, int y) {
    // The bars are placed exactly as DrawTextBox places them. Each arrow is the square at one end
    // of its bar. A click on the track pages toward the half of the bar it falls in, not toward
    // the thumb.
    RECT a = TextArea(c);
    RECT v{a.right, c.Rect.top + 1, c.Rect.right - 1, a.bottom};
    RECT h{c.Rect.left + 1, a.bottom, a.right, c.Rect.bottom - 1};
    if (Inside(v, x, y)) {
        int page = VisibleLines(c);
        if (y < v.top + kScrollBar) Scroll(c, 0, -1);
        else if (y >= v.bottom - kScrollBar) Scroll(c, 0, 1);
        else Scroll(c, 0, y < (v.top + v.bottom) / 2 ? -page : page);
    } else if (Inside(h, x, y)) {
        // A horizontal page is the area's width in cells, so 179 pixels make a page of 29 columns.
        int page = std::max(1, static_cast<int>(a.right - a.left) / kCellWidth);
        if (x < h.left + kScrollBar) Scroll(c, -1, 0);
        else if (x >= h.right - kScrollBar) Scroll(c, 1, 0);
        else Scroll(c, x < (h.left + h.right) / 2 ? -page : page, 0);
    } else {
        // A click in the text itself, outside both bars, changes nothing.
        return;
    }
    Invalidate(dialog, &c);
}

// Packs x into the low word and y into the high word, as mouse messages carry them. DefaultDialog
// sign-extends each word back, so negative coordinates survive the round trip.
LPARAM Point(int x, int y) { return static_cast<LPARAM>(static_cast<DWORD>((x & 0xFFFF) | ((y & 0xFFFF) << 16))); }

// The dialog manager's part of the frame window's procedure: what the dialog procedure leaves alone.
LRESULT DefaultDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogRecord* d = DialogOf(dialog);
    if (!d) return DefWindowProcW(dialog, message, wParam, lParam);
    // Sign-extended mouse coordinates; they have no meaning for messages that are not mouse
    // messages.
    int x = static_cast<short>(lParam & 0xFFFF), y = static_cast<short>((lParam >> 16) & 0xFFFF);
    switch (message) {
        case WM_PAINT: Paint(dialog); return 0;
        // Paint covers the whole client area, so no separate erase is done; the nonzero result
        // reports the background as erased.
        case WM_ERASEBKGND: return 1;
        case WM_CLOSE: return 0;  // the dialog procedure decides; a modeless dialog is not destroyed here
        case WM_LBUTTONDOWN:
            // Every control under the point reacts: a button becomes pressed, and a text box
            // checks its scroll bars.
            for (Control& c : d->Controls) {
                if (c.ControlKind == Kind::Button && Inside(c.Rect, x, y)) {
                    c.Pressed = true;
                    InvalidateRect(dialog, nullptr, FALSE);
                } else if (c.ControlKind == Kind::TextBox && Inside(c.Rect, x, y)) {
                    ClickScrollBars(dialog, c, x, y);
                }
            }
            return 0;
        // On release, every pressed button is released, but a button counts as clicked only if the
        // release point lies inside it. Moving off before release therefore cancels the click, and
        // if several buttons qualify, the last one wins.
        case WM_LBUTTONUP: {
            HWND clicked = nullptr;
            int id = 0;
            for (Control& c : d->Controls) {
                if (c.ControlKind != Kind::Button || !c.Pressed) continue;
                c.Pressed = false;
                InvalidateRect(dialog, nullptr, FALSE);
                if (Inside(c.Rect, x, y)) clicked = c.Window, id = c.Id;
            }
            // The notification carries the control id in the low word, BN_CLICKED in the high word
            // and the control window as lParam. It is sent through the frame so the dialog
            // procedure sees it.
            if (clicked)
                SendMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(id & 0xFFFF) | (static_cast<WPARAM>(BN_CLICKED) << 16),
                             reinterpret_cast<LPARAM>(clicked));
            return 0;
        }
        case WM_MOUSEWHEEL: {
            // Only the sign of the wheel delta is used: each message scrolls every text box by 3
            // lines, upward for a positive delta.
            int delta = static_cast<short>((wParam >> 16) & 0xFFFF);
            for (Control& c : d->Controls)
                if (c.ControlKind == Kind::TextBox) {
                    Scroll(c, 0, delta > 0 ? -3 : 3);
                    Invalidate(dialog, &c);
                }
            return 0;
        }
        // Keys act on every text box, whichever window has focus. Home and End move by the full
        // line count, which Scroll clamps to the first or last page.
        case WM_KEYDOWN:
            for (Control& c : d->Controls) {
                if (c.ControlKind != Kind::TextBox) continue;
                int page = VisibleLines(c);
                switch (wParam) {
                    case VK_UP: Scroll(c, 0, -1); break;
                    case VK_DOWN: Scroll(c, 0, 1); break;
                    case VK_PRIOR: Scroll(c, 0, -page); break;
                    case VK_NEXT: Scroll(c, 0, page); break;
                    case VK_LEFT: Scroll(c, -1, 0); break;
                    case VK_RIGHT: Scroll(c, 1, 0); break;
                    case VK_HOME: Scroll(c, 0, -static_cast<long long>(c.Lines.size())); break;
                    case VK_END: Scroll(c, 0, static_cast<long long>(c.Lines.size())); break;
                    default: break;
                }
                Invalidate(dialog, &c);
            }
            return 0;
        // The control handles are copied first because erasing the record destroys the vector.
        // After the erase, the control procedure no longer finds these controls and leaves their
        // destruction to DefWindowProcW.
        case WM_DESTROY: {
            std::vector<HWND> controls;
            for (Control& c : d->Controls) controls.push_back(c.Window);
            S().Dialogs.erase(dialog);
            if (S().Focus == dialog) S().Focus = nullptr;
            for (HWND c : controls) DestroyWindow(c);
            return 0;
        }
        default: return DefWindowProcW(dialog, message, wParam, lParam);
    }
}

// The dialog procedure sees each message first, and a nonzero result ends handling there.
// WM_DESTROY is the exception: it always reaches DefaultDialog so the record is removed. Messages
// that arrive before the record exists, as during CreateWindowExW, go straight to the default
// procedure.
LRESULT FrameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogRecord* d = DialogOf(dialog);
    if (d && d->Procedure) {
        LONG_PTR handled = d->Procedure(dialog, message, wParam, lParam);
        if (handled && message != WM_DESTROY) return handled;
    }
    return DefaultDialog(dialog, message, wParam, lParam);
}

// Text and scroll messages act on the control's record, and the dialog is invalidated rather than
// the control window.
LRESULT ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND dialog = nullptr;
    Control* c = ControlOf(window, &dialog);
    if (!c) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
        case WM_SETTEXT:
            // Setting the text also resets both scroll positions to the top left.
            c->Text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
            SetLines(*c);
            c->TopLine = 0;
            c->Horizontal = 0;
            Invalidate(dialog, c);
            return TRUE;
        case WM_GETTEXT: {
            if (wParam == 0 || lParam == 0) return 0;
            auto* out = reinterpret_cast<LPWSTR>(lParam);
            // Copies at most wParam - 1 units plus a terminator and returns the number copied. A
            // buffer of 6 for "abcdefgh" receives "abcde" and the call returns 5.
            std::size_t n = std::min<std::size_t>(wParam - 1, c->Text.size());
            std::copy_n(c->Text.data(), n, out);
            out[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(c->Text.size());
        case WM_SETREDRAW:
            c->Redraw = wParam != 0;
            Invalidate(dialog, c);
            return 0;
        case EM_LINESCROLL:
            if (c->ControlKind != Kind::TextBox) return FALSE;
            Scroll(*c, static_cast<int>(wParam), static_cast<int>(lParam));
            Invalidate(dialog, c);
            return TRUE;
        case EM_GETFIRSTVISIBLELINE: return c->TopLine;
        // Controls are drawn by the dialog's Paint, so a control's own paint request is only
        // validated.
        case WM_PAINT: Sdl::ValidateWindow(window); return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Both classes share every setting except the procedure and the class name. Registration happens
// once per process and is recorded in the state.
bool RegisterClasses(HINSTANCE instance) {
    if (S().ClassesRegistered) return true;
    WNDCLASSEXW frame{};
    frame.cbSize = sizeof frame;
    frame.lpfnWndProc = FrameProc;
    frame.hInstance = instance;
    frame.lpszClassName = kFrameClass;
    WNDCLASSEXW control = frame;
    control.lpfnWndProc = ControlProc;
    control.lpszClassName = kControlClass;
    if (RegisterClassExW(&frame) == 0 || RegisterClassExW(&control) == 0) return false;
    S().ClassesRegistered = true;
    return true;
}

// Converts with the dialog code page, and reads the text as UTF-8 instead when that conversion
// fails. The length from the first call includes the terminator, which the resize then drops.
std::u16string FromCodePage(LPCSTR text) {
    if (text == nullptr || *text == 0) return {};
    UINT cp = S().CodePage;
    int n = MultiByteToWideChar(cp, 0, text, -1, nullptr, 0);
    if (n <= 0) return Utf8ToUtf16(text);
    std::u16string out(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(cp, 0, text, -1, reinterpret_cast<LPWSTR>(out.data()), n);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

// The result is also empty when the code page cannot convert the text.
std::string ToCodePage(const std::u16string& text) {
    if (text.empty()) return {};
    UINT cp = S().CodePage;
    int n = WideCharToMultiByte(cp, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(cp, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

// Only the debug template is known; any other name fails with the resource-not-found error. The
// frame is placed at the owner's top-left corner, or at 0,0 without an owner. It is sized from 132
// x 295 dialog units plus its frame, and it is not shown here.
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure, LPARAM parameter) {
    if (templateName != MakeIntResourceA(DebugDialogResource)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    if (!Sdl::EnsureVideo() || !RegisterClasses(instance)) return nullptr;
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME;
    const BaseUnits units = MeasureBaseUnits(S().CodePage);
    RECT size = DluRect(units, 0, 0, 132, 295);
    AdjustWindowRectEx(&size, style, FALSE, 0);
    RECT ownerRect{0, 0, 0, 0};
    if (owner) GetWindowRect(owner, &ownerRect);
    HWND dialog = CreateWindowExW(0, kFrameClass, u"デバッグウィンドウ", style, ownerRect.left, ownerRect.top,
                                  size.right - size.left, size.bottom - size.top, nullptr, nullptr, instance, nullptr);
    if (dialog == nullptr) return nullptr;
    // The record is created only after the frame exists, keyed by the frame's handle.
    DialogRecord& d = S().Dialogs[dialog];
    d.Procedure = procedure;
    struct Item {
        int Id;
        Kind ControlKind;
        const char16_t* Text;
        RECT Rect;
    };
    // Control positions in dialog units: the text box on top, with the static text and the save
    // button side by side beneath it.
    const Item items[] = {{DebugDialogTextBox, Kind::TextBox, u"", DluRect(units, 0, 0, 132, 270)},
                          {DebugDialogStatic, Kind::Static, u" F3:デバッグウィンドウ切換", DluRect(units, 0, 273, 94, 17)},
                          {DebugDialogSaveButton, Kind::Button, u"ログ保存", DluRect(units, 94, 274, 37, 18)}};
    for (const Item& item : items) {
        HWND control = CreateWindowExW(0, kControlClass, item.Text, WS_CHILD, item.Rect.left, item.Rect.top,
                                       item.Rect.right - item.Rect.left, item.Rect.bottom - item.Rect.top, dialog,
                                       reinterpret_cast<HMENU>(static_cast<std::intptr_t>(item.Id)), instance, nullptr);
        // The record is looked up again after each control is created, since messages sent
        // meanwhile may have destroyed the dialog and erased its record.
        DialogRecord* live = DialogOf(dialog);
        if (control == nullptr || live == nullptr) {
            DestroyWindow(dialog);
            return nullptr;
        }
        Control c;
        c.Id = item.Id;
        c.ControlKind = item.ControlKind;
        c.Window = control;
        c.Rect = item.Rect;
        // The text is stored directly rather than through WM_SETTEXT, because during
        // CreateWindowExW the control is not yet in the record.
        c.Text = item.Text;
        SetLines(c);
        live->Controls.push_back(std::move(c));
    }
    // WM_INITDIALOG is sent with wParam 0 and the caller's parameter. If the procedure destroys
    // the dialog, the function returns null.
    if (procedure) procedure(dialog, WM_INITDIALOG, 0, parameter);
    return IsWindow(dialog) ? dialog : nullptr;
}

HWND GetDlgItem(HWND dialog, int id) {
    Control* c = ControlById(dialog, id);
    return c ? c->Window : nullptr;
}

// Only the two text messages are converted. WM_SETTEXT converts the narrow string into wide text.
// WM_GETTEXT fetches the whole wide text, converts it, copies at most wParam - 1 bytes plus a
// terminator and returns the bytes copied. Every other message passes through unchanged.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTEXT) {
        std::u16string wide = FromCodePage(reinterpret_cast<LPCSTR>(lParam));
        return SendMessageW(window, message, wParam, reinterpret_cast<LPARAM>(wide.c_str()));
    }
    if (message == WM_GETTEXT) {
        if (wParam == 0 || lParam == 0) return 0;
        LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
        std::u16string wide(static_cast<std::size_t>(length) + 1, u'\0');
        LRESULT got = SendMessageW(window, WM_GETTEXT, wide.size(), reinterpret_cast<LPARAM>(wide.data()));
        wide.resize(static_cast<std::size_t>(got));
        std::string narrow = ToCodePage(wide);
        std::size_t n = std::min<std::size_t>(wParam - 1, narrow.size());
        std::memcpy(reinterpret_cast<char*>(lParam), narrow.data(), n);
        reinterpret_cast<char*>(lParam)[n] = 0;
        return static_cast<LRESULT>(n);
    }
    return SendMessageW(window, message, wParam, lParam);
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) {
        SetLastError(1421);  // no such control
        return 0;
    }
    return SendMessageA(control, message, wParam, lParam);
}

// The horizontal position is in pixels and the vertical one in lines. The result is 0 for anything
// but a text box or for another bar.
int GetScrollPos(HWND window, int bar) {
    Control* c = ControlOf(window);
    if (!c || c->ControlKind != Kind::TextBox) return 0;
    return bar == SB_HORZ ? c->Horizontal : bar == SB_VERT ? c->TopLine : 0;
}

// Clamps to the same limits Scroll uses and returns the position from before the change.
int SetScrollPos(HWND window, int bar, int position, BOOL redraw) {
    HWND dialog = nullptr;
    Control* c = ControlOf(window, &dialog);
    if (!c || c->ControlKind != Kind::TextBox) return 0;
    int previous = GetScrollPos(window, bar);
    if (bar == SB_HORZ) c->Horizontal = std::clamp(position, 0, MaxHorizontal(*c));
    if (bar == SB_VERT) c->TopLine = std::clamp(position, 0, MaxTopLine(*c));
    if (redraw) Invalidate(dialog, c);
    return previous;
}

// A control's handle stands for its dialog. An invalid window returns null and leaves the focus
// unchanged, while a null window clears the focus.
HWND SetFocus(HWND window) {
    HWND previous = S().Focus;
    if (window != nullptr && !IsWindow(window)) return nullptr;
    HWND dialog = nullptr;
    if (ControlOf(window, &dialog)) window = dialog;
    S().Focus = window;
    if (window) {
        SetForegroundWindow(window);
        // Raising asks the window manager to activate; with none, the keyboard stays where it was (a dialog just
        // shown keeps it), so the focus is also set on the window itself.
        if (auto* sdl = static_cast<SDL_Window*>(Stub_GetSdlWindow(window)); sdl && (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) != 0)
            SDL_SetWindowInputFocus(sdl);
    }
    return previous;
}

HWND GetFocus() { return S().Focus; }

void SetDialogTextCodePage(UINT codePage) { S().CodePage = codePage; }
UINT GetDialogTextCodePage() { return S().CodePage; }

// Only messages for the dialog or one of its own controls are taken, and they are dispatched
// directly; there is no keyboard navigation.
BOOL IsDialogMessageW(HWND dialog, MSG* message) {
    if (message == nullptr || DialogOf(dialog) == nullptr || message->hwnd == nullptr) return FALSE;
    HWND owner = nullptr;
    if (message->hwnd != dialog && !(ControlOf(message->hwnd, &owner) && owner == dialog)) return FALSE;
    DispatchMessageW(message);
    return TRUE;
}

// The text box's contents as UTF-8, or empty when the dialog or control is unknown.
std::string Stub_DialogTextBoxText(HWND dialog) {
    Control* c = ControlById(dialog, DebugDialogTextBox);
    return c ? Utf16ToUtf8(c->Text.c_str()) : std::string();
}

// A full press and release at one client point, so a button at that point receives BN_CLICKED.
void Stub_ClickDialog(HWND dialog, int x, int y) {
    SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, Point(x, y));
    SendMessageW(dialog, WM_LBUTTONUP, 0, Point(x, y));
}

// Measures the label with the same font Paint uses, and returns 0 when no font can be made.
int Stub_DialogControlTextWidth(HWND dialog, int id) {
    Control* c = ControlById(dialog, id);
    if (c == nullptr) return 0;
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = dc ? MakeDialogFont(S().CodePage) : nullptr;
    int width = 0;
    if (font) {
        HGDIOBJ old = Gdi32Font_Select(dc, font);
        width = TextWidth(dc, c->Text);
        Gdi32Font_Select(dc, old);
        Gdi32Font_Delete(font);
    }
    if (dc) DeleteDC(dc);
    return width;
}

RECT Stub_DialogControlRect(HWND dialog, int id) {
    Control* c = ControlById(dialog, id);
    return c ? c->Rect : RECT{0, 0, 0, 0};
}

static ModuleExports s_user32Dialogs{
    "User32.dll",
    {WIN32_EXPORT(CreateDialogParamA), WIN32_EXPORT(GetDlgItem), WIN32_EXPORT(SendMessageA),
     WIN32_EXPORT(SendDlgItemMessageA), WIN32_EXPORT(GetScrollPos), WIN32_EXPORT(SetScrollPos), WIN32_EXPORT(SetFocus),
     WIN32_EXPORT(GetFocus)}};

}  // namespace Win32
