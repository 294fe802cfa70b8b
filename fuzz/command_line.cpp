// Fuzz target: command lines of any words (split at zero bytes) read at start-up, the debug-window words counted,
// and the restart command built from the kept arguments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/interpreter/SystemCommand.h"
#include "game/shell/GameRestart.h"
#include "game/shell/GameStartup.h"
#include "game/shell/ShellGlobals.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments;
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (!word.empty() || size == 0) arguments.push_back(word);

    Game::TestPlayFlag = 0;
    Game::GameFolder.clear();
    Game::KeepStartArguments(arguments);
    const std::vector<std::string> words = Game::ReadCommandLine(arguments);

    // At most the word limit, each cut to 255 bytes from the front of its argument.
    if (static_cast<int>(words.size()) > Game::CommandLineWordLimit) __builtin_trap();
    for (std::size_t i = 0; i < words.size(); ++i)
        if (words[i].size() > 255 || arguments[i].compare(0, words[i].size(), words[i]) != 0) __builtin_trap();
    // "-f" always leaves a folder that ends in "/"; without it the folder stays as it was.
    if (!Game::GameFolder.empty() && Game::GameFolder.back() != '/') __builtin_trap();
    if (Game::TestPlayFlag != 0 && Game::TestPlayFlag != 1) __builtin_trap();
    const int debugWindows = Game::CountDebugWindowWords(words);
    if (debugWindows < 0 || debugWindows > Game::CommandLineExaminedWords) __builtin_trap();

    // The restart hands the kept arguments on unchanged, one word each: nothing is split, joined or read by a
    // shell on the way.
    const Game::RestartCommand restart = Game::BuildRestartCommand(Game::StartArguments());
    if (restart.arguments != arguments || restart.program.empty()) __builtin_trap();
    return 0;
}
