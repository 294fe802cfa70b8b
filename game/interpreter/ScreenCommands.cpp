// The transition commands (160 image, 161 capture, 162 start), the effect command (290) and the installation of
// the message and screen commands.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/EventData.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/LabelJump.h"
#include "game/interpreter/MessageCommands.h"
#include "game/map/CharacterSprite.h"
#include "game/map/GameCharacter.h"
#include "game/map/GameEvent.h"
#include "game/map/MapState.h"
#include "game/pictures/PictureCommands.h"
#include "game/pictures/PictureEffects.h"
#include "game/pictures/PictureTable.h"
#include "game/screen/EscapeExpand.h"
#include "game/screen/MaskLayer.h"
#include "game/screen/ScreenSystem.h"
#include "game/state/ScreenState.h"
#include "game/state/SystemVariables.h"

namespace Game {

namespace {

using i64 = std::int64_t;

// Carries out the screen transition commands (160 image, 161 capture, 162 start) and the effect
// command (290), and registers these and the message commands with the interpreter. Arguments come
// from the running command by index: Raw takes the stored integer, and Resolved passes it through
// ResolveReadVariableCode first. PictureEffectCommand splits its first argument into a target and
// a kind. By target it hands the work to the picture range operation, CharacterEffect, the map
// view zoom or MaskEffect. Flag01 clamps a raw argument to 0 or 1.
int Resolved(EventInterpreter& in, std::size_t i) { return ResolveReadVariableCode(in, IntArg(*in.currentCommand, i)); }
int Raw(const EventInterpreter& in, std::size_t i) { return IntArg(*in.currentCommand, i); }
int Flag01(int value) { return std::clamp(value, 0, 1); }

// Each channel is clamped to -100..100 and added to a base of 100 in its own byte, so every byte
// stays within 0..200 and never carries into the next. For example r=50, g=0, b=-100 gives the
// bytes 150, 100, 0.
std::int32_t PackedColor(EventInterpreter& in) {
    const int r = std::clamp(Resolved(in, 5), -100, 100);
    const int g = std::clamp(Resolved(in, 6), -100, 100);
    const int b = std::clamp(Resolved(in, 7), -100, 100);
    return 0x646464 + r * 65536 + g * 256 + b;
}

// Argument 3 (raw) picks the character and the kind picks the effect. When no character resolves,
// nothing changes.
void CharacterEffect(EventInterpreter& in, int kind) {
    Game_Character* found = ResolveCharacter(in, Raw(in, 3));
    if (found == nullptr) return;
    Game_Character& c = *found;
    switch (kind) {
        case 0:
            c.flashColor = PackedColor(in);
            // Argument 2 sets both the length and the countdown, so the flash starts from its full
            // length.
            c.flashLength = c.flashFramesLeft = Resolved(in, 2);
            break;
        case 1:
            c.shakeX = Resolved(in, 5);
            c.shakeY = Resolved(in, 6);
            c.shakeCount = Resolved(in, 7);
            c.shakePeriod = std::max(Resolved(in, 2), 1);
            // The period is at least 1. Twice the period is taken in 64 bits and capped at
            // INT_MAX, so a period near INT_MAX cannot overflow.
            c.shakeTimer = static_cast<std::int32_t>(std::min<i64>(2 * static_cast<i64>(c.shakePeriod), INT_MAX));
            break;
        case 2:
        case 3:
            c.cycleColor = PackedColor(in);
            c.cyclePeriod = Resolved(in, 2);
            c.cyclePhase = 0;
            c.cycleMode = kind - 2;
            break;
        case 4: {
            // A new fade starts from the value the running fade has reached: target minus the
            // remaining share of (target - start). For example start 0, target 100, length 10 and
            // 4 frames left give 100 - 100*4/10 = 60. A length of 0 counts as 1, so nothing
            // divides by zero.
            const i64 total = std::max(c.fadeLength, 1);
            const i64 reached = c.fadeTarget - (static_cast<i64>(c.fadeTarget) - c.fadeStart) * c.fadeFramesLeft / total;
            c.fadeStart = static_cast<std::int32_t>(std::clamp<i64>(reached, INT_MIN, INT_MAX));
            c.fadeTarget = Resolved(in, 5);
            c.fadeLength = c.fadeFramesLeft = Resolved(in, 2);
            break;
        }
        case 5: c.patternOverride = Resolved(in, 5); break;
        case 6: c.height = Resolved(in, 5); break;
        case 7: {
            const int dx = Resolved(in, 5);
            c.MoveByOffset(dx, Resolved(in, 6));
            break;
        }
        case 8: c.walkInPlace = Flag01(Raw(in, 5)); break;
        case 9: {
            const int d = Resolved(in, 5);
            // Only 1..9 without 5 is taken; any other value leaves the direction as it was.
            if (d >= 1 && d <= 9 && d != 5) c.direction = static_cast<std::int16_t>(d);
            break;
        }
        case 10: c.stepAnim = static_cast<std::uint8_t>(Flag01(Raw(in, 5))); break;
        case 11: c.walkAnim = static_cast<std::uint8_t>(Flag01(Raw(in, 5))); break;
        case 12: c.dirFixed = static_cast<std::uint8_t>(Flag01(Raw(in, 5))); break;
        case 13: c.through = static_cast<std::uint8_t>(Flag01(Raw(in, 5))); break;
        case 14: c.aboveAll = static_cast<std::uint8_t>(Flag01(Raw(in, 5))); break;
        case 15: c.speed = static_cast<std::int16_t>(std::clamp(Resolved(in, 5), 0, 6)); break;
        case 16: c.frequency = static_cast<std::int16_t>(std::clamp(Resolved(in, 5), 0, 6)); break;
        case 17: c.animSpeed = static_cast<std::int16_t>(std::clamp(Resolved(in, 5), 0, 6)); break;
        // The raw value plus 1 is clamped to 1..2, so 0 or a negative value gives 1 and anything
        // from 1 up gives 2. The sum is taken in 64 bits so INT_MAX cannot overflow.
        case 18: c.stepWidth = static_cast<std::int32_t>(std::clamp<i64>(static_cast<i64>(Raw(in, 5)) + 1, 1, 2)); break;
        case 50:
        case 51: {
            // A map event's page is settled first, so the new graphic is not replaced by the page's.
            if (c.id >= 0) c.RefreshEventPage(1);
            const std::string text = ExpandTextEscapes(in.mapEventId, in.commonEventId, in.mapId, false, false,
                                                       std::nullopt, std::nullopt, false, FirstText(*in.currentCommand));
            if (kind == 50)
                c.SetGraphicName(text);
            else
                c.SetOverlayGraphic(text, Resolved(in, 5));
            // The sprite is redrawn at once so that the new graphic or overlay shows.
            if (c.sprite != nullptr) c.sprite->RefreshGraphic();
            break;
        }
        default: break;
    }
}

// Codes -3..-7 reach party members 1..5 through -code-2, and -2 reaches the player (member 0). -1
// means the running map event, but only when the interpreter has one. Then every map event whose
// id lies within first..last gets the flag as well.
void SetCharacterMask(EventInterpreter& in, int first, int last, std::uint8_t flag) {
    for (int code = std::max(first, -7); code <= std::min(last, -3); ++code) {
        if (Game_Character* follower = PartyMemberCharacter(-code - 2)) follower->useMask = flag;
    }
    if (first <= -2 && -2 <= last) {
        if (Game_Character* player = PartyMemberCharacter(0)) player->useMask = flag;
    }
    MapState& map = LiveMapState();
    if (first <= -1 && -1 <= last && in.mapEventId != -1) {
        for (Game_Event& event : map.events)
            if (event.id == in.mapEventId) event.useMask = flag;
    }
    for (Game_Event& event : map.events)
        if (event.id >= first && event.id <= last) event.useMask = flag;
}

void MaskEffect(EventInterpreter& in, int kind) {
    MaskLayer& mask = LiveMaskLayer();
    // Arguments 3 and 4 are ordered, so the range may be given either way round.
    auto range = [&](int& first, int& last) {
        const int a = Resolved(in, 3), b = Resolved(in, 4);
        first = std::min(a, b);
        last = std::max(a, b);
    };
    int first = 0, last = 0;
    switch (kind) {
        case 0:
            // Operation 1002 covers the widest picture range, and the mask cache is then cleared.
            ApplyPictureRangeOperation(-2147483647, 2147483646, 1002, 0, 0, 0, 0);
            mask.ClearMaskCache();
            break;
        case 1:
        case 2:
            range(first, last);
            ApplyPictureRangeOperation(first, last, kind == 1 ? 1001 : 1002, 0, 0, 0, 0);
            break;
        case 3:
        // Kind 3 fills with 0 and kind 4 with 1.
        case 4: mask.FillMask(kind - 3); break;
        case 5:
        case 6: {
            const std::string name = ExpandTextEscapes(in.mapEventId, in.commonEventId, in.mapId, true, false,
                                                       std::nullopt, std::nullopt, false, FirstText(*in.currentCommand));
            // Reading x in its own statement fixes the order in which the arguments are resolved;
            // function arguments alone leave that order unspecified.
            const int x = Resolved(in, 5);
            mask.DrawMaskFile(x, Resolved(in, 6), kind - 5, Raw(in, 7), name);
            break;
        }
        case 7:
        case 8:
            range(first, last);
            SetCharacterMask(in, first, last, kind == 7 ? 1 : 0);
            break;
        case 9: LiveScreenState().MapMaskFlag = 1; break;
        case 10: LiveScreenState().MapMaskFlag = 0; break;
        default: break;
    }
}

}  // namespace

bool TransitionImageCommand(EventInterpreter& in) {
    const int image = Raw(in, 1);
    const int word = Raw(in, 2);
    // Argument 2 packs the length in its low 16 bits and the wait flag in bit 16. When a fourth
    // argument exists, the length comes from resolved argument 3 instead. For example a word of
    // 0x1001E with three arguments gives a length of 30 and wait 1.
    const int length = in.currentCommand->intArgs.size() >= 4 ? Resolved(in, 3) : (word & 0xFFFF);
    const int wait = (word >> 16) & 1;
    ScreenState& state = LiveScreenState();
    state.TransitionImageNumber = image;
    state.TransitionFrames = length;
    state.TransitionFlag = static_cast<std::uint8_t>(wait);
    LiveScreenSystem().SetTransitionImage(image, length, wait);
    return true;
}

// The capture is done by the screen system, and its result is the command's result.
bool CaptureScreenCommand(EventInterpreter&) { return LiveScreenSystem().PrepareTransition(); }

// Starting the transition also returns the screen system's answer to the interpreter.
bool RunTransitionCommand(EventInterpreter&) { return LiveScreenSystem().StartTransition(); }

bool PictureEffectCommand(EventInterpreter& in) {
    // The low 4 bits hold the target and the next 8 bits the kind. For example a word of 0x23
    // gives target 3 and kind 2, which is a mask range operation with 1002.
    const int word = Raw(in, 1);
    const int target = word & 15;
    const int kind = (word >> 4) & 255;
    switch (target) {
        case 0: {
            // The range is ordered and the values are resolved one by one in a fixed order.
            // Argument 2 is passed last to the operation.
            const int a = Resolved(in, 3), b = Resolved(in, 4);
            const int first = std::min(a, b), last = std::max(a, b);
            const int v5 = Resolved(in, 5), v6 = Resolved(in, 6), v7 = Resolved(in, 7);
            ApplyPictureRangeOperation(first, last, kind, v5, v6, v7, Resolved(in, 2));
            WritePictureWatchLines(first, last, LocalizeTextUtf8(u"Effect"));
            break;
        }
        case 1: CharacterEffect(in, kind); break;
        case 2:
            // Only kind 0 zooms the view, and the scale is at least 1. Other kinds of target 2 do
            // nothing and still return true.
            if (kind == 0) {
                const int x = Resolved(in, 5), y = Resolved(in, 6), scale = std::max(Resolved(in, 7), 1);
                LiveMapState().StartViewZoom(x, y, scale, Resolved(in, 2));
            }
            break;
        case 3: MaskEffect(in, kind); break;
        default: break;
    }
    // Every target, even an unknown one, lets the interpreter go on with the next command.
    return true;
}

void InstallMessageCommands() {
    // System string 25 reads the text of the last message command.
    if (SystemServices.MessageText == nullptr)
        SystemServices.MessageText = [] { return LiveScreenSystem().LastMessageText; };
    // The message and choice commands make an interpreter the windows' waiter; a destroyed one is forgotten.
    InterpreterServices.ForgetWindowWaiter = ForgetWindowWaiter;
    // Each code is tied to its handler. The screen and effect handlers of this file are registered
    // here together with the message ones.
    InstallCommandHandler(101, MessageCommand);
    InstallCommandHandler(102, ChoiceCommand);
    InstallCommandHandler(104, CloseChoiceWindowCommand);
    InstallCommandHandler(105, CloseMessageWindowCommand);
    InstallCommandHandler(106, DebugTextCommand);
    InstallCommandHandler(107, ClearDebugTextCommand);
    InstallCommandHandler(160, TransitionImageCommand);
    InstallCommandHandler(161, CaptureScreenCommand);
    InstallCommandHandler(162, RunTransitionCommand);
    InstallCommandHandler(290, PictureEffectCommand);
}

}  // namespace Game
