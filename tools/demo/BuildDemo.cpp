// Builds the demo game folder from demo/: Data/BasicData/Game.dat and the three databases.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/gamedata/GameDataWriter.h"

namespace {

std::vector<std::string> SplitWords(const std::string& line, bool& ok) {
    std::vector<std::string> words;
    std::size_t i = 0;
    ok = true;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '\\' && i < line.size()) {
                    word += line[i++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    word += c;
                }
            }
            if (!closed) ok = false;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
        }
        words.push_back(word);
    }
    return words;
}

bool ToInt(const std::string& s, int& value) {
    try {
        std::size_t used = 0;
        value = std::stoi(s, &used);
        return used == s.size();
    } catch (...) {
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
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
    DataWriter::GameDatContent game = DataWriter::DefaultGameDat("Demo");
    DataWriter::DatabaseContent databases[3];  // user, system, variable
    DataWriter::DatabaseContent* current = nullptr;
    std::string line;
    int lineNumber = 0;
    auto fail = [&](const char* what) {
        std::fprintf(stderr, "%s:%d: %s\n", source.c_str(), lineNumber, what);
        return 1;
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        bool ok;
        std::vector<std::string> w = SplitWords(line, ok);
        if (!ok) return fail("unclosed quote");
        if (w.empty() || w[0][0] == '#') continue;
        if (w[0] == "game" && w.size() == 2) {
            game.Texts[0] = w[1];
        } else if (w[0] == "set" && w.size() == 4) {
            int index, value;
            if (!ToInt(w[2], index) || !ToInt(w[3], value) || index < 0 || index > 200) return fail("bad setting");
            if (w[1] == "byte") {
                if (game.Bytes.size() <= static_cast<std::size_t>(index)) game.Bytes.resize(static_cast<std::size_t>(index) + 1);
                game.Bytes[static_cast<std::size_t>(index)] = static_cast<std::int8_t>(value);
            } else if (w[1] == "word") {
                if (game.Words.size() <= static_cast<std::size_t>(index)) game.Words.resize(static_cast<std::size_t>(index) + 1);
                game.Words[static_cast<std::size_t>(index)] = static_cast<std::int16_t>(value);
            } else {
                return fail("set byte or set word");
            }
        } else if (w[0] == "database" && w.size() == 2) {
            if (w[1] == "user")
                current = &databases[0];
            else if (w[1] == "system")
                current = &databases[1];
            else if (w[1] == "variable")
                current = &databases[2];
            else
                return fail("database user, system or variable");
        } else if (w[0] == "type" && w.size() == 2 && current) {
            DataWriter::DatabaseType type;
            type.Name = w[1];
            current->Types.push_back(type);
        } else if (w[0] == "field" && (w.size() == 3 || w.size() == 4) && current && !current->Types.empty()) {
            DataWriter::DatabaseField field;
            field.Name = w[1];
            field.Numeric = w[2] == "number";
            if (!field.Numeric && w[2] != "string") return fail("field kind number or string");
            if (w.size() == 4 && !ToInt(w[3], field.Initial)) return fail("bad initial value");
            current->Types.back().Fields.push_back(field);
        } else if (w[0] == "row" && w.size() >= 2 && current && !current->Types.empty()) {
            DataWriter::DatabaseType& type = current->Types.back();
            DataWriter::DatabaseRowContent row;
            std::size_t next = 2;
            if (w.size() != type.Fields.size() + 2) return fail("row values do not match the fields");
            for (const auto& field : type.Fields) {
                if (field.Numeric) {
                    int value;
                    if (!ToInt(w[next++], value)) return fail("bad number in row");
                    row.Numbers.push_back(value);
                } else {
                    row.Strings.push_back(w[next++]);
                }
            }
            type.DataNames.push_back(w[1]);
            type.Rows.push_back(row);
        } else {
            return fail("unknown line");
        }
    }
    // The demo's data files are scrambled, as a released game's are.
    game.Frame.Scrambled = true;
    game.Frame.Seeds = {37, 101, 7};
    std::array<std::uint8_t, 3> seeds[3] = {{11, 23, 5}, {97, 3, 41}, {64, 128, 9}};
    for (int i = 0; i < 3; ++i) {
        databases[i].Frame.Scrambled = true;
        databases[i].Frame.Seeds = seeds[i];
    }

    std::filesystem::path basic = std::filesystem::path(argv[2]) / "Data" / "BasicData";
    std::error_code error;
    std::filesystem::create_directories(basic, error);
    if (error) {
        std::fprintf(stderr, "build_demo: cannot create %s\n", basic.string().c_str());
        return 1;
    }
    bool written = DataWriter::WriteFile((basic / "Game.dat").string(), DataWriter::BuildGameDat(game)) &&
                   DataWriter::WriteDatabase((basic / "DataBase").string(), databases[0]) &&
                   DataWriter::WriteDatabase((basic / "SysDataBase").string(), databases[1]) &&
                   DataWriter::WriteDatabase((basic / "CDataBase").string(), databases[2]);
    if (!written) {
        std::fprintf(stderr, "build_demo: cannot write the game files in %s\n", basic.string().c_str());
        return 1;
    }
    return 0;
}
