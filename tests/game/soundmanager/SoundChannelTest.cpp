// The background channels as scripts and map entry reach them: system variables 95-98 and 100-101 through the
// live store and a save file's store, and the volume percent that map entry applies.
#include <array>

#include "game/map/MapEntry.h"
#include "game/map/MapState.h"
#include "game/shell/SceneWiring.h"
#include "game/state/SystemVariables.h"
#include "game/state/VariableStore.h"
#include "tests/game/soundmanager/SoundManagerTestSupport.h"

using namespace Game;
using namespace soundmanagertest;

namespace {

void Frames(int n) {
    for (int i = 0; i < n; ++i) GameSoundManager.UpdateFades();
}

class SoundChannelTest : public SoundManagerTest {
protected:
    void SetUp() override {
        SoundManagerTest::SetUp();
        SystemServices = SystemVariableServices();
        InstallSoundChannelServices();
        saveStore.owner = &saveState;
    }
    void TearDown() override {
        SystemServices = SystemVariableServices();
        SoundManagerTest::TearDown();
    }
    VariableStore& Live() { return LiveVariableStore(); }

    ScreenState saveState;
    VariableStore saveStore;
};

TEST_F(SoundChannelTest, AVolumeWriteStartsAChangeFromThePreviousVolume) {
    Sound().Play(0, 0, 0, 0, -1);
    Sound().Play(1, 0, 0, 0, -1);
    Frames(2);
    const int bgm = Sound().currentBgmHandle;
    const int bgs = Sound().currentBgsHandle;
    ASSERT_EQ(Sound().bgmFadeRemaining, -1);
    LiveScreenState().BgmVolume = 80;  // the correction of index 100, not applied yet

    // Written through a save file's store, 95 still acts on the live channel.
    for (VariableStore* store : {&saveStore, &Live()}) {
        SCOPED_TRACE(store == &saveStore ? "save store" : "live store");
        Sound().Play(0, 0, 0, 0, -1);
        Sound().bgmVolume = 100;
        Sound().bgmFadeRemaining = -1;
        SetSystemVariable(*store, 95, 50);
        EXPECT_EQ(Sound().bgmFadeRemaining, 3);  // an idle state becomes 3, its companion too
        EXPECT_EQ(Sound().bgmFadeTotal, 3);
        EXPECT_EQ(Sound().previousBgmVolume, 100);
        EXPECT_EQ(Sound().bgmFadeStartVolume, 100);
        EXPECT_EQ(Sound().bgmVolume, 40);  // 50 x 80 / 100
        EXPECT_EQ(Sound().bgmVolumePercent, 50);
        EXPECT_EQ(LiveScreenState().BgmPlayValues[0], 50);
        EXPECT_EQ(GetSystemVariable(*store, 95), 50);
        Frames(4);
        EXPECT_EQ(Level(bgm), 100);  // 40 x 2.5
        EXPECT_EQ(Sound().bgmFadeRemaining, -1);
    }
    EXPECT_EQ(saveState.BgmPlayValues[0], ScreenState().BgmPlayValues[0]);

    // A change that runs keeps its counters; the volume still follows.
    Sound().bgmFadeRemaining = 7;
    SetSystemVariable(Live(), 95, 100);
    EXPECT_EQ(Sound().bgmFadeRemaining, 7);
    EXPECT_EQ(Sound().bgmVolume, 80);

    // 97 on the background sound, with its own correction (100).
    SetSystemVariable(Live(), 97, 30);
    EXPECT_EQ(Sound().bgsFadeRemaining, 3);
    EXPECT_EQ(Sound().bgsVolume, 30);
    EXPECT_EQ(Sound().bgsVolumePercent, 30);
    Frames(4);
    EXPECT_EQ(Level(bgs), 75);
}

TEST_F(SoundChannelTest, TempoAndFrequencyWrites) {
    // A sound BGM: the base frequency x percent / 100; 96 reads the percent back.
    Sound().Play(0, 0, 0, 0, -1);
    const int bgm = Sound().currentBgmHandle;
    EXPECT_EQ(GetSystemVariable(Live(), 96), 100);
    SetSystemVariable(saveStore, 96, 50);
    EXPECT_EQ(RaZod::GetSoundFrequency(bgm), 11025);
    EXPECT_EQ(GetSystemVariable(Live(), 96), 50);
    EXPECT_EQ(GetSystemVariable(saveStore, 96), 50);

    // 98 on the background sound.
    Sound().Play(1, 0, 0, 0, -1);
    const int bgs = Sound().currentBgsHandle;
    SetSystemVariable(Live(), 98, 200);
    EXPECT_EQ(RaZod::GetSoundFrequency(bgs), 44100);
    EXPECT_EQ(GetSystemVariable(Live(), 98), 200);

    // A MIDI BGM: the MIDI tempo field becomes -1 and the player's tempo percent x 0.01.
    Sound().Play(0, 3, 0, 0, -1);
    MidiCalls().clear();
    SetSystemVariable(Live(), 96, 150);
    EXPECT_EQ(MidiCalls(), std::vector<std::string>{"tempo 150"});
    EXPECT_EQ(Sound().midiTempo, -1);
    EXPECT_EQ(GetSystemVariable(Live(), 96), 150);
}

TEST_F(SoundChannelTest, VolumeCorrectionWrites) {
    Sound().Play(0, 0, 0, 0, -1);
    Frames(2);
    const int bgm = Sound().currentBgmHandle;
    SetSystemVariable(Live(), 95, 50);
    Frames(4);

    // Through a save file's store only that store changes.
    SetSystemVariable(saveStore, 100, 40);
    EXPECT_EQ(saveState.BgmVolume, 40);
    EXPECT_EQ(LiveScreenState().BgmVolume, 100);
    EXPECT_EQ(Sound().bgmVolume, 50);
    EXPECT_EQ(Sound().bgmFadeRemaining, -1);

    // Through the live store: an idle channel changes at the next frame to value x percent / 100.
    SetSystemVariable(Live(), 100, 60);
    EXPECT_EQ(LiveScreenState().BgmVolume, 60);
    EXPECT_EQ(Sound().bgmFadeRemaining, 0);
    EXPECT_EQ(Sound().bgmFadeTotal, 1);
    EXPECT_EQ(Sound().previousBgmVolume, 50);
    EXPECT_EQ(Sound().bgmVolume, 30);
    Frames(1);
    EXPECT_EQ(Level(bgm), 75);
    // A negative correction is stored as 0.
    SetSystemVariable(Live(), 101, -5);
    EXPECT_EQ(LiveScreenState().BgsVolume, 0);
    EXPECT_EQ(Sound().bgsVolume, 0);
}

// The map list: map 0 plays BGM 0, map 1 names a file.
void SetMapRows() {
    Game::DatabaseTypeEntry maps;
    maps.fieldCodes = {2000, 1000, 1001, 1002, 1003, 2001, 2002, 2003};
    maps.rows.clear();
    const std::array<std::pair<int, const char*>, 2> rows = {{{0, ""}, {-3, "BGM/b.wav"}}};
    for (const auto& [bgm, file] : rows) {
        Game::DatabaseRow row;
        row.strings = {"MapData/plain.mps", file, "", ""};
        row.numbers = {bgm, -2, 0, 0};
        maps.rows.push_back(row);
    }
    SystemDatabase.typeEntries[0] = maps;
    if (SystemDatabase.typeDefs.empty()) SystemDatabase.typeDefs.assign(4, Game::DatabaseTypeDef());
}

TEST_F(SoundChannelTest, AMapTakesTheVolumePercentOfItsMusic) {
    SetMapRows();
    Sound().Play(0, 0, 0, 0, -1);
    Frames(2);
    const int bgm = Sound().currentBgmHandle;
    SetSystemVariable(Live(), 95, 50);
    Frames(4);
    SetSystemVariable(Live(), 95, 100);  // back to full, then 50 again before the map is entered
    Frames(4);
    EXPECT_EQ(Level(bgm), 250);
    Sound().bgmVolumePercent = 50;

    // The same music goes on: it changes from its previous volume to half its base volume at the next frame.
    LiveMapState().mapId = 0;
    StartMapSounds(LiveMapState());
    EXPECT_EQ(Sound().currentBgmHandle, bgm);
    EXPECT_EQ(Sound().previousBgmVolume, 100);
    EXPECT_EQ(Sound().bgmFadeStartVolume, 100);
    EXPECT_EQ(Sound().bgmFadeRemaining, 0);
    EXPECT_EQ(Sound().bgmFadeTotal, 1);
    EXPECT_EQ(Sound().bgmVolume, 50);
    Frames(1);
    EXPECT_EQ(Level(bgm), 125);

    // A file named by the map (-3) takes the sound command's volume, 100, as its percent.
    LiveMapState().mapId = 1;
    StartMapSounds(LiveMapState());
    EXPECT_EQ(Sound().bgmVolumePercent, 100);
    EXPECT_EQ(Sound().bgmVolume, BgmDatabaseVolume);
    Frames(2);
    EXPECT_EQ(Level(Sound().currentBgmHandle), BgmDatabaseVolume * 5 / 2);
}

}  // namespace
