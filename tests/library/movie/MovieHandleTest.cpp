// Movie handles: opening failures, the clock with its speed and loop, seeks, pauses, resumes and the end of a movie.
#include "tests/library/movie/MovieTestSupport.h"

#include <algorithm>
#include <memory>

#include "Library/Main/Windows/DxWindow.h"

using namespace RaZod;
using namespace MovieTestSupport;

namespace {

// Every test runs on the test clock. g_now counts microseconds, and the clips from Clip run at 30
// frames a second, so 33333 us make a frame.
class MovieHandleTest : public MovieTest {
protected:
    void SetUp() override {
        MovieTest::SetUp();
        UseFakeClock();
    }
    int Open(const Bytes& image) {
        return OpenMovieHandle(-1, nullptr, nullptr, image.data(), image.size(), nullptr, nullptr, 0, 0);
    }
    // The current frame of the record's Theora decoder, which UpdateMovieFrame and SeekMovie move.
    int Frame(int handle) { return Movie_Theora_GetCurrentFrame(GetMovieRecord(handle)->Theora); }
};

// Memory and file failures log different messages, each once. A missing file fails as well, and
// none of the three leaves a handle behind.
TEST_F(MovieHandleTest, OpeningFailuresSayWhatFailed) {
    const Bytes junk(64, 0x5A);
    EXPECT_EQ(OpenMovieHandle(-1, nullptr, nullptr, junk.data(), junk.size(), nullptr, nullptr, 0, 0), -1);
    EXPECT_EQ(LogCount(u"ムービーファイルオープン処理時に失敗しました"), 1u);
    WriteFile("junk.ogv", junk);
    EXPECT_EQ(OpenMovieHandle(-1, nullptr, u"junk.ogv", nullptr, 0, nullptr, nullptr, 0, 0), -1);
    EXPECT_EQ(LogCount(u"ムービーファイルオープン処理時にエラーが発生しました"), 1u);
    EXPECT_EQ(OpenMovieHandle(-1, nullptr, u"missing.ogv", nullptr, 0, nullptr, nullptr, 0, 0), -1);
    EXPECT_EQ(HandleManageArray[HandleType_Movie].Count, 0);
    // Every call answers -1 for what is no movie.
    EXPECT_EQ(PlayMovie(-1, 1, 0), -1);
    EXPECT_EQ(GetMoviePlayState(12345), -1);
}

TEST_F(MovieHandleTest, AFileOpensWithItsSizeFramesAndSound) {
    WriteFile("clip.ogv", Clip(30, false, -1, true, 80, 64));
    int width = 0, height = 0;
    const int movie = OpenMovieHandle(-1, nullptr, u"clip.ogv", nullptr, 0, &width, &height, 0, 0);
    ASSERT_NE(movie, -1);
    EXPECT_EQ(width, 80);
    EXPECT_EQ(height, 64);
    EXPECT_EQ(GetMovieFrameCount(movie), 30);
    // 1 s / 30 frames = 33333 us; TotalTime 1000 is in milliseconds.
    EXPECT_EQ(GetMovieFrameDuration(movie), 33333);
    MovieHandleRecord* m = GetMovieRecord(movie);
    EXPECT_EQ(m->TotalTime, 1000);
    EXPECT_NE(m->SoundHandle, -1);
    // The sound may differ from the picture's second by 30 ms either way.
    EXPECT_NEAR(m->SoundLength, 1000, 30);
    EXPECT_EQ(GetMoviePlayState(movie), 0);
    EXPECT_EQ(Handle_Delete(movie, 0, 0), 0);
    EXPECT_EQ(GetMoviePlayState(movie), -1);
}

TEST_F(MovieHandleTest, AMovieImageInMemoryMayBeFreedOnceOpened) {
    auto image = std::make_unique<Bytes>(Clip(30, false, -1, true, 80, 64));
    const int movie = OpenMovieHandle(-1, nullptr, nullptr, image->data(), image->size(), nullptr, nullptr, 0, 0);
    ASSERT_NE(movie, -1);
    // The bytes are overwritten and freed before anything plays. The handle must therefore hold
    // everything it reads after opening, including for the seek below that reads from the start.
    std::fill(image->begin(), image->end(), 0x5A);
    image.reset();
    EXPECT_NE(GetMovieRecord(movie)->SoundHandle, -1);
    ASSERT_EQ(PlayMovie(movie, 1, 0), 0);
    // 500000 / 33333 gives frame 15.
    g_now += 500000;
    UpdateMovieFrame(movie);
    EXPECT_EQ(Frame(movie), 15);
    EXPECT_EQ(SeekMovie(movie, 999), 0);  // reads the clip again from its start
    // 999 ms gives 999000 / 33333 = 29, the last frame.
    EXPECT_EQ(Frame(movie), 29);
    EXPECT_EQ(Handle_Delete(movie, 0, 0), 0);
}

TEST_F(MovieHandleTest, TheClockRunsAtThePlaySpeed) {
    const int movie = Open(Clip(90));  // 3 s at 30 frames a second
    ASSERT_NE(movie, -1);
    ASSERT_EQ(PlayMovie(movie, 1, 0), 0);
    EXPECT_EQ(GetMoviePlayState(movie), 1);
    g_now += 500000;
    UpdateMovieFrame(movie);
    EXPECT_EQ(Frame(movie), 15);
    // At speed 2 the next half second of clock is a second of movie: 15 + 30 = 45 frames, and 45 *
    // 33333 us is 1500 ms.
    SetMoviePlaySpeed(movie, 2.0);
    g_now += 500000;  // one more second of movie time
    UpdateMovieFrame(movie);
    EXPECT_EQ(Frame(movie), 45);
    EXPECT_EQ(GetMoviePlayTime(movie), 1500);
    SetMoviePlaySpeed(movie, 1.00000000001);  // taken as 1
    // 100000 us at speed 1 add 3 frames, giving 48.
    g_now += 100000;
    UpdateMovieFrame(movie);
    EXPECT_EQ(Frame(movie), 48);
}

TEST_F(MovieHandleTest, AMovieEndsOnItsLastFrameUnlessItLoops) {
    const int once = Open(Clip(30));
    ASSERT_NE(once, -1);
    PlayMovie(once, 1, 0);
    // Five seconds is past the 30-frame clip: the frame stops at 29, and the movie still counts as
    // playing until the next update.
    g_now += 5000000;
    UpdateMovieFrame(once);
    EXPECT_EQ(Frame(once), 29);
    EXPECT_EQ(GetMoviePlayState(once), 1);
    UpdateMovieFrame(once);  // the last frame reached, and no sound plays on
    EXPECT_EQ(GetMoviePlayState(once), 0);

    const int looping = Open(Clip(30));
    PlayMovie(looping, 3, 0);  // the loop bit
    g_now += 1200000;          // 36 frames
    UpdateMovieFrame(looping);
    // 36 frames wrap in a 30-frame clip to 36 - 30 = 6, and the movie keeps playing.
    EXPECT_EQ(Frame(looping), 6);
    EXPECT_EQ(GetMoviePlayState(looping), 1);
}

TEST_F(MovieHandleTest, SeekingToTheTotalTimeIsRefused) {
    const int movie = Open(Clip(30));
    ASSERT_NE(movie, -1);
    EXPECT_EQ(SeekMovie(movie, 400), 0);
    // 400 ms is 400000 / 33333 = frame 12, and the refused seek leaves it there.
    EXPECT_EQ(Frame(movie), 12);
    EXPECT_EQ(SeekMovie(movie, 1000), -1);  // the total time
    EXPECT_EQ(Frame(movie), 12);
    EXPECT_EQ(SeekMovie(movie, 999), 0);
    EXPECT_EQ(Frame(movie), 29);
    // 29 * 33333 us is 966.657 ms, truncated to 966.
    EXPECT_EQ(GetMoviePlayTime(movie), 966);
}

TEST_F(MovieHandleTest, PauseAllAndResumeAllLeaveGamePausedMoviesPaused) {
    const int playing = Open(Clip(30));
    const int paused = Open(Clip(30));
    ASSERT_NE(playing, -1);
    ASSERT_NE(paused, -1);
    PlayMovie(playing, 1, 0);
    PlayMovie(paused, 1, 0);
    // Paused by the game; a resume-only play then finds nothing to resume.
    PauseMovie(paused, 0);
    EXPECT_EQ(GetMoviePlayState(paused), 0);
    EXPECT_EQ(PlayMovie(paused, -1, 1), 0);  // resume-only: nothing to resume
    EXPECT_EQ(GetMoviePlayState(paused), 0);

    g_now += 100000;
    // Pause-all stops the playing movie's clock at frame 3 but keeps its play state at 1.
    EXPECT_EQ(PauseAllMovies(), 0);
    EXPECT_EQ(Frame(playing), 3);
    EXPECT_EQ(GetMoviePlayState(playing), 1);  // still meant to play
    g_now += 1000000;
    UpdateMovieFrame(playing);
    EXPECT_EQ(Frame(playing), 3);  // the clock stands while the window is away
    // Resume-all restarts only what pause-all stopped: the game-paused movie keeps NotRunning at 1
    // and its frame at 0.
    EXPECT_EQ(ResumeAllMovies(), 0);
    EXPECT_EQ(GetMovieRecord(paused)->NotRunning, 1);
    EXPECT_EQ(GetMoviePlayState(paused), 0);
    g_now += 100000;
    UpdateMovieFrame(playing);
    // Only the 100000 us after the resume count: 3 + 3 = 6.
    EXPECT_EQ(Frame(playing), 6);
    EXPECT_EQ(Frame(paused), 0);
}

TEST_F(MovieHandleTest, TheWindowLosingTheFocusHoldsPlayingMovies) {
    const int movie = Open(Clip(30));
    ASSERT_NE(movie, -1);
    PlayMovie(movie, 1, 0);
    WindowData.ActiveFlag = 1;
    ProcessActivationChange(0);  // inactive
    // Losing the focus sets NotRunning but leaves the play state at 1.
    EXPECT_EQ(GetMovieRecord(movie)->NotRunning, 1);
    EXPECT_EQ(GetMoviePlayState(movie), 1);
    g_now += 1000000;
    ProcessActivationChange(1);  // active again
    EXPECT_EQ(GetMovieRecord(movie)->NotRunning, 0);
    g_now += 100000;
    UpdateMovieFrame(movie);
    EXPECT_EQ(Frame(movie), 3);  // the second away does not count
}

TEST_F(MovieHandleTest, TheMovieLayerAnswersMinusOneWhenNotStarted) {
    // After EndMovieSystem, pause-all, resume-all and a second end each answer -1. Starting again
    // succeeds once, and a second start answers -1.
    EndMovieSystem();
    EXPECT_EQ(PauseAllMovies(), -1);
    EXPECT_EQ(ResumeAllMovies(), -1);
    EXPECT_EQ(EndMovieSystem(), -1);
    EXPECT_EQ(StartMovieSystem(), 0);
    EXPECT_EQ(StartMovieSystem(), -1);
}

}  // namespace
