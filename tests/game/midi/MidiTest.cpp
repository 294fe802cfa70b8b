// The MIDI player over the MIDI module: loading and missing entry points, the module's standard MIDI file reader,
// and the synthesiser's playback (positions, seek, tempo, pause, key shift, sound font) as rendered.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Win32/sound/MidiSequencer.h"
#include "Platform/Win32/sound/MidiSynth.h"
#include "Platform/Win32/sound/MidiSynthSmf.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/shell/Shell.h"
#include "Platform/Win32/kernel/TextUtf.h"
#include "game/screen/MidiPlayer.h"
#include "tests/common/PrivateRuntimeFolder.h"
#include "tools/sound/MidiWriter.h"

using namespace Game;
using SoundTools::MidiFileOptions;
using SoundTools::MidiTrack;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr const char* kModule = "GuruGuruSMF4.dll";

std::string ExecutableFolder() {
    char16_t path[4096];
    const Win32::DWORD n = Win32::GetModuleFileNameW(nullptr, path, 4096);
    std::string full = Win32::Utf16ToUtf8(path, n);
    return full.substr(0, full.rfind('/') + 1);
}

// The module loaded fresh, with the device open and rendering only when the test asks.
void FreshPlayer(bool openDevice = true) {
    Win32::Stub_ResetModuleControls();
    Stub_ForgetMidiLibrary();
    unsetenv("RAZOD_MIDI");
    ASSERT_EQ(LoadMidiLibrary(), 0);
    Win32::Stub_MidiManualRender(true);
    GetMidiPlayer().ClearList();
    GetMidiPlayer().SetVolume(0);
    GetMidiPlayer().SetTempo(1.0f);
    if (openDevice) {
        EXPECT_EQ(GetMidiPlayer().OpenDevice(-1), 0);
    }
}

void CloseDevice() {
    Win32::HMODULE module = Win32::LoadLibraryA(kModule);
    auto close = reinterpret_cast<int (*)()>(Win32::GetProcAddress(module, "GGS4CloseDevice"));
    ASSERT_NE(close, nullptr);
    close();
    Win32::FreeLibrary(module);
}

std::vector<float> Render(double seconds) {
    std::vector<float> out(2 * static_cast<std::size_t>(seconds * Win32::Stub_MidiRate()));
    Win32::Stub_MidiRender(out.data(), static_cast<int>(out.size() / 2));
    return out;
}

std::int32_t Field(const void* record, int index) {
    std::int32_t v = 0;
    std::memcpy(&v, static_cast<const std::uint8_t*>(record) + 4 * index, 4);
    return v;
}

std::int32_t PositionMs() {
    std::uint8_t status[20] = {};
    GetMidiPlayer().GetStatus(status);
    return Field(status, 2);
}

std::int32_t LengthMs(int id) {
    std::uint8_t info[36] = {};
    EXPECT_EQ(GetMidiPlayer().GetSmfInfo(info, id), 0);
    return Field(info, 1);
}

void Add(const Bytes& song, int id) {
    ASSERT_EQ(GetMidiPlayer().AddListFromMemory(song.data(), static_cast<int>(song.size()), id), 0);
}

double Peak(const std::vector<float>& samples) {
    double peak = 0;
    for (float v : samples) peak = std::max(peak, std::fabs(static_cast<double>(v)));
    return peak;
}

// The pitch of the left channel: the lowest frequency between 200 and 2000 Hz (Goertzel scan, 2 Hz steps) whose
// energy is at least a tenth of the strongest one's, so that a strong overtone is not taken for the note.
double Pitch(const std::vector<float>& stereo, std::size_t first, std::size_t frames, int rate) {
    std::vector<double> power;
    for (double hz = 200; hz <= 2000; hz += 2) {
        const double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (std::size_t i = first; i < first + frames; ++i) {
            const double s0 = stereo[2 * i] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        power.push_back(s1 * s1 + s2 * s2 - c * s1 * s2);
    }
    const double strongest = *std::max_element(power.begin(), power.end());
    std::size_t i = 0;
    while (power[i] < strongest / 10) ++i;
    while (i + 1 < power.size() && power[i + 1] > power[i]) ++i;  // the top of that peak
    return 200 + 2.0 * static_cast<double>(i);
}

// ---- the player over the module ----

TEST(MidiPlayer, WithoutTheLibraryEveryWrapperIsHarmless) {
    Win32::Stub_ResetModuleControls();
    Stub_ForgetMidiLibrary();
    setenv("RAZOD_MIDI", "none", 1);
    EXPECT_EQ(LoadMidiLibrary(), 1);
    unsetenv("RAZOD_MIDI");
    MidiPlayer& player = GetMidiPlayer();
    const Bytes song = SoundTools::MidiNoteSong(69, 1.0);
    EXPECT_EQ(player.OpenDevice(-1), MidiEntryMissing);
    EXPECT_EQ(player.Play(1, 0, 0), MidiEntryMissing);
    EXPECT_EQ(player.AddListFromMemory(song.data(), static_cast<int>(song.size()), 1), MidiEntryMissing);
    std::uint8_t record[36];
    std::memset(record, 0xAB, sizeof record);
    EXPECT_EQ(player.GetSmfInfo(record, 1), MidiEntryMissing);
    player.GetStatus(record);
    for (std::uint8_t b : record) EXPECT_EQ(b, 0xAB);
    player.Stop();
    player.Pause();
    player.Restart();
    player.SetTempo(2.0f);
    player.SetVolume(-10);
    player.DeleteListItem(1);
    player.ClearList();
    EXPECT_EQ(&player, &GetMidiPlayer());
}

TEST(MidiPlayer, LoadingTwiceLoadsOnce) {
    Win32::Stub_ResetModuleControls();
    Stub_ForgetMidiLibrary();
    const int before = Win32::Stub_GetModuleLoadCount(kModule);
    EXPECT_EQ(LoadMidiLibrary(), 0);
    EXPECT_EQ(LoadMidiLibrary(), 0);
    EXPECT_EQ(Win32::Stub_GetModuleLoadCount(kModule), before + 1);
    Stub_ForgetMidiLibrary();
}

TEST(MidiPlayer, TheLoaderServesTheModuleOnlyFromTheExecutablesFolder) {
    Win32::Stub_ResetModuleControls();
    const std::string folder = ExecutableFolder();
    std::string backslashed = folder + kModule;
    for (char& c : backslashed)
        if (c == '/') c = '\\';
    struct Case {
        std::string Path;
        bool Served;
    } cases[] = {
        {folder + kModule, true},
        {folder + "guruguruSMF4.DLL", true},
        {backslashed, true},
        {kModule, true},
        {"/tmp/GuruGuruSMF4.dll", false},
        {folder + "sub/GuruGuruSMF4.dll", false},
        {folder + "../" + fs::path(folder).parent_path().filename().string() + "/" + kModule, false},
        {folder, false},
        {folder + "kernel32.dll", false},  // a system module is never a file beside the program
    };
    for (const Case& c : cases) {
        Win32::HMODULE m = Win32::LoadLibraryW(Win32::Utf8ToUtf16(c.Path.data(), c.Path.size()).c_str());
        EXPECT_EQ(m != nullptr, c.Served) << c.Path;
        if (m) Win32::FreeLibrary(m);
    }
    setenv("RAZOD_MIDI", "none", 1);
    EXPECT_EQ(Win32::LoadLibraryA((folder + kModule).c_str()), nullptr);
    unsetenv("RAZOD_MIDI");
}

TEST(MidiPlayer, AModuleLackingOneEntryPointServesTheOthers) {
    Win32::Stub_ResetModuleControls();
    Stub_ForgetMidiLibrary();
    Win32::Stub_HideFunction(kModule, "GGS4Play", true);
    ASSERT_EQ(LoadMidiLibrary(), 0);
    const Bytes song = SoundTools::MidiNoteSong(69, 1.5);
    Add(song, 7);
    EXPECT_EQ(GetMidiPlayer().Play(7, 0, 0), MidiEntryMissing);
    EXPECT_EQ(LengthMs(7), 1500);
    GetMidiPlayer().DeleteListItem(7);
    std::uint8_t info[36] = {};
    EXPECT_NE(GetMidiPlayer().GetSmfInfo(info, 7), 0);
    Win32::Stub_ResetModuleControls();
    Stub_ForgetMidiLibrary();
}

// ---- the standard MIDI file reader ----

MidiTrack NoteTrack(int channel, std::uint32_t start, int count, std::uint32_t step) {
    MidiTrack t;
    for (int i = 0; i < count; ++i) t.Note(start + static_cast<std::uint32_t>(i) * step, step / 2, channel, 60 + i, 90);
    t.EndTick = start + static_cast<std::uint32_t>(count) * step;
    return t;
}

TEST(MidiSmf, LengthsAndPositionsGoThroughTheTempoMap) {
    // 480 ticks per quarter unless said otherwise.
    MidiTrack oneTempo = NoteTrack(0, 0, 4, 480);
    oneTempo.Tempo(0, 500000);  // 120 bpm: 1 ms per 0.96 tick
    MidiTrack changes = NoteTrack(0, 0, 8, 480);
    changes.Tempo(0, 1000000);    // 60 bpm for 2 beats: 2000 ms
    changes.Tempo(960, 250000);   // 240 bpm for 4 beats: 1000 ms
    changes.Tempo(2880, 500000);  // 120 bpm for the last 2 beats: 1000 ms
    MidiTrack tempoTrack;
    tempoTrack.Tempo(0, 750000);
    tempoTrack.Tempo(960, 375000);
    MidiTrack smpte = NoteTrack(0, 0, 2, 1000);
    struct Case {
        const char* Name;
        std::vector<MidiTrack> Tracks;
        MidiFileOptions Options;
        double Length;
        std::uint64_t Tick;
        double TickMs;
        int Events;
    } cases[] = {
        {"one tempo", {oneTempo}, {0, 480, false}, 2000, 720, 750, 8},
        {"tempo changes", {changes}, {0, 480, false}, 4000, 1920, 2500, 16},
        {"running status", {changes}, {0, 480, true}, 4000, 3360, 3500, 16},
        {"several tracks", {tempoTrack, NoteTrack(0, 0, 4, 480), NoteTrack(1, 240, 4, 480)}, {1, 480, true},
         1500 + 937.5, 1200, 1500 + 187.5, 16},
        {"no tempo event (120 bpm)", {NoteTrack(0, 0, 2, 96)}, {0, 96, false}, 1000, 48, 250, 4},
        {"SMPTE 25 fps, 40 per frame", {smpte}, {0, static_cast<std::uint16_t>(0xE728), false}, 2000, 500, 500, 4},
        {"format 2 plays tracks in turn", {NoteTrack(0, 0, 2, 480), NoteTrack(0, 0, 2, 480)}, {2, 480, false}, 2000,
         1440, 1500, 8},
    };
    for (const Case& c : cases) {
        const Bytes file = SoundTools::WriteMidiFile(c.Tracks, c.Options);
        Win32::MidiSong song;
        ASSERT_EQ(Win32::ReadStandardMidiFile(file.data(), file.size(), &song), Win32::MidiFileError::None) << c.Name;
        EXPECT_NEAR(song.LengthMs, c.Length, 0.01) << c.Name;
        EXPECT_NEAR(song.TickToMs(c.Tick), c.TickMs, 0.01) << c.Name;
        EXPECT_EQ(song.MsToTick(c.TickMs + 0.001), c.Tick) << c.Name;
        EXPECT_EQ(static_cast<int>(song.Events.size()), c.Events) << c.Name;
        for (std::size_t i = 1; i < song.Events.size(); ++i) ASSERT_LE(song.Events[i - 1].TimeMs, song.Events[i].TimeMs);
    }
}

TEST(MidiSmf, ADamagedFileIsRefusedNotOverrun) {
    const Bytes good = SoundTools::WriteMidiFile({NoteTrack(0, 0, 3, 480)}, {0, 480, true});
    auto header = [](int format, int tracks, int division) {
        return Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<std::uint8_t>(format), 0,
                     static_cast<std::uint8_t>(tracks), static_cast<std::uint8_t>(division >> 8),
                     static_cast<std::uint8_t>(division)};
    };
    auto withTrack = [&](Bytes body, std::uint32_t declared = 0xFFFFFFFF) {
        Bytes f = header(0, 1, 480);
        const std::uint32_t n = declared == 0xFFFFFFFF ? static_cast<std::uint32_t>(body.size()) : declared;
        for (std::uint8_t b : {std::uint8_t{'M'}, std::uint8_t{'T'}, std::uint8_t{'r'}, std::uint8_t{'k'},
                               static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                               static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)})
            f.push_back(b);
        f.insert(f.end(), body.begin(), body.end());
        return f;
    };
    using E = Win32::MidiFileError;
    Bytes hugeHeader = good;
    hugeHeader[4] = 0x7F;
    struct Case {
        const char* Name;
        Bytes File;
        E Error;
    } cases[] = {
        {"not a MIDI file", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, E::NoHeader},
        {"header longer than the file", hugeHeader, E::BadHeader},
        {"format 3", header(3, 1, 480), E::BadHeader},
        {"zero ticks per quarter", header(0, 1, 0), E::BadHeader},
        {"SMPTE rate 23", header(0, 1, 0xE900 | 10), E::BadHeader},
        {"no track chunk", header(0, 1, 480), E::NoTracks},
        {"track longer than the file", withTrack({0x00, 0x90, 60, 100}, 1000), E::TruncatedTrack},
        {"fewer tracks than declared", [&] { Bytes f = good; f[11] = 2; return f; }(), E::TruncatedTrack},
        {"delta cut short", withTrack({0x81}), E::TruncatedTrack},
        {"five-byte delta", withTrack({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 100}), E::TruncatedTrack},
        {"running status with none before", withTrack({0x00, 60, 100}), E::BadEvent},
        {"note without its velocity", withTrack({0x00, 0x90, 60}), E::TruncatedTrack},
        {"status byte as data", withTrack({0x00, 0x90, 60, 0x90}), E::BadEvent},
        {"system exclusive past the end", withTrack({0x00, 0xF0, 0x7F, 1, 2}), E::TruncatedTrack},
        {"meta past the end", withTrack({0x00, 0xFF, 0x51, 0x03, 0x07}), E::TruncatedTrack},
        {"system common byte in a file", withTrack({0x00, 0xF2, 0, 0}), E::BadEvent},
    };
    FreshPlayer(false);
    for (const Case& c : cases) {
        Win32::MidiSong song;
        EXPECT_EQ(Win32::ReadStandardMidiFile(c.File.data(), c.File.size(), &song), c.Error) << c.Name;
        EXPECT_TRUE(song.Events.empty()) << c.Name;
        EXPECT_EQ(Win32::GGS4AddListFromMemory(c.File.data(), static_cast<int>(c.File.size()), 1, 9),
                  Win32::GGS4ErrorBadFile)
            << c.Name;
    }
    // Every cut of a good file is read or refused within its bytes (the sanitizer watches the reads).
    for (std::size_t n = 0; n < good.size(); ++n) {
        Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        Win32::MidiSong song;
        EXPECT_NE(Win32::ReadStandardMidiFile(cut.data(), cut.size(), &song), E::None) << n;
    }
    std::uint8_t info[36];
    EXPECT_EQ(GetMidiPlayer().GetSmfInfo(info, 9), Win32::GGS4ErrorNotFound);
}

// ---- playback ----

TEST(MidiPlayback, SeekTempoPauseAndLoopMoveThePosition) {
    FreshPlayer();
    const int rate = Win32::Stub_MidiRate();
    MidiPlayer& player = GetMidiPlayer();
    Add(SoundTools::MidiTune(), 3);
    Add(SoundTools::MidiNoteSong(69, 1.0), 4);
    EXPECT_EQ(LengthMs(3), 16872);

    ASSERT_EQ(player.Play(3, 2000, 0), 0);
    EXPECT_EQ(PositionMs(), 2000);
    Render(0.5);
    EXPECT_NEAR(PositionMs(), 2500, 1);

    player.SetTempo(2.0f);
    Render(1.0);
    EXPECT_NEAR(PositionMs(), 4500, 1);
    player.SetTempo(1.0f);

    player.Pause();
    Render(1.0);
    std::uint8_t status[20] = {};
    player.GetStatus(status);
    EXPECT_EQ(Field(status, 0), Win32::GGS4Paused);
    EXPECT_NEAR(Field(status, 2), 4500, 1);
    player.Restart();
    Render(0.25);
    EXPECT_NEAR(PositionMs(), 4750, 1);

    // The wrapper always loops: a one-second song is at 0.5 s after 1.5 s, once around.
    ASSERT_EQ(player.Play(4, 0, 0), 0);
    Render(1.5);
    player.GetStatus(status);
    EXPECT_EQ(Field(status, 0), Win32::GGS4Playing);
    EXPECT_NEAR(Field(status, 2), 500, 1);
    EXPECT_EQ(Field(status, 3), 4);
    EXPECT_EQ(Field(status, 4), 1);
    // Without the loop option the song ends and stays stopped.
    ASSERT_EQ(Win32::GGS4Play(0, 4, 0, 0, 0), 0);
    Render(1.2);
    player.GetStatus(status);
    EXPECT_EQ(Field(status, 0), Win32::GGS4Stopped);
    EXPECT_EQ(rate, Win32::Stub_MidiRate());
    player.Stop();
}

// Program changes that follow one another on a channel select only the last preset (each selection may load
// samples from the sound font), and only when a note starts on the channel: when played and when a seek passes
// them.
TEST(MidiPlayback, ProgramChangesInARowSelectOnlyTheLast) {
    FreshPlayer();
    const Bytes track = {0x00, 0xC0, 79, 0x00, 0xC0, 4,  0x00, 0xC0, 6,  0x00, 0xC1, 9,          // four changes
                         0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0,                         // a note, 480 ticks
                         0x00, 0xC0, 10, 0x00, 0xC0, 11, 0x00, 0x90, 62, 100, 0x83, 0x60, 0x80, 62, 0,
                         0x00, 0xFF, 0x2F, 0x00};
    Bytes song = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0,
                  static_cast<std::uint8_t>(track.size())};
    song.insert(song.end(), track.begin(), track.end());
    Add(song, 5);
    const int before = Win32::Stub_MidiProgramChangesSent();
    ASSERT_EQ(Win32::GGS4Play(0, 5, 0, 0, 0), 0);
    Render(0.25);
    // Channel 0's last of three at its note; channel 1 plays no note, so its change waits.
    EXPECT_EQ(Win32::Stub_MidiProgramChangesSent() - before, 1);
    Render(0.5);
    EXPECT_EQ(Win32::Stub_MidiProgramChangesSent() - before, 2);  // channel 0's last of two at the second note
    // A seek into the second note passes both runs: no note starts, nothing is selected yet.
    const int seekBefore = Win32::Stub_MidiProgramChangesSent();
    ASSERT_EQ(Win32::GGS4Play(0, 5, 750, 0, 0), 0);
    Render(0.1);
    EXPECT_EQ(Win32::Stub_MidiProgramChangesSent() - seekBefore, 0);
    GetMidiPlayer().Stop();
}

// The module reads its sound font beside the game's start-up, so a song may start before the synthesiser is
// there: the song keeps its place, silent, and once the synthesiser is taken over it sounds from its next note
// on, with the preset its channel selected before.
TEST(MidiPlayback, ASynthesiserTakenOverMidSongSoundsFromTheNextNoteWithTheChannelsPreset) {
    constexpr int kRate = 48000;
    Win32::MidiSequencer::LoadedSynth loaded = Win32::MidiSequencer::LoadSynth(kRate, nullptr);
    if (loaded.Synth == nullptr) GTEST_SKIP() << "no General MIDI sound font";
    // Program 10 at 0; a note from 0 to 0.5 s; another from 1.0 to 1.5 s (480 ticks a quarter, 0.5 s).
    const Bytes track = {0x00, 0xC0, 10, 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0,
                         0x83, 0x60, 0x90, 62, 100, 0x83, 0x60, 0x80, 62, 0, 0x00, 0xFF, 0x2F, 0x00};
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0,
                  static_cast<std::uint8_t>(track.size())};
    file.insert(file.end(), track.begin(), track.end());
    auto song = std::make_shared<Win32::MidiSong>();
    ASSERT_EQ(Win32::ReadStandardMidiFile(file.data(), file.size(), song.get()), Win32::MidiFileError{});

    Win32::MidiSequencer player;
    player.UseRate(kRate);
    player.Play(song, 0, 0, 0);
    std::vector<float> out(2 * kRate * 7 / 10);
    player.Render(out.data(), kRate * 7 / 10);
    const auto quiet = [](const std::vector<float>& v) {
        return std::all_of(v.begin(), v.end(), [](float x) { return std::fabs(x) < 1e-4f; });
    };
    EXPECT_TRUE(quiet(out)) << "no synthesiser yet";
    EXPECT_NEAR(player.PositionMs(), 700.0, 1.0) << "the song keeps its place";

    const int before = Win32::Stub_MidiProgramChangesSent();
    player.AdoptSynth(loaded);
    EXPECT_EQ(Win32::Stub_MidiProgramChangesSent() - before, 0) << "selected when a note needs it";
    out.assign(2 * kRate / 4, 0.0f);
    player.Render(out.data(), kRate / 4);  // to 0.95 s: the first note is over
    EXPECT_TRUE(quiet(out));
    player.Render(out.data(), kRate / 4);  // to 1.2 s: the second note sounds
    EXPECT_EQ(Win32::Stub_MidiProgramChangesSent() - before, 1);
    EXPECT_FALSE(quiet(out));
}

// A looping song a few milliseconds long restarts every frame or so. Program changes that no note plays select
// nothing, however often the loop passes them; a note that plays on every pass selects its preset once. So a
// block costs time bounded by its frames.
TEST(MidiPlayback, AShortLoopSelectsAPresetOnlyForItsNotes) {
    FreshPlayer();
    auto song = [](const Bytes& track) {
        Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xDB, 'M', 'T', 'r', 'k', 0, 0, 0,
                     static_cast<std::uint8_t>(track.size())};
        out.insert(out.end(), track.begin(), track.end());
        return out;
    };
    Add(song({0x00, 0xC0, 79, 0x04, 0xC0, 3, 0x06, 0xC0, 0, 0x01, 0xC0, 1, 0x00, 0xFF, 0x2F, 0x00}), 6);
    Add(song({0x00, 0xC0, 79, 0x00, 0x90, 60, 100, 0x04, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00}), 7);
    struct Case {
        int id;
        int selections;
    } cases[] = {{6, 0}, {7, 1}};
    for (const Case& c : cases) {
        const int before = Win32::Stub_MidiProgramChangesSent();
        ASSERT_EQ(Win32::GGS4Play(Win32::GGS4PlayLoop, c.id, 0, 0, 0), 0);
        Render(0.5);
        Win32::GGS4PlayerStatus status;
        Win32::GGS4GetPlayerStatus(&status, 20);
        EXPECT_GT(status.LoopCount, 10) << c.id;
        EXPECT_EQ(Win32::Stub_MidiProgramChangesSent() - before, c.selections) << c.id;
    }
    GetMidiPlayer().Stop();
}

TEST(MidiPlayback, MasterVolumeFollowsItsCurve) {
    struct Case {
        int Volume;
        double Gain;
    } cases[] = {{-127, 0}, {-200, 0}, {0, 1}, {5, 1}, {-64, (63.0 / 127) * (63.0 / 127)}, {-1, (126.0 / 127) * (126.0 / 127)}};
    for (const Case& c : cases) EXPECT_NEAR(Win32::MidiMasterVolumeGain(c.Volume), c.Gain, 1e-9) << c.Volume;

    FreshPlayer();
    if (!Win32::Stub_MidiHasSoundFont()) GTEST_SKIP() << "no General MIDI sound font installed";
    Add(SoundTools::MidiNoteSong(69, 2.0, 73), 5);
    ASSERT_EQ(GetMidiPlayer().Play(5, 0, 0), 0);
    const double full = Peak(Render(0.5));
    EXPECT_GT(full, 0.01);
    GetMidiPlayer().SetVolume(-127);
    EXPECT_EQ(Peak(Render(0.2)), 0.0);
    GetMidiPlayer().SetVolume(-64);
    const double half = Peak(Render(0.2));
    EXPECT_GT(half, 0.0);
    EXPECT_LT(half, full * 0.5);
    GetMidiPlayer().Stop();
    GetMidiPlayer().SetVolume(0);
}

TEST(MidiPlayback, WithoutASoundFontTheMusicIsSilentAndTheLogSaysWhere) {
    FreshPlayer(false);
    CloseDevice();
    std::vector<std::string> lines;
    static std::vector<std::string>* seen = nullptr;
    seen = &lines;
    Win32::SetMidiMessageSink([](const char* line) { seen->push_back(line); });
    setenv("RAZOD_SOUNDFONT", "/nowhere/none.sf2", 1);
    EXPECT_EQ(GetMidiPlayer().OpenDevice(-1), 0);
    unsetenv("RAZOD_SOUNDFONT");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("sound font"), std::string::npos);
    EXPECT_NE(lines[0].find("/nowhere/none.sf2"), std::string::npos);
    Add(SoundTools::MidiNoteSong(69, 1.0, 73), 6);
    ASSERT_EQ(GetMidiPlayer().Play(6, 0, 0), 0);
    EXPECT_EQ(Peak(Render(0.5)), 0.0);
    EXPECT_NEAR(PositionMs(), 500, 1);  // the song goes on in silence

    // The shell's route writes the same line into Log.txt.
    CloseDevice();
    fs::remove("Log.txt");
    RouteMidiMessagesToLog();
    setenv("RAZOD_SOUNDFONT", "/nowhere/none.sf2", 1);
    EXPECT_EQ(GetMidiPlayer().OpenDevice(-1), 0);
    unsetenv("RAZOD_SOUNDFONT");
    std::ifstream log("Log.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("no General MIDI sound font found (looked at /nowhere/none.sf2)"), std::string::npos) << text;
    Win32::SetMidiMessageSink(nullptr);
    CloseDevice();
}

// The first frame of the left channel that is not silent, or the frame count.
std::size_t FirstSound(const std::vector<float>& stereo) {
    std::size_t first = 0;
    while (2 * first < stereo.size() && std::fabs(stereo[2 * first]) < 1e-4f) ++first;
    return first;
}

// A4 and A4 shifted up an octave, judged on what the synthesiser mixed: rendered here frame for frame, so the
// pitch does not depend on how fast a (perhaps sanitised, perhaps loaded) machine delivers it.
TEST(MidiPlayback, TheMixedA4Is440HzAndAnOctaveUpIs880) {
    FreshPlayer();
    if (!Win32::Stub_MidiHasSoundFont()) GTEST_SKIP() << "no General MIDI sound font installed";
    const int rate = Win32::Stub_MidiRate();
    struct Case {
        int Shift;
        double Hz;
    } cases[] = {{0, 440}, {12, 880}};
    int id = 8;
    for (const Case& c : cases) {
        Add(SoundTools::MidiNoteSong(69, 5.0, 79), ++id);  // an ocarina: nearly a pure tone
        ASSERT_EQ(GetMidiPlayer().Play(id, 0, c.Shift), 0);
        const std::vector<float> stereo = Render(1.5);
        GetMidiPlayer().Stop();
        const std::size_t first = FirstSound(stereo);
        const std::size_t frames = 8192;
        ASSERT_GE(stereo.size() / 2, first + rate / 4 + frames) << "the note starts too late";
        EXPECT_NEAR(Pitch(stereo, first + rate / 4, frames, rate), c.Hz, 8) << c.Shift;
    }
    CloseDevice();
}

// The same note reaches the audio endpoint: SDL's disk driver captures sound from the render thread. Only that
// it sounds is judged here; the pitch is the mixed data's, above.
TEST(MidiPlayback, TheNoteReachesTheAudioEndpoint) {
    TestSupport::UsePrivateRuntimeFolder();
    FreshPlayer(false);
    CloseDevice();
    const fs::path capture = fs::absolute("capture.raw");
    fs::remove(capture);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "10", 1);
    Win32::Stub_MidiManualRender(false);
    ASSERT_EQ(GetMidiPlayer().OpenDevice(-1), 0);
    if (!Win32::Stub_MidiHasSoundFont()) {
        CloseDevice();
        Win32::Stub_MidiManualRender(true);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        GTEST_SKIP() << "no General MIDI sound font installed";
    }
    const int rate = Win32::Stub_MidiRate();
    Add(SoundTools::MidiNoteSong(69, 5.0, 79), 8);
    ASSERT_EQ(GetMidiPlayer().Play(8, 0, 0), 0);
    // Wait until the capture holds sound, for as long as a slow machine needs.
    std::vector<float> stereo;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!fs::exists(capture) || fs::file_size(capture) < static_cast<std::uintmax_t>(rate) * 8 / 4) continue;
        std::ifstream in(capture, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        stereo.assign(bytes.size() / 4, 0.0f);
        std::memcpy(stereo.data(), bytes.data(), stereo.size() * 4);
        if (FirstSound(stereo) < stereo.size() / 2) break;
    }
    GetMidiPlayer().Stop();
    CloseDevice();
    Win32::Stub_MidiManualRender(true);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_LT(FirstSound(stereo), stereo.size() / 2) << "no sound captured";
    EXPECT_GT(Peak(stereo), 0.01);
}

TEST(MidiPlayback, TheDemosPieceIsOurTune) {
#ifdef DEMO_MIDI_FILE
    std::ifstream in(DEMO_MIDI_FILE, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file, SoundTools::MidiTune());
#else
    GTEST_SKIP() << "no demo game in this build";
#endif
}

}  // namespace
