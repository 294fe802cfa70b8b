// Fuzz target: arbitrary bytes read as the picture part of a save body in every format from 100 to 143, with
// and without the reload of images (over the library on a headless software screen, with image files and a movie
// clip in the game folder), UTF-8 and not. What a format-143
// read accepts must write back in both passes alike and read back to the same bytes; the records of a
// reload are then stepped, queried and placed as the running game would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/OwnFolder.h"
#include "game/data/DataStream.h"
#include "game/data/GameInfo.h"
#include "game/pictures/PictureEffects.h"
#include "game/pictures/PictureImages.h"
#include "game/pictures/PicturePlacement.h"
#include "game/pictures/PictureSave.h"
#include "game/pictures/PictureValues.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/SceneHooks.h"
#include "tests/game/pictures/PictureLibrary.h"

namespace {

using Image = std::vector<std::uint8_t>;

int Start() {
    static PictureTests::PictureLibrary library;
    if (!library.Start()) std::abort();
    PictureTests::WritePng("Data/a.png", 64, 32);
    PictureTests::WritePng("Data/w.png", 48, 48);
    PictureTests::WriteClip("Data/m.ogv", 3);
    Game::GameFolder = "Data/";
    Game::SceneMode = 0;  // reports are dropped: no error log grows
    Game::ScreenWidth = 640;
    Game::ScreenHeight = 480;
    Game::ChipSize = 32;
    if (Game::GameInfo.WordSettings.size() < 16) Game::GameInfo.WordSettings.resize(23);
    Game::GameInfo.WordSettings[15] = 330;
    return 0;
}

// Reads `image` as a picture part of `version` into a cleared table.
bool ReadPart(Image& image, Game::PictureTable& table, int version, bool reload, int utf8) {
    table.Clear(false);
    Game::DataStream::SaveBuffer = image.data();
    Game::DataStream::SaveSize = static_cast<int>(image.size());
    Game::DataStream::SavePosition = 0;
    Game::DataStream::Overflow = 0;
    Game::DataStream::Counting = 0;
    Game::DataStream::SaveDataVersion = static_cast<std::int16_t>(version);
    Game::DataStream::SaveTextIsUtf8 = utf8;
    return table.ReadSave(reload);
}

// The picture part of `table` in both passes; they must agree.
Image Write(const Game::PictureTable& table) {
    using Game::DataStream;
    DataStream::Counting = 1;
    DataStream::SaveBuffer = nullptr;
    DataStream::SavePosition = 0;
    if (!Game::WritePictureTableToSave(table)) std::abort();
    Image image(static_cast<std::size_t>(DataStream::SavePosition));
    DataStream::Counting = 0;
    DataStream::SaveBuffer = image.data();
    DataStream::SaveSize = static_cast<int>(image.size());
    DataStream::SavePosition = 0;
    if (!Game::WritePictureTableToSave(table)) std::abort();
    if (DataStream::SavePosition != static_cast<int>(image.size())) std::abort();
    DataStream::SaveBuffer = nullptr;
    return image;
}

// What the running game does with loaded records in one frame.
void Run(Game::PictureTable& table) {
    for (Game::PictureRecord& r : table.records) {
        Game::StepPictureEffects(r);
        (void)Game::ComputePicturePlacement(r);
        for (int kind : {0, 8, 9, 10, 21, 22}) (void)Game::GetPictureValue(r, kind);
    }
}

}  // namespace

FUZZ_TARGET_IN_OWN_FOLDER("picture_save")

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int started = Start();
    (void)started;
    const Image input(data, data + size);
    Game::PictureTable table;
    const int handles = RaZod::CountGraphHandles();
    for (int version = 100; version <= 143; ++version) {
        for (bool reload : {false, true}) {
            Image image = input;
            const int utf8 = (version + (reload ? 1 : 0)) % 2;
            const bool ok = ReadPart(image, table, version, reload, utf8);
            if (ok && Game::DataStream::Overflow != 0) std::abort();
            if (reload) Run(table);

            if (ok && version == 143 && !reload) {
                const Image first = Write(table);
                Image copy = first;
                Game::PictureTable again;
                if (!ReadPart(copy, again, 143, false, 1) || Game::DataStream::SavePosition != static_cast<int>(copy.size()))
                    std::abort();
                if (Write(again) != first) std::abort();
                again.Clear(false);
            }
            table.Clear(true);
            if (RaZod::CountGraphHandles() != handles) std::abort();
        }
    }
    Game::DataStream::SaveBuffer = nullptr;
    Game::DataStream::SaveSize = 0;
    return 0;
}
