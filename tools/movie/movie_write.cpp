// movie_write: writes a test movie (frames drawn by code, a 440 Hz tone) for the tests and the demo game: Ogg Theora,
// or by OUT's extension MP4 or AVI (MPEG-4 video, AAC) or MPEG (.mpg: MPEG-1 video, MP2).
//
//   movie_write OUT [--width W] [--height H] [--frames N] [--fps N] [--all-keys] [--drop-packet K]
//                   [--side-by-side] [--no-sound]
//
// --side-by-side writes a 641-pixel-wide picture (unless --width says otherwise) whose right half is its alpha.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/movie/MovieWriter.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: movie_write OUT [--width W] [--height H] [--frames N] [--fps N] [--all-keys] "
                     "[--drop-packet K] [--side-by-side] [--no-sound]\n");
        return 2;
    }
    MovieTools::MovieWriteOptions o;
    bool widthGiven = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        auto number = [&](int& target, int low, int high) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || value < low || value > high) return false;
            target = static_cast<int>(value);
            return true;
        };
        bool ok = true;
        if (a == "--width") ok = number(o.width, 2, 4096), widthGiven = true;
        else if (a == "--height") ok = number(o.height, 2, 4096);
        else if (a == "--frames") ok = number(o.frames, 1, 100000);
        else if (a == "--fps") ok = number(o.fps, 1, 240);
        else if (a == "--drop-packet") ok = number(o.droppedPacket, 0, 100000);
        else if (a == "--all-keys") o.allKeyFrames = true;
        else if (a == "--side-by-side") o.sideBySideAlpha = true;
        else if (a == "--no-sound") o.sound = false;
        else ok = false;
        if (!ok) {
            std::fprintf(stderr, "movie_write: bad option %s\n", a.c_str());
            return 2;
        }
    }
    if (o.sideBySideAlpha && !widthGiven) o.width = 641;
    if (!MovieTools::WriteMovieFile(argv[1], o)) {
        std::fprintf(stderr, "movie_write: %s could not be written\n", argv[1]);
        return 1;
    }
    return 0;
}
