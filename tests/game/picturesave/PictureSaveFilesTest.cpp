// Pictures through whole save files: the live game's pictures saved, read back into a kept game state (no
// images touched) and loaded into the live game (images loaded again, texts measured), mid-move pictures
// included; a save that cannot hold its pictures writes no file.
#include <gtest/gtest.h>

#include <string>

#include "game/pictures/PictureImages.h"
#include "game/pictures/PictureTable.h"
#include "game/state/ScreenState.h"
#include "tests/game/pictures/PictureLibrary.h"
#include "tests/game/picturesave/PictureSaveStandIns.h"
#include "tests/game/savefiles/SaveFilesFixture.h"

namespace {

using namespace Game;
using namespace SaveFilesTest;

class PictureSaveFiles : public SaveGame {
protected:
    void SetUp() override {
        SaveGame::SetUp();
        PictureSaveTest::InstallFontStandIns(faces_);
        ASSERT_TRUE(library.Start());
        ClearPictureImageCache();
        KnownPictureFiles.clear();
        PictureTests::WritePng(GameFolder + "Picture/sun.png", 96, 96);
        PictureTests::WritePng(GameFolder + "Picture/strip.png", 128, 32);
    }
    void TearDown() override {
        ClearPictureImageCache();
        library.Stop();
        GameFonts = GameFontTable();
        RaZod::ResetFonts();
        faces_.reset();
        SaveGame::TearDown();
    }

    // The live pictures: a settled image, an image in the middle of a move with an effect running, a string
    // picture, a screen capture and a picture without a file.
    static void ShowPictures() {
        PictureTable& live = LivePictureTable();
        live.Clear(false);
        PictureRecord sun;
        sun.number = 1;
        sun.fileName = "Picture/sun.png";
        sun.notLoaded = 0;
        sun.x = sun.startX = 20;
        sun.y = sun.startY = 30;
        sun.opacity = sun.startOpacity = 255;
        sun.totalFrames = 1;
        PictureRecord strip = sun;
        strip.number = 5;
        strip.fileName = "Picture/strip.png";
        strip.divX = 4;
        strip.pattern = 3;
        strip.x = 400, strip.startX = 100;
        strip.y = 240, strip.startY = 240;
        strip.zoomX = 150, strip.startZoomX = 100;
        strip.remainingFrames = 25;
        strip.totalFrames = 60;
        strip.toneLeft = 10, strip.toneFrames = 40, strip.tone = 0x0000C8, strip.startTone = 0x646464;
        strip.erasing = 0;
        PictureRecord words;
        words.number = 9;
        words.isString = 1;
        words.text.source = "Saved";
        words.opacity = 255;
        PictureRecord capture = sun;
        capture.number = 12;
        capture.fileName = "<SCREENSHOT>";
        capture.captureKind = 2;
        PictureRecord nothing = sun;
        nothing.number = 15;
        nothing.fileName.clear();
        live.records = {sun, strip, words, capture, nothing};
        live.RebuildIndex();
    }

    static void ExpectRestored(const PictureTable& table, bool loaded) {
        ASSERT_EQ(table.records.size(), 3u);
        const PictureRecord& sun = table.records[0];
        EXPECT_EQ(sun.number, 1);
        EXPECT_EQ(sun.x, 20.0);
        EXPECT_EQ(sun.opacity, 255);
        const PictureRecord& strip = table.records[1];
        EXPECT_EQ(strip.number, 5);
        EXPECT_EQ(strip.x, 400.0);
        EXPECT_EQ(strip.startX, 400.0);
        EXPECT_EQ(strip.zoomX, 150.0);
        EXPECT_EQ(strip.remainingFrames, 25);
        EXPECT_EQ(strip.totalFrames, 60);
        EXPECT_EQ(strip.pattern, 3);
        EXPECT_EQ(strip.toneLeft, 10);
        EXPECT_EQ(strip.toneFrames, 40);
        EXPECT_EQ(strip.tone, 0x0000C8);
        const PictureRecord& words = table.records[2];
        EXPECT_EQ(words.number, 9);
        EXPECT_EQ(words.text.source, "Saved");
        EXPECT_EQ(sun.notLoaded, loaded ? 0 : 1);
        EXPECT_EQ(strip.notLoaded, loaded ? 0 : 1);
        EXPECT_EQ(words.notLoaded, loaded ? 0 : 1);
        if (loaded) {
            EXPECT_EQ(sun.width, 96);
            EXPECT_EQ(strip.cellGraphs.size(), 4u);
            EXPECT_EQ(strip.width, 32);
            EXPECT_EQ(words.width, 5 * (words.text.fontSize / 2));  // half the font size per character
        } else {
            EXPECT_EQ(sun.graph, 0);
            EXPECT_EQ(strip.graph, 0);
        }
    }

    PictureTests::PictureLibrary library;
    std::unique_ptr<TestSupport::PrivateFaces> faces_;
};

}  // namespace

TEST_F(PictureSaveFiles, PicturesComeBackInAKeptStateAndInTheLiveGame) {
    ShowPictures();
    ASSERT_TRUE(SaveGameToFile(1, Prefix));

    // Into a game state held aside: the fields, and no image touched.
    SaveManager fresh;
    const int handles = RaZod::CountGraphHandles();
    const int files = PictureTests::OpenFileCount();
    ASSERT_TRUE(fresh.LoadSaveFile(1, false, false, Prefix));
    SavePath where;
    ASSERT_TRUE(BuildSavePath(1, Prefix, where));
    ExpectRestored(fresh.states.at(where.key).pictures, false);
    EXPECT_EQ(RaZod::CountGraphHandles(), handles);
    EXPECT_EQ(PictureTests::OpenFileCount(), files);

    // Into the live game: images loaded again and the text measured.
    LivePictureTable().Clear(true);
    ASSERT_TRUE(SaveFiles.LoadSaveFile(1, true, false, Prefix));
    ExpectRestored(LivePictureTable(), true);
    EXPECT_EQ(LivePictureTable().indexedCount, 3);
}

TEST_F(PictureSaveFiles, ATextTooLongForTheSaveWritesNoFile) {
    const std::vector<std::uint8_t> old = SaveWith(1, 12);
    ShowPictures();
    LivePictureTable().records[2].text.source = std::string(40000, 'x');
    LastErrorText.clear();
    EXPECT_FALSE(SaveGameToFile(1, Prefix));
    EXPECT_EQ(ReadBytes("Save/SaveData01.sav"), old);
    EXPECT_EQ(Entries("Save"), std::vector<std::string>{"SaveData01.sav"});
    EXPECT_NE(LastErrorText.find("Picture 9: a text of 40000 bytes"), std::string::npos);
    EXPECT_EQ(FreshRead(1), 12);
}
