// Input polling over the real devices: direction latches, repeat, the inactive window, hat and stick, mouse,
// key masks and function keys, as sequences of frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/input/InputDevices.h"
#include "Platform/CompilerWarnings.h"

using namespace Game;
using InputTestSupport::InputDevices;

namespace {

constexpr int kUp = 200, kDown = 208, kLeft = 203, kRight = 205, kPad8 = 72, kPad4 = 75;

class PollInputTest : public InputDevices {};

struct DirectionFrame {
    std::set<int> held;
    int dir8, dir4, vertical, horizontal;
};

std::string Describe(const std::set<int>& keys) {
    std::string text = "{";
    // GCC 12 reports a false overlap (-Wrestrict) inside the inlined standard library code here.
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Wrestrict")
    for (int k : keys) text += " " + std::to_string(k);
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
    return text + " }";
}

TEST_F(PollInputTest, TheLastPressedDirectionWins) {
    const std::vector<DirectionFrame> frames = {
        {{kUp}, 8, 8, 8, 0},
        {{kUp, kLeft}, 7, 4, 8, 4},
        {{kLeft}, 4, 4, 0, 4},
        {{kLeft, kUp}, 7, 8, 8, 4},
        {{kUp}, 8, 8, 8, 0},
        {{kUp, kDown}, 2, 2, 2, 0},  // down while up is held latches down
        {{kUp}, 8, 8, 8, 0},         // releasing down hands back to up
        {{}, 0, 0, 0, 0},
        {{kUp, kDown}, 2, 2, 2, 0},  // pressed together: down
        {{kDown, kRight, kLeft}, 3, 6, 2, 6},  // left and right together: right
        {{}, 0, 0, 0, 0},
        {{kPad8, kPad4}, 7, 4, 8, 4},  // the numeric keypad counts as the arrows
        {{}, 0, 0, 0, 0},
    };
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const DirectionFrame& f = frames[i];
        Hold(f.held);
        Poll();
        SCOPED_TRACE("frame " + std::to_string(i) + " keys " + Describe(f.held));
        EXPECT_EQ(In().dir8Held, f.dir8);
        EXPECT_EQ(In().dir4Held, f.dir4);
        EXPECT_EQ(In().verticalHeld, f.vertical);
        EXPECT_EQ(In().horizontalHeld, f.horizontal);
    }
}

TEST_F(PollInputTest, ReleasingTheFourWayDirectionFallsBackInItsOrder) {
    // Each case presses `first`, then adds `second` (now latched), then releases `second`.
    struct Case {
        std::set<int> first;
        int second;
        int dir4After;
    } cases[] = {
        {{kUp, kDown}, kLeft, 8},     // after left: right, up, down
        {{kDown, kRight}, kLeft, 6},  // right comes before down
        {{kLeft, kDown}, kRight, 4},  // after right: left, up, down
        {{kDown}, kRight, 2},
        {{kLeft, kRight}, kUp, 4},    // after up: down, left, right
        {{kLeft, kRight}, kDown, 4},  // after down: up, left, right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("held " + Describe(c.first) + " then " + std::to_string(c.second));
        Hold({});
        Poll();
        std::set<int> keys = c.first;
        Hold(keys);
        Poll();
        keys.insert(c.second);
        Hold(keys);
        Poll();
        EXPECT_EQ(In().fourWayLatch[c.second == kUp ? 0 : c.second == kDown ? 1 : c.second == kLeft ? 2 : 3], 1);
        Hold(c.first);
        Poll();
        EXPECT_EQ(In().dir4Held, c.dir4After);
        int latched = 0;
        for (auto flag : In().fourWayLatch) latched += flag;
        EXPECT_EQ(latched, 1);
    }
}

TEST_F(PollInputTest, ButtonsAndDirectionsRepeatAfterTheDelay) {
    struct Case {
        int frameMultiplier;
        std::vector<int> polls;  // the polls (1-based, counted from the press) that repeat
    } cases[] = {{1, {24, 30, 36}}, {2, {12, 15, 18, 21, 24, 27, 30, 33, 36, 39}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("frame multiplier " + std::to_string(c.frameMultiplier));
        FrameMultiplier = c.frameMultiplier;
        Hold({});
        Poll();
        Hold({57, kRight});  // Space is button 1
        std::vector<int> decide, direction;
        for (int poll = 1; poll <= 40; ++poll) {
            Poll();
            if (In().decideRepeat) decide.push_back(poll);
            // The direction counts from 0 on its first frame, so it repeats one poll later than the button.
            if (poll > 1 && In().dir4Repeat == 6) direction.push_back(poll - 1);
            EXPECT_EQ(In().buttonPressed[0], poll == 1 ? 1 : 0);
            EXPECT_EQ(In().decideHoldFrames, poll);
        }
        EXPECT_EQ(decide, c.polls);
        EXPECT_EQ(direction, c.polls);
    }
}

TEST_F(PollInputTest, AnInactiveWindowGivesOnlyForcedInput) {
    MoveMouse(100, 100);
    Hold({57, kUp, 63, 44});  // Space, Up, F5, Z
    MouseButton(SDL_BUTTON_LEFT, true);
    Poll();
    ASSERT_EQ(In().deviceButtonHeld[0], 1);
    ASSERT_EQ(In().mouseButtonHeld[0], 1);
    ASSERT_EQ(In().functionKeys.f5Held, 1);
    int x = In().mouseX;

    SetActive(false);
    ForcedInputBlock& forced = In().ForcedInput;
    forced.buttons[1] = 1;
    forced.directions[3] = 1;
    forced.keys[45] = 1;
    forced.mouseButtons[2] = 1;  // right
    Poll();
    EXPECT_EQ(In().keys[57], 0);
    EXPECT_EQ(In().keys[44], 0);
    EXPECT_EQ(In().rawKeys[44], 1);
    EXPECT_EQ(In().keys[45], 1);
    EXPECT_EQ(In().mouseButtonHeld[0], 0);
    EXPECT_EQ(In().mouseButtonHeld[1], 1);
    EXPECT_EQ(In().deviceButtonHeld[0], 0);
    EXPECT_EQ(In().deviceButtonHeld[1], 1);
    EXPECT_EQ(In().directionHeld[0], 0);
    EXPECT_EQ(In().directionHeld[3], 1);
    EXPECT_EQ(In().functionKeys.f5Held, 0);
    EXPECT_EQ(In().functionKeys.f5Pressed, 0);
    EXPECT_EQ(In().mouseX, x);
    EXPECT_EQ(In().mouseDeltaX, 0);

    // The forced block lasts one poll.
    Poll();
    EXPECT_EQ(In().keys[45], 0);
    EXPECT_EQ(In().deviceButtonHeld[1], 0);
    EXPECT_EQ(In().directionHeld[3], 0);
    EXPECT_EQ(forced.mouseX, NotForced);
}

TEST_F(PollInputTest, TheWheelCountsOnlyAfterTwoActivePolls) {
    SetActive(false);
    Poll();
    SetActive(true);
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        Wheel(1);
        Poll();
        seen.push_back(In().wheelDelta);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 1, 1}));
    In().ForcedInput.wheelForced = 1;
    In().ForcedInput.wheel = -3;
    Poll();
    EXPECT_EQ(In().wheelDelta, -3);
}

TEST_F(PollInputTest, MouseIsReadInGamePixels) {
    ScreenWidth = 320;  // a game screen smaller than the window, so the pointer can leave it
    ScreenHeight = 240;
    MoveMouse(100, 50);
    Poll();
    EXPECT_EQ(In().mouseX, 100);
    EXPECT_EQ(In().mouseY, 50);

    // A drag may leave the screen; a press outside does not count.
    MouseButton(SDL_BUTTON_LEFT, true);
    Poll();
    EXPECT_EQ(In().mouseButtonPressed[0], 1);
    MoveMouse(400, 300);
    Poll();
    EXPECT_EQ(In().mouseButtonHeld[0], 1);
    EXPECT_EQ(In().mouseX, 320);  // clamped to the screen
    EXPECT_EQ(In().rawMouseX, 400);
    MouseButton(SDL_BUTTON_LEFT, false);
    Poll();
    MouseButton(SDL_BUTTON_LEFT, true);
    Poll();
    EXPECT_EQ(In().mouseButtonHeld[0], 0);
    EXPECT_EQ(In().mouseButtonPressed[0], 0);
    MouseButton(SDL_BUTTON_LEFT, false);

    // Forced coordinates: -1000 leaves the pointer's, 0 is the left edge.
    MoveMouse(200, 100);
    In().ForcedInput.mouseX = NotForced;
    Poll();
    EXPECT_EQ(In().mouseX, 200);
    In().ForcedInput.mouseX = 0;
    Poll();
    EXPECT_EQ(In().mouseX, 0);
    EXPECT_EQ(In().mouseDeltaX, -200);

    // A screen drawn at scale 2.
    ScreenWidth = 640;
    ScreenHeight = 480;
    ScreenScale = 2;
    MoveMouse(639, 479);
    Poll();
    EXPECT_EQ(In().mouseX, 319);
    EXPECT_EQ(In().mouseY, 239);
}

TEST_F(PollInputTest, CursorShowsAboveTheScreenAndOverOtherWindows) {
    LiveScreenState().MouseCursorShown = 0;
    RaZod::SetMouseCursorVisible(0);
    In().ForcedInput.mouseY = -2;
    Poll();
    EXPECT_EQ(RaZod::GetMouseCursorVisibleSetting(), 1);
    MoveMouse(10, 10);
    Poll();
    EXPECT_EQ(RaZod::GetMouseCursorVisibleSetting(), 0);
    SetActive(false);
    Poll();
    EXPECT_EQ(RaZod::GetMouseCursorVisibleSetting(), 1);
    SetActive(true);
    Poll();
    EXPECT_EQ(RaZod::GetMouseCursorVisibleSetting(), 0);
    RaZod::SetMouseCursorVisible(1);
}

TEST_F(PollInputTest, KeyMasksFunctionKeysAndWindowsKeys) {
    In().keyEnabled[44] = 0;
    Hold({44, 68, 219});  // Z, F10, left Windows key
    Poll();
    EXPECT_EQ(In().keys[44], 0);
    EXPECT_EQ(In().rawKeys[44], 1);
    EXPECT_EQ(In().functionKeys.f10Held, 1);
    EXPECT_EQ(In().functionKeys.f10Pressed, 1);
    EXPECT_EQ(In().windowsKeyPressed, 1);
    Poll();
    EXPECT_EQ(In().functionKeys.f10Pressed, 0);
    EXPECT_EQ(In().windowsKeyPressed, 0);
    EXPECT_EQ(In().windowsKeyHeld, 1);
    SetActive(false);  // Windows keys are read whatever the window
    Poll();
    EXPECT_EQ(In().windowsKeyHeld, 1);
    SetActive(true);
    Poll();
    Hold({219});
    Poll();
    EXPECT_EQ(In().functionKeys.f10Released, 1);
    Poll();
    EXPECT_EQ(In().functionKeys.f10Released, 0);
}

TEST_F(PollInputTest, EdgesSurviveAReset) {
    Hold({57, 1});  // Space, Escape
    Poll();
    EXPECT_EQ(In().buttonPressed[0], 1);
    EXPECT_EQ(In().escapePressed, 1);
    In().Reset();
    Poll();
    EXPECT_EQ(In().buttonHeld[0], 1);
    EXPECT_EQ(In().buttonPressed[0], 0);
    EXPECT_EQ(In().escapePressed, 0);
    EXPECT_EQ(In().decideHoldFrames, 1);  // the counter itself was reset
}

TEST_F(PollInputTest, DisabledInputsAndDevices) {
    In().inputEnabled[0] = 0;  // button 1
    In().inputEnabled[3] = 0;  // up
    In().mouseEnabled = 0;
    Hold({57, kUp, kLeft});
    MouseButton(SDL_BUTTON_LEFT, true);
    Poll();
    EXPECT_EQ(In().deviceButtonHeld[0], 0);
    EXPECT_EQ(In().directionHeld[0], 0);
    EXPECT_EQ(In().directionHeld[2], 1);
    EXPECT_EQ(In().mouseButtonHeld[0], 0);
    EXPECT_EQ(In().keys[57], 1);  // the key itself still arrives
}

TEST(StickDirection, AnglesAndMagnitudes) {
    struct Case {
        int x, y, angle, magnitude;
    } cases[] = {{1000, 0, 0, 1000},   {0, -1000, 2700, 1000}, {0, 1000, 900, 1000},
                 {-1000, 0, 1800, 1000}, {707, -707, 3150, 999}, {30, 40, 531, 50},
                 {0, 49, 900, 49},     {0, 0, 2700, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(StickAngle(c.x, c.y), c.angle) << c.x << ", " << c.y;
        EXPECT_EQ(StickMagnitude(c.x, c.y), c.magnitude) << c.x << ", " << c.y;
    }
}

TEST_F(PollInputTest, HatDirectionsWaitUntilTheHatIsSeenCentred) {
    SDL_Joystick* pad = AttachPad();
    SDL_JoystickSetVirtualHat(pad, 0, SDL_HAT_UP);
    Poll();
    ArmPovInput();
    EXPECT_EQ(In().povUsable, 0);
    Poll();
    EXPECT_EQ(In().povRaw, 0);
    EXPECT_EQ(In().directionHeld[0], 0);
    SDL_JoystickSetVirtualHat(pad, 0, SDL_HAT_CENTERED);
    Poll();
    EXPECT_EQ(In().povUsable, 1);

    // Straight readings set both values; a diagonal gives the component that is new.
    struct Frame {
        Uint8 hat;
        int raw, fourWay;
        std::array<std::uint8_t, 4> directions;
    } frames[] = {
        {SDL_HAT_UP, 0, 0, {1, 0, 0, 0}},
        {SDL_HAT_RIGHTUP, 4500, 9000, {1, 0, 0, 1}},
        {SDL_HAT_RIGHT, 9000, 9000, {0, 0, 0, 1}},
        {SDL_HAT_RIGHTUP, 4500, 0, {1, 0, 0, 1}},
        {SDL_HAT_RIGHTDOWN, 13500, 18000, {0, 1, 0, 1}},
        {SDL_HAT_DOWN, 18000, 18000, {0, 1, 0, 0}},
        {SDL_HAT_RIGHTDOWN, 13500, 9000, {0, 1, 0, 1}},
        {SDL_HAT_DOWN, 18000, 18000, {0, 1, 0, 0}},
        {SDL_HAT_LEFTDOWN, 22500, 27000, {0, 1, 1, 0}},
        {SDL_HAT_LEFT, 27000, 27000, {0, 0, 1, 0}},
        {SDL_HAT_LEFTDOWN, 22500, 18000, {0, 1, 1, 0}},
        {SDL_HAT_CENTERED, -1, 18000, {0, 0, 0, 0}},
        {SDL_HAT_LEFTUP, 31500, 0, {1, 0, 1, 0}},
        {SDL_HAT_UP, 0, 0, {1, 0, 0, 0}},
        {SDL_HAT_LEFTUP, 31500, 27000, {1, 0, 1, 0}},
    };
    for (const Frame& f : frames) {
        SDL_JoystickSetVirtualHat(pad, 0, f.hat);
        Poll();
        SCOPED_TRACE("hat " + std::to_string(f.hat));
        EXPECT_EQ(In().povRaw, f.raw);
        EXPECT_EQ(In().povFourWay, f.fourWay);
        EXPECT_EQ(In().directionHeld, f.directions);
    }
    // Without the hat setting, or with the window inactive, the hat gives no direction.
    LiveScreenState().InputEnableA = 0;
    Poll();
    EXPECT_EQ(In().directionHeld, (std::array<std::uint8_t, 4>{}));
    LiveScreenState().InputEnableA = 1;
    SetActive(false);
    Poll();
    EXPECT_EQ(In().directionHeld, (std::array<std::uint8_t, 4>{}));
    EXPECT_EQ(In().povRaw, -1);
    EXPECT_EQ(In().povFourWay, -1);
}

TEST_F(PollInputTest, TheStickGivesDirectionsFromAMagnitudeOf50) {
    SDL_Joystick* pad = AttachPad();
    Poll();
    RaZod::SetJoypadDeadZone(1, 0.0);  // a linear axis, so that every reading is reachable
    // Up the Y axis until the stick reads 49 and then 50.
    bool saw49 = false, saw50 = false;
    for (int raw = 1400; raw < 1900 && !(saw49 && saw50); raw += 8) {
        SDL_JoystickSetVirtualAxis(pad, 1, static_cast<Sint16>(-raw));
        Poll();
        int y = -In().leftStickY;
        if (y == 49) {
            saw49 = true;
            EXPECT_EQ(In().directionHeld[0], 0);
        }
        if (y >= 50) {
            saw50 = true;
            EXPECT_EQ(In().directionHeld[0], 1) << "stick " << y;
        }
    }
    EXPECT_TRUE(saw49);
    EXPECT_TRUE(saw50);
    LiveScreenState().InputEnableB = 0;
    Poll();
    EXPECT_EQ(In().directionHeld[0], 0);
    RaZod::SetJoypadDeadZone(1, 0.15);
}

TEST_F(PollInputTest, TriggersFollowThePadKind) {
    // A pad that the library takes for a PlayStation pad: triggers from Rx / Ry while buttons 7 / 8 are held.
    SDL_Joystick* pad = AttachPad(0x054C, 0x05C4);
    ASSERT_EQ(RaZod::GetJoypadType(1), 4);
    SDL_JoystickSetVirtualAxis(pad, 3, 32767);  // Rx
    SDL_JoystickSetVirtualAxis(pad, 2, 32767);  // Z
    Poll();
    EXPECT_EQ(In().leftTrigger, 0);
    EXPECT_EQ(In().rightStickX, In().axisZ);
    SDL_JoystickSetVirtualButton(pad, 6, 1);
    Poll();
    EXPECT_EQ(In().padBits & 0x400u, 0x400u);
    EXPECT_EQ(In().leftTrigger, (In().rawAxes[2] + 1000) / 2);
    EXPECT_EQ(In().leftTrigger, 1000);
    LiveScreenState().InputModeValue = 0;
    Poll();
    EXPECT_EQ(In().leftTrigger, -1);
    EXPECT_EQ(In().rightStickX, In().rawAxes[2]);
    In().padEnabled = 0;
    Poll();
    EXPECT_EQ(In().padBits, 0u);
    EXPECT_EQ(In().leftStickX, 0);
    EXPECT_EQ(In().rightTrigger, -1);
}

// A pad plugged in while the game polls is found by the library and its stick moves the game's direction.
TEST_F(PollInputTest, APadPluggedInWhilePollingMovesTheDirection) {
    for (int i = 0; i < 3; ++i) Poll();
    EXPECT_EQ(In().dir8Held, 0);
    SDL_Joystick* pad = AttachPad();
    SDL_JoystickSetVirtualAxis(pad, 0, -32768);  // left
    SDL_JoystickSetVirtualAxis(pad, 1, -32768);  // up
    int seen = 0;
    for (int i = 0; i < 50 && seen != 7; ++i) {
        Poll();
        seen = In().dir8Held;
    }
    EXPECT_EQ(seen, 7);
    SDL_JoystickSetVirtualAxis(pad, 0, 0);
    Poll();
    EXPECT_EQ(In().dir8Held, 8);
}

}  // namespace
