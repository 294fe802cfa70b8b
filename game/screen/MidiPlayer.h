// The MIDI player: the thin layer over the outside MIDI library "GuruGuruSMF4.dll" that plays the MIDI music.
//
// LoadMidiLibrary loads the library from the executable's folder once and looks up its entry points by name.
// Every wrapper may be called at any time: while the library (or one of its entry points) is missing, it does
// nothing, or answers 15 where it returns a value, so a game without the library simply has no MIDI music.
// Songs are identified in the library's list by an int id (the sound number + 1). Main thread only.
#pragma once

namespace Game {

// The result of a wrapper whose entry point is missing.
constexpr int MidiEntryMissing = 15;

class MidiPlayer {
public:
    int OpenDevice(int device);
    int Play(int id, int seekMs, int keyShift);
    void Stop();
    void Pause();
    void Restart();
    void SetTempo(float tempo);
    void SetVolume(int volume);
    // Fills a 20-byte status record; its third 32-bit field is the position in milliseconds.
    void GetStatus(void* status);
    // The image may be discarded when this returns.
    int AddListFromMemory(const void* image, int size, int id);
    void DeleteListItem(int id);
    void ClearList();
    // Fills a 36-byte information record of song `id`; its second 32-bit field is the length in milliseconds.
    int GetSmfInfo(void* info, int id);
};

// The one player, made on first use and never destroyed.
MidiPlayer& GetMidiPlayer();

// 0 when the library is loaded (now or before), 1 when it cannot be loaded.
int LoadMidiLibrary();

// Test control: frees the library and empties every entry point, as before the first LoadMidiLibrary.
void Stub_ForgetMidiLibrary();

// Sends the library's own messages (a missing sound font, for instance) to the log as well.
void RouteMidiMessagesToLog();

}  // namespace Game
