// Movie graphs: loading a movie as a graph, its frames drawn in software, side-by-side alpha, one conversion per frame and the calls through graph handles.
#include "tests/library/movie/MovieTestSupport.h"

#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/RoDizOdu.h"

using namespace RaZod;
using namespace MovieTestSupport;

namespace {

// Software drawing and the test clock start after the base set-up. The tests move movie time by
// adding microseconds to g_now, and a frame reaches the graph's image only when the graph is
// drawn.
class MovieGraphTest : public MovieTest {
protected:
    void SetUp() override {
        MovieTest::SetUp();
        StartSoftware();
        UseFakeClock();
    }
    // The green of the graph's own pixel (x, y).
    static int GraphGreen(int graph, int x, int y) {
        // Reads byte 1 of a 4-byte pixel in the software image: for (2, 2) with a pitch of 320
        // that is byte 2 * 320 + 8 + 1 = 649.
        GraphRecord* r = GetGraphRecord(graph);
        const MEMIMG& view = r->Draw.SoftImage;
        return view.pixels[static_cast<std::ptrdiff_t>(y) * view.base->pitch + 4 * x + 1];
    }
    // Writes through the const view, because only the view is const and not the pixels it points
    // at; used to mark a pixel that a new conversion would overwrite.
    static void SetGraphGreen(int graph, int x, int y, int value) {
        GraphRecord* r = GetGraphRecord(graph);
        const MEMIMG& view = r->Draw.SoftImage;
        view.pixels[static_cast<std::ptrdiff_t>(y) * view.base->pitch + 4 * x + 1] = static_cast<std::uint8_t>(value);
    }
};

// 33333 is a thirtieth of a second in microseconds, truncated.
TEST_F(MovieGraphTest, AMovieFileLoadsAsAGraphThatShowsItsCurrentFrame) {
    WriteFile("clip.ogv", Clip(30, false, -1, false, 80, 64));
    const int graph = LoadGraphFromFileWithParams(u"clip.ogv", 0, 0, 0);
    ASSERT_GT(graph, 0);
    int width = 0, height = 0;
    GetGraphDimensions(graph, &width, &height);
    EXPECT_EQ(width, 80);
    EXPECT_EQ(height, 64);
    EXPECT_EQ(GetGraphMovieTotalFrames(graph), 30);
    EXPECT_EQ(GetGraphMovieFrameTime(graph), 33333);
    EXPECT_EQ(GetGraphMoviePlayState(graph), 0);
    // Drawing converts the current frame into the graph's image, so the pixel is read only after a
    // draw.
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_EQ(FrameOfGrey(GraphGreen(graph, 2, 2)), 0);

    EXPECT_EQ(PlayGraphMovie(graph, 1, 0), 0);
    EXPECT_EQ(GetGraphMoviePlayState(graph), 1);
    g_now += 200000;  // frame 6
    DrawGraphAt(0, 0, graph, 0);
    EXPECT_EQ(FrameOfGrey(GraphGreen(graph, 2, 2)), 6);
    EXPECT_EQ(GetGraphMoviePosition(graph), 200);
    EXPECT_EQ(PauseGraphMovie(graph), 0);
    EXPECT_EQ(GetGraphMoviePlayState(graph), 0);
    // 500 ms is 500000 / 33333 = frame 15, shown at the next draw although the movie is paused.
    EXPECT_EQ(SeekGraphMovie(graph, 500), 0);
    DrawGraphAt(0, 0, graph, 0);
    EXPECT_EQ(FrameOfGrey(GraphGreen(graph, 2, 2)), 15);
    // Speed and volume are only checked to be accepted.
    EXPECT_EQ(SetGraphMovieSpeedRate(graph, 0.5), 0);
    EXPECT_EQ(SetGraphMovieVolume(graph, 5000), 0);
    // The movie goes with its graph.
    EXPECT_EQ(HandleManageArray[HandleType_Movie].Count, 1);
    // Releasing the graph deletes its movie handle too, and the graph handle then answers -1.
    EXPECT_EQ(ReleaseGraphHandle(graph), 0);
    EXPECT_EQ(HandleManageArray[HandleType_Movie].Count, 0);
    EXPECT_EQ(GetGraphMoviePlayState(graph), -1);
}

TEST_F(MovieGraphTest, DrawingTwiceInOneFrameConvertsOnce) {
    const Bytes clip = Clip(30);
    const int graph = CreateGraphFromMemoryImage(clip.data(), clip.size(), nullptr, 0, 0, 0);
    ASSERT_GT(graph, 0);
    PlayGraphMovie(graph, 1, 0);
    g_now += 100000;
    DrawGraphAt(0, 0, graph, 0);
    // 100000 / 33333 gives frame 3.
    EXPECT_EQ(FrameOfGrey(GraphGreen(graph, 2, 2)), 3);
    SetGraphGreen(graph, 2, 2, 7);  // a mark that a second conversion would overwrite
    // The clock has not moved, so there is no new frame to convert and the mark stays.
    DrawGraphAt(10, 10, graph, 0);
    EXPECT_EQ(GraphGreen(graph, 2, 2), 7);
    // At 200000 us the frame changes to 6, and the draw converts again over the mark.
    g_now += 100000;
    DrawGraphAt(0, 0, graph, 0);
    EXPECT_EQ(FrameOfGrey(GraphGreen(graph, 2, 2)), 6);
    ReleaseGraphHandle(graph);  // the movie reads the image until then
}

TEST_F(MovieGraphTest, ASideBySideMovieGivesAGraphOfItsLeftHalf) {
    // 641 pixels wide: the left half is 641 / 2 = 320 wide with the odd column dropped, while the
    // plain load of the same bytes keeps all 641.
    const Bytes clip = Clip(3, false, -1, false, 641, 48, true);
    const int graph = CreateGraphFromMemoryImage(clip.data(), clip.size(), nullptr, 0, 0, 0);
    ASSERT_GT(graph, 0);
    // Side-by-side alpha is the first open word of the graph-loading request.
    GraphCreateRequest request;
    InitGraphCreateRequest(&request);
    request.Load.MovieOpen.Words[0] = 1;
    request.MemoryImage = clip.data();
    request.MemorySize = clip.size();
    const int halves = CreateGraphWithParams(&request, 0, 0);
    ASSERT_GT(halves, 0);
    int width = 0, height = 0;
    GetGraphDimensions(halves, &width, &height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 48);
    GetGraphDimensions(graph, &width, &height);
    EXPECT_EQ(width, 641);
    // Drawn with the transparency flag set.
    EXPECT_EQ(DrawGraphAt(0, 0, halves, 1), 0);
    EXPECT_EQ(FrameOfGrey(GraphGreen(halves, 2, 2)), 0);
    ReleaseGraphHandle(halves);
    ReleaseGraphHandle(graph);
}

TEST_F(MovieGraphTest, TheCallsThroughAGraphWithoutAMovie) {
    // A plain graph answers 0 to the movie calls; once it is released they answer -1.
    const int plain = CreatePlainGraph(8, 8, 0);
    ASSERT_GT(plain, 0);
    EXPECT_EQ(GetGraphMoviePlayState(plain), 0);
    EXPECT_EQ(PlayGraphMovie(plain, 1, 0), 0);
    EXPECT_EQ(GetGraphMovieTotalFrames(plain), 0);
    EXPECT_EQ(GetGraphMovieFrameTime(plain), 0);
    ReleaseGraphHandle(plain);
    EXPECT_EQ(GetGraphMoviePlayState(plain), -1);
    EXPECT_EQ(SeekGraphMovie(plain, 0), -1);
}

}  // namespace
