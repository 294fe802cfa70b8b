// Builds the demo game folder from demo/: Data/BasicData/Game.dat, the three databases, the common events, the
// tile sets, the maps and the images it draws itself.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/demo/DemoPictures.h"
#include "tools/demo/DemoImages.h"
#include "tools/demo/DemoSource.h"
#include "tools/gamedata/EventDataWriter.h"
#include "tools/gamedata/GameDataWriter.h"

int main(int argc, char** argv) {
    // A wrong argument count exits with 2, while every read or write failure below exits with 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: build_demo DEMO_SOURCE_FOLDER OUTPUT_GAME_FOLDER\n");
        return 2;
    }
    std::string source = std::string(argv[1]) + "/demo.txt";
    std::ifstream in(source);
    if (!in) {
        std::fprintf(stderr, "build_demo: cannot read %s\n", source.c_str());
        return 1;
    }
    DemoSource::DemoGame demo;
    std::string readError;
    // On failure the message is printed after the source path as "path:message", so readError
    // supplies its own location text.
    if (!DemoSource::Read(in, demo, readError)) {
        std::fprintf(stderr, "%s:%s\n", source.c_str(), readError.c_str());
        return 1;
    }
    DataWriter::GameDatContent& game = demo.Game;
    // A reference to the array inside demo, so the flags and seeds set below land in the content
    // that gets written.
    DataWriter::DatabaseContent(&databases)[3] = demo.Databases;
    DataWriter::CommonEventFileContent& commonEvents = demo.CommonEvents;
    DataWriter::TileSetFileContent& tileSets = demo.TileSets;
    // The demo's data files are scrambled, as a released game's are.
    game.Frame.Scrambled = true;
    game.Frame.Seeds = {37, 101, 7};
    // One seed triple per database, in the order the writes below use: 0 is DataBase, 1 is
    // SysDataBase and 2 is CDataBase.
    std::array<std::uint8_t, 3> seeds[3] = {{11, 23, 5}, {97, 3, 41}, {64, 128, 9}};
    for (int i = 0; i < 3; ++i) {
        databases[i].Frame.Scrambled = true;
        databases[i].Frame.Seeds = seeds[i];
    }

    std::filesystem::path basic = std::filesystem::path(argv[2]) / "Data" / "BasicData";
    std::error_code error;
    // The error_code overload reports failure through error instead of throwing; it succeeds when
    // the folders already exist.
    std::filesystem::create_directories(basic, error);
    if (error) {
        std::fprintf(stderr, "build_demo: cannot create %s\n", basic.string().c_str());
        return 1;
    }
    // The && chain stops at the first failed write, so later files are not written once one fails.
    bool written = DataWriter::WriteFile((basic / "Game.dat").string(), DataWriter::BuildGameDat(game)) &&
                   DataWriter::WriteDatabase((basic / "DataBase").string(), databases[0]) &&
                   DataWriter::WriteDatabase((basic / "SysDataBase").string(), databases[1]) &&
                   DataWriter::WriteDatabase((basic / "CDataBase").string(), databases[2]);
    // The flags and seeds must be set before the Build calls, which read them from the frame.
    commonEvents.Frame.Scrambled = true;
    commonEvents.Frame.Seeds = {19, 200, 77};
    tileSets.Frame.Scrambled = true;
    tileSets.Frame.Seeds = {3, 141, 59};
    written = written && DataWriter::WriteFile((basic / "CommonEvent.dat").string(), DataWriter::BuildCommonEventFile(commonEvents)) &&
              DataWriter::WriteFile((basic / "TileSetData.dat").string(), DataWriter::BuildTileSetFile(tileSets));
    // Each map gets its own triple, wrapping in uint8_t: seed 5 gives {5, 35, 95}, then 36 gives
    // {36, 252, 126}, and 67 gives {67, 213, 157}.
    std::uint8_t seed = 5;
    for (DemoSource::DemoMap& m : demo.Maps) {
        std::filesystem::path path = std::filesystem::path(argv[2]) / "Data" / m.File;
        // error is reused for each folder and checked in the next line, so a folder that cannot be
        // created stops all later writes.
        std::filesystem::create_directories(path.parent_path(), error);
        m.Content.Frame.Scrambled = true;
        m.Content.Frame.Seeds = {seed, static_cast<std::uint8_t>(seed * 7), static_cast<std::uint8_t>(seed + 90)};
        seed = static_cast<std::uint8_t>(seed + 31);
        written = written && !error && DataWriter::WriteFile(path.string(), DataWriter::BuildMapFile(m.Content));
    }
    // The images from the source are written unchanged below Data, each in its own folder.
    for (const auto& [file, bytes] : demo.Images) {
        std::filesystem::path path = std::filesystem::path(argv[2]) / "Data" / file;
        std::filesystem::create_directories(path.parent_path(), error);
        written = written && !error && DataWriter::WriteFile(path.string(), bytes);
    }
    // The images drawn in code are written last and may replace any source image at the same path.
    written = written && WriteDemoImages(std::filesystem::path(argv[2]) / "Data");
    if (!written) {
        std::fprintf(stderr, "build_demo: cannot write the game files in %s\n", basic.string().c_str());
        return 1;
    }
    if (!DemoPictures::WritePictureImages(argv[2])) {
        std::fprintf(stderr, "build_demo: cannot write the picture images in %s/Data/Picture\n", argv[2]);
        return 1;
    }
    return 0;
}
