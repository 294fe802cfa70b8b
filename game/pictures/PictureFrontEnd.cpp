// The picture layer's table of library calls, filled with the library's own.
#include "game/pictures/PictureFrontEnd.h"

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxFile.h"
#include "Library/Main/DxGraphFilter.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "game/screen/MaskLayer.h"

namespace Game {

namespace {

// Builds a new table whose every entry is a lambda forwarding to the library function of the same
// name, so each call gives a complete, independent set. Both the global's first value and
// ResetPictureFrontEnd take it from here.
PictureFrontEndCalls LibraryCalls() {
    PictureFrontEndCalls calls;
    calls.OpenFileHandle = [](const char* path, int asyncRead) { return RaZod::OpenFileHandle(path, asyncRead); };
    calls.ReadFileHandle = [](void* destination, std::size_t bytes, int file) {
        return RaZod::ReadFileHandle(destination, bytes, file);
    };
    calls.GetFileSizeByPath = [](const char* path) { return RaZod::GetFileSizeByPath(path); };
    calls.CloseFileHandle = [](int file) { return RaZod::CloseFileHandle(file); };
    calls.LoadGraphFromFileSimple = [](const char* path, int flag) { return RaZod::LoadGraphFromFileSimple(path, flag); };
    calls.CreateGraphFromMemoryImage = [](const void* image, std::size_t size, const void* alphaImage,
                                          std::size_t alphaSize, int firstLoadOption, int mirrorX) {
        return RaZod::CreateGraphFromMemoryImage(image, size, alphaImage, alphaSize, firstLoadOption, mirrorX);
    };
    calls.CreateGraphFromRegion = [](int x, int y, int width, int height, int source) {
        return RaZod::CreateGraphFromRegion(x, y, width, height, source);
    };
    calls.ReleaseGraphHandle = [](int handle) { return RaZod::ReleaseGraphHandle(handle); };
    calls.GetGraphDimensions = [](int graph, int* width, int* height) {
        return RaZod::GetGraphDimensions(graph, width, height);
    };
    calls.CountGraphHandles = [] { return RaZod::CountGraphHandles(); };
    // The pictures tell a movie from a still image by PlayGraphMovie's -1, where the library answers 0 for a
    // graph without a movie: such a graph (no frame count) answers -1 here without being touched.
    calls.PlayGraphMovie = [](int graph, int playType, int resume) {
        if (RaZod::GetGraphMovieTotalFrames(graph) == 0) return -1;
        return RaZod::PlayGraphMovie(graph, playType, resume);
    };
    calls.PauseGraphMovie = [](int graph) { return RaZod::PauseGraphMovie(graph); };
    calls.SeekGraphMovie = [](int graph, int milliseconds) { return RaZod::SeekGraphMovie(graph, milliseconds); };
    // The table's entry takes the volume first and the graph second, while the library takes the
    // graph first. This lambda swaps them, so callers of the table keep the (volume, graph) order
    // declared in the header.
    calls.SetGraphMovieVolume = [](int volume, int graph) { return RaZod::SetGraphMovieVolume(graph, volume); };
    calls.SetGraphMovieSpeedRate = [](int graph, double rate) { return RaZod::SetGraphMovieSpeedRate(graph, rate); };
    calls.GetGraphMovieFrameTime = [](int graph) { return RaZod::GetGraphMovieFrameTime(graph); };
    calls.GetGraphMovieTotalFrames = [](int graph) { return RaZod::GetGraphMovieTotalFrames(graph); };
    calls.GetGraphMoviePosition = [](int graph) { return RaZod::GetGraphMoviePosition(graph); };
    calls.GetGraphMoviePlayState = [](int graph) { return RaZod::GetGraphMoviePlayState(graph); };

    calls.CreateDrawableGraph = [](int w, int h, int alpha) { return RaZod::CreateDrawableGraph(w, h, alpha); };
    // The library answers an int. Any nonzero answer becomes true, so callers of the table only
    // ever see a bool.
    calls.IsHardwareRenderingActive = [] { return RaZod::IsHardwareRenderingActive() != 0; };
    calls.GetDrawTargetHandle = [] { return RaZod::GetDrawTargetHandle(); };
    calls.SetDrawTarget = [](int handle) { return RaZod::SetDrawTarget(handle); };
    calls.DrawGraphAt = [](int x, int y, int graph, int trans) { return RaZod::DrawGraphAt(x, y, graph, trans); };
    calls.RefillGraphFromImageFile = [](const char* path, int graph, int mirrorX) {
        return RaZod::RefillGraphFromImageFile(path, graph, mirrorX);
    };
    calls.CreateGraphFromSoftImage = [](int softImage) { return RaZod::CreateGraphFromSoftImage(softImage); };
    // This entry calls no library function. LiveMaskLayer() is looked up each time the entry is
    // called, not when the table is built, so it always reaches whichever mask layer is live at
    // that moment.
    calls.RebuildMaskScreen = [] { LiveMaskLayer().RebuildMaskScreen(); };
    calls.ApplyGraphFilter = [](int graph, int kind, const std::vector<int>& p) {
        // The library call takes exactly five int parameters. Missing ones are filled with 0 and
        // any beyond the fifth are dropped. For example, params {3, 7} are passed as 3, 7, 0, 0,
        // 0.
        auto at = [&p](std::size_t i) { return i < p.size() ? p[i] : 0; };
        return RaZod::ApplyGraphFilter(graph, kind, at(0), at(1), at(2), at(3), at(4));
    };
    return calls;
}

}  // namespace

// Filled once during static initialization of this translation unit. Tests may then overwrite
// individual entries with their own fakes.
PictureFrontEndCalls PictureFrontEnd = LibraryCalls();

// Assigns a whole new table rather than resetting entries one by one. Every fake a test has
// installed is discarded at once, whichever entries it touched.
void ResetPictureFrontEnd() { PictureFrontEnd = LibraryCalls(); }

}  // namespace Game
