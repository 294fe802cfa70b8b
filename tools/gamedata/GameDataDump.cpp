// Prints what the runtime's readers make of a game's data files, for people and for tests.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxSoundConvert.h"
#include "Library/Main/DxSoundSystem.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "game/data/CommonEvent.h"
#include "game/data/DataStream.h"
#include "game/data/Database.h"
#include "game/data/GameFiles.h"
#include "Platform/Win32/kernel/Files.h"
#include "game/data/GameInfo.h"
#include "game/data/MapData.h"
#include "game/data/TileSet.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/ScriptCommands.h"
#include "game/map/MapEntry.h"
#include "game/map/MapState.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/SoundManager.h"
#include "game/shell/GameServices.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/ScreenState.h"
#include "game/state/VariableStore.h"

namespace {

int DumpGameDat(const char* path) {
    if (!Game::LoadGameInfoFile(path, false)) {
        std::fprintf(stderr, "gamedata_dump: %s could not be read\n", path);
        return 1;
    }
    const auto& g = Game::GameInfo;
    std::printf("utf8 %d\n", g.DataTextsAreUtf8);
    std::printf("bytes");
    for (auto b : g.ByteSettings) std::printf(" %d", b);
    std::printf("\nwords");
    for (auto w : g.WordSettings) std::printf(" %d", w);
    std::printf("\n");
    for (std::size_t i = 0; i < g.TextSettings.size(); ++i) std::printf("text %zu %s\n", i, g.TextSettings[i].c_str());
    std::printf("encoding %d\n", Game::TextEncodingIndex);
    return 0;
}

// Prints every type, its fields and rows; `base` is the path without ".dat" / ".project".
int DumpDatabase(const char* base) {
    Game::GameFolder = "";
    Game::Database database;
    database.kind = 0;
    if (!Game::LoadDatabaseFiles(database, base)) {
        std::fprintf(stderr, "gamedata_dump: %s.dat could not be read\n", base);
        return 1;
    }
    for (int t = 0; t < static_cast<int>(database.typeEntries.size()); ++t) {
        const auto& entry = database.typeEntries[static_cast<std::size_t>(t)];
        std::printf("type %d \"%s\" source %d\n", t, database.GetDatabaseTypeName(t).c_str(), entry.dataNameSource);
        for (int f = 0; f < static_cast<int>(entry.fieldCodes.size()); ++f)
            std::printf("  field %d \"%s\" code %d\n", f, database.GetDatabaseFieldName(t, f).c_str(),
                        entry.fieldCodes[static_cast<std::size_t>(f)]);
        for (int d = 0; d < static_cast<int>(entry.rows.size()); ++d) {
            std::printf("  row %d \"%s\":", d, database.GetDatabaseDataName(t, d, 0).c_str());
            for (int f = 0; f < static_cast<int>(entry.fieldCodes.size()); ++f) {
                int code = entry.fieldCodes[static_cast<std::size_t>(f)];
                if (code >= 1000 && code < 2000)
                    std::printf(" %d", database.GetDatabaseNumber(t, d, f));
                else
                    std::printf(" \"%s\"", database.GetDatabaseString(t, d, f).c_str());
            }
            std::printf("\n");
        }
    }
    return 0;
}

void PrintCommands(const std::vector<Game::EventCommand>& commands, const char* indent) {
    for (const Game::EventCommand& c : commands) {
        std::printf("%scommand", indent);
        for (std::int32_t a : c.intArgs) std::printf(" %d", a);
        std::printf(" indent %d", c.indent);
        for (const std::string& t : c.stringArgs) std::printf(" \"%s\"", t.c_str());
        if (!c.moveRoutes.empty()) std::printf(" route of %zu steps", c.moveRoutes[0].commands.size());
        std::printf("\n");
    }
}

void PrintRoute(const Game::MoveRoute& r, const char* indent) {
    std::printf("%sroute type %d animation %d speed %d frequency %d options %d flags %d\n", indent, r.moveType,
                r.animationSpeed, r.moveSpeed, r.frequency, r.options, r.routeFlags);
    for (const Game::MoveCommand& m : r.commands) {
        std::printf("%s  move %d", indent, m.code);
        for (std::int32_t a : m.arguments) std::printf(" %d", a);
        if (!m.text.empty()) std::printf(" \"%s\"", m.text.c_str());
        std::printf("\n");
    }
}

// The paths below are taken as they are: the data folder is left empty.
int DumpCommonEvents(const char* path) {
    Game::DataFolder = "";
    if (!Game::LoadCommonEventFile(path)) {
        std::fprintf(stderr, "gamedata_dump: %s could not be read\n", path);
        return 1;
    }
    for (const Game::CommonEvent& e : Game::CommonEventList) {
        std::printf("common %d \"%s\" trigger 0x%02X condition %d %d return %d\n", e.id, e.name.c_str(), e.trigger,
                    e.conditionVariable, e.conditionValue, e.returnSlot);
        PrintCommands(e.commands, "  ");
    }
    std::printf("common events: %zu\n", Game::CommonEventList.size());
    return 0;
}

int DumpMap(const char* path) {
    Game::DataFolder = "";
    // The game reads maps only from inside its folder; the file named here is the one to read, so its own folder
    // stands for the game folder.
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    const std::string savedFolder = Game::ExeFolder;
    if (!error) Game::ExeFolder = full.parent_path().string() + "/";
    Game::MapData map;
    const bool read = !error && map.LoadMapFile(full.string());
    Game::ExeFolder = savedFolder;
    if (!read) {
        std::fprintf(stderr, "gamedata_dump: %s could not be read\n", path);
        return 1;
    }
    const Game::MapSettings& s = map.settings;
    std::printf("map \"%s\" tile set %d size %d x %d\n", s.name.c_str(), s.tileSet, s.width, s.height);
    for (int layer = 0; layer < 3; ++layer) {
        std::printf("layer %d\n", layer);
        for (int y = 0; y < s.height; ++y) {
            std::printf(" ");
            for (int x = 0; x < s.width; ++x)
                std::printf(" %d", map.layers[static_cast<std::size_t>(layer)][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)]);
            std::printf("\n");
        }
    }
    for (const Game::MapEvent& e : map.events) {
        std::printf("event %d \"%s\" at %d,%d pages %zu\n", e.id, e.name.c_str(), e.x, e.y, e.pages.size());
        for (std::size_t p = 0; p < e.pages.size(); ++p) {
            const Game::EventPage& page = e.pages[p];
            std::printf("  page %zu graphic %d \"%s\" trigger %d conditions", p, page.graphicNumber, page.graphicFile.c_str(),
                        page.conditions.trigger);
            for (int i = 0; i < 4; ++i)
                std::printf(" [0x%02X %d %d]", page.conditions.operators[static_cast<std::size_t>(i)],
                            page.conditions.left[static_cast<std::size_t>(i)], page.conditions.right[static_cast<std::size_t>(i)]);
            std::printf("\n");
            PrintRoute(page.route, "    ");
            PrintCommands(page.commands, "    ");
        }
    }
    std::printf("events: %zu\n", map.events.size());
    return 0;
}

int DumpTileSets(const char* path) {
    std::vector<Game::TileSet> list = Game::MakeTileSetList();
    bool read = Game::DataStream::LoadFile(path) && Game::ParseTileSetImage(list) == 1;
    if (read) Game::CheckDataFileFrame(Game::TileSetFrame, path);
    Game::DataStream::Release();
    if (!read) {
        std::fprintf(stderr, "gamedata_dump: %s could not be read\n", path);
        return 1;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Game::TileSet& t = list[i];
        std::printf("tile set %zu \"%s\" chips %zu\n", i, t.name.c_str(), t.chipFlags.size());
        for (std::size_t k = 0; k < t.imageFiles.size(); ++k)
            if (!t.imageFiles[k].empty()) std::printf("  image %zu %s\n", k, t.imageFiles[k].c_str());
        std::printf("  tags");
        for (std::uint8_t b : t.tagNumbers) std::printf(" %d", b);
        std::printf("\n  flags");
        for (std::int32_t f : t.chipFlags) std::printf(" 0x%X", static_cast<unsigned>(f));
        std::printf("\n");
    }
    std::printf("tile sets: %zu\n", list.size());
    return 0;
}

// The library as the headless scene runs start it: the software renderer and the sound system, on SDL's dummy
// drivers unless others are chosen. False when either fails to start.
bool StartHeadlessLibrary() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (RaZod::ASyncLoad_Initialize(RaZod::System_GetCurrentThreadId()) != 0) return false;
    RaZod::ASyncLoad_SetUseFlag(0);
    RaZod::GraphicsSys = RaZod::GraphicsSystemState{};
    RaZod::GraphicsSys.SoftwareRequest = 1;
    RaZod::GraphicsSys.ColorBitDepth = 32;
    if (RaZod::StartGraphicsSystem() != 0) return false;
    RaZod::SetNarrowCharCodeFormat(RaZod::DX_CHARCODEFORMAT_UTF8);
    RaZod::StartSoundConversionSystem();
    return RaZod::StartSoundSystem() == 0;
}

void StopHeadlessLibrary() {
    Game::GameSoundManager = Game::SoundManager();
    RaZod::ShutdownSoundSystem();
    RaZod::EndSoundConversionSystem();
    Game::ClearGraphicCache();
    RaZod::ShutDownGraphicsSystem();
    RaZod::ASyncLoad_Terminate();
}

// The error log of the run (in the current folder) on standard output.
void PrintErrorLog() {
    std::ifstream log("Game_ErrorLog.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(log)), {});
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Loads a game folder as the title/reset pass does, enters an empty map, runs `frames` frames of event scripts and
// prints the non-zero normal variables, the non-empty string variables and the error log.
int RunScripts(const char* folder, const char* framesText) {
    int frames = std::atoi(framesText);
    if (frames < 0) frames = 0;
    // As in the game: a write past the file-size limit fails and reports instead of ending the run.
    Win32::IgnoreFileSizeSignal();
    // The game reads its files relative to its own folder.
    std::error_code failed;
    std::filesystem::current_path(folder, failed);
    if (failed) {
        std::fprintf(stderr, "gamedata_dump: %s is not a folder\n", folder);
        return 1;
    }
    // FOLDER is the game's folder: saves go below it by its absolute path, since writing one changes the
    // current folder (to the executable's), which each frame puts back.
    const std::filesystem::path gameFolder = std::filesystem::current_path();
    Game::ExeFolder = gameFolder.string() + "/";
    Game::GameFolder = "Data/";
    Game::DataFolder = Game::ExeFolder + Game::GameFolder;
    // The error log of this run only: its start-up errors are kept in it as the game keeps them.
    Game::RemoveErrorLog();
    if (!Game::LoadGameInfoFile(Game::DataFolder + "BasicData/Game.dat", true)) {
        std::fprintf(stderr, "gamedata_dump: %sBasicData/Game.dat could not be read\n", Game::DataFolder.c_str());
        PrintErrorLog();
        return 1;
    }
    Game::LoadAllDatabases(false);
    Game::LinkDatabases();
    if (Game::LoadCommonEventFile("BasicData/CommonEvent.dat") != 1) {
        std::fprintf(stderr, "gamedata_dump: the common events could not be read\n");
        PrintErrorLog();
        return 1;
    }
    Game::SceneMode = 1;
    if (!StartHeadlessLibrary()) {
        std::fprintf(stderr, "gamedata_dump: the library did not start\n");
        return 1;
    }
    Game::LiveVariableStore() = Game::VariableStore();
    Game::LiveScreenState() = Game::ScreenState();
    Game::GameSoundManager = Game::SoundManager();
    // The lengths of the sound lists, as the title pass counts them: the scripts play the game's own sounds.
    for (std::size_t kind = 0; kind < Game::SoundListCount.size(); ++kind)
        Game::SoundListCount[kind] = Game::SystemDatabase.GetDatabaseDataCount(static_cast<int>(kind) + 1) - 10;
    Game::GameSoundManager.ResizeSoundTables();
    // The game's own wiring. The messages wait (no window answers here), so an autorun opening stays on its
    // first message.
    Game::InstallGameServices();
    Game::RebuildCommonEventNameIndex();
    Game::PrepareCommonEvents();
    Game::ResetInterpreter(Game::LiveScreenState().MainInterpreter, true);
    int rate = Game::GameInfo.FrameRate();
    Game::RunState.speedFactor = 60 / (rate < 1 ? 1 : rate);
    if (Game::RunState.speedFactor < 1) Game::RunState.speedFactor = 1;
    // An empty map 0 is entered: its refresh checks the common events' triggers.
    Game::LiveMapState().mapId = 0;
    Game::BuildCommonEventTriggers(Game::LiveMapState());
    for (int f = 0; f < frames && Game::SceneMode > 0; ++f) {
        Game::MarkFrameStart();
        Game::RunEventFrame();
        std::filesystem::current_path(gameFolder, failed);
    }
    Game::VariableStore& store = Game::LiveVariableStore();
    if (!store.variableSets.empty())
        for (std::size_t i = 0; i < store.variableSets[0].size(); ++i)
            if (store.variableSets[0][i] != 0) std::printf("V%zu = %d\n", i, store.variableSets[0][i]);
    for (std::size_t i = 0; i < store.stringVariables.size(); ++i)
        if (!store.stringVariables[i].empty()) std::printf("S%zu = %s\n", i, store.stringVariables[i].c_str());
    PrintErrorLog();
    StopHeadlessLibrary();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "run") == 0) return RunScripts(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "gamedat") == 0) return DumpGameDat(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "database") == 0) return DumpDatabase(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "commonevents") == 0) return DumpCommonEvents(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "map") == 0) return DumpMap(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "tilesets") == 0) return DumpTileSets(argv[2]);
    std::fprintf(stderr,
                 "usage: gamedata_dump gamedat FILE | database PATH_WITHOUT_EXTENSION | commonevents FILE | map FILE | "
                 "tilesets FILE | run FOLDER FRAMES\n");
    return 2;
}
