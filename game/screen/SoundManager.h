// The game's sound manager: background music (BGM, kind 0), background sound (BGS, kind 1) and sound effects
// (SE, kind 2) by sound number, with cross-fades, MIDI music, the SE queue and the sound command.
//
// A sound number names a row of the BGM, BGS or SE list in the system database (types 1, 2 and 3), or one of
// the ten file-name slots per kind behind the list (numbers SoundListCount[kind] to SoundListCount[kind] + 9)
// that the sound command fills. The manager turns numbers into sound handles of the library, and hands MIDI
// music to the MIDI player. The library's sound layer must be started and the databases loaded before the
// first Play; SoundListCount and FileSoundCursor are set by the title/reset pass. The record's fields are
// open so that the frame step, the map's sound start and the system-variable writer can read and adjust the
// channel volumes and fades. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <array>
#include <map>
#include <string>
#include <vector>

namespace Game {

// Per kind: the number of list rows as stored (the type's rows minus its 10 extra rows) and the next
// file-name slot (0 to 9).
extern std::array<int, 3> SoundListCount;
extern std::array<int, 3> FileSoundCursor;
// File-name caches, path (GameFolder + name) to sound handle: 0 serves BGM and BGS, 1 serves SE.
extern std::map<std::string, int> SoundFileCaches[2];
// The database volume (field 1, 100 when 0) of the current BGM and of the current BGS.
extern int BgmDatabaseVolume;
extern int BgsDatabaseVolume;
// The volume given by the last sound command.
extern int SoundCommandVolume;
// Set while the MIDI player is paused because the BGM volume is 0.
extern std::uint8_t MidiPausedForVolume;

class SoundManager {
public:
    SoundManager();
    // Deletes every sound handle of the library (not only this object's), then empties the SE queue and
    // both file-name caches.
    ~SoundManager();
    SoundManager(const SoundManager&) = default;
    SoundManager& operator=(const SoundManager&) = default;

    // ---- lists, loading and release ----
    int ResizeSoundTables();
    int Reset();
    void PrepareSoundLists();
    bool LoadSound(int kind, int number);
    // Records the loop points of the LOOPSTART= / LOOPLENGTH= tags within the first 1000 bytes of the image.
    void FindOggLoopTags(int handle, const void* image, std::size_t bytes);
    void LoadSoundFile(int kind, int number, std::string name);
    // Deletes a sound handle with its frequency and loop entries, which belong to that sound alone.
    void DeleteHandle(int handle);
    void ReleaseSoundHandle(int kind, int handle);
    bool UnloadSound(int kind, int number);
    int ReleaseFinishedSounds(bool all);

    // ---- playback ----
    // Number -1 (or 65535) stops the channel; for BGM and BGS `fade` is the cross-fade in frames, for SE the
    // delay; `start` is a start position in milliseconds; `tag` matters for SE only (0 plays the loaded
    // handle, any other value a duplicate owned by the queue entry).
    void Play(int kind, int number, int fade, int start, int tag);
    // Stops queued SE of `tag` (-1: all); with 0 or -1 also every loaded SE.
    void StopSe(int tag);
    // The per-frame step: fades and the SE queue.
    void UpdateFades();
    // The sound command by file name (text: the name, optionally followed by lines with volume, pitch and
    // loop value). Answers the slot number to play, load or unload, -1 for an unusable text, or -10 when
    // nothing further is to be done.
    int RunSoundCommand(int kind, int fade, int loopValue, int volume, int pitch, int start, std::string text);

    // After a save was loaded: enters the recorded file-name BGM (kind 0) or BGS (kind 1) of the live screen
    // state again as the first file-name slot, loads it and answers the number to play (the recorded number
    // when it names a list row, -1 when nothing is recorded).
    int ReenterRecordedSound(int kind, int recordedNumber);

    // The MIDI flag of a BGM number (0 for numbers outside the table).
    int MidiFlag(int number) const;

    // ---- channel state of the background channels (channel 0 BGM, 1 BGS) ----
    // The volume change of a channel: its fade counters (remaining, total; remaining negative = idle), its
    // volume, and its previous volume, which the old sound fades out from and the fade-in starts from.
    // Tempo (MIDI BGM) or frequency percent of a channel; 100 at start.
    int TempoPercent(int channel) const;
    // A script's volume percent: an idle channel starts a change over 3 frames from its current volume to
    // percent x the live volume correction / 100; the percent is kept for map entry and correction writes.
    void SetVolumePercent(int channel, int percent);
    // A script's tempo percent: a MIDI BGM gets the MIDI tempo (percent / 100), a sound its base frequency
    // x percent / 100.
    void SetTempoPercent(int channel, int percent);
    // A new volume correction of the live game: the volume becomes value x the channel's volume percent / 100,
    // at the next frame when the channel was idle.
    void ApplyVolumeCorrection(int channel, int value);
    // Map entry: the channel takes its volume percent of its base volume (the database volume of its sound),
    // changing from its current volume at the next frame.
    void ApplyMapVolumePercent(int channel);

    std::map<int, int> loadedHandles[3];
    std::map<int, int> baseFrequency;
    std::map<int, int> loopStart;
    std::map<int, int> loopEnd;
    int previousBgmHandle = 0;
    int currentBgmHandle = 0;
    int previousBgsHandle = 0;
    int currentBgsHandle = 0;
    int bgmFadeRemaining = -1;
    int bgsFadeRemaining = -1;
    int bgmFadeTotal = 0;
    int bgsFadeTotal = 0;
    int bgmVolume = 100;
    int bgsVolume = 100;
    int bgmPitch = 100;
    int bgsPitch = 100;
    int previousBgmVolume = 0;
    int previousBgsVolume = 0;
    int bgmFadeStartVolume = 0;
    int bgsFadeStartVolume = 0;
    std::vector<int> seQueueHandles;
    std::vector<int> seQueueDelays;
    std::vector<int> seQueueTags;
    std::vector<int> displacedSeHandles;
    std::vector<int> midiFlags;
    std::uint8_t currentBgmIsMidi = 0;
    std::uint8_t previousBgmIsMidi = 0;
    std::uint8_t listsPrepared = 0;
    int midiListId = 0;
    double volumeFactor = 2.5;
    // The scripts' volume percent per background channel (100 at start).
    int bgmVolumePercent = 100;
    int bgsVolumePercent = 100;
    // The MIDI tempo field of the music channel: -1 once a script set the tempo.
    int midiTempo = 0;

private:
    void SetMidiFlag(int number, int value);
    bool InSeQueue(int handle) const;
    void ResetScalars();
    void PlayBgm(int number, int fade, int start);
    void PlayBgs(int number, int fade, int start);
    void PlaySe(int number, int fade, int tag);
};

// The one sound manager of the game.
extern SoundManager GameSoundManager;

// Whether Game.ini's sound setting lets music (BGM and BGS) or sound effects play.
bool MusicAllowed();
bool EffectsAllowed();

// Plays SE `number` with tag -1 when the number is not negative and its row names a file.
void PlayDatabaseSe(int number);

// The sound command's text: the file name on its first line and, on up to three further lines, the volume,
// pitch and loop value that replace the command's own (each the leading decimal digits of its line, 0 when
// none). Carriage returns are dropped. False for an empty text or one with a line feed at index 0 or 1.
struct SoundCommandLines {
    std::string name;
    int count = 0;  // values given
    int values[3] = {0, 0, 0};
};
bool ReadSoundCommandLines(std::string text, SoundCommandLines& out);

// Reads the decimal digits at `text` (at most `length` bytes) into an int, stopping at the first non-digit
// and holding at INT_MAX; 0 when no digit follows.
int ReadSoundDigits(const char* text, std::size_t length);

}  // namespace Game
