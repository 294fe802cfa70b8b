// Key codes of event scripts: key and pad tests against the input record, button configuration, key names.
#include <gtest/gtest.h>

#include <string>

#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/InputState.h"
#include "game/state/KeyConfig.h"
#include "game/state/ScreenState.h"

using namespace Game;

namespace {

// Each test works on the live screen state and input record, so SetUp and TearDown put both into a
// known state and back afterwards.
class KeyConfigTest : public ::testing::Test {
protected:
    // Gives buttons 0-2 the keyboard codes 144-146 and the pad masks 16, 32 and 64, which the
    // tests below read as pad codes 301, 302 and 303. The swap test depends on these starting
    // values.
    void SetUp() override {
        m_saved = LiveScreenState();
        In().keys = {};
        In().prevKeys = {};
        In().padBits = 0;
        ScreenState& s = LiveScreenState();
        s.KeyCodeA = 144;
        s.KeyCodeB = 145;
        s.KeyCodeC = 146;
        s.PadMaskA = 16;
        s.PadMaskB = 32;
        s.PadMaskC = 64;
        // UiLanguage 0 makes the name lookups answer in Japanese. TestPlayFlag 0 keeps range
        // errors out of LastErrorText until a test turns test play on.
        UiLanguage = 0;
        TestPlayFlag = 0;
        SceneMode = 1;
        LastErrorText.clear();
    }
    // Restores the saved screen state and clears the input so later tests see no held keys.
    // UiLanguage is set to 1, not back to the value SetUp found.
    void TearDown() override {
        LiveScreenState() = m_saved;
        In().keys = {};
        In().prevKeys = {};
        In().padBits = 0;
        UiLanguage = 1;
        TestPlayFlag = 0;
    }
    static InputState& In() { return LiveInputState(); }
    // Replaces both key arrays: `keys` are held on this poll and `before` were held on the
    // previous one, so a key in both lists is held but not newly pressed.
    static void Held(std::initializer_list<int> keys, std::initializer_list<int> before = {}) {
        In().keys = {};
        In().prevKeys = {};
        for (int k : keys) In().keys[k] = 1;
        for (int k : before) In().prevKeys[k] = 1;
    }

    ScreenState m_saved;
};

// A keyboard code is 100 plus the key index, so 128 is index 28. Asking for one key returns it
// whenever it is held, new or not. With remember set, the last-key slot is cleared to 0.
TEST_F(KeyConfigTest, SingleKeysIgnoreTheFlags) {
    Held({28}, {28});  // Enter, held since the previous poll
    for (bool remember : {false, true})
        for (bool fresh : {false, true}) {
            // 55 is a marker that must survive when remember is false.
            int last = 55;
            EXPECT_EQ(TestKeyboardCode(remember, fresh, &last, 128), 128) << remember << fresh;
            EXPECT_EQ(last, remember ? 0 : 55);
        }
    int last = 0;
    // Codes 130 and 355 name indices 30 and 255, which are not held, so both give 0.
    EXPECT_EQ(TestKeyboardCode(false, false, &last, 130), 0);
    EXPECT_EQ(TestKeyboardCode(false, false, &last, 355), 0);
}

// With code -1 the scan looks for any held key but passes over the listed indices, so holding only
// these returns 0 for every flag combination.
TEST_F(KeyConfigTest, AnyKeySkipsTheWindowKeysAndTheHighIndices) {
    // Enter, Backspace, both Shifts, Space, Caps Lock, Kana, the arrows and indices above 146.
    Held({28, 14, 42, 54, 57, 58, 112, 200, 203, 205, 208, 147, 156, 255});
    for (bool remember : {false, true})
        for (bool fresh : {false, true}) {
            int last = 0;
            EXPECT_EQ(TestKeyboardCode(remember, fresh, &last, -1), 0) << remember << fresh;
        }
    // Index 146 is still scanned, giving 100 + 146 = 246.
    In().keys[146] = 1;  // ":" is the last one scanned
    int last = 0;
    EXPECT_EQ(TestKeyboardCode(false, false, &last, 0), 246);
    // Index 2 comes before 146 in the scan, so the result becomes 102.
    In().keys[2] = 1;
    EXPECT_EQ(TestKeyboardCode(false, false, &last, 0), 102);
}

// Code 1000 also asks for any key. Each case starts with A (index 30) held since the last poll and
// S (31) newly held. Here `last` holds a key index, not a code.
TEST_F(KeyConfigTest, AnyKeyWaitsForANewPress) {
    struct Case {
        const char* name;
        bool remember, fresh;
        int lastBefore, result, lastAfter;
    } cases[] = {
        {"both clear: the first held key", false, false, 77, 130, 77},
        {"new presses only: A was held before", false, true, 0, 131, 0},
        {"remember keeps the key", true, false, 31, 131, 31},
        {"the remembered key does not count", false, true, 31, 0, 0},
    };
    for (const Case& c : cases) {
        Held({30, 31}, {30});  // A held since the previous poll, S new
        int last = c.lastBefore;
        // With fresh set, A is skipped as held before. S is also skipped when it equals the
        // remembered index 31, which gives 0 and clears `last`.
        EXPECT_EQ(TestKeyboardCode(c.remember, c.fresh, &last, 1000), c.result) << c.name;
        EXPECT_EQ(last, c.lastAfter) << c.name;
    }
    // With nothing held, fresh mode returns 0 and clears the remembered index.
    Held({});
    int last = 31;
    EXPECT_EQ(TestKeyboardCode(false, true, &last, -1), 0);
    EXPECT_EQ(last, 0);
}

// Pad codes are 300 plus the button number, and button n is the bit 16 << (n - 1): 301 is 0x10,
// 311 is 0x4000, 316 is 0x80000. Codes -1 and 999 ask for any of buttons 1-15. Unlike keys, `last`
// stores the full code (303).
TEST_F(KeyConfigTest, PadCodes) {
    struct Case {
        const char* name;
        std::uint32_t bits;
        bool remember, fresh;
        int code, lastBefore, result, lastAfter;
    } cases[] = {
        {"button 1 held", 0x10, true, true, 301, 0, 301, 301},
        {"the remembered button gives nothing", 0x10, true, true, 301, 301, 0, 301},
        {"both flags clear forget first", 0x10, false, false, 301, 301, 301, 0},
        {"not held", 0x20, true, false, 301, 301, 0, 0},
        {"button 11 is the left trigger bit", 0x4000, false, true, 311, 0, 311, 0},
        {"button 16 is never tested", 0x80000, true, false, 316, 5, 0, 0},
        {"300 is no button", 0xFFFFF0, true, false, 300, 5, 0, 0},
        {"any button: the first held", 0x40 | 0x100, true, false, -1, 0, 303, 303},
        {"any button: the first equal to the last", 0x40 | 0x100, false, true, 999, 303, 0, 303},
        {"any button: none of 1-15", 0x80000, false, true, 0, 7, 0, 0},
    };
    for (const Case& c : cases) {
        // Only padBits changes; the keyboard arrays stay empty from SetUp.
        In().padBits = c.bits;
        int last = c.lastBefore;
        EXPECT_EQ(TestPadCode(c.remember, c.fresh, &last, c.code), c.result) << c.name;
        EXPECT_EQ(last, c.lastAfter) << c.name;
    }
}

// Configuring a value already held by another of buttons 0-2 hands that button the old value, so
// no two buttons share a key. For example, 144 on button 1: A had 144 and B had 145, so A gets
// 145.
TEST_F(KeyConfigTest, ConfiguringAHeldKeySwapsIt) {
    ScreenState& s = LiveScreenState();
    ValidateKeyConfig(144, 1, true);  // button 2 gets button 1's key
    EXPECT_EQ(s.KeyCodeA, 145);
    EXPECT_EQ(s.KeyCodeB, 144);
    EXPECT_EQ(s.KeyCodeC, 146);
    ValidateKeyConfig(144, 1, true);  // its own key: nothing changes
    EXPECT_EQ(s.KeyCodeA, 145);
    EXPECT_EQ(s.KeyCodeB, 144);
    ValidateKeyConfig(130, 2, true);
    EXPECT_EQ(s.KeyCodeC, 130);

    // 303 is mask 64, which slot C holds, so C receives A's old mask 16.
    ValidateKeyConfig(303, 0, false);  // button 1 gets button 3's pad button
    EXPECT_EQ(s.PadMaskA, 64);
    EXPECT_EQ(s.PadMaskC, 16);
    // 320 maps to 16 << 19 = 0x800000, and reading it back gives 320 again.
    ValidateKeyConfig(320, 1, false);
    EXPECT_EQ(s.PadMaskB, 0x800000);
    EXPECT_EQ(GetConfiguredKeyCode(1, false), 320);

    // Another record is changed, not the live one.
    ScreenState other = s;
    // The optional last argument aims both the change and the lookup at another ScreenState.
    ValidateKeyConfig(150, 0, true, &other);
    EXPECT_EQ(other.KeyCodeA, 150);
    EXPECT_EQ(s.KeyCodeA, 145);
    EXPECT_EQ(GetConfiguredKeyCode(0, true, &other), 150);
    // Buttons other than 0-2 have nothing.
    ValidateKeyConfig(150, 3, true);
    EXPECT_EQ(GetConfiguredKeyCode(3, true), 0);
    EXPECT_EQ(GetConfiguredKeyCode(-1, false), 0);
}

// Keyboard codes must lie in 100-355 and pad codes in 301-320. An out-of-range code leaves the
// record unchanged. Only with TestPlayFlag set is the English message (UiLanguage 1) written to
// LastErrorText, followed by two newlines.
TEST_F(KeyConfigTest, CodesOutOfRangeChangeNothingAndReportInTestPlay) {
    UiLanguage = 1;
    struct Case {
        int code;
        bool keyboard;
        const char* line;
    } cases[] = {
        {99, true, "ERROR: Set key(Kb) is outside the allowed range(100-355)"},
        {356, true, "ERROR: Set key(Kb) is outside the allowed range(100-355)"},
        {0, true, "ERROR: Set key(Kb) is outside the allowed range(100-355)"},
        {300, false, "ERROR: Set key(Pad) is outside the allowed range(301-320)"},
        {321, false, "ERROR: Set key(Pad) is outside the allowed range(301-320)"},
    };
    for (const Case& c : cases) {
        for (int testPlay : {0, 1}) {
            TestPlayFlag = testPlay;
            LastErrorText.clear();
            ScreenState before = LiveScreenState();
            ValidateKeyConfig(c.code, 0, c.keyboard);
            EXPECT_EQ(LiveScreenState().KeyCodeA, before.KeyCodeA) << c.code;
            EXPECT_EQ(LiveScreenState().PadMaskA, before.PadMaskA) << c.code;
            if (testPlay)
                EXPECT_EQ(LastErrorText, std::string(c.line) + "\n\n") << c.code;
            else
                EXPECT_EQ(LastErrorText, "") << c.code;
        }
    }
}

// A name follows the configured value. A key code names its key. A single pad bit names its button
// in the chosen language. A mask of two bits (0x30) gives neither a code nor a name.
TEST_F(KeyConfigTest, ConfiguredNames) {
    ScreenState& s = LiveScreenState();
    s.KeyCodeA = 128;
    s.PadMaskA = 16 << 4;
    s.PadMaskB = 0x30;  // no single button
    s.PadMaskC = 16 << 15;
    EXPECT_EQ(GetKeyCodeName(0, true), "Enter");
    EXPECT_EQ(GetKeyCodeName(0, false), "ボタン5");
    EXPECT_EQ(GetKeyCodeName(1, false), "");
    EXPECT_EQ(GetConfiguredKeyCode(1, false), 0);
    EXPECT_EQ(GetConfiguredKeyCode(2, false), 316);
    EXPECT_EQ(GetKeyCodeName(2, false), "ボタン16");
    EXPECT_EQ(GetKeyCodeName(3, true), "");
    UiLanguage = 1;
    EXPECT_EQ(GetKeyCodeName(2, false), "Button 16");
    s.KeyCodeB = 129;
    EXPECT_EQ(GetKeyCodeName(1, true), "Left Ctrl");
}

TEST_F(KeyConfigTest, KeyNames) {
    struct Case {
        int index;
        const char* japanese;
        const char* english;
    } cases[] = {
        {0, "???", "???"},        {13, "???", "???"},      {1, "ESC", "ESC"},
        {2, "1", "1"},            {10, "9", "9"},          {11, "0", "0"},
        {16, "Q", "Q"},           {25, "P", "P"},          {30, "A", "A"},
        {38, "L", "L"},           {44, "Z", "Z"},          {50, "M", "M"},
        {59, "F1", "F1"},         {68, "F10", "F10"},      {87, "F11", "F11"},
        {29, "左Ctrl", "Left Ctrl"}, {54, "右Shift", "Right Shift"}, {39, ";", ";"},
        {146, ":", ":"},          {51, ",", ","},          {43, "\\", "\\"},
        {200, "↑", "↑"},          {156, "Num Enter", "Num Enter"}, {211, "DEL", "DEL"},
        {212, "???", "???"},      {255, "???", "???"},     {-1, "???", "???"},
        {256, "???", "???"},
    };
    for (const Case& c : cases) {
        UiLanguage = 0;
        EXPECT_EQ(KeyNameList(c.index), c.japanese) << c.index;
        UiLanguage = 1;
        EXPECT_EQ(KeyNameList(c.index), c.english) << c.index;
    }
}

}  // namespace
