// The calls the picture layer makes into the library's files, graphs and movies, gathered in one table.
//
// Every entry starts as the library's own call (ResetPictureFrontEnd puts them back); tests put recording
// fakes in their place. The library has no movie graphs yet: until it does, the movie entries answer as for a
// graph without a movie (play and seek -1, the others 0). Results follow the library's: 0 or a handle on
// success, -1 on failure, except OpenFileHandle, which answers 0 when the file cannot be opened.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Game {

struct PictureFrontEndCalls {
    std::function<int(const char* path, int asyncRead)> OpenFileHandle;
    std::function<std::int64_t(void* destination, std::size_t bytes, int file)> ReadFileHandle;
    std::function<std::int64_t(const char* path)> GetFileSizeByPath;
    std::function<int(int file)> CloseFileHandle;

    std::function<int(const char* path, int flag)> LoadGraphFromFileSimple;
    std::function<int(const void* image, std::size_t size, const void* alphaImage, std::size_t alphaSize,
                      int firstLoadOption, int mirrorX)>
        CreateGraphFromMemoryImage;
    std::function<int(int x, int y, int width, int height, int sourceGraph)> CreateGraphFromRegion;
    std::function<int(int handle)> ReleaseGraphHandle;
    std::function<int(int graph, int* width, int* height)> GetGraphDimensions;
    std::function<int()> CountGraphHandles;

    std::function<int(int graph, int playType, int resume)> PlayGraphMovie;
    std::function<int(int graph)> PauseGraphMovie;
    std::function<int(int graph, int milliseconds)> SeekGraphMovie;
    std::function<int(int volume, int graph)> SetGraphMovieVolume;  // volume 0..10000 first
};

extern PictureFrontEndCalls PictureFrontEnd;

// Puts the library's own calls back into every entry.
void ResetPictureFrontEnd();

}  // namespace Game
