// Fuzz target: picture file names and divisions of any content through the picture image cache, the uncached
// loader and the file test, over the library on a headless software screen with image files and a movie clip
// written into the game folder; every graph the cache made must be given back when it is cleared.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/OwnFolder.h"
#include "game/pictures/PictureImages.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/ScreenState.h"
#include "tests/game/pictures/PictureLibrary.h"

namespace {

PictureTests::Bytes Clip;
int ImageWidth = 1, ImageHeight = 1;

int Start() {
    static PictureTests::PictureLibrary library;
    if (!library.Start()) std::abort();
    std::filesystem::remove_all("Data");
    std::filesystem::create_directories("Data");
    MovieTools::MovieWriteOptions o;
    o.frames = 3;
    o.sound = false;
    Clip = MovieTools::WriteMovie(o);
    Game::GameFolder = "Data/";
    Game::SceneMode = 1;
    return 0;
}

// Names that stay a plain file in the game folder: no separators, no parent or current folder.
bool PlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 64) return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

// Writes the file as the input asks: an image of the size, no image data (width 0 or less), or a movie clip.
void WriteFile(const std::string& name, int width, int height) {
    if (!PlainFileName(name)) return;
    const std::string path = Game::GameFolder + name;
    if (width <= 0)
        PictureTests::WriteFile(path, PictureTests::Bytes{1, 2, 3, 4});
    else if ((height & 1) != 0 && height < 8)
        PictureTests::WriteFile(path, Clip);
    else
        PictureTests::WritePng(path, width, height);
}

}  // namespace

// Input: an image size (2 bytes), then operations of [kind, divX, divY, name length] and the name's bytes.
FUZZ_TARGET_IN_OWN_FOLDER("picture_images")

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
    const int before = RaZod::CountGraphHandles();
    screen.ScreenCaptureGraph = RaZod::CreateDrawableGraph(64, 48, 0);
    screen.MapCaptureGraph = RaZod::CreateDrawableGraph(32, 24, 0);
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
        if ((kind & 0x20) != 0) WriteFile(name, ImageWidth, ImageHeight);
        Game::PictureRecord record;
        switch (kind % 5) {
        case 0:
            Game::LoadPictureImage(record, divX, divY, name);
            break;
        case 1:
            if (Game::LoadPictureImageUncached(record, divX, divY, name)) {
                // The caller's to give back.
                for (int cell : record.cellGraphs)
                    if (cell != -1) RaZod::ReleaseGraphHandle(cell);
                RaZod::ReleaseGraphHandle(record.graph);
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
    if (RaZod::CountGraphHandles() != before + 2 || !PictureTests::GraphLive(screen.ScreenCaptureGraph) ||
        !PictureTests::GraphLive(screen.MapCaptureGraph))
        std::abort();
    RaZod::ReleaseGraphHandle(screen.ScreenCaptureGraph);
    RaZod::ReleaseGraphHandle(screen.MapCaptureGraph);
    std::filesystem::remove_all("Data");
    std::filesystem::create_directories("Data");
    Game::KnownPictureFiles.clear();
    return 0;
}
