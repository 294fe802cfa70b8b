// The MIDI synthesiser module "GuruGuruSMF4.dll": a song list, one player and a General MIDI software synthesiser
// (FluidSynth) that renders into its own client of the audio endpoint.
//
// The module is reached through the module loader (Modules.h): LoadLibraryW of "GuruGuruSMF4.dll" in the
// executable's folder, then GetProcAddress of each entry point below by name; the *Function types are what
// the pointers are cast to. RAZOD_MIDI=none hides the module. GGS4OpenDevice must come first: it makes the
// synthesiser with the first General MIDI sound font it finds (RAZOD_SOUNDFONT when set, the only one tried;
// else /usr/share/sounds/sf2/default-GM.sf2, else /usr/share/sounds/sf2/FluidR3_GM.sf2) and starts rendering.
// The sound font is read on a thread of its own, so that opening returns at once; songs played before it is
// ready keep their place in silence and sound from their next notes on. With manual rendering (the tests) it is
// read before GGS4OpenDevice returns. Without a sound font every call still works and the music is silent; one message says where it looked.
// Without an audio device the songs still advance at real speed and the sound is dropped.
//
// Results: GGS4NoError (0) or one of the GGS4Error* codes. The status record (20 bytes) and the information
// record (36 bytes) are filled field by field up to the size the caller gives.
#pragma once

#include <cstdint>

#include "Platform/Win32/WinTypes.h"

namespace Win32 {

constexpr int GGS4NoError = 0;
constexpr int GGS4ErrorNoDevice = 1;     // GGS4OpenDevice has not succeeded
constexpr int GGS4ErrorBadArgument = 2;  // null record, size too small, unknown option
constexpr int GGS4ErrorNotFound = 3;     // no song under that id
constexpr int GGS4ErrorBadFile = 4;      // not a standard MIDI file, or a damaged one

constexpr int GGS4PlayLoop = 1;  // option bit of GGS4Play: start again from the top at the end

// Player states, the first field of the status record.
constexpr int GGS4Stopped = 0;
constexpr int GGS4Playing = 1;
constexpr int GGS4Paused = 2;

struct GGS4PlayerStatus {  // 20 bytes
    std::int32_t State;    // GGS4Stopped, GGS4Playing, GGS4Paused
    std::int32_t Tick;     // position in ticks
    std::int32_t Time;     // position in milliseconds
    std::int32_t SongId;   // the song being played (0 when none)
    std::int32_t LoopCount;  // how often a looping song has started again
};
static_assert(sizeof(GGS4PlayerStatus) == 20);

struct GGS4SmfInformation {  // 36 bytes
    std::int32_t TimeBase;     // the header's division word
    std::int32_t TotalTime;    // length in milliseconds
    std::int32_t TotalTick;    // length in ticks
    std::int32_t Format;       // 0, 1 or 2
    std::int32_t TrackCount;
    std::int32_t EventCount;   // channel events
    std::int32_t TempoCount;   // points of the tempo map
    std::int32_t FirstTempo;   // microseconds per quarter note at the start
    std::int32_t FileSize;     // bytes
};
static_assert(sizeof(GGS4SmfInformation) == 36);

int GGS4OpenDevice(int device, HWND window);
int GGS4CloseDevice();
int GGS4Play(int option, int id, int seekMs, int fadeInMs, int keyShift);
int GGS4Stop(int fadeOutMs);
int GGS4Pause();
int GGS4Restart();
int GGS4SetMasterTempo(float tempo);
int GGS4SetMasterVolume(int volume);
int GGS4GetPlayerStatus(GGS4PlayerStatus* status, int size);
int GGS4AddListFromMemory(const void* image, int size, int option, int id);
int GGS4DeleteListItem(int id);
int GGS4ClearList();
int GGS4GetSmfInformation(GGS4SmfInformation* information, int size, int id);

using GGS4OpenDeviceFunction = int (*)(int, HWND);
using GGS4PlayFunction = int (*)(int, int, int, int, int);
using GGS4StopFunction = int (*)(int);
using GGS4PauseFunction = int (*)();
using GGS4RestartFunction = int (*)();
using GGS4SetMasterTempoFunction = int (*)(float);
using GGS4SetMasterVolumeFunction = int (*)(int);
using GGS4GetPlayerStatusFunction = int (*)(GGS4PlayerStatus*, int);
using GGS4AddListFromMemoryFunction = int (*)(const void*, int, int, int);
using GGS4DeleteListItemFunction = int (*)(int);
using GGS4ClearListFunction = int (*)();
using GGS4GetSmfInformationFunction = int (*)(GGS4SmfInformation*, int, int);

// The master volume's amplitude: -127 is silence, 0 full level; in between ((127 + volume) / 127) squared,
// i.e. 40 * log10((127 + volume) / 127) dB, the General MIDI curve of the channel volume. Outside values are held.
double MidiMasterVolumeGain(int volume);

// Where the module's messages go besides standard error (one UTF-8 line each, ending in "\n"); null for none.
using MidiMessageSink = void (*)(const char* line);
void SetMidiMessageSink(MidiMessageSink sink);

// Test controls. Manual rendering stops the render thread (and keeps it stopped across GGS4OpenDevice):
// the song advances only through Stub_MidiRender, which renders interleaved stereo floats at Stub_MidiRate.
void Stub_MidiManualRender(bool manual);
void Stub_MidiRender(float* stereo, int frames);
int Stub_MidiRate();
bool Stub_MidiHasSoundFont();
// Program changes given to the synthesizer since the module was loaded.
int Stub_MidiProgramChangesSent();

}  // namespace Win32
