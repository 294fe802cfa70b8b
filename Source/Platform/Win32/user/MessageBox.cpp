// The message box stand-in: a window of this process drawn with the gdi32 font stand-in, answered in its own loop.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "Platform/Win32/gdi/Gdi32Dib.h"
#include "Platform/Win32/gdi/Gdi32Font.h"
#include "Platform/Win32/gdi/Gdi32Window.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/user/Dialog.h"
#include "Platform/Win32/user/SdlVideo.h"

namespace Win32 {

namespace {

constexpr UINT kSystemModal = 0x1000, kTopMost = 0x40000;
constexpr int kMargin = 12, kButtonHeight = 26, kButtonMinWidth = 88, kButtonGap = 8, kBandPadding = 11;
constexpr std::uint32_t kPaper = 0xFFFFFF, kBand = 0xF0F0F0, kButtonFace = 0xE1E1E1, kButtonEdge = 0xADADAD,
                        kFocusEdge = 0x0078D7, kPressedFace = 0xCCE4F7, kInk = 0x000000;
const char16_t kBoxClass[] = u"RazodMessageBox";

struct Button {
    int Id = 0;
    std::u16string Label;
    RECT Rect{};
};

// Everything the box shows, laid out in client coordinates.
struct Layout {
    std::u16string Caption, Body;
    std::vector<std::u16string> Lines;
    std::vector<Button> Buttons;
    std::size_t DefaultIndex = 0;
    int EscapeAnswer = IDOK;
    bool Japanese = false;
    int Width = 0, Height = 0, LineHeight = 16;
    RECT TextArea{};
};

bool HasCjk(const std::u16string& text) {
    for (char16_t c : text)
        if (c >= 0x2E80) return true;
    return false;
}

// The font of the box: a Japanese face when the texts need one, else a Latin one; 9 points.
HFONT MakeFont(bool japanese) {
    return CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, japanese ? SHIFTJIS_CHARSET : DEFAULT_CHARSET, 0, 0, 0, 0,
                       japanese ? u"Yu Gothic UI" : u"Segoe UI");
}

// A memory context holding the box's font (when any font can be had).
struct FontContext {
    HDC Dc = nullptr;
    HFONT Font = nullptr;
    HGDIOBJ OldFont = nullptr;
    explicit FontContext(bool japanese) {
        Dc = CreateCompatibleDC(nullptr);
        Font = MakeFont(japanese);
        if (Dc && Font) OldFont = Gdi32Font_Select(Dc, Font);
    }
    ~FontContext() {
        if (Font) {
            if (Dc) Gdi32Font_Select(Dc, OldFont);
            Gdi32Font_Delete(Font);
        }
        if (Dc) DeleteDC(Dc);
    }
    FontContext(const FontContext&) = delete;
    FontContext& operator=(const FontContext&) = delete;

    int Width(const std::u16string& text) const {
        SIZE size{0, 0};
        if (!Font || text.empty() || !GetTextExtentPoint32W(Dc, text.c_str(), static_cast<int>(text.size()), &size))
            return static_cast<int>(text.size()) * 7;
        return static_cast<int>(size.cx);
    }
    int LineHeight() const {
        TEXTMETRICW m{};
        if (!Font || !GetTextMetricsW(Dc, &m) || m.tmHeight <= 0) return 16;
        return static_cast<int>(m.tmHeight + m.tmExternalLeading) + 2;
    }
};

// Breaks one line so that no piece is wider than `limit`, at the last space where there is one.
void WrapLine(const FontContext& font, const std::u16string& line, int limit, std::vector<std::u16string>& out) {
    std::u16string rest = line;
    while (!rest.empty() && font.Width(rest) > limit) {
        std::size_t fit = 1;
        while (fit < rest.size() && font.Width(rest.substr(0, fit + 1)) <= limit) ++fit;
        std::size_t space = rest.rfind(u' ', fit);
        std::size_t cut = space != std::u16string::npos && space > 0 ? space : fit;
        out.push_back(rest.substr(0, cut));
        rest.erase(0, cut);
        if (!rest.empty() && rest.front() == u' ') rest.erase(0, 1);
    }
    out.push_back(rest);
}

// The buttons and answers of a box of `type`; its texts are measured by Measure.
Layout MakeLayout(LPCWSTR text, LPCWSTR caption, UINT type) {
    Layout k;
    switch (type & 0xF) {
        case MB_OKCANCEL: k.Buttons = {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}}; break;
        case MB_ABORTRETRYIGNORE: k.Buttons = {{IDABORT, u"Abort"}, {IDRETRY, u"Retry"}, {IDIGNORE, u"Ignore"}}; break;
        case MB_YESNOCANCEL: k.Buttons = {{IDYES, u"Yes"}, {IDNO, u"No"}, {IDCANCEL, u"Cancel"}}; break;
        case MB_YESNO: k.Buttons = {{IDYES, u"Yes"}, {IDNO, u"No"}}; break;
        case MB_RETRYCANCEL: k.Buttons = {{IDRETRY, u"Retry"}, {IDCANCEL, u"Cancel"}}; break;
        default: k.Buttons = {{IDOK, u"OK"}}; break;
    }
    k.DefaultIndex = std::min<std::size_t>((type >> 8) & 0xF, k.Buttons.size() - 1);
    k.EscapeAnswer = k.Buttons.back().Id;
    for (const Button& b : k.Buttons)
        if (b.Id == IDCANCEL || b.Id == IDNO) k.EscapeAnswer = b.Id;
    if (k.Buttons.size() == 1) k.EscapeAnswer = IDOK;
    k.Caption = caption ? caption : u"Error";
    k.Body = text ? text : u"";
    k.Japanese = HasCjk(k.Body) || HasCjk(k.Caption);
    return k;
}

// Breaks the text into lines no wider than a part of the screen and places the text and the buttons.
void Measure(Layout& k, int screenWidth) {
    FontContext font(k.Japanese);
    k.LineHeight = font.LineHeight();
    const int limit = std::max(240, std::min(640, screenWidth * 5 / 8));
    std::u16string line;
    for (std::size_t i = 0; i <= k.Body.size(); ++i) {
        if (i == k.Body.size() || k.Body[i] == u'\n') {
            if (!line.empty() && line.back() == u'\r') line.pop_back();
            WrapLine(font, line, limit, k.Lines);
            line.clear();
        } else {
            line += k.Body[i];
        }
    }
    int textWidth = 0;
    for (const std::u16string& l : k.Lines) textWidth = std::max(textWidth, font.Width(l));
    int buttonWidth = kButtonMinWidth;
    for (const Button& b : k.Buttons) buttonWidth = std::max(buttonWidth, font.Width(b.Label) + 16);
    const int buttons = static_cast<int>(k.Buttons.size());
    const int buttonsWidth = buttons * buttonWidth + (buttons - 1) * kButtonGap;
    k.Width = std::max({textWidth + 4 * kMargin, buttonsWidth + 2 * kMargin, font.Width(k.Caption) + 80, 200});
    const int textHeight = static_cast<int>(k.Lines.size()) * k.LineHeight;
    k.TextArea = RECT{2 * kMargin, 2 * kMargin, 2 * kMargin + textWidth, 2 * kMargin + textHeight};
    const int bandTop = static_cast<int>(k.TextArea.bottom) + 2 * kMargin;
    k.Height = bandTop + kButtonHeight + 2 * kBandPadding;
    int x = k.Width - kMargin - buttonsWidth;
    for (Button& b : k.Buttons) {
        b.Rect = RECT{x, bandTop + kBandPadding, x + buttonWidth, bandTop + kBandPadding + kButtonHeight};
        x += buttonWidth + kButtonGap;
    }
}

// ---- Drawing into a 32-bit top-down buffer ----

void Fill(std::vector<std::uint32_t>& bits, int width, int height, RECT r, std::uint32_t color) {
    int l = std::max<int>(0, r.left), t = std::max<int>(0, r.top);
    int rr = std::min<int>(width, r.right), b = std::min<int>(height, r.bottom);
    for (int y = t; y < b; ++y)
        for (int x = l; x < rr; ++x) bits[static_cast<std::size_t>(y) * width + x] = color;
}

void Frame(std::vector<std::uint32_t>& bits, int width, int height, RECT r, std::uint32_t color) {
    Fill(bits, width, height, RECT{r.left, r.top, r.right, r.top + 1}, color);
    Fill(bits, width, height, RECT{r.left, r.bottom - 1, r.right, r.bottom}, color);
    Fill(bits, width, height, RECT{r.left, r.top, r.left + 1, r.bottom}, color);
    Fill(bits, width, height, RECT{r.right - 1, r.top, r.right, r.bottom}, color);
}

// Draws the box: its text on white, the buttons on a grey band, the focused one edged in blue, a pressed one lit.
std::vector<std::uint32_t> Draw(const Layout& k, std::size_t focused, int pressed) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(k.Width) * k.Height, kPaper);
    FontContext font(k.Japanese);
    const BITMAPINFO info = TopDown32BitInfo(k.Width, k.Height);
    void* raw = nullptr;
    HBITMAP bitmap = font.Dc ? CreateDIBSection(font.Dc, &info, DIB_RGB_COLORS, &raw, nullptr, 0) : nullptr;
    if (bitmap == nullptr || raw == nullptr) return pixels;
    HGDIOBJ oldBitmap = SelectObject(font.Dc, bitmap);
    auto* bits = static_cast<std::uint32_t*>(raw);
    const int bandTop = k.Buttons.empty() ? k.Height : static_cast<int>(k.Buttons.front().Rect.top) - kBandPadding;
    Fill(pixels, k.Width, k.Height, RECT{0, bandTop, k.Width, k.Height}, kBand);
    for (std::size_t i = 0; i < k.Buttons.size(); ++i) {
        const Button& b = k.Buttons[i];
        Fill(pixels, k.Width, k.Height, b.Rect, pressed == b.Id ? kPressedFace : kButtonFace);
        Frame(pixels, k.Width, k.Height, b.Rect, i == focused ? kFocusEdge : kButtonEdge);
        if (i == focused) Frame(pixels, k.Width, k.Height, RECT{b.Rect.left + 1, b.Rect.top + 1, b.Rect.right - 1, b.Rect.bottom - 1}, kFocusEdge);
    }
    std::copy(pixels.begin(), pixels.end(), bits);
    if (font.Font) {
        SetBkMode(font.Dc, TRANSPARENT);
        SetTextColor(font.Dc, kInk);
        int y = k.TextArea.top;
        for (const std::u16string& line : k.Lines) {
            if (!line.empty()) TextOutW(font.Dc, k.TextArea.left, y, line.c_str(), static_cast<int>(line.size()));
            y += k.LineHeight;
        }
        for (const Button& b : k.Buttons) {
            const int w = font.Width(b.Label);
            TextOutW(font.Dc, (b.Rect.left + b.Rect.right - w) / 2, (b.Rect.top + b.Rect.bottom - k.LineHeight + 2) / 2,
                     b.Label.c_str(), static_cast<int>(b.Label.size()));
        }
    }
    std::copy(bits, bits + pixels.size(), pixels.begin());
    SelectObject(font.Dc, oldBitmap);
    DeleteObject(bitmap);
    return pixels;
}

// ---- The box window ----

struct BoxState {
    Layout Look;
    std::size_t Focused = 0;
    int Pressed = 0;  // the id of the button held down by the mouse
    int Answer = 0;   // 0 while open
    bool Shown = false;
};

std::map<HWND, BoxState*>& Boxes() {
    static auto* boxes = new std::map<HWND, BoxState*>;  // main (video) thread only
    return *boxes;
}

void (*s_shownHook)(HWND) = nullptr;

BoxState* StateOf(HWND window) {
    auto it = Boxes().find(window);
    return it == Boxes().end() ? nullptr : it->second;
}

void Paint(HWND window, BoxState& s) {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    const Layout& k = s.Look;
    std::vector<std::uint32_t> pixels = Draw(k, s.Focused, s.Pressed);
    const BITMAPINFO info = TopDown32BitInfo(k.Width, k.Height);
    Sdl::CanvasDrawDib(window, 0, 0, k.Width, k.Height, 0, 0, k.Width, k.Height, pixels.data(), &info);
    Sdl::CanvasPresent(window);
    if (!s.Shown) {
        s.Shown = true;
        if (s_shownHook) s_shownHook(window);
    }
}

int ButtonAt(const Layout& k, int x, int y) {
    for (const Button& b : k.Buttons)
        if (x >= b.Rect.left && x < b.Rect.right && y >= b.Rect.top && y < b.Rect.bottom) return b.Id;
    return 0;
}

LRESULT BoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    BoxState* s = StateOf(window);
    if (s == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    const int x = static_cast<short>(lParam & 0xFFFF), y = static_cast<short>((lParam >> 16) & 0xFFFF);
    switch (message) {
        case WM_PAINT: Paint(window, *s); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_CLOSE:
            // The close box, and a request to end the process, answer as Escape does.
            s->Answer = s->Look.EscapeAnswer;
            return 0;
        case WM_KEYDOWN: {
            const std::size_t count = s->Look.Buttons.size();
            switch (wParam) {
                case VK_RETURN:
                case VK_SPACE: s->Answer = s->Look.Buttons[s->Focused].Id; break;
                case VK_ESCAPE: s->Answer = s->Look.EscapeAnswer; break;
                case VK_TAB:
                case VK_RIGHT:
                case VK_DOWN: s->Focused = (s->Focused + 1) % count; break;
                case VK_LEFT:
                case VK_UP: s->Focused = (s->Focused + count - 1) % count; break;
                default: return 0;
            }
            InvalidateRect(window, nullptr, FALSE);
            return 0;
        }
        case WM_LBUTTONDOWN:
            s->Pressed = ButtonAt(s->Look, x, y);
            for (std::size_t i = 0; i < s->Look.Buttons.size(); ++i)
                if (s->Look.Buttons[i].Id == s->Pressed) s->Focused = i;
            InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_LBUTTONUP: {
            const int held = s->Pressed;
            s->Pressed = 0;
            if (held != 0 && ButtonAt(s->Look, x, y) == held) s->Answer = held;
            InvalidateRect(window, nullptr, FALSE);
            return 0;
        }
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

bool RegisterBoxClass() {
    static bool registered = false;
    if (registered) return true;
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = BoxProc;
    c.lpszClassName = kBoxClass;
    registered = RegisterClassExW(&c) != 0;
    return registered;
}

// Keys and mouse buttons (not moves): the input a window that a box is modal to does not get.
bool IsUserInput(UINT message) {
    return (message >= WM_KEYDOWN && message <= WM_SYSCHAR) || (message >= WM_LBUTTONDOWN && message <= WM_MOUSEHWHEEL);
}

bool IsPress(UINT message) {
    return message == WM_KEYDOWN || message == WM_SYSKEYDOWN || message == WM_LBUTTONDOWN ||
           message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
}

int WriteToStandardError(const Layout& k, const std::string& title, const std::string& body) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
    std::fflush(stderr);
    return k.Buttons[k.DefaultIndex].Id;
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    Layout look = MakeLayout(text, caption, type);
    const std::string title = Sdl::ToUtf8(look.Caption.c_str());
    const std::string body = Sdl::ToUtf8(text);
    // No display, or a process asked to end (its boxes would only hold it up): the text goes to standard error.
    if (Sdl::IsHeadless() || Sdl::QuitRequested()) return WriteToStandardError(look, title, body);
    // A window can be made and answered only on the thread that turns SDL events into messages.
    if (!Sdl::IsVideoThread() || !RegisterBoxClass()) return WriteToStandardError(look, title, body);
    Measure(look, GetSystemMetrics(SM_CXSCREEN));

    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    const DWORD exStyle = (type & (kSystemModal | kTopMost)) != 0 ? WS_EX_TOPMOST : 0;
    RECT frame{0, 0, look.Width, look.Height};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    // A box stays above the window it belongs to: the owner named, or else the game's window on this thread (a box
    // of start-up or of a report names none); a click on that window must not bury the box with nothing on screen.
    const HWND above = Sdl::BoxOwner(owner);
    int x = static_cast<int>(0x80000000u), y = 0;  // centred on the screen
    RECT ownerRect{};
    if (above != nullptr && GetWindowRect(above, &ownerRect)) {
        x = (ownerRect.left + ownerRect.right - (frame.right - frame.left)) / 2;
        y = (ownerRect.top + ownerRect.bottom - (frame.bottom - frame.top)) / 2;
    }
    BoxState state;
    state.Look = std::move(look);
    state.Focused = state.Look.DefaultIndex;
    HWND box = CreateWindowExW(exStyle, kBoxClass, state.Look.Caption.c_str(), style, x, y, frame.right - frame.left,
                               frame.bottom - frame.top, nullptr, nullptr, nullptr, nullptr);
    if (box == nullptr) return WriteToStandardError(state.Look, title, body);
    // The windows that a request to end would reach besides the box, and the one to give the keyboard back to.
    const bool otherWindows = Sdl::HasTopLevelWindowsBesides(box);
    const HWND previous = GetForegroundWindow();
    Boxes()[box] = &state;
    const HWND aboveBefore = above != nullptr ? Sdl::KeepAbove(box, above) : nullptr;
    ShowWindow(box, SW_SHOW);
    SetForegroundWindow(box);
    InvalidateRect(box, nullptr, FALSE);

    // The box's own loop: messages of the process's other windows are dispatched as usual meanwhile.
    bool quit = false;
    WPARAM quitCode = 0;
    while (state.Answer == 0 && IsWindow(box)) {
        MSG m;
        const BOOL got = GetMessageW(&m, nullptr, 0, 0);
        if (got == 0) {
            quit = true;
            quitCode = m.wParam;
            break;
        }
        if (got < 0) break;
        // The box is modal to the window below it: that window's clicks and keys raise the box and give it the
        // keyboard instead (a window manager that guards the focus would leave it with the window clicked).
        if (above != nullptr && m.hwnd == above && IsUserInput(m.message)) {
            if (IsPress(m.message)) SetFocus(box);
            continue;
        }
        DispatchMessageW(&m);
    }
    const int answer = state.Answer != 0 ? state.Answer : state.Look.EscapeAnswer;
    if (above != nullptr) Sdl::ReleaseAbove(box, above, aboveBefore);
    Boxes().erase(box);
    if (IsWindow(box)) DestroyWindow(box);
    // WM_QUIT ended the box early: it is left for the caller's own loop, as the system does.
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
    if (Sdl::QuitRequested() && !otherWindows) {
        // Asked to end while no other window of the process was there to take the request (a box at start-up):
        // nothing else would end it, so it ends here with the status of a process stopped by a termination request.
        std::fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
        std::fflush(nullptr);
        std::_Exit(128 + 15);
    }
    // Without a window manager nobody else hands the keyboard back.
    if (previous != nullptr && previous != box && IsWindow(previous)) SetFocus(previous);
    return answer;
}

MessageBoxPicture Stub_DrawMessageBox(LPCWSTR text, LPCWSTR caption, UINT type) {
    Layout k = MakeLayout(text, caption, type);
    Measure(k, 1024);
    MessageBoxPicture p;
    p.Width = k.Width;
    p.Height = k.Height;
    p.Text = k.TextArea;
    p.Pixels = Draw(k, k.DefaultIndex, 0);
    for (std::uint32_t& v : p.Pixels) v &= 0xFFFFFF;
    return p;
}

void Stub_SetMessageBoxShownHook(void (*hook)(HWND box)) { s_shownHook = hook; }

static ModuleExports s_user32MessageBox{"User32.dll", {WIN32_EXPORT(MessageBoxW)}};

}  // namespace Win32
