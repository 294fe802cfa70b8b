// The sound layer's frame: its start and shutdown, the three handle types, the sound-handle record, the lists
// and their locks, the load settings, the tone tables, the beep voices and the music handles.
//
// The library's start-up calls StartSoundSystem (after input) and its shutdown StopCurrentMusic, then
// ShutdownSoundSystem; both on the main thread. Between them the types "Sound" (3), "SoftSound" (4) and
// "Music" (5) exist and SoundSystem_IsStarted() is 1. Every sound operation first asks SoundOutputReady(): -1
// while it is 0. A list is changed only under its own lock; a handle-type lock ("Sound", "SoftSound") is taken
// before a list lock, never two list locks at once. The output back end (Windows/DxSoundWinOutput.h) is started
// and ended from here.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "Library/Main/DxFile.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/DxRingBuffer.h"
#include "Library/Main/DxSound.h"
#include "Library/Main/DxSoundConvert.h"
#include "Platform/Win32/WinTypes.h"

namespace RaZod {

constexpr int SoundBufferMax = 10;
constexpr int StreamEntryMax = 4;
constexpr int SoundHandleMax = 32768;
constexpr int SoftSoundHandleMax = 8192;
constexpr int MusicHandleMax = 256;

struct StreamSoundEntry {
    std::int8_t loopCount;  // extra passes; -1 loops the entry for ever
    int dataType;           // 0 decoded whole, 2 file image decoded while playing, 3 decoded from the source
    void* memory;           // owned by the entry, or null
    std::int64_t memoryBytes;
    StreamData source;  // a memory stream over `memory`; empty for type 3
    std::int64_t loopStartSample;
    std::int64_t loopEndSample;  // -1 none
    SoundConvert converter;
};

// Values a play applies in place of the handle's own ones (each with its flag, cleared by the play), and the
// rate factor of the frequency. Nothing sets them yet: every play applies the handle's own values.
struct SoundPlayPending {
    int channelVolume[8];
    unsigned char channelVolumeSet[8];
    int pan;
    unsigned char panSet;
    int frequency;
    unsigned char frequencySet;
    int rateFactorOn;
    float rateFactor;
    float position3D[3];
    unsigned char position3DSet;
    float radius3D;
    unsigned char radius3DSet;
    float velocity3D[3];
    unsigned char velocity3DSet;
};

struct SoundHandleRecord {
    HandleHeader header;
    HandleListNode sound3DListNode;
    int is3DSound;
    int onPlaying3DList;
    HandleListNode playing3DListNode;
    int onPlayingList;
    HandleListNode playingListNode;
    int onAutoDeleteList;
    HandleListNode autoDeleteListNode;
    int keepOnDeleteAll;
    int bufferCount;
    int suspendSaved[SoundBufferMax];
    int suspendWasPlaying[SoundBufferMax];
    SOUNDBUFFER buffers[SoundBufferMax];
    Win32::WAVEFORMATEX format;
    int kind;  // 0 normal, 1 stream
    int streamPlayType;
    int streamSourceHandle;
    int streamShareCount;
    int streamBufferUser;  // the handle using the ring, or -1; once in use, accessed through std::atomic_ref
    int streamDeletePending;
    int streamBufferBytes;
    int streamWritePos;
    int streamRefillBound;
    StreamSoundEntry streamEntries[StreamEntryMax];
    unsigned char streamOwnsSource[StreamEntryMax];
    int streamEntryCount;
    int streamCurrentEntry;
    int streamEntryPlays;
    std::int64_t streamEntryWrittenBytes;
    int streamFromFile;
    std::int64_t streamTotalSamples;
    std::int64_t streamPlayedBytes;
    int streamLastPlayPos;
    unsigned char streamActive;
    unsigned char streamEndReached;
    unsigned char streamLoopPending;
    unsigned char streamAllEntriesDone;
    std::int64_t streamLoopBaseBytes;
    int streamAdvanceMode;
    int streamEndRingPos;
    int streamEndPlayPos;
    int streamLoopRingPos;
    HandleListNode streamListNode;
    int waveDataBytes;
    void* waveData;
    int* waveDataRefCount;
    int currentBuffer;
    unsigned char reverb3DParams[52];
    int channelVolumeDb[8];
    int pan;
    int baseFrequency;
    float position3D[3];
    float radius3D;
    float velocity3D[3];
    SoundPlayPending pending;
};

// A soft sound: PCM in memory (a plain soft sound) or a player that feeds its own sound buffer from a ring of
// queued frames. The operations are in DxSoftSound.h.
struct SoftSoundRecord {
    HandleHeader header;
    int isPlayer;
    Win32::WAVEFORMATEX format;  // tag 1 (integer PCM) or 3 (32-bit float)
    // plain soft sound
    std::int64_t sampleCount;  // frames
    void* samples;             // block align x sampleCount bytes, interleaved frames
    // player
    HandleListNode playerListNode;  // on SoftSoundPlayerList
    int playerQueuedFrames;
    RingBuffer playerRing;
    int playerSuspendSaved;
    int playerSuspendWasPlaying;
    SOUNDBUFFER playerBuffer;
    int playerBufferBytes;
    int playerWriteOffset;
    int playerEndOffset;  // where written silence begins, -1 none
    int playerLastPlayPos;
    int playerEndReached;
    int playerLeadBytes;
    int playerMinAheadBytes;
    int playerStarted;
};

struct MusicHandleRecord {
    HandleHeader header;
    int musicPlaying;
    int musicStarted;  // set once the platform has seen the music playing
    int musicVolume;  // 255 at creation
    void* musicData;
    int musicDataBytes;
    int reserved;
    void* musicPlatformObject;  // the DirectMusic segment (Win32::IDirectMusicSegment8), null when none
};

struct SoundLoadParams {
    int keepOnDeleteAll;
    int is3D;
    int dataType;
    int pitchOn;
    float pitchRate;
    int timeStretchOn;
    float timeStretchRate;
    std::int64_t loopAreaStartTime;
    std::int64_t loopAreaStartSample;
    std::int64_t loopAreaEndTime;
    std::int64_t loopAreaEndSample;
    int ignoreLoopArea;
    int converterWords[3];  // skip mask, Vorbis sample width, Vorbis decoder option
};

struct SoundListenerRecord {
    float position[3];
    float front[3];
    float velocity[3];
    float coneInnerAngle;
    float coneOuterAngle;
    float innerVolume;
    float outerVolume;
    float side[3];
};

struct SoundListRecord {
    HandleListNode head;
    HandleListNode tail;
};

extern SoundListRecord Sound3DList;
extern SoundListRecord StreamSoundList;
extern SoundListRecord SoftSoundPlayerList;
extern SoundListRecord AutoDeleteSoundList;
extern SoundListRecord PlayingSoundList;
extern SoundListRecord Playing3DSoundList;
extern CriticalSectionRecord Sound3DListLock;
extern CriticalSectionRecord StreamSoundListLock;
extern CriticalSectionRecord PlayingSoundListLock;
extern CriticalSectionRecord Playing3DSoundListLock;

extern int SoundOutputSampleRate;  // 44100 unless set before the start
extern SoundListenerRecord SoundListener;
extern SoundLoadParams SoundLoadSettings;
extern std::array<std::int16_t, 65536> SineTable;  // sin(i x 2 pi / 65536) x 16384

// 1 from a successful StartSoundSystem until ShutdownSoundSystem has ended; any thread may read it.
int SoundSystem_IsStarted();
// 1 while the output back end runs (SoundWin_IsOutputUp).
int SoundOutputReady();

int StartSoundSystem();
int ShutdownSoundSystem();
int DeleteAllSoundHandles();

// The handle-type callbacks and the delete filters.
void InitSoundHandleRecord(HandleHeader* record);
int TerminateSoundHandleRecord(HandleHeader* record);
void DumpSoundHandle(HandleHeader* record);
void InitMusicHandleRecord(HandleHeader* record);
int KeepSoundOnDeleteAll(HandleHeader* record);
int KeepSoftSoundPlayers(HandleHeader* record);
int KeepSoftSoundData(HandleHeader* record);

// ---- the passes of the timer thread (or, with one logical processor, of the message pump) ----

int RefillStreamSoundsAndBeeps();
int Cycle3DSoundBuffers();
int PrunePlayingSoundList();
int ProcessSoftSoundPlayers();

// ---- beep voices: three tone voices, made at the start and released at the shutdown ----

struct BeepVoice {
    SOUNDBUFFER buffer;
    int writePosition;  // samples, 0 .. 22049
    std::int16_t* table;
    int tableLength;
    int tableIndex;
    int playing;
    int volumeTimerSet;
    int volumeTime;
    int stopTimerSet;
    int stopTime;
};
constexpr int BeepVoiceCount = 3;
constexpr int BeepBufferSamples = 22050;
extern BeepVoice BeepVoices[BeepVoiceCount];

int CreateBeepVoices();
int RefillBeepVoice(BeepVoice* voice);
// The beep part of the refill pass, at the given millisecond time.
int ServeBeepVoices(int nowMilliseconds);
int ReleaseBeepVoices();

// ---- music handles ----

int CheckMusicHandlePlaying(int handle);
int StopMusicHandle(int handle);
int ReleaseMusicHandle(HandleHeader* record);
int StopCurrentMusic();

}  // namespace RaZod
