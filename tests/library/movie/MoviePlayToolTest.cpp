// movie_play on clips that ffmpeg writes (Theora in Ogg, H.264 in MP4) reports what ffprobe counts.
#include "tests/library/movie/MovieTestSupport.h"

#include <array>
#include <memory>

namespace {

// Runs the command through a shell and returns everything it writes to standard output. The result
// is empty when the pipe cannot be opened, and the skips below rely on empty output.
std::string Output(const std::string& command) {
    std::string out;
    // pclose is the deleter, so the pipe is closed on every return path.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    std::array<char, 256> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) out += buffer.data();
    return out;
}

// ffmpeg writes 1.2 s at 25 frames a second with the given codecs; movie_play must report what ffprobe counts.
void ExpectMoviePlayMatchesFfprobe(const std::string& clip, const std::string& size, const std::string& codecs) {
    // The lavfi testsrc and sine sources give one video track and one audio track. Cutting them at
    // 1.2 s at rate 25 gives the 30 frames that the check at the end expects.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + ":rate=25 -f lavfi "
                           "-i sine=frequency=440:sample_rate=22050 -t 1.2 " + codecs + " " + clip)
                              .c_str()),
              0);
    // -count_frames makes ffprobe decode the stream, so nb_read_frames is a real count. csv=p=0
    // prints bare values, which the sscanf reads as width, height, frames.
    const std::string probe = Output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                     "stream=nb_read_frames,width,height -of csv=p=0 " + clip);
    int width = 0, height = 0, frames = 0;
    ASSERT_EQ(std::sscanf(probe.c_str(), "%d,%d,%d", &width, &height, &frames), 3) << probe;
    const std::string played = Output(std::string(MOVIE_PLAY_PATH) + " " + clip + " 0.5");
    char expected[128];
    // Each frame lasts 40 ms at 25 frames a second, so 30 frames gives "duration 1200 ms".
    std::snprintf(expected, sizeof expected, "frames %d size %dx%d duration %d ms sound yes", frames, width, height,
                  frames * 40);
    EXPECT_NE(played.find(expected), std::string::npos) << played;
    EXPECT_EQ(frames, 30);
}

TEST(MoviePlayTool, ReportsTheFramesAndSizeFfprobeCountsOfAnFfmpegClip) {
    // Output is empty only when the shell finds neither tool.
    if (Output("command -v ffmpeg ffprobe").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    ExpectMoviePlayMatchesFfprobe("ffmpeg_clip.ogv", "176x144", "-c:v libtheora -q:v 5 -c:a libvorbis");
}

TEST(MoviePlayTool, ReportsTheFramesAndSizeFfprobeCountsOfAnH264Clip) {
    if (Output("command -v ffmpeg ffprobe").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    // grep prints nothing when the encoder list has no libx264 line.
    if (Output("ffmpeg -hide_banner -encoders 2>/dev/null | grep libx264").empty())
        GTEST_SKIP() << "ffmpeg has no libx264";
    ExpectMoviePlayMatchesFfprobe("ffmpeg_clip_h264.mp4", "160x120", "-c:v libx264 -pix_fmt yuv420p -c:a aac");
}

}  // namespace

// 30 frames at 25 a second should report 1200 ms when played through the directshow path.
TEST(MoviePlayTool, PlaysAWrittenClipThroughTheFilterGraph) {
    MovieTools::MovieWriteOptions o;
    o.width = 64;
    o.height = 48;
    o.frames = 30;
    o.fps = 25;
    ASSERT_TRUE(MovieTools::WriteMovieFile("tool_graph.mp4", o));
    const std::string played = Output(std::string(MOVIE_PLAY_PATH) + " --via directshow tool_graph.mp4 0.5");
    EXPECT_NE(played.find("frames 30 size 64x48 duration 1200 ms"), std::string::npos) << played;
    EXPECT_NE(played.find("decoder directshow"), std::string::npos) << played;
    int pictures = 0;
    // The number after "pictures " must be greater than 1, so the graph has to deliver more than
    // one picture.
    const std::size_t at = played.find("pictures ");
    ASSERT_NE(at, std::string::npos) << played;
    EXPECT_EQ(std::sscanf(played.c_str() + at, "pictures %d", &pictures), 1);
    EXPECT_GT(pictures, 1);
}
