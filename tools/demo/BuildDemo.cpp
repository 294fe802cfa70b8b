// Builds the demo game folder from demo/: Data/BasicData/Game.dat, the three databases, the common events, the
// tile sets, the maps and the images it draws itself.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/demo/DemoPictures.h"
#include "tools/demo/DemoImages.h"
#include "tools/gamedata/EventDataWriter.h"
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
                    char next = line[i++];
                    word += next == 'n' ? '\n' : next;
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

bool ToInts(const std::vector<std::string>& words, std::size_t from, std::size_t to, std::vector<int>& values) {
    values.clear();
    for (std::size_t i = from; i < to; ++i) {
        int v;
        if (!ToInt(words[i], v)) return false;
        values.push_back(v);
    }
    return true;
}

// A map being built: its content and the cells of its three layers, [layer][x][y].
struct DemoMap {
    std::string File;
    DataWriter::MapContent Content;
    std::vector<std::int32_t> Cells;
};

// A 24-bit BMP (bottom-up rows) of a radial grey gradient: black at the centre, white at the corners.
std::vector<std::uint8_t> RadialGradientBmp(int width, int height) {
    const int stride = (width * 3 + 3) / 4 * 4;
    const std::uint32_t pixelBytes = static_cast<std::uint32_t>(stride * height);
    std::vector<std::uint8_t> b{'B', 'M'};
    auto put = [&b](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(54 + pixelBytes, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(static_cast<std::uint32_t>(width), 4);
    put(static_cast<std::uint32_t>(height), 4);
    put(1, 2);
    put(24, 2);
    for (int i = 0; i < 6; ++i) put(0, 4);
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    const double far = std::sqrt(cx * cx + cy * cy);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
            const auto v = static_cast<std::uint8_t>(far > 0 ? d * 255.0 / far + 0.5 : 0);
            for (int c = 0; c < 3; ++c) b.push_back(v);
        }
        for (int pad = width * 3; pad < stride; ++pad) b.push_back(0);
    }
    return b;
}

// The script that "command" lines add to: the last common event, or the last page when one was opened after it.
enum class ScriptOwner { None, CommonEvent, Page };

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
    DataWriter::CommonEventFileContent commonEvents;
    DataWriter::TileSetFileContent tileSets;
    std::vector<DemoMap> maps;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> images;  // file (relative to Data/), bytes
    ScriptOwner owner = ScriptOwner::None;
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
        } else if (w[0] == "text" && w.size() == 3) {
            int index;
            if (!ToInt(w[1], index) || index < 0 || index > 100) return fail("text INDEX VALUE");
            if (game.Texts.size() <= static_cast<std::size_t>(index)) game.Texts.resize(static_cast<std::size_t>(index) + 1);
            game.Texts[static_cast<std::size_t>(index)] = w[2];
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
        } else if (w[0] == "commonevent" && (w.size() == 5 || w.size() == 6)) {
            std::vector<int> v;
            if (!ToInts(w, 2, w.size(), v)) return fail("bad common event numbers");
            DataWriter::CommonEventContent e;
            e.Id = static_cast<std::int32_t>(commonEvents.Events.size());
            e.Name = w[1];
            e.Trigger = static_cast<std::uint8_t>(v[0]);
            e.ConditionVariable = v[1];
            e.ConditionValue = v[2];
            // Without a return slot the record ends after its first section; with one it carries all four.
            if (v.size() == 4) {
                e.ReturnSlot = v[3];
            } else {
                e.SectionBytes = {143, 143};
            }
            commonEvents.Events.push_back(e);
            owner = ScriptOwner::CommonEvent;
        } else if (w[0] == "command" && w.size() >= 3 && owner != ScriptOwner::None) {
            DataWriter::CommandContent c;
            std::size_t slash = 1;
            while (slash < w.size() && w[slash] != "/") ++slash;
            std::vector<int> v;
            if (!ToInts(w, 1, slash, v) || v.size() < 2) return fail("command INDENT CODE ARGS... [/ TEXTS...]");
            c.Indent = static_cast<std::uint8_t>(v[0]);
            c.Args.assign(v.begin() + 1, v.end());
            for (std::size_t i = slash + 1; i < w.size(); ++i) c.Texts.push_back(w[i]);
            if (owner == ScriptOwner::CommonEvent)
                commonEvents.Events.back().Script.Commands.push_back(c);
            else
                maps.back().Content.Events.back().Pages.back().Script.Commands.push_back(c);
        } else if (w[0] == "tileset" && w.size() >= 2 && w.size() <= 34) {
            DataWriter::TileSetContent t;
            t.Name = w[1];
            for (std::size_t i = 2; i < w.size(); ++i) t.Images[i - 2] = w[i];
            tileSets.Sets.push_back(t);
        } else if (w[0] == "chips" && w.size() == 2 && !tileSets.Sets.empty()) {
            int count;
            if (!ToInt(w[1], count) || count < 32 || count > 100000) return fail("chips COUNT (32 or more)");
            auto& t = tileSets.Sets.back();
            t.Tags.assign(static_cast<std::size_t>(count), 0);
            t.Flags.assign(static_cast<std::size_t>(count), 0);
        } else if (w[0] == "chip" && w.size() == 4 && !tileSets.Sets.empty()) {
            std::vector<int> v;
            auto& t = tileSets.Sets.back();
            if (!ToInts(w, 1, 4, v) || v[0] < 0 || v[0] >= static_cast<int>(t.Flags.size())) return fail("chip INDEX TAG FLAG");
            t.Tags[static_cast<std::size_t>(v[0])] = static_cast<std::uint8_t>(v[1]);
            t.Flags[static_cast<std::size_t>(v[0])] = v[2];
        } else if (w[0] == "map" && w.size() == 6) {
            std::vector<int> v;
            if (!ToInts(w, 3, 6, v) || v[1] < 1 || v[2] < 1 || v[1] > 500 || v[2] > 500) return fail("map FILE NAME TILESET WIDTH HEIGHT");
            DemoMap m;
            m.File = w[1];
            m.Content.Name = w[2];
            m.Content.TileSet = v[0];
            m.Content.Width = v[1];
            m.Content.Height = v[2];
            m.Cells.assign(static_cast<std::size_t>(3 * v[1] * v[2]), 0);
            maps.push_back(m);
            owner = ScriptOwner::None;
        } else if (w[0] == "fill" && w.size() == 7 && !maps.empty()) {
            std::vector<int> v;
            DemoMap& m = maps.back();
            int width = m.Content.Width, height = m.Content.Height;
            if (!ToInts(w, 1, 7, v) || v[0] < 0 || v[0] > 2 || v[1] < 0 || v[2] < 0 || v[3] < 0 || v[4] < 0 ||
                v[1] + v[3] > width || v[2] + v[4] > height)
                return fail("fill LAYER X Y WIDTH HEIGHT VALUE inside the map");
            for (int x = v[1]; x < v[1] + v[3]; ++x)
                for (int y = v[2]; y < v[2] + v[4]; ++y)
                    m.Cells[static_cast<std::size_t>((v[0] * width + x) * height + y)] = v[5];
        } else if (w[0] == "event" && w.size() == 5 && !maps.empty()) {
            std::vector<int> v;
            if (!ToInts(w, 3, 5, v) || !ToInt(w[1], v.emplace_back())) return fail("event ID NAME X Y");
            DataWriter::EventContent e;
            e.Id = v[2];
            e.Name = w[2];
            e.X = v[0];
            e.Y = v[1];
            e.Pages.clear();
            maps.back().Content.Events.push_back(e);
            owner = ScriptOwner::None;
        } else if (w[0] == "page" && w.size() == 5 && !maps.empty() && !maps.back().Content.Events.empty()) {
            std::vector<int> v;
            if (!ToInt(w[1], v.emplace_back()) || !ToInt(w[3], v.emplace_back()) || !ToInt(w[4], v.emplace_back()))
                return fail("page GRAPHIC FILE TRIGGER DIRECTION");
            DataWriter::PageContent p;
            p.GraphicNumber = v[0];
            p.GraphicFile = w[2];
            p.Trigger = static_cast<std::uint8_t>(v[1]);
            p.Direction = static_cast<std::uint8_t>(v[2]);
            maps.back().Content.Events.back().Pages.push_back(p);
            owner = ScriptOwner::Page;
        } else if (w[0] == "condition" && w.size() == 5 && owner == ScriptOwner::Page) {
            std::vector<int> v;
            if (!ToInts(w, 1, 5, v) || v[0] < 0 || v[0] > 3) return fail("condition INDEX OPERATOR LEFT RIGHT");
            auto& p = maps.back().Content.Events.back().Pages.back();
            p.Operators[static_cast<std::size_t>(v[0])] = static_cast<std::uint8_t>(v[1]);
            p.Left[static_cast<std::size_t>(v[0])] = v[2];
            p.Right[static_cast<std::size_t>(v[0])] = v[3];
        } else if (w[0] == "route" && w.size() == 7 && owner == ScriptOwner::Page) {
            std::vector<int> v;
            if (!ToInts(w, 1, 7, v)) return fail("route TYPE ANIMATION SPEED FREQUENCY OPTIONS FLAGS");
            auto& r = maps.back().Content.Events.back().Pages.back().Route;
            r.MoveType = static_cast<std::uint8_t>(v[0]);
            r.AnimationSpeed = static_cast<std::uint8_t>(v[1]);
            r.MoveSpeed = static_cast<std::uint8_t>(v[2]);
            r.Frequency = static_cast<std::uint8_t>(v[3]);
            r.Options = static_cast<std::uint8_t>(v[4]);
            r.RouteFlags = static_cast<std::uint8_t>(v[5]);
        } else if (w[0] == "move" && w.size() >= 2 && owner == ScriptOwner::Page) {
            std::vector<int> v;
            if (!ToInts(w, 1, w.size(), v) || v[0] < 0 || v[0] > 255) return fail("move CODE ARGS...");
            DataWriter::MoveStep step;
            step.Code = static_cast<std::uint8_t>(v[0]);
            step.Args.assign(v.begin() + 1, v.end());
            maps.back().Content.Events.back().Pages.back().Route.Steps.push_back(step);
        } else if (w[0] == "gradient" && w.size() == 4) {
            std::vector<int> v;
            if (!ToInts(w, 2, 4, v) || v[0] < 1 || v[1] < 1 || v[0] > 4096 || v[1] > 4096)
                return fail("gradient FILE WIDTH HEIGHT");
            images.push_back({w[1], RadialGradientBmp(v[0], v[1])});
        } else {
            return fail("unknown line");
        }
    }
    for (DemoMap& m : maps) {
        m.Content.Cells = m.Cells;
        for (const auto& e : m.Content.Events)
            if (e.Pages.empty()) return fail("an event without pages");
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
    commonEvents.Frame.Scrambled = true;
    commonEvents.Frame.Seeds = {19, 200, 77};
    tileSets.Frame.Scrambled = true;
    tileSets.Frame.Seeds = {3, 141, 59};
    written = written && DataWriter::WriteFile((basic / "CommonEvent.dat").string(), DataWriter::BuildCommonEventFile(commonEvents)) &&
              DataWriter::WriteFile((basic / "TileSetData.dat").string(), DataWriter::BuildTileSetFile(tileSets));
    std::uint8_t seed = 5;
    for (DemoMap& m : maps) {
        std::filesystem::path path = std::filesystem::path(argv[2]) / "Data" / m.File;
        std::filesystem::create_directories(path.parent_path(), error);
        m.Content.Frame.Scrambled = true;
        m.Content.Frame.Seeds = {seed, static_cast<std::uint8_t>(seed * 7), static_cast<std::uint8_t>(seed + 90)};
        seed = static_cast<std::uint8_t>(seed + 31);
        written = written && !error && DataWriter::WriteFile(path.string(), DataWriter::BuildMapFile(m.Content));
    }
    for (const auto& [file, bytes] : images) {
        std::filesystem::path path = std::filesystem::path(argv[2]) / "Data" / file;
        std::filesystem::create_directories(path.parent_path(), error);
        written = written && !error && DataWriter::WriteFile(path.string(), bytes);
    }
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
