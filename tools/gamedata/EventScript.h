// A builder of event-script command lists for tests, benchmarks and fuzz targets, from C++ calls or from the
// text form that demo/demo.txt uses for its "command" lines.
//
// Text form, one command a line: INDENT CODE ARGS... [/ "TEXT" ...]; blank lines and lines starting with '#' are
// skipped. Build() appends the command -1 that ends every loaded list. Header only; the result is the
// runtime's own record.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "game/data/EventData.h"

namespace EventScript {

class Builder {
public:
    // One command: the code, its further integer arguments, and its texts.
    Builder& Add(int indent, int code, std::vector<std::int32_t> args = {}, std::vector<std::string> texts = {}) {
        Game::EventCommand command;
        command.intArgs.assign(1, code);
        command.intArgs.insert(command.intArgs.end(), args.begin(), args.end());
        command.indent = static_cast<std::uint8_t>(indent);
        command.stringArgs = std::move(texts);
        commands_.push_back(std::move(command));
        return *this;
    }
    // Lines of the text form; false (and nothing added for that line) on a line it cannot read.
    bool AddText(const std::string& text) {
        std::istringstream lines(text);
        std::string line;
        bool ok = true;
        while (std::getline(lines, line)) {
            std::vector<std::string> words;
            std::vector<bool> quoted;
            std::size_t i = 0;
            while (i < line.size()) {
                if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
                    ++i;
                } else if (line[i] == '"') {
                    std::size_t end = line.find('"', i + 1);
                    if (end == std::string::npos) end = line.size();
                    words.push_back(line.substr(i + 1, end - i - 1));
                    quoted.push_back(true);
                    i = end + 1;
                } else {
                    std::size_t end = line.find_first_of(" \t\r", i);
                    if (end == std::string::npos) end = line.size();
                    words.push_back(line.substr(i, end - i));
                    quoted.push_back(false);
                    i = end;
                }
            }
            if (words.empty() || (!quoted[0] && words[0][0] == '#')) continue;
            std::vector<std::int32_t> ints;
            std::vector<std::string> texts;
            bool inTexts = false, good = true;
            for (std::size_t w = 0; w < words.size(); ++w) {
                if (!quoted[w] && words[w] == "/") inTexts = true;
                else if (inTexts) texts.push_back(words[w]);
                else {
                    try {
                        std::size_t used = 0;
                        long long v = std::stoll(words[w], &used);
                        good = good && used == words[w].size();
                        ints.push_back(static_cast<std::int32_t>(v));
                    } catch (...) {
                        good = false;
                    }
                }
            }
            if (!good || ints.size() < 2) {
                ok = false;
                continue;
            }
            Add(ints[0], ints[1], std::vector<std::int32_t>(ints.begin() + 2, ints.end()), texts);
        }
        return ok;
    }
    // The commands with the final -1 at indent 0.
    std::vector<Game::EventCommand> Build() const {
        std::vector<Game::EventCommand> list = commands_;
        Game::EventCommand end;
        end.intArgs.assign(1, Game::EndOfListCode);
        list.push_back(end);
        return list;
    }

private:
    std::vector<Game::EventCommand> commands_;
};

// The list of a text form (with its final -1).
inline std::vector<Game::EventCommand> FromText(const std::string& text) {
    Builder b;
    b.AddText(text);
    return b.Build();
}

}  // namespace EventScript
