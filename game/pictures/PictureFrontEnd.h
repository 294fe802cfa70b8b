// The calls the picture layer makes into the library's files, graphs and movies, gathered in one table.
//
// Every entry starts as the library's own call (ResetPictureFrontEnd puts them back); tests put recording
// fakes in their place. The last three entries reach other parts of the game rather than the library:
// `MaskLayerActive`, `ScreenTone` and `DrawMessageText` (the message renderer, empty until it exists: a string
// picture then draws nothing). PlayGraphMovie answers -1 for a graph without a movie. Results follow the library's: 0 or a handle on
// success, -1 on failure, except OpenFileHandle, which answers 0 when the file cannot be opened.
// Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Game {

struct FormattedText;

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
    std::function<int(int graph, double rate)> SetGraphMovieSpeedRate;
    std::function<std::int64_t(int graph)> GetGraphMovieFrameTime;  // microseconds per frame
    std::function<int(int graph)> GetGraphMovieTotalFrames;
    std::function<int(int graph)> GetGraphMoviePosition;  // milliseconds
    std::function<int(int graph)> GetGraphMoviePlayState;  // 1 playing, 0 stopped or no movie, -1 bad graph

    // Private copies of images and their filters.
    std::function<int(int width, int height, int alphaFlag)> CreateDrawableGraph;
    // Whether a hardware renderer draws (alpha draw targets need one). Empty: taken as running.
    std::function<bool()> IsHardwareRenderingActive;
    std::function<int()> GetDrawTargetHandle;
    std::function<int(int handle)> SetDrawTarget;
    std::function<int(int x, int y, int graph, int trans)> DrawGraphAt;
    // A filter of the graph filter kinds in place, its int parameters in the kind's order.
    std::function<int(int graph, int kind, const std::vector<int>& params)> ApplyGraphFilter;
    // Reloading images.
    std::function<int(const char* path, int graph, int mirrorX)> RefillGraphFromImageFile;
    std::function<int(int softImage)> CreateGraphFromSoftImage;

    // Draw state and drawing (coordinates in output pixels).
    std::function<int(int mode, int param)> SetDrawingBlendMode;
    std::function<int(int red, int green, int blue)> SetDrawColorModulation;
    std::function<int(int mode)> SetTextureFilterMode;
    std::function<int(int flag)> EnableMaskScreen;
    std::function<std::uint32_t(int red, int green, int blue)> MakeScreenColorCode;
    std::function<int(int x1, int y1, int x2, int y2, int graph, int trans)> DrawGraphStretched;
    std::function<int(float x, float y, double rate, double angle, int graph, int trans, int mirrorX, int mirrorY)>
        DrawGraphRotatedF;
    std::function<int(int x, int y, int cx, int cy, float rateX, float rateY, float angle, int graph, int trans,
                      int mirrorX, int mirrorY)>
        DrawGraphRotatedAboutPointFast;
    // Corners top-left, top-right, bottom-right, bottom-left.
    std::function<int(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                      int trans)>
        DrawGraphToQuad;
    std::function<int(int x1, int y1, int x2, int y2, int originX, int originY, double rate, double angle, int graph,
                      int trans)>
        DrawGraphTiled;
    std::function<int(int x1, int y1, int x2, int y2, std::uint32_t color, int fill)> DrawBoxShape;
    std::function<int(int x1, int y1, int x2, int y2, std::uint32_t color, int thickness)> DrawLineSegment;
    std::function<int(int cx, int cy, int rx, int ry, std::uint32_t color, int fill, int thickness)> DrawOvalShape;
    std::function<int(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fill)>
        DrawTriangleShape;

    // Other parts of the game.
    // 1 while a transition mask is in use (the mask layer's flag); the pictures then switch the mask screen per
    // picture.
    std::function<int()> MaskLayerActive;
    // The screen's colour tone, red, green, blue (each -255..255): the live screen state's.
    std::function<std::array<int, 3>()> ScreenTone;
    // Lays out and draws a string picture's text (flags 1 draws) at the text's draw position, scaled and turned
    // by `angle` radians about it. Empty until the message renderer exists.
    std::function<void(FormattedText& text, double scaleX, double scaleY, int flags, double angle)> DrawMessageText;
    // Redraws the mask screen from the mask layer's recorded operations.
    std::function<void()> RebuildMaskScreen;
    // The in-game error report with its save flush (ReportError). The report box can reset the game, which
    // clears the picture table (see PictureTableGeneration).
    std::function<void(const std::string& line1, const std::string& line2, const std::string& line3)> Report;
};

extern PictureFrontEndCalls PictureFrontEnd;

// Puts the library's own calls back into every entry.
void ResetPictureFrontEnd();

}  // namespace Game
