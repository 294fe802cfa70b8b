// Fuzz target: command lists built from the input are prepared as a common event and run a few frames, and run
// again unprepared as a map-event page; loops, branches, labels, waits and fast codes must stay inside the list.
//
// Input: records of [code byte][indent byte][argument count byte][one byte per argument][text byte]; the code
// byte picks from the codes the interpreter knows (fast codes included), each argument byte a small number or a
// variable code, the text byte a label name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/GameFiles.h"
#include "game/data/GameInfo.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/map/MapState.h"
#include "game/screen/ScreenState.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/VariableStore.h"

namespace {

constexpr std::int32_t Codes[] = {-1,     0,      103,    106,    107,    111,    112,    121,    170,
                                  171,    172,    173,    176,    177,    178,    179,    180,    212,
                                  213,    250,    401,    402,    420,    421,    498,    499,    1002,
                                  103000, 111000, 111002, 111006, 171000, 176000, 179000, 210000, 210041,
                                  250100, 250101, 420000, 498000, 498001};

std::int32_t Argument(std::uint8_t b) {
    switch (b >> 5) {
        case 0: return static_cast<std::int32_t>(b & 31) - 8;
        case 1: return 2000000 + (b & 15);                 // normal variables
        case 2: return 1600000 + (b & 15);                 // this common event's slots
        case 3: return 3000000 + (b & 3);                  // string variables
        case 4: return (b & 1) ? 1000000000 + (b & 31) : 1100000 + (b & 7);  // a database cell, a self variable
        case 5: return static_cast<std::int32_t>(0x10u | (b & 7));  // condition flags with a literal operand
        case 6: return static_cast<std::int32_t>((b & 15) << 8 | (b & 16) << 8);  // assignment and calculation
        default: return b & 1 ? 2000000000 : -2000000000;
    }
}

const char* const Labels[] = {"a", "b", "", "\\v[0]"};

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
}

void RunFrames(Game::EventInterpreter& in, const std::vector<Game::EventCommand>* list, int common) {
    using namespace Game;
    for (int frame = 0; frame < 3; ++frame) {
        SceneMode = 1;
        if (in.commandList == nullptr) StartInterpreter(in, list, -1, common);
        // A small budget keeps endless loops short.
        FrameCommandCounter = FrameCommandLimit - 20000;
        RunInterpreter(in);
        // Between frames the line may stand just past the last command (it ends there at the next dispatch).
        if (in.commandList != nullptr && (in.line < -1 || in.line > static_cast<int>(list->size()))) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Game;
    static bool ready = [] {
        SetUpWorld();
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
            if (data[at] & 4) command.stringArgs.push_back(Labels[data[at] & 3]);
            ++at;
        }
        list.push_back(std::move(command));
    }
    if (size > 0 && (data[0] & 0x80)) {
        EventCommand end;
        end.intArgs = {EndOfListCode};
        list.push_back(end);  // else the list has no final command and must end by itself
    }
    if (list.empty()) return 0;

    RemoveErrorLog();
    CommonEventList.assign(2, CommonEvent());
    SetCommonEventCount(2);
    CommonEventList[0].commands = list;
    LiveVariableStore().Reset();
    LiveMapState() = MapState();
    PrepareCommonEvents();
    PrepareCommonEvents();  // a second preparation must give the same list
    {
        EventInterpreter prepared;
        RunFrames(prepared, &CommonEventList[0].commands, 0);
    }
    {
        EventInterpreter page;
        RunFrames(page, &list, -1);
    }
    RunState = InterpreterRunState();
    LiveScreenState().MapDrawn = 1;
    return 0;
}
