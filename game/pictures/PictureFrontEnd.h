// The calls the picture layer makes into the library's files, graphs and movies, gathered in one table.
// Drawing and the draw state are direct library calls (PictureDraw.cpp).
//
// Every entry starts as the library's own call (ResetPictureFrontEnd puts them back); tests put recording
// fakes in their place. The last entry reaches another part of the game rather than the library; the pictures'
// error reports call ReportError directly.
// PlayGraphMovie answers -1 for a graph without a movie. Results follow the library's: 0 or a handle on
// success, -1 on failure, except OpenFileHandle, which answers 0 when the file cannot be opened.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>
#include "game/shell/ServiceEntries.h"

namespace Game {

struct PictureFrontEndCalls {
    Required<int(const char* path, int asyncRead)> OpenFileHandle;
    Required<std::int64_t(void* destination, std::size_t bytes, int file)> ReadFileHandle;
    Required<std::int64_t(const char* path)> GetFileSizeByPath;
    Required<int(int file)> CloseFileHandle;

    Required<int(const char* path, int flag)> LoadGraphFromFileSimple;
    Required<int(const void* image, std::size_t size, const void* alphaImage, std::size_t alphaSize,
                      int firstLoadOption, int mirrorX)> CreateGraphFromMemoryImage;
    Required<int(int x, int y, int width, int height, int sourceGraph)> CreateGraphFromRegion;
    Required<int(int handle)> ReleaseGraphHandle;
    Required<int(int graph, int* width, int* height)> GetGraphDimensions;
    Required<int()> CountGraphHandles;

    Required<int(int graph, int playType, int resume)> PlayGraphMovie;
    Required<int(int graph)> PauseGraphMovie;
    Required<int(int graph, int milliseconds)> SeekGraphMovie;
    Required<int(int volume, int graph)> SetGraphMovieVolume;  // volume 0..10000 first
    Required<int(int graph, double rate)> SetGraphMovieSpeedRate;
    Required<std::int64_t(int graph)> GetGraphMovieFrameTime;  // microseconds per frame
    Required<int(int graph)> GetGraphMovieTotalFrames;
    Required<int(int graph)> GetGraphMoviePosition;  // milliseconds
    Required<int(int graph)> GetGraphMoviePlayState;  // 1 playing, 0 stopped or no movie, -1 bad graph

    // Private copies of images and their filters.
    Required<int(int width, int height, int alphaFlag)> CreateDrawableGraph;
    // Whether a hardware renderer draws (alpha draw targets need one). Empty: taken as running.
    Required<bool()> IsHardwareRenderingActive;
    Required<int()> GetDrawTargetHandle;
    Required<int(int handle)> SetDrawTarget;
    Required<int(int x, int y, int graph, int trans)> DrawGraphAt;
    // A filter of the graph filter kinds in place, its int parameters in the kind's order.
    Required<int(int graph, int kind, const std::vector<int>& params)> ApplyGraphFilter;
    // Reloading images.
    Required<int(const char* path, int graph, int mirrorX)> RefillGraphFromImageFile;
    Required<int(int softImage)> CreateGraphFromSoftImage;

    // Other parts of the game.
    // Redraws the mask screen from the mask layer's recorded operations.
    Required<void()> RebuildMaskScreen;

    // Each entry by name, for the start check.
    template <class V>
    void VisitEntries(V&& visit) {
        visit("OpenFileHandle", OpenFileHandle);
        visit("ReadFileHandle", ReadFileHandle);
        visit("GetFileSizeByPath", GetFileSizeByPath);
        visit("CloseFileHandle", CloseFileHandle);
        visit("LoadGraphFromFileSimple", LoadGraphFromFileSimple);
        visit("CreateGraphFromMemoryImage", CreateGraphFromMemoryImage);
        visit("CreateGraphFromRegion", CreateGraphFromRegion);
        visit("ReleaseGraphHandle", ReleaseGraphHandle);
        visit("GetGraphDimensions", GetGraphDimensions);
        visit("CountGraphHandles", CountGraphHandles);
        visit("PlayGraphMovie", PlayGraphMovie);
        visit("PauseGraphMovie", PauseGraphMovie);
        visit("SeekGraphMovie", SeekGraphMovie);
        visit("SetGraphMovieVolume", SetGraphMovieVolume);
        visit("SetGraphMovieSpeedRate", SetGraphMovieSpeedRate);
        visit("GetGraphMovieFrameTime", GetGraphMovieFrameTime);
        visit("GetGraphMovieTotalFrames", GetGraphMovieTotalFrames);
        visit("GetGraphMoviePosition", GetGraphMoviePosition);
        visit("GetGraphMoviePlayState", GetGraphMoviePlayState);
        visit("CreateDrawableGraph", CreateDrawableGraph);
        visit("IsHardwareRenderingActive", IsHardwareRenderingActive);
        visit("GetDrawTargetHandle", GetDrawTargetHandle);
        visit("SetDrawTarget", SetDrawTarget);
        visit("DrawGraphAt", DrawGraphAt);
        visit("ApplyGraphFilter", ApplyGraphFilter);
        visit("RefillGraphFromImageFile", RefillGraphFromImageFile);
        visit("CreateGraphFromSoftImage", CreateGraphFromSoftImage);
        visit("RebuildMaskScreen", RebuildMaskScreen);
    }
};

extern PictureFrontEndCalls PictureFrontEnd;

// Puts the library's own calls back into every entry.
void ResetPictureFrontEnd();

}  // namespace Game
