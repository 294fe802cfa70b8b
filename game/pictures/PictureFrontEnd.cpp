// The picture layer's table of library calls, filled with the library's own.
#include "game/pictures/PictureFrontEnd.h"

#include "Library/Main/DxFile.h"
#include "Library/Main/DxGraphics.h"

namespace Game {

namespace {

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
    // No movie graphs in the library yet: every graph answers as one without a movie.
    calls.PlayGraphMovie = [](int, int, int) { return -1; };
    calls.PauseGraphMovie = [](int) { return 0; };
    calls.SeekGraphMovie = [](int, int) { return -1; };
    calls.SetGraphMovieVolume = [](int, int) { return 0; };
    return calls;
}

}  // namespace

PictureFrontEndCalls PictureFrontEnd = LibraryCalls();

void ResetPictureFrontEnd() { PictureFrontEnd = LibraryCalls(); }

}  // namespace Game
