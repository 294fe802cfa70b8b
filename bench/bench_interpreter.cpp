// Event-script speed: a prepared common event (a counted loop of additions and a condition) run by the
// interpreter, the same script as a map-event page (unprepared, through the command handlers), against the same
// loop on a Lua 5.4 table run by the Lua virtual machine through its C API. Each pair is compared by its fastest
// repetitions, taken while the repetitions of all three run interleaved.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"

#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/ScriptCommands.h"
#include "game/map/MapState.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/VariableStore.h"
#include "tools/gamedata/EventScript.h"

namespace {

using namespace Game;

constexpr int Passes = 10000;
constexpr int Threshold = 1000;

// V0 += V1; when V0 > 1000, V2 += 1; Passes times.
const char* const Script =
    "0 179 10000\n"
    "1 121 2000000 2000000 2000001 0\n"
    "1 111 1 2000000 1000 16\n"
    "1 401 1\n"
    "2 121 2000002 2000002 1 0\n"
    "1 499\n"
    "0 498\n";

// The fastest of seven repetitions: the least disturbed by other work on the machine.
void Repeated(benchmark::internal::Benchmark* b) {
    BenchSupport::Repeat(b);
}

void SetUpWorld() {
    SceneMode = 1;
    GameInfo.WordSettings[15] = 330;
    SystemDatabase.kind = 2;
    SystemDatabase.typeEntries.assign(24, DatabaseTypeEntry());
    SystemDatabase.typeEntries[14].fieldCodes = {1000};
    SystemDatabase.typeEntries[14].rows.assign(100, DatabaseRow{{0}, {}});
    CommonEventList.assign(1, CommonEvent());
    SetCommonEventCount(1);
    CommonEventList[0].commands = EventScript::FromText(Script);
    LiveVariableStore().Reset();
    PrepareCommonEvents();
    InstallScriptCommands();
}

void BM_EventLoopPrepared(benchmark::State& state) {
    SetUpWorld();
    VariableStore& store = LiveVariableStore();
    EventInterpreter in;
    std::int64_t sum = 0;
    for (auto _ : state) {
        store.WriteInt(2000000, 0);
        store.WriteInt(2000001, 3);
        store.WriteInt(2000002, 0);
        StartInterpreter(in, &CommonEventList[0].commands, -1, 0);
        FrameCommandCounter = 0;
        RunInterpreter(in);
        sum += store.ReadInt(2000002);
    }
    benchmark::DoNotOptimize(sum);
    if (store.ReadInt(2000002) != Passes - Threshold / 3) state.SkipWithError("the script gave a wrong count");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * Passes);
}
BENCHMARK(BM_EventLoopPrepared)->Apply(Repeated);

void BM_EventLoopPage(benchmark::State& state) {
    SetUpWorld();
    const std::vector<EventCommand> page = EventScript::FromText(Script);
    VariableStore& store = LiveVariableStore();
    EventInterpreter in;
    std::int64_t sum = 0;
    for (auto _ : state) {
        store.WriteInt(2000000, 0);
        store.WriteInt(2000001, 3);
        store.WriteInt(2000002, 0);
        StartInterpreter(in, &page, 1, -1);
        FrameCommandCounter = 0;
        RunInterpreter(in);
        sum += store.ReadInt(2000002);
    }
    benchmark::DoNotOptimize(sum);
    if (store.ReadInt(2000002) != Passes - Threshold / 3) state.SkipWithError("the script gave a wrong count");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * Passes);
}
BENCHMARK(BM_EventLoopPage)->Apply(Repeated);

void BM_LuaLoop(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    const std::string chunk = "return function(t, n) for i = 1, n do t[1] = t[1] + t[2]; if t[1] > " +
                              std::to_string(Threshold) + " then t[3] = t[3] + 1 end end end";
    if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
        state.SkipWithError("the Lua chunk did not load");
        lua_close(L);
        return;
    }
    int function = lua_gettop(L);
    lua_createtable(L, 100, 0);
    for (int i = 1; i <= 100; ++i) {
        lua_pushinteger(L, 0);
        lua_rawseti(L, -2, i);
    }
    int table = lua_gettop(L);
    std::int64_t sum = 0;
    for (auto _ : state) {
        lua_pushinteger(L, 0);
        lua_rawseti(L, table, 1);
        lua_pushinteger(L, 3);
        lua_rawseti(L, table, 2);
        lua_pushinteger(L, 0);
        lua_rawseti(L, table, 3);
        lua_pushvalue(L, function);
        lua_pushvalue(L, table);
        lua_pushinteger(L, Passes);
        lua_call(L, 2, 0);
        lua_rawgeti(L, table, 3);
        sum += lua_tointeger(L, -1);
        lua_pop(L, 1);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * Passes);
    lua_close(L);
}
BENCHMARK(BM_LuaLoop)->Apply(Repeated);

}  // namespace

int main(int argc, char** argv) {
    // The repetitions of the three loops run interleaved in a random order, so that a slower stretch of a shared
    // machine falls on both sides of a ratio instead of on one of them; a flag given on the command line still
    // decides, as it comes later.
    std::string interleaved = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + (argc > 0 ? 1 : 0), interleaved.data());
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    return BenchSupport::RunRatioBenchmarks(count, args.data(),
                                            {{"BM_EventLoopPrepared", "BM_LuaLoop", 1.0},
                                             {"BM_EventLoopPage", "BM_LuaLoop", 4.0}});
}
