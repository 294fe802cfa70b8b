// midi_play: plays a standard MIDI file through the game's MIDI player, as a game would, for SECONDS.
//
//   midi_play FILE [SECONDS]      (default: the song's length)
//
// The MIDI module is looked for beside the program (the folder midi_play starts in), the sound font as the
// module looks for it (RAZOD_SOUNDFONT, then the General MIDI sound font of the system).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "game/screen/MidiPlayer.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: midi_play FILE [SECONDS]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "midi_play: cannot read %s\n", argv[1]);
        return 1;
    }
    if (Game::LoadMidiLibrary() != 0) {
        std::fprintf(stderr, "midi_play: the MIDI library cannot be loaded (RAZOD_MIDI=none?)\n");
        return 1;
    }
    Game::MidiPlayer& player = Game::GetMidiPlayer();
    player.OpenDevice(-1);
    if (player.AddListFromMemory(image.data(), static_cast<int>(image.size()), 1) != 0) {
        std::fprintf(stderr, "midi_play: %s is not a standard MIDI file we can play\n", argv[1]);
        return 1;
    }
    std::int32_t info[9] = {};
    player.GetSmfInfo(info, 1);
    double seconds = info[1] / 1000.0;
    if (argc == 3) {
        char* end = nullptr;
        seconds = std::strtod(argv[2], &end);
        if (end == argv[2] || *end != '\0' || !(seconds >= 0) || seconds > 86400) {
            std::fprintf(stderr, "midi_play: SECONDS must be a number from 0 to 86400\n");
            return 2;
        }
    }
    std::printf("%s: %d ms, %d tracks\n", argv[1], info[1], info[4]);
    player.SetVolume(0);
    player.Play(1, 0, 0);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        std::int32_t status[5] = {};
        player.GetStatus(status);
        std::printf("\r%7.3f s", status[2] / 1000.0);
        std::fflush(stdout);
    }
    std::printf("\n");
    player.Stop();
    player.ClearList();
    return 0;
}
