// Shared set-up of the sound manager tests: the library's sound layer on the null output, a MIDI module whose
// entry points are replaced by recorders, a system database with small BGM, BGS and SE lists whose files are
// WAVE tones written into the test's folder, and readers of the levels the handles were given.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Library/Main/DxHandle.h"
#include "Library/Main/DxSoundHandle.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/kernel/Modules.h"
#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/screen/MidiPlayer.h"
#include "game/screen/SoundManager.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/ScreenState.h"

namespace soundmanagertest {

using Bytes = std::vector<std::uint8_t>;

// ---- the recording MIDI module ----

inline std::vector<std::string>& MidiCalls() {
    // One log shared by every recorder below, in call order; InstallRecordingMidi empties it after
    // loading, so a test sees only the calls made after set-up.
    static std::vector<std::string> calls;
    return calls;
}
// Logs option, id, seek and shift as "play o i s h"; the fourth argument is dropped. Like the
// other recorders, it always reports success with 0.
inline int RecordPlay(int option, int id, int seek, int, int shift) {
    MidiCalls().push_back("play " + std::to_string(option) + " " + std::to_string(id) + " " + std::to_string(seek) + " " +
                          std::to_string(shift));
    return 0;
}
inline int RecordStop(int) {
    MidiCalls().push_back("stop");
    return 0;
}
inline int RecordPause() {
    MidiCalls().push_back("pause");
    return 0;
}
inline int RecordRestart() {
    MidiCalls().push_back("restart");
    return 0;
}
inline int RecordTempo(float tempo) {
    // The tempo is scaled by 100 and rounded so a float can be compared as text, e.g. 1.25 is
    // logged as "tempo 125".
    MidiCalls().push_back("tempo " + std::to_string(static_cast<int>(std::lround(tempo * 100))));
    return 0;
}
inline int RecordVolume(int volume) {
    MidiCalls().push_back("volume " + std::to_string(volume));
    return 0;
}
// Only the id and byte count are logged; the data pointer and the third argument are ignored.
inline int RecordAdd(const void*, int size, int, int id) {
    MidiCalls().push_back("add " + std::to_string(id) + " " + std::to_string(size));
    return 0;
}
inline int RecordDelete(int id) {
    MidiCalls().push_back("delete " + std::to_string(id));
    return 0;
}

// The order matters: controls and the cached library are cleared and RAZOD_MIDI is removed before
// the overrides are installed, and the library is loaded only once all eight entry points point at
// the recorders.
inline void InstallRecordingMidi() {
    constexpr const char* kModule = "GuruGuruSMF4.dll";
    Win32::Stub_ResetModuleControls();
    Game::Stub_ForgetMidiLibrary();
    unsetenv("RAZOD_MIDI");
    Win32::Stub_OverrideFunction(kModule, "GGS4Play", reinterpret_cast<void*>(&RecordPlay));
    Win32::Stub_OverrideFunction(kModule, "GGS4Stop", reinterpret_cast<void*>(&RecordStop));
    Win32::Stub_OverrideFunction(kModule, "GGS4Pause", reinterpret_cast<void*>(&RecordPause));
    Win32::Stub_OverrideFunction(kModule, "GGS4Restart", reinterpret_cast<void*>(&RecordRestart));
    Win32::Stub_OverrideFunction(kModule, "GGS4SetMasterTempo", reinterpret_cast<void*>(&RecordTempo));
    Win32::Stub_OverrideFunction(kModule, "GGS4SetMasterVolume", reinterpret_cast<void*>(&RecordVolume));
    Win32::Stub_OverrideFunction(kModule, "GGS4AddListFromMemory", reinterpret_cast<void*>(&RecordAdd));
    Win32::Stub_OverrideFunction(kModule, "GGS4DeleteListItem", reinterpret_cast<void*>(&RecordDelete));
    // ASSERT_EQ in a void function returns from it on failure, so the log is then left uncleared.
    ASSERT_EQ(Game::LoadMidiLibrary(), 0);
    MidiCalls().clear();
}

// ---- sound files ----

inline void Put(Bytes& b, std::uint32_t v, int bytes) {
    // Writes little-endian, low byte first, e.g. v = 0x1234 with 2 bytes gives 0x34 then 0x12.
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A 16-bit mono WAVE of `frames` frames of a square tone at `rate` Hz.
inline Bytes Wave(std::uint32_t frames, int rate = 22050) {
    Bytes b = {'R', 'I', 'F', 'F'};
    // The RIFF size counts the 36 header bytes after this field plus 2 bytes per frame, e.g. 44100
    // frames gives 88236.
    Put(b, 36 + frames * 2, 4);
    for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<std::uint8_t>(c));
    // The fmt chunk is 16 bytes: PCM format 1, one channel, the rate, a byte rate of rate × 2, a
    // block of 2 bytes and 16 bits per sample.
    Put(b, 16, 4);
    Put(b, 1, 2);
    Put(b, 1, 2);
    Put(b, static_cast<std::uint32_t>(rate), 4);
    Put(b, static_cast<std::uint32_t>(rate * 2), 4);
    Put(b, 2, 2);
    Put(b, 16, 2);
    for (char c : std::string("data")) b.push_back(static_cast<std::uint8_t>(c));
    Put(b, frames * 2, 4);
    // The sign flips every 25 frames, giving a 50-frame period, i.e. 441 Hz at 22050 Hz. Casting
    // -8000 to uint32 and keeping its low two bytes yields the 16-bit two's-complement sample.
    for (std::uint32_t i = 0; i < frames; ++i) Put(b, (i / 25) % 2 ? 8000u : static_cast<std::uint32_t>(-8000), 2);
    return b;
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    // Missing parent folders are created first; write errors are not checked.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---- the system database's sound lists ----

struct SoundRow {
    std::string name;
    int volume = 0;
    int pitch = 0;
    int loop = 0;
};

inline Game::DatabaseTypeEntry SoundType(const std::vector<SoundRow>& rows, bool withLoop) {
    Game::DatabaseTypeEntry entry;
    // With loop there are four codes, otherwise three, matching the one string and two or three
    // numbers each row gets below.
    entry.fieldCodes = withLoop ? std::vector<int>{2000, 1000, 1001, 1002} : std::vector<int>{2000, 1000, 1001};
    entry.rows.clear();
    for (const SoundRow& r : rows) {
        Game::DatabaseRow row;
        row.strings = {r.name};
        row.numbers = {r.volume, r.pitch};
        if (withLoop) row.numbers.push_back(r.loop);
        entry.rows.push_back(row);
    }
    return entry;
}

// Types 1 to 3 hold the lists, each grown by its 10 file-name rows; SoundListCount follows.
inline void SetSoundLists(const std::vector<SoundRow>& bgm, const std::vector<SoundRow>& bgs, const std::vector<SoundRow>& se) {
    // Assigning a fresh Database first discards the lists of any earlier test.
    Game::SystemDatabase = Game::Database();
    Game::SystemDatabase.kind = 2;
    // Entry 0 is left empty so that types 1, 2 and 3 line up with the BGM, BGS and SE lists.
    Game::SystemDatabase.typeEntries = {Game::DatabaseTypeEntry(), SoundType(bgm, true), SoundType(bgs, true), SoundType(se, false)};
    Game::SystemDatabase.typeDefs.assign(4, Game::DatabaseTypeDef());
    for (int t = 1; t <= 3; ++t) {
        // The count is read before growing, so SoundListCount holds only the given rows, e.g. six
        // BGM rows are grown to 16 while the count stays 6.
        const int rows = Game::SystemDatabase.GetDatabaseDataCount(t);
        Game::SystemDatabase.GrowDatabaseType(t, rows + 10);
        Game::SoundListCount[t - 1] = rows;
        Game::FileSoundCursor[t - 1] = 0;
    }
}

// ---- the fixture ----

class SoundManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        RaZod::WinAPI_EnsureLoaded();
        // Set before the sound system starts, and removed again in TearDown.
        setenv("RAZOD_AUDIO", "null", 1);
        RaZod::WindowData.ProcessorCount = 1;
        RaZod::SoundWin_SetNullOutputThread(0);
        RaZod::StartSoundConversionSystem();
        ASSERT_EQ(RaZod::StartSoundSystem(), 0);
        RaZod::SetSoundVolumeCurve(1);
        InstallRecordingMidi();

        // Paths are built from the working directory; the files below are written relative to it
        // under Data/.
        const std::string here = std::filesystem::current_path().string() + "/";
        Game::ExeFolder = here;
        Game::GameFolder = "Data/";
        Game::DataFolder = here + "Data/";
        Game::SceneMode = 1;
        Game::SceneReinitRequested = false;
        Game::LastErrorText.clear();
        Game::ForgetReportedFiles();
        Game::SEandBGM = 3;
        Game::UiLanguage = 0;
        Game::MidiAvailable = 1;
        Game::FrameMultiplier = 1;
        Game::MidiPausedForVolume = 0;
        Game::GameInfo.WordSettings[15] = 220;
        Game::LiveScreenState() = Game::ScreenState();

        // At the default 22050 Hz, 44100 frames last two seconds, the BGS tone one second and the
        // SE tone 2205 frames, a tenth of a second. The MIDI file is only an 8-byte header.
        WriteFile("Data/BGM/a.wav", Wave(44100));
        WriteFile("Data/BGM/b.wav", Wave(44100));
        WriteFile("Data/BGM/c.wav", Wave(44100));
        WriteFile("Data/BGM/song.mid", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6});
        WriteFile("Data/BGS/wind.wav", Wave(22050));
        WriteFile("Data/SE/beep.wav", Wave(2205));
        // No file is written for BGM/gone.wav or BGS/rain.MID.wav, and one BGM name is empty. The
        // second SE row reuses beep.wav with volume 40 and pitch 200.
        SetSoundLists({{"BGM/a.wav"}, {"BGM/b.wav", 50}, {"BGM/c.wav"}, {"BGM/song.mid", 80, 120, 30}, {"BGM/gone.wav"}, {""}},
                      {{"BGS/wind.wav"}, {"BGS/rain.MID.wav"}},
                      {{"SE/beep.wav"}, {"SE/beep.wav", 40, 200}});
        // The manager is rebuilt and its tables resized only after the lists and counts are set.
        Game::GameSoundManager = Game::SoundManager();
        Game::GameSoundManager.ResizeSoundTables();
    }
    void TearDown() override {
        // Undoes SetUp in roughly reverse order, stopping the manager's sounds and the MIDI stub
        // before the sound system shuts down.
        Game::GameSoundManager = Game::SoundManager();
        Game::Stub_ForgetMidiLibrary();
        Win32::Stub_ResetModuleControls();
        RaZod::ShutdownSoundSystem();
        RaZod::EndSoundConversionSystem();
        RaZod::SoundWin_SetNullOutputThread(1);
        unsetenv("RAZOD_AUDIO");
    }

    Game::SoundManager& Sound() { return Game::GameSoundManager; }
};

// The 0-255 level last given to a handle (the layer keeps it in hundredths of a decibel on the 10-step curve),
// or -1 for a handle that is gone.
inline int Level(int handle) {
    // A null record means the handle no longer exists.
    RaZod::SoundHandleRecord* r = RaZod::SoundHandle_Record(handle);
    if (r == nullptr) return -1;
    const int db = r->channelVolumeDb[0];
    if (db <= -10000) return 0;
    // The level is 255 × 10^(db/1000), floored, e.g. 0 gives 255 and -1000 gives 25; the small
    // epsilon keeps an exact level from flooring one step low through rounding error.
    return static_cast<int>(std::floor(255.0 * std::pow(10.0, db / 1000.0) + 1e-6));
}

inline bool Valid(int handle) { return RaZod::SoundHandle_Record(handle) != nullptr; }
// Only an exact 1 counts as playing; any other return, such as an error, reads as not playing.
inline bool Playing(int handle) { return RaZod::CheckSoundHandlePlaying(handle) == 1; }

}  // namespace soundmanagertest
