// IME: composition from SDL text editing through the IMM32 stand-ins, results, candidates, reconversion.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DiVivizIdedod.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/Windows/DxIME.h"
#include "Library/Main/Windows/DxInput.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/input/InputImm.h"
#include "Platform/Win32/kernel/Modules.h"
#include "tests/common/SystemFunctionOverride.h"

using namespace RaZod;
using namespace Win32;

namespace {

// Hands each message to Ime_HandleWindowMessage in array order with a null window, so the handler
// receives the same sequence that Imm_MessagesForTextEditing or Imm_MessagesForTextInput produced.
void Deliver(const ImeWindowMessage* messages, int count) {
    for (int i = 0; i < count; ++i) Ime_HandleWindowMessage(nullptr, messages[i].Message, messages[i].WParam, messages[i].LParam);
}

// Returns a copy of the composition held in the shared KeyInputSystem state, so a value compared
// now is not changed by messages delivered later.
std::u16string Composition() { return KeyInputSystem.Ime.Composition; }

// Text handed out by ResultComposition; a test sets it before sending the GCS_RESULTSTR message.
std::u16string g_result;
// Stands in for ImmGetCompositionStringW and answers only GCS_RESULTSTR, in bytes. A null buffer
// or zero size gets the full size; otherwise at most `bytes` are copied and that count is
// returned. Three emoji are six UTF-16 units, so the full size is 12 and a 10-byte buffer would
// receive 10.
LONG ResultComposition(HIMC, DWORD index, void* buffer, DWORD bytes) {
    if (index != GCS_RESULTSTR) return 0;
    DWORD n = static_cast<DWORD>(g_result.size() * 2);
    if (buffer == nullptr || bytes == 0) return static_cast<LONG>(n);
    std::memcpy(buffer, g_result.data(), n < bytes ? n : bytes);
    return static_cast<LONG>(n < bytes ? n : bytes);
}

// The IME takes units 1-3 of the offered string for reconversion.
BOOL ReconvertMiddle(HIMC, DWORD index, const void* block, DWORD, const void*, DWORD) {
    // Only the set-reconvert call is answered. dwCompStrOffset is a byte offset into the string
    // and dwCompStrLen a count of characters, so 2 and 2 select units 1 and 2, "bc" of "abcdef".
    if (index == SCS_SETRECONVERTSTRING) {
        // The override has the const signature of ImmSetCompositionStringW, but the handler reads
        // the chosen part back from this same block after the call, so it is written in place.
        auto* r = const_cast<RECONVERTSTRING*>(static_cast<const RECONVERTSTRING*>(block));
        r->dwCompStrOffset = 2;
        r->dwCompStrLen = 2;
        return TRUE;
    }
    return FALSE;
}

// The IME answers a reconversion with the part it takes: any offset and length it likes.
DWORD g_reconvertOffset = 0, g_reconvertLength = 0;
// Works like ReconvertMiddle but answers with whatever g_reconvertOffset and g_reconvertLength
// hold, so the handler's clamping of out-of-range answers can be checked.
BOOL ReconvertPart(HIMC, DWORD index, const void* block, DWORD, const void*, DWORD) {
    if (index != SCS_SETRECONVERTSTRING) return FALSE;
    auto* r = const_cast<RECONVERTSTRING*>(static_cast<const RECONVERTSTRING*>(block));
    r->dwCompStrOffset = g_reconvertOffset;
    r->dwCompStrLen = g_reconvertLength;
    return TRUE;
}

// Gives the window link a constant non-null main window handle.
HWND SomeWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5000)); }

// A candidate list of `count` entries "c1", "c2" ... with the given selection.
std::vector<std::uint8_t> g_candidates;
// Lays out a CANDIDATELIST-shaped block: six DWORDs (size, style, count, selection, page start,
// page size), then `count` DWORD offsets, then the NUL-terminated UTF-16 strings.
void MakeCandidates(int count, int selection) {
    std::vector<std::u16string> texts;
    // Only the last digit of i is used, so twelve entries run c1 to c9, then c0, c1, c2.
    for (int i = 1; i <= count; ++i) texts.push_back(u"c" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)));
    // For 12 entries the header and offsets take 24 + 48 = 72 bytes, and the texts take 12 × 3
    // units × 2 = 72 bytes, 144 in all.
    std::size_t size = 24 + 4 * count;
    for (auto& t : texts) size += (t.size() + 1) * 2;
    g_candidates.assign(size, 0);
    DWORD header[6] = {static_cast<DWORD>(size), 1, static_cast<DWORD>(count), static_cast<DWORD>(selection), 0, 9};
    std::memcpy(g_candidates.data(), header, sizeof header);
    std::size_t at = 24 + 4 * count;
    for (int i = 0; i < count; ++i) {
        DWORD offset = static_cast<DWORD>(at);
        // Each offset counts from the start of the block, as the CANDIDATELIST layout expects.
        std::memcpy(g_candidates.data() + 24 + 4 * i, &offset, 4);
        std::memcpy(g_candidates.data() + at, texts[i].c_str(), (texts[i].size() + 1) * 2);
        at += (texts[i].size() + 1) * 2;
    }
}
// Candidate source callback using a two-call convention: a null block asks for the size, a buffer
// smaller than the list gets 0 and nothing is copied, and otherwise the whole list is copied.
DWORD FetchCandidates(HIMC, void* block, DWORD size) {
    if (block == nullptr) return static_cast<DWORD>(g_candidates.size());
    if (size < g_candidates.size()) return 0;
    std::memcpy(block, g_candidates.data(), g_candidates.size());
    return static_cast<DWORD>(g_candidates.size());
}

class ImeTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("RAZOD_JOYPADS", "none", 1);
        // UTF-8 as the narrow format lets the UTF-8 literals passed to Imm_MessagesForTextEditing
        // come out as the UTF-16 text the checks expect.
        Char_SetNarrowCodeFormat(DX_CHARCODEFORMAT_UTF8);
        Stub_Imm_Reset();
        Stub_ResetModuleControls();
        // Clears flags, composition and candidate data left by an earlier test in the shared
        // state.
        KeyInputSystem.Ime = ImeState{};
        InputString_Initialize();
        SetImeUseFlag(1);
    }
    void TearDown() override {
        KeyInput_DeleteAll();
        // Removes a candidate source a test may have installed, so the next test starts without
        // one.
        Ime_SetCandidateSource(nullptr);
        Stub_ResetModuleControls();
        InputString_Terminate();
    }
};

TEST_F(ImeTest, CompositionFollowsTextEditing) {
    ImeWindowMessage m[4];
    // The first edit opens the IME, starts the composition and sends it, which makes three
    // messages; a cursor of 1 puts the caret after the first character.
    int n = Imm_MessagesForTextEditing("かな", 1, 0, m);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(m[0].Message, WM_IME_NOTIFY);
    EXPECT_EQ(m[1].Message, static_cast<UINT>(WM_IME_STARTCOMPOSITION));
    EXPECT_EQ(m[2].Message, static_cast<UINT>(WM_IME_COMPOSITION));
    Deliver(m, n);
    EXPECT_EQ(KeyInputSystem.Ime.ComposingFlag, 1);
    EXPECT_EQ(KeyInputSystem.Ime.OpenFlag, 1);
    EXPECT_EQ(Composition(), u"かな");
    EXPECT_EQ(KeyInputSystem.Ime.CompositionCursor, 1);
    // Drawing returns 0 while a composition exists and -1 once it has ended, as checked below.
    EXPECT_EQ(Ime_DrawComposition(0, 0, 0, 1, 1, 5, 1), 0);

    n = Imm_MessagesForTextEditing("漢字\xF0\x9F\x98\x80", 2, 1, m);  // the cursor after a pair
    // A composition is already running, so only the composition message is sent.
    ASSERT_EQ(n, 1);
    Deliver(m, n);
    EXPECT_EQ(Composition(), u"漢字\U0001F600");
    EXPECT_EQ(KeyInputSystem.Ime.CompositionCursor, 2);
    // The emoji takes two UTF-16 units, so four characters give four attributes. The selection
    // starts at unit 2, which is marked as the converted target, while unit 0 stays plain input.
    EXPECT_EQ(KeyInputSystem.Ime.AttributeCount, 4);
    EXPECT_EQ(KeyInputSystem.Ime.Attributes[2], ATTR_TARGET_CONVERTED);
    EXPECT_EQ(KeyInputSystem.Ime.Attributes[0], ATTR_INPUT);
    EXPECT_EQ(KeyInputSystem.Ime.ClauseCount, 0);  // SDL reports no clauses

    n = Imm_MessagesForTextInput(m);  // committed text ends the composition first
    ASSERT_EQ(n, 2);
    Deliver(m, n);
    EXPECT_EQ(KeyInputSystem.Ime.ComposingFlag, 0);
    EXPECT_EQ(KeyInputSystem.Ime.OpenFlag, 0);
    EXPECT_EQ(Composition(), u"");
    EXPECT_EQ(Ime_DrawComposition(0, 0, 0, 1, 1, 5, 1), -1);
    // An empty edit while nothing is being composed produces no messages.
    EXPECT_EQ(Imm_MessagesForTextEditing("", 0, 0, m), 0);
}

TEST_F(ImeTest, ImmStandInAnswersFromTheComposition) {
    ImeWindowMessage m[4];
    Imm_MessagesForTextEditing("abc", 3, 0, m);
    HIMC context = ImmGetContext(nullptr);
    ASSERT_NE(context, nullptr);
    // Sizes are in bytes: "abc" is three UTF-16 units, so 6.
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPSTR, nullptr, 0), 6);
    char16_t two[2] = {0, 0};
    // A 4-byte buffer holds only "ab", and the call returns the bytes actually written.
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPSTR, two, 4), 4);  // cut to the buffer
    EXPECT_EQ(two[1], u'b');
    // The cursor position is counted in characters, not bytes.
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_CURSORPOS, nullptr, 0), 3);
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_RESULTSTR, nullptr, 0), 0);
    EXPECT_EQ(ImmGetCompositionStringW(reinterpret_cast<HIMC>(&m), GCS_COMPSTR, nullptr, 0), -1);
    EXPECT_EQ(ImmGetCandidateListW(context, 0, nullptr, 0), 0u);
    EXPECT_EQ(ImmSetCompositionStringW(context, SCS_QUERYRECONVERTSTRING, nullptr, 0, nullptr, 0), FALSE);
    EXPECT_EQ(ImmGetOpenStatus(context), TRUE);
    // Cancelling the composition string empties it, so the next size query answers 0.
    EXPECT_EQ(ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0), TRUE);
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPSTR, nullptr, 0), 0);
}

TEST_F(ImeTest, DisabledImeDetachesTheContext) {
    SetImeUseFlag(0);
    EXPECT_EQ(KeyInputSystem.Ime.EnabledFlag, 0);
    // Disabling keeps the context in SavedContext instead of dropping it; meanwhile ImmGetContext
    // answers null.
    EXPECT_NE(KeyInputSystem.Ime.SavedContext, nullptr);
    EXPECT_EQ(ImmGetContext(nullptr), nullptr);
    ImeWindowMessage m[4];
    EXPECT_EQ(Imm_MessagesForTextEditing("か", 0, 0, m), 0);  // no context, no composition

    // Creating a field that allows the IME enables it again, and deleting that field disables it.
    // A field created as single-byte only leaves it disabled.
    int h = KeyInput_Create(10, 0, 0, 0, 0, 0);  // a field that allows the IME enables it
    EXPECT_EQ(KeyInputSystem.Ime.EnabledFlag, 1);
    EXPECT_NE(ImmGetContext(nullptr), nullptr);
    KeyInput_Delete(h);
    EXPECT_EQ(KeyInputSystem.Ime.EnabledFlag, 0);
    int single = KeyInput_Create(10, 0, 1, 0, 0, 0);  // single-byte only
    EXPECT_EQ(KeyInputSystem.Ime.EnabledFlag, 0);
    KeyInput_Delete(single);
}

TEST_F(ImeTest, ResultStringReachesTheFieldOnTheNextFrame) {
    // The override stays in force as long as `result` lives, which is to the end of the test.
    auto result = SYSTEM_FUNCTION_OVERRIDE(ImmGetCompositionStringW, &ResultComposition);
    int h = KeyInput_Create(20, 0, 0, 0, 0, 0);
    KeyInput_SetActive(h);
    g_result = u"\U0001F600\U0001F601\U0001F602";
    // The result text goes into the character buffer at once: three emoji are six UTF-16 units.
    // The field itself receives them only on the next KeyInput_ProcessFrame.
    Ime_HandleWindowMessage(nullptr, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
    EXPECT_EQ(KeyInputSystem.CharBuffer.WriteIndex - KeyInputSystem.CharBuffer.ReadIndex, 6);
    KeyInput_ProcessFrame();
    // The handle, masked with 0x3FFFF, indexes Fields.
    const KeyInputField& f = KeyInputSystem.Fields[h & 0x3FFFF];
    EXPECT_EQ(std::u16string(f.Text, f.Length), g_result);
}

TEST_F(ImeTest, ReconversionOffersTheTextAndTakesThePartBack) {
    auto reconvert = SYSTEM_FUNCTION_OVERRIDE(ImmSetCompositionStringW, &ReconvertMiddle);
    int h = KeyInput_Create(20, 0, 0, 0, 0, 0);
    KeyInput_SetActive(h);
    KeyInput_SetTextWide(u"abcdef", h);
    // A zero lParam asks for the size: 6 units × 2 bytes, plus 32 for the eight-DWORD
    // RECONVERTSTRING header and 2 for the terminating NUL.
    LRESULT size = Ime_HandleWindowMessage(nullptr, WM_IME_REQUEST, IMR_RECONVERTSTRING, 0);
    EXPECT_EQ(size, 6 * 2 + 34);
    // The 0xCC fill means the string comparison at offset 32 passes only if the handler wrote the
    // NUL terminator.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(size), 0xCC);
    auto* r = reinterpret_cast<RECONVERTSTRING*>(block.data());
    r->dwSize = static_cast<DWORD>(size);
    Ime_HandleWindowMessage(nullptr, WM_IME_REQUEST, IMR_RECONVERTSTRING, reinterpret_cast<LPARAM>(r));
    EXPECT_EQ(r->dwStrLen, 6u);
    EXPECT_EQ(r->dwStrOffset, 32u);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(block.data() + 32)), u"abcdef");
    const KeyInputField& f = KeyInputSystem.Fields[h & 0x3FFFF];
    // After the IME takes "bc", the field drops those units and the cursor sits where they were.
    EXPECT_EQ(std::u16string(f.Text, f.Length), u"adef");  // units 1-2 go back to the IME
    EXPECT_EQ(f.Cursor, 1);

    // A block smaller than the string is not written.
    RECONVERTSTRING small{};
    // This block is only the 32-byte header, smaller than the 46 the string needs, so nothing is
    // written and dwStrLen stays 0.
    small.dwSize = sizeof small;
    EXPECT_EQ(Ime_HandleWindowMessage(nullptr, WM_IME_REQUEST, IMR_RECONVERTSTRING, reinterpret_cast<LPARAM>(&small)), 0);
    EXPECT_EQ(small.dwStrLen, 0u);
}

TEST_F(ImeTest, ReconversionKeepsTheReturnedPartInsideTheText) {
    auto reconvert = SYSTEM_FUNCTION_OVERRIDE(ImmSetCompositionStringW, &ReconvertPart);
    struct Case {
        DWORD Offset, Length;
        const char16_t* Text;
        int Cursor;
    } cases[] = {
        {2, 2, u"adef", 1},
        {4, 100, u"ab", 2},                 // past the end: up to the end
        {4, 0xFFFFFFFFu, u"ab", 2},         // a length that reads as negative in 32 bits
        {0xFFFFFFF0u, 0x7FFFFFFFu, u"abcdef", 6},  // far beyond the text: nothing taken
        {0, 0, u"abcdef", 0},
    };
    // Each case answers "abcdef" with a raw offset (in bytes) and length. Offset 4 starts at unit
    // 2, and any length that runs past the end, even 0xFFFFFFFF, stops at the end, leaving "ab"
    // with the cursor at 2. An offset beyond the text takes nothing and leaves the cursor at the
    // end, 6.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Offset << " " << c.Length);
        int h = KeyInput_Create(20, 0, 0, 0, 0, 0);
        KeyInput_SetActive(h);
        KeyInput_SetTextWide(u"abcdef", h);
        g_reconvertOffset = c.Offset;
        g_reconvertLength = c.Length;
        std::vector<std::uint8_t> block(6 * 2 + 34, 0);
        auto* r = reinterpret_cast<RECONVERTSTRING*>(block.data());
        r->dwSize = static_cast<DWORD>(block.size());
        // With a block supplied, the request returns 0; after the part is taken, no selection
        // remains.
        EXPECT_EQ(Ime_HandleWindowMessage(nullptr, WM_IME_REQUEST, IMR_RECONVERTSTRING, reinterpret_cast<LPARAM>(r)), 0);
        const KeyInputField& f = KeyInputSystem.Fields[h & 0x3FFFF];
        EXPECT_EQ(std::u16string(f.Text, f.Length), c.Text);
        EXPECT_EQ(f.Cursor, c.Cursor);
        EXPECT_EQ(f.SelectStart, -1);
        // Each case gets a fresh field, so the cases do not affect one another.
        KeyInput_Delete(h);
    }
}

TEST_F(ImeTest, ActivatingAFieldDropsTheComposition) {
    // A window link with a main window must be in place; it is removed at the end so later tests
    // run without it.
    InputWindowLink link{};
    link.MainWindow = SomeWindow;
    Input_SetWindowLink(&link);
    int h = KeyInput_Create(10, 0, 0, 0, 0, 0);
    ImeWindowMessage m[4];
    Deliver(m, Imm_MessagesForTextEditing("かな", 2, 0, m));
    ASSERT_EQ(KeyInputSystem.Ime.OpenFlag, 1);
    ASSERT_EQ(Composition(), u"かな");
    // Activating the field returns 0 and clears the composition along with the typed keys.
    ASSERT_EQ(KeyInput_SetActive(h), 0);  // clears the typed keys and the composition with them
    EXPECT_EQ(Composition(), u"");
    EXPECT_EQ(ImmGetCompositionStringW(ImmGetContext(nullptr), GCS_COMPSTR, nullptr, 0), 0);
    Input_SetWindowLink(nullptr);
}

TEST_F(ImeTest, CandidatePages) {
    // Without a source that has lists (IMM32 here), there is never a candidate window.
    Ime_HandleWindowMessage(nullptr, WM_IME_NOTIFY, IMN_OPENCANDIDATE, 0);
    ImeCandidatePage page;
    // With no source set, opening the candidate window still leaves no page to build.
    EXPECT_EQ(Ime_BuildCandidatePage(5, 16, 480, &page), -1);

    ImeCandidateSource source{FetchCandidates};
    Ime_SetCandidateSource(&source);
    // Twelve entries with zero-based selection 6, which is the seventh entry, "c7".
    MakeCandidates(12, 6);
    Ime_HandleWindowMessage(nullptr, WM_IME_NOTIFY, IMN_OPENCANDIDATE, 0);
    ASSERT_EQ(Ime_BuildCandidatePage(5, 16, 480, &page), 0);
    EXPECT_EQ(page.PageSize, 5);
    // With pages of 5, selection 6 falls in the page that starts at entry 5, so the lines show c6
    // to c0, numbered 1 to 5. The selected line is index 1, and the count line shows selection + 1
    // over the total.
    EXPECT_EQ(page.PageStart, 5);
    ASSERT_EQ(page.LineCount, 5);
    EXPECT_EQ(std::u16string(page.Lines[0]), u"1:c6");
    EXPECT_EQ(std::u16string(page.Lines[4]), u"5:c0");
    EXPECT_EQ(page.SelectedLine, 1);
    EXPECT_EQ(std::u16string(page.CountLine), u"7/12");

    // Too low for five lines: fewer, never fewer than one.
    ASSERT_EQ(Ime_BuildCandidatePage(5, 16, 16 * 3 + 10, &page), 0);
    EXPECT_EQ(page.PageSize, 2);
    ASSERT_EQ(Ime_BuildCandidatePage(5, 16, 4, &page), 0);
    EXPECT_EQ(page.PageSize, 1);
    // With one entry per page, the page starts at the selection itself.
    EXPECT_EQ(page.PageStart, 6);

    // A list whose offsets point outside the block reads as empty strings.
    MakeCandidates(3, 0);
    // Replaces the first entry's offset with one far outside the 3-entry block.
    // IMN_CHANGECANDIDATE fetches the list again before the page is rebuilt.
    DWORD bad = 0xFFFFFF00u;
    std::memcpy(g_candidates.data() + 24, &bad, 4);
    Ime_HandleWindowMessage(nullptr, WM_IME_NOTIFY, IMN_CHANGECANDIDATE, 0);
    ASSERT_EQ(Ime_BuildCandidatePage(5, 16, 480, &page), 0);
    EXPECT_EQ(std::u16string(page.Lines[0]), u"1:");

    Ime_HandleWindowMessage(nullptr, WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 0);
    // Closing the candidate window releases the stored list.
    EXPECT_EQ(KeyInputSystem.Ime.CandidateList, nullptr);
}

TEST_F(ImeTest, ReopenStepRunsOnce) {
    // Setting the reopen step by hand makes the next frame perform it once; afterwards the step is
    // back to 0 and the context reports closed.
    KeyInputSystem.Ime.ReopenStep = 1;
    KeyInput_ProcessFrame();
    EXPECT_EQ(KeyInputSystem.Ime.ReopenStep, 0);
    EXPECT_EQ(ImmGetOpenStatus(ImmGetContext(nullptr)), 0);
}

}  // namespace
