// Tests of the screen state: start values and defaults by screen size, and its save part in every format.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/Windows/DxWindow.h"
#include "game/data/DataStream.h"
#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/ScreenState.h"
#include "tests/common/SoftwareScreen.h"

namespace Game {
namespace {

// Keeps the globals the screen state reads and the save stream, and puts them back after each test.
class ScreenStateTest : public ::testing::Test {
protected:
    // Records six screen globals in a fixed order that TearDown reads back by index. It then sets
    // a 640 x 480 screen at scale 1 with 32-pixel chips and an empty system type list, so the
    // constructor defaults and the music clamping each test sees do not depend on earlier tests.
    void SetUp() override {
        saved_ = {ScreenWidth, ScreenHeight, ScreenScale, ChipSize, GameInfo.WordSettings[15], UiLanguage};
        systemTypes_ = SystemDatabase.typeEntries;
        ScreenWidth = 640;
        ScreenHeight = 480;
        ScreenScale = 1;
        ChipSize = 32;
        SystemDatabase.typeEntries.clear();
    }
    // Restores the globals in the same order. It resets the screen services so lambdas installed
    // by a test do not outlive it, and returns the save stream to no buffer, version 143 and
    // non-UTF-8 text.
    void TearDown() override {
        ScreenWidth = saved_[0];
        ScreenHeight = saved_[1];
        ScreenScale = saved_[2];
        ChipSize = saved_[3];
        GameInfo.WordSettings[15] = static_cast<std::int16_t>(saved_[4]);
        UiLanguage = saved_[5];
        SystemDatabase.typeEntries = systemTypes_;
        ScreenServices = ScreenStateServices();
        DataStream::SaveBuffer = nullptr;
        DataStream::SaveSize = 0;
        DataStream::SavePosition = 0;
        DataStream::Counting = 0;
        DataStream::Overflow = 0;
        DataStream::SaveDataVersion = 143;
        DataStream::SaveTextIsUtf8 = 0;
    }

    // Writes in two passes. The first pass, with Counting set and no buffer, is used only for the
    // SavePosition it reaches, which sizes the vector. The second pass fills that vector and must
    // stop exactly at its end, so the counting and writing paths agree on every byte.
    static std::vector<std::uint8_t> Write(const ScreenState& state) {
        DataStream::Counting = 1;
        DataStream::SaveBuffer = nullptr;
        DataStream::SavePosition = 0;
        EXPECT_TRUE(state.WriteScreenStateToSave());
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(DataStream::SavePosition));
        DataStream::Counting = 0;
        DataStream::SaveBuffer = bytes.data();
        DataStream::SaveSize = static_cast<int>(bytes.size());
        DataStream::SavePosition = 0;
        EXPECT_TRUE(state.WriteScreenStateToSave());
        EXPECT_EQ(DataStream::SavePosition, static_cast<int>(bytes.size()));
        DataStream::SaveBuffer = nullptr;
        return bytes;
    }

    // Reads `size` bytes of the image (all by default); *consumed gets the bytes read.
    static bool Read(ScreenState& state, std::vector<std::uint8_t>& bytes, int version, bool utf8 = true,
                     int size = -1, int* consumed = nullptr) {
        // A size below the vector length makes the reader see a cut save while the full image
        // stays allocated.
        DataStream::SaveBuffer = bytes.data();
        DataStream::SaveSize = size < 0 ? static_cast<int>(bytes.size()) : size;
        DataStream::SavePosition = 0;
        DataStream::Overflow = 0;
        DataStream::SaveDataVersion = static_cast<std::int16_t>(version);
        DataStream::SaveTextIsUtf8 = utf8 ? 1 : 0;
        bool ok = state.ReadScreenStateFromSave();
        // Callers compare this with the image size to prove the reader stops exactly where the
        // writer stopped.
        if (consumed) *consumed = DataStream::SavePosition;
        // The buffer is detached so that no later stream call can reach the caller's vector after
        // it is gone.
        DataStream::SaveBuffer = nullptr;
        return ok;
    }

private:
    // The order is width, height, scale, chip size, WordSettings[15], UiLanguage; SetUp and
    // TearDown both index it this way.
    std::array<int, 6> saved_{};
    // A copy of the system type entries, because the music-clamp test resizes them.
    std::vector<DatabaseTypeEntry> systemTypes_;
};

TEST_F(ScreenStateTest, StartValues) {
    ScreenState s;
    EXPECT_TRUE(s.MainInterpreter.isMain);
    EXPECT_EQ(s.MainInterpreter.mapEventId, -1);
    EXPECT_EQ(s.MainInterpreter.commonEventId, -1);
    EXPECT_EQ(s.CurrentBgm, -1);
    EXPECT_EQ(s.ToneCounter, -1);
    EXPECT_EQ(s.FlashFrames, -1);
    EXPECT_EQ(s.FogOpacity, 255);
    EXPECT_EQ(s.KeyRepeatDelay, 16);
    EXPECT_EQ(s.TextSpeedLimit, 1000000);
    // A new record has five of each list: five party slots of -1, five empty font names and five
    // zero values.
    EXPECT_EQ(s.PartyMembers, std::vector<int>(5, -1));
    EXPECT_EQ(s.FontNames, std::vector<std::string>(5));
    EXPECT_EQ(s.FontValues, std::vector<int>(5, 0));
    EXPECT_EQ(s.KeyCodeC, 146);
    EXPECT_EQ(s.PadMaskC, 64);
    EXPECT_EQ(s.MapCaptureImage, -1);
    EXPECT_EQ(s.RenderScreen, -1);
    EXPECT_EQ(s.UiLanguageOverride, -1);
    // ASSERT inside the loop stops at the first wrong byte instead of reporting every entry.
    for (std::uint8_t b : s.KeyEnableMap) ASSERT_EQ(b, 1);
    for (std::uint8_t b : s.KeyControlFlags) ASSERT_EQ(b, 1);
    EXPECT_EQ(s.KeyControlFlagsB[1], 1);
}

// Each row sets the screen globals and WordSettings[15] before construction, because the
// constructor derives these defaults from them.
TEST_F(ScreenStateTest, DefaultsFollowTheScreen) {
    struct Case {
        int width, height, scale, chip, dataVersion;
        int fontSize, layout, pad;
        std::int16_t cursorX, cursorY, boxX, boxY;
    } cases[] = {
        {640, 480, 1, 32, 300, 22, 10, 14, 320, 137, 150, 400},
        {640, 480, 2, 16, 230, 12, 5, 7, 160, 68, 75, 200},  // a 320 x 240 game drawn at scale 2
        {800, 600, 1, 48, 229, 28, 10, -999, 480, 206, 225, 600},
    };
    for (const Case& c : cases) {
        ScreenWidth = c.width;
        ScreenHeight = c.height;
        ScreenScale = c.scale;
        ChipSize = c.chip;
        GameInfo.WordSettings[15] = static_cast<std::int16_t>(c.dataVersion);
        ScreenState s;
        EXPECT_EQ(s.MessageFontSize, c.fontSize) << c.width;
        EXPECT_EQ(s.TextLayoutValue, c.layout) << c.width;
        EXPECT_EQ(s.ChoicePadX, c.pad) << c.width;
        EXPECT_EQ(s.ChoiceOffsetY, c.pad) << c.width;
        EXPECT_EQ(s.WaitCursorX, c.cursorX) << c.width;
        EXPECT_EQ(s.WaitCursorY, c.cursorY) << c.width;
        EXPECT_EQ(s.InputBoxX, c.boxX) << c.width;
        EXPECT_EQ(s.InputBoxY, c.boxY) << c.width;
    }
}

// Holds the last mode passed to SetFpsMode. It starts at -1, so any call during construction
// shows.
int fpsModeSet = -1;
TEST_F(ScreenStateTest, DefaultsTakeTheFrameRateMode) {
    // The constructor takes its FpsMode from this service, so the record starts with mode 2.
    ScreenServices.CurrentFpsMode = [] { return 2; };
    ScreenServices.SetFpsMode = [](int mode) { return fpsModeSet = mode; };
    ScreenState s;
    EXPECT_EQ(s.FpsMode, 2);
    EXPECT_FLOAT_EQ(s.ReservedFloat, 0.25f);
    // Not through SetFpsMode, which stores into the live record (it may be the one being built).
    EXPECT_EQ(fpsModeSet, -1);
}

// Gives every saved field its own value.
void FillDistinct(ScreenState& s) {
    // n counts up from 1001, so every int field gets a value no other field has. A field read or
    // written at the wrong place then changes the image.
    int n = 1000;
    auto next = [&n] { return ++n; };
    // Byte fields get their own small values or 0/1 flags, because the counter, already past 1000,
    // would not fit in a byte.
    s.ReservedByteA = 7;
    s.ReservedByteB = 8;
    s.MoveDuringEvents = 9;
    s.ChoiceFadeMode = 10;
    s.TransitionFlag = 11;
    s.MouseCursorShown = 1;
    s.PartyFlag = 0;
    s.InputEnableA = 0;
    s.InputEnableB = 12;
    for (int* v : {&s.PlaySeconds, &s.ReservedInt, &s.SystemValue0, &s.MessageX, &s.MessageY, &s.ChoiceX,
                   &s.ChoiceY, &s.DecideSound, &s.CursorSound, &s.CancelSound, &s.InitialChoice, &s.MessageFontSize,
                   &s.ParallaxNumber, &s.ParallaxScrollX, &s.ParallaxScrollY, &s.FogNumber, &s.FogScrollX,
                   &s.FogScrollY, &s.FogDrawMode, &s.FogOpacity, &s.KeyRepeatDelay, &s.KeyRepeatInterval,
                   &s.MessageSpeed, &s.TextSpeedLimit, &s.MessageDelay, &s.ScrollLock, &s.MessageTextValue,
                   &s.MouseWindowControl, &s.TransitionImageNumber, &s.TransitionFrames, &s.ChoiceCursorBlend,
                   &s.ParallaxSetting, &s.FogSetting, &s.KeyWaitA, &s.KeyWaitB, &s.KeyCodeA, &s.KeyCodeB,
                   &s.KeyCodeC, &s.PadMaskA, &s.PadMaskB, &s.PadMaskC, &s.FrameCounter, &s.BgmVolume,
                   &s.BgsVolume, &s.SeVolume, &s.CharacterYOffset, &s.InputStringStyle, &s.MoveRouteValue,
                   &s.TextLayoutValue, &s.TileMode, &s.PictureValue, &s.TextValue, &s.TileDrawMode,
                   &s.MapSaveValue, &s.CharacterScaleX, &s.CharacterScaleY, &s.CameraOffsetX, &s.CameraOffsetY,
                   &s.MapVerticalMode, &s.FilterAHueMode, &s.FilterBHueMode, &s.FilterABlur, &s.FilterABlurFrom,
                   &s.FilterAHsbCounter, &s.FilterAHsbFrames, &s.FilterABlurCounter, &s.FilterABlurFrames,
                   &s.FilterBBlur, &s.FilterBBlurFrom, &s.FilterBHsbCounter, &s.FilterBHsbFrames,
                   &s.FilterBBlurCounter, &s.FilterBBlurFrames, &s.MapMaskFlag, &s.ChoicePadX, &s.ChoiceOffsetY,
                   &s.InputModeValue})
        *v = next();
    for (auto* a : {&s.BgmPlayValues, &s.BgsPlayValues, &s.FilterAHsb, &s.FilterAHsbFrom, &s.FilterBHsb,
                    &s.FilterBHsbFrom})
        for (int& v : *a) v = next();
    for (auto* a : {&s.ToneCurrent, &s.ToneTarget, &s.ToneOrigin, &s.FlashColour})
        for (std::int16_t& v : *a) v = static_cast<std::int16_t>(next());
    for (std::int16_t* v : {&s.ToneCounter, &s.ToneFrames, &s.FlashCounter, &s.FlashFrames, &s.PartyValue,
                            &s.WaitCursorX, &s.WaitCursorY, &s.FollowerValue, &s.InputBoxX, &s.InputBoxY})
        *v = static_cast<std::int16_t>(next());
    s.CurrentBgm = -20;  // below every clamp bound of an empty system database
    s.CurrentBgs = -30;
    s.ScreenFilterOn = 0;
    // -1 is the override value that leaves UiLanguage alone when the record is applied.
    s.UiLanguageOverride = -1;
    // The empty middle name checks that an empty entry keeps its place in the list.
    s.PartyNames = {"Ann", "", "Bo"};
    // Six members and six font names, one more than a new record holds, so the round trip shows
    // that list lengths are saved rather than fixed at five.
    s.PartyMembers = {4, 3, 2, 1, 0, 9};
    s.SystemTextA = "before";
    s.SystemTextB = "after";
    s.BgmFileName = "BGM/town.ogg";
    s.BgsFileName = "BGS/rain.ogg";
    s.ParallaxFileName = "sky.png";
    s.FogFileName = "fog.png";
    s.ReservedTextA = "A";
    s.ReservedTextB = "B";
    s.ReservedTextC = "C";
    // A long text that the cut-save test also cuts partway through.
    s.ReservedTextD = std::string(300, 'd');
    s.FontNames = {"Serif", "", "Sans", "Mono", "Hand", "Extra"};
    // Each entry of KeyEnableMap equals its own index, and KeyControlFlags alternates 0 and 1, so
    // a shifted or reversed map shows up.
    for (std::size_t i = 0; i < s.KeyEnableMap.size(); ++i) s.KeyEnableMap[i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < s.KeyControlFlags.size(); ++i) s.KeyControlFlags[i] = static_cast<std::uint8_t>(i % 2);
    s.KeyControlFlagsB = {0, 2};
}

TEST_F(ScreenStateTest, WriteThenReadGivesEqualFields) {
    ScreenState source;
    FillDistinct(source);
    std::vector<std::uint8_t> bytes = Write(source);
    ScreenState target;
    int consumed = 0;
    // Version 143 with UTF-8 text is the current path, so no older-format branch or text
    // conversion takes part.
    ASSERT_TRUE(Read(target, bytes, 143, true, -1, &consumed));
    EXPECT_EQ(consumed, static_cast<int>(bytes.size()));
    EXPECT_EQ(target.PartyNames, source.PartyNames);
    EXPECT_EQ(target.PartyMembers, source.PartyMembers);
    EXPECT_EQ(target.FontNames, source.FontNames);
    EXPECT_EQ(target.KeyEnableMap, source.KeyEnableMap);
    EXPECT_EQ(target.InputModeValue, source.InputModeValue);
    EXPECT_EQ(target.ReservedTextD, source.ReservedTextD);
    // Every saved field: the read record writes the same bytes (the two fields a load skips aside).
    target.ReservedFloat = source.ReservedFloat;
    target.FpsMode = source.FpsMode;
    EXPECT_EQ(Write(target), bytes);
}

TEST_F(ScreenStateTest, ALoadKeepsTheSpeedFactorAndFrameRateMode) {
    ScreenState source;
    source.ReservedFloat = 0.25f;
    source.FpsMode = 2;
    std::vector<std::uint8_t> bytes = Write(source);
    // The image opens with two bytes and four 32-bit values, which puts the float at bytes 18 to
    // 21. Little-endian 0x3E800000 stores 0x00 first and 0x3E last.
    EXPECT_EQ(bytes[18], 0x00);  // the float's bits, little-endian: 0x3E800000
    EXPECT_EQ(bytes[21], 0x3E);
    ScreenState target;
    ASSERT_TRUE(Read(target, bytes, 143));
    // A load leaves both fields as the target already had them, here the constructor's 1.0f and
    // mode 0 under the default services.
    EXPECT_EQ(target.ReservedFloat, 1.0f);
    EXPECT_EQ(target.FpsMode, 0);
}

// Little-endian fixture bytes in the save part's encodings.
struct SaveBytes {
    // The raw image, appended to in order by the helpers below.
    std::vector<std::uint8_t> b;
    void I8(int v) { b.push_back(static_cast<std::uint8_t>(v)); }
    void I16(int v) {
        I8(v);
        I8(v >> 8);
    }
    void I32(int v) {
        I16(v);
        I16(v >> 16);
    }
    // The 16-bit length counts the terminating zero, so "bgm" becomes 04 00 'b' 'g' 'm' 00. Text32
    // does the same with a 4-byte length.
    void Text16(const std::string& t) {
        I16(static_cast<int>(t.size() + 1));
        b.insert(b.end(), t.begin(), t.end());
        I8(0);
    }
    void Text32(const std::string& t) {
        I32(static_cast<int>(t.size() + 1));
        b.insert(b.end(), t.begin(), t.end());
        I8(0);
    }
};

// A save part of an older format, written item by item; the values count up from 1 so that an item read at
// the wrong place shows. *partyCountAt gets the offset of the party-name count (version 100 and later).
std::vector<std::uint8_t> OldSave(int version, const std::string& parallaxName, int* partyCountAt = nullptr) {
    SaveBytes s;
    int n = 0;
    // After two bytes and four 32-bit values, the float lands at offset 18 with the frame-rate
    // mode after it. Both are fixed rather than counted, because the test checks that a load
    // ignores them.
    s.I8(++n);
    s.I8(++n);
    for (int i = 0; i < 4; ++i) s.I32(++n);       // play time, reserved, music numbers
    s.I32(static_cast<int>(std::bit_cast<std::uint32_t>(0.5f)));
    s.I32(1);                                       // frame-rate mode
    for (int i = 0; i < 9; ++i) s.I32(++n);       // SV 0, positions, sounds, initial choice
    for (int i = 0; i < 16; ++i) s.I16(++n);      // tone and flash
    for (int i = 0; i < 9; ++i) s.I32(++n);       // font size, parallax, fog
    s.I8(++n);
    s.I16(++n);
    s.I32(++n);
    s.I32(++n);
    for (int i = 0; i < 4; ++i) s.I16(++n);
    for (int i = 0; i < 3; ++i) s.I32(++n);
    // Counting the values so far, 2 + 4 + 9 + 16 + 9 + 1 + 1 + 2 + 4 + 3 + 1, gives ChoiceFadeMode
    // 52, which OlderFormats expects.
    s.I8(++n);                                      // ChoiceFadeMode
    // Images up to version 96 carry an extra 32-bit value before ScrollLock, which the reader must
    // skip.
    if (version <= 96) s.I32(0xDEAD);
    s.I32(555);                                     // ScrollLock
    if (version >= 98) {
        s.I32(556);
        s.I32(557);
    }
    if (version >= 100) {
        s.I32(558);
        s.I32(559);
        s.I8(1);
        // The offset is taken before the count is written, so it points at the count's first byte.
        if (partyCountAt) *partyCountAt = static_cast<int>(s.b.size());
        // One party name in a 32-bit-length text, then two members (61, 62), then five 32-bit
        // values 63 to 67.
        s.I32(1);
        s.Text32("member");
        s.I32(2);
        s.I32(61);
        s.I32(62);
        for (int i = 0; i < 5; ++i) s.I32(63 + i);
    }
    // Each later field group starts at its own version, so the reader must branch at every one of
    // these thresholds.
    if (version >= 101)
        for (int i = 0; i < 6; ++i) s.I32(68 + i);
    if (version >= 102) s.I16(74);
    if (version >= 103) {
        s.Text16("before");
        s.Text16("after");
    }
    if (version >= 104) s.I32(75);
    if (version >= 106)
        for (int i = 0; i < 3; ++i) s.I32(76 + i);
    if (version >= 108) {
        s.Text16("bgm");
        for (int i = 0; i < 3; ++i) s.I32(79 + i);
        s.Text16("bgs");
        for (int i = 0; i < 3; ++i) s.I32(82 + i);
    }
    if (version >= 109) {
        // The parallax name comes from the caller, so OlderFormats can store a marker text there
        // and check its decoding.
        s.Text16(parallaxName);
        s.Text16("fog");
        s.I8(1);
    }
    if (version >= 110) s.I8(0);
    if (version >= 119) {
        // The three texts are stored in the order A, C, B; OlderFormats expects ReservedTextB to
        // be "rb" and ReservedTextC to be "rc".
        s.Text16("ra");
        s.Text16("rc");
        s.Text16("rb");
    }
    if (version >= 121) s.I32(85);
    if (version >= 122) s.I32(86);
    // The last value, 87, is expected in MoveRouteValue.
    if (version >= 124) s.I32(87);
    return s.b;
}

TEST_F(ScreenStateTest, OlderFormats) {
    // The stored marker pair 01 16 with its payload, and the widened 01 05 16 form that decoding
    // gives, as in the escape-code tests.
    const std::string stored = std::string("\x01\x16\x0e\x0e\x0f", 5) + "A";
    const std::string widened = std::string("\x01\x05\x16\x0e\x0e\x0f", 6) + "A";
    // These versions sit on each side of the format steps: 96/97 for the extra value, 99/100 for
    // the party block, and 124/125 for the marker form.
    for (int version : {96, 97, 99, 100, 124, 125}) {
        std::vector<std::uint8_t> bytes = OldSave(version, stored);
        ScreenState s;
        // These preset values are fields the older formats may lack, so each one shows whether its
        // field was read or left alone.
        s.ReservedFloat = 0.75f;
        s.FpsMode = 1;
        s.MessageTextValue = 999;
        s.TransitionFrames = 998;
        s.KeyCodeA = 997;
        s.PartyMembers = {7, 7, 7, 7, 7};
        int consumed = 0;
        ASSERT_TRUE(Read(s, bytes, version, true, -1, &consumed)) << version;
        EXPECT_EQ(consumed, static_cast<int>(bytes.size())) << version;
        EXPECT_EQ(s.ChoiceFadeMode, 52) << version;
        EXPECT_EQ(s.ScrollLock, 555) << version;
        EXPECT_EQ(s.ReservedFloat, 0.75f) << version;
        EXPECT_EQ(s.FpsMode, 1) << version;
        EXPECT_EQ(s.MessageTextValue, version >= 98 ? 556 : 999) << version;
        EXPECT_EQ(s.TransitionFrames, version >= 100 ? 559 : 998) << version;
        EXPECT_EQ(s.KeyCodeA, version >= 101 ? 68 : 997) << version;
        // A shorter stored list overwrites only its first entries.
        EXPECT_EQ(s.PartyMembers, version >= 100 ? (std::vector<int>{61, 62, 7, 7, 7}) : std::vector<int>(5, 7))
            << version;
        // Only images from 124 on contain every later field. From 125 on, the stored text is no
        // longer widened.
        if (version >= 124) {
            EXPECT_EQ(s.ParallaxFileName, version < 125 ? widened : stored) << version;
            EXPECT_EQ(s.FogFileName, "fog");
            EXPECT_EQ(s.ReservedTextA, "ra");
            EXPECT_EQ(s.ReservedTextB, "rb");
            EXPECT_EQ(s.ReservedTextC, "rc");
            EXPECT_EQ(s.MoveRouteValue, 87);
        }
    }
}

// Overwrites the party-name count of a version-100 image with -1, the largest int and 0x10000000.
// Each count must be rejected before the list grows, which leaves PartyNames empty and sets the
// stream's Overflow flag.
TEST_F(ScreenStateTest, ListCountsAreCheckedBeforeGrowing) {
    for (int count : {-1, 0x7FFFFFFF, 0x10000000}) {
        int at = 0;
        std::vector<std::uint8_t> bytes = OldSave(100, "", &at);
        std::memcpy(&bytes[static_cast<std::size_t>(at)], &count, 4);
        ScreenState s;
        EXPECT_FALSE(Read(s, bytes, 100)) << count;
        EXPECT_EQ(DataStream::Overflow, 1) << count;
        EXPECT_TRUE(s.PartyNames.empty()) << count;
    }
}

TEST_F(ScreenStateTest, TextsOfANonUtf8SaveAreConverted) {
    const std::string sjis = "\x82\xa0";  // the same character in the game's encoding
    const std::string utf8 = "\xe3\x81\x82";
    ScreenState source;
    // Every single text field, as well as both lists below, gets the same two-byte text.
    for (std::string* t : {&source.SystemTextA, &source.SystemTextB, &source.BgmFileName, &source.BgsFileName,
                           &source.ParallaxFileName, &source.FogFileName, &source.ReservedTextA, &source.ReservedTextB,
                           &source.ReservedTextC, &source.ReservedTextD})
        *t = sjis;
    source.PartyNames = {sjis, sjis};
    source.FontNames.assign(5, sjis);
    std::vector<std::uint8_t> bytes = Write(source);
    ScreenState s;
    // Reading with UTF-8 off sends every text through the encoding conversion.
    ASSERT_TRUE(Read(s, bytes, 143, false));
    for (const std::string* t : {&s.SystemTextA, &s.SystemTextB, &s.BgmFileName, &s.BgsFileName, &s.ParallaxFileName,
                                 &s.FogFileName, &s.ReservedTextA, &s.ReservedTextB, &s.ReservedTextC,
                                 &s.ReservedTextD})
        EXPECT_EQ(*t, utf8);
    EXPECT_EQ(s.PartyNames, std::vector<std::string>(2, utf8));
    EXPECT_EQ(s.FontNames, std::vector<std::string>(5, utf8));
}

TEST_F(ScreenStateTest, ACutSaveFailsWithTheErrorFlag) {
    ScreenState source;
    FillDistinct(source);
    std::vector<std::uint8_t> bytes = Write(source);
    // Every cut, the ones inside a long text (the party names, ReservedTextD, the font names) included.
    for (int size = 0; size < static_cast<int>(bytes.size()); ++size) {
        ScreenState s;
        // Every prefix length, from 0 up to one byte short of the full image, must fail.
        ASSERT_FALSE(Read(s, bytes, 143, true, size)) << size;
        ASSERT_EQ(DataStream::Overflow, 1) << size;
    }
}

// Builds a system database with the given number of types, each with the given number of rows. The
// saved BGM and BGS numbers are then read at offsets 10 and 14, the third and fourth 32-bit values
// after the two leading bytes.
TEST_F(ScreenStateTest, MusicNumbersAreClampedWhenWritten) {
    struct Case {
        int types, rows, number, saved;
    } cases[] = {
        {3, 12, 5, -3}, {3, 20, 5, 5}, {3, 20, 10, -3}, {1, 0, -11, -3}, {1, 0, -12, -12}, {0, 0, -1, -3},
    };
    for (const Case& c : cases) {
        SystemDatabase.typeEntries.assign(static_cast<std::size_t>(c.types), DatabaseTypeEntry());
        for (DatabaseTypeEntry& type : SystemDatabase.typeEntries) type.rows.resize(static_cast<std::size_t>(c.rows));
        ScreenState s;
        s.CurrentBgm = s.CurrentBgs = c.number;
        std::vector<std::uint8_t> bytes = Write(s);
        std::int32_t bgm, bgs;
        std::memcpy(&bgm, &bytes[10], 4);
        std::memcpy(&bgs, &bytes[14], 4);
        EXPECT_EQ(bgm, c.saved) << c.types << " " << c.rows << " " << c.number;
        EXPECT_EQ(bgs, c.saved) << c.types << " " << c.rows << " " << c.number;
    }
}

TEST_F(ScreenStateTest, InterfaceLanguageOverride) {
    struct Case {
        int override, before, after;
    } cases[] = {{7, 0, 1}, {1, 0, 1}, {0, 1, 0}, {-5, 1, 0}, {-1, 0, 0}, {-1, 1, 1}};
    for (const Case& c : cases) {
        ScreenState source;
        source.UiLanguageOverride = c.override;
        std::vector<std::uint8_t> bytes = Write(source);
        UiLanguage = c.before;
        ScreenState s;
        ASSERT_TRUE(Read(s, bytes, 143));
        EXPECT_EQ(UiLanguage, c.before) << c.override;  // reading alone leaves the running game
        s.ApplyLoadedSettings();
        EXPECT_EQ(UiLanguage, c.after) << c.override;
    }
}

// The software renderer, started for one test.
struct SoftwareGraphics {
    // Starts the software screen and then the soft-image system. softImages records whether the
    // image system started, so the destructor terminates it only in that case.
    SoftwareGraphics() {
        started = TestSupport::StartSoftwareScreen();
        softImages = RaZod::InitSoftImageSystem() == 0;
    }
    ~SoftwareGraphics() {
        if (softImages) RaZod::TerminateSoftImageSystem();
        TestSupport::StopSoftwareScreen();
    }
    bool started = false;
    bool softImages = false;
};
// A handle type whose table is not initialized counts as zero, so counts taken before and after a
// call can always be compared.
int LiveHandles(int type) { return RaZod::HandleManageArray[type].InitializeFlag ? RaZod::HandleManageArray[type].Count : 0; }

TEST_F(ScreenStateTest, ALoadedScreenFilterGetsItsRenderScreen) {
    SoftwareGraphics graphics;
    ASSERT_TRUE(graphics.started);
    // The graph count before the load is the baseline; applying the settings must add exactly one
    // graph.
    const int graphs = LiveHandles(RaZod::HandleType_Graph);
    ScreenState source;
    source.ScreenFilterOn = 1;
    std::vector<std::uint8_t> bytes = Write(source);
    ScreenState s;
    ASSERT_TRUE(Read(s, bytes, 143));
    EXPECT_EQ(s.RenderScreen, -1);  // reading alone makes no graph
    EXPECT_EQ(LiveHandles(RaZod::HandleType_Graph), graphs);
    // Applying the settings creates the render screen at the screen size, 640 x 480 from SetUp.
    s.ApplyLoadedSettings();
    ASSERT_NE(s.RenderScreen, -1);
    EXPECT_EQ(LiveHandles(RaZod::HandleType_Graph), graphs + 1);
    int w = 0, h = 0;
    EXPECT_EQ(RaZod::GetGraphDimensions(s.RenderScreen, &w, &h), 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    const int made = s.RenderScreen;
    // A second load and apply must reuse the existing graph, not create another.
    ASSERT_TRUE(Read(s, bytes, 143));
    s.ApplyLoadedSettings();  // it exists now
    EXPECT_EQ(s.RenderScreen, made);
    EXPECT_EQ(LiveHandles(RaZod::HandleType_Graph), graphs + 1);
}

TEST_F(ScreenStateTest, ALoadAppliesTheMouseCursor) {
    ScreenState source;
    source.MouseCursorShown = 0;
    std::vector<std::uint8_t> bytes = Write(source);
    ScreenState s;
    // The cursor is made visible first, so the saved 0 shows up only as a change made by the apply
    // step.
    RaZod::SetMouseCursorVisible(1);
    ASSERT_TRUE(Read(s, bytes, 143));
    EXPECT_EQ(RaZod::GetMouseCursorVisibleSetting(), 1);  // reading alone leaves the cursor
    s.ApplyLoadedSettings();
    EXPECT_EQ(RaZod::GetMouseCursorVisibleSetting(), 0);
    // The cursor setting is process-wide, so it is put back for later tests.
    RaZod::SetMouseCursorVisible(1);
}

// Copies of a record (game-state copies, the title/reset pass) must never release the capture images the
// original still holds.
TEST_F(ScreenStateTest, CaptureImagesAreReleasedOnceByTheirRecord) {
    SoftwareGraphics graphics;
    ASSERT_TRUE(graphics.started);
    const int before = LiveHandles(RaZod::HandleType_SoftImage);
    // Each 8 x 8 soft image adds one handle to the soft-image count.
    const auto image = [] { return RaZod::CreateSoftImageXRGB8(8, 8); };
    {
        ScreenState live;
        live.MapCaptureImage = image();
        live.ScreenCaptureImage = image();
        // The graph number is a plain value; the copy below keeps it as it is.
        live.MapCaptureGraph = 70;
        const int first = live.MapCaptureImage;
        ASSERT_NE(first, -1);
        ASSERT_EQ(LiveHandles(RaZod::HandleType_SoftImage), before + 2);
        {
            // The copy gets -1 instead of the images, so its destructor has nothing to release and
            // the original's handles survive.
            ScreenState copy(live);
            EXPECT_EQ(copy.MapCaptureImage, -1);
            EXPECT_EQ(copy.MapCaptureGraph, 70);
        }
        EXPECT_EQ(LiveHandles(RaZod::HandleType_SoftImage), before + 2);
        // Assigning a fresh record releases both images the old one held.
        live = ScreenState();  // the title/reset pass: the old images go
        EXPECT_EQ(LiveHandles(RaZod::HandleType_SoftImage), before);
        live.MapCaptureImage = image();
        EXPECT_EQ(LiveHandles(RaZod::HandleType_SoftImage), before + 1);
    }
    // Leaving the scope releases the image created after the reset, which brings the count back to
    // the baseline.
    EXPECT_EQ(LiveHandles(RaZod::HandleType_SoftImage), before);
}

}  // namespace
}  // namespace Game
