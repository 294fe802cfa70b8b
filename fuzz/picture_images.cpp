// Fuzz target: picture file names and divisions of any content through the picture image cache, the uncached
// loader and the file test, over an in-memory stand-in of the library; every graph the cache made must be
// given back exactly once when it is cleared.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "game/pictures/PictureFrontEnd.h"
#include "game/pictures/PictureImages.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/ScreenState.h"

namespace {

std::map<int, std::pair<int, int>> Graphs;  // live graphs and their sizes
std::set<std::string> Files;                // paths that open
std::set<int> Movies;
int NextGraph = 1;
int ImageWidth = 1, ImageHeight = 1;

int NewGraph(int w, int h) {
    Graphs[NextGraph] = {w, h};
    return NextGraph++;
}

int Start() {
    Game::PictureFrontEndCalls& f = Game::PictureFrontEnd;
    f.OpenFileHandle = [](const char* path, int) { return Files.count(path) != 0 ? 1 : 0; };
    f.GetFileSizeByPath = [](const char*) -> std::int64_t { return 4; };
    f.ReadFileHandle = [](void* destination, std::size_t bytes, int) -> std::int64_t {
        for (std::size_t i = 0; i < bytes; ++i) static_cast<std::uint8_t*>(destination)[i] = 0;
        return static_cast<std::int64_t>(bytes);
    };
    f.CloseFileHandle = [](int) { return 0; };
    f.LoadGraphFromFileSimple = [](const char*, int) {
        const int graph = ImageWidth > 0 ? NewGraph(ImageWidth, ImageHeight) : -1;
        if (graph != -1 && (ImageHeight & 1) != 0) Movies.insert(graph);
        return graph;
    };
    f.CreateGraphFromMemoryImage = [](const void*, std::size_t, const void*, std::size_t, int, int) {
        return ImageWidth > 0 ? NewGraph(ImageWidth, ImageHeight) : -1;
    };
    f.CreateGraphFromRegion = [](int, int, int w, int h, int source) {
        return Graphs.count(source) != 0 ? NewGraph(w, h) : -1;
    };
    f.ReleaseGraphHandle = [](int handle) {
        // Releasing a graph that is not live means it was released twice, or never made.
        if (Graphs.erase(handle) != 1) std::abort();
        return 0;
    };
    f.GetGraphDimensions = [](int graph, int* w, int* h) {
        const auto found = Graphs.find(graph);
        if (found == Graphs.end()) return -1;
        *w = found->second.first;
        *h = found->second.second;
        return 0;
    };
    f.CountGraphHandles = [] { return static_cast<int>(Graphs.size()); };
    f.PlayGraphMovie = [](int graph, int, int) { return Movies.count(graph) != 0 ? 0 : -1; };
    f.SeekGraphMovie = [](int, int) { return 0; };
    f.SetGraphMovieVolume = [](int, int) { return 0; };
    Game::GameFolder = "Data/";
    Game::SceneMode = 1;
    return 0;
}

}  // namespace

// Input: an image size (2 bytes), then operations of [kind, divX, divY, name length] and the name's bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int started = Start();
    (void)started;
    if (size < 2) return 0;
    ImageWidth = data[0] % 130 - 2;
    ImageHeight = data[1] % 130 + 1;
    data += 2;
    size -= 2;
    std::remove("Game_ErrorLog.txt");
    Game::ScreenState& screen = Game::LiveScreenState();
    screen.ScreenCaptureGraph = NewGraph(64, 48);
    screen.MapCaptureGraph = NewGraph(32, 24);
    while (size >= 4) {
        const int kind = data[0];
        const int divX = data[1] % 40 - 4;
        const int divY = data[2] % 40 - 4;
        const std::size_t length = data[3] < size - 4 ? data[3] : size - 4;
        const std::string name(reinterpret_cast<const char*>(data + 4), length);
        data += 4 + length;
        size -= 4 + length;
        Game::TestPlayFlag = (kind >> 4) & 1;
        Game::GameVolumePercent = kind * 7 % 130 - 10;
        if ((kind & 0x20) != 0) Files.insert(Game::GameFolder + name);
        Game::PictureRecord record;
        switch (kind % 5) {
        case 0:
            Game::LoadPictureImage(record, divX, divY, name);
            break;
        case 1:
            if (Game::LoadPictureImageUncached(record, divX, divY, name)) {
                // The caller's to give back.
                for (int cell : record.cellGraphs)
                    if (cell != -1) Game::PictureFrontEnd.ReleaseGraphHandle(cell);
                Game::PictureFrontEnd.ReleaseGraphHandle(record.graph);
            }
            break;
        case 2:
            Game::PictureFileExists(name);
            break;
        case 3:
            Game::RemovePictureImages([&name](const Game::PictureImageEntry& e) { return e.name == name; });
            break;
        default:
            Game::ClearPictureImageCache();
            break;
        }
    }
    Game::ClearPictureImageCache();
    // Only the two capture graphs, which belong to the screen state, may be left.
    if (Graphs.size() != 2 || Graphs.count(screen.ScreenCaptureGraph) != 1 || Graphs.count(screen.MapCaptureGraph) != 1)
        std::abort();
    Graphs.clear();
    Movies.clear();
    Files.clear();
    Game::KnownPictureFiles.clear();
    return 0;
}
