// Variable access speed: the variable store's reads and writes by ID against the same reads and writes on Lua
// 5.4 integer-keyed tables through its C API, over one fixed-seed mix of the accesses event commands make.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/map/MapState.h"
#include "game/state/VariableStore.h"

namespace {

using namespace Game;

// Sizes the mix draws IDs from. PrepareGameData and MakeLuaState size their storage to the same
// counts.
constexpr int NormalVariables = 5000;
constexpr int SpareVariables = 1000;  // spare set 1
constexpr int MapEvents = 100;
constexpr int CommonEvents = 50;
constexpr int StringVariables = 100;
constexpr int DatabaseRows = 100;
constexpr int DatabaseFields = 10;
// The map whose self variables are used. The live map state and the Lua map table are both set to
// it.
constexpr int CurrentMap = 3;

enum class Op { ReadInt, WriteInt, ReadString, WriteString };

// One step of the mix. text is used only by the string operations and value only by WriteInt.
struct Access {
    Op op;
    int id;
    std::int32_t value;
    std::string text;
};

// The mix: normal and spare variables most, then self variables of map and common events, string variables and
// variable-database cells; two reads for each write.
std::vector<Access> MakeMix() {
    // A fixed seed, so both benchmarks replay an identical access list.
    std::mt19937 random(20240601);
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* words[] = {"Hero", "Slime", "Potion", "Gold 100", "Key", "Door", "Inn", "Lv 5"};
    std::vector<Access> mix;
    for (int i = 0; i < 4096; ++i) {
        // One draw in three is a write, giving two reads per write on average.
        bool write = pick(3) == 0;
        // The 100 values of kind split as 35 normal, 10 spare, 15 map self, 15 common self
        // numbers, 5 common self strings, 10 string variables and 10 database cells.
        int kind = pick(100);
        Access a{write ? Op::WriteInt : Op::ReadInt, 0, static_cast<std::int32_t>(random() % 100000), ""};
        if (kind < 35) {
            a.id = VariableSetBase + pick(NormalVariables);
        } else if (kind < 45) {
            // Spare variables sit 100000 above the normal ones, which puts them in the second set
            // table on the Lua side.
            a.id = VariableSetBase + 100000 + pick(SpareVariables);
        } else if (kind < 60) {
            // Ten slots per map event.
            a.id = MapSelfBase + pick(MapEvents) * 10 + pick(10);
        } else if (kind < 75) {
            // Common self slots 5 to 9 hold strings, so numeric slots skip them: a draw of 5
            // becomes slot 10.
            int slot = pick(CommonSelfSlots - 5);
            a.id = CommonSelfBase + pick(CommonEvents) * 100 + (slot < 5 ? slot : slot + 5);
        } else if (kind < 80) {
            // The five string slots of a common event.
            a.id = CommonSelfBase + pick(CommonEvents) * 100 + 5 + pick(5);
            a.op = write ? Op::WriteString : Op::ReadString;
            a.text = words[pick(8)];
        } else if (kind < 90) {
            a.id = StringVariableBase + pick(StringVariables);
            a.op = write ? Op::WriteString : Op::ReadString;
            a.text = words[pick(8)];
        } else {
            // 100 IDs per row, with the field in the last two.
            a.id = VariableDatabaseBase + pick(DatabaseRows) * 100 + pick(DatabaseFields);
        }
        mix.push_back(a);
    }
    return mix;
}

const std::vector<Access>& Mix() {
    // Built once and shared, so both benchmarks replay the same accesses in the same order.
    static const std::vector<Access> mix = MakeMix();
    return mix;
}

// Fills the global game data the store reads: rows for the normal and spare sets, the common
// events, one variable-database type with DatabaseFields fields and DatabaseRows zeroed rows, and
// the current map.
void PrepareGameData() {
    GameInfo.WordSettings[15] = 330;
    CommonEventList.assign(CommonEvents, CommonEvent());
    SystemDatabase.typeEntries.assign(24, DatabaseTypeEntry());
    SystemDatabase.typeEntries[14].rows.resize(NormalVariables);
    SystemDatabase.typeEntries[15].rows.resize(SpareVariables);
    DatabaseTypeEntry cells;
    cells.fieldCodes.clear();
    // Field codes 1000 to 1009 for the ten fields.
    for (int f = 0; f < DatabaseFields; ++f) cells.fieldCodes.push_back(1000 + f);
    cells.rows.assign(DatabaseRows, DatabaseRow());
    for (auto& row : cells.rows) row.numbers.assign(DatabaseFields, 0);
    VariableDatabase.kind = 1;
    VariableDatabase.typeEntries = {cells};
    LiveMapState().mapId = CurrentMap;
}

void BM_VariableStoreMix(benchmark::State& state) {
    PrepareGameData();
    VariableStore& store = LiveVariableStore();
    // Resets the store so a rerun starts from an empty one.
    store = VariableStore();
    // Every map self variable and string variable exists, as after a while of play.
    for (int e = 0; e < MapEvents; ++e) store.WriteInt(MapSelfBase + e * 10 + 9, 0);
    store.WriteString(StringVariableBase + StringVariables - 1, "");
    const std::vector<Access>& mix = Mix();
    std::int64_t sum = 0;
    for (auto _ : state) {
        for (const Access& a : mix) {
            switch (a.op) {
                case Op::ReadInt: sum += store.ReadInt(a.id); break;
                case Op::WriteInt: store.WriteInt(a.id, a.value); break;
                // String reads add their length so they are not optimized away.
                case Op::ReadString: sum += static_cast<std::int64_t>(store.ReadString(a.id).size()); break;
                case Op::WriteString: store.WriteString(a.id, a.text); break;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    // Items are single accesses, 4096 per iteration.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(mix.size()));
}
BENCHMARK(BM_VariableStoreMix);

// The same values in Lua tables, all kept on the stack: sets[set][index], mapSelf[map][event][slot],
// commonSelf[event][slot], strings[index], database[type][data][field] (keys one-based, as Lua counts).
constexpr int Sets = 1, MapSelf = 2, CommonSelf = 3, Strings = 4, Cells = 5;

// Leaves a new array table with keys 1 to n, all set to fill, on top of the stack.
void NewTable(lua_State* L, int n, std::int64_t fill) {
    lua_createtable(L, n, 0);
    for (int i = 1; i <= n; ++i) {
        lua_pushinteger(L, fill);
        lua_rawseti(L, -2, i);
    }
}

// Leaves exactly five tables on the stack, at the indexes the constants above name. Every access
// in BM_LuaTableMix puts the stack back to these five.
lua_State* MakeLuaState() {
    lua_State* L = luaL_newstate();
    // Has array room for every set, but only sets 1 and 2 are filled.
    lua_createtable(L, VariableSetCount, 0);  // sets
    NewTable(L, NormalVariables, 0);
    lua_rawseti(L, -2, 1);
    NewTable(L, SpareVariables, 0);
    lua_rawseti(L, -2, 2);
    // Only key CurrentMap + 1 is filled, with one table of ten slots per event.
    lua_createtable(L, CurrentMap + 1, 0);  // map self
    lua_createtable(L, MapEvents, 0);
    for (int e = 1; e <= MapEvents; ++e) {
        NewTable(L, 10, 0);
        lua_rawseti(L, -2, e);
    }
    lua_rawseti(L, -2, CurrentMap + 1);
    lua_createtable(L, CommonEvents, 0);  // common self: numbers and texts in one table per event
    for (int e = 1; e <= CommonEvents; ++e) {
        NewTable(L, CommonSelfSlots, 0);
        // Keys 6 to 10, the string slots 5 to 9 moved up by one, hold strings instead of 0.
        for (int s = 6; s <= 10; ++s) {
            lua_pushliteral(L, "");
            lua_rawseti(L, -2, s);
        }
        lua_rawseti(L, -2, e);
    }
    lua_createtable(L, StringVariables, 0);  // strings
    for (int i = 1; i <= StringVariables; ++i) {
        lua_pushliteral(L, "");
        lua_rawseti(L, -2, i);
    }
    // One database type at key 1, made of DatabaseRows rows of DatabaseFields zeros.
    lua_createtable(L, 1, 0);  // database
    lua_createtable(L, DatabaseRows, 0);
    for (int r = 1; r <= DatabaseRows; ++r) {
        NewTable(L, DatabaseFields, 0);
        lua_rawseti(L, -2, r);
    }
    lua_rawseti(L, -2, 1);
    return L;
}

// Pushes the table that holds the value of `id` and answers its key there.
lua_Integer PushHolder(lua_State* L, int id) {
    // The bases are tested in this order, and an id goes to the first one it is not below. An id
    // below all of them is taken as a map self variable.
    if (id >= VariableDatabaseBase) {
        // Pushes the type table, then the row table, then removes the type table so only the
        // holder stays on top.
        lua_rawgeti(L, Cells, (id - VariableDatabaseBase) / 1000000 + 1);
        lua_rawgeti(L, -1, (id % 1000000) / 100 + 1);
        lua_remove(L, -2);
        return id % 100 + 1;
    }
    if (id >= CommonSelfBase) {
        // The key is id % 100 + 1, so an id ending in 10 reads key 11, a number slot past the
        // string keys.
        lua_rawgeti(L, CommonSelf, (id % 1000000) / 100 + 1);
        return id % 100 + 1;
    }
    if (id >= StringVariableBase) {
        lua_pushvalue(L, Strings);
        return id % 1000000 + 1;
    }
    if (id >= VariableSetBase) {
        // (id - VariableSetBase) / 100000 + 1 sends IDs up to 99999 above the base to set 1, and
        // the spare ones, 100000 above it, to set 2.
        lua_rawgeti(L, Sets, (id - VariableSetBase) / 100000 + 1);
        return id % 100000 + 1;
    }
    // Takes the map table at key CurrentMap + 1, then the event from the tens, then the slot from
    // the last digit plus one.
    lua_rawgeti(L, MapSelf, CurrentMap + 1);
    lua_rawgeti(L, -1, (id % 100000) / 10 + 1);
    lua_remove(L, -2);
    return id % 10 + 1;
}

void BM_LuaTableMix(benchmark::State& state) {
    lua_State* L = MakeLuaState();
    const std::vector<Access>& mix = Mix();
    std::int64_t sum = 0;
    for (auto _ : state) {
        for (const Access& a : mix) {
            // The holder is now on top, one above the five tables.
            lua_Integer key = PushHolder(L, a.id);
            switch (a.op) {
                case Op::ReadInt:
                    lua_rawgeti(L, -1, key);
                    sum += lua_tointeger(L, -1);
                    // Pops the value and the holder.
                    lua_pop(L, 2);
                    break;
                case Op::WriteInt:
                    lua_pushinteger(L, a.value);
                    // rawseti pops the value, leaving only the holder to pop.
                    lua_rawseti(L, -2, key);
                    lua_pop(L, 1);
                    break;
                case Op::ReadString: {
                    lua_rawgeti(L, -1, key);
                    std::size_t length = 0;
                    // Takes the length only. The string stays on the stack and is popped below.
                    lua_tolstring(L, -1, &length);
                    sum += static_cast<std::int64_t>(length);
                    lua_pop(L, 2);
                    break;
                }
                case Op::WriteString:
                    lua_pushlstring(L, a.text.data(), a.text.size());
                    lua_rawseti(L, -2, key);
                    lua_pop(L, 1);
                    break;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(mix.size()));
    // Closing the state after the loop frees every table.
    lua_close(L);
}
BENCHMARK(BM_LuaTableMix);

}  // namespace

BENCHMARK_MAIN();
