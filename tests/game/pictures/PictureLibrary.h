// The picture tests' library: the software screen started headless with movies on a silent sound output and a
// movie clock moved by hand, PNG images and Theora clips written into the test's folder, and graphs read back.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/DxSoundHandle.h"
#include "Library/Main/DxSoundConvert.h"
#include "Library/Main/DxSoundSystem.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/Movie/DxMovieWin.h"
#include "tests/common/GraphPixels.h"
#include "tests/common/SoftwareScreen.h"
#include "tests/library/imageload/ImageFileBuilders.h"
#include "tools/movie/MovieWriter.h"
#include "Platform/CompilerWarnings.h"

namespace PictureTests {

using Bytes = std::vector<std::uint8_t>;

// An RGB PNG whose pixel (x, y) is (x, y, 7), each kept to a byte.
inline Bytes GridPng(int width, int height) {
    ImageFileBuilders::PngSpec spec;
    spec.width = width;
    spec.height = height;
    for (int y = 0; y < height; ++y) {
        Bytes row;
        // GCC 12 reports a false overflow (-Wstringop-overflow) inside the inlined standard library code here.
        RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Wstringop-overflow")
        for (int x = 0; x < width; ++x)
            row.insert(row.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7});
        RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
        spec.rows.push_back(row);
    }
    return ImageFileBuilders::Png(spec);
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    const std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WritePng(const std::string& path, int width, int height) { WriteFile(path, GridPng(width, height)); }

// A Theora clip of `frames` frames at 10 frames a second (100 ms each), 64 x 48, silent unless asked.
inline void WriteClip(const std::string& path, int frames = 10, bool sound = false) {
    MovieTools::MovieWriteOptions o;
    o.frames = frames;
    o.fps = 10;
    o.sound = sound;
    o.allKeyFrames = true;
    WriteFile(path, MovieTools::WriteMovie(o));
}

// The graph's size, or (-1, -1) for no graph.
inline std::pair<int, int> GraphSize(int graph) {
    int w = -1, h = -1;
    if (RaZod::GetGraphDimensions(graph, &w, &h) != 0) return {-1, -1};
    return {w, h};
}

inline bool GraphLive(int graph) { return RaZod::GetGraphRecord(graph) != nullptr; }

using TestSupport::GraphRgb;

// Open file handles of the library.
inline int OpenFileCount() { return RaZod::HandleManageArray[RaZod::HandleType_File].Count; }

// The movie the graph plays, or null.
inline RaZod::MovieHandleRecord* MovieOf(int graph) {
    RaZod::GraphRecord* r = RaZod::GetGraphRecord(graph);
    if (r == nullptr || r->Image == nullptr || r->Image->MovieHandle == -1) return nullptr;
    return RaZod::GetMovieRecord(r->Image->MovieHandle);
}

// The volume of the sound of the graph's movie (its first channel), or -1 without one.
inline int MovieSoundVolume(int graph) {
    const RaZod::MovieHandleRecord* m = MovieOf(graph);
    return m == nullptr || m->SoundHandle == -1 ? -1 : RaZod::GetSoundChannelVolume(0, m->SoundHandle);
}

// The movie clock (microseconds), moved by the tests.
inline std::uint64_t MovieNow = 0;
inline std::uint64_t MovieClock() { return MovieNow; }

// Runs the graph's movie past its end: the clock moves on a minute and the movie takes its frames.
inline void RunMoviePastEnd(int graph) {
    MovieNow += 60000000;
    RaZod::GraphRecord* r = RaZod::GetGraphRecord(graph);
    if (r == nullptr || r->Image == nullptr || r->Image->MovieHandle == -1) return;
    RaZod::UpdateMovieFrame(r->Image->MovieHandle);
    RaZod::UpdateMovieFrame(r->Image->MovieHandle);
}

// Starts and stops the library the pictures use: call Start in SetUp (ASSERT it) and Stop in TearDown.
struct PictureLibrary {
    bool Start() {
        RaZod::WinAPI_EnsureLoaded();
        setenv("RAZOD_AUDIO", "null", 1);
        RaZod::SoundWin_SetNullOutputThread(1);
        if (!TestSupport::StartSoftwareScreen()) return false;
        started = true;
        RaZod::StartSoundConversionSystem();
        if (RaZod::StartSoundSystem() != 0 || RaZod::StartMovieSystem() != 0) return false;
        MovieNow = 1000000;
        RaZod::Movie_SetClockFunction(MovieClock);
        return true;
    }
    void Stop() {
        if (!started) return;
        started = false;
        RaZod::Movie_SetClockFunction(nullptr);
        RaZod::ShutDownGraphicsSystem();
        RaZod::EndMovieSystem();
        RaZod::ShutdownSoundSystem();
        RaZod::EndSoundConversionSystem();
        RaZod::ASyncLoad_Terminate();
        unsetenv("RAZOD_AUDIO");
    }
    bool started = false;
};

}  // namespace PictureTests
