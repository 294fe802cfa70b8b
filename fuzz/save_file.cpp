// Fuzz target: a save file of any bytes read by the save manager (not into the live game) in a temporary game
// folder. The first byte picks the input's form: odd, the rest is the whole file; even, the second byte picks
// the format (version and text flag) and the rest is a plain body after a sound header, title and version, so
// that the parts themselves are reached. A file that loads must write back and load again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "game/data/CommonEvent.h"
#include "game/data/DataStream.h"
#include "game/data/GameInfo.h"
#include "game/interpreter/SaveFiles.h"
#include "game/shell/ShellGlobals.h"
#include "tools/gamedata/GameDataWriter.h"

namespace {

namespace fs = std::filesystem;

const char Title[] = "Test Game";  // the title of the seeds, written by the save tests

bool SetUp() {
    using namespace Game;
    const fs::path folder = fs::temp_directory_path() / ("fuzz_save_file_" + std::to_string(getpid()));
    // Every path is absolute: the file layer and the folder helpers take relative ones from the start folder.
    ExeFolder = folder.string() + "/";
    GameFolder = ExeFolder + "Data/";
    DataFolder = GameFolder;
    // The variable database's project file: a save's database part is read against it.
    fs::create_directories(GameFolder + "BasicData");
    DataWriter::DatabaseContent variable;
    DataWriter::DatabaseType type;
    type.Name = "V";
    type.Fields.resize(2);
    type.Rows = {{{1, 2}, {}}, {{3, 4}, {}}};
    type.DataNames = {"a", "b"};
    variable.Types = {type};
    DataWriter::WriteDatabase(GameFolder + "BasicData/CDataBase", variable);
    SceneMode = 0;  // no reports
    if (GameInfo.TextSettings.empty()) GameInfo.TextSettings.resize(13);
    GameInfo.TextSettings[0] = Title;
    CommonEventList.assign(3, CommonEvent());
    return true;
}

void WriteFile(const std::vector<std::uint8_t>& bytes) {
    const std::string folder = Game::ExeFolder + "Save";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream out(folder + "/SaveData01.sav", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Game;
    static const bool ready = SetUp();
    (void)ready;
    if (size < 1) return 0;
    std::vector<std::uint8_t> file;
    if (data[0] & 1) {
        file.assign(data + 1, data + size);
    } else {
        if (size < 2) return 0;
        // Seeds 0 (a plain body, no check byte), the "U" tag, then marker, title and the picked version.
        FuzzInput::PickSaveFormat(data[1]);
        file.assign(20, 0);
        file[6] = DataStream::SaveTextIsUtf8 ? 'U' : 0;
        file.push_back(25);
        const std::string title = Title;
        file.push_back(static_cast<std::uint8_t>(title.size() + 1));
        file.push_back(0);
        file.insert(file.end(), title.begin(), title.end());
        file.push_back(0);
        file.push_back(static_cast<std::uint8_t>(DataStream::SaveDataVersion & 0xFF));
        file.push_back(static_cast<std::uint8_t>(DataStream::SaveDataVersion >> 8));
        file.insert(file.end(), data + 2, data + size);
    }
    WriteFile(file);

    SaveManager saves;
    const std::string prefix = "Save/SaveData";
    if (!saves.LoadSaveFile(1, false, false, prefix)) {
        if (saves.loadedFiles.count(ExeFolder + "save/savedata01.sav") && saves.loadedFiles.begin()->second) __builtin_trap();
        return 0;
    }
    if (DataStream::SaveBuffer != nullptr) __builtin_trap();  // the image is never left behind
    saves.ReadSaveVariableInt(1, VariableSetBase, prefix);
    saves.ReadSaveVariableString(1, StringVariableBase, prefix);

    // What was read writes back whole, and that file loads.
    const std::string path = ExeFolder + "Save/SaveData01.sav";
    if (!saves.WriteSaveFile(2, path)) __builtin_trap();
    SaveManager again;
    if (!again.LoadSaveFile(1, false, false, prefix)) __builtin_trap();
    return 0;
}
