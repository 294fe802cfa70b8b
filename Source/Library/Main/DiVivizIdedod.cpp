// Key-input fields: the field table, the input character ring, the editing step, clipboard and limits.
#include "Library/Main/DiVivizIdedod.h"

#include <cstring>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxInput.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"

namespace RaZod {

// The one module record: the character ring, the IME state, the colours, the field table and the
// handle check counter. InputString_Initialize wipes all of it to zero, so every index, count and
// flag here starts at zero apart from the values it sets afterwards.
KeyInputSystemRecord KeyInputSystem;

namespace {

constexpr int kMaxFieldLength = 1 << 20;  // keeps every buffer size far inside int

// These are the UTF-16 surrogate ranges. A high unit followed by a low unit makes one character,
// and the position helpers below step over such a pair in one move.
bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Packs a handle with the type from bit 26 up, the check count in bits 18 to 25 and the slot index
// in bits 0 to 17. Example: slot 3 with check 7 gives (9 << 26) | (7 << 18) | 3 = 605814787.
int MakeHandle(int index, int check) { return (DX_HANDLETYPE_KEYINPUT << 26) | (check << 18) | index; }

// Returns null for a handle that is negative, of another type, past the table or for an unused
// slot. It also returns null when the handle's check count differs from the slot's, so a handle
// kept after its field was deleted fails once a later create reuses the slot with another count.
KeyInputField* FieldOf(int handle) {
    if (handle < 0 || ((handle >> 26) & 0x1F) != DX_HANDLETYPE_KEYINPUT) return nullptr;
    int index = handle & 0x3FFFF;
    if (index >= MAX_KEYINPUT_NUM) return nullptr;
    KeyInputField& f = KeyInputSystem.Fields[index];
    if (!f.UseFlag || f.CheckCount != ((handle >> 18) & 0xFF)) return nullptr;
    return &f;
}

// The window link supplies the clipboard, the tick count, the message pump and the main window.
const InputWindowLink& L() { return Input_GetWindowLink(); }

bool ShiftHeld() { return IsKeyDown(0x2A) || IsKeyDown(0x36); }
bool CtrlHeld() { return IsKeyDown(0x1D) || IsKeyDown(0x9D); }

// ---- positions in a field's text ----

int CharBefore(const KeyInputField& f, int pos) {
    // Gives the number of units in the character that ends at pos. It is 2 only when a complete
    // high-low pair sits just before pos; otherwise it is 1, so a lone surrogate is stepped over
    // by itself.
    return pos >= 2 && IsLow(f.Text[pos - 1]) && IsHigh(f.Text[pos - 2]) ? 2 : 1;
}
int CharAt(const KeyInputField& f, int pos) {
    // Looks forward in the same way. The pos + 1 < Length test keeps the pair check inside the
    // text.
    return pos + 1 < f.Length && IsHigh(f.Text[pos]) && IsLow(f.Text[pos + 1]) ? 2 : 1;
}
// Walks back to just after the previous line feed (unit 10), or to 0.
int LineStart(const KeyInputField& f, int pos) {
    while (pos > 0 && f.Text[pos - 1] != 10) --pos;
    return pos;
}
// The line feed itself is not part of the line, so the result is the position of that line feed,
// or Length on the last line.
int LineEnd(const KeyInputField& f, int pos) {
    while (pos < f.Length && f.Text[pos] != 10) ++pos;
    return pos;
}
// Characters from `from` to `to` (a pair counting once).
int Column(const KeyInputField& f, int from, int to) {
    int n = 0;
    // Example: with "a", then a surrogate pair, then "b", counting from 0 to 4 gives 3.
    for (int p = from; p < to; p += CharAt(f, p)) ++n;
    return n;
}
// The position `column` characters after `from`, stopping at the end of that line.
int AtColumn(const KeyInputField& f, int from, int column) {
    // Example: in "ab\nxyz", going 5 columns from 3 stops at LineEnd 6. A column past the end of a
    // line lands at that line's end.
    int end = LineEnd(f, from), p = from;
    for (int c = 0; c < column && p < end; ++c) p += CharAt(f, p);
    return p;
}

// SelectStart of -1 is the only "no selection" mark. A selection whose ends are equal still counts
// as a selection here.
bool HasSelection(const KeyInputField& f) { return f.SelectStart != -1; }
void ClearSelection(KeyInputField& f) { f.SelectStart = f.SelectEnd = -1; }

// Removes units [from, to) by moving the tail, together with its terminator, down over them. The
// caller keeps from <= to <= Length and moves Cursor itself; only DrawStartPos is clamped here.
void RemoveUnits(KeyInputField& f, int from, int to) {
    std::memmove(f.Text + from, f.Text + to, static_cast<std::size_t>(f.Length - to) * sizeof(char16_t));
    f.Length -= to - from;
    f.Text[f.Length] = 0;
    if (f.DrawStartPos > f.Length) f.DrawStartPos = f.Length;
}

// The narrow length (code units of the narrow format) of `units` UTF-16 units, measured in the work buffer,
// which is sized for the longest narrow form of a full field.
int NarrowLength(KeyInputField& f, const char16_t* text, int units) {
    int narrow = Char_GetNarrowCodeFormat();
    int unitSize = Char_GetUnitSize(narrow);
    // Guards the division below against a format that reports no unit size.
    if (unitSize <= 0) unitSize = 1;
    int bytes = Char_ConvertString(text, units, Char_GetWideCodeFormat(), f.WorkBuffer,
                                   static_cast<std::uint32_t>(f.WorkBufferSize), narrow);
    if (bytes <= 0) return 0;
    // Turns the converted bytes into narrow units, less one unit, so the byte count is read as
    // including a terminator. A failed or empty conversion gives 0. Example: a one-byte format
    // reporting 4 bytes gives 3.
    return bytes / unitSize - 1;
}

// With Shift held, the first move anchors the selection at the old cursor and later moves only
// shift its end. Any move without Shift drops the selection.
void ApplyShiftRule(KeyInputField& f, int oldCursor) {
    if (ShiftHeld()) {
        if (!HasSelection(f)) f.SelectStart = oldCursor;
        f.SelectEnd = f.Cursor;
    } else {
        ClearSelection(f);
    }
}

void CopySelection(const KeyInputField& f) {
    if (!HasSelection(f)) return;
    // The ends are ordered whichever one is the anchor. The copy is terminated before it goes to
    // the clipboard, and a failed allocation copies nothing.
    int a = f.SelectStart < f.SelectEnd ? f.SelectStart : f.SelectEnd;
    int b = f.SelectStart < f.SelectEnd ? f.SelectEnd : f.SelectStart;
    auto* copy = static_cast<char16_t*>(DXALLOC(static_cast<std::size_t>(b - a + 1) * sizeof(char16_t)));
    if (copy == nullptr) return;
    std::memcpy(copy, f.Text + a, static_cast<std::size_t>(b - a) * sizeof(char16_t));
    copy[b - a] = 0;
    L().SetClipboardText(copy);
    DXFREE(copy);
}

void PasteClipboard(const KeyInputField& f) {
    // A first call without a buffer asks for the size in bytes; zero or a failure means there is
    // nothing to paste.
    int bytes = L().GetClipboardTextWide(nullptr, 0);
    if (bytes <= 0) return;
    // Rounds up to whole UTF-16 units: 7 bytes become 8, which is 4 units.
    bytes = (bytes + 1) & ~1;
    auto* text = static_cast<char16_t*>(DXALLOC(static_cast<std::size_t>(bytes) + sizeof(char16_t)));
    if (text == nullptr) return;
    int units = bytes / 2;
    // Zeroing the first unit and the extra last unit ends the loop below even when the second call
    // writes nothing or no terminator.
    text[0] = 0;
    text[units] = 0;
    if (L().GetClipboardTextWide(text, bytes) >= 0) {
        // Pasted units go back into the input ring, not straight into the field. The frame loop
        // that ran the paste then reads them under the same checks as typed keys: number-only,
        // byte limits and a full field. Units that do not fit in the ring are lost.
        for (int i = 0; i < units && text[i]; ++i) {
            char16_t u = text[i];
            // Each CR or LF becomes code 13, which the frame loop turns into a line break in a
            // multi-line field. Single-line fields drop these units, so a paste never confirms the
            // field.
            if (u == 13 || u == 10) {
                if (f.MultiLineFlag) InputChar_Stock(13);
                continue;
            }
            // Other control units would act as editing keys (Escape, Backspace ...): pasted text is only text.
            if (u < 0x20 || u == 0x7F) continue;
            InputChar_Stock(u);
        }
    }
    DXFREE(text);
}

void InsertCharacter(KeyInputField& f, const char16_t* ch, int n) {
    // Typing over a selection replaces it: the selection is removed first, which puts the cursor
    // at its start.
    KeyInput_DeleteSelection(&f);
    // A number-only field takes a single digit, a minus sign only at position 0 and one decimal
    // point in the whole text. A surrogate pair (n 2) is always refused.
    if (f.NumberOnlyFlag) {
        char16_t u = ch[0];
        bool hasDot = false;
        for (int i = 0; i < f.Length; ++i) hasDot |= f.Text[i] == u'.';
        bool ok = (n == 1 && u >= u'0' && u <= u'9') || (n == 1 && u == u'-' && f.Cursor == 0) ||
                  (n == 1 && u == u'.' && !hasDot);
        if (!ok) return;
    }
    // Both sizes are measured in narrow units, because MaxLength counts narrow units. The UTF-16
    // count n is bounded separately below.
    int c = NarrowLength(f, ch, n);
    int t = NarrowLength(f, f.Text, f.Length);
    // Single-byte-only fields take only characters of exactly one narrow unit; double-byte-only
    // fields refuse those characters.
    if (f.SingleByteOnlyFlag && c != 1) return;
    if (f.DoubleByteOnlyFlag && c == 1) return;
    if (c > f.MaxLength || n > f.MaxLength) return;  // could never fit
    // With refusal on, an overflowing character is refused only when it would reach past the
    // current end (Cursor + n > Length). Typing inside the text still pushes characters off the
    // end in the loop below.
    if (KeyInputSystem.RefuseWhenFull && t + c > f.MaxLength && f.Cursor + n > f.Length) return;
    // A full field drops characters off its end. The unit count is bounded as well: characters without a
    // narrow form measure 0 and must not overrun the text buffer.
    while ((t + c > f.MaxLength || f.Length + n > f.MaxLength) && f.Length > 0) {
        // Drops whole characters from the end until both limits hold. Example: MaxLength 5 and
        // "abcd" (t 4), inserting a character of two narrow units (c 2): 4 + 2 > 5 drops "d", then
        // 3 + 2 fits.
        int last = CharBefore(f, f.Length);
        t -= NarrowLength(f, f.Text + f.Length - last, last);
        bool cursorAtEnd = f.Cursor == f.Length;
        RemoveUnits(f, f.Length - last, f.Length);
        // A cursor that stood at the old end follows the new end.
        if (cursorAtEnd || f.Cursor > f.Length) f.Cursor = f.Length;
    }
    // Opens a gap of n units at the cursor. The loop above left Length + n <= MaxLength, which the
    // MaxLength + 1 unit buffer holds together with its terminator.
    std::memmove(f.Text + f.Cursor + n, f.Text + f.Cursor, static_cast<std::size_t>(f.Length - f.Cursor) * 2);
    std::memcpy(f.Text + f.Cursor, ch, static_cast<std::size_t>(n) * 2);
    f.Length += n;
    f.Cursor += n;
    f.Text[f.Length] = 0;
}

// The text block also holds the work buffer, so one free releases both. Zeroing the slot sets
// UseFlag to 0, which frees the slot and makes its handles fail.
void FreeField(KeyInputField& f) {
    if (f.Text) DXFREE(f.Text);
    std::memset(&f, 0, sizeof f);
}

// Packs the 0xRRGGBB form that the drawing code unpacks.
std::uint32_t Rgb(int r, int g, int b) {
    return (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
}

void SetDefaultColors() {
    const std::uint32_t white = Rgb(255, 255, 255), black = 0, grey = Rgb(128, 128, 128);
    const std::uint32_t yellow = Rgb(255, 255, 0), cyan = Rgb(0, 255, 255), red = Rgb(255, 0, 0);
    // Drawing reads slots 0 and 1 as text and edge, slot 2 as the cursor, slots 3 to 5 as selected
    // text, its edge and its box, slots 6 to 13 for the composition, and slots 14 to 20 for the
    // candidate page.
    const std::uint32_t colors[KEYINPUT_COLOR_COUNT] = {white, black, white,  black, grey,  white, black, black,
                                                        yellow, cyan, white,  black, black, red,   white, black,
                                                        red,    black, black, yellow, black, Rgb(255, 255, 20), black};
    std::memcpy(KeyInputSystem.Colors, colors, sizeof colors);
    // Slot 7 stays unused by the composition until KeyInput_SetColors gives it a value.
    KeyInputSystem.CompositionEdgeSetFlag = 0;
}

// Each typed character enters the ring as a single UTF-16 unit.
int PutTypedChar(int character) { return InputChar_Stock(static_cast<char16_t>(character)); }
int IsCharBufferFull() {
    const InputCharBuffer& b = KeyInputSystem.CharBuffer;
    // One slot always stays empty, so the ring is full when the write index is one behind the read
    // index. The 1025 slots therefore hold 1024 units.
    return (b.WriteIndex + 1) % INPUTCHAR_BUFFER_UNITS == b.ReadIndex ? 1 : 0;
}
void StoreMouseButton(int button, int x, int y, int down) { Input_StoreMouseButtonEvent(button, x, y, down); }

}  // namespace

// ---- module ----

int InputString_Initialize() {
    Log_AddTextUtf16(u"文字コードバッファの初期化を行います... ");
    // The IME state outlives re-initialization. It is copied out and its candidate list is freed,
    // because the wipe would lose that pointer. Three of its fields are restored after the wipe.
    ImeState kept = KeyInputSystem.Ime;
    if (kept.CandidateList) DXFREE(kept.CandidateList);
    // Each field is freed before the wipe, which would otherwise drop the pointers to their text
    // blocks.
    for (KeyInputField& f : KeyInputSystem.Fields) FreeField(f);
    std::memset(&KeyInputSystem, 0, sizeof KeyInputSystem);
    KeyInputSystem.Ime.UseFlag = kept.UseFlag;
    KeyInputSystem.Ime.EnabledFlag = kept.EnabledFlag;
    KeyInputSystem.Ime.SavedContext = kept.SavedContext;
    if (!KeyInputSystem.Ime.EnabledFlag) Ime_Refresh(1);  // detaches the IME when it is not in use
    SetDefaultColors();
    KeyInputSystem.ActiveHandle = -1;
    KeyInputSystem.FontHandle = -1;
    KeyInputSystem.CursorBlinkPeriod = 500;
    KeyInputSystem.CursorVisible = 1;
    // The window procedure hands typed characters and mouse buttons to this module and to input.
    const WindowInputHooks hooks{PutTypedChar, IsCharBufferFull, StoreMouseButton};
    Window_SetInputHooks(&hooks);
    Log_AddTextUtf16(u"完了しました\n");
    return 0;
}

int InputString_Terminate() {
    // Only unhooks the window procedure; the fields and their memory stay as they are.
    Window_SetInputHooks(nullptr);
    return 0;
}

// ---- fields ----

int KeyInput_Create(int maxLength, int cancelValid, int singleByteOnly, int numberOnly, int doubleByteOnly,
                    int multiLine) {
    if (maxLength <= 0 || maxLength > kMaxFieldLength) return -1;
    int index = 0;
    while (index < MAX_KEYINPUT_NUM && KeyInputSystem.Fields[index].UseFlag) ++index;
    if (index == MAX_KEYINPUT_NUM) return -1;
    // The text (maximum + 1 UTF-16 units) and a narrow work buffer for the longest narrow form of it: up to four
    // bytes per unit (three in UTF-8, four in UTF-32).
    std::size_t textBytes = static_cast<std::size_t>(maxLength + 1) * 2;
    // One block holds the text and then the work buffer. Example: maxLength 100 takes 202 text
    // bytes and 404 work bytes.
    std::size_t workBytes = static_cast<std::size_t>(maxLength + 1) * 4;
    auto* block = static_cast<char*>(DXALLOC(textBytes + workBytes));
    if (block == nullptr) return -1;
    KeyInputField& f = KeyInputSystem.Fields[index];
    std::memset(&f, 0, sizeof f);
    f.Text = reinterpret_cast<char16_t*>(block);
    f.Text[0] = 0;
    f.WorkBuffer = block + textBytes;
    f.WorkBufferSize = static_cast<int>(workBytes);
    f.MaxLength = maxLength;
    f.SelectStart = f.SelectEnd = -1;
    f.CancelValidFlag = cancelValid;
    f.SingleByteOnlyFlag = singleByteOnly;
    f.NumberOnlyFlag = numberOnly;
    f.DoubleByteOnlyFlag = doubleByteOnly;
    f.MultiLineFlag = multiLine;
    f.UseFlag = 1;
    // The counter runs from 0 to 254 and then wraps, so a reused slot usually gets a new check
    // count.
    f.CheckCount = KeyInputSystem.CheckCounter;
    KeyInputSystem.CheckCounter = KeyInputSystem.CheckCounter >= 254 ? 0 : KeyInputSystem.CheckCounter + 1;
    // The IME allowance follows the newest field even though that field is not made active.
    KeyInputSystem.Ime.FieldAllowsFlag = singleByteOnly ? 0 : 1;
    Ime_Refresh(0);
    // Characters typed before the field existed are discarded.
    InputChar_Clear();
    return MakeHandle(index, f.CheckCount);
}

int KeyInput_Delete(int handle) {
    KeyInputField* f = FieldOf(handle);
    if (f == nullptr) return -1;
    FreeField(*f);
    // Deleting the active field leaves no field active.
    if (KeyInputSystem.ActiveHandle == handle) KeyInputSystem.ActiveHandle = -1;
    bool any = false;
    // Once no field is in use, the IME is no longer allowed.
    for (const KeyInputField& other : KeyInputSystem.Fields) any |= other.UseFlag != 0;
    if (!any) {
        KeyInputSystem.Ime.FieldAllowsFlag = 0;
        Ime_Refresh(0);
    }
    return 0;
}

int KeyInput_DeleteAll() {
    for (int i = 0; i < MAX_KEYINPUT_NUM; ++i) {
        const KeyInputField& f = KeyInputSystem.Fields[i];
        // Goes through KeyInput_Delete with the slot's current handle, so the IME update runs just
        // as it does for a single deletion.
        if (f.UseFlag) KeyInput_Delete(MakeHandle(i, f.CheckCount));
    }
    KeyInputSystem.ActiveHandle = -1;
    return 0;
}

int KeyInput_GetState(int handle) {
    KeyInputField* f = FieldOf(handle);
    if (f == nullptr) return -1;
    // Cancellation is tested first, because Escape also sets EndFlag.
    if (f->CancelledFlag) return 2;
    return f->EndFlag ? 1 : 0;
}

int KeyInput_GetText(char* buffer, int handle, int bufferBytes) {
    KeyInputField* f = FieldOf(handle);
    if (f == nullptr) return -1;
    if (buffer == nullptr || bufferBytes <= 0) return 0;
    // Converts the whole text and returns 0 whatever the conversion reports.
    Char_ConvertString(f->Text, f->Length, Char_GetWideCodeFormat(), buffer, static_cast<std::uint32_t>(bufferBytes),
                       Char_GetNarrowCodeFormat());
    return 0;
}

int KeyInput_SetText(const char* text, int handle) {
    if (FieldOf(handle) == nullptr) return -1;
    if (text == nullptr) text = "";
    int narrow = Char_GetNarrowCodeFormat(), wide = Char_GetWideCodeFormat();
    // This is the measure pass: with no buffer and CHAR_MEASURE_SIZE it gives the bytes the wide
    // form needs. A text that measures nothing sets an empty field.
    int needed = Char_ConvertString(text, -1, narrow, nullptr, CHAR_MEASURE_SIZE, wide);
    if (needed <= 0) return KeyInput_SetTextWide(u"", handle);
    char16_t stackBuffer[512];
    char16_t* buffer = stackBuffer;
    // Text that fits in 512 units (1024 bytes) is converted on the stack, with 32 bytes of slack
    // over the measured size. Longer text gets a heap buffer that is freed after use.
    std::size_t bytes = static_cast<std::size_t>(needed) + 32;
    if (bytes > sizeof stackBuffer) {
        buffer = static_cast<char16_t*>(DXALLOC(bytes));
        if (buffer == nullptr) return -1;
    }
    Char_ConvertString(text, -1, narrow, buffer, static_cast<std::uint32_t>(bytes), wide);
    int result = KeyInput_SetTextWide(buffer, handle);
    if (buffer != stackBuffer) DXFREE(buffer);
    return result;
}

int KeyInput_SetTextWide(const char16_t* text, int handle) {
    KeyInputField* f = FieldOf(handle);
    if (f == nullptr) return -1;
    int n = 0;
    // Copies at most MaxLength units and stops at the terminator. A null text sets an empty field.
    if (text)
        while (n < f->MaxLength && text[n]) ++n;
    if (n > 0 && IsHigh(text[n - 1])) --n;  // never half a pair
    std::memcpy(f->Text, text, static_cast<std::size_t>(n) * 2);
    f->Text[n] = 0;
    // The cursor goes to the end and any selection is dropped.
    f->Length = f->Cursor = n;
    ClearSelection(*f);
    if (f->DrawStartPos > n) f->DrawStartPos = n;
    KeyInput_ResetCursorBlink();
    return 0;
}

int KeyInput_SetActive(int handle) {
    // A negative handle deactivates every field. A bad non-negative handle fails before anything
    // changes.
    if (handle >= 0 && FieldOf(handle) == nullptr) return -1;
    KeyInput_ResetCursorBlink();
    KeyInputField* field = handle >= 0 ? FieldOf(handle) : nullptr;
    // Activating the field that is already active and still editing changes nothing and keeps its
    // pending characters.
    if (handle >= 0 && handle == KeyInputSystem.ActiveHandle && !field->EndFlag) return 0;
    if (KeyInputSystem.ActiveHandle >= 0) {
        KeyInputField* old = FieldOf(KeyInputSystem.ActiveHandle);
        if (old == nullptr) return -1;
        ClearSelection(*old);
    }
    if (handle < 0) {
        KeyInputSystem.ActiveHandle = -1;
        KeyInputSystem.Ime.FieldAllowsFlag = 0;
    } else {
        // The ring is cleared so keys pressed before activation do not land in the field.
        // Resetting the end and cancel flags lets a finished field be edited again.
        InputChar_Clear();
        KeyInputSystem.ActiveHandle = handle;
        field->EndFlag = 0;
        field->CancelledFlag = 0;
        KeyInputSystem.Ime.FieldAllowsFlag = field->SingleByteOnlyFlag ? 0 : 1;
    }
    Ime_Refresh(0);
    return 0;
}

int KeyInput_SetColors(std::uint64_t c1, std::uint64_t c2, std::uint64_t c3, std::uint64_t c4, std::uint64_t c5,
                       std::uint64_t c6, std::uint64_t c7, std::uint64_t c8, std::uint64_t c9, std::uint64_t c10,
                       std::uint64_t c11, std::uint64_t c12, std::uint64_t c13, std::uint64_t c14, std::uint64_t c15,
                       std::uint64_t c16, std::uint64_t c17) {
    // An argument of all ones keeps the slot's current value.
    constexpr std::uint64_t none = ~0ull;
    std::uint32_t* s = KeyInputSystem.Colors;
    auto set = [](std::uint32_t& slot, std::uint64_t v) {
        if (v != none) slot = static_cast<std::uint32_t>(v);
    };
    auto setOr = [](std::uint32_t& slot, std::uint64_t v, std::uint32_t fallback) {
        slot = v != none ? static_cast<std::uint32_t>(v) : fallback;
    };
    set(s[0], c1);
    set(s[1], c8);
    set(s[2], c2);
    // Slots 3, 4, 5 and 20 fall back to fixed defaults instead of keeping their value when their
    // argument is all ones.
    setOr(s[3], c14, Rgb(0, 0, 0));
    setOr(s[4], c15, Rgb(128, 128, 128));
    setOr(s[5], c13, Rgb(255, 255, 255));
    set(s[6], c16);
    // c17 also sets the flag that makes the composition use slot 7 for its edge.
    if (c17 != none) {
        s[7] = static_cast<std::uint32_t>(c17);
        KeyInputSystem.CompositionEdgeSetFlag = 1;
    }
    set(s[8], c3);
    set(s[9], c4);
    set(s[10], c5);
    set(s[13], c6);
    set(s[14], c1);
    set(s[15], c8);
    set(s[16], c6);
    set(s[17], c9);
    // Slot 19 takes c11, else c3, and otherwise stays unchanged.
    if (c11 != none)
        s[19] = static_cast<std::uint32_t>(c11);
    else if (c3 != none)
        s[19] = static_cast<std::uint32_t>(c3);
    setOr(s[20], c12, Rgb(0, 0, 0));
    set(s[21], c7);
    set(s[22], c10);
    // c1, c8 and c6 each fill two slots. Slots 11, 12 and 18 are left untouched here.
    return 0;
}

int KeyInput_SetRefuseWhenFull(int flag) {
    KeyInputSystem.RefuseWhenFull = flag;
    return 0;
}

KeyInputField* KeyInput_GetField(int handle) { return FieldOf(handle); }

int KeyInput_ResetCursorBlink() {
    // Every key restarts the blink from now with the cursor shown, so the cursor stays visible
    // while the user types.
    KeyInputSystem.LastKeyInputTime = L().TickMilliseconds();
    KeyInputSystem.CursorVisible = 1;
    return 0;
}

int KeyInput_DeleteSelection(KeyInputField* f) {
    if (f == nullptr || !HasSelection(*f)) return 0;
    // The ends are ordered and clamped into the text, and the cursor goes to the lower end.
    // Example: anchor 7 and end 3 remove units 3 to 7 and leave the cursor at 3.
    int a = f->SelectStart < f->SelectEnd ? f->SelectStart : f->SelectEnd;
    int b = f->SelectStart < f->SelectEnd ? f->SelectEnd : f->SelectStart;
    if (a < 0) a = 0;
    if (b > f->Length) b = f->Length;
    if (a < b) RemoveUnits(*f, a, b);
    f->Cursor = a;
    ClearSelection(*f);
    return 0;
}

KeyInputField* KeyInput_GetActiveField() {
    return KeyInputSystem.ActiveHandle >= 0 ? FieldOf(KeyInputSystem.ActiveHandle) : nullptr;
}

int KeyInput_ProcessFrame() {
    // Runs every frame, even when no field is active.
    Ime_ProcessReopen();
    if (KeyInputSystem.ActiveHandle < 0) return 0;
    KeyInputField* fp = FieldOf(KeyInputSystem.ActiveHandle);
    if (fp == nullptr) return -1;
    KeyInputField& f = *fp;
    // A finished field takes no characters; they wait in the ring.
    if (f.EndFlag) return 0;

    char16_t ch[3];
    int n;
    // Each pass reads one character, with n 2 for a pair. The loop stops as soon as Enter or
    // Escape ends the field, leaving later characters in the ring. Units that a paste stocks are
    // read by this same loop.
    while (!f.EndFlag && (n = InputChar_GetOne(ch, 1)) != 0) {
        KeyInput_ResetCursorBlink();
        int old = f.Cursor;
        switch (ch[0]) {
            // Code 3 copies; 8 is Backspace, which removes the selection or the character before
            // the cursor.
            case 3: CopySelection(f); break;
            case 8:
                if (HasSelection(f)) {
                    KeyInput_DeleteSelection(&f);
                } else if (f.Cursor > 0) {
                    int len = CharBefore(f, f.Cursor);
                    bool lineBreak = f.Text[f.Cursor - 1] == 10;
                    RemoveUnits(f, f.Cursor - len, f.Cursor);
                    f.Cursor -= len;
                    // When the removed unit was a line break at or before the first drawn
                    // position, drawing restarts at the start of the line the cursor has joined.
                    if (lineBreak && f.DrawStartPos >= f.Cursor) f.DrawStartPos = LineStart(f, f.Cursor);
                }
                break;
            // Tab is ignored.
            case 9: break;
            // Enter adds a line feed in a multi-line field. In a single-line field it ends editing
            // and leaves no field active.
            case 13:
                if (f.MultiLineFlag) {
                    char16_t lf = 10;
                    InsertCharacter(f, &lf, 1);
                } else {
                    f.EndFlag = 1;
                    KeyInputSystem.ActiveHandle = -1;
                }
                break;
            case 16:
                // Delete removes the character after the cursor when nothing is selected.
                // Shift+Delete cuts a selection; plain Delete removes it.
                if (!HasSelection(f)) {
                    if (f.Cursor < f.Length) RemoveUnits(f, f.Cursor, f.Cursor + CharAt(f, f.Cursor));
                } else if (ShiftHeld()) {
                    CopySelection(f);
                    KeyInput_DeleteSelection(&f);
                } else {
                    KeyInput_DeleteSelection(&f);
                }
                break;
            // Code 22 pastes and 24 cuts; a cut without a selection does nothing.
            case 22: PasteClipboard(f); break;
            case 24:
                if (HasSelection(f)) {
                    CopySelection(f);
                    KeyInput_DeleteSelection(&f);
                }
                break;
            case 25:
            case 26: {
                // 25 is End and 26 is Home. With Ctrl the move covers the whole text instead of
                // the line, and the Shift rule is applied inline.
                bool end = ch[0] == 25;
                if (CtrlHeld()) {
                    f.Cursor = end ? f.Length : 0;
                    if (ShiftHeld()) {
                        if (!HasSelection(f)) f.SelectStart = old;
                        f.SelectEnd = f.Cursor;
                    } else {
                        ClearSelection(f);
                    }
                } else {
                    f.Cursor = end ? LineEnd(f, f.Cursor) : LineStart(f, f.Cursor);
                    ApplyShiftRule(f, old);
                }
                break;
            }
            case 27:
                // Escape cancels only fields created with cancel allowed; elsewhere it is ignored.
                if (f.CancelValidFlag) {
                    f.CancelledFlag = 1;
                    f.EndFlag = 1;
                    KeyInputSystem.ActiveHandle = -1;
                }
                break;
            case 28:
                if (f.Cursor < f.Length) {
                    // Right steps over a whole pair.
                    f.Cursor += CharAt(f, f.Cursor);
                    ApplyShiftRule(f, old);
                }
                break;
            case 29:
                if (f.Cursor > 0) {
                    // The unit before the cursor is checked before the move, so crossing a line
                    // break that lies before the first drawn position scrolls back to that line's
                    // start.
                    bool lineBreak = f.Text[f.Cursor - 1] == 10;
                    f.Cursor -= CharBefore(f, f.Cursor);
                    ApplyShiftRule(f, old);
                    if (lineBreak && f.DrawStartPos >= f.Cursor) {
                        f.DrawStartPos = f.Cursor;
                        if (f.DrawStartPos > 0) f.DrawStartPos = LineStart(f, f.DrawStartPos);
                    }
                }
                break;
            case 30:
                if (f.Cursor > 0) {
                    int start = LineStart(f, f.Cursor);
                    // Up from a line start goes to the start of the previous line. On the first
                    // line it only applies the Shift rule. Elsewhere it keeps the column: in
                    // "ab\ncdef" with the cursor at 6 the column is 3, which clamps to 2 on the
                    // line "ab".
                    if (start == f.Cursor) {
                        f.Cursor = LineStart(f, f.Cursor - 1);  // just after a line break: the previous line
                    } else if (start == 0) {
                        if (!ShiftHeld()) ClearSelection(f);
                        break;
                    } else {
                        int column = Column(f, start, f.Cursor);
                        f.Cursor = AtColumn(f, LineStart(f, start - 1), column);
                    }
                    // A cursor that moved above the first drawn line pulls drawing up to its line.
                    int reached = LineStart(f, f.Cursor);
                    if (f.DrawStartPos > reached) f.DrawStartPos = reached;
                    ApplyShiftRule(f, old);
                }
                break;
            case 31:
                if (f.Cursor < f.Length) {
                    int end = LineEnd(f, f.Cursor);
                    // Down on the last line does not move. Example: "abcd\nxy" with the cursor at
                    // 3 gives column 3, and AtColumn from 5 stops at that line's end, 7.
                    if (end == f.Length) {
                        if (!ShiftHeld()) ClearSelection(f);
                        break;
                    }
                    int column = Column(f, LineStart(f, f.Cursor), f.Cursor);
                    f.Cursor = AtColumn(f, end + 1, column);
                    ApplyShiftRule(f, old);
                }
                break;
            default:
                // Control codes without an action of their own (Ctrl+A 1, Page Down 21, Page Up 23, and any
                // other below 0x20) are not text.
                if (n == 1 && ch[0] < 0x20) break;
                // Half a surrogate pair is no character.
                if (n == 1 && (IsHigh(ch[0]) || IsLow(ch[0]))) break;
                InsertCharacter(f, ch, n);
                break;
        }
    }
    return 0;
}

// ---- the input character ring ----

int InputChar_Stock(char16_t unit) {
    InputCharBuffer& b = KeyInputSystem.CharBuffer;
    // A full ring refuses the unit and returns -1; nothing is overwritten.
    if ((b.WriteIndex + 1) % INPUTCHAR_BUFFER_UNITS == b.ReadIndex) return -1;
    b.Buffer[b.WriteIndex] = unit;
    b.WriteIndex = (b.WriteIndex + 1) % INPUTCHAR_BUFFER_UNITS;
    return 0;
}

int InputChar_GetOne(char16_t buffer[3], int take) {
    InputCharBuffer& b = KeyInputSystem.CharBuffer;
    // An empty ring gives 0 with buffer[0] set to 0.
    buffer[0] = 0;
    if (b.ReadIndex == b.WriteIndex) return 0;
    int start = b.ReadIndex;
    int read = start;
    char16_t first = b.Buffer[read];
    read = (read + 1) % INPUTCHAR_BUFFER_UNITS;
    int result = 1;
    if (IsHigh(first) && !InputChar_IsControlCode(first)) {
        // Returning 0 without consuming anything lets the pair be read whole once its low unit
        // arrives.
        if (read == b.WriteIndex) return 0;  // the pair's second unit is awaited
        // Only a low surrogate completes the pair; anything else stays for the next read and the high
        // surrogate comes alone (the editing step drops it).
        if (IsLow(b.Buffer[read])) {
            buffer[1] = b.Buffer[read];
            read = (read + 1) % INPUTCHAR_BUFFER_UNITS;
            result = 2;
        }
    }
    buffer[0] = first;
    buffer[result] = 0;
    // With take 0 this is a peek: the read index stays, so the same character comes back on the
    // next call.
    b.ReadIndex = take ? read : start;
    return result;
}

int InputChar_Clear() {
    char16_t unit[3];
    while (true) {
        // Pumps messages and drains the ring until the pump reports non-zero or no character is
        // left. This also discards characters queued while pumping; the indices are then reset.
        if (L().Pump() != 0) break;
        if (InputChar_GetOne(unit, 1) == 0 || unit[0] == 0) break;
    }
    KeyInputSystem.CharBuffer.ReadIndex = KeyInputSystem.CharBuffer.WriteIndex = 0;
    ImeState& ime = KeyInputSystem.Ime;
    Win32::HWND window = L().MainWindow();
    if (window != nullptr && ime.EnabledFlag && ime.OpenFlag) {
        // The composition shown at the cursor goes with the discarded keys.
        ime.Composition[0] = 0;
        WinAPI_EnsureLoaded();
        // The imm32 functions are resolved at run time and each one is checked before use.
        if (WINAPI_HAS(ImmGetContext) && WINAPI_HAS(ImmNotifyIME)) {
            Win32::HIMC context = WINAPI_FN(ImmGetContext)(window);
            WINAPI_FN(ImmNotifyIME)(context, Win32::NI_COMPOSITIONSTR, Win32::CPS_CANCEL, 0);
            if (WINAPI_HAS(ImmReleaseContext)) WINAPI_FN(ImmReleaseContext)(window, context);
        }
    }
    return 0;
}

// Returns 1 for the editing-key codes the window procedure stocks; GetOne consults it before
// pairing a unit.
int InputChar_IsControlCode(char16_t unit) {
    switch (unit) {
        case 16: case 29: case 28: case 30: case 31: case 26: case 25: case 23: case 21: return 1;
        default: return 0;
    }
}

}  // namespace RaZod
