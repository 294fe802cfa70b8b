// System variables and strings through a live store and through a save's store (the window and mouse indices
// are tested against the running library in WindowAndPadTest).
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "game/data/Download.h"
#include "game/data/EventData.h"
#include "game/data/GameInfo.h"
#include "game/map/GameCharacter.h"
#include "game/map/GamePlayer.h"
#include "game/map/MapState.h"
#include "game/map/MapVariables.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/GameRandom.h"
#include "game/state/InputState.h"
#include "game/state/MapShellFlags.h"
#include "game/state/ScreenState.h"
#include "game/state/SystemVariables.h"
#include "game/state/VariableStore.h"

using namespace Game;

namespace {

// Records each draw-target and reload call made through the recorders, so a test can check that a
// write caused none (see the check after the loop over indices without a variable).
std::vector<std::string> g_calls;
// Counts calls to ResetFontTables, so the font-thickness test can tell a changed value from a
// repeated one.
int g_fontResets = 0;

// Starts from default services and then replaces only these three hooks with recorders; the fog
// and parallax hooks stay at their defaults unless a test sets them.
void InstallRecorders() {
    SystemServices = SystemVariableServices();
    SystemServices.SetDrawTarget = [](int t) { g_calls.push_back("draw target " + std::to_string(t)); };
    SystemServices.ReloadGameDataFiles = [] { g_calls.push_back("reload"); };
    SystemServices.ResetFontTables = [] { ++g_fontResets; };
}

// Grows WordSettings to at least 16 entries before writing slot 15, so the write never goes past
// the end; the value is stored as a 16-bit integer.
void SetDataVersion(int version) {
    if (GameInfo.WordSettings.size() < 16) GameInfo.WordSettings.resize(16);
    GameInfo.WordSettings[15] = static_cast<std::int16_t>(version);
}

class SystemVariablesTest : public ::testing::Test {
protected:
    // Every global the stores read (screen size, scale, chip size, flags, data version) is put
    // back here, because each test changes some of them and they outlive the test.
    void SetUp() override {
        ScreenWidth = 640;
        ScreenHeight = 480;
        ScreenScale = 2;  // a 320 x 240 game drawn at twice its size
        ChipSize = 32;
        TestPlayFlag = 0;
        WindowModeFlag = 1;
        SetDataVersion(230);
        // Fresh live states, so fields written by an earlier test cannot leak into the expected
        // values of the next.
        LiveScreenState() = ScreenState();
        LiveMapState() = MapState();
        LivePlayer() = Game_Player();
        // The PlayerMovingFlagAndGraphicNames test later replaces VariableServices with defaults
        // to see the store without these map values, and TearDown resets them too.
        InstallMapVariables();
        LiveInputState().Reset();
        g_calls.clear();
        g_fontResets = 0;
        InstallRecorders();
        // The save's store writes into saveState; liveStore keeps its default owner, the live
        // screen state.
        saveStore.owner = &saveState;
    }
    // Hooks installed by a test may capture test statics, so both service tables go back to
    // defaults before the next test.
    void TearDown() override {
        SystemServices = SystemVariableServices();
        VariableServices = VariableStoreServices();
    }

    VariableStore liveStore;  // owner: the live screen state
    VariableStore saveStore;
    ScreenState saveState;
};

// One write and its expected read-back, which may differ after clamping or narrowing.
struct Case {
    int index;
    std::int32_t written;
    std::int32_t read;
};

TEST_F(SystemVariablesTest, FieldsOfTheStoresOwnScreenState) {
    // Examples: index 5 keeps 16 bits, so 70000 - 65536 reads 4464; 36 reads 65535 as -1 and 14
    // reads 255 as -1; 125 clamps 20 to 10 and 0 to 1; 129 clamps to 0..10000; 131 and 132 clamp
    // to ±99999; writing -1 to 1–4 reads back 16, 304, 320 and 85.
    const Case cases[] = {
        {0, 7, 7},          {1, -1, 16},         {2, -1, 304},        {3, -1, 320},        {4, -1, 85},
        {1, 40, 40},        {4, -2, -2},         {5, 70000, 4464},    {6, -1, -1},         {7, 3, 3},
        {8, 30, 30},        {9, 50, 50},         {10, 2, 2},          {11, 99, 99},        {14, 255, -1},
        {15, 0, 1},         {16, -5, 1},         {16, 9, 9},          {17, 4, 4},          {19, 6, 6},
        {25, 3, 3},         {28, 12345, 12345},  {29, 3600, 3600},    {33, 1, 1},          {36, 65535, -1},
        {37, 3, 3},         {40, 70000, 4464},   {41, 9, 9},          {42, 9, 3},          {42, -1, 0},
        {59, 1, 1},         {60, 1, 1},          {61, 3, 3},          {62, -2, -2},        {64, 2, 2},
        {65, 128, 128},     {66, 4, 4},          {68, 5, 5},          {73, 1, 1},          {74, 5, 1},
        {74, 0, 0},         {87, 7, 7},          {91, -1, -1},        {100, -5, 0},        {101, 80, 80},
        {102, -1, 0},       {122, 7, 1},         {123, -3, 0},        {125, 20, 10},       {125, 0, 1},
        {127, 2, 1},        {129, 20000, 10000}, {129, -1, 0},        {130, 10001, 10000}, {131, 100000, 99999},
        {132, -100000, -99999}, {134, 5, 1},     {134, 0, 0},         {135, -3, 0},        {26, 99, 99},
        {27, -4, -4},       {52, 130, 130},      {55, 305, 305},
    };
    // The live store runs first, so the checks below show that its writes did not reach the save's
    // screen state.
    for (VariableStore* store : {&liveStore, &saveStore}) {
        for (const Case& c : cases) {
            SCOPED_TRACE((store == &liveStore ? "live store, index " : "save store, index ") + std::to_string(c.index) +
                         " written " + std::to_string(c.written));
            SetSystemVariable(*store, c.index, c.written);
            EXPECT_EQ(GetSystemVariable(*store, c.index), c.read);
        }
    }
    // What went through the save's store stayed in the save's screen state.
    EXPECT_EQ(saveState.WaitCursorX, 4464);
    // Changing only the live field and still reading 4464 through the save's store proves that the
    // save's store reads its own owner.
    LiveScreenState().WaitCursorX = 1;
    EXPECT_EQ(GetSystemVariable(saveStore, 5), 4464);
}

// These indices name values of the running game: a write through either store must read back the
// same through both.
TEST_F(SystemVariablesTest, ValuesOfTheRunningGameAreTheSameThroughEveryStore) {
    const Case cases[] = {
        {21, 2, 2},       {22, 5, 3},   {22, -1, 0},    {23, -4, 0},    {23, 12, 12},    {120, 7, 2},
        {120, -1, 0},     {120, 1, 1},  {146, 3, 1},    {146, -3, 0},   {148, 6000, 5000}, {148, -9, -1},
        {148, 1500, 1500}, {110, 12345, 12345}, {75, 1, 1}, {83, 86400, 86400},
    };
    // The save's store is written first, so a value not shared with the live game would fail the
    // live-store read at once.
    for (VariableStore* store : {&saveStore, &liveStore}) {
        for (const Case& c : cases) {
            SCOPED_TRACE((store == &liveStore ? "live store, index " : "save store, index ") + std::to_string(c.index));
            SetSystemVariable(*store, c.index, c.written);
            EXPECT_EQ(GetSystemVariable(liveStore, c.index), c.read);
            EXPECT_EQ(GetSystemVariable(saveStore, c.index), c.read);
        }
    }
    // 5 is clamped to 3 and lands in the live screen state even though it went through the save's
    // store; saveState keeps 0.
    SetSystemVariable(saveStore, 22, 5);
    EXPECT_EQ(LiveScreenState().ChoiceCursorBlend, 3);
    EXPECT_EQ(saveState.ChoiceCursorBlend, 0);
    // The last writes come from the live-store pass: 110 seeded the random peek, and 148 was left
    // at 1500 after clamping 6000 to 5000 and -9 to -1.
    EXPECT_EQ(GameRandom(RandomPeek), 12345u);
    EXPECT_EQ(ResetHistory, 1);
    EXPECT_EQ(WindowZoomLimit, 1500);
    // These globals outlive the test; the date test expects 75 and 83 to read 0.
    SetSystemVariable(liveStore, 75, 0);
    SetSystemVariable(liveStore, 83, 0);
    SetSystemVariable(liveStore, 120, 0);
    WindowZoomLimit = -1;
}

TEST_F(SystemVariablesTest, IndicesWithoutAVariableAndConstants) {
    // Each of these reads -1 through both stores even after a write of 5.
    const int none[] = {34, 38, 58, 86, 92, 93, 94, 99, 103, 106, 107, 109, 124, 126, 128, 133, 139, 142, 144, 145,
                        147, 149, 500, 99999, -1};
    const ScreenState before = LiveScreenState();
    for (int index : none) {
        SCOPED_TRACE("index " + std::to_string(index));
        SetSystemVariable(liveStore, index, 5);
        EXPECT_EQ(GetSystemVariable(liveStore, index), -1);
        EXPECT_EQ(GetSystemVariable(saveStore, index), -1);
    }
    // These indices read 0 whatever is written.
    for (int index : {69, 70, 113, 114, 143}) {
        SetSystemVariable(liveStore, index, 5);
        EXPECT_EQ(GetSystemVariable(liveStore, index), 0) << index;
    }
    EXPECT_EQ(LiveScreenState().MessageX, before.MessageX);
    // No write above may retarget drawing or reload data.
    EXPECT_EQ(g_calls.size(), 0u);

    // Read-only indices keep their fields.
    for (int index : {12, 13, 20, 24, 31, 32, 39, 49, 50, 121}) {
        // The value is read before the write, so the check holds whatever the field started at.
        const std::int32_t old = GetSystemVariable(liveStore, index);
        SetSystemVariable(liveStore, index, 77);
        EXPECT_EQ(GetSystemVariable(liveStore, index), old) << index;
    }

    // Even 34 and 149, which read -1 with an owner, read 0 here, so a store without an owner
    // answers 0 for every index tested.
    VariableStore ownerless;
    ownerless.owner = nullptr;
    for (int index : {1, 21, 34, 118, 149}) EXPECT_EQ(GetSystemVariable(ownerless, index), 0) << index;
    SetSystemVariable(ownerless, 1, 99);  // nothing to write into; no crash
}

TEST_F(SystemVariablesTest, ChoiceMarginsNeedDataVersion230) {
    // Below version 230 the writes to 26 and 27 are dropped, so both keep the values read before.
    SetDataVersion(229);
    const std::int32_t x = GetSystemVariable(liveStore, 26), y = GetSystemVariable(liveStore, 27);
    SetSystemVariable(liveStore, 26, 40);
    SetSystemVariable(liveStore, 27, 41);
    EXPECT_EQ(GetSystemVariable(liveStore, 26), x);
    EXPECT_EQ(GetSystemVariable(liveStore, 27), y);
    // Restoring 230 before the last write shows that the version alone decides.
    SetDataVersion(230);
    SetSystemVariable(liveStore, 26, 40);
    EXPECT_EQ(GetSystemVariable(liveStore, 26), 40);
}

// 20 is clamped to 10, which differs from the starting value, so there is one reset; writing 10
// again changes nothing and gives no reset; 3 is a change and resets again.
TEST_F(SystemVariablesTest, FontThicknessResetsTheFontTablesWhenItChanges) {
    SetSystemVariable(liveStore, 125, 20);
    EXPECT_EQ(GetSystemVariable(liveStore, 125), 10);
    EXPECT_EQ(g_fontResets, 1);
    SetSystemVariable(liveStore, 125, 10);
    EXPECT_EQ(g_fontResets, 1);
    SetSystemVariable(liveStore, 125, 3);
    EXPECT_EQ(g_fontResets, 2);
}

TEST_F(SystemVariablesTest, FrameRateModeAndLayerImagesReachTheirOwners) {
    // Static, so the lambdas without captures can write them.
    static int fpsMode = -9, fog = -9, parallax = -9;
    // ScreenServices is not reset in TearDown, which is why this hook is cleared at the end of the
    // test.
    ScreenServices.SetFpsMode = [](int mode) { return fpsMode = mode; };
    SystemServices.ChangeFogImage = [](int n) { fog = n; };
    SystemServices.ChangeParallaxImage = [](int n) { parallax = n; };
    // Through the save's store the frame-rate mode is stored in saveState and still passed to the
    // hook.
    SetSystemVariable(saveStore, 33, 5);
    SetSystemVariable(liveStore, 61, 3);
    SetSystemVariable(liveStore, 66, 4);
    EXPECT_EQ(saveState.FpsMode, 5);
    EXPECT_EQ(fpsMode, 5);
    EXPECT_EQ(fog, 3);
    EXPECT_EQ(parallax, 4);
    ScreenServices.SetFpsMode = nullptr;
}

TEST_F(SystemVariablesTest, ShellAndScreenFigures) {
    // Index 24 is read from each store's own owner.
    LiveScreenState().SystemValue24 = 0;
    saveState.SystemValue24 = 1;
    EXPECT_EQ(GetSystemVariable(liveStore, 24), 0);
    EXPECT_EQ(GetSystemVariable(saveStore, 24), 1);
    TestPlayFlag = 1;
    EXPECT_EQ(GetSystemVariable(liveStore, 112), 1);
    TestPlayFlag = 0;
    EXPECT_EQ(GetSystemVariable(liveStore, 112), 0);
    // 116 and 117 give the game size, 640 / 2 and 480 / 2 at scale 2; 118 is the chip size and 119
    // the scale.
    EXPECT_EQ(GetSystemVariable(liveStore, 116), 320);
    EXPECT_EQ(GetSystemVariable(liveStore, 117), 240);
    EXPECT_EQ(GetSystemVariable(liveStore, 118), 32);
    EXPECT_EQ(GetSystemVariable(liveStore, 119), 2);
    // 84 reads 0 at scale 2, 1 at scale 1 with a 640 x 480 screen, and -1 at 1280 x 720.
    EXPECT_EQ(GetSystemVariable(liveStore, 84), 0);
    ScreenScale = 1;
    EXPECT_EQ(GetSystemVariable(liveStore, 84), 1);
    ScreenWidth = 1280;
    ScreenHeight = 720;
    EXPECT_EQ(GetSystemVariable(liveStore, 84), -1);
    RuntimeVersion = 100;
    EXPECT_EQ(GetSystemVariable(liveStore, 115), 100);
    FrameCommandCounter = 321;
    EXPECT_EQ(GetSystemVariable(liveStore, 108), 321);
    FrameCommandCounter = 0;

    // 43–48 read the six shown download figures in order, and 51 reads the last HTTP status.
    DownloadState.Shown = {10, -1, 300, 4, 5, 0};
    LastHttpStatus = 404;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(GetSystemVariable(liveStore, 43 + i), DownloadState.Shown[i]) << 43 + i;
    EXPECT_EQ(GetSystemVariable(liveStore, 51), 404);
    SetSystemVariable(liveStore, 48, 1);  // only -1 means something
    EXPECT_EQ(GetSystemVariable(liveStore, 48), 0);
    SetSystemVariable(liveStore, 48, -1);  // nothing running: nothing to cancel
    // Globals back to their defaults for later tests.
    DownloadState.Shown = {0, 0, 0, 0, 0, -1};
    LastHttpStatus = -1;

    // The main interpreter has a command list while an event runs.
    EXPECT_EQ(GetSystemVariable(liveStore, 13), 0);
    // Only the pointer matters: a non-null command list reads 1, and the read through the save's
    // store still reflects the live interpreter.
    EventCommandList list;
    LiveScreenState().MainInterpreter.commandList = &list;
    EXPECT_EQ(GetSystemVariable(saveStore, 13), 1);
    LiveScreenState().MainInterpreter.commandList = nullptr;

    // Milliseconds into the current second of play time: never more than 1999.
    PlaySecondStartTime = 0;
    EXPECT_LE(GetSystemVariable(liveStore, 30), 1999);
    // A write to 30 goes to ReservedInt of the store's owner.
    SetSystemVariable(saveStore, 30, 250);
    EXPECT_EQ(saveState.ReservedInt, 250);
}

// The camera is stored in quarter pixels; the map is 40 x 30 tiles of 32, that is 1280 x 960
// pixels.
TEST_F(SystemVariablesTest, MapScrollIsClampedAndReadInPixels) {
    MapState& map = LiveMapState();
    // No map entered: reads 0 and a write clamps to 0.
    EXPECT_EQ(GetSystemVariable(liveStore, 104), 0);
    EXPECT_EQ(GetSystemVariable(liveStore, 105), 0);
    SetSystemVariable(liveStore, 104, 50);
    EXPECT_EQ(map.cameraX, 0);

    map.map.settings.width = 40;
    map.map.settings.height = 30;
    struct ScrollCase {
        int index;
        bool loop;
        std::int32_t written;
        std::int32_t stored;  // in pixels
    } cases[] = {
        {104, false, 100, 100},  {104, false, 9999, 640},  {104, false, -5, 0},
        {104, true, -9999, -319}, {104, true, 9999, 960},   {104, true, 500, 500},
        {105, false, 100, 100},  {105, false, 9999, 481},  {105, false, -5, 0},
        {105, true, -9999, -241}, {105, true, 9999, 721},
    };
    for (const ScrollCase& c : cases) {
        SCOPED_TRACE("index " + std::to_string(c.index) + (c.loop ? " looping" : "") + " written " +
                     std::to_string(c.written));
        map.loopX = map.loopY = c.loop ? 1 : 0;
        SetSystemVariable(liveStore, c.index, c.written);
        // Each stored value is four times the pixels written: 100 is stored as 400.
        EXPECT_EQ(c.index == 104 ? map.cameraX : map.cameraY, c.stored * 4);
    }

    // Through a save's store: the write changes nothing, the read is the live map's.
    map.loopX = map.loopY = 0;
    // The save's store's write of 200 is dropped, and its read reports the live camera's 100.
    SetSystemVariable(liveStore, 104, 100);
    SetSystemVariable(saveStore, 104, 200);
    EXPECT_EQ(map.cameraX, 400);
    EXPECT_EQ(GetSystemVariable(saveStore, 104), 100);

    // The read folds into the map: past (W - 10) tiles it comes back negative.
    map.cameraX = (1280 + 50) * 4;
    // 1330 pixels fold back by the map width of 1280 to 50, and 1250 reads 1250 - 1280 = -30.
    EXPECT_EQ(GetSystemVariable(liveStore, 104), 50);
    map.cameraX = 1250 * 4;
    EXPECT_EQ(GetSystemVariable(liveStore, 104), -30);
    map.cameraX = -7;  // -1.75 pixels truncate toward zero
    EXPECT_EQ(GetSystemVariable(liveStore, 104), -1);
    map.cameraY = 730 * 4;  // beyond (30 - 7.5) tiles = 720
    EXPECT_EQ(GetSystemVariable(liveStore, 105), 730 - 960);
}

// Returns the fields in the order indices 77–82 read them: year, month from 1, day, hour, minute,
// second.
std::vector<int> DateFields(std::time_t t, bool universal) {
    std::tm parts{};
    if (universal)
        gmtime_r(&t, &parts);
    else
        localtime_r(&t, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

TEST_F(SystemVariablesTest, DateAndTimeWithTheUniversalFlagAndTheOffset) {
    // Relies on the earlier test having reset 75 and 83 to 0.
    EXPECT_EQ(GetSystemVariable(liveStore, 75), 0);
    EXPECT_EQ(GetSystemVariable(liveStore, 83), 0);
    struct DateCase {
        int universal;
        std::int32_t offset;
    } cases[] = {{0, 0}, {1, 0}, {0, 86400}, {1, -86400}};
    for (const DateCase& c : cases) {
        SCOPED_TRACE("universal " + std::to_string(c.universal) + " offset " + std::to_string(c.offset));
        SetSystemVariable(liveStore, 75, c.universal);
        // The offset goes through the save's store yet moves the live reads, so it is a value of
        // the running game.
        SetSystemVariable(saveStore, 83, c.offset);
        // Retried when the second turns over between the expectation and the reads.
        for (int attempt = 0; attempt < 5; ++attempt) {
            // Reading the clock on both sides of the six reads catches a second boundary, which
            // would split the fields across two times.
            const std::time_t now = std::time(nullptr);
            std::vector<int> read;
            for (int index = 77; index <= 82; ++index) read.push_back(GetSystemVariable(liveStore, index));
            if (std::time(nullptr) != now) continue;
            // The expected fields come from the clock plus the offset, in seconds; with 86400 the
            // date is one day ahead.
            EXPECT_EQ(read, DateFields(now + c.offset, c.universal == 1));
            break;
        }
    }
    std::tm parts{};
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &parts);
    // 76 reads the daylight-saving flag of the local time.
    EXPECT_EQ(GetSystemVariable(liveStore, 76), parts.tm_isdst);
    SetSystemVariable(liveStore, 75, 0);
    SetSystemVariable(liveStore, 83, 0);
}

// 0 names the player, and n from 1 names follower n - 1; strings 10, 11 and 12 map to members 0, 1
// and 2.
Game_Character& PartyMember(int n) {
    Game_Player& player = LivePlayer();
    return n == 0 ? player : player.followers[static_cast<std::size_t>(n - 1)];
}

TEST_F(SystemVariablesTest, PlayerMovingFlagAndGraphicNames) {
    Game_Character& player = LivePlayer();
    // With the fine position equal to the tile times 32 times 2 and no offset, 35 reads 0; reading
    // it also writes player.moving.
    player.x = 3;
    player.y = 4;
    player.fineX = 3 * 32 * 2;
    player.fineY = 4 * 32 * 2;
    player.offsetX = 0;
    EXPECT_EQ(GetSystemVariable(liveStore, 35), 0);
    EXPECT_EQ(player.moving, 0);
    player.fineX += 4;
    EXPECT_EQ(GetSystemVariable(saveStore, 35), 1);
    EXPECT_EQ(player.moving, 1);
    player.offsetX = 1;  // the pixel shift accounts for the difference
    EXPECT_EQ(GetSystemVariable(liveStore, 35), 0);

    struct NameCase {
        int index;
        std::string written;
        std::string name;
    } cases[] = {
        {10, std::string("a\x01\x02\x01" "b//c"), "a/b/c"},
        {11, "hero.png", "hero.png"},
        {15, std::string("x\x01\x02\x01\x01\x02\x01/y"), "x/y"},
        {12, "////", "/"},
    };
    // Per the cases, the three-byte run reads back as a slash and any run of slashes as a single
    // one.
    for (const NameCase& c : cases) {
        SetSystemString(c.index, c.written);
        EXPECT_EQ(PartyMember(c.index - 10).graphicName, c.name) << c.index;
        EXPECT_EQ(GetSystemString(c.index), c.name) << c.index;
    }
    // Without the map's services, 35 reads 0, string 10 reads empty and a write is ignored.
    VariableServices = VariableStoreServices();  // the store without the map's values
    EXPECT_EQ(GetSystemVariable(liveStore, 35), 0);
    EXPECT_EQ(GetSystemString(10), "");
    SetSystemString(10, "ignored");
}

TEST_F(SystemVariablesTest, SystemStrings) {
    // Strings 20 and 21 hold the proxy host and port; the globals are cleared so they do not carry
    // into later tests.
    SetSystemString(20, "proxy.example");
    SetSystemString(21, "8080");
    EXPECT_EQ(GetSystemString(20), "proxy.example");
    EXPECT_EQ(ProxyPortText, "8080");
    ProxyText.clear();
    ProxyPortText.clear();

    SetSystemString(26, "<");
    SetSystemString(27, ">");
    EXPECT_EQ(GetSystemString(26), "<");
    EXPECT_EQ(LiveScreenState().SystemTextB, ">");

    // A new parallax name (30) raises only the parallax reload flag, and a fog name (31) only the
    // fog one.
    ParallaxReloadFlag = FogReloadFlag = 0;
    SetSystemString(30, "sky.png");
    EXPECT_EQ(ParallaxReloadFlag, 1);
    EXPECT_EQ(FogReloadFlag, 0);
    SetSystemString(31, "mist.png");
    EXPECT_EQ(FogReloadFlag, 1);
    EXPECT_EQ(GetSystemString(30), "sky.png");
    EXPECT_EQ(GetSystemString(31), "mist.png");
    ParallaxReloadFlag = FogReloadFlag = 0;

    LiveScreenState().BgmFileName = "theme.ogg";
    EXPECT_EQ(GetSystemString(33), "theme.ogg");
    // 33 is read-only: the write leaves the BGM name as it was.
    SetSystemString(33, "other.ogg");
    EXPECT_EQ(GetSystemString(33), "theme.ogg");

    LastErrorText = "line one\nline two\n";
    EXPECT_EQ(GetSystemString(54), "line one\nline two\n");
    LastErrorText.clear();
    GameFolder = "Data/";
    EXPECT_EQ(GetSystemString(52), "Data/");

    // 25 comes from the MessageText hook, and 40–49 from ChoiceText with n = index - 40.
    SystemServices.MessageText = [] { return std::string("hello"); };
    SystemServices.ChoiceText = [](int n) { return "choice " + std::to_string(n); };
    EXPECT_EQ(GetSystemString(25), "hello");
    EXPECT_EQ(GetSystemString(40), "choice 0");
    EXPECT_EQ(GetSystemString(49), "choice 9");

    const std::pair<int, std::string> types[] = {{0, "UNKNOWN"},          {1, "XBOX_360"},
                                                 {5, "PS_DUAL_SENSE"},   {9, "SWITCH_HORI_PAD"},
                                                 {10, "?????"},          {-1, "?????"}};
    for (const auto& [type, name] : types) EXPECT_EQ(JoypadTypeName(type), name) << type;

    // Indices without a string read empty even after a write.
    for (int index : {0, 7, 22, 50, 99, -3}) {
        SetSystemString(index, "x");
        EXPECT_EQ(GetSystemString(index), "") << index;
    }
}

}  // namespace
