// The screen state: construction, defaults, and its part of the save body.
#include "game/state/ScreenState.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/Windows/DxWindow.h"
#include "game/data/DataStream.h"
#include "game/data/Database.h"
#include "game/data/EscapeCodes.h"
#include "game/data/GameInfo.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"

namespace Game {

// Services the shell fills in for screen records; SetDefaults checks that CurrentFpsMode is set
// before calling it, so an empty entry gives mode 0.
ScreenStateServices ScreenServices;

// Any mode other than 1 or 2 gives 1.0; for example -1 or 3 both run at full speed.
float FpsModeFactor(int mode) {
    if (mode == 1) return 0.5f;
    if (mode == 2) return 0.25f;
    return 1.0f;
}

// On self-assignment the handle stays. Otherwise the target releases its own image and takes
// nothing from `other`, so it ends at -1 and makes its image again on first use.
OwnedSoftImage& OwnedSoftImage::operator=(const OwnedSoftImage& other) {
    if (this != &other) Release();
    return *this;
}

// -1 means no image. Resetting to -1 after the release keeps a later Release or the destructor
// from releasing the same handle twice.
void OwnedSoftImage::Release() {
    if (handle_ != -1) RaZod::ReleaseSoftImageHandle(handle_);
    handle_ = -1;
}

// The main interpreter is reset first. The three key tables have no member initializers, so they
// are filled with 1 here before SetDefaults runs.
ScreenState::ScreenState() {
    ResetInterpreter(MainInterpreter, true);
    KeyControlFlags.fill(1);
    KeyEnableMap.fill(1);
    KeyControlFlagsB.fill(1);
    SetDefaults();
}

// The capture soft images go with their members, then the texts, lists and the main interpreter.
ScreenState::~ScreenState() = default;

void ScreenState::SetDefaults() {
    // A draw scale of zero or below counts as 1, so the divisions below never divide by zero.
    const int scale = ScreenScale > 0 ? ScreenScale : 1;
    const int width = ScreenWidth / scale;
    const double chip = ChipSize;

    // The width is in scaled pixels. For example, ScreenWidth 1280 at scale 2 gives 640, so the
    // font size is 22 and TextLayoutValue is 10; at 800 or more the font size is 28, and below 640
    // it is 12 and 5.
    MessageFontSize = width >= 800 ? 28 : width >= 640 ? 22 : 12;
    FrameCounter = 0;
    BgmVolume = BgsVolume = SeVolume = 100;
    TextLayoutValue = width >= 640 ? 10 : 5;
    CharacterYOffset = 0;
    ReservedFloat = 1.0f;
    // With a chip size of 16: WaitCursor is (160, 68), from 16*4.3 = 68.8 truncated, and InputBox
    // is (75, 200).
    WaitCursorX = static_cast<std::int16_t>(ChipSize * 10);
    WaitCursorY = static_cast<std::int16_t>(std::trunc(chip * 4.3));
    InputBoxX = static_cast<std::int16_t>(std::trunc(chip * 4.7));
    InputBoxY = static_cast<std::int16_t>(std::trunc(chip * 12.5));

    // The shell's frame-rate mode and its speed factor. SetFpsMode itself is not called: it stores into the live
    // record, which may be the one being built here.
    FpsMode = ScreenServices.CurrentFpsMode ? std::clamp(ScreenServices.CurrentFpsMode(), 0, 2) : 0;
    // The factor follows FpsModeFactor for the clamped mode. A shell mode of 5 is clamped to 2,
    // giving 0.25.
    ReservedFloat = FpsMode == 1 ? 0.5f : FpsMode == 2 ? 0.25f : 1.0f;

    PictureValue = 0;
    TextValue = 5;
    TileDrawMode = 0;
    CharacterScaleX = CharacterScaleY = 100;
    ScreenFilterOn = 0;
    FilterAHueMode = FilterBHueMode = 0;
    FilterAHsb = FilterAHsbFrom = FilterBHsb = FilterBHsbFrom = {0, 0, 0};
    FilterABlur = FilterABlurFrom = FilterBBlur = FilterBBlurFrom = 0;
    FilterAHsbCounter = FilterAHsbFrames = FilterABlurCounter = FilterABlurFrames = 0;
    FilterBHsbCounter = FilterBHsbFrames = FilterBBlurCounter = FilterBBlurFrames = 0;

    const bool newData = GameInfo.WordSettings.size() > 15 && GameInfo.DataVersion() >= 230;
    // Both conditions are needed for 14 / scale, with integer division: 14 at scale 1, 7 at scale
    // 2, 4 at scale 3. Older data gets -999 for both.
    ChoicePadX = ChoiceOffsetY = newData ? 14 / scale : -999;

    UiLanguageOverride = -1;
    ReservedTextD.clear();
    // Resets to exactly five empty names, dropping any longer list a save read in earlier.
    FontNames.assign(5, std::string());
    FontValues.assign(5, 0);
    KeyControlFlags.fill(1);
    KeyEnableMap.fill(1);
    KeyControlFlagsB.fill(1);
    InputModeValue = 1;
}

// A function-local static, so the record is built on the first call and its constructor runs
// SetDefaults at that moment.
ScreenState& LiveScreenState() {
    static ScreenState live;
    return live;
}

// ---- save part ----

namespace {

// The music number as saved: unchanged below (rows of the sound list - 10), else -3; a list whose database
// type does not exist counts -1 rows.
int SavedSoundNumber(int number, int type) {
    // A type index past the end of typeEntries means that list does not exist. With 30 rows,
    // numbers below 20 are kept and 20 or more are saved as -3. With -1 rows the limit is -11, so
    // -1 (no music) is saved as -3.
    int rows = static_cast<int>(SystemDatabase.typeEntries.size()) < type + 1 ? -1
                                                                               : SystemDatabase.GetDatabaseDataCount(type);
    return number < rows - 10 ? number : -3;
}

// The framing is a 32-bit count followed by each text, as SaveItems::TextList reads it back.
void PutTextList(const std::vector<std::string>& list) {
    DataStream::PutInt(static_cast<std::int32_t>(list.size()));
    for (const std::string& text : list) DataStream::PutText(text);
}

// Reads the items of the save part in order. Once one item lies beyond the data every later read does
// nothing, so the fields keep their values from there on; Failed tells the caller.
class SaveItems {
public:
    bool Failed() const { return failed_; }

    // A read after an earlier failure leaves `value` untouched. A failed GetByte sets failed_, so
    // every later call does nothing.
    void Byte(std::uint8_t& value) {
        std::uint8_t v;
        if (!failed_ && DataStream::GetByte(v)) value = v; else failed_ = true;
    }
    void Word(std::int16_t& value) {
        std::int16_t v;
        if (!failed_ && DataStream::GetWord(v)) value = v; else failed_ = true;
    }
    void Int(int& value) {
        std::int32_t v;
        if (!failed_ && DataStream::GetInt(v)) value = v; else failed_ = true;
    }
    // Reads an int into a throwaway so the position moves past it. A short stream still marks the
    // read as failed.
    void SkipInt() {
        int ignored = 0;
        Int(ignored);
    }
    // ShortText pairs with PutText16 and LongText pairs with PutText; mixing the two would misread
    // every item after it.
    void ShortText(std::string& value) {
        std::string v;
        if (!failed_ && DataStream::GetText16(v)) value = std::move(v); else failed_ = true;
    }
    void LongText(std::string& value) {
        std::string v;
        if (!failed_ && DataStream::GetText(v)) value = std::move(v); else failed_ = true;
    }
    // Reads N single bytes in order. After a failure, the remaining entries keep their values.
    template <std::size_t N>
    void Bytes(std::array<std::uint8_t, N>& values) {
        for (std::uint8_t& v : values) Byte(v);
    }
    // A list count: refused when negative or when the bytes left cannot hold that many entries of at least
    // four bytes each, before anything is grown.
    int Count() {
        int count = 0;
        Int(count);
        if (failed_) return -1;
        // The product is formed in long long, so a count near INT_MAX cannot overflow. For
        // example, with 40 bytes left a count of 11 needs 44, so it is refused and Overflow is
        // set.
        long long left = static_cast<long long>(DataStream::SaveSize) - DataStream::SavePosition;
        if (count < 0 || static_cast<long long>(count) * 4 > left) {
            DataStream::Overflow = 1;
            failed_ = true;
            return -1;
        }
        return count;
    }
    // The list grows to the stored count when shorter; its first count entries are overwritten and later
    // entries keep their values.
    void TextList(std::vector<std::string>& list) {
        int count = Count();
        if (count < 0) return;
        // The list only grows. A five-entry list read with a count of 3 keeps its old entries 3
        // and 4.
        if (list.size() < static_cast<std::size_t>(count)) list.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) LongText(list[static_cast<std::size_t>(i)]);
    }
    void IntList(std::vector<int>& list) {
        int count = Count();
        if (count < 0) return;
        if (list.size() < static_cast<std::size_t>(count)) list.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) Int(list[static_cast<std::size_t>(i)]);
    }

private:
    bool failed_ = false;
};

}  // namespace

// There are no version branches here. Every item the reader accepts under any version is written,
// in exactly the reader's order, so any change must be made in both places.
bool ScreenState::WriteScreenStateToSave() const {
    using S = DataStream;
    S::PutByte(ReservedByteA);
    S::PutByte(ReservedByteB);
    S::PutInt(PlaySeconds);
    S::PutInt(ReservedInt);
    // Music and sound numbers pass through SavedSoundNumber with database types 1 and 2; the
    // reader takes the stored number as it is.
    S::PutInt(SavedSoundNumber(CurrentBgm, 1));
    S::PutInt(SavedSoundNumber(CurrentBgs, 2));
    // The float's bit pattern is stored as an int. The reader skips it.
    S::PutInt(static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(ReservedFloat)));
    S::PutInt(FpsMode);
    S::PutInt(SystemValue0);
    for (int v : {MessageX, MessageY, ChoiceX, ChoiceY, DecideSound, CursorSound, CancelSound, InitialChoice})
        S::PutInt(v);
    // Nine words in all: three channels each of current, target and origin.
    for (const auto* tone : {&ToneCurrent, &ToneTarget, &ToneOrigin})
        for (std::int16_t v : *tone) S::PutWord(v);
    S::PutWord(ToneCounter);
    S::PutWord(ToneFrames);
    for (std::int16_t v : FlashColour) S::PutWord(v);
    S::PutWord(FlashCounter);
    S::PutWord(FlashFrames);
    S::PutInt(MessageFontSize);
    for (int v : {ParallaxNumber, ParallaxScrollX, ParallaxScrollY, FogNumber, FogScrollX, FogScrollY, FogDrawMode,
                  FogOpacity})
        S::PutInt(v);
    S::PutByte(MoveDuringEvents);
    S::PutWord(PartyValue);
    S::PutInt(KeyRepeatDelay);
    S::PutInt(KeyRepeatInterval);
    for (std::int16_t v : {WaitCursorX, WaitCursorY, InputBoxX, InputBoxY}) S::PutWord(v);
    for (int v : {MessageSpeed, TextSpeedLimit, MessageDelay}) S::PutInt(v);
    S::PutByte(ChoiceFadeMode);
    S::PutInt(ScrollLock);
    S::PutInt(MessageTextValue);
    S::PutInt(MouseWindowControl);
    S::PutInt(TransitionImageNumber);
    S::PutInt(TransitionFrames);
    S::PutByte(TransitionFlag);
    PutTextList(PartyNames);
    // Written as a count followed by values, the same framing as PutTextList, which IntList reads.
    S::PutInt(static_cast<std::int32_t>(PartyMembers.size()));
    for (int v : PartyMembers) S::PutInt(v);
    for (int v : {ChoiceCursorBlend, ParallaxSetting, FogSetting, KeyWaitA, KeyWaitB, KeyCodeA, PadMaskA, KeyCodeB,
                  PadMaskB, KeyCodeC, PadMaskC})
        S::PutInt(v);
    S::PutWord(FollowerValue);
    S::PutText16(SystemTextA);
    S::PutText16(SystemTextB);
    S::PutInt(FrameCounter);
    for (int v : {BgmVolume, BgsVolume, SeVolume}) S::PutInt(v);
    S::PutText16(BgmFileName);
    for (int v : BgmPlayValues) S::PutInt(v);
    S::PutText16(BgsFileName);
    for (int v : BgsPlayValues) S::PutInt(v);
    S::PutText16(ParallaxFileName);
    S::PutText16(FogFileName);
    S::PutByte(MouseCursorShown);
    S::PutByte(PartyFlag);
    S::PutText16(ReservedTextA);
    S::PutText16(ReservedTextC);
    S::PutText16(ReservedTextB);
    for (int v : {CharacterYOffset, InputStringStyle, MoveRouteValue, TextLayoutValue, TileMode, PictureValue,
                  TextValue, TileDrawMode, MapSaveValue, CharacterScaleX, CharacterScaleY, CameraOffsetX,
                  CameraOffsetY})
        S::PutInt(v);
    S::PutByte(InputEnableA);
    S::PutByte(InputEnableB);
    for (int v : {MapVerticalMode, ScreenFilterOn, FilterAHueMode, FilterBHueMode}) S::PutInt(v);
    // Filter A's HSB and its running values come first, then B's, then the starting values and
    // frame totals of A and B. The reader's version 137 block follows this interleaving exactly.
    for (int v : FilterAHsb) S::PutInt(v);
    for (int v : {FilterABlur, FilterAHsbCounter, FilterABlurCounter}) S::PutInt(v);
    for (int v : FilterBHsb) S::PutInt(v);
    for (int v : {FilterBBlur, FilterBHsbCounter, FilterBBlurCounter}) S::PutInt(v);
    for (int v : FilterAHsbFrom) S::PutInt(v);
    for (int v : {FilterABlurFrom, FilterAHsbFrames, FilterABlurFrames}) S::PutInt(v);
    for (int v : FilterBHsbFrom) S::PutInt(v);
    for (int v : {FilterBBlurFrom, FilterBHsbFrames, FilterBBlurFrames}) S::PutInt(v);
    for (int v : {MapMaskFlag, ChoicePadX, ChoiceOffsetY, UiLanguageOverride}) S::PutInt(v);
    S::PutText(ReservedTextD);
    PutTextList(FontNames);
    for (std::uint8_t v : KeyControlFlags) S::PutByte(v);
    for (std::uint8_t v : KeyEnableMap) S::PutByte(v);
    for (std::uint8_t v : KeyControlFlagsB) S::PutByte(v);
    S::PutInt(InputModeValue);
    // Stream errors are not checked while writing, so the result is always true.
    return true;
}

// Each `if (version >= N)` block reads the items present from that format version on. Items
// outside a save's version keep whatever the record already held. For example, a version 100 save
// leaves KeyCodeA at 144 on a fresh record.
bool ScreenState::ReadScreenStateFromSave() {
    const int version = DataStream::SaveDataVersion;
    SaveItems in;
    in.Byte(ReservedByteA);
    in.Byte(ReservedByteB);
    in.Int(PlaySeconds);
    in.Int(ReservedInt);
    in.Int(CurrentBgm);
    in.Int(CurrentBgs);
    in.SkipInt();  // the speed factor and the frame-rate mode stay as the running game has them
    in.SkipInt();
    in.Int(SystemValue0);
    for (int* v : {&MessageX, &MessageY, &ChoiceX, &ChoiceY, &DecideSound, &CursorSound, &CancelSound,
                   &InitialChoice})
        in.Int(*v);
    for (auto* tone : {&ToneCurrent, &ToneTarget, &ToneOrigin})
        for (std::int16_t& v : *tone) in.Word(v);
    in.Word(ToneCounter);
    in.Word(ToneFrames);
    for (std::int16_t& v : FlashColour) in.Word(v);
    in.Word(FlashCounter);
    in.Word(FlashFrames);
    in.Int(MessageFontSize);
    for (int* v : {&ParallaxNumber, &ParallaxScrollX, &ParallaxScrollY, &FogNumber, &FogScrollX, &FogScrollY,
                   &FogDrawMode, &FogOpacity})
        in.Int(*v);
    in.Byte(MoveDuringEvents);
    in.Word(PartyValue);
    in.Int(KeyRepeatDelay);
    in.Int(KeyRepeatInterval);
    for (std::int16_t* v : {&WaitCursorX, &WaitCursorY, &InputBoxX, &InputBoxY}) in.Word(*v);
    for (int* v : {&MessageSpeed, &TextSpeedLimit, &MessageDelay}) in.Int(*v);
    in.Byte(ChoiceFadeMode);
    // Saves of version 96 and older hold one extra int before ScrollLock, which is read and
    // discarded.
    if (version <= 96) in.SkipInt();
    in.Int(ScrollLock);
    if (version >= 98) {
        in.Int(MessageTextValue);
        in.Int(MouseWindowControl);
    }
    if (version >= 100) {
        in.Int(TransitionImageNumber);
        in.Int(TransitionFrames);
        in.Byte(TransitionFlag);
        in.TextList(PartyNames);
        in.IntList(PartyMembers);
        for (int* v : {&ChoiceCursorBlend, &ParallaxSetting, &FogSetting, &KeyWaitA, &KeyWaitB}) in.Int(*v);
    }
    if (version >= 101)
        for (int* v : {&KeyCodeA, &PadMaskA, &KeyCodeB, &PadMaskB, &KeyCodeC, &PadMaskC}) in.Int(*v);
    if (version >= 102) in.Word(FollowerValue);
    if (version >= 103) {
        in.ShortText(SystemTextA);
        in.ShortText(SystemTextB);
    }
    if (version >= 104) in.Int(FrameCounter);
    if (version >= 106)
        for (int* v : {&BgmVolume, &BgsVolume, &SeVolume}) in.Int(*v);
    // Saves before 125 hold these texts with the stored marker form.
    auto markedText = [&](std::string& text) {
        in.ShortText(text);
        // Decoding happens only after a successful read, so a failed read leaves the text as it
        // was. The music file names read above are not decoded.
        if (!in.Failed() && version < 125) text = DecodeStoredEscapeMarkers(text);
    };
    if (version >= 108) {
        in.ShortText(BgmFileName);
        for (int& v : BgmPlayValues) in.Int(v);
        in.ShortText(BgsFileName);
        for (int& v : BgsPlayValues) in.Int(v);
    }
    if (version >= 109) {
        markedText(ParallaxFileName);
        markedText(FogFileName);
        in.Byte(MouseCursorShown);
    }
    if (version >= 110) in.Byte(PartyFlag);
    if (version >= 119) {
        markedText(ReservedTextA);
        markedText(ReservedTextC);
        markedText(ReservedTextB);
    }
    if (version >= 121) in.Int(CharacterYOffset);
    if (version >= 122) in.Int(InputStringStyle);
    if (version >= 124) in.Int(MoveRouteValue);
    if (version >= 126) in.Int(TextLayoutValue);
    if (version >= 128) in.Int(TileMode);
    if (version >= 129) {
        in.Int(PictureValue);
        in.Int(TextValue);
    }
    if (version >= 130) in.Int(TileDrawMode);
    if (version >= 131) in.Int(MapSaveValue);
    if (version >= 132)
        for (int* v : {&CharacterScaleX, &CharacterScaleY, &CameraOffsetX, &CameraOffsetY}) in.Int(*v);
    if (version >= 134) in.Byte(InputEnableA);
    if (version >= 136) in.Byte(InputEnableB);
    if (version >= 137) {
        for (int* v : {&MapVerticalMode, &ScreenFilterOn, &FilterAHueMode, &FilterBHueMode}) in.Int(*v);
        for (int& v : FilterAHsb) in.Int(v);
        for (int* v : {&FilterABlur, &FilterAHsbCounter, &FilterABlurCounter}) in.Int(*v);
        for (int& v : FilterBHsb) in.Int(v);
        for (int* v : {&FilterBBlur, &FilterBHsbCounter, &FilterBBlurCounter}) in.Int(*v);
        for (int& v : FilterAHsbFrom) in.Int(v);
        for (int* v : {&FilterABlurFrom, &FilterAHsbFrames, &FilterABlurFrames}) in.Int(*v);
        for (int& v : FilterBHsbFrom) in.Int(v);
        for (int* v : {&FilterBBlurFrom, &FilterBHsbFrames, &FilterBBlurFrames}) in.Int(*v);
    }
    if (version >= 138) {
        for (int* v : {&MapMaskFlag, &ChoicePadX, &ChoiceOffsetY, &UiLanguageOverride}) in.Int(*v);
        // A long text here, matching the PutText on the write side.
        in.LongText(ReservedTextD);
        in.TextList(FontNames);
    }
    if (version >= 141) {
        in.Bytes(KeyControlFlags);
        in.Bytes(KeyEnableMap);
        in.Bytes(KeyControlFlagsB);
    }
    if (version >= 142) in.Int(InputModeValue);
    // A false result still leaves every field read before the failure with its new value.
    return !in.Failed();
}

void ScreenState::ApplyLoadedSettings() {
    const int version = DataStream::SaveDataVersion;
    // Each step is gated on the save's version, so a value the save did not hold is not pushed to
    // the running game. A version 120 save only sets the mouse cursor.
    if (version >= 109) RaZod::SetMouseCursorVisible(MouseCursorShown);
    // CreateRenderScreen does nothing when RenderScreen already exists.
    if (version >= 137 && ScreenFilterOn != 0) CreateRenderScreen();
    // -1 means the save chose no language. Zero or below stores 0 and any positive value stores 1;
    // for example, 3 becomes 1. The relaxed atomic store makes the write itself atomic but orders
    // nothing else.
    if (version >= 138 && UiLanguageOverride != -1)
        std::atomic_ref<int>(UiLanguage).store(UiLanguageOverride <= 0 ? 0 : 1, std::memory_order_relaxed);
}

}  // namespace Game
