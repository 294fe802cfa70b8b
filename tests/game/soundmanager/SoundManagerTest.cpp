// The sound manager over the real sound layer (null output) and a recording MIDI module: loading rules, loop
// tags, cross-fades frame by frame, MIDI levels, the SE queue, the sound command and release.
#include <algorithm>
#include <climits>
#include <cstring>

#include "game/shell/ErrorReport.h"
#include "Library/Main/DxChar.h"
#include "tests/common/OutsideNames.h"
#include "tests/game/soundmanager/SoundManagerTestSupport.h"
#include "tools/sound/SoundSynth.h"
#include "tools/sound/SoundWriter.h"

using namespace Game;
using namespace soundmanagertest;

namespace {

// Runs the per-frame step n times.
void Frames(int n) {
    for (int i = 0; i < n; ++i) GameSoundManager.UpdateFades();
}

// Looks for an exact match anywhere in the recorded MIDI calls; order is not checked.
bool Recorded(const std::string& call) {
    for (const std::string& c : MidiCalls())
        if (c == call) return true;
    return false;
}

// ---- loop tags ----

struct TagCase {
    const char* what;
    std::vector<std::pair<std::size_t, std::string>> texts;  // placed at byte offsets
    std::size_t size;
    int start;  // 0: no entry
    // Expected loop end, 0 when there is none. With both tags it is start plus length, 44100 +
    // 88200 = 132300; a length alone ends at 500; a start at INT_MAX keeps the sum at INT_MAX.
    int end;
};

TEST_F(SoundManagerTest, LoopTagsAreReadFromTheFirst1000Bytes) {
    // The cases show that a tag is read when it begins at byte 999 but not at byte 1001, that a
    // later tag overrides an earlier one, that a start of 0 records nothing, and that tag names
    // match only in upper case.
    const TagCase cases[] = {
        {"start and length", {{40, "LOOPSTART=44100"}, {80, "LOOPLENGTH=88200"}}, 2000, 44100, 132300},
        {"a tag that begins at byte 999", {{999, "LOOPSTART=123"}}, 2000, 123, 0},
        {"a tag that begins at byte 1001", {{1001, "LOOPSTART=123"}}, 2000, 0, 0},
        {"the second tag wins", {{10, "LOOPSTART=5"}, {100, "LOOPSTART=7"}}, 300, 7, 0},
        {"a start of 0 sets nothing", {{10, "LOOPSTART=0"}}, 300, 0, 0},
        {"no digits", {{10, "LOOPSTART=x"}}, 300, 0, 0},
        {"a length alone ends at the length", {{10, "LOOPLENGTH=500"}}, 300, 0, 500},
        {"digits beyond an int hold at its top", {{10, "LOOPSTART=99999999999"}, {40, "LOOPLENGTH=5"}}, 300, INT_MAX, INT_MAX},
        {"lower case is no tag", {{10, "loopstart=9"}}, 300, 0, 0},
        {"a tag cut by the end of a short file", {{5, "LOOPSTART=12"}}, 17, 12, 0},
        {"a tag name cut by the end", {{5, "LOOPSTA"}}, 12, 0, 0},
    };
    // Each case takes a new handle number above 1000, so entries that an earlier case left in the
    // loop maps cannot be mistaken for this case's result.
    int handle = 1000;
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The image is filled with spaces, so only the placed texts can form tags.
        std::vector<char> image(c.size, ' ');
        // The copy is cut at the end of the image. In the two short-file cases the text ends
        // exactly on the last byte (5 + 12 = 17, and 5 + 7 = 12).
        for (const auto& [at, text] : c.texts) std::memcpy(image.data() + at, text.data(), std::min(text.size(), c.size - at));
        ++handle;
        Sound().FindOggLoopTags(handle, image.data(), image.size());
        // count is checked first, because operator[] on a missing key would insert an entry.
        EXPECT_EQ(Sound().loopStart.count(handle) ? Sound().loopStart[handle] : 0, c.start);
        EXPECT_EQ(Sound().loopEnd.count(handle) ? Sound().loopEnd[handle] : 0, c.end);
    }
}

// BGM 0 becomes an Ogg Vorbis tone tagged with a loop from sample 2000, 3000 samples long.
void WriteTaggedBgm() {
    SoundTools::OggOptions options;
    // Start 2000 and length 3000, so the loop end read later is 2000 + 3000 = 5000.
    options.Comments = SoundTools::LoopComments(2000, 3000);
    const Bytes ogg = SoundTools::WriteOggVorbis(SoundTools::Tone(440, 0.5), options);
    ASSERT_FALSE(ogg.empty());
    // The Ogg data is written under the .wav name that the list gives BGM 0.
    WriteFile("Data/BGM/a.wav", ogg);
}

TEST_F(SoundManagerTest, AnOggBgmGetsTheLoopOfItsTags) {
    WriteTaggedBgm();
    Sound().Play(0, 0, 0, 0, -1);
    const int h = Sound().loadedHandles[0][0];
    ASSERT_GT(h, 0);
    EXPECT_EQ(Sound().loopStart[h], 2000);
    EXPECT_EQ(Sound().loopEnd[h], 5000);
    EXPECT_TRUE(Playing(h));
}

// Loop points belong to their sound: releasing a tagged BGM drops its entries, and an untagged sound that
// later gets the same handle number (the handle's check counter wraps after 255 loads) plays without a loop
// start or end.
TEST_F(SoundManagerTest, AReusedHandleKeepsNoLoopOfTheSoundBefore) {
    WriteTaggedBgm();
    Sound().Play(0, 0, 0, 0, -1);
    const int tagged = Sound().loadedHandles[0][0];
    ASSERT_GT(tagged, 0);
    ASSERT_EQ(Sound().loopStart[tagged], 2000);
    // Stopping without a fade deletes the list sound at once, which must also drop its loop
    // entries.
    Sound().Play(0, -1, 0, 0, 0);
    EXPECT_FALSE(Valid(tagged));
    EXPECT_EQ(Sound().loopStart.count(tagged), 0u);
    EXPECT_EQ(Sound().loopEnd.count(tagged), 0u);

    int untagged = 0;
    // Unloads and reloads slot 1 until the same handle number comes back. The check counter wraps
    // after 255 loads, so 600 tries cover more than two full rounds.
    for (int i = 0; i < 600 && untagged != tagged; ++i) {
        Sound().UnloadSound(0, 1);
        ASSERT_TRUE(Sound().LoadSound(0, 1));
        untagged = Sound().loadedHandles[0][1];
    }
    ASSERT_EQ(untagged, tagged);
    Sound().Play(0, 1, 0, 0, -1);
    RaZod::SoundHandleRecord* r = RaZod::SoundHandle_Record(untagged);
    ASSERT_NE(r, nullptr);
    // Start 0 and end -1 are the record's values for a sound without a loop.
    EXPECT_EQ(r->streamEntries[0].loopStartSample, 0);
    EXPECT_EQ(r->streamEntries[0].loopEndSample, -1);
}

// ---- loading rules ----

TEST_F(SoundManagerTest, LoadSoundNumbersThatNeedNoFile) {
    // Number -1 and slots at or past SoundListCount succeed without loading anything, and the
    // slot's handle stays 0.
    EXPECT_TRUE(Sound().LoadSound(0, -1));
    EXPECT_TRUE(Sound().LoadSound(2, SoundListCount[2]));      // a file-name slot
    EXPECT_TRUE(Sound().LoadSound(2, SoundListCount[2] + 9));
    EXPECT_EQ(Sound().loadedHandles[2][SoundListCount[2]], 0);
    EXPECT_TRUE(LastErrorText.empty());
}

TEST_F(SoundManagerTest, TheSoundSettingGatesKinds) {
    struct Case {
        int setting;
        bool music;
        bool effects;
    } cases[] = {{0, false, false}, {1, false, true}, {2, true, false}, {3, true, true}};
    // Setting 2 enables BGM and BGS, setting 1 enables effects, and 3 enables both. LoadSound
    // reports success even when the setting prevents loading.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // Releases the handles of the previous case, so each case starts with empty slots.
        Sound().ReleaseFinishedSounds(true);
        SEandBGM = c.setting;
        EXPECT_TRUE(Sound().LoadSound(0, 0));
        EXPECT_TRUE(Sound().LoadSound(1, 0));
        EXPECT_TRUE(Sound().LoadSound(2, 0));
        EXPECT_EQ(Sound().loadedHandles[0][0] != 0, c.music);
        EXPECT_EQ(Sound().loadedHandles[1][0] != 0, c.music);
        EXPECT_EQ(Sound().loadedHandles[2][0] != 0, c.effects);
    }
    // With music off, a BGM number is only recorded.
    SEandBGM = 1;
    Sound().Play(0, 1, 0, 0, -1);
    EXPECT_EQ(LiveScreenState().CurrentBgm, 1);
    EXPECT_EQ(Sound().currentBgmHandle, 0);
}

TEST_F(SoundManagerTest, MissingFilesAreReported) {
    // BGM 4 names a file that is not there.
    EXPECT_FALSE(Sound().LoadSound(0, 4));
    // The report shows the path from the game's folder on.
    EXPECT_EQ(LastErrorText.substr(0, LastErrorText.find('\n')), "音声ファイル読み込みエラー");
    EXPECT_NE(LastErrorText.find("\nData/BGM/gone.wav が見つかりません\n"), std::string::npos);
    EXPECT_FALSE(Sound().LoadSound(0, 5));
    EXPECT_NE(LastErrorText.find("ｼｽﾃﾑDBﾀｲﾌﾟ1-5 のファイル名"), std::string::npos);
}

// Sounds are read only from inside the game folder: every way of naming the folder beside it (from the data
// folder, as sound commands name files) loads nothing, though the same file inside loads.
TEST_F(SoundManagerTest, SoundsNamedOutsideTheGameFolderAreMissing) {
    // The unusual names of the outside tree reach the loader as UTF-8.
    RaZod::SetNarrowCharCodeFormat(RaZod::DX_CHARCODEFORMAT_UTF8);
    const Bytes wave = Wave(1000);
    TestSupport::OutsideNames tree({{"wav", std::string(wave.begin(), wave.end())}});
    const std::string savedExeFolder = ExeFolder;
    // ExeFolder becomes the current folder, so Data/ paths resolve below the test's folder; it is
    // restored at the end.
    ExeFolder = std::filesystem::current_path().string() + "/";
    const int slot = SoundListCount[2];
    Sound().LoadSoundFile(2, slot, "in.wav");
    // Kind 2 loads are cached in SoundFileCaches[1], keyed by the path from the game folder on.
    ASSERT_GT(SoundFileCaches[1]["Data/in.wav"], 0);
    for (const TestSupport::OutsideNameRow& row : tree.Rows()) {
        // "../" from the data folder leads back to the game folder, and each row names an entry
        // beside it.
        const std::string name = "../" + TestSupport::OutsideNames::Name(row, "wav");
        Sound().LoadSoundFile(2, slot, name);
        EXPECT_EQ(SoundFileCaches[1].count("Data/" + name), 0u) << row.What;
    }
    ExeFolder = savedExeFolder;
}

TEST_F(SoundManagerTest, ASoundFileThatCannotBeUsedIsToldOnceByWhatWentWrong) {
    // A folder of that name: there but unreadable; none: missing; bytes that are no sound: damaged.
    std::filesystem::create_directories("Data/SE/dir.wav");
    Bytes flipped = Wave(2205);
    // The first 16 bytes, the RIFF header, are kept and every byte after them is inverted, so the
    // file starts like a wave but holds no usable sound.
    for (std::size_t i = 16; i < flipped.size(); ++i) flipped[i] = static_cast<std::uint8_t>(~flipped[i]);
    WriteFile("Data/SE/flipped.wav", flipped);
    WriteFile("Data/SE/empty.wav", Bytes());
    const struct {
        const char* Name;
        std::string Words;
    } cases[] = {
        {"SE/dir.wav", "【アクセスエラー】ファイルにアクセスできませんでした。 Data/SE/dir.wav"},
        {"SE/none.wav", "ｻｳﾝﾄﾞ:ﾌｧｲﾙ「Data/SE/none.wav」が見つかりません"},
        {"SE/flipped.wav", "Data/SE/flipped.wav は破損しているか、音声ファイルではありません"},
        {"SE/empty.wav", "Data/SE/empty.wav は破損しているか、音声ファイルではありません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        LastErrorText.clear();
        Sound().LoadSoundFile(2, 0, c.Name);
        // rfind with position 0 checks that the report begins with the heading.
        EXPECT_EQ(LastErrorText.rfind("音声ファイル読み込みエラー\n", 0), 0u) << LastErrorText;
        EXPECT_NE(LastErrorText.find(c.Words), std::string::npos) << LastErrorText;
        LastErrorText.clear();
        // A second load of the same name must add no report.
        Sound().LoadSoundFile(2, 0, c.Name);
        EXPECT_EQ(LastErrorText, "") << "told once";
    }
    // Removes the folder so that it does not sit among the SE files of later tests.
    std::filesystem::remove_all("Data/SE/dir.wav");
}

// A listed sound that cannot be used is told once by what went wrong, with its path below the game folder. A
// damaged one is not told without a sound system, since the file may well be sound.
TEST_F(SoundManagerTest, AListedSoundThatCannotBeUsedIsToldOnceByWhatWentWrong) {
    Bytes flipped = Wave(2205);
    for (std::size_t i = 16; i < flipped.size(); ++i) flipped[i] = static_cast<std::uint8_t>(~flipped[i]);
    const struct {
        const char* Name;
        bool Folder;
        std::string Words;
    } cases[] = {
        {"damaged", false, "Data/SE/beep.wav は破損しているか、音声ファイルではありません"},
        {"folder", true, "【アクセスエラー】ファイルにアクセスできませんでした。 Data/SE/beep.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Clears the memory of reported files, so the told-once rule starts fresh in each case.
        ForgetReportedFiles();
        std::filesystem::remove_all("Data/SE/beep.wav");
        if (c.Folder)
            std::filesystem::create_directories("Data/SE/beep.wav");
        else
            WriteFile("Data/SE/beep.wav", flipped);
        if (!c.Folder) {
            // Without a sound system, a damaged file fails without a report; the system is started
            // again for the checks that follow.
            RaZod::ShutdownSoundSystem();
            LastErrorText.clear();
            EXPECT_FALSE(Sound().LoadSound(2, 0));
            EXPECT_EQ(LastErrorText, "");
            ASSERT_EQ(RaZod::StartSoundSystem(), 0);
        }
        LastErrorText.clear();
        EXPECT_FALSE(Sound().LoadSound(2, 0));
        EXPECT_EQ(LastErrorText.rfind("音声ファイル読み込みエラー\n", 0), 0u) << LastErrorText;
        EXPECT_NE(LastErrorText.find(c.Words), std::string::npos) << LastErrorText;
        LastErrorText.clear();
        EXPECT_FALSE(Sound().LoadSound(2, 0));
        EXPECT_EQ(LastErrorText, "") << "told once";
    }
    std::filesystem::remove_all("Data/SE/beep.wav");
}

TEST_F(SoundManagerTest, MidiNamesInBgsAndBgmLists) {
    // A BGS whose name holds ".MID" anywhere is refused; the BGM test looks only at the last five characters.
    WriteFile("Data/BGS/rain.MID.wav", Wave(1000));
    // The BGS row 1 name holds ".MID" inside, and the load is refused with a report naming it.
    EXPECT_FALSE(Sound().LoadSound(1, 1));
    EXPECT_NE(LastErrorText.find("BGSにMIDIが設定されています"), std::string::npos);
    EXPECT_NE(LastErrorText.find("BGS/rain.MID.wav"), std::string::npos);

    WriteFile("Data/BGM/x.MID.wav", Wave(1000));
    const int slot = SoundListCount[0];
    Sound().LoadSoundFile(0, slot, "BGM/x.MID.wav");
    // "x.MID.wav" ends in ".wav", so it loads as a sound and is cached.
    EXPECT_EQ(Sound().MidiFlag(slot), 0);
    EXPECT_GT(SoundFileCaches[0]["Data/BGM/x.MID.wav"], 0);
    Sound().LoadSoundFile(0, slot + 1, "BGM/song.mid");
    EXPECT_EQ(Sound().MidiFlag(slot + 1), 1);
    // The MIDI id handed over is the row plus one: slot + 1 is added as slot + 2, and list row 3
    // as 4.
    EXPECT_TRUE(Recorded("add " + std::to_string(slot + 2) + " 8"));

    // The list: row 3 is a MIDI file, handed to the MIDI module as id 4 when the lists are prepared.
    MidiCalls().clear();
    Sound().PrepareSoundLists();
    EXPECT_EQ(Sound().MidiFlag(3), 1);
    EXPECT_EQ(Sound().MidiFlag(0), 0);
    EXPECT_TRUE(Recorded("add 4 8"));
    // A MIDI row loads no sound handle, so LoadSound fails.
    EXPECT_FALSE(Sound().LoadSound(0, 3));  // MIDI is never a sound handle
}

TEST_F(SoundManagerTest, AMissingMidiFileOfTheListIsReportedOnceAndStaysSilent) {
    std::filesystem::remove("Data/BGM/song.mid");
    Sound().PrepareSoundLists();
    // -1 marks the MIDI file as missing; playing it afterwards makes no MIDI call and sets no
    // handle.
    EXPECT_EQ(Sound().MidiFlag(3), -1);
    EXPECT_NE(LastErrorText.find("[初期化]MIDIファイル Type1-3:BGM/song.mid"), std::string::npos);
    MidiCalls().clear();
    Sound().Play(0, 3, 0, 0, -1);
    EXPECT_TRUE(MidiCalls().empty());
    EXPECT_EQ(Sound().currentBgmHandle, 0);
}

// ---- BGM cross-fades ----

TEST_F(SoundManagerTest, BgmCrossFadeIsLinearAndReleasesTheOldSound) {
    Sound().Play(0, 0, 0, 0, -1);
    Frames(2);
    const int a = Sound().loadedHandles[0][0];
    ASSERT_GT(a, 0);
    // 250 is volume 100 times the volume factor 2.5 used at this data version.
    EXPECT_EQ(Level(a), 250);

    Sound().Play(0, 1, 30, 0, -1);  // B: volume 50
    const int b = Sound().loadedHandles[0][1];
    ASSERT_GT(b, 0);
    // A fade of 30 counts 31 remaining frames, one more than the fade.
    EXPECT_EQ(Sound().bgmFadeRemaining, 31);
    struct Row {
        int frame;  // UpdateFades calls after the change
        int a;
        int b;
    };
    // Remaining 31 - frame + 1 frames at the call: A = trunc(trunc(R / 31 x 100) x 2.5), B the rising half at 50.
    const Row rows[] = {{1, 250, 0}, {2, 240, 2}, {17, 120, 62}, {31, 7, 120}};
    int done = 0;
    // Starting values above and below any level, so the first frame's checks pass.
    int lastA = 256, lastB = -1;
    for (const Row& r : rows) {
        while (done < r.frame) {
            Frames(1);
            ++done;
            // Checked on every frame, so A must never rise and B must never fall during the fade.
            EXPECT_LE(Level(a), lastA);
            EXPECT_GE(Level(b), lastB);
            lastA = Level(a);
            lastB = Level(b);
        }
        SCOPED_TRACE(r.frame);
        EXPECT_EQ(Level(a), r.a);
        EXPECT_EQ(Level(b), r.b);
    }
    Frames(1);  // remaining 0: A silent and released
    EXPECT_FALSE(Valid(a));
    // 125 is B's volume of 50 times 2.5.
    EXPECT_EQ(Level(b), 125);
    EXPECT_EQ(Sound().loadedHandles[0][0], 0);
    EXPECT_EQ(Sound().bgmFadeRemaining, -1);
    EXPECT_EQ(LiveScreenState().BgmFileName, "BGM/b.wav");
    EXPECT_EQ(LiveScreenState().BgmPlayValues, (std::array<int, 3>{50, 100, 0}));
}

TEST_F(SoundManagerTest, AThirdBgmCutsTheOneFadingOut) {
    Sound().Play(0, 0, 0, 0, -1);
    Frames(2);
    const int a = Sound().loadedHandles[0][0];
    Sound().Play(0, 1, 30, 0, -1);
    Frames(5);
    const int b = Sound().loadedHandles[0][1];
    EXPECT_TRUE(Valid(a));
    // A third BGM during a fade cuts the sound fading out (A) at once; B becomes the one fading
    // out, and 32 frames cover its 31.
    Sound().Play(0, 2, 30, 0, -1);
    EXPECT_FALSE(Valid(a));  // cut and released at once
    EXPECT_TRUE(Valid(b));
    EXPECT_EQ(Sound().previousBgmHandle, b);
    Frames(32);
    EXPECT_FALSE(Valid(b));
}

TEST_F(SoundManagerTest, StoppingBgm) {
    Sound().Play(0, 0, 0, 0, -1);
    Frames(2);
    int a = Sound().loadedHandles[0][0];
    Sound().Play(0, -1, 0, 0, -1);
    EXPECT_FALSE(Valid(a));  // a list sound stopped without a fade is deleted at once
    EXPECT_EQ(LiveScreenState().CurrentBgm, -1);
    EXPECT_EQ(LiveScreenState().BgmFileName, "");

    Sound().Play(0, 0, 0, 0, -1);
    Frames(2);
    a = Sound().loadedHandles[0][0];
    // Number 65535 stops as well, here with a fade of 20, which counts 21 frames. After 11 frames,
    // 11 remain: trunc(11 / 21 x 100) = 52, and 52 x 2.5 = 130. The sound is released on the 22nd
    // frame.
    Sound().Play(0, 65535, 20, 0, -1);
    Frames(1);
    EXPECT_EQ(Level(a), 250);
    Frames(10);
    EXPECT_EQ(Level(a), 130);  // remaining 11 of 21
    EXPECT_TRUE(Playing(a));
    Frames(10);
    EXPECT_TRUE(Valid(a));
    Frames(1);
    EXPECT_FALSE(Valid(a));
}

TEST_F(SoundManagerTest, PlayingTheCurrentBgmAgain) {
    Sound().Play(0, 0, 0, 0, -1);
    Frames(2);
    const int a = Sound().currentBgmHandle;
    // The play position is moved to 700. Playing the same BGM with start 0 leaves the position
    // where it is, and start 500 moves it there.
    RaZod::SetSoundPlayTime(700, a);
    Sound().Play(0, 0, 10, 0, -1);
    EXPECT_EQ(RaZod::GetSoundPlayTime(a), 700);
    EXPECT_EQ(Sound().bgmFadeRemaining, -1);
    Sound().Play(0, 0, 10, 500, -1);
    EXPECT_EQ(RaZod::GetSoundPlayTime(a), 500);
    EXPECT_TRUE(Playing(a));
}

TEST_F(SoundManagerTest, TheVolumeFactorFollowsTheDataVersion) {
    // Data versions up to 210 use a factor of 1.0, and 211 on use 2.5.
    const std::pair<int, int> cases[] = {{200, 100}, {210, 100}, {211, 250}, {230, 250}};
    for (const auto& [version, level] : cases) {
        SCOPED_TRACE(version);
        GameInfo.WordSettings[15] = static_cast<std::int16_t>(version);
        // Stopping first makes each case a fresh start rather than a replay of the current BGM.
        Sound().Play(0, -1, 0, 0, -1);
        Sound().Play(0, 0, 0, 0, -1);
        Frames(2);
        EXPECT_EQ(Level(Sound().currentBgmHandle), level);
        EXPECT_DOUBLE_EQ(Sound().volumeFactor, level / 100.0);
    }
}

TEST_F(SoundManagerTest, ANegativeFadeCountsAsNone) {
    // A negative fade counts as none: total 1, as with fade 0.
    Sound().Play(0, 0, -5, 0, -1);
    EXPECT_EQ(Sound().bgmFadeTotal, 1);
    Frames(2);
    EXPECT_EQ(Level(Sound().currentBgmHandle), 250);
    Sound().Play(1, 0, INT_MIN, 0, -1);
    EXPECT_EQ(Sound().bgsFadeTotal, 1);
    Frames(2);
    EXPECT_EQ(Level(Sound().currentBgsHandle), 250);
    // Where a fade usually counts one extra frame, INT_MAX starts at INT_MAX itself, so two frames
    // leave INT_MAX - 2.
    Sound().Play(0, 1, INT_MAX, 0, -1);  // the longest fade still counts its frames
    EXPECT_EQ(Sound().bgmFadeTotal, INT_MAX);
    Frames(2);
    EXPECT_EQ(Sound().bgmFadeRemaining, INT_MAX - 2);
}

// ---- MIDI ----

TEST_F(SoundManagerTest, MidiLevelsByDataVersion) {
    struct Case {
        int version;
        int firstIn, lastIn;    // fade-in over 11 frames to 80
        int firstOut, lastOut;  // fade-out of 80 over 11 frames
    } cases[] = {{220, -125, -38, -38, -138}, {200, -69, -19, -19, -82}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Both cases run in one test, so the fixture is torn down and set up again between them.
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        GameInfo.WordSettings[15] = static_cast<std::int16_t>(c.version);
        Sound().Play(0, 3, 10, 0, -1);
        // A MIDI BGM starts at volume -127 and fades in from there.
        EXPECT_TRUE(Recorded("volume -127"));
        EXPECT_TRUE(Recorded("tempo 120"));
        EXPECT_EQ(Sound().midiListId, 4);
        EXPECT_EQ(MidiCalls().back().substr(0, 5), "play ");
        EXPECT_NE(MidiCalls().back().find(" 4 0 24"), std::string::npos);  // loop value 30 held at +24
        MidiCalls().clear();
        Frames(1);
        EXPECT_EQ(MidiCalls().back(), "volume " + std::to_string(c.firstIn));
        Frames(11);
        EXPECT_EQ(MidiCalls().back(), "volume " + std::to_string(c.lastIn));

        MidiCalls().clear();
        Sound().Play(0, 0, 10, 0, -1);  // to a sound BGM
        Frames(1);
        EXPECT_EQ(MidiCalls().back(), "volume " + std::to_string(c.firstOut));
        Frames(11);
        // The fade-out ends with its last volume step followed by a stop.
        ASSERT_GE(MidiCalls().size(), 2u);
        EXPECT_EQ(MidiCalls()[MidiCalls().size() - 2], "volume " + std::to_string(c.lastOut));
        EXPECT_EQ(MidiCalls().back(), "stop");
    }
}

TEST_F(SoundManagerTest, MidiPausesAtVolume0AndRestartsWithAVolume) {
    LiveScreenState().BgmVolume = 0;
    Sound().Play(0, 3, 0, 0, -1);
    // With the BGM volume at 0, the MIDI player is paused and the pause is flagged.
    EXPECT_TRUE(Recorded("pause"));
    EXPECT_EQ(MidiPausedForVolume, 1);
    LiveScreenState().BgmVolume = 100;
    MidiCalls().clear();
    // The same MIDI file by the sound command only changes the volume, and the fade-in restarts the player.
    EXPECT_EQ(Sound().RunSoundCommand(0, 4, 0, 100, 100, 0, "BGM/song.mid"), -10);
    Frames(1);
    EXPECT_TRUE(Recorded("restart"));
    EXPECT_EQ(MidiPausedForVolume, 0);
}

// ---- sound effects ----

TEST_F(SoundManagerTest, TaggedEffectsOverlapAndStopTogether) {
    // Effects with tag 3 each get their own queue handle, apart from the loaded sound.
    Sound().Play(2, 0, 0, 0, 3);
    Sound().Play(2, 0, 0, 0, 3);
    ASSERT_EQ(Sound().seQueueHandles.size(), 2u);
    const int one = Sound().seQueueHandles[0], two = Sound().seQueueHandles[1];
    EXPECT_NE(one, two);
    Frames(1);
    EXPECT_TRUE(Playing(one));
    EXPECT_TRUE(Playing(two));
    EXPECT_TRUE(Valid(Sound().loadedHandles[2][0]));  // the loaded sound stays

    // Number -1 with the tag stops every queued effect of that tag and empties the queue.
    Sound().Play(2, -1, 0, 0, 3);
    EXPECT_FALSE(Valid(one));
    EXPECT_FALSE(Valid(two));
    EXPECT_TRUE(Sound().seQueueHandles.empty());

    Sound().Play(2, 0, 0, 0, 3);
    Frames(1);
    const int three = Sound().seQueueHandles[0];
    // With a fade of 10 the tagged effect plays through 10 frames and is released on the 11th.
    Sound().Play(2, -1, 10, 0, 3);
    Frames(10);
    EXPECT_TRUE(Playing(three));
    Frames(1);
    EXPECT_FALSE(Valid(three));
    EXPECT_TRUE(Sound().seQueueHandles.empty());
}

TEST_F(SoundManagerTest, EffectVolumeAndDelay) {
    // For an effect, the third argument delays playback by 3 frames, so it starts on the 4th.
    // Level 100 is volume 40 x 2.5, and pitch 200 doubles the base frequency to 44100.
    Sound().Play(2, 1, 3, 0, 0);  // row 1: volume 40, pitch 200
    const int h = Sound().loadedHandles[2][1];
    EXPECT_EQ(Level(h), 100);
    EXPECT_EQ(RaZod::GetSoundFrequency(h), 44100);
    Frames(3);
    EXPECT_FALSE(Playing(h));
    Frames(1);
    EXPECT_TRUE(Playing(h));
    // An effect is still queued at effect volume 0.
    LiveScreenState().SeVolume = 0;
    Sound().Play(2, 0, 0, 0, 0);
    EXPECT_EQ(Sound().seQueueHandles.size(), 1u);
}

TEST_F(SoundManagerTest, AnEffectThatFailsToLoadStopsNothing) {
    Sound().Play(2, 0, 0, 0, -1);
    Frames(1);
    const int playing = Sound().seQueueHandles[0];
    // Row 1 now names a missing file; a failed load leaves the queued effect playing.
    SystemDatabase.SetDatabaseString(3, 1, 0, "SE/none.wav");
    Sound().Play(2, 1, 0, 0, -1);
    EXPECT_EQ(Sound().seQueueHandles.size(), 1u);
    Frames(1);
    EXPECT_TRUE(Playing(playing));
    PlayDatabaseSe(1);
    Frames(1);
    EXPECT_TRUE(Playing(playing));
}

// ---- the sound command ----

TEST_F(SoundManagerTest, InitializeStopsTheMusicAndResets) {
    Sound().Play(0, 0, 0, 0, -1);
    Sound().Play(1, 0, 0, 0, -1);
    Frames(2);
    const int bgm = Sound().currentBgmHandle, bgs = Sound().currentBgsHandle;
    EXPECT_EQ(Sound().RunSoundCommand(0, 30, 0, 100, 100, 0, "INITIALIZE"), -10);
    EXPECT_FALSE(Valid(bgm));
    EXPECT_FALSE(Valid(bgs));
    EXPECT_EQ(LiveScreenState().CurrentBgm, -1);
    EXPECT_EQ(LiveScreenState().CurrentBgs, -1);
    EXPECT_EQ(Sound().listsPrepared, 0);
    EXPECT_EQ(Sound().bgmFadeRemaining, -1);
}

TEST_F(SoundManagerTest, CommandLinesReplaceTheArguments) {
    const int slot = SoundListCount[0];
    // The lines of the text replace the name and the three number fields of the first file slot,
    // which the call returns. The file cursor then moves to 1.
    EXPECT_EQ(Sound().RunSoundCommand(0, 0, 0, 100, 100, 0, "BGM/b.wav\r\n70\r\n150\r\n2500"), slot);
    EXPECT_EQ(SystemDatabase.GetDatabaseString(1, slot, 0), "BGM/b.wav");
    EXPECT_EQ(SystemDatabase.GetDatabaseNumber(1, slot, 1), 70);
    EXPECT_EQ(SystemDatabase.GetDatabaseNumber(1, slot, 2), 150);
    EXPECT_EQ(SystemDatabase.GetDatabaseNumber(1, slot, 3), 2500);
    EXPECT_EQ(SoundCommandVolume, 70);
    EXPECT_GT(Sound().loadedHandles[0][slot], 0);
    EXPECT_EQ(FileSoundCursor[0], 1);

    // Worked parses: digits past an int hold at INT_MAX, no digits give 0, and leading digits are
    // kept, so "12ab" gives 12.
    const std::pair<const char*, int> volumes[] = {{"BGM/c.wav\n99999999999", INT_MAX}, {"BGM/c.wav\nx", 0}, {"BGM/c.wav\n12ab", 12}};
    for (const auto& [text, volume] : volumes) {
        SCOPED_TRACE(text);
        const int n = Sound().RunSoundCommand(0, 0, 0, 100, 100, 0, text);
        EXPECT_EQ(SystemDatabase.GetDatabaseNumber(1, n, 1), volume);
    }
    // Each of these texts makes the command fail with -1.
    for (const char* unusable : {"", "\nBGM/b.wav", "B\nBGM/b.wav", "\r\n"}) {
        SCOPED_TRACE(unusable);
        EXPECT_EQ(Sound().RunSoundCommand(0, 0, 0, 100, 100, 0, unusable), -1);
    }
}

TEST_F(SoundManagerTest, TheEleventhFileSoundReusesTheFirstSlot) {
    const int first = SoundListCount[2];
    // The ten file slots are filled in turn, and each new entry clears the name in the slot before
    // it.
    for (int i = 0; i < 10; ++i) {
        const std::string name = "SE/beep" + std::to_string(i) + ".wav";
        WriteFile("Data/" + name, Wave(500));
        EXPECT_EQ(Sound().RunSoundCommand(2, 0, 0, 100, 100, 0, name), first + i);
        EXPECT_EQ(SystemDatabase.GetDatabaseString(3, first + i, 0), name);
        if (i > 0) {
            EXPECT_EQ(SystemDatabase.GetDatabaseString(3, first + i - 1, 0), "");  // the slot before
        }
    }
    // The eleventh file goes back to the first slot, the last slot's name is cleared, and the
    // cursor is at 1.
    EXPECT_EQ(Sound().RunSoundCommand(2, 0, 0, 100, 100, 0, "SE/beep.wav"), first);
    EXPECT_EQ(SystemDatabase.GetDatabaseString(3, first + 9, 0), "");
    EXPECT_EQ(FileSoundCursor[2], 1);
}

TEST_F(SoundManagerTest, TheSameBgmByCommandOnlyChangesVolumeAndPitch) {
    const int slot = Sound().RunSoundCommand(0, 0, 0, 100, 100, 0, "BGM/a.wav");
    Sound().Play(0, slot, 0, 0, -1);
    Frames(2);
    const int h = Sound().currentBgmHandle;
    // Fade 9 to volume 40 at pitch 200 keeps the same handle; 44100 is twice the base frequency.
    EXPECT_EQ(Sound().RunSoundCommand(0, 9, 0, 40, 200, 0, "BGM/a.wav"), -10);
    EXPECT_EQ(Sound().currentBgmHandle, h);
    EXPECT_EQ(Sound().bgmVolume, 40);
    EXPECT_EQ(RaZod::GetSoundFrequency(h), 44100);
    Frames(10);
    EXPECT_EQ(Level(h), 115);  // 9/10 of the way to 40, plus 1/10 of the old 100
    Frames(1);
    // After 11 frames the level is 40 x 2.5 = 100.
    EXPECT_EQ(Level(h), 100);
    EXPECT_EQ(LiveScreenState().BgmPlayValues[0], 40);
}

// ---- release ----

TEST_F(SoundManagerTest, UnloadKeepsTheCurrentMusic) {
    Sound().Play(0, 0, 0, 0, -1);
    const int a = Sound().currentBgmHandle;
    // The current BGM and number -1 are refused; a loaded sound that is not playing unloads.
    EXPECT_FALSE(Sound().UnloadSound(0, 0));
    EXPECT_TRUE(Valid(a));
    EXPECT_FALSE(Sound().UnloadSound(0, -1));
    ASSERT_TRUE(Sound().LoadSound(0, 1));
    const int b = Sound().loadedHandles[0][1];
    EXPECT_TRUE(Sound().UnloadSound(0, 1));
    EXPECT_FALSE(Valid(b));
}

TEST_F(SoundManagerTest, AnUnloadedFileSoundIsLoadedAfreshByTheNextCommand) {
    const int slot = Sound().RunSoundCommand(2, 0, 0, 100, 100, 0, "SE/beep.wav");
    const int h = Sound().loadedHandles[2][slot];
    ASSERT_GT(h, 0);
    EXPECT_TRUE(Sound().UnloadSound(2, slot));
    EXPECT_FALSE(Valid(h));
    // After an unload the same name loads a new handle.
    const int again = Sound().RunSoundCommand(2, 0, 0, 100, 100, 0, "SE/beep.wav");
    EXPECT_TRUE(Valid(Sound().loadedHandles[2][again]));
}

TEST_F(SoundManagerTest, AFileBgmThatFadedOutStopsPlaying) {
    const int one = Sound().RunSoundCommand(0, 0, 0, 100, 100, 0, "BGM/a.wav");
    Sound().Play(0, one, 0, 0, -1);
    Frames(2);
    const int a = Sound().currentBgmHandle;
    const int two = Sound().RunSoundCommand(0, 0, 0, 100, 100, 0, "BGM/b.wav");
    // A fade of 5 counts 6 frames, so after 7 frames A has stopped and its cache entry is gone.
    Sound().Play(0, two, 5, 0, -1);
    Frames(7);
    EXPECT_FALSE(Playing(a));
    EXPECT_EQ(SoundFileCaches[0].count("Data/BGM/a.wav"), 0u);
}

TEST_F(SoundManagerTest, FinishedSoundsAndDestructionRelease) {
    ASSERT_TRUE(Sound().LoadSound(2, 0));
    const int se = Sound().loadedHandles[2][0];
    Sound().Play(0, 0, 0, 0, -1);
    const int bgm = Sound().currentBgmHandle;
    // With false, only sounds that are not playing are released, so the current BGM stays.
    Sound().ReleaseFinishedSounds(false);
    EXPECT_FALSE(Valid(se));  // not playing
    EXPECT_TRUE(Valid(bgm));
    { SoundManager other; }
    EXPECT_FALSE(Valid(bgm));  // any manager's end deletes every sound handle
}

TEST_F(SoundManagerTest, ASavedFileBgmIsEnteredAgain) {
    LiveScreenState().BgmFileName = "BGM/c.wav";
    LiveScreenState().BgmPlayValues = {60, 100, 0};
    // -3 re-enters the recorded file name as the first file slot, with the recorded volume 60 in
    // the row.
    const int n = Sound().ReenterRecordedSound(0, -3);
    EXPECT_EQ(n, SoundListCount[0]);
    EXPECT_EQ(FileSoundCursor[0], 1);
    EXPECT_EQ(SystemDatabase.GetDatabaseNumber(1, n, 1), 60);
    Sound().Play(0, n, 20, 0, -1);
    EXPECT_GT(Sound().currentBgmHandle, 0);
    // For BGS number 0 the result is 0; -3 with no recorded file name gives -1.
    EXPECT_EQ(Sound().ReenterRecordedSound(1, 0), 0);
    LiveScreenState().BgsFileName.clear();
    EXPECT_EQ(Sound().ReenterRecordedSound(1, -3), -1);
}

}  // namespace
