// Test support: one frame of a small clip (Ogg Theora, or MP4 through the media reader) shown by a movie graph on
// the running back end, against the decoder's own conversion of the same frame to XRGB (what the software renderer
// shows).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxUseCLibOgg.h"
#include "Library/Main/Windows/Movie/DxMovieWin.h"
#include "tools/movie/MovieWriter.h"

namespace TestSupport {

struct MovieFrameResult {
    bool OnDevice = false;  // the graph is a draw target: the YUV filter converts the plane graphs into it
    int Worst = 255;      // the largest channel difference from the decoder's XRGB conversion
    int WorstX = -1, WorstY = -1;
    int Grey = -1;        // green of a pixel in the frame's flat grey part
    int BarBlue = -1;     // blue of a pixel in the frame's coloured bar
};

// Opens the writer's 64 x 48 clip as a movie graph (Ogg Theora from memory, or with `mp4` an MP4 file of that
// name), draws it once (which brings frame 0 into the graph) and compares the graph's pixels with the decoder's
// XRGB image of that frame.
inline MovieFrameResult ShowFirstMovieFrame(const char16_t* mp4 = nullptr) {
    using namespace RaZod;
    MovieFrameResult out;
    MovieTools::MovieWriteOptions options;
    options.frames = 3;
    options.sound = false;
    std::vector<std::uint8_t> clip;
    int graph = -1;
    if (mp4 != nullptr) {
        const std::u16string wide(mp4);
        EXPECT_TRUE(MovieTools::WriteMovieFile(std::string(wide.begin(), wide.end()), options));
        graph = LoadGraphFromFileWithParams(mp4, 0, 0, 0);
    } else {
        clip = MovieTools::WriteMovie(options);
        EXPECT_FALSE(clip.empty());
        graph = CreateGraphFromMemoryImage(clip.data(), clip.size(), nullptr, 0, 0, 0);
    }
    EXPECT_GE(graph, 0);
    if (graph < 0) return out;
    EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    GraphRecord* r = GetGraphRecord(graph);
    MovieHandleRecord* m = r != nullptr && r->Image != nullptr ? GetMovieRecord(r->Image->MovieHandle) : nullptr;
    EXPECT_NE(m, nullptr);
    if (m == nullptr || (mp4 == nullptr) != (m->TheoraFlag != 0)) {
        ReleaseGraphHandle(graph);
        return out;
    }
    const BASEIMAGE* reference = nullptr;
    if (mp4 == nullptr) {
        out.OnDevice = r->Image->Format.DrawTarget != 0 && Movie_Theora_GetYGraph(m->Theora) != -1;
        reference = Movie_Theora_GetRgbImage(m->Theora);
    } else {
        out.OnDevice = r->Image->Format.DrawTarget != 0 && m->YPlaneGraph != -1;
        EXPECT_EQ(Movie_MF_DecodeFrame(m, 1, 0, 0), 0);
        reference = &m->FrameImage;
    }
    BASEIMAGE shown{};
    EXPECT_EQ(ReadGraphRegionToBaseImage(graph, &shown, nullptr), 0);
    EXPECT_EQ(shown.width, options.width);
    EXPECT_EQ(shown.height, options.height);
    if (reference != nullptr && shown.pixels != nullptr) {
        out.Worst = 0;
        auto at = [](const BASEIMAGE* image, int x, int y, int c) {
            return static_cast<const std::uint8_t*>(image->pixels)[static_cast<std::ptrdiff_t>(y) * image->pitch + 4 * x + c];
        };
        for (int y = 0; y < std::min(shown.height, options.height); ++y)
            for (int x = 0; x < std::min(shown.width, options.width); ++x)
                for (int c = 0; c < 3; ++c) {
                    const int d = std::abs(at(&shown, x, y, c) - at(reference, x, y, c));
                    if (d > out.Worst) out.Worst = d, out.WorstX = x, out.WorstY = y;
                }
        out.Grey = at(&shown, 40, 4, 1);
        out.BarBlue = at(&shown, 2, 40, 0);
    }
    if (shown.pixels != nullptr) ReleaseBaseImage(&shown);
    ReleaseGraphHandle(graph);
    return out;
}

// The frame is the decoder's XRGB conversion within 2 levels, its grey the studio-range level of the writer's
// first frame, and its bar blue (the picture's chroma reached the colour).
inline void ExpectFirstMovieFrame(const MovieFrameResult& r) {
    EXPECT_LE(r.Worst, 2) << "at " << r.WorstX << "," << r.WorstY;
    const int grey = static_cast<int>(1.164 * (MovieTools::MovieFrameLevel(0) - 16) + 0.5);
    EXPECT_NEAR(r.Grey, grey, 2) << "luma 16 is black, as Theora pictures are studio range";
    EXPECT_GT(r.BarBlue, 200);
}

}  // namespace TestSupport
