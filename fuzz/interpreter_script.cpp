// Fuzz target: command lists built from the input are prepared as a common event and run a few frames, and run
// again unprepared as a map-event page; loops, branches, labels, waits and fast codes must stay inside the list,
// and variable operations, calls (by number, relative, by name, of pages), reservations, move routes, database
// commands, map reads, tile changes, the party, shake and scroll, messages, choices, debug texts, transitions and
// effects must keep to their stores, the small map and the two pictures; the
// text, file, CSV, row, download and system commands work only inside a temporary game folder and never start a
// download worker. Key input, virtual keys and key switches, placing and transferring, sound and speech, and
// saves, loads and single save values (in the temporary game folder) run too; a load replaces the world, which
// each input builds again.
//
// Input: records of [code byte][indent byte][argument count byte][one byte per argument][text byte]; the code
// byte picks from the codes the interpreter knows (fast codes included), each argument byte a small number or a
// variable code, the text byte how many texts follow and which (label, common-event and file names).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"

#include "fuzz/OwnFolder.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/Download.h"
#include "game/data/GameFiles.h"
#include "game/data/GameInfo.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/MapValueCommands.h"
#include "game/interpreter/MessageCommands.h"
#include "game/interpreter/PictureCommand.h"
#include "game/interpreter/PlayerCommands.h"
#include "game/interpreter/ScriptCommands.h"
#include "game/interpreter/TextFileCommands.h"
#include "game/map/GameEvent.h"
#include "game/map/MapState.h"
#include "game/pictures/PictureTable.h"
#include "game/screen/ScreenSystem.h"
#include "game/screen/ScreenSystem.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/InputState.h"
#include "game/state/MapShellFlags.h"
#include "game/state/ScreenState.h"
#include "game/state/VariableStore.h"
#include "tools/gamedata/GameDataWriter.h"

namespace {

constexpr std::int32_t Codes[] = {-1,     0,      103,    106,    107,    111,    112,    121,    170,
                                  171,    172,    173,    176,    177,    178,    179,    180,    212,
                                  213,    250,    401,    402,    420,    421,    498,    499,    1002,
                                  103000, 111000, 111002, 111006, 171000, 176000, 179000, 210000, 210041,
                                  250100, 250101, 420000, 498000, 498001, 201,    202,    210,    211,
                                  300,    121,    250,    124,    230,    231,    240,    241,    242,
                                  270,    280,    281,    124,    122,    122,    251,    252,    260,
                                  10001,  101,    102,    104,    105,    106,    107,    160,    161,
                                  162,    290,    290,    101,    102,    123,    125,    126,    130,
                                  140,    141,    220,    221,    222,    220,    150,    150,    151};

std::int32_t Argument(std::uint8_t b) {
    switch (b >> 5) {
        case 0: return static_cast<std::int32_t>(b & 31) - 8;
        case 1: return 2000000 + (b & 15);                 // normal variables
        case 2: return 1600000 + (b & 15);                 // this common event's slots
        case 3: return 3000000 + (b & 3);                  // string variables
        case 4: return (b & 1) ? 1000000000 + (b & 31) : 1100000 + (b & 7);  // a database cell, a self variable
        case 5: return static_cast<std::int32_t>(0x10u | (b & 7));  // condition flags with a literal operand
        case 6: return static_cast<std::int32_t>((b & 15) << 8 | (b & 16) << 8);  // assignment and calculation
        default:
            switch (b & 15) {
                case 0: return 2000000000;
                case 1: return -2000000000;
                case 2: case 3: case 4: return 500000 + (b & 3);  // common events 0 .. 2 (2 is missing)
                case 5: case 6: return 600099 + (b & 1);           // relative calls
                case 7: return 1 << 24 | 2 | 1 << 4 | 1 << 12;     // two integers, one literal text, a return
                case 8: return 1 << 24 | (b >> 4 & 1);             // a return, maybe one integer
                case 9: return 1100000000;                         // the variable operation's database target
                case 10: return 0x10000 | 0x4 | 0x8;               // a range of plain numbers
                case 11: return 0x71000 | (b & 16 ? 0x200 : 0);    // a database read by names
                case 12: return -1;
                case 13: return -2;
                case 14: return -3;
                default: return 1 | 2 << 8 | (b & 16 ? 0x6000 : 0x9000);  // a route wait, or random / angle flags
            }
    }
}

const char* const Labels[] = {"a", "b", "", "\\v[0]", "Roll", "extra.common", "../up.common", "Heroes",
                               "sub/n.txt", "n.csv", "/etc/passwd", "sub", "t.png=>3,1/2", "n.csv>>c.csv", "http://localhost/f.txt", "<<GET_FILE_EXIST>>n.csv"};

// Debug texts of the watch keywords (never "MessageBox:", whose box would wait for a person).
const char* const DebugTexts[] = {"PictureWatch:ON=\\v[1]", "ValWatch:ON=1100001", "ValWatch:OFF=1600003",
                                  "PictureWatch:0"};

void SetUpWorld() {
    using namespace Game;
    SceneMode = 1;
    SceneReinitRequested = false;
    TestPlayFlag = 0;
    GameInfo.WordSettings[15] = 330;
    SystemDatabase.kind = 2;
    SystemDatabase.typeEntries.assign(24, DatabaseTypeEntry());
    SystemDatabase.typeEntries[14].fieldCodes = {1000};
    SystemDatabase.typeEntries[14].rows.assign(16, DatabaseRow{{0}, {}});
    UserDatabase.kind = 0;
    UserDatabase.typeEntries.assign(1, DatabaseTypeEntry());
    UserDatabase.typeEntries[0].fieldCodes = {1000, 1001};
    UserDatabase.typeEntries[0].rows.assign(2, DatabaseRow{{1, 2}, {}});
    UserDatabase.typeDefs.assign(1, DatabaseTypeDef());
    UserDatabase.typeDefs[0].typeName = "Heroes";
    UserDatabase.typeDefs[0].fieldNames = {"a", "Roll\\d[1]"};
    VariableDatabase.kind = 1;
    VariableDatabase.typeEntries.assign(1, DatabaseTypeEntry());
    VariableDatabase.typeEntries[0].fieldCodes = {1000, 2000};
    VariableDatabase.typeEntries[0].rows.assign(2, DatabaseRow{{5}, {"x"}});
    VariableDatabaseLayout.loadedRowCounts = {2};
    LinkDatabases();
}

std::filesystem::path FuzzGameFolder() { return FuzzOwnFolder::Folder() / "game"; }
std::filesystem::path& OriginalFolder() {
    static std::filesystem::path folder;
    return folder;
}

Win32::HANDLE NoThread(Win32::SECURITY_ATTRIBUTES*, Win32::SIZE_T, Win32::LPTHREAD_START_ROUTINE, void*, Win32::DWORD,
                       Win32::DWORD*) {
    return nullptr;
}

void RunFrames(Game::EventInterpreter& in, const std::vector<Game::EventCommand>* list, int common) {
    using namespace Game;
    for (int frame = 0; frame < 3; ++frame) {
        SceneMode = 1;
        if (in.commandList == nullptr) StartInterpreter(in, list, -1, common);
        // A small budget keeps endless loops short.
        FrameCommandCounter = FrameCommandLimit - 4000;
        RunInterpreter(in);
        // A save leaves the executable's folder current; a load ends the frame and keeps what it replaced.
        std::filesystem::current_path(FuzzGameFolder());
        ReleaseReplacedInterpreters();
        RunState.saveLoaded = false;
        // Between frames the line may stand just past the last command (it ends there at the next dispatch).
        if (in.commandList != nullptr && (in.line < -1 || in.line > static_cast<int>(list->size()))) __builtin_trap();
    }
}

}  // namespace

FUZZ_TARGET_IN_OWN_FOLDER("interpreter_script")

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Game;
    static bool ready = [] {
        // File commands work in a temporary game folder; requests never reach the network (no worker starts).
        // The current folder is changed only while an input runs, so the fuzzer's relative paths keep working.
        std::filesystem::create_directories(FuzzGameFolder() / "sub");
        std::filesystem::path folder = FuzzGameFolder();
        OriginalFolder() = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        std::ofstream("n.csv") << "\"a\",\"b\",\r\n1,\"x\"\r\n";
        // A load reads the databases from their files: one small database each (the world is built again
        // after it).
        {
            DataWriter::DatabaseType type;
            type.Name = "T";
            type.Fields.resize(1);
            type.Fields[0].Name = "Value";
            type.Rows.push_back({{1}, {}});
            type.DataNames = {"r"};
            DataWriter::DatabaseContent user, system, variable;
            user.Types = variable.Types = {type};
            system.Types.assign(24, type);
            std::filesystem::create_directories("Data/BasicData");
            DataWriter::WriteDatabase("Data/BasicData/DataBase", user);
            DataWriter::WriteDatabase("Data/BasicData/SysDataBase", system);
            DataWriter::WriteDatabase("Data/BasicData/CDataBase", variable);
        }
        ExeFolder = folder.string() + "/";
        // A save leaves the executable's folder current: the data folder is named by its whole path.
        GameFolder = DataFolder = ExeFolder + "Data/";
        std::filesystem::current_path(OriginalFolder());
        Win32::Stub_OverrideFunction("kernel32.dll", "CreateThread", reinterpret_cast<void*>(&NoThread));
        SetUpWorld();
        InstallScriptCommands();
        InstallMapValueCommands();
        InstallMessageCommands();
        InstallPlayerCommands();
        InstallPictureCommands();
        // Calls 500 deep report with their whole chain; a short location keeps each run quick.
        RunServices.FormatInterpreterLocation = [](const EventInterpreter& in, bool) {
            return std::to_string(in.commonEventId) + ":" + std::to_string(in.line);
        };
        return true;
    }();
    (void)ready;
    std::vector<EventCommand> list;
    for (std::size_t at = 0; at + 3 <= size && list.size() < 200;) {
        EventCommand command;
        command.intArgs = {Codes[data[at] % (sizeof Codes / sizeof Codes[0])]};
        command.indent = static_cast<std::uint8_t>(data[at + 1] % 6);
        std::size_t count = data[at + 2] % 14;
        at += 3;
        for (std::size_t i = 0; i < count && at < size; ++i, ++at) command.intArgs.push_back(Argument(data[at]));
        if (at < size) {
            std::size_t texts = (data[at] >> 5) & 7;
            for (std::size_t i = 0; i < texts && i < 4; ++i) command.stringArgs.push_back(Labels[(data[at] + i) & 15]);
            ++at;
        }
        if (command.intArgs[0] == 124 && command.intArgs.size() > 2) {
            // A kind 1-4 and a selector taken from the record, keeping the operator and flag bits it drew.
            const std::uint32_t word = static_cast<std::uint32_t>(command.intArgs[2]);
            const std::uint32_t kind = command.indent % 4 + 1;
            const std::uint32_t selector = (static_cast<std::uint32_t>(data[at - 1]) * 7u) % 32u;
            command.intArgs[2] = static_cast<std::int32_t>((word & 0x0F31u) | kind << 12 | selector << 16);
            if (kind == 4 && command.intArgs.size() > 3) command.intArgs[3] = static_cast<std::int32_t>(selector);
        }
        if (command.intArgs[0] == 106 && !command.stringArgs.empty())
            command.stringArgs[0] = DebugTexts[data[at - 1] & 3];
        if (command.intArgs[0] == 201) {
            MoveRoute route;
            route.routeFlags = static_cast<std::uint8_t>(command.indent);
            for (int step = 0; step < 3; ++step) {
                MoveCommand move;
                move.code = static_cast<std::uint8_t>((command.indent * 7 + step * 11) % 60);
                move.arguments = {step == 0 ? 1100001 : 2000001, 2};
                route.commands.push_back(move);
            }
            command.moveRoutes.push_back(route);
        }
        list.push_back(std::move(command));
    }
    if (size > 0 && (data[0] & 0x80)) {
        EventCommand end;
        end.intArgs = {EndOfListCode};
        list.push_back(end);  // else the list has no final command and must end by itself
    }
    if (list.empty()) return 0;
    std::filesystem::current_path(FuzzGameFolder());

    RemoveErrorLog();
    // No window answers here: each input starts with no message or choice pending, and two pictures shown.
    LiveScreenSystem() = ScreenSystem();
    WatchedPictureNumbers.clear();
    DebugLogText.clear();
    RunState.debugWindowOpen = (data[0] & 0x40) != 0;
    LivePictureTable().records.assign(2, PictureRecord());
    LivePictureTable().records[0].number = 0;
    LivePictureTable().records[1].number = 3;
    LivePictureTable().RebuildIndex();
    SetUpWorld();
    MapTransfer = MapTransferRequest();
    LiveInputState().Reset();
    LiveScreenSystem().TransitionRunning = 0;
    CommonEventList.assign(2, CommonEvent());
    SetCommonEventCount(2);
    CommonEventList[0].commands = list;
    CommonEventList[1].name = "Roll";
    CommonEventList[1].returnSlot = static_cast<std::int32_t>(data[0] % 12) - 1;
    CommonEventList[1].commands = list;
    RebuildCommonEventNameIndex();
    LiveVariableStore().Reset();
    LiveMapState() = MapState();
    // Map event 1 whose page holds the list too: page calls of it may call it again.
    {
        MapState& map = LiveMapState();
        MapEvent definition;
        definition.id = 1;
        definition.pages[0].commands = list;
        map.map.events.assign(1, definition);
        map.events.assign(1, Game_Event());
        map.events[0].id = 1;
        map.events[0].definition = definition;
        map.events[0].pageIndex = 0;
        map.events[0].commands = list;
        // A small generated map: plain chips, walls and autotiles on its layers, and two tile sets.
        map.mapId = 1;
        map.map.settings.width = 6;
        map.map.settings.height = 5;
        map.map.ResizeLayers();
        for (int x = 0; x < 6; ++x)
            for (int y = 0; y < 5; ++y) {
                const std::uint8_t b = data[static_cast<std::size_t>(x * 5 + y) % size];
                map.map.layers[0][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = b & 7;
                map.map.layers[1][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = (b >> 3 & 3) * 100000 + 4444;
            }
        map.tileSets.assign(2, TileSet());
        map.tileSets[1].chipFlags.assign(40, 0x0F);
        map.passageFlags.assign(64, 0);
        map.passageFlags[33] = 0x0F;
        map.initialPassageFlags = map.passageFlags;
        map.tileTags.assign(64, 1);
    }
    PrepareCommonEvents();
    PrepareCommonEvents();  // a second preparation must give the same list
    {
        EventInterpreter prepared;
        prepared.isMain = true;
        RunFrames(prepared, &CommonEventList[0].commands, 0);
    }
    LiveScreenSystem() = ScreenSystem();
    {
        EventInterpreter page;
        RunFrames(page, &list, -1);
    }
    CancelDownload();
    StringInputActive = false;
    RunState = InterpreterRunState();
    LiveScreenState().MapDrawn = 1;
    std::filesystem::current_path(OriginalFolder());
    return 0;
}
