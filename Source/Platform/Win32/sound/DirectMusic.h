// DirectMusic (the COM classes CLSID_DirectMusicLoader, CLSID_DirectMusicPerformance and CLSID_DirectMusic):
// segments made from standard MIDI files, played by a performance through FluidSynth into a DirectSound object.
//
// The loader (CoCreateInstance for IID_IDirectMusicLoader8) makes a segment from a MIDI file image in memory
// (GetObject with DMUS_OBJ_MEMORY) and keeps one reference to every object it made until
// ReleaseObjectByUnknown or its own release. The performance (IID_IDirectMusicPerformance8) does nothing before
// InitAudio, which creates and initialises a DirectSound object (DirectSound.h) when the caller passes a
// pointer to null and hands it out with a reference for the caller (likewise a DirectMusic object), and makes
// the synthesiser (MidiSequencer.h) that plays into that object; PlaySegmentEx plays one segment at a time (a new one replaces it), IsPlaying answers S_OK while
// that segment sounds and S_FALSE otherwise. CloseDown stops everything and lets the DirectSound object go;
// it must come before the last Release. The DirectMusic object (IID_IDirectMusic, and IID_IDirectMusic8 through
// QueryInterface) lists the ports: the synthesiser's output port.
//
// Without an audio device InitAudio fails as DirectSound's Initialize does (DSERR_NODRIVER); without a sound font
// the segments play silently.
#pragma once

#include <cstdint>

#include "Platform/Win32/shell/Com.h"
#include "Platform/Win32/sound/DirectSound.h"
#include "Platform/Win32/WinTypes.h"

namespace Win32 {

constexpr CLSID CLSID_DirectMusicLoader = {0xD2AC2892, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
constexpr IID IID_IDirectMusicLoader8 = {0x19E7C08C, 0x0A44, 0x4E6A, {0xA1, 0x16, 0x59, 0x5A, 0x7C, 0xD5, 0xDE, 0x8C}};
constexpr CLSID CLSID_DirectMusicPerformance = {0xD2AC2881, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
constexpr IID IID_IDirectMusicPerformance8 = {0x679C4137, 0xC62E, 0x4147, {0xB2, 0xB4, 0x9D, 0x56, 0x9A, 0xCB, 0x25, 0x4C}};
constexpr CLSID CLSID_DirectMusic = {0x636B9F10, 0x0C7D, 0x11D1, {0x95, 0xB2, 0x00, 0x20, 0xAF, 0xDC, 0x74, 0x21}};
constexpr IID IID_IDirectMusic = {0x6536115A, 0x7B2D, 0x11D2, {0xBA, 0x18, 0x00, 0x00, 0xF8, 0x75, 0xAC, 0x12}};
constexpr IID IID_IDirectMusic8 = {0x2D3629F7, 0x813D, 0x4939, {0x85, 0x08, 0xF0, 0x5C, 0x6B, 0x75, 0xFD, 0x97}};
constexpr GUID GUID_PerfMasterVolume = {0xD2AC28B1, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
// The segment interface of this stand-in (asked of the loader's GetObject).
constexpr IID IID_IDirectMusicSegment8 = {0x5B0E4C73, 0x9A1D, 0x4F62, {0x8E, 0x27, 0x61, 0xC4, 0x3B, 0x90, 0xD5, 0x18}};

using MUSIC_TIME = LONG;
using REFERENCE_TIME_DM = std::int64_t;

constexpr DWORD DMUS_APATH_SHARED_STEREOPLUSREVERB = 1;
constexpr DWORD DMUS_APATH_DYNAMIC_STEREO = 8;
constexpr DWORD DMUS_AUDIOF_ALL = 0x3F;
constexpr DWORD DMUS_AUDIOPARAMS_FEATURES = 0x1;
constexpr DWORD DMUS_AUDIOPARAMS_VOICES = 0x2;
constexpr DWORD DMUS_AUDIOPARAMS_SAMPLERATE = 0x4;
constexpr DWORD DMUS_PC_INPUTCLASS = 0;
constexpr DWORD DMUS_PC_OUTPUTCLASS = 1;
constexpr DWORD DMUS_OBJ_MEMORY = 0x4000;
constexpr DWORD DMUS_SEG_REPEAT_INFINITE = 0xFFFFFFFFu;

constexpr HRESULT DMUS_E_NOT_INIT = static_cast<HRESULT>(0x88781202u);
constexpr HRESULT DMUS_E_ALREADY_INITED = static_cast<HRESULT>(0x88781203u);
constexpr HRESULT DMUS_E_UNSUPPORTED_STREAM = static_cast<HRESULT>(0x88781237u);

struct DMUS_AUDIOPARAMS {  // 40 bytes
    DWORD dwSize;
    BOOL fInitNow;
    DWORD dwValidData;  // DMUS_AUDIOPARAMS_* bits: which of the next three fields count
    DWORD dwFeatures;
    DWORD dwVoices;
    DWORD dwSampleRate;
    CLSID clsidDefaultSynth;
};
static_assert(sizeof(DMUS_AUDIOPARAMS) == 40);

struct DMUS_PORTCAPS {  // 308 bytes
    DWORD dwSize;
    DWORD dwFlags;
    GUID guidPort;
    DWORD dwClass;  // DMUS_PC_INPUTCLASS or DMUS_PC_OUTPUTCLASS
    DWORD dwType;
    DWORD dwMemorySize;
    DWORD dwMaxChannelGroups;
    DWORD dwMaxVoices;
    DWORD dwMaxAudioChannels;
    DWORD dwEffectFlags;
    char16_t wszDescription[128];
};
static_assert(sizeof(DMUS_PORTCAPS) == 308);

struct DMUS_OBJECTDESC {
    DWORD dwSize;
    DWORD dwValidData;  // DMUS_OBJ_MEMORY: pbMemData and llMemLength name the file image
    GUID guidClass;
    const BYTE* pbMemData;
    std::int64_t llMemLength;
};

class IDirectMusic : public IUnknown {
public:
    // S_OK with the port's capabilities, S_FALSE past the last port.
    virtual HRESULT EnumPort(DWORD index, DMUS_PORTCAPS* caps) = 0;

protected:
    ~IDirectMusic() = default;
};

class IDirectMusic8 : public IDirectMusic {
protected:
    ~IDirectMusic8() = default;
};

class IDirectMusicSegmentState : public IUnknown {
protected:
    ~IDirectMusicSegmentState() = default;
};

class IDirectMusicSegment8 : public IUnknown {
public:
    virtual HRESULT SetRepeats(DWORD repeats) = 0;  // DMUS_SEG_REPEAT_INFINITE: until stopped
    virtual HRESULT Download(IUnknown* performance) = 0;
    virtual HRESULT Unload(IUnknown* performance) = 0;

protected:
    ~IDirectMusicSegment8() = default;
};

class IDirectMusicLoader8 : public IUnknown {
public:
    virtual HRESULT GetObject(DMUS_OBJECTDESC* description, REFIID interfaceId, void** out) = 0;
    // S_OK when the loader let its reference go, S_FALSE when it held none.
    virtual HRESULT ReleaseObjectByUnknown(IUnknown* object) = 0;

protected:
    ~IDirectMusicLoader8() = default;
};

class IDirectMusicPerformance8 : public IUnknown {
public:
    virtual HRESULT InitAudio(IDirectMusic** music, IDirectSound** sound, HWND window, DWORD defaultPathType,
                              DWORD performanceChannels, DWORD flags, DMUS_AUDIOPARAMS* params) = 0;
    virtual HRESULT PlaySegmentEx(IUnknown* source, const char16_t* segmentName, IUnknown* transition, DWORD flags,
                                  REFERENCE_TIME_DM startTime, IDirectMusicSegmentState** state, IUnknown* from,
                                  IUnknown* audioPath) = 0;
    virtual HRESULT IsPlaying(IDirectMusicSegment8* segment, IDirectMusicSegmentState* state) = 0;
    virtual HRESULT Stop(IDirectMusicSegment8* segment, IDirectMusicSegmentState* state, MUSIC_TIME time,
                         DWORD flags) = 0;
    virtual HRESULT StopEx(IUnknown* object, REFERENCE_TIME_DM time, DWORD flags) = 0;
    virtual HRESULT CloseDown() = 0;
    virtual HRESULT GetGlobalParam(const GUID& parameter, void* data, DWORD size) = 0;

protected:
    ~IDirectMusicPerformance8() = default;
};

// Test controls: the classes that CoCreateInstance refuses (REGDB_E_CLASSNOTREG) while their bit is set
// (1 the loader, 2 the performance, 4 the DirectMusic object); whether the port list has an input port after
// the output port.
void Stub_RefuseDirectMusicClasses(DWORD mask);
void Stub_DirectMusicInputPort(bool present);

}  // namespace Win32
