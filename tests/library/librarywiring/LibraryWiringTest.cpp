// The library started as the game starts it: input, key input and the window procedure work together.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "Library/Main/DiVivizIdedod.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/DxLive2DCubism4.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxInput.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/user/User32.h"
#include "tests/common/PrivateRuntimeFolder.h"
#include "tests/common/LogCapture.h"

using namespace RaZod;

namespace {

using TestSupport::CaptureLog;
using TestSupport::CountInLog;

// Starts the whole library before each test and shuts it down after, with pads provided through
// SDL's virtual joysticks.
class LibraryWiring : public ::testing::Test {
protected:
    void SetUp() override {
        TestSupport::UsePrivateRuntimeFolder();
        setenv("RAZOD_JOYPADS", "virtual", 1);
        // Debug output goes to CaptureLog so that CountInLog can find start-up messages.
        Win32::Stub_SetDebugOutputHook(CaptureLog);
        SetNarrowCharCodeFormat(DX_CHARCODEFORMAT_UTF8);
        ChangeWindowMode(1);
        // A failed start stops the test here, before any check relies on the library.
        ASSERT_EQ(InitializeLibrary(), 0);
    }
    void TearDown() override {
        TerminateLibrary();
        Win32::Stub_SetDebugOutputHook(nullptr);
    }
    // Pumps until `done` holds or a second passes.
    template <class F>
    bool PumpUntil(F done) {
        // Answers false at once when PumpWindowMessages returns nonzero, and tests done once more
        // after the last sleep.
        for (int i = 0; i < 100; ++i) {
            if (PumpWindowMessages() != 0) return false;
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
};

TEST_F(LibraryWiring, StartUpGoesOnWithoutLive2D) {
    // No core library here: start-up says so in the log and runs on with Live2D off and nothing of it kept.
    EXPECT_GE(CountInLog(u"Live2DCubismCore.dll の読み込みに失敗しました"), 1);
    // Each Live2D global checked here is left unset or null when the core is absent.
    EXPECT_EQ(Live2DSys.InitializedFlag, 0);
    EXPECT_EQ(HandleManageArray[HandleType_Live2DModel].InitializeFlag, 0);
    EXPECT_EQ(D_JsonValue::NullValue, nullptr);
    EXPECT_EQ(Live2DSys.IdTable, nullptr);
}

TEST_F(LibraryWiring, APadPluggedInWhileRunningIsFound) {
    int before = GetJoypadCount();
    // Counts joypad set-up messages before attaching, so the later check can see a new one.
    int setups = CountInLog(u"ジョイパッドの初期化は正常に終了しました");
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    d.naxes = 2;
    d.nbuttons = 4;
    d.name = "Plugged pad";
    // Attached while the library runs; the pad count must rise by exactly one.
    int index = SDL_JoystickAttachVirtualEx(&d);
    ASSERT_GE(index, 0) << SDL_GetError();
    EXPECT_TRUE(PumpUntil([&] { return GetJoypadCount() == before + 1; }));
    EXPECT_GT(CountInLog(u"ジョイパッドの初期化は正常に終了しました"), setups);
    // Detached so the pad does not outlast the test.
    SDL_JoystickDetachVirtual(index);
}

TEST_F(LibraryWiring, TypedCharactersReachAKeyInputField) {
    int field = KeyInput_Create(16, 1, 0, 0, 0, 0);
    ASSERT_GT(field, 0);
    ASSERT_EQ(KeyInput_SetActive(field), 0);
    Win32::HWND window = GetMainWindowHandle();
    // Characters are posted as WM_CHAR to the main window, the path typed keys take. The closing
    // carriage return finishes the field, since it was made without Multi.
    for (char16_t c : std::u16string(u"ab\r")) Win32::PostMessageW(window, Win32::WM_CHAR, c, 1);
    EXPECT_TRUE(PumpUntil([&] { return KeyInput_GetState(field) == 1; }));
    char text[32] = {};
    KeyInput_GetText(text, field, sizeof text);
    EXPECT_STREQ(text, "ab");
    KeyInput_Delete(field);
}

}  // namespace
