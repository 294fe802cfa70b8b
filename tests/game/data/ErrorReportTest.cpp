// Tests of the central error report's log half: the error log, the debug text and the last error text.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "game/data/GameInfo.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"

using namespace Game;

namespace {

std::string ReadErrorLog() {
    std::ifstream in("Game_ErrorLog.txt", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class ErrorReport : public ::testing::Test {
protected:
    // Each test starts with a live scene (mode 1, no reinit request) and no log file, because
    // reports made in any other scene state are dropped, as the last test checks.
    void SetUp() override {
        UiLanguage = 0;
        SceneMode = 1;
        SceneReinitRequested = false;
        TextEncodingIndex = 1;
        ExeFolder.clear();
        DebugLogText.clear();
        LastErrorText.clear();
        CurrentEventLocation = EventLocation();
        FrameCommandCounter = 0;
        // Removing the log first lets ReadErrorLog compare against only this test's output; a
        // missing file reads as an empty string.
        std::remove("Game_ErrorLog.txt");
    }
    void TearDown() override { ExeFolder.clear(); }
};

TEST_F(ErrorReport, OnlyLineOneStillWritesThreeLinesAndTheSeparator) {
    ReportError(true, "first", "", "");
    // All three lines are written even when empty, each ending "\r\r\n", then the separator;
    // LastErrorText joins the lines with "\n" and has no trailing break, so it is "first\n\n".
    EXPECT_EQ(ReadErrorLog(), "first\r\r\n\r\r\n\r\r\n--------------------\r\r\n");
    EXPECT_EQ(LastErrorText, "first\n\n");
    EXPECT_EQ(FrameCommandCounter, 0);
}

TEST_F(ErrorReport, LinesAreShownFromTheGameFolderOn) {
    ExeFolder = "/games/demo/";
    // Only the first occurrence of the game folder is cut, together with everything before it: "x
    // /games/demo/y" keeps its second path, and "elsewhere" is left as it is.
    ReportError(true, "Missing /games/demo/Data/a.png", "/games/demo/x /games/demo/y", "elsewhere");
    EXPECT_EQ(ReadErrorLog(), "Data/a.png\r\r\nx /games/demo/y\r\r\nelsewhere\r\r\n--------------------\r\r\n");
    EXPECT_EQ(LastErrorText, "Data/a.png\nx /games/demo/y\nelsewhere");
}

TEST_F(ErrorReport, DebugTextHoldsTheLinesAndTheLocationInTheGamesCodePage) {
    CurrentEventLocation.MapEventId = 3;
    CurrentEventLocation.CommonEventId = 5;
    CurrentEventLocation.Line = 12;
    ReportError(true, "one", "two", "three");
    // " -->[MapEv 3/" "ｺﾓﾝ5/" "12行]" in code page 932.
    EXPECT_EQ(DebugLogText, "one\r\ntwo\r\nthree -->[MapEv 3/\xBA\xD3\xDD" "5/12\x8D\x73]\r\n");
    // The report refreshes the debug window at once, which clears the request.
    EXPECT_EQ(DebugWindowRefreshRequested, 0);

    // With no event ids set, the location suffix holds only the line number; a false first
    // argument still writes the debug text.
    DebugLogText.clear();
    CurrentEventLocation = EventLocation();
    CurrentEventLocation.Line = 4;
    ReportError(false, "a", "b", "c");
    EXPECT_EQ(DebugLogText, "a\r\nb\r\nc -->[4\x8D\x73]\r\n");
}

TEST_F(ErrorReport, ReportsDuringAResetOrAfterTheEndAreDropped) {
    const struct {
        int Mode;
        bool Reinit;
    } cases[] = {{0, false}, {-1, false}, {1, true}};
    // Mode 0, mode -1 and a pending reinit each write nothing anywhere and leave SceneMode
    // unchanged.
    for (const auto& c : cases) {
        SceneMode = c.Mode;
        SceneReinitRequested = c.Reinit;
        ReportError(true, "dropped", "", "");
        EXPECT_EQ(ReadErrorLog(), "") << c.Mode << " " << c.Reinit;
        EXPECT_EQ(DebugLogText, "");
        EXPECT_EQ(LastErrorText, "");
        EXPECT_EQ(SceneMode, c.Mode);
    }
    SceneReinitRequested = false;
}

}  // namespace
