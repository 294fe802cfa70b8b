// movie_play: plays a movie file on a graph through the library's movie layer and software renderer, with its sound.
//
//   movie_play [--via directshow] FILE [SECONDS]
//
// --via directshow refuses the media reader, so that a file the library's Theora decoder does not take plays
// through the filter graph (then "decoder directshow" is printed before the pictures).
// Prints "frames N size WxH duration D ms sound yes|no", then draws the movie graph 60 times a second for
// SECONDS (default: the movie's length), and on while the movie still plays (a loaded machine may start its
// playback late; at most a minute), and prints how many different pictures it drew.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxSoundConvert.h"
#include "Library/Main/DxSoundHandle.h"
#include "Library/Main/DxSoundSystem.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Library/Main/Windows/Movie/DxMovieWin.h"

using namespace RaZod;

namespace {

// A hash of the screen's first rows: tells the pictures apart.
std::uint64_t ScreenHash(int width, int height) {
    const MEMIMG& screen = GraphicsSys.MainScreenImage;
    std::uint64_t h = 1469598103934665603ULL;
    for (int y = 0; y < height && y < screen.height; ++y) {
        const std::uint8_t* row = screen.pixels + static_cast<std::ptrdiff_t>(y) * screen.base->pitch;
        for (int x = 0; x < width * 4 && x < screen.width * 4; ++x) h = (h ^ row[x]) * 1099511628211ULL;
    }
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    bool viaGraph = false;
    if (argc >= 3 && std::string(argv[1]) == "--via") {
        if (std::string(argv[2]) != "directshow") {
            std::fprintf(stderr, "movie_play: unknown decoder %s\n", argv[2]);
            return 2;
        }
        viaGraph = true;
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: movie_play [--via directshow] FILE [SECONDS]\n");
        return 2;
    }
    double seconds = -1.0;
    if (argc == 3) {
        char* end = nullptr;
        seconds = std::strtod(argv[2], &end);
        if (end == argv[2] || *end != '\0' || !(seconds >= 0.0) || seconds > 86400.0) {
            std::fprintf(stderr, "movie_play: SECONDS must be a number of 0 or more\n");
            return 2;
        }
    }
    WinAPI_EnsureLoaded();
    SetNarrowCharCodeFormat(DX_CHARCODEFORMAT_UTF8);
    ASyncLoad_Initialize(System_GetCurrentThreadId());
    BaseImage_Initialize();
    WindowData.ProcessorCount = 2;  // no window pumps: the sound timer thread refills the streams
    StartSoundConversionSystem();
    StartSoundSystem();
    StartMovieSystem();
    Movie_Platform_SetRefuseMediaFoundation(viaGraph ? 1 : 0);
    GraphicsSys.SoftwareRequest = 1;
    GraphicsSys.ColorBitDepth = 32;
    if (StartGraphicsSystem() != 0) {
        std::fprintf(stderr, "movie_play: the software renderer does not start\n");
        return 1;
    }
    std::u16string name;
    {
        const int size = Char_ConvertString(argv[1], -1, DX_CHARCODEFORMAT_UTF8, nullptr, CHAR_MEASURE_SIZE,
                                            Char_GetWideCodeFormat());
        name.resize(static_cast<std::size_t>(size > 0 ? size : 2) / 2 + 1);
        Char_ConvertString(argv[1], -1, DX_CHARCODEFORMAT_UTF8, name.data(),
                           static_cast<std::uint32_t>(name.size() * 2), Char_GetWideCodeFormat());
    }
    int result = 0;
    const int graph = LoadGraphFromFileWithParams(name.c_str(), 0, 0, 0);
    GraphRecord* record = graph > 0 ? GetGraphRecord(graph) : nullptr;
    MovieHandleRecord* movie =
        record != nullptr && record->Image->MovieHandle != -1 ? GetMovieRecord(record->Image->MovieHandle) : nullptr;
    if (movie == nullptr) {
        std::fprintf(stderr, "movie_play: %s cannot be opened as a movie\n", argv[1]);
        result = 1;
    } else {
        const int frames = GetGraphMovieTotalFrames(graph);
        const int duration = static_cast<int>(GetGraphMovieFrameTime(graph) * frames / 1000);
        std::printf("frames %d size %dx%d duration %d ms sound %s\n", frames, movie->Width, movie->Height, duration,
                    movie->SoundHandle != -1 ? "yes" : "no");
        if (movie->DShowGraph != nullptr) std::printf("decoder directshow\n");
        std::fflush(stdout);
        const int length = seconds < 0.0 ? duration : static_cast<int>(seconds * 1000.0);
        std::set<std::uint64_t> pictures;
        PlayGraphMovie(graph, 1, 0);
        const int start = System_GetTickMilliseconds();
        constexpr int kLimitMilliseconds = 60000;
        for (;;) {
            const int elapsed = System_GetTickMilliseconds() - start;
            if (elapsed >= kLimitMilliseconds || (elapsed >= length && GetGraphMoviePlayState(graph) != 1)) break;
            DrawGraphAt(0, 0, graph, 0);
            pictures.insert(ScreenHash(record->Width, record->Height));
            System_Sleep(16);
        }
        std::printf("pictures %zu\n", pictures.size());
        ReleaseGraphHandle(graph);
    }
    ShutDownGraphicsSystem();
    EndMovieSystem();
    ShutdownSoundSystem();
    EndSoundConversionSystem();
    return result;
}
