// Shared helpers of the game-state tests: save images written in the two passes of the save half, and the
// save half pointed at a byte image for reading.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/data/CommonEvent.h"
#include "game/data/DataStream.h"
#include "game/data/Database.h"
#include "game/interpreter/GameState.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/VariableStoreSave.h"
#include "tools/gamedata/EventDataWriter.h"
#include "tools/gamedata/GameDataWriter.h"
#include "tools/gamedata/SaveDataWriter.h"
#include "Platform/CompilerWarnings.h"

namespace GameStateTest {

// Runs `serialise` in the counting pass and then in the storing pass; `countedEnd` receives the position the
// counting pass reached.
inline std::vector<std::uint8_t> WriteTwoPass(const std::function<void()>& serialise, int* countedEnd = nullptr) {
    using Game::DataStream;
    DataStream::Counting = 1;
    DataStream::SavePosition = 0;
    DataStream::SaveBuffer = nullptr;
    serialise();
    const int counted = DataStream::SavePosition;
    if (countedEnd != nullptr) *countedEnd = counted;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(counted));
    DataStream::SaveBuffer = image.data();
    DataStream::Counting = 0;
    DataStream::SavePosition = 0;
    serialise();
    image.resize(static_cast<std::size_t>(DataStream::SavePosition));
    DataStream::SaveBuffer = nullptr;
    return image;
}

// Points the save half at `bytes` for reading a save of format `version`.
inline void OpenSave(std::vector<std::uint8_t>& bytes, int version = 143, int utf8 = 1) {
    using Game::DataStream;
    DataStream::SaveBuffer = bytes.data();
    DataStream::SaveSize = static_cast<int>(bytes.size());
    DataStream::SavePosition = 0;
    DataStream::Overflow = 0;
    DataStream::Counting = 0;
    DataStream::SaveTextIsUtf8 = utf8;
    DataStream::SaveDataVersion = static_cast<std::int16_t>(version);
}

inline void CloseSave() {
    Game::DataStream::SaveBuffer = nullptr;
    Game::DataStream::SaveSize = 0;
    Game::DataStream::SavePosition = 0;
}

// A save body from the map-state part to the replay part, as the save writer lays it out, for `state`.
inline std::vector<std::uint8_t> WriteBody(const Game::GameState& state, const DataWriter::ReplayPartContent& replay = {}) {
    using namespace Game;
    std::vector<std::uint8_t> body = WriteTwoPass([&] {
        state.mapState.WriteMapStateToSave();
        state.screenState.WriteScreenStateToSave();
        WriteVariableStoreToSave(state.variableStore);
        state.player.WriteToSave();
        WritePictureTableToSave(state.pictures);
        DataStream::DatabaseInSave = 1;
        DataStream::PutByte(111);
        DataStream::PutInt(static_cast<std::int32_t>(state.variableDatabase.typeEntries.size()));
        for (const auto& entry : state.variableDatabase.typeEntries) WriteDatabaseToSave(entry);
        DataStream::DatabaseInSave = 0;
    });
    DataWriter::ItemWriter w;
    DataWriter::WriteReplayPart(w, replay);
    body.insert(body.end(), w.Bytes().begin(), w.Bytes().end());
    return body;
}

inline DataWriter::DatabaseType NumberType(const std::string& name, int rows, int value) {
    DataWriter::DatabaseType t;
    t.Name = name;
    DataWriter::DatabaseField f;
    f.Name = "Value";
    t.Fields = {f};
    for (int r = 0; r < rows; ++r) {
        t.Rows.push_back({{value + r}, {}});
        t.DataNames.push_back(name + std::to_string(r));
    }
    return t;
}

// A game folder in the working folder: Data/BasicData with the three databases (user type 0 and variable
// type 0 hold `userValue` + row and `variableValue` + row; system type 14 gives ten normal variables) and a
// CommonEvent.dat with the named events. The shell's folders point at it.
inline void WriteGameFolder(const std::vector<std::string>& commonNames, int userValue = 100, int variableValue = 200) {
    std::filesystem::create_directories("Data/BasicData");
    Game::ExeFolder.clear();
    Game::GameFolder = "Data/";
    Game::DataFolder = "Data/";
    DataWriter::DatabaseContent user, system, variable;
    user.Types = {NumberType("U", 2, userValue)};
    // GCC 12 reports a false overlap (-Wrestrict) inside the inlined standard library code here.
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Wrestrict")
    for (int t = 0; t < 24; ++t) system.Types.push_back(NumberType("S" + std::to_string(t), t == 14 ? 10 : 1, t));
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
    variable.Types = {NumberType("V", 2, variableValue)};
    DataWriter::WriteDatabase("Data/BasicData/DataBase", user);
    DataWriter::WriteDatabase("Data/BasicData/SysDataBase", system);
    DataWriter::WriteDatabase("Data/BasicData/CDataBase", variable);
    DataWriter::CommonEventFileContent events;
    for (std::size_t i = 0; i < commonNames.size(); ++i) {
        DataWriter::CommonEventContent e;
        e.Id = static_cast<std::int32_t>(i);
        e.Name = commonNames[i];
        events.Events.push_back(e);
    }
    DataWriter::WriteFile("Data/BasicData/CommonEvent.dat", DataWriter::BuildCommonEventFile(events));
}

}  // namespace GameStateTest
