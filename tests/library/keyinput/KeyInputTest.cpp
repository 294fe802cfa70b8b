// Key-input fields edited through tables of keystrokes: insertion, deletion, selection, clipboard, limits, states.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DiVivizIdedod.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/Windows/DxInput.h"
#include "Platform/Win32/input/Input.h"

using namespace RaZod;

namespace {

// Fake clipboard used by SetClipboard, GetClipboard and the tests. SetUp empties it, but cases
// inside one test find it as the previous case left it.
std::u16string g_clipboard;
// Kept apart from the text: until SetClipboard runs, GetClipboard answers -1 whatever the string
// holds.
bool g_clipboardHasText = false;

// Hooked in as the window link's clipboard setter, so copying and cutting in a field end here,
// where ClipboardAfter is checked. It always reports 0.
int SetClipboard(const char16_t* text) {
    g_clipboard = text;
    g_clipboardHasText = true;
    return 0;
}
// Returns the byte size needed with the terminator; for example, "xy" needs (2 + 1) * 2 = 6. Given
// a buffer, it also fills bytes / 2 units and pads with zeros past the text.
int GetClipboard(char16_t* buffer, int bytes) {
    if (!g_clipboardHasText) return -1;
    int needed = static_cast<int>(g_clipboard.size() + 1) * 2;
    if (buffer != nullptr) {
        int units = bytes / 2;
        for (int i = 0; i < units; ++i) buffer[i] = i < static_cast<int>(g_clipboard.size()) ? g_clipboard[i] : 0;
    }
    return needed;
}

// One step of a script: units to stock (then one editing step), or a modifier key pressed or released.
struct Step {
    // A Units step stocks every unit of Text, then runs one frame. The other kinds press or
    // release the left Shift or Ctrl key, which stays so for the following steps.
    enum Kind { Units, ShiftDown, ShiftUp, CtrlDown, CtrlUp } What;
    std::u16string Text;
};
// T stocks a whole string for a single KeyInput_ProcessFrame, so all its units are handled in the
// same frame.
Step T(std::u16string text) { return {Step::Units, std::move(text)}; }
// K stocks one code unit as a frame of its own, usually one of the editing codes below.
Step K(char16_t code) { return {Step::Units, std::u16string(1, code)}; }
// Modifier steps carry no text. A pressed modifier stays down until its release step or until
// Check releases both after the script.
const Step kShift{Step::ShiftDown, {}}, kNoShift{Step::ShiftUp, {}}, kCtrl{Step::CtrlDown, {}}, kNoCtrl{Step::CtrlUp, {}};

// Editing keys come through the same character ring as text, as these single code units. The
// "ctrl+a and page keys" case shows CTRL_A, PGUP, PGDN and a code of 2 are not inserted.
constexpr char16_t BS = 8, ENTER = 13, DEL = 16, PASTE = 22, COPY = 3, CUT = 24, END = 25, HOME = 26, ESC = 27,
                   RIGHT = 28, LEFT = 29, UP = 30, DOWN = 31, CTRL_A = 1, PGUP = 23, PGDN = 21;

// One scripted edit: the field's creation arguments, the script, and the text, cursor, selection
// and state expected afterwards.
struct EditCase {
    const char* Name;
    // Limit in narrow bytes. SetUp makes the narrow form UTF-8, so "あ" takes 3 of them and a Max
    // of 2 cannot hold it at all.
    int Max;
    // Passed to KeyInput_Create in this order. With Cancel set, ESC ends the field with state 2;
    // with Multi set, ENTER inserts a line break instead of finishing.
    int Cancel, Single, Numbers, Double, Multi;
    // When nonzero, a full field refuses new characters. When zero, the oldest are pushed off the
    // front, as the two "full field" cases show.
    int RefuseWhenFull;
    // Put on the clipboard before the field is made; an empty value leaves whatever the fake
    // clipboard already holds.
    std::u16string Clipboard;
    std::vector<Step> Steps;
    // Expected content in UTF-16 units. Cursor and the selection bounds are unit positions, so a
    // surrogate pair spans two.
    std::u16string Text;
    int Cursor;
    // SelectStart is where the selection began and SelectEnd is where the cursor went. A leftward
    // selection therefore has SelectStart above SelectEnd, as in the "copy" case (4, 2).
    int SelectStart, SelectEnd;  // -1 -1: none
    // Per the cases: 0 while editing, 1 after ENTER finishes, and 2 after ESC cancels a field made
    // with Cancel set.
    int State;
    // Compared only when not empty.
    std::u16string ClipboardAfter;
};

class KeyInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("RAZOD_JOYPADS", "none", 1);
        // The narrow form is UTF-8, which is what the byte limits in the cases are counted in.
        Char_SetNarrowCodeFormat(DX_CHARCODEFORMAT_UTF8);
        // Only the two clipboard hooks are filled; the rest of the link stays value-initialised.
        InputWindowLink link{};
        link.SetClipboardText = SetClipboard;
        link.GetClipboardTextWide = GetClipboard;
        Input_SetWindowLink(&link);
        EnableDirectInput(1);
        Input_Initialize();
        InputString_Initialize();
        Win32::Stub_InputDevices_Reset();
        // Cleared after start-up, so each test begins with no clipboard text and GetClipboard
        // answers -1.
        g_clipboard.clear();
        g_clipboardHasText = false;
    }
    void TearDown() override {
        // Removes any field a failed assertion left behind, and releases both modifiers so a held
        // key does not carry into the next test.
        KeyInput_DeleteAll();
        Key(SDL_SCANCODE_LSHIFT, false);
        Key(SDL_SCANCODE_LCTRL, false);
        Input_Terminate();
        Input_SetWindowLink(nullptr);
    }
    // Sends one key event through SDL and flushes the queue at once, so no event is left waiting
    // for a later step.
    static void Key(SDL_Scancode sc, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.scancode = sc;
        SDL_PushEvent(&e);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // Steps run strictly in order; at each Units step the modifier state is whatever the earlier
    // steps left.
    static void Run(const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            switch (s.What) {
                case Step::Units:
                    for (char16_t u : s.Text) InputChar_Stock(u);
                    KeyInput_ProcessFrame();
                    break;
                case Step::ShiftDown: Key(SDL_SCANCODE_LSHIFT, true); break;
                case Step::ShiftUp: Key(SDL_SCANCODE_LSHIFT, false); break;
                case Step::CtrlDown: Key(SDL_SCANCODE_LCTRL, true); break;
                case Step::CtrlUp: Key(SDL_SCANCODE_LCTRL, false); break;
            }
        }
    }
    // The low 18 bits of a handle index the field table. The bits above hold the check counter and
    // the type, as HandlesAndCheckCounter reads them.
    static const KeyInputField& Field(int handle) { return KeyInputSystem.Fields[handle & 0x3FFFF]; }
    // Builds the text from Length rather than from a terminator.
    static std::u16string TextOf(int handle) { return std::u16string(Field(handle).Text, Field(handle).Length); }

    // Runs one case on a new field and deletes the field afterwards. A failing ASSERT here returns
    // only from Check, so the loop in EditingScripts goes on with the next case.
    void Check(const EditCase& c) {
        SCOPED_TRACE(c.Name);
        // Set for every case, since the setting outlives each field.
        KeyInput_SetRefuseWhenFull(c.RefuseWhenFull);
        if (!c.Clipboard.empty()) SetClipboard(c.Clipboard.c_str());
        int h = KeyInput_Create(c.Max, c.Cancel, c.Single, c.Numbers, c.Double, c.Multi);
        ASSERT_GE(h, 0);
        ASSERT_EQ(KeyInput_SetActive(h), 0);
        Run(c.Steps);
        // Released before the checks so the next case starts with no modifier held, even when a
        // script such as "ctrl shift end" never lets go.
        Key(SDL_SCANCODE_LSHIFT, false);
        Key(SDL_SCANCODE_LCTRL, false);
        EXPECT_EQ(TextOf(h), c.Text);
        EXPECT_EQ(Field(h).Cursor, c.Cursor);
        EXPECT_EQ(Field(h).SelectStart, c.SelectStart);
        EXPECT_EQ(Field(h).SelectEnd, c.SelectEnd);
        EXPECT_EQ(KeyInput_GetState(h), c.State);
        if (!c.ClipboardAfter.empty()) {
            EXPECT_EQ(g_clipboard, c.ClipboardAfter);
        }
        KeyInput_Delete(h);
    }
};

// Each case lists Name, Max, Cancel, Single, Numbers, Double, Multi, RefuseWhenFull, Clipboard and
// Steps. Then come the expected Text, Cursor, SelectStart, SelectEnd, State and ClipboardAfter.
TEST_F(KeyInputTest, EditingScripts) {
    const std::u16string pair = u"\U0001F600";  // two UTF-16 units, four UTF-8 bytes
    // Worked examples. In "full field pushes characters off", "あa" is 3 + 1 = 4 bytes, the whole
    // Max; "い" needs 3 more, so both go and only "い" stays. In "down keeps the column", column 2
    // of "abc" maps to column 2 of "defg", index 4 + 2 = 6. In "numbers only", the second '.', the
    // 'x' and a '-' that is not first are dropped.
    const EditCase cases[] = {
        {"insert", 10, 0, 0, 0, 0, 0, 0, {}, {T(u"abc")}, u"abc", 3, -1, -1, 0, {}},
        {"insert in the middle", 10, 0, 0, 0, 0, 0, 0, {}, {T(u"ac"), K(LEFT), T(u"b")}, u"abc", 2, -1, -1, 0, {}},
        {"backspace", 10, 0, 0, 0, 0, 0, 0, {}, {T(u"abc"), K(BS)}, u"ab", 2, -1, -1, 0, {}},
        {"backspace at 0", 10, 0, 0, 0, 0, 0, 0, {}, {T(u"ab"), K(HOME), K(BS)}, u"ab", 0, -1, -1, 0, {}},
        {"backspace takes a pair", 10, 0, 0, 0, 0, 0, 0, {}, {T(u"a" + pair), K(BS)}, u"a", 1, -1, -1, 0, {}},
        {"delete at the cursor", 10, 0, 0, 0, 0, 0, 0, {}, {T(u"abc"), K(HOME), K(DEL)}, u"bc", 0, -1, -1, 0, {}},
        {"delete at the end", 10, 0, 0, 0, 0, 0, 0, {}, {T(u"abc"), K(DEL)}, u"abc", 3, -1, -1, 0, {}},
        {"cursor over a pair", 10, 0, 0, 0, 0, 0, 0, {}, {T(pair + u"b"), K(HOME), K(RIGHT), K(DEL)}, pair, 2, -1, -1,
         0, {}},
        {"shift right three times", 10, 0, 0, 0, 0, 0, 0, {},
         {T(u"abcdefg"), K(HOME), K(RIGHT), K(RIGHT), kShift, K(RIGHT), K(RIGHT), K(RIGHT)}, u"abcdefg", 5, 2, 5, 0, {}},
        {"plain left ends the selection", 10, 0, 0, 0, 0, 0, 0, {},
         {T(u"abcdefg"), K(HOME), K(RIGHT), K(RIGHT), kShift, K(RIGHT), K(RIGHT), K(RIGHT), kNoShift, K(LEFT)},
         u"abcdefg", 4, -1, -1, 0, {}},
        {"typing replaces the selection", 10, 0, 0, 0, 0, 0, 0, {},
         {T(u"abcd"), kShift, K(LEFT), K(LEFT), kNoShift, T(u"X")}, u"abX", 3, -1, -1, 0, {}},
        {"backspace deletes the selection", 10, 0, 0, 0, 0, 0, 0, {},
         {T(u"abcd"), kShift, K(HOME), kNoShift, K(BS)}, u"", 0, -1, -1, 0, {}},
        {"copy", 10, 0, 0, 0, 0, 0, 0, {}, {T(u"abcd"), kShift, K(LEFT), K(LEFT), kNoShift, K(COPY)}, u"abcd", 2, 4, 2,
         0, u"cd"},
        {"cut", 10, 0, 0, 0, 0, 0, 0, {}, {T(u"abcd"), kShift, K(LEFT), kNoShift, K(CUT)}, u"abc", 3, -1, -1, 0, u"d"},
        {"shift delete cuts", 10, 0, 0, 0, 0, 0, 0, {}, {T(u"abcd"), kShift, K(HOME), K(DEL), kNoShift}, u"", 0, -1, -1,
         0, u"abcd"},
        {"paste", 10, 0, 0, 0, 0, 0, 0, u"xy", {T(u"ab"), K(LEFT), K(PASTE)}, u"axyb", 3, -1, -1, 0, {}},
        {"paste into a single line", 10, 0, 0, 0, 0, 0, 0, u"a\r\nb", {K(PASTE)}, u"ab", 2, -1, -1, 0, {}},
        {"paste into several lines", 10, 0, 0, 0, 0, 1, 0, u"a\r\nb", {K(PASTE)}, u"a\n\nb", 4, -1, -1, 0, {}},
        {"pasted control codes are not keys", 10, 1, 0, 0, 0, 0, 0, u"a\x1b\x08" u"b", {K(PASTE)}, u"ab", 2, -1, -1, 0,
         {}},
        {"ctrl+a and page keys are not text", 10, 0, 0, 0, 0, 0, 0, {}, {T(u"ab"), K(CTRL_A), K(PGUP), K(PGDN), K(2)},
         u"ab", 2, -1, -1, 0, {}},
        {"home and end", 10, 0, 0, 0, 0, 0, 0, {}, {T(u"abc"), K(HOME), T(u"x"), K(END), T(u"y")}, u"xabcy", 5, -1, -1,
         0, {}},
        {"ctrl shift end selects to the end", 10, 0, 0, 0, 0, 1, 0, {},
         {T(u"ab"), K(ENTER), T(u"cd"), kCtrl, K(HOME), kShift, K(END)}, u"ab\ncd", 5, 0, 5, 0, {}},
        {"end stops at the line break", 10, 0, 0, 0, 0, 1, 0, {}, {T(u"ab"), K(ENTER), T(u"cd"), kCtrl, K(HOME),
                                                                 kNoCtrl, K(END)},
         u"ab\ncd", 2, -1, -1, 0, {}},
        {"up to a shorter line", 20, 0, 0, 0, 0, 1, 0, {}, {T(u"ab"), K(ENTER), T(u"cdef"), K(UP)}, u"ab\ncdef", 2, -1,
         -1, 0, {}},
        {"up keeps the column", 20, 0, 0, 0, 0, 1, 0, {}, {T(u"abcd"), K(ENTER), T(u"ef"), K(UP)}, u"abcd\nef", 2, -1,
         -1, 0, {}},
        {"down keeps the column", 20, 0, 0, 0, 0, 1, 0, {},
         {T(u"abc"), K(ENTER), T(u"defg"), kCtrl, K(HOME), kNoCtrl, K(RIGHT), K(RIGHT), K(DOWN)}, u"abc\ndefg", 6, -1,
         -1, 0, {}},
        {"down on the last line", 20, 0, 0, 0, 0, 1, 0, {}, {T(u"abc"), K(LEFT), K(DOWN)}, u"abc", 2, -1, -1, 0, {}},
        {"enter finishes", 10, 0, 0, 0, 0, 0, 0, {}, {T(u"ab"), K(ENTER), T(u"c")}, u"ab", 2, -1, -1, 1, {}},
        {"escape cancels", 10, 1, 0, 0, 0, 0, 0, {}, {T(u"ab"), K(ESC)}, u"ab", 2, -1, -1, 2, {}},
        {"escape without cancel", 10, 0, 0, 0, 0, 0, 0, {}, {T(u"ab"), K(ESC), T(u"c")}, u"abc", 3, -1, -1, 0, {}},
        {"half pairs are not text", 10, 0, 0, 0, 0, 0, 0, {}, {T(u"a"), K(0xD83D), T(u"b"), K(0xDE00)}, u"ab", 2, -1,
         -1, 0, {}},
        {"tab is ignored", 10, 0, 0, 0, 0, 0, 0, {}, {T(u"a\tb")}, u"ab", 2, -1, -1, 0, {}},
        {"numbers only", 10, 0, 0, 1, 0, 0, 0, {}, {T(u"-12.5.x"), T(u"-")}, u"-12.5", 5, -1, -1, 0, {}},
        {"single-byte only", 10, 0, 1, 0, 0, 0, 0, {}, {T(u"aあb")}, u"ab", 2, -1, -1, 0, {}},
        {"double-byte only", 10, 0, 0, 0, 1, 0, 0, {}, {T(u"aあb")}, u"あ", 1, -1, -1, 0, {}},
        {"full field pushes characters off", 4, 0, 0, 0, 0, 0, 0, {}, {T(u"あa"), T(u"い")}, u"い", 1, -1, -1, 0, {}},
        {"full field refuses", 4, 0, 0, 0, 0, 0, 1, {}, {T(u"あa"), T(u"い")}, u"あa", 2, -1, -1, 0, {}},
        {"four letters fit", 4, 0, 0, 0, 0, 0, 1, {}, {T(u"abcde")}, u"abcd", 4, -1, -1, 0, {}},
        {"a character longer than the field", 2, 0, 0, 0, 0, 0, 0, {}, {T(u"あ")}, u"", 0, -1, -1, 0, {}},
    };
    // Cases run in table order on one fixture. A case with an empty Clipboard sees what the
    // previous case copied or cut.
    for (const EditCase& c : cases) Check(c);
}

TEST_F(KeyInputTest, TextLengthIsMeasuredOnTheWholeText) {
    // Four three-byte characters set into a field of four bytes: typing at the end must bring it back within
    // the maximum, whatever the narrow form's length.
    int h = KeyInput_Create(4, 0, 0, 0, 0, 0);
    KeyInput_SetActive(h);
    ASSERT_EQ(KeyInput_SetTextWide(u"ああああ", h), 0);
    InputChar_Stock(u'b');
    KeyInput_ProcessFrame();
    // "あb" is 3 + 1 = 4 bytes: the three leading "あ" are pushed off so the whole text fits Max
    // again.
    EXPECT_EQ(TextOf(h), u"あb");
}

TEST_F(KeyInputTest, GetTextAndSetTextAreBounded) {
    int h = KeyInput_Create(8, 0, 0, 0, 0, 0);
    ASSERT_EQ(KeyInput_SetText("abcdefghijk", h), 0);  // cut to 8 units
    char buffer[16];
    // Sixteen bytes leave room for all 8 letters and the terminator.
    ASSERT_EQ(KeyInput_GetText(buffer, h, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "abcdefgh");
    char small[4] = {'#', '#', '#', '#'};
    // Three bytes hold two letters and the terminator; the fourth byte must stay untouched.
    ASSERT_EQ(KeyInput_GetText(small, h, 3), 0);
    EXPECT_STREQ(small, "ab");
    EXPECT_EQ(small[3], '#');
    // Adding one changes the index bits, naming a slot with no field, so the call answers -1.
    EXPECT_EQ(KeyInput_GetText(buffer, h + 1, sizeof buffer), -1);
    // SetText leaves the cursor after the last unit.
    EXPECT_EQ(Field(h).Cursor, 8);
}

TEST_F(KeyInputTest, GetTextCutsBetweenCharacters) {
    int h = KeyInput_Create(8, 0, 0, 0, 0, 0);
    ASSERT_EQ(KeyInput_SetTextWide(u"ああ", h), 0);
    struct Case {
        int Bytes;
        const char* Text;
    } cases[] = {{7, "ああ"}, {6, "あ"}, {5, "あ"}, {4, "あ"}, {3, ""}, {1, ""}};
    for (const Case& c : cases) {
        char buffer[8];
        std::memset(buffer, '#', sizeof buffer);
        ASSERT_EQ(KeyInput_GetText(buffer, h, c.Bytes), 0);
        EXPECT_STREQ(buffer, c.Text) << c.Bytes;
    }
}

TEST_F(KeyInputTest, HandlesAndCheckCounter) {
    // A zero or negative maximum is refused.
    EXPECT_EQ(KeyInput_Create(0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(KeyInput_Create(-3, 0, 0, 0, 0, 0), -1);
    int last = -1;
    // 255 rounds of creating and deleting step the check counter; the 256th handle is kept for the
    // checks below.
    for (int i = 0; i < 256; ++i) {
        last = KeyInput_Create(4, 0, 0, 0, 0, 0);
        ASSERT_GE(last, 0);
        if (i < 255) KeyInput_Delete(last);
    }
    EXPECT_EQ((last >> 18) & 0xFF, 0);  // counters run 0-254
    EXPECT_EQ((last >> 26) & 0x1F, DX_HANDLETYPE_KEYINPUT);
    KeyInput_Delete(last);
    // The deleted handle no longer matches its slot, so every call with it answers -1.
    EXPECT_EQ(KeyInput_GetState(last), -1);
    EXPECT_EQ(KeyInput_Delete(last), -1);
    // Handle 0 has zero type bits, so it cannot name a key-input field.
    EXPECT_EQ(KeyInput_SetActive(0), -1);
    EXPECT_EQ(KeyInput_SetActive(last), -1);
    // -1 is accepted and leaves no field active.
    EXPECT_EQ(KeyInput_SetActive(-1), 0);

    std::vector<int> handles;
    // After `last` is gone, 256 live fields fill the table, so the next Create answers -1.
    for (int i = 0; i < 256; ++i) handles.push_back(KeyInput_Create(2, 0, 0, 0, 0, 0));
    EXPECT_EQ(KeyInput_Create(2, 0, 0, 0, 0, 0), -1);  // table full
}

TEST_F(KeyInputTest, FinishedFieldKeepsLaterCharactersAndRestartsWhenActivated) {
    int h = KeyInput_Create(10, 1, 0, 0, 0, 0);
    KeyInput_SetActive(h);
    // All five units go in before one frame. ENTER finishes the field within that frame, and "cd"
    // stays stocked after it.
    for (char16_t u : std::u16string(u"ab\rcd")) InputChar_Stock(u);
    KeyInput_ProcessFrame();
    EXPECT_EQ(KeyInput_GetState(h), 1);
    EXPECT_EQ(KeyInputSystem.ActiveHandle, -1);
    // Drawing a finished field answers -1.
    EXPECT_EQ(KeyInput_Draw(0, 0, h, 1), -1);
    KeyInput_SetActive(h);  // clears the ring and edits again
    EXPECT_EQ(KeyInput_GetState(h), 0);
    InputChar_Stock(u'e');
    KeyInput_ProcessFrame();
    // The "cd" stocked after ENTER was dropped when the field was activated again, so only "e"
    // joins "ab".
    EXPECT_EQ(TextOf(h), u"abe");
}

TEST_F(KeyInputTest, CharacterRing) {
    char16_t out[3];
    // An empty ring answers 0.
    EXPECT_EQ(InputChar_GetOne(out, 1), 0);
    InputChar_Stock(0xD83D);
    EXPECT_EQ(InputChar_GetOne(out, 1), 0);  // the pair's second unit is awaited
    InputChar_Stock(0xDE00);
    // A second argument of 0 reads without removing, so the next call gets the same pair again.
    EXPECT_EQ(InputChar_GetOne(out, 0), 2);  // peek
    EXPECT_EQ(InputChar_GetOne(out, 1), 2);
    EXPECT_EQ(out[0], 0xD83D);
    EXPECT_EQ(out[1], 0xDE00);
    // The output is terminated after the units returned, so out needs room for three.
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(InputChar_GetOne(out, 1), 0);
    // A high surrogate without its low half comes alone and leaves the next unit in place.
    InputChar_Stock(0xD83D);
    InputChar_Stock(u'a');
    EXPECT_EQ(InputChar_GetOne(out, 1), 1);
    EXPECT_EQ(out[0], 0xD83D);
    EXPECT_EQ(InputChar_GetOne(out, 1), 1);
    EXPECT_EQ(out[0], u'a');
    InputChar_Clear();
    // The ring holds 1024 units: the 1025th stock answers -1, and exactly 1024 come back out.
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(InputChar_Stock(u'a'), 0) << i;
    EXPECT_EQ(InputChar_Stock(u'a'), -1);
    int n = 0;
    while (InputChar_GetOne(out, 1) == 1) ++n;
    EXPECT_EQ(n, 1024);
    // 16 is DEL in the scripts above, so it must count as a control code.
    EXPECT_EQ(InputChar_IsControlCode(16), 1);
    EXPECT_EQ(InputChar_IsControlCode(u'a'), 0);
}

TEST_F(KeyInputTest, ColorsKeepAllOnesAndFallBack) {
    // An all-ones argument leaves that colour as it was.
    const std::uint64_t keep = ~0ull;
    KeyInput_SetColors(0x111111, keep, 0x333333, keep, keep, 0x666666, keep, keep, keep, keep, keep, keep, keep, keep,
                       keep, keep, keep);
    // The checks trace where arguments land. The first fills Colors[0] and Colors[14] and the
    // sixth fills Colors[13] and Colors[16], while Colors[2] and Colors[4] keep their start-up
    // values.
    EXPECT_EQ(KeyInputSystem.Colors[0], 0x111111u);
    EXPECT_EQ(KeyInputSystem.Colors[14], 0x111111u);
    EXPECT_EQ(KeyInputSystem.Colors[2], 0xFFFFFFu);  // kept
    EXPECT_EQ(KeyInputSystem.Colors[19], 0x333333u); // the frame takes colour 3 when 11 is left
    EXPECT_EQ(KeyInputSystem.Colors[13], 0x666666u);
    EXPECT_EQ(KeyInputSystem.Colors[16], 0x666666u);
    EXPECT_EQ(KeyInputSystem.Colors[4], 0x808080u);
    EXPECT_EQ(KeyInputSystem.CompositionEdgeSetFlag, 0);
}

}  // namespace
