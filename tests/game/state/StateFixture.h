// Shared set-up of the variable-store tests: a small world (common events, databases, a map with one event, a
// party) and a spy on the error reports, which reads them back from the error log.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/map/GamePlayer.h"
#include "game/map/MapState.h"
#include "game/map/MapVariables.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/VariableStore.h"
#include "Platform/CompilerWarnings.h"

namespace StateTest {

using Report = std::array<std::string, 3>;

// Every report since the last ClearReports, from the error log (each line ends with CR CR LF, a report with
// the separator line).
inline std::vector<Report> Reports() {
    std::ifstream in("Game_ErrorLog.txt", std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = log.find("\r\r\n", at)) != std::string::npos; at = end + 3)
        lines.push_back(log.substr(at, end - at));
    std::vector<Report> reports;
    for (std::size_t i = 0; i + 4 <= lines.size(); i += 4)
        reports.push_back({lines[i], lines[i + 1], lines[i + 2]});
    return reports;
}

inline void ClearReports() { std::remove("Game_ErrorLog.txt"); }

// A database type: the field codes, `rows` rows with numbers 10 × row + k and strings "r<row>".
inline Game::DatabaseTypeEntry MakeType(std::vector<int> codes, int rows) {
    Game::DatabaseTypeEntry entry;
    entry.fieldCodes = codes;
    entry.rows.clear();
    for (int r = 0; r < rows; ++r) {
        Game::DatabaseRow row;
        row.numbers.clear();
        row.strings.clear();
        for (int code : codes) {
            if (code >= 1000 && code < 2000) row.numbers.push_back(10 * r + (code - 1000));
            // GCC 12 reports a false overlap (-Wrestrict) inside the inlined standard library code here.
            RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Wrestrict")
            if (code >= 2000 && code < 3000) row.strings.push_back("r" + std::to_string(r));
            RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
        }
        entry.rows.push_back(row);
    }
    return entry;
}

// Party member n of the live player: the player (0) or follower n (1 .. 5).
inline Game::Game_Character& PartyMember(int n) {
    Game::Game_Player& player = Game::LivePlayer();
    return n == 0 ? player : player.followers[static_cast<std::size_t>(n - 1)];
}

class World : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace Game;
        UiLanguage = 0;
        SceneMode = 1;
        SceneReinitRequested = false;
        ExeFolder.clear();
        GameInfo.WordSettings[15] = 330;
        CommonEventList.assign(3, CommonEvent());
        // System database: 24 types; set 0 (type 14) has 100 rows, set 3 (type 17) 5, the rest none.
        SystemDatabase.kind = 2;
        SystemDatabase.typeEntries.assign(24, MakeType({1000}, 0));
        SystemDatabase.typeEntries[0] = MakeType({1000, 2000}, 2);
        SystemDatabase.typeEntries[14] = MakeType({1000}, 100);
        SystemDatabase.typeEntries[17] = MakeType({1000}, 5);
        SystemDatabase.typeDefs.clear();
        UserDatabase.kind = 0;
        UserDatabase.typeEntries = {MakeType({1000, 2000, 1001}, 3)};
        UserDatabase.typeDefs.clear();
        VariableDatabase.kind = 1;
        VariableDatabase.typeEntries = {MakeType({1000, 2000}, 10)};
        VariableDatabase.typeDefs.clear();
        // Map 3 with event 12 at half tile (10, 20).
        MapState& map = LiveMapState();
        map.mapId = 3;
        map.map.events.assign(1, MapEvent());
        map.map.events[0].id = 12;
        map.events.assign(1, Game_Event());
        map.events[0].id = 12;
        map.events[0].x = 10;
        map.events[0].y = 20;
        map.events[0].graphicName = "ev.png";
        LivePlayer() = Game_Player();
        for (int n = 0; n <= 5; ++n) {
            PartyMember(n).x = 4 + n;
            PartyMember(n).graphicName = "member" + std::to_string(n);
        }
        InstallMapVariables();
        store_ = VariableStore();
        ClearReports();
    }
    void TearDown() override {
        Game::VariableServices = Game::VariableStoreServices();
        Game::LiveMapState().ResetRuntime();
        Game::LiveMapState().map.events.clear();
    }
    Game::VariableStore& store_ = Game::LiveVariableStore();
};

}  // namespace StateTest
