// The demo game played headless: its picture show plays on the plaza while the player waits there, covers no
// character and no message window, and stops when a message opens or the player leaves; it saves the game, which
// loaded again brings the pictures back in place, the one gliding mid-move with its targets and counters, with
// their filter and two-line text. The journal's save is the only one of slot 1, and the notes are written only
// when the player asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <utility>
#include <functional>
#include <string>
#include <vector>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/Movie/DxMovieWin.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/MapValueCommands.h"
#include "game/interpreter/MessageCommands.h"
#include "game/interpreter/PictureCommand.h"
#include "game/interpreter/PlayerCommands.h"
#include "game/interpreter/SaveFiles.h"
#include "game/interpreter/ScriptCommands.h"
#include "game/map/MapDrawInstall.h"
#include "game/map/MapState.h"
#include "game/map/GamePlayer.h"
#include "game/map/GameEvent.h"
#include "game/pictures/PictureDraw.h"
#include "game/pictures/PictureTable.h"
#include "game/pictures/PictureUpdate.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/ScreenWiring.h"
#include "game/shell/MapScene.h"
#include "game/shell/TitlePass.h"
#include "game/state/InputState.h"
#include "game/state/SceneHooks.h"
#include "game/state/VariableStore.h"
#include "tests/common/DemoCopy.h"
#include "tests/common/DemoSceneSetup.h"
#include "tests/common/SoftwareScreen.h"

namespace fs = std::filesystem;

namespace {

using namespace Game;

class DemoSave : public ::testing::Test {
protected:
    void SetUp() override {
        savedCalls_ = SceneCalls();
        if (!fs::exists(TestSupport::BuiltDemoFolder() / "Data" / "Picture" / "strip.png"))
            GTEST_SKIP() << "the demo game is not built";
        copy_.Make("demo-save");
        copy_.Enter();

        ASSERT_TRUE(TestSupport::StartSixteenBitSoftwareScreen());
        ASSERT_EQ(RaZod::StartMovieSystem(), 0);  // the show's movie picture
        started_ = true;
        ASSERT_TRUE(LoadDemoForHeadlessScene());
    }

    void TearDown() override {
        if (started_) {
            ReleaseMapDrawing();
            ClearGraphicCache();
            RaZod::ShutDownGraphicsSystem();
            RaZod::EndMovieSystem();
            RaZod::ASyncLoad_Terminate();
        }
        SceneCalls() = savedCalls_;
        LiveInputState().Reset();
        copy_.Leave();
        ExeFolder = "";
        DataFolder = GameFolder;
    }

    // One frame step; the message windows advance only in frames that are drawn, so the opening is drawn.
    void Step(MapScene& scene) {
        CallSlot(SceneCalls().MarkFrameStart);
        scene.drawThisFrame = LiveVariableStore().ReadInt(2000009) == 3 ? 0 : 1;
        StepFrame(scene);
        copy_.Enter();  // a save leaves the executable's folder current
    }

    // The opening's message and choice answered with the confirm key, held a frame now and then.
    bool PlayOpening(MapScene& scene) { return PlayDemoOpening([&] { Step(scene); }); }

    // Drawn frame steps with the confirm key pressed every 20th, until no map event runs (at most 1200).
    void ConfirmUntilNoEvent(MapScene& scene) {
        InputState& in = LiveInputState();
        for (int f = 0; f < 1200 && RunState.mapEventRunning; ++f) {
            in.buttonHeld[0] = in.buttonPressed[0] = f % 20 == 10;
            CallSlot(SceneCalls().MarkFrameStart);
            scene.drawThisFrame = 1;
            StepFrame(scene);
            copy_.Enter();
        }
        in.buttonHeld[0] = in.buttonPressed[0] = 0;
    }

    TestSupport::DemoCopy copy_;

private:
    SceneCallSlots savedCalls_;
    bool started_ = false;
};

const PictureRecord* Find(const std::vector<PictureRecord>& records, int number) {
    for (const PictureRecord& r : records)
        if (r.number == number) return &r;
    return nullptr;
}

TEST_F(DemoSave, ThePictureShowsSavePointBringsThePicturesBackInPlace) {
    MapScene scene;
    bool firstPass = true;
    RunTitlePass(scene, firstPass);
    ASSERT_EQ(SceneMode, 1);
    ASSERT_TRUE(PlayOpening(scene));
    // The start-up writes none of the files the player asks for: the journal's slot, the notice board's notes.
    for (const char* name : {"Save/SaveData01.sav", "Save/notes.txt", "Save/items.csv"})
        EXPECT_FALSE(fs::exists(copy_.Folder() / name)) << name;

    // The show begins once the player has stood on the plaza for 600 frames; its save point lies halfway through
    // the sun's glide.
    const fs::path save = copy_.Folder() / "Save" / "SaveData02.sav";
    for (int f = 0; f < 2500 && !fs::exists(save); ++f) Step(scene);
    ASSERT_TRUE(fs::exists(save)) << "V38 " << LiveVariableStore().ReadInt(2000038) << ", "
                                  << LivePictureTable().records.size() << " pictures";
    EXPECT_FALSE(fs::exists("Game_ErrorLog.txt"));

    // The table as it was saved: the kept state of the save file.
    SavePath path;
    ASSERT_TRUE(BuildSavePath(2, "Save/SaveData", path));
    ASSERT_EQ(SaveFiles.states.count(path.key), 1u);
    const std::vector<PictureRecord> saved = SaveFiles.states[path.key].pictures.records;
    std::vector<int> numbers;
    for (const PictureRecord& r : saved) numbers.push_back(r.number);
    EXPECT_EQ(numbers, (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}));

    // What the demo shows at that moment: the sun mid-move towards (584, 48) at 120 % and 90 degrees, the
    // window frame and its text shaking, the strip's hue turned, the text in two lines.
    const PictureRecord* sun = Find(saved, 10);
    ASSERT_NE(sun, nullptr);
    EXPECT_EQ(sun->x, 584);
    EXPECT_EQ(sun->y, 48);
    EXPECT_EQ(sun->zoomX, 120);
    EXPECT_EQ(sun->angle, 900);
    EXPECT_EQ(sun->totalFrames, 90);
    EXPECT_GT(sun->remainingFrames, 0);
    EXPECT_LT(sun->remainingFrames, sun->totalFrames);
    EXPECT_GT(Find(saved, 20)->shakeSwings, 0);
    EXPECT_GT(Find(saved, 21)->shakeSwings, 0);
    EXPECT_EQ(Find(saved, 13)->filters, (std::vector<std::vector<int>>{{0, 120, 0, 0, 0}}));
    EXPECT_EQ(Find(saved, 21)->text.source, "Pictures glide, turn\nand fade");

    // The show goes on and ends; the file is then read from the disk over the live game.
    SaveFiles.ClearSaveManager();
    for (int f = 0; f < 300; ++f) Step(scene);
    ASSERT_EQ(Find(LivePictureTable().records, 10), nullptr);  // faded out
    ASSERT_TRUE(SaveFiles.LoadSaveFile(2, true, false, "Save/SaveData"));
    EXPECT_FALSE(fs::exists("Game_ErrorLog.txt"));

    const std::vector<PictureRecord>& loaded = LivePictureTable().records;
    ASSERT_EQ(loaded.size(), saved.size());
    for (std::size_t i = 0; i < saved.size(); ++i) {
        const PictureRecord& a = saved[i];
        const PictureRecord& b = loaded[i];
        SCOPED_TRACE(a.number);
        EXPECT_EQ(b.number, a.number);
        EXPECT_EQ(b.fileName, a.fileName);
        // Positions are stored as whole numbers.
        EXPECT_EQ(b.x, std::trunc(a.x));
        EXPECT_EQ(b.y, std::trunc(a.y));
        EXPECT_EQ(b.zoomX, std::trunc(a.zoomX));
        EXPECT_EQ(b.angle, a.angle);
        EXPECT_EQ(b.opacity, a.opacity);
        EXPECT_EQ(b.pattern, a.pattern);
        EXPECT_EQ(b.remainingFrames, a.remainingFrames);
        EXPECT_EQ(b.totalFrames, a.totalFrames);
        // The record holds no start values and no shake: a picture saved mid-move starts from its target
        // (the save's own rule), and a shake ends with the load.
        EXPECT_EQ(b.startX, b.x);
        EXPECT_EQ(b.startY, b.y);
        EXPECT_EQ(b.filters, a.filters);
        EXPECT_EQ(b.text.source, a.text.source);
        // Images are loaded again.
        if (a.isString == 0 && a.isGenerated == 0) {
            EXPECT_GT(b.graph, 0);
        }

    }

    // The glide goes on from where it was saved and ends at its target.
    RunState.saveLoaded = true;
    const int left = Find(loaded, 10)->remainingFrames;
    for (int f = 0; f < left + 5; ++f) Step(scene);
    const PictureRecord* arrived = Find(LivePictureTable().records, 10);
    ASSERT_NE(arrived, nullptr);
    EXPECT_LE(arrived->remainingFrames, 0);
    EXPECT_EQ(arrived->startX, 584);
    EXPECT_EQ(arrived->startY, 48);
    EXPECT_FALSE(fs::exists("Game_ErrorLog.txt"));
}

// The picture show's pictures that stand in the table now, not fading out (an erase does not cut a fade short, so
// the last fade of a round runs to its end).
int ShowPictures() {
    int n = 0;
    for (const PictureRecord& r : LivePictureTable().records) n += r.number >= 10 && r.number <= 21 && !r.erasing;
    return n;
}

// The back screen's pixels, row by row.
std::vector<std::uint8_t> BackScreen() {
    const RaZod::MEMIMG& image = RaZod::GraphicsSys.MainScreenImage;
    const std::size_t row = static_cast<std::size_t>(image.width) * (image.base->pixelType == RaZod::MemImgType_X8R8G8B8 ? 4 : 2);
    std::vector<std::uint8_t> bytes(row * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        std::memcpy(bytes.data() + row * static_cast<std::size_t>(y), image.pixels + static_cast<std::ptrdiff_t>(y) * image.base->pitch, row);
    return bytes;
}

// The map with its characters as the frame step draws it, and with `pictures` the pictures of layer 0 over it.
std::vector<std::uint8_t> DrawnMap(MapScene& scene, bool pictures) {
    RaZod::ClearDrawTarget(nullptr);
    DrawMapScene(scene);
    RaZod::SetDrawColorModulation(255, 255, 255);
    RaZod::SetDrawingBlendMode(0, 255);
    if (pictures) CallSlot(SceneCalls().DrawPictureLayer, 0);
    RaZod::SetDrawingBlendMode(0, 255);
    return BackScreen();
}

// Marks in `mask` (one flag a pixel of the 640 x 480 screen) the pixels in which two draws differ.
void MarkDifferences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::vector<std::uint8_t>& mask) {
    const std::size_t bytes = a.size() / mask.size();
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (std::memcmp(a.data() + i * bytes, b.data() + i * bytes, bytes) != 0) mask[i] = 1;
}

TEST_F(DemoSave, ThePictureShowPlaysOnThePlazaClearOfCharactersAndMessages) {
    MapScene scene;
    bool firstPass = true;
    RunTitlePass(scene, firstPass);
    ASSERT_EQ(SceneMode, 1);
    ASSERT_TRUE(PlayOpening(scene));
    ASSERT_TRUE(LivePlayer().x == 20 && LivePlayer().y == 14) << "the start is the plaza's (10, 7)";

    // Waiting on the plaza: nothing for a while, then the show.
    for (int f = 0; f < 400; ++f) Step(scene);
    EXPECT_EQ(ShowPictures(), 0) << "the show began before the player had waited";
    int waited = 400;
    for (; waited < 1500 && ShowPictures() == 0; ++waited) Step(scene);
    ASSERT_GT(ShowPictures(), 0) << "no show after " << waited << " frames on the plaza";

    // Everything the show draws, over its whole round (sampled every 10 frames), against what the characters draw
    // with the player on each tile of the plaza, and against the message window (y 286 to 405).
    std::vector<std::uint8_t> show(640u * 480u, 0), characters(640u * 480u, 0);
    for (int f = 0; f < 420; ++f) {
        Step(scene);
        if (f % 10 == 0 && ShowPictures() > 0) MarkDifferences(DrawnMap(scene, false), DrawnMap(scene, true), show);
    }
    ASSERT_GT(std::count(show.begin(), show.end(), 1), 20000) << "the show drew little";
    Game_Player& player = LivePlayer();
    const int keptX = player.x, keptY = player.y;
    for (int x = 8; x <= 11; ++x)
        for (int y = 5; y <= 7; ++y) {
            // The elder and the guide stand on (10, 6) and (11, 6).
            if (y == 6 && x >= 10) continue;
            player.PlaceAt(2 * x, 2 * y, 1);
            player.CenterCameraOn(player.x, player.y);
            const std::vector<std::uint8_t> with = DrawnMap(scene, false);
            std::vector<std::int16_t> kept;
            for (Game_Event& e : LiveMapState().events) kept.push_back(std::exchange(e.opacity, std::int16_t{0}));
            const std::int16_t playerOpacity = std::exchange(player.opacity, std::int16_t{0});
            MarkDifferences(with, DrawnMap(scene, false), characters);
            player.opacity = playerOpacity;
            for (std::size_t i = 0; i < kept.size(); ++i) LiveMapState().events[i].opacity = kept[i];
        }
    player.PlaceAt(keptX, keptY, 1);
    player.CenterCameraOn(player.x, player.y);
    ASSERT_GT(std::count(characters.begin(), characters.end(), 1), 5000) << "the characters drew little";
    int overCharacters = 0, overWindow = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * 640 + x);
            overCharacters += show[i] && characters[i];
            overWindow += show[i] && y >= 286 && y < 406;
        }
    EXPECT_EQ(overCharacters, 0) << "pixels of the show over a character";
    EXPECT_EQ(overWindow, 0) << "pixels of the show over the message window";

    // A message (the elder's) stops it at once; it begins again only after another wait.
    for (int f = 0; f < 1500 && ShowPictures() == 0; ++f) Step(scene);
    ASSERT_GT(ShowPictures(), 0);
    for (Game_Event& e : LiveMapState().events)
        if (e.id == 1) e.startRequested = 1;
    for (int f = 0; f < 3; ++f) Step(scene);
    ASSERT_NE(RunState.mapEventRunning, 0);
    EXPECT_EQ(ShowPictures(), 0) << "the show went on under the elder's message";
    ConfirmUntilNoEvent(scene);
    ASSERT_EQ(RunState.mapEventRunning, 0);
    for (int f = 0; f < 60; ++f) Step(scene);
    EXPECT_EQ(ShowPictures(), 0);

    // Leaving the plaza stops it at once, and off the plaza it does not begin.
    for (int f = 0; f < 1500 && ShowPictures() == 0; ++f) Step(scene);
    ASSERT_GT(ShowPictures(), 0);
    player.PlaceAt(2 * 13, 2 * 7, 1);
    for (int f = 0; f < 3; ++f) Step(scene);
    EXPECT_EQ(ShowPictures(), 0) << "the show went on after the player left the plaza";
    for (int f = 0; f < 1000; ++f) Step(scene);
    EXPECT_EQ(ShowPictures(), 0) << "the show began off the plaza";
    EXPECT_FALSE(fs::exists("Game_ErrorLog.txt"));
}

// The journal (map event 21) given `commands` and started as a talk starts it; frames until it has ended.
void RunJournal(const std::function<void()>& step, std::vector<EventCommand> commands) {
    Game_Event* journal = nullptr;
    for (Game_Event& e : LiveMapState().events)
        if (e.id == 21) journal = &e;
    ASSERT_NE(journal, nullptr);
    journal->commands = std::move(commands);
    journal->startRequested = 1;
    step();
    for (int f = 0; f < 600 && RunState.mapEventRunning; ++f) step();
}

EventCommand SaveCommand(int operation) {
    EventCommand c;
    c.intArgs = {220, operation, 1};
    return c;
}

// Slot 1 saved from inside the journal's running event, or after it ended (as the demo's "Journal keeper" saves),
// and loaded from inside the journal's event after a walk: the hero stands where he saved, and walks on.
TEST_F(DemoSave, ALoadFromTheJournalPutsTheHeroBackAndHeWalksOn) {
    for (bool insideEvent : {true, false}) {
        SCOPED_TRACE(insideEvent ? "saved inside the event" : "saved after it");
        MapScene scene;
        bool firstPass = true;
        RunTitlePass(scene, firstPass);
        ASSERT_EQ(SceneMode, 1);
        ASSERT_TRUE(PlayOpening(scene));
        const auto step = [&] { Step(scene); };
        for (int f = 0; f < 60; ++f) step();
        fs::remove_all(copy_.Folder() / "Save");
        LivePlayer().PlaceAt(26, 14, 1);  // (13, 7), below the journal
        LivePlayer().direction = 8;
        if (insideEvent) {
            RunJournal(step, {SaveCommand(0)});
        } else {
            RunJournal(step, {});
            LiveVariableStore().WriteInt(2000031, 1);  // "Journal keeper" saves
            for (int f = 0; f < 10; ++f) step();
            EXPECT_EQ(LiveVariableStore().ReadInt(2000023), 42);  // "Save and check" read its save back
        }
        ASSERT_TRUE(fs::exists(copy_.Folder() / "Save" / "SaveData01.sav"));
        EXPECT_EQ(RunState.mapEventRunning, 0);
        // Away to (12, 6), west of the journal, and Load from its event.
        LivePlayer().PlaceAt(24, 12, 1);
        LivePlayer().direction = 6;
        RunJournal(step, {SaveCommand(1)});
        for (int f = 0; f < 60; ++f) step();
        EXPECT_EQ(LivePlayer().x, 26);
        EXPECT_EQ(LivePlayer().y, 14);
        EXPECT_EQ(RunState.mapEventRunning, 0) << "the load left a map event running";
        // A step down from where he stands.
        InputState& input = LiveInputState();
        input.directionHeld = {0, 1, 0, 0};
        input.dir8Held = input.dir4Held = 2;
        for (int f = 0; f < 3; ++f) step();
        input.directionHeld = {0, 0, 0, 0};
        input.dir8Held = input.dir4Held = 0;
        for (int f = 0; f < 60; ++f) step();
        EXPECT_EQ(LivePlayer().x, 26);
        EXPECT_EQ(LivePlayer().y, 16) << "he cannot walk after the load";
        EXPECT_EQ(SceneMode, 1);
        EXPECT_FALSE(fs::exists("Game_ErrorLog.txt")) << insideEvent;
    }
}

}  // namespace
