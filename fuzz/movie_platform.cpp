// Fuzz target: bytes written to a movie file and opened through the movie layer (Theora first, then the media reader), then frames by the clock, seeks and the loop.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Library/Main/DxHandle.h"
#include "Library/Main/Windows/Movie/DxMovieWin.h"
#include "tools/movie/MovieLayers.h"

namespace {

std::uint64_t g_now = 1000000;
std::uint64_t Clock() { return g_now; }

// The layers a movie needs, once, with the hand-moved clock.
int StartOnce() {
    MovieTools::StartHeadlessMovieLayers();
    RaZod::Movie_SetClockFunction(Clock);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int started = StartOnce();
    (void)started;
    static const std::string path = "/tmp/razod_fuzz_movie_platform_" + std::to_string(getpid()) + ".mp4";
    static const std::u16string wide(path.begin(), path.end());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    if (!written) return 0;
    int width = 0, height = 0;
    const int movie = RaZod::OpenMovieHandle(-1, nullptr, wide.c_str(), nullptr, 0, &width, &height, 0, 0);
    if (movie != -1) {
        if (width < 1 || height < 1) __builtin_trap();
        const int frames = RaZod::GetMovieFrameCount(movie);
        RaZod::PlayMovie(movie, 3, 0);  // looping, so that a wrap seeks back
        for (int i = 0; i < 8; ++i) {
            g_now += 150000;
            RaZod::UpdateMovieFrame(movie);
        }
        RaZod::SeekMovie(movie, 0);
        RaZod::SeekMovie(movie, 500);
        if (frames > 0) RaZod::SeekMovie(movie, static_cast<int>(RaZod::GetMovieFrameDuration(movie) * (frames - 1) / 1000));
        RaZod::UpdateMovieFrame(movie);
        RaZod::PauseMovie(movie, 0);
        RaZod::UpdateMovieFrame(movie);
        RaZod::Handle_Delete(movie, 0, 0);
    }
    std::remove(path.c_str());
    return 0;
}
