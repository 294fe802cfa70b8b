// Movies through the filter graph and the movie renderer, with the media reader refused: size, frames, the
// pictures the media reader gives, seeking, volume and the end of the movie.
#include "tests/library/movie/MovieTestSupport.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "Library/Main/Windows/Movie/DxMovieWinDShow.h"

using namespace MovieTestSupport;
using namespace RaZod;

namespace {

using Picture = std::vector<std::uint8_t>;

Picture Copy(const BASEIMAGE* image) {
    Picture out;
    for (int y = 0; y < image->height; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(image->pixels) + static_cast<std::ptrdiff_t>(y) * image->pitch;
        out.insert(out.end(), row, row + image->width * 4);
    }
    return out;
}

// How far the graph's picture is from the media reader's: the largest difference of a grey pixel's channels,
// and the mean over all colour channels. The renderer converts with the image layer's full-range YUV
// conversion, the media reader's path with the video range (16-235): the reader's values are taken back to full
// range first (exact for greys; saturated colours clip differently).
struct Distance {
    int GreyWorst = 256;
    double Mean = 256.0;
};
Distance Difference(const Picture& graph, const Picture& reader) {
    Distance d;
    if (graph.size() != reader.size() || graph.empty()) return d;
    d.GreyWorst = 0;
    double sum = 0;
    for (std::size_t i = 0; i < graph.size(); i += 4) {
        const bool grey = reader[i] == reader[i + 1] && reader[i + 1] == reader[i + 2];
        for (std::size_t c = i; c < i + 3; ++c) {
            const int diff = std::abs(graph[c] - static_cast<int>(reader[c] / 1.164 + 16 + 0.5));
            sum += diff;
            if (grey) d.GreyWorst = std::max(d.GreyWorst, diff);
        }
    }
    d.Mean = sum / (static_cast<double>(graph.size()) / 4 * 3);
    return d;
}
#define EXPECT_SAME_PICTURE(graph, reader)              \
    do {                                               \
        const Distance d = Difference(graph, reader);  \
        EXPECT_LE(d.GreyWorst, 2);                     \
        EXPECT_LE(d.Mean, 2.0);                        \
    } while (0)

// Waits (minutes at most) until the renderer has a new frame, then takes it into the record.
bool NextFrame(MovieHandleRecord* m) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!m->DShowRenderer->NewFrame.load()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return MovieDShow_Update(m) == 0;
}

class MovieDirectShowTest : public MovieTest {
protected:
    void TearDown() override {
        Movie_Platform_SetRefuseMediaFoundation(0);
        MovieTest::TearDown();
    }
    static int Open(const char16_t* name, int* width = nullptr, int* height = nullptr) {
        return OpenMovieHandle(-1, nullptr, name, nullptr, 0, width, height, 0, 0);
    }
};

}  // namespace

TEST_F(MovieDirectShowTest, AClipPlaysThroughTheGraphAsThroughTheMediaReader) {
    MovieTools::MovieWriteOptions o;
    o.width = 80;
    o.height = 48;
    o.frames = 25;
    o.fps = 25;
    ASSERT_TRUE(MovieTools::WriteMovieFile("graph.mp4", o));

    // The media reader's first and last pictures.
    UseFakeClock();
    int movie = Open(u"graph.mp4");
    ASSERT_NE(movie, -1);
    MovieHandleRecord* m = GetMovieRecord(movie);
    ASSERT_NE(m->MfReader, nullptr);
    const Picture first = Copy(m->CurrentImage);
    PlayMovie(movie, 1, 0);
    g_now += 960000;
    UpdateMovieFrame(movie);
    ASSERT_EQ(m->MfCurrentFrame, 24);
    const Picture last = Copy(m->CurrentImage);
    ASSERT_EQ(Handle_Delete(movie, 0, 0), 0);
    Movie_SetClockFunction(nullptr);

    Movie_Platform_SetRefuseMediaFoundation(1);
    int width = 0, height = 0;
    movie = Open(u"graph.mp4", &width, &height);
    ASSERT_NE(movie, -1);
    m = GetMovieRecord(movie);
    ASSERT_NE(m->DShowGraph, nullptr);
    EXPECT_EQ(m->MfReader, nullptr);
    EXPECT_EQ(width, 80);
    EXPECT_EQ(height, 48);
    EXPECT_EQ(GetMovieFrameCount(movie), 25);
    EXPECT_EQ(MovieDShow_GetFrameTime(m), 400000);
    EXPECT_EQ(m->StopPosition, 10000000);

    // Paused, the graph shows the picture where it stands.
    ASSERT_EQ(MovieDShow_Pause(m), 0);
    ASSERT_TRUE(NextFrame(m));
    EXPECT_SAME_PICTURE(Copy(m->CurrentImage), first);
    EXPECT_EQ(MovieDShow_GetPlayTime(m), 0);
    ASSERT_EQ(MovieDShow_SeekFrame(m, 24), 0);
    ASSERT_TRUE(NextFrame(m));
    EXPECT_SAME_PICTURE(Copy(m->CurrentImage), last);
    EXPECT_EQ(MovieDShow_GetPlayTime(m), 960);
    EXPECT_EQ(MovieDShow_SetVolume(m, 5000), 0);

    // Played from there it comes to its end: paused and reported as not playing, at the stop position.
    ASSERT_EQ(PlayMovie(movie, 1, 0), 0);
    EXPECT_EQ(GetMoviePlayState(movie), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (GetMoviePlayState(movie) == 1 && std::chrono::steady_clock::now() < deadline) {
        UpdateMovieFrame(movie);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(GetMoviePlayState(movie), 0);
    EXPECT_EQ(m->NotRunning, 1);
    EXPECT_EQ(MovieDShow_GetPlayTime(m), 1000);

    // A seek back to the start shows the first picture again.
    ASSERT_EQ(MovieDShow_SeekTime(m, 0), 0);
    ASSERT_TRUE(NextFrame(m));
    EXPECT_SAME_PICTURE(Copy(m->CurrentImage), first);
    EXPECT_EQ(Handle_Delete(movie, 0, 0), 0);
}

// A WAVE file of a second of 8-bit silence.
Bytes SilentWave() {
    const std::uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                     1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0, 'd', 'a', 't', 'a',
                                     0x40, 0x1F, 0, 0};
    Bytes w(sizeof header + 8000, 0x80);
    std::copy(std::begin(header), std::end(header), w.begin());
    const std::uint32_t riff = static_cast<std::uint32_t>(w.size() - 8);
    for (int i = 0; i < 4; ++i) w[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
    return w;
}

TEST_F(MovieDirectShowTest, AFileWithoutAPictureForTheRendererFailsWithItsMessage) {
    Movie_Platform_SetRefuseMediaFoundation(1);
    WriteFile("junk.mp4", Bytes(4096, 0x37));
    EXPECT_EQ(Open(u"junk.mp4"), -1);
    EXPECT_EQ(LogCount(u"Movie File Open Error : junk.mp4"), 1u);
    // The graph renders a sound-only file's sound, but without a picture there is no movie.
    WriteFile("sound.wav", SilentWave());
    EXPECT_EQ(Open(u"sound.wav"), -1);
    EXPECT_EQ(LogCount(u"Movie File Open Error : sound.wav"), 1u);
}
